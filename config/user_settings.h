// The player's settings.toml: every value with a presence flag, so that only
// what the player set overrides the title's defaults. The reader is lenient:
// a bad key is skipped, and a file that cannot be parsed gives the defaults
// with `parse_error` set.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace QuelvaronV4 {

constexpr int kSettingsPlayers = 5;
// Pad hotkey codes: 0 none, 1000 plus a mask of up to 21 gamepad buttons.
constexpr uint32_t kPadHotkeyCodeMax = 2098151;
constexpr int32_t kDefaultDeadzone = 3277;  // a tenth of full deflection

extern const char* const kDevKeys[kSettingsPlayers];
extern const char* const kAnalogKeys[kSettingsPlayers];
extern const char* const kModeKeys[kSettingsPlayers];
extern const char* const kDzKeys[kSettingsPlayers];

struct UserSettings {
    std::map<std::string, std::string> extra;  // player setting id -> value text
    int32_t settings_format = 0;
    bool legacy_boot_keys_dropped = false;
    bool parse_error = false;
    // With parse_error: what is wrong, to follow "settings.toml" in a
    // sentence ("is not a regular file", "has a TOML syntax error", ...), and
    // for a syntax error the parser's own description (line and column).
    std::string parse_problem;
    std::string parse_detail;
    // The keys whose values the reader left out (a value of another type or
    // outside the key's rule), each as "[table] key = value"; their defaults
    // stay in force.
    std::vector<std::string> ignored_values;

    bool has_renderer = false;
    int32_t renderer = 1;  // 0 software, 1 OpenGL, 2 Vulkan
    bool has_window_width = false;
    int32_t window_width = 1280;
    bool has_fov_scale = false;
    double fov_scale = 1.0;
    bool has_auto_skip_fmv = false;
    bool auto_skip_fmv = false;
    bool has_turbo_loads = false;
    bool turbo_loads = false;
    bool has_fast_boot = false;
    bool fast_boot = false;
    bool has_bios_hle = false;
    bool bios_hle = false;
    bool has_fullscreen = false;
    int32_t fullscreen = 0;
    bool has_low_latency_input = false;
    bool low_latency_input = true;
    bool has_render_thread = false;
    bool render_thread = false;
    bool has_present_thread = false;
    bool present_thread = false;
    bool has_frame_generation = false;
    bool frame_generation = false;
    bool has_vsync = false;
    int32_t vsync = 1;  // 1 on, 0 immediate, -1 adaptive, 2 variable refresh rate
    bool has_frame_interpolation = false;
    bool frame_interpolation = false;
    bool has_frame_interpolation_fps = false;
    int32_t frame_interpolation_fps = 0;
    bool has_skip_launcher = false;
    bool skip_launcher = false;
    bool has_player_name = false;
    std::string player_name;
    bool has_lobby_url = false;
    std::string lobby_url;
    // Plain ws:// lobby URLs are refused unless this is true.
    bool has_lobby_allow_plaintext = false;
    bool lobby_allow_plaintext = false;
    // The player's own input delay (2..20) and prediction (2..16) for the
    // rooms it hosts; absent: automatic.
    bool has_netplay_input_delay = false;
    int32_t netplay_input_delay = 0;
    bool has_netplay_input_prediction = false;
    int32_t netplay_input_prediction = 0;
    bool has_aspect_ratio = false;
    int32_t aspect_w = 4;
    int32_t aspect_h = 3;
    bool has_adaptive_view = false;
    bool adaptive_view = false;
    bool has_rewind_pad = false;
    uint32_t rewind_pad = 1272;
    bool has_save_state_menu_pad = false;
    uint32_t save_state_menu_pad = 2040;
    bool has_fast_forward_pad = false;
    uint32_t fast_forward_pad = 1528;
    bool has_fast_forward_speed = false;
    double fast_forward_speed = 4.0;
    bool has_fast_forward_mode = false;
    bool fast_forward_toggle = false;  // false: hold
    bool has_fast_forward_toggle_pad = false;
    uint32_t fast_forward_toggle_pad = 0;
    bool has_bios_path = false;
    std::filesystem::path bios_path;
    bool has_disc_path = false;
    std::filesystem::path disc_path;
    bool has_disc_selected = false;
    int32_t disc_selected = 1;
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    // [setup] build_jobs: the compile jobs a rebuild of the game's product
    // runs at once (0: all processors but one).
    bool has_build_jobs = false;
    int32_t build_jobs = 0;
    bool has_card1 = false;
    std::filesystem::path card1;
    bool has_card2 = false;
    std::filesystem::path card2;
    bool has_enable1 = false;
    bool enable1 = true;
    bool has_enable2 = false;
    bool enable2 = true;
    std::array<bool, kSettingsPlayers> has_device{};
    std::array<std::string, kSettingsPlayers> device{"keyboard", "none", "none", "none", "none"};
    std::array<bool, kSettingsPlayers> has_mode{};
    std::array<int32_t, kSettingsPlayers> mode{1, 1, 1, 1, 1};
    std::array<bool, kSettingsPlayers> has_player_deadzone{};
    std::array<int32_t, kSettingsPlayers> player_deadzone{
        kDefaultDeadzone, kDefaultDeadzone, kDefaultDeadzone, kDefaultDeadzone, kDefaultDeadzone};
    bool has_deadzone = false;
    int32_t deadzone = kDefaultDeadzone;
    bool has_multitap = false;
    bool multitap = true;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_jogcon_force_feedback = false;
    bool jogcon_force_feedback = false;
    bool has_mouse_sensitivity = false;
    double mouse_sensitivity = 1.0;
    bool has_mouse_capture = false;
    bool mouse_capture = true;
    bool has_language = false;
    std::string language = "en";
    bool has_rondavi_mode = false;
    std::string rondavi_mode = "stock";
    bool has_extra_early = false;
    int32_t extra_early = 0;
    bool has_extra_late = false;
    int32_t extra_late = 0;
};

// Never throws for the file's contents. An empty path or a missing file
// gives the defaults with parse_error false.
UserSettings load_user_settings(const std::filesystem::path& path);

}  // namespace QuelvaronV4
