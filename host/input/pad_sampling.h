// Once per emulated frame: both players' devices into the console's
// controller ports, and the two ways a pad word is forced from outside (an
// override word, PSX_HOLD_PADS). The entry points themselves are declared
// with the frame's other neighbours (host/frame/frame_neighbours.h).
#pragma once

#include <cstdint>

// The Start consumer and Start bisect traces the sampler reports to.
#include "netplay/session/netplay_diag.h"
#include "netplay/session/netplay_trace.h"

extern "C" {

// Ports swapped by the player (applied while no match or mod owns the ports).
extern int32_t g_controller_ports_swapped;
extern uint16_t g_replay_p1_buttons;
extern uint8_t g_replay_p1_sticks[4];
// Local pads sampled: the title's player count clamped to 1..2 (set by
// start-up); port 2 is left alone at 1.
extern int32_t g_offline_pad_count;
// PS1 Mouse motion scale (a player setting).
extern double g_mouse_sensitivity;

// NeGcon analog value of a host trigger: 0..255.
uint8_t negcon_trigger_byte(int32_t v);

// Forgets the parsed PSX_HOLD_PADS so the next apply reads it again.
void env_pad_hold_reset(void);

struct PsxNetPad;

// Neighbours the sampler reports to (stand-ins in input_defaults.cpp until
// input routes and the self-check exist). Pad samples reach the port through
// netplay's writers (netplay/session/netplay_config.h).
int input_route_session_release_dualshock(uint16_t word);
int input_route_session_owns_ports(void);
int input_route_session_release_port2(int32_t* word);
void psx_selfcheck_note_pad(int32_t port, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry,
                            int32_t type);
// Whether local player 0 or 1 holds Start right now (the Start traces).
int netplay_sdl_start_held(int32_t player);

}  // extern "C"
