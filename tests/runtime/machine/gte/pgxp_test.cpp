#include "runtime/machine/gte/pgxp.h"

#include <gtest/gtest.h>
#include <string.h>

#include "fakes/machine/gte_fakes.h"
#include "runtime/machine/gte/pgxp_hooks.h"

namespace {

using namespace Quelvaron::GTE;

constexpr uint32_t kLui = 0x0F, kLw = 0x23, kLh = 0x21, kSw = 0x2B, kSh = 0x29, kCop2 = 0x12;
constexpr uint32_t kAddress = 0x80001000;

uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
uint32_t mfc2(uint32_t rt, uint32_t rd) {
    return kCop2 << 26 | rt << 16 | rd << 11;
}

struct Shadow {
    int current;
    uint32_t native, flags, z;
    int32_t x, y;
};

Shadow shadow(int kind, uint32_t index) {
    Shadow s{};
    EXPECT_TRUE(pgxp_debug_shadow(kind, index, &s.current, &s.native, &s.flags, &s.x, &s.y, &s.z));
    return s;
}

class Pgxp : public ::testing::Test {
  protected:
    void SetUp() override {
        gte_fakes::reset();
        memset(&cpu, 0, sizeof(cpu));
        pgxp_set_enabled(1);
        ASSERT_TRUE(pgxp_active());
    }
    // r5 = a precise screen word taken from SXY2 (10.5, 20.25, depth 300).
    void load_precise_r5() {
        pgxp_test_seed_gte_sxy(2, 0xA8000, 0x144000, 300, kNative, 0x07);
        psx_pgxp_cop2(&cpu, mfc2(5, 14), kNative, 0);
    }
    static constexpr uint32_t kNative = 0x0014000A;
    CPUState cpu;
};

TEST_F(Pgxp, StoredWordLoadsBackWithItsShadow) {
    load_precise_r5();
    psx_pgxp_store(&cpu, itype(kSw, 0, 5, 0), kAddress, kNative);
    psx_pgxp_load(&cpu, itype(kLw, 0, 6, 0), kAddress, kNative);
    const Shadow r6 = shadow(1, 6);
    EXPECT_TRUE(r6.current);
    EXPECT_EQ(r6.x, 0xA8000);
    EXPECT_EQ(r6.y, 0x144000);
    EXPECT_EQ(r6.z, 300u);
    EXPECT_EQ(r6.flags, 0x07u);
}

TEST_F(Pgxp, UnnotifiedNativeChangeDropsTheChangedHalf) {
    load_precise_r5();
    psx_pgxp_store(&cpu, itype(kSw, 0, 5, 0), kAddress, kNative);
    psx_pgxp_load(&cpu, itype(kLw, 0, 6, 0), kAddress, kNative + 1);  // low half changed behind our back
    const Shadow r6 = shadow(1, 6);
    EXPECT_EQ(r6.flags, static_cast<uint32_t>(kPgxpValidY));
    EXPECT_EQ(r6.native, kNative + 1);
}

TEST_F(Pgxp, LuiMakesBothHalvesExact) {
    psx_pgxp_alu(&cpu, itype(kLui, 0, 5, 0x1234), 0x12340000, 0, 0x1234);
    const Shadow r5 = shadow(1, 5);
    EXPECT_TRUE(r5.current);
    EXPECT_EQ(r5.flags, 0x03u);
    EXPECT_EQ(r5.x, 0);
    EXPECT_EQ(r5.y, 0x12340000);
}

TEST_F(Pgxp, HalfLoadOfAFractionalHalf) {
    pgxp_test_seed_gte_sxy(2, 0xA8000, 0x144000, 300, kNative, 0x07 | kPgxpFractionX);
    psx_pgxp_cop2(&cpu, mfc2(5, 14), kNative, 0);
    psx_pgxp_store(&cpu, itype(kSw, 0, 5, 0), kAddress, kNative);
    psx_pgxp_load(&cpu, itype(kLh, 0, 6, 0), kAddress, 0x0000000A);
    const Shadow r6 = shadow(1, 6);
    EXPECT_EQ(r6.flags, 0x13u);
    EXPECT_EQ(r6.x, 0xA8000);
    psx_pgxp_load(&cpu, itype(kLh, 0, 7, 0), kAddress + 2, 0x00000014);
    EXPECT_EQ(shadow(1, 7).flags, 0x03u) << "high half without a fraction";
}

TEST_F(Pgxp, HalfStoreKeepsTheOtherHalf) {
    load_precise_r5();
    psx_pgxp_store(&cpu, itype(kSw, 0, 5, 0), kAddress, kNative);
    psx_pgxp_store(&cpu, itype(kSh, 0, 0, 0), kAddress, 0);  // low half overwritten by r0
    const Shadow m = shadow(0, kAddress);
    EXPECT_EQ(m.flags & (kPgxpValidX | kPgxpValidZ), 0u);
    EXPECT_TRUE(m.flags & kPgxpValidY);
    EXPECT_EQ(m.native, 0x00140000u);
}

TEST_F(Pgxp, GenerationWrapClearsEverything) {
    pgxp_test_set_generation(0xFFFFFFFF);
    load_precise_r5();
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), 1u);
    const Shadow r5 = shadow(1, 5);
    EXPECT_EQ(r5.x, 0);
    EXPECT_EQ(r5.native, 0u);
}

