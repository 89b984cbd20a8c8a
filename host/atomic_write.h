// Whole-file replacement that a crash or power loss can only leave as the old
// file or the complete new one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace psx {

// Writes `bytes` to "<destination>.<pid>.tmp" beside it, flushes it to disk
// and renames it over `destination`. On failure the old file is untouched,
// no temporary is left, and *error_text (when given) is one of
// "destination has no filename", "temporary write failed",
// "atomic replace failed". The destination's folder must already exist.
bool atomic_write_file(const std::filesystem::path& destination, std::string_view bytes,
                       std::string* error_text);

// The temporary name atomic_write_file uses in this process.
std::filesystem::path atomic_write_temp_path(const std::filesystem::path& destination);

}  // namespace psx
