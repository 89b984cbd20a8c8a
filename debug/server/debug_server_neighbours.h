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
// The start-up settings read from the environment at init, and every
// family's rings set up after a successful listen.
void debug_server_read_start_env(void);
void debug_server_setup_rings(void);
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

// What the command families read in the game session's host.
// One present decision: ws_diag_word is the frame; ws_diag_value the
// native-wide extra width; ws_mode_a and ws_mode_b the widescreen game mode
// and native-4:3 flag; ws_position_delta the frames since the last HUD-tag
// frame (INT32_MAX when it does not fit); ws_size_a and ws_size_b the GTE
// vertices and overhead primitives of the frame (capped); ws_flag the
// backdrop veto.
struct PresentRingRecord {
    uint32_t ws_diag_word;
    uint16_t display_width, height, present_width, ws_diag_value;
    uint8_t kind;  // 0 blank, 1 plain 4:3, 2 widescreen, 3 native width
    uint8_t wide_fallback;
    uint8_t ws_mode_a, ws_mode_b;
    int32_t ws_position_delta;
    uint16_t ws_size_a, ws_size_b;
    uint8_t ws_flag;
};
static_assert(sizeof(PresentRingRecord) == 28);

extern "C" {
// The present ring: records ever committed, and the one at `index` (1 when
// it is still held).
uint64_t present_ring_total(void);
int present_ring_get(uint64_t index, PresentRingRecord* out);
// A screenshot of the next present: 1 when the request was taken; the
// requests answered, and whether the last one was written.
int present_shot_request(const char* name);
uint32_t present_shot_seq(void);
int32_t present_shot_ok(void);
// The stack profile as JSON (always inside `size`); returns the length.
int32_t stack_profile_json(char* buf, size_t size);
// The in-game menu host's state as JSON; the length.
int32_t psx_debug_menu_host_json(char* buf, size_t size);
// Debug key toggles: always 0, with `message` (when given) saying why.
int32_t psx_debug_toggle_key(int32_t key, char* message, size_t size);
// The runtime disc menu: open (1 when opened), close, state, a key of the
// menu engine, the disc chosen (1-based) and its insertion (1 when changed).
int psx_runtime_menu_open(void);
void psx_runtime_menu_close(void);
int psx_runtime_menu_is_open(void);
void psx_runtime_menu_input(int key, int repeat);
int psx_runtime_menu_select_disc(int n);
int psx_runtime_menu_insert(void);
int psx_runtime_menu_selected_disc(void);
}  // extern "C"
