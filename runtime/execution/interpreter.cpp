// The interpreter's shared state, its exception entry and the bookkeeping
// around it; the per-instruction chain itself is in interp_exec.cpp.
#include "runtime/execution/interpreter.h"

#include <string.h>

#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interp_internal.h"
#include "runtime/execution/traps.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/memory_access.h"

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
uint64_t g_dirty_ram_exec_clears = 1;
InterpDelaySlot cop0_slot = {0, 0, 0, 0};
uint32_t g_dirty_safe_resume_pc = 0;
uint64_t g_slice_irq_taken = 0;
int g_interp_boundary_in_progress = 0;
uint32_t g_precise_mode = 0;

}  // extern "C"

namespace interp {

// Set when a fault in a delay slot has already pointed the CPU pc at the exception vector, so the
// branch target must not overwrite it.
bool g_slot_took_control = false;


// The special path needs a move from the GTE to the CPU (rs 0 is MFC2, rs 2 is CFC2), coprocessor
// 2 enabled in SR, and a load in flight to the same register. Any other case takes the ordinary
// step.
void load_use_step_faithful_cop2(CPUState* cpu, uint32_t insn) {
    uint32_t rs = rs_of(insn), rt = rt_of(insn);
    bool to_cpu = (rs == 0 || rs == 2) && (cpu->cop0[kCop0Sr] & kSrCop2Usable);
    if (!to_cpu || cpu->load_timing_target != rt) {
        load_use_step(cpu, nullptr);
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

// The waiting load is committed first, so the handler sees the register as the program would. The
// result tells the caller to go on at cpu->pc, which now holds the vector.
int raise_address_error(CPUState* cpu, uint32_t pc, uint32_t address, uint32_t code) {
    interp_commit_pending_load(cpu);
    uint32_t sr = cpu->cop0[kCop0Sr];
    // The mask clears BD (bit 31) and the exception code (bits 2 to 6) and keeps the rest; code 4
    // is stored as 0x10.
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
    // Pushes the three-level mode stack in the low six bits: 0x01 becomes 0x04, so interrupts are
    // off and the old enable bit waits for the RFE.
    cpu->cop0[kCop0Sr] = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);
    cpu->cop0[kCop0Cause] = cause;
    cpu->pc = (sr & kSrBev) ? kVectorRom : kVectorRam;
    return kInterpTransfer;
}

}  // namespace interp

extern "C" {

void interp_commit_pending_load(CPUState* cpu) {
    // Register 0 doubles as the mark for no load waiting, so it is not a valid target here.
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

// Each bit of the two masks stands for one function code or opcode. A zero word passes as SLL
// (NOP), so cleared memory counts as decodable.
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
    // Opcodes 0 and 1 are absent because they were settled above. ADDIU is 9, within the run 2 to
    // 16, so it passes; COP1 is 17, between that run and the single bit 18, so it fails.
    static constexpr uint64_t kOps = (0x7FFFull << 2) | (1ull << 18) | (0x7Full << 32) | (0xFull << 40) |
                                     (1ull << 46) | (1ull << 48) | (1ull << 50) | (1ull << 56) | (1ull << 58);
    return (kOps >> op) & 1;
}

// One page is 4 KB, or 1024 words, which take 32 words of the pc bitmap: page 5 owns indices 160
// to 191. A page beyond the bitmaps is ignored and does not count as a clear.
void dirty_ram_exec_forget_page(uint32_t page) {
    if (page >= kExecPageBitmapWords * 32) return;
    g_dirty_ram_exec_page_bitmap[page >> 5] &= ~(1u << (page & 31));
    memory_store_map_refresh_page(page);
    memset(&g_dirty_ram_exec_pc_bitmap[page * 32], 0, 32 * sizeof(uint32_t));
    g_dirty_ram_exec_clears++;
}

void dirty_ram_exec_bitmaps_reset(void) {
    memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof(g_dirty_ram_exec_pc_bitmap));
    memset(g_dirty_ram_exec_page_bitmap, 0, sizeof(g_dirty_ram_exec_page_bitmap));
    memory_store_map_refresh();
    g_dirty_ram_exec_clears++;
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
// Reports -1 where the other stubs with a result return 0, since no breakpoint is created.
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
