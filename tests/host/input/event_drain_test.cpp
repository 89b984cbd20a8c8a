// Keyboard hotkeys and gamepad events as the frame's drain handles them.
#include <SDL3/SDL.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "host/frame/frame_neighbours.h"
#include "host/frame/on_screen_display.h"
#include "host/frame/software_present.h"
#include "host/input/device_assignment.h"
#include "host/input/event_drain.h"
#include "host/input/host_keymap.h"
#include "host/video/window_services.h"
#include "platform/temp_dir.h"
#include "virtual_pad.h"

extern "C" int32_t s_window_fullscreen;
int g_test_netplay = 0;

namespace {

class EventDrain : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
        host_osd_reset_for_tests();
        for (PlayerInput& p : g_players) p = PlayerInput{};
    }
    void TearDown() override {
        close_player(&g_players[0]);
        close_player(&g_players[1]);
        host_keymap_load(nullptr);
        g_test_netplay = 0;
        SDL_Quit();
    }
    void keymap(const std::string& lines) {
        std::ofstream(dir_.file("config.ini")) << "[KeyMap]\n" << lines;
        host_keymap_load(dir_.file("config.ini").c_str());
    }
    static bool press(SDL_Keycode key, bool repeat = false, uint32_t mods = 0) {
        return host_key_dispatch(key, SDL_GetScancodeFromKey(key, nullptr), mods, repeat);
    }
    TempDir dir_;
};

TEST_F(EventDrain, VolumeRepeatsAndFullscreenOnce) {
    keymap("VolumeUp = F9\nFullscreen = F11\n");
    const int32_t v = host_volume_get();
    press(SDLK_F9);
    press(SDLK_F9, true);
    EXPECT_EQ(host_volume_get(), v + 10 > 100 ? 100 : v + 10);
    // Without a window the change fails and says so.
    psx_window_fullscreen_init();
    press(SDLK_F11);
    EXPECT_STREQ(host_osd_toast(), "Fullscreen change failed");
    EXPECT_EQ(s_window_fullscreen, 0);
    sdl_window = SDL_CreateWindow("drain", 640, 480, SDL_WINDOW_RESIZABLE);
    ASSERT_NE(sdl_window, nullptr);
    press(SDLK_F11);
    EXPECT_STREQ(host_osd_toast(), "Fullscreen");
    EXPECT_EQ(s_window_fullscreen, 1);
    host_osd_reset_for_tests();
    press(SDLK_F11, true);
    EXPECT_EQ(host_osd_toast(), nullptr);
    press(SDLK_F11);
    EXPECT_STREQ(host_osd_toast(), "Windowed");
    SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
}

TEST_F(EventDrain, ConflictingBindingsDoNeither) {
    keymap("RuntimeMenu = F5\nQuickSave = F5\nQuickLoad = F6\n");
    EXPECT_TRUE(press(SDLK_F5));
    EXPECT_STREQ(host_osd_toast(), "Hotkey conflict: change the menu or quick-state binding in Settings");
    host_osd_reset_for_tests();
    keymap("QuickSave = J\nQuickLoad = J\n");
    press(SDLK_J);
    EXPECT_STREQ(host_osd_toast(), "Quick save/load bindings conflict");
}

TEST_F(EventDrain, EscapeInNetplayEndsTheDrainAndCtrlCChangesDisc) {
    g_test_netplay = 1;
    EXPECT_FALSE(press(SDLK_ESCAPE));
    EXPECT_FALSE(press(SDLK_ESCAPE, true));
    g_test_netplay = 0;
    EXPECT_TRUE(press(SDLK_C, false, SDL_KMOD_LCTRL));
    const std::string shown = host_osd_toast() ? host_osd_toast() : "";
    EXPECT_TRUE(shown == "CD reinsert" || shown == "Disc changes are unavailable in this game mode.") << shown;
}

TEST_F(EventDrain, UnpluggingAPlayersPadRefreshesAndAnUnusedPadChangesNothing) {
    set_player_device(&g_players[0], "gamepad", 1);
    testing::internal::CaptureStdout();
    const SDL_JoystickID a = attach_virtual_pad("Pad A");
    EXPECT_TRUE(drain_host_events());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("quelvaron runtime: opened controller for slot 1"), std::string::npos);
    EXPECT_EQ(g_players[0].instance, static_cast<int32_t>(a));
    const SDL_JoystickID b = attach_virtual_pad("Pad B");
    EXPECT_TRUE(drain_host_events());
    SDL_DetachVirtualJoystick(b);
    EXPECT_TRUE(drain_host_events());
    EXPECT_EQ(g_players[0].instance, static_cast<int32_t>(a));
    SDL_DetachVirtualJoystick(a);
    EXPECT_TRUE(drain_host_events());
    EXPECT_EQ(g_players[0].gamepad, nullptr);
}

}  // namespace
