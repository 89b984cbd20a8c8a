// Once per emulated frame: both players' devices into the console's
// controller ports, and the two ways a pad word is forced from outside (an
// override word, PSX_HOLD_PADS). The entry points themselves are declared
// with the frame's other neighbours (host/frame/frame_neighbours.h).
#pragma once

#include <cstdint>

extern "C" {

// Ports swapped by the player (applied while no match or mod owns the ports).
extern int32_t g_controller_ports_swapped;
extern uint16_t g_replay_p1_buttons;
extern uint8_t g_replay_p1_sticks[4];

// NeGcon analog value of a host trigger: 0..255.
uint8_t negcon_trigger_byte(int32_t v);

// Forgets the parsed PSX_HOLD_PADS so the next apply reads it again.
void env_pad_hold_reset(void);

}  // extern "C"
