// Rewind on the real machine: settings resolution, captures at the check
// point, the history's depth, loading a snapshot back and what stops it.
#include "runtime/state/rewind.h"
#include "runtime/state/snap_ring.h"
#include "state_machine_fixture.h"
#include "state_test_hooks.h"

namespace {

using namespace state_test;

// Drives rewind by hand: frame() counts a frame and polls, load() queues a load through the panel
// link, and ticks() reads back the frame numbers held. frame() does not step the guest program, so
// a test that needs a different machine calls run_to between captures.
class RewindTest : public StateMachineTest {
  protected:
    // The variables are unset before the module is reset, because an environment value beats a
    // preference: one inherited from the shell would change the figures the tests expect.
    void SetUp() override {
        for (const char* v :
             {"PSX_REWIND", "PSX_REWIND_INTERVAL", "PSX_REWIND_DEPTH", "PSX_REWIND_FMV_INTERVAL"})
            unsetenv(v);
        psx_rewind_reset_for_tests();
        state_hooks::reset();
        StateMachineTest::SetUp();
    }
    void TearDown() override {
        psx_rewind_reset_for_tests();
        StateMachineTest::TearDown();
    }
    // The preferences go in before psx_rewind_configure. What it prints is swallowed here, so a
    // test that checks that output calls psx_rewind_configure itself.
    void configure(uint32_t interval, uint32_t depth = 50) {
        psx_rewind_set_enabled(1);
        psx_rewind_set_interval(interval);
        psx_rewind_set_depth(depth);
        testing::internal::CaptureStderr();
        psx_rewind_configure(kBios, kEntry);
        testing::internal::GetCapturedStderr();
    }
    // One frame: the host's tick, then a check point.
    void frame() {
        // The count goes up before the poll captures, so the first snapshot after a reset is
        // number 1.
        psx_rewind_note_frame();
        psx_rewind_poll(&cpu, kLoopPc);
    }
    // Requests the load of a held frame number and serves it; true when the
    // guest was resumed.
    bool load(int32_t tick) {
        // The panel's request is two plain fields that the next poll picks up. load_pending is
        // back at 0 afterwards, even when the snapshot was refused.
        RewindPanelLink* panel = psx_rewind_panel_link();
        panel->load_pending = 1;
        panel->load_tick = tick;
        return STATE_RESUMES(psx_rewind_poll(&cpu, kLoopPc));
    }
    // Copies the held frame numbers, oldest first, so a later capture or load cannot change a list
    // already taken.
    std::vector<int32_t> ticks() {
        return std::vector<int32_t>(psx_rewind_ticks(), psx_rewind_ticks() + psx_rewind_snap_count());
    }
};

// A value goes to the nearest offered one and a tie goes down: 6 lies midway between 4 and 8 and
// gives 4, while 14 is nearer to 15 than to 12. Values past the end stop at the last choice, and
// -3 also ends at 15, not at 1.
TEST_F(RewindTest, EnvironmentSettingsSnapToTheOfferedValues) {
    struct {
        const char* variable;
        const char* value;
        uint32_t (*get)(void);
        uint32_t want;
    } cases[] = {
        {"PSX_REWIND_INTERVAL", "0", psx_rewind_interval, 1},
        {"PSX_REWIND_INTERVAL", "2", psx_rewind_interval, 1},
        {"PSX_REWIND_INTERVAL", "3", psx_rewind_interval, 4},
        {"PSX_REWIND_INTERVAL", "6", psx_rewind_interval, 4},
        {"PSX_REWIND_INTERVAL", "10", psx_rewind_interval, 8},
        {"PSX_REWIND_INTERVAL", "13", psx_rewind_interval, 12},
        {"PSX_REWIND_INTERVAL", "14", psx_rewind_interval, 15},
        {"PSX_REWIND_INTERVAL", "30", psx_rewind_interval, 15},
        {"PSX_REWIND_INTERVAL", "-3", psx_rewind_interval, 15},
        {"PSX_REWIND_DEPTH", "3", psx_rewind_depth, 50},
        {"PSX_REWIND_DEPTH", "75", psx_rewind_depth, 50},
        {"PSX_REWIND_DEPTH", "76", psx_rewind_depth, 100},
        {"PSX_REWIND_DEPTH", "125", psx_rewind_depth, 100},
        {"PSX_REWIND_DEPTH", "500", psx_rewind_depth, 200},
        {"PSX_REWIND_FMV_INTERVAL", "0", psx_rewind_fmv_interval, 1},
        {"PSX_REWIND_FMV_INTERVAL", "40", psx_rewind_fmv_interval, 16},
    };
    for (const auto& c : cases) {
        psx_rewind_reset_for_tests();
        setenv(c.variable, c.value, 1);
        // Called for its effect, not its result: after the reset, this is what makes the module
        // take up the variable before the getter is read.
        psx_rewind_enabled();
        EXPECT_EQ(c.get(), c.want) << c.variable << "=" << c.value;
        unsetenv(c.variable);
    }
    psx_rewind_reset_for_tests();
    // A preference is snapped in the same way as a variable: 30 becomes 15.
    psx_rewind_set_interval(30);
    psx_rewind_enabled();
    EXPECT_EQ(psx_rewind_interval(), 15u);
}

// Both directions are tried: "0" wins over the enabled preference that configure() sets, and "yes"
// switches rewind on after a reset with no preference given.
TEST_F(RewindTest, SwitchVariableOverridesThePreference) {
    setenv("PSX_REWIND", "0", 1);
    configure(1);
    EXPECT_EQ(psx_rewind_enabled(), 0);
    psx_rewind_reset_for_tests();
    setenv("PSX_REWIND", "yes", 1);
    psx_rewind_configure(kBios, kEntry);
    EXPECT_EQ(psx_rewind_enabled(), 1);
    unsetenv("PSX_REWIND");
}

// Captures 1 to 51 meet a depth of 50, so number 1 is dropped and 2 to 51 stay. Index 47 is then
// number 49, and loading it leaves 2 to 49, which is 48 snapshots.
TEST_F(RewindTest, FullHistoryDropsTheOldestAndLoadKeepsTheOlderOnes) {
    run_to(2);
    configure(1, 50);
    for (int i = 0; i < 51; i++) frame();
    ASSERT_EQ(psx_rewind_snap_count(), 50);
    EXPECT_EQ(ticks().front(), 2);
    EXPECT_EQ(ticks().back(), 51);
    EXPECT_EQ(psx_rewind_thumbs()[49].tick, 51);

    // Load the third-newest: it and the older ones stay.
    const int32_t target = ticks()[47];
    ASSERT_TRUE(load(target));
    EXPECT_EQ(state_hooks::resumed_at, kLoopPc);
    EXPECT_EQ(psx_rewind_snap_count(), 48);
    EXPECT_EQ(ticks().back(), target);
    // The ring must be trimmed along with the list of frame numbers, or it would still hold
    // machines from the abandoned future.
    EXPECT_EQ(rbe_snap_ring_count(psx_rewind_ring_for_tests()), 48u);

    // The next capture comes one interval after the loaded frame.
    frame();
    // The count went back with the load: this capture is number 50, although 51 had been reached
    // before.
    EXPECT_EQ(ticks().back(), target + 1);

    // The run report's figures: held while it runs, and as at its end once
    // shut down, with every snapshot taken counted.
    RewindReport r{};
    // 52 were taken, 51 before the load and one after it. Number 1 fell out and the load discarded
    // 50 and 51, which leaves 49.
    psx_rewind_report(&r);
    EXPECT_EQ(r.ran, 1);
    EXPECT_EQ(r.held, 49);
    EXPECT_EQ(r.taken, 52u);
    EXPECT_EQ(r.depth, 50u);
    EXPECT_EQ(r.interval, 1u);
    testing::internal::CaptureStderr();
    psx_rewind_shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quelvaron: rewind held 49 of 50 snapshot(s) at the end (52 taken)\n");
    psx_rewind_report(&r);
    EXPECT_EQ(r.held, 49);
    EXPECT_EQ(psx_rewind_snap_count(), 0);
}

// With an interval of 4, nine frames capture at 1, 5 and 9. Frames under netplay are not even
// counted, so the eight polled there leave the next number at 10.
TEST_F(RewindTest, IntervalAndNetplayDecideWhenFramesCount) {
    run_to(2);
    configure(4);
    for (int i = 0; i < 9; i++) frame();
    EXPECT_EQ(ticks(), (std::vector<int32_t>{1, 5, 9}));
    state_hooks::netplay = 1;
    for (int i = 0; i < 8; i++) frame();
    EXPECT_EQ(ticks(), (std::vector<int32_t>{1, 5, 9}));
    state_hooks::netplay = 0;
    // A disc change empties the history; the next frame captures at once.
    EXPECT_EQ(psx_rewind_discard_history(), 3);
    EXPECT_EQ(psx_rewind_snap_count(), 0);
    // Without the discard the next capture would be due at 13, four after 9.
    frame();
    EXPECT_EQ(ticks(), (std::vector<int32_t>{10}));
}

TEST_F(RewindTest, RefusedSnapshotPutsTheMachineBack) {
    run_to(2);
    configure(1);
    frame();
    run_to(4);
    const std::string before = digest();
    // Break the held snapshot: a pending load to register 0.
    const int32_t tick = ticks().back();
    // The ring hands out a const pointer to its own bytes. The cast lets the test alter the held
    // snapshot in place, so the load meets the altered one.
    uint8_t* held =
        const_cast<uint8_t*>(rbe_snap_ring_peek(psx_rewind_ring_for_tests(), (uint32_t)tick, nullptr));
    ASSERT_NE(held, nullptr);
    // The 16 skips the section header, so 580 and 588 are offsets into the payload of section 1.
    // This works because ring snapshots are stored uncompressed.
    put_le32(held + kBootStateHeaderBytes + 16 + 580, 0);
    put_le32(held + kBootStateHeaderBytes + 16 + 588, 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load(tick));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(digest(), before);
    EXPECT_EQ(psx_rewind_panel_link()->load_pending, 0);
}

// The hook makes the thumbnail allocation fail. Rewind must then report itself off although the
// preference asked for it.
TEST_F(RewindTest, AllocationFailureSwitchesRewindOff) {
    state_hooks::fail_thumb_alloc = 1;
    psx_rewind_set_enabled(1);
    testing::internal::CaptureStderr();
    psx_rewind_configure(kBios, kEntry);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quelvaron: rewind alloc failed — disabled\n");
    EXPECT_EQ(psx_rewind_enabled(), 0);
}

}  // namespace
