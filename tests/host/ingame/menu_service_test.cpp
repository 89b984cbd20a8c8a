/*
 * Runs host_pause_service() against a fake host and a fake menu provider and checks what one
 * service pass does with waiting requests. A test stores a request in one of the g_ovl atomics or
 * posts it through g_menu_host, runs a pass, then reads the effect from fake_ingame_host(), the
 * host's globals or stdout. All of this state is global and outlives a test, so the fixture resets
 * it before the body runs and takes the provider away afterwards.
 */
#include "host/ingame/menu_service.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "config/user_settings.h"
#include "fakes/host/fake_ingame_host.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/present_cadence.h"
#include "host/host_defaults.h"
#include "host/ingame/host_pause.h"
#include "host/ingame/ingame_menu.h"
#include "host/ingame/menu_host.h"
#include "host/input/pad_sampling.h"
#include "host/process_state/process_state.h"
#include "host/session/netplay_admission.h"
#include "host/session/session_end_neighbours.h"
#include "host/session/session_rematch.h"

namespace fs = std::filesystem;

// The __wrap_ prefix is the linker's --wrap convention, so calls to
// psx_crash_trace_set_exit_origin land here. The origin is printed to stderr because the exit
// tests at the end match their patterns against stderr.
extern "C" void __wrap_psx_crash_trace_set_exit_origin(const char* origin) {
    std::fprintf(stderr, "exit origin %s\n", origin ? origin : "");
}

