/*
 * Builds the pad state for a port from the player's device, the keyboard and, on port 0, any
 * controller when that input is enabled. Each capture starts from a blank pad, samples sticks,
 * lets the mod policy settle the mode, then reads buttons for that mode and marks the pad valid.
 * Button words are active low, so sources are merged with AND and all ones means nothing is
 * pressed. The pad_ext_ functions adapt these captures, mod-supplied controller state and trigger
 * readings to the callback table returned at the end.
 */
#include "host/input/pad_ext/pad_capture.h"

#include <SDL3/SDL.h>

#include "host/frame/frame_neighbours.h"
#include "host/input/device_assignment.h"
#include "host/input/input_config.h"
#include "host/input/keybinds.h"
#include "host/input/pad_ext/mod_controller_policy.h"
#include "host/input/pad_mapping.h"
#include "host/input/pad_sampling.h"
#include "host/session/session_mods.h"
#include "runtime/devices/sio/sio_pad.h"

namespace {

constexpr uint16_t kReleased = 0xFFFF;
constexpr uint8_t kCentre = 0x80;

void centre(uint8_t s[4]) {
    s[0] = s[1] = s[2] = s[3] = kCentre;
}

void blank(PsxNetPad* pad) {
    pad->buttons = kReleased;
    centre(pad->sticks);
    pad->pad_type = 0;
    pad->valid = 0;
}

// Without focus the word is all ones, which leaves the other sources unchanged when merged by AND.
uint32_t keyboard_word(int32_t n) {
    return keyboard_has_focus() ? psx_keybinds_pad_word(SDL_GetKeyboardState(nullptr), n) : 0xFFFFFFFFu;
}

// Step 5's word for the policy, and the exclusive capture's.
uint32_t own_word(const PlayerInput& p, int32_t n, bool analog) {
    if (p.kind == 1) return keyboard_word(n);
    if (p.kind == 2) return pad_buttons_for(p, n, analog);
    return 0xFFFFFFFFu;
}

// A wheel keeps its own type whatever mode the policy picked.
uint8_t type_for(const PlayerInput& p, int32_t mode) {
    return p.wheel ? kSioPadJogcon : mode == 1 ? kSioPadAnalog : kSioPadDigital;
}

}  // namespace

