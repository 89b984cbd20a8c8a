// The single local mouse policy of the process, fed from SDL: the mod entry
// points, the per-frame begin, the event filter of the drain and the stick
// fold of port 1. The VBlank routine, the drain and the pause loops call the
// host entry points (declared with the frame's neighbours).
#pragma once

#include <cstdint>

#include "mods/mod_input.h"

extern "C" {

int psx_mod_set_local_mouse_policy(const PSXModMousePolicy* policy);
int psx_mod_set_local_mouse_persistent_capture(uint32_t on);
int psx_mod_set_local_mouse_capture_across_transitions(uint32_t on);

// Whether an SDL event is taken from the game.
int psx_local_mouse_event(const void* event);
void psx_local_mouse_pad(int valid, int analog, uint16_t buttons, uint8_t* x, uint8_t* y);
// Forgets the policy, its settings and the window (session teardown).
void psx_local_mouse_clear(void);

// Whether local mouse input may drive the game now.
int local_mouse_live(int32_t route_word);

}  // extern "C"
