// What a TAS state is bound to: SHA-256 digests of files, of the running
// executable and of the input route; a content binding that names a file by
// its digest and size; the configuration digest over the PSX_ environment
// (with two legacy variants older states were recorded under); and the
// loader of a disc relocation file ("PSX-ROSTER-RELOCATION-1"), which lets a
// state recorded with its discs at some paths resume with the same discs,
// each checked by its digest, at others. Digests are 64 lower-case
// hexadecimal digits and a zero in caller buffers of at least 65 bytes; a
// failure answers 0 with an empty text and prints nothing.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum { kStateDigestText = 65 };

int32_t source_stateio_file_sha256(const char* path, char* out);
// The same with the number of bytes read.
int32_t source_stateio_file_sha256_size(const char* path, char* out, uint64_t* size);
// A SHA-256 result as text, and the 64-bit FNV-1a of bytes (the RAM digests
// of captures and probes).
void source_stateio_sha256_text(const uint8_t sum[32], char* out);
uint64_t source_stateio_fnv1a64(const uint8_t* data, uint64_t size);
// Cached after the first success.
int32_t source_stateio_exe_sha256(char* out);
// The file PSX_INPUT_ROUTE_FILE names; cached after the first success.
int32_t source_stateio_route_sha256(char* out);
// "content:<digest>:<size>" for a file (the last path's text is kept).
int32_t source_stateio_content_binding(const char* path, char* out, uint64_t out_size);
// The configuration digest of this run; always 1 for a non-null `out`.
int32_t source_stateio_config_digest_hex(char* out);
// The legacy-clock digest (flags bit 0 leaves PSX_SPU_KEYOFF_MODEL out).
int32_t config_digest_legacy_hex(char* out, uint32_t flags);
int32_t source_stateio_config_digest_legacy_hex(char* out);
int32_t source_stateio_config_digest_spu_keyoff_legacy_hex(char* out, int32_t with_legacy_clock);
// Whether a recorded digest is one this run accepts: kind 0 current, 1
// legacy clock, 2 key-off legacy, 3 key-off legacy with the legacy clock.
int32_t source_stateio_config_digest_accepts(const char* digest, int32_t* kind_out);

// Tests: forget the cached executable, route and content-binding digests.
void source_stateio_forget_caches(void);

#ifdef __cplusplus
}

namespace psx_tas_disc_relocation {
// Reads a disc relocation file; false (with `relocated` untouched) on any
// fault of the file or any disc whose digest differs.
bool load(const std::filesystem::path& file, const std::string& first_identity,
          const std::string& second_identity, const std::vector<std::filesystem::path>& roster,
          const std::filesystem::path& current_disc,
          const std::function<std::string(const std::filesystem::path&)>& disc_digest,
          std::vector<std::filesystem::path>& relocated);
}  // namespace psx_tas_disc_relocation
#endif
