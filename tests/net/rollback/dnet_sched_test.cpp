// The scheduler's pacing: fake clock and hooks, golden decisions and lines.
#include "net/rollback/dnet_sched.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/rollback/dnet_sched_internal.h"
#include "net/rollback/dnet_sched_test_fixture.h"
#include "net/dnet_session.h"

namespace {

using SchedPacing = DnetSchedFixture;

// In real-delay mode D does not enter the result, so even 300 leaves tick 40 as it is. In
// zero-delay mode D is added, after being limited to the range 0 to 255: 300 gives 40 + 255, 3
// gives 43 and -1 gives 40.
TEST_F(SchedPacing, ConsumptionModes) {
    D = 300;
    EXPECT_EQ(dnet_sched_wire_for_sim(40), 40u) << "real delay consumes the sim tick";
    EXPECT_TRUE(has_line("rbe: consumption REAL-DELAY (§44: guest tick T plays wire T; local sample stored at T+D — "
                         "D is a real cushion; RBE_RB_ZERO_DELAY=1 restores legacy)"));
    // The PSX_ spelling works because SetUp has cleared the RBE_ one. The mode is read once per
    // process, so the reset has to follow the change.
    setenv("PSX_RB_ZERO_DELAY", "1", 1);
    dnet_sched_reset_process_state();
    bind();
    EXPECT_EQ(dnet_sched_wire_for_sim(40), 40u + 255u);
    D = 3;
    EXPECT_EQ(dnet_sched_wire_for_sim(40), 43u);
    D = -1;
    EXPECT_EQ(dnet_sched_wire_for_sim(40), 40u);
    EXPECT_TRUE(has_line("rbe: consumption ZERO-DELAY (legacy: guest tick T plays wire T+D sampled the same admit — "
                         "no cushion, permanent pred_depth 1)"));
}

TEST_F(SchedPacing, DelayFromTheSessionAndTheRollbackFloor) {
    DnetPlayer p;
    ASSERT_NE(dnet_test_session(&p, dnet_test_config(2, 0, 2)), nullptr);
    D = 5;
    dnet_sched_sync_delay_from_session();
    EXPECT_EQ(D, 5) << "no session bound: nothing below 2 is adopted";
    // The binding holds the address of this field, so the assignment takes effect without another
    // bind.
    session = p.session;
    dnet_sched_sync_delay_from_session();
    EXPECT_EQ(D, 2);
    EXPECT_TRUE(has_line("rbe: delay committed 5 → 2 (session)"));
    // This is a switch and not a tick count: a value of 1 lifts the smallest delay from 2 to 3.
    int floor = 1;
    binding.rollback_floor = &floor;
    bind();
    dnet_sched_sync_delay_from_session();
    // The second sync finds the floor already applied, which is why the line below is expected
    // only once.
    dnet_sched_sync_delay_from_session();
    EXPECT_EQ(D, 3);
    EXPECT_EQ(count_lines("rbe: delay floor 2 → 3 (rollback min D; lobby seed was undersized)"), 1);
    // The scheduler reads the switch through a pointer, so clearing it lets the session's delay of
    // 2 come back at the next sync.
    floor = 0;
    dnet_sched_sync_delay_from_session();
    EXPECT_EQ(D, 2);
    dnet_session_destroy(p.session);
}

// The debt is paid by refusing each new wire tick for a few milliseconds, at most 6, until nothing
// is left: 15, 9, 3, 0.
TEST_F(SchedPacing, ADebtIsShavedSixMillisecondsPerNewWireTick) {
    // A tick EMA of 12 ms, then a misprediction: debt 5 x 12 / 4 = 15.
    for (uint32_t w = 100; w < 103; ++w, clock += 12) ASSERT_EQ(admit(w, w + 3, 3), 0);
    dnet_sched_note_mispredict(1);
    ASSERT_EQ(dnet_sched::mod().s.debt, 15u);
    const uint32_t shaves[] = {6, 6, 3};
    uint32_t w = 103;
    for (uint32_t shave : shaves) {
        const uint32_t start = clock;
        // The same wire is asked for three times: at once, 1 ms before the shave ends, and at its
        // end. The debt falls once for the wire and not once per call.
        EXPECT_EQ(admit(w, w + 3, 3), 1);
        EXPECT_STREQ(dnet_sched_admit_stall_tag(), "timesync_pace");
        clock = start + shave - 1;
        EXPECT_EQ(admit(w, w + 3, 3), 1);
        clock = start + shave;
        EXPECT_EQ(admit(w, w + 3, 3), 0) << "shave " << shave;
        dnet_sched_post_admit(0);
        // Every tick starts 12 ms after the last, whatever was shaved, so that the measured tick
        // stays at 12 ms.
        clock = start + 12;
        ++w;
    }
    EXPECT_EQ(dnet_sched::mod().s.debt, 0u);
    // The middle shave, with a debt of 9, writes no line.
    EXPECT_EQ(lines_with("rbe: timesync pacing"),
              (std::vector<std::string>{"rbe: timesync pacing (debt=15 ms tick=12 ms — shaving <=6 ms/tick)",
                                        "rbe: timesync pacing (debt=3 ms tick=12 ms — shaving <=6 ms/tick)"}));
}

TEST_F(SchedPacing, AFallingBehindRemoteBuildsDebtOnThe8thAnd12thCall) {
    std::vector<uint32_t> debt;
    for (int call = 1; call <= 12; ++call) {
        // Sim and wire stay at 50 on purpose. Shaving happens on a new wire tick, so the debt
        // stays visible and the calls after the eighth are still admitted.
        ASSERT_EQ(admit(50, 50, -1), 0);
        debt.push_back(dnet_sched::mod().s.debt);
    }
    EXPECT_EQ(debt, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 16}));
    // A lead of 0 ends the run of negative leads. The seven calls after it stop one short of the
    // eighth, so the debt stays at 16.
    admit(50, 50, 0);
    for (int call = 1; call <= 7; ++call) admit(50, 50, -1);
    EXPECT_EQ(dnet_sched::mod().s.debt, 16u) << "a caught-up call restarts the streak";
}

