/*
 * Drives the in-game menu's setup, its event routing and the blocking pause and menu loops against
 * a fake host and a fake provider. Setup attaches the registered provider, or the built-in one if
 * there is none, and installs the hooks through which the tests send draws and key events. The
 * loops run on the test's own thread, so a test gets control back through the fake sleep, or
 * through the fake debug poll, and ends the loop from there. The fixture resets the globals, the
 * keymap and the cached environment around each test, because they are shared by the whole
 * process.
 */
#include "host/ingame/ingame_menu.h"

#include <SDL3/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/host/fake_ingame_host.h"
#include "host/audio/host_audio.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/present_cadence.h"
#include "host/frame/vblank_routine.h"
#include "host/host_paths.h"
#include "host/ingame/host_hooks.h"
#include "host/ingame/host_pause.h"
#include "host/ingame/menu_host.h"
#include "host/input/device_assignment.h"
#include "host/input/host_keymap.h"
#include "host/menu/disc_menu.h"
#include "host/process_state/process_state.h"
#include "host/savestate/savestate_menu.h"
#include "platform/plat_env.h"

namespace fs = std::filesystem;

namespace {

// The clock stands still, since test_sleep does not advance it, so deadlines computed from it can
// be compared exactly.
uint64_t s_now = 5000;
std::vector<uint32_t> s_sleeps;
// Runs inside each fake sleep. A test that enters a loop must set it, or otherwise end the loop,
// because nothing else would stop it.
void (*s_on_sleep)() = nullptr;

uint64_t test_clock() {
    return s_now;
}
void test_sleep(uint32_t ms) {
    s_sleeps.push_back(ms);
    if (s_on_sleep) s_on_sleep();
}

// Builds a zeroed key-down event; a press held down by the user differs from a fresh one in the
// repeat flag alone.
SDL_Event key(SDL_Keycode k, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = k;
    e.key.mod = mod;
    e.key.repeat = repeat;
    e.key.down = true;
    return e;
}

// Writes the lines under a [KeyMap] section, loads them and deletes the file. The process id in
// the name keeps test processes running side by side from overwriting each other's file.
void load_keymap(const std::string& lines) {
    const fs::path p = fs::temp_directory_path() / ("ingame_keymap_" + std::to_string(::getpid()) + ".ini");
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // load reads it.
    std::ofstream(p) << "[KeyMap]\n" << lines;
    host_keymap_load(p.string().c_str());
    fs::remove(p);
}

// Gives each test an active GL flag, no headless mode, no provider and the fake clock; tests then
// change the one condition they are about.
class IngameMenu : public ::testing::Test {
protected:
    void SetUp() override {
        fake_ingame_host_reset();
        fake_provider_reset();
        g_gl_active = true;
        g_headless = 0;
        unsetenv("PSX_OVERLAY");
        // Environment values are cached, so a change to PSX_OVERLAY must be followed by this reset
        // to be seen.
        plat_env_reset_cache();
        psx_menu_set_provider(nullptr);
        savestate_menu_open = 0;
        host_keymap_load(nullptr);
        s_sleeps.clear();
        s_on_sleep = nullptr;
        savestate_menu_set_clock(test_clock, test_sleep);
    }
    void TearDown() override {
        // Also runs after tests that tore down themselves or never attached, so a repeated
        // teardown has to do no harm.
        dorvik_overlay_teardown();
        psx_menu_set_provider(nullptr);
        g_gl_active = false;
        unsetenv("PSX_OVERLAY");
        plat_env_reset_cache();
        while (psx_host_pause_depth() > 0) psx_host_pause_pop();
        savestate_menu_set_clock(nullptr, nullptr);
        host_keymap_load(nullptr);
    }
    // Runs setup and returns what it printed: the ready line on success, an empty string if no
    // menu was attached. The program name in that line is the last part of the path passed here.
    static std::string setup_output() {
        ::testing::internal::CaptureStdout();
        dorvik_overlay_setup("/opt/game/quelvaron");
        return ::testing::internal::GetCapturedStdout();
    }
    static void attach_fake() {
        psx_menu_set_provider(&fake_provider().record);
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(setup_output(), "quelvaron: in-game menu ready (fake-menu)\n");
        // Forgets the calls made while attaching, so tests compare just what they cause
        // themselves.
        fake_provider().calls.clear();
    }
};

TEST_F(IngameMenu, SetupStopsWhereNoMenuCanShow) {
    psx_menu_set_provider(&fake_provider().record);
    g_headless = 1;
    EXPECT_EQ(setup_output(), "");
    g_headless = 0;
    g_gl_active = false;
    EXPECT_EQ(setup_output(), "");
    g_gl_active = true;
    // Starts with the digit zero, not a letter, and still turns the overlay off.
    setenv("PSX_OVERLAY", "0ff", 1);
    plat_env_reset_cache();
    EXPECT_EQ(setup_output(), "");
    EXPECT_FALSE(g_ovl_on);
    // A provider was registered throughout, so the empty list shows that setup stopped before
    // touching it.
    EXPECT_TRUE(fake_provider().calls.empty());
}

TEST_F(IngameMenu, RefusedOrFailingProvidersLeaveTheFallbackMenu) {
    const PsxMenuProvider v2{2, "v2", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(psx_menu_set_provider(&v2), 0);
    // Nothing registered: the built-in provider, chosen by default.
    EXPECT_EQ(setup_output(), "quelvaron: in-game menu ready (dorvik-ui)\n");
    // 1 marks the built-in provider as picked for lack of another; with a registered one it is 0,
    // as checked below.
    EXPECT_EQ(g_menu_host.default_selection, 1);
    dorvik_overlay_teardown();
    psx_menu_set_provider(&fake_provider().record);
    // The provider is registered but its attach reports failure. Setup then prints nothing, leaves
    // no draw hook behind and does not announce the built-in menu instead.
    fake_provider().attach_result = 0;
    EXPECT_EQ(setup_output(), "");
    EXPECT_FALSE(g_ovl_on);
    EXPECT_EQ(g_menu_host.default_selection, 0);
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
}

TEST_F(IngameMenu, AttachInstallsHooksAndDisablesTheFallback) {
    attach_fake();
    EXPECT_TRUE(g_ovl_on);
    EXPECT_EQ(psx_host_overlay_has_draw(), 1);
    EXPECT_EQ(std::string(g_menu_host.assets_dir), (exe_dir_from_argv("/opt/game/quelvaron") / "assets").string());
    EXPECT_EQ(psx_runtime_menu_open(), 0);  // the fallback menu is off
    psx_host_overlay_draw(640, 480);
    EXPECT_EQ(fake_provider().calls, std::vector<std::string>{"draw 640x480"});
    PsxMenuHostSnapshot snap{};
    psx_menu_host_snapshot(&snap);
    EXPECT_STREQ(snap.provider, "fake-menu");
    EXPECT_EQ(snap.attached, 1);
    dorvik_overlay_teardown();
    EXPECT_FALSE(g_ovl_on);
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
    EXPECT_EQ(fake_provider().calls.back(), "detach");
}

TEST_F(IngameMenu, EventRouting) {
    load_keymap("OpenLauncher = Ctrl+L\nRuntimeMenu = F1\n");  // F10 bound to nothing
    attach_fake();
    FakeProvider& p = fake_provider();
    SDL_Event f10 = key(SDLK_F10);
    EXPECT_EQ(psx_host_input_sink_dispatch(&f10), 0);  // closed: passed on to the host
    SDL_Event f1 = key(SDLK_F1);
    EXPECT_EQ(psx_host_input_sink_dispatch(&f1), 1);
    EXPECT_EQ(p.open, 1);
    EXPECT_EQ(psx_host_input_sink_dispatch(&f10), 1);  // open: swallowed, not forwarded
    SDL_Event f1_repeat = key(SDLK_F1, SDL_KMOD_NONE, true);
    // A key repeat is swallowed without toggling; otherwise holding the hotkey would open and
    // close the menu in turn.
    EXPECT_EQ(psx_host_input_sink_dispatch(&f1_repeat), 1);
    EXPECT_EQ(p.open, 1);
    savestate_menu_open = 1;
    EXPECT_EQ(psx_host_input_sink_dispatch(&f1), 1);
    EXPECT_EQ(p.open, 1);  // blocked by the save-state menu
    savestate_menu_open = 0;
    // Left Ctrl alone satisfies "Ctrl" in the binding. With the menu open, the OpenLauncher key
    // closes it.
    SDL_Event ctrl_l = key(SDLK_L, SDL_KMOD_LCTRL);
    EXPECT_EQ(psx_host_input_sink_dispatch(&ctrl_l), 1);
    EXPECT_EQ(p.open, 0);
    SDL_Event a = key(SDLK_A);
    p.event_result = 1;
    EXPECT_EQ(psx_host_input_sink_dispatch(&a), 1);
    // Of all the keys sent above, A alone is recorded as an event: the hotkeys, the repeat and F10
    // leave none.
    EXPECT_EQ(p.calls, (std::vector<std::string>{"set_open(1)", "set_open(0)", "event"}));
}

// With F1 bound to both actions, neither press opens the menu. Both are swallowed, and the message
// appears once because the repeat adds no second one.
TEST_F(IngameMenu, MenuHotkeyAlsoBoundToQuickSaveNeverToggles) {
    load_keymap("RuntimeMenu = F1\nQuickSave = F1\n");
    attach_fake();
    SDL_Event f1 = key(SDLK_F1);
    SDL_Event f1_repeat = key(SDLK_F1, SDL_KMOD_NONE, true);
    EXPECT_EQ(psx_host_input_sink_dispatch(&f1), 1);
    EXPECT_EQ(psx_host_input_sink_dispatch(&f1_repeat), 1);
    EXPECT_EQ(fake_provider().open, 0);
    const auto& osd = fake_ingame_host().osd;
    ASSERT_EQ(osd.size(), 1u);
    EXPECT_EQ(osd[0].first, "Hotkey conflict: change the menu or quick-state binding in Settings");
    EXPECT_EQ(osd[0].second, 2500);
}

TEST_F(IngameMenu, PauseLoopRunsUntilTheStackEmptiesThenGuardsInput) {
    g_headless = 1;
    ASSERT_EQ(psx_host_pause_push("debug"), 1);
    // Static so that the captureless lambda, which has to convert to a plain function pointer, can
    // reach it; reset by hand in case the test runs again.
    static int passes = 0;
    passes = 0;
    s_on_sleep = [] {
        // The third pass empties the stack, so the loop leaves after three sleeps.
        if (++passes == 3) psx_host_pause_pop();
    };
    g_audio_cycle_resync = 0;
    host_pause_loop();
    EXPECT_EQ(s_sleeps, (std::vector<uint32_t>{1, 1, 1}));  // headless passes
    EXPECT_EQ(g_audio_cycle_resync, 1);
    // Both bounds count from the fixed clock: 5000 + 90 and 5000 + 700.
    EXPECT_EQ(g_savestate_input_guard_min_until, 5090);
    EXPECT_EQ(g_savestate_input_guard_max_until, 5700);
}

TEST_F(IngameMenu, PauseLoopServesTheDebugServerSoItsPauseCanBeLifted) {
    g_headless = 1;
    ASSERT_EQ(psx_host_pause_push("debug"), 1);
    // A "host_pause" with "on" 0 arriving while the game stands still.
    fake_ingame_host().on_debug_poll = [] { psx_host_pause_pop(); };
    static int passes = 0;
    passes = 0;
    s_on_sleep = [] {
        if (++passes == 50) psx_host_pause_pop();  // ends the loop should nothing else
    };
    host_pause_loop();
    fake_ingame_host().on_debug_poll = nullptr;
    // The first poll pops the only reason. The loop still finishes that pass with its sleep, hence
    // one poll and one pass.
    EXPECT_EQ(fake_ingame_host().debug_polls, 1);
    EXPECT_EQ(passes, 1);
}

// Packs buttons into a mask whose bit number is the SDL button value; an empty list gives 0.
uint32_t pad(std::initializer_list<SDL_GamepadButton> buttons) {
    uint32_t bits = 0;
    for (SDL_GamepadButton b : buttons) bits |= 1u << b;
    return bits;
}

// Runs the fallback menu's loop over player 1's held buttons, one read per
// pass after the first (taken on entry); the menu closes once they run out.
void run_menu_loop(const std::vector<uint32_t>& held) {
    FakeIngameHost& h = fake_ingame_host();
    h.menu_scripted = true;
    h.menu_open = true;
    h.pad_held = held;
    // Closes the menu from the sleep once the list is used up. For {0, X} the entry read takes 0,
    // the first pass reads X and acts on it, and the sleep after it ends the loop.
    s_on_sleep = [] {
        FakeIngameHost& f = fake_ingame_host();
        if (f.pad_reads >= f.pad_held.size()) f.menu_open = false;
    };
    runtime_menu_host_loop();
    h.menu_scripted = false;
}

TEST_F(IngameMenu, RuntimeMenuLoopMapsFreshPadPressesToMenuKeys) {
    g_headless = 1;
    const uint32_t chord = pad({SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_LEFT_STICK});
    // One series of held masks with the menu keys and the number of closes it must cause. Starting
    // with 0 makes the next mask a fresh press; starting with the button makes it one held since
    // before the menu opened.
    struct Case {
        const char* what;
        std::vector<uint32_t> held;
        std::vector<int> keys;  // 1 back, 2 up, 3 down, 4 left, 5 right, 6 accept
        int closes;
    };
    const Case cases[] = {
        {"east is back", {0, pad({SDL_GAMEPAD_BUTTON_EAST})}, {1}, 0},
        {"d-pad up", {0, pad({SDL_GAMEPAD_BUTTON_DPAD_UP})}, {2}, 0},
        {"d-pad down", {0, pad({SDL_GAMEPAD_BUTTON_DPAD_DOWN})}, {3}, 0},
        {"d-pad left", {0, pad({SDL_GAMEPAD_BUTTON_DPAD_LEFT})}, {4}, 0},
        {"d-pad right", {0, pad({SDL_GAMEPAD_BUTTON_DPAD_RIGHT})}, {5}, 0},
        {"south accepts", {0, pad({SDL_GAMEPAD_BUTTON_SOUTH})}, {6}, 0},
        {"other buttons do nothing",
         {0, pad({SDL_GAMEPAD_BUTTON_WEST, SDL_GAMEPAD_BUTTON_NORTH, SDL_GAMEPAD_BUTTON_START,
                  SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, SDL_GAMEPAD_BUTTON_BACK})},
         {},
         0},
        {"a held button acts once", {0, pad({SDL_GAMEPAD_BUTTON_SOUTH}), pad({SDL_GAMEPAD_BUTTON_SOUTH})}, {6}, 0},
        {"held when the menu opened: no key", {pad({SDL_GAMEPAD_BUTTON_SOUTH}), pad({SDL_GAMEPAD_BUTTON_SOUTH})}, {}, 0},
        {"released and pressed again",
         {0, pad({SDL_GAMEPAD_BUTTON_DPAD_DOWN}), 0, pad({SDL_GAMEPAD_BUTTON_DPAD_DOWN})},
         {3, 3},
         0},
        {"two at once", {0, pad({SDL_GAMEPAD_BUTTON_SOUTH, SDL_GAMEPAD_BUTTON_EAST})}, {1, 6}, 0},
        {"the chord closes without keys", {0, chord | pad({SDL_GAMEPAD_BUTTON_SOUTH})}, {}, 1},
        {"a chord held when the menu opened does not close it", {chord, chord}, {}, 0},
    };
    for (const Case& c : cases) {
        // The fixture resets once per test, not per case, so keys, closes and the read position
        // are cleared here.
        fake_ingame_host_reset();
        run_menu_loop(c.held);
        EXPECT_EQ(fake_ingame_host().menu_keys, c.keys) << c.what;
        EXPECT_EQ(fake_ingame_host().menu_closes, c.closes) << c.what;
    }
}

TEST_F(IngameMenu, AChordStillHeldWhenTheMenuLoopEndsDoesNotReopenIt) {
    g_headless = 1;
    const uint32_t chord = pad({SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_LEFT_STICK});
    // Reports both buttons as up, so the chord detector starts from a known state whatever ran
    // before.
    runtime_menu_chord(false, false, true);
    run_menu_loop({0, chord});
    EXPECT_EQ(fake_ingame_host().menu_closes, 1);
    // The loop saw the chord itself, and the detector must know that, or the same hold would open
    // the menu again. It has to see a release before the next press counts.
    EXPECT_FALSE(runtime_menu_chord(true, true, true));  // still held: not a new chord
    EXPECT_FALSE(runtime_menu_chord(false, false, true));
    EXPECT_TRUE(runtime_menu_chord(true, true, true));
}

}  // namespace
