// Forged BIOS images for tests: zero-filled, with the last four bytes solved
// so that the whole image's CRC-32 equals a wanted value. They identify as a
// retail image by size and CRC without carrying any BIOS code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace standins {

inline const uint32_t* crc32_table() {
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    return table;
}

// Every table entry has a distinct top byte, which is what lets the last
// four bytes be solved backwards from the wanted register.
inline std::vector<uint8_t> forge_bios_image(uint32_t wanted_crc, size_t size = 524288) {
    std::vector<uint8_t> image(size, 0);
    if (size < 4) return image;
    const uint32_t* t = crc32_table();
    uint8_t by_top[256];
    for (uint32_t i = 0; i < 256; ++i) by_top[t[i] >> 24] = static_cast<uint8_t>(i);
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t i = 0; i + 4 < size; ++i) reg = (reg >> 8) ^ t[(reg ^ image[i]) & 0xFF];
    uint8_t idx[4];
    uint32_t back = wanted_crc ^ 0xFFFFFFFFu;
    for (int k = 3; k >= 0; --k) {
        idx[k] = by_top[back >> 24];
        back = (back ^ t[idx[k]]) << 8;
    }
    for (int k = 0; k < 4; ++k) {
        image[size - 4 + k] = static_cast<uint8_t>((reg ^ idx[k]) & 0xFF);
        reg = (reg >> 8) ^ t[idx[k]];
    }
    return image;
}

inline bool write_forged_bios(const std::string& path, uint32_t wanted_crc, size_t size = 524288) {
    const std::vector<uint8_t> image = forge_bios_image(wanted_crc, size);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(out);
}

}  // namespace standins