extern "C" {

// Returns 0 with the pad blank and invalid when the port has no source to read, and 1 with a valid
// pad otherwise, including when input is held neutral.
int capture_pad_slot_view(int32_t port, PsxNetPad* pad, int neutral, int host_view) {
    if (!pad) return 0;
    blank(pad);
    if (port < 0 || port > 1) return 0;
    const bool ui = psx_host_ui_capture_active() != 0;
    const bool dev = port == 0 && dev_any_input_enabled();
    const PlayerInput& p = g_players[port];
    const int32_t n = port + 1;
    // Kind 0 has no device, so it passes only on port 0 with the any-device input on.
    if ((p.kind == 0 && !dev) || p.kind == 3 || p.kind == 4) return 0;
    const PadSources sources{static_cast<uint8_t>(p.kind != 0), 1, static_cast<uint8_t>(dev)};
    neutral = neutral || ui;
    int32_t mode = p.pad_mode;
    // While the port's mode is live, the emulated pad's current state replaces the configured
    // mode; a pad in config mode counts as analog.
    if (live_pad_mode(port)) mode = sio_get_pad_analog(port) == 1 || sio_get_pad_config_mode(port) ? 1 : 2;
    uint8_t sticks[4];
    centre(sticks);
    // Sampled before the mode is final because the policy receives these bytes. Plain digital
    // without a policy can skip it, since the mode then cannot turn into 1.
    if (mode == 1 || p.wheel || mod_controller_policy_installed(port) || host_view) pad_sticks_for(p, n, sticks, false);
    // The policy sees only the player's own buttons, read as analog because the mode is still
    // undecided, and sticks without the keyboard or other pads merged in. The buttons are read
    // again below once the mode is known.
    const int32_t m =
        controller_policy_resolve_mode(port, n, mode, sources, p, own_word(p, n, true), sticks);
    const uint8_t type = type_for(p, m);
    const bool analog_eval = m == 1 || p.wheel || host_view;
    const bool merge_sticks = m == 1 || host_view;
    // Leaves after the policy has run, so the pad keeps its correct type while buttons stay
    // released and sticks centred.
    if (neutral) {
        pad->pad_type = type;
        pad->valid = 1;
        return 1;
    }
    uint32_t word = p.kind == 1 ? pad_from_keyboard(n) : p.kind == 2 ? pad_buttons_for(p, n, analog_eval) : 0xFFFFFFFFu;
    // A press in either source survives the merge: 0xFFF7 & 0xBFFF = 0xBFF7, with both bits low.
    word &= keyboard_word(n);
    if (dev) word &= dev_any_gamepads_word(analog_eval);
    // A wheel outside mode 1 keeps its own stick bytes, without keyboard or other controllers
    // mixed in.
    if (merge_sticks) {
        if (keyboard_has_focus()) psx_keybinds_sticks(SDL_GetKeyboardState(nullptr), n, sticks);
        if (dev) dev_any_controller_sticks(sticks);
    }
    // Sticks may have been sampled just for the policy; a digital pad must not pass them on.
    if (!(m == 1 || p.wheel || host_view)) centre(sticks);
    pad->buttons = static_cast<uint16_t>(word);
    for (int i = 0; i < 4; ++i) pad->sticks[i] = sticks[i];
    pad->pad_type = type;
    pad->valid = 1;
    // Asked again because the earlier answer was taken before sampling; if the UI began capturing
    // since, the input just read is dropped but the type stays.
    if (psx_host_ui_capture_active()) {
        pad->buttons = kReleased;
        centre(pad->sticks);
    }
    return 1;
}

// Reads the assigned device alone: no keyboard merge, no any-device input and no live mode from
// the emulated pad. The last argument is ignored, so no neutral state can be requested here.
int capture_pad_slot_exclusive(int32_t port, PsxNetPad* pad, int) {
    if (!pad) return 0;
    blank(pad);
    if (port < 0 || port > 1) return 0;
    const PlayerInput& p = g_players[port];
    const int32_t n = port + 1;
    if (p.kind == 0 || p.kind == 3 || p.kind == 4) return 0;
    // The keyboard flag affects only the D-pad fact given to the policy; the buttons still come
    // from the player's own device.
    const PadSources sources{1, 1, 0};
    const int32_t mode = p.pad_mode;
    uint8_t sticks[4];
    centre(sticks);
    if (mode == 1 || p.wheel || mod_controller_policy_installed(port)) pad_sticks_for(p, n, sticks, false);
    const int32_t m = controller_policy_resolve_mode(port, n, mode, sources, p, own_word(p, n, true), sticks);
    pad->pad_type = type_for(p, m);
    pad->buttons = static_cast<uint16_t>(own_word(p, n, m == 1 || p.wheel));
    // Otherwise the sticks keep the centre values set by blank.
    if (m == 1 || p.wheel) {
        for (int i = 0; i < 4; ++i) pad->sticks[i] = sticks[i];
    }
    pad->valid = 1;
    return 1;
}

int netplay_sdl_start_held(int32_t player) {
    if (player < 0 || player > 1) return 0;
    const PlayerInput& p = g_players[player];
    if (p.kind == 2) return p.gamepad && SDL_GetGamepadButton(p.gamepad, SDL_GAMEPAD_BUTTON_START) ? 1 : 0;
    // Start is bit 0x0008 and low when held: 0xFFF7 & 0x0008 is 0, so the result is 1. Without
    // focus the bit is high and Start reads as released.
    if (p.kind == 1) return (keyboard_word(player + 1) & 0x0008u) == 0 ? 1 : 0;
    return 0;
}

int pad_ext_guard_active(void*) {
    // The tick count is cut to 32 bits of milliseconds, which wraps after about 49.7 days.
    return input_guard_active(static_cast<uint32_t>(SDL_GetTicks()));
}

int pad_ext_capture_local(void*, int32_t port, PsxNetPad* pad, int guard) {
    if (!pad) return 0;
    return capture_pad_slot_view(port, pad, guard != 0, 0);
}

int pad_ext_source_sample(void*, int32_t port, PSXModControllerState* state, int* released) {
    return mod_controller_source_sample(port, state, released);
}

int32_t pad_ext_source_release(void*, int32_t port, PsxNetPad* pad) {
    const int32_t mode = assert_sio_pad_profile(port, port == 0 && dev_any_input_enabled());
    pad->buttons = kReleased;
    centre(pad->sticks);
    pad->pad_type = mode == 1 ? kSioPadAnalog : kSioPadDigital;
    pad->valid = 1;
    return mode;
}

void pad_ext_source_resolve(void*, int32_t port, const PSXModControllerState* state, int guard, PsxNetPad* pad) {
    if (port < 0 || port > 1 || !state || !pad) return;
    const uint8_t axes[4] = {static_cast<uint8_t>(state->lx), static_cast<uint8_t>(state->ly),
                             static_cast<uint8_t>(state->rx), static_cast<uint8_t>(state->ry)};
    // A disconnected source still has its state copied out, but the pad is marked invalid and the
    // emulated port is unplugged.
    if (!mod_controller_source_connected(port)) {
        pad->buttons = static_cast<uint16_t>(state->buttons);
        for (int i = 0; i < 4; ++i) pad->sticks[i] = axes[i];
        pad->pad_type = state->analog != 0 ? 1 : 0;
        pad->valid = 0;
        sio_set_pad_connected(port, 0);
        return;
    }
    const PlayerInput& p = g_players[port];
    for (int i = 0; i < 4; ++i) pad->sticks[i] = axes[i];
    pad->valid = 1;
    int32_t c = p.pad_mode;
    // A mod's fixed mode replaces the player's setting before the policy is asked, so the policy
    // can still change it.
    if (g_mod_controller_mode_override[port] != -1) c = g_mod_controller_mode_override[port];
    const PadSources sources{static_cast<uint8_t>(p.kind != 0), 1,
                             static_cast<uint8_t>(port == 0 && dev_any_input_enabled())};
    const int32_t m = controller_policy_resolve_mode(port, port + 1, state->analog ? c : 2, sources, p, pad->buttons,
                                                     pad->sticks);
    // Both must agree: a digital source stays digital even if the policy answers 1.
    if (state->analog && m == 1) {
        pad->pad_type = kSioPadAnalog;
    } else {
        pad->pad_type = kSioPadDigital;
        centre(pad->sticks);
    }
    // Applied after the mode is settled, so a guarded pad keeps its type and stays connected with
    // nothing pressed.
    if (guard) {
        pad->buttons = kReleased;
        centre(pad->sticks);
    }
    sio_set_pad_connected(port, 1);
    const ModControllerPolicy& policy = g_mod_controller_policy[port];
    // An installed policy's declared capability wins; without one, only a pad resolved to mode 2
    // lacks config support.
    sio_set_pad_config_capable(port, policy.callback ? policy.config_capable : (m != 2 ? 1 : 0));
}

void pad_ext_mouse_reset(void*) {
    psx_local_mouse_reset();
}

void pad_ext_mouse_fold(void*, int valid, int pad_type, uint16_t buttons, uint8_t* a, uint8_t* b) {
    psx_local_mouse_pad(valid != 0, pad_type != 0, buttons, a, b);
}

void pad_ext_host_extras(void*, int32_t port, uint32_t* flags, uint32_t* l2, uint32_t* r2) {
    *flags = *l2 = *r2 = 0;
    if (port < 0 || port > 1) return;
    const PlayerInput& p = g_players[port];
    if (p.kind != 2 || !p.gamepad) return;
    *flags = 1;
    // Each trigger has its own flag, telling a missing axis from one at rest: a pad with both
    // gives 1 + 2 + 4 = 7, and one with only the right gives 5 with l2 left at 0.
    if (SDL_GamepadHasAxis(p.gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER)) {
        *flags |= 2;
        *l2 = negcon_trigger_byte(SDL_GetGamepadAxis(p.gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER));
    }
    if (SDL_GamepadHasAxis(p.gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER)) {
        *flags |= 4;
        *r2 = negcon_trigger_byte(SDL_GetGamepadAxis(p.gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER));
    }
}

int pad_ext_pad_transform(void*, int32_t port, const PSXModPadFrame* frame, const PSXModPadOutput* in,
                          PSXModPadOutput* out) {
    return mod_pad_transform_run(port, frame, in, out);
}

int pad_ext_host_pad(void*, int32_t port, uint16_t* buttons, uint8_t sticks[4]) {
    if (port < 0 || port > 1) return 0;
    PsxNetPad tmp;
    // The host view merges sticks and evaluates buttons as analog even when the game is shown a
    // digital pad. On failure the caller's buttons and sticks are left untouched.
    const int ok = capture_pad_slot_view(port, &tmp, 0, 1);
    if (ok) {
        *buttons = tmp.buttons;
        for (int i = 0; i < 4; ++i) sticks[i] = tmp.sticks[i];
    }
    return ok;
}

// Filled by position, so this order must match the fields of PadExtHost. The functions listed
// ignore their first argument.
PadExtHost pad_ext_host_table(void) {
    return PadExtHost{nullptr,
                      pad_ext_guard_active,
                      pad_ext_capture_local,
                      pad_ext_source_sample,
                      pad_ext_source_release,
                      pad_ext_source_resolve,
                      pad_ext_mouse_reset,
                      pad_ext_mouse_fold,
                      pad_ext_host_extras,
                      pad_ext_pad_transform,
                      pad_ext_host_pad};
}

}  // extern "C"
