// Stand-ins for the mod runtime's guest-memory services until it is built:
// plain guest reads and host-initiated stores, without the netplay
// host-output scope that the mod runtime adds. Weak, so it replaces them.
#include "runtime/frame/frame_neighbours.h"
#include "runtime/include/psx_memory.h"

#define FRAME_DEFAULT __attribute__((weak))

extern "C" {

FRAME_DEFAULT uint16_t psx_mod_read_half(uint32_t address) {
    return psx_read_half(address);
}
FRAME_DEFAULT uint32_t psx_mod_read_word(uint32_t address) {
    return psx_read_word(address);
}
FRAME_DEFAULT void psx_mod_write_half(uint32_t address, uint16_t value) {
    psx_host_write_half(address, value);
}
FRAME_DEFAULT void psx_mod_write_word(uint32_t address, uint32_t value) {
    psx_host_write_word(address, value);
}

}  // extern "C"
