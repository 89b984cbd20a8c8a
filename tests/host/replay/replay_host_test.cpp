/*
 * Tests the host side of replays: the settings text stored with a replay, the seeded test input,
 * and the driver that runs once per frame. The driver acts on the session's state, so frame_in()
 * pins that state and runs one frame boundary, letting a test walk through idle, recording and
 * playback without a game. The checks then look at what the driver changes elsewhere: the turbo
 * latch, the hold on the overlay code tier and the frame times file. The pin, the latch and the
 * environment variables are process-wide, so the driver fixture resets them around its tests.
 */
#include "host/replay/replay_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/config_layer/host_config_state.h"
#include "host/frame/present_cadence.h"
#include "host/process_state/process_state.h"
#include "host/session/session_mods.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/machine/clock.h"
#include "runtime/replay/replay_session.h"

// The session's state is the driver's input here: a test can pin it to any state, otherwise the
// real session answers.
namespace {
// Negative means no pin. The value outlives the call that set it, so a test must put -1 back
// before it relies on the real session.
int s_forced_state = -1;
}

extern "C" int __real_replay_session_state(void);
// The __wrap_ and __real_ names belong to the linker's --wrap option, which sends calls for
// replay_session_state here and keeps the real function reachable. C linkage is required, or the
// mangled names would not match.
extern "C" int __wrap_replay_session_state(void) {
    return s_forced_state >= 0 ? s_forced_state : __real_replay_session_state();
}

namespace {

// Expects each line to hold '=' and to end in a newline: "a=1\nb=2\n" gives a and b. Without the
// last newline, find returns npos and end + 1 wraps to 0, starting the scan over.
std::vector<std::string> keys_of(const std::string& text) {
    std::vector<std::string> keys;
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = text.find('\n', pos);
        keys.push_back(text.substr(pos, text.find('=', pos) - pos));
        pos = end + 1;
    }
    return keys;
}

// Returns the comma-separated names of settings that could not be applied; empty means no
// differences. The buffer starts zeroed, so it reads as empty if nothing is written to it.
std::string apply(const std::string& text) {
    char differences[256] = {};
    replay_settings_apply_text(text.c_str(), differences, sizeof differences);
    return differences;
}

class ReplayHostSettingsTest : public ::testing::Test {
protected:
    // Known starting values, 2 and 4, which the tests later expect to find restored or untouched.
    void SetUp() override {
        sio_init();
        cdrom_set_speed(2);
        g_turbo_load_wall_multiplier = 4;
    }
};

TEST_F(ReplayHostSettingsTest, CaptureListsTheKeysInOrderAndApplyRestores) {
    char text[4096];
    replay_settings_capture_text(text, sizeof text);
    EXPECT_EQ(keys_of(text), (std::vector<std::string>{"cd_speed", "cd_instant_rate", "turbo_loads", "turbo_load_wall",
                                                       "p1_connected", "p1_config_capable", "mods", "cd_game_speed",
                                                       "auto_skip_fmv", "idle_skip", "p1_analog", "p2_connected",
                                                       "p2_config_capable", "p2_analog", "game_entry_low_ram",
                                                       "low_ram_stores"}));
    EXPECT_NE(std::string(text).find("mods=none\n"), std::string::npos);
    const std::string saved = text;
    // The line without '=' is skipped and does not count as a difference, while the two settings
    // around it take effect.
    EXPECT_EQ(apply("cd_speed=4\nturbo_load_wall=0\nnot a setting line\n"), "");
    EXPECT_EQ(cdrom_get_speed(), 4);
    EXPECT_EQ(g_turbo_load_wall_multiplier, 0);
    EXPECT_EQ(apply(saved), "");
    EXPECT_EQ(cdrom_get_speed(), 2);
    EXPECT_EQ(g_turbo_load_wall_multiplier, 4);
}

TEST_F(ReplayHostSettingsTest, UndocumentedValuesAreDifferencesAndChangeNothing) {
    const int analog = sio_get_pad_analog(0);
    // Differences come back in the order of the input. Spelling counts as well as value: 02 is
    // refused though it equals 2. An unknown key is listed under its own name, and mods appears as
    // "enabled mods".
    EXPECT_EQ(apply("cd_speed=3\np1_analog=7\nturbo_load_wall=1e9\ncd_game_speed=02\nturbo_loads=2\n"
                    "mods=0123\nlow_ram_stores=some\nsecret=1\n"),
              "cd_speed, p1_analog, turbo_load_wall, cd_game_speed, turbo_loads, enabled mods, low_ram_stores, "
              "secret");
    EXPECT_EQ(cdrom_get_speed(), 2);
    EXPECT_EQ(sio_get_pad_analog(0), analog);
    EXPECT_EQ(g_turbo_load_wall_multiplier, 4);
}

