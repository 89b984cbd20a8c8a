/*
 * Feeds samples straight to the phase sampler and checks its per-second bins, totals and
 * hot-address tables, then checks that the server starts the sampling thread. The sampler's state
 * is global and is not reset between tests, so the exact totals in the first test need it to run
 * first, before the thread adds samples of its own.
 */
#include "debug/server/debug_phase_sampler.h"
#include "tests/debug/server/debug_test_client.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(PhaseSampler, SamplesFillTheSecondsBinAndTheHotTables) {
    const struct {
        int phase;
        int exc;
        uint32_t native;
        uint32_t fn;
    } samples[] = {
        {1, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 0x801000, 0}, {2, 0, 0x801000, 0}, {2, 0, 0, 0},
        {3, 0, 0, 0x80012000}, {3, 1, 0, 0}, {4, 0, 0, 0}, {0, 0, 0, 0},
    };
    for (const auto& s : samples) phase_sampler_note(5, s.phase, s.exc, s.native, s.fn);
    const PhaseBin& b = phase_sampler_bins()[5];
    EXPECT_EQ(b.second, 5u);
    // The phase 0 sample counts in samples alone: the named phases hold 2 + 3 + 2 + 1 = 8 of the
    // 9.
    EXPECT_EQ(b.samples, 9u);
    EXPECT_EQ(b.interp, 2u);
    EXPECT_EQ(b.native, 3u);
    EXPECT_EQ(b.statics, 2u);
    EXPECT_EQ(b.gpu, 1u);
    EXPECT_EQ(b.in_exception, 2u);
    const PhaseTotals t = phase_sampler_totals();
    EXPECT_EQ(t.samples, 9u);
    EXPECT_EQ(t.native, 3u);

    uint64_t drops = 0;
    const PhaseHotSlot* native = phase_sampler_hot(0, &drops);
    // Repeats the sampler's own slot choice, so a change of the hash there has to be made here
    // too.
    const uint32_t slot = ((0x801000u / 4) * 0x9E3779B1u) % kPhaseHotSlots;
    EXPECT_EQ(native[slot].addr, 0x801000u);
    EXPECT_EQ(native[slot].samples, 2u);
    const PhaseHotSlot* statics = phase_sampler_hot(1, &drops);
    EXPECT_EQ(statics[((0x80012000u / 4) * 0x9E3779B1u) % kPhaseHotSlots].samples, 1u);

    // A later second in the same slot starts the bin again.
    phase_sampler_note(5 + kPhaseBins, 1, 0, 0, 0);
    EXPECT_EQ(phase_sampler_bins()[5].second, 5u + kPhaseBins);
    EXPECT_EQ(phase_sampler_bins()[5].samples, 1u);
}

TEST(PhaseSampler, SeventeenAddressesOnOneSlotDropTheLast) {
    // Word addresses 4,096 words apart hash to the same first slot.
    for (uint32_t j = 0; j < 17; ++j) phase_sampler_note(1, 2, 0, 0x40 + j * 4096 * 4, 0);
    uint64_t drops = 0;
    const PhaseHotSlot* t = phase_sampler_hot(0, &drops);
    // An insert tries 16 slots from the hashed one. Addresses 0x40 to 0x3C040 fill them, so
    // 0x40040 is dropped and counted.
    EXPECT_EQ(drops, 1u);
    const uint32_t first = ((0x40u / 4) * 0x9E3779B1u) % kPhaseHotSlots;
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(t[(first + k) % kPhaseHotSlots].addr, 0x40 + k * 4096 * 4);
}

TEST(PhaseSampler, TheServerStartsTheSamplerThread) {
    debug_test_start_server();
    for (int i = 0; i < 500 && phase_sampler_totals().samples < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(phase_sampler_totals().samples, 5u);
}

}  // namespace
