// What the launcher's preparation and hand-off call in subsystems that are
// not built yet: the runtime settings provider, host input's device texts,
// the setup host's generate and relaunch steps (built into the setup
// executable only), and the netplay front-end. Weak defaults live in
// host/handoff/handoff_defaults.cpp; the owner replaces each.
#pragma once

#include "netplay/lobby/lobby_room.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "config/user_settings.h"
#include "launcher/dorvik_launcher.h"

extern "C" {

// ---- Runtime settings: the launcher's sidecar files ----
void ae_dui_set_sidecar_paths(const char* program_path);
// Fills the PlayStation profile of the game information record.
void ae_fill_psx_launcher_game_info(DorvikLauncherCGameInfo* info, const char* name, const char* region,
                                    int32_t players, int32_t offer_vulkan, int32_t lock_mode, int32_t lock_device,
                                    int32_t title_pad_mode, const char* const* language_names,
                                    int32_t language_count, int32_t reserved);

// ---- Host input: the title's own pad code for a hotkey ----
uint32_t title_pad_default(int32_t hotkey);

// ---- Setup host ----
void psx_game_codegen_setup_apply(DorvikLauncherCGameInfo* info);
// Starts the freshly built program and ends the process; returns only when
// it could not.
void psx_game_codegen_relaunch_or_exit(const char* disc);

// ---- Netplay and its front-end ----
int ae_np_answer_query(const char* query_file, DorvikLauncherCSettings* settings, const char* disc);

}  // extern "C"

// ---- Runtime settings: the per-player extra settings ----
void player_settings_merge(QuelvaronV4::UserSettings& settings);
// The title's values of the runtime settings, by setting id, for the settings
// the player has not set; the arguments are the host's effective values of
// the settings that have no runtime variable of their own.
std::map<std::string, std::string> player_settings_baseline(bool fast_boot, bool bios_hle, bool keep_intro,
                                                            int32_t audio_buffer_ms,
                                                            const std::filesystem::path& memcard_dir);
// Hands the baseline and settings.toml to the runtime settings provider.
void player_settings_configure(const std::filesystem::path& settings_path,
                               const std::map<std::string, std::string>& baseline);

namespace QuelvaronV4 {
// ---- Runtime settings: the launcher's input source kinds and device texts ----
int32_t launcher_source_from_device(const std::string& device, bool allow_mouse, bool allow_guncon);
std::string launcher_device_from_source(int32_t kind, const std::string& current, bool allow_mouse,
                                        bool allow_guncon);
}  // namespace QuelvaronV4

// ---- Netplay front-end: a match's session BIOS ----
// Finds a validated BIOS image with the match's CRC-32; false when none.
bool resolve_match_session_bios_path(uint32_t crc, const std::filesystem::path& chosen, std::filesystem::path& out,
                                     std::string& label);
extern "C" void ae_np_set_session_bios_token(const char* token, uint32_t crc);
