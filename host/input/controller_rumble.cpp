/*
 * Once per VBlank, reads the motor state of both emulated pads and passes it to the player's
 * device. A port in JogCon mode with force feedback enabled takes the haptic path; otherwise the
 * motors, possibly raised by a recent mod request, become SDL rumble. Effects are short and
 * renewed on each call, so they die out by themselves when the calls stop. What was last sent is
 * kept in the player record, while the file's own statics only serve to trace changes.
 */
#include "host/input/controller_rumble.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "host/config_layer/config_neighbours.h"
#include "host/config_layer/host_config_state.h"
#include "host/input/input_config.h"
#include "runtime/devices/sio/sio_pad.h"

namespace {

// Age is counted in calls of update_controller_rumble: a request stamped 100 still applies at 107
// and is ignored at 108.
constexpr uint32_t kModRumbleVblanks = 7;  // a request older than this no longer overrides
constexpr uint32_t kRumbleMs = 100;
constexpr uint32_t kFfbMs = 120;

// -1 means the environment has not been read yet; afterwards the answer is cached as 0 or 1. An
// empty value or one starting with '0' leaves tracing off.
int32_t s_trace = -1;
bool s_host_traced[2] = {};
uint8_t s_host_small[2] = {}, s_host_large[2] = {};
bool s_ffb_traced[2] = {};
int s_ffb_cmd[2] = {}, s_ffb_strength[2] = {};

bool trace_on(void) {
    if (s_trace < 0) {
        const char* v = std::getenv("PSX_RUMBLE_TRACE");
        s_trace = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    return s_trace == 1;
}

void jogcon_feedback(int slot, PlayerInput& p) {
    int cmd = 0, strength = 0;
    sio_get_pad_jogcon_motor(slot - 1, &cmd, &strength);
    if (!p.haptic_tried && p.gamepad) {
        // Set before the attempt, so a device that fails to open is not tried again on each
        // VBlank; close_player clears it.
        p.haptic_tried = 1;
        if (psx_jogcon_haptic_open(&p.haptic, SDL_GetGamepadJoystick(p.gamepad))) {
            p.wheel = 1;
            std::fprintf(
                stderr,
                "quelvaron runtime: EXPERIMENTAL JogCon force feedback on slot %d (constant %s, spring %s)\n",
                slot, p.haptic.constant_id >= 0 ? "yes" : "no", p.haptic.spring_id >= 0 ? "yes" : "no");
        }
    }
    PsxJogconFfb effect{0, 0};
    if (cmd != 0 && strength != 0) {
        // Scales strength so that 15 gives 32767. Command 2 with strength 5 gives 5 * 32767 / 15 =
        // 10922, used as -10922, or as +10922 when inverted.
        const int32_t magnitude = strength * 32767 / 15;
        if (cmd == 1 || cmd == 2) {
            int32_t c = cmd == 2 ? -magnitude : magnitude;
            if (g_jogcon_ffb_invert) c = -c;
            effect.constant = static_cast<int16_t>(c);
        } else {
            // Commands other than 0, 1 and 2 act as a spring, whose magnitude has no direction and
            // ignores the invert setting.
            effect.spring = static_cast<int16_t>(magnitude);
        }
    }
    const bool stop = effect.constant == 0 && effect.spring == 0;
    // A stop is sent just once, when an effect was playing before; without a wheel nothing is
    // played, yet the values below are still recorded.
    if (p.wheel && (!stop || p.ffb_playing)) {
        PsxFfbBackend backend;
        psx_jogcon_haptic_backend(&backend, &p.haptic);
        backend.play(backend.context, &effect, stop ? 0 : kFfbMs);
        p.ffb_playing = stop ? 0 : 1;
    }
    p.ffb_constant = effect.constant;
    p.ffb_spring = static_cast<uint16_t>(effect.spring);
    const int i = slot - 1;
    if (trace_on() && (!s_ffb_traced[i] || cmd != s_ffb_cmd[i] || strength != s_ffb_strength[i])) {
        std::fprintf(stderr,
                     "quelvaron ffb: slot=%d jogcon cmd=%u strength=%u constant=%d spring=%u host=%s\n", slot,
                     static_cast<unsigned>(cmd), static_cast<unsigned>(strength), effect.constant,
                     static_cast<unsigned>(effect.spring), p.wheel ? "wheel" : "none");
        s_ffb_traced[i] = true;
        s_ffb_cmd[i] = cmd;
        s_ffb_strength[i] = strength;
    }
}

void pad_rumble(int slot, PlayerInput& p) {
    int small = 0, large = 0;
    sio_get_pad_rumble(slot - 1, &small, &large);
    const PsxModRumble& mod = g_mod_rumble[slot - 1];
    // The unsigned difference survives a wrap of the counter, and a stamp ahead of it becomes a
    // huge age and is ignored.
    if (mod.active && g_rumble_vblank - mod.vblank <= kModRumbleVblanks) {
        if (mod.small_on) small = 1;
        // A mod can only strengthen the game's request: game 200 with mod 120 stays 200.
        if (mod.large > large) large = mod.large;
    }
    const uint8_t s = small ? 1 : 0;
    const uint8_t l = static_cast<uint8_t>(large);
    const int i = slot - 1;
    if (!p.gamepad) {
        if (trace_on() && (!s_host_traced[i] || s != s_host_small[i] || l != s_host_large[i]))
            std::fprintf(stderr, "quelvaron rumble: slot=%d small=%u large=%u host=none\n", slot, s, l);
        s_host_traced[i] = true;
        s_host_small[i] = s;
        s_host_large[i] = l;
        return;
    }
    const bool changed = s != p.rumble_small || l != p.rumble_large;
    const bool running = s || l;
    const bool was_running = p.rumble_small || p.rumble_large;
    // Silence after silence needs no SDL call. A running motor gets past this even when unchanged,
    // because its request lasts only kRumbleMs.
    if (!running && !was_running) return;
    const bool ok =
        running ? SDL_RumbleGamepad(p.gamepad, static_cast<Uint16>(l * 257), s ? 0xFFFF : 0, kRumbleMs)
                : SDL_RumbleGamepad(p.gamepad, 0, 0, 0);
    if (!ok && !p.rumble_error_logged) {
        std::fprintf(stderr, "quelvaron runtime: controller for slot %d rejected rumble: %s\n", slot,
                     SDL_GetError());
        p.rumble_error_logged = 1;
    }
    if (trace_on() && changed)
        std::fprintf(stderr, "quelvaron rumble: slot=%d small=%u large=%u\n", slot, s, l);
    p.rumble_active = 1;
    p.rumble_small = s;
    p.rumble_large = l;
}

}  // namespace

extern "C" {

uint32_t g_rumble_vblank = 0;
PsxModRumble g_mod_rumble[2] = {};

void update_controller_rumble(void) {
    trace_on();
    // Advanced before the slots are handled, so both measure a mod request's age against the same
    // count.
    ++g_rumble_vblank;
    for (int slot = 1; slot <= 2; ++slot) {
        PlayerInput& p = g_players[slot - 1];
        if (g_jogcon_ffb && sio_get_pad_analog(slot - 1) == kSioPadJogcon) {
            jogcon_feedback(slot, p);
            continue;
        }
        pad_rumble(slot, p);
    }
}
}

// Leaves g_players untouched, so the rumble and haptic fields kept there carry over unless the
// test resets them itself.
void controller_rumble_reset_for_test(void) {
    s_trace = -1;
    g_rumble_vblank = 0;
    for (int i = 0; i < 2; ++i) {
        g_mod_rumble[i] = PsxModRumble{};
        s_host_traced[i] = s_ffb_traced[i] = false;
        s_host_small[i] = s_host_large[i] = 0;
        s_ffb_cmd[i] = s_ffb_strength[i] = 0;
    }
}
