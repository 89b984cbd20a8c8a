// Weak stand-ins for what guest code execution calls in its neighbours. The
// widescreen engine, the GPU's VBlank, save states, rewind, the boot state,
// the shard loader, native dispatch, the load/store trace and data shards are
// built (their headers below, so a stand-in that differs does not compile):
// programs link them, and these serve test programs that link execution
// without them, and so do those below for the mod runtime, netplay, the
// debug server, the crash traces and the rollback self-check, which the
// product links whole. The owner replaces each stand-in, and so may a test's.
#include <string.h>

#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/execution/overlay/overlay_loader.h"
#include "runtime/execution/overlay/overlay_shadow.h"
#include "runtime/execution/trace/data_shards.h"
#include "runtime/execution/trace/ls_shadow.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu_ws_backdrop.h"
#include "runtime/gpu/gpu_ws_sites.h"
#include "runtime/machine/clock.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate_poll.h"

// Lets guest execution link without its neighbours: polls and notes do nothing, gates read 0, site
// queries answer no, and value filters return their input or the plain MIPS result. The attribute
// makes each symbol weak, so a strong definition in the link wins without a duplicate-symbol
// error. A linker does not fetch an archive member merely to replace a weak definition it already
// has, so an owner in a static library must be linked whole or pulled in by another reference.
// Gates and functions go together: a replaced function stays uncalled where its caller first tests
// a zero gate.
#define EXECUTION_DEFAULT __attribute__((weak))

