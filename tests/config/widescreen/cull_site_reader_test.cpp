/*
 * Checks the six families of cull sites, where an entry pairs an address with the instruction word
 * expected there. Small builders print the entries as TOML, and the instruction words come from
 * the helpers in mips_words.h, so a case reads like assembly. The first test loads one entry per
 * family and compares the stored values. The second runs a table of accepted and refused entries
 * against exact messages, and the last one probes the size limit that two of the families have.
 */
#include "config/widescreen/cull_site_reader.h"

#include <gtest/gtest.h>

#include "config/config_test_support.h"
#include "config/mips_words.h"

using namespace QuelvaronV4;
using namespace mips;
using config_test::GameDir;

namespace {

// These are the array names that site() puts between double brackets. The messages expected below
// spell them out again, so a renamed array has to be changed in both places.
constexpr const char* kBound = "widescreen.signed_x_bound";
constexpr const char* kMasked = "widescreen.cull.masked_reject";
constexpr const char* kPacked = "widescreen.cull.packed_x";
constexpr const char* kKeep = "widescreen.cull.keep";
constexpr const char* kScale = "widescreen.cull.scale";
constexpr const char* kAngle = "widescreen.cull.angle";

// Each entry ends in a newline, and extra must do so too, so that entries can be joined with + and
// the next header starts on its own line. The width of eight keeps leading zeros: 0x00010008 is
// written as "00010008".
std::string site(const char* array, uint32_t address, uint32_t expected, const std::string& extra = "") {
    return fmt::format("[[{}]]\naddress = \"{:08X}\"\nexpected = \"{:08X}\"\n{}", array, address, expected,
                       extra);
}
// The mask is a hex string, so "F0" is read as 0xF0, not as a decimal number.
std::string masked(uint32_t address, uint32_t expected, const char* mask = "1") {
    return site(kMasked, address, expected, fmt::format("reject_mask = \"{}\"\n", mask));
}
std::string keep(uint32_t address, uint32_t expected, int result) {
    return site(kKeep, address, expected, fmt::format("result = {}\n", result));
}
// operand is written as a quoted string, while half_extent is a bare decimal integer.
std::string scale(uint32_t address, uint32_t expected, const char* operand, int half_extent) {
    return site(kScale, address, expected,
                fmt::format("operand = \"{}\"\nhalf_extent = {}\n", operand, half_extent));
}

}  // namespace

TEST(WidescreenCullSites, EntriesAreStoredAsWritten) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    // The addresses mix three MIPS segments, 0x8..., 0xA... and 0x0..., to show that the reader
    // stores the spelling it was given and does not fold it to one form.
    const GameConfig cfg = dir.load(config_test::minimal_with(
        site(kBound, 0x80010001, lui(t0, 0xFFC0)) + masked(0x80010004, bltz(t0, 3), "F0") +
        site(kPacked, 0x00010008, sltu(t0, t1, t2)) + keep(0xA001000C, slt(t0, t1, t2), 1) +
        scale(0x80010010, sltu(t0, t1, t2), "rt", 160) + site(kAngle, 0x80010014, addiu(t0, zero, 0x200))));
    ASSERT_EQ(cfg.ws_signed_x_bound_sites.size(), 1u);
    EXPECT_EQ(cfg.ws_signed_x_bound_sites[0].address, 0x80010001u);  // need not be aligned
    EXPECT_EQ(cfg.ws_signed_x_bound_sites[0].expected, lui(t0, 0xFFC0));
    ASSERT_EQ(cfg.cull_masked_reject_sites.size(), 1u);
    EXPECT_EQ(cfg.cull_masked_reject_sites[0].reject_mask, 0xF0u);
    ASSERT_EQ(cfg.cull_packed_x_sites.size(), 1u);
    EXPECT_EQ(cfg.cull_packed_x_sites[0].address, 0x00010008u);
    ASSERT_EQ(cfg.cull_keep_sites.size(), 1u);
    EXPECT_EQ(cfg.cull_keep_sites[0].address, 0xA001000Cu);
    EXPECT_EQ(cfg.cull_keep_sites[0].result, 1);
    ASSERT_EQ(cfg.cull_scale_sites.size(), 1u);
    // The text "rt" is stored as the number 1.
    EXPECT_EQ(cfg.cull_scale_sites[0].operand, 1u);
    EXPECT_EQ(cfg.cull_scale_sites[0].half_extent, 160);
    ASSERT_EQ(cfg.cull_angle_sites.size(), 1u);
    EXPECT_EQ(cfg.cull_angle_sites[0].expected, addiu(t0, zero, 0x200));
}

