#include "fakes/mods/fake_guest_memory.h"

#include <cstdint>

namespace fake_guest_memory {

std::vector<uint8_t>& ram() {
    static std::vector<uint8_t> bytes(2u << 20);
    return bytes;
}

std::vector<std::pair<uint32_t, uint32_t>>& marked() {
    static std::vector<std::pair<uint32_t, uint32_t>> ranges;
    return ranges;
}

void reset() {
    ram().assign(ram().size(), 0);
    marked().clear();
}

}  // namespace fake_guest_memory

extern "C" void __wrap_psx_host_write_byte(uint32_t address, uint8_t value) {
    fake_guest_memory::ram()[address & ((2u << 20) - 1)] = value;
}

extern "C" void __wrap_dirty_ram_mark_executable_range(uint32_t offset, uint32_t length) {
    fake_guest_memory::marked().emplace_back(offset, length);
}
