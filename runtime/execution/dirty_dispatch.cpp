/*
 * Runs guest code from RAM that was written at run time, given a target address. dispatch_target
 * is the shared path: it deals with special targets, offers the address to native code and hooks,
 * checks that it may be interpreted, polls interrupts, and then calls interp::run_dirty. exit_run
 * closes a run with statistics and a late interrupt check. Across these steps cpu->pc carries the
 * next guest address, with 0 meaning that none was left, and g_dirty_ram_last_pump_insns marks the
 * last interrupt check. dirty_ram_run_span repeats dispatches over an address range, for which
 * native code is bypassed.
 */
#include "runtime/execution/dirty_dispatch.h"

#include <stdio.h>
#include <string.h>

#include "runtime/execution/interp_preload.h"
#include "platform/plat_env.h"
#include "platform/plat_memory.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interp_internal.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/native_share.h"
#include "runtime/execution/precise/load_accel.h"
#include "runtime/execution/scheduler.h"
#include "runtime/execution/traps.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/neighbours.h"

extern "C" {

int g_dirty_interp_active = 0;
int g_exec_phase = 0;
// Where the last run stopped. A dispatch to this address continues that run and is not counted as
// a new entry.
uint32_t g_dirty_interp_chain_target = 0;
int g_cosim_dirty_pump_site = 0;
// Value of the instruction counter at the latest interrupt check; the gap limits are measured from
// it.
uint64_t g_dirty_ram_last_pump_insns = 0;
uint64_t g_dirty_ram_blocks_run = 0;
uint64_t g_dirty_ram_native_handoffs = 0;
uint64_t g_dirty_ram_guard_yields = 0;
uint64_t g_dirty_window_dispatches = 0;
uint64_t g_dirty_pump_count = 0;
uint64_t g_dirty_pump_max_gap_insns = 0;
uint32_t g_dirty_ram_last_unsupported_entry = 0;
uint32_t g_dirty_ram_last_unsupported_pc = 0;
uint32_t g_dirty_ram_last_unsupported_insn = 0;
const char* g_dirty_ram_last_unsupported_reason = "";
uint64_t g_dirty_ram_unsupported_midblock = 0;
uint64_t g_pczero_count = 0;
uint32_t g_pczero_addr = 0;
// Once set, the details of later stops at pc 0 are not recorded, so the g_pczero fields describe
// the first one since a reset.
int g_pczero_latched = 0;
uint64_t g_sentinel_reach_dirty = 0;
uint64_t g_sentinel_reach_traps = 0;
uint64_t g_async_rfe_fire_count = 0;
// When nonzero, the guest address at which arrival at the sentinel continues; used once and then
// cleared.
uint32_t g_async_rfe_resume_pc = 0;
int g_nl_exit_code = 0;
// Nonzero while a return that missed its caller is unwinding; see psx_call_contract.
uint32_t g_psx_call_bail = 0;
uint64_t g_psx_bail_first = 0;
uint64_t g_psx_bail_resolved = 0;
uint64_t g_psx_bail_flattened = 0;
uint32_t g_dirty_ram_dispatch_pc_bitmap[kExecPcBitmapWords];
// One bitmap each for targets in the 0x80000000 segment (index 1), the 0xA0000000 segment (index
// 2) and elsewhere (index 0).
uint32_t g_dirty_ram_dispatch_seg_bitmap[3][kExecPcBitmapWords];
uint32_t g_pczero_ra = 0;
int g_pczero_in_exc = 0;
uint32_t g_pczero_async_pc = 0;
uint32_t g_pczero_safe_pc = 0;
// Hash table with linear probing, keyed by physical address; pc 0 marks an empty entry.
DirtyPcEntry g_dirty_ram_pc_table[kDirtyPcTableSize];
DirtyDispatchSite g_site_dd954;
DirtyDispatchSite g_site_dd264;

}  // extern "C"

