/*
 * Turns a frame's SDL events into host actions: ending the session, reassigning gamepads, toggling
 * a pad's mode and running keyboard hotkeys. drain_host_events first takes a stop request that has
 * no event behind it, then polls the queue, offering each event to the local mouse and the input
 * sink before its own switch. Key presses go through host_key_dispatch, which tries its rules in a
 * fixed order and ends at the volume and fullscreen keys. A false result means a netplay session
 * is being left, and draining stops. Stop requests from other threads arrive through two atomics.
 */
#include "host/input/event_drain.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/frame_telemetry.h"
#include "host/frame/on_screen_display.h"
#include "host/frame/present_cadence.h"
#include "host/frame/renderer_calls.h"
#include "host/host_neighbours.h"
#include "host/host_paths.h"
#include "host/input/device_assignment.h"
#include "host/input/host_keymap.h"
#include "host/input/pad_mapping.h"
#include "host/menu/disc_menu.h"
#include "host/savestate/savestate_menu.h"
#include "host/session/session_end.h"
#include "host/session/session_neighbours.h"
#include "host/video/window_services.h"
#include "runtime/devices/cdrom/cdrom_tray.h"

namespace {

constexpr uint32_t kEscape = 27, kKeyC = 99, kCtrlMods = 0x00C0;

// Set by the signal thread before it posts its quit.
std::atomic<const char*> s_stop_origin{nullptr};
// A stop request no event queue carries (no window: headless, or before the
// window's events start), taken by the main thread at its next frame.
std::atomic<bool> s_stop_pending{false};

// One key event as the rules test it. is() asks the loaded keymap, so those rules follow the
// user's bindings; Escape and Ctrl+C are compared by code instead and cannot be rebound.
struct Key {
    uint32_t code;
    int32_t scancode;
    uint32_t mods;
    bool is(int action) const { return host_keymap_match_event(action, code, scancode, mods) != 0; }
};

bool mouse_player() {
    return g_players[0].kind == 3 || g_players[1].kind == 3;
}

void mouse_capture_key() {
    if (!mouse_player()) return;
    // mouse_capture_sync takes no argument, so the wanted flag has to be flipped before the call.
    // The message then reads the new value and names the key currently bound.
    g_mouse_capture_wanted = g_mouse_capture_wanted ? 0 : 1;
    mouse_capture_sync();
    char label[32];
    host_keymap_label(HOST_KEY_MOUSE_CAPTURE, label, sizeof label);
    char text[80];
    std::snprintf(text, sizeof text, g_mouse_capture_wanted ? "Mouse captured (%s releases)" : "Mouse released (%s captures)",
                  label);
    host_osd_push(text, 1500);
}

// Only the OpenGL presenter draws scanlines; the others say so rather
// than report a switch that changes nothing.
void scanlines_toggle() {
    if (!g_gl_active) {
        host_osd_push("Scanlines are not available on this renderer (OpenGL only)", 2000);
        return;
    }
    g_video_scanlines = !g_video_scanlines;
    gl_renderer_set_scanlines(g_video_scanlines ? 1 : 0, g_video_scanline_strength);
    host_osd_push(g_video_scanlines ? "Scanlines on" : "Scanlines off", 1200);
}

void disc_change() {
    host_osd_push(psx_disc_tray_cycle(0, 2) ? "Disc changes are unavailable in this game mode." : "CD reinsert", 1500);
}

void volume_and_window(const Key& k, bool repeat) {
    if (k.is(HOST_KEY_VOLUME_UP)) {
        host_volume_adjust(5);
    } else if (k.is(HOST_KEY_VOLUME_DOWN)) {
        host_volume_adjust(-5);
    } else if (!repeat && k.is(HOST_KEY_FULLSCREEN)) {
        // True when the window is fullscreen now, so it names the state being switched to. Going
        // fullscreen uses the configured g_fullscreen mode, or 1 when that is 0: a setting of 2
        // passes 2, a setting of 0 passes 1.
        const bool windowed = s_window_fullscreen != 0;
        const bool ok =
            psx_window_fullscreen_set(host_frontend_window(), windowed ? 0 : (g_fullscreen ? g_fullscreen : 1)) == 0;
        host_osd_push(!ok ? "Fullscreen change failed" : windowed ? "Windowed" : "Fullscreen", 1500);
        // The cadence is applied again only after a successful change; a failed one leaves the
        // pacing as it was.
        if (ok) {
            apply_present_cadence();
            log_present_cadence();
        }
    }
}

// Step 4 of the dispatch: true when a rule took the key.
bool first_press_rules(const Key& k, bool* keep_draining) {
    // An open save-state or rewind menu keeps the runtime menu from opening on top of it. The key
    // is then not consumed here and runs on through the later rules.
    const bool menus = savestate_menu_open || psx_rewind_is_open();
    if ((k.is(HOST_KEY_OPEN_LAUNCHER) || k.is(HOST_KEY_RUNTIME_MENU)) && !menus) {
        psx_runtime_menu_open();
        return true;
    }
    // Escape has a meaning here only during netplay. Clearing keep_draining makes the frame's
    // drain stop, so no later event is handled for a session that is ending.
    if (k.code == kEscape && psx_netplay_active()) {
        netplay_soft_exit("netplay_escape");
        *keep_draining = false;
        return true;
    }
    if (k.is(HOST_KEY_REPLAY_RECORD)) {
        if (menus || psx_runtime_menu_is_open()) {
            host_osd_push("Close the menu to record a replay", 1500);
        } else {
            replay_session_toggle_record();
        }
    } else if (k.is(HOST_KEY_REWIND)) {
        psx_local_mouse_reset();
        if (replay_session_state() != 0) {
            host_osd_push("Rewind is off while a replay records or plays", 1500);
        } else {
            psx_rewind_toggle();
        }
    } else if (k.is(HOST_KEY_SAVE_STATE_MENU)) {
        psx_local_mouse_reset();
        savestate_menu_toggle(static_cast<int>(k.code));
    } else if (k.is(HOST_KEY_SWAP_CONTROLLER_PORTS)) {
        controller_port_swap_toggle();
    } else if (k.code == kKeyC && (k.mods & kCtrlMods)) {
        disc_change();
    } else if (k.is(HOST_KEY_QUICK_SAVE) || k.is(HOST_KEY_QUICK_LOAD)) {
        // With both actions on one combination the press cannot tell saving from loading, so
        // neither runs. F5 and Shift+F5 do not clash, because the keymap compares modifiers
        // exactly.
        if (k.is(HOST_KEY_QUICK_SAVE) && k.is(HOST_KEY_QUICK_LOAD)) {
            host_osd_push("Quick save/load bindings conflict", 2000);
        } else {
            savestate_submit_slot(12, k.is(HOST_KEY_QUICK_SAVE) ? 1 : 0);
        }
    } else if (k.is(HOST_KEY_TURBO_TOGGLE)) {
        fast_forward_toggle_flip();
    } else if (k.is(HOST_KEY_CAPTURE_MARK)) {
        host_osd_push("Capture mark needs a debug-tools build", 2000);
    } else if (k.is(HOST_KEY_DISPLAY_PERF)) {
        fps_readout_toggle();
    } else if (k.is(HOST_KEY_SCANLINES)) {
        scanlines_toggle();
    } else {
        // Not consumed: host_key_dispatch passes the key on to volume_and_window.
        return false;
    }
    return true;
}

bool regular_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// During netplay the session is left softly and the caller gets false. Otherwise the process ends
// here: the exit origin is recorded first, then the runtime is shut down, and std::exit does not
// return.
void quit_requested(bool* keep_draining) {
    if (psx_netplay_active()) {
        netplay_soft_exit(host_quit_origin());
        *keep_draining = false;
        return;
    }
    psx_crash_trace_set_exit_origin(host_quit_origin());
    shutdown_runtime();
    std::exit(0);
}

void gamepad_removed(SDL_JoystickID id) {
    const int32_t which = static_cast<int32_t>(id);
    // A pad that neither player holds can vanish without disturbing the assignment. When one was
    // in use, both players are closed before the refresh, so both are assigned afresh from the
    // devices that remain.
    if (g_players[0].instance != which && g_players[1].instance != which) return;
    close_player(&g_players[0]);
    close_player(&g_players[1]);
    refresh_player_devices();
}

void gamepad_extra_button(const SDL_GamepadButtonEvent& b) {
    if (b.button != SDL_GAMEPAD_BUTTON_MISC1 || !keyboard_has_focus()) return;
    // The loop has no early exit: if both ports hold the same pad instance, its button toggles the
    // mode of each.
    for (int port = 0; port < 2; ++port) {
        if (g_players[port].kind == 2 && g_players[port].instance == static_cast<int32_t>(b.which)) {
            toggle_live_pad_mode(port);
        }
    }
}

}  // namespace

