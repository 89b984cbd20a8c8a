/*
 * Freezes what the interpreter did before the game's entry point, so later totals can be split
 * into boot work and game work. The counter copy has to run before the close, because the close
 * marks the block valid and the copy then returns without writing.
 */
#include "runtime/execution/interp_preload.h"

#include <cstring>

extern "C" {

int psx_interp_place_of(uint32_t pc, uint32_t kernel_end, uint32_t text_lo, uint32_t text_hi) {
    // Dropping the segment bits makes 0x80010000 and 0xA0010000 both compare as 0x10000, so the
    // three bounds have to be physical addresses.
    uint32_t p = pc & 0x1FFFFFFFu;
    if (p < kernel_end) return 0;
    return (p >= text_lo && p < text_hi) ? 1 : 2;
}

void psx_interp_preload_counters(PsxInterpPreloadBlock* block, const uint64_t* counters, const uint64_t* misses) {
    if (!block || block->valid) return;
    if (counters) memcpy(block->interpreter, counters, sizeof(block->interpreter));
    if (misses) memcpy(block->misses, misses, sizeof(block->misses));
}

void psx_interp_preload_close(DirtyPcEntry* table, uint32_t count, uint32_t kernel_end, uint32_t text_lo,
                              uint32_t text_hi, uint64_t frame, PsxInterpPreloadBlock* block) {
    if (!block) return;
    for (uint32_t i = 0; table && i < count; i++) {
        DirtyPcEntry& e = table[i];
        if (!e.pc || !e.hits) continue;
        int place = psx_interp_place_of(e.pc, kernel_end, text_lo, text_hi);
        block->addresses[place]++;
        // Sums add to what the block already holds, so it must arrive zeroed.
        block->hits[place] += e.hits;
        block->entries[place] += e.entries;
        e = DirtyPcEntry{e.pc, 0, 0, 0, 0, 0, 0};
    }
    block->valid = 1;
    block->frame = frame;
}

uint64_t psx_interp_after_entry(uint64_t total, uint64_t preload, int32_t valid) {
    return (valid && total >= preload) ? total - preload : 0;
}

}  // extern "C"
