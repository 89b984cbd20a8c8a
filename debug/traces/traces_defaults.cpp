// Stand-ins for the dispatch flags the function-entry trace tests inline, in
// programs linked without their owners (guest code execution, the mod
// runtime, text translation): the game not started and neither dispatch call
// armed. Weak, so the owner's definition replaces them.
#include "debug/traces/traces_neighbours.h"

#define TRACES_DEFAULT __attribute__((weak))

extern "C" {

TRACES_DEFAULT int g_psx_game_started = 0;
TRACES_DEFAULT int g_mod_runtime_dispatch_armed = 0;
TRACES_DEFAULT int g_text_xlate_dispatch_armed = 0;

}  // extern "C"
