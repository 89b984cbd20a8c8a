/*
 * Turns a start-up environment into a game mode verdict, then a verdict into start-up choices, and
 * checks each stage on its own. Detection is a pure table of PsxGameModeEnv values against a 0 or
 * 1 and the label of the rule that decided. Application is handed its verdict directly and is
 * judged by the printed line, the options record and the g_fullscreen global. Because the host
 * flags are process-wide, the fixture clears them before and after each test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "fakes/host/fake_host_neighbours.h"
#include "host/game_mode.h"
#include "host/test_support.h"
#include "platform/temp_dir.h"

namespace {

TEST(GameMode, DetectionRules) {
    struct Case {
        PsxGameModeEnv env;
        int want;
        const char* label;
    };
    // The rows pin the precedence. A last field of 0 or 1 wins outright, and -1 passes on to the
    // first string, where "0" means off but "00" and "yes" mean on. In row three that "0" beats
    // three session hints. An empty first string counts as unset, so row six goes on to the
    // desktop name.
    const Case cases[] = {
        {{nullptr, "gamescope", nullptr, nullptr, 0}, 0, "--no-game-mode"},
        {{"0", nullptr, nullptr, nullptr, 1}, 1, "--game-mode"},
        {{"0", "gamescope", "gamescope-0", "1", -1}, 0, "PSX_GAME_MODE"},
        {{"00", nullptr, nullptr, nullptr, -1}, 1, "PSX_GAME_MODE"},
        {{"yes", nullptr, nullptr, nullptr, -1}, 1, "PSX_GAME_MODE"},
        {{"", "gamescope", nullptr, nullptr, -1}, 1, "gamescope session"},
        {{"", "KDE", nullptr, nullptr, -1}, 0, "desktop"},
        {{nullptr, "KDE:gamescope", nullptr, nullptr, -1}, 1, "gamescope session"},
        {{nullptr, "GameScope", nullptr, nullptr, -1}, 0, "desktop"},
        {{nullptr, nullptr, "gamescope-0", nullptr, -1}, 1, "gamescope session"},
        {{nullptr, nullptr, "", "1", -1}, 1, "Steam gamepad session"},
        {{nullptr, nullptr, nullptr, "true", -1}, 0, "desktop"},
        {{nullptr, nullptr, nullptr, "10", -1}, 0, "desktop"},
    };
    for (const Case& c : cases) {
        // Starts null for each row, so a label left from the previous row cannot satisfy the
        // check.
        const char* label = nullptr;
        EXPECT_EQ(psx_game_mode_detect(&c.env, &label), c.want) << c.label;
        EXPECT_STREQ(label, c.label);
        EXPECT_EQ(psx_game_mode_detect(&c.env, nullptr), c.want);
    }
    const char* label = nullptr;
    EXPECT_EQ(psx_game_mode_detect(nullptr, &label), 0);
    EXPECT_STREQ(label, "no environment");
}

class GameModeApply : public testing::Test {
  protected:
    ScopedEnv env_ = clean_startup_env();
    void SetUp() override {
        reset_host_flags();
        fake_host_neighbours_reset();
    }
    void TearDown() override { reset_host_flags(); }
    std::string apply(HostStartupOptions* o, int verdict) {
        testing::internal::CaptureStdout();
        host_game_mode_apply(o, verdict, "gamescope session");
        // Text still in the stdio buffer would miss the capture, so it is flushed before the
        // capture ends.
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(GameModeApply, KnownDiscGoesFullscreenWithoutLauncher) {
    HostStartupOptions o;
    o.disc_path = "game.cue";
    EXPECT_EQ(apply(&o, 1), "quelvaron: game mode (gamescope session): fullscreen, no launcher\n");
    EXPECT_TRUE(o.no_launcher);
    EXPECT_EQ(g_fullscreen, 1);
}

TEST_F(GameModeApply, RememberedDiscCountsOnlyWhenItExists) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    HostStartupOptions o;
    o.remembered_disc = dir.file("gone.cue");
    // The remembered path names no file yet, so the launcher comes first and g_fullscreen stays 0
    // even though the line mentions fullscreen.
    EXPECT_EQ(apply(&o, 1),
              "quelvaron: game mode (gamescope session): fullscreen, launcher first (no disc set up yet)\n");
    EXPECT_FALSE(o.no_launcher);
    EXPECT_EQ(g_fullscreen, 0);
    // The temporary stream closes at the end of this statement, so the file exists before the next
    // apply.
    std::ofstream(dir.file("here.cue")) << "x";
    o.remembered_disc = dir.file("here.cue");
    EXPECT_EQ(apply(&o, 1), "quelvaron: game mode (gamescope session): fullscreen, no launcher\n");
}

TEST_F(GameModeApply, RequestedLauncherStaysAndEarlierNoLauncherForcesFullscreen) {
    HostStartupOptions o;
    o.disc_path = "game.cue";
    o.launcher_requested = true;
    EXPECT_NE(apply(&o, 1).find("launcher first"), std::string::npos);
    EXPECT_FALSE(o.no_launcher);

    HostStartupOptions off;
    off.no_launcher = true;  // --no-launcher with no disc known
    EXPECT_NE(apply(&off, 1).find("no launcher"), std::string::npos);
    EXPECT_EQ(g_fullscreen, 1);
}

TEST_F(GameModeApply, HeadlessHiddenOrDesktopChangeNothing) {
    HostStartupOptions o;
    o.disc_path = "game.cue";
    EXPECT_EQ(apply(&o, 0), "");
    g_headless = 1;
    EXPECT_EQ(apply(&o, 1), "");
    g_headless = 0;
    g_hidden_window = 1;
    EXPECT_EQ(apply(&o, 1), "");
    EXPECT_FALSE(o.no_launcher);
    EXPECT_EQ(g_fullscreen, 0);
}

}  // namespace
