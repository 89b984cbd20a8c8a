// A small PNG encoder for 8-bit RGB or RGBA pictures (rows top first, width x
// channels bytes each): stored deflate blocks, no compression library.
// 3 channels give colour type 2 (RGB), 4 give colour type 6 (RGBA); any other
// count is refused. Safe to call from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The whole file into a buffer from malloc (*out, freed by the caller);
// returns its size, 0 when width or height is below 1, the channel count is
// not 3 or 4, or memory is short.
size_t png_encode_channels(const uint8_t* pixels, int32_t width, int32_t height, int32_t channels,
                           uint8_t** out);
// Writes the same file to an open binary file, streamed through one
// 256 KiB buffer in page-sized writes to the file's descriptor (the stream's
// pending bytes first, its position brought up to date after); 1 when the file reports no error, 0 also for the
// refusals above or a file of 2 GiB or more.
int png_write_channels(std::FILE* file, const uint8_t* pixels, int32_t width, int32_t height,
                       int32_t channels);
