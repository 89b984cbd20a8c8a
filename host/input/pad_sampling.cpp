/*
 * Writes the ports' input into the emulated serial pads for one sampling pass. sample_pad_into_sio
 * picks a single source in order of priority: a replay, an override word from a route or the
 * self-check, then the live devices. Live ports go through pad_ext_resolve, except a NeGcon, which
 * is sampled directly. Button words are active low, and the override path settles the sticks and
 * pad type along with the buttons. The environment hold is a separate step that overwrites button
 * words.
 */
#include "host/input/pad_sampling.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/host_neighbours.h"
#include "host/input/device_assignment.h"
#include "host/input/pad_ext/mod_controller_policy.h"
#include "host/input/pad_ext/pad_capture.h"
#include "host/input/pad_mapping.h"
#include "host/input/pointer_devices.h"
#include "runtime/devices/sio/sio_pad.h"

// The debug host's route player, defined with the game session; programs
// that link the input without the session have none.
extern "C" int host_debug_pad_apply(int32_t word);
#pragma weak host_debug_pad_apply

extern "C" {
// Set to 1 once a route has supplied its own word for port 2; nothing here sets it back to 0.
int32_t apply_input_override_port2 = 0;
int32_t g_controller_ports_swapped = 0;
uint16_t g_replay_p1_buttons = 0xFFFF;
uint8_t g_replay_p1_sticks[4] = {0x80, 0x80, 0x80, 0x80};
int32_t g_offline_pad_count = 2;
double g_mouse_sensitivity = 1.0;
}

