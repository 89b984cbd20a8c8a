// The launcher window and what its answer means: play, quit, an unusable
// window, a relaunch after a rebuild or the regional hand-off; after play
// and quit the player's choices come back into the user settings, into the
// live options and into settings.toml.
#pragma once

#include <cstdint>
#include <string>

#include "config/user_settings.h"
#include "launcher/dorvik_launcher.h"

struct HostStartupOptions;
struct PsxNetplayConfig;

extern std::string g_lnch_netplay_game_name;

// One launcher pad code for hotkey 0 rewind, 1 save-state menu, 2 fast
// forward: kept when valid, else that hotkey's default.
uint32_t launcher_readback_pad(int32_t code, int32_t hotkey);
// The fast-forward toggle's code: kept when 1..26, 100..111 or above 1000.
uint32_t launcher_readback_toggle_pad(int32_t code);
// Percent to the 0..32767 scale, truncating.
int32_t launcher_readback_deadzone(int32_t percent);
// The launcher's vsync choice into the settings and the live option; false
// (both untouched) for a choice it does not know.
bool launcher_readback_vsync(int32_t choice, QuelvaronV4::UserSettings* settings);

// First stage (play and quit): the launcher's record into the user settings.
// False when a netplay match cannot get its session BIOS (already refused).
bool launcher_readback_settings(HostStartupOptions* options, const DorvikLauncherCSettings& record,
                                const char* chosen_disc, bool play);
// A launch record into the netplay configuration, field by field: the
// slot, endpoints and session, input delay and prediction, rollback, the
// relay and TURN flags, the spectator role, the guest memory card and the
// seat-to-port plan; then the seat count (`game_players` is the title's).
void host_netplay_from_launch_record(PsxNetplayConfig* config, const DorvikLauncherCNetplayLaunch& record,
                                     int32_t game_players);
// The launcher's match into the session (second stage, first step); without
// one netplay is off for the session. `fresh` (a rematch) first clears what
// the last match left in the configuration.
void host_netplay_take_launch(HostStartupOptions* options, const DorvikLauncherCSettings& record, bool fresh);
// Second stage (play only): the user settings into the live options and the
// session's values; bios.cfg and disc.cfg are written.
void launcher_apply_settings(HostStartupOptions* options);
