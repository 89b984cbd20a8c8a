// What the run report reads from the rest of the program, gathered in one
// place so the report itself stays free of the subsystems' headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/include/cpu_state.h"
#include "runtime/state/rewind.h"

struct PsxInterpReportInput;

struct CrashCoreCounters {
    uint64_t frame;
    int32_t dispatch_depth;
    uint32_t last_func_addr, last_store_pc;
    uint64_t unsupported_midblock;
    uint32_t unsupported_pc, unsupported_insn, unsupported_entry, unsupported_entry_ra, unsupported_entry_sp;
    uint32_t unsupported_insns;
    const char* unsupported_reason;
};

struct CrashThreadSwitches {
    uint32_t switches, same_thread, not_taken, first_epc, first_frame, first_target;
};

struct CrashKernelBless {
    uint32_t table_entries, capacity;
    int32_t fits, state;
    const char* off_reason;
    uint64_t clean, mismatch, native_hits, verifies, invalidations;
    uint64_t paranoid, paranoid_checks, paranoid_bytes, paranoid_stale_clean, paranoid_stale_mismatch;
};

struct CrashLoader {
    uint32_t inprogress;
    int32_t load_frozen, resimulating, active, valid_count, registered, regions_checked, last_file_found;
    uint32_t last_crc;
    uint64_t loads, invalidations, revalidations, stale_blocked, disp_native, disp_interp;
    uint64_t disp_native_kernel, disp_interp_kernel;
};

struct CrashRecentFunctions {
    uint32_t recursion_func;
    uint32_t total;
    const uint32_t* ring;  // 64 entries
};

struct CrashUnknownDispatch {
    uint32_t addr, phys, ra, a0, a1;
    uint64_t frame;
};

struct CrashDirtyBlock {
    uint32_t target, ra, a0, a1;
    uint64_t frame;
};

extern "C" {
// Left for linked native game code; the host never writes them.
extern uint32_t g_psx_recursion_func;
extern uint32_t g_psx_recent_fn[64];
extern uint32_t g_psx_recent_fn_i;
}

const char* crash_source_build_identity(void);
const char* crash_source_autocompile_degraded_reason(void);
void crash_source_core_counters(CrashCoreCounters* out);
size_t crash_source_start_refusal_json(char* buf, size_t size);
size_t crash_source_launcher_status_json(char* buf, size_t size);
size_t crash_source_disc_warning_json(char* buf, size_t size);
void crash_source_changethread(CrashThreadSwitches* out);
void crash_source_interp_input(PsxInterpReportInput* out);
int32_t crash_source_capture_queue_json(char* buf, int32_t size);
void crash_source_kernel_bless(CrashKernelBless* out);
void crash_source_break_vector(uint32_t out[3]);
const CPUState* crash_source_cpu(void);
const uint8_t* crash_source_scratchpad(void);
const uint8_t* crash_source_ram(uint32_t* size, uint32_t* mask);
bool crash_source_low_ram_at_entry(uint8_t out[16]);
void crash_source_cdrom(uint64_t* read_starts, uint64_t* silent_reads, uint64_t* silent_run_max);
void crash_source_rewind(RewindReport* out);
void crash_source_loader(CrashLoader* out);
void crash_source_recent_functions(CrashRecentFunctions* out);
int32_t crash_source_reentry_json(char* buf, size_t size);
int32_t crash_source_stack_profile_json(char* buf, size_t size);
int32_t crash_source_xprobe_json(char* buf, size_t size);
int32_t crash_source_ce_profile_json(char* buf, size_t size);
uint64_t crash_source_dispatch_total(void);
uint32_t crash_source_dispatch_at(uint32_t index);
uint64_t crash_source_unknown_total(void);
void crash_source_unknown_at(uint64_t seq, CrashUnknownDispatch* out);
uint32_t crash_source_segment_misses(uint32_t* pcs, uint32_t* homes, uint64_t* counts, uint32_t* kinds, uint32_t n);
uint64_t crash_source_segment_miss_total(void);
uint32_t crash_source_segment_miss_unique(void);
const char* crash_source_segment_miss_kind_name(uint32_t kind);
// Sequence number past the last logged dirty block (0: none) and that block.
uint64_t crash_source_dirty_block_last(CrashDirtyBlock* out);
// What the freeze watchdog reads from the emulation thread, without locks.
struct FreezeSnapshot {
    uint64_t frame, cycles, total_checks, cooldown_left, exception_entries, reentry_blocks;
    uint32_t dispatch_count, in_exception, cur_fn, store_pc, i_stat, i_mask, mc_max_state, tx_writes;
    int32_t sio_irq_pending, sio_card_active;
    uint32_t sio_irq_countdown;
    uint16_t sio_stat, sio_ctrl;
    uint64_t blocks_run, insns_run, pump_max_gap_insns, pump_count;
    uint16_t t1_count, t1_target;
    uint32_t t1_mode;
    uint64_t t1_irq_fired;
    uint32_t bail_top_site_ra, bail_top_wild_pc, bail_top_site_sp, bail_top_guest_sp, bail_unique_keys;
    uint64_t bail_top_count, bail_first, bail_resolved;
    uint64_t vblank_raise, vblank_deliver, vblank_ack, irq_deliver;
    uint64_t tcp_send_stall_ms, tcp_clients_dropped;
    uint64_t profile_total;
};
void crash_source_freeze_snapshot(FreezeSnapshot* out);
// Whether the movie decoder ran within the last frames frames.
int32_t crash_source_mdec_recently_active(uint32_t frames);
// A guest-cycle-profile sample by running number: its function and whether a
// guest exception handler ran; false when it is not kept.
bool crash_source_profile_sample(uint64_t index, uint32_t* fn, bool* in_exception);
uint64_t crash_source_profile_oldest(void);
// The starvation watchdog's heartbeat, while the main thread is parked.
void crash_source_starvation_heartbeat(void);
