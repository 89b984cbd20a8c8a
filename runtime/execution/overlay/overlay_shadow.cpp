/*
 * Checks a natively compiled overlay function against the interpreter by executing one guest call
 * twice. run_shadow_diff first interprets the call on the real CPU state while the
 * instruction-cache and load/store activity is recorded, then replays the native code on a copy of
 * the starting state against that record, so the guest continues from the interpreted result
 * whatever the native side does. judge compares the two ends and either adds a pass to the
 * candidate or marks it diverged, and overlay_shadow_wanted reads that tally to decide on later
 * calls. All of it shares s_shadow, which has room for a single run, so a run that is jumped out
 * of has to be closed by one of the escape fixups. A separate ring logs register fingerprints
 * before and after calls.
 */
#include "runtime/execution/overlay/overlay_shadow.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "platform/plat_env.h"
#include "platform/plat_text.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/execution/overlay/overlay_loader.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/gte/gte_timeline.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/neighbours.h"
#include "platform/plat_file.h"

namespace {

// Drops the top three address bits, so 0x80012340 and 0xA0012340 both become 0x00012340, the
// physical form in which candidates store their entries and ranges.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr int kPhaseNativeCall = 3;
constexpr size_t kDumpRecordReserve = 200;

// One logged divergence. The cycle and trace fields are filled for whatever kind was found, so a
// register mismatch can also be read against the point the replay had reached.
struct ShadowRecord {
    uint64_t seq;
    uint32_t addr;
    int kind;
    int index;
    // Register number when the kind is a GPR mismatch, otherwise -1; index holds the position for
    // array kinds.
    int reg;
    uint32_t reg_native;
    uint32_t reg_interp;
    int hi;
    int lo;
    uint64_t cycle_native;
    uint64_t cycle_interp;
    int trace_ops;
    int replay_ops;
    int trace_kind;
    uint32_t trace_pc;
    uint32_t trace_addr;
    uint32_t trace_expected;
    uint32_t trace_actual;
};

// Both register files of the first divergence since the last reset; capture_detail leaves it alone
// once captured is set.
struct ShadowDetail {
    int captured;
    uint32_t addr;
    uint32_t native[32];
    uint32_t interp[32];
    uint32_t hi_native, hi_interp, lo_native, lo_interp;
};

// What a shadow run saves on entry and puts back on every way out.
struct RunSaved {
    int native_exec;
    OverlayIrqSaved irq;
    int phase;
    uint32_t call_bail;
    uint32_t debug_func;
    uint32_t mmio_watch;
};

// One logged call with its registers before and after. The arrays follow the layout of
// overlay_regs_snap: GPRs in 0 to 31, then hi and lo.
struct FpRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t pc;
    uint32_t in_crc;
    uint32_t out_crc;
    uint32_t native;
    uint32_t in[kFingerprintRegs];
    uint32_t out[kFingerprintRegs];
};

struct ShadowState {
    bool env_loaded;
    int diff_mode;
    uint32_t diff_addr;
    int fp_on;
    // run state
    int in_shadow;
    // Value of g_exc_setjmp_epoch when the run began, which lets
    // overlay_loader_shadow_escape_fixup tell whether a jump abandons this run.
    uint64_t epoch;
    int32_t cand;      // candidate under comparison
    int32_t replayed;  // candidate whose native code runs on the scratch state, -1 when none
    // Set when the replayed code reached a thread switch. It is kept apart from g_psx_call_bail
    // because run_native_replay puts that global back before judge looks.
    int sched_bail;
    RunSaved saved;
    // counters and records
    ShadowCounters n;
    ShadowRecord records[kShadowRecordsMax];
    int record_count;
    ShadowDetail detail;
    // Stays null while nothing has been logged; overlay_shadow_reset keeps the allocation for
    // reuse.
    FpRecord* fp;  // allocated at the first record
    uint64_t fp_seq;
};

ShadowState s_shadow;

// The outcome of the native replay, compared against the interpreted end.
struct Compare {
    // A kShadowDiv value, with 0 meaning no difference.
    int kind;
    int index;
    uint32_t native_value;
    uint32_t interp_value;
};

