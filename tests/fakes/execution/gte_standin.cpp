// Stand-in geometry coprocessor and precision hooks for the execution tests:
// COP2 moves reach a plain register file, a command only takes its time,
// precision hooks do nothing.
#include <stdint.h>

#include "runtime/include/cpu_state.h"
#include "runtime/machine/cpu_timing.h"

extern "C" {

// A command keeps the unit busy for its real latency, so the waits of the
// moves and loads after it run in both engines.
void gte_execute(CPUState* cpu, uint32_t command) {
    cpu->gte_ctrl[31] = command;
    psx_gte_set(cpu, psx_gte_cmd_latency(command));
}
uint32_t gte_read_data(CPUState* cpu, uint32_t reg) {
    return cpu->gte_data[reg & 31];
}
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg) {
    return cpu->gte_ctrl[reg & 31];
}
void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value) {
    cpu->gte_data[reg & 31] = value;
}
void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value) {
    cpu->gte_ctrl[reg & 31] = value;
}
void psx_pgxp_load(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_store(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_alu(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_muldiv(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_cop2(CPUState*, uint32_t, uint32_t, uint32_t) {}
void pgxp_store_gte_reg(uint32_t, uint32_t) {}

}  // extern "C"
