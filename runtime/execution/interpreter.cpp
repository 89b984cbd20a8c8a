#include "runtime/execution/interpreter.h"

#include <string.h>

#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interp_internal.h"
#include "runtime/execution/precise/interp_probes.h"
#include "runtime/execution/precise/precise_slice.h"
#include "runtime/execution/scheduler.h"
#include "runtime/execution/traps.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"

using namespace interp;

extern "C" {

int g_unsupported_seen = 0;
const char* g_unsupported_reason = "";
uint32_t g_unsupported_insn = 0;
uint32_t g_unsupported_pc = 0;
uint64_t g_dirty_ram_aborts = 0;
uint64_t g_dirty_ram_insns_run = 0;
uint32_t g_dirty_ram_exec_pc_bitmap[kExecPcBitmapWords];
uint32_t g_dirty_ram_exec_page_bitmap[kExecPageBitmapWords];
InterpDelaySlot cop0_slot = {0, 0, 0, 0};
uint32_t g_dirty_safe_resume_pc = 0;
uint64_t g_slice_irq_taken = 0;
int g_interp_boundary_in_progress = 0;
uint32_t g_precise_mode = 0;

}  // extern "C"

namespace interp {

bool g_slot_took_control = false;

namespace {

// Register roles of the load-use model: bit 0 rs, bit 1 rt, bit 2 rd, bit 3 r31.
constexpr uint8_t kRs = 1, kRt = 2, kRd = 4, kR31 = 8;

constexpr auto kSpecialRoles = [] {
    struct Table {
        uint8_t v[64] = {};
    } t;
    t.v[kFnSll] = t.v[kFnSrl] = t.v[kFnSra] = kRt | kRd;
    t.v[kFnSllv] = t.v[kFnSrlv] = t.v[kFnSrav] = kRs | kRt | kRd;
    t.v[kFnJr] = t.v[kFnJalr] = kRs | kRd;
    t.v[kFnMfhi] = t.v[kFnMflo] = kRd;
    t.v[kFnMthi] = t.v[kFnMtlo] = kRs;
    for (uint32_t f = kFnMult; f <= kFnDivu; f++) t.v[f] = kRs | kRt;
    for (uint32_t f = kFnAdd; f <= kFnNor; f++) t.v[f] = kRs | kRt | kRd;
    t.v[kFnSlt] = t.v[kFnSltu] = kRs | kRt | kRd;
    return t;
}();

constexpr auto kPrimaryRoles = [] {
    struct Table {
        uint8_t v[64] = {};
    } t;
    t.v[kOpRegimm] = kRs;
    t.v[kOpJal] = kR31;
    t.v[kOpBeq] = t.v[kOpBne] = kRs | kRt;
    t.v[kOpBlez] = t.v[kOpBgtz] = kRs;
    for (uint32_t o = kOpAddi; o <= kOpXori; o++) t.v[o] = kRs | kRt;
    t.v[kOpLui] = kRt;
    for (uint32_t o = kOpLb; o <= kOpLwr; o++) t.v[o] = kRs;
    t.v[kOpSb] = t.v[kOpSh] = t.v[kOpSwl] = t.v[kOpSw] = t.v[kOpSwr] = kRs | kRt;
    return t;
}();

uint32_t touched_mask(uint32_t insn) {
    uint32_t op = op_of(insn);
    uint8_t roles = op == kOpSpecial ? kSpecialRoles.v[fn_of(insn)] : kPrimaryRoles.v[op];
    uint32_t mask = 0;
    if (roles & kRs) mask |= 1u << rs_of(insn);
    if (roles & kRt) mask |= 1u << rt_of(insn);
    if (roles & kRd) mask |= 1u << rd_of(insn);
    if (roles & kR31) mask |= 1u << kRa;
    if (op == kOpRegimm && (rt_of(insn) == 16 || rt_of(insn) == 17)) mask |= 1u << kRa;
    return mask & ~1u;
}

bool is_load(uint32_t op) {
    return op >= kOpLb && op <= kOpLwr;
}

bool in_bios_rom(uint32_t pc) {
    uint32_t p = pc & 0x1FFFFFFFu;
    return p >= 0x1FC00000u && p < 0x1FC80000u;
}

// The destination an instruction writes when it is not a delayed-write
// instruction; 0 when none. ADD/ADDI/JALR only write when they complete.
uint32_t plain_destination(const CPUState* cpu, uint32_t insn) {
    uint32_t op = op_of(insn);
    if (op == kOpSpecial) {
        uint32_t fn = fn_of(insn);
        uint32_t a = cpu->gpr[rs_of(insn)], b = cpu->gpr[rt_of(insn)];
        switch (fn) {
            case kFnSll:
            case kFnSrl:
            case kFnSra:
            case kFnSllv:
            case kFnSrlv:
            case kFnSrav:
            case kFnMfhi:
            case kFnMflo:
            case kFnAddu:
            case kFnSubu:
            case kFnAnd:
            case kFnOr:
            case kFnXor:
            case kFnNor:
            case kFnSlt:
            case kFnSltu:
                return rd_of(insn);
            case kFnAdd: {
                uint32_t r = a + b;
                return ((~(a ^ b) & (a ^ r)) >> 31) ? 0 : rd_of(insn);
            }
            case kFnSub: {
                uint32_t r = a - b;
                return (((a ^ b) & (a ^ r)) >> 31) ? 0 : rd_of(insn);
            }
            case kFnJalr:
                return (a & 3) ? 0 : rd_of(insn);
            default:
                return 0;
        }
    }
    if (op == kOpAddi) {
        uint32_t a = cpu->gpr[rs_of(insn)], b = imm_s(insn), r = a + b;
        return ((~(a ^ b) & (a ^ r)) >> 31) ? 0 : rt_of(insn);
    }
    if (op >= kOpAddiu && op <= kOpLui) return rt_of(insn);
    if (op == kOpJal) return kRa;
    if (op == kOpRegimm && (rt_of(insn) == 16 || rt_of(insn) == 17)) return kRa;
    return 0;
}

// Loads, MFC0 of a readable register and MFC2/CFC2 with COP2 usable reach
// their register one instruction late.
bool is_delayed_write(const CPUState* cpu, uint32_t insn) {
    uint32_t op = op_of(insn);
    if (rt_of(insn) == 0) return false;
    if (is_load(op)) return true;
    if (op == kOpCop0 && rs_of(insn) == 0) {
        uint32_t rd = rd_of(insn);
        return rd == 3 || (rd >= 5 && rd <= 9) || (rd >= 11 && rd <= 15);
    }
    if (op == kOpCop2 && (rs_of(insn) == 0 || rs_of(insn) == 2))
        return (cpu->cop0[kCop0Sr] & kSrCop2Usable) != 0;
    return false;
}

int run_delayed_write(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc_out, uint32_t fetched) {
    uint32_t rt = rt_of(insn);
    uint32_t before = cpu->gpr[rt];
    int r = exec_one_fetched_inner(cpu, pc, insn, next_pc_out, fetched);
    if (r != kInterpContinue) return r;
    uint32_t value = cpu->gpr[rt];
    cpu->gpr[rt] = before;
    if (cpu->load_delay_reg && cpu->load_delay_reg != rt) {
        cpu->gpr[cpu->load_delay_reg] = cpu->load_delay_value;
        cpu->gpr[0] = 0;
    }
    cpu->load_delay_reg = rt;
    cpu->load_delay_value = value;
    cpu->load_delay_pending = 0;
    return kInterpContinue;
}

// Cycle-faithful mode only: the step boundary and the precise interrupt test
// come before the instruction.
int precise_boundary(CPUState* cpu, uint32_t pc, uint32_t insn, int in_slot, uint32_t target, int taken) {
    dirty_ram_checkpoint_enter(pc, in_slot ? 1 : 0, target, taken ? 1 : 0);
    g_interp_boundary_in_progress = 1;
    psx_cpu_step_boundary_fn(cpu, pc);
    g_interp_boundary_in_progress = 0;
    dirty_ram_checkpoint_leave();
    const int deliverable = op_of(insn) != kOpCop2 && precise_irq_deliverable(cpu);
    sd_watch(in_slot ? "exec_ctx_slot" : "exec_ctx", cpu, pc, deliverable);
    if (!deliverable) return 0;
    if (!in_slot) {
        if (in_bios_rom(pc) && !psx_is_dispatchable(pc)) return 0;
        uint64_t before = psx_irq_delivery_count();
        cpu->pc = pc;
        uint32_t saved = g_dirty_safe_resume_pc;
        g_dirty_safe_resume_pc = pc;
        psx_check_interrupts(cpu);
        g_dirty_safe_resume_pc = saved;
        if (cpu->pc == 0) cpu->pc = pc;
        const int delivered = psx_irq_delivery_count() != before;
        precise_note_boundary_check(pc, delivered);
        if (!delivered) return 0;
        g_slice_irq_taken++;
        return 1;
    }
    uint32_t branch = pc - 4;
    if (in_bios_rom(branch) && !psx_is_dispatchable(branch)) return 0;
    const int delivered = psx_check_interrupts_delay_slot(cpu, pc, target, taken, insn);
    precise_note_boundary_check(pc, delivered);
    if (!delivered) return 0;
    g_slice_irq_taken++;
    return 1;
}

int s_icache_on = -1;

}  // namespace

void retire_timing_target(CPUState* cpu) {
    uint32_t t = cpu->load_timing_target;
    cpu->read_absorb[t & 0x3F] = (uint8_t)cpu->load_timing_absorb;
    cpu->read_fudge = (uint8_t)t;
    cpu->read_absorb_which |= (uint8_t)(t & 31);
    cpu->load_timing_target = kNoTimingTarget;
}

void load_use_step(CPUState* cpu, uint32_t insn, bool clear_touched) {
    charge_instruction_cycle(cpu);
    if (clear_touched) {
        uint32_t mask = touched_mask(insn);
        while (mask) {
            cpu->read_absorb[__builtin_ctz(mask)] = 0;
            mask &= mask - 1;
        }
    }
    retire_timing_target(cpu);
}

void load_use_step_faithful_cop2(CPUState* cpu, uint32_t insn) {
    uint32_t rs = rs_of(insn), rt = rt_of(insn);
    bool to_cpu = (rs == 0 || rs == 2) && (cpu->cop0[kCop0Sr] & kSrCop2Usable);
    if (!to_cpu || cpu->load_timing_target != rt) {
        load_use_step(cpu, insn, false);
        return;
    }
    // The move overwrites the register a load in flight is filling: that
    // load's latency is retired on the no-register slot, as a second load to
    // the same register retires it.
    charge_instruction_cycle(cpu);
    cpu->read_absorb[0] = (uint8_t)cpu->load_timing_absorb;
    cpu->read_fudge = 0;
    cpu->load_timing_target = kNoTimingTarget;
}

int raise_address_error(CPUState* cpu, uint32_t pc, uint32_t address, uint32_t code) {
    interp_commit_pending_load(cpu);
    uint32_t sr = cpu->cop0[kCop0Sr];
    uint32_t cause = (cpu->cop0[kCop0Cause] & 0x7FFFFF83u) | code << 2;
    uint32_t epc = pc;
    // A fault in a delay slot restarts at the branch: EPC names the branch and
    // BD says so, as the R3000A reports it.
    if (cop0_slot.active && cop0_slot.slot_pc == pc) {
        epc = pc - 4;
        cause |= kCauseBd;
        g_slot_took_control = true;
    }
    cpu->cop0[kCop0BadVaddr] = address;
    cpu->cop0[kCop0Epc] = epc;
    cpu->cop0[kCop0Sr] = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);
    cpu->cop0[kCop0Cause] = cause;
    cpu->pc = (sr & kSrBev) ? kVectorRom : kVectorRam;
    return kInterpTransfer;
}

}  // namespace interp

