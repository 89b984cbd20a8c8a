// Loads guest programs built by the guest tool chain (cmake/QuelvaronGuest.cmake).
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_paths.h"

namespace testing_guest {

// A file that cannot be opened gives an empty vector, not an error, so check the size before
// reading words.
inline std::vector<uint8_t> load_program(const std::string& name) {
    std::ifstream in(std::string(test_paths::guest_out) + "/" + name + ".bin", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Little-endian whatever the host: index 2 reads bytes 8 to 11. The vector must hold them; nothing
// checks.
inline uint32_t word_at(const std::vector<uint8_t>& bytes, size_t index) {
    const size_t o = index * 4;
    return uint32_t(bytes[o]) | uint32_t(bytes[o + 1]) << 8 | uint32_t(bytes[o + 2]) << 16 |
           uint32_t(bytes[o + 3]) << 24;
}

}  // namespace testing_guest