namespace {

constexpr uint16_t kReleased = 0xFFFF;
constexpr uint16_t kSelectUp = 0x0010, kRight = 0x0020, kDown = 0x0040, kLeft = 0x0080;
constexpr uint16_t kStart = 0x0008, kDpad = 0x00F0;
constexpr uint16_t kCross = 0x4000, kSquare = 0x8000, kL1 = 0x0400;

bool pressed(uint32_t word, uint16_t bit) {
    return (word & bit) == 0;
}

void sample_negcon(int port) {
    // While the input guard is active, the game sees a centred twist and released buttons instead
    // of the last live values.
    if (input_guard_active(static_cast<uint32_t>(SDL_GetTicks()))) {
        sio_set_negcon_state(port, kReleased, 0x80, 0, 0, 0);
        return;
    }
    const PlayerInput& p = g_players[port];
    uint32_t buttons = kReleased;
    if (p.kind == 1) buttons = pad_from_keyboard(port + 1);
    if (p.kind == 2) buttons = pad_buttons_for(p, port + 1, true);
    uint8_t sticks[4];
    pad_sticks_for(p, port + 1, sticks, true);
    // A digital press counts as full pressure. The triggers are read just when the matching button
    // is up, so a half-pulled trigger cannot weaken a held button.
    uint8_t i_val = pressed(buttons, kCross) ? 255 : 0;
    uint8_t ii_val = pressed(buttons, kSquare) ? 255 : 0;
    if (p.kind == 2 && p.gamepad) {
        if (!i_val) i_val = negcon_trigger_byte(SDL_GetGamepadAxis(p.gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER));
        if (!ii_val) ii_val = negcon_trigger_byte(SDL_GetGamepadAxis(p.gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER));
    }
    const uint8_t l_val = pressed(buttons, kL1) ? 255 : 0;
    sio_set_negcon_state(port, static_cast<int>(buttons & 0xFFFF), sticks[0], i_val, ii_val, l_val);
}

void write_pad(int port, const PsxNetPad& pad) {
    if (live_pad_mode(port)) {
        psx_pad_update_input(port, &pad);
    } else {
        psx_pad_apply_to_sio(port, &pad);
    }
}

void sample_port(const PadExtHost& table, int port, int32_t frame) {
    // The NeGcon branch bypasses the controller source, the transform and the mouse, as well as
    // the self-check and start notes below.
    if (sio_get_port_device(port) == kSioDeviceNegcon) {
        sample_negcon(port);
        return;
    }
    PsxNetPad pad{};
    // Without a sample nothing is written, so the port keeps its previous state.
    if (!pad_ext_resolve(&table, port, &pad)) return;
    write_pad(port, pad);
    psx_selfcheck_note_pad(port, pad.buttons, pad.sticks[0], pad.sticks[1], pad.sticks[2], pad.sticks[3],
                           pad.pad_type);
    if (psx_start_consumer_enabled()) psx_start_consumer_note(port, frame, pad.buttons);
    if (port == 0 && psx_start_bisect_enabled()) {
        const int32_t s = pressed(pad.buttons, kStart) ? 1 : 0;
        // Read back from the serial slot after write_pad, so the log can compare the resolved
        // Start with the one stored there.
        const int32_t t = pressed(static_cast<uint32_t>(sio_get_pad_buttons_slot(0)), kStart) ? 1 : 0;
        psx_start_bisect_log("offline", frame, netplay_sdl_start_held(0), s, s, t, 1, 0, 0);
    }
}

// Port 1 from an override word when no route drives the ports itself.
void override_port1(uint16_t word) {
    sio_set_pad_state_slot(0, word);
    const PlayerInput& p1 = g_players[0];
    // With development input on, an unassigned player 1 is treated as mode 1, which starts out as
    // analog.
    const int32_t mode = p1.kind == 0 && dev_any_input_enabled() ? 1 : p1.pad_mode;
    bool analog = mode == 1;
    // An installed policy has the last word on analog: an answer of 1 selects it and other answers
    // give digital.
    if (mod_controller_policy_installed(0)) {
        const uint32_t m = mode == 2 ? 2 : 1;
        const PSXModControllerPolicyInput in{48, 1, 0, m, m, 0, (word & kDpad) != kDpad ? 1u : 0u, word,
                                             0x80, 0x80, 0x80, 0x80};
        analog = controller_policy_ask(0, in, mode) == 1;
    }
    uint8_t lx = 0x80, ly = 0x80;
    if (analog) {
        // The word has no stick data, so in analog mode the d-pad also drives the left stick.
        // 0xFFDF, right held, gives lx 255 and ly 0x80. Right wins over left, and down over up.
        lx = pressed(word, kRight) ? 255 : pressed(word, kLeft) ? 0 : 0x80;
        ly = pressed(word, kDown) ? 255 : pressed(word, kSelectUp) ? 0 : 0x80;
    }
    sio_set_pad_sticks(0, lx, ly, 0x80, 0x80);
    const int type = p1.wheel ? kSioPadJogcon : analog ? kSioPadAnalog : kSioPadDigital;
    sio_request_pad_type(0, type);
    psx_selfcheck_note_pad(0, word, lx, ly, 0x80, 0x80, type);
}

// Routed ports are forced to a digital pad with centred sticks, so the result depends on the word
// alone and not on the player's settings.
void route_port(int port, uint16_t word) {
    sio_set_pad_state_slot(port, word);
    sio_set_pad_sticks(port, 0x80, 0x80, 0x80, 0x80);
    sio_request_pad_type(port, kSioPadDigital);
    psx_selfcheck_note_pad(port, word, 0x80, 0x80, 0x80, 0x80, kSioPadDigital);
}

// PSX_HOLD_PADS parsed once; count is the number of ports given, and 0 means there is nothing to
// hold.
struct HoldPads {
    bool parsed = false;
    int count = 0;
    unsigned words[2] = {0xFFFF, 0xFFFF};
};
HoldPads s_hold;

}  // namespace

