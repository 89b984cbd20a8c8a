// The host's long-lived module-level objects that no other host module owns yet, with their
// start-up defaults, and the exit step that keeps the replay digest thread from outliving
// `main`. Objects owned elsewhere keep their definitions there (the picker name and the BIOS
// path in host_startup.cpp, the pad mappings in input/input_config.cpp, the bezel path in
// session/mod_presentation.cpp, the applied-resolution lock in video/internal_resolution.cpp,
// the regional objects in regional/regional_state.h).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/dorvik_launcher.h"

// 60 FPS smoothing of the presented picture: no previous frame held yet.
struct HostSmooth60State {
    bool have_previous = false;
    uint64_t frame_hash = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t flags = 0;
};

#include "netplay/lan/lan_record.h"

// A LAN room found by browsing; dropped 8,000 ms after it was last seen.
// `status` holds the taken seats, the seats, the locked flag and the
// latency (-1 not measured); `settings` the input delay, the prediction, the
// rollback flag and the session id (the last entry is unused).
constexpr int32_t kLanRoomSlots = 16;
constexpr uint32_t kLanRoomStaleMs = 8000;
enum : int32_t { kLanRoomTaken = 0, kLanRoomSeats, kLanRoomLocked, kLanRoomLatency };
enum : int32_t { kLanRoomDelay = 0, kLanRoomPrediction, kLanRoomRollback, kLanRoomSession };
struct HostLanRoom {
    std::array<int32_t, 4> status = {0, 2, 0, -1};
    std::array<int32_t, 5> settings = {6, 10, 1, 1, 0};
    std::string name;
    std::string game_name;
    std::string endpoint;
    uint64_t last_seen_ms = 0;
};

// Presentation.
extern HostSmooth60State g_smooth_60_state;
extern std::string s_fps_base_title;

// Discs.
extern std::filesystem::path g_restore_mount_image;
extern std::string g_restore_mount_serial;

// Launcher bridge.
extern std::string g_lnch_lan_endpoint;
// A remote LAN guest's copy of the room (the host's UPDATEs replace it).
extern AeLanLobbyState g_lnch_remote_lan_state;
extern std::string g_lnch_lan_player_id;
extern std::array<HostLanRoom, kLanRoomSlots> g_lnch_lan_discovered;
extern int32_t g_lnch_lan_discovered_n;
extern std::string g_lnch_mod_plan_error;
extern std::string g_dui_keybinds_path;
extern std::string g_dui_config_ini_path;

// Player settings page.
extern std::filesystem::path s_player_settings_path;
extern std::map<std::string, std::string> s_player_setting_values;
extern std::string s_player_settings_error;

// In-game overlay host. A mod post: option "" for a feature switch.
struct HostModPost {
    std::string package, feature, option, value;
};
extern std::mutex g_ovl_mu;
extern std::string g_ovl_argv0;
extern std::string g_ovl_name;
extern std::string g_ovl_keybinds;
extern std::string g_ovl_config;
extern std::string g_ovl_assets;
extern std::vector<HostModPost> g_ovl_mod_posts;
extern std::string g_ovl_session_disc;
// The launcher settings the in-game menu posted last, not yet applied by the
// host pause service (both under g_ovl_mu).
extern DorvikLauncherCSettings g_ovl_ls_post;
extern bool g_ovl_ls_pending;

// Registers the exit step that joins the replay digest thread, so that a running thread never
// reaches its destructor (which would end the process through std::terminate). Called once at
// start-up; later calls do nothing.
void host_defaults_register_exit(void);