extern "C" {

void interp_commit_pending_load(CPUState* cpu) {
    if (cpu->load_delay_reg) cpu->gpr[cpu->load_delay_reg] = cpu->load_delay_value;
    cpu->gpr[0] = 0;
    cpu->load_delay_reg = 0;
    cpu->load_delay_pending = 0;
}

void interp_note_unsupported(const char* reason, uint32_t insn, uint32_t pc) {
    g_dirty_ram_aborts++;
    g_unsupported_seen = 1;
    g_unsupported_reason = reason;
    g_unsupported_insn = insn;
    g_unsupported_pc = pc;
}

int exec_one_fetched_context(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc_out,
                             int in_delay_slot, uint32_t branch_target, int branch_taken) {
    if (source_gpu_runtime_active() &&
        precise_boundary(cpu, pc, insn, in_delay_slot, branch_target, branch_taken))
        return kInterpTransfer;
    if (cpu->load_delay_reg) {
        if (cpu->load_delay_pending == 0) {
            cpu->load_delay_pending = 1;
        } else {
            cpu->gpr[cpu->load_delay_reg] = cpu->load_delay_value;
            cpu->gpr[0] = 0;
            cpu->load_delay_reg = 0;
            cpu->load_delay_pending = 0;
        }
    }
    const uint32_t fetched = insn;
    if (g_psx_mod_instruction_hooks) psx_mod_instruction(cpu, pc, insn);
    if (g_psx_mod_immediate_live) insn = psx_mod_immediate_patch(pc, insn);
    if (is_delayed_write(cpu, insn)) return run_delayed_write(cpu, pc, insn, next_pc_out, fetched);
    uint32_t dest = plain_destination(cpu, insn);
    if (dest && dest == cpu->load_delay_reg) {
        cpu->load_delay_reg = 0;
        cpu->load_delay_pending = 0;
    }
    return exec_one_fetched_inner(cpu, pc, insn, next_pc_out, fetched);
}

int exec_one_fetched_inner(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc_out,
                           uint32_t fetched) {
    uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys < g_psx_ram_size && (pc & 3) == 0) {
        uint32_t w = phys >> 2;
        g_dirty_ram_exec_pc_bitmap[w >> 5] |= 1u << (w & 31);
        uint32_t page = phys >> 12;
        g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31);
    }
    *next_pc_out = pc + 4;
    if (!source_gpu_runtime_active() && g_psx_cpu_step_boundary_callback) psx_cpu_step_boundary_fn(cpu, pc);
    if (g_input_instruction_histogram_active) input_instruction_histogram_sample(pc);
    if (!g_ls_replay_active) {
        if (s_icache_on < 0) s_icache_on = psx_icache_enabled();
        if (s_icache_on && g_psx_icache_tv[(pc >> 2) & 0x3FF] != pc) psx_icache_fetch_miss(cpu, pc);
    }
    return exec_instruction(cpu, pc, insn, next_pc_out, fetched);
}

