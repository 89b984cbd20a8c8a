// Checksums the launcher identifies media by, and the IPS/IPS32/BPS
// appliers cartridge profiles patch a verified ROM with. Pure routines over
// memory buffers; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// The largest result a patch may ask for. IPS results are further held to
// 16 times the source (or kRomPatchIpsFloor for small sources), so a few
// hostile bytes cannot make the launcher allocate gigabytes.
inline constexpr size_t kRomPatchMaxBytes = 256u << 20;
inline constexpr size_t kRomPatchIpsFloor = 16u << 20;

extern "C" {

uint32_t dorvikui_crc32_compute(const void* data, size_t size);
void dorvikui_sha1_compute(const void* data, size_t size, uint8_t out[20]);
// 40 lower-case hex digits and a NUL.
void dorvikui_sha1_hex(const uint8_t digest[20], char out[41]);
void dorvikui_sha256_compute(const void* data, size_t size, uint8_t out[32]);

// Each returns 1 and a malloc'd result the caller frees, or 0 with nothing
// allocated.
int32_t rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                        uint8_t** out, size_t* out_size);
int32_t ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                  uint8_t** out, size_t* out_size);
int32_t bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                  uint8_t** out, size_t* out_size);
// 1 IPS ("PATCH"), 2 IPS32, 3 BPS ("BPS1"), 0 anything else.
int32_t ips_detect_format(const uint8_t* patch, size_t patch_size);

}  // extern "C"
