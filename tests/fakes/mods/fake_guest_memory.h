// Byte-array guest memory for the mod runtime's executable writes: host
// byte stores land in 2 MiB of RAM (addresses masked to it) and every range
// marked as changed code is recorded. A link-time wrap
// (--wrap=psx_host_write_byte,--wrap=dirty_ram_mark_executable_range).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace fake_guest_memory {

std::vector<uint8_t>& ram();
// (physical address, length) of each mark, in order.
std::vector<std::pair<uint32_t, uint32_t>>& marked();
void reset();

}  // namespace fake_guest_memory