int exec_delay_slot(CPUState* cpu, uint32_t slot_pc, uint32_t branch_target, int taken) {
    uint32_t word = 0;
    uint32_t phys = slot_pc & 0x1FFFFFFFu;
    if (phys < 0x00800000u) {
        word = psx_le_load(memory_get_ram_ptr() + (phys & g_psx_ram_mask), 4);
    } else {
        memory_peek_instruction_word(slot_pc, &word);
    }
    if (source_gpu_runtime_active() && psx_icache_enabled() && slot_pc <= 0x9FFFFFFFu) {
        uint32_t i = (slot_pc >> 2) & 0x3FF;
        if (g_psx_icache_tv[i] == slot_pc && g_psx_icache_held[i]) word = g_psx_icache_data[i];
    }
    uint32_t op = op_of(word);
    bool transfer = (op >= kOpRegimm && op <= kOpBgtz) ||
                    (op == kOpSpecial && (fn_of(word) == kFnJr || fn_of(word) == kFnJalr));
    if (transfer) {
        interp_note_unsupported("control-transfer in delay slot", word, slot_pc);
        return 0;
    }
    uint64_t irq_before = g_slice_irq_taken;
    cop0_slot = {slot_pc, branch_target, (uint32_t)taken, 1};
    g_slot_took_control = false;
    uint32_t scratch = 0;
    exec_one_fetched_context(cpu, slot_pc, word, &scratch, 1, branch_target, taken);
    g_dirty_ram_insns_run++;
    cop0_slot.active = 0;
    bool took = g_slot_took_control;
    g_slot_took_control = false;
    return (g_slice_irq_taken != irq_before || took) ? 1 : 0;
}

