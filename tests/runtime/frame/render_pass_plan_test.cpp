/*
 * Checks the arithmetic behind render passes without booting a machine. Display times inside a
 * source interval become phases in 1/65536ths, limited by a pass count and by a budget over the
 * learned cost per pass; selection then finds the phases around a display time. Guest stores go
 * through a route that writes to a buffer, forwards to a callback or returns a refusal class. For
 * VRAM, the policy is asked first, the caller then adds the rectangle it returned to the journal,
 * and rollback puts the old pixels back.
 */
#include "runtime/frame/render_pass_plan.h"

#include <gtest/gtest.h>
#include <math.h>

#include <array>
#include <vector>

#include "runtime/machine/neighbours.h"

namespace {

// Defaults to an unknown cost of 0, a negative budget, which sets no limit, and at most 16 passes.
RenderPassPlan plan_of(double next, double interval, double start, double span) {
    return RenderPassPlan{next, interval, start, span, 0.0, -1.0, 16};
}

// The buffer is offered at full size and cut to the returned count, so a refused plan shows up as
// an empty list.
std::vector<uint32_t> phases_of(const RenderPassPlan& plan, uint32_t* requested = nullptr) {
    std::vector<uint32_t> out(kRenderPassMaxPhases);
    out.resize(render_pass_plan_phases(&plan, out.data(), requested));
    return out;
}

TEST(RenderPassPlanTest, DisplayTimesInsideTheSourceIntervalBecomePhases) {
    // Times 25, 50 and 75 of 100 give the three phases; the two ends of the interval are not
    // phases.
    EXPECT_EQ(phases_of(plan_of(0, 25, 0, 100)), (std::vector<uint32_t>{16384, 32768, 49152}));
    // Time 1 would be phase 655, below the lowest usable phase of 1024, so only time 51 is left:
    // 0.51 x 65536 = 33423.
    EXPECT_EQ(phases_of(plan_of(1, 50, 0, 100)), (std::vector<uint32_t>{33423}));
    // A schedule far behind is advanced past the start; one beyond the end plans nothing.
    EXPECT_EQ(phases_of(plan_of(-975, 25, 0, 100)), (std::vector<uint32_t>{16384, 32768, 49152}));
    // A vanishing interval starts at the first usable phase instead of walking there.
    std::vector<uint32_t> dense = phases_of(plan_of(0, 1e-12, 0, 100));
    ASSERT_EQ(dense.size(), 16u);
    // The steps are too small to change the rounded phase. Walking from 0 to phase 1024, time
    // 1.5625, would take over a trillion of them.
    EXPECT_EQ(dense.front(), 1024u);
    EXPECT_EQ(dense.back(), 1024u);
    // The 7 shows that the count is written even when nothing is planned.
    uint32_t requested = 7;
    EXPECT_TRUE(phases_of(plan_of(150, 25, 0, 100), &requested).empty());
    EXPECT_EQ(requested, 0u);
    // In turn: zero interval, negative span, a time that is not a number, infinite interval, and
    // no passes allowed.
    for (const RenderPassPlan& bad : std::vector<RenderPassPlan>{plan_of(0, 0, 0, 100), plan_of(0, 25, 0, -1), plan_of(NAN, 25, 0, 100),
                               plan_of(0, INFINITY, 0, 100), RenderPassPlan{0, 25, 0, 100, 0, -1, 0}})
        EXPECT_TRUE(phases_of(bad).empty());
}

TEST(RenderPassPlanTest, ManyCandidatesAreThinnedEvenlyAndTheBudgetLimitsTheCount) {
    RenderPassPlan plan = plan_of(0, 2.45, 0, 100);  // display times 2.45 k for k = 1..40
    // Raising the limit to 40 still yields 16 phases, while requested reports the count before
    // thinning.
    plan.max_passes = 40;
    uint32_t requested = 0;
    std::vector<uint32_t> got = phases_of(plan, &requested);
    ASSERT_EQ(requested, 40u);
    ASSERT_EQ(got.size(), 16u);
    // Candidate index trunc((i + 0.5) * 40 / 16) = 1, 3, 6, 8, 11, ... holds the time 2.45 (index + 1).
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t index = (uint32_t)((i + 0.5) * 40 / 16);
        EXPECT_NEAR(got[i], (index + 1) * 0.0245 * 65536.0, 1.0) << i;
    }

