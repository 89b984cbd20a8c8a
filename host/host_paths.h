// Everything the program keeps beside itself is found from the running
// executable's folder, never from the current folder; what each player
// keeps (settings, cards, saves, caches) is found from the user's folders.
#pragma once

#include <cstdint>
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
// A memory-card file or folder named relative: in the player's data folder
// (host_user_dir; the executable's folder when that is portable), lexically
// normalised.
std::filesystem::path anchor_card_path(const char* argv0, const std::filesystem::path& path);
// The folder --memcard-dir names: a relative one from the current folder,
// as any path typed on a command line; lexically normalised.
std::filesystem::path host_memcard_dir_argument(const char* text);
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

// Per-user state: each player's settings, bindings, remembered paths,
// memory cards, save states, converted discs and caches. A program folder
// that is marked portable ("portable.txt" beside the executable) and
// writable keeps them beside the executable, as a build tree does; any other
// (an installed, shared or read-only one) keeps them in the XDG folders of
// the user who runs it, one folder per game id:
//   config  $XDG_CONFIG_HOME/quelvaron/<game>  (~/.config)
//   data    $XDG_DATA_HOME/quelvaron/<game>    (~/.local/share)
//   cache   $XDG_CACHE_HOME/quelvaron/<game>   (~/.cache)
// Every reader and writer of such a file asks here for its path.
enum class HostUserKind : int32_t { Config = 0, Data = 1, Cache = 2 };

inline constexpr const char* kHostPortableMarker = "portable.txt";

struct HostUserDirs {
    bool portable = false;
    std::filesystem::path config, data, cache;
};

// The folders for the program folder `exe_dir` and the game id `game_id`
// (a name of its own: characters other than letters, digits, ".", "_" and
// "-" become "_"; no id is "default"). `env` reads the environment
// (XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, HOME; a relative XDG
// value is ignored, as the XDG rules say).
HostUserDirs host_user_dirs_resolve(const std::filesystem::path& exe_dir, const std::string& game_id,
                                    bool portable, const char* (*env)(const char*));
// The game id's folder name.
std::string host_user_game_folder(const std::string& game_id);
// Marked portable and writable by this user.
bool host_program_folder_portable(const std::filesystem::path& exe_dir);

// The game whose folders host_user_dir names from now on (set once the
// game's id is known; before, the "default" folders).
void host_user_dirs_set_game(const std::string& game_id);
const std::string& host_user_dirs_game(void);
bool host_user_dirs_portable(void);
// The folder of `kind` for the running executable and the current game
// (not created).
std::filesystem::path host_user_dir(HostUserKind kind);
// The folder of `kind` another executable of the current game keeps (a
// product the setup host built, in `exe_dir`): its own folder when that is
// portable, else the same per-user folder as this one's.
std::filesystem::path host_user_dir_for(const std::filesystem::path& exe_dir, HostUserKind kind);
// Where `name` is read from: the user's file; while only the program folder
// holds one (an older version kept it there), that one.
std::filesystem::path host_user_file(HostUserKind kind, const std::filesystem::path& name);
// Where `name` is written: the user's file, with its folder made and a copy
// left in the program folder moved in first, so no saved file is lost. An
// empty path with the reason in `why` when the folder cannot be made.
std::filesystem::path host_user_file_for_write(HostUserKind kind, const std::filesystem::path& name,
                                               std::string* why);
// Moves `name` from the program folder into the user's folder of `kind`
// when only the program folder holds it (copied when the program folder
// cannot lose it). True when nothing was to move or it moved.
bool host_user_adopt(HostUserKind kind, const std::filesystem::path& name, std::string* why);
// Moves what an older version kept in the program folder (settings,
// bindings, remembered paths, cards, game options, save states, overlay
// captures, screenshots) into the player's folders, and says once where the
// player's files are. Nothing to do in a portable program folder.
void host_user_dirs_settle(void);
