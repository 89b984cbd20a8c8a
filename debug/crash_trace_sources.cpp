/*
 * Gathers the state of the emulator's subsystems for the run report and the freeze watchdog, as
 * plain structs, JSON text or pointers to live data. The functions hold almost no logic: they
 * forward a call, or fill a struct from globals and getters. Larger structs are cleared first, so
 * a field with no source reads as 0 or null. Nothing here takes a lock itself or stops the
 * emulation, so values in one struct can come from slightly different moments. Pointers handed out
 * stay owned by the subsystems and may change while they are read.
 */
#include "debug/crash_trace_sources.h"

#include <cstring>

#include "debug/interp_report.h"
#include "debug/server/debug_dispatch_diag.h"
#include "debug/server/debug_profile_cmds.h"
#include "debug/crash_trace_neighbours.h"
#include "debug/traces/starvation_ring.h"
#include "host/start_refusal.h"
#include "runtime/devices/cdrom/cdrom_diag.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_card.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/timers.h"
#include "runtime/machine/vblank.h"
#include "runtime/execution/bios_threads.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/overlay/overlay_autocompile.h"
#include "runtime/execution/overlay/overlay_capture.h"
#include "runtime/execution/overlay/overlay_defaults.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/execution/overlay/overlay_lazy.h"
#include "runtime/execution/overlay/overlay_loader.h"
#include "runtime/execution/precise/interp_probes.h"
#include "runtime/execution/traps.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/memory_access.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/neighbours.h"

extern "C" {
// C linkage lets linked native code find these three by their plain names; the functions below
// keep C++ linkage. They stay 0 unless such code writes them.
uint32_t g_psx_recursion_func = 0;
// The length 64 is repeated in the header's extern declaration and in the note on
// CrashRecentFunctions::ring, so change them together.
uint32_t g_psx_recent_fn[64] = {};
uint32_t g_psx_recent_fn_i = 0;
}

// The build's identity in the report's form: seven hex digits of the source
// revision and the build date. A fixed text keeps builds reproducible.
const char* crash_source_build_identity(void) {
    return QUELVARON_BUILD_IDENTITY;
}

const char* crash_source_autocompile_degraded_reason(void) {
    return autocompile_degraded_reason();
}

void crash_source_core_counters(CrashCoreCounters* out) {
    std::memset(out, 0, sizeof *out);
    out->frame = s_frame_count;
    out->dispatch_depth = g_psx_dispatch_depth;
    out->last_func_addr = g_debug_current_func_addr;
    out->last_store_pc = g_debug_last_store_pc;
    out->unsupported_midblock = g_dirty_ram_unsupported_midblock;
    out->unsupported_pc = g_dirty_ram_last_unsupported_pc;
    out->unsupported_insn = g_dirty_ram_last_unsupported_insn;
    out->unsupported_entry = g_dirty_ram_last_unsupported_entry;
    // Only the pointer is stored, so the text has to stay valid for as long as the report uses the
    // struct.
    out->unsupported_reason = g_dirty_ram_last_unsupported_reason;
    // The interpreter keeps no entry ra, sp or instruction count of the
    // unsupported block; those stay 0.
}

size_t crash_source_start_refusal_json(char* buf, size_t size) {
    return psx_start_refusal_json(buf, size);
}
size_t crash_source_launcher_status_json(char* buf, size_t size) {
    return psx_start_launcher_status_json(buf, size);
}
size_t crash_source_disc_warning_json(char* buf, size_t size) {
    return psx_disc_warning_json(buf, size);
}

// The struct is filled by position from six 32-bit fields: reordering CrashThreadSwitches would
// still compile but put numbers under the wrong names.
void crash_source_changethread(CrashThreadSwitches* out) {
    ChangeThreadStats s{};
    psx_changethread_in_handler_stats(&s);
    *out = CrashThreadSwitches{s.switches, s.same_thread, s.not_taken, s.first_epc, s.first_frame, s.first_target};
}

