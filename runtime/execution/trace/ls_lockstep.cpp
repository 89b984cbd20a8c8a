// Block- and function-level lockstep: compiled code is recorded from a leader
// (or a function entry) and replayed in the interpreter, inside a frame
// window, with the first divergence kept for the debug server's reports.
#include <stdio.h>
#include <string.h>

#include "platform/plat_text.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/precise/precise_slice.h"
#include "runtime/execution/trace/ls_shadow.h"
#include "runtime/execution/trace/ls_shadow_internal.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/neighbours.h"

using namespace ls_trace;

namespace {

// Drops the segment bits so one RAM address compares equal through each mirror: 0x80012340 and
// 0xA0012340 both become 0x00012340.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kKernelEnd = 0x10000u;
constexpr uint32_t kKseg0 = 0x80000000u;
// Room that must be free before another trace entry is added. An entry with a one-digit size, such
// as W4:80010000=00000001 with its quotes and comma, takes 23 characters, so the closing brackets
// still fit after it.
constexpr size_t kJsonEntryReserve = 48;

// Divergence kind indices of the two reports.
enum BlockKind {
    kBlockNone = 0,
    kBlockWriteVal = 4,
    kBlockReadAddr = 5,
    kBlockWriteAddr = 6,
    kBlockExhausted = 7
};
// These numbers differ from BlockKind for the same event (a wrong written value is 4 there and 5
// here), so a kind may only be looked up in the name table of its own level.
enum FuncKind {
    kFuncNone = 0,
    kFuncGpr = 1,
    kFuncHi = 2,
    kFuncLo = 3,
    kFuncPc = 4,
    kFuncWriteVal = 5,
    kFuncReadAddr = 6,
    kFuncWriteAddr = 7,
    kFuncExhausted = 8,
    kFuncLeftover = 9,
    kFuncPathCap = 10,
    kFuncUnsupported = 11,
};

// Indexed by BlockKind, so the order is part of the contract. The block replay compares memory
// accesses and not end registers, which is why reg, hi and lo have names here but no enum value.
const char* const kBlockKindNames[] = {"none",
                                       "reg",
                                       "hi",
                                       "lo",
                                       "write-val",
                                       "read-addr",
                                       "write-addr",
                                       "trace-exhausted",
                                       "compiled-extra-ops",
                                       "path-cap"};
const char* const kFuncKindNames[] = {"none",
                                      "gpr",
                                      "hi",
                                      "lo",
                                      "pc",
                                      "write-val",
                                      "read-addr",
                                      "write-addr",
                                      "trace-exhausted",
                                      "trace-leftover",
                                      "path-cap",
                                      "unsupported"};

struct DivTrace {
    Entry entries[kLsDivTraceEntries];
    int count;
    // Not clipped to the copied entries: when the replay gets further than kLsDivTraceEntries,
    // index is larger than count.
    int index;  // replay index reached
};

struct BlockDiv {
    int found;
    int kind;
    uint32_t frame, block, pc, addr, interp, compiled;
    int reg;
    uint64_t blocks_checked;
};

struct FuncDiv {
    // found latches the first divergence. While it is set, ls_func_enter arms nothing more, so the
    // other fields keep describing that one run.
    uint32_t found, kind, frame, entry, pc, addr, interp, compiled, reg;
    uint64_t segments_checked, skipped_irq, skipped_overflow, skipped_unhandled, skipped_conflict,
        skipped_disabled;
    uint32_t trace_ops, replay_ops, steps;
};

struct Lockstep {
    // block level
    uint32_t frame_lo, frame_hi;
    int record_only;
    // Registers at the leader where the recording began; the replay starts from a copy of them.
    CPUState r0;
    uint32_t block;
    // Set while a block recording waits for the next leader to close it.
    int prev_valid;
    BlockDiv div;
    DivTrace div_trace;
    // function level
    uint32_t f_frame_lo, f_frame_hi;
    int f_record_only;
    // f_active is set on function entry, f_recording only at the first leader after it. An exit
    // between the two has no start registers to replay from and is counted as unhandled.
    int f_active, f_recording, f_saw_irq;
    uint32_t f_dispatch_entry, f_entry, f_frame;
    CPUState f_r0;
    FuncDiv f_div;
    DivTrace f_div_trace;
};

Lockstep s_ls;

uint32_t frame_now() {
    return (uint32_t)s_frame_count;
}

// The kernel's first 64 KiB is left out: 0x8000FFFC masks to 0xFFFC and is refused, while
// 0x80010000 is accepted as long as RAM reaches that far.
bool in_ram_above_kernel(uint32_t pc) {
    const uint32_t p = pc & kPhysMask;
    return p >= kKernelEnd && p < g_psx_ram_size;
}

// What a replay in the interpreter must leave as it found it.
struct Saved {
    int unsupported_seen;
    const char* unsupported_reason;
    uint32_t unsupported_insn, unsupported_pc;
    uint32_t last_store_pc, current_func;
};

// Must run before begin_replay, which clears g_unsupported_seen and would otherwise lose the live
// value.
Saved save_interp() {
    return Saved{g_unsupported_seen, g_unsupported_reason,  g_unsupported_insn,
                 g_unsupported_pc,   g_debug_last_store_pc, g_debug_current_func_addr};
}

void restore_interp(const Saved& s) {
    g_unsupported_seen = s.unsupported_seen;
    g_unsupported_reason = s.unsupported_reason;
    g_unsupported_insn = s.unsupported_insn;
    g_unsupported_pc = s.unsupported_pc;
    g_debug_last_store_pc = s.last_store_pc;
    g_debug_current_func_addr = s.current_func;
}

void begin_replay() {
    replay_reset();
    // A flag left over from earlier interpretation would make the first replay_step report a stop.
    g_unsupported_seen = 0;
    set_replay_active(1);
    g_ls_mode = kLsModeReplay;
}

// Leaves the mismatch, index and replay_done in g_trace, because the callers judge the replay
// after this call. Zeroing cur_pc makes later mismatches outside a lockstep replay fall back to
// the last announced store.
void end_replay() {
    g_ls_mode = kLsModeOff;
    set_replay_active(0);
    g_trace.cur_pc = 0;
}

bool replay_stopped() {
    return g_trace.mismatch.found || g_trace.replay_done;
}

// In cycle-faithful mode an interrupt that would be taken before the
// instruction ends the replay: the compiled run saw no such boundary.
bool irq_ends_replay(CPUState* cpu, uint32_t pc) {
    if (!source_gpu_runtime_active()) return false;
    const int deliverable = psx_precise_irq_before_public(cpu, pc);
    precise_note_boundary_check(pc, deliverable);
    return deliverable != 0;
}

// kStepNext is sequential flow, kStepTransfer means the interpreter chose the next pc itself, and
// kStepStop means the replay cannot go on from here.
enum StepResult { kStepNext, kStepTransfer, kStepStop };

// One interpreted instruction of a replay; pc advances.
StepResult replay_step(CPUState* cpu, uint32_t* pc) {
    // Set before the instruction runs, since the access hooks charge a mismatch to this address.
    g_trace.cur_pc = *pc;
    if (irq_ends_replay(cpu, *pc)) return kStepStop;
    uint32_t next = *pc + 4;
    const int r = exec_one_fetched_context(cpu, *pc, dirty_ram_fetch_run_word(*pc), &next, 0, 0, 0);
    // pc is not moved on a stop, so it still names the instruction that could not be run.
    if (g_unsupported_seen) return kStepStop;
    // On any result but kInterpContinue the address to go on from is in cpu->pc, not in next.
    if (r != kInterpContinue) {
        *pc = cpu->pc;
        return kStepTransfer;
    }
    *pc = next;
    return kStepNext;
}

// Keeps the head of the trace, not the part around the divergence. The copy is needed because the
// next recording reuses g_trace.
void copy_div_trace(DivTrace* t) {
    const int n = g_trace.count < kLsDivTraceEntries ? g_trace.count : kLsDivTraceEntries;
    memcpy(t->entries, g_trace.entries, (size_t)n * sizeof(Entry));
    t->count = n;
    t->index = g_trace.index;
}

int block_kind_of(int mismatch_kind) {
    switch (mismatch_kind) {
        case kLsMismatchReadAddr:
            return kBlockReadAddr;
        case kLsMismatchWriteAddr:
            return kBlockWriteAddr;
        case kLsMismatchWriteVal:
            return kBlockWriteVal;
        default:
            return kBlockExhausted;
    }
}

int func_kind_of(int mismatch_kind) {
    switch (mismatch_kind) {
        case kLsMismatchReadAddr:
            return kFuncReadAddr;
        case kLsMismatchWriteAddr:
            return kFuncWriteAddr;
        case kLsMismatchWriteVal:
            return kFuncWriteVal;
        default:
            return kFuncExhausted;
    }
}

// ---- block level ----

void ls_replay_and_compare(uint32_t frame, uint32_t end_pc) {
    // Works on a copy, so the live registers stay as the compiled block left them. Memory already
    // holds the effects of that block, so the interpreter's reads have to be answered from the
    // trace by ls_read_hook instead.
    CPUState cpu = s_ls.r0;
    const Saved saved = save_interp();
    begin_replay();
    uint32_t pc = s_ls.block | kKseg0;
    for (int n = 0; n < kLsBlockReplayLimit && !replay_stopped(); n++) {
        // Any transfer of control ends the block, wherever it leads.
        if (replay_step(&cpu, &pc) != kStepNext) break;
        // Tested after the step, so a block whose next leader is its own start still replays at
        // least one instruction instead of ending at once.
        if (replay_stopped() || (pc & kPhysMask) == (end_pc & kPhysMask)) break;
    }
    s_ls.div.blocks_checked++;
    end_replay();
    restore_interp(saved);
    // A replay that ended on a transfer, an interrupt, the step limit or end_pc without a mismatch
    // leaves no report; it has already been counted in blocks_checked.
    if (!replay_stopped()) return;
    copy_div_trace(&s_ls.div_trace);
    if (s_ls.div.found) return;
    const Mismatch& m = g_trace.mismatch;
    BlockDiv& d = s_ls.div;
    d.found = 1;
    // Without a mismatch the stop came from replay_done: the interpreter made more accesses than
    // the compiled block had recorded.
    d.kind = m.found ? block_kind_of(m.kind) : kBlockExhausted;
    d.frame = frame;
    d.block = s_ls.block;
    d.pc = m.pc;
    d.addr = m.address;
    d.interp = m.expected;
    d.compiled = m.actual;
    d.reg = 0;
}

// The snapshot and the empty trace must both be in place before the mode changes, because from
// then on the access hooks append.
void start_block_recording(uint32_t block_pc, const CPUState* cpu) {
    s_ls.r0 = *cpu;
    trace_reset();
    s_ls.block = block_pc;
    s_ls.prev_valid = 1;
    g_ls_mode = kLsModeRecord;
}

// Turns recording off only if this level started it, so that a leader outside the window does not
// stop another recording.
void drop_block_recording() {
    if (s_ls.prev_valid && g_ls_mode == kLsModeRecord) g_ls_mode = kLsModeOff;
    s_ls.prev_valid = 0;
}

// One leader does two jobs: it closes the recording of the previous block, with its own address as
// the end, and then opens a recording for the block it starts. Leaders met while a replay runs are
// ignored, as they would overwrite the trace being replayed.
void block_leader(uint32_t block_pc, const CPUState* cpu) {
    if (g_ls_mode == kLsModeReplay) return;
    const uint32_t frame = frame_now();
    if (frame < s_ls.frame_lo || frame > s_ls.frame_hi) {
        drop_block_recording();
        return;
    }
    if (s_ls.prev_valid && g_ls_mode == kLsModeRecord) {
        // Recording has to be off before the replay, which sets its own mode and leaves it off
        // afterwards.
        g_ls_mode = kLsModeOff;
        s_ls.prev_valid = 0;
        if (s_ls.record_only)
            s_ls.div.blocks_checked++;
        else
            ls_replay_and_compare(frame, block_pc);
        // No new recording after a divergence, so the first one stays in the report.
        if (s_ls.div.found) return;
    }
    if (g_dirty_interp_active || !in_ram_above_kernel(block_pc)) return;
    start_block_recording(block_pc, cpu);
}

// ---- function level ----

struct FuncOutcome {
    // The meaning of interp and compiled depends on kind: register values for kFuncGpr, addresses
    // for kFuncPc, and for kFuncExhausted and kFuncLeftover the trace length and the index
    // reached. A leftover with interp 10 and compiled 7 means the interpreter matched seven of ten
    // recorded accesses.
    int kind;
    uint32_t pc, addr, interp, compiled, reg;
};

// Reports the lowest differing register only, then HI, then LO. interp.pc is valid here because
// the caller stores the final pc in the CPU copy first.
FuncOutcome compare_end(const CPUState& interp, const CPUState& compiled) {
    for (uint32_t r = 0; r < 32; r++)
        if (interp.gpr[r] != compiled.gpr[r])
            return FuncOutcome{kFuncGpr, interp.pc, 0, interp.gpr[r], compiled.gpr[r], r};
    if (interp.hi != compiled.hi) return FuncOutcome{kFuncHi, interp.pc, 0, interp.hi, compiled.hi, 0};
    if (interp.lo != compiled.lo) return FuncOutcome{kFuncLo, interp.pc, 0, interp.lo, compiled.lo, 0};
    return FuncOutcome{kFuncNone, 0, 0, 0, 0, 0};
}

// The order of the tests decides the report. A memory mismatch comes first as it is closest to the
// cause; wrong registers usually follow from it. The final state is compared last, since it means
// something only when the run reached its end with the whole trace used.
FuncOutcome lsf_outcome(const CPUState& cpu, const CPUState* after, uint32_t pc, bool reached,
                        bool unsupported, uint32_t unsupported_word) {
    const Mismatch& m = g_trace.mismatch;
    if (m.found) return FuncOutcome{func_kind_of(m.kind), m.pc, m.address, m.expected, m.actual, 0};
    if (g_trace.replay_done)
        return FuncOutcome{kFuncExhausted, pc, 0, (uint32_t)g_trace.count, (uint32_t)g_trace.index, 0};
    if (unsupported) return FuncOutcome{kFuncUnsupported, pc, 0, 0, unsupported_word, 0};
    // Covers the step limit as well as a replay ended by a deliverable interrupt.
    if (!reached) return FuncOutcome{kFuncPathCap, pc, 0, 0, 0, 0};
    if (g_trace.index < g_trace.count)
        return FuncOutcome{kFuncLeftover, pc, 0, (uint32_t)g_trace.count, (uint32_t)g_trace.index, 0};
    // Can differ when the replay ended through the return address: if the compiled run ended at
    // 0x80012000 but the interpreter returned to 0x80010040 with the trace used up, those two
    // addresses are reported.
    if ((pc & kPhysMask) != (after->pc & kPhysMask)) return FuncOutcome{kFuncPc, pc, 0, pc, after->pc, 0};
    return compare_end(cpu, *after);
}

void lsf_replay_and_compare(const CPUState* after, uint32_t frame, uint32_t entry) {
    CPUState cpu = s_ls.f_r0;
    const Saved saved = save_interp();
    begin_replay();
    const uint32_t final_pc = after->pc & kPhysMask;
    // Taken from the start registers, so it is the caller's return address even if the function
    // later overwrites r31.
    const uint32_t ra = cpu.gpr[31] & kPhysMask;
    uint32_t pc = cpu.pc | kKseg0;
    uint32_t steps = 0;
    bool reached = false, unsupported = false;
    uint32_t unsupported_word = 0;
    while (steps < kLsFuncReplayLimit) {
        const StepResult r = replay_step(&cpu, &pc);
        steps++;
        if (g_unsupported_seen) {
            unsupported = true;
            // Copied out now because restore_interp puts the old value back before the outcome is
            // built.
            unsupported_word = g_unsupported_insn;
            break;
        }
        if (replay_stopped() || r == kStepStop) break;
        const uint32_t p = pc & kPhysMask;
        // Back where the compiled run ended, or returned to the caller with
        // the whole trace used: either way the run is over.
        if (p == final_pc || (r == kStepTransfer && p == ra && g_trace.index >= g_trace.count)) {
            reached = true;
            break;
        }
    }
    // exec_one_fetched_context works with pc passed separately, so the CPU copy is brought up to
    // date for compare_end.
    cpu.pc = pc;
    s_ls.f_div.segments_checked++;
    end_replay();
    restore_interp(saved);
    const FuncOutcome o = lsf_outcome(cpu, after, pc, reached, unsupported, unsupported_word);
    FuncDiv& d = s_ls.f_div;
    if (o.kind == kFuncNone || d.found) return;
    d.found = 1;
    d.kind = (uint32_t)o.kind;
    d.frame = frame;
    d.entry = entry;
    d.pc = o.pc;
    d.addr = o.addr;
    d.interp = o.interp;
    d.compiled = o.compiled;
    d.reg = o.reg;
    d.trace_ops = (uint32_t)g_trace.count;
    d.replay_ops = (uint32_t)g_trace.index;
    d.steps = steps;
    copy_div_trace(&s_ls.f_div_trace);
}

// Starts the recording at the first leader rather than at the entry hook, so the start registers
// and the first recorded access belong to the same point. pc is set to the leader because the
// replay takes its start address from this copy.
void func_first_leader(uint32_t block_pc, const CPUState* cpu) {
    s_ls.f_r0 = *cpu;
    s_ls.f_r0.pc = block_pc;
    s_ls.f_entry |= 0x80000000u;
    s_ls.f_recording = 1;
    trace_reset();
    g_ls_mode = kLsModeRecord;
}

// ---- reports ----

const char* kind_name(const char* const* names, size_t count, uint32_t kind) {
    // An index beyond the table reads as none instead of running past its end.
    return kind < count ? names[kind] : "none";
}

// Appends entries while they fit and then closes the JSON, so a small buffer gives a shorter trace
// but still a complete document.
size_t close_trace(char* buffer, size_t size, size_t len, const DivTrace& t) {
    for (int i = 0; i < t.count && size - len >= kJsonEntryReserve; i++) {
        const Entry& e = t.entries[i];
        if (!plat_text_append(buffer, size, &len, "%s\"%c%d:%08X=%08X\"", i ? "," : "",
                              e.is_write ? 'W' : 'R', (int)e.size, e.address, e.value))
            break;
    }
    plat_text_append(buffer, size, &len, "]}");
    return len;
}

}  // namespace

