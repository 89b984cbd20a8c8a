#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t PLAT_SHA256_BYTES = 32;

struct plat_sha256_digest {
    uint8_t bytes[PLAT_SHA256_BYTES];
};

// Hashing memory can only fail if libcrypto cannot allocate its context,
// which is treated like any other out-of-memory: a message and abort.
plat_sha256_digest plat_sha256(const void* data, size_t size);
// Streams the file, so game images of any size hash in constant memory; only
// a regular file is hashed (a FIFO or device is refused, never waited on).
bool plat_sha256_file(const std::string& path, plat_sha256_digest* out, std::string* err);
// The whole content of an open regular file from its start, read with pread
// (the descriptor's offset is left alone).
bool plat_sha256_fd(int fd, plat_sha256_digest* out, std::string* err);

// Lowercase, two digits per byte.
std::string plat_hex(const void* data, size_t size);

// Bytes from the kernel's CSPRNG; fails only if the kernel refuses.
bool plat_random_bytes(void* out, size_t size);

inline constexpr size_t PLAT_HMAC_SHA256_BYTES = 32;
// HMAC-SHA256 of `data` under `key`. Works on the stack only (no heap), so a
// per-datagram caller stays allocation-free.
void plat_hmac_sha256(const void* key, size_t key_size, const void* data, size_t size,
                      uint8_t out[PLAT_HMAC_SHA256_BYTES]);
// Compares in time independent of where the bytes differ (for MAC tags).
bool plat_equal_const_time(const void* a, const void* b, size_t size);
