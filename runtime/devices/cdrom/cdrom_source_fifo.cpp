// Reference data-FIFO model: the guest reads sector data from a 4,096-byte FIFO that a
// request loads with the newest sector, or again with the last one padded with zeros.
#include <algorithm>
#include <cstring>

#include "runtime/devices/cdrom/cdrom_source.h"

namespace {

// Passes sectors to the guest in two steps: source_fifo_store stages the newest one, and a data
// request moves it into the FIFO that the byte and word reads drain.
constexpr uint32_t kFifoBytes = sizeof g_src.s_source_fifo;

}  // namespace

// A new sector replaces one still staged; a size of zero or less leaves nothing to load.
void source_fifo_store(const uint8_t* data, int32_t size) {
    const uint32_t n = uint32_t(std::clamp(size, 0, kCdSectorBytes));
    std::memcpy(g_src.s_source_sector, data, n);
    g_src.s_source_sector_unloaded = n;
}

void source_fifo_request(uint8_t value) {
    if (value & kRequestData) {
        // A request while bytes are unread changes nothing, so the read position is kept.
        if (g_src.s_source_fifo_rd < g_src.s_source_fifo_end) return;
        if (g_src.s_source_sector_unloaded) {
            std::memcpy(g_src.s_source_fifo, g_src.s_source_sector, g_src.s_source_sector_unloaded);
            g_src.s_source_fifo_end = g_src.s_source_sector_unloaded;
            CdSectorBuffer& slot = g_cd.s_sector_ring[g_cd.s_ring_write];
            // Marks the ring slot as fully read, since its data now comes from the FIFO.
            slot.pos = slot.size;
            g_src.s_source_sector_unloaded = 0;
        } else {
            std::memcpy(g_src.s_source_fifo, g_cd.last_sector_buffer, kCdSectorBytes);
            std::memset(g_src.s_source_fifo + kCdSectorBytes, 0, kFifoBytes - kCdSectorBytes);
            g_src.s_source_fifo_end = kFifoBytes;
        }
        g_src.s_source_fifo_rd = 0;
    } else if (value & 0x40) {
        // Skips up to four bytes and stops at the end.
        g_src.s_source_fifo_rd = std::min(g_src.s_source_fifo_rd + 4, g_src.s_source_fifo_end);
    } else {
        g_src.s_source_fifo_rd = g_src.s_source_fifo_end = 0;
    }
}

bool source_fifo_unread() {
    return g_src.s_source_fifo_rd < g_src.s_source_fifo_end;
}

uint8_t source_fifo_byte() {
    return source_fifo_unread() ? g_src.s_source_fifo[g_src.s_source_fifo_rd++] : 0;
}

// The first byte is the lowest: 11 22 33 44 reads as 0x44332211, and with two bytes left the upper
// half is zero.
uint32_t source_fifo_word() {
    uint32_t word = 0;
    for (int i = 0; i < 4 && source_fifo_unread(); ++i) word |= uint32_t(source_fifo_byte()) << (8 * i);
    return word;
}