namespace ls_trace {

// An armed check that has not met its first leader leaves g_ls_mode off, so the shadow protocol
// cannot notice it from the mode and has to ask here.
bool func_check_armed() {
    return s_ls.f_active != 0;
}

bool block_recording_waits() {
    return s_ls.prev_valid != 0;
}

void note_func_exception() {
    if (s_ls.f_active) s_ls.f_saw_irq = 1;
}

void lockstep_reset() {
    // All zero is the disabled state: both upper frame bounds are 0, nothing is armed and no
    // divergence is latched.
    memset(&s_ls, 0, sizeof(s_ls));
}

}  // namespace ls_trace

extern "C" {

// Both bounds are inclusive, so 100 and 200 check frames 100 to 200. An upper bound of 0 switches
// the block level off. A divergence already found stays latched.
void ls_set_window(uint32_t lo, uint32_t hi) {
    s_ls.frame_lo = lo;
    s_ls.frame_hi = hi;
}

// Record-only still counts each finished block in blocks_checked but skips its replay.
void ls_set_record_only(int flag) {
    s_ls.record_only = flag ? 1 : 0;
}

void ls_func_set_window(uint32_t lo, uint32_t hi) {
    s_ls.f_frame_lo = lo;
    s_ls.f_frame_hi = hi;
}

void ls_func_set_record_only(int flag) {
    s_ls.f_record_only = flag ? 1 : 0;
}

// The shadow protocol, the function check and the block check share one trace. A shadow owner
// therefore shuts out both levels here, and an armed function check keeps its leaders away from
// the block level.
void ls_at_leader(uint32_t block_pc, const CPUState* cpu) {
    if (!cpu || g_trace.shadow_owner) return;
    if (s_ls.f_active) {
        if (!s_ls.f_recording && g_ls_mode == kLsModeOff) func_first_leader(block_pc, cpu);
        return;
    }
    if (s_ls.frame_hi == 0 || s_ls.div.found) return;
    block_leader(block_pc, cpu);
}

// Arms a check but records nothing yet. Nested calls during an armed check, and calls while a
// block is being recorded, count as conflicts because the single trace is taken. The skip counters
// stop moving once a divergence is found.
void ls_func_enter(uint32_t entry, int flag) {
    if (s_ls.f_frame_hi == 0 || s_ls.f_div.found || !flag) return;
    FuncDiv& d = s_ls.f_div;
    if (g_ls_mode || g_ls_replay_active || s_ls.f_active || g_trace.shadow_owner) {
        d.skipped_conflict++;
        return;
    }
    if (psx_get_in_exception()) {
        d.skipped_irq++;
        return;
    }
    const uint32_t frame = frame_now();
    if (frame < s_ls.f_frame_lo || frame > s_ls.f_frame_hi) {
        d.skipped_disabled++;
        return;
    }
    if (!in_ram_above_kernel(entry)) return;
    s_ls.f_active = 1;
    s_ls.f_recording = 0;
    s_ls.f_saw_irq = 0;
    s_ls.f_dispatch_entry = entry;
    s_ls.f_entry = entry & kPhysMask;
    s_ls.f_frame = frame;
}

// Disarms on any exit, even one for another entry, so a mismatched pair cannot leave the check
// armed. The first reason that applies is the one counted.
void ls_func_exit(uint32_t entry, const CPUState* cpu_after, int flag) {
    if (!s_ls.f_active) return;
    if (s_ls.f_recording && g_ls_mode == kLsModeRecord) g_ls_mode = kLsModeOff;
    s_ls.f_active = 0;
    FuncDiv& d = s_ls.f_div;
    if (entry != s_ls.f_dispatch_entry)
        d.skipped_conflict++;
    else if (!s_ls.f_recording || !flag || !cpu_after)
        d.skipped_unhandled++;
    else if (s_ls.f_saw_irq)
        d.skipped_irq++;
    else if (g_trace.overflow)
        d.skipped_overflow++;
    else if (s_ls.f_record_only)
        d.segments_checked++;
    else
        lsf_replay_and_compare(cpu_after, s_ls.f_frame, entry);
    s_ls.f_recording = 0;
}

// Returns the text length, or 0 when even the fixed part does not fit; only the trace list is
// shortened to the buffer.
size_t ls_get_diverge_json(char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    const BlockDiv& d = s_ls.div;
    size_t len = 0;
    if (!plat_text_append(
            buffer, size, &len,
            "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%"
            "08X\","
            "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"blocks_checked\":%"
            "llu,"
            "\"window\":[%u,%u],\"div_idx\":%d,\"trace\":[",
            d.found,
            kind_name(kBlockKindNames, sizeof(kBlockKindNames) / sizeof(*kBlockKindNames), (uint32_t)d.kind),
            d.frame, d.block, d.pc, d.addr, d.interp, d.compiled, d.reg, (unsigned long long)d.blocks_checked,
            s_ls.frame_lo, s_ls.frame_hi, s_ls.div_trace.index))
        return 0;
    return close_trace(buffer, size, len, s_ls.div_trace);
}

// The skip counters show how much was really compared: found 0 with segments_checked 0 says
// nothing about the compiled code.
size_t ls_get_func_json(char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    const FuncDiv& d = s_ls.f_div;
    size_t len = 0;
    if (!plat_text_append(
            buffer, size, &len,
            "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%"
            "08X\","
            "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"segments_checked\":%"
            "llu,"
            "\"skipped_irq\":%llu,\"skipped_overflow\":%llu,\"skipped_unhandled\":%llu,\"skipped_conflict\":%"
            "llu,"
            "\"skipped_disabled\":%llu,\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,"
            "\"div_idx\":%d,\"trace\":[",
            (int)d.found, kind_name(kFuncKindNames, sizeof(kFuncKindNames) / sizeof(*kFuncKindNames), d.kind),
            d.frame, d.entry, d.pc, d.addr, d.interp, d.compiled, (int)d.reg,
            (unsigned long long)d.segments_checked, (unsigned long long)d.skipped_irq,
            (unsigned long long)d.skipped_overflow, (unsigned long long)d.skipped_unhandled,
            (unsigned long long)d.skipped_conflict, (unsigned long long)d.skipped_disabled, s_ls.f_frame_lo,
            s_ls.f_frame_hi, d.trace_ops, d.replay_ops, d.steps, s_ls.f_div_trace.index))
        return 0;
    return close_trace(buffer, size, len, s_ls.f_div_trace);
}

}  // extern "C"
