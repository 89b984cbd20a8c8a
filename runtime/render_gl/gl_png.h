// A small PNG encoder for 8-bit RGB pictures (rows top first): stored
// deflate blocks, no compression library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The whole file into a buffer from malloc (*out, freed by the caller);
// returns its size, 0 when width or height is below 1 or memory is short.
size_t png_encode_channels(const uint8_t* rgb, int32_t width, int32_t height, uint8_t** out);
// Writes one PNG to an open binary file; 1 when the file reports no error.
int png_write_channels(std::FILE* file, const uint8_t* rgb, int32_t width, int32_t height);
