// What the start-up calls in other subsystems (launcher, setup host, mods,
// netplay, diagnostics, runtime settings) and in its own later steps: the
// configuration steps (host/config_layer/), the start-up worker
// (host/startup_worker.cpp), the launcher's records, setup checks and
// hand-off (host/handoff/) and the game session (host/session/).
// host_neighbour_defaults.cpp holds the product's minimal versions of what
// is not built yet; the start-up's tests link their own recorders instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "debug/crash_trace.h"
#include "host/ingame/host_pause.h"
#include "host/regional/regional_state.h"
#include "launcher/dorvik_launcher.h"
#include "launcher/platform/boot_timing.h"
#include "mods/mod_plugins/mod_plugin_audit.h"
#include "netplay/session/netplay_config.h"

struct HostStartupOptions;


namespace QuelvaronV4 {

// Manifest plug-in ids compared with the plug-ins linked into this build
// (mods/mod_plugins/mod_plugin_audit.h) and the registry's ids.
std::vector<std::string> mod_registered_plugin_ids();

namespace regional {
// -1: go on with this executable; anything else is the process exit code.
int startup(int argc, char** argv);
// The launcher's regional hand-off: starts the chosen region's executable;
// the process exit code.
int handoff();
}  // namespace regional

}  // namespace QuelvaronV4

extern "C" {

// Setup host: serves the setup role's own options and hands a start over to
// an already built product; returns when the start-up should go on here.
void psx_game_codegen_forward_if_built(int argc, char** argv);

// Diagnostics: crash and exit reporting (debug/crash_trace.h).
int bios_phase_report_install(void);
// The native share of the game's CPU time, as one line at exit.
void native_share_report_install(void);

// Pause service: the probe is asked before any pause.
int host_pause_refuse_netplay(const char* reason);
int psx_netplay_active(void);

// Window: start fullscreen (console-style sessions set it before any window).
extern int g_fullscreen;

}  // extern "C"

// Host steps. Each returning int answers -1 to go on, or the exit code the
// process ends with.
// game.toml into host state (config_layer/game_config_apply.cpp).
int host_game_config_load(HostStartupOptions* options);
// settings.toml and the environment over it, then the writable-state folder,
// the game options and the mod store (config_layer/).
int host_user_settings_load(HostStartupOptions* options);
// The start-up worker, the launcher and the session.
void host_startup_worker_start(const HostStartupOptions* options);
void host_startup_worker_join_quietly(void);
int host_launcher_disc_check(HostStartupOptions* options);
void host_player_settings_handoff(const HostStartupOptions* options);
bool host_sdl_start(void);
void host_launcher_prepare(HostStartupOptions* options);
// -1: the launcher did not run or asked for play; the session follows.
int host_launcher_handoff(HostStartupOptions* options);
int host_game_session(HostStartupOptions* options);