    RenderPassPlan costed = plan_of(0, 25, 0, 100);
    costed.budget = 0.0;
    EXPECT_TRUE(phases_of(costed).empty()) << "no cost and no budget";
    costed.budget = 0.001;
    EXPECT_EQ(phases_of(costed), (std::vector<uint32_t>{32768})) << "one pass to measure the cost";
    // 9 / 4 pays for two whole passes. Thinning three candidates to two takes indices trunc(0.75)
    // = 0 and trunc(2.25) = 2, so the middle one goes. A budget of 3.9 pays for none.
    costed.cost_per_pass = 4.0;
    costed.budget = 9.0;
    EXPECT_EQ(phases_of(costed), (std::vector<uint32_t>{16384, 49152}));
    costed.budget = 3.9;
    EXPECT_TRUE(phases_of(costed).empty());
}

TEST(RenderPassPlanTest, SelectionBracketsTheDisplayTime) {
    // These are times 0.25 and 0.75, so t = 0.5 lies halfway and blends by 0.5. Times outside the
    // pair hold the nearer phase.
    const uint32_t phases[] = {16384, 49152};
    struct Case {
        double t;
        uint32_t lo, hi;
        float blend;
    } cases[] = {
        {0.5, 0, 1, 0.5f},     {0.2505, 0, 0, 0.0f},  // f below 1/256 snaps to the earlier
        {0.7495, 1, 1, 0.0f},  // f at 255/256 or above snaps to the later
        {0.1, 0, 0, 0.0f},     {0.9, 1, 1, 0.0f},
    };
    for (const Case& c : cases) {
        // Start values that no case expects, so an output left unwritten fails the checks.
        uint32_t lo = 9, hi = 9;
        float blend = -1;
        ASSERT_EQ(render_pass_select(phases, 2, c.t, &lo, &hi, &blend), 1);
        EXPECT_EQ(lo, c.lo) << c.t;
        EXPECT_EQ(hi, c.hi) << c.t;
        EXPECT_FLOAT_EQ(blend, c.blend) << c.t;
    }
    uint32_t lo = 0, hi = 0;
    float blend = 0;
    EXPECT_EQ(render_pass_select(nullptr, 2, 0.5, &lo, &hi, &blend), 0);
    EXPECT_EQ(render_pass_select(phases, 0, 0.5, &lo, &hi, &blend), 0);
    EXPECT_EQ(render_pass_gen_select(phases, 2, 4.5, &lo, &hi, &blend), 0);
    // Mode 1 picks a single phase instead of a mix: the midpoint gives the earlier one with no
    // blend.
    ASSERT_EQ(render_pass_gen_select_mode(phases, 2, 0.5, 1, &lo, &hi, &blend), 1);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 0u);
    EXPECT_EQ(blend, 0.0f);
}

