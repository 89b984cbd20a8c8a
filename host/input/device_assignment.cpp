/*
 * Binds the two players' devices to the emulated console ports and decides how each port presents
 * itself. A session start stores the players' choices and sets up the ports; later refreshes close
 * pads that are gone, pick and open replacements, and then present each port again unless netplay,
 * a replay or a routed session forbids it. Whether a port is live, meaning that its player may
 * switch between digital and analog, is worked out afresh from shared state on each query. A timed
 * input guard and the port swap complete the controls.
 */
#include "host/input/device_assignment.h"

#include <SDL3/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/config_layer/config_neighbours.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/on_screen_display.h"
#include "host/host_neighbours.h"
#include "host/input/jogcon_haptic.h"
#include "host/input/pad_sampling.h"
#include "host/menu/disc_menu.h"
#include "host/session/session_mods.h"
#include "runtime/devices/sio/sio_pad.h"

namespace {

struct Presented {
    int32_t kind = -1, report = -1, instance = 0;
    uint8_t live = 0;
};
// What each port was last presented as; present_port compares against it to leave an unchanged
// live port alone.
Presented s_presented[2];

std::string lower(std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

void guid_text(SDL_JoystickID id, char out[40]) {
    out[0] = '\0';
    const SDL_GUID g = SDL_GetJoystickGUIDForID(id);
    SDL_GUIDToString(g, out, 40);
    bool zero = true;
    for (uint8_t b : g.data) zero = zero && b == 0;
    // An all-zero GUID becomes empty text, which the comparisons in this file treat as unknown
    // rather than as an identity.
    if (zero) out[0] = '\0';
}

// Step 4 of the refresh: the index of SDL's list this player should open.
int32_t choose_pad(int slot) {
    const PlayerInput& me = g_players[slot];
    const PlayerInput& other = g_players[1 - slot];
    int n = 0;
    // Only the count is wanted here. Each index is resolved again below and gives 0 if the list
    // has shrunk meanwhile.
    SDL_free(SDL_GetJoysticks(&n));
    int32_t exact = -1, fallback = -1;
    for (int i = 0; i < n; ++i) {
        const SDL_JoystickID id = psx_sdl_joystick_id_for_index(i);
        if (id == 0 || !SDL_IsGamepad(id)) continue;
        char g[40];
        guid_text(id, g);
        // A pad the other player has open is out of reach; one the other merely prefers is skipped
        // too, unless this player prefers the same one.
        if (other.gamepad && other.instance == static_cast<int32_t>(id)) continue;
        const bool mine = me.preferred_instance == static_cast<int32_t>(id);
        if (other.kind == 2 && other.preferred_instance == static_cast<int32_t>(id) && !mine) continue;
        // The preferred instance wins at once, but only if its GUID agrees or none is recorded,
        // since an instance number alone may now belong to another device. Example: wanted GUID A
        // and instance 7, list 5/B, 6/A, 7/B. Index 0 becomes the fallback, index 1 the exact
        // match, index 2 fails the GUID test, and 1 is returned.
        if (mine && (me.guid[0] == '\0' || std::strcmp(me.guid, g) == 0)) return i;
        if (exact < 0 && me.guid[0] != '\0' && std::strcmp(me.guid, g) == 0) exact = i;
        if (fallback < 0) fallback = i;
    }
    return exact >= 0 ? exact : fallback;
}

void open_pad(int slot, int32_t index) {
    PlayerInput& p = g_players[slot];
    const SDL_JoystickID id = psx_sdl_joystick_id_for_index(index);
    if (id == 0) return;
    SDL_Gamepad* g = SDL_OpenGamepad(id);
    if (!g) return;
    p.gamepad = g;
    SDL_Joystick* j = SDL_GetGamepadJoystick(g);
    // Remembers the opened pad as the preferred one. close_player keeps this and the GUID, so
    // choose_pad can find the same device again.
    p.instance = p.preferred_instance = j ? static_cast<int32_t>(SDL_GetJoystickID(j)) : -1;
    guid_text(id, p.guid);
    const char* name = SDL_GetGamepadName(g);
    p.wheel = psx_controller_name_is_wheel(name) ? 1 : 0;
    std::printf("quelvaron runtime: opened controller for slot %d (instance %d): %s\n", slot + 1, p.instance,
                name ? name : "(unnamed)");
    if (p.wheel) std::printf("quelvaron runtime: steering wheel detected for slot %d; using JogCon SIO input\n", slot + 1);
    // A newly opened pad may report a rumble failure once more.
    p.rumble_active = p.rumble_error_logged = 0;
}

void refresh_gamepad(int slot) {
    PlayerInput& p = g_players[slot];
    // Kind 2 is the gamepad; other kinds must not hold one open, so a pad left from an earlier
    // choice is released.
    if (p.kind != 2) {
        close_player(&p);
        return;
    }
    if (p.gamepad) {
        char g[40] = {};
        if (SDL_Joystick* j = SDL_GetGamepadJoystick(p.gamepad)) guid_text(SDL_GetJoystickID(j), g);
        const bool keep = SDL_GamepadConnected(p.gamepad) &&
                          (p.guid[0] == '\0' || g[0] == '\0' || std::strcmp(p.guid, g) == 0);
        if (keep) return;
        close_player(&p);
    }
    const int32_t index = choose_pad(slot);
    if (index >= 0) open_pad(slot, index);
}

void present_port(int port) {
    const PlayerInput& p = g_players[port];
    const bool live = live_pad_mode(port) != 0;
    const int32_t report = p.wheel ? 2 : p.pad_mode == 3 ? 3 : 1;
    Presented& rec = s_presented[port];
    if (live) {
        // An unchanged live port returns early, because the reset below would throw away the mode
        // already agreed between game and pad.
        if (rec.live && rec.kind == p.kind && rec.report == report && rec.instance == p.instance) return;
        rec = {p.kind, report, p.instance, 1};
        assert_sio_pad_profile(port, 0);
        sio_reset_dualshock(port);
        return;
    }
    rec = {p.kind, report, p.instance, 0};
    const int32_t mode = assert_sio_pad_profile(port, 0);
    // A mod's transform type takes precedence; a negative answer leaves the choice to the wheel
    // flag and then to the profile's mode.
    int32_t type = mod_pad_transform_initial_type(port);
    if (type < 0) type = p.wheel ? kSioPadJogcon : mode == 1 ? kSioPadAnalog : kSioPadDigital;
    // Has to follow assert_sio_pad_profile, which may just have switched this capability off for
    // the port.
    if (type == kSioPadAnalog || type == kSioPadJogcon) sio_set_pad_config_capable(port, 1);
    // 0x80 is the middle of the byte range, so the sticks start centred.
    sio_set_pad_type(port, type, 0x80, 0x80, 0x80, 0x80);
}

}  // namespace

void session_players_begin(const HostPlayerPad* pads, bool netplay, bool route_input) {
    for (int p = 0; p < 2; ++p) {
        // Both players are stored before any port is set up, because any_device below looks at the
        // two of them.
        set_player_device(&g_players[p], pads[p].device.c_str(), pads[p].mode);
        g_players[p].preferred_instance = pads[p].gamepad_index > 0 ? pads[p].gamepad_index - 1 : -1;
        g_players[p].deadzone = pads[p].deadzone;
    }
    // Netplay takes the canonical pads instead; the code below would set ports from local choices.
    if (netplay) {
        sio_netplay_canonicalize_session_pads();
        return;
    }
    g_controller_route_input = route_input ? 1 : 0;
    const bool any_device = g_players[0].kind != 0 || g_players[1].kind != 0;
    for (int port = 0; port < 2; ++port) {
        // An analog (DualShock) port powers on as the console's does: digital
        // until the game asks; the others take the profile's mode.
        const int32_t profile = assert_sio_pad_profile(port, any_device && port == 0 ? 1 : 0);
        if (pads[port].mode == QuelvaronV4::kPadModeAnalog) {
            sio_reset_dualshock(port);
        } else {
            sio_set_pad_analog(port, profile == QuelvaronV4::kPadModeAnalog ? 1 : 0, 128, 128, 128, 128);
        }
    }
}

void close_player(PlayerInput* player) {
    if (!player) return;
    // The running effect has to be stopped while its haptic handle is still open, and the handle
    // closed before the gamepad it was opened from.
    if (player->ffb_playing) {
        PsxFfbBackend backend;
        psx_jogcon_haptic_backend(&backend, &player->haptic);
        backend.stop(backend.context);
    }
    psx_jogcon_haptic_close(&player->haptic);
    player->ffb_constant = 0;
    player->ffb_spring = 0;
    player->ffb_playing = 0;
    player->haptic_tried = 0;
    if (player->gamepad) {
        if (player->rumble_small || player->rumble_large) SDL_RumbleGamepad(player->gamepad, 0, 0, 0);
        SDL_CloseGamepad(player->gamepad);
        player->gamepad = nullptr;
        player->instance = -1;
    }
    // Also clears the last-sent motor values, so the next pad starts from silence. The wheel flag
    // goes too and is set again by name in open_pad or by a successful haptic open.
    player->rumble_small = player->rumble_large = player->rumble_active = player->rumble_error_logged = 0;
    player->wheel = 0;
}

extern "C" {

int psx_controller_name_is_wheel(const char* name) {
    if (!name || !*name) return 0;
    static const char* const kTokens[] = {"wheel", "g29",       "g920",      "g923",         "g27",
                                          "g25",   "driving force", "t150",  "t300",         "t500",
                                          "t248",  "tx racing", "thrustmaster", "fanatec", "moza"};
    const std::string n = lower(name);
    for (const char* t : kTokens) {
        // A lower-case substring is enough: "G923 Racing Wheel" already matches on "wheel". A null
        // or empty name is not a wheel.
        if (n.find(t) != std::string::npos) return 1;
    }
    return 0;
}

uint32_t title_pad_default(int32_t) {
    // A button number turns into 1000 plus its bit: button 3 gives 1000 + 8 = 1008. A negative
    // number means none is set and gives 0.
    return g_title_direct_button < 0 ? 0 : 1000u + (1u << g_title_direct_button);
}

int32_t psx_sdl_joystick_id_for_index(int32_t index) {
    int n = 0;
    SDL_JoystickID* ids = SDL_GetJoysticks(&n);
    if (!ids) return 0;
    // 0 is never a valid SDL joystick ID, so it can stand for an index out of range. The ID is
    // copied out before the list is freed.
    const int32_t id = index >= 0 && index < n ? static_cast<int32_t>(ids[index]) : 0;
    SDL_free(ids);
    return id;
}

void refresh_player_devices(void) {
    psx_local_mouse_reset();
    const bool netplay = psx_netplay_active() != 0;
    // Slot 0 is served first and so chooses first among free pads, though choose_pad still
    // respects what slot 1 holds or prefers. Pads are reopened even when the port is not presented
    // again.
    for (int slot = 0; slot < 2; ++slot) {
        refresh_gamepad(slot);
        if (netplay || input_route_session_preserves_ports_on_refresh() || replay_session_state() != 0) continue;
        present_port(slot);
    }
}

// Returns 1 only if nothing else decides the pad's type: no lock, wheel, pad mode 3, kind 3 or 4,
// mod control, netplay, blocking replay state, selfcheck or routed input. Ports other than 0 and 1
// give 0.
int live_pad_mode(int32_t port) {
    if (port < 0 || port > 1) return 0;
    const PlayerInput& p = g_players[port];
    if (g_controller_mode_locked || p.wheel || p.pad_mode == 3 || p.kind == 3 || p.kind == 4) return 0;
    if (mod_controller_policy_installed(port) || g_mod_controller_mode_override[port] != -1) return 0;
    if (mod_controller_source_present(port) || mod_pad_transform_initial_type(port) >= 0) return 0;
    if (psx_netplay_active()) return 0;
    const int replay = replay_session_state();
    if (replay == 3 || replay == 4 || psx_selfcheck_input_locked()) return 0;
    return g_controller_route_input ? 0 : 1;
}

int32_t assert_sio_pad_profile(int32_t port, int force_connected) {
    if (port < 0 || port > 1) return 0;
    const PlayerInput& p = g_players[port];
    const bool live = live_pad_mode(port) != 0;
    // A live port reports mode 2 whatever the player's setting says; callers use this result, not
    // pad_mode.
    const int32_t result = live ? 2 : p.pad_mode;
    const int device = p.kind == 3   ? kSioDeviceMouse
                       : p.kind == 4 ? kSioDeviceGuncon
                       : (p.kind == 1 || p.kind == 2) && p.pad_mode == 3 ? kSioDeviceNegcon
                                                                          : kSioDeviceNone;
    sio_set_port_device(port, device);
    sio_set_pad_connected(port, p.kind != 0 || force_connected);
    // Mode 2 on a port that is neither live nor a wheel is the one case without configuration
    // support.
    sio_set_pad_config_capable(port, live || result != 2 || p.wheel ? 1 : 0);
    return result;
}

}  // extern "C"

extern "C" {

// Ends of the guard's two phases in milliseconds; a max of 0 means the guard is not armed.
int32_t g_savestate_input_guard_min_until = 0, g_savestate_input_guard_max_until = 0;
uint8_t g_controller_mode_locked = 0;
uint8_t g_controller_route_input = 0;
int32_t g_title_direct_button = -1;

void input_guard_arm(uint32_t now_ms) {
    g_savestate_input_guard_min_until = static_cast<int32_t>(now_ms + 90u);
    g_savestate_input_guard_max_until = static_cast<int32_t>(now_ms + 700u);
}

int input_guard_active(uint32_t now_ms) {
    if (g_savestate_input_guard_max_until == 0) return 0;
    const int32_t now = static_cast<int32_t>(now_ms);
    // Subtracts unsigned and reads the sign, so the test holds when the millisecond counter wraps.
    // Armed at 1000, the guard blocks until 1090, then asks savestate_input_guard_active until
    // 1700, where it disarms itself.
    if (static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(g_savestate_input_guard_max_until)) >= 0) {
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        return 0;
    }
    if (static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(g_savestate_input_guard_min_until)) < 0) {
        return 1;
    }
    return savestate_input_guard_active() ? 1 : 0;
}