// Loads the settings once. The public setters call this before storing their own value, as a later
// first load could otherwise overwrite it. The two indexes become -1 because 0 is a valid
// candidate.
void ensure_env() {
    if (s_shadow.env_loaded) return;
    s_shadow.env_loaded = true;
    s_shadow.cand = s_shadow.replayed = -1;
    if (plat_env_flag("PSX_OVERLAY_DIFF")) {
        s_shadow.diff_mode = 1;
        fprintf(stderr, "[overlay] PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot\n");
    }
    const char* addr = plat_env_cached("PSX_OVERLAY_DIFF_ADDR");
    if (addr && *addr) {
        // Base 0 accepts hexadecimal with a 0x prefix, octal with a leading 0, and decimal. Text
        // that parses to 0 leaves the diff unrestricted.
        s_shadow.diff_addr = (uint32_t)strtoul(addr, nullptr, 0) & kPhysMask;
        fprintf(stderr, "[overlay] PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X\n",
                s_shadow.diff_addr);
    }
    s_shadow.fp_on = plat_env_flag("PSX_OVERLAY_FP_LOG");
}

// Ranges are half-open, so neighbours that merely touch do not overlap: 0x1000 with length 0x100
// and a range starting at 0x1100 give false.
bool ranges_overlap(const OverlayCandidate* a, const OverlayCandidate* b) {
    for (int i = 0; i < a->range_count; i++)
        for (int j = 0; j < b->range_count; j++)
            if (a->start[i] < b->start[j] + b->length[j] && b->start[j] < a->start[i] + a->length[i])
                return true;
    return false;
}

// The lower bound is tested first so that the unsigned subtraction cannot wrap. With start 0x10000
// and length 0x100, 0x100FF is inside and 0x10100 is not.
bool contains(const OverlayCandidate* c, uint32_t physical) {
    for (int i = 0; i < c->range_count; i++)
        if (physical >= c->start[i] && physical - c->start[i] < c->length[i]) return true;
    return false;
}

// ---- run bookkeeping ----

void save_run(RunSaved* s) {
    s->native_exec = overlay_dispatch_native_exec_raw();
    overlay_dispatch_irq_save(&s->irq);
    s->phase = g_exec_phase;
    s->call_bail = g_psx_call_bail;
    s->debug_func = g_debug_current_func_addr;
    s->mmio_watch = g_shadow_mmio_watch;
}

// Clearing the passes makes the candidate start again from zero, so overlay_shadow_wanted goes on
// selecting it. The diverged flag is not cleared by later passes here.
void mark_diverged(int32_t cand) {
    if (cand < 0) return;
    OverlayCandidate* c = overlay_loader_candidate(cand);
    c->diff_passes = 0;
    c->diverged = 1;
}

// Everything a run changed outside the guest state, back as it was.
void restore_run(const RunSaved& s) {
    g_shadow_mmio_watch = s.mmio_watch;
    overlay_dispatch_set_native_exec_raw(s.native_exec);
    overlay_dispatch_irq_restore(&s.irq);
    g_exec_phase = s.phase;
    g_psx_call_bail = s.call_bail;
    g_debug_current_func_addr = s.debug_func;
    // Cleared before the gate refresh, mirroring the start of a run, where the flag is set before
    // the refresh.
    s_shadow.in_shadow = 0;
    overlay_dispatch_refresh_ci_gate();
    s_shadow.cand = s_shadow.replayed = -1;
}

// Closes a run that control left without returning through run_shadow_diff. It can be in the
// recording or the replay stage, so the replay modes are ended and the recordings aborted
// together. The candidate counts as diverged, but the event goes into the escape counters and not
// into divergences.
void shadow_escape_cleanup() {
    mark_diverged(s_shadow.cand);
    gte_replay_side_effects_end();
    psx_cycle_replay_end();
    psx_icache_shadow_abort();
    ls_shadow_abort();
    s_shadow.n.escapes++;
    // This test and mark_diverged must come before restore_run, which resets both indexes to -1.
    if (s_shadow.replayed >= 0) {
        s_shadow.n.escapes_native++;
        gte_precision_speculative_end();
    }
    restore_run(s_shadow.saved);
}

// ---- comparison ----

template <typename T>
bool differ_array(const T* native, const T* interp, int count, int kind, Compare* out) {
    // Stops at the lowest differing index; the reported values are cut to 32 bits even when T is
    // wider.
    for (int i = 0; i < count; i++) {
        if (native[i] == interp[i]) continue;
        *out = Compare{kind, i, (uint32_t)native[i], (uint32_t)interp[i]};
        return true;
    }
    return false;
}

