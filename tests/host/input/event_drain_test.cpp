// Keyboard hotkeys and gamepad events as the frame's drain handles them,
// pad hotkey codes and synthetic debug input.
#include <SDL3/SDL.h>

#include <cstdlib>
#include <fstream>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/frame_telemetry.h"
#include "host/frame/software_present.h"
#include "host/frame/vblank_routine.h"
#include "host/input/debug_input.h"
#include "host/input/pad_shortcuts.h"
#include "platform/plat_env.h"
#include "runtime/devices/sio/sio_pad.h"
#include "host/frame/on_screen_display.h"
#include "host/frame/software_present.h"
#include "host/input/device_assignment.h"
#include "host/frame/present_cadence.h"
#include "host/input/event_drain.h"
#include "host/input/host_keymap.h"
#include "host/process_state/process_state.h"
#include "host/video/window_services.h"
#include "input_switches.h"
#include "platform/temp_dir.h"
#include "virtual_pad.h"

// Declared by hand, so the type here has to be kept equal to the definition's: with C linkage the
// linker has no type to check.
extern "C" int32_t s_window_fullscreen;
int g_test_netplay = 0;

namespace {

// Tests reach the hotkeys in two ways: press() calls host_key_dispatch directly, while attached
// pads and pushed events go through SDL's queue to drain_host_events. Many results are read from
// the on-screen toast, so SetUp clears it; a null toast then means that nothing was announced.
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
        // The unnamed stream is closed at the end of this statement, so the text is written out
        // before the load below reads it. Opening truncates the file: a second keymap() call in a
        // test replaces the earlier lines.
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
    // The first press and the key repeat add 10 together, with a ceiling of 100: 50 becomes 60,
    // and 95 becomes 100 and not 105.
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
    // With the toast cleared, null after the held key shows that a repeat does not toggle back to
    // windowed.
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
    // The clash is reported in place of running either action, and true lets the drain go on with
    // the next event.
    EXPECT_TRUE(press(SDLK_F5));
    EXPECT_STREQ(host_osd_toast(), "Hotkey conflict: change the menu or quick-state binding in Settings");
    host_osd_reset_for_tests();
    keymap("QuickSave = J\nQuickLoad = J\n");
    press(SDLK_J);
    EXPECT_STREQ(host_osd_toast(), "Quick save/load bindings conflict");
}

TEST_F(EventDrain, EscapeInNetplayEndsTheDrainAndCtrlCChangesDisc) {
    // Each Escape leaves netplay, a held one too.
    const int exits = g_input_switches.netplay_soft_exits;
    g_test_netplay = 1;
    EXPECT_FALSE(press(SDLK_ESCAPE));
    EXPECT_EQ(g_input_switches.netplay_soft_exits, exits + 1);
    EXPECT_FALSE(press(SDLK_ESCAPE, true));
    EXPECT_EQ(g_input_switches.netplay_soft_exits, exits + 2);
    g_test_netplay = 0;
    EXPECT_TRUE(press(SDLK_C, false, SDL_KMOD_LCTRL));
    const std::string shown = host_osd_toast() ? host_osd_toast() : "";
    // Which message appears depends on the game mode, so both count; the point is that Ctrl+C
    // reached the disc change.
    EXPECT_TRUE(shown == "CD reinsert" || shown == "Disc changes are unavailable in this game mode.") << shown;
}

