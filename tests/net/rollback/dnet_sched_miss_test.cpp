// The scheduler's missing-input decision: fake clock and hooks, golden
// decisions and lines.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/rollback/dnet_sched.h"
#include "net/rollback/dnet_sched_internal.h"
#include "net/rollback/dnet_sched_test_fixture.h"

namespace {

using SchedMiss = DnetSchedFixture;

// With D = 3 a remote tip of 3 has not got past the prefix, so the misses on wire 4 and wire 5 are
// both refused.
TEST_F(SchedMiss, NoInventionBeforeThePeerPassedTheDelayPrefix) {
    D = 3;
    const char* why = nullptr;
    EXPECT_EQ(miss(1, 4, 3, 1, &why), 1);
    EXPECT_STREQ(why, "boot_tip_wait");
    EXPECT_EQ(miss(1, 5, 3, 1, &why), 1);
    // The whole vector is compared, so this also shows that the second refusal, for wire 5, wrote
    // no line of its own.
    EXPECT_EQ(lines_with("rbe: boot tip wait"),
              (std::vector<std::string>{"rbe: boot tip wait sim=4 wire=4 remote_tip=3 D=3 (no invent until peer past "
                                        "delay-prefix — rematch dig asymmetry)"}));
    bind();  // a new session writes it again
    EXPECT_EQ(miss(1, 4, 3, 1, &why), 1);
    // The count covers the whole test: one line from before the rebind and one from after it.
    EXPECT_EQ(count_lines("rbe: boot tip wait"), 2);
}

// A hole means that the needed wire lies at or below the tip: 55 is wanted while 60 has arrived,
// so ticks 55 to 60 give the hole_span of 60 - 55 + 1 = 6.
TEST_F(SchedMiss, LockstepStallsBelowTheTipDiagnoseAWireHole) {
    lockstep = 1;
    const char* why = nullptr;
    EXPECT_EQ(miss(1, 55, 60, 2, &why), 1);
    EXPECT_STREQ(why, "lockstep_no_invent");
    // The reason handed back and the stall tag part ways here: the caller gets lockstep_no_invent,
    // while the tag names the hole.
    EXPECT_STREQ(dnet_sched_admit_stall_tag(), "wire_hole");
    EXPECT_EQ(lines_with("rbe: WIRE_HOLE"),
              (std::vector<std::string>{"rbe: WIRE_HOLE slot=1 sim=55 need=55 tip=60 hole_end=60 hole_span=6 "
                                        "first_present=-1 lead=2 red_win_lo≈56 need_in_red_win=0 "
                                        "stall=lockstep_no_invent (tip-window retransmit may no longer cover need)"}));
    EXPECT_EQ(miss(1, 55, 60, 2, &why), 1);
    EXPECT_EQ(count_lines("rbe: WIRE_HOLE"), 1) << "same need and tip within a second";
    media = 1;
    // Wire 61 is above tip 60, so the input simply has not come yet. Lockstep is still on, and the
    // media flag only changes the name given to the stall.
    EXPECT_EQ(miss(1, 61, 60, 2, &why), 1);
    EXPECT_STREQ(why, "media");
    EXPECT_STREQ(dnet_sched_admit_stall_tag(), "media") << "above the tip: no hole";
    // The text from this hook takes precedence over "media", whose flag is still 1 at the next
    // miss.
    binding.lockstep_stall_tag = [](void*) { return "fmv_settle"; };
    bind();
    EXPECT_EQ(miss(1, 61, 60, 2, &why), 1);
    EXPECT_STREQ(why, "fmv_settle");
}

// Each freeze comes from a gap of 20 - 10 = 10 ticks, which is more than the prediction limit P =
// 8. The third freeze within the window triggers the bump, and a ten second cooldown then holds
// back the next one.
TEST_F(SchedMiss, RepeatedCaptureFreezesBumpTheDelayOncePerTenSeconds) {
    DnetRunningPair pair{8491, 8492};
    ASSERT_TRUE(pair.start());
    // A bump goes through a running session, and slot 0 is the host's seat, so the scheduler is
    // given the host's session and not the guest's.
    session = pair.host.session;
    D = 6;
    const char* why = nullptr;
    auto freeze = [&] {
        EXPECT_EQ(miss(1, 20, 10, 1, &why), 1);
        EXPECT_STREQ(why, "pcap_freeze");
        // One round is a refused miss followed by a post-admit, and that is enough to enter and
        // leave a freeze, as the enter and exit lines below show. The next call therefore starts a
        // new freeze.
        dnet_sched_post_admit(0);
        clock += 100;
    };
    freeze();
    EXPECT_EQ(lines_with("rbe: pcap FREEZE"),
              (std::vector<std::string>{"rbe: pcap FREEZE enter wire=20 remote=10 P=8 gap=10 D=6",
                                        "rbe: pcap FREEZE exit (remote caught up / invent ok) D=6 enters=1"}));
    freeze();
    EXPECT_FALSE(has_line("rbe: adaptive delay bump"));
    freeze();
    EXPECT_EQ(lines_with("rbe: adaptive delay bump"),
              (std::vector<std::string>{"rbe: adaptive delay bump 6 → 7 (pcap freezes in window; P stays 8)"}));
    for (int i = 0; i < 3; ++i) freeze();
    EXPECT_EQ(count_lines("rbe: adaptive delay bump"), 1) << "within 10 s of the last bump";
    // The last bump came at clock 1200, and the next freezes start at 11600, so the cooldown has
    // run out.
    clock += 10000;
    for (int i = 0; i < 3; ++i) freeze();
    EXPECT_EQ(count_lines("rbe: adaptive delay bump"), 2);
    slot = 1;
    // Twenty seconds rule out the cooldown as the cause of the silence, which leaves the guest's
    // slot as the only reason.
    clock += 20000;
    for (int i = 0; i < 3; ++i) freeze();
    EXPECT_EQ(count_lines("rbe: adaptive delay bump"), 2) << "only the host changes the delay";
}

// The grace runs from the first miss on wire 51, at clock 1000. With a budget of 19 ms, the call
// at 1018 still waits and the call at 1019 invents.
TEST_F(SchedMiss, AdaptiveGap1GraceWaitsHalfTheRoundTripThenInvents) {
    rtt = 30;
    const char* why = nullptr;
    EXPECT_EQ(miss(1, 51, 50, 1, &why), 1);
    EXPECT_STREQ(why, "gap1_grace");
    clock += 18;
    EXPECT_EQ(miss(1, 51, 50, 1, &why), 1);
    EXPECT_EQ(lines_with("rbe: invent grace budget"),
              (std::vector<std::string>{"rbe: invent grace budget=19 ms (floor=8 rtt=30 rtt_raw=30 tick_ema=0 "
                                        "delay_ms=68 cap=19) slot=1 wire=51"}));
    clock += 1;
    EXPECT_EQ(miss(1, 51, 50, 1, &why), 0);
    EXPECT_STREQ(why, "GAP1_LEGACY") << "the tip was never seen to advance";
    EXPECT_EQ(lines_with("rbe: invent sim"),
              (std::vector<std::string>{"rbe: invent sim=51 wire=51 remote_tip=50 D=4 pred_depth=1 remote_lead=1 "
                                        "reason=GAP1_LEGACY"}));
    // A tip that just advanced on time is the phase case; a movie invents at once.
    admit(60, 60, 1);
    // The admit helper reports wire plus lead as the tip, so the scheduler sees tip 61 and then,
    // ten milliseconds later, tip 62. This is the advance that turns the reason from GAP1_LEGACY
    // into GAP1_PHASE.
    clock += 10;
    admit(61, 61, 1);
    clock += 2;
    media = 1;
    EXPECT_EQ(miss(1, 62, 61, 1, &why), 0);
    EXPECT_STREQ(why, "GAP1_PHASE");
}

TEST_F(SchedMiss, AFlatGap1CapOfZeroInventsAtOnce) {
    setting("RBE_RB_GAP1_GRACE_MS", "0");
    EXPECT_TRUE(has_line("rbe: gap1 invent grace cap=0 ms (RBE_RB_GAP1_GRACE_MS override; §28 adaptive split "
                         "disabled)"));
    const char* why = nullptr;
    // The clock has not moved since the start, so this first miss is answered without a grace.
    // With the adaptive budget the same miss would have waited first.
    EXPECT_EQ(miss(1, 51, 50, 1, &why), 0);
    EXPECT_STREQ(why, "GAP1_LEGACY");
}

// A gap of three ticks passes two waits in turn. The miss is first held at 1000 and 1010 for a
// stale depth, then from 1040 for the runway grace, and is invented at 1052.
TEST_F(SchedMiss, DeepMissesWaitForStaleDepthThenARunwayGrace) {
    rtt = 25;
    const char* why = nullptr;
    EXPECT_EQ(miss(1, 53, 50, 1, &why), 1);
    EXPECT_STREQ(why, "depth_stale_wait");
    clock += 10;
    EXPECT_EQ(miss(1, 53, 50, 1, &why), 1);
    EXPECT_STREQ(why, "depth_stale_wait");
    clock += 30;
    EXPECT_EQ(miss(1, 53, 50, 1, &why), 1);
    EXPECT_STREQ(why, "runway_grace");
    rtt = 30;
    clock += 1;
    EXPECT_EQ(miss(1, 53, 50, 1, &why), 1);
    // The exact match also shows that the miss at 1040, with a round trip of 25, wrote no budget
    // line; only the one at 30 did.
    EXPECT_EQ(lines_with("rbe: invent grace budget"),
              (std::vector<std::string>{"rbe: invent grace budget=12 ms (floor=8 rtt=30 rtt_raw=30 tick_ema=0 "
                                        "delay_ms=68 cap=12) slot=1 wire=53"}));
    // The clock is now 1052, which is 12 ms after the grace began at 1040. The change of round
    // trip at 1041 did not restart it, or only 11 ms would have passed.
    clock += 11;
    EXPECT_EQ(miss(1, 53, 50, 1, &why), 0);
    EXPECT_STREQ(why, "RUNWAY_EMPTY");
}

TEST_F(SchedMiss, FifteenExpiredRunwayGracesSwitchTheGraceOffButGap1GracesNeverCount) {
    rtt = 30;
    const char* why = nullptr;
    uint32_t wire = 100;
    // One missed tick: a gap-1 grace, or depth wait, runway grace and expiry.
    auto expire = [&](uint32_t gap) {
        const uint32_t tip = wire - gap;
        miss(1, wire, tip, 1, &why);
        clock += 40;
        miss(1, wire, tip, 1, &why);
        clock += 20;
        const int r = miss(1, wire, tip, 1, &why);
        ++wire;
        clock += 40;
        return r;
    };
    // Twenty rounds are more than the fifteen that count for the runway, so a shared counter would
    // have switched the grace off here.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(expire(1), 0) << why;
    EXPECT_FALSE(has_line("rbe: invent grace OFF"));
    for (int i = 0; i < 14; ++i) ASSERT_EQ(expire(3), 0);
    EXPECT_FALSE(has_line("rbe: invent grace OFF"));
    ASSERT_EQ(expire(3), 0);
    EXPECT_EQ(lines_with("rbe: invent grace OFF"),
              (std::vector<std::string>{"rbe: invent grace OFF 5s (remote input consistently later than 12 ms)"}));
    // The lambda has already moved to a fresh wire, so the depth wait applies again; switching the
    // grace off does not remove that wait.
    EXPECT_EQ(miss(1, wire, wire - 3, 1, &why), 1);
    clock += 40;
    EXPECT_EQ(miss(1, wire, wire - 3, 1, &why), 0) << "no grace while it is off";
    // The off period is over by now, and a new wire is needed so that its waits begin from
    // nothing.
    clock += 5000;
    ++wire;
    miss(1, wire, wire - 3, 1, &why);
    clock += 40;
    EXPECT_EQ(miss(1, wire, wire - 3, 1, &why), 1);
    EXPECT_STREQ(why, "runway_grace");
}

// With gap-1 invention off, a gap of one tick is held until the tip has stood still for 150 ms:
// refused at 149, invented at 150.
TEST_F(SchedMiss, WithoutGap1InventionAStaleTipDecides) {
    setting("RBE_RB_GAP1_INVENT", "0");
    EXPECT_TRUE(has_line("rbe: gap1 invent OFF (short grace then invent while remote_lead healthy; "
                         "RBE_RB_GAP1_INVENT=0)"));
    rtt = 10;
    D = 4;
    const char* why = nullptr;
    EXPECT_EQ(miss(1, 51, 50, 2, &why), 1);
    EXPECT_STREQ(why, "tip_stale_wait");
    clock += 149;
    EXPECT_EQ(miss(1, 51, 50, 2, &why), 1);
    clock += 1;
    EXPECT_EQ(miss(1, 51, 50, 2, &why), 0);
    EXPECT_STREQ(why, "TIP_STALE");
}

TEST_F(SchedMiss, ACushionRebuildRefusesInventionUnlessACatchUpRuns) {
    dnet_sched_note_episode_boundary();
    const char* why = nullptr;
    // A lead of 20 is above D + P = 12, which is too large to count as a rebuilt cushion, so the
    // rebuild goes on and refuses.
    EXPECT_EQ(miss(1, 53, 50, 20, &why), 1);
    EXPECT_STREQ(why, "cushion_rebuild");
    dnet_sched_arm_absurd_invent_catchup();
    EXPECT_EQ(miss(1, 53, 50, 20, &why), 1);
    EXPECT_STREQ(why, "depth_stale_wait") << "the catch-up lets the decision go on";
    // The catch-up lasts 2500 ms and is already over at exactly that age, so the refusal returns.
    clock += 2500;
    EXPECT_EQ(miss(1, 53, 50, 20, &why), 1);
    EXPECT_STREQ(why, "cushion_rebuild");
}

TEST_F(SchedMiss, InventionLinesThrottleToEverySixteenthInABurst) {
    setting("RBE_RB_GAP1_GRACE_MS", "0");
    const char* why = nullptr;
    for (uint32_t w = 51; w < 51 + 40; ++w) ASSERT_EQ(miss(1, w, w - 1, 1, &why), 0);
    // Forty inventions at one clock value give lines for wires 51, 67 and 83, sixteen apart.
    EXPECT_EQ(count_lines("rbe: invent sim"), 3);
    EXPECT_EQ(count_lines("rbe: invent sim=67 wire=67"), 1);
    EXPECT_EQ(lines_with("rbe: invent sim").back().find(" (burst)") != std::string::npos, true);
    // The throttle affects the lines only; the counter still takes in all forty.
    EXPECT_EQ(dnet_sched::mod().s.inv_gap1, 40u);
}

}  // namespace