namespace {

// Drops the segment bits, so 0x8001A954 becomes 0x0001A954.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kLowCode = 0x10000u;
constexpr uint32_t kSentinel = 0x80000048u;
// Instructions that may run without an interrupt check before the end of a run makes one.
constexpr uint32_t kExitGapInsns = 4096;
constexpr uint32_t kEntryPollEvery = 64;
constexpr uint32_t kTableProbes = 128;
constexpr uint32_t kSrIec = 1u << 0;
constexpr uint32_t kSrIm2 = 1u << 10;
constexpr uint32_t kFreshWordA = 0xFFFFFFFFu;  // erased or never written RAM
constexpr uint32_t kFreshWordB = 0xFFFFFFFDu;
constexpr uint32_t kSiteA954 = 0x8001A954u;
constexpr uint32_t kSite6264 = 0x80046264u;
using interp::kSiteBranch;
using interp::kSiteExitGap;
using interp::kSiteGuard;

struct DispatchState {
    // -1 means the environment has not been read yet; the same goes for entry_poll.
    int recursion_limit = -1;
    int entry_poll = -1;
    bool recursion_tripped = false;
    // Physical bounds, upper end excluded. span_hi 0 means no span is active.
    uint32_t span_lo = 0, span_hi = 0;
    DirtySpanFailure span_failure = {};
    uint32_t interp_entry_poll = 0;
};

DispatchState s_dispatch;
PsxInterpPreloadBlock s_pc_table_preload;

// A setting below the minimum is raised to it and one above the int range is cut to 0x7FFFFFFF.
// The result is kept until the next reset.
int recursion_limit() {
    if (s_dispatch.recursion_limit < 0) {
        const char* v = plat_env_cached("PSX_RECURSION_LIMIT");
        long long n = kDirtyRecursionLimitDefault;
        if (v && *v) {
            n = plat_env_int("PSX_RECURSION_LIMIT", kDirtyRecursionLimitDefault);
            if (n < kDirtyRecursionLimitMin) n = kDirtyRecursionLimitMin;
        }
        s_dispatch.recursion_limit = (int)(n > 0x7FFFFFFF ? 0x7FFFFFFF : n);
    }
    return s_dispatch.recursion_limit;
}

// On by default; only a value starting with 0 turns the poll off.
bool entry_poll_on() {
    if (s_dispatch.entry_poll < 0)
        s_dispatch.entry_poll = plat_env_starts_with("PSX_DIRTY_ENTRY_POLL", '0') ? 0 : 1;
    return s_dispatch.entry_poll != 0;
}

using interp::fetch_ram_word;
using interp::fetch_run_word;
using interp::page_dirty;

// An entry was claimed since the table was last cleared. The table (12 MiB)
// starts zeroed and is cleared on every reset: one nothing has claimed from
// is left alone, and a used one has its pages dropped rather than written
// (a run claims a few hundred entries scattered over it).
bool s_pc_table_claimed = false;

// Finds or creates the entry for an address. Null means that all probed places belong to other
// addresses, so callers must cope with having no entry.
DirtyPcEntry* table_claim(uint32_t phys) {
    uint32_t h = phys * 0x9E3779B1u;
    for (uint32_t k = 0; k < kTableProbes; k++) {
        DirtyPcEntry* e = &g_dirty_ram_pc_table[(h + k) % kDirtyPcTableSize];
        if (e->pc == phys) return e;
        // Entries are not removed one by one, so an empty place proves that the address is not
        // further along.
        if (e->pc == 0) {
            e->pc = phys;
            s_pc_table_claimed = true;
            return e;
        }
    }
    return nullptr;
}

void set_dispatch_bits(uint32_t target) {
    uint32_t phys = target & kPhysMask;
    // The bitmaps cover 8 MiB, one bit per word. Target 0x80010004 is word 0x4001, which is bit 1
    // of element 0x200.
    if (phys >= 0x00800000u) return;
    uint32_t w = phys >> 2;
    uint32_t bit = 1u << (w & 31);
    g_dirty_ram_dispatch_pc_bitmap[w >> 5] |= bit;
    uint32_t seg = target >> 29;
    int which = seg == 4 ? 1 : seg == 5 ? 2 : 0;
    g_dirty_ram_dispatch_seg_bitmap[which][w >> 5] |= bit;
}

// An interrupt that the guest can take now, or a deferred thread switch outside a handler, is due
// at once. Otherwise one call in 64 polls; the urgent cases do not advance that counter.
bool entry_poll_due(CPUState* cpu) {
    uint32_t sr = cpu->cop0[kCop0Sr];
    bool hw = psx_irq_pending_enabled() != 0 && !psx_get_in_exception() && (sr & kSrIec) && (sr & kSrIm2);
    if (hw || (psx_defer_switch_pending() && !psx_get_in_exception())) return true;
    return (++s_dispatch.interp_entry_poll % kEntryPollEvery) == 0;
}

struct RunEnd {
    uint64_t insns;
};

// Both pending loads, the CPU's own and one carried across a state restore,
// reach their registers before an interrupt check.
void commit_loads_for_check(CPUState* cpu) {
    dirty_ram_ld_delay_flush(cpu);
}

void count_site_dispatch(DirtyDispatchSite* site) {
    const uint32_t frame = (uint32_t)s_frame_count;
    // The first dispatch in a new frame closes the count of the previous active one. Frames
    // without a dispatch leave no history entry, and the running frame reaches max_per_frame only
    // once it is closed.
    if (site->cur_count != 0 && frame != site->cur_frame) {
        site->history[site->frame_changes % kDirtySiteHistory] = {site->cur_frame, site->cur_count,
                                                                  psx_cycle_count};
        site->frame_changes++;
        if (site->cur_count > site->max_per_frame) site->max_per_frame = site->cur_count;
        site->cur_count = 0;
    }
    site->cur_frame = frame;
    site->cur_count++;
}


// The page check of a target that is not interpreted yet: 1 to go on.
bool accept_target(uint32_t target) {
    // A dirty page is accepted as it is. Otherwise the address must lie in RAM, either from
    // 0x10000 up to the program image or at and above the overlay floor.
    uint32_t phys = target & kPhysMask;
    if (page_dirty(target)) return true;
    if (phys >= g_psx_ram_size) return false;
    if (phys < g_overlay_region_floor && (phys < kLowCode || phys >= g_text_image_lo)) return false;
    uint32_t word = fetch_ram_word(target);
    // Filler and words that do not decode are refused before anything is marked, so a refused
    // target leaves no trace.
    if (word == kFreshWordA || word == kFreshWordB || !dirty_ram_word_looks_decodable(word)) return false;
    dirty_ram_mark_executable_range(phys & ~3u, 4);
    return true;
}

// Closes a run. entry may be null, when the table was full or the target is not counted.
void exit_run(CPUState* cpu, uint32_t target, DirtyPcEntry* entry, uint64_t insns) {
    if (entry) entry->insns += insns;
    g_dirty_ram_blocks_run++;
    // Stored before the interrupt check below, which may move pc elsewhere.
    g_dirty_interp_chain_target = cpu->pc;
    if (cpu->pc == 0) {
        g_pczero_count++;
        if (!g_pczero_latched) {
            // The surrounding state is captured along with the address, since later runs overwrite
            // it.
            g_pczero_latched = 1;
            g_pczero_addr = target;
            g_pczero_ra = cpu->gpr[31];
            g_pczero_in_exc = psx_get_in_exception();
            g_pczero_async_pc = g_async_rfe_resume_pc;
            g_pczero_safe_pc = g_dirty_safe_resume_pc;
        }
    }
    uint64_t gap = g_dirty_ram_insns_run - g_dirty_ram_last_pump_insns;
    if (gap > g_dirty_pump_max_gap_insns) g_dirty_pump_max_gap_insns = gap;
    if (gap >= kExitGapInsns) {
        uint32_t pc = cpu->pc;
        g_dirty_pump_count++;
        // Moved up before the check, so that code run by the check measures its gap from here.
        g_dirty_ram_last_pump_insns = g_dirty_ram_insns_run;
        psx_check_interrupts_run(cpu, pc, kSiteExitGap);
        // A check that leaves pc at 0 has not moved control, so the old address is put back. The
        // other checks in this code follow the same rule.
        if (cpu->pc == 0) cpu->pc = pc;
    }
}

}  // namespace