// One mispredict adds 20 ms here, so three would give 60 but are cut to the cap of 50. After
// twenty calls pacing is still on, and the twenty-first switches it off and clears the debt.
TEST_F(SchedPacing, MispredictsPeggedAtTheCapSwitchTimesyncOff) {
    for (int i = 0; i < 3; ++i) dnet_sched_note_mispredict(1);
    ASSERT_EQ(dnet_sched::mod().s.debt, 50u);
    for (int i = 0; i < 17; ++i) dnet_sched_note_mispredict(1);
    EXPECT_FALSE(has_line("rbe: timesync OFF"));
    dnet_sched_note_mispredict(1);
    EXPECT_EQ(lines_with("rbe: timesync OFF"),
              (std::vector<std::string>{"rbe: timesync OFF 10s (mispredicts keep landing at the pacing cap — transit "
                                        "latency, not phase skew)"}));
    EXPECT_EQ(dnet_sched::mod().s.debt, 0u);
    dnet_sched_note_mispredict(1);
    // While pacing is off, a mispredict is only counted and adds no debt.
    EXPECT_EQ(dnet_sched::mod().s.suppressed_off, 1u);
    // The off period ends at exactly 10000 ms, so the next mispredict adds its 20 ms again.
    clock += 10000;
    dnet_sched_note_mispredict(1);
    EXPECT_EQ(dnet_sched::mod().s.debt, 20u);
    // An active rollback episode also keeps debt from growing, and has a counter of its own.
    episode = 1;
    dnet_sched_note_mispredict(1);
    EXPECT_EQ(dnet_sched::mod().s.suppressed_rb, 1u);
}

// The limit holds on both ways in: the direct setter, and the text that a pre-admit hold supplies.
TEST_F(SchedPacing, TheStallTagIsCutAt79Characters) {
    const std::string longer(120, 'x');
    dnet_sched_set_admit_stall(longer.c_str());
    EXPECT_EQ(std::strlen(dnet_sched_admit_stall_tag()), 79u);
    hold_text = longer.c_str();
    hold = 1;
    EXPECT_EQ(admit(1, 1, 0), 1);
    EXPECT_EQ(std::strlen(dnet_sched_admit_stall_tag()), 79u);
    // A hold without text still refuses the admit and falls back to a fixed tag, so a stall is
    // never left unnamed.
    hold_text = nullptr;
    EXPECT_EQ(admit(1, 1, 0), 1);
    EXPECT_STREQ(dnet_sched_admit_stall_tag(), "pre_admit_hold");
    dnet_sched_clear_admit_stall();
    EXPECT_STREQ(dnet_sched_admit_stall_tag(), "");
}

