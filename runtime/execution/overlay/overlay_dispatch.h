// Native dispatch: decides on every dispatch of a guest address whether a
// loaded shard function may run there, runs it with the cycle-flush
// protocol, and keeps the switches that hold native code back (native
// execution off, the block list, tier holds for replays and netplay).
// Every miss is counted by reason. Emulation thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kOverlayMissReasons = 11,
    kOverlayActiveStackMax = 64,
    kOverlayNativeBlockMax = 64,
    kOverlayNativeRingSize = 16384,
    kOverlayHotEntrySlots = 256,
    kOverlayKernelWindowEnd = 0x10000,
    kOverlayTierHolderReplay = 0,
    kOverlayTierHolderNetplay = 1,
};

// Miss reasons (index into each row of the miss counters).
enum {
    kMissLazyNegative = 0,
    kMissNoCandidate = 1,
    kMissStale = 2,
    kMissNotEligible = 3,
    kMissDiverged = 4,
    kMissDisabled = 5,
    kMissShadowGated = 6,
    kMissNeverReported = 7,
    kMissBadEntry = 8,
    kMissTakenOutOften = 9,
    kMissModifiedTextLimit = 10,
};

// ---- Dispatch ----
// 1 when native code ran for pc (cpu->pc then holds the next PC), else 0 and
// the caller interprets.
int overlay_loader_dispatch(CPUState* cpu, uint32_t pc);
// The interpreter's call path: 1 when native code ran the call.
int overlay_loader_call_native(CPUState* cpu, uint32_t pc);
// Interrupt pump after a native call returns (PSX_OVERLAY_IRQ_POST_PUMP).
void overlay_post_dispatch_irq_pump(CPUState* cpu);

// ---- Switches ----
void overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec(void);
// New count; the same count when already listed; -1 when 64 are listed.
int overlay_loader_native_block_add(uint32_t address);
void overlay_loader_native_block_clear(void);
// Total listed; copies at most n physical entries.
int overlay_loader_native_block_list(uint32_t* out, int n);
uint64_t overlay_loader_native_block_hits(void);

// The candidate-selection probe of the range search: the PC it watches and
// what the last selection at that PC chose (the range search, which records
// into it, is off in this system, so an armed probe keeps its reset values).
typedef struct OverlayCpsProbe {
    uint32_t probe_pc;
    uint64_t count;
    uint32_t chosen_addr;
    int32_t ci, chosen_nranges, cands_in_range, crc_matched, outcome;
} OverlayCpsProbe;
// Arms the probe for pc's physical address: count 0, nothing chosen (ci -2),
// ranges, match and outcome -1, no candidate in range.
void overlay_loader_cps_probe_set(uint32_t pc);
void overlay_loader_cps_probe_get(OverlayCpsProbe* out);
int overlay_loader_set_irq_suppress(int on, uint32_t rate_limit);
void overlay_loader_get_irq_suppress(int* out_on, uint32_t* out_rate_limit, uint64_t* out_suppressed);

// ---- Tier hold and witness ----
typedef struct OverlayTierPoint {
    uint64_t frame;
    uint64_t cycle;
    uint32_t candidates;
    uint32_t dlls;
    uint64_t native_entries;
} OverlayTierPoint;

typedef struct OverlayTierWitness {
    uint32_t holders[2];  // replay, netplay
    int native_exec;
    int load_frozen;
    uint32_t candidates;
    uint32_t dlls;
    uint64_t native_entries;
    uint64_t intervals;
    uint64_t admission_checks;
    uint64_t blocked_admissions;
    uint64_t dispatch_checks;
    uint64_t blocked_dispatches;
    uint64_t blocked_flag_changes;
    OverlayTierPoint begin;
    OverlayTierPoint end;
    uint32_t violations;  // 1 native exec on, 2 candidates, 4 DLLs, 8 native calls
    uint64_t first_violation_frame;
    uint64_t first_violation_cycle;
    uint32_t first_violation_pc;
    int overflow;
} OverlayTierWitness;

