/*
 * Connects a menu provider to the game window and keeps that window responsive while emulation
 * stands still. Setup attaches the provider, then installs the input sink and draw hook that
 * forward to it; teardown removes the hooks before detaching it. Two loops share the same enter,
 * pass and leave steps: one runs until the pause stack is empty, the other until the fallback menu
 * closes. The provider pointer and the two flags beside it are shared with the pause service,
 * which pushes and pops the menu's own pause reason.
 */
#include "host/ingame/ingame_menu.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <mutex>

#include "debug/server/debug_server.h"
#include "host/audio/host_audio.h"
#include "host/audio/sdl_audio_stream.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/frame_telemetry.h"
#include "host/frame/on_screen_display.h"
#include "host/frame/present_cadence.h"
#include "host/host_defaults.h"
#include "host/host_paths.h"
#include "host/ingame/host_hooks.h"
#include "host/ingame/host_pause.h"
#include "host/ingame/menu_host.h"
#include "host/ingame/menu_service.h"
#include "host/ingame/psx_menu_provider.h"
#include "host/input/host_keymap.h"
#include "host/menu/disc_menu.h"
#include "host/process_state/process_state.h"
#include "host/savestate/savestate_menu.h"
#include "host/savestate/savestate_neighbours.h"
#include "host/video/dynamic_resolution.h"
#include "platform/plat_env.h"

const PsxMenuProvider* g_ovl = nullptr;
bool g_ovl_on = false;
bool g_ovl_pause_held = false;

namespace {

constexpr uint32_t kPassMs = 8, kHeadlessPassMs = 1;
constexpr double kSettleHoldSeconds = 2.0;
constexpr uint32_t kCtrlMods = SDL_KMOD_LCTRL | SDL_KMOD_RCTRL;

enum MenuKey : int { kKeyBack = 1, kKeyUp = 2, kKeyDown = 3, kKeyLeft = 4, kKeyRight = 5, kKeyAccept = 6 };

bool overlay_allowed() {
    if (!g_gl_active || g_headless) return false;
    return !plat_env_starts_with("PSX_OVERLAY", '0');
}

bool menu_hotkey(const SDL_KeyboardEvent& k) {
    return host_keymap_match_event(HOST_KEY_OPEN_LAUNCHER, k.key, k.scancode, k.mod) ||
           host_keymap_match_event(HOST_KEY_RUNTIME_MENU, k.key, k.scancode, k.mod);
}

bool toggle_key(const SDL_KeyboardEvent& k) {
    // kCtrlMods joins both Ctrl bits, so L with either Ctrl key passes the test.
    return k.key == SDLK_F1 || k.key == SDLK_F10 || (k.key == SDLK_L && (k.mod & kCtrlMods));
}

void audio_paused(int paused) {
    psx_sdl_audio_set_paused(sdl_audio_device, paused);
}

void loop_enter() {
    paused_loop_enter();
    audio_paused(1);
}

// What both loops undo on leaving: sound, watchdog, pacing, the resolution
// controller's settle hold and the input guard against stale presses.
void loop_leave() {
    audio_paused(0);
    present_session_reset();
    dynres_note_load_hold(kSettleHoldSeconds);
    g_audio_cycle_resync = 1;
    paused_loop_leave();
}

// The debug server is served on every pass too: the game stands still here,
// so its own poll points are not reached, and a pause the server pushed could
// otherwise never be popped by it.
void loop_present_and_sleep(bool present) {
    if (present) {
        paused_present(savestate_menu_now());
    } else {
        // A pass that draws nothing still has to feed the watchdog and run the exit-after tick.
        starvation_watchdog_heartbeat();
        exit_after_tick();
    }
    debug_server_poll();
    savestate_menu_sleep(g_headless ? kHeadlessPassMs : kPassMs);
}

void pause_loop_event(const void* ev) {
    psx_host_input_sink_dispatch(ev);
}

// Keys of the fallback menu's loop (the input sink is not used there).
void runtime_menu_event(const void* ev) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(ev);
    if (e.type != SDL_EVENT_KEY_DOWN) return;
    const SDL_KeyboardEvent& k = e.key;
    // The first press closes the menu. A repeat of the held hotkey goes on to the switch, which
    // drops it unless the hotkey is also a menu key.
    if (!k.repeat && menu_hotkey(k)) {
        psx_runtime_menu_close();
        return;
    }
    int key = 0;
    switch (k.key) {
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE:
        key = kKeyBack;
        break;
    case SDLK_UP:
        key = kKeyUp;
        break;
    case SDLK_DOWN:
        key = kKeyDown;
        break;
    case SDLK_LEFT:
        key = kKeyLeft;
        break;
    case SDLK_RIGHT:
        key = kKeyRight;
        break;
    case SDLK_RETURN:
    case SDLK_SPACE:
        key = kKeyAccept;
        break;
    default:
        return;
    }
    psx_runtime_menu_input(key, k.repeat ? 1 : 0);
}