extern "C" {

EXECUTION_DEFAULT uint32_t g_call_unit_depth = 0;

// Save states, rewind and netplay snapshots: nothing to poll.
EXECUTION_DEFAULT uint32_t g_psx_savestate_pending = 0;
EXECUTION_DEFAULT void savestate_poll(CPUState*, uint32_t) {}
EXECUTION_DEFAULT void psx_rewind_poll(CPUState*, uint32_t) {}
EXECUTION_DEFAULT void psx_netplay_poll_snap(CPUState*, uint32_t) {}
// The product links the rollback self-check whole (debug/selfcheck); the
// suites and benches that link this library alone run without it.
EXECUTION_DEFAULT void psx_selfcheck_poll(CPUState*, uint32_t) {}

// GPU: nothing deferred.
EXECUTION_DEFAULT int gpu_vblank_flush_present(void) {
    return 0;
}
EXECUTION_DEFAULT void gpu_vblank_clear_deferred_present(void) {}

// Mod runtime: no hooks registered.
EXECUTION_DEFAULT uint32_t g_psx_mod_instruction_hooks = 0;
// Tested after a control transfer: while 0, neither psx_mod_function_entry nor the replacement
// query is called there.
EXECUTION_DEFAULT uint32_t g_psx_mod_function_entry_hooks = 0;
EXECUTION_DEFAULT uint32_t g_psx_mod_immediate_live = 0;
EXECUTION_DEFAULT void psx_mod_instruction(CPUState*, uint32_t, uint32_t) {}
EXECUTION_DEFAULT uint32_t psx_mod_memory_address(CPUState*, uint32_t, uint32_t, uint32_t address) {
    return address;
}
// step_modded decodes and runs whatever word comes back, so an unpatched instruction must be
// returned whole.
EXECUTION_DEFAULT uint32_t psx_mod_immediate_patch(uint32_t, uint32_t insn) {
    return insn;
}
EXECUTION_DEFAULT uint32_t g_psx_game_option_sites = 0;
// exec_store passes the value already cut to the store's width and writes what is returned: an SB
// of 0x1234 asks with 0x34 and stores 0x34.
EXECUTION_DEFAULT uint32_t psx_game_option_store_at(uint32_t, uint32_t, uint32_t value) {
    return value;
}
// 0 lets the run go on at the target; a non-zero answer here or from the replacement query ends
// the interpreter's run.
EXECUTION_DEFAULT int psx_mod_function_entry(CPUState*, uint32_t) {
    return 0;
}
EXECUTION_DEFAULT int psx_mod_try_function_replacement(CPUState*, uint32_t) {
    return 0;
}
EXECUTION_DEFAULT int psx_mod_instruction_hooks_in(uint32_t, uint32_t) {
    return 0;
}
// Null means no hook, so code that calls through this pointer has to test it first.
EXECUTION_DEFAULT PsxFuncOverrideHook g_psx_func_override_hook = nullptr;
EXECUTION_DEFAULT void mod_runtime_function_entry_context_restore(const PsxModEntryContext*) {}
// Clears all eight words, so a saved context never holds stack garbage even though restoring it
// does nothing here. The pointer is written without a null test.
EXECUTION_DEFAULT void mod_runtime_function_entry_context_save(PsxModEntryContext* context) {
    *context = {};
}
EXECUTION_DEFAULT int psx_mod_function_entry_active(void) {
    return 0;
}

// Widescreen engine: no sites, values unchanged, BLTZ by the sign.
EXECUTION_DEFAULT int dirty_ram_bltz_taken(uint32_t, uint32_t, uint32_t rs_value) {
    return (int32_t)rs_value < 0;
}
// keep_site_blocks() needs a margin above 0, so this value blocks no branch.
EXECUTION_DEFAULT int psx_ws_x_margin(void) {
    return 0;
}
// Added to or subtracted from bounds and biases, for example imm + 2 * margin in sltiu_result, so
// 0 leaves the plain arithmetic.
EXECUTION_DEFAULT int psx_ws_activation_margin(void) {
    return 0;
}
EXECUTION_DEFAULT int32_t psx_ws_screen_x_bound(int32_t v) {
    return v;
}
EXECUTION_DEFAULT int32_t psx_ws_player_x_bound(int32_t v) {
    return v;
}
EXECUTION_DEFAULT int32_t psx_ws_depth_bound(int32_t v) {
    return v;
}
EXECUTION_DEFAULT int32_t psx_ws_plane_nx(int32_t v) {
    return v;
}
EXECUTION_DEFAULT int32_t psx_ws_xclip_bound(int32_t v) {
    return v;
}
EXECUTION_DEFAULT int32_t psx_ws_backdrop_x(int32_t v) {
    return v;
}
EXECUTION_DEFAULT int32_t psx_ws_backdrop_value(int32_t x, int, int32_t) {
    return x;
}
EXECUTION_DEFAULT int psx_ws_backdrop_preload(void) {
    return 0;
}
EXECUTION_DEFAULT void psx_ws_backdrop_ring_note(uint64_t, uint32_t, int, int32_t, int32_t, int32_t, int32_t,
                                                 uint32_t, uint32_t, int32_t) {}
EXECUTION_DEFAULT int psx_ws_func_has_screen_cull(const uint32_t*, uint32_t) {
    return 0;
}
// A 0 from this and the site queries below makes chains such as slti_result fall through each test
// to the plain comparison.
EXECUTION_DEFAULT int psx_ws_is_cull_screen_x_site(uint32_t) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_is_cull_branch_keep_site(uint32_t) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_is_cull_bias_site(uint32_t) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_is_cull_bias_lower_site(uint32_t) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_is_cull_depth_site(uint32_t) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_is_cull_range_site(uint32_t) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_is_cull_vxrange_site(uint32_t) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_is_cull_slti_site(uint32_t) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_is_cull_slti_lower_site(uint32_t) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_is_cull_negsub_site(uint32_t) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_is_cull_bgez_site(uint32_t) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_is_cull_clip_edge_x_load_site(uint32_t) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_is_cull_plane_nx_site(uint32_t) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_is_cull_xclip_load_site(uint32_t) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_is_local_viewport_width_site(uint32_t) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_is_backdrop_site(uint32_t) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_is_signed_x_bound_site(uint32_t, uint32_t) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_is_cull_w_imm(int32_t) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_auto_cull_on(void) {
    return 0;
}
// refresh_modes() copies this answer into s_ws_sites at the start of a run. While it is 0 the
// interpreter skips the queries guarded by that flag and may use its short ALU and LW paths, so a
// test that replaces one of those queries must replace this function too.
EXECUTION_DEFAULT int psx_ws_interp_sites_any(void) {
    return 0;
}
EXECUTION_DEFAULT int32_t psx_ws_clip_edge_width(void) {
    return 320;
}
EXECUTION_DEFAULT int32_t psx_ws_clip_edge_x(int32_t x, int32_t) {
    return x;
}
EXECUTION_DEFAULT int32_t psx_ws_local_viewport_width(int32_t v) {
    return v;
}
EXECUTION_DEFAULT int psx_ws_cull_bgez(int32_t x) {
    return x >= 0;
}
EXECUTION_DEFAULT int psx_ws_cull_bltz_hi(int32_t x) {
    return x < 0;
}
EXECUTION_DEFAULT int psx_ws_cull_slti(int32_t x, int32_t imm) {
    return x < imm;
}
EXECUTION_DEFAULT int psx_ws_cull_slti_lower(int32_t x, int32_t imm) {
    return x < imm;
}
// The immediate arrives sign-extended and is compared unsigned, as SLTIU does: with imm -1 the
// bound is 0xFFFFFFFF, and every other x is below it.
EXECUTION_DEFAULT int psx_ws_cull_sltiu(uint32_t x, uint32_t imm) {
    return x < imm;
}
// Compares the low halves only, unlike the full-width SLTIU: x = 0x00010005 with range 0x20 gives
// 5 < 0x20, so 1.
EXECUTION_DEFAULT int psx_ws_cull_vxrange(uint32_t x, uint32_t range) {
    return (x & 0xFFFF) < (range & 0xFFFF);
}
EXECUTION_DEFAULT int psx_ws_cull_sltu_band(uint32_t x, uint32_t bound) {
    return x < bound;
}
// Takes the immediate unshifted and does LUI's shift itself: 0x1234 becomes 0x12340000.
EXECUTION_DEFAULT uint32_t psx_ws_cull_lui_hi(uint32_t imm) {
    return imm << 16;
}
EXECUTION_DEFAULT uint32_t psx_ws_cull_sxy_and(uint32_t a, uint32_t b) {
    return a & b;
}
// Returning 0 leaves *out unwritten. Callers read it only after a non-zero answer and otherwise
// use their own plain result; the queries below with an out pointer work the same way.
EXECUTION_DEFAULT int psx_ws_angle_site(uint32_t, uint32_t, uint32_t*) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_aspect_cone_site(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t*) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_cull_keep_site(uint32_t, uint32_t, uint32_t, uint32_t*) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_cull_packed_x_site(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) {
    return 0;
}
EXECUTION_DEFAULT int psx_ws_cull_scale_site(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) {
    return 0;
}
// Unlike the queries above, the result is the branch decision itself, so the incoming one is
// passed through; a constant 0 would turn each taken branch that asks into one not taken.
EXECUTION_DEFAULT int psx_ws_masked_reject_site(uint32_t, uint32_t, uint32_t, int taken) {
    return taken;
}
EXECUTION_DEFAULT int psx_ws_nclip_branch(uint32_t, uint32_t, uint32_t, int taken) {
    return taken;
}
EXECUTION_DEFAULT uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t, uint32_t, PsxGuestWordReader) {
    return 0;
}
// While 0, special_alu() does not look up a vertex register for each AND, and the run loop's
// straight lane can open.
EXECUTION_DEFAULT uint32_t g_psx_ws_sxy_cull_n = 0;
EXECUTION_DEFAULT uint32_t g_psx_ws_auto_backdrop = 0;

