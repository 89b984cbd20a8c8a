// Mod controller sources: a mod may supply a player's whole pad (buttons,
// both sticks, analog mode) in place of the player's devices. The host's
// pad sampling asks once per frame; every later request of the frame gets
// the same state. An invalid state becomes the neutral pad, and removing a
// source delivers one neutral "released" pad so no button stays held.
// Players 0 and 1. Main thread only.
#pragma once

#include <stdint.h>

#include "mods/mod_input.h"

extern "C" {

// For mods: null removes the player's source. 0 for a player above 1.
int psx_mod_set_controller_source(uint32_t player, PSXModControllerSourceFn source);
// 0 when the player is above 1, has no source, or `connected` is above 1.
int psx_mod_set_controller_source_connected(uint32_t player, uint32_t connected);

// For the host's pad sampling.
int mod_controller_source_present(int32_t player);
int mod_controller_source_connected(int32_t player);
void mod_controller_source_begin_frame(void);
// 1 with a state (and `released` set for the one neutral pad after a
// removal); 0 when the host should read the player's own devices.
int mod_controller_source_sample(int32_t player, PSXModControllerState* state, int* released);
// Session start: removes both sources; each removed one still delivers its
// released pad.
void mod_controller_source_reset(void);

}  // extern "C"
