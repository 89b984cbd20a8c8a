/*
 * Drives the netplay wait loop against a scripted session, and checks the small functions that
 * feed it through tables of inputs and results. A wait test fills in the fake's wait fields (the
 * pass that admits, the pass on which the peer goes, whether the link runs), calls
 * netplay_barrier_admit, then reads back the passes, the staged pads and the recorded calls. The
 * fake clock stands in for real time, so a 90-second limit can be reached quickly. Environment
 * settings are cached, so a test that changes one drops the cache before the code reads it.
 */
#include "host/session/netplay_barrier.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "fakes/host/fake_session_neighbours.h"
#include "host/frame/frame_neighbours.h"
#include "host/process_state/process_state.h"
#include "platform/plat_env.h"

namespace {

// Gives each test a fresh fake session, a driven clock and a reset barrier, and undoes the
// environment afterwards.
class NetplayBarrier : public ::testing::Test {
protected:
    void SetUp() override {
        fake_session_reset();
        fake_session_drive_clock(true);
        netplay_barrier_reset_for_tests();
    }
    void TearDown() override {
        fake_session_drive_clock(false);
        unsetenv("PSX_NET_TEST_INPUT_SEED");
        unsetenv("PSX_NET_TEST_INPUT_FROM");
        unsetenv("PSX_NET_TEST_INPUT_HOLD");
        unsetenv("PSX_NETPLAY_TIMING");
        // Comes after the unsetenv calls: dropping the cache earlier could let an old value be
        // read again and reach the next test.
        plat_env_reset_cache();
        netplay_barrier_reset_for_tests();
    }
    // The fake records a match end as "netplay_soft_exit:" plus the reason instead of ending the
    // program. The whole entry must match, so a reason that merely starts the same does not count.
    static bool ended_with(const std::string& reason) {
        const auto& calls = fake_session().calls;
        return std::find(calls.begin(), calls.end(), "netplay_soft_exit:" + reason) != calls.end();
    }
    // Counts occurrences, moving on one character after each hit, so overlapping ones count too:
    // "aa" is found twice in "aaa".
    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

// The seeded hash step by step for tick 200, seed 22: block 25,
// 25 * 0x9E3779B1 = 0x736AE249 (mod 2^32), ^ 22 = 0x736AE25F; the two
// multiply-xorshift rounds give h = 0x3CB31547 (bit 20 set) and
// m = h ^ (h >> 16) = 0x3CB329F4: direction bit 4 + 3 = 7 (Left), face bit
// 12 + 0 = 12 (Triangle), so 0xFFFF & ~0x1080 = 0xEF7F.
TEST_F(NetplayBarrier, ScriptedTestInputFollowsTheSeed) {
    struct Case {
        uint32_t tick, seed, from;
        bool hold;
        uint16_t buttons;
    };
    // A clear bit means pressed. Ticks 200 and 207 agree because both divided by 8 give block 25.
    // Hold ignores the hash: ticks 100 and 10 both give 0xBFFF, only bit 14 clear.
    const Case cases[] = {
        {200, 22, 64, false, 0xEF7F},
        {207, 22, 64, false, 0xEF7F},  // the same eight-tick block
        {200, 11, 64, false, 0xFFFF},  // h = 0x3AE55FE3: bit 20 clear, nothing pressed
        {64, 11, 64, false, 0xDFBF},   // m = 0xE59FCDB1: Down (bit 6) and Circle (bit 13)
        {63, 11, 64, false, 0xFFFF},   // before "from"
        {100, 22, 64, true, 0xBFFF},   // hold: Cross
        {10, 22, 0, true, 0xBFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(netplay_test_input_buttons(c.tick, c.seed, c.from, c.hold), c.buttons) << c.tick << "/" << c.seed;
    }
    // Every pressed word holds exactly one direction and one face button.
    for (uint32_t tick = 0; tick < 4096; tick += 8) {
        // Inverting turns pressed buttons into set bits, so they can be counted: directions in
        // bits 4 to 7, face buttons in bits 12 to 15, and nothing elsewhere. Stepping by 8 visits
        // each block once, 512 in all.
        const uint16_t pressed = static_cast<uint16_t>(~netplay_test_input_buttons(tick, 22, 0, false));
        if (!pressed) continue;
        EXPECT_EQ(__builtin_popcount(pressed & 0x00F0), 1) << tick;
        EXPECT_EQ(__builtin_popcount(pressed & 0xF000), 1) << tick;
        EXPECT_EQ(pressed & 0x0F0F, 0) << tick;
    }
}

TEST_F(NetplayBarrier, AdmitStallLimitKeepsItsRange) {
    // Both ends, 2000 and 600000, are accepted. A value outside them is not clamped but replaced
    // by the default: 600001 gives 20000, not 600000. Text with anything after the number, such as
    // "3000x", is refused whole.
    const std::pair<const char*, uint32_t> cases[] = {
        {nullptr, 20000}, {"", 20000},        {"1000", 20000},   {"2000", 2000}, {"600000", 600000},
        {"600001", 20000}, {"-5000", 20000}, {"3000x", 20000}, {"45000", 45000},
    };
    for (const auto& [text, ms] : cases) EXPECT_EQ(netplay_admit_stall_limit_ms(text), ms) << (text ? text : "null");
}

TEST_F(NetplayBarrier, PresentHoldIntervalFollowsTheGuestFrame) {
    // The period is rounded to whole milliseconds and held between 8 and 33: 32.4 gives 32, 32.5
    // gives 33, 100 is cut to 33, and 7.4, zero and negatives are raised to 8.
    const std::pair<double, uint32_t> cases[] = {
        {1000.0 / 59.94, 17}, {20.0, 20}, {32.4, 32}, {32.5, 33}, {100.0, 33}, {7.4, 8}, {0.0, 8}, {-5.0, 8},
    };
    for (const auto& [period, ms] : cases) EXPECT_EQ(netplay_present_hold_interval_ms(period), ms) << period;
}

TEST_F(NetplayBarrier, RouteWordsPushTheLeftStick) {
    // Clearing 0x20 and 0x10 pushes the stick right and up, giving x = 255 and y = 0; 0x80 and
    // 0x40 do the opposite. An axis with no direction pressed rests at 128.
    const PsxNetPad right_up = netplay_route_word_pad(static_cast<uint16_t>(0xFFFF & ~0x20 & ~0x10), 1);
    EXPECT_EQ(right_up.sticks[0], 255);
    EXPECT_EQ(right_up.sticks[1], 0);
    const PsxNetPad left_down = netplay_route_word_pad(static_cast<uint16_t>(0xFFFF & ~0x80 & ~0x40), 2);
    EXPECT_EQ(left_down.sticks[0], 0);
    EXPECT_EQ(left_down.sticks[1], 255);
    EXPECT_EQ(left_down.pad_type, 2);
    const PsxNetPad none = netplay_route_word_pad(0xFFFF, 1);
    EXPECT_EQ(none.sticks[0], 128);
    EXPECT_EQ(none.sticks[3], 128);
}

TEST_F(NetplayBarrier, TheFirst64TicksSendReleasedPads) {
    setenv("PSX_NET_TEST_INPUT_SEED", "22", 1);
    setenv("PSX_NET_TEST_INPUT_HOLD", "1", 1);
    plat_env_reset_cache();
    EXPECT_EQ(netplay_sample_local_pad(63, -1).buttons, 0xFFFF);
    EXPECT_EQ(netplay_sample_local_pad(64, -1).buttons, 0xBFFF);
    // Route word 0x0000 has every button down, yet tick 5 still sends the released 0xFFFF.
    const PsxNetPad routed_early = netplay_sample_local_pad(5, 0x0000);
    EXPECT_EQ(routed_early.buttons, 0xFFFF);
}

TEST_F(NetplayBarrier, SeedZeroLeavesTheRouteWord) {
    setenv("PSX_NET_TEST_INPUT_SEED", "0", 1);
    plat_env_reset_cache();
    // Tick 100 is past the released start, so the route word coming through unchanged shows that
    // seed 0 switches the scripted input off.
    EXPECT_EQ(netplay_sample_local_pad(100, 0xBFFF).buttons, 0xBFFF);
}

TEST_F(NetplayBarrier, WaitsUntilAdmittedStagingThePadEachPass) {
    fake_session().wait.admit_on_pass = 5;
    // The tick must be at least 64, or the staged pads would be released ones and the 0xBFFF check
    // below would fail.
    fake_session().wait.sim_tick = 70;
    netplay_barrier_admit(0xBFFF);
    EXPECT_EQ(fake_session().wait.passes, 5);
    ASSERT_EQ(fake_session().wait.staged.size(), 5u);
    EXPECT_EQ(fake_session().wait.staged.back().buttons, 0xBFFF);
    EXPECT_FALSE(ended_with("netplay_peer_disconnect"));
}

TEST_F(NetplayBarrier, ThePeerLeavingEndsTheMatch) {
    // 0 means no pass ever admits, so only the peer leaving can end this wait.
    fake_session().wait.admit_on_pass = 0;
    fake_session().wait.peer_gone_on_pass = 3;
    netplay_barrier_admit(-1);
    EXPECT_TRUE(ended_with("netplay_peer_disconnect"));
    // The third pass finds the peer gone and ends the wait before it is counted, so the count
    // stays at 2.
    EXPECT_EQ(fake_session().wait.passes, 2);
    // A running session without a state barrier asks with its liveness time.
    EXPECT_EQ(fake_session().wait.liveness_timeouts.front(), 5000u);
}

TEST_F(NetplayBarrier, TimeLimits) {
    struct Case {
        bool running, barrier;
        uint64_t since_start, since_progress;
        uint32_t stall_limit;
        const char* reason;
    };
    // The limits are exclusive: 90000 ms is still fine and 90001 ends the match, likewise 20000
    // and 20001. The admit stall is measured from the last progress, not from the start, so 30000
    // ms since the start passes while progress is 20000 ms old.
    const Case cases[] = {
        {false, false, 90000, 0, 20000, nullptr},
        {false, false, 90001, 0, 20000, "netplay_link_stall"},
        {true, true, 90001, 90001, 20000, "netplay_load_stall"},
        {true, true, 60000, 60000, 20000, nullptr},  // a barrier is not an admit stall
        {true, false, 30000, 20000, 20000, nullptr},
        {true, false, 30000, 20001, 20000, "netplay_admit_stall"},
        {true, false, 3000, 2001, 2000, "netplay_admit_stall"},
    };
    for (const Case& c : cases) {
        // Large enough that subtracting the longest span, 90001, cannot wrap the unsigned times.
        const uint64_t now = 1000000;
        const NetplayBarrierClock clock{now, now - c.since_start, now - c.since_progress, c.running, c.barrier,
                                        c.stall_limit};
        const char* reason = netplay_barrier_time_limit(clock);
        EXPECT_STREQ(reason ? reason : "", c.reason ? c.reason : "") << c.since_start << "/" << c.since_progress;
    }
}

TEST_F(NetplayBarrier, ALinkThatNeverComesUpEndsAfter90Seconds) {
    fake_session().wait.running = false;
    fake_session().wait.admit_on_pass = 0;
    testing::internal::CaptureStdout();
    netplay_barrier_admit(-1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ended_with("netplay_link_stall"));
    EXPECT_NE(out.find("quelvaron: netplay link stall timeout sim=0 stall=? lead=0 — returning to lobby"),
              std::string::npos)
        << out;
    // One report every 2 s: 45 in 90 s, each with the link diagnosis.
    EXPECT_EQ(count(out, ", linking)\n"), 45u);
    EXPECT_NE(out.find("quelvaron: netplay admit waiting sim=0 stall=? lead=0 (2000ms, linking)"), std::string::npos);
    EXPECT_EQ(count(out, "quelvaron: netplay link not up: "), 45u);
    // The liveness is not asked while the link is not up.
    EXPECT_EQ(fake_session().wait.liveness_timeouts.front(), 0u);
}

TEST_F(NetplayBarrier, WindowEventsWhileWaiting) {
    // With a window: Escape ends the match on the first pass that is not
    // admitted, and so does closing the window; other keys leave the wait
    // going.
    struct Case {
        SDL_EventType type;
        SDL_Keycode key;
        const char* reason;
    };
    const Case cases[] = {
        {SDL_EVENT_KEY_DOWN, SDLK_ESCAPE, "netplay_barrier_escape"},
        {SDL_EVENT_WINDOW_CLOSE_REQUESTED, 0, "sdl_window_close"},
        {SDL_EVENT_KEY_DOWN, SDLK_A, nullptr},
    };
    const int32_t headless = g_headless;
    g_headless = 0;
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason ? c.reason : "other key");
        // Without a reset, the exit recorded by the previous case could satisfy ended_with for
        // this one.
        fake_session_reset();
        // A case that should end by its event is never admitted; the other key needs an admission
        // on pass 3, or the wait would have no event to end it.
        fake_session().wait.admit_on_pass = c.reason ? 0 : 3;
        SDL_Event e{};
        e.type = c.type;
        e.key.key = c.key;
        ASSERT_TRUE(SDL_PushEvent(&e));
        netplay_barrier_admit(-1);
        if (c.reason) {
            EXPECT_TRUE(ended_with(c.reason));
        }
        if (c.type == SDL_EVENT_KEY_DOWN) {
            EXPECT_EQ(fake_session().wait.passes, c.reason ? 1 : 3);
        }
    }
    SDL_Quit();
    g_headless = headless;
}

TEST_F(NetplayBarrier, AnInputDesyncIsPrintedOnceAndNotAdmitted) {
    // The desync covers three passes although the session would admit on pass 1. Only the pass
    // after it is counted, and the message must not repeat on the three before.
    fake_session().wait.desync_passes = 3;
    fake_session().wait.admit_on_pass = 1;
    testing::internal::CaptureStdout();
    netplay_barrier_admit(-1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(out, "quelvaron: netplay INPUT desync tick=77 local=11111111 remote=22222222 — stalled\n"), 1u);
    EXPECT_EQ(fake_session().wait.passes, 1) << "no admission while the desync lasts";
}

TEST_F(NetplayBarrier, TimingSplitsGuestTimeFromAdmitTime) {
    HostNetplayTiming t{};
    EXPECT_FALSE(host_netplay_timing_take(&t)) << "off without PSX_NETPLAY_TIMING";
    setenv("PSX_NETPLAY_TIMING", "1", 1);
    plat_env_reset_cache();
    // The take above ran with timing off, so the cached setting and then the barrier's own state
    // are dropped before the new value is used.
    netplay_barrier_reset_for_tests();
    FakeSessionNeighbours::Wait& w = fake_session().wait;
    w.admit_on_pass = 3;  // two 1 ms datagram waits
    netplay_barrier_admit(-1);
    w.clock_ns += 10000000;  // the guest runs 10 ms
    // The pass count runs on between calls; back at 0, the second admit again waits until pass 3.
    w.passes = 0;
    netplay_barrier_admit(-1);
    ASSERT_TRUE(host_netplay_timing_take(&t));
    EXPECT_EQ(t.frames, 2u);
    // Each admit takes two waits of 1 ms, 2000000 ns, and there are two admits. The 10 ms added
    // between them counts as guest time only.
    EXPECT_EQ(t.admit_ticks, 4000000u);
    EXPECT_EQ(t.guest_ticks, 10000000u);
    ASSERT_TRUE(host_netplay_timing_take(&t));
    EXPECT_EQ(t.frames, 0u) << "taken counters start again";
}

}  // namespace