void crash_source_interp_input(PsxInterpReportInput* in) {
    std::memset(in, 0, sizeof *in);
    // The call delivers the range through lo and hi and says by its result whether there is one.
    // If it leaves them alone, they keep the 0 from the memset.
    in->armed = dirty_ram_text_image_range(&in->lo, &in->hi) ? 1 : 0;
    in->foreign_pages = dirty_ram_text_foreign_pages();
    in->native_blocked = dirty_ram_text_native_blocked();
    in->diverged_pages = (uint32_t)dirty_ram_text_diverged_pages();
    // Zeroed first, so the mismatch fields read 0 if the getter has no mismatch to describe and
    // leaves it untouched.
    PsxTextMismatch m{};
    dirty_ram_text_exact_mismatch_stats(&in->exact_mismatches, &m);
    in->mismatch_range = m.range_start;
    in->mismatch_len = m.range_length;
    in->mismatch_at = m.address;
    in->mismatch_live = m.live_byte;
    in->mismatch_image = m.reference_byte;
    in->kernel_end = kDirtyPreloadKernelEnd;
    // A second range, apart from lo and hi above: it ends at the floor of the overlay region.
    in->text_lo = g_text_image_lo;
    in->text_hi = g_overlay_region_floor;
    // The order is the meaning: the reader knows a counter by its index, so a new one must take
    // the same place here and where the values are named.
    const uint64_t counters[kInterpCounterCount] = {g_dirty_ram_blocks_run, g_dirty_ram_insns_run, g_dirty_ram_aborts,
                                                    g_dirty_ram_guard_yields, g_dirty_ram_native_handoffs};
    // A raw byte copy: interpreter must hold at least kInterpCounterCount elements of 64 bits, or
    // the values land wrong.
    std::memcpy(in->interpreter, counters, sizeof counters);
    // The table is lent, not copied; table_size bounds the reader's walk over it.
    in->table = g_dirty_ram_pc_table;
    in->table_size = kDirtyPcTableSize;
    // One array takes two sets of reasons, the second starting halfway. Were kLoaderMissReasons
    // 12, the first set would fill misses[0] to [5] and the second [6] to [11]; the count must
    // therefore be even.
    overlay_loader_get_miss_reasons(in->misses, in->misses + kLoaderMissReasons / 2);
    dirty_ram_pc_table_preload(&in->preload);
}

int32_t crash_source_capture_queue_json(char* buf, int32_t size) {
    return overlay_capture_queue_report_json(buf, size);
}

void crash_source_kernel_bless(CrashKernelBless* out) {
    std::memset(out, 0, sizeof *out);
    out->fits = psx_kernel_bless_table_fits(&out->table_entries, &out->capacity);
    out->state = psx_kernel_bless_state();
    out->off_reason = psx_kernel_bless_off_reason();
    // These totals and the paranoid ones below come from separate calls, so they need not agree
    // exactly if the emulation is running.
    PsxKernelBlessStats s{};
    psx_kernel_bless_stats(&s);
    out->clean = s.blessed;
    out->mismatch = s.mismatched;
    out->native_hits = s.native_hits;
    out->verifies = s.verifies;
    out->invalidations = s.invalidations;
    PsxKernelBlessParanoidStats p{};
    psx_kernel_bless_paranoid_stats(&p);
    out->paranoid = p.paranoid;
    out->paranoid_checks = p.checks;
    out->paranoid_bytes = p.bytes_compared;
    out->paranoid_stale_clean = p.stale_clean;
    out->paranoid_stale_mismatch = p.stale_mismatch;
}

// The 3 in the parameter is not checked by the compiler; the caller must supply room for three
// values.
void crash_source_break_vector(uint32_t out[3]) {
    psx_break_guest_vector_stats(out);
}

// The live CPU state, not a copy. A reader must allow for null, as crash_put_guest_peeks does.
const CPUState* crash_source_cpu(void) {
    return debug_cpu_ptr;
}

const uint8_t* crash_source_scratchpad(void) {
    return g_psx_scratchpad;
}