// Configured game sites: no draw-distance clamp, streamed values unchanged, no tags.
EXECUTION_DEFAULT int32_t g_psx_draw_distance_clamp_live = 0;
EXECUTION_DEFAULT const DrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t, uint32_t) {
    return nullptr;
}
EXECUTION_DEFAULT int32_t psx_ws_bg2d_cols(int32_t n) {
    return n;
}
// The mask wraps the column: with mask 63, column 66 becomes 2 and column -1 becomes 63.
EXECUTION_DEFAULT int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask) {
    return col & mask;
}
EXECUTION_DEFAULT int32_t psx_ws_bg2d_startx(int32_t x) {
    return x;
}
EXECUTION_DEFAULT int32_t psx_ws_bg2d_stream_left(int32_t x) {
    return x;
}
EXECUTION_DEFAULT int32_t psx_ws_bg2d_stream_right(int32_t x) {
    return x;
}
// Strictly below: with cap 4, a count of 3 gives 1 and a count of 4 gives 0.
EXECUTION_DEFAULT int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap) {
    return count < cap;
}
EXECUTION_DEFAULT void psx_ws_sprite_tag(CPUState*) {}

// Shard loader: nothing to run.
EXECUTION_DEFAULT int overlay_loader_try_run(CPUState*, uint32_t) {
    return 0;
}
EXECUTION_DEFAULT int overlay_loader_call_native(CPUState*, uint32_t) {
    return 0;
}
// Linked game code: no table, no entry.
EXECUTION_DEFAULT int psx_game_code_takes(uint32_t) {
    return 0;
}
// Native checks: none made, no gate.
EXECUTION_DEFAULT uint64_t overlay_native_checks_settled(void) {
    return 0;
}
EXECUTION_DEFAULT void overlay_ci_gate_maintenance(int) {}
EXECUTION_DEFAULT void overlay_loader_shadow_scheduler_escape_fixup(void) {}
EXECUTION_DEFAULT void overlay_loader_shadow_escape_fixup(uint64_t) {}
// The found flag is cleared as well as the result, so a caller that looks only at *out also sees
// no shard.
EXECUTION_DEFAULT int psx_overlay_resident_crc_at(uint32_t, uint32_t* out) {
    if (out) *out = 0;
    return 0;
}
EXECUTION_DEFAULT int overlay_loader_shadow_native_thread_switch_bail(void) {
    return 0;
}

