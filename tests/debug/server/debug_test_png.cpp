/*
 * Walks the chunks of a PNG held in memory, then the stored deflate blocks in its IDAT data, and
 * last drops the filter byte of each row. Each step reads what the one before it collected.
 */
#include "tests/debug/server/debug_test_png.h"

#include <fstream>
#include <iterator>

namespace {
uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

StoredPng parse_png(const std::vector<uint8_t>& file) {
    StoredPng png;
    // Skips the 8-byte signature. 12 bytes are the length, type and CRC, the least a chunk can
    // take.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t len = be32(&file[at]);
        const std::string type(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8);
        const uint8_t* data = &file[at + 8];
        if (type == "IHDR") {
            png.width = be32(data);
            png.height = be32(data + 4);
        } else if (type == "IDAT") {
            png.idat.assign(data, data + len);
        } else if (type == "IEND") {
            png.iend.assign(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 12);
        }
        at += 12 + len;
    }
    std::vector<uint8_t> filtered;
    size_t at = 2;
    // A stored block opens with five bytes: the final flag, a little-endian length and that
    // length's complement.
    for (int last = 0; !last && at + 5 <= png.idat.size();) {
        last = png.idat[at] & 1;
        const uint32_t len = png.idat[at + 1] | (png.idat[at + 2] << 8);
        png.blocks.emplace_back(len, last);
        filtered.insert(filtered.end(), png.idat.begin() + static_cast<long>(at) + 5,
                        png.idat.begin() + static_cast<long>(at + 5 + len));
        at += 5 + len;
    }
    uint32_t s1 = 1, s2 = 0;
    for (uint8_t b : filtered) {
        s1 = (s1 + b) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    // The checksum is big-endian and must be the last four bytes, right after the final block.
    png.adler_ok = at + 4 == png.idat.size() && be32(&png.idat[at]) == ((s2 << 16) | s1);
    // One filter byte, then three bytes per pixel: 320 pixels make a row of 961 bytes.
    const size_t row = png.width * 3 + 1;
    for (size_t r = 0; r < png.height && (r + 1) * row <= filtered.size(); ++r)
        png.rgb.insert(png.rgb.end(), filtered.begin() + static_cast<long>(r * row + 1),
                       filtered.begin() + static_cast<long>((r + 1) * row));
    return png;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

