// Encoded images for the texture suites: PNG files built with zlib (also
// bare headers with no pixel data), JPEG through stb_image_write, WebP
// (still and animated) through libwebp, and a PNG reader to check dumps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace texture_fixture {

using Bytes = std::vector<uint8_t>;

// Signature and an IHDR chunk with a correct CRC, nothing more.
Bytes png_header(uint32_t width, uint32_t height, uint8_t colour_type = 6);
// A whole PNG; `channels` 1 (grey) or 4 (RGBA), rows top first.
Bytes png_image(uint32_t width, uint32_t height, const Bytes& pixels, int channels = 4);
// An 8-bit colour-mapped PNG: `palette` holds R G B per entry, `alpha` the
// transparency chunk's entries (none when empty), `indices` one per pixel.
Bytes png_palette(uint32_t width, uint32_t height, const Bytes& palette, const Bytes& alpha, const Bytes& indices);
// A PNG of one colour, compressed fast even when large.
Bytes png_filled(uint32_t width, uint32_t height, uint32_t rgba);
Bytes jpeg_image(uint32_t width, uint32_t height, uint32_t rgb);
// A progressive grey JPEG of a coarse checkerboard (little data per scan,
// as in a file crafted to cost work) through libjpeg. With `bits` from 0
// to 10 each of the 64 coefficients has a scan of its own and then one for
// each of its lowest `bits` bits: 64 x (bits + 1) scans, all valid (10 gives
// 704). With -1 the library's own script (a handful of scans).
Bytes jpeg_progressive(uint32_t width, uint32_t height, int bits);
Bytes webp_image(uint32_t width, uint32_t height, uint32_t rgba);
Bytes webp_animated(uint32_t width, uint32_t height);

void write_bytes(const std::filesystem::path& path, const Bytes& bytes);
Bytes read_bytes(const std::filesystem::path& path);

// The RGBA pixels of a PNG as stb_image reads it; empty when it cannot.
Bytes decode_rgba(const Bytes& png, int& width, int& height);

}  // namespace texture_fixture
