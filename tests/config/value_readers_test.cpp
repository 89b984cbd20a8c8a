/*
 * Tests the readers that turn single TOML values into checked config values, such as hex
 * addresses, hashes and register numbers. A reader returns the value or fills a vector passed by
 * the caller, and throws when the input is bad. The tests call the readers directly on short texts
 * and use error_of to turn a throw into a message they can compare.
 */
#include "config/value_readers.h"

#include <gtest/gtest.h>

#include "config_test_support.h"

using namespace QuelvaronV4;
using config_test::error_of;

TEST(ParseHex, AcceptsWhatTheUnsignedConversionAccepts) {
    // Parsing skips leading space, takes an optional sign and 0x, and stops at the first character
    // that is not a hex digit. A minus sign wraps in 32 bits: -FFFFFFFF gives 0x100000000 -
    // 0xFFFFFFFF = 1.
    const struct {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"80010000", 0x80010000u},
        {"0x80010000", 0x80010000u},
        {" 80010000zz", 0x80010000u},
        {"-1", 0xFFFFFFFFu},
        {"+1f", 0x1Fu},
        {"FFFFFFFF", 0xFFFFFFFFu},
        {"-FFFFFFFF", 1u},
        {"0", 0u},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hex(c.text, "game.load_address"), c.value) << c.text;
}

// unsigned long is 64 bits here: a nine-digit value must still be refused.
TEST(ParseHex, RefusesNoDigitsAndValuesBeyond32Bits) {
    // The limit applies to the digits before the sign is used, so -FFFFFFFF passes above and
    // -100000000 is refused here. Cutting 180010000 down to 32 bits would quietly give 0x80010000.
    // The last text is too long even for 64 bits.
    for (const char* text : {"180010000", "", "zz", "-100000000", "--1", "FFFFFFFFFFFFFFFFFF"}) {
        EXPECT_EQ(
            error_of([&] { parse_hex(text, "game.load_address"); }),
            std::string("config field 'game.load_address': expected hex string, got '") + text + "' (stoul)");
    }
}

TEST(HashList, ChecksEveryEntryAndLowerCases) {
    const std::string good(64, 'A');
    const TomlValue doc =
        toml_parse_text("ok = [\"" + good + "\"]\nempty = []\nshort = [\"" + std::string(63, 'a') +
                            "\"]\nbad = [\"" + std::string(63, 'a') + "g\"]\n",
                        "t.toml");
    std::vector<std::string> out;
    read_hash_list(doc, "ok", out);
    EXPECT_EQ(out, std::vector<std::string>{std::string(64, 'a')});
    // An absent key leaves the caller's vector as it was, still holding the one hash read before.
    read_hash_list(doc, "absent", out);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(error_of([&] { read_hash_list(doc, "empty", out); }), "game.empty must not be empty");
    EXPECT_EQ(error_of([&] { read_hash_list(doc, "short", out); }),
              "game.short requires 64 hexadecimal characters per hash");
    EXPECT_EQ(error_of([&] { read_hash_list(doc, "bad", out); }),
              "game.bad requires 64 hexadecimal characters per hash");
}

TEST(SiteValueReaders, RangesAndLabels) {
    const TomlValue doc = toml_parse_text(
        "r = 31\nneg = -1\nbig = 32\ncount = 4294967295\nzero = 0\nhuge = 4294967296\naddr = \"80010000\"\n"
        "list = [\"10\", \"10\", \"zz\"]\n",
        "t.toml");
    EXPECT_EQ(read_register_index(doc, "r", 5, "/p/game.toml"), 31);
    EXPECT_EQ(read_register_index(doc, "absent", 5, "/p/game.toml"), 5);
    EXPECT_EQ(error_of([&] { read_register_index(doc, "neg", 0, "/p/game.toml"); }),
              "/p/game.toml: [[widescreen.cull.aspect_cone.sites]] neg must be in [0, 31]");
    EXPECT_NE(error_of([&] { read_register_index(doc, "big", 0, "/p/game.toml"); }), "<no error>");

    EXPECT_EQ(read_positive_u32(doc, "count", 1), 0xFFFFFFFFu);
    EXPECT_EQ(error_of([&] { read_positive_u32(doc, "zero", 1); }),
              "widescreen.bg2d.zero must be a positive 32-bit integer");
    EXPECT_NE(error_of([&] { read_positive_u32(doc, "huge", 1); }), "<no error>");

    EXPECT_EQ(read_optional_hex(doc, "addr"), 0x80010000u);
    EXPECT_EQ(read_optional_hex(doc, "absent"), 0u);

    // Entries go into the vector as they are read, so the two before the bad one remain there
    // after the throw.
    std::vector<uint32_t> out;
    EXPECT_EQ(error_of([&] { read_hex_list(doc, "list", out); }),
              "config field 'widescreen.cull.list': expected hex string, got 'zz' (stoul)");
    EXPECT_EQ(out, (std::vector<uint32_t>{0x10, 0x10}));  // file order, duplicates kept
}
