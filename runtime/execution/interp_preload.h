// The boot-phase snapshot of the interpreter: its counters and the dirty-RAM
// table's hits by place, closed once when the game's entry point is reached,
// and what ran after it.
#pragma once

#include <cstdint>

#include "runtime/execution/dirty_dispatch.h"

extern "C" {

// Where a guest address lies: 0 below the kernel end, 1 in the game text
// [text_lo, text_hi), 2 elsewhere.
int psx_interp_place_of(uint32_t pc, uint32_t kernel_end, uint32_t text_lo, uint32_t text_hi);
// Copies counters and miss counts (each optional) into a block not yet valid.
void psx_interp_preload_counters(PsxInterpPreloadBlock* block, const uint64_t* counters, const uint64_t* misses);
// Sums the table's entries with hits by place into the block, clears what it
// counted (the pc stays), marks the block valid and stores the frame.
void psx_interp_preload_close(DirtyPcEntry* table, uint32_t count, uint32_t kernel_end, uint32_t text_lo,
                              uint32_t text_hi, uint64_t frame, PsxInterpPreloadBlock* block);
// total - preload when valid and total >= preload, else 0.
uint64_t psx_interp_after_entry(uint64_t total, uint64_t preload, int32_t valid);

}  // extern "C"