struct PadKey {
    int button;
    int key;
};
constexpr PadKey kPadKeys[] = {
    {SDL_GAMEPAD_BUTTON_EAST, kKeyBack},       {SDL_GAMEPAD_BUTTON_DPAD_UP, kKeyUp},
    {SDL_GAMEPAD_BUTTON_DPAD_DOWN, kKeyDown},  {SDL_GAMEPAD_BUTTON_DPAD_LEFT, kKeyLeft},
    {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, kKeyRight}, {SDL_GAMEPAD_BUTTON_SOUTH, kKeyAccept},
};
// Back is bit 4 and the left stick click is bit 7, so the mask is 0x90. A held value of 0x91
// matches, while 0x80 alone does not.
constexpr uint32_t kChordMask = (1u << SDL_GAMEPAD_BUTTON_BACK) | (1u << SDL_GAMEPAD_BUTTON_LEFT_STICK);

bool chord_held(uint32_t held) {
    return (held & kChordMask) == kChordMask;
}

// Player 1's pad: the chord closes the menu on the pass it becomes held;
// fresh presses become menu keys.
void runtime_menu_pad(uint32_t held, uint32_t* was) {
    // On the pass that completes the chord the menu closes and other fresh presses are dropped.
    // The new state is stored either way, so those presses do not count as fresh later.
    if (chord_held(held) && !chord_held(*was)) {
        psx_runtime_menu_close();
    } else {
        for (const PadKey& p : kPadKeys) {
            const uint32_t bit = 1u << p.button;
            // A bit set now and clear on the last pass is a fresh press. With was at 0x1 and held
            // at 0x3, East (bit 1) sends kKeyBack, while South (bit 0), still down, sends nothing.
            if ((held & bit) && !(*was & bit)) psx_runtime_menu_input(p.key, 0);
        }
    }
    *was = held;
}

}  // namespace

