// Mod controller sources as the host's pad sampling asks them: one call per
// frame, checked results, and the released pad after a removal.
#include "mods/runtime/mod_controller_source.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the source layer through its public calls while a fake source counts how often it is
// asked. The fixture resets the layer and drains the released pads before and after each test, so
// a test starts with no source and nothing pending. A test installs the fake, opens a frame and
// samples; the first sample of a frame fixes the answer that later samples in it repeat. The two
// globals here link test and fake, as the installed callback receives nothing but the state to
// fill.
int g_source_calls = 0;
// Copied whole into the caller's state by fake_source, so a test shapes the next answer by
// changing it before the next frame's first sample.
PSXModControllerState g_source_reply{};

int fake_source(PSXModControllerState* state) {
    ++g_source_calls;
    *state = g_source_reply;
    return 1;
}

class ModControllerSource : public testing::Test {
  protected:
    // The reset itself leaves a released pad for each port that had a source, and that pad is
    // handed out for one frame. Running frames here uses it up; without them a test's first sample
    // could return 1 with nothing installed.
    void SetUp() override {
        g_source_calls = 0;
        // A valid reply: size 28 is seven 4-byte fields, then buttons, lx, ly, rx, ry and analog.
        // The stick values differ from each other and from the centre 128, so a swapped or neutral
        // field shows.
        g_source_reply = PSXModControllerState{28, 0xFFF0u, 10, 20, 30, 40, 1};
        mod_controller_source_reset();
        next_frame();
        next_frame();
    }
    // Running the same reset again keeps fake_source from staying installed for whatever runs
    // next.
    void TearDown() override { SetUp(); }
    // Samples both ports between two frame starts: the sample delivers a pending release, and the
    // second start ends the frame in which it would be repeated.
    static void next_frame() {
        PSXModControllerState s{};
        mod_controller_source_begin_frame();
        for (int32_t p = 0; p < 2; ++p) mod_controller_source_sample(p, &s, nullptr);
        mod_controller_source_begin_frame();
    }
    static int sample(PSXModControllerState* s, int* released) { return mod_controller_source_sample(0, s, released); }
};

TEST_F(ModControllerSource, OneCallPerFrame) {
    ASSERT_EQ(psx_mod_set_controller_source(0, fake_source), 1);
    PSXModControllerState s{};
    // Starts at 7 so that the later check for 0 proves the call writes the flag.
    int released = 7;
    ASSERT_EQ(sample(&s, &released), 1);
    ASSERT_EQ(sample(&s, &released), 1);
    EXPECT_EQ(g_source_calls, 1);
    EXPECT_EQ(released, 0);
    EXPECT_EQ(s.buttons, 0xFFF0u);
    EXPECT_EQ(s.ry, 40u);
    mod_controller_source_begin_frame();
    ASSERT_EQ(sample(&s, &released), 1);
    EXPECT_EQ(g_source_calls, 2);
    // Port 1 has no source and port 2 is outside the two ports; both give 0 instead of a pad.
    EXPECT_EQ(mod_controller_source_sample(1, &s, &released), 0);
    EXPECT_EQ(mod_controller_source_sample(2, &s, &released), 0);
}

// The source is gone at once (present is 0), yet the next sample still succeeds with a neutral pad
// marked released, so that held buttons are let go. The fake's count stays 0: this pad is made
// without asking the removed source.
TEST_F(ModControllerSource, RemovalHandsOverOneReleasedNeutralPad) {
    ASSERT_EQ(psx_mod_set_controller_source(0, fake_source), 1);
    ASSERT_EQ(psx_mod_set_controller_source(0, nullptr), 1);
    EXPECT_EQ(mod_controller_source_present(0), 0);
    PSXModControllerState s{};
    int released = 0;
    ASSERT_EQ(sample(&s, &released), 1);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(s.buttons, 0xFFFFu);
    EXPECT_EQ(s.lx, 128u);
    EXPECT_EQ(s.analog, 1u);
    ASSERT_EQ(sample(&s, &released), 1);  // same frame: the same answer
    EXPECT_EQ(released, 1);
    mod_controller_source_begin_frame();
    EXPECT_EQ(sample(&s, &released), 0);
    EXPECT_EQ(released, 0);
    EXPECT_EQ(g_source_calls, 0);
}

