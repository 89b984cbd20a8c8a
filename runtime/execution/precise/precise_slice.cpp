/*
 * Decides at a native block's entry whether its work must be interpreted, and interprets it if so.
 * The gate sets a cycle bound for the block against the distance to the next event; when the bound
 * reaches it, or another reason applies, psx_run_precise switches the global execution mode,
 * resumes any checkpoint taken in a delay slot and lets run_loop step and deliver interrupts until
 * native code can take over. The gate and the loop share one test for a deliverable interrupt. The
 * globals keep counts and a record of the latest gate and run for diagnostics.
 */
#include "runtime/execution/precise/precise_slice.h"

#include <stdio.h>
#include <string.h>

#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/execution/interp_internal.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/precise/checkpoints.h"
#include "runtime/execution/precise/interp_probes.h"
#include "runtime/execution/scheduler.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/cpu_timing.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/dma/dma_models.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/neighbours.h"
#include "runtime/machine/vblank.h"
#include "platform/plat_file.h"

extern "C" {
uint64_t g_slice_fired = 0;
int g_slice_entry_deliverable = 0;
// The probe values are rewritten whenever the gate reaches a decision, fired or not, while the
// exit and last values change only during a run.
uint32_t g_slice_probe_pc = 0;
uint32_t g_slice_probe_deadline = 0;
uint32_t g_slice_probe_bound = 0;
uint64_t g_slice_probe_cycle = 0;
uint32_t g_slice_exit_pc = 0;
uint32_t g_slice_exit_reason = 0;
int g_slice_exit_iter = 0;
uint32_t g_slice_exit_want = 0;
uint32_t g_slice_exit_in_text = 0;
uint32_t g_slice_exit_dirty = 0;
uint32_t g_slice_exit_dispatchable = 0;
uint32_t g_slice_last_block = 0;
uint32_t g_slice_last_first_pc = 0;
uint32_t g_slice_last_first_insn = 0;
uint32_t g_slice_last_committed = 0;
uint32_t g_slice_last_istat = 0;
uint32_t g_slice_last_imask = 0;
uint32_t g_slice_last_sr = 0;
uint64_t g_sd_nd_taken = 0;
uint64_t g_sd_nd_declined_by_check = 0;
uint32_t g_sd_nd_first_declined_pc = 0;
uint64_t g_sd_nd_in_exception = 0;
uint64_t g_sd_nd_cooldown = 0;
int g_sd_nd_first_inexc_pc = 0;
int g_sd_nd_first_cooldown_pc = 0;
uint64_t g_source_cpu_facts_uncached = 0;
}