extern "C" {

void dorvik_overlay_setup(const char* argv0) {
    if (!overlay_allowed()) return;
    const PsxMenuProvider* provider = psx_menu_provider();
    // Stays 0 for a registered provider and becomes 1 when the built-in one has to stand in.
    g_menu_host.default_selection = 0;
    if (!provider) {
        provider = dorvik_ui_psx_menu_provider();
        g_menu_host.default_selection = 1;
        if (!provider) return;
    }
    // A second setup call ends here, so a provider that is already attached is not attached again.
    if (g_ovl_on || !overlay_allowed()) return;
    g_ovl_name = s_picker_game_name;
    g_ovl_argv0 = argv0 ? argv0 : "";
    const std::filesystem::path dir = host_user_dir(HostUserKind::Config);
    g_ovl_keybinds = (dir / "keybinds.ini").string();
    g_ovl_config = (dir / "config.ini").string();
    g_ovl_assets = (exe_dir_from_argv(argv0) / "assets").string();
    // The record borrows this pointer. g_ovl_assets must not be reassigned while a provider may
    // still read assets_dir.
    g_menu_host.assets_dir = g_ovl_assets.c_str();
    // Fills the snapshot before attach, so a provider that asks for the video settings from inside
    // attach gets current values instead of zeros.
    mh_refresh_snapshot();
    // When attach is absent or answers 0, no hook has been installed and the fallback menu has not
    // been switched off.
    if (!provider->attach ||
        !provider->attach(provider->user, host_frontend_window(), SDL_GL_GetCurrentContext(), &g_menu_host)) {
        return;
    }
    // Set before the hooks go in, because both ovl_sink and ovl_draw find the provider through
    // this pointer.
    g_ovl = provider;
    psx_host_set_input_sink(ovl_sink, nullptr);
    psx_host_overlay_set_draw_cb(ovl_draw, nullptr);
    g_ovl_on = true;
    psx_runtime_menu_set_fallback_enabled(0);
    std::printf("quelvaron: in-game menu ready (%s)\n", provider->name ? provider->name : "provider");
    std::fflush(stdout);
}

void dorvik_overlay_teardown(void) {
    if (!g_ovl_on) return;
    // The hooks go first so that no new event or draw is routed to the provider while it detaches.
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    psx_host_set_input_sink(nullptr, nullptr);
    psx_host_set_ui_capture(0);
    // The pop removes the innermost reason whatever its name. The held flag is what ties this pop
    // to a push made for the menu.
    if (g_ovl_pause_held) psx_host_pause_pop();
    g_ovl_pause_held = false;
    g_ovl_pause_wanted.store(0);
    if (g_ovl->detach) g_ovl->detach(g_ovl->user);
    g_ovl_on = false;
    g_ovl = nullptr;
    psx_runtime_menu_set_fallback_enabled(1);
}

// Answers 1 for keys handled or swallowed here and otherwise passes on the provider's answer; 0
// means there was no provider, handler or event.
int ovl_sink(const void* event, void* /*ctx*/) {
    const PsxMenuProvider* p = g_ovl;
    if (!p || !p->event || !event) return 0;
    const SDL_Event& e = *static_cast<const SDL_Event*>(event);
    const bool blocked = savestate_menu_open || psx_rewind_is_open();
    const bool open = p->is_open && p->is_open(p->user);
    // Opening and closing by hotkey needs set_open, so a provider without it gets its events
    // unfiltered. Events other than key presses also go straight through.
    if (!p->set_open || e.type != SDL_EVENT_KEY_DOWN) return p->event(p->user, event);
    const SDL_KeyboardEvent& k = e.key;
    if (menu_hotkey(k)) {
        // A key bound both to the menu and to quick save or load does not toggle the menu. The
        // notice appears on the first press, not on repeats.
        if (host_keymap_match_event(HOST_KEY_QUICK_SAVE, k.key, k.scancode, k.mod) ||
            host_keymap_match_event(HOST_KEY_QUICK_LOAD, k.key, k.scancode, k.mod)) {
            if (!k.repeat) host_osd_push("Hotkey conflict: change the menu or quick-state binding in Settings", 2500);
            return 1;
        }
        // While the save-state menu or rewind is open the hotkey is swallowed without any effect
        // on this menu.
        if (!k.repeat && !blocked) p->set_open(p->user, open ? 0 : 1);
        return 1;
    }
    // These keys are kept from the provider: consumed while its menu is open, reported as
    // unhandled while it is closed.
    if (toggle_key(k)) return open ? 1 : 0;
    return p->event(p->user, event);
}

void ovl_draw(int width, int height, void* /*ctx*/) {
    const PsxMenuProvider* p = g_ovl;
    if (p && p->draw) p->draw(p->user, width, height);
}

void host_pause_loop(void) {
    loop_enter();
    while (psx_host_pause_depth() > 0) {
        if (!g_headless) paused_drain_events(pause_loop_event);
        // This call is how closing the menu ends the pause. It pops "overlay", and the loop stops
        // once no other reason is held.
        host_pause_service();
        loop_present_and_sleep(!g_headless);
    }
    loop_leave();
}

void runtime_menu_host_loop(void) {
    loop_enter();
    // Starts from the buttons already down, so the press that opened the menu is not taken as a
    // fresh one on the first pass.
    uint32_t was = host_p1_held_buttons();
    while (psx_runtime_menu_is_open()) {
        if (!g_headless) paused_drain_events(runtime_menu_event);
        // An event just handled may have closed the menu, and pad input must not reach it after
        // that.
        if (!psx_runtime_menu_is_open()) break;
        runtime_menu_pad(host_p1_held_buttons(), &was);
        loop_present_and_sleep(!g_headless || g_headless_opengl);
    }
    // A chord still held must not open the menu again on the next frame.
    const uint32_t held = host_p1_held_buttons();
    runtime_menu_chord((held >> SDL_GAMEPAD_BUTTON_BACK) & 1, (held >> SDL_GAMEPAD_BUTTON_LEFT_STICK) & 1, false);
    loop_leave();
}

void psx_menu_host_snapshot(PsxMenuHostSnapshot* out) {
    if (!out) return;
    *out = PsxMenuHostSnapshot{};
    const PsxMenuProvider* p = g_ovl;
    // The provider's own lock comes before g_ovl_mu (its draw holds both).
    const int open = p && p->is_open ? p->is_open(p->user) : psx_runtime_menu_is_open();
    PsxHostVideoSettings v{};
    // With the overlay attached, the copy kept by the pause service is read under its lock;
    // otherwise the host is asked directly.
    if (g_ovl_on) {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        v = g_ovl_video_current;
        out->netplay = g_ovl_netplay ? 1 : 0;
    } else {
        psx_video_current(&v);
        out->netplay = psx_netplay_active() ? 1 : 0;
    }
    // With nothing attached, a registered provider is still reported by name, while attached stays
    // 0.
    const PsxMenuProvider* named = p ? p : psx_menu_provider();
    std::snprintf(out->provider, sizeof out->provider, "%s", named && named->name ? named->name : "");
    out->attached = g_ovl_on ? 1 : 0;
    out->default_selection = g_menu_host.default_selection;
    out->open = open ? 1 : 0;
    out->paused = g_ovl_pause_held ? 1 : 0;
    out->internal_resolution = v.internal_res;
    out->fullscreen = v.fullscreen;
    out->render_thread = v.render_thread;
    out->frame_generation = v.frame_gen;
}

}  // extern "C"