// Single-field form of differ_array; the index is reported as 0.
template <typename T>
bool differ_one(T native, T interp, int kind, Compare* out) {
    if (native == interp) return false;
    *out = Compare{kind, 0, (uint32_t)native, (uint32_t)interp};
    return true;
}

// First differing field; the load-delay fields are left out because the two
// sides hand a load in flight over at different points.
Compare compare_states(const CPUState& n, const CPUState& i, uint64_t cyc_native, uint64_t cyc_interp) {
    Compare c{0, 0, 0, 0};
    // The chain short-circuits, so its order decides which difference is reported when several
    // exist. Architectural registers come before the timing fields: a run that differs in both a
    // GPR and gte_ready is logged as a GPR mismatch.
    if (differ_one(n.pc, i.pc, kShadowDivPc, &c) || differ_array(n.gpr, i.gpr, 32, kShadowDivGpr, &c) ||
        differ_one(n.hi, i.hi, kShadowDivHi, &c) || differ_one(n.lo, i.lo, kShadowDivLo, &c) ||
        differ_array(n.cop0, i.cop0, 32, kShadowDivCop0, &c) ||
        differ_array(n.gte_data, i.gte_data, 32, kShadowDivGteData, &c) ||
        differ_array(n.gte_ctrl, i.gte_ctrl, 32, kShadowDivGteCtrl, &c) ||
        differ_one(n.muldiv_ready, i.muldiv_ready, kShadowDivMuldivReady, &c) ||
        differ_one(n.gte_ready, i.gte_ready, kShadowDivGteReady, &c) ||
        differ_array(n.read_absorb, i.read_absorb, 33, kShadowDivReadAbsorb, &c) ||
        differ_one(n.read_absorb_which, i.read_absorb_which, kShadowDivReadAbsorbWhich, &c) ||
        differ_one(n.read_fudge, i.read_fudge, kShadowDivReadFudge, &c) ||
        differ_one(n.load_timing_target, i.load_timing_target, kShadowDivLoadTimingTarget, &c) ||
        differ_one(n.load_timing_absorb, i.load_timing_absorb, kShadowDivLoadTimingAbsorb, &c))
        return c;
    // Elapsed cycles are looked at last, once all the fields above agree. The test uses the full
    // 64 bits; the Compare carries the low halves, while append_record stores the complete counts.
    if (cyc_native != cyc_interp)
        c = Compare{kShadowDivCycles, 0, (uint32_t)cyc_native, (uint32_t)cyc_interp};
    return c;
}

// What the replay leaves for judge: the scratch CPU state, the cycles elapsed since the start of
// the call, and the load/store replay's verdict with its position and mismatch details.
struct ReplayResult {
    bool started;
    bool ls_ok;
    CPUState end;
    uint64_t cycles;
    int index;
    int kind;
    uint32_t pc, addr, expected, actual;
};

// Starts the four replay modes in a chain, each one only if the previous began. A flag left false
// tells run_native_replay not to end that mode; the flags must be false on entry because an early
// return leaves them unwritten.
bool begin_replays(uint64_t start_cycle, bool* cycle_on, bool* gte_on, bool* icache_on) {
    if (!ls_shadow_replay_begin()) return false;
    *icache_on = psx_icache_shadow_replay_begin() != 0;
    *cycle_on = *icache_on && psx_cycle_replay_begin(start_cycle) != 0;
    *gte_on = *cycle_on && gte_replay_side_effects_begin() != 0;
    return *gte_on;
}

