// One-line caches of the media chosen last ("bios.cfg", "disc.cfg",
// "rom.cfg") beside the executable, so the next start finds them unasked.
#pragma once

#include <filesystem>

// The first line anchored on the executable's folder; empty when the file is
// missing or holds nothing. The path is not checked for existence.
std::filesystem::path read_cached_path(const char* argv0, const char* name);
// Stored relative to the executable's folder with "/" when inside it.
// Silent: a file that cannot be written is skipped.
void write_cached_path(const char* argv0, const char* name, const std::filesystem::path& path);