TEST(ReplayTestInputTest, SeededGeneratorGivesAFixedSequenceHeldForEightFrames) {
    ReplayTestInput input;
    replay_test_input_seed(&input, 12345);
    std::vector<uint16_t> words;
    for (uint64_t frame = 0; frame < 48; ++frame) {
        const uint16_t w = replay_test_input_frame(&input, frame);
        // Frame 0 stores the first word, so words.back() is valid for the frames that follow. 48
        // frames in groups of eight give six words. A pressed button is a cleared bit: 0xFFFF
        // without bits 13 and 4 is 0xDFEF.
        if (frame % 8 == 0)
            words.push_back(w);
        else
            EXPECT_EQ(w, words.back()) << frame;
    }
    // 12345 x 1,664,525 + 1,013,904,223 = 0x05392A44: bit 20 set, bit 4 (bits 28-29 = 0) and bit 13
    // (bits 24-25 = 1) pressed.
    EXPECT_EQ(words, (std::vector<uint16_t>{0xDFEF, 0xEFEF, 0xFFFF, 0xFFFF, 0xEFBF, 0xFFFF}));
}

// Drives the per-frame driver with the session pinned to `state`.
void frame_in(int state) {
    s_forced_state = state;
    int32_t word = -1;
    replay_frame_boundary(&word);
}

class ReplayHostDriverTest : public ::testing::Test {
protected:
    // Clears the environment as well, since one test sets PSX_REPLAY_NO_OVERLAY_PIN and leaves it
    // set.
    void SetUp() override {
        replay_host_reset_for_tests();
        g_replay_cli_fast = false;
        unsetenv("PSX_REPLAY_FAST");
        unsetenv("PSX_REPLAY_NO_OVERLAY_PIN");
    }
    void TearDown() override {
        // The pin goes first, so that the shutdown and whatever runs next see the real session.
        s_forced_state = -1;
        replay_session_shutdown_unpin();
        g_replay_cli_fast = false;
        g_manual_turbo_latched = 0;
        unsetenv("PSX_REPLAY_FAST");
    }
};

TEST_F(ReplayHostDriverTest, FastPlaybackForcesTurboOnlyWhilePlayingAndRestoresTheUsersLatch) {
    struct Case {
        bool cli;
        const char* env;
        int32_t user_turbo;
        bool forced;
    };
    // Either the command-line flag or the variable set to "1" is enough; "0" counts as off. The
    // third case starts with the user's turbo already on, which must still be on after playback.
    for (const Case& c : {Case{true, nullptr, 0, true}, Case{false, "1", 0, true}, Case{true, nullptr, 1, true},
                          Case{false, "0", 0, false}, Case{false, nullptr, 0, false}}) {
        SCOPED_TRACE(std::string("cli=") + (c.cli ? "1" : "0") + " env=" + (c.env ? c.env : "-") +
                     " turbo=" + std::to_string(c.user_turbo));
        replay_host_reset_for_tests();
        g_replay_cli_fast = c.cli;
        c.env ? setenv("PSX_REPLAY_FAST", c.env, 1) : unsetenv("PSX_REPLAY_FAST");
        g_manual_turbo_latched = c.user_turbo;
        frame_in(kReplayIdle);
        frame_in(kReplayRecording);  // recording is never sped up
        EXPECT_EQ(g_manual_turbo_latched, c.user_turbo);
        for (int state : {kReplayPlayWait, kReplayPlaying}) {
            frame_in(state);
            EXPECT_EQ(g_manual_turbo_latched, c.forced ? 1 : c.user_turbo) << state;
        }
        frame_in(kReplayIdle);
        EXPECT_EQ(g_manual_turbo_latched, c.user_turbo);
        frame_in(kReplayIdle);
        EXPECT_EQ(g_manual_turbo_latched, c.user_turbo);
    }
}

TEST_F(ReplayHostDriverTest, FastPlaybackTurboIsPutBackWhenTheSessionRestartsMidPlayback) {
    g_replay_cli_fast = true;
    g_manual_turbo_latched = 0;
    frame_in(kReplayPlaying);
    ASSERT_EQ(g_manual_turbo_latched, 1);
    // Without this the new session would start while the state still reads as playing.
    s_forced_state = -1;
    replay_host_session_start("SLUS_000.01", "missing.cue", nullptr);
    EXPECT_EQ(g_manual_turbo_latched, 0);
    // The new session reads its controls afresh and saves the latch again.
    g_manual_turbo_latched = 1;
    // The latch is now 1. Had the 0 saved by the earlier playback been kept, the idle frame would
    // restore that and the last check would fail.
    frame_in(kReplayPlaying);
    frame_in(kReplayIdle);
    EXPECT_EQ(g_manual_turbo_latched, 1);
}