namespace {

using namespace interp;

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kRomPhysLo = 0x1FC00000u, kRomPhysHi = 0x1FC80000u;
constexpr uint32_t kScanLimitPhys = 0x200000u;
// 0x80000 instructions of four bytes fill exactly the 0x200000 bytes below kScanLimitPhys, so a
// larger count cannot fit.
constexpr uint32_t kScanMaxInstructions = 0x80000;
constexpr uint32_t kIcacheScanMax = 1024;
constexpr uint32_t kCachedLimit = 0x9FFFFFFFu;
constexpr uint32_t kUnbounded = 0xFFFFFFFFu;
// Worst-case cycles per instruction and per load of the reference timing,
// with and without bus stealing by a running DMA source transfer.
constexpr uint32_t kPerInsnCheap = 328, kPerInsnCheapNoSteal = 128;
constexpr uint32_t kPerInsnRefined = 8;
constexpr uint32_t kPerLoad = 240, kPerLoadNoSteal = 40;
constexpr uint32_t kPerMulDiv = 37;
constexpr uint32_t kPerMissingLine = 7;

struct BlockFacts {
    uint32_t loads = 0;
    uint32_t muldiv = 0;
    uint64_t gte_latency = 0;
    uint32_t missing_lines = 0;
    bool reads_cop2 = false;  // MFC2/CFC2 to a register
};

// The bound has 64 bits because kUnbounded plus the margin can exceed 32. Since a deadline is at
// most kUnbounded, a block with an unbounded cost fires whatever the deadline is.
struct Decision {
    uint32_t deadline = kUnbounded;
    uint64_t bound = 0;
    bool dma_halt = false;
    bool cop2 = false;
};

bool in_rom(uint32_t pc) {
    // The mask strips the segment bits, so 0xBFC00000 and 0x9FC00000 both become 0x1FC00000.
    uint32_t p = pc & kPhysMask;
    return p >= kRomPhysLo && p < kRomPhysHi;
}

// A delayed load can sit in either of two records, the CPU state's or the interpreter's, and both
// must be empty before a load counts as landed.
bool load_pending(const CPUState* cpu) {
    return cpu->load_delay_reg != 0 || dirty_ram_ld_delay_armed();
}

uint64_t cycles_until(uint64_t ready) {
    uint64_t now = psx_get_cycle_count();
    // Clamped at zero: ready at 100 with the clock at 130 gives 0 instead of a wrapped, huge
    // stall.
    return ready > now ? ready - now : 0;
}

uint32_t ram_word(uint32_t address) {
    // Drops the segment and the low two address bits, so 0x80010006 reads the word at 0x10004,
    // then wraps to the installed RAM. It goes straight to host memory, so a scan costs no guest
    // time.
    return psx_le_load(memory_get_ram_ptr() + ((address & kPhysMask & ~3u) & g_psx_ram_mask), 4);
}

bool is_load(uint32_t word) {
    uint32_t op = op_of(word);
    // The opcodes from LB to LWR are contiguous and hold all the ordinary loads; LWC2 lies outside
    // that range.
    return (op >= kOpLb && op <= kOpLwr) || op == kOpLwc2;
}

bool is_muldiv(uint32_t word) {
    return op_of(word) == kOpSpecial && fn_of(word) >= kFnMult && fn_of(word) <= kFnDivu;
}

bool is_gte_command(uint32_t word) {
    // Bit 25 tells a GTE command from the register moves that share the COP2 opcode.
    return op_of(word) == kOpCop2 && (word & (1u << 25));
}

bool reads_cop2_to_register(uint32_t word) {
    // With rt at zero the value read is thrown away, so such a move does not count.
    return op_of(word) == kOpCop2 && (rs_of(word) == 0 || rs_of(word) == 2) && rt_of(word) != 0;
}

bool is_control_transfer(uint32_t word) {
    uint32_t op = op_of(word);
    // The range from REGIMM to BGTZ also takes in J, JAL, BEQ, BNE and BLEZ.
    if (op >= kOpRegimm && op <= kOpBgtz) return true;
    return op == kOpSpecial && (fn_of(word) == kFnJr || fn_of(word) == kFnJalr);
}

// A call that went to its target, or a jump through a register (a return
// among them): generated code takes the target with the delay slot's load
// in the record, as its own calls and exits hand it over.
bool hands_load_over(uint32_t word, uint32_t pc, uint32_t next) {
    const uint32_t op = op_of(word);
    if (op == kOpJal) return true;
    // An rt of 16 or 17 is BLTZAL or BGEZAL. They count as calls only when taken: from 0x80010000,
    // a next PC of 0x80010008 is the fall-through after the delay slot.
    if (op == kOpRegimm) return (rt_of(word) == 16 || rt_of(word) == 17) && next != pc + 8;
    return op == kOpSpecial && (fn_of(word) == kFnJr || fn_of(word) == kFnJalr);
}


// One pass over the block's words; the instruction-cache lines are counted
// only for the "icache" bound.
BlockFacts scan_block(uint32_t block_pc, uint32_t count, bool lines) {
    BlockFacts f;
    uint32_t last_missing_line = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t pc = block_pc + 4 * i;
        uint32_t w = ram_word(pc);
        if (is_load(w)) f.loads++;
        if (is_muldiv(w)) f.muldiv++;
        if (is_gte_command(w)) f.gte_latency += psx_gte_cmd_latency(w & 0x1FFFFFF);
        if (reads_cop2_to_register(w)) f.reads_cop2 = true;
        // The cache is checked word by word, but a fill is charged per 16-byte line, so misses at
        // 0x80010004, 0x80010008 and 0x8001000C count once. The starting value cannot equal any pc
        // >> 4.
        if (lines && g_psx_icache_tv[(pc >> 2) & (kIcacheWords - 1)] != pc &&
            (pc >> 4) != last_missing_line) {
            last_missing_line = pc >> 4;
            f.missing_lines++;
        }
    }
    return f;
}

bool no_steal(bool dma_halt) {
    return !dma_halt && !dma_source_transfer_active();
}

