// The interpreter's coprocessor instructions: COP0's moves and RFE, the
// GTE's register moves and commands.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

namespace interp {

// Each returns kInterpContinue, or kInterpTransfer when control moved (an
// interrupt taken after an MTC0, an unsupported word noted).
int exec_cop0(CPUState* cpu, uint32_t pc, uint32_t insn);
int exec_cop2(CPUState* cpu, uint32_t pc, uint32_t insn);

}  // namespace interp
