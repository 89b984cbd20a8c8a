/*
 * Keeps what mods have asked for about controller input in globals with one slot per player, and
 * answers questions from those slots. Registration calls check their arguments and store;
 * controller_policy_resolve_mode later gathers the frame's stick, D-pad and button facts and hands
 * them to controller_policy_ask, which runs the callback and filters its answer. Stick reads and
 * rumble requests also consult netplay state before acting. mod_input_services_reset clears every
 * slot together.
 */
#include "host/input/pad_ext/mod_controller_policy.h"

#include <SDL3/SDL.h>

#include <cstdio>

#include "host/frame/frame_neighbours.h"
#include "host/input/controller_rumble.h"
#include "host/input/input_config.h"
#include "host/input/keybinds.h"
#include "host/input/pad_mapping.h"
#include "host/session/session_mods.h"

ModControllerPolicy g_mod_controller_policy[2];

namespace {

constexpr uint32_t kDpadBits = 0x00F0;

bool own_gamepad(const PlayerInput& p) {
    return p.kind == 2 && p.gamepad;
}

// The player's own gamepad decides alone when it is open: a centred stick gives 0 even if another
// pad's stick is pushed. dpad_active differs, falling through from one source to the next until
// one reports a press.
uint32_t stick_active(PadSources s, const PlayerInput& p) {
    if (s.own_gamepad && own_gamepad(p)) return left_stick_beyond(p.gamepad, threshold_of(p)) ? 1 : 0;
    if (s.any_gamepad) return dev_any_left_stick_beyond() ? 1 : 0;
    return 0;
}

uint32_t dpad_active(PadSources s, const PlayerInput& p, int32_t player_number) {
    if (s.own_gamepad && p.kind == 2 && controller_mapped_dpad_active(p, p.gamepad, p.deadzone)) return 1;
    if (s.any_gamepad && dev_any_dpad_active()) return 1;
    if (s.keyboard && keyboard_has_focus() &&
        psx_keybinds_dpad_active(SDL_GetKeyboardState(nullptr), player_number))
        return 1;
    return 0;
}

// Kind 1 is the keyboard; kind 2 counts only while its gamepad handle is non-null.
bool qualifies(const PlayerInput& p) {
    return p.kind == 1 || own_gamepad(p);
}

}  // namespace

int32_t controller_policy_ask(int32_t port, const PSXModControllerPolicyInput& input, int32_t fallback) {
    if (port < 0 || port > 1 || !g_mod_controller_policy[port].callback) return fallback;
    const int32_t answer = g_mod_controller_policy[port].callback(&input);
    if (answer == 1 || answer == 2) return answer;
    std::fprintf(stderr, "quelvaron: mod controller policy returned invalid mode %u (player %u)\n",
                 static_cast<unsigned>(answer), static_cast<unsigned>(input.player));
    return fallback;
}

int32_t controller_policy_resolve_mode(int32_t port, int32_t player_number, int32_t current, PadSources sources,
                                       const PlayerInput& player, uint32_t buttons, const uint8_t sticks[4]) {
    if (port < 0 || port > 1 || !g_mod_controller_policy[port].callback) return current;
    // The policy is told 1 for any mode other than 2, but an invalid answer gives back the
    // caller's value unchanged: current 0 is presented as 1, yet 0 is returned.
    const uint32_t mode = current == 2 ? 2 : 1;
    // Button words are 32 bits wide with ones for released, so the mask turns an idle 0xFFFFFFFF
    // into 0xFFFF.
    PSXModControllerPolicyInput in{48,
                                   static_cast<uint32_t>(player_number),
                                   static_cast<uint32_t>(port),
                                   mode,
                                   mode,
                                   stick_active(sources, player),
                                   dpad_active(sources, player, player_number),
                                   buttons & 0xFFFF,
                                   sticks[0],
                                   sticks[1],
                                   sticks[2],
                                   sticks[3]};
    return controller_policy_ask(port, in, current);
}

