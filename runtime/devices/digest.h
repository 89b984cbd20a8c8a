// CRC-32 (reflected, zlib/IEEE 802.3) and SHA-256 (FIPS 180-4), used program-wide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

extern "C" {

// Running register: start from 0xFFFFFFFF, chain the pieces, invert the last result.
uint32_t crc32_update(uint32_t crc, const void* data, size_t length);
uint32_t crc32_compute(const void* data, size_t length);

struct PsxSha256Context {
    uint32_t state[8];
    uint64_t length;
    uint8_t block[64];
    uint64_t pending;
};

void psx_sha256_init(PsxSha256Context* context);
void psx_sha256_update(PsxSha256Context* context, const void* data, size_t length);
void psx_sha256_final(PsxSha256Context* context, uint8_t out[32]);
void psx_sha256_compute(const void* data, size_t length, uint8_t out[32]);

}  // extern "C"

enum PsxFileHashResult : int {
    PsxFileHashOk = 0,
    PsxFileHashOpenFailed = 1,
    PsxFileHashReadFailed = 2,
};

// Hashes through the system provider (libcrypto) and falls back to the portable code
// on any provider failure; the digest is the same either way. `out` is written only on Ok.
PsxFileHashResult psx_sha256_file(const std::filesystem::path& path, uint8_t out[32]);
