// What identifies a run for replays: the identity record written into every replay and
// compared at playback (build pin, disc serial, BIOS name, boot mode, disc digest), the
// product text (executable digest, code-generator hash, BIOS CRC-32, renderer, platform),
// and the disc digest with its cue-sheet rule and its on-disk cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {

enum : int32_t {
    kReplayDigestCue = 1,   // digest over a cue sheet and its BINARY tracks
    kReplayDigestFile = 2,  // SHA-256 of the image file's bytes
};

struct ReplayIdentity {
    int32_t present;
    char build_pin[41];
    char disc_serial[128];
    char bios_name[128];
    char boot_mode[16];
    int32_t digest_kind;
    uint8_t disc_digest[32];
};

// The 40 lowercase hex digits this build was made from (40 zeros when none is known).
const char* replay_identity_build_pin(void);
// "hle", "hle-calls", "lle" or "hle-boot" from the two BIOS switches.
const char* replay_boot_mode_word(int kernel_hle, int boot_skip);
// The BIOS file name without folder and extension (a leading dot is not an extension).
void replay_bios_name(const char* path, char* out, size_t size);
// Why a recording needs what the run lacks: its boot serial, its BIOS file or
// both (null when it has both).
const char* replay_identity_missing_text(int have_serial, int have_bios);

// Product settings; every setter forgets the disc digest. Null means empty.
void replay_identity_set_product(const char* serial, const char* disc_path, const char* bios_path);
// Computes the disc digest now (through the cache) unless known; 1 when known.
int replay_identity_prefetch_disc_digest(void);
// 1 with the record filled, or 0 with the reason.
int replay_identity_identity(ReplayIdentity* out, int kernel_hle, int boot_skip, char* reason, size_t size);

// `n` bytes as 2n lowercase hex digits and a terminating zero.
void replay_hex_text(const uint8_t* bytes, size_t n, char* out);

// The product disc's digest: null, or the failure text.
const char* disc_digest_path(int32_t* kind, uint8_t digest[32], int use_cache);
// The same digest of any image path (exact, or through the cache).
const char* disc_digest_file(const char* path, int32_t* kind, uint8_t digest[32], int use_cache);

// Cache file of computed digests; null or empty switches it off.
void disc_digest_cache_set_path(const char* path);
int disc_digest_cache_sha256(const char* path, uint8_t out[32]);
int disc_digest_full_sha256(const char* path, uint8_t out[32]);
// A running digest stops at its next 1 MiB block and fails while the flag is set.
void disc_digest_cache_cancel(int flag);

// Product text inputs: the executable and BIOS files are hashed once per process
// (`replay_product_hash_locked`, under the identity lock).
void replay_product_set_files(const char* exe_path, const char* bios_path);
void replay_product_hash_locked(void);
// The product text lines in their order; `input_seed` null when no seeded scripted recording.
// Returns the text length (cut to fit `size`).
size_t replay_product_text(char* out, size_t size, uint32_t codegen_hash, const char* renderer,
                           const char* input_seed);

}  // extern "C"

// A disc change: new serial and image path, digest forgotten (called under the identity lock).
void replay_identity_set_disc(const std::string& serial, const std::string& path);