// Without a binding the scheduler admits ticks but never invents input: pre-admit gives 0 and a
// remote miss gives 1. Null stats and a null reason pointer are accepted as well.
TEST_F(SchedPacing, UnboundHooksAreHarmless) {
    dnet_sched_bind(nullptr);
    DNetSessionStats st{};
    EXPECT_EQ(dnet_sched_pre_admit(1, 1, &st), 0);
    EXPECT_EQ(dnet_sched_pre_admit(1, 1, nullptr), 0);
    EXPECT_EQ(dnet_sched_on_remote_miss(1, 1, 1, nullptr, 8, nullptr), 1);
    // The start value differs from the expected reason, so the check proves that the call wrote
    // it. The zeroed stats carry a tip of 0, hence the boot wait.
    const char* why = "x";
    EXPECT_EQ(dnet_sched_on_remote_miss(1, 1, 1, &st, 8, &why), 1);
    EXPECT_STREQ(why, "boot_tip_wait");
    dnet_sched_post_admit(1);
    dnet_sched_note_remote_hit();
    dnet_sched_note_mispredict(4);
    dnet_sched_note_episode_boundary();
    dnet_sched_arm_absurd_invent_catchup();
    EXPECT_EQ(dnet_sched_wire_for_sim(9), 9u);
    EXPECT_TRUE(has_line("rbe: absurd invent catchup armed 2500 ms (baseline-abort realign — invent allowed despite "
                         "absurd lead)"));
}

// The first admit writes each periodic line at once, and later ones are spaced by the clock.
// Counts run over the whole test, so they include these first lines.
TEST_F(SchedPacing, PeriodicLinesAndTheCrossPlatformLine) {
    setting("RBE_CROSS_OS_PACING_DIAG", "1");
    ASSERT_EQ(admit(5, 5, 2), 0);
    EXPECT_EQ(lines_with("rbe: runway"), (std::vector<std::string>{"rbe: runway sim=5 wire=5 remote_tip=7 D=4 P=8 "
                                                                   "pred_depth=0 remote_lead=2 runway_rem=2 cushion=0 "
                                                                   "rtt=17 rtt_raw=0"}));
    EXPECT_EQ(lines_with("rbe: phase ctrl"),
              (std::vector<std::string>{"rbe: phase ctrl slot=0 sim=5 lead=2 lead_avg=2 lead_min=2 lead_max=2 "
                                        "debt_ms=0 debt_added=0 mispredict=0 mispredict_age_avg=0 "
                                        "mispredict_age_max=0 note_late=0 suppressed_rb=0 suppressed_off=0 D=4"}));
    EXPECT_EQ(lines_with("rbe: cross_os_pacing"),
              (std::vector<std::string>{"rbe: cross_os_pacing platform=linux slot=0 sim=5 hr=7 remote_lead=2 D=4 P=8 "
                                        "tip_ema=0 tip_age=0 debt_ms=0 d_debt_added=0 d_invent_gap1=0 gap2=0 gap3+=0 "
                                        "grace=0 tip_stale=0 runway=0 cushion_wait=0 stall=- freeze=0 cushion=0"}));
    clock += 500;
    admit(6, 6, 2);
    EXPECT_EQ(count_lines("rbe: runway"), 1) << "once a second";
    // The clock is now 31001, which is 30001 ms after the first admit and enough for the thirty
    // second scorecard.
    clock += 29501;
    admit(7, 7, 2);
    EXPECT_EQ(lines_with("rbe: scorecard"),
              (std::vector<std::string>{"rbe: scorecard dt=30.0s ep=+0 depth_avg=0.0 gap1=+0 tip_stale=+0 "
                                        "miss_need=0 lead avg=2.00 min=2 max=2 slack avg=0ms min=0 max=0 n=0 "
                                        "transit_est=-1.00 D=4 cushion=0"}));
    setenv("RBE_CROSS_OS_PACING_DIAG", "yes", 1);
    setting("PSX_NETPLAY_CROSS_OS_PACING_DIAG", "1");
    // Five seconds rule out the spacing of the lines as the reason that no third one appears.
    clock += 5000;
    admit(8, 8, 2);
    EXPECT_EQ(count_lines("rbe: cross_os_pacing"), 2) << "the RBE_ name wins; only exactly 1 enables";
    unsetenv("RBE_CROSS_OS_PACING_DIAG");
}

