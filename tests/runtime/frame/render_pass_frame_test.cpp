// The render-pass frame rate over the transaction with a recording renderer
// side: the rate a mod option selects, the frame request's checks, one pass
// per planned phase, and the fallback to crossfading while passes cannot run.
#include "runtime/frame/render_pass_frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/frame/render_pass_machine.h"

namespace {

// Records every phase it is called with. Returning 0 for 32768 lets a test tell passes that ran
// from passes that drew.
int32_t count_phases(CPUState*, void* user, uint32_t phase) {
    static_cast<std::vector<uint32_t>*>(user)->push_back(phase);
    return phase != 32768;  // the middle phase draws nothing
}

class RenderPassFrameTest : public ::testing::Test {
  protected:
    CPUState cpu{};
    void SetUp() override {
        boot_render_pass_machine(&cpu);
        // The frame code remembers its blend mode between calls, so each test has to start from a
        // reset.
        render_pass_frame_reset();
    }
    void TearDown() override { psx_irq_set_cause_ptr(nullptr); }
};

TEST_F(RenderPassFrameTest, TheOptionSetsTheRateAndHeldFrames) {
    // Only a value that is a number from end to end sets a rate. The last case does not fit in 32
    // bits and gives 0 instead of a wrapped rate.
    struct Case {
        const char* value;
        uint32_t rate;
    } cases[] = {{"120", 120}, {"120fps", 0}, {"", 0}, {"display", 0}, {nullptr, 0}, {"99999999999", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(none)");
        // The fake appends to its lists, so without this the single-entry checks would fail from
        // the second case on.
        render_pass_fake::reset();
        render_pass_fake::state().option_value = c.value;
        psx_mod_activate_render_pass_rate("pkg", "feature", "rate", 1);
        const auto& s = render_pass_fake::state();
        ASSERT_EQ(s.rates.size(), 1u);
        EXPECT_EQ(s.rates[0], c.rate);
        EXPECT_EQ(s.source, 1);
        EXPECT_EQ(s.flip_shown, 1);
        EXPECT_EQ(s.blends, std::vector<uint32_t>{2});
    }
    // A missing argument gives the display's rate; a bad flip value stops
    // before the blend and the rate change.
    render_pass_fake::reset();
    // A valid rate is on offer here, so the 0 below shows that the option was not used.
    render_pass_fake::state().option_value = "144";
    psx_mod_activate_render_pass_rate(nullptr, "feature", "rate", 0);
    EXPECT_EQ(render_pass_fake::state().rates, std::vector<uint32_t>{0});
    render_pass_fake::reset();
    psx_mod_activate_render_pass_rate("pkg", "feature", "rate", 2);
    EXPECT_TRUE(render_pass_fake::state().blends.empty());
    EXPECT_TRUE(render_pass_fake::state().rates.empty());
}

TEST_F(RenderPassFrameTest, EveryPlannedPhaseRunsOnePass) {
    render_pass_fake::state().plan_count = 3;
    std::vector<uint32_t> seen;
    PSXModRenderPassFrame frame{20, 2, 0, 0, 0, 320, 240};
    // Three phases run but the middle one returns 0, so the result is 2 while seen holds all
    // three.
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &frame, count_phases, &seen), 2);
    EXPECT_EQ(seen, (std::vector<uint32_t>{16384, 32768, 49152}));
    // Each entry spoils one value of the accepted frame: the leading 20, the 2 after it, the width
    // or the height. The unchanged size of seen shows that the span is not reached.
    PSXModRenderPassFrame refused[] = {
        {16, 2, 0, 0, 0, 320, 240}, {20, 0, 0, 0, 0, 320, 240}, {20, 2, 0, 0, 0, 0, 240}, {20, 2, 0, 0, 0, 320, 0}};
    for (const auto& f : refused) EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &f, count_phases, &seen), 0);
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &frame, nullptr, &seen), 0);
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(RenderPassFrameTest, RefusedPassesFallBackToCrossfadingAndBack) {
    auto& s = render_pass_fake::state();
    s.plan_count = 2;
    std::vector<uint32_t> seen;
    PSXModRenderPassFrame frame{20, 1, 0, 0, 0, 320, 240};
    // Two refused frames in a row switch the blend to 1 once, not twice. The next frame that runs
    // its passes puts it back to 2.
    s.unavailable = 2;
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &frame, count_phases, &seen), 0);
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &frame, count_phases, &seen), 0);
    EXPECT_EQ(s.blends, std::vector<uint32_t>{1});
    s.unavailable = 0;
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &frame, count_phases, &seen), 2);
    EXPECT_EQ(s.blends, (std::vector<uint32_t>{1, 2}));
}

}  // namespace