// The flag can be set while a source is installed, and takes just 0 or 1, so 2 is refused. A new
// source starts connected; disconnecting it leaves it present.
TEST_F(ModControllerSource, ConnectedFlagFollowsTheSource) {
    EXPECT_EQ(psx_mod_set_controller_source_connected(0, 0), 0);
    ASSERT_EQ(psx_mod_set_controller_source(1, fake_source), 1);
    EXPECT_EQ(mod_controller_source_connected(1), 1);
    EXPECT_EQ(psx_mod_set_controller_source_connected(1, 2), 0);
    EXPECT_EQ(psx_mod_set_controller_source_connected(1, 0), 1);
    EXPECT_EQ(mod_controller_source_connected(1), 0);
    EXPECT_EQ(mod_controller_source_present(1), 1);
    EXPECT_EQ(psx_mod_set_controller_source(2, fake_source), 0);
}

// With analog 0 the reply's lx 10 and ly 20 are replaced by 128, while its buttons pass through
// unchanged.
TEST_F(ModControllerSource, DigitalStateCentresItsSticks) {
    g_source_reply.analog = 0;
    ASSERT_EQ(psx_mod_set_controller_source(0, fake_source), 1);
    PSXModControllerState s{};
    ASSERT_EQ(sample(&s, nullptr), 1);
    EXPECT_EQ(s.lx, 128u);
    EXPECT_EQ(s.ly, 128u);
    EXPECT_EQ(s.buttons, 0xFFF0u);
    EXPECT_EQ(s.analog, 0u);
}

// Invalid states become the neutral pad; the report is rate-limited to the
// 1st, 601st, 1201st occurrence.
TEST_F(ModControllerSource, InvalidStatesAreNeutralAndReportedEvery600) {
    g_source_reply.struct_size = 32;
    ASSERT_EQ(psx_mod_set_controller_source(0, fake_source), 1);
    testing::internal::CaptureStderr();
    int neutral = 0;
    // One sample per frame gives 1201 invalid replies, just enough for the third report. The
    // expected text begins at "1 so far", so a count left by an earlier test would break it.
    for (int i = 0; i < 1201; ++i) {
        PSXModControllerState s{};
        mod_controller_source_begin_frame();
        sample(&s, nullptr);
        neutral += s.buttons == 0xFFFFu && s.lx == 128 && s.ry == 128 && s.analog == 1 && s.struct_size == 28;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(neutral, 1201);
    const std::string head =
        "quelvaron: mod controller source (player 0) returned an invalid state (struct_size 32, expected 28; "
        "buttons 0xfff0 lx 10 ly 20 rx 30 ry 40 analog 1); delivering neutral (";
    EXPECT_EQ(err, head + "1 so far)\n" + head + "601 so far)\n" + head + "1201 so far)\n");
}

TEST_F(ModControllerSource, EachFieldIsChecked) {
    // Each row breaks one field and keeps the others valid: buttons beyond 16 bits, lx and ry
    // beyond 255, analog beyond 1.
    const PSXModControllerState bad[] = {
        {28, 0x10000u, 1, 1, 1, 1, 1}, {28, 0, 256, 1, 1, 1, 1}, {28, 0, 1, 1, 1, 256, 1}, {28, 0, 1, 1, 1, 1, 2}};
    ASSERT_EQ(psx_mod_set_controller_source(0, fake_source), 1);
    testing::internal::CaptureStderr();
    for (const PSXModControllerState& b : bad) {
        g_source_reply = b;
        PSXModControllerState s{};
        mod_controller_source_begin_frame();
        ASSERT_EQ(sample(&s, nullptr), 1);
        EXPECT_EQ(s.buttons, 0xFFFFu);
        EXPECT_EQ(s.lx, 128u);
    }
    testing::internal::GetCapturedStderr();
}

// The callback writes buttons 0 and then returns 0, so what it wrote must be dropped. The sample
// still succeeds, and released is 0 because the source is still installed.
TEST_F(ModControllerSource, ASourceDecliningGivesTheNeutralPad) {
    ASSERT_EQ(psx_mod_set_controller_source(0, [](PSXModControllerState* s) {
                  s->buttons = 0;
                  return 0;
              }),
              1);
    PSXModControllerState s{};
    int released = 1;
    ASSERT_EQ(sample(&s, &released), 1);
    EXPECT_EQ(s.buttons, 0xFFFFu);
    EXPECT_EQ(released, 0);
}

// Port 0 never had a source and so has nothing to release; port 1 hands over its released pad just
// as after a removal.
TEST_F(ModControllerSource, ResetReleasesEveryInstalledSource) {
    ASSERT_EQ(psx_mod_set_controller_source(1, fake_source), 1);
    mod_controller_source_reset();
    EXPECT_EQ(mod_controller_source_present(1), 0);
    PSXModControllerState s{};
    int released = 0;
    EXPECT_EQ(sample(&s, &released), 0);
    ASSERT_EQ(mod_controller_source_sample(1, &s, &released), 1);
    EXPECT_EQ(released, 1);
}

}  // namespace