TEST(RenderPassPlanTest, GenerationSlotsPreferFreeThenOldest) {
    const uint64_t stamps[] = {5, 3, 9};
    // The first argument is a slot that must not be picked, and the mask marks slots in use. Slot
    // 2 is free here; with all in use the lowest stamp wins, slot 1, or slot 0 when slot 1 is the
    // barred one.
    EXPECT_EQ(render_pass_generation_write(0, 0b011, stamps, 3), 2);
    EXPECT_EQ(render_pass_generation_write(0, 0b111, stamps, 3), 1);
    EXPECT_EQ(render_pass_generation_write(1, 0b111, stamps, 3), 0);
    EXPECT_EQ(render_pass_generation_write(0, 0b1, stamps, 1), -1);
    EXPECT_EQ(render_pass_generation_write(0, 0, stamps, 0), -1);
    const uint64_t ties[] = {7, 4, 4};
    // Equal stamps go to the lower index, and an empty mask gives -1.
    EXPECT_EQ(render_pass_generation_oldest(0b111, ties, 3), 1);
    EXPECT_EQ(render_pass_generation_oldest(0b101, ties, 3), 2);
    EXPECT_EQ(render_pass_generation_oldest(0, ties, 3), -1);

    const int32_t a[5] = {1, 2, 7, 8, 9}, moved[5] = {1, 3, 7, 8, 9}, other[5] = {1, 2, 7, 8, 0};
    // With a first argument of 0 equal values match. With 1 they do not: the second value has to
    // differ, and a change in the last value alone is no match.
    EXPECT_EQ(render_pass_gen_flip_matches(0, a, a), 1);
    EXPECT_EQ(render_pass_gen_flip_matches(1, a, a), 0);
    EXPECT_EQ(render_pass_gen_flip_matches(1, a, moved), 1);
    EXPECT_EQ(render_pass_gen_flip_matches(1, a, other), 0);
}

TEST(RenderPassPlanTest, CostIsLearnedFromTheWarmUpMedianAndRelearnedWithBackOff) {
    EXPECT_EQ(render_pass_ema(0, 8), 8);
    // A new sample moves the average by a quarter of the difference: 4 + (8 - 4) / 4 = 5. A first
    // sample is taken whole, and negative or NaN samples are ignored.
    EXPECT_EQ(render_pass_ema(4, 8), 5);
    EXPECT_EQ(render_pass_ema(4, -1), 4);
    EXPECT_EQ(render_pass_ema(4, NAN), 4);

    RenderPassCost cost{};
    for (int i = 0; i < 8; ++i) render_pass_cost_add(&cost, 100.0, 1);
    EXPECT_EQ(cost.samples, 0u) << "eight cold samples in a row are skipped";
    render_pass_cost_add(&cost, 10.0, 1);  // the ninth is used
    render_pass_cost_add(&cost, 2.0, 0);
    // The estimate stays 0, meaning unknown, until three samples are in.
    EXPECT_EQ(render_pass_cost_estimate(&cost), 0.0);
    render_pass_cost_add(&cost, 4.0, 0);
    EXPECT_EQ(render_pass_cost_estimate(&cost), 4.0) << "median of 10, 2, 4";
    render_pass_cost_add(&cost, 8.0, 0);
    // After the warm-up, samples feed the moving average: 4 + (8 - 4) / 4 = 5.
    EXPECT_EQ(render_pass_cost_estimate(&cost), 5.0);

    // The thirtieth plan asks for a new warm-up, which discards the estimate.
    for (int i = 0; i < 29; ++i) ASSERT_EQ(render_pass_cost_note_plan(&cost), 0);
    EXPECT_EQ(render_pass_cost_note_plan(&cost), 1);
    EXPECT_EQ(render_pass_cost_estimate(&cost), 0.0);
    EXPECT_EQ(render_pass_cost_note_plan(&cost), 0) << "no re-warm while warming up";
    // The new median equals the old cost of 5, so the wait doubles from 30 plans to 60.
    for (double s : {5.0, 5.0, 5.0}) render_pass_cost_add(&cost, s, 0);
    EXPECT_EQ(cost.rewarm_backoff, 60u) << "the cost did not drop";
    cost.rewarm_backoff = 480;
    cost.rewarm_cost = 5.0;
    // Zeroing the samples starts a warm-up by hand; rewarm_cost is the old cost that the new
    // median is compared with.
    cost.samples = 0;
    for (double s : {5.0, 5.0, 5.0}) render_pass_cost_add(&cost, s, 0);
    EXPECT_EQ(cost.rewarm_backoff, 960u);
    cost.rewarm_cost = 10.0;
    cost.samples = 0;
    for (double s : {5.0, 5.0, 5.0}) render_pass_cost_add(&cost, s, 0);
    EXPECT_EQ(cost.rewarm_backoff, 0u) << "the cost dropped";
    EXPECT_EQ(cost.rewarm_cost, 0.0);

    // (4 + 2) x 0.5 = 3. Below, a negative first value takes nothing from the 2, 42 is capped at
    // 10, and a zero cap or factor leaves no budget.
    EXPECT_EQ(render_pass_budget(4, 2, 10, 0.5), 3);
    EXPECT_EQ(render_pass_budget(-4, 2, 10, 2), 2);
    EXPECT_EQ(render_pass_budget(40, 2, 10, 1), 10);
    EXPECT_EQ(render_pass_budget(40, 2, 0, 1), 0);
    EXPECT_EQ(render_pass_budget(40, 2, 10, 0), 0);
}