// The bound of a block in cycle-faithful mode, before the margin.
uint64_t faithful_bound(CPUState* cpu, uint32_t block_pc, uint32_t count, Decision* d) {
    const bool cop2_usable = (cpu->cop0[kCop0Sr] & kSrCop2Usable) != 0;
    // Widened to 64 bits before multiplying, so a huge count cannot wrap round and pass the limit
    // test.
    const uint64_t end = (uint64_t)(block_pc & kPhysMask) + 4ull * count;
    if (count > kScanMaxInstructions || end > kScanLimitPhys) {
        d->cop2 = cop2_usable;  // too large to scan
        return kUnbounded;
    }
    // Multiply, divide or GTE work begun before the block can still hold it up, so what remains of
    // it is part of the cost.
    const uint64_t stall = cycles_until(cpu->muldiv_ready) + cycles_until(cpu->gte_ready);
    const uint32_t mode = g_precise_slice_bound_mode;
    // The default mode keeps the dearer load price even when no DMA transfer is stealing the bus.
    const bool cheap_bus = mode != kPreciseSliceBoundDefault && no_steal(d->dma_halt);
    const uint32_t per_load = cheap_bus ? kPerLoadNoSteal : kPerLoad;
    // With a bound of zero, only the margin is left to compare with the deadline, but a COP2 read
    // can still make the gate fire.
    if (mode == kPreciseSliceBoundNone) {
        if (cop2_usable) d->cop2 = scan_block(block_pc, count, false).reads_cop2;
        return 0;
    }
    if (mode == kPreciseSliceBoundIcache) {
        g_source_cpu_facts_uncached++;
        // Cached lines are looked up only for a cached segment with the cache on and at most 1024
        // instructions, which is the 4 KiB the cache holds. Otherwise every instruction is charged
        // as a missing line.
        bool lines_known = (block_pc <= kCachedLimit) && psx_icache_enabled() && count <= kIcacheScanMax;
        BlockFacts f = scan_block(block_pc, count, lines_known);
        d->cop2 = cop2_usable && f.reads_cop2;
        uint64_t fetch =
            lines_known ? (uint64_t)kPerMissingLine * f.missing_lines : (uint64_t)kPerMissingLine * count;
        // For 10 instructions with 2 loads at 40 cycles and one missing line, with no stall, this
        // gives 10 + 80 + 7 = 97.
        return stall + count + (uint64_t)f.loads * per_load + (uint64_t)kPerMulDiv * f.muldiv +
               f.gte_latency + fetch;
    }
    const uint32_t per_insn =
        (mode == kPreciseSliceBoundNosteal && cheap_bus) ? kPerInsnCheapNoSteal : kPerInsnCheap;
    uint64_t bound = stall + (uint64_t)per_insn * count;
    bool scanned = false;
    BlockFacts f;
    // The flat price is tried first because it needs no scan. Ten instructions at 328 cost 3280;
    // with a deadline of 3000 the block is scanned, and with 2 loads at 240 the bound falls to 80
    // + 480 = 560, so it need not fire on cost.
    if (bound >= d->deadline) {
        f = scan_block(block_pc, count, false);
        scanned = true;
        bound = stall + (uint64_t)kPerInsnRefined * count + (uint64_t)f.loads * per_load +
                (uint64_t)kPerMulDiv * f.muldiv + f.gte_latency;
    }
    // Reuses the scan made for the bound, and scans here only if there was none.
    if (cop2_usable) d->cop2 = (scanned ? f : scan_block(block_pc, count, false)).reads_cop2;
    return bound;
}

Decision decide(CPUState* cpu, uint32_t block_pc, uint32_t count, uint32_t force) {
    Decision d;
    // Outside cycle-faithful mode the block is priced at one cycle per instruction plus the
    // margin, without a scan.
    if (!source_gpu_runtime_active()) {
        d.deadline = cycles_to_next_event();
        d.bound = (uint64_t)g_precise_slice_margin + count;
        return d;
    }
    // Devices are brought up to date before either distance is read, so that both are measured
    // from the present cycle.
    psx_devices_mmio_sync();
    uint32_t gpu = g_precise_slice_phase_deadline ? source_gpu_runtime_cycles_to_slice_deadline()
                                                  : source_gpu_runtime_cycles_to_event();
    uint32_t next = cycles_to_next_event();
    d.deadline = next < gpu ? next : gpu;
    d.dma_halt = dma_cpu_source_halted() != 0;
    // A forced block fires anyway, so it needs no scan, and code at or above the 2 MiB limit, such
    // as ROM, is not scanned as RAM; both take the plain instruction count.
    uint64_t bound = (force || (block_pc & kPhysMask) >= kScanLimitPhys)
                         ? count
                         : faithful_bound(cpu, block_pc, count, &d);
    d.bound = bound + g_precise_slice_margin;
    return d;
}

