// The interpreter's coprocessor instructions, out of the per-instruction
// chain: COP0's moves with the interrupt check after them and RFE, the GTE's
// register moves (with their stalls and precision hook) and commands.
#include "runtime/execution/interp_cop.h"

#include "runtime/execution/interp_internal.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/interrupts.h"
#include "runtime/machine/cpu_timing.h"
#include "runtime/machine/gte/gte.h"
#include "runtime/machine/gte/pgxp_hooks.h"

namespace interp {

// Runs the moves between general registers and COP0 or the GTE, RFE and GTE commands, choosing the
// form by the rs field. A write to SR or Cause that leaves an enabled software interrupt pending
// is followed at once by an interrupt check, and the CPU's pc then tells whether control moved.
// GTE moves wait for the unit before touching its registers.
int exec_cop0(CPUState* cpu, uint32_t pc, uint32_t insn) {
    uint32_t rs = rs_of(insn), rt = rt_of(insn), rd = rd_of(insn);
    if (rs == 0 || rs == 2) {
        set_reg(cpu, rt, cpu->cop0[rd]);
        cpu->load_timing_target = (uint8_t)rt;
        cpu->load_timing_absorb = 0;
        return kInterpContinue;
    }
    if (rs == 4 || rs == 6) {
        uint32_t v = cpu->gpr[rt];
        // Only the two software interrupt bits of Cause are writable: with Cause 0x400, writing
        // 0xFFFFFFFF gives 0x700.
        if (rd == kCop0Cause) {
            cpu->cop0[rd] = (cpu->cop0[rd] & ~0x300u) | (v & 0x300u);
        } else {
            cpu->cop0[rd] = v;
        }
        if (rd != kCop0Sr && rd != kCop0Cause) return kInterpContinue;
        uint32_t sr = cpu->cop0[kCop0Sr];
        if (!((cpu->cop0[kCop0Cause] & sr & 0x300u) && (sr & kSrIec))) return kInterpContinue;
        // The move has finished, so an interrupt taken here must resume at the next instruction;
        // resuming at pc would run the move again.
        cpu->pc = pc + 4;
        g_dirty_safe_resume_pc = pc + 4;
        psx_check_interrupts(cpu);
        g_dirty_safe_resume_pc = 0;
        return cpu->pc != pc + 4 ? kInterpTransfer : kInterpContinue;
    }
    if (rs == 16 && fn_of(insn) == 16) {
        uint32_t sr = cpu->cop0[kCop0Sr];
        // Bits 2 to 5 drop into bits 0 to 3 while bits 4 and 5 stay: low bits 0x2D become 0x2B.
        cpu->cop0[kCop0Sr] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        psx_rfe_mark_escape();
        return kInterpContinue;
    }
    return unsupported("COP0 op", insn, pc);
}

int exec_cop2(CPUState* cpu, uint32_t pc, uint32_t insn) {
    uint32_t rs = rs_of(insn), rt = rt_of(insn), rd = rd_of(insn);
    if (rs & 0x10) {
        gte_execute(cpu, insn & 0x1FFFFFFu);
        return kInterpContinue;
    }
    uint32_t v = 0;
    switch (rs) {
        case 0:
            psx_gte_read(cpu, rt);  // the wait becomes the register's load latency
            v = gte_read_data(cpu, rd);
            set_reg(cpu, rt, v);
            break;
        case 2:
            psx_gte_read(cpu, rt);
            v = gte_read_ctrl(cpu, rd);
            set_reg(cpu, rt, v);
            break;
        case 4:
            psx_gte_stall(cpu);
            v = cpu->gpr[rt];
            gte_write_data(cpu, rd, v);
            break;
        case 6:
            psx_gte_stall(cpu);
            v = cpu->gpr[rt];
            gte_write_ctrl(cpu, rd, v);
            break;
        default:
            return unsupported("COP2 op", insn, pc);
    }
    // A register move has no memory address, so the hook gets 0.
    pgxp_cop2(cpu, insn, v, 0);
    return kInterpContinue;
}

}  // namespace interp
