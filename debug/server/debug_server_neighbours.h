// What the debug server calls in its neighbours.
#pragma once

#include <cstdint>

extern "C" {

void starvation_watchdog_heartbeat(void);
void ls_suppress_begin(void);
void ls_suppress_end(void);
// While set, the per-frame recording and the watchpoint check stay silent.
int debug_server_fmv_quiet(void);
// One guest write the all-writes ring still holds.
struct DebugAllWrite {
    uint64_t seq;
    uint32_t addr;
    uint32_t value;
    uint32_t pc;
    uint32_t ra;
    uint32_t frame;
    uint32_t width;
};
// The all-writes ring: writes ever recorded, and how many it still holds.
uint64_t debug_server_all_writes_total(uint32_t* retained);
// The i-th retained write, oldest first (0 when there is none).
int debug_server_all_writes_get(uint32_t i, DebugAllWrite* out);

}  // extern "C"

extern "C" {
// Start-up settings of other command families: the port-1 pad type forced
// at a cold boot (no button pressed, sticks centred); the PC probe armed
// from a preset and a PC list (the PCs armed); the cycle watch armed from
// boot (1 when armed).
void debug_server_force_initial_pad(int type);
int debug_server_pc_probe_arm_from_env(const char* preset, const char* pc_list);
int debug_server_cyc_watch_arm(uint32_t start, uint32_t end, uint32_t hit_limit);
// The trace rings of the other command families, allocated and emptied
// after a successful listen.
void debug_server_setup_trace_rings(void);
// The function-trace arming named by an environment variable, and the
// function filter's window [lo, hi) switched on.
void fntrace_arm_from_env(const char* variable);
void debug_server_fn_filter_set(uint32_t lo, uint32_t hi);
// What the samplers read of the emulation: the execution phase (1
// interpreter, 2 native shard code, 3 static code, 4 GPU work), whether a
// guest exception handler runs, the native unit executing, the last
// function entered and the dispatched function.
int psx_exec_phase(void);
int psx_get_in_exception(void);
uint32_t overlay_loader_native_inprogress(void);
extern uint32_t g_psx_last_fn_entry;
extern uint32_t g_psx_last_block;
extern uint32_t g_debug_current_func_addr;
// The unknown-dispatch ring's sequence and distinct-address count.
void debug_server_dispatch_miss_counts(uint64_t* total, int* unique);
// Guest dispatches the static dispatcher resolved (counted by the
// interpreter's call and return paths).
extern uint64_t g_dispatch_static_hits;
// The game session's shutdown before the process ends (the debug server's
// own shutdown among it); null in a program without a game session.
void shutdown_runtime(void) __attribute__((weak));
// Records why the process ends (the run report names it).
void psx_crash_trace_set_exit_origin(const char* origin);
}

// The backdrop classification settings of the OpenGL renderer (its header
// needs the GL headers).
extern int32_t g_ws_bd_phase_mode, g_ws_bd_phase_thresh;

