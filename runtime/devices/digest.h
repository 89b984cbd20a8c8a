// SHA-256 (FIPS 180-4), used program-wide; the CRC-32 of runtime/devices/checksum.h
// comes along for the callers that hash with both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/devices/checksum.h"

extern "C" {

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
PsxFileHashResult psx_sha256_file(const std::string& path, uint8_t out[32]);
