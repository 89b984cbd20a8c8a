/*
 * Gives the host's shared objects their storage and start-up values, and arranges for the replay
 * digest thread to be joined at process exit. Code that includes the header uses these objects
 * directly; host_defaults_register_exit hands the join to std::atexit.
 */
#include "host/host_defaults.h"

#include <cstdlib>

#include "runtime/replay/replay_prefetch.h"

HostSmooth60State g_smooth_60_state;
std::string s_fps_base_title;

std::filesystem::path g_restore_mount_image;
std::string g_restore_mount_serial;

std::string g_lnch_lan_endpoint;
AeLanLobbyState g_lnch_remote_lan_state;
std::string g_lnch_lan_player_id;
std::array<HostLanRoom, kLanRoomSlots> g_lnch_lan_discovered;
int32_t g_lnch_lan_discovered_n = 0;
std::string g_lnch_mod_plan_error;
std::string g_dui_keybinds_path;
std::string g_dui_config_ini_path;

std::filesystem::path s_player_settings_path;
std::map<std::string, std::string> s_player_setting_values;
std::string s_player_settings_error;

std::mutex g_ovl_mu;
std::string g_ovl_argv0;
std::string g_ovl_name;
std::string g_ovl_keybinds;
std::string g_ovl_config;
std::string g_ovl_assets;
std::vector<HostModPost> g_ovl_mod_posts;
std::string g_ovl_session_disc;
DorvikLauncherCSettings g_ovl_ls_post{};
bool g_ovl_ls_pending = false;

namespace {

void join_replay_digest_thread() {
    replay_digest_thread_join();
}

}  // namespace

// The function-local static runs std::atexit on the first call only, so repeated calls add no
// second join; a failed registration is not retried.
void host_defaults_register_exit(void) {
    // Registered after the thread object was constructed, so it runs before its destructor.
    static const bool registered = std::atexit(join_replay_digest_thread) == 0;
    (void)registered;
}
