/*
 * Checks how mod_immediate sites get from TOML text into the game config, and which message a
 * refused one gives. Two small builders write the tables, the loader reads them as part of a
 * minimal config, and the tests compare either the stored sites or the full error text. A site is
 * identified by its physical address together with its expected instruction.
 */
#include "config/sites/mod_immediate_reader.h"

#include <gtest/gtest.h>

#include "config/config_test_support.h"
#include "config/mips_words.h"

using namespace QuelvaronV4;
using namespace mips;
using config_test::GameDir;

namespace {

std::string site(uint32_t address, uint32_t expected, const std::string& values,
                 const std::string& group = "1") {
    return fmt::format(
        "[[mod_immediate.sites]]\naddress = \"{}\"\nexpected = \"{}\"\ngroup = {}\nvalues = {}\n",
        hex(address), hex(expected), group, values);
}

// Counts up from 0: a count of 3 gives [0, 1, 2], and a count of 0 gives an empty list.
std::string values_list(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += (out.empty() ? "" : ", ") + std::to_string(i);
    return "[" + out + "]";
}

}  // namespace

TEST(ModImmediateSites, SitesAreReadAndStoredAs16Bits) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    // A value may be written signed or unsigned, from -32768 to 65535, and is kept as 16 bits:
    // 65535 becomes 0xFFFF and -32768 becomes 0x8000. 0xA01FFFFC is the last word of the 2 MiB
    // main RAM in its uncached view, and 15 values is the longest list accepted.
    const GameConfig cfg = dir.load(config_test::minimal_with(
        site(0x80010000, addiu(t0, t0, 5), "[0, 65535, -32768]", "63") +
        // The same word with another expected instruction is another site.
        site(0x80010000, slti(t0, t1, 5), "[7]") + site(0xA01FFFFC, lw(t0, sp, 0), values_list(15))));
    ASSERT_EQ(cfg.mod_immediate_sites.size(), 3u);
    EXPECT_EQ(cfg.mod_immediate_sites[0].group, 63u);
    EXPECT_EQ(cfg.mod_immediate_sites[0].values, (std::vector<uint16_t>{0x0000, 0xFFFF, 0x8000}));
    EXPECT_EQ(cfg.mod_immediate_sites[1].expected, slti(t0, t1, 5));
    EXPECT_EQ(cfg.mod_immediate_sites[2].values.size(), 15u);
    EXPECT_TRUE(dir.load(config_test::minimal_with("[mod_immediate]\n")).mod_immediate_sites.empty());
}

TEST(ModImmediateSites, Refusals) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string p = dir.path() + ": mod_immediate site ";
    const uint32_t a = 0x80010000;
    const uint32_t word = addiu(t0, t0, 5);
    const std::string itype = "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)";
    const struct {
        std::string tables;
        std::string error;  // empty: accepted
    } cases[] = {
        {site(a, word, "[65536]"), p + "0x80010000: value 65536 does not fit 16 bits"},
        {site(a, word, "[1, -32769]"), p + "0x80010000: value -32769 does not fit 16 bits"},
        {site(a, word, values_list(16)), p + "0x80010000: at most 15 values"},
        {site(a, word, "[]"), p + "0x80010000: values must list at least one immediate"},
        {site(a + 2, word, "[1]"), p + "0x80010002: address is not instruction-aligned"},
        {site(0x80800000, word, "[1]"), p + "0x80800000: address is not main RAM"},
        {site(0xC0000000, word, "[1]"), p + "0xC0000000: address is not main RAM"},
        {site(a, i_type(39, t0, t1, 0), "[1]"), p + "0x80010000: " + itype},
        {site(a, addu(t0, t1, t2), "[1]"), p + "0x80010000: " + itype},
        {site(a, lui(t0, 1), "[1]") + site(a + 4, sw(t0, sp, 8), "[1]"), ""},
        {site(a, word, "[1]", "64"), p + "0x80010000: group must be 0..63"},
        {site(a, word, "[1]", "-1"), p + "0x80010000: group must be 0..63"},
        {site(a, word, "[1]") + site(0x00010000, word, "[2]"),
         dir.path() + ": duplicate mod_immediate site 0x00010000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tables);
        EXPECT_EQ(dir.error(config_test::minimal_with(c.tables)), c.error.empty() ? "<no error>" : c.error);
    }
}
