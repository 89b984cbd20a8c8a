// Weak stand-ins for the neighbours of the per-frame host work (see
// frame_neighbours.h), for programs linked without the debug server, the
// netplay session, the mod runtime or the render thread: each answers
// "nothing to do". The product links the owners whole.
#include "host/frame/frame_neighbours.h"

#include <SDL3/SDL.h>

#include "debug/server/debug_frame_history.h"
#include "debug/server/debug_pad_input.h"
#include "debug/server/debug_log_cmds.h"

#include "host/config_layer/host_config_state.h"
#include "host/frame/load_acceleration.h"
#include "host/video/internal_resolution.h"
#include "runtime/execution/scheduler.h"

#define FRAME_DEFAULT __attribute__((weak))

extern "C" {

// No debug server: the VBlank advances the frame counter itself.
FRAME_DEFAULT void debug_server_record_frame(void) {}
// No debug server: no input route waits for a load.
FRAME_DEFAULT int debug_server_note_savestate_loaded(void) {
    return 0;
}

FRAME_DEFAULT int psx_netplay_in_load_barrier(void) {
    return 0;
}
FRAME_DEFAULT void psx_netplay_finish_frame(void) {}
FRAME_DEFAULT int psx_netplay_catchup_budget(void) {
    return 0;
}
FRAME_DEFAULT int psx_netplay_catchup_consume_frame(void) {
    return 0;
}

FRAME_DEFAULT int mod_runtime_disc_request(int32_t* slot) {
    if (slot) *slot = 0;
    return 0;
}

// The cycle advance's probe counters are not kept in this build: they read 0.
FRAME_DEFAULT uint64_t g_plp_adv_calls = 0;
FRAME_DEFAULT uint64_t g_plp_adv_sum = 0;
FRAME_DEFAULT uint32_t g_plp_adv_max_chunk = 0;

}  // extern "C"

// No netplay port is local in this build, rollback loads have nothing to
// merge.
extern "C" {
FRAME_DEFAULT int32_t psx_netplay_local_port(void) {
    return -1;
}
FRAME_DEFAULT int psx_netplay_local_view(int32_t, int32_t, int32_t*, int32_t*, int32_t*, int32_t*) {
    return 0;
}
FRAME_DEFAULT int psx_netplay_on_rb_snap_loaded(void) {
    return 0;
}
FRAME_DEFAULT uint32_t psx_netplay_sim_tick(void) {
    return 0;
}
FRAME_DEFAULT uint32_t psx_netplay_rb_confirmed_remaining(void) {
    return 0;
}
FRAME_DEFAULT uint32_t psx_netplay_rb_episode_target(void) {
    return 0;
}
FRAME_DEFAULT int psx_netplay_rb_fmv_media_active(void) {
    return 0;
}
}