namespace interp {

void run_stop_unsupported(CPUState* cpu, uint32_t entry) {
    g_dirty_ram_last_unsupported_entry = entry;
    g_dirty_ram_last_unsupported_pc = g_unsupported_pc;
    g_dirty_ram_last_unsupported_insn = g_unsupported_insn;
    g_dirty_ram_last_unsupported_reason = g_unsupported_reason;
    g_dirty_ram_unsupported_midblock++;
    // No address is left to continue from, unlike the guard stop, which keeps pc on the
    // instruction.
    cpu->pc = 0;
}

// A software interrupt raised by the MTC0 is checked again at the next PC;
// returns the PC the check moved control to, or 0 when it did not.
uint32_t run_recheck_after_mtc0(CPUState* cpu, uint32_t next) {
    cpu->pc = next;
    // A handler entered by the check would save the registers, so delayed loads must have landed
    // first.
    commit_loads_for_check(cpu);
    g_dirty_ram_last_pump_insns = g_dirty_ram_insns_run;
    psx_check_interrupts_run(cpu, next, 0);
    if (cpu->pc == 0) cpu->pc = next;
    return cpu->pc != next ? cpu->pc : 0;
}

void run_stop_at_guard(CPUState* cpu, uint32_t pc, uint32_t word) {
    g_unsupported_pc = pc;
    g_unsupported_insn = word;
    g_unsupported_reason = "instruction guard";
    g_dirty_ram_last_unsupported_pc = pc;
    g_dirty_ram_last_unsupported_insn = word;
    g_dirty_ram_last_unsupported_reason = "instruction guard";
    g_dirty_ram_guard_yields++;
    // The guarded instruction has not run, so the next dispatch has to start at it.
    cpu->pc = pc;
    // Without this check, code that keeps stopping at guards could go on for long without an
    // interrupt.
    if (g_dirty_ram_insns_run - g_dirty_ram_last_pump_insns >= kExitGapInsns) {
        commit_loads_for_check(cpu);
        g_dirty_ram_last_pump_insns = g_dirty_ram_insns_run;
        psx_check_interrupts_run(cpu, pc, kSiteGuard);
        if (cpu->pc == 0) cpu->pc = pc;
    }
}
}  // namespace interp

