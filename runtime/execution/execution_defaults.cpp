// Stand-ins for the neighbours of guest code execution that are not built
// yet. Each is weak: the owner replaces it, and so may a test stand-in.
#include "debug/fatal.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/machine/clock.h"

#define EXECUTION_DEFAULT __attribute__((weak))

extern "C" {

// BIOS back end hook (kernel-call HLE off).
EXECUTION_DEFAULT void* g_psx_bios_hle_hook = nullptr;

// Interrupt checks: until delivery exists a check only folds pending cycles.
EXECUTION_DEFAULT void psx_check_interrupts(CPUState*) { psx_cycles_fold_pending(); }
EXECUTION_DEFAULT void psx_check_interrupts_at(CPUState* cpu, uint32_t) { psx_check_interrupts(cpu); }
EXECUTION_DEFAULT void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t) { psx_check_interrupts(cpu); }
EXECUTION_DEFAULT int psx_interrupts_checked_at_current_cycle(uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_check_interrupts_delay_slot(CPUState*, uint32_t, uint32_t, int, uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_rfe_mark_escape(void) { return 0; }
EXECUTION_DEFAULT void psx_rfe_escape_check(CPUState*) {}
EXECUTION_DEFAULT void psx_exception_longjmp(void) { psx_fatal_halt("exception escape without a delivering check"); }
EXECUTION_DEFAULT void psx_irq_arm_compiled_resume_pc(uint32_t) {}
EXECUTION_DEFAULT int psx_defer_switch_pending(void) { return 0; }
EXECUTION_DEFAULT uint32_t psx_irq_pending_enabled(void) { return 0; }
EXECUTION_DEFAULT uint32_t g_call_unit_depth = 0;
EXECUTION_DEFAULT void psx_snapshot_host_call_depth_reset(void) {}
EXECUTION_DEFAULT uint64_t psx_irq_delivery_count(void) { return 0; }
EXECUTION_DEFAULT int precise_irq_deliverable(CPUState*) { return 0; }

// BIOS threads: the TCB's saved EPC (word 0x88) is the resume PC.
EXECUTION_DEFAULT uint32_t psx_restore_context_from_tcb(CPUState* cpu, uint32_t tcb) {
    cpu->gpr[26] = cpu->read_word(tcb + 0x88);
    return cpu->gpr[26];
}
EXECUTION_DEFAULT int psx_syscall_change_thread(CPUState* cpu) {
    cpu->pc = 0;
    return 0;
}

// Mod runtime: no hooks registered.
EXECUTION_DEFAULT uint32_t g_psx_mod_instruction_hooks = 0;
EXECUTION_DEFAULT uint32_t g_psx_mod_function_entry_hooks = 0;
EXECUTION_DEFAULT uint32_t g_psx_mod_immediate_live = 0;
EXECUTION_DEFAULT void psx_mod_instruction(CPUState*, uint32_t, uint32_t) {}
EXECUTION_DEFAULT uint32_t psx_mod_memory_address(CPUState*, uint32_t, uint32_t, uint32_t address) { return address; }
EXECUTION_DEFAULT uint32_t psx_mod_immediate_patch(uint32_t, uint32_t insn) { return insn; }
EXECUTION_DEFAULT int psx_mod_function_entry(CPUState*, uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_mod_try_function_replacement(CPUState*, uint32_t) { return 0; }
EXECUTION_DEFAULT PsxFuncOverrideHook g_psx_func_override_hook = nullptr;
EXECUTION_DEFAULT void mod_runtime_function_entry_context_restore(const PsxModEntryContext*) {}

// Widescreen engine: no sites, values unchanged, BLTZ by the sign.
EXECUTION_DEFAULT int dirty_ram_bltz_taken(uint32_t, uint32_t, uint32_t rs_value) { return (int32_t)rs_value < 0; }
EXECUTION_DEFAULT int psx_ws_x_margin(void) { return 0; }
EXECUTION_DEFAULT int psx_ws_activation_margin(void) { return 0; }
EXECUTION_DEFAULT int32_t psx_ws_screen_x_bound(int32_t v) { return v; }
EXECUTION_DEFAULT int32_t psx_ws_player_x_bound(int32_t v) { return v; }
EXECUTION_DEFAULT int32_t psx_ws_depth_bound(int32_t v) { return v; }
EXECUTION_DEFAULT int32_t psx_ws_plane_nx(int32_t v) { return v; }
EXECUTION_DEFAULT int32_t psx_ws_xclip_bound(int32_t v) { return v; }
EXECUTION_DEFAULT int32_t psx_ws_backdrop_x(int32_t v) { return v; }
EXECUTION_DEFAULT int32_t psx_ws_backdrop_value(int32_t x, int, int32_t) { return x; }
EXECUTION_DEFAULT int psx_ws_backdrop_preload(void) { return 0; }
EXECUTION_DEFAULT void psx_ws_backdrop_ring_note(uint64_t, uint32_t, int, int32_t, int32_t, int32_t, int32_t, uint32_t,
                                                 uint32_t, int32_t) {}
EXECUTION_DEFAULT int psx_ws_func_has_screen_cull(const uint32_t*, uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_ws_is_cull_screen_x_site(uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_ws_is_cull_branch_keep_site(uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_ws_is_cull_bias_site(uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_ws_is_cull_bias_lower_site(uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_ws_is_cull_depth_site(uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_ws_is_cull_range_site(uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_ws_is_cull_vxrange_site(uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_ws_is_cull_slti_site(uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_ws_is_cull_slti_lower_site(uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_ws_is_cull_negsub_site(uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_ws_is_cull_bgez_site(uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_ws_is_cull_clip_edge_x_load_site(uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_ws_is_cull_plane_nx_site(uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_ws_is_cull_xclip_load_site(uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_ws_is_local_viewport_width_site(uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_ws_is_backdrop_site(uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_ws_is_signed_x_bound_site(uint32_t, uint32_t) { return 0; }
EXECUTION_DEFAULT int psx_ws_is_cull_w_imm(int32_t) { return 0; }
EXECUTION_DEFAULT int psx_ws_auto_cull_on(void) { return 0; }
EXECUTION_DEFAULT int32_t psx_ws_clip_edge_width(void) { return 320; }
EXECUTION_DEFAULT int32_t psx_ws_clip_edge_x(int32_t x, int32_t) { return x; }
EXECUTION_DEFAULT int32_t psx_ws_local_viewport_width(int32_t v) { return v; }
EXECUTION_DEFAULT int psx_ws_cull_bgez(int32_t x) { return x >= 0; }
EXECUTION_DEFAULT int psx_ws_cull_bltz_hi(int32_t x) { return x < 0; }
EXECUTION_DEFAULT int psx_ws_cull_slti(int32_t x, int32_t imm) { return x < imm; }
EXECUTION_DEFAULT int psx_ws_cull_slti_lower(int32_t x, int32_t imm) { return x < imm; }
EXECUTION_DEFAULT int psx_ws_cull_sltiu(uint32_t x, uint32_t imm) { return x < imm; }
EXECUTION_DEFAULT int psx_ws_cull_vxrange(uint32_t x, uint32_t range) { return (x & 0xFFFF) < (range & 0xFFFF); }
EXECUTION_DEFAULT int psx_ws_cull_sltu_band(uint32_t x, uint32_t bound) { return x < bound; }
EXECUTION_DEFAULT uint32_t psx_ws_cull_lui_hi(uint32_t imm) { return imm << 16; }
EXECUTION_DEFAULT uint32_t psx_ws_cull_sxy_and(uint32_t a, uint32_t b) { return a & b; }
EXECUTION_DEFAULT int psx_ws_angle_site(uint32_t, uint32_t, uint32_t*) { return 0; }
EXECUTION_DEFAULT int psx_ws_aspect_cone_site(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
EXECUTION_DEFAULT int psx_ws_cull_keep_site(uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
EXECUTION_DEFAULT int psx_ws_cull_packed_x_site(uint32_t, uint32_t, uint32_t*) { return 0; }
EXECUTION_DEFAULT int psx_ws_cull_scale_site(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
EXECUTION_DEFAULT int psx_ws_masked_reject_site(uint32_t, uint32_t, uint32_t, int taken) { return taken; }
EXECUTION_DEFAULT int psx_ws_nclip_branch(uint32_t, uint32_t, uint32_t, int taken) { return taken; }
EXECUTION_DEFAULT uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t, uint32_t, PsxGuestWordReader) { return 0; }
EXECUTION_DEFAULT uint32_t g_psx_ws_sxy_cull_n = 0;

// Shard loader: nothing to run.
EXECUTION_DEFAULT int overlay_loader_try_run(CPUState*, uint32_t) { return 0; }
EXECUTION_DEFAULT void overlay_loader_shadow_scheduler_escape_fixup(void) {}

// Netplay: no rollback recovery pending.
EXECUTION_DEFAULT int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) { return 0; }

// Diagnostics and run report.
EXECUTION_DEFAULT void psx_crash_trace_dump(const char*, const void*) {}
EXECUTION_DEFAULT uint32_t crash_trace_dispatch_ring_get(uint32_t) { return 0; }
EXECUTION_DEFAULT uint64_t crash_trace_dispatch_count(void) { return 0; }
EXECUTION_DEFAULT void psx_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
EXECUTION_DEFAULT void psx_interp_preload_counters(const uint64_t*, uint32_t) {}
EXECUTION_DEFAULT void debug_server_poll(void) {}
EXECUTION_DEFAULT void debug_server_wait_if_paused(void) {}

// Game-start actions of other modules.
EXECUTION_DEFAULT void psx_low_ram_at_entry_save(void) {}
EXECUTION_DEFAULT void cdrom_after_game_start_speed(void) {}
EXECUTION_DEFAULT void boot_state_trigger_capture(CPUState*) {}

}  // extern "C"