// Runs the candidate on a copy of the starting state against the recorded
// traffic; calls it leaves to are dispatched as guest calls, as the real
// caller would, until control is back at the return address.
void run_native_replay(int32_t cand, const CPUState& start, uint32_t ra, uint64_t start_cycle,
                       ReplayResult* r) {
    // Set even if the replay cannot start, so a divergence logged in that case shows the starting
    // registers on the native side.
    r->end = start;
    bool cycle_on = false, gte_on = false, icache_on = false;
    r->started = begin_replays(start_cycle, &cycle_on, &gte_on, &icache_on);
    const uint32_t saved_debug = g_debug_current_func_addr;
    OverlayIrqSaved irq;
    overlay_dispatch_irq_save(&irq);
    const uint32_t saved_bail = g_psx_call_bail;
    if (r->started) {
        const int saved_phase = g_exec_phase;
        // Marks the native stage for the thread-switch bail and the escape cleanup, both of which
        // test this index. It is set just before the native code is entered and cleared as soon as
        // the chain ends.
        s_shadow.replayed = cand;
        overlay_dispatch_call_function(&r->end, cand);
        // Ends when there is no next PC, on a bail, on reaching ra, or after kShadowNativeChainMax
        // further dispatches. The bound keeps native code that never gets back to ra from looping
        // forever; its last PC is then left for compare_states.
        for (int n = 0; n < kShadowNativeChainMax && r->end.pc && !g_psx_call_bail && r->end.pc != ra; n++) {
            g_exec_phase = kPhaseNativeCall;
            const uint32_t target = r->end.pc;
            // Zeroed before the dispatch so that a PC still 0 afterwards can be read as a return
            // to ra.
            r->end.pc = 0;
            psx_dispatch_call(&r->end, target, ra);
            // A call entry reports "back at the return address" as no next PC.
            if (r->end.pc == 0 && !g_psx_call_bail) r->end.pc = ra;
        }
        s_shadow.replayed = -1;
        g_exec_phase = saved_phase;
    }
    // Modes are ended in the reverse of the order in which begin_replays started them.
    if (gte_on) gte_replay_side_effects_end();
    // Converts the replay's absolute clock to elapsed cycles, the same measure as the interpreted
    // side: a start of 1000 and an end of 1250 give 250.
    r->cycles = cycle_on ? psx_cycle_replay_end() - start_cycle : 0;
    if (icache_on) psx_icache_shadow_replay_end();
    r->ls_ok = ls_shadow_replay_end(&r->index, &r->kind, &r->pc, &r->addr, &r->expected, &r->actual) != 0;
    g_debug_current_func_addr = saved_debug;
    overlay_dispatch_irq_restore(&irq);
    g_psx_call_bail = saved_bail;
}

// Keeps the earliest divergence, so a flood of later ones cannot replace it.
void capture_detail(uint32_t entry, const CPUState& native, const CPUState& interp) {
    ShadowDetail& d = s_shadow.detail;
    if (d.captured) return;
    d.captured = 1;
    d.addr = entry;
    memcpy(d.native, native.gpr, sizeof(d.native));
    memcpy(d.interp, interp.gpr, sizeof(d.interp));
    d.hi_native = native.hi;
    d.hi_interp = interp.hi;
    d.lo_native = native.lo;
    d.lo_interp = interp.lo;
}

void append_record(uint32_t entry, const Compare& c, uint64_t cyc_interp, int trace_ops,
                   const ReplayResult& r) {
    // The table is not a ring: once full it keeps the oldest records. The cap per entry below
    // stops one function that diverges repeatedly from using up all the slots.
    if (s_shadow.record_count >= kShadowRecordsMax) return;
    int same_entry = 0;
    for (int i = 0; i < s_shadow.record_count; i++) same_entry += s_shadow.records[i].addr == entry;
    if (same_entry >= kShadowRecordsPerEntry) return;
    ShadowRecord& rec = s_shadow.records[s_shadow.record_count++];
    rec = ShadowRecord{};
    // n.calls has already been raised for this call, so the first shadowed call after a reset has
    // number 1.
    rec.seq = s_shadow.n.calls;
    rec.addr = entry;
    rec.kind = c.kind;
    rec.index = c.index;
    rec.reg = c.kind == kShadowDivGpr ? c.index : -1;
    rec.reg_native = c.native_value;
    rec.reg_interp = c.interp_value;
    rec.hi = c.kind == kShadowDivHi;
    rec.lo = c.kind == kShadowDivLo;
    rec.cycle_native = r.cycles;
    rec.cycle_interp = cyc_interp;
    rec.trace_ops = trace_ops;
    rec.replay_ops = r.index;
    rec.trace_kind = r.kind;
    rec.trace_pc = r.pc;
    rec.trace_addr = r.addr;
    rec.trace_expected = r.expected;
    rec.trace_actual = r.actual;
}