int dirty_ram_word_looks_decodable(uint32_t word) {
    uint32_t op = op_of(word);
    if (op == kOpSpecial) {
        static constexpr uint64_t kFns = (1ull << 0) | (1ull << 2) | (1ull << 3) | (1ull << 4) | (1ull << 6) |
                                         (1ull << 7) | (1ull << 8) | (1ull << 9) | (1ull << 12) |
                                         (1ull << 13) | (0xFull << 16) | (0xFull << 24) | (0xFFull << 32) |
                                         (1ull << 42) | (1ull << 43);
        return (kFns >> fn_of(word)) & 1;
    }
    if (op == kOpRegimm) {
        uint32_t rt = rt_of(word);
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    static constexpr uint64_t kOps = (0x7FFFull << 2) | (1ull << 18) | (0x7Full << 32) | (0xFull << 40) |
                                     (1ull << 46) | (1ull << 48) | (1ull << 50) | (1ull << 56) | (1ull << 58);
    return (kOps >> op) & 1;
}

void dirty_ram_exec_forget_page(uint32_t page) {
    if (page >= kExecPageBitmapWords * 32) return;
    g_dirty_ram_exec_page_bitmap[page >> 5] &= ~(1u << (page & 31));
    memset(&g_dirty_ram_exec_pc_bitmap[page * 32], 0, 32 * sizeof(uint32_t));
}

void dirty_ram_exec_bitmaps_reset(void) {
    memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof(g_dirty_ram_exec_pc_bitmap));
    memset(g_dirty_ram_exec_page_bitmap, 0, sizeof(g_dirty_ram_exec_page_bitmap));
}

int interp_init(void) {
    return 0;
}
int interp_step(void) {
    return 0;
}
int interp_run(void) {
    return 0;
}
int interp_hit_breakpoint(void) {
    return 0;
}
int interp_break_add(uint32_t) {
    return -1;
}
int interp_break_remove(uint32_t) {
    return 0;
}
void interp_break_clear_all(void) {}
void interp_trace_enable(int) {}
int interp_trace_count(void) {
    return 0;
}
int interp_trace_get(int) {
    return 0;
}

}  // extern "C"
