// What guest code execution calls in other modules: the BIOS back end, the
// interrupt checks, the mod runtime, the widescreen engine, netplay recovery,
// diagnostics and the shard loader. Owners that are not built yet have weak
// stand-ins in execution_defaults.cpp.
#pragma once

#include <stdint.h>

#include "runtime/execution/bios_threads.h"
#include "runtime/execution/interrupts.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/neighbours.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- BIOS back end (no stand-in here: the product links the registry) ----
void psx_dispatch(CPUState* cpu, uint32_t address);
void psx_dispatch_call(CPUState* cpu, uint32_t target, uint32_t return_address);
typedef int (*PsxBiosHleHookFn)(CPUState* cpu, uint32_t vector);
extern void* g_psx_bios_hle_hook;
extern int32_t g_psx_dispatch_depth;

// ---- Interrupt checks, exception delivery and BIOS threads (see the two
// headers included above) ----
extern uint32_t g_call_unit_depth;
void psx_snapshot_host_call_depth_reset(void);

// ---- Save states, rewind and the rollback self-check (polled at checks) ----
extern uint32_t g_psx_savestate_pending;
void savestate_poll(CPUState* cpu, uint32_t pc);
void psx_rewind_poll(CPUState* cpu, uint32_t pc);
void psx_netplay_poll_snap(CPUState* cpu, uint32_t pc);
void psx_selfcheck_poll(CPUState* cpu, uint32_t pc);

// ---- GPU: presentation deferred to the next interrupt check ----
int gpu_vblank_flush_present(void);
void gpu_vblank_clear_deferred_present(void);

// ---- Mod runtime ----
extern uint32_t g_psx_mod_instruction_hooks;
extern uint32_t g_psx_mod_function_entry_hooks;
extern uint32_t g_psx_mod_immediate_live;
void psx_mod_instruction(CPUState* cpu, uint32_t pc, uint32_t insn);
uint32_t psx_mod_memory_address(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t address);
uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t insn);
// A game option's initial store takes the player's saved value.
extern uint32_t g_psx_game_option_sites;
uint32_t psx_game_option_store_at(uint32_t pc, uint32_t address, uint32_t value);
int psx_mod_function_entry(CPUState* cpu, uint32_t target);
int psx_mod_try_function_replacement(CPUState* cpu, uint32_t target);
int psx_mod_instruction_hooks_in(uint32_t lo, uint32_t hi);
typedef int (*PsxFuncOverrideHook)(CPUState* cpu, uint32_t physical_target);
extern PsxFuncOverrideHook g_psx_func_override_hook;
typedef struct PsxModEntryContext {
    uint32_t words[8];
} PsxModEntryContext;
void mod_runtime_function_entry_context_restore(const PsxModEntryContext* context);
void mod_runtime_function_entry_context_save(PsxModEntryContext* context);
int psx_mod_function_entry_active(void);

// ---- Widescreen engine: site tests (1 at a configured site) and values ----
int dirty_ram_bltz_taken(uint32_t pc, uint32_t insn, uint32_t rs_value);
int psx_ws_x_margin(void);
int psx_ws_activation_margin(void);
int32_t psx_ws_screen_x_bound(int32_t v);
int32_t psx_ws_player_x_bound(int32_t v);
int32_t psx_ws_depth_bound(int32_t v);
int32_t psx_ws_plane_nx(int32_t v);
int32_t psx_ws_xclip_bound(int32_t v);
int32_t psx_ws_backdrop_x(int32_t v);
int32_t psx_ws_backdrop_value(int32_t x, int is_kind2, int32_t site_value);
int psx_ws_backdrop_preload(void);
void psx_ws_backdrop_ring_note(uint64_t frame, uint32_t pc, int kind, int32_t value, int32_t operand,
                               int32_t result, int32_t count, uint32_t base, uint32_t byte,
                               int32_t scratch_half);
int psx_ws_func_has_screen_cull(const uint32_t* words, uint32_t count);
int psx_ws_is_cull_screen_x_site(uint32_t pc);
int psx_ws_is_cull_branch_keep_site(uint32_t pc);
int psx_ws_is_cull_bias_site(uint32_t pc);
int psx_ws_is_cull_bias_lower_site(uint32_t pc);
int psx_ws_is_cull_depth_site(uint32_t pc);
int psx_ws_is_cull_range_site(uint32_t pc);
int psx_ws_is_cull_vxrange_site(uint32_t pc);
int psx_ws_is_cull_slti_site(uint32_t pc);
int psx_ws_is_cull_slti_lower_site(uint32_t pc);
int psx_ws_is_cull_negsub_site(uint32_t pc);
int psx_ws_is_cull_bgez_site(uint32_t pc);
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc);
int psx_ws_is_cull_plane_nx_site(uint32_t pc);
int psx_ws_is_cull_xclip_load_site(uint32_t pc);
int psx_ws_is_local_viewport_width_site(uint32_t pc);
int psx_ws_is_backdrop_site(uint32_t pc);
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t insn);
int psx_ws_is_cull_w_imm(int32_t value);
int psx_ws_auto_cull_on(void);
int psx_ws_interp_sites_any(void);
int32_t psx_ws_clip_edge_width(void);
int32_t psx_ws_clip_edge_x(int32_t x, int32_t width);
int32_t psx_ws_local_viewport_width(int32_t v);
int psx_ws_cull_bgez(int32_t x);
int psx_ws_cull_bltz_hi(int32_t x);
int psx_ws_cull_slti(int32_t x, int32_t imm);
int psx_ws_cull_slti_lower(int32_t x, int32_t imm);
int psx_ws_cull_sltiu(uint32_t x, uint32_t imm);
int psx_ws_cull_vxrange(uint32_t x, uint32_t range);
int psx_ws_cull_sltu_band(uint32_t x, uint32_t bound);
uint32_t psx_ws_cull_lui_hi(uint32_t imm);
uint32_t psx_ws_cull_sxy_and(uint32_t a, uint32_t b);
int psx_ws_angle_site(uint32_t pc, uint32_t insn, uint32_t* out);
int psx_ws_aspect_cone_site(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t fallback, uint32_t* out);
int psx_ws_cull_keep_site(uint32_t pc, uint32_t insn, uint32_t fallback, uint32_t* out);
int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t insn, uint32_t a, uint32_t b, uint32_t* out);
int psx_ws_cull_scale_site(uint32_t pc, uint32_t insn, uint32_t a, uint32_t b, uint32_t* out);
int psx_ws_masked_reject_site(uint32_t pc, uint32_t insn, uint32_t reg_value, int taken);
int psx_ws_nclip_branch(uint32_t pc, uint32_t insn, uint32_t reg_value, int taken);
typedef uint32_t (*PsxGuestWordReader)(uint32_t address);
uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t insn, PsxGuestWordReader reader);
extern uint32_t g_psx_ws_sxy_cull_n;
// The automatic backdrop switch: while 0, psx_ws_backdrop_preload() answers 0.
extern uint32_t g_psx_ws_auto_backdrop;

