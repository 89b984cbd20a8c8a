// Per-VBlank vibration: the emulated pads' motors (and mod requests) go to
// the players' gamepads as SDL rumble; a wheel used as a JogCon gets force
// feedback through the haptic back end.
#pragma once

#include <cstdint>

#include "host/input/jogcon_haptic.h"

struct PsxModRumble {
    uint8_t small_on;
    uint8_t large;
    uint8_t active;
    uint32_t vblank;
};

extern "C" {
extern uint32_t g_rumble_vblank;
extern PsxModRumble g_mod_rumble[2];  // slots 1 and 2, written by the mod runtime

void update_controller_rumble(void);
}

// Forgets the trace switch and the per-slot state (tests).
void controller_rumble_reset_for_test(void);