// Both outputs are written unconditionally, so neither may be null. The mask turns a guest address
// into an offset: with a 2 MB mask of 0x1FFFFF, 0x80165000 becomes 0x165000.
const uint8_t* crash_source_ram(uint32_t* size, uint32_t* mask) {
    *size = g_psx_ram_size;
    *mask = g_psx_ram_mask;
    return g_psx_ram;
}

// out is not cleared here, so after false it holds whatever it held before or the getter left
// there.
bool crash_source_low_ram_at_entry(uint8_t out[16]) {
    return memory_low_ram_at_entry(out) != 0;
}

void crash_source_cdrom(uint64_t* read_starts, uint64_t* silent_reads, uint64_t* silent_run_max) {
    cdrom_silent_read_stats(read_starts, silent_reads, silent_run_max);
}

void crash_source_rewind(RewindReport* out) {
    psx_rewind_report(out);
}

void crash_source_loader(CrashLoader* out) {
    std::memset(out, 0, sizeof *out);
    out->inprogress = overlay_loader_get_inprogress();
    out->load_frozen = overlay_loader_load_frozen();
    out->resimulating = psx_netplay_is_resimulating();
    int active = 0, region_count = 0, found = 0;
    int32_t valid = 0, regions = 0;
    // The null and 0 pairs pass no buffer for details the report does not carry. region_count is
    // received but dropped; regions_checked comes from regions.
    overlay_loader_get_status(&active, &valid, &regions, nullptr, 0, nullptr, 0, nullptr, 0, &region_count,
                              &out->last_crc, &found);
    out->active = active;
    out->valid_count = valid;
    out->regions_checked = regions;
    out->last_file_found = found;
    out->registered = overlay_loader_registered_count();
    // Arguments are matched by position, and the nulls stand for counters the report leaves out.
    // Keep the order when adding one.
    overlay_loader_get_counters(&out->loads, &out->invalidations, nullptr, &out->disp_native, &out->disp_interp,
                                &out->stale_blocked, nullptr, nullptr, nullptr, nullptr, &out->revalidations);
    overlay_loader_get_kernel_window_dispatch(&out->disp_native_kernel, &out->disp_interp_kernel);
}

// Hands out the ring itself, so entries can still change after this returns. The first two fields
// share a type, and swapping them would go unnoticed.
void crash_source_recent_functions(CrashRecentFunctions* out) {
    *out = CrashRecentFunctions{g_psx_recursion_func, g_psx_recent_fn_i, g_psx_recent_fn};
}

int32_t crash_source_reentry_json(char* buf, size_t size) {
    return dirty_ram_re954_json(buf, size);
}
int32_t crash_source_stack_profile_json(char* buf, size_t size) {
    return stack_profile_json(buf, size);
}
int32_t crash_source_xprobe_json(char* buf, size_t size) {
    return dirty_ram_xprobe_json(buf, size);
}
int32_t crash_source_ce_profile_json(char* buf, size_t size) {
    // The callee takes an int, so size must fit in one; a larger value would not survive the cast.
    return ce_profile_json(buf, static_cast<int>(size));
}

uint64_t crash_source_dispatch_total(void) {
    return crash_trace_dispatch_count();
}
uint32_t crash_source_dispatch_at(uint32_t index) {
    return crash_trace_dispatch_ring_get(index);
}

uint64_t crash_source_unknown_total(void) {
    return crash_trace_unknown_seq_get();
}
// The getter takes the record first and the number second, the reverse of this function. r starts
// zeroed, so a record the getter does not fill comes out as zeros.
void crash_source_unknown_at(uint64_t seq, CrashUnknownDispatch* out) {
    UnknownDispatchRecord r{};
    crash_trace_unknown_get(&r, seq);
    *out = CrashUnknownDispatch{r.addr, r.phys, r.ra, r.a0, r.a1, r.frame};
}

