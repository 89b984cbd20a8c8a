// Start-up values the configuration steps hand on to the launcher and the
// game session: what game.toml says about the title, what settings.toml and
// the command line chose, and the folder that holds the writable state.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/runtime_config.h"
#include "config/user_settings.h"

// The start-up worker's inputs, prepared when the title's overlay cache is on.
struct HostOverlayWorkerInputs {
    std::filesystem::path install_root;
    std::vector<uint32_t> native_block;
    uint32_t config_hash = 0;
    std::string backend;
    bool has_compile_cmd = false;
    std::string compile_cmd;
    bool has_tcc_cmd = false;
    std::string tcc_cmd;
    bool capture_history = false;
    std::string capture_persist_dir;
};

struct HostPlayerPad {
    std::string device;
    int32_t mode = QuelvaronV4::kPadModeAnalog;
    int32_t deadzone = 3277;
    int32_t gamepad_index = 0;  // 1-based, 0 none
};

struct HostStartupConfig {
    // The executable's folder: settings.toml, "mods" and relative paths the
    // player gives are found from here. Filled from the running executable
    // when empty.
    std::filesystem::path exe_dir;

    // ---- game.toml ----
    std::filesystem::path game_config;  // empty: no game.toml in use
    std::filesystem::path project_root;
    std::string display_name;
    std::string game_id;
    std::string region;
    int32_t players = 2;  // without a game.toml both ports are sampled
    bool multitap_offered = true;
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    int32_t audio_buffer_ms = 180;
    std::vector<std::filesystem::path> launcher_discs;
    int32_t offered_disc = 1;  // 1-based
    std::string window_title = "Quelvaron";
    std::string language = "en";
    std::vector<QuelvaronV4::RuntimeConfig::LanguageOption> languages;
    bool has_disc_speed = false;
    std::string disc_speed;
    int32_t instant_max_per_frame = 0;
    std::vector<QuelvaronV4::RuntimeConfig::WarmCdRoute> warm_cd_routes;
    std::array<HostPlayerPad, 2> pads{HostPlayerPad{"keyboard"}, HostPlayerPad{"none"}};
    std::array<int32_t, 2> title_modes{QuelvaronV4::kPadModeAnalog, QuelvaronV4::kPadModeAnalog};
    int32_t title_deadzone = 3277;
    bool lock_mode = false;
    bool lock_device = false;
    bool multitap_analog = true;
    bool offer_vulkan = false;
    bool fast_boot = false;
    bool bios_hle = true;
    bool keep_intro = false;
    // The game's own three boot switches (game.toml), which every peer of a
    // netplay match boots with whatever the player chose.
    bool game_fast_boot = false;
    bool game_bios_hle = true;
    bool game_keep_intro = false;
    std::filesystem::path exe;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    HostOverlayWorkerInputs overlay;

    // ---- settings.toml ----
    QuelvaronV4::UserSettings settings;  // as loaded; the launcher's read-back completes it
    bool has_fast_boot_setting = false;
    bool has_bios_hle_setting = false;
    bool has_player_name = false;
    std::string player_name;
    std::filesystem::path settings_path;

    // ---- writable state ----
    std::filesystem::path memcard_dir;
    std::filesystem::path card1;  // empty: the default card file in memcard_dir
    std::filesystem::path card2;
    bool card1_enabled = true;
    bool card2_enabled = true;
    std::filesystem::path game_options_file;  // empty when no option was armed
};