void toggle_live_pad_mode(int32_t port) {
    if (!live_pad_mode(port) || replay_session_state() != 0 || !sio_get_pad_connected(port)) return;
    if (savestate_menu_open || psx_rewind_is_open() || psx_runtime_menu_is_open()) return;
    if (input_guard_active(static_cast<uint32_t>(SDL_GetTicks()))) return;
    // Read before the toggle, so the message names the mode being asked for, not the one being
    // left.
    const bool analog = sio_get_pad_analog(port) != 0;
    if (sio_toggle_pad_mode(port)) {
        host_osd_push(analog ? "Digital mode requested" : "Analog mode requested", 1500);
    } else {
        host_osd_push("Controller mode is locked by the game", 1500);
    }
}

void controller_port_swap_toggle(void) {
    const bool netplay = psx_netplay_active() != 0;
    if (netplay || psx_selfcheck_input_locked() || mod_controller_source_present(0) || mod_controller_source_present(1)) {
        host_osd_push(netplay ? "Port swap is unavailable during netplay" : "Port swap is unavailable with this input setup",
                      1800);
        return;
    }
    g_controller_ports_swapped = g_controller_ports_swapped ? 0 : 1;
    sio_set_pads_swapped(g_controller_ports_swapped);
    // The mouse state is reset and the guard armed after the swap, so input_guard_active reports 1
    // for at least the next 90 ms.
    psx_local_mouse_reset();
    input_guard_arm(static_cast<uint32_t>(SDL_GetTicks()));
    host_osd_push(g_controller_ports_swapped ? "Controller 1 is in console port 2" : "Controller 1 is in console port 1",
                  1800);
}

}  // extern "C"