extern "C" {

uint8_t negcon_trigger_byte(int32_t v) {
    if (v <= 0) return 0;
    if (v >= 32767) return 255;
    // Adding 16383, half the divisor, rounds to nearest: 64 gives 0, 65 gives 1 and 16384 gives
    // 128. The clamps above keep the product well within 32 bits.
    return static_cast<uint8_t>((v * 255 + 16383) / 32767);
}

void sample_pad_into_sio(int32_t route_word) {
    const bool mod_source = mod_controller_source_present(0) || mod_controller_source_present(1);
    // Swapping is limited to plain local play; under netplay, a self-check lock or a mod source on
    // either port, the ports keep their own order.
    const bool swap_ok = !psx_netplay_active() && !psx_selfcheck_input_locked() && !mod_source;
    sio_set_pads_swapped(swap_ok ? g_controller_ports_swapped : 0);
    if (replay_session_owns_p1()) {
        sio_set_pad_state_slot(1, kReleased);
        sio_set_pad_sticks(1, 0x80, 0x80, 0x80, 0x80);
        sio_set_pad_state_slot(0, g_replay_p1_buttons);
        sio_set_pad_sticks(0, g_replay_p1_sticks[0], g_replay_p1_sticks[1], g_replay_p1_sticks[2],
                           g_replay_p1_sticks[3]);
        return;
    }
    int32_t mash = 0xFFFF;
    // A route word of 0 or more takes precedence; the self-check is asked for its word just when
    // the route has none.
    if (route_word >= 0 || psx_selfcheck_mash_override(&mash)) {
        // This path skips pad_ext_resolve, and with it the mouse handling on port 0, so the mouse
        // state is reset here.
        psx_local_mouse_reset();
        apply_input_override_to_sio(route_word >= 0 ? route_word : mash);
        return;
    }
    const int32_t frame = psx_start_consumer_enabled() ? psx_start_consumer_offline_frame() : 0;
    const PadExtHost table = pad_ext_host_table();
    sample_port(table, 0, frame);
    if (g_offline_pad_count > 1) sample_port(table, 1, frame);
    if (host_frontend_headless()) return;
    sample_ps1_mouse();
    sample_guncon();
}

void apply_input_override_to_sio(int32_t override_word) {
    const uint16_t word = static_cast<uint16_t>(override_word);
    if (input_route_session_release_dualshock(word)) return;
    // The weak symbol is null in programs without the session, so its address is tested before the
    // call. A non-zero answer ends the override.
    if (host_debug_pad_apply && host_debug_pad_apply(override_word)) return;
    if (input_route_session_owns_ports()) {
        route_port(0, word);
        int32_t port2 = 0xFFFF;
        // Port 2 is written just when the route has a word for it; otherwise it keeps its state.
        if (input_route_session_release_port2(&port2)) {
            route_port(1, static_cast<uint16_t>(port2));
            apply_input_override_port2 = 1;
        }
        return;
    }
    if (replay_session_owns_p1()) {
        apply_replay_p1_to_sio();
        return;
    }
    override_port1(word);
}

void env_pad_hold_apply(void) {
    if (!s_hold.parsed) {
        s_hold.parsed = true;
        if (const char* v = std::getenv("PSX_HOLD_PADS")) {
            const int n = std::sscanf(v, "%x,%x", &s_hold.words[0], &s_hold.words[1]);
            // sscanf returns a negative value for an empty string, so the count is clamped to 0.
            // "FFF7,BFFF" gives 2, holding Start on port 1 and Cross on port 2; "FFF7" gives 1 and
            // leaves port 2 alone.
            s_hold.count = n > 0 ? n : 0;
            if (s_hold.count > 0) std::printf("quelvaron: PSX_HOLD_PADS %d port(s)\n", s_hold.count);
        }
    }
    // A replay keeps its recorded buttons, so the hold must not overwrite them.
    if (replay_session_owns_p1() || s_hold.count == 0) return;
    sio_set_pad_state_slot(0, static_cast<int>(s_hold.words[0] & 0xFFFF));
    if (s_hold.count == 2) {
        sio_set_pad_connected(1, 1);
        sio_set_pad_state_slot(1, static_cast<int>(s_hold.words[1] & 0xFFFF));
    }
}

void env_pad_hold_reset(void) {
    // Clearing parsed as well makes the next apply read the environment again.
    s_hold = HoldPads{};
}

}  // extern "C"
