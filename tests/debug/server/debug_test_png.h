// Takes apart a PNG written with stored deflate blocks (the debug server's
// picture files): the size, the IDAT payload, each block's length and final
// flag, whether the Adler-32 matches, the unfiltered RGB and the IEND chunk.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct StoredPng {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> idat;
    std::vector<std::pair<uint32_t, int>> blocks;  // length, final flag
    std::vector<uint8_t> rgb;
    bool adler_ok = false;
    std::vector<uint8_t> iend;
};

StoredPng parse_png(const std::vector<uint8_t>& file);
std::vector<uint8_t> read_file(const std::string& path);