extern "C" {

int psx_mod_set_controller_presentation_policy(uint32_t player, PSXModControllerPolicyFn callback,
                                               uint32_t initial_mode, uint32_t config_capable) {
    // A rejected call leaves any earlier policy for that player in place.
    if (player >= 2 || !callback || (initial_mode != 1 && initial_mode != 2)) {
        std::fprintf(stderr, "quelvaron: mod rejected controller-presentation policy (player %u, initial mode %u)\n",
                     player, initial_mode);
        return 0;
    }
    g_mod_controller_policy[player] =
        ModControllerPolicy{callback, static_cast<int32_t>(initial_mode), config_capable != 0 ? 1 : 0};
    return 1;
}

int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode) {
    if (player >= 2 || (mode != 1 && mode != 2)) {
        std::fprintf(stderr, "quelvaron: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
        return 0;
    }
    g_mod_controller_mode_override[player] = static_cast<int32_t>(mode);
    return 1;
}

int psx_mod_read_local_pad_sticks(uint32_t index, uint8_t out[4]) {
    if (!out) return 0;
    // Centred before the checks, so a caller that ignores a 0 result still reads resting sticks.
    out[0] = out[1] = out[2] = out[3] = 0x80;
    if (psx_netplay_active() || psx_netplay_is_resimulating() || index >= 2) return 0;
    const PlayerInput& p = g_players[index];
    if (!qualifies(p)) {
        // Without a usable device of its own, only index 0 can fall back to the shared keyboard
        // and controller input, and only while that input is enabled.
        if (index == 1 || !dev_any_input_enabled()) return 0;
        if (keyboard_has_focus()) psx_keybinds_sticks(SDL_GetKeyboardState(nullptr), 1, out);
        dev_any_controller_sticks(out);
        return 1;
    }
    pad_sticks_for(p, static_cast<int32_t>(index) + 1, out, false);
    return 1;
}

int psx_mod_set_host_rumble(uint32_t port, uint32_t on, uint32_t strength) {
    if (port > 1) return 0;
    uint32_t slot = port;
    if (psx_netplay_active()) {
        // Requests for a remote port, or made during resimulation, report success but touch
        // nothing, so replayed frames do not issue rumble again.
        if (psx_netplay_is_resimulating() || static_cast<int32_t>(port) != psx_netplay_local_port()) return 1;
        // The slot follows the local input player, not the netplay port: local port 1 with input
        // player 0 writes slot 0.
        slot = psx_netplay_input_player() == 1 ? 1 : 0;
    }
    PsxModRumble& r = g_mod_rumble[slot];
    r.small_on = on != 0 ? 1 : 0;
    // Clamped before narrowing: 300 becomes 255, where a bare cast would give 44.
    r.large = static_cast<uint8_t>(strength > 255 ? 255 : strength);
    r.active = 1;
    r.vblank = g_rumble_vblank;
    return 1;
}

int psx_mod_allow_direct_shortcut(uint32_t hotkey) {
    if (hotkey > 3) return 0;
    // Permissions accumulate until the reset; hotkey 3 sets bit value 8.
    g_direct_shortcut_allowed |= 1u << hotkey;
    return 1;
}

int mod_controller_policy_installed(int32_t port) {
    return port >= 0 && port <= 1 && g_mod_controller_policy[port].callback ? 1 : 0;
}

void mod_input_services_reset(void) {
    for (int i = 0; i < 2; ++i) {
        g_mod_controller_policy[i] = ModControllerPolicy{};
        // -1 means no override; pad_ext_source_resolve tests for exactly that value, as 0 would
        // count as a mode.
        g_mod_controller_mode_override[i] = -1;
        g_mod_rumble[i] = PsxModRumble{};
    }
    g_direct_shortcut_allowed = 0;
    g_p1_claimed_buttons = 0;
}

}  // extern "C"
