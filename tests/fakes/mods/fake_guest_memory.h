// Byte-array guest memory for the mod runtime's suites, as link-time wraps
// (see the suite's --wrap list): 2 MiB of RAM (addresses masked to it) for
// guest loads, peeks and host stores, every range marked as changed code,
// a guest cycle counter, bump allocators for the two mod arenas, the
// game-start latch, the SPU's PCM overlay setter, the RAM size request and the projection
// session reset.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace fake_guest_memory {

std::vector<uint8_t>& ram();
// (physical address, length) of each mark, in order.
std::vector<std::pair<uint32_t, uint32_t>>& marked();
// (width in bytes, address as given) of each host store, in order.
std::vector<std::pair<uint32_t, uint32_t>>& host_stores();
void put_word(uint32_t address, uint32_t value);
uint32_t word(uint32_t address);
uint64_t& cycles();
int& game_started();
// The last PCM overlay installed (null when removed).
void (*&pcm_overlay())(int16_t*, int32_t);
void reset();

}  // namespace fake_guest_memory