extern "C" {

bool host_key_dispatch(uint32_t keycode, int32_t scancode, uint32_t mods, bool repeat) {
    const Key k{keycode, scancode, mods};
    if (!repeat && k.is(HOST_KEY_ANALOG_MODE) && keyboard_has_focus()) {
        toggle_live_pad_mode(0);
        return true;
    }
    if (!repeat && k.is(HOST_KEY_MOUSE_CAPTURE)) {
        mouse_capture_key();
        return true;
    }
    // Checked before the menu and quick-state rules so that a shared binding triggers neither.
    // Repeats are swallowed too, but the message appears only on the first press.
    if ((k.is(HOST_KEY_OPEN_LAUNCHER) || k.is(HOST_KEY_RUNTIME_MENU)) &&
        (k.is(HOST_KEY_QUICK_SAVE) || k.is(HOST_KEY_QUICK_LOAD))) {
        if (!repeat) host_osd_push("Hotkey conflict: change the menu or quick-state binding in Settings", 2500);
        return true;
    }
    bool keep_draining = true;
    // A held key skips first_press_rules, so toggles do not flicker. Apart from netplay Escape and
    // Ctrl+C, repeats reach only the volume keys, where each one moves the volume another 5.
    if (repeat) {
        if (keycode == kEscape && psx_netplay_active()) {
            netplay_soft_exit("netplay_escape");
            return false;
        }
        if (keycode == kKeyC && (mods & kCtrlMods)) {
            disc_change();
            return true;
        }
    } else if (first_press_rules(k, &keep_draining)) {
        return keep_draining;
    }
    volume_and_window(k, repeat);
    return true;
}

int32_t host_post_stop_request(const char* origin) {
    // Stored before the quit is posted, so the main thread finds the origin when it handles the
    // event. Only the pointer is kept, hence the need for a literal; null leaves an earlier origin
    // in place.
    if (origin) s_stop_origin.store(origin);
    if (!host_frontend_headless() && SDL_WasInit(SDL_INIT_EVENTS)) {
        SDL_Event e{};
        e.type = SDL_EVENT_QUIT;
        // If SDL does not accept the event, control falls through to the pending flag, so the
        // request is not lost.
        if (SDL_PushEvent(&e)) return 1;
    }
    s_stop_pending.store(true);
    return 1;
}

bool drain_stop_request(void) {
    // exchange reads and clears the flag in one step, so one request is acted on once. True here
    // means that nothing was pending.
    if (!s_stop_pending.exchange(false)) return true;
    bool keep_draining = true;
    quit_requested(&keep_draining);
    return keep_draining;
}

const char* host_quit_origin(void) {
    const char* origin = s_stop_origin.load();
    return origin ? origin : "sdl_window_close";
}

bool drain_host_events(void) {
    if (!drain_stop_request()) return false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // An event taken by the mouse or the sink never reaches the switch, so it cannot also fire
        // a hotkey.
        if (psx_local_mouse_event(&e) || psx_host_input_sink_dispatch(&e)) continue;
        bool keep_draining = true;
        switch (e.type) {
        case SDL_EVENT_QUIT:
        case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
            quit_requested(&keep_draining);
            break;
        case SDL_EVENT_GAMEPAD_ADDED:
            refresh_player_devices();
            break;
        case SDL_EVENT_GAMEPAD_REMOVED:
            gamepad_removed(e.gdevice.which);
            break;
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            gamepad_extra_button(e.gbutton);
            break;
        case SDL_EVENT_KEY_DOWN:
            keep_draining = host_key_dispatch(e.key.key, e.key.scancode, e.key.mod, e.key.repeat);
            break;
        default:
            break;
        }
        if (!keep_draining) return false;
    }
    return true;
}

void load_host_keymap(const char* argv0) {
    const std::string beside = host_user_file(HostUserKind::Config, "config.ini").string();
    // argv0 only decides whether the file in the user folder is tried; its text is not used. With
    // no regular file in either place, the null path makes the keymap load its defaults.
    if (argv0 && regular_file(beside)) {
        host_keymap_load(beside.c_str());
    } else if (regular_file("config.ini")) {
        host_keymap_load("config.ini");
    } else {
        host_keymap_load(nullptr);
    }
}

}  // extern "C"
