/*
 * Tests the draw-distance clamp sites of a game config at two levels. The first test asks the
 * instruction check directly whether a MIPS word reads a given register; the second sends whole
 * TOML tables through the config loader and compares the stored sites or the exact refusal text.
 * The two meet in the last refusals, where a word that fails the check becomes a load error.
 */
#include "config/sites/draw_distance_reader.h"

#include <gtest/gtest.h>

#include "config/config_test_support.h"
#include "config/mips_words.h"

using namespace QuelvaronV4;
using namespace mips;
using config_test::GameDir;

namespace {

// reg and max come in as text and go out unquoted, so a case can write numbers outside the
// accepted range, such as reg -4 or max 2147483648.
std::string clamp(uint32_t address, uint32_t expected, const std::string& reg, const std::string& max) {
    return fmt::format("[[draw_distance.clamp]]\naddress = \"{}\"\nexpected = \"{}\"\nreg = {}\nmax = {}\n",
                       hex(address), hex(expected), reg, max);
}

}  // namespace

// False does not mean that the CPU leaves the register alone: MULT, JR and LW use a0 here, but
// they are not among the ALU forms a clamp accepts. The last two rows ask for registers 0 and 32,
// outside the 1..31 a site may name, so even addiu from zero answers false.
TEST(DrawDistanceClamp, WhichInstructionsReadTheRegister) {
    const struct {
        uint32_t word;
        uint32_t reg;
        bool reads;
    } cases[] = {
        {addiu(t0, a0, 4), a0, true},
        {addiu(a0, t0, 4), a0, false},  // writes it, reads t0
        {ori(t0, a0, 1), a0, true},
        {i_type(14, a0, t0, 1), a0, true},  // XORI
        {lui(a0, 1), a0, false},
        {sll(t0, a0, 2), a0, true},
        {sll(a0, t0, 2), a0, false},         // only in rd
        {r_type(a0, t0, t1, 0), a0, false},  // SLL ignores rs
        {r_type(t0, a0, t1, 4), a0, true},   // SLLV
        {r_type(a0, t0, t1, 7), a0, true},   // SRAV
        {addu(t0, t1, a0), a0, true},
        {r_type(t1, a0, t0, 39), a0, true},  // NOR
        {sltu(t0, a0, t1), a0, true},
        {mult(a0, t0), a0, false},
        {jr(a0), a0, false},
        {lw(t0, a0, 0), a0, false},
        {addiu(t0, zero, 4), 0, false},
        {addu(t0, t1, ra), 32, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.word));
        EXPECT_EQ(draw_distance_clamp_reads(c.word, c.reg), c.reads);
    }
}

TEST(DrawDistanceClamp, SitesAreReadAndChecked) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string p = dir.path() + ": ";
    const uint32_t a = 0x80010000;
    // The two max values are the ends of the signed 32-bit range; one above the upper end is
    // refused below.
    const GameConfig cfg = dir.load(config_test::minimal_with(
        clamp(a, addiu(t0, a0, 0), "4", "-2147483648") + clamp(a + 4, sll(t0, a1, 2), "5", "2147483647")));
    ASSERT_EQ(cfg.draw_distance_clamps.size(), 2u);
    EXPECT_EQ(cfg.draw_distance_clamps[0].address, a);
    EXPECT_EQ(cfg.draw_distance_clamps[0].reg, 4u);
    EXPECT_EQ(cfg.draw_distance_clamps[0].max, INT32_MIN);
    EXPECT_EQ(cfg.draw_distance_clamps[1].expected, sll(t0, a1, 2));
    EXPECT_EQ(cfg.draw_distance_clamps[1].max, INT32_MAX);
    EXPECT_TRUE(dir.load(config_test::minimal_with("[draw_distance]\n")).draw_distance_clamps.empty());

    const std::string reg_message = p + "draw-distance clamp at 0x80010000: reg must be 1..31";
    // Addresses are compared by the memory they reach: 0x80010000 and 0xA0010000 are the cached
    // and uncached views of physical 0x00010000, so the second table is a duplicate and the
    // message gives its address.
    const struct {
        std::string tables;
        std::string error;
    } cases[] = {
        {clamp(a + 2, addiu(t0, a0, 0), "4", "1"),
         p + "draw-distance clamp address 0x80010002 is not instruction-aligned"},
        {clamp(a, addiu(t0, a0, 0), "4", "1") + clamp(0xA0010000, addiu(t0, a0, 0), "4", "1"),
         p + "duplicate draw-distance clamp address 0xA0010000"},
        {clamp(a, addiu(t0, a0, 0), "0", "1"), reg_message},
        {clamp(a, addiu(t0, a0, 0), "32", "1"), reg_message},
        {clamp(a, addiu(t0, a0, 0), "-4", "1"), reg_message},
        {clamp(a, addiu(t0, a0, 0), "4", "2147483648"),
         p + "draw-distance clamp at 0x80010000: max is not a signed 32-bit value"},
        {clamp(a, sll(a0, t0, 2), "4", "1"), p + "draw-distance clamp at 0x80010000: expected 0x" +
                                                 hex(sll(a0, t0, 2)) +
                                                 " must be an ALU instruction that reads reg 4"},
        {clamp(a, lw(t0, a0, 0), "4", "1"), p + "draw-distance clamp at 0x80010000: expected 0x" +
                                                hex(lw(t0, a0, 0)) +
                                                " must be an ALU instruction that reads reg 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tables);
        EXPECT_EQ(dir.error(config_test::minimal_with(c.tables)), c.error);
    }
}