// Load/store shadow and data shards: no recording.
EXECUTION_DEFAULT void ls_note_exception_entry(void) {}
EXECUTION_DEFAULT void ds_note_thread_switch(void) {}
EXECUTION_DEFAULT void overlay_loader_get_miss_reasons(uint64_t* above_kernel, uint64_t* kernel) {
    // Each non-null array must have room for 11 counters, 88 bytes.
    if (above_kernel) memset(above_kernel, 0, 11 * sizeof(uint64_t));
    if (kernel) memset(kernel, 0, 11 * sizeof(uint64_t));
}
EXECUTION_DEFAULT void overlay_loader_get_counters(uint64_t* dlls, uint64_t* invalidations,
                                                   uint64_t* no_manifest, uint64_t* native_dispatches,
                                                   uint64_t* misses, uint64_t* stale, uint32_t* smc_pc,
                                                   uint32_t* smc_address, uint32_t* smc_size,
                                                   uint64_t* dlls_again, uint64_t* revalidations) {
    // The outputs are grouped by width because a 64-bit zero written through a 32-bit pointer
    // would run over its neighbour. Order within a group does not matter, as each gets 0, but a
    // new counter has to join the array of its width. Null outputs are skipped.
    uint64_t* wide[] = {dlls,   invalidations, no_manifest, native_dispatches,
                        misses, stale,         dlls_again,  revalidations};
    for (uint64_t* p : wide)
        if (p) *p = 0;
    uint32_t* narrow[] = {smc_pc, smc_address, smc_size};
    for (uint32_t* p : narrow)
        if (p) *p = 0;
}

// Netplay: no rollback recovery pending.
EXECUTION_DEFAULT int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) {
    return 0;
}

// Diagnostics and run report.
EXECUTION_DEFAULT void psx_crash_trace_dump(const char*, const void*) {}
EXECUTION_DEFAULT uint32_t crash_trace_dispatch_ring_get(uint32_t) {
    return 0;
}
EXECUTION_DEFAULT uint64_t crash_trace_dispatch_count(void) {
    return 0;
}
EXECUTION_DEFAULT void psx_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
EXECUTION_DEFAULT void fntrace_record(CPUState*, uint32_t) {}
// 1 tells generated code that nothing it reads has changed, which holds here because the body
// touches nothing.
EXECUTION_DEFAULT int fntrace_dispatched(CPUState*, uint32_t) {
    return 1;
}
EXECUTION_DEFAULT void debug_server_poll(void) {}
// The run loop calls this when a control transfer falls on every 4096th step, so it has to return
// at once or the guest would hang.
EXECUTION_DEFAULT void debug_server_wait_if_paused(void) {}
EXECUTION_DEFAULT void debug_server_log_restore_event(int, uint32_t, int) {}
EXECUTION_DEFAULT void debug_server_log_thread_event(int, CPUState*, uint32_t, uint32_t, uint32_t) {}

// Game-start actions of other modules.
EXECUTION_DEFAULT void cdrom_notify_game_started(void) {}
EXECUTION_DEFAULT void boot_state_trigger_capture(CPUState*) {}

}  // extern "C"