struct Forwarded {
    uint32_t address, value, size;
};
// The route's callback gets no user pointer, so it records into a global that each case has to
// clear first.
std::vector<Forwarded> g_forwarded;
void forward(uint32_t address, uint32_t value, uint32_t size) {
    g_forwarded.push_back({address, value, size});
}

TEST(RenderPassPlanTest, GuestStoresAreForwardedOrRefusedByClass) {
    RenderPassStoreRoute route{nullptr, 0, nullptr, 0, 0, forward};
    // -1 means the store was forwarded; any other number is the class that refused it: 0 sound, 1
    // CD, 2 timers, 3 DMA registers other than the GPU channel and the interrupt register, 4 GPU
    // port writes that may not pass, 5 the rest. Size matters too: a halfword to a GPU port is
    // refused where a word may pass.
    struct Case {
        uint32_t address, value, size;
        int expected;
    } cases[] = {
        {0x1F801814, 0x10000007, 4, -1}, {0x1F801814, 0x04000001, 4, -1}, {0x1F801814, 0x08000000, 4, 4},
        {0x1F801810, 0xE1000000, 4, -1}, {0xBF801810, 0xE1000000, 4, -1}, {0x1F801810, 0, 2, 4},
        {0x1F801814, 0x10000000, 2, 4},  {0x1F801070, 1, 4, -1},          {0x1F8010A8, 1, 4, -1},
        {0x1F8010F4, 1, 4, -1},          {0x1F8010F8, 1, 4, 3},           {0x1F801080, 1, 4, 3},
        {0x1F801C00, 1, 2, 0},           {0x1F801803, 1, 1, 1},           {0x1F801104, 1, 4, 2},
        {0x1F801040, 1, 1, 5},           {0x1F801820, 1, 4, 5},           {0xFFFE0130, 0, 4, 5},
        {0x1F804000, 0, 4, 5},           {0x1F000000, 0, 4, 5},
    };
    for (const Case& c : cases) {
        g_forwarded.clear();
        EXPECT_EQ(render_pass_store_to(&route, c.address, c.value, c.size), c.expected) << std::hex << c.address;
        EXPECT_EQ(g_forwarded.size(), c.expected < 0 ? 1u : 0u) << std::hex << c.address;
        // The classifier is asked only about I/O addresses. The first test is needed because
        // masking would turn 0xFFFE0130 into 0x1FFE0130, which looks like I/O.
        if (c.address < 0xC0000000u && (c.address & 0x1FFFFFFF) >= 0x1F801000u) {
            EXPECT_EQ(render_pass_mmio_class(c.address, c.value, c.size), c.expected) << std::hex << c.address;
        }
    }
    route.drop = 1;
    g_forwarded.clear();
    // The same store gave class 4 above. With drop set, -1 means consumed without being forwarded.
    EXPECT_EQ(render_pass_store_to(&route, 0x1F801814, 0x08000000, 4), -1);
    EXPECT_TRUE(g_forwarded.empty()) << "an isolated cache swallows the store";
}

