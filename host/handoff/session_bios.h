// The BIOS image a netplay match boots when the lobby settled one for it.
#pragma once

#include <cstdint>
#include <filesystem>

// For "openbios": an empty `out_path` (the program's own BIOS) and 1. For
// "scph1001": the first of `preferred`, `bios_arg` (anchored on `exe_dir`),
// the path cached in "bios.cfg" and a retail image found near the executable
// that this build knows as a retail image with CRC-32 `crc` (any CRC when 0)
// goes to `out_path` with its back end's label in `out_label`; 1 even when
// none matched (`out_path` then empty). Any other token, or none: 0.
int resolve_match_session_bios_path(const char* token, uint32_t crc, const std::filesystem::path& preferred,
                                    const char* bios_arg, const char* exe_dir, std::filesystem::path* out_path,
                                    const char** out_label);