// Delivers a deliverable interrupt before the instruction at pc; true when
// one was delivered (the CPU pc then holds where to go on).
bool deliver_before(CPUState* cpu, uint32_t pc) {
    if (!precise_irq_deliverable(cpu)) return false;
    g_slice_last_committed = pc;
    g_slice_last_istat = i_stat;
    g_slice_last_imask = i_mask;
    g_slice_last_sr = cpu->cop0[kCop0Sr];
    // The load in flight lands before the handler starts, so the handler sees and saves the
    // finished register.
    dirty_ram_ld_delay_flush(cpu);
    const uint64_t before = psx_irq_delivery_count();
    const uint32_t saved = g_dirty_safe_resume_pc;
    cpu->pc = pc;
    // The interrupt must return to pc, the instruction not yet run; the previous resume address is
    // put back after the check.
    g_dirty_safe_resume_pc = pc;
    g_cosim_dirty_pump_site = kPrecisePumpSite;
    psx_check_interrupts(cpu);
    g_cosim_dirty_pump_site = 0;
    g_dirty_safe_resume_pc = saved;
    // A PC of zero after the check names no place to continue, so the run goes on at the
    // instruction it stopped before.
    if (cpu->pc == 0) {
        g_async_rfe_fire_count++;
        cpu->pc = pc;
    }
    // A deliverable request does not prove delivery; only a changed delivery count does.
    if (psx_irq_delivery_count() == before) return false;
    g_slice_irq_taken++;
    return true;
}

struct RunEnd {
    uint32_t pc;
    uint32_t reason;
    int iterations;
};

// A checkpoint restored inside a delay slot: the slot runs again with the
// saved branch, then the run goes on where the branch or an interrupt went.
uint32_t resume_checkpoint(CPUState* cpu, uint32_t pc, bool* delivered) {
    InterpCheckpoint c;
    // Without a checkpoint, or with one taken outside a delay slot, the run starts at the ordinary
    // entry.
    if (!dirty_ram_checkpoint_take_resume(&c) || !c.in_slot) return pc;
    const uint64_t irq_before = g_slice_irq_taken;
    cpu->pc = c.pc;
    int moved = exec_delay_slot(cpu, c.pc, c.target, (int)c.taken);
    // If the slot itself moved the PC or an interrupt was taken, the CPU's PC overrides the saved
    // branch.
    if (moved || g_slice_irq_taken != irq_before) {
        *delivered = g_slice_irq_taken != irq_before;
        return cpu->pc;
    }
    // c.pc is the slot's own address, so an untaken branch goes on at c.pc + 4, just after the
    // slot.
    return c.taken ? c.target : c.pc + 4;
}