TEST(RenderPassPlanTest, RamAndScratchpadStoresLandLittleEndianAndStayInBounds) {
    // Eight spare bytes behind each buffer, which the route is not told about, reveal a write past
    // the end.
    std::array<uint8_t, 64 + 8> ram{};
    std::array<uint8_t, 16 + 8> scratch{};
    RenderPassStoreRoute route{ram.data(), 64, scratch.data(), 16, 0, forward};
    EXPECT_EQ(render_pass_store_to(&route, 0x80000004, 0x11223344, 4), -1);
    EXPECT_EQ((std::array<uint8_t, 4>{ram[4], ram[5], ram[6], ram[7]}), (std::array<uint8_t, 4>{0x44, 0x33, 0x22, 0x11}));
    // Offset 0x48 is 72, and 72 - 64 = 8.
    EXPECT_EQ(render_pass_store_to(&route, 0xA0000048, 0xAB, 1), -1) << "mirrors wrap by the RAM size";
    EXPECT_EQ(ram[8], 0xAB);
    // Offset 0x3E is 62, so only two of the four bytes fit.
    EXPECT_EQ(render_pass_store_to(&route, 0x8000003E, 0xFFFFFFFF, 4), -1);
    EXPECT_EQ(ram[62], 0xFF);
    EXPECT_EQ(ram[63], 0xFF);
    for (size_t i = 64; i < ram.size(); ++i) EXPECT_EQ(ram[i], 0) << "written past RAM at " << i;
    EXPECT_EQ(render_pass_store_to(&route, 0x1F80000E, 0xFFFFFFFF, 4), -1);
    EXPECT_EQ(scratch[15], 0xFF);
    for (size_t i = 16; i < scratch.size(); ++i) EXPECT_EQ(scratch[i], 0) << "written past scratchpad at " << i;
    EXPECT_EQ(render_pass_store_to(&route, 0x1F800010, 1, 4), 5) << "past the scratchpad, below I/O";
}

struct Vram {
    static constexpr int32_t kW = 16, kH = 8;
    std::array<uint16_t, kW * kH> px{};
    void fill(uint16_t v) { px.fill(v); }
    // Does no clipping, so callers must stay inside 16 x 8.
    void rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t v) {
        for (int32_t r = y; r < y + h; ++r)
            for (int32_t c = x; c < x + w; ++c) px[r * kW + c] = v;
    }
};

// The pass rectangle covers x 4 to 7 and y 2 to 5. Result 0 means nothing needs saving, 1 means
// save the returned rectangle before writing, 2 means refuse. The coordinates are copies that the
// policy may clip, and out receives them.
int policy(RenderPassJournal* j, int journaling, int32_t x, int32_t y, int32_t w, int32_t h,
           std::array<int32_t, 4>* out = nullptr) {
    int r = render_pass_vram_policy(j, 4, 2, 4, 4, Vram::kW, Vram::kH, journaling, &x, &y, &w, &h);
    if (out) *out = {x, y, w, h};
    return r;
}