TEST_F(EventDrain, UnpluggingAPlayersPadRefreshesAndAnUnusedPadChangesNothing) {
    set_player_device(&g_players[0], "gamepad", 1);
    testing::internal::CaptureStdout();
    const SDL_JoystickID a = attach_virtual_pad("Pad A");
    // Attaching only queues an SDL event, and the test does not call refresh_player_devices
    // itself, so the opened pad shows that the drain did the refresh.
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

// ---- pad hotkey codes, the FPS readout hotkey and synthetic debug input ----


namespace {

// A code above 1000 is a chord: the rest is a bit mask of SDL buttons, so 1001 is bit 0 (A) and
// 1016 = 1000 + 16 is bit 4 (Back). A small code n names button n - 1, so 7 is button 6, while 101
// is left X pushed right. An empty mask (1000) and code 0 do not count as held even with
// everything pressed.
TEST(PadHotkeyCodes, TableOfChords) {
    constexpr uint32_t kA = 1u << 0, kBack = 1u << 4, kStart = 1u << 6;
    const int16_t centred[6] = {};
    const int16_t right[6] = {16001};
    const int16_t just_short[6] = {16000};
    const int16_t full[6] = {32767, 32767, 32767, 32767, 32767, 32767};
    struct Case {
        int32_t code;
        uint32_t held;
        const int16_t* axes;
        bool direct, down;
    } const cases[] = {
        {7, kBack | kStart, centred, false, true},   // Back + start (SDL button 6)
        {7, kStart, centred, false, false},          // codes below 1000 need Back
        {101, kBack, right, false, true},            // Back + left X beyond 16000
        {101, kBack, just_short, false, false},
        {101, 0, right, false, false},
        {1016, kBack, centred, false, true},         // Back alone
        {1001, kA, centred, false, false},           // a one-button chord needs Back ...
        {1001, kA | kBack, centred, false, true},
        {1001, kA, centred, true, true},             // ... unless its direct shortcut is allowed
        {112, kBack, full, false, false},            // axis 6 reads 0
        {27, 0xFFFFFFFFu, centred, false, false},    // SDL button 26 does not exist
        {1000, 0xFFFFFFFFu, full, false, false},
        {0, 0xFFFFFFFFu, full, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pad_hotkey_code_held(c.code, c.held, c.axes, c.direct), c.down) << c.code << " " << c.held;
    }
}

TEST_F(EventDrain, RewindDirectShortcutNeedsRewindEnabled) {
    VirtualPad pad("Pad");
    g_players[0].kind = 2;
    g_players[0].gamepad = pad.gamepad();
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    // A bit mask by action: bit 0 lets action 0, rewind, fire without Back. Only A is pressed, so
    // code 1001 needs that permission, and the first two results differ by g_rewind_enabled alone.
    g_direct_shortcut_allowed = 1;
    g_rewind_enabled = 0;
    EXPECT_EQ(hotkey_shortcut_down(0, 1001), 0);
    g_rewind_enabled = 1;
    EXPECT_EQ(hotkey_shortcut_down(0, 1001), 1);
    EXPECT_EQ(hotkey_shortcut_down(1, 1001), 0);  // the save-state menu's bit is not set
    g_direct_shortcut_allowed = 0;
    // The player only borrowed the handle: pad goes out of scope before TearDown runs, and
    // close_player there must not be given a handle whose owner is gone.
    g_players[0].gamepad = nullptr;
}

TEST_F(EventDrain, DisplayPerfTogglesTheFpsReadout) {
    keymap("DisplayPerf = F2\n");
    // Unset first, then drop the cached environment, so that a value from the shell running the
    // tests cannot decide the readout's starting state.
    unsetenv("PSX_FPS_TELEMETRY");
    plat_env_reset_cache();
    frame_telemetry_reset_for_tests();
    press(SDLK_F2);
    EXPECT_STREQ(host_osd_toast(), "FPS readout on");
    press(SDLK_F2);
    EXPECT_STREQ(host_osd_toast(), "FPS readout off");
    frame_telemetry_reset_for_tests();
}

// Scanlines are drawn by the OpenGL presenter alone: the key switches them
// there and says so elsewhere, leaving the setting as it was.
TEST_F(EventDrain, ScanlinesKeySwitchesOnlyOnOpenGl) {
    keymap("Scanlines = F6\n");
    // The setting may start either way, so the expected texts are worked out from this value,
    // which is also put back at the end.
    const bool before = g_video_scanlines;
    g_gl_active = false;
    press(SDLK_F6);
    EXPECT_STREQ(host_osd_toast(), "Scanlines are not available on this renderer (OpenGL only)");
    EXPECT_EQ(g_video_scanlines, before);
    g_gl_active = true;
    press(SDLK_F6);
    EXPECT_STREQ(host_osd_toast(), before ? "Scanlines off" : "Scanlines on");
    EXPECT_NE(g_video_scanlines, before);
    g_gl_active = false;
    g_video_scanlines = before;
}

TEST_F(EventDrain, DebugInputReachesTheQueue) {
    // Return is bound to a setting with a visible effect, so the flip shows that the pushed key
    // went through the queue and the drain to the hotkey code.
    keymap("Scanlines = Return\n");
    EXPECT_EQ(psx_debug_push_host_key("NoSuchKey", 1, 0), 0);
    const bool before = g_video_scanlines;
    g_gl_active = true;
    EXPECT_EQ(psx_debug_push_host_key("Return", 1, 0), 1);
    EXPECT_TRUE(drain_host_events());
    EXPECT_NE(g_video_scanlines, before);
    g_gl_active = false;
    g_video_scanlines = before;

    EXPECT_EQ(psx_debug_push_host_mouse(10, 20, 0), 1);
    std::vector<uint32_t> types;
    SDL_Event e;
    // Polling here in place of the drain shows the raw order: one mouse push makes a move, a press
    // and a release. Other events waiting in the queue are passed over.
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_EVENT_MOUSE_MOTION || e.type == SDL_EVENT_MOUSE_BUTTON_DOWN ||
            e.type == SDL_EVENT_MOUSE_BUTTON_UP || e.type == SDL_EVENT_MOUSE_WHEEL)
            types.push_back(e.type);
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{SDL_EVENT_MOUSE_MOTION, SDL_EVENT_MOUSE_BUTTON_DOWN,
                                            SDL_EVENT_MOUSE_BUTTON_UP}));
    EXPECT_EQ(psx_debug_push_host_button("nosuchbutton", 1), 0);
    EXPECT_EQ(psx_debug_push_host_button("start", 1), 1);
}

