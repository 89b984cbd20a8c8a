/*
 * Builds small TOML manifests as text, feeds them to the manifest reader and checks the message
 * that comes back, mostly from tables of named cases. String helpers write single [[patch]] and
 * [[option]] tables, and with_options and at_version wrap them as edits to a fixture manifest.
 * Some cases break two rules at once, so their expected message also fixes the order of the
 * checks. The last two tests read a whole manifest into a ModPackage and compare the stored
 * records.
 */
#include <gtest/gtest.h>

#include <string>

#include "mods/mod_packages/manifest_fixture.h"

namespace {

using namespace QuelvaronV4;
using mod_test::add;
using mod_test::Manifest;
using mod_test::ManifestReader;

// The text in rest must be TOML with its own quotes. No newline follows it, so a caller that
// appends a key has to start with one.
std::string patch(const std::string& rest, const std::string& feature = "main") {
    return "[[patch]]\nfeature = \"" + feature + "\"\n" + rest;
}

// A whole-write patch: target and place as written, guard and replacement.
std::string whole(const std::string& place, const std::string& expected, const std::string& replace) {
    return patch(place + "\nexpected = \"" + expected + "\"\nreplace = \"" + replace + "\"");
}

// Bounds travel as text, so 4294967295 passes through no C++ integer type. min is also the
// default, which keeps the default in bounds and on the first step.
std::string integer_option(const std::string& id, const std::string& min, const std::string& max,
                           const std::string& feature = "main", const std::string& step = "1") {
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id +
           "\"\nlabel = \"X\"\ntype = \"integer\"\n" + "min = " + min + "\nmax = " + max +
           "\ndefault = " + min + "\nstep = " + step + "\n";
}

// Integer options in "main": byte 0..255, word 0..65535, full 0..4294967295,
// odd 1..9 step 2; and one of "extra", other 0..255.
const std::string kIntegerOptions =
    integer_option("byte", "0", "255") + integer_option("word", "0", "65535") +
    integer_option("full", "0", "4294967295") + integer_option("odd", "1", "9", "main", "2") +
    integer_option("other", "0", "255", "extra");

// A replace_from patch on a main_exe guard at `address`.
std::string dynamic(const std::string& address, const std::string& expected,
                    const std::string& replace_from) {
    return patch("target = \"main_exe\"\naddress = " + address + "\nexpected = \"" + expected +
                 "\"\nreplace_from = { " + replace_from + " }");
}

// lui r4, 0x8001; ori r4, r4, 0x1234
const std::string kLuiOri = "0180043C34128434";

// Captures the text by value, because the edit runs after the string built for the call may be
// gone.
std::function<void(Manifest&)> with_options(const std::string& text) {
    return [text](Manifest& m) { m.add(kIntegerOptions).add(text); };
}

// Running one patch text at two versions exposes a gate: replace_from with u8 is refused at 1 and
// accepted at 2.
std::function<void(Manifest&)> at_version(const std::string& version, const std::string& text) {
    return [version, text](Manifest& m) { m.set("format_version", version).add(kIntegerOptions).add(text); };
}

TEST(ModManifestPatchesTest, GuardAndReplacementKind) {
    // The first guard mixes case, a space, an underscore, a tab and a newline; without the
    // separators it is DEADBEEF, four bytes, the same length as the replacement. 0x00 fails
    // because x is neither a digit nor a separator, and abc because three digits do not make whole
    // bytes. An empty guard fails even beside an equally empty replacement.
    mod_test::expect_outcomes({
        {"separators in hex", add(whole("target = \"disc\"\noffset = 0", "DE ad_BE\\tef\\n", "00000000")),
         "ok"},
        {"empty guard", add(whole("target = \"disc\"\noffset = 0", "", "")),
         "patch expected must be non-empty hex"},
        {"prefixed guard", add(whole("target = \"disc\"\noffset = 0", "0x00", "00")),
         "patch expected must be non-empty hex"},
        {"odd digit count", add(whole("target = \"disc\"\noffset = 0", "abc", "00")),
         "patch expected must be non-empty hex"},
        {"replacement one byte short", add(whole("target = \"disc\"\noffset = 0", "0102", "01")),
         "patch expected/replace must be equal-length non-empty hex"},
        {"replacement not hex", add(whole("target = \"disc\"\noffset = 0", "0102", "zz01")),
         "patch expected/replace must be equal-length non-empty hex"},
        {"replace with fields",
         add(patch("target = \"disc\"\noffset = 0\nexpected = \"00\"\nreplace = \"01\"\n"
                   "fields = [{ offset = 0, replace = \"02\" }]")),
         "patch requires exactly one of replace, replace_from, or fields"},
        {"no replacement", add(patch("target = \"disc\"\noffset = 0\nexpected = \"00\"")),
         "patch requires exactly one of replace, replace_from, or fields"},
        {"unknown feature",
         add(patch("target = \"disc\"\noffset = 0\nexpected = \"00\"\nreplace = \"01\"", "nope")),
         "patch references unknown feature"},
        {"guard as an integer", add(patch("target = \"disc\"\noffset = 0\nexpected = 5\nreplace = \"01\"")),
         mod_test::kTomlError},
    });
}

// The target decides which location key is read: main_exe fails without address, while disc_raw
// reads offset and ignores an address of the wrong type. Target names are case-sensitive, so DISC
// is refused where disc is accepted.
TEST(ModManifestPatchesTest, TargetsAndRanges) {
    // The sector cases sit on both sides of the boundary: two raw bytes at 2350 end at 2352 and
    // pass, a third crosses; one user byte at 2047 ends at 2048, a second crosses. For the LBA,
    // 8796093020160 / 2048 is 4294967295, the last 32-bit index, and 8796093022208 / 2048 is one
    // more. A main_exe patch may end exactly at 2^32: 4294967292 + 4 passes, and a fifth byte does
    // not.
    mod_test::expect_outcomes({
        {"DISC", add(whole("target = \"DISC\"\noffset = 0", "00", "01")),
         "patch target must be main_exe, disc_raw, or disc_user"},
        {"main_exe with offset only", add(whole("target = \"main_exe\"\noffset = 0", "00", "01")),
         mod_test::kTomlError},
        {"disc_raw ignores an address",
         add(whole("target = \"disc_raw\"\noffset = 0\naddress = \"x\"", "00", "01")), "ok"},
        {"negative address", add(whole("target = \"main_exe\"\naddress = -1", "00", "01")),
         "patch address is negative"},
        {"negative offset", add(whole("target = \"disc_user\"\noffset = -1", "00", "01")),
         "patch offset is negative"},
        {"raw sector end", add(whole("target = \"disc_raw\"\noffset = 2350", "0000", "0101")), "ok"},
        {"raw sector crossed", add(whole("target = \"disc_raw\"\noffset = 2350", "000000", "010101")),
         "disc patch may not cross a sector boundary"},
        {"user sector end", add(whole("target = \"disc_user\"\noffset = 2047", "00", "01")), "ok"},
        {"user sector crossed", add(whole("target = \"disc_user\"\noffset = 2047", "0000", "0101")),
         "disc patch may not cross a sector boundary"},
        {"last LBA", add(whole("target = \"disc_user\"\noffset = 8796093020160", "00", "01")), "ok"},
        {"LBA 2^32", add(whole("target = \"disc_user\"\noffset = 8796093022208", "00", "01")),
         "disc patch LBA exceeds runtime index range"},
        {"top of guest space",
         add(whole("target = \"main_exe\"\naddress = 4294967292", "00000000", "01010101")), "ok"},
        {"past guest space",
         add(whole("target = \"main_exe\"\naddress = 4294967292", "0000000000", "0101010101")),
         "main_exe patch exceeds 32-bit guest address space"},
        {"address 2^32", add(whole("target = \"main_exe\"\naddress = 4294967296", "00", "01")),
         "main_exe patch exceeds 32-bit guest address space"},
    });
}

// The encoding has to hold the whole option range after the addend, not just the default. byte
// runs 0..255, so an addend of 1 reaches 256 and one of -1 starts at -1; u8 holds neither,
// although the default 0 plus 1 would fit.
TEST(ModManifestPatchesTest, ReplaceFrom) {
    // Four guard bytes give offsets 0 to 3. A u16le value at offset 2 covers bytes 2 and 3 and
    // passes, while at offset 3 it would need a byte 4.
    const std::string guard4 = "00000000";
    // The case with offset -1 also names an option that does not exist and expects the offset
    // message, so that check has to stay ahead of the option lookup. The version cases separate
    // two gates: plain encodings work from version 2, typed MIPS encodings and omit_when_default
    // from version 3.
    mod_test::expect_outcomes({
        {"u8 over 0..255", with_options(dynamic("0", guard4, "option = \"byte\", encoding = \"u8\"")), "ok"},
        {"u8 with addend 1",
         with_options(dynamic("0", guard4, "option = \"byte\", encoding = \"u8\", addend = 1")),
         "replace_from option range/addend does not fit encoding"},
        {"u8 with addend -1",
         with_options(dynamic("0", guard4, "option = \"byte\", encoding = \"u8\", addend = -1")),
         "replace_from option range/addend does not fit encoding"},
        {"U8", with_options(dynamic("0", guard4, "option = \"byte\", encoding = \"U8\"")),
         "replace_from encoding is unsupported"},
        {"boolean option", with_options(dynamic("0", guard4, "option = \"on\", encoding = \"u8\"")),
         "replace_from must reference a same-feature integer option"},
        {"other feature's option",
         with_options(dynamic("0", guard4, "option = \"other\", encoding = \"u8\"")),
         "replace_from must reference a same-feature integer option"},
        {"u16le at 3 of 4",
         with_options(dynamic("0", guard4, "option = \"byte\", encoding = \"u16le\", offset = 3")),
         "replace_from value exceeds expected byte range"},
        {"u16le at 2 of 4",
         with_options(dynamic("0", guard4, "option = \"byte\", encoding = \"u16le\", offset = 2")), "ok"},
        {"offset past the guard",
         with_options(dynamic("0", guard4, "option = \"byte\", encoding = \"u8\", offset = 9")),
         "replace_from value exceeds expected byte range"},
        {"negative offset before the option check",
         with_options(dynamic("0", guard4, "option = \"nope\", encoding = \"u8\", offset = -1")),
         "replace_from offset must not be negative"},
        {"unknown key", with_options(dynamic("0", guard4, "option = \"byte\", encoding = \"u8\", scale = 2")),
         "replace_from has unknown field: scale"},
        {"replace_from as a string",
         with_options(patch("target = \"disc\"\noffset = 0\nexpected = \"00\"\nreplace_from = \"byte\"")),
         mod_test::kTomlError},
        {"v1", at_version("1", dynamic("0", guard4, "option = \"byte\", encoding = \"u8\"")),
         "replace_from requires format_version 2"},
        {"v2 u8", at_version("2", dynamic("0", guard4, "option = \"byte\", encoding = \"u8\"")), "ok"},
        {"v2 omit_when_default",
         at_version("2",
                    dynamic("0", guard4, "option = \"byte\", encoding = \"u8\", omit_when_default = true")),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {"v2 MIPS",
         at_version("2", dynamic("0", kLuiOri, "option = \"word\", encoding = \"mips_lui_ori_u32\"")),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {"v3 MIPS",
         at_version("3", dynamic("0", kLuiOri, "option = \"word\", encoding = \"mips_lui_ori_u32\"")), "ok"},
    });
}

// Read as little-endian words the guard is 3C048001 and 34841234, and the pair is linked because
// both instructions use register 4. Changing 84 to 85 gives ori r5, r4, 0x1234, which breaks the
// link. The r0 guard uses one register throughout and still fails; on MIPS register 0 reads as
// zero and cannot hold a loaded value.
TEST(ModManifestPatchesTest, TypedMipsPairs) {
    // word spans 0..65535, so an addend of 1 still fits 32 bits and that case gets as far as the
    // pair rule. full with the same addend would reach 4294967296 and expects the range message,
    // so the range check comes first.
    const std::string mips = "option = \"word\", encoding = \"mips_lui_ori_u32\"";
    const std::string pair_rule =
        "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero "
        "without an addend";
    // Address 2147549184 is 0x80010000, a multiple of 4, and passes; address 2 is not one. The
    // 12-byte guard begins with a valid pair and is still refused, because with replace_from the
    // pair must fill the whole guard.
    mod_test::expect_outcomes({
        {"linked pair", with_options(dynamic("2147549184", kLuiOri, mips)), "ok"},
        {"ori into another register", with_options(dynamic("0", "0180043C34128534", mips)),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"lui into r0", with_options(dynamic("0", "0180003C34120034", mips)),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"unaligned", with_options(dynamic("2", kLuiOri, mips)), pair_rule},
        {"disc target",
         with_options(patch("target = \"disc_raw\"\noffset = 0\nexpected = \"" + kLuiOri +
                            "\"\nreplace_from = { " + mips + " }")),
         pair_rule},
        {"12-byte guard", with_options(dynamic("0", kLuiOri + "00000000", mips)), pair_rule},
        {"addend 1", with_options(dynamic("0", kLuiOri, mips + ", addend = 1")), pair_rule},
        {"addend 1 on the full range",
         with_options(
             dynamic("0", kLuiOri, "option = \"full\", encoding = \"mips_lui_ori_u32\", addend = 1")),
         "replace_from option range/addend does not fit encoding"},
    });
}

// The fields text goes between the brackets as it is, so an empty string gives an empty array. The
// typed MIPS cases need main_exe and vary address to change the alignment.
std::string sparse(const std::string& expected, const std::string& fields, const std::string& address = "0") {
    return patch("target = \"main_exe\"\naddress = " + address + "\nexpected = \"" + expected +
                 "\"\nfields = [" + fields + "]");
}

// A field holds either a literal replace or an option with its encoding. An addend alone already
// counts as the dynamic kind, so the message asks for option and encoding, while a lone offset
// counts as neither kind. Without an offset a field starts at 0.
TEST(ModManifestPatchesTest, SparseFields) {
    const std::string guard4 = "00000000";
    // This field does not claim all eight bytes. Bytes 2 and 3, the register and opcode half of
    // lui, can take the literal 0434 beside it, while a literal at bytes 4 and 5 hits the ORI
    // immediate and overlaps.
    const std::string typed = "{ offset = 0, option = \"word\", encoding = \"mips_lui_ori_u32\" }";
    // Overlap is judged by byte, not by list order: u16le at 1 covers bytes 1 and 2 and meets the
    // literal at 2 listed before it. Alignment is judged on address plus field offset, so 4 + 4 =
    // 8 passes and 2 + 4 = 6 does not. Unlike replace_from, a typed field may sit inside a 12-byte
    // guard. At offset 4 of an eight-byte guard it runs out of bytes and expects the typed
    // message, not the general one.
    mod_test::expect_outcomes({
        {"empty", with_options(sparse(guard4, "")), "sparse patch fields must not be empty"},
        {"literal and option", with_options(sparse(guard4, "{ replace = \"01\", option = \"byte\" }")),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {"offset only", with_options(sparse(guard4, "{ offset = 1 }")),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {"addend only", with_options(sparse(guard4, "{ addend = 1 }")),
         "sparse dynamic field requires option and encoding"},
        {"unknown key", with_options(sparse(guard4, "{ replace = \"01\", width = 1 }")),
         "sparse patch field has unknown field: width"},
        {"negative offset", with_options(sparse(guard4, "{ offset = -1, replace = \"01\" }")),
         "sparse patch field offset must not be negative"},
        {"empty literal", with_options(sparse(guard4, "{ replace = \"\" }")),
         "sparse patch literal field must be non-empty hex"},
        {"literal past the guard", with_options(sparse(guard4, "{ offset = 3, replace = \"0101\" }")),
         "sparse patch field exceeds expected guard"},
        {"unknown encoding", with_options(sparse(guard4, "{ option = \"byte\", encoding = \"u24le\" }")),
         "sparse dynamic field encoding is unsupported"},
        {"boolean option", with_options(sparse(guard4, "{ option = \"on\", encoding = \"u8\" }")),
         "sparse dynamic field must reference a same-feature integer option"},
        {"range does not fit", with_options(sparse(guard4, "{ option = \"word\", encoding = \"u8\" }")),
         "sparse dynamic field option range/addend does not fit encoding"},
        {"u32le past the guard",
         with_options(sparse(guard4, "{ offset = 1, option = \"byte\", encoding = \"u32le\" }")),
         "sparse patch field exceeds expected guard"},
        {"2 bytes at 0, 1 at 1",
         with_options(sparse(guard4, "{ replace = \"0101\" }, { offset = 1, replace = \"02\" }")),
         "sparse patch fields overlap"},
        {"1 byte at 0 and 1",
         with_options(sparse(guard4, "{ replace = \"01\" }, { offset = 1, replace = \"02\" }")), "ok"},
        {"u16le over a literal",
         with_options(sparse(guard4,
                             "{ offset = 2, replace = \"01\" }, { offset = 1, option = \"byte\", "
                             "encoding = \"u16le\" }")),
         "sparse patch fields overlap"},
        {"typed field and instruction bytes",
         with_options(sparse(kLuiOri, typed + ", { offset = 2, replace = \"0434\" }")), "ok"},
        {"typed field and the ORI immediate",
         with_options(sparse(kLuiOri, typed + ", { offset = 4, replace = \"0000\" }")),
         "sparse patch fields overlap"},
        {"typed field at 4 of 12, aligned",
         with_options(sparse("00000000" + kLuiOri,
                             "{ offset = 4, option = \"word\", encoding = \"mips_lui_ori_u32\" }", "4")),
         "ok"},
        {"typed field at 4 of 12, unaligned",
         with_options(sparse("00000000" + kLuiOri,
                             "{ offset = 4, option = \"word\", encoding = \"mips_lui_ori_u32\" }", "2")),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"typed field on an unlinked guard", with_options(sparse("0180043C34128534", typed)),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"typed field short of 8 bytes",
         with_options(sparse(kLuiOri, "{ offset = 4, option = \"word\", encoding = \"mips_lui_ori_u32\" }")),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"v3", at_version("3", sparse(guard4, "{ replace = \"01\" }")),
         "sparse patch fields require format_version 4"},
        {"v4", at_version("4", sparse(guard4, "{ replace = \"01\" }")), "ok"},
        {"fields as a table",
         with_options(patch("target = \"disc\"\noffset = 0\nexpected = \"00\"\n"
                            "fields = { replace = \"01\" }")),
         mod_test::kTomlError},
    });
}

// Equality needs a value the option can take, and odd can take 1, 3, 5, 7 and 9. The value 4 lies
// between steps, so eq and ne refuse it, but gt accepts it as a dividing point between 3 and 5.
TEST(ModManifestPatchesTest, WhenInteger) {
    const auto when = [](const std::string& table) {
        return whole("target = \"disc\"\noffset = 0\nwhen_integer = { " + table + " }", "00", "01");
    };
    // The bounds apply to ordering operators too: lt 10 would hold for each selectable value, yet
    // 10 is above the maximum of 9 and is refused.
    mod_test::expect_outcomes({
        {"eq selectable", with_options(when("option = \"odd\", op = \"eq\", value = 3")), "ok"},
        {"eq between steps", with_options(when("option = \"odd\", op = \"eq\", value = 4")),
         "when_integer equality value is not selectable"},
        {"ne between steps", with_options(when("option = \"odd\", op = \"ne\", value = 4")),
         "when_integer equality value is not selectable"},
        {"gt between steps", with_options(when("option = \"odd\", op = \"gt\", value = 4")), "ok"},
        {"above max", with_options(when("option = \"odd\", op = \"lt\", value = 10")),
         "when_integer value is outside option bounds"},
        {"below min", with_options(when("option = \"odd\", op = \"ge\", value = 0")),
         "when_integer value is outside option bounds"},
        {"==", with_options(when("option = \"odd\", op = \"==\", value = 3")),
         "when_integer op must be eq, ne, lt, le, gt, or ge"},
        {"extra key", with_options(when("option = \"odd\", op = \"eq\", value = 3, unit = 1")),
         "when_integer has unknown field: unit"},
        {"choice option", with_options(when("option = \"mode\", op = \"eq\", value = 3")),
         "when_integer must reference a same-feature integer option"},
        {"value missing", with_options(when("option = \"odd\", op = \"eq\"")), mod_test::kTomlError},
        {"v3", at_version("3", when("option = \"odd\", op = \"eq\", value = 3")),
         "when_integer requires format_version 4"},
    });
}

TEST(ModManifestPatchesTest, RecordsKeepWhatTheManifestSays) {
    ManifestReader reader;
    Manifest m;
    m.add(kIntegerOptions);
    // Here \t is a tab character in the manifest itself, while the separator case in the first
    // test leaves TOML to decode one. Four bytes at 2348 end at 2352, exactly on the raw sector
    // boundary.
    m.add(whole("target = \"disc\"\noffset = 2348\nwhen = { on = \"true\", mode = \"b\" }", "DE ad_BE\tef",
                "01020304"));
    m.add(dynamic("8", kLuiOri,
                  "option = \"word\", encoding = \"mips_lui_ori_u32\", omit_when_default = true") +
          "\norder = 7\nwhen_integer = { option = \"odd\", op = \"gt\", value = 4 }");
    // The field at offset 2 is listed before the typed one, which starts at 0, so the checks below
    // would notice if fields were sorted by offset.
    m.add(
        sparse(kLuiOri,
               "{ offset = 2, replace = \"0434\" }, { option = \"word\", encoding = \"mips_lui_ori_u32\" }") +
        "\norder = 7");
    ModPackage package;
    ASSERT_EQ(reader.read(m, &package), "ok");
    ASSERT_EQ(package.patches.size(), 3u);

    const ModPatch& first = package.patches[0];
    // disc is another spelling of disc_raw, and the record does not keep which one was written.
    EXPECT_EQ(first.target, ModPatchTarget::disc_raw);
    EXPECT_EQ(first.offset, 2348);
    EXPECT_EQ(first.expected, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(first.replace, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(first.order, 0);
    EXPECT_EQ(first.when_option, "mode");  // the smallest option id
    EXPECT_EQ(first.when_value, "b");
    // Both conditions are kept here, while when_option and when_value hold just one of them.
    EXPECT_EQ(first.conditions.size(), 2u);
    EXPECT_FALSE(first.has_when_integer);

    const ModPatch& second = package.patches[1];
    EXPECT_EQ(second.target, ModPatchTarget::main_exe);
    // For main_exe the address is stored in the same offset member that disc targets use.
    EXPECT_EQ(second.offset, 8);
    EXPECT_TRUE(second.replace.empty());
    EXPECT_EQ(second.replace_from_option, "word");
    EXPECT_EQ(second.replace_from_encoding, ModValueEncoding::mips_lui_ori_u32);
    EXPECT_TRUE(second.omit_when_default);
    EXPECT_EQ(second.order, 7);
    EXPECT_TRUE(second.has_when_integer);
    EXPECT_EQ(second.when_integer_option, "odd");
    EXPECT_EQ(second.when_integer_op, ModIntegerPredicateOp::gt);
    EXPECT_EQ(second.when_integer_value, 4);

    const ModPatch& third = package.patches[2];
    EXPECT_EQ(third.order, 7);  // a repeated order is kept
    ASSERT_EQ(third.fields.size(), 2u);
    EXPECT_EQ(third.fields[0].offset, 2);
    EXPECT_EQ(third.fields[0].replace, (std::vector<uint8_t>{0x04, 0x34}));
    EXPECT_EQ(third.fields[1].offset, 0);
    EXPECT_EQ(third.fields[1].option, "word");
    EXPECT_EQ(third.fields[1].encoding, ModValueEncoding::mips_lui_ori_u32);
}

// Without [[feature]] tables the reader sets feature and order itself. The manifest's own feature
// = 5 and order = "x" have the wrong types and still cause no error.
TEST(ModManifestPatchesTest, LegacyPatchesBelongToLegacyAndCountOrders) {
    ManifestReader reader;
    Manifest m;
    // Assigning sections replaces what it held before, so no [[feature]] table is left to own the
    // patches.
    m.sections =
        std::string(mod_test::kTargetOnly) +
        "[[patch]]\nfeature = 5\ntarget = \"disc\"\noffset = 0\nexpected = \"00\"\nreplace = \"01\"\n"
        "[[patch]]\ntarget = \"disc\"\noffset = 1\nexpected = \"00\"\nreplace = \"01\"\n"
        "[[patch]]\ntarget = \"disc\"\noffset = 2\nexpected = \"00\"\nreplace = \"01\"\norder = \"x\"\n";
    ModPackage package;
    ASSERT_EQ(reader.read(m, &package), "ok");
    ASSERT_EQ(package.patches.size(), 3u);
    // The index doubles as the expected order: the third patch must get 2 although it asked for
    // "x".
    for (int64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(package.patches[size_t(i)].feature, "legacy");
        EXPECT_EQ(package.patches[size_t(i)].order, i);
    }
}

}  // namespace
