// The game information the launcher gets, the in-game menu's launcher
// records, the input source numbers and the host shortcut defaults.
#include "host/handoff/launcher_game_info.h"

#include <cstring>
#include <mutex>

#include "handoff_fixture.h"
#include "host/frame/present_cadence.h"
#include "host/handoff/handoff_neighbours.h"
#include "host/host_defaults.h"
#include "host/input/device_assignment.h"
#include "host/input/input_config.h"
#include "host/video/internal_resolution.h"
#include "launcher_fakes.h"
#include "netplay/frontend/np_callbacks.h"
#include "setup/bios_verify.h"
#include "setup/disc/disc_verify.h"

namespace {

using QuelvaronV4::launcher_device_from_source;
using QuelvaronV4::launcher_source_from_device;

// Adds an empty game record and mod table to the program folder. The base set-up runs first and
// the base tear-down last, so the folder exists for as long as this class works with it.
class LauncherGameInfo : public ProgramFolder {
  protected:
    DorvikLauncherCGameInfo info_{};
    DorvikLauncherCModProvider mods_{};

    void SetUp() override {
        ProgramFolder::SetUp();
        scripted_launcher_reset();
        // The shortcut test sets this global to 5, so each test starts again from -1.
        g_title_direct_button = -1;
    }
    void TearDown() override {
        scripted_launcher_reset();
        // Filling a record for two players switches this on as a side effect, and the in-game
        // menu's record reads it, so it must not leak into the next test.
        g_lnch_netplay_available = false;
        ProgramFolder::TearDown();
    }
    void fill(int32_t players, int32_t vulkan) {
        // Cleared before every fill, so a field the filler leaves alone reads as zero or null
        // instead of keeping the value of an earlier call.
        std::memset(&info_, 0, sizeof info_);
        ae_fill_psx_launcher_game_info(&info_, "Game", "", players, vulkan, 0, 1, 2, nullptr, 0, 0);
    }
};

TEST_F(LauncherGameInfo, PlayStationProfileAndOffers) {
    fill(1, 1);
    EXPECT_STREQ(info_.system_name, "PLAYSTATION");
    EXPECT_STREQ(info_.system_id, "psx");
    EXPECT_STREQ(info_.media_noun, "Disc");
    EXPECT_STREQ(info_.title, "Game");
    EXPECT_EQ(info_.region_text, nullptr) << "empty texts are handed over as none";
    EXPECT_EQ(info_.player_count, 1);
    EXPECT_EQ(info_.aspect_offers, 7);
    EXPECT_EQ(info_.offers_analog, 1);
    EXPECT_EQ(info_.default_pad_mode, 2);
    EXPECT_EQ(info_.hide_player_tabs, 1);
    ASSERT_EQ(info_.renderer_label_count, 3);
    EXPECT_STREQ(info_.renderer_labels[0], "Software");
    EXPECT_STREQ(info_.renderer_labels[1], "OpenGL (Recommended)");
    EXPECT_STREQ(info_.renderer_labels[2], "Vulkan");
    EXPECT_EQ(info_.netplay_available, 0) << "one player";
    EXPECT_EQ(info_.netplay, nullptr);
    EXPECT_EQ(info_.fast_forward_min, 10);
    EXPECT_EQ(info_.fast_forward_max, 50);
    EXPECT_EQ(info_.fast_forward_scale, 10);
    EXPECT_EQ(info_.verify_disc, &ae_disc_verify);
    EXPECT_EQ(info_.verify_bios, &ae_bios_verify);
    EXPECT_EQ(info_.inspect_memcard, &ae_memcard_inspect);
    EXPECT_EQ(info_.offers_vsync, 1);
    EXPECT_EQ(info_.offers_record_replay, 1);
    EXPECT_EQ(info_.offers_render_pipeline, 1);
    ASSERT_EQ(info_.assist_shortcut_count, 4);
    EXPECT_STREQ(info_.assist_shortcut_labels[3], "Fast-forward toggle");

    // Two players is the one count here that gets netplay; one and three do not. Without Vulkan
    // the third renderer label goes away.
    fill(2, 0);
    EXPECT_EQ(info_.renderer_label_count, 2);
    EXPECT_EQ(info_.netplay_available, 1);
    EXPECT_EQ(info_.netplay, &g_lnch_netplay_callbacks);
    EXPECT_TRUE(g_lnch_netplay_available);
    fill(3, 0);
    EXPECT_EQ(info_.netplay_available, 0) << "three players";
    EXPECT_EQ(info_.netplay, nullptr);
    EXPECT_FALSE(g_lnch_netplay_available);
}

// The runtime settings pages ride on the mod runtime's table when it offers
// feature pages.
TEST_F(LauncherGameInfo, ModProviderCarriesTheRuntimePages) {
    fill(1, 0);
    EXPECT_EQ(info_.mods, nullptr);
    // These stubs report no features of their own, so the count of 3 checked below comes entirely
    // from the runtime pages.
    mods_.feature_count = [](void*) -> int32_t { return 0; };
    mods_.feature_get = [](void*, int32_t, DorvikLauncherCModFeature*) -> int32_t { return 0; };
    mods_.feature_option_get = [](void*, const char*, const char*, int32_t, DorvikLauncherCModOption*) -> int32_t {
        return 0;
    };
    mods_.feature_enable = [](void*, const char*, const char*, int32_t) -> int32_t { return 0; };
    mods_.feature_set_option = [](void*, const char*, const char*, const char*, const char*) -> int32_t {
        return 0;
    };
    scripted_launcher().mods = &mods_;
    fill(1, 0);
    ASSERT_NE(info_.mods, nullptr);
    // The callbacks take the table's own user pointer as their first argument, so it has to come
    // from the same table as the function.
    EXPECT_EQ(info_.mods->feature_count(info_.mods->user), 3);

    DorvikLauncherCGameInfo menu{};
    g_ovl_name = "Menu Game";
    mh_launcher_game_info(&menu);
    // The menu must get the very table the launcher got, so pointers are compared, not contents.
    EXPECT_EQ(menu.mods, info_.mods);
    // A null record must be accepted; returning at all is the check.
    mh_launcher_game_info(nullptr);
}

TEST_F(LauncherGameInfo, InGameMenuRecord) {
    g_ovl_name = "Menu Game";
    g_ovl_config = "/x/config.ini";
    g_ovl_keybinds = "/x/keybinds.ini";
    DorvikLauncherCGameInfo menu{};
    mh_launcher_game_info(&menu);
    EXPECT_STREQ(menu.title, "Menu Game");
    EXPECT_STREQ(menu.system_id, "psx");
    EXPECT_EQ(menu.player_count, 2);
    ASSERT_EQ(menu.renderer_label_count, 2);
    EXPECT_STREQ(menu.renderer_labels[1], "OpenGL");
    EXPECT_EQ(menu.offers_vsync, 0);
    EXPECT_EQ(menu.offers_render_pipeline, 1);
    EXPECT_STREQ(menu.settings_file_path, "/x/config.ini");
    EXPECT_STREQ(menu.keybinds_path, "/x/keybinds.ini");
    // The record reports two players, yet netplay stays null: here the global flag decides, not
    // the player count. Once the flag is set, the next fill supplies the callbacks.
    EXPECT_EQ(menu.netplay, nullptr);
    g_lnch_netplay_available = true;
    mh_launcher_game_info(&menu);
    EXPECT_EQ(menu.netplay_available, 1);
    EXPECT_EQ(menu.netplay, &g_lnch_netplay_callbacks);
}

TEST_F(LauncherGameInfo, HostShortcutDefaults) {
    // Index 2 with button 5 fills the third pad entry, and direct comes back one higher, as 3,
    // which leaves 0 for none. The single-button entries fit 1000 plus 1 shifted left by the
    // button: 1000 + 32 = 1032 for button 5, and 1000 + 8 = 1008 for button 3 further down.
    const LauncherShortcutDefaults ff = launcher_shortcut_defaults(2, 5, true);
    EXPECT_TRUE(ff.handed);
    const int32_t want[4] = {1272, 2040, 1032, 0};
    EXPECT_EQ(std::memcmp(ff.pad, want, sizeof want), 0);
    EXPECT_EQ(ff.direct, 3);
    // With both kinds of shortcut off, the defaults are still handed over, as zeros that say no
    // shortcut.
    const LauncherShortcutDefaults off = launcher_shortcut_defaults(-1, 5, false);
    EXPECT_TRUE(off.handed);
    for (int32_t code : off.pad) EXPECT_EQ(code, 0);
    EXPECT_EQ(off.direct, 0);
    const LauncherShortcutDefaults direct_only = launcher_shortcut_defaults(0, 3, false);
    EXPECT_EQ(direct_only.pad[0], 1008);
    EXPECT_EQ(direct_only.pad[1], 0);
    // The select shortcuts without a direct one are not handed over, unlike the case where both
    // are off.
    EXPECT_FALSE(launcher_shortcut_defaults(-1, 5, true).handed);

    // In the record: the tables only when handed over; key defaults zeros.
    g_title_select_shortcuts = 1;
    g_title_direct_shortcut = -1;
    fill(1, 0);
    EXPECT_EQ(info_.assist_pad_defaults, nullptr);
    EXPECT_EQ(info_.assist_key_defaults, nullptr);
    // The same index and button as the first call above, so the same four codes are expected in
    // the record.
    g_title_direct_shortcut = 2;
    g_title_direct_button = 5;
    // The record is built from the globals at fill time, so it has to be filled again after they
    // change.
    fill(1, 0);
    ASSERT_NE(info_.assist_pad_defaults, nullptr);
    EXPECT_EQ(std::memcmp(info_.assist_pad_defaults, want, sizeof want), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(info_.assist_key_defaults[i], 0);
    EXPECT_EQ(info_.direct_shortcut, 3);
}

TEST_F(LauncherGameInfo, InputSourcesAndDeviceNames) {
    struct ToSource {
        const char* name;
        bool mouse;
        bool guncon;
        int32_t source;
    };
    // Names are trimmed and compared without regard to case. An empty name or "none" gives 0, and
    // an unknown name gives 2, the gamepad. A mouse or guncon that is not offered gives 0 and does
    // not fall through to the gamepad.
    const ToSource to_source[] = {{"", true, true, 0},          {" none ", true, true, 0},
                                  {"Keyboard", true, true, 1},  {" Mouse ", true, true, 3},
                                  {" Mouse ", false, true, 0},  {"GUNCON", true, true, 4},
                                  {"guncon", true, false, 0},   {"Pad X", true, true, 2}};
    for (const ToSource& c : to_source)
        EXPECT_EQ(launcher_source_from_device(c.name, c.mouse, c.guncon), c.source) << c.name;
    struct ToDevice {
        int32_t source;
        const char* name;
        bool mouse;
        bool guncon;
        const char* device;
    };
    // Source 2 keeps a real pad name, trimmed, but an empty or reserved name such as "keyboard"
    // becomes "gamepad". A saved device that is not offered survives the round trip: "guncon"
    // without the offer reads as source 0, and source 0 with that name gives "guncon" back. Source
    // 4 with the name "pad" has nothing to preserve and gives "none". The unlisted source 7 is
    // treated like a gamepad.
    const ToDevice to_device[] = {{2, "Pad X ", true, true, "Pad X"},    {2, "keyboard", true, true, "gamepad"},
                                  {2, "", true, true, "gamepad"},        {1, "Pad X", true, true, "keyboard"},
                                  {3, "", true, true, "mouse"},          {4, "", true, true, "guncon"},
                                  {3, "Mouse", false, true, "mouse"},    {0, " GunCon", true, false, "guncon"},
                                  {4, "pad", true, false, "none"},       {-1, "keyboard", true, true, "none"},
                                  {7, "Pad Y", true, true, "Pad Y"}};
    for (const ToDevice& c : to_device)
        EXPECT_EQ(launcher_device_from_source(c.source, c.name, c.mouse, c.guncon), c.device)
            << c.source << " " << c.name;
}

TEST_F(LauncherGameInfo, SidecarPathsBesideTheExecutable) {
    // Only the folder of the given program path matters; both files are expected beside it.
    ae_dui_set_sidecar_paths(argv0_.c_str());
    EXPECT_EQ(g_dui_keybinds_path, (dir_ / "keybinds.ini").string());
    EXPECT_EQ(g_dui_config_ini_path, (dir_ / "config.ini").string());
    fill(1, 0);
    EXPECT_STREQ(info_.keybinds_path, g_dui_keybinds_path.c_str());
    EXPECT_STREQ(info_.settings_file_path, g_dui_config_ini_path.c_str());
}

// The in-game menu's settings exchange: a posted record waits for the host
// pause service; a second post replaces the first.
// The video settings asked of the restart rule: the current ones with the
// record's fullscreen, renderer, threads and frame generation; a fullscreen
// game keeps its fullscreen mode.
TEST_F(LauncherGameInfo, InGameMenuVideoSettingsFromTheRecord) {
    struct Case {
        int32_t window;
        int32_t record;
        int32_t wanted;
    };
    // While the window is fullscreen, the record only says on or off: mode 2 with a record of 1
    // stays 2, and mode 1 with a record of 2 stays 1. From a window, the record's 1 is taken as it
    // is, and a record of 0 always leaves fullscreen.
    for (const Case& c : {Case{2, 1, 2}, Case{0, 1, 1}, Case{2, 0, 0}, Case{1, 2, 1}}) {
        s_window_fullscreen = c.window;
        DorvikLauncherCSettings r{};
        r.Fullscreen = c.record;
        r.RendererIndex = 2;
        // Any non-zero value should count as on; the 5 is expected to arrive as 1.
        r.RenderThread = 5;
        r.FrameGeneration = 1;
        mh_launcher_settings_apply(&r);
        EXPECT_EQ(scripted_launcher().wanted[0], c.wanted) << c.window << " " << c.record;
        // In the order the fake stores them: frame generation, renderer, render thread, present
        // thread. The last is 0 because the record leaves it unset.
        const int32_t rest[4] = {1, 2, 1, 0};
        EXPECT_EQ(std::memcmp(scripted_launcher().wanted + 1, rest, sizeof rest), 0);
    }
    // The window mode is process-wide, so it is put back to windowed for the tests that follow.
    s_window_fullscreen = 0;
}

TEST_F(LauncherGameInfo, InGameMenuSettingsExchange) {
    EXPECT_EQ(mh_launcher_settings_apply(nullptr), 0);
    mh_launcher_settings_get(nullptr);
    // Two different kinds, so that swapped players would show up in SourceP.
    g_players[0].kind = 3;
    g_players[1].kind = 2;
    DorvikLauncherCSettings got{};
    mh_launcher_settings_get(&got);
    PsxHostVideoSettings now{};
    psx_video_current(&now);
    EXPECT_EQ(got.Fullscreen, now.fullscreen);
    EXPECT_EQ(got.RendererIndex, now.renderer);
    EXPECT_EQ(got.SourceP[0], 3);
    EXPECT_EQ(got.SourceP[1], 2);
    EXPECT_EQ(got.PadModeP[0], 1);
    EXPECT_EQ(got.PadModeP[1], 1);
    g_players[0].kind = g_players[1].kind = 0;

    DorvikLauncherCSettings first{};
    first.Fullscreen = 1;
    first.RendererIndex = now.renderer;
    std::snprintf(first.PlayerName, sizeof first.PlayerName, "first");
    DorvikLauncherCSettings second = first;
    std::snprintf(second.PlayerName, sizeof second.PlayerName, "second");
    second.RecordReplay = 1;  // the last field of the first layout
    second.FastForwardMode = 1;
    // Other tests in this process post records too, so the flag is cleared to prove that these
    // posts set it.
    g_ovl_ls_pending = false;
    EXPECT_EQ(mh_launcher_settings_apply(&first), 0);
    // Set between the two posts, so the first returns 0 and the second 4, which shows that each
    // call asks the rule afresh.
    scripted_launcher().restart_bits = 4;
    EXPECT_EQ(mh_launcher_settings_apply(&second), 4) << "the restart rule's answer";
    // The posted record is shared state, so it is read under its mutex, taken only after the last
    // post.
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    EXPECT_TRUE(g_ovl_ls_pending);
    EXPECT_STREQ(g_ovl_ls_post.PlayerName, "second");
    EXPECT_EQ(g_ovl_ls_post.RecordReplay, 1);
    EXPECT_EQ(g_ovl_ls_post.FastForwardMode, 0) << "only the first layout's 11,188 bytes are copied";
    // Compares the whole first layout byte by byte, so a field in it that was dropped or altered
    // fails here even if it is not named above.
    EXPECT_EQ(std::memcmp(&g_ovl_ls_post, &second, 11188), 0);
}

}  // namespace
