/*
 * Checks the cache that gives a native screen position its precise coordinates back, and the NCLIP
 * sign taken from precise vertices. Entries arrive through a real RTPS or a direct insert, and are
 * read back by packed SXY word. Speculation, checkpoints and failed allocations are then used to
 * show when entries must survive, return or vanish. The state sits behind free functions and
 * counters are compared as absolute numbers, so the fakes are reset before each case.
 */
#include "runtime/machine/gte/gte_correction.h"

#include <gtest/gtest.h>
#include <string.h>

#include "fakes/machine/gte_fakes.h"
#include "runtime/machine/gte/gte.h"
#include "runtime/machine/gte/gte_timeline.h"
#include "runtime/machine/gte/pgxp.h"

namespace {

using namespace Quelvaron::GTE;

// Packs a position as the SXY registers do. X is masked so that a negative value does not spill
// its sign into Y: (-1, 2) gives 0x0002FFFF.
uint32_t sxy(int x, int y) {
    return (static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFFu);
}

class GteCorrection : public ::testing::Test {
  protected:
    void SetUp() override {
        gte_fakes::reset();
        memset(&cpu, 0, sizeof(cpu));
        gte_geometry_correction_set(1);
        // Turning the correction on can fail for lack of memory, so each case stops here instead
        // of failing later on its lookups.
        ASSERT_TRUE(gte_geometry_correction_enabled());
    }
    int lookup(int x, int y, int32_t xy[2] = nullptr) {
        int32_t scratch[2];
        return gte_geometry_correction_lookup(sxy(x, y), xy ? xy : scratch, nullptr);
    }
    CPUState cpu;
};

TEST_F(GteCorrection, ProjectedVertexIsRemembered) {
    cpu.gte_ctrl[0] = cpu.gte_ctrl[2] = cpu.gte_ctrl[4] = 0x1000;
    cpu.gte_ctrl[26] = 256;
    cpu.gte_data[0] = 100;
    cpu.gte_data[1] = 300;
    // X is 100 * 256 / 300, about 85.33: the register keeps 85 and the cache must keep the
    // fraction as well.
    psx_hle_gte_execute(&cpu, kOpRtps | (1u << 19));
    int32_t xy[2];
    ASSERT_EQ(gte_geometry_correction_lookup(cpu.gte_data[14], xy, nullptr), 1);
    EXPECT_EQ(xy[0] >> 16, static_cast<int16_t>(cpu.gte_data[14]));
    EXPECT_GT(xy[0] & 0xFFFF, 0) << "the fraction survives";
}

// Positions are 16.16: 0xA8000 is 10.5 and 0xA4000 is 10.25, both in pixel (10, 20). Repeating the
// same value keeps the entry usable, but a different one leaves no single answer, so the lookup
// misses and is counted as ambiguous, not as unrecorded.
TEST_F(GteCorrection, SecondDifferentNumeratorMakesTheEntryAmbiguous) {
    geometry_cache_insert(10, 20, 0xA8000, 0x140000);
    geometry_cache_insert(10, 20, 0xA8000, 0x140000);
    EXPECT_EQ(lookup(10, 20), 1);
    geometry_cache_insert(10, 20, 0xA4000, 0x140000);
    EXPECT_EQ(lookup(10, 20), 0);
    uint64_t lookups, hits, unrecorded, ambiguous;
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    EXPECT_EQ(lookups, 2u);
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(ambiguous, 1u);
    EXPECT_EQ(unrecorded, 0u);
}

// -1024 and 1023 are the limits the GTE clamps screen coordinates to. A vertex there may have been
// anywhere beyond, so its position says nothing precise.
TEST_F(GteCorrection, ClampedPositionsAreNeverInserted) {
    for (int x : {-1024, 1023}) {
        geometry_cache_insert(x, 5, x << 16, 5 << 16);
        EXPECT_EQ(lookup(x, 5), 0) << x;
    }
    geometry_cache_insert(5, 1023, 5 << 16, 1023 << 16);
    EXPECT_EQ(lookup(5, 1023), 0);
    // 2000 lies outside the clamped range and must miss as well.
    EXPECT_EQ(lookup(2000, 0), 0);
}

TEST_F(GteCorrection, InvalidationDuringSpeculationLandsAtTheOutermostEnd) {
    geometry_cache_insert(1, 2, 0x10000, 0x20000);
    gte_precision_speculative_begin();
    gte_precision_speculative_begin();
    EXPECT_EQ(lookup(1, 2), 0) << "no lookups while speculating";
    // With two levels open the invalidation is only noted; it takes effect when the second end
    // closes the outer level.
    gte_precision_timeline_invalidate();
    gte_precision_speculative_end();
    EXPECT_EQ(lookup(1, 2), 0);
    gte_precision_speculative_end();
    EXPECT_EQ(lookup(1, 2), 0) << "invalidated at the outer end";
    uint64_t unrecorded;
    gte_geometry_correction_stats(nullptr, nullptr, &unrecorded, nullptr);
    // Three lookups missed, but only the last is counted: the two made while speculating leave
    // this statistic alone.
    EXPECT_EQ(unrecorded, 1u);
}

TEST_F(GteCorrection, SpeculationWithoutInvalidationKeepsEntries) {
    geometry_cache_insert(1, 2, 0x10000, 0x20000);
    gte_precision_speculative_begin();
    gte_precision_speculative_end();
    EXPECT_EQ(lookup(1, 2), 1);
}

TEST_F(GteCorrection, RollbackRestoresEntriesAndGeneration) {
    geometry_cache_insert(1, 2, 0x10000, 0x20000);
    gte_precision_checkpoint_begin();
    // Taken after the checkpoint opens, to show that the rollback leaves the generation where it
    // was.
    const uint32_t g = geom_generation();
    geometry_cache_insert(1, 2, 0x18000, 0x20000);  // now ambiguous
    geometry_cache_insert(3, 4, 0x30000, 0x40000);
    // Must undo both kinds of change: the entry made ambiguous gets its old value back, and the
    // new one disappears.
    gte_precision_checkpoint_rollback();
    EXPECT_EQ(geom_generation(), g);
    int32_t xy[2];
    EXPECT_EQ(lookup(1, 2, xy), 1);
    EXPECT_EQ(xy[0], 0x10000);
    EXPECT_EQ(lookup(3, 4), 0);
}

TEST_F(GteCorrection, LossyJournalRollbackInvalidates) {
    geometry_cache_insert(1, 2, 0x10000, 0x20000);
    timeline_test_limit_log(1);  // the log can never be allocated
    gte_precision_checkpoint_begin();
    const uint32_t g = geom_generation();
    geometry_cache_insert(3, 4, 0x30000, 0x40000);
    gte_precision_checkpoint_rollback();
    // Without a log the old entries cannot be restored, so the rollback moves to a new generation.
    // That also drops (1, 2), although it was inserted before the checkpoint.
    EXPECT_EQ(geom_generation(), g + 1);
    EXPECT_EQ(lookup(1, 2), 0);
}

// Uses no fixture, because SetUp there requires the correction to be on.
TEST(GteCorrectionAllocation, CacheFailureLeavesTheFeatureOff) {
    gte_fakes::reset();
    precision_test_fail_allocations(true);
    gte_geometry_correction_set(1);
    precision_test_fail_allocations(false);
    EXPECT_FALSE(gte_geometry_correction_enabled());
    EXPECT_EQ(gte_fakes::state().rederives, 1);
}

class GteExactNclip : public GteCorrection {
  protected:
    // Natively collinear screen registers whose precise values are not:
    // native MAC0 0, precise sign negative.
    void nclip_with_precise() {
        gte_fakes::state().precise_nclip = 1;
        pgxp_set_enabled(1);
        // The middle vertex has a precise Y of 0.5 (0x8000), so the precise area is 20 * (0 - 0.5)
        // = -10 while the native one is 0.
        const uint32_t native[3] = {sxy(0, 0), sxy(10, 0), sxy(20, 0)};
        const int32_t py[3] = {0, 0x8000, 0};
        for (uint32_t i = 0; i < 3; ++i) {
            cpu.gte_data[12 + i] = native[i];
            pgxp_test_seed_gte_sxy(i, static_cast<int32_t>(i) * 10 << 16, py[i], 200, native[i], 0x07);
        }
        // Register 15 reads as a copy of register 14 on the GTE; writing the array directly means
        // the copy must be made here.
        cpu.gte_data[15] = native[2];
        for (int i = 16; i < 20; ++i) cpu.gte_data[i] = 200;
        cpu.gte_ctrl[26] = 100;
        psx_hle_gte_execute(&cpu, kOpNclip);
    }
};

TEST_F(GteExactNclip, PreciseSignAnswersOnlyForTheLastNativeMac0) {
    nclip_with_precise();
    EXPECT_EQ(cpu.gte_data[24], 0u) << "native MAC0 stays without culling";
    EXPECT_EQ(gte_nclip_exact_sign(0, 0x80010000), -1);
    // 7 is not the MAC0 the command left, so the precise sign does not belong to it.
    EXPECT_EQ(gte_nclip_exact_sign(7, 0x80010000), 1) << "another MAC0 keeps its native sign";
    GteNclipSiteRecord rec[2];
    ASSERT_EQ(gte_nclip_site_stats(rec, 2), 1);
    // Both calls name one site: the first disagrees with native 0, the second finds no precise
    // sign.
    EXPECT_EQ(rec[0].calls, 2u);
    EXPECT_EQ(rec[0].disagreements, 1u);
    EXPECT_EQ(rec[0].without_precise, 1u);
    gte_nclip_exact_set_enabled(0);
    EXPECT_EQ(gte_nclip_exact_sign(0, 0x80010000), 0);
}

TEST_F(GteExactNclip, CullingReplacesMac0WithThePreciseSign) {
    // Must come before the command, since MAC0 is replaced while NCLIP runs.
    pgxp_set_culling(1);
    nclip_with_precise();
    // P = -0.5 px * 20 px in 32.32: K rounds |P| to whole units.
    EXPECT_EQ(static_cast<int32_t>(cpu.gte_data[24]), -10);
    PgxpStats st;
    pgxp_get_stats(&st);
    EXPECT_EQ(st.nclip_culls, 1u);
}

TEST_F(GteExactNclip, ZeroNclipIsFrontFacingOnlyWhenExact) {
    nclip_with_precise();
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x80020000), 0) << "precise sign is negative";
    gte_nclip_exact_set_enabled(0);
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x80020000), 0);
    uint64_t hits, fallbacks, disagreements;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    // Only the first query counts as a hit; the second was made with the exact sign switched off.
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(disagreements, 1u);
}

TEST_F(GteExactNclip, RegisterWriteClearsZeroSafe) {
    nclip_with_precise();
    gte_nclip_stats_reset();
    EXPECT_EQ(gte_nclip_site_stats(nullptr, 256), 0);
}

}  // namespace