// A rebuild can end in two ways. A lead of D - 1 = 3 has to hold for 400 ms, while a lead of 5,
// above D = 4, ends it on the first admit.
TEST_F(SchedPacing, CushionRebuildsAfterAnEpisode) {
    D = 4;
    P = 8;
    dnet_sched_note_episode_boundary();
    ASSERT_TRUE(dnet_sched::mod().s.rebuild);
    admit(10, 10, 20);  // absurd: above D + P
    EXPECT_TRUE(has_line("rbe: cushion KEEP (absurd lead=20 > 12 — not a rebuilt cushion; refuse invent)"));
    admit(11, 11, 3);  // achievable (D - 1) but not held 400 ms yet
    EXPECT_TRUE(dnet_sched::mod().s.rebuild);
    clock += 400;
    admit(12, 12, 3);
    EXPECT_FALSE(dnet_sched::mod().s.rebuild);
    EXPECT_TRUE(has_line("rbe: cushion rebuilt ACH remote_lead=3 achievable=3 D=4 transit_est=-1.00 held=400ms"));
    // The clock does not move between this boundary and the next admit, so the second rebuild ends
    // without any holding time.
    dnet_sched_note_episode_boundary();
    admit(13, 13, 5);
    EXPECT_TRUE(has_line("rbe: cushion rebuilt FULL remote_lead=5 D=4"));
}

// The automatic delay needs a running session to ask for the change.
struct SchedAutoDelay : DnetSchedFixture {
    DnetRunningPair pair{8481, 8482};
    // The base SetUp comes first because it resets and binds the scheduler. The session can be
    // filled in afterwards, since the binding points at the field.
    void SetUp() override {
        DnetSchedFixture::SetUp();
        ASSERT_TRUE(pair.start());
        session = pair.host.session;
    }
    // 300 ticks within 5 s with the remote 5 ticks ahead and nothing missed.
    void window() {
        const uint32_t start = clock;
        // Tick 0 opens the measuring window, and tick 300 closes it.
        admit(0, 0, 5);
        // The 299 steps of 16 ms take 4784 ms, so the window is still open when the loop ends. The
        // jump to 5000 ms then closes it with 300 ticks counted.
        for (uint32_t t = 1; t < 300; ++t) clock += 16, admit(t, t, 5);
        clock = start + 5000;
        admit(300, 300, 5);
    }
};

// The remote is 5 ticks ahead and nothing is missed, so one window is enough to go from 8 to 5 in
// a single step.
TEST_F(SchedAutoDelay, AHealthyLeadLowersTheDelayToTheFloor) {
    D = 8;
    window();
    EXPECT_EQ(lines_with("rbe: auto delay 8"),
              (std::vector<std::string>{"rbe: auto delay 8 → 5 (arrival: miss=0/300 (0‰) late avg=0ms max=0ms n=0 "
                                        "lead_avg=5.00 lead_min=5 transit_est=2.00 ticks)"}));
}

TEST_F(SchedAutoDelay, LateArrivalsRaiseTheDelay) {
    D = 4;
    const uint32_t start = clock;
    admit(0, 0, 5);
    for (uint32_t t = 1; t < 300; ++t) {
        clock += 10;
        admit(t, t, 5);
        // Ticks 5, 15 and so on up to 295 are late, which makes 30 of 300, or 100‰.
        if (t % 10 != 5) continue;
        const char* why = nullptr;
        EXPECT_EQ(miss(1, t, t + 5, 5, &why), 1);
        // The miss and the hit that ends it are 20 ms apart, and this distance is the lateness in
        // the golden line.
        clock += 20;
        dnet_sched_note_remote_hit();
    }
    // The loop has used 299 x 10 + 30 x 20 = 3590 ms, so this moves forward to the end of the
    // window.
    clock = start + 5000;
    admit(300, 300, 5);
    EXPECT_EQ(lines_with("rbe: auto delay 4"),
              (std::vector<std::string>{"rbe: auto delay 4 → 6 (arrival: miss=30/300 (100‰) late avg=20ms max=20ms "
                                        "n=30 lead_avg=5.00 lead_min=5 transit_est=0.00 ticks)"}));
}

TEST_F(SchedAutoDelay, ARelayedSessionKeepsSixTicks) {
    D = 7;
    binding.relayed = 1;
    bind();
    window();
    // The same window takes a direct session down to 5, so stopping at 6 is the effect of the
    // relay flag. The open bracket in the prefix pins the whole number.
    EXPECT_EQ(count_lines("rbe: auto delay 7 → 6 ("), 1);
}

}  // namespace