// The dirty-block log is not built: it stays empty.
uint64_t crash_source_dirty_block_last(CrashDirtyBlock* out) {
    *out = CrashDirtyBlock{};
    // 0 is the header's value for no block logged, so the zeroed struct is not to be read as a
    // real block at address 0.
    return 0;
}

// The four arrays run in parallel, entry i of each belonging to the same miss, and each needs room
// for n entries. A value from kinds can be named with crash_source_segment_miss_kind_name.
uint32_t crash_source_segment_misses(uint32_t* pcs, uint32_t* homes, uint64_t* counts, uint32_t* kinds, uint32_t n) {
    return psx_segment_miss_summary(pcs, homes, counts, kinds, n);
}
uint64_t crash_source_segment_miss_total(void) {
    return psx_segment_miss_total();
}
uint32_t crash_source_segment_miss_unique(void) {
    return psx_segment_miss_unique();
}
const char* crash_source_segment_miss_kind_name(uint32_t kind) {
    return psx_segment_miss_kind_name(kind);
}

void crash_source_freeze_snapshot(FreezeSnapshot* out) {
    std::memset(out, 0, sizeof *out);
    out->frame = s_frame_count;
    out->cycles = psx_get_cycle_count();
    psx_get_freeze_diag(&out->total_checks, &out->dispatch_count, &out->in_exception, &out->cooldown_left,
                        &out->exception_entries, &out->reentry_blocks);
    out->cur_fn = g_debug_current_func_addr;
    out->store_pc = g_debug_last_store_pc;
    // Read together, these tell a pending interrupt from an enabled one. Bit 0 is VBlank in both:
    // i_stat 0x1 with i_mask 0x8 is a VBlank pending but masked.
    out->i_stat = i_stat;
    out->i_mask = i_mask;
    // The getter writes plain ints, so these two pass through locals before going into the int32_t
    // fields.
    int pending = 0, card = 0;
    sio_get_freeze_diag(&pending, &out->sio_irq_countdown, &out->sio_stat, &out->sio_ctrl, &card);
    out->sio_irq_pending = pending;
    out->sio_card_active = card;
    out->mc_max_state = sio_get_mc_max_state();
    out->tx_writes = sio_get_tx_writes();
    out->blocks_run = g_dirty_ram_blocks_run;
    out->insns_run = g_dirty_ram_insns_run;
    out->pump_max_gap_insns = g_dirty_pump_max_gap_insns;
    out->pump_count = g_dirty_pump_count;
    timers_get_debug(1, &out->t1_count, &out->t1_target, &out->t1_mode, &out->t1_irq_fired);
    // The four addresses share a type and are matched by position, so a swapped pair would compile
    // and mislabel the report.
    psx_bail_ledger_top(&out->bail_top_site_ra, &out->bail_top_wild_pc, &out->bail_top_site_sp,
                        &out->bail_top_guest_sp, &out->bail_top_count, &out->bail_unique_keys);
    out->bail_first = g_psx_bail_first;
    out->bail_resolved = g_psx_bail_resolved;
    // Separate counts for the stages of a VBlank: if raise grows between two snapshots while
    // deliver stands still, interrupts are raised but not reaching the guest.
    out->vblank_raise = g_vblank_raise_count;
    out->vblank_deliver = g_vblank_deliver_count;
    out->vblank_ack = g_vblank_ack_count;
    out->irq_deliver = g_irq_deliver_count;
    // The debug server's send stall and the guest cycle profile are not
    // built: they stay 0.
}

int32_t crash_source_mdec_recently_active(uint32_t frames) {
    return mdec_recently_active(frames);
}

// The guest cycle profile is not built: it keeps no samples.
bool crash_source_profile_sample(uint64_t, uint32_t*, bool*) {
    // Both outputs are left untouched, so the caller may not read them after false.
    return false;
}
uint64_t crash_source_profile_oldest(void) {
    // Matches the snapshot's profile_total of 0: a walk from the oldest sample up to the total
    // covers nothing.
    return 0;
}

void crash_source_starvation_heartbeat(void) {
    starvation_watchdog_heartbeat();
}
