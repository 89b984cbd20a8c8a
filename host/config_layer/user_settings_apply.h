// settings.toml over the title's defaults, then the environment over both;
// then the writable-state folder, the game's options and the mod runtime.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct HostStartupOptions;

// A broken file the player may still want is kept under its own name with
// ".bad" appended (an older one moves to ".bad.1" and on, up to 99). True
// when the file moved; false leaves it where it is.
bool host_set_broken_file_aside(const std::filesystem::path& path);

// Reads settings.toml beside the executable and applies every value it
// holds; a file that cannot be parsed is moved aside with a warning and the
// title's defaults stand. Ends with the environment overrides. The values
// it did not take (each reported on standard error) also make the notice
// g_lnch_settings_notice the launcher shows.
void host_apply_user_settings(HostStartupOptions* options);
// That notice for the values not taken, in their file's order ("" for none).
std::string refused_values_notice(const std::vector<std::string>& values);
// The presentation switches of the environment, over settings and title.
void host_apply_environment_overrides(void);

// Fixes the memory-card folder (creating one named on the command line),
// arms the game options and opens the mod store. -1 to go on, or the exit
// code of a refused start.
int host_prepare_writable_state(HostStartupOptions* options);

// Called with the start-up values once the configuration is complete;
// host_config_state_dump() gives the host's side.
typedef void (*HostConfigDumpHook)(const HostStartupOptions& options);
void host_config_set_dump_hook(HostConfigDumpHook hook);

// The game options file name for a game id: the id itself only when it is a
// plain file name, so an id cannot point outside the memory-card folder.
std::string host_game_options_file_name(const std::string& game_id);
