/*
 * Decides, for a guest PC, whether compiled native overlay code runs it or the interpreter does,
 * and gates the interrupt checks that native code makes while running. Both entry points go
 * through dispatch_seg, which looks up and validates a candidate, loading its region on demand,
 * and gives back -1 for handled or a miss reason that is counted. run_native then keeps the
 * nesting stack, the call ring and the counters around the actual call. The switches, block list,
 * interrupt gate and tier hold share one state block, whose settings come from the environment on
 * first use through ensure_env. Whatever changes a gate setting must call refresh_ci_gate, since
 * native code reads the resulting word inline.
 */
#include "runtime/execution/overlay/overlay_dispatch.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/plat_env.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/overlay/overlay_callbacks.h"
#include "runtime/execution/overlay/overlay_lazy.h"
#include "runtime/execution/overlay/overlay_loader.h"
#include "runtime/execution/overlay/overlay_shadow.h"
#include "runtime/execution/precise/interp_probes.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/idle_skip.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/neighbours.h"

// Pending cycle flush of the innermost running native unit: the bus calls it
// before an I/O access so devices see the cycles counted so far.
extern "C" {
void (*g_overlay_flush_pending_cycles)(void) = nullptr;
// Nesting of native calls made from the interpreter's call path.
uint32_t g_call_unit_depth = 0;
// Entry address of the innermost native unit now running, 0 when there is none; run_native saves
// the outer value and puts it back after the call.
uint32_t g_overlay_native_inprogress = 0;
}

