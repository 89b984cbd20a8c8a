// The game's translated code linked into the program: the generated table
// of function entries (psx_game_dispatch_table, written beside the game's
// translated functions by the code generator's `generate`) as the BIOS back
// end's dispatch loop consults it. A program built without generated game
// code has no table, and every lookup misses.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// One row of the generated table: a function's entry as translated.
typedef struct PsxGameCodeEntry {
    uint32_t address;
    void (*run)(CPUState* cpu);
} PsxGameCodeEntry;

// Runs the translated function entered at pc when the table has one, the
// loaded program is the one it was translated from, and the text is still
// what RAM holds there (dirty_ram_text_native_ok); then 1 with cpu->pc the
// next PC. 0 leaves the CPU as it was: the caller goes on to the
// interpreter. A function whose text the program changed has its page marked
// as code for the interpreter first; any address of the program's text the
// table has no entry for has its page lent to the interpreter
// (dirty_ram_lend_page).
int psx_game_code_dispatch(CPUState* cpu, uint32_t pc);
// 1 when the linked table has an entry at pc for the program in RAM (the
// dispatch would run it natively unless its text changed): where the
// interpreter running a lent page of the text gives control back.
int psx_game_code_takes(uint32_t pc);
// Functions in the linked table (0 without generated game code).
uint32_t psx_game_code_count(void);
// Native runs started by psx_game_code_dispatch.
uint64_t psx_game_code_runs(void);
// Test support: use `table` (with its program's {load address, text bytes,
// CRC-32}, or null for no check) instead of the linked one (null: back to it).
void psx_game_code_set_table(const PsxGameCodeEntry* table, uint32_t count, void (*init)(void* const*),
                             const uint32_t* source);

#ifdef __cplusplus
}
#endif
