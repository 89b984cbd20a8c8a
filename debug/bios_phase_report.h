// One line at the game's entry point (or at exit without it) saying how much
// boot code the interpreter ran, and where: kernel, BIOS shell, the area
// behind the shell, or elsewhere.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/execution/dirty_dispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kBiosPhasePlaces = 4 };  // kernel, shell, shell_tail, other

typedef struct BiosPhaseCounts {
    uint64_t hits[kBiosPhasePlaces];
    int32_t entries[kBiosPhasePlaces];
    uint32_t lowest[kBiosPhasePlaces];
    uint32_t highest[kBiosPhasePlaces];
} BiosPhaseCounts;

// Hooks the game-entry latch and registers the exit line; once per process.
int bios_phase_report_install(void);
void bios_phase_on_game_entry(void);
void bios_phase_on_exit(void);

// Tools: count a per-address table, place a physical address, format a line
// (the short form when `c` is null; -1 and an empty buffer when it does not
// fit), and how many lines were printed.
void bios_phase_count_table(const DirtyPcEntry* table, size_t count, BiosPhaseCounts* out);
int bios_phase_place(unsigned p);
int bios_phase_format(char* buf, size_t size, const char* end, uint64_t frame, const BiosPhaseCounts* c);
int bios_phase_report_lines(void);

#ifdef __cplusplus
}
#endif