extern "C" {

uint32_t dirty_ram_fetch_run_word(uint32_t pc) {
    return fetch_run_word(pc, source_gpu_runtime_active() != 0 && psx_icache_enabled());
}

int dirty_ram_recursion_limit(void) {
    return recursion_limit();
}

namespace {
// natively: the target may go to a shard and the mod runtime's entry hooks
// run first; without, the native code at the target already ran them and
// hands the call to the interpreter.
int dispatch_target(CPUState* cpu, uint32_t target, uint32_t return_pc, bool natively) {
    if (g_psx_dispatch_depth > recursion_limit() && !s_dispatch.recursion_tripped) {
        // The flag limits the trap to one report until the next reset.
        s_dispatch.recursion_tripped = true;
        trap_crash(
            "dispatch recursion guard tripped — runaway self-call (see dispatch_depth + dirty_block cycle "
            "for "
            "the recursing PC)");
    }
    // Dispatches nest, so the outer values are saved, and each return below puts them back. A
    // return added here has to do the same.
    const int saved_active = g_dirty_interp_active;
    const int saved_phase = g_exec_phase;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
    if (target == kSiteA954)
        count_site_dispatch(&g_site_dd954);
    else if (target == kSite6264)
        count_site_dispatch(&g_site_dd264);
    uint32_t phys = target & kPhysMask;
    DirtyPcEntry* entry = nullptr;
    uint64_t insns = 0;

    // The sentinel is a marker, not code to run. Inside an exception it ends the handler by a long
    // jump; outside, it continues at the pending resume address if there is one, and else leaves
    // pc at 0.
    if (target == kSentinel) {
        g_sentinel_reach_dirty++;
        cpu->pc = 0;
        if (psx_get_in_exception()) psx_exception_longjmp();
        if (g_async_rfe_resume_pc) {
            g_async_rfe_fire_count++;
            cpu->pc = g_async_rfe_resume_pc;
            // Cleared so that a later arrival does not jump to the same place again.
            g_async_rfe_resume_pc = 0;
        }
        exit_run(cpu, target, nullptr, 0);
        g_dirty_interp_active = saved_active;
        g_exec_phase = saved_phase;
        return 1;
    }
    // The configured VSync function is done in the host when a call to it
    // lands here (load acceleration).
    if (psx_vsync_query_hle_try(cpu, target)) {
        g_dirty_interp_active = saved_active;
        g_exec_phase = saved_phase;
        return 1;
    }
    // Code in the active span goes straight to the interpreter, past native code, page check,
    // hooks and table.
    const bool in_span = dirty_ram_span_contains(target);
    if (!in_span) {
        // Tried before the page check, so that a target with native code is not marked for
        // interpretation.
        if (natively && overlay_loader_try_run(cpu, target)) {
            g_dirty_interp_active = saved_active;
            g_exec_phase = saved_phase;
            return 1;
        }
        // Return 0 tells the caller that nothing was run.
        if (!accept_target(target)) {
            g_dirty_interp_active = saved_active;
            g_exec_phase = saved_phase;
            return 0;
        }
        g_dirty_window_dispatches++;
        g_unsupported_seen = 0;
        if (natively && g_psx_mod_function_entry_hooks &&
            (psx_mod_function_entry(cpu, target) || psx_mod_try_function_replacement(cpu, target))) {
            g_dirty_interp_active = saved_active;
            g_exec_phase = saved_phase;
            return 1;
        }
        // Recorded only now, so that targets taken over by native code or a hook do not appear as
        // interpreted.
        set_dispatch_bits(target);
        entry = table_claim(phys);
        if (entry) {
            entry->hits++;
            // hits counts each dispatch, entries only fresh arrivals. If the last run stopped at
            // 0x80010040 and this one starts there, only hits goes up.
            if (target != g_dirty_interp_chain_target) {
                uint32_t resident = 0;
                entry->entries++;
                entry->unit_crc = (uint32_t)psx_overlay_resident_crc_at(target, &resident);
                entry->unit_valid = (uint8_t)resident;
                entry->last_caller_ra = cpu->gpr[31];
            }
        }
    }
    g_unsupported_seen = 0;
    if (entry_poll_on() && entry_poll_due(cpu)) {
        // The check needs the address the guest would resume at, and no instruction of the target
        // has run yet.
        cpu->pc = target;
        g_dirty_ram_last_pump_insns = g_dirty_ram_insns_run;
        psx_check_interrupts_run(cpu, target, 0);
        if (cpu->pc == 0) cpu->pc = target;
        // The check moved control, so the target is not run. The caller sees a finished dispatch
        // with the new address in pc.
        if (cpu->pc != target) {
            exit_run(cpu, target, entry, 0);
            g_dirty_interp_active = saved_active;
            g_exec_phase = saved_phase;
            return 1;
        }
    }
    if (!interp::run_dirty(cpu, target, return_pc, &insns)) {
        g_dirty_interp_active = saved_active;
        g_exec_phase = saved_phase;
        // Clears what the refused run may have noted, so that it is not taken for a later stop.
        g_unsupported_seen = 0;
        return 0;
    }
    exit_run(cpu, target, entry, insns);
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return 1;
}
}  // namespace

int dirty_ram_dispatch(CPUState* cpu, uint32_t target, uint32_t return_pc) {
    return dispatch_target(cpu, target, return_pc, true);
}

int dirty_ram_interpret_call(CPUState* cpu, uint32_t target, uint32_t return_pc) {
    return dispatch_target(cpu, target, return_pc, false);
}

void dirty_ram_span_set(uint32_t lo, uint32_t hi) {
    s_dispatch.span_lo = lo;
    s_dispatch.span_hi = hi;
}

void dirty_ram_span_get(uint32_t* lo, uint32_t* hi) {
    if (lo) *lo = s_dispatch.span_lo;
    if (hi) *hi = s_dispatch.span_hi;
}

// Compares physical addresses, so the segment of pc does not matter. The upper bound itself is
// outside.
int dirty_ram_span_contains(uint32_t pc) {
    uint32_t p = pc & kPhysMask;
    return s_dispatch.span_hi != 0 && p >= s_dispatch.span_lo && p < s_dispatch.span_hi;
}

void dirty_ram_span_last_failure(DirtySpanFailure* out) {
    if (out) *out = s_dispatch.span_failure;
}

// Runs guest code from start until pc is exactly end. Calls that leave the range go through the
// normal dispatcher. Returns 1 on arrival; a failure records its reason number, address and
// instruction count.
int dirty_ram_run_span(CPUState* cpu, uint32_t start, uint32_t end, uint64_t budget) {
    auto fail = [&](uint32_t reason, uint32_t pc, uint64_t used) {
        s_dispatch.span_failure = {reason, pc, start, end, cpu ? cpu->gpr[31] : 0, 0, used};
        // The span must not outlive a failed run, or later dispatches there would bypass native
        // code.
        s_dispatch.span_hi = 0;
        return 0;
    };
    // Both ends need the same segment because the loop compares pc with end in full, while the
    // span holds physical addresses.
    if (!cpu || (start & 3) || (end & 3) || s_dispatch.span_hi != 0 ||
        (start & kPhysMask) >= (end & kPhysMask) || (start >> 29) != (end >> 29))
        return fail(6, start, 0);
    s_dispatch.span_lo = start & kPhysMask;
    s_dispatch.span_hi = end & kPhysMask;
    cpu->pc = start;
    uint64_t begin = g_dirty_ram_insns_run;
    while (cpu->pc != end) {
        uint32_t pc = cpu->pc;
        // Reason 1 is a run that left no address, and reason 3 a return that missed its caller.
        if (pc == 0) return fail(1, pc, g_dirty_ram_insns_run - begin);
        if (g_psx_call_bail) return fail(3, pc, g_dirty_ram_insns_run - begin);
        if (dirty_ram_span_contains(pc)) {
            if (!dirty_ram_dispatch(cpu, pc, end)) return fail(5, pc, g_dirty_ram_insns_run - begin);
            // Tested after a dispatch, so the budget can be overrun by the length of one run.
            if (g_dirty_ram_insns_run - begin > budget) return fail(4, pc, g_dirty_ram_insns_run - begin);
            continue;
        }
        // Leaving the range is allowed only by a call. ra points behind the delay slot, so the
        // call is at ra - 8: a JAL at 0x80010020 sets ra to 0x80010028. The word there must be JAL
        // (opcode 3) or JALR (opcode 0, function 9).
        uint32_t ra = cpu->gpr[31];
        uint32_t call = cpu->read_word(ra - 8);
        bool is_call = (call >> 26) == 3 || ((call >> 26) == 0 && (call & 63) == 9);
        // end is tested apart because the span excludes it, yet a call may be the last thing in
        // the range.
        bool ra_ok = dirty_ram_span_contains(ra) || ra == end;
        if (!is_call || !ra_ok) return fail(2, pc, g_dirty_ram_insns_run - begin);
        // Cleared first, so that a nonzero pc afterwards shows where the callee went; 0 and ra
        // both count as a normal return.
        cpu->pc = 0;
        psx_dispatch(cpu, pc);
        if (cpu->pc != ra && cpu->pc != 0) return fail(7, pc, g_dirty_ram_insns_run - begin);
        cpu->pc = ra;
    }
    s_dispatch.span_hi = 0;
    return 1;
}

void dirty_ram_pc_table_game_load(void) {
    const uint64_t counters[kInterpCounterCount] = {g_dirty_ram_blocks_run, g_dirty_ram_insns_run,
                                                    g_dirty_ram_aborts, g_dirty_ram_guard_yields,
                                                    g_dirty_ram_native_handoffs};
    uint64_t misses[kLoaderMissReasons] = {};
    // Two tables are fetched into one array, the second filling its upper half.
    overlay_loader_get_miss_reasons(misses, misses + kLoaderMissReasons / 2);
    psx_interp_preload_counters(&s_pc_table_preload, counters, misses);
    // A table nothing has claimed from holds nothing to close: its 12 MiB are
    // not walked (a state loaded before the game's entry closes it too).
    psx_interp_preload_close(s_pc_table_claimed ? g_dirty_ram_pc_table : nullptr, kDirtyPcTableSize,
                             kDirtyPreloadKernelEnd, g_text_image_lo, g_overlay_region_floor, s_frame_count,
                             &s_pc_table_preload);
}

void dirty_ram_pc_table_preload(PsxInterpPreloadBlock* dst) {
    if (dst) *dst = s_pc_table_preload;
}

int dirty_ram_interp_is_active(void) {
    return g_dirty_interp_active;
}
int psx_exec_phase(void) {
    return g_exec_phase;
}

int dirty_ram_try_native_call(CPUState* cpu, uint32_t target) {
    // The override hook has the first say, then native code. A result of 0 means that neither took
    // the call.
    cpu->pc = 0;
    if (g_psx_func_override_hook && g_psx_func_override_hook(cpu, target & kPhysMask))
        return kNativeCallOverride;
    // The call form, not the dispatch form: it raises the native unit depth
    // and writes the call fingerprints that a plain dispatch leaves out.
    return overlay_loader_call_native(cpu, target) ? kNativeCallShard : 0;
}

// Checked by a caller after a call: 0 lets it go on, 1 makes it return to its own caller. The
// first mismatch of ra or stack pointer starts a bail with pc set to the real return address.
int psx_call_contract(CPUState* cpu, uint32_t return_pc, uint32_t sp) {
    uint32_t ra = cpu->gpr[31], cur_sp = cpu->gpr[29];
    if (!g_psx_call_bail) {
        if (cur_sp == sp && ra == return_pc) return 0;
        g_psx_call_bail = 1;
        g_psx_bail_first++;
        psx_bail_record(return_pc, sp, ra, cur_sp);
        cpu->pc = ra;
        return 1;
    }
    // During a bail, pc is compared instead of ra. If a callee returned to 0x80013000, outer
    // frames keep returning 1 until one expects that address with the same stack pointer; that
    // frame ends the bail and goes on.
    if (cpu->pc == return_pc && cur_sp == sp) {
        g_psx_call_bail = 0;
        g_psx_bail_resolved++;
        cpu->pc = 0;
        return 0;
    }
    return 1;
}

int dirty_ram_pump_boundary(CPUState* cpu, uint32_t pc, int site) {
    return interp::pump_boundary(cpu, pc, site);
}

// Makes a call for the interpreter and says whether it may carry on: 0 with *next_pc_out set, or 1
// when control went elsewhere and *next_pc_out is left untouched. g_nl_exit_code tells the cases
// apart: 11 for a bail, 12 for another pc, 13 for a normal return.
int dispatch_nonlocal_call(CPUState* cpu, uint32_t target, uint32_t return_pc, uint32_t* next_pc_out) {
    int saved_phase = g_exec_phase;
    g_exec_phase = 3;
    cpu->pc = 0;
    psx_dispatch_call(cpu, target, return_pc);
    g_exec_phase = saved_phase;
    if (g_psx_call_bail) {
        g_nl_exit_code = 11;
        return 1;
    }
    if (cpu->pc != 0 && cpu->pc != return_pc) {
        g_nl_exit_code = 12;
        return 1;
    }
    g_nl_exit_code = 13;
    // The interrupt check must see the return address as the place to resume; pc goes back to 0
    // when it changes nothing.
    cpu->pc = return_pc;
    if (dirty_ram_pump_boundary(cpu, return_pc, 5)) return 1;
    cpu->pc = 0;
    *next_pc_out = return_pc;
    return 0;
}

void dirty_ram_irq_ambient_resync_after_restore(void) {
    // Restarts the poll count and the gap, so that timing from before the restore does not decide
    // when the next check comes.
    s_dispatch.interp_entry_poll = 0;
    g_dirty_ram_last_pump_insns = g_dirty_ram_insns_run;
}

uint64_t dirty_ram_pc_table_dispatches(uint32_t physical_pc) {
    // Must use the same hash and probe limit as table_claim, or entries would be missed. The
    // address has to be physical already.
    uint32_t h = physical_pc * 0x9E3779B1u;
    for (uint32_t k = 0; k < kTableProbes; k++) {
        const DirtyPcEntry& e = g_dirty_ram_pc_table[(h + k) % kDirtyPcTableSize];
        if (e.pc == physical_pc) return e.hits;
        if (e.pc == 0) return 0;
    }
    return 0;
}

void dirty_ram_dispatch_reset(void) {
    // Also forgets the cached environment settings and any active span. Running totals such as
    // g_dirty_ram_blocks_run and the dispatch bitmaps are not reset here.
    s_dispatch = DispatchState{};
    if (s_pc_table_claimed) plat_zero_memory(g_dirty_ram_pc_table, sizeof(g_dirty_ram_pc_table));
    s_pc_table_claimed = false;
    s_pc_table_preload = PsxInterpPreloadBlock{};
    g_site_dd954 = DirtyDispatchSite{};
    g_site_dd264 = DirtyDispatchSite{};
    g_pczero_count = 0;
    g_pczero_addr = g_pczero_ra = g_pczero_async_pc = g_pczero_safe_pc = 0;
    g_pczero_latched = g_pczero_in_exc = 0;
    g_dirty_interp_chain_target = 0;
    g_psx_call_bail = 0;
    g_async_rfe_resume_pc = 0;
}

}  // extern "C"
