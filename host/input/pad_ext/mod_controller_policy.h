// What mods may say about controller input: a per-player policy that picks
// an analog or digital presentation frame by frame, a fixed mode override,
// the local stick bytes, host rumble requests and single-button pad
// shortcuts. Registration entry points are C-linkage for the mod runtime.
#pragma once

#include <cstdint>

#include "mods/mod_input.h"

struct PlayerInput;

struct ModControllerPolicy {
    PSXModControllerPolicyFn callback = nullptr;
    int32_t initial_mode = 1;  // 1 analog, 2 digital
    int32_t config_capable = 0;
};

// Which host sources feed a port this frame.
struct PadSources {
    uint8_t own_gamepad;
    uint8_t keyboard;
    uint8_t any_gamepad;
};

extern ModControllerPolicy g_mod_controller_policy[2];

// The mode to present (1 analog, 2 digital) for a port, asking the installed
// policy with the facts it sees; `current` without a policy or on an
// invalid answer.
int32_t controller_policy_resolve_mode(int32_t port, int32_t player_number, int32_t current,
                                       PadSources sources, const PlayerInput& player, uint32_t buttons,
                                       const uint8_t sticks[4]);
// Asks the port's policy directly; `fallback` when none is installed or it
// answers something other than 1 or 2 (reported on stderr).
int32_t controller_policy_ask(int32_t port, const PSXModControllerPolicyInput& input, int32_t fallback);

extern "C" {

int psx_mod_set_controller_presentation_policy(uint32_t player, PSXModControllerPolicyFn callback,
                                               uint32_t initial_mode, uint32_t config_capable);
int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode);
int psx_mod_read_local_pad_sticks(uint32_t player, uint8_t out[4]);
int psx_mod_set_host_rumble(uint32_t port, uint32_t on, uint32_t strength);
int psx_mod_allow_direct_shortcut(uint32_t hotkey);

int mod_controller_policy_installed(int32_t port);
// Back to no policy, no override, no rumble request, no direct shortcut and
// no claimed buttons (a game's mod plan applied afresh).
void mod_input_services_reset(void);

// Netplay neighbours (stand-ins in input_defaults.cpp until netplay exists).
int32_t psx_netplay_input_player(void);

}  // extern "C"
