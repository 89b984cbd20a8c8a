/*
 * Does the work that falls due between two guest instructions: handing interrupts to the guest,
 * taking a frame return and holding the CPU while DMA has the bus. source_gpu_cpu_boundary is the
 * way in; it asks for an interrupt hand-off before and after cpu_boundary_inner, which loops until
 * DMA no longer holds the CPU. An interrupt that lands in a branch delay slot needs the branch's
 * target and outcome, which evaluate_branch works out from the registers or from the latched BLTZ
 * result. The static latch and hand-off flag are shared by nested boundaries, so their order of
 * setting and clearing matters.
 */
#include "runtime/state/source_gpu/source_gpu_boundary.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "runtime/execution/interpreter.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/precise/precise_slice.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/cpu_timing.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/machine/dma/dma_models.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/vblank.h"
#include "runtime/replay/input_route_observer.h"
#include "runtime/state/source_gpu/source_gpu_model_internal.h"
#include "runtime/state/source_gpu/source_probes.h"
#include "runtime/state/tas_stateio.h"

extern "C" {
int dirty_ram_bltz_taken(uint32_t pc, uint32_t insn, uint32_t rs_value);
// Address of the first interrupt delivered outside a delay slot; 0 means none so far.
uint32_t g_sd_handoff_first_pc = 0;
uint64_t g_sd_handoff_taken = 0;
uint64_t g_sd_handoff_slot_taken = 0;
uint64_t g_sd_handoff_slot_skipped = 0;
}