// The counter and the candidate's marks are updated for each divergence, even if the record table
// or the detail slot no longer accepts it.
void note_divergence(int32_t cand, const Compare& c, const CPUState& interp, uint64_t cyc_interp,
                     int trace_ops, const ReplayResult& r) {
    OverlayCandidate* cd = overlay_loader_candidate(cand);
    s_shadow.n.divergences++;
    mark_diverged(cand);
    // A thread switch in the replay is the one outcome that rejects the candidate outright; other
    // kinds leave its state as it was. Testing the state first prints the message once per
    // rejection.
    if (c.kind == kShadowDivSchedulerBail && cd->state != kOverlayCandRejected) {
        cd->state = kOverlayCandRejected;
        fprintf(stderr, "[overlay] blacklist shadow scheduler divergence 0x%08X\n", cd->entry);
    }
    capture_detail(cd->entry, r.end, interp);
    append_record(cd->entry, c, cyc_interp, trace_ops, r);
}

// Causes are tried from the most basic up. A replay that did not start has no end state worth
// comparing, and one cut short by a thread switch would show differences that merely follow from
// the cut.
void judge(int32_t cand, const CPUState& interp, uint64_t cyc_interp, int trace_ops, const ReplayResult& r) {
    Compare c{0, 0, 0, 0};
    if (!r.started)
        c.kind = kShadowDivReplay;
    else if (s_shadow.sched_bail)
        c.kind = kShadowDivSchedulerBail;
    else
        c = compare_states(r.end, interp, r.cycles, cyc_interp);
    // Reached with equal states: the registers and cycles agree, yet the load/store traffic did
    // not match the record, so the call still fails.
    if (c.kind == 0 && !r.ls_ok) c.kind = kShadowDivReplay;
    if (c.kind) {
        note_divergence(cand, c, interp, cyc_interp, trace_ops, r);
        return;
    }
    OverlayCandidate* cd = overlay_loader_candidate(cand);
    // Saturates at the threshold, which is where overlay_shadow_wanted stops shadowing the
    // candidate unless an address filter is set.
    if (cd->diff_passes < kShadowPassesToTrust) cd->diff_passes++;
}

// Skips slot 0, the hardwired zero register, and covers the remaining GPRs with hi and lo.
uint32_t regs_crc(const uint32_t* regs) {
    return (uint32_t)crc32(0L, reinterpret_cast<const Bytef*>(regs + 1),
                           (kFingerprintRegs - 1) * sizeof(uint32_t));
}

const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

}  // namespace