// Where a run delivers follows the interpreter's own check points, so that
// native code that handed a block over takes an interrupt exactly where an
// interpreted run would: in cycle-faithful mode before every instruction;
// otherwise at the run's entry (generated code calls the gate where control
// arrives by a branch, jump, call or return) and after every branch and jump,
// taken or not. A call or a jump through a register hands back at its
// target even with its delay slot's load still in flight (hands_load_over);
// after any other transfer the run goes on until the load has landed.
RunEnd run_loop(CPUState* cpu, uint32_t pc, bool just_delivered) {
    const bool every_instruction = source_gpu_runtime_active() != 0;
    for (int iter = 0; iter < kPreciseIterationLimit; iter++) {
        if ((iter == 0 || every_instruction) && deliver_before(cpu, pc)) {
            pc = cpu->pc;
            just_delivered = true;
            // Even after a delivery, native code takes over only if no load is in flight and it
            // has an entry at pc; otherwise interpretation goes on from there.
            if (!load_pending(cpu) && psx_is_dispatchable(pc)) {
                g_slice_exit_want = 1;
                return {pc, kPreciseExitHandedBack, iter};
            }
        }
        const uint32_t word = dirty_ram_fetch_run_word(pc);
        if (iter == 0) {
            g_slice_last_first_pc = pc;
            g_slice_last_first_insn = word;
        }
        sd_watch("dirty_irq_before", cpu, pc, -1);
        const uint64_t irq_before = g_slice_irq_taken;
        uint32_t next = pc + 4;
        const int r = exec_one_fetched_context(cpu, pc, word, &next, 0, 0, 0);
        if (g_unsupported_seen) {
            uint32_t at = is_control_transfer(word) ? cpu->pc : pc + 4;
            return {at, kPreciseExitUnsupported, iter + 1};
        }
        g_dirty_ram_insns_run++;
        const bool transferred = r != kInterpContinue;
        // Must be worked out before pc is overwritten on the next line, because it compares the
        // old address with the new one.
        const bool load_handed = transferred && hands_load_over(word, pc, cpu->pc);
        pc = transferred ? cpu->pc : next;
        // Catches an interrupt delivered while the instruction was executing, so the check below
        // does not deliver a second one at the same boundary.
        just_delivered = g_slice_irq_taken != irq_before;
        if (!just_delivered && (transferred || every_instruction) && deliver_before(cpu, pc)) {
            pc = cpu->pc;
            just_delivered = true;
        }
        // A pending call bail ends the run at once, ahead of the load and dispatch tests below.
        if (g_psx_call_bail) {
            if (just_delivered) g_slice_exit_want = 1;
            return {pc, kPreciseExitCallBail, iter + 1};
        }
        if (load_pending(cpu) && !load_handed) continue;
        // After a plain instruction the run goes on even where native code has an entry at pc; it
        // takes a transfer or a fresh interrupt to hand back.
        if (psx_is_dispatchable(pc) && (just_delivered || transferred)) {
            g_slice_exit_want = 1;
            return {pc, kPreciseExitHandedBack, iter + 1};
        }
    }
    // Stops a guest loop that never reaches native code from holding the host here; after 200000
    // steps the PC is still a valid place to resume.
    return {pc, kPreciseExitIterationLimit, kPreciseIterationLimit};
}

}  // namespace