namespace {

class MenuService : public ::testing::Test {
protected:
    void SetUp() override {
        fake_ingame_host_reset();
        fake_provider_reset();
        g_ovl = &fake_provider().record;
        g_ovl_on = true;
        g_ovl_pause_held = false;
        g_ovl_launch_to_start = 0;
        g_ovl_frontend_from_local = 0;
        g_netplay_from_lobby = 0;
        s_window_fullscreen = 0;
        g_overlay_settings_path.clear();
        g_controller_ports_swapped = 0;
    }
    // The pause depth is a count kept outside the fixture. A test that ends with the menu open
    // would leave the next one paused, so the count is popped down to zero, however many pushes
    // remain.
    void TearDown() override {
        g_ovl_on = false;
        g_ovl = nullptr;
        while (psx_host_pause_depth() > 0) psx_host_pause_pop();
        g_overlay_settings_path.clear();
    }
    static std::string service_output() {
        ::testing::internal::CaptureStdout();
        host_pause_service();
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(MenuService, NothingWhileNotAttached) {
    g_ovl_on = false;
    // The request must still read 2 after the pass. A request that was taken reads 0, as the next
    // test shows.
    g_ovl_sess_scale.store(2);
    host_pause_service();
    EXPECT_EQ(g_ovl_sess_scale.load(), 2);
}

TEST_F(MenuService, WindowScaleFollowsTheDisplayAspect) {
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    // Scale 3 gives 960 x 720, which is 3 times 320 x 240 and keeps the 4:3 set above.
    g_ovl_sess_scale.store(3);
    host_pause_service();
    ASSERT_EQ(fake_ingame_host().window_sizes.size(), 1u);
    EXPECT_EQ(fake_ingame_host().window_sizes[0], std::make_pair(960, 720));
    EXPECT_EQ(g_video_win_w, 960);
    // In fullscreen the request is used up without a resize, so the list of window sizes keeps its
    // single entry.
    s_window_fullscreen = 1;
    g_ovl_sess_scale.store(2);
    host_pause_service();
    EXPECT_EQ(fake_ingame_host().window_sizes.size(), 1u);
    EXPECT_EQ(g_ovl_sess_scale.load(), 0);  // taken all the same
}

TEST_F(MenuService, PortRequestOnlyToggleOnChange) {
    // The request carries the wanted state, not a flip: 0 leaves the ports unswapped, the first 1
    // swaps them, and a second 1 must not swap them back.
    g_ovl_sess_port.store(0);
    host_pause_service();
    EXPECT_EQ(g_controller_ports_swapped, 0);
    g_ovl_sess_port.store(1);
    host_pause_service();
    EXPECT_EQ(g_controller_ports_swapped, 1);
    g_ovl_sess_port.store(1);
    host_pause_service();
    EXPECT_EQ(g_controller_ports_swapped, 1);
}

TEST_F(MenuService, LookRequestsAreStoredInSettings) {
    // The process id in the directory name keeps test runs that overlap out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("menu_service_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    g_overlay_settings_path = dir / "settings.toml";
    // Both requests are waiting when the pass runs. The value 2 reaches the live globals as a
    // number and the settings file as a name, "fxaa_hq" or "fine".
    g_ovl_sess_aa.store(2);
    g_ovl_sess_dither.store(2);
    host_pause_service();
    QuelvaronV4::UserSettings s = QuelvaronV4::load_user_settings(g_overlay_settings_path);
    EXPECT_EQ(s.extra["video.antialiasing_mode"], "fxaa_hq");
    EXPECT_EQ(s.extra["video.dithering"], "fine");
    EXPECT_EQ(g_video_post_aa, 2);
    EXPECT_EQ(g_video_dithering, 2);
    // With the file gone, whatever is loaded next must have been written by the vsync pass.
    fs::remove(g_overlay_settings_path);
    g_ovl_sess_vsync.store(0);  // a vsync-only request still writes the file
    host_pause_service();
    s = QuelvaronV4::load_user_settings(g_overlay_settings_path);
    EXPECT_TRUE(s.has_vsync);
    EXPECT_EQ(s.vsync, 0);
    // The loader turns the setting back into the number 0, so the raw text is searched too, to
    // check the word stored on disk.
    std::ifstream in(g_overlay_settings_path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("immediate"), std::string::npos) << text.str();
    fs::remove_all(dir);
}

TEST_F(MenuService, DiscChangesReportAndReopen) {
    // A result of 4 from the fake stands for a failed change: the service shows a message for 5000
    // and opens the menu again so that another disc can be chosen.
    fake_ingame_host().cycle_result = 4;
    g_ovl_disc_req.store(2);
    EXPECT_EQ(service_output(), "quelvaron: in-game menu disc 2 -> 4\n");
    FakeIngameHost& h = fake_ingame_host();
    ASSERT_EQ(h.osd.size(), 1u);
    EXPECT_EQ(h.osd[0], std::make_pair(std::string("Disc unavailable. Check files and choose again."), 5000));
    EXPECT_EQ(h.cycles[0], std::make_pair(2, 1));
    EXPECT_EQ(fake_provider().open, 1);
    h.osd.clear();
    // Reinserting goes through the same cycle call with disc 0. The result is still 4 here, which
    // now gives the game mode message; the next pass gets 0 and reports success.
    g_ovl_sess_reinsert.store(1);
    host_pause_service();
    h.cycle_result = 0;
    g_ovl_sess_reinsert.store(1);
    host_pause_service();
    ASSERT_EQ(h.osd.size(), 2u);
    EXPECT_EQ(h.osd[0], std::make_pair(std::string("Disc changes are unavailable in this game mode."), 1800));
    EXPECT_EQ(h.osd[1], std::make_pair(std::string("Current disc reinserted"), 1800));
    EXPECT_EQ(h.cycles.back(), std::make_pair(0, 1));
}

TEST_F(MenuService, PauseFollowsTheOpenMenu) {
    // The wish to pause is posted once, while the menu is closed. It is kept, and takes effect in
    // the first pass that finds the menu open.
    g_menu_host.set_paused(1);
    host_pause_service();  // closed: no pause
    EXPECT_EQ(psx_host_pause_depth(), 0);
    fake_provider().open = 1;
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "overlay");
    EXPECT_TRUE(g_ovl_pause_held);
    EXPECT_EQ(psx_host_ui_capture_active(), 1);
    // A second pass with the menu still open must not push again. A depth of 2 would survive the
    // single pop made on closing.
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 1);
    fake_provider().open = 0;
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(psx_host_ui_capture_active(), 0);
}

TEST_F(MenuService, PostsAreAppliedOnceInOrder) {
    mh_refresh_snapshot();
    PsxHostVideoSettings a{}, b{};
    g_menu_host.video_get(&a);
    b = a;
    a.fullscreen = 1;
    b.fullscreen = 2;
    g_menu_host.video_apply(&a);
    // Two video posts before one pass collapse into the latest, so fullscreen 2 is applied and 1
    // never reaches the host.
    g_menu_host.video_apply(&b);
    fake_ingame_host().host_only = 1;
    // A null option switches the feature itself, with "true" becoming "on". A named option is
    // stored and then also sent live. One save follows both posts.
    g_menu_host.mod_set("pkg", "feat", nullptr, "true");
    g_menu_host.mod_set("pkg", "feat", "opt", "v");
    host_pause_service();
    // The second pass finds nothing left to apply; a post that stayed queued would show up twice
    // below.
    host_pause_service();
    FakeIngameHost& h = fake_ingame_host();
    ASSERT_EQ(h.video_applied.size(), 1u);
    EXPECT_EQ(h.video_applied[0].fullscreen, 2);
    EXPECT_EQ(h.mod_calls, (std::vector<std::string>{"enable pkg feat on", "set_option pkg feat opt=v",
                                                     "live pkg feat opt=v", "save"}));
}

TEST_F(MenuService, LauncherRequestDuringNetplayGoesThroughTheSoftExit) {
    fake_ingame_host().netplay = 1;
    g_menu_host.request_exit(1);
    EXPECT_EQ(service_output(), "");
    EXPECT_EQ(fake_ingame_host().soft_exits, std::vector<std::string>{"menu_to_frontend"});
    EXPECT_EQ(fake_ingame_host().return_to_lobby, 0);
}

TEST_F(MenuService, PendingLobbyStartReturnsToTheFrontend) {
    FakeIngameHost& h = fake_ingame_host();
    // A pending match leads back to the frontend without any request_exit.
    // g_ovl_frontend_from_local stays 0 in this case and becomes 1 for the menu's own request
    // further down.
    h.launch_pending = 1;
    EXPECT_EQ(service_output(), "quelvaron: in-game menu -> frontend loop (lobby match)\n");
    EXPECT_EQ(g_ovl_launch_to_start, 1);
    EXPECT_EQ(g_ovl_frontend_from_local, 0);
    EXPECT_EQ(g_netplay_from_lobby, 1);
    EXPECT_EQ(h.return_to_lobby, 1);
    const int asked = h.lobby_asked;
    host_pause_service();  // launch_to_start set: the lobby is left alone
    EXPECT_EQ(h.lobby_asked, asked);
    EXPECT_EQ(h.lobby_pumped, 0);
    g_ovl_launch_to_start = 0;
    h.launch_pending = 0;
    host_pause_service();
    EXPECT_EQ(h.lobby_pumped, 1);
    g_menu_host.request_exit(1);
    EXPECT_EQ(service_output(), "quelvaron: in-game menu -> frontend loop\n");
    EXPECT_EQ(g_ovl_frontend_from_local, 1);
    EXPECT_EQ(g_ovl_launch_to_start, 0);
}

TEST_F(MenuService, QuitEndsTheProcessWithItsOrigin) {
    g_menu_host.request_exit(0);
    // EXPECT_EXIT runs the pass in a child process, so the exit ends the child and the test itself
    // goes on.
    EXPECT_EXIT(host_pause_service(), ::testing::ExitedWithCode(0), "exit origin menu_quit");
}

TEST_F(MenuService, FailedRelaunchExitsWithOne) {
    g_main_argc = 0;  // nothing to start with
    g_menu_host.request_exit(2);
    // The origin is printed before the relaunch is tried, and (.|\n)* allows other output between
    // the two messages. A relaunch that fails ends with code 1, where a plain quit ends with 0.
    EXPECT_EXIT(host_pause_service(), ::testing::ExitedWithCode(1),
                "exit origin menu_relaunch\n(.|\n)*quelvaron: relaunch failed \\(Invalid argument\\)");
}

}  // namespace