TEST_F(ReplayHostDriverTest, CodeTierIsHeldFromPowerOnStartUntilTheFirstIdleFrame) {
    frame_in(kReplayIdle);
    const ReplayHostServices* host = replay_session_host();
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(overlay_loader_tier_held(), 0);
    host->power_on_begin();
    EXPECT_EQ(overlay_loader_tier_held(), 1);
    for (int state : {kReplayRecording, kReplayPlayWait, kReplayPlaying}) {
        frame_in(state);
        EXPECT_EQ(overlay_loader_tier_held(), 1) << state;
    }
    frame_in(kReplayIdle);  // ended, whether saved, refused or failed
    EXPECT_EQ(overlay_loader_tier_held(), 0);

    host->power_on_begin();
    s_forced_state = -1;
    // Gives the hold back without an idle frame, because no further frame needs to run after
    // leaving the game.
    replay_session_shutdown_unpin();  // a return to the lobby
    EXPECT_EQ(overlay_loader_tier_held(), 0);

    // The variable takes effect here even though earlier starts in this test ran without it.
    setenv("PSX_REPLAY_NO_OVERLAY_PIN", "1", 1);
    host->power_on_begin();
    EXPECT_EQ(overlay_loader_tier_held(), 0);
}

TEST_F(ReplayHostDriverTest, RefusedAnchorRequestOrLoadGivesTheCodeTierBack) {
    frame_in(kReplayIdle);
    const ReplayHostServices* host = replay_session_host();
    ASSERT_NE(host, nullptr);
    s_forced_state = -1;
    // No game runs here, so the save-state module refuses both.
    EXPECT_EQ(host->request_anchor(), 0);
    // A refusal must leave the hold as it found it: 0 stays 0 here, and 1 stays 1 in the last
    // check.
    EXPECT_EQ(overlay_loader_tier_held(), 0);
    const uint8_t junk[16] = {1, 2, 3};
    EXPECT_EQ(host->load_anchor(junk, sizeof junk), 0);
    EXPECT_EQ(overlay_loader_tier_held(), 0);
    // A hold taken before (a power-on start) is not given up by a refusal.
    host->power_on_begin();
    s_forced_state = kReplayRecording;
    EXPECT_EQ(host->load_anchor(junk, sizeof junk), 0);
    EXPECT_EQ(overlay_loader_tier_held(), 1);
}

TEST_F(ReplayHostDriverTest, FrameTimesFileHasTheHeaderAndOneRowPerFrame) {
    const std::string path = "frame_times.csv";
    // The writer does not replace an existing file, so one left by an earlier run would be read
    // instead.
    std::remove(path.c_str());
    setenv("PSX_REPLAY_FRAME_TIMES", path.c_str(), 1);
    const bool pal = gpu_video_standard_is_pal() != 0;
    frame_in(kReplayIdle);  // the first frame only starts the clocks
    const uint64_t steps[] = {564480, 0, 12345};
    const int states[] = {kReplayRecording, kReplayPlaying, kReplayIdle};
    for (int i = 0; i < 3; ++i) {
        // The counter advances before the boundary, so the step is charged to the row of the frame
        // that follows. The cycles column holds the difference between frames, not the running
        // total.
        psx_cycle_count += steps[i];
        frame_in(states[i]);
    }
    unsetenv("PSX_REPLAY_FRAME_TIMES");
    replay_frame_times_write();
    std::ifstream in(path);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "vblank,us,state,cycles,pal");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(std::getline(in, line)) << i;
        size_t index = 0, state = 0, pal_flag = 0;
        unsigned long long us = 0, cycles = 0;
        char tail = 0;
        // The trailing %c catches anything after the fifth field: a clean row converts exactly 5
        // items, a longer one 6. The microseconds are parsed but not compared, as they depend on
        // the machine's speed.
        ASSERT_EQ(std::sscanf(line.c_str(), "%zu,%llu,%zu,%llu,%zu%c", &index, &us, &state, &cycles, &pal_flag, &tail),
                  5)
            << line;
        EXPECT_EQ(index, (size_t)i);
        EXPECT_EQ(state, (size_t)states[i]);
        EXPECT_EQ(cycles, steps[i]);
        EXPECT_EQ(pal_flag, pal ? 1u : 0u);
    }
    EXPECT_FALSE(std::getline(in, line));
    // The file is created exclusively: a second write leaves the first one alone.
    replay_frame_times_write();
    std::ifstream again(path);
    std::string first;
    std::getline(again, first);
    EXPECT_EQ(first, "vblank,us,state,cycles,pal");
}

}  // namespace