// A stop signal reaches the main thread: with a window as a quit in its
// event queue, without one (headless) as a request the next frame takes,
// once. Netplay leaves softly instead of ending the process, so the tests
// see the quit taken.
TEST_F(EventDrain, StopRequestReachesTheMainThreadWithAndWithoutAWindow) {
    const int exits = g_input_switches.netplay_soft_exits;
    g_test_netplay = 1;
    EXPECT_TRUE(drain_stop_request());
    EXPECT_EQ(host_post_stop_request("signal_sigterm"), 1);
    // The request went into SDL's queue, so there is nothing for drain_stop_request to take;
    // drain_host_events finds the quit and answers false.
    EXPECT_TRUE(drain_stop_request());
    EXPECT_FALSE(drain_host_events());
    EXPECT_EQ(g_input_switches.netplay_soft_exits, exits + 1);

    g_headless = 1;
    EXPECT_EQ(host_post_stop_request("signal_sigint"), 1);
    SDL_Event e;
    bool queued = false;
    while (SDL_PollEvent(&e)) queued = queued || e.type == SDL_EVENT_QUIT;
    EXPECT_FALSE(queued);
    // False tells the caller to stop, and taking the request clears it, so the next call answers
    // true again.
    EXPECT_FALSE(drain_stop_request());
    EXPECT_EQ(g_input_switches.netplay_soft_exits, exits + 2);
    EXPECT_STREQ(host_quit_origin(), "signal_sigint");
    EXPECT_TRUE(drain_stop_request());
    // TearDown does not reset this flag; left at 1, it would send later stop requests down the
    // headless path.
    g_headless = 0;
}

TEST_F(EventDrain, MouseCaptureKeyFlipsTheWantedCapture) {
    host_keymap_load(nullptr);  // the default Ctrl+F10
    press(SDLK_F10, false, SDL_KMOD_LCTRL);
    EXPECT_EQ(host_osd_toast(), nullptr);  // no mouse player: nothing to capture
    g_players[1].kind = 3;
    // The wanted capture may start either way, so the expected texts are chosen from it. Two
    // presses flip it twice and end at the start value; the second uses right Ctrl, which matches
    // the same binding as left Ctrl.
    const uint8_t wanted = g_mouse_capture_wanted;
    press(SDLK_F10, false, SDL_KMOD_LCTRL);
    EXPECT_STREQ(host_osd_toast(), wanted ? "Mouse released (Ctrl+F10 captures)" : "Mouse captured (Ctrl+F10 releases)");
    press(SDLK_F10, false, SDL_KMOD_RCTRL);
    EXPECT_STREQ(host_osd_toast(), wanted ? "Mouse captured (Ctrl+F10 releases)" : "Mouse released (Ctrl+F10 captures)");
    EXPECT_EQ(g_mouse_capture_wanted, wanted);
}

TEST_F(EventDrain, ExtraButtonWithoutFocusDoesNothing) {
    VirtualPad pad("Pad");
    g_players[1].kind = 2;
    // Pad events name their pad by instance id, so this is enough to tie the press to player 2. No
    // gamepad handle is set.
    g_players[1].instance = static_cast<int32_t>(pad.id());
    sio_connect_pad(1);
    // A hidden window does not hold the keyboard focus, so the press must be ignored.
    sdl_window = SDL_CreateWindow("unfocused", 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(sdl_window, nullptr);
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    e.gbutton.which = pad.id();
    e.gbutton.button = SDL_GAMEPAD_BUTTON_MISC1;
    e.gbutton.down = true;
    ASSERT_TRUE(SDL_PushEvent(&e));
    EXPECT_TRUE(drain_host_events());
    EXPECT_EQ(host_osd_toast(), nullptr);
    SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
    // With no window the same press requests the mode switch.
    ASSERT_TRUE(SDL_PushEvent(&e));
    EXPECT_TRUE(drain_host_events());
    EXPECT_NE(host_osd_toast(), nullptr);
    g_players[1].instance = -1;
}

}  // namespace
