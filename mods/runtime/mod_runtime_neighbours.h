// What the running mod services ask of other subsystems: netplay and
// render-pass state, the game-start latch, and the running plug-in's
// resources.
#pragma once

#include <stdint.h>

extern "C" {
// Non-zero while netplay is enabled and a peer session exists.
int psx_netplay_active(void);
// Non-zero while a netplay local-view render pass runs.
int32_t psx_mod_local_view_scope(void);
// Non-zero once boot has dispatched to the game executable's entry point.
int fntrace_is_game_started(void);
// 1 with the contents of the running plug-in's named resource when the
// plan has loaded them; else 0 with both outputs cleared.
int psx_mod_current_resource_bytes(const char* name, const uint8_t** data, uint64_t* size);
}