TEST(RenderPassPlanTest, VramPolicyClipsSparesThePassRectangleAndJournalsTheRest) {
    RenderPassJournal j{};
    std::array<int32_t, 4> r{};
    EXPECT_EQ(policy(&j, 1, 0, 0, 0, 4), 0);
    EXPECT_EQ(policy(&j, 1, 5, 3, 2, 2), 0) << "inside the pass rectangle";
    EXPECT_EQ(policy(&j, 0, 5, 3, 2, 2), 0);
    EXPECT_EQ(policy(&j, 0, 0, 0, 2, 2), 2) << "journaling not allowed";
    // Columns -2 to 1 and rows -1 to 1 are cut at the edge, leaving 2 x 2 at the origin.
    EXPECT_EQ(policy(&j, 1, -2, -1, 4, 3, &r), 1);
    EXPECT_EQ(r, (std::array<int32_t, 4>{0, 0, 2, 2}));
    EXPECT_EQ(policy(&j, 1, 14, 6, 8, 8, &r), 1);
    EXPECT_EQ(r, (std::array<int32_t, 4>{14, 6, 2, 2}));
    EXPECT_EQ(policy(&j, 1, 20, 0, 2, 2), 0) << "clipped to nothing";

    Vram v;
    // Adding does not look for duplicates; only the policy checks whether an entry already covers
    // a rectangle.
    for (int i = 0; i < 62; ++i) ASSERT_EQ(render_pass_journal_add(&j, v.px.data(), Vram::kW, 0, 0, 1, 1), i);
    EXPECT_EQ(policy(&j, 1, 0, 0, 1, 1), 0) << "inside an existing entry";
    EXPECT_EQ(policy(&j, 1, 10, 0, 2, 2, &r), 1);
    EXPECT_EQ(r, (std::array<int32_t, 4>{10, 0, 2, 2}));
    ASSERT_EQ(render_pass_journal_add(&j, v.px.data(), Vram::kW, 10, 0, 2, 2), 62);
    // 63 entries are in use and one is left. Spending it on the whole of VRAM means that later
    // writes are covered without another entry.
    EXPECT_EQ(policy(&j, 1, 12, 0, 2, 2, &r), 1);
    EXPECT_EQ(r, (std::array<int32_t, 4>{0, 0, Vram::kW, Vram::kH})) << "the last entry saves all of VRAM";
    ASSERT_EQ(render_pass_journal_add(&j, v.px.data(), Vram::kW, r[0], r[1], r[2], r[3]), 63);
    EXPECT_EQ(policy(&j, 1, 12, 5, 3, 3), 0) << "covered by the full entry";
    EXPECT_EQ(render_pass_journal_add(&j, v.px.data(), Vram::kW, 0, 0, 1, 1), -1) << "full";
    j.w[63] = 1;  // without a covering entry a full journal refuses
    EXPECT_EQ(policy(&j, 1, 12, 5, 3, 3), 2);
    render_pass_journal_free(&j);
    EXPECT_EQ(j.count, 0);
    EXPECT_EQ(j.saved[63], nullptr);
}

TEST(RenderPassPlanTest, RollbackRestoresNewestFirstSoTheOldestContentsWin) {
    RenderPassJournal j{};
    Vram v;
    v.fill(1);
    ASSERT_EQ(render_pass_journal_add(&j, v.px.data(), Vram::kW, 0, 0, 4, 4), 0);
    v.rect(0, 0, 4, 4, 2);
    ASSERT_EQ(render_pass_journal_add(&j, v.px.data(), Vram::kW, 2, 2, 4, 4), 1);  // saves 2s and 1s
    v.rect(2, 2, 4, 4, 3);
    // The second entry holds 2s where the rectangles overlap. Undoing it first puts those back,
    // and the first entry then overwrites them with 1s; the other order would leave 2s behind.
    render_pass_journal_rollback(&j, v.px.data(), Vram::kW);
    Vram want;
    want.fill(1);
    EXPECT_EQ(v.px, want.px);
    EXPECT_EQ(j.count, 0);
    EXPECT_NE(j.saved[1], nullptr) << "buffers stay for the next pass";
    // Capacity counts pixels: 4 x 4 = 16.
    EXPECT_EQ(j.capacity[1], 16u);
    render_pass_journal_free(&j);
}

TEST(RenderPassPlanTest, PairIsFreshForTwentyFourFrames) {
    // The limit is inclusive: an age of 2400 passes and 2401 does not. A time before the pair's
    // own is not fresh either.
    EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 1000 + 24 * 100, 100), 1);
    EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 1001 + 24 * 100, 100), 0);
    EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 999, 100), 0);
}

}  // namespace