extern "C" {

int psx_slice_block_impl(CPUState* cpu, uint32_t block_pc, uint32_t instruction_count, uint32_t force) {
    if (!g_psx_precise_slice) return 0;
    // Precise mode is set for the length of a run, so a gate reached from inside one declines
    // instead of nesting, even when forced.
    if (g_precise_mode || psx_get_in_exception()) return 0;
    const Decision d = decide(cpu, block_pc, instruction_count, force);
    g_slice_probe_pc = block_pc;
    g_slice_probe_deadline = d.deadline;
    // Clamped for the record only; the decision below uses the full 64-bit bound.
    g_slice_probe_bound = d.bound > kUnbounded ? kUnbounded : (uint32_t)d.bound;
    g_slice_probe_cycle = psx_get_cycle_count();
    const bool deliverable = precise_irq_deliverable(cpu) != 0;
    // Equality fires too: with both bound and deadline at 500, the event could fall due on the
    // block's last cycle.
    const bool fire = force || d.dma_halt || deliverable || g_precise_always || d.cop2 ||
                      d.bound > kUnbounded || d.bound >= d.deadline;
    if (!fire) return 0;
    cpu->pc = block_pc;
    g_slice_fired++;
    g_slice_entry_deliverable = deliverable ? 1 : 0;
    psx_run_precise(cpu);
    return 1;
}

void psx_run_precise(CPUState* cpu) {
    // The mode globals are saved and restored, not cleared, so a caller that was already
    // interpreting gets its own state back.
    const uint32_t saved_mode = g_precise_mode;
    const int saved_phase = g_exec_phase;
    const int saved_active = g_dirty_interp_active;
    g_precise_mode = 1;
    g_exec_phase = 1;
    g_dirty_interp_active = 1;
    const uint32_t entry = cpu->pc;
    g_slice_last_block = entry;
    g_slice_exit_want = 0;
    g_unsupported_seen = 0;
    bool delivered = false;
    const uint32_t start = resume_checkpoint(cpu, entry, &delivered);
    const RunEnd end = run_loop(cpu, start, delivered);
    cpu->pc = end.pc;
    psx_publish_note(kPublishPreciseExit, end.pc, entry);
    g_slice_exit_pc = end.pc;
    g_slice_exit_reason = end.reason;
    g_slice_exit_iter = end.iterations;
    g_slice_exit_in_text = 0;
    // Can be 0 after a normal hand-back, because a call or register jump may hand over with its
    // delay slot's load still in flight.
    g_slice_exit_dispatchable = (!load_pending(cpu) && psx_is_dispatchable(end.pc)) ? 1 : 0;
    g_slice_exit_dirty = page_dirty(end.pc) ? 1 : 0;
    g_precise_mode = saved_mode;
    g_exec_phase = saved_phase;
    g_dirty_interp_active = saved_active;
}

int precise_irq_deliverable(CPUState* cpu) {
    // Cycles run but not yet counted are folded in before the request is tested, since their
    // passing may raise an interrupt.
    psx_cycles_fold_pending();
    if (!precise_irq_requested(cpu)) return 0;
    const bool in_exception = psx_get_in_exception() != 0;
    const bool cooldown = psx_interrupt_cooldown_active() != 0;
    if (!in_exception && !cooldown) return 1;
    // Refusals are counted only outside precise mode. If both reasons apply, the exception is the
    // one counted, and the PC is kept just for the first refusal of each kind.
    if (!g_precise_mode) {
        if (in_exception) {
            if (g_sd_nd_in_exception++ == 0) g_sd_nd_first_inexc_pc = (int)cpu->pc;
        } else if (g_sd_nd_cooldown++ == 0) {
            g_sd_nd_first_cooldown_pc = (int)cpu->pc;
        }
    }
    return 0;
}

int psx_precise_irq_before_public(CPUState* cpu, uint32_t pc) {
    if (!precise_irq_deliverable(cpu) || !psx_irq_opcode_eligible(pc)) return 0;
    // A ROM address qualifies only if native code can be entered there; other addresses need no
    // such entry.
    return (!in_rom(pc) || psx_is_dispatchable(pc)) ? 1 : 0;
}

void precise_note_boundary_check(uint32_t pc, int delivered) {
    if (delivered) {
        g_sd_nd_taken++;
    } else if (g_sd_nd_declined_by_check++ == 0) {
        g_sd_nd_first_declined_pc = pc;
    }
}

int psx_slice_diag_write(const char* folder) {
    if (!folder) return 0;
    char path[kSliceDiagPathMax + 1];
    int n = snprintf(path, sizeof(path), "%s/slice-diag.json", folder);
    // A path longer than 4095 characters is refused, so a truncated name is not opened.
    if (n < 0 || n > kSliceDiagPathMax) return 0;
    FILE* f = plat_fopen_regular_mode(path, "w");
    if (!f) return 0;
    fprintf(
        f,
        "{\n  \"schema\": \"psx-slice-diag-v2\",\n  \"scope\": \"composed counters; legacy phase/deadline "
        "histograms not collected\",\n  \"precise_slice_enabled\": %d,\n  \"slices_fired\": %llu,\n  "
        "\"slice_irqs\": %llu,\n  \"interpreted_instructions\": %llu,\n",
        (int)g_psx_precise_slice, (unsigned long long)g_slice_fired, (unsigned long long)g_slice_irq_taken,
        (unsigned long long)g_dirty_ram_insns_run);
    fprintf(f, "  \"last_gate\": {\"pc\": %u, \"deadline\": %u, \"bound\": %u, \"cycle\": %llu},\n",
            g_slice_probe_pc, g_slice_probe_deadline, g_slice_probe_bound,
            (unsigned long long)g_slice_probe_cycle);
    fprintf(f, "  \"last_exit\": {\"pc\": %u, \"reason\": %u, \"iterations\": %u},\n", g_slice_exit_pc,
            g_slice_exit_reason, (unsigned)g_slice_exit_iter);
    // Hits and fills are constant zeros; uncached counts the bounds worked out in the icache mode.
    fprintf(f, "  \"block_facts_cache\": {\"hits\": %llu, \"fills\": %llu, \"uncached\": %llu}\n}\n", 0ull,
            0ull, (unsigned long long)g_source_cpu_facts_uncached);
    // Buffered output may reach the disk only at the close, so a close that fails is reported as
    // not written.
    return fclose(f) == 0 ? 1 : 0;
}

}  // extern "C"
