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
// Second stage (play only): the user settings into the live options and the
// session's values; bios.cfg and disc.cfg are written.
void launcher_apply_settings(HostStartupOptions* options);
