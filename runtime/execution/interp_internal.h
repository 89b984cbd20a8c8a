// Shared between the interpreter's files: field decoding, the load-use
// scoreboard step and the guest exceptions the executor raises.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"
#include "runtime/machine/clock.h"

namespace interp {

constexpr uint32_t kOpSpecial = 0, kOpRegimm = 1, kOpJ = 2, kOpJal = 3, kOpBeq = 4, kOpBne = 5, kOpBlez = 6,
                   kOpBgtz = 7, kOpAddi = 8, kOpAddiu = 9, kOpSlti = 10, kOpSltiu = 11, kOpAndi = 12,
                   kOpOri = 13, kOpXori = 14, kOpLui = 15, kOpCop0 = 16, kOpCop2 = 18, kOpLb = 32, kOpLh = 33,
                   kOpLwl = 34, kOpLw = 35, kOpLbu = 36, kOpLhu = 37, kOpLwr = 38, kOpSb = 40, kOpSh = 41,
                   kOpSwl = 42, kOpSw = 43, kOpSwr = 46, kOpLwc2 = 50, kOpSwc2 = 58;
constexpr uint32_t kFnSll = 0, kFnSrl = 2, kFnSra = 3, kFnSllv = 4, kFnSrlv = 6, kFnSrav = 7, kFnJr = 8,
                   kFnJalr = 9, kFnSyscall = 12, kFnBreak = 13, kFnMfhi = 16, kFnMthi = 17, kFnMflo = 18,
                   kFnMtlo = 19, kFnMult = 24, kFnMultu = 25, kFnDiv = 26, kFnDivu = 27, kFnAdd = 32,
                   kFnAddu = 33, kFnSub = 34, kFnSubu = 35, kFnAnd = 36, kFnOr = 37, kFnXor = 38, kFnNor = 39,
                   kFnSlt = 42, kFnSltu = 43;
constexpr uint32_t kRa = 31;
constexpr uint32_t kSrIec = 1u << 0;
constexpr uint32_t kSrBev = 1u << 22;
constexpr uint32_t kSrCop2Usable = 1u << 30;
constexpr uint32_t kCauseBd = 1u << 31;
constexpr uint32_t kExcAdEL = 4, kExcAdES = 5;
constexpr uint32_t kVectorRam = 0x80000080u, kVectorRom = 0xBFC00180u;
constexpr uint32_t kNoTimingTarget = 32;

inline uint32_t op_of(uint32_t i) {
    return i >> 26;
}
inline uint32_t rs_of(uint32_t i) {
    return (i >> 21) & 31;
}
inline uint32_t rt_of(uint32_t i) {
    return (i >> 16) & 31;
}
inline uint32_t rd_of(uint32_t i) {
    return (i >> 11) & 31;
}
inline uint32_t sa_of(uint32_t i) {
    return (i >> 6) & 31;
}
inline uint32_t fn_of(uint32_t i) {
    return i & 63;
}
inline uint32_t imm_u(uint32_t i) {
    return i & 0xFFFF;
}
inline uint32_t imm_s(uint32_t i) {
    return (uint32_t)(int32_t)(int16_t)(i & 0xFFFF);
}

// Load-use model of every non-load instruction (scoreboard step a-d).
void load_use_step(CPUState* cpu, uint32_t insn, bool clear_touched);
// Cycle-faithful mode's step for COP2 instructions (no touched-register clear).
void load_use_step_faithful_cop2(CPUState* cpu, uint32_t insn);
// Sub-step a: the instruction's cycle, absorbed by a load's latency or charged.
// During a load/store replay the clock keeps a charge only inside an active
// cycle replay (the shadow diff's native run, whose interpreted callees
// count towards it); otherwise it drops it.
inline void charge_instruction_cycle(CPUState* cpu) {
    uint8_t& slot = cpu->read_absorb[cpu->read_absorb_which & 0x3F];
    if (slot > 0) {
        slot--;
    } else {
        psx_cyc_charge(1);
    }
}
// Retires the load in flight into the scoreboard.
void retire_timing_target(CPUState* cpu);
// Address error: exception entry at the vector; always kInterpTransfer.
int raise_address_error(CPUState* cpu, uint32_t pc, uint32_t address, uint32_t code);
// Set when the instruction in a delay slot moved control itself (exception,
// system call): the branch must then not overwrite the CPU pc.
extern bool g_slot_took_control;

int exec_instruction(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc_out, uint32_t fetched);

}  // namespace interp
