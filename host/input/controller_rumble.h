// Per-VBlank vibration: the emulated pads' motors (and mod requests) go to
// the players' gamepads as SDL rumble; a wheel used as a JogCon gets force
// feedback through the haptic back end.
#pragma once

#include <cstdint>

struct SDL_Joystick;
struct PsxJogconHaptic;

struct PsxModRumble {
    uint8_t small_on;
    uint8_t large;
    uint8_t active;
    uint32_t vblank;
};

struct PsxJogconFfb {
    int16_t constant;
    int16_t spring;
};

extern "C" {
extern uint32_t g_rumble_vblank;
extern PsxModRumble g_mod_rumble[2];  // slots 1 and 2, written by the mod runtime

void update_controller_rumble(void);

// The wheel's haptics (stand-ins until the haptic back end exists). Open
// answers whether constant (bit 0) and spring (bit 1) effects exist, -1 when
// the wheel has none; play with both fields 0 stops the effect.
int32_t psx_jogcon_haptic_open(SDL_Joystick* joystick, PsxJogconHaptic* haptic);
int32_t psx_jogcon_haptic_backend(PsxJogconHaptic* haptic, const PsxJogconFfb* effect, uint32_t length_ms);
}

// Forgets the trace switch and the per-slot state (tests).
void controller_rumble_reset_for_test(void);
