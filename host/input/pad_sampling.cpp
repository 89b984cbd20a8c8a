#include "host/input/pad_sampling.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "host/frame/frame_neighbours.h"
#include "host/host_neighbours.h"
#include "host/input/pad_mapping.h"
#include "runtime/devices/sio/sio_pad.h"

extern "C" {
int32_t g_controller_ports_swapped = 0;
uint16_t g_replay_p1_buttons = 0xFFFF;
uint8_t g_replay_p1_sticks[4] = {0x80, 0x80, 0x80, 0x80};
}

extern int32_t g_offline_pad_count;

namespace {

constexpr uint16_t kReleased = 0xFFFF;
constexpr uint16_t kSelectUp = 0x0010, kRight = 0x0020, kDown = 0x0040, kLeft = 0x0080;
constexpr uint16_t kCross = 0x4000, kSquare = 0x8000, kL1 = 0x0400;

bool pressed(uint32_t word, uint16_t bit) {
    return (word & bit) == 0;
}

// The port's pad from its player's own device; false when it has none.
bool local_pad(int port, uint16_t* buttons, uint8_t sticks[4]) {
    const PlayerInput& p = g_players[port];
    sticks[0] = sticks[1] = sticks[2] = sticks[3] = 0x80;
    const bool analog = p.pad_mode == 1;
    if (p.kind == 1) {
        *buttons = static_cast<uint16_t>(pad_from_keyboard(port + 1));
        if (analog) pad_sticks_for(p, port + 1, sticks, false);
        return true;
    }
    if (p.kind == 2) {
        *buttons = static_cast<uint16_t>(pad_buttons_for(p, port + 1, analog));
        if (analog) pad_sticks_for(p, port + 1, sticks, false);
        return true;
    }
    if (port == 0 && p.kind == 0 && dev_any_input_enabled()) {
        *buttons = static_cast<uint16_t>(pad_from_keyboard(1));
        dev_any_controller_sticks(sticks);
        return true;
    }
    return false;
}

void sample_negcon(int port) {
    const PlayerInput& p = g_players[port];
    uint32_t buttons = kReleased;
    if (p.kind == 1) buttons = pad_from_keyboard(port + 1);
    if (p.kind == 2) buttons = pad_buttons_for(p, port + 1, true);
    uint8_t sticks[4];
    pad_sticks_for(p, port + 1, sticks, true);
    uint8_t i_val = pressed(buttons, kCross) ? 255 : 0;
    uint8_t ii_val = pressed(buttons, kSquare) ? 255 : 0;
    if (p.kind == 2 && p.gamepad) {
        if (!i_val) i_val = negcon_trigger_byte(SDL_GetGamepadAxis(p.gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER));
        if (!ii_val) ii_val = negcon_trigger_byte(SDL_GetGamepadAxis(p.gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER));
    }
    const uint8_t l_val = pressed(buttons, kL1) ? 255 : 0;
    sio_set_negcon_state(port, static_cast<int>(buttons & 0xFFFF), sticks[0], i_val, ii_val, l_val);
}

void sample_port(int port) {
    if (sio_get_port_device(port) == kSioDeviceNegcon) {
        sample_negcon(port);
        return;
    }
    uint16_t buttons = kReleased;
    uint8_t sticks[4];
    if (!local_pad(port, &buttons, sticks)) return;
    sio_set_pad_state_slot(port, buttons);
    sio_set_pad_sticks(port, sticks[0], sticks[1], sticks[2], sticks[3]);
}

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
    return static_cast<uint8_t>((v * 255 + 16383) / 32767);
}

void sample_pad_into_sio(int32_t route_word) {
    sio_set_pads_swapped(!psx_netplay_active() && !psx_selfcheck_input_locked() ? g_controller_ports_swapped : 0);
    if (replay_session_owns_p1()) {
        sio_set_pad_state_slot(1, kReleased);
        sio_set_pad_sticks(1, 0x80, 0x80, 0x80, 0x80);
        sio_set_pad_state_slot(0, g_replay_p1_buttons);
        sio_set_pad_sticks(0, g_replay_p1_sticks[0], g_replay_p1_sticks[1], g_replay_p1_sticks[2],
                           g_replay_p1_sticks[3]);
        return;
    }
    int32_t mash = 0xFFFF;
    if (route_word >= 0 || psx_selfcheck_mash_override(&mash)) {
        psx_local_mouse_reset();
        apply_input_override_to_sio(route_word >= 0 ? route_word : mash);
        return;
    }
    sample_port(0);
    if (g_offline_pad_count > 1) sample_port(1);
}

void apply_input_override_to_sio(int32_t override_word) {
    if (replay_session_owns_p1()) {
        apply_replay_p1_to_sio();
        return;
    }
    const uint16_t word = static_cast<uint16_t>(override_word);
    sio_set_pad_state_slot(0, word);
    const PlayerInput& p1 = g_players[0];
    const int32_t mode = p1.kind == 0 && dev_any_input_enabled() ? 1 : p1.pad_mode;
    const bool analog = mode == 1;
    uint8_t lx = 0x80, ly = 0x80;
    if (analog) {
        lx = pressed(word, kRight) ? 255 : pressed(word, kLeft) ? 0 : 0x80;
        ly = pressed(word, kDown) ? 255 : pressed(word, kSelectUp) ? 0 : 0x80;
    }
    sio_set_pad_sticks(0, lx, ly, 0x80, 0x80);
    sio_request_pad_type(0, p1.wheel ? kSioPadJogcon : analog ? kSioPadAnalog : kSioPadDigital);
}

void env_pad_hold_apply(void) {
    if (!s_hold.parsed) {
        s_hold.parsed = true;
        if (const char* v = std::getenv("PSX_HOLD_PADS")) {
            const int n = std::sscanf(v, "%x,%x", &s_hold.words[0], &s_hold.words[1]);
            s_hold.count = n > 0 ? n : 0;
            if (s_hold.count > 0) std::printf("quelvaron: PSX_HOLD_PADS %d port(s)\n", s_hold.count);
        }
    }
    if (replay_session_owns_p1() || s_hold.count == 0) return;
    sio_set_pad_state_slot(0, static_cast<int>(s_hold.words[0] & 0xFFFF));
    if (s_hold.count == 2) {
        sio_set_pad_connected(1, 1);
        sio_set_pad_state_slot(1, static_cast<int>(s_hold.words[1] & 0xFFFF));
    }
}

void env_pad_hold_reset(void) {
    s_hold = HoldPads{};
}

}  // extern "C"
