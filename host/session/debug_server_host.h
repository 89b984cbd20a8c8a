// Where the game session would start the debug server, once it has handed
// the server its CPU record. The shipped program never starts it: its
// definition does nothing. The test program quelvaron-debughost links the
// one that starts the server on PSX_DEBUG_SERVER_PORT.
#pragma once

#include <cstdint>

extern "C" void host_debug_server_start(void);

// An input route named by PSX_INPUT_ROUTE_FILE: in the shipped program the
// input-route session plays it; the test program plays it through the debug
// server's route preload, with every delivery checked (1 there, 0 here).
extern "C" int host_debug_route_player(void);
// Preloads the admitted route before frame 0; 1 when it plays.
extern "C" int host_debug_route_preload(const char* path);
// This frame's port-1 word of a preloaded route, or -1.
extern "C" int32_t host_debug_pad_word(void);
// Puts `word` of a preloaded route on the ports (with a DualShock's sticks or
// the second pad's word); 1 when done, 0 without such a route.
extern "C" int host_debug_pad_apply(int32_t word);
