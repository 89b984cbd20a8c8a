// Turning a BIOS name as the player typed or stored it into an existing
// file, finding a retail image near the executable, and identifying an image
// by size and CRC-32 against the back ends of this build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "setup/bios_registry.h"

// The executable's folder, recorded by runtime resolution; empty until then.
// Module-built back ends count only once it is set.
extern std::string s_bios_exe_dir;

namespace QuelvaronV4 {
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);
std::string bios_model_token(const std::filesystem::path& path);
}  // namespace QuelvaronV4

std::filesystem::path resolve_bios_path(const char* name, const char* argv0);
std::filesystem::path discover_retail_bios_near(const char* argv0);
// Files above 8 MiB are refused before reading (their size is still stored).
const PsxBiosBackend* bios_backend_for_file(const std::filesystem::path& path, uint32_t* crc_out,
                                            uint64_t* size_out);
// The back end of this build made from the retail image in `path`: one whose
// size and CRC-32 match the file, that does not ship its own BIOS, with a
// CRC other than 0. Null otherwise; `crc_out` gets the file's CRC when read.
const PsxBiosBackend* retail_bios_backend_for_file(const std::filesystem::path& path, uint32_t* crc_out);
std::string bios_accepted_images();
const char* psx_expected_bios_label();