namespace {

// Strips the segment bits, so 0x80012340 and 0xA0012340 both give physical 0x00012340.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kSegMask = 0xE0000000u;
constexpr uint32_t kSegKseg0 = 0x80000000u;
constexpr uint32_t kSegKseg1 = 0xA0000000u;
constexpr uint32_t kAliasBits = 0x60000000u;  // bits 29 and 30
constexpr uint32_t kRamSpaceEnd = 0x800000u;
// Bit 0 of SR is the current interrupt enable and bit 10 the mask of the hardware interrupt line;
// the gate needs both, so 0x401 passes and 0x400 does not.
constexpr uint32_t kSrIec = 1u << 0;
constexpr uint32_t kSrIm2 = 1u << 10;
constexpr uint32_t kIrqCdrom = 1u << 2;
constexpr int kPhaseNative = 2;
constexpr uint32_t kHotMultiplier = 0x9E3779B1u;

// One native call in the ring. Sequence numbers start at 1, so a seq of 0 marks a slot not written
// yet.
struct RingRecord {
    uint32_t addr;
    uint32_t crc;
    uint32_t frame;
    uint64_t seq;
    // Stays 0 while the call is still running, so a dump taken from inside native code shows which
    // calls are open.
    int returned;
};

// One slot of the direct-mapped call histogram. Entries that hash to the same slot evict each
// other, so the counts are a guide to hot code and not exact totals.
struct HotSlot {
    uint32_t entry;
    uint64_t count;
};

// Settings and counters of the interrupt gate. The first group changes which checks go on to a
// delivery; the counters below it record why the others stopped.
struct IrqGate {
    int suppress;
    // With suppress on, 0 stops all checks and n lets through one check in n. With suppress off it
    // has no effect.
    uint32_t rate_limit;
    // Least number of guest cycles between two checks that may pass; 0 turns the budget off.
    uint32_t budget;
    int64_t last_check_cycle;  // -1 = none
    int no_cdrom;
    int defer_cdrom;
    int post_pump;
    // Makes overlay_loader_call_native raise g_call_unit_depth. It is unit_irq_defer below that
    // makes the gate skip checks at a raised depth, so the two work as a pair.
    int unit_defer;
    int unit_irq_defer;
    uint64_t calls;
    uint64_t suppressed;
    uint64_t unit_skips;
    uint64_t suppress_skips;
    uint64_t none_pending;
    uint64_t sr_masked;
    uint64_t delivery_not_needed;
    uint64_t deliveries;
    uint64_t arrivals;  // every check that reached the gate
};

// Counted holds that keep native execution off. Two kinds of holder have their own count, so one
// may release without ending the other's hold.
struct TierState {
    uint32_t holders[2];
    // The switch value from before the first hold, put back when the last one is released.
    int saved_native_exec;
    int load_freeze;
    OverlayTierWitness w;
};

// Plain data for which all zero bytes are a valid start, because overlay_dispatch_reset clears it
// with memset; a member with a constructor or owned memory would break that.
struct DispatchState {
    bool env_loaded;
    int native_exec;
    // Physical entry addresses that must not run natively, without duplicates; the first
    // block_count are in use.
    uint32_t block[kOverlayNativeBlockMax];
    int block_count;
    uint64_t block_hits;
    // Candidate indices of the running native units, outermost first; depth is the number in use.
    int32_t stack[kOverlayActiveStackMax];
    int depth;
    RingRecord ring[kOverlayNativeRingSize];
    uint64_t ring_seq;
    bool hot_on;
    HotSlot hot[kOverlayHotEntrySlots];
    // Row 0 counts misses above the kernel window and row 1 those inside it, as row_of decides.
    uint64_t miss[2][kOverlayMissReasons];
    uint64_t native_dispatches;
    uint64_t native_kernel;
    // Calls that had a valid candidate but were turned away by the native switch or the block
    // list.
    uint64_t would_run;
    uint64_t calls_total;
    uint64_t seg_alias_native;
    uint64_t seg_alias_interp;
    IrqGate irq;
    TierState tier;
};

DispatchState s_dispatch;
OverlayCpsProbe s_cps_probe{};

uint32_t parse_number(const char* text) {
    return (uint32_t)strtoul(text, nullptr, 0);
}

bool env_on(const char* name) {
    return plat_env_flag(name) != 0;
}

// Treats an unset and an empty variable alike, and leaves *out untouched when it returns false.
bool env_nonempty(const char* name, const char** out) {
    const char* v = plat_env_cached(name);
    if (!v || !*v) return false;
    *out = v;
    return true;
}

// Reads addresses separated by commas, blanks or tabs. Base 0 accepts 0x hex, octal with a leading
// 0, and decimal.
void seed_block_list(const char* text) {
    int added = 0;
    const char* p = text;
    while (*p) {
        while (*p == ',' || *p == ' ' || *p == '\t') p++;
        if (!*p) break;
        char* end = nullptr;
        unsigned long v = strtoul(p, &end, 0);
        // strtoul consumes nothing here, so without skipping the token the loop would stay at the
        // same place for ever.
        if (end == p) {  // not a number: skip the token
            while (*p && *p != ',' && *p != ' ' && *p != '\t') p++;
            continue;
        }
        p = end;
        if (v == 0) continue;
        int before = s_dispatch.block_count;
        // The add call returns the new length, the same length for a duplicate, or -1 when the
        // list is full, so only a real insertion compares greater. For "0x80012340,0x00012340"
        // both reduce to one physical address and added ends at 1.
        if (overlay_loader_native_block_add((uint32_t)v) > before) added++;
    }
    fprintf(stderr, "[overlay] PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'\n", added,
            added == 1 ? "y" : "ies", text);
}

void load_irq_env(IrqGate& g) {
    const char* v = nullptr;
    // Zero would be a real cycle number, so -1 marks that no check has been timed and lets the
    // first one pass the budget.
    g.last_check_cycle = -1;
    // Full suppression wins over a rate limit when both variables are set.
    if (env_on("PSX_OVERLAY_IRQ_SUPPRESS")) {
        g.suppress = 1;
        g.rate_limit = 0;
        fprintf(stderr,
                "[overlay] PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot\n");
    } else if (env_nonempty("PSX_OVERLAY_IRQ_RATELIMIT", &v)) {
        uint32_t n = parse_number(v);
        g.suppress = 1;
        // A rate limit of 0 means suppress everything, so a typed 0 or unreadable text becomes 1,
        // which lets each check through.
        g.rate_limit = n ? n : 1;
        fprintf(stderr,
                "[overlay] PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)\n",
                g.rate_limit);
    }
    if (env_nonempty("PSX_OVERLAY_IRQ_BUDGET", &v)) {
        g.budget = parse_number(v);
        fprintf(stderr,
                "[overlay] PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)\n",
                g.budget);
    }
    if (env_on("PSX_OVERLAY_IRQ_NO_CDROM")) {
        g.no_cdrom = 1;
        fprintf(stderr,
                "[overlay] PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed\n");
    }
    if (env_on("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
        g.defer_cdrom = 1;
        fprintf(stderr,
                "[overlay] PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred\n");
    }
    if (env_on("PSX_OVERLAY_IRQ_POST_PUMP")) {
        g.post_pump = 1;
        fprintf(stderr,
                "[overlay] PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled\n");
    }
    const char* unit = plat_env_cached("PSX_OVERLAY_UNIT_DEFER");
    // On unless the value begins with 0, N or n; the IRQ deferral below is the reverse, off unless
    // it begins with Y, y or 1.
    g.unit_defer = !(unit && (unit[0] == '0' || unit[0] == 'N' || unit[0] == 'n'));
    const char* unit_irq = plat_env_cached("PSX_OVERLAY_UNIT_IRQ_DEFER");
    g.unit_irq_defer = unit_irq && (unit_irq[0] == 'Y' || unit_irq[0] == 'y' || unit_irq[0] == '1');
}

// The host polls of the interrupt check keep their own bit of the word
// (overlay_ci_gate_maintenance).
constexpr uint32_t kCiGateDispatch = 1u, kCiGateMaintenance = 2u;

// Native code tests I_STAT & I_MASK and SR inline and calls the gate only
// when an unmasked line is pending, unless the gate keeps state at every
// check (suppression and its rate limit, the cycle budget, unit deferral, a
// shadow run), counts a pending CD-ROM line apart (no_cdrom) or has not read
// its settings yet.
void refresh_ci_gate() {
    // defer_cdrom and post_pump need no bit here. The first only alters a delivery, which an
    // unmasked pending line reaches anyway, and the second acts when a dispatch returns. The
    // maintenance bit is carried over because overlay_ci_gate_maintenance owns it.
    const IrqGate& g = s_dispatch.irq;
    g_overlay_ci_gate = (g_overlay_ci_gate & kCiGateMaintenance) |
                        ((!s_dispatch.env_loaded || g.suppress || g.budget || g.unit_irq_defer || g.no_cdrom ||
                          psx_overlay_shadow_diff_active())
                             ? kCiGateDispatch
                             : 0u);
}

// Until the settings are read every check of native code reaches the gate
// (a program without native dispatch keeps the word at 0: its stand-in gate
// keeps no state).
[[maybe_unused]] const bool s_ci_gate_armed = (g_overlay_ci_gate = 1u, true);

// Loads the settings once, on the first call that needs them. Explicit setters call it first, so
// that a later lazy load cannot overwrite what they set.
void ensure_env() {
    if (s_dispatch.env_loaded) return;
    // Set before the work below, because refresh_ci_gate at the end reads it and would otherwise
    // leave the dispatch bit on.
    s_dispatch.env_loaded = true;
    s_dispatch.native_exec = 1;
    if (env_on("PSX_OVERLAY_NATIVE_OFF")) {
        s_dispatch.native_exec = 0;
        fprintf(stderr, "[overlay] PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot\n");
    }
    const char* v = nullptr;
    if (env_nonempty("PSX_NATIVE_BLOCK", &v)) seed_block_list(v);
    load_irq_env(s_dispatch.irq);
    s_dispatch.hot_on = env_on("PSX_RUNTIME_PERF_DIAG");
    refresh_ci_gate();
}

int row_of(uint32_t pc) {
    return (pc & kPhysMask) < kOverlayKernelWindowEnd ? 1 : 0;
}

void count_miss(uint32_t pc, int reason) {
    s_dispatch.miss[row_of(pc)][reason]++;
}

// Segments 0x00000000, 0x80000000 and 0xA0000000 may run natively. The first two have bits 29 and
// 30 clear and the third is let through by name; 0xC0000000, for example, has bit 30 set and is
// refused.
bool alias_ineligible(uint32_t pc) {
    return (pc & kAliasBits) != 0 && (pc & kSegMask) != kSegKseg1;
}

bool block_listed(uint32_t physical) {
    for (int i = 0; i < s_dispatch.block_count; i++)
        if (s_dispatch.block[i] == physical) return true;
    return false;
}

// ---- tier witness ----

bool tier_held() {
    return s_dispatch.tier.holders[0] || s_dispatch.tier.holders[1];
}

// Snapshot of the figures that must not move during a hold, apart from frame and cycle, which only
// date it.
void tier_point(OverlayTierPoint* p) {
    p->frame = s_frame_count;
    p->cycle = psx_get_cycle_count();
    p->candidates = (uint32_t)overlay_loader_candidate_count();
    p->dlls = (uint32_t)overlay_loader_dll_count();
    p->native_entries = s_dispatch.calls_total;
}

// Compares the present with the snapshot taken when the hold began: bit 1 for native execution on,
// 2 for a changed candidate count, 4 for a changed DLL count, 8 for a native call made. A result
// of 10 means that candidates appeared and native code ran.
void witness_check(uint32_t pc) {
    OverlayTierWitness& w = s_dispatch.tier.w;
    uint32_t bits = 0;
    if (s_dispatch.native_exec) bits |= 1;
    if ((uint32_t)overlay_loader_candidate_count() != w.begin.candidates) bits |= 2;
    if ((uint32_t)overlay_loader_dll_count() != w.begin.dlls) bits |= 4;
    if (s_dispatch.calls_total != w.begin.native_entries) bits |= 8;
    // The frame, cycle and PC belong to the first violation only; later ones just add their bits,
    // and a new hold interval does not clear them.
    if (bits && !w.violations) {
        w.first_violation_frame = s_frame_count;
        w.first_violation_cycle = psx_get_cycle_count();
        w.first_violation_pc = pc;
    }
    w.violations |= bits;
}

// ---- native call protocol ----

void hot_note(uint32_t entry) {
    // The low two bits are dropped because guest instructions are word aligned; the multiplication
    // spreads neighbouring entries over the slots.
    HotSlot& h = s_dispatch.hot[((entry >> 2) * kHotMultiplier) % kOverlayHotEntrySlots];
    if (h.entry == entry) {
        h.count++;
    } else {
        // A different entry takes the slot over and starts again at 1, so the previous count is
        // lost.
        h.entry = entry;
        h.count = 1;
    }
}

// Stops at the maximum and flags the overflow, because a wrapped count could match the hold's
// snapshot and hide a native call.
void count_native_call() {
    if (s_dispatch.calls_total == UINT64_MAX)
        s_dispatch.tier.w.overflow = 1;
    else
        s_dispatch.calls_total++;
}

// Runs the candidate; false when native code reported a bad entry (the
// dispatch counts are taken back and the interpreter runs the PC).
bool run_native(CPUState* cpu, int32_t cand, uint32_t pc, bool range_path) {
    const OverlayCandidate* c = overlay_loader_candidate(cand);
    RingRecord& rec = s_dispatch.ring[s_dispatch.ring_seq % kOverlayNativeRingSize];
    // The slot is chosen from the sequence before it is incremented, so record number s sits in
    // slot (s - 1) modulo the ring size. The dump relies on that.
    rec = RingRecord{pc, c->crc, (uint32_t)s_frame_count, ++s_dispatch.ring_seq, 0};
    const uint32_t prev_inprogress = g_overlay_native_inprogress;
    g_overlay_native_inprogress = c->entry;
    count_native_call();
    if (s_dispatch.hot_on) hot_note(c->entry);
    // Past 64 levels the call still runs; only the stack stops growing, and
    // only a call that pushed may pop.
    const bool pushed = s_dispatch.depth < kOverlayActiveStackMax;
    if (pushed) s_dispatch.stack[s_dispatch.depth++] = cand;
    const bool kernel = (pc & kPhysMask) < kOverlayKernelWindowEnd;
    s_dispatch.native_dispatches++;
    if (kernel) s_dispatch.native_kernel++;
    if (range_path) cpu->pc = pc;
    // A bad entry reported by the enclosing native call before this one
    // began belongs to that call.
    const int outer_bad = overlay_loader_take_bad_entry();
    overlay_dispatch_call_function(cpu, cand);
    // Runs before the pop, so an interrupt delivered here still finds this unit as the innermost
    // one.
    overlay_post_dispatch_irq_pump(cpu);
    if (pushed && s_dispatch.depth > 0) s_dispatch.depth--;
    g_overlay_native_inprogress = prev_inprogress;
    rec.returned = 1;
    // Read after the pump and before the outer report is put back; otherwise the enclosing call's
    // bad entry would be taken for this one's.
    const int bad = overlay_loader_take_bad_entry();
    if (outer_bad) overlay_loader_restore_bad_entry();
    if (!bad) return true;
    // Only these two counters are reversed. calls_total keeps the attempt, since native code was
    // entered, and the tier witness depends on that count.
    s_dispatch.native_dispatches--;
    if (kernel) s_dispatch.native_kernel--;
    return false;
}

// First candidate of the chain that has this segment and validates; *stale
// is set when one failed validation.
int32_t find_exact(uint32_t segment, uint32_t physical, bool* stale) {
    for (int32_t i = overlay_loader_exact_first(physical); i >= 0; i = overlay_loader_candidate(i)->next) {
        const OverlayCandidate* c = overlay_loader_candidate(i);
        if (c->segment != segment) continue;
        if (overlay_loader_candidate_validate(i)) return i;
        *stale = true;
    }
    return -1;
}

// Step 6 of a dispatch for a found candidate: -1 when it ran (or the shadow
// run handled the call), else the miss reason.
int try_candidate(CPUState* cpu, int32_t cand, uint32_t pc) {
    const OverlayCandidate* c = overlay_loader_candidate(cand);
    // Tested first, so a candidate marked as diverged runs neither natively nor in a shadow
    // comparison.
    if (c->diverged) return kMissDiverged;
    // Comes before the native switch, so shadow comparisons still run with native execution turned
    // off.
    if (overlay_shadow_wanted(cand, pc)) {
        if (psx_get_in_exception()) {
            overlay_shadow_note_gate_refusal();
            return kMissShadowGated;
        }
        run_shadow_diff(cpu, cand, pc);
        return -1;
    }
    if (!s_dispatch.native_exec) {
        s_dispatch.would_run++;
        return kMissDisabled;
    }
    if (block_listed(c->entry)) {
        s_dispatch.block_hits++;
        s_dispatch.would_run++;
        return kMissDisabled;
    }
    return run_native(cpu, cand, pc, false) ? -1 : kMissBadEntry;
}

// Unmodified code above the kernel window and below the overlay region floor.
bool clean_low_text(uint32_t pc, uint32_t physical) {
    return physical >= kOverlayKernelWindowEnd && physical < g_overlay_region_floor &&
           !dirty_ram_is_dirty(pc);
}

// The heart of both entry points: -1 when native code ran, else the reason.
int dispatch_seg(CPUState* cpu, uint32_t pc) {
    const uint32_t physical = pc & kPhysMask;
    const uint32_t segment = pc & kSegMask;
    // Comes before the hold check, so these refusals do not appear in the witness counts.
    if (physical < kRamSpaceEnd && clean_low_text(pc, physical) && overlay_lazy_page_backed_off(physical))
        return kMissTakenOutOften;
    // A hold refuses before any lookup or load, because a load would change the candidate and DLL
    // counts that the witness compares.
    if (tier_held()) {
        s_dispatch.tier.w.dispatch_checks++;
        s_dispatch.tier.w.blocked_dispatches++;
        witness_check(pc);
        return kMissDisabled;
    }
    if (alias_ineligible(pc)) return kMissNotEligible;
    const bool window = lazy_load_window_contains(pc) != 0;
    // An earlier failed lookup for this PC answers here, which spares the chain search and another
    // load attempt.
    if (window && overlay_lazy_negative_hit(pc)) return kMissLazyNegative;
    bool stale = false;
    // Two passes at most: the first searches what is loaded and on a miss may load the region, the
    // second searches again. A PC outside the lazy window, or a load that brings nothing, ends the
    // loop after the first search.
    for (int attempt = 0; attempt < 2; attempt++) {
        int32_t cand = find_exact(segment, physical, &stale);
        if (cand >= 0) return try_candidate(cpu, cand, pc);
        if (attempt || !window || !overlay_loader_is_active()) break;
        if (!try_load_region_impl(segment, physical)) break;
        // The time of this load is reported against its page, since code in this range is subject
        // to the back-off and the load limit tested in this function.
        if (clean_low_text(pc, physical)) {
            uint64_t last_us = 0;
            overlay_loader_get_load_timing(nullptr, nullptr, &last_us);
            overlay_lazy_note_modtext_load(physical, last_us);
        }
    }
    if (window) {
        // Remembers the miss, so the next dispatch of this PC stops at the negative check above. A
        // stale result means a candidate was there but failed validation.
        overlay_lazy_negative_store(pc);
        return stale ? kMissStale : kMissNoCandidate;
    }
    if (clean_low_text(pc, physical) && !overlay_lazy_page_backed_off(physical) &&
        overlay_lazy_page_at_load_limit(physical) && overlay_lazy_has_entry(pc))
        return kMissModifiedTextLimit;
    return kMissNotEligible;
}

// Cheap test for a known entry, loaded or listed by the lazy loader. It does not validate, so
// dispatch_seg may still miss after a true answer.
bool has_exact_entry(uint32_t pc) {
    const uint32_t physical = pc & kPhysMask;
    for (int32_t i = overlay_loader_exact_first(physical); i >= 0; i = overlay_loader_candidate(i)->next)
        if (overlay_loader_candidate(i)->segment == (pc & kSegMask)) return true;
    return overlay_lazy_has_entry(pc) != 0;
}

// ---- interrupt checks inside native code ----

bool irq_suppressed(IrqGate& g) {
    if (psx_overlay_shadow_diff_active()) return true;
    // With a rate limit of 4, calls 1 to 3 are suppressed and call 4 passes because 4 % 4 is 0.
    // The counter moves only while suppression is on with a nonzero limit.
    if (g.suppress && (g.rate_limit == 0 || (++g.calls % g.rate_limit) != 0)) return true;
    // Compares the whole pending set, so a CD-ROM line together with another unmasked line still
    // gets through.
    return g.no_cdrom && (i_stat & i_mask) == kIrqCdrom;
}

// False (counted) when the cycle budget has not passed since the last check.
bool budget_allows(IrqGate& g) {
    if (!g.budget) return true;
    const uint64_t now = psx_get_cycle_count();
    // With a budget of 1000 and the last check at cycle 5000, a check at 5600 is skipped and one
    // at 6000 passes and becomes the new reference.
    if (g.last_check_cycle >= 0 && now - (uint64_t)g.last_check_cycle < g.budget) {
        g.suppress_skips++;
        g.suppressed++;
        return false;
    }
    // Moves even if the caller then finds nothing pending, so the budget spaces out checks and not
    // deliveries. The post-dispatch pump shares this reference.
    g.last_check_cycle = (int64_t)now;
    return true;
}

// True when execution would resume at the return address in $ra or within the code ranges of the
// innermost native unit.
bool resume_inside_innermost(const CPUState* cpu, uint32_t resume_pc) {
    if (resume_pc == cpu->gpr[31]) return true;
    const int32_t cand = overlay_dispatch_innermost();
    if (cand < 0) return false;
    const OverlayCandidate* c = overlay_loader_candidate(cand);
    if ((resume_pc & kSegMask) != c->segment) return false;
    const uint32_t p = resume_pc & kPhysMask;
    // Subtracting the start first avoids forming start + length, which could wrap in 32 bits.
    for (int r = 0; r < c->range_count; r++)
        if (p >= c->start[r] && p - c->start[r] < c->length[r]) return true;
    return false;
}

void deliver(CPUState* cpu, int at, uint32_t resume_pc) {
    IrqGate& g = s_dispatch.irq;
    g.deliveries++;
    // The CD-ROM line stays raised in I_STAT while hidden, so the handler
    // sees it at the next undeferred check.
    const bool hide_cdrom = g.defer_cdrom && (i_stat & kIrqCdrom);
    if (hide_cdrom) i_stat &= ~kIrqCdrom;
    if (!at) {
        psx_check_interrupts(cpu);
    } else {
        const bool idle_note = resume_inside_innermost(cpu, resume_pc);
        // The interpreter resumes at this PC should the handler's return
        // leave through it rather than back into the native code.
        const uint32_t saved_resume = g_dirty_safe_resume_pc;
        g_dirty_safe_resume_pc = resume_pc;
        cpu->pc = resume_pc;
        // A counter and not a flag, so a delivery nested inside another does not lift the outer
        // suppression when it finishes.
        if (idle_note) g_idle_note_suppress++;
        psx_check_interrupts_at(cpu, resume_pc);
        if (idle_note) g_idle_note_suppress--;
        // The handler may itself run code that sets a resume PC, so the outer value comes back
        // once the check returns.
        g_dirty_safe_resume_pc = saved_resume;
    }
    // Sets only the hidden bit, which keeps other changes the handler made to I_STAT.
    if (hide_cdrom) i_stat |= kIrqCdrom;
}

// The gate's answer for one check: true when it goes on to the delivery,
// else false with the reason counted.
bool gate_delivers(IrqGate& g, CPUState* cpu) {
    if (g.unit_irq_defer && g_call_unit_depth > 0) {
        g.unit_skips++;
        return false;
    }
    if (irq_suppressed(g)) {
        g.suppress_skips++;
        g.suppressed++;
        return false;
    }
    if (!budget_allows(g)) return false;
    // The MMIO registers hold raised lines and enabled lines; a line counts only when it is in
    // both.
    if ((i_stat & i_mask) == 0) {
        g.none_pending++;
        return false;
    }
    const uint32_t sr = cpu->cop0[kCop0Sr];
    if (!(sr & kSrIec) || !(sr & kSrIm2)) {
        g.sr_masked++;
        return false;
    }
    if (!psx_interrupt_delivery_needed(cpu)) {
        g.delivery_not_needed++;
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

// ---- dispatch ----

int overlay_loader_dispatch(CPUState* cpu, uint32_t pc) {
    ensure_env();
    if (!overlay_loader_is_active()) return 0;
    const int reason = dispatch_seg(cpu, pc);
    if (reason < 0) return 1;
    count_miss(pc, reason);
    return 0;
}

// Call path of the interpreter, with an early way out that counts no miss when native code has no
// chance to run. It also marks the nesting depth and can log the registers before and after.
int overlay_loader_call_native(CPUState* cpu, uint32_t pc) {
    ensure_env();
    if (!overlay_loader_is_active() || !s_dispatch.native_exec || alias_ineligible(pc) ||
        !has_exact_entry(pc))
        return 0;
    // Taken before the dispatch because native code changes the registers in place; the log needs
    // both sides.
    uint32_t regs_in[kFingerprintRegs];
    const bool fp = overlay_fp_enabled() != 0;
    if (fp) overlay_regs_snap(regs_in, cpu);
    const uint32_t saved_depth = g_call_unit_depth;
    if (s_dispatch.irq.unit_defer) g_call_unit_depth++;
    const int reason = dispatch_seg(cpu, pc);
    // Anything outside KSEG0 counts as an alias, so both 0x00012340 and 0xA0012340 do.
    const bool alias = (pc & kSegMask) != kSegKseg0;
    if (reason < 0) {
        if (alias) s_dispatch.seg_alias_native++;
        if (fp) overlay_fp_log(pc, regs_in, cpu, 1);
        // Puts back the saved value and does not decrement, since the increment depends on a
        // setting and nested code might leave the depth changed.
        g_call_unit_depth = saved_depth;
        return 1;
    }
    count_miss(pc, reason);
    if (alias) s_dispatch.seg_alias_interp++;
    g_call_unit_depth = saved_depth;
    return 0;
}

// The interpreter's dispatch asks here before interpreting a target.
void overlay_loader_cps_probe_set(uint32_t pc) {
    s_cps_probe = OverlayCpsProbe{pc & kPhysMask, 0, 0, -2, -1, 0, -1, -1};
}

void overlay_loader_cps_probe_get(OverlayCpsProbe* out) {
    if (out) *out = s_cps_probe;
}

int overlay_loader_try_run(CPUState* cpu, uint32_t target) {
    // The note is made before the dispatch, as a native run would not return here until the target
    // had finished.
    if (g_insn_freeze_addr && overlay_loader_is_active() && has_exact_entry(target))
        dirty_ram_insn_freeze_note(target);
    return overlay_loader_dispatch(cpu, target);
}

// Optional check after a native unit returns. It honours the cycle budget but not the suppress
// flag, and stays quiet during a shadow comparison, where a handler would disturb the run being
// compared.
void overlay_post_dispatch_irq_pump(CPUState* cpu) {
    IrqGate& g = s_dispatch.irq;
    if (!g.post_pump || psx_overlay_shadow_diff_active()) return;
    if (!budget_allows(g)) return;
    // A nonzero PC is where the guest goes on, so the check is told to resume there.
    if (cpu->pc)
        psx_check_interrupts_at(cpu, cpu->pc);
    else
        psx_check_interrupts(cpu);
}

// Called by native code: at is nonzero when resume_pc is a valid place to continue after the
// handler.
void overlay_dispatch_interrupt_check(CPUState* cpu, int at, uint32_t resume_pc) {
    ensure_env();
    IrqGate& g = s_dispatch.irq;
    g.arrivals++;
    if (gate_delivers(g, cpu)) return deliver(cpu, at, resume_pc);
    // A delivery runs the full check, and with it the host polls; a check
    // settled here runs them when they wait.
    if (g_overlay_ci_gate & kCiGateMaintenance) psx_check_interrupts_maintenance_at(cpu, at ? resume_pc : 0);
}

uint64_t overlay_native_checks_settled(void) {
    const IrqGate& g = s_dispatch.irq;
    // Arrivals less deliveries are the checks that the gate itself settled. With 5 inline skips, 2
    // masked skips, 10 arrivals and 3 deliveries the result is 14.
    return g_overlay_ci_inline_skips + g_overlay_ci_masked_skips + (g.arrivals - g.deliveries);
}

void overlay_ci_gate_maintenance(int on) {
    if (on)
        g_overlay_ci_gate |= kCiGateMaintenance;
    else
        g_overlay_ci_gate &= ~kCiGateMaintenance;
}

// Swaps the pending cycle flush and the execution phase around the call, so a bus access flushes
// the unit that is really running.
void overlay_dispatch_call_function(CPUState* cpu, int32_t candidate) {
    const OverlayCandidate* c = overlay_loader_candidate(candidate);
    void (*const saved_flush)(void) = g_overlay_flush_pending_cycles;
    const int saved_phase = g_exec_phase;
    // The outer unit's cycles must be counted before the inner one starts, or devices touched by
    // the inner unit would see a clock that lags.
    if (saved_flush) saved_flush();
    g_overlay_flush_pending_cycles = overlay_loader_dll_flush(c->owner);
    g_exec_phase = kPhaseNative;
    c->function(cpu);
    // The inner unit's remaining cycles go in before its flush is replaced; after the swap nothing
    // here would reach them.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    g_overlay_flush_pending_cycles = saved_flush;
    g_exec_phase = saved_phase;
}

int32_t overlay_dispatch_innermost(void) {
    return s_dispatch.depth > 0 ? s_dispatch.stack[s_dispatch.depth - 1] : -1;
}

// ---- switches ----

void overlay_loader_set_native_exec(int on) {
    ensure_env();
    if (tier_held()) {
        if (on) s_dispatch.tier.w.blocked_flag_changes++;
        return;
    }
    s_dispatch.native_exec = on ? 1 : 0;
}

int overlay_loader_get_native_exec(void) {
    ensure_env();
    return s_dispatch.native_exec;
}

int overlay_dispatch_native_exec_raw(void) {
    ensure_env();
    return s_dispatch.native_exec;
}

void overlay_dispatch_set_native_exec_raw(int on) {
    ensure_env();
    s_dispatch.native_exec = on ? 1 : 0;
}

// Returns the list length after the call, which stays the same for a duplicate, or -1 when the
// list is full. The segment is dropped, so an entry blocks the code under each of its aliases.
int overlay_loader_native_block_add(uint32_t address) {
    const uint32_t physical = address & kPhysMask;
    if (block_listed(physical)) return s_dispatch.block_count;
    if (s_dispatch.block_count >= kOverlayNativeBlockMax) return -1;
    s_dispatch.block[s_dispatch.block_count++] = physical;
    return s_dispatch.block_count;
}

void overlay_loader_native_block_clear(void) {
    s_dispatch.block_count = 0;
}

// Returns the full count even if out is null or n is smaller, so a caller can ask for the size
// first.
int overlay_loader_native_block_list(uint32_t* out, int n) {
    for (int i = 0; out && i < n && i < s_dispatch.block_count; i++) out[i] = s_dispatch.block[i];
    return s_dispatch.block_count;
}

uint64_t overlay_loader_native_block_hits(void) {
    return s_dispatch.block_hits;
}

int overlay_loader_set_irq_suppress(int on, uint32_t rate_limit) {
    ensure_env();
    s_dispatch.irq.suppress = on ? 1 : 0;
    s_dispatch.irq.rate_limit = rate_limit;
    // The rate-limit phase starts over, so with a limit of 4 the next check to pass is the fourth
    // after this call.
    s_dispatch.irq.calls = 0;
    s_dispatch.irq.suppressed = 0;
    refresh_ci_gate();
    return s_dispatch.irq.suppress;
}

void overlay_loader_get_irq_suppress(int* out_on, uint32_t* out_rate_limit, uint64_t* out_suppressed) {
    ensure_env();
    if (out_on) *out_on = s_dispatch.irq.suppress;
    if (out_rate_limit) *out_rate_limit = s_dispatch.irq.rate_limit;
    if (out_suppressed) *out_suppressed = s_dispatch.irq.suppressed;
}

// Pairs with the restore below around a spell of forced suppression, so checks made meanwhile
// leave the rate-limit phase and the suppressed count unchanged. The rate limit itself is not part
// of the saved set.
void overlay_dispatch_irq_save(OverlayIrqSaved* out) {
    ensure_env();
    out->suppress = s_dispatch.irq.suppress;
    out->calls = s_dispatch.irq.calls;
    out->suppressed = s_dispatch.irq.suppressed;
}

void overlay_dispatch_irq_restore(const OverlayIrqSaved* saved) {
    s_dispatch.irq.suppress = saved->suppress;
    s_dispatch.irq.calls = saved->calls;
    s_dispatch.irq.suppressed = saved->suppressed;
    // The forced spell may have set the dispatch bit, and the word has to follow the restored
    // flag.
    refresh_ci_gate();
}

void overlay_dispatch_force_irq_suppress(void) {
    ensure_env();
    s_dispatch.irq.suppress = 1;
    refresh_ci_gate();
}

void overlay_dispatch_refresh_ci_gate(void) {
    refresh_ci_gate();
}

// ---- tier hold ----

int overlay_loader_tier_hold(int holder) {
    ensure_env();
    if (holder < 0 || holder > 1) return 0;
    TierState& t = s_dispatch.tier;
    if (t.holders[holder] == UINT32_MAX) {
        t.w.overflow = 1;
        return 0;
    }
    // Only the first hold saves the switch; a second one would save the 0 set here, and native
    // execution would stay off after the last release.
    if (!tier_held()) {
        t.saved_native_exec = s_dispatch.native_exec;
        s_dispatch.native_exec = 0;
        // Taken after the switch is off and before the witness check below, which compares against
        // this snapshot.
        tier_point(&t.w.begin);
        t.w.intervals++;
    }
    t.holders[holder]++;
    witness_check(0);
    return 1;
}

void overlay_loader_tier_release(int holder) {
    if (holder < 0 || holder > 1) return;
    TierState& t = s_dispatch.tier;
    // A release without a matching hold does nothing, so the count cannot wrap below zero.
    if (t.holders[holder] == 0) return;
    // Checked while the hold still counts, to catch anything that changed since the last dispatch
    // or admission check.
    witness_check(0);
    t.holders[holder]--;
    if (tier_held()) return;
    tier_point(&t.w.end);
    s_dispatch.native_exec = t.saved_native_exec;
}

// Returns the recorded witness with the live figures filled in.
void overlay_loader_tier_witness(OverlayTierWitness* out) {
    ensure_env();
    if (!out) return;
    const TierState& t = s_dispatch.tier;
    *out = t.w;
    out->holders[0] = t.holders[0];
    out->holders[1] = t.holders[1];
    out->native_exec = s_dispatch.native_exec;
    out->candidates = (uint32_t)overlay_loader_candidate_count();
    out->dlls = (uint32_t)overlay_loader_dll_count();
    out->native_entries = s_dispatch.calls_total;
    if (tier_held()) {
        out->load_frozen = 1;
        // An open interval has no end yet, so the copy gets the present moment; the stored end
        // still belongs to the previous interval.
        tier_point(&out->end);
    } else {
        out->load_frozen = t.load_freeze;
    }
}

void overlay_loader_set_load_freeze(int on) {
    TierState& t = s_dispatch.tier;
    // Turning the freeze off during a hold is counted, but the flag is stored all the same. Loads
    // stay frozen until the hold ends, because overlay_loader_load_frozen tests both.
    if (tier_held() && !on) t.w.blocked_flag_changes++;
    t.load_freeze = on ? 1 : 0;
}

int overlay_loader_load_frozen(void) {
    return tier_held() || s_dispatch.tier.load_freeze;
}

int overlay_loader_tier_held(void) {
    return tier_held() ? 1 : 0;
}

// The loader reports each decision to admit a load or refuse it. A refusal also runs the violation
// check, with 0 in place of a PC.
void overlay_loader_witness_admission(int blocked) {
    s_dispatch.tier.w.admission_checks++;
    if (!blocked) return;
    s_dispatch.tier.w.blocked_admissions++;
    witness_check(0);
}

// ---- nesting ----

uint32_t overlay_loader_native_inprogress(void) {
    return g_overlay_native_inprogress;
}

uint32_t overlay_loader_get_inprogress(void) {
    return g_overlay_native_inprogress;
}

void overlay_loader_native_nesting(int* out_depth, uint32_t* out_entry) {
    if (out_depth) *out_depth = s_dispatch.depth;
    if (out_entry) *out_entry = g_overlay_native_inprogress;
}

// Puts back a pair read through overlay_loader_native_nesting. An out-of-range depth is ignored
// while the entry is still stored; the stack slots themselves are not touched.
void overlay_loader_set_native_nesting(int depth, uint32_t entry) {
    if (depth >= 0 && depth <= kOverlayActiveStackMax) s_dispatch.depth = depth;
    g_overlay_native_inprogress = entry;
}

uint32_t overlay_loader_call_unit_depth(void) {
    return g_call_unit_depth;
}

int overlay_loader_active_unit_count(void) {
    return s_dispatch.depth;
}

// Index 0 is the outermost unit and depth - 1 the innermost; anything outside gives -1.
int32_t overlay_loader_active_unit_at(int depth) {
    return depth >= 0 && depth < s_dispatch.depth ? s_dispatch.stack[depth] : -1;
}

// ---- diagnostics ----

void overlay_loader_get_counters(uint64_t* dlls_with_candidates, uint64_t* invalidations,
                                 uint64_t* functions_without_manifest, uint64_t* native_dispatches,
                                 uint64_t* dispatch_misses, uint64_t* stale_blocks, uint32_t* last_smc_pc,
                                 uint32_t* last_smc_address, uint32_t* last_smc_size, uint64_t* dlls_again,
                                 uint64_t* revalidations) {
    const uint64_t dlls = (uint64_t)overlay_loader_dll_count();
    if (dlls_with_candidates) *dlls_with_candidates = dlls;
    if (dlls_again) *dlls_again = dlls;
    if (invalidations) *invalidations = overlay_loader_invalidations();
    if (functions_without_manifest) *functions_without_manifest = overlay_loader_no_manifest_funcs();
    if (native_dispatches) *native_dispatches = s_dispatch.native_dispatches;
    if (dispatch_misses) {
        uint64_t sum = 0;
        // Adds the kernel and non-kernel rows over all reasons into one total.
        for (const auto& row : s_dispatch.miss)
            for (uint64_t v : row) sum += v;
        *dispatch_misses = sum;
    }
    if (stale_blocks) *stale_blocks = overlay_loader_stale_blocks();
    uint32_t pc = 0, address = 0, size = 0;
    overlay_loader_last_selfmod(&pc, &address, &size);
    if (last_smc_pc) *last_smc_pc = pc;
    if (last_smc_address) *last_smc_address = address;
    if (last_smc_size) *last_smc_size = size;
    if (revalidations) *revalidations = overlay_loader_revalidations();
}

// Both buffers, where given, must hold kOverlayMissReasons values, as whole rows are copied.
void overlay_loader_get_miss_reasons(uint64_t* above_kernel, uint64_t* kernel) {
    if (above_kernel) memcpy(above_kernel, s_dispatch.miss[0], sizeof(s_dispatch.miss[0]));
    if (kernel) memcpy(kernel, s_dispatch.miss[1], sizeof(s_dispatch.miss[1]));
}

void overlay_loader_get_kernel_window_dispatch(uint64_t* native_below_64k, uint64_t* kernel_misses) {
    if (native_below_64k) *native_below_64k = s_dispatch.native_kernel;
    if (!kernel_misses) return;
    uint64_t sum = 0;
    for (uint64_t v : s_dispatch.miss[1]) sum += v;
    *kernel_misses = sum;
}

// Reports the busiest entry and clears the table, so each call covers the time since the one
// before. On a tie the earlier slot wins; with the histogram off both results are 0.
void overlay_loader_take_hot_native(uint32_t* out_entry, uint64_t* out_count) {
    uint32_t entry = 0;
    uint64_t count = 0;
    if (s_dispatch.hot_on) {
        for (HotSlot& h : s_dispatch.hot) {
            if (h.count > count) {
                count = h.count;
                entry = h.entry;
            }
            h = HotSlot{};
        }
    }
    if (out_entry) *out_entry = entry;
    if (out_count) *out_count = count;
}

uint64_t overlay_loader_segment_alias_interp(void) {
    return s_dispatch.seg_alias_interp;
}

uint64_t overlay_loader_segment_native(void) {
    return s_dispatch.seg_alias_native;
}

void overlay_loader_get_ci_skip_diag(uint64_t* unit_skips, uint64_t* suppress_skips, uint64_t* none_pending,
                                     uint64_t* sr_masked, uint64_t* delivery_not_needed,
                                     uint64_t* deliveries) {
    const IrqGate& g = s_dispatch.irq;
    if (unit_skips) *unit_skips = g.unit_skips;
    if (suppress_skips) *suppress_skips = g.suppress_skips;
    // Native code settles most such checks inline without reaching the gate, so its own skip
    // counts are added to give the full number.
    if (none_pending) *none_pending = g.none_pending + g_overlay_ci_inline_skips;
    if (sr_masked) *sr_masked = g.sr_masked + g_overlay_ci_masked_skips;
    if (delivery_not_needed) *delivery_not_needed = g.delivery_not_needed;
    if (deliveries) *deliveries = g.deliveries;
}

// Writes the ring as JSON, newest call first, and returns the length. A buffer too small for the
// header yields an empty string and 0.
size_t overlay_loader_dump_native_ring(char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    int n = snprintf(
        buffer, size,
        "{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\",\"recent\":[",
        s_dispatch.native_exec, (unsigned long long)s_dispatch.calls_total,
        (unsigned long long)s_dispatch.would_run, g_overlay_native_inprogress);
    if (n < 0 || (size_t)n >= size) {
        buffer[0] = 0;
        return 0;
    }
    size_t len = (size_t)n;
    const char* sep = "";
    for (uint64_t k = 0; k < kOverlayNativeRingSize && k < s_dispatch.ring_seq; k++) {
        // A record takes at most 100 characters, so stopping below 140 leaves room for it, the
        // closing brackets and the terminator. A short buffer therefore loses the oldest calls but
        // still ends as complete JSON.
        if (size - len < 140) break;
        // With ring_seq at 5 and a ring larger than that, k = 0 reads slot 4 and k = 4 reads slot
        // 0.
        const RingRecord& r = s_dispatch.ring[(s_dispatch.ring_seq - 1 - k) % kOverlayNativeRingSize];
        if (r.seq == 0) break;
        n = snprintf(buffer + len, size - len,
                     "%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}",
                     sep, r.addr, r.crc, r.frame, (unsigned long long)r.seq, r.returned);
        if (n < 0 || (size_t)n >= size - len) break;
        len += (size_t)n;
        sep = ",";
    }
    n = snprintf(buffer + len, size - len, "]}");
    if (n > 0 && (size_t)n < size - len) len += (size_t)n;
    return len;
}

size_t overlay_loader_tier_witness_json(char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    OverlayTierWitness w;
    overlay_loader_tier_witness(&w);
    const char* id = plat_env_cached("PSX_TIER_WITNESS_ID");
    // The identifier goes into the JSON without escaping, so one that is too long or holds a
    // character outside this set, such as a quote or backslash, is replaced by an empty string.
    bool id_ok = id && strlen(id) <= 96;
    for (const char* p = id; id_ok && *p; p++) {
        const char ch = *p;
        id_ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                ch == '-' || ch == '.' || ch == ':' || ch == '_';
    }
    int n = snprintf(
        buffer, size,
        "{\"schema\":\"overlay-tier-witness-v1\",\"source\":\"\",\"tree\":\"\",\"measurement\":\"%s\","
        "\"holders\":{\"replay\":%u,\"netplay\":%u},\"native_exec\":%d,\"load_frozen\":%d,\"candidates\":%u,"
        "\"dlls\":%u,\"native_entries\":%llu,\"intervals\":%llu,\"admission_checks\":%llu,"
        "\"blocked_admissions\":%llu,\"dispatch_checks\":%llu,\"blocked_dispatches\":%llu,"
        "\"blocked_flag_changes\":%llu,"
        "\"begin\":{\"frame\":%llu,\"cycle\":%llu,\"candidates\":%u,\"dlls\":%u,\"native_entries\":%llu},"
        "\"end\":{\"frame\":%llu,\"cycle\":%llu,\"candidates\":%u,\"dlls\":%u,\"native_entries\":%llu},"
        "\"violations\":%u,\"first_violation\":{\"frame\":%llu,\"cycle\":%llu,\"pc\":\"0x%08X\"},"
        "\"overflow\":%d}",
        id_ok ? id : "", w.holders[0], w.holders[1], w.native_exec, w.load_frozen, w.candidates, w.dlls,
        (unsigned long long)w.native_entries, (unsigned long long)w.intervals,
        (unsigned long long)w.admission_checks, (unsigned long long)w.blocked_admissions,
        (unsigned long long)w.dispatch_checks, (unsigned long long)w.blocked_dispatches,
        (unsigned long long)w.blocked_flag_changes, (unsigned long long)w.begin.frame,
        (unsigned long long)w.begin.cycle, w.begin.candidates, w.begin.dlls,
        (unsigned long long)w.begin.native_entries, (unsigned long long)w.end.frame,
        (unsigned long long)w.end.cycle, w.end.candidates, w.end.dlls,
        (unsigned long long)w.end.native_entries, w.violations, (unsigned long long)w.first_violation_frame,
        (unsigned long long)w.first_violation_cycle, w.first_violation_pc, w.overflow);
    // A cut-off object could not be parsed, so a buffer that is too small gets an empty string and
    // 0.
    if (n < 0 || (size_t)n >= size) {
        buffer[0] = 0;
        return 0;
    }
    return (size_t)n;
}

// Drops the holds, block list, nesting and counters together and forgets that the settings were
// read, so the next ensure_env reads the environment again.
void overlay_dispatch_reset(void) {
    memset(&s_dispatch, 0, sizeof(s_dispatch));
    g_overlay_ci_inline_skips = 0;
    g_overlay_ci_masked_skips = 0;
    // Has to follow the memset: with env_loaded now false it sets the dispatch bit, which sends
    // native checks to the gate until the settings are back.
    refresh_ci_gate();
    g_overlay_flush_pending_cycles = nullptr;
    g_call_unit_depth = 0;
}

}  // extern "C"
