// One-line caches of the media chosen last ("bios.cfg", "disc.cfg",
// "rom.cfg") in the player's configuration folder (host_user_dir), so the
// next start finds them unasked.
#pragma once

#include <filesystem>

// The first line anchored on the file's folder (a relative path from a file
// an older version kept beside the executable: on the executable's folder);
// empty when the file is missing or holds nothing. The path is not checked
// for existence.
std::filesystem::path read_cached_path(const char* argv0, const char* name);
// Stored relative to the file's folder with "/" when inside it. A file that
// cannot be written is skipped with its reason on standard error.
void write_cached_path(const char* argv0, const char* name, const std::filesystem::path& path);
