// CRC-32 (reflected, zlib/IEEE 802.3) and Adler-32 (zlib), used program-wide.
// On x86-64 the sums run vectorised where the processor allows (CRC: carry-
// less multiply, 128-bit, 256-bit or AVX-512; Adler: SSSE3 or AVX2); elsewhere through
// zlib. Same sums either way.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Running register: start from 0xFFFFFFFF, chain the pieces, invert the last result.
uint32_t crc32_update(uint32_t crc, const void* data, size_t length);
uint32_t crc32_compute(const void* data, size_t length);

// Running sum as zlib keeps it (b << 16 | a): start from 1, chain the pieces.
uint32_t adler32_update(uint32_t adler, const void* data, size_t length);

// 0 forces the zlib paths, 1 the 128-bit vector paths, 2 (the start value)
// the widest the processor has; returns the previous level. For tests and
// measurements.
int32_t checksum_set_level(int32_t level);

}  // extern "C"