namespace {

constexpr uint32_t kOpSpecial = 0x00, kOpRegimm = 0x01, kOpJ = 0x02, kOpJal = 0x03;
constexpr uint32_t kOpBeq = 0x04, kOpBne = 0x05, kOpBlez = 0x06, kOpBgtz = 0x07;
constexpr uint32_t kOpCop2 = 0x12;
constexpr uint32_t kFnJr = 0x08, kFnJalr = 0x09;
// In a coprocessor instruction this value in the rs field marks a branch on the coprocessor's
// condition.
constexpr uint32_t kCopBranchRs = 8;
// One past the last general register. It stands for "none" both as a link register and as a load
// timing target.
constexpr uint32_t kNoRegister = 32;
// Bits 1, 9 and 10 of i_mask, 0x602 together. With any of them enabled the slice deadline takes
// the nearer GPU and DMA due times into account.
constexpr uint32_t kIrqHandoffLines = (1u << 1) | (1u << 9) | (1u << 10);

// The outcome of one BLTZ, kept with its address and good for a single use.
int32_t s_latch_valid = 0;
uint32_t s_latch_pc = 0;
int32_t s_latch_taken = 0;
// Set while an interrupt check runs from here, so that a boundary reached inside it starts no
// second hand-off.
int32_t s_handoff_active = 0;

uint32_t op_of(uint32_t w) {
    return w >> 26;
}
uint32_t rs_of(uint32_t w) {
    return (w >> 21) & 31;
}
uint32_t rt_of(uint32_t w) {
    return (w >> 16) & 31;
}
uint32_t rd_of(uint32_t w) {
    return (w >> 11) & 31;
}

bool is_cop_branch(uint32_t w) {
    return op_of(w) >= 0x10 && op_of(w) <= 0x13 && rs_of(w) == kCopBranchRs;
}

bool is_branch(uint32_t w) {
    const uint32_t op = op_of(w);
    if (op == kOpSpecial) return (w & 0x3F) == kFnJr || (w & 0x3F) == kFnJalr;
    return op == kOpJ || op == kOpJal || op == kOpRegimm || (op >= kOpBeq && op <= kOpBgtz) || is_cop_branch(w);
}

// All the conditions have to hold: the hand-off is switched on, precise mode is off, and neither
// the interpreter's boundary, another hand-off nor an interrupt delivery is under way.
bool handoff_wanted() {
    return g_psx_slice_irq_handoff && !g_precise_mode && !g_interp_boundary_in_progress && !s_handoff_active &&
           !g_psx_irq_delivering;
}

// Flushes every output stream and ends the process with status 0.
[[noreturn]] void end_run() {
    fflush(nullptr);
    exit(0);
}

void cpu_boundary_inner(CPUState* cpu, uint32_t pc, uint64_t t);

// Where the branch goes and whether it is taken.
void evaluate_branch(CPUState* cpu, uint32_t branch_pc, uint32_t w, uint32_t* target, int* taken) {
    const uint32_t op = op_of(w);
    const int32_t rs = (int32_t)cpu->gpr[rs_of(w)], rt = (int32_t)cpu->gpr[rt_of(w)];
    // The offset is signed, counted in words and relative to the delay slot. A branch at
    // 0x80010000 with offset 0xFFFE goes to 0x80010004 - 8 = 0x8000FFFC.
    const uint32_t relative = branch_pc + 4 + (uint32_t)((int32_t)(int16_t)(w & 0xFFFF) * 4);
    *target = relative;
    switch (op) {
        case kOpJ:
        case kOpJal:
            *target = (branch_pc & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
            *taken = 1;
            return;
        case kOpSpecial:
            *target = (uint32_t)rs;
            *taken = 1;
            return;
        case kOpBeq:
            *taken = rs == rt;
            return;
        case kOpBne:
            *taken = rs != rt;
            return;
        case kOpBlez:
            *taken = rs <= 0;
            return;
        case kOpBgtz:
            *taken = rs > 0;
            return;
        default:
            break;
    }
    // From here on the word must be a REGIMM branch, since the caller keeps coprocessor branches
    // away. An odd rt field tests for zero or above and a nonzero even one for below zero; rt 0 is
    // BLTZ, which takes the latched outcome if it belongs to this address.
    const uint32_t kind = rt_of(w);
    if (kind & 1) {
        *taken = rs >= 0;
    } else if (kind != 0) {
        *taken = rs < 0;
    } else if (s_latch_valid && s_latch_pc == branch_pc) {
        *taken = s_latch_taken;
        // Used up at once, so the same BLTZ executed later can't pick up an old result.
        s_latch_valid = 0;
    } else {
        *taken = dirty_ram_bltz_taken(branch_pc, w, (uint32_t)rs) ? 1 : 0;
    }
}

// The register a branch links into, else none.
uint32_t link_register(uint32_t w) {
    // JALR links into the register its rd field names. Among the REGIMM branches bit 0x10 of rt
    // marks the linking ones, and those use register 31.
    const uint32_t op = op_of(w);
    if (op == kOpJal) return 31;
    if (op == kOpSpecial && (w & 0x3F) == kFnJalr) return rd_of(w);
    if (op == kOpRegimm && (rt_of(w) & 0x10)) return 31;
    return kNoRegister;
}

// The branch instruction's own cycle after an interrupt taken in its slot.
void charge_branch(CPUState* cpu, uint32_t w) {
    uint8_t& absorb = cpu->read_absorb[cpu->read_absorb_which];
    // A cycle still covered by the current register's absorb count is taken from that count and
    // does not advance the clock.
    if (absorb) {
        absorb -= 1;
    } else {
        // The scaled cost can come out as 0, in which case the clock stays put.
        const uint32_t n = psx_gcs_scale(1);
        if (n) psx_advance_cycles(n);
    }
    const uint32_t link = link_register(w);
    if (link != kNoRegister) cpu->read_absorb[link] = 0;
    // Moves the timing of a load still under way to its register. The range check keeps the "none"
    // value 32 from being used as an index.
    if (cpu->load_timing_target < kNoRegister) {
        cpu->read_absorb[cpu->load_timing_target] = (uint8_t)cpu->load_timing_absorb;
        cpu->read_absorb_which = cpu->load_timing_target;
    }
    cpu->load_timing_target = kNoRegister;
    cpu->pc = 0;
}

void plain_handoff(CPUState* cpu, uint32_t pc) {
    cpu->pc = pc;
    s_handoff_active = 1;
    // The resume PC is set to this boundary for the length of the check only, then put back for
    // the code around it.
    const uint32_t saved = g_dirty_safe_resume_pc;
    g_dirty_safe_resume_pc = pc;
    const uint64_t before = g_irq_deliver_count;
    psx_check_interrupts(cpu);
    g_dirty_safe_resume_pc = saved;
    s_handoff_active = 0;
    // Whether an interrupt was delivered is read from the delivery counter, before against after.
    if (g_irq_deliver_count != before) {
        g_sd_handoff_taken += 1;
        if (g_sd_handoff_first_pc == 0) g_sd_handoff_first_pc = pc;
    }
}

int compiled_irq_handoff(CPUState* cpu, uint32_t pc) {
    // The word before pc decides the path. If it is a branch, pc is its delay slot and execution
    // can't simply resume there; if it can't be read or is no branch, the plain hand-off applies.
    const uint32_t branch_pc = pc - 4;
    uint32_t w = 0;
    if (!memory_peek_instruction_word(branch_pc, &w) || !is_branch(w)) {
        plain_handoff(cpu, pc);
        return 1;
    }
    uint32_t slot = 0;
    const bool jalr_self = op_of(w) == kOpSpecial && (w & 0x3F) == kFnJalr && rd_of(w) == rs_of(w);
    // Slots left alone: delivery in slots is switched off, the slot's word can't be read, the
    // branch is a coprocessor one, which evaluate_branch has no case for, or a JALR links into the
    // register that holds its target.
    if (!g_psx_slice_slot_take || !memory_peek_instruction_word(pc, &slot) || is_cop_branch(w) || jalr_self) {
        g_sd_handoff_slot_skipped += 1;
        return 0;
    }
    uint32_t target = 0;
    int taken = 0;
    evaluate_branch(cpu, branch_pc, w, &target, &taken);
    s_handoff_active = 1;
    const uint64_t before = g_irq_deliver_count;
    const int result = psx_check_interrupts_delay_slot(cpu, pc, target, taken, slot);
    s_handoff_active = 0;
    if (!result || g_irq_deliver_count == before) return result;
    g_sd_handoff_slot_taken += 1;
    // After a delivery the branch gets a boundary, an instruction fetch and a cycle of its own. On
    // MIPS an interrupt in a delay slot returns to the branch, not to the slot.
    cpu_boundary_inner(cpu, branch_pc, psx_get_cycle_count());
    psx_icache_fetch(cpu, branch_pc);
    charge_branch(cpu, w);
    return result;
}

void take_frame_return(CPUState* cpu, uint32_t pc, uint64_t t) {
    SourceGpuModelRecords& m = *source_gpu_records_live();
    SourceGpuClock& c = m.clock;
    psx_devices_service_to_now();
    // A boundary earlier than what the GPU model has already served would mean going back in time,
    // so the run stops.
    if (t < c.service_cycle) source_gpu_fatal("invalid CPU boundary");
    source_gpu_service_to(t);
    source_gpu_command_step(t, kSourceGpuStepFrameReturn);
    // The GPU is due again after 128 cycles or at the end of the phase, whichever comes first: 40
    // cycles to the end give 40, and 500 give 128.
    c.gpu_due = c.service_cycle + std::min<uint64_t>(128, source_gpu_phase_end_cycles());
    source_gpu_command_step(t, kSourceGpuStepDma);
    // Flags and counter are settled before the probes and the state save below, which therefore
    // see the frame as returned and get its new number.
    c.frame_wrapped = 0;
    c.frame_pending = 0;
    c.frame_returns += 1;
    source_gpu_horizon_forget();
    source_gpu_runtime_rederive_returns();
    source_cpu_return_probe(cpu, pc, t, c.frame_returns);
    source_ram_page_probe(c.frame_returns, t);
    tas_stateio_save(cpu, c.frame_returns, t);
    e_survey_frame_return();
    // With a terminal frame set, the only return allowed is the one with that number, and it ends
    // the run normally. Any other is fatal.
    const int terminal = input_route_observer_terminal_frame();
    if (terminal) {
        if ((uint32_t)terminal == c.frame_returns) end_run();
        source_gpu_fatal("terminal observer return does not match declared input endpoint");
    }
    g_psx_device_gen += 1;
    psx_service_at_next_charge();
    g_psx_cycle_fast_limit = 0;
}

// Most boundaries: no latched BLTZ, no frame return, no terminal frame, no
// DMA wait to publish or CPU hold, and the boundary probe done or off. The
// inner boundary then changes nothing.
bool boundary_quiet() {
    // Work added to the inner boundary needs a test here as well, or quiet boundaries will pass it
    // by.
    return !s_latch_valid && !source_gpu_records_live()->clock.frame_pending && !input_route_observer_terminal_frame() &&
           dma_cpu_boundary_quiet() && source_cpu_boundary_probe_idle();
}

void cpu_boundary_inner(CPUState* cpu, uint32_t pc, uint64_t t) {
    for (;;) {
        SourceGpuModelRecords& m = *source_gpu_records_live();
        if (m.clock.frame_pending) take_frame_return(cpu, pc, t);
        const int terminal = input_route_observer_terminal_frame();
        if (terminal) {
            // Both clocks must stand at the terminal frame for a normal end; a mismatch is fatal.
            if ((uint32_t)terminal == m.return_clock.frame_returns && (uint32_t)terminal == m.clock.frame_returns)
                end_run();
            source_gpu_fatal("terminal observer missed its source CPU boundary");
        }
        dma_cpu_read_wait_boundary();
        source_cpu_boundary_probe(cpu, pc, t);
        if (!dma_cpu_source_halted()) return;
        // Held by DMA: one cycle burnt per turn, devices caught up, and a
        // frame request raised meanwhile is taken at this same boundary.
        if (op_of(cpu->read_word(pc)) == kOpCop2) return;
        psx_icache_fetch_miss(cpu, pc);
        // The same absorb rule as in charge_branch, but the cycle is charged unscaled.
        uint8_t& absorb = cpu->read_absorb[cpu->read_absorb_which];
        if (absorb)
            absorb -= 1;
        else
            psx_advance_cycles(1);
        psx_cycles_fold_pending();
        psx_devices_service_to_now();
        // Time has moved on during the hold. A frame return taken on the next turn with the old
        // value could lie before the service cycle, which is fatal.
        t = psx_get_cycle_count();
    }
}

}  // namespace

extern "C" {

void source_gpu_boundary_reset(void) {
    s_latch_valid = 0;
    s_latch_pc = 0;
    s_latch_taken = 0;
    s_handoff_active = 0;
    g_sd_handoff_first_pc = 0;
    g_sd_handoff_taken = g_sd_handoff_slot_taken = g_sd_handoff_slot_skipped = 0;
}

// Nothing due: the boundary then only asks the hand-off, which finds no
// interrupt while the CPU requests none (the interpreter checks that).
int source_gpu_cpu_boundary_idle(void) {
    return boundary_quiet() ? 1 : 0;
}

void source_gpu_cpu_boundary(CPUState* cpu, uint32_t pc, uint64_t cycle) {
    if (g_psx_guest_time_frozen || g_psx_render_pass_active) return;
    if (boundary_quiet()) {
        // Only the hand-off can act; it is asked twice, as the full boundary
        // asks it around the inner one, which has nothing to do here.
        if (!handoff_wanted()) return;
        // When the first question says no, the second alone decides and the boundary is over. When
        // it says yes, control goes on to the full path, which asks again and does the hand-off.
        if (!psx_precise_irq_before_public(cpu, pc)) {
            if (handoff_wanted() && psx_precise_irq_before_public(cpu, pc)) compiled_irq_handoff(cpu, pc);
            return;
        }
    }
    // Remembers whether this outermost boundary began with a latch. One reached inside a hand-off
    // or a delivery must not clear the latch of the boundary around it.
    const bool latch_live = s_latch_valid && !s_handoff_active && !g_psx_irq_delivering;
    if (handoff_wanted() && psx_precise_irq_before_public(cpu, pc)) compiled_irq_handoff(cpu, pc);
    cpu_boundary_inner(cpu, pc, cycle);
    // Asked again because the inner boundary may have advanced time and served devices, which can
    // raise an interrupt.
    if (handoff_wanted() && psx_precise_irq_before_public(cpu, pc)) compiled_irq_handoff(cpu, pc);
    // A latch that no branch used ends with its boundary.
    if (latch_live) s_latch_valid = 0;
}

uint32_t source_gpu_runtime_latch_bltz(uint32_t pc, uint32_t taken) {
    g_psx_device_epoch++;  // the boundary has something due again
    // Replaces an earlier latch, if any. The outcome is stored and returned as 0 or 1, whatever
    // nonzero value came in.
    s_latch_valid = 1;
    s_latch_pc = pc;
    s_latch_taken = taken ? 1 : 0;
    return (uint32_t)s_latch_taken;
}

// How many cycles may run before the next boundary matters: 0 if a frame return is waiting,
// 0xFFFFFFFF if the model is off, and 1 if the deadline has already passed.
uint32_t source_gpu_runtime_cycles_to_slice_deadline(void) {
    if (!g_source_gpu_runtime_enabled) return 0xFFFFFFFFu;
    const SourceGpuClock& c = source_gpu_records_live()->clock;
    if (c.frame_pending) return 0;
    const uint64_t boundary = c.service_cycle + source_gpu_phase_end_cycles();
    uint64_t deadline = boundary;
    // While nothing is moving by DMA and none of the hand-off lines is enabled, only the phase end
    // counts. With service cycle 1000, 500 cycles to the phase end, GPU due at 1128, DMA due at
    // 1300 and the time at 1050, a quiet machine gets 450 cycles and a busy one 78.
    const bool quiet = !dma_source_transfer_active() && dma_channels_busy_mask() == 0 && !dma_cpu_source_halted() &&
                       !(i_mask & kIrqHandoffLines);
    if (!quiet) deadline = std::min({boundary, c.gpu_due, c.dma_due});
    const uint64_t t = psx_get_cycle_count();
    if (deadline <= t) return 1;
    return (uint32_t)std::min<uint64_t>(deadline - t, 0xFFFFFFFFu);
}

}  // extern "C"
