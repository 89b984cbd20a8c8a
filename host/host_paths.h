// Everything the program keeps beside itself is found from the running
// executable's folder, never from the current folder.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

// The path rules themselves (QuelvaronV4::host_path_is_absolute,
// host_absolute, host_resolve).
#include "platform/plat_file.h"

// Stands another path in for the running executable (empty: the real one
// again), so tests can place the files kept beside it in a folder of their own.
void host_paths_set_executable(const std::filesystem::path& exe);

std::filesystem::path exe_dir_from_argv(const char* argv0);
std::filesystem::path exe_file_from_argv(const char* argv0);
// The fallback order of exe_dir_from_argv once the running executable's own
// path is known (or empty): that path's folder, the AppImage's folder,
// argv[0]'s folder, ".".
std::filesystem::path exe_dir_from_candidates(const std::filesystem::path& module_path, const char* appimage,
                                              const char* argv0);
std::filesystem::path anchor_on_exe_dir(const char* argv0, const std::filesystem::path& path);
std::filesystem::path anchor_card_path(const char* argv0, const std::filesystem::path& path);
// An existing entry named by `text`, or an empty path.
std::filesystem::path resolve_existing_runtime_path(const char* text, const char* argv0);
// The first folder from `start` up to the root that holds `relative`.
std::filesystem::path find_upward(const std::filesystem::path& start, const std::filesystem::path& relative);
std::filesystem::path sidecar_cfg_path(const char* argv0, const char* name);
// "<executable name>.game.toml" beside the executable when it is a regular
// file, else an empty path.
std::filesystem::path exe_specific_game_config(const char* argv0);
std::string uppercase_ascii(const std::string& text);
std::string trim_copy(const std::string& text);
