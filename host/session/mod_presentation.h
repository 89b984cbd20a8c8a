// The presentation and loading settings builtin plug-ins and title code may
// change: each answers 1 and prints its line to standard output when it
// accepts, or answers 0, prints its rejection to standard error and changes
// nothing.
#pragma once

#include <cstdint>

extern "C" {
int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den);
int psx_mod_set_native_vblank_rate(uint32_t fps);
int psx_mod_set_auto_skip_fmv(int32_t on);
int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames);
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget);

// Neighbour (stand-in until the mod runtime exists).
void mod_runtime_note_vsync_forced_off(void);
}