extern "C" {

// Decides whether the address filter covers a candidate; a filter of 0 accepts all. Otherwise the
// address must be its entry or lie in its ranges, or the candidate must overlap another one
// entered at exactly that address. The last case catches a variant that shares code with the
// wanted function but does not itself hold the address.
int cand_selected_for_diff(int32_t candidate) {
    ensure_env();
    const uint32_t want = s_shadow.diff_addr;
    if (want == 0) return 1;
    const OverlayCandidate* c = overlay_loader_candidate(candidate);
    if (c->entry == want || contains(c, want)) return 1;
    for (int32_t i = overlay_loader_exact_first(want); i >= 0; i = overlay_loader_candidate(i)->next)
        if (i != candidate && ranges_overlap(overlay_loader_candidate(i), c)) return 1;
    return 0;
}

int overlay_shadow_wanted(int32_t candidate, uint32_t pc) {
    ensure_env();
    // A call nested in a running shadow is refused, because s_shadow.saved can hold the globals of
    // just one run.
    if (!s_shadow.diff_mode || s_shadow.in_shadow) return 0;
    if ((pc & kPhysMask) < kOverlayKernelWindowEnd) return 0;
    if (!cand_selected_for_diff(candidate)) return 0;
    // With a filter set, the chosen function is compared on every eligible call; without one,
    // comparison stops after kShadowPassesToTrust consecutive passes.
    return s_shadow.diff_addr != 0 || overlay_loader_candidate(candidate)->diff_passes < kShadowPassesToTrust;
}

// The caller must not also execute the call: on each path that returns from here it has been
// interpreted exactly once on cpu, and skipping the comparison changes nothing for the guest.
void run_shadow_diff(CPUState* cpu, int32_t candidate, uint32_t pc) {
    ensure_env();
    s_shadow.in_shadow = 1;
    overlay_dispatch_refresh_ci_gate();
    s_shadow.epoch = g_exc_setjmp_epoch;
    s_shadow.cand = candidate;
    s_shadow.replayed = -1;
    s_shadow.sched_bail = 0;
    // Has to precede the two overrides below, otherwise restore_run would put back the suppressed
    // interrupts and the disabled native execution.
    save_run(&s_shadow.saved);
    // No interrupt may be taken inside either run, and calls nested in the
    // interpreted one must be interpreted too, or the trace would not be the
    // whole call.
    overlay_dispatch_force_irq_suppress();
    overlay_dispatch_set_native_exec_raw(0);
    // Pending cycles are folded in before the state is copied and the clock read, so time from
    // before the call is not charged to it.
    psx_cycles_fold_pending();
    const CPUState start = *cpu;
    const uint32_t ra = cpu->gpr[31];
    const uint64_t start_cycle = psx_get_cycle_count();

    const bool icache_rec = psx_icache_shadow_record_begin() != 0;
    // Without both recordings there is nothing to replay against. The call is still interpreted,
    // so the guest moves on, and it is counted as skipped with no pass or divergence for the
    // candidate.
    if (!icache_rec || !ls_shadow_record_begin()) {
        if (icache_rec) psx_icache_shadow_abort();
        dirty_ram_dispatch(cpu, pc, ra);
        s_shadow.n.calls++;
        s_shadow.n.skipped_device++;
        restore_run(s_shadow.saved);
        return;
    }
    // The watch is on for the interpreted run alone; a changed hit count afterwards shows that the
    // call touched device registers.
    g_shadow_mmio_watch = 1;
    const uint64_t io_before = g_shadow_mmio_hits;
    dirty_ram_dispatch(cpu, pc, ra);
    g_shadow_mmio_watch = s_shadow.saved.mmio_watch;
    int trace_ops = 0, saw_exception = 0;
    const bool recorded = ls_shadow_record_end(&trace_ops, &saw_exception) != 0;
    s_shadow.n.calls++;
    // Folded again so that the elapsed count includes the cycles the interpreter still had
    // pending.
    psx_cycles_fold_pending();
    const CPUState interp = *cpu;
    const uint64_t cyc_interp = psx_get_cycle_count() - start_cycle;
    // A call with device access or an unusable record is not judged. The load/store recording has
    // already been ended above, which leaves only the instruction-cache one to abort.
    if (!recorded || g_shadow_mmio_hits != io_before) {
        s_shadow.n.skipped_device++;
        psx_icache_shadow_abort();
        restore_run(s_shadow.saved);
        return;
    }
    ReplayResult r{};
    run_native_replay(candidate, start, ra, start_cycle, &r);
    judge(candidate, interp, cyc_interp, trace_ops, r);
    restore_run(s_shadow.saved);
}

int overlay_loader_set_diff_mode(int on) {
    ensure_env();
    s_shadow.diff_mode = on ? 1 : 0;
    return s_shadow.diff_mode;
}

int overlay_loader_get_diff_mode(void) {
    ensure_env();
    return s_shadow.diff_mode;
}

void overlay_loader_set_diff_addr(uint32_t address) {
    ensure_env();
    s_shadow.diff_addr = address & kPhysMask;
}

// True during both the interpreted and the native stage; the thread-switch bail below narrows it
// to the native one.
int psx_overlay_shadow_diff_active(void) {
    return s_shadow.in_shadow;
}

// Returns 1 when the switch was met inside the native replay. The call bail then stops the
// dispatch chain in run_native_replay, and sched_bail makes judge report a scheduler divergence.
// Outside that stage it returns 0 and changes nothing.
int overlay_loader_shadow_native_thread_switch_bail(void) {
    if (!s_shadow.in_shadow || s_shadow.replayed < 0) return 0;
    s_shadow.sched_bail = 1;
    g_psx_call_bail = 1;
    return 1;
}

// For a jump that unwinds to the given epoch. A run begun at that epoch or later is abandoned, an
// older one is still live: with a run epoch of 5, an argument of 5 cleans up and 6 leaves the run
// alone.
void overlay_loader_shadow_escape_fixup(uint64_t epoch) {
    if (g_overlay_flush_pending_cycles) {
        void (*flush)(void) = g_overlay_flush_pending_cycles;
        // The hook is cleared before it is called, so it cannot be run a second time from here. It
        // runs ahead of the cleanup, while the cycle replay it may belong to is still open.
        g_overlay_flush_pending_cycles = nullptr;
        flush();
    }
    if (s_shadow.in_shadow && s_shadow.epoch >= epoch) shadow_escape_cleanup();
}

// Same as the fixup above but without an epoch test: a scheduler escape abandons whatever run is
// open.
void overlay_loader_shadow_scheduler_escape_fixup(void) {
    if (g_overlay_flush_pending_cycles) {
        void (*flush)(void) = g_overlay_flush_pending_cycles;
        g_overlay_flush_pending_cycles = nullptr;
        flush();
    }
    if (s_shadow.in_shadow) shadow_escape_cleanup();
}

// ---- fingerprint log ----

int overlay_fp_enabled(void) {
    ensure_env();
    return s_shadow.fp_on;
}

// The caller's buffer needs at least 34 words.
void overlay_regs_snap(uint32_t* out, const CPUState* cpu) {
    memcpy(out, cpu->gpr, 32 * sizeof(uint32_t));
    out[32] = cpu->hi;
    out[33] = cpu->lo;
}

uint32_t overlay_regs_crc(const CPUState* cpu) {
    uint32_t regs[kFingerprintRegs];
    overlay_regs_snap(regs, cpu);
    return regs_crc(regs);
}

// Logs one call and returns the CRC of its registers on exit. input must be an earlier
// overlay_regs_snap with kFingerprintRegs words.
uint32_t overlay_fp_log(uint32_t pc, const uint32_t* input, const CPUState* cpu, int native) {
    if (!s_shadow.fp) {
        s_shadow.fp = static_cast<FpRecord*>(calloc(kFingerprintRingSize, sizeof(FpRecord)));
        // If the allocation fails, the caller still gets the same CRC; the call is not logged, and
        // the next one tries to allocate again.
        if (!s_shadow.fp) return overlay_regs_crc(cpu);
    }
    // The slot comes from the old count and the sequence number from the new one, so record 1 sits
    // in slot 0 and record kFingerprintRingSize + 1 overwrites it.
    FpRecord& r = s_shadow.fp[s_shadow.fp_seq % kFingerprintRingSize];
    r.seq = ++s_shadow.fp_seq;
    r.cycle = psx_get_cycle_count();
    r.pc = pc & kPhysMask;
    r.native = native ? 1u : 0u;
    memcpy(r.in, input, sizeof(r.in));
    overlay_regs_snap(r.out, cpu);
    r.in_crc = regs_crc(r.in);
    r.out_crc = regs_crc(r.out);
    return r.out_crc;
}

// Writes the ring as a JSON array, oldest record first, and returns the number written. A null or
// unopenable path gives -1; an empty log gives an empty array and 0.
int overlay_loader_write_fp_file(const char* path) {
    FILE* f = path ? plat_fopen_regular_mode(path, "w") : nullptr;
    if (!f) return -1;
    const uint64_t total = s_shadow.fp ? s_shadow.fp_seq : 0;
    const uint64_t ring = kFingerprintRingSize;
    const uint64_t count = total < ring ? total : ring;
    fputs("[", f);
    for (uint64_t k = 0; k < count; k++) {
        // Begins at the oldest surviving record. If three more records than the ring holds have
        // been logged, total - count is 3, and slot 3 is the oldest because slots 0 to 2 were
        // overwritten.
        const FpRecord& r = s_shadow.fp[(total - count + k) % kFingerprintRingSize];
        fprintf(f,
                "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\","
                "\"native\":%d,\"in_regs\":[",
                k ? ",\n" : "", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.pc, r.in_crc,
                r.out_crc, (int)r.native);
        for (int i = 0; i < kFingerprintRegs; i++) fprintf(f, "%s\"0x%08X\"", i ? "," : "", r.in[i]);
        fputs("],\"out_regs\":[", f);
        for (int i = 0; i < kFingerprintRegs; i++) fprintf(f, "%s\"0x%08X\"", i ? "," : "", r.out[i]);
        fputs("]}", f);
    }
    fputs("]\n", f);
    fclose(f);
    return (int)count;
}

// ---- reports ----

void overlay_shadow_counters(ShadowCounters* out) {
    if (out) *out = s_shadow.n;
}

void overlay_shadow_note_gate_refusal(void) {
    s_shadow.n.gate_refusals++;
}

// Each output may be null. The address reads 0 until a divergence has been captured.
void overlay_loader_get_shadow_summary(uint64_t* out_calls, uint64_t* out_divergences,
                                       uint32_t* out_detail_addr) {
    if (out_calls) *out_calls = s_shadow.n.calls;
    if (out_divergences) *out_divergences = s_shadow.n.divergences;
    if (out_detail_addr) *out_detail_addr = s_shadow.detail.captured ? s_shadow.detail.addr : 0;
}

size_t overlay_loader_dump_shadow(char* buffer, size_t size) {
    ensure_env();
    if (!buffer || size == 0) return 0;
    size_t len = 0;
    const ShadowCounters& n = s_shadow.n;
    if (!plat_text_append(
            buffer, size, &len,
            "{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
            "\"interior_gated\":%llu,\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,\"escapes_native\":%"
            "u,\"records\":[",
            s_shadow.diff_mode, (unsigned long long)n.calls, (unsigned long long)n.divergences,
            (unsigned long long)n.skipped_device, (unsigned long long)n.gate_refusals, s_shadow.in_shadow,
            overlay_dispatch_native_exec_raw(), n.escapes, n.escapes_native))
        return 0;
    // Stops adding records when less than kDumpRecordReserve bytes remain, so a small buffer
    // yields fewer records.
    for (int i = 0; i < s_shadow.record_count && size - len >= kDumpRecordReserve; i++) {
        const ShadowRecord& r = s_shadow.records[i];
        // The three ram fields are constants, -1, 0 and 0, since a record holds no RAM comparison;
        // memory differences show up in the trace fields.
        if (!plat_text_append(
                buffer, size, &len,
                "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":"
                "\"0x%08X\",\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%d,\"ram_native\":"
                "\"0x%08X\",\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_"
                "ops\":%d,\"replay_ops\":%d,\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%"
                "08X\",\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
                i ? "," : "", (unsigned long long)r.seq, r.addr, r.kind, r.index, r.reg, r.reg_native,
                r.reg_interp, r.hi, r.lo, -1, 0u, 0u, (unsigned long long)r.cycle_native,
                (unsigned long long)r.cycle_interp, r.trace_ops, r.replay_ops, r.trace_kind, r.trace_pc,
                r.trace_addr, r.trace_expected, r.trace_actual))
            break;
    }
    plat_text_append(buffer, size, &len, "]}");
    return len;
}

size_t overlay_loader_dump_shadow_detail(char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    const ShadowDetail& d = s_shadow.detail;
    size_t len = 0;
    if (!plat_text_append(buffer, size, &len, "{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", d.captured,
                          d.addr))
        return 0;
    const char* sep = "";
    // Lists only the registers that differ, so before any capture, with both sides all zero, the
    // list is empty. hi and lo are written either way.
    for (int r = 0; r < 32; r++) {
        if (d.native[r] == d.interp[r]) continue;
        if (!plat_text_append(buffer, size, &len,
                              "%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}", sep,
                              r, kRegNames[r], d.native[r], d.interp[r]))
            return len;
        sep = ",";
    }
    plat_text_append(
        buffer, size, &len,
        "],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\",\"interp\":"
        "\"0x%08X\"}}",
        d.hi_native, d.hi_interp, d.lo_native, d.lo_interp);
    return len;
}

// Must not be called during a run: it wipes the saved globals that restore_run would put back.
// Clearing env_loaded makes the next ensure_env load the settings again, which discards values set
// through the setters.
void overlay_shadow_reset(void) {
    FpRecord* fp = s_shadow.fp;
    memset(&s_shadow, 0, sizeof(s_shadow));
    s_shadow.fp = fp;
    // The ring memory is kept and zeroed; fp_seq is back at 0, so logging restarts at slot 0.
    if (fp) memset(fp, 0, kFingerprintRingSize * sizeof(FpRecord));
    s_shadow.cand = s_shadow.replayed = -1;
    overlay_dispatch_refresh_ci_gate();
}

}  // extern "C"