TEST(WidescreenCullSites, InstructionFormsPerFamily) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string p = dir.path() + ": ";
    // An LUI passes even with $zero as target and an immediate of 0. ADDIU and ORI have more to
    // meet: they must read $zero, write another register and carry an edge that is not zero. SLTI
    // is refused whatever its operands.
    const std::string bound = p + "[[widescreen.signed_x_bound]] ";
    // The messages of masked_reject and packed_x are expected without the path prefix that the
    // other families have, so p is left out on purpose.
    const std::string masked_msg =
        "masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask";
    const std::string packed_msg = "packed_x needs aligned SLTU rd,rs,rt with nonzero registers";
    // keep looks at the kind of instruction only: an SLTIU that uses nothing but $zero, at the odd
    // address 0x80010001, is still accepted.
    const std::string keep_form = p + "[[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU";
    const std::string keep_result = p + "[[widescreen.cull.keep]] result must be 0 or 1";
    // Both ends belong to the range: 1 and 1024 pass, 0 and 1025 fail.
    const std::string half = p + "[[widescreen.cull.scale]] half_extent must be 1..1024";
    // The match is case-sensitive, so "RS" is refused.
    const std::string operand = p + "[[widescreen.cull.scale]] operand must be rs or rt";
    // The immediate 1023 passes and 0x400, which is 1024, fails. 0xFFFF fails as well: both
    // instructions sign-extend their immediate, which makes it -1.
    const std::string angle_form =
        p + "[[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]";
    // 0xA0010000 and 0x00010000 are used below as other spellings of this address. With the top
    // three bits cleared all of them give 0x00010000, so they must count as duplicates. Where the
    // message names an address, it is the second entry's, as written.
    const uint32_t a = 0x80010000;
    const struct {
        std::string tables;
        std::string error;  // empty: accepted
    } cases[] = {
        {site(kBound, a, lui(zero, 0)), ""},
        {site(kBound, a, addiu(t0, zero, 0)),
         bound + "ADDIU/ORI expected must have a non-zero signed screen edge"},
        {site(kBound, a, addiu(t0, a0, 0x10)), bound + "ADDIU/ORI expected must use rs=$zero"},
        {site(kBound, a, ori(zero, zero, 0x10)), bound + "ADDIU/ORI expected must not write $zero"},
        {site(kBound, a, slti(t0, zero, 0x10)), bound + "expected must be LUI or ADDIU/ORI"},
        {site(kBound, a, lui(t0, 1)) + site(kBound, 0xA0010000, lui(t1, 2)),
         p + "duplicate [[widescreen.signed_x_bound]] address 0xA0010000"},
        {masked(a, bltz(t0, 2)), ""},
        {masked(a, bne(t0, t1, 2)), masked_msg},
        {masked(a, bne(t0, zero, 2), "0"), masked_msg},
        {masked(a + 2, bne(t0, zero, 2)), masked_msg},
        {masked(a, bltz(zero, 2)), masked_msg},
        {masked(a, bne(t0, zero, 2)) + masked(0x00010000, bltz(t1, 2)), "duplicate masked_reject address"},
        {site(kPacked, a, sltu(t0, t1, t2, 1)), packed_msg},
        {site(kPacked, a, sltu(t0, zero, t1)), packed_msg},
        {site(kPacked, a + 1, sltu(t0, t1, t2)), packed_msg},
        {site(kPacked, a, sltu(t0, t1, t2)) + site(kPacked, a | 0x20000000, sltu(t0, t1, t2)),
         "duplicate packed_x address"},
        {keep(a + 1, sltiu(zero, zero, 0), 0), ""},
        {keep(a, addiu(t0, t1, 1), 0), keep_form},
        {keep(a, slt(t0, t1, t2), 2), keep_result},
        {keep(a, slt(t0, t1, t2), -1), keep_result},
        {keep(a, slti(t0, t1, 2), 0) + keep(0xA0010000, slti(t0, t1, 2), 1),
         p + "duplicate [[widescreen.cull.keep]] address 0xA0010000"},
        {scale(a, slt(t0, t1, t2), "rs", 1) + scale(a + 4, slt(t0, t1, t2), "rs", 1024), ""},
        {scale(a, slt(t0, t1, t2), "RS", 5), operand},
        // Operand before instruction form.
        {scale(a, addiu(t0, t1, 5), "RS", 5), operand},
        {scale(a, slt(t0, t1, t2), "rs", 0), half},
        {scale(a, slt(t0, t1, t2), "rs", 1025), half},
        {scale(a, slti(t0, t1, 2), "rs", 5), p + "[[widescreen.cull.scale]] expected must be SLT/SLTU"},
        {scale(a, slt(t0, t1, t2), "rs", 5) + scale(a, slt(t0, t1, t2), "rt", 5),
         p + "duplicate [[widescreen.cull.scale]] address 0x80010000"},
        {site(kAngle, a, addi(t3, zero, 1)) + site(kAngle, a + 4, addiu(t0, zero, 1023)), ""},
        {site(kAngle, a, addiu(t0, zero, 0x400)), angle_form},
        {site(kAngle, a, addiu(t0, zero, 0xFFFF)), angle_form},
        {site(kAngle, a, addiu(t0, zero, 0)), angle_form},
        {site(kAngle, a, addiu(t0, a0, 1)), angle_form},
        {site(kAngle, a + 2, addiu(t0, zero, 1)),
         p + "cull-angle address 0x80010002 is not instruction-aligned"},
        {site(kAngle, a, addiu(t0, zero, 1)) + site(kAngle, 0x00010000, addiu(t0, zero, 1)),
         p + "duplicate cull-angle address 0x00010000"},
        // Families keep their own address sets.
        {keep(a, slt(t0, t1, t2), 0) + scale(a, slt(t0, t1, t2), "rs", 5) +
             site(kAngle, a, addiu(t0, zero, 1)),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tables);
        // Comparing the full text also fixes the order of the checks: an entry that breaks two
        // rules must report the one that is tested first.
        EXPECT_EQ(dir.error(config_test::minimal_with(c.tables)), c.error.empty() ? "<no error>" : c.error);
    }
}

TEST(WidescreenCullSites, MaskedRejectAndPackedXHoldAtMost256Sites) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    for (bool packed : {false, true}) {
        std::string tables;
        // 257 entries are one too many. The addresses advance by 4, from 0x80010000 to 0x80010400,
        // so they are aligned and distinct and no other rule can refuse the document.
        for (uint32_t i = 0; i < 257; ++i) {
            const uint32_t address = 0x80010000 + i * 4;
            tables += packed ? site(kPacked, address, sltu(t0, t1, t2)) : masked(address, bne(t0, zero, 2));
        }
        // The last "[[" is the start of entry 257, as an entry holds that pair of brackets only in
        // its header. Cutting there leaves exactly 256 entries, which must be accepted.
        const size_t last = tables.rfind("[[");
        EXPECT_EQ(dir.error(config_test::minimal_with(tables.substr(0, last))), "<no error>");
        EXPECT_EQ(
            dir.error(config_test::minimal_with(tables)),
            packed ? "packed_x supports at most 256 sites" : "masked_reject supports at most 256 sites");
    }
}