// ---- Hooks of configured game sites (draw distance, background streaming, sprite tags) ----
// The clamp is on and sites exist; the record of the site at pc whose expected word is word, or null.
extern int32_t g_psx_draw_distance_clamp_live;
struct DrawDistanceClampSite;
const struct DrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word);
int32_t psx_ws_bg2d_cols(int32_t n);
int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask);
int32_t psx_ws_bg2d_startx(int32_t x);
int32_t psx_ws_bg2d_stream_left(int32_t x);
int32_t psx_ws_bg2d_stream_right(int32_t x);
int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap);
void psx_ws_sprite_tag(CPUState* cpu);

// ---- Shard loader and native dispatch ----
// 1 when a shard ran the target (the CPU pc then holds the next PC).
int overlay_loader_try_run(CPUState* cpu, uint32_t target);
// The call form of native dispatch: also raises the native unit depth and
// writes the call fingerprints.
int overlay_loader_call_native(CPUState* cpu, uint32_t pc);
void overlay_loader_shadow_scheduler_escape_fixup(void);
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
// 1 when a native candidate is being replayed and must unwind instead.
int overlay_loader_shadow_native_thread_switch_bail(void);
// Linked game code: 1 when its table has an entry at pc.
int psx_game_code_takes(uint32_t pc);
// Native checks: those settled without the full check (inline, or by the
// gate of slot 2), and the bit of the gate word that sends every check to
// slot 2 while the host polls wait.
uint64_t overlay_native_checks_settled(void);
void overlay_ci_gate_maintenance(int on);

// ---- Load/store shadow and data shards ----
void ls_note_exception_entry(void);
// Shard loader: CRC of the loaded shard whose ranges hold pc (*out = 1), else 0.
int psx_overlay_resident_crc_at(uint32_t pc, uint32_t* out);
void ds_note_thread_switch(void);
// Dispatch-miss counts by reason: 11 above the kernel, 11 in the kernel segment.
void overlay_loader_get_miss_reasons(uint64_t* above_kernel, uint64_t* kernel);
// The shard loader's counters; each output optional.
void overlay_loader_get_counters(uint64_t* dlls_with_candidates, uint64_t* invalidations,
                                 uint64_t* functions_without_manifest, uint64_t* native_dispatches,
                                 uint64_t* dispatch_misses, uint64_t* stale_blocks, uint32_t* last_smc_pc,
                                 uint32_t* last_smc_address, uint32_t* last_smc_size, uint64_t* dlls_again,
                                 uint64_t* revalidations);

// ---- Netplay ----
int psx_netplay_rb_recover_null_pc(CPUState* cpu, uint32_t* out_pc);

// ---- Diagnostics and run report ----
void psx_crash_trace_dump(const char* reason, const void* unused);
uint32_t crash_trace_dispatch_ring_get(uint32_t index);
uint64_t crash_trace_dispatch_count(void);
void psx_unknown_dispatch_record(uint32_t target, uint32_t physical, uint32_t ra, uint32_t a0, uint32_t a1);
extern void (*g_fntrace_game_entry_hook)(void);
// The dispatch hook (the function-entry trace's recorder): every guest call
// the interpreter makes and every entry a dispatch loop starts reach it
// before the code there runs; it may replace argument registers.
void fntrace_record(CPUState* cpu, uint32_t target);
// The same for generated code (slot 82): 1 when it took its usual case, which
// changes nothing generated code reads.
int fntrace_dispatched(CPUState* cpu, uint32_t target);
void debug_server_poll(void);
void debug_server_wait_if_paused(void);
void debug_server_log_restore_event(int kind, uint32_t pc, int code);
void debug_server_log_thread_event(int kind, CPUState* cpu, uint32_t from, uint32_t to, uint32_t pc);
typedef uint32_t (*PsxParityReader)(CPUState* cpu, uint32_t address);
int parity_trace_is_armed(void);
void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t extra,
                         PsxParityReader reader, CPUState* cpu);

// ---- CD-ROM: a disc data read in flight (or ended within 30 frames) ----
int cdrom_load_in_progress(void);

// ---- Game-start actions of other modules ----
void cdrom_notify_game_started(void);
void boot_state_trigger_capture(CPUState* cpu);

#ifdef __cplusplus
}
#endif
