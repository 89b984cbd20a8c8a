// Synchronous guest exceptions met by native code and the interpreter:
// SYSCALL, BREAK, overflow, unaligned access and jump targets without code.
// Each finishes the operation in the host, enters the guest's own vector, or
// stops the run with a written crash note.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kBailLedgerSlots = 1024, kBailProbes = 16 };

int psx_syscall(CPUState* cpu);
[[noreturn]] void psx_break(CPUState* cpu, uint32_t code, uint32_t pc);
[[noreturn]] void psx_arith_overflow(CPUState* cpu);
void psx_unaligned_access(CPUState* cpu, uint32_t address, uint32_t pc);
void psx_unknown_dispatch(CPUState* cpu, uint32_t target, uint32_t physical);
int psx_game_break(CPUState* cpu, uint32_t code, uint32_t pc, int no_vector);
int psx_break_enter_guest_vector(CPUState* cpu, uint32_t pc);
void psx_break_guest_vector_stats(uint32_t out[3]);
// Writes "psx_crash.txt" (message and newline), then the fatal halt.
[[noreturn]] void trap_crash(const char* message);
void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp, uint32_t* guest_sp,
                         uint64_t* count, uint32_t* distinct);
// Count of the ledger slot (test support and diagnostics).
uint64_t psx_bail_ledger_slot_count(uint32_t slot);
void psx_ra_tripwire(CPUState* cpu, uint32_t previous_ra, uint32_t pc, uint32_t site);
uint32_t traps_parity_rw(CPUState* cpu, uint32_t address);
int psx_guest_syscalls_active(void);
// Builds the misaligned-target report into out (capacity bytes); returns its length.
uint32_t traps_misaligned_report(CPUState* cpu, uint32_t target, uint32_t physical, char* out,
                                 uint32_t capacity);
void traps_reset_for_tests(void);

#ifdef __cplusplus
}
#endif