TEST_F(Pgxp, InvalidationWaitsForTheLastSuppressionEnd) {
    const uint32_t g = pgxp_test_generation();
    pgxp_suppress_begin();
    pgxp_suppress_begin();
    EXPECT_FALSE(pgxp_active());
    pgxp_invalidate_all();
    pgxp_suppress_end();
    EXPECT_EQ(pgxp_test_generation(), g);
    pgxp_suppress_end();
    EXPECT_EQ(pgxp_test_generation(), g + 1);
    EXPECT_TRUE(pgxp_active());
}

TEST_F(Pgxp, RollbackRestoresMemoryAndGeneration) {
    load_precise_r5();
    psx_pgxp_store(&cpu, itype(kSw, 0, 5, 0), kAddress, kNative);
    const uint32_t g = pgxp_test_generation();
    pgxp_checkpoint_begin();
    psx_pgxp_store(&cpu, itype(kSw, 0, 0, 0), kAddress, 0);
    pgxp_invalidate_all();
    pgxp_checkpoint_rollback();
    EXPECT_EQ(pgxp_test_generation(), g);
    const Shadow m = shadow(0, kAddress);
    EXPECT_TRUE(m.current);
    EXPECT_EQ(m.x, 0xA8000);
}

TEST_F(Pgxp, RollbackAfterALossyJournalInvalidatesEverything) {
    load_precise_r5();
    psx_pgxp_store(&cpu, itype(kSw, 0, 5, 0), kAddress, kNative);
    pgxp_checkpoint_begin();
    precision_test_fail_allocations(true);  // the log cannot grow
    psx_pgxp_store(&cpu, itype(kSw, 0, 0, 0), kAddress, 0);
    precision_test_fail_allocations(false);
    const uint32_t g = pgxp_test_generation();
    pgxp_checkpoint_rollback();
    EXPECT_EQ(pgxp_test_generation(), g + 1);
    EXPECT_FALSE(shadow(0, kAddress).current);
    EXPECT_FALSE(shadow(1, 5).current);
}

TEST_F(Pgxp, BusStoreInvalidatesTheWord) {
    load_precise_r5();
    psx_pgxp_store(&cpu, itype(kSw, 0, 5, 0), kAddress, kNative);
    pgxp_invalidate_word(kAddress + 2);
    EXPECT_FALSE(shadow(0, kAddress).current);
}

TEST_F(Pgxp, OnlyMappedWordsHaveShadows) {
    int current;
    EXPECT_TRUE(pgxp_debug_shadow(0, 0x1F800010, &current, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(pgxp_debug_shadow(0, 0x00900000, &current, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(pgxp_debug_shadow(0, 0x1F801810, &current, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(pgxp_debug_shadow(1, 34, &current, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(Pgxp, HooksDoNothingWhileInactive) {
    pgxp_set_enabled(0);
    psx_pgxp_alu(&cpu, itype(kLui, 0, 5, 0x1234), 0x12340000, 0, 0x1234);
    EXPECT_FALSE(shadow(1, 5).current);
}

TEST_F(Pgxp, ModRequestIsTakenOnce) {
    pgxp_mod_request(1, 1, 0);
    int cpu_mode, cull;
    EXPECT_EQ(pgxp_mod_request_take(&cpu_mode, &cull), 1);
    EXPECT_EQ(cpu_mode, 1);
    EXPECT_EQ(cull, 0);
    EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 0);
}

TEST(PgxpAllocation, MemoryShadowFailureLeavesPgxpOff) {
    gte_fakes::reset();
    precision_test_fail_allocations(true);
    pgxp_set_enabled(1);
    precision_test_fail_allocations(false);
    EXPECT_FALSE(pgxp_enabled());
    EXPECT_FALSE(pgxp_active());
}

}  // namespace