int overlay_loader_tier_hold(int holder);
void overlay_loader_tier_release(int holder);
void overlay_loader_tier_witness(OverlayTierWitness* out);
size_t overlay_loader_tier_witness_json(char* buffer, size_t size);
void overlay_loader_set_load_freeze(int on);
// 1 while a tier hold or a load freeze is in force.
int overlay_loader_load_frozen(void);
// For the loader: 1 while either holder holds the code tier; one admission
// check (loads, rescans, commits), blocked or not, for the witness.
int overlay_loader_tier_held(void);
void overlay_loader_witness_admission(int blocked);

// ---- Nesting ----
// Entry of the native shard unit executing now (0 when none); read by the
// event ring on every append.
extern uint32_t g_overlay_native_inprogress;
uint32_t overlay_loader_native_inprogress(void);
uint32_t overlay_loader_get_inprogress(void);
void overlay_loader_native_nesting(int* out_depth, uint32_t* out_entry);
void overlay_loader_set_native_nesting(int depth, uint32_t entry);
uint32_t overlay_loader_call_unit_depth(void);
// Candidates of the native functions now executing, outermost first.
int overlay_loader_active_unit_count(void);
int32_t overlay_loader_active_unit_at(int depth);

// ---- Diagnostics ----
// Each output optional; the DLL count appears twice, as the report lays it out.
void overlay_loader_get_counters(uint64_t* dlls_with_candidates, uint64_t* invalidations,
                                 uint64_t* functions_without_manifest, uint64_t* native_dispatches,
                                 uint64_t* dispatch_misses, uint64_t* stale_blocks, uint32_t* last_smc_pc,
                                 uint32_t* last_smc_address, uint32_t* last_smc_size, uint64_t* dlls_again,
                                 uint64_t* revalidations);
void overlay_loader_get_miss_reasons(uint64_t* above_kernel, uint64_t* kernel);
void overlay_loader_get_kernel_window_dispatch(uint64_t* native_below_64k, uint64_t* kernel_misses);
void overlay_loader_take_hot_native(uint32_t* out_entry, uint64_t* out_count);
uint64_t overlay_loader_segment_alias_interp(void);
uint64_t overlay_loader_segment_native(void);
void overlay_loader_get_ci_skip_diag(uint64_t* unit_skips, uint64_t* suppress_skips, uint64_t* none_pending,
                                     uint64_t* sr_masked, uint64_t* delivery_not_needed,
                                     uint64_t* deliveries);
size_t overlay_loader_dump_native_ring(char* buffer, size_t size);

// ---- Shared with the shadow diff and the callback slots ----
// Raw switches that bypass the tier hold (a shadow run saves and restores them).
int overlay_dispatch_native_exec_raw(void);
void overlay_dispatch_set_native_exec_raw(int on);
typedef struct OverlayIrqSaved {
    int suppress;
    uint64_t calls;
    uint64_t suppressed;
} OverlayIrqSaved;
void overlay_dispatch_irq_save(OverlayIrqSaved* out);
void overlay_dispatch_irq_restore(const OverlayIrqSaved* saved);
void overlay_dispatch_force_irq_suppress(void);
// Recomputes the gate word native code reads (g_overlay_ci_gate) after a
// setting it depends on changed outside this module (a shadow run).
void overlay_dispatch_refresh_ci_gate(void);
// Flushes the enclosing unit, calls the candidate's function with its owner's
// flush as the pending flush in phase 2, flushes again and restores.
void overlay_dispatch_call_function(CPUState* cpu, int32_t candidate);
// Interrupt checks requested by native code (slot 1: at = 0; slot 2: at = 1
// with the resume address).
void overlay_dispatch_interrupt_check(CPUState* cpu, int at, uint32_t resume_pc);
// Checks of native code the gate settled (inline, or here without the full
// check), toward the period of the interrupt check's host polls.
uint64_t overlay_native_checks_settled(void);
// Raises (on) or lowers the gate word's bit that sends every check of native
// code here while the host polls wait; a check settled here then runs them
// (psx_check_interrupts_maintenance_at).
void overlay_ci_gate_maintenance(int on);
// Innermost running candidate, -1 when none.
int32_t overlay_dispatch_innermost(void);
// Test support: forget cached environment answers, counters and switches.
void overlay_dispatch_reset(void);

#ifdef __cplusplus
}
#endif
