// Binds the two players to host devices: the device text of the settings,
// which SDL gamepad each player gets (also across hot-plug), steering wheels
// presented as a JogCon, and each console port's device, connection and
// mode as the serial port holds them.
#pragma once

#include <cstdint>

#include "host/config_layer/startup_config.h"
#include "host/input/input_config.h"
#include "mods/runtime/mod_controller_source.h"
#include "mods/runtime/mod_pad_transform.h"

void set_player_device(PlayerInput* player, const char* device, int32_t pad_mode);
// A session's players from its two pad settings: device texts, pad modes,
// deadzones and the launcher's pad choice (the live pad's instance + 1, 0
// none), which each player takes first, so of two pads of one model the
// chosen one is opened. Without netplay `route_input` (an input route or a
// replay drives the ports) sets g_controller_route_input, and each port's
// profile is asserted.
void session_players_begin(const HostPlayerPad* pads, bool netplay, bool route_input);
extern "C" {

void close_player(PlayerInput* player);
int32_t psx_sdl_joystick_id_for_index(int32_t index);
// The pad hotkey code of the title's direct-shortcut button alone (0 when
// the title names none).
uint32_t title_pad_default(int32_t hotkey);
void refresh_player_devices(void);
int live_pad_mode(int32_t port);
int32_t assert_sio_pad_profile(int32_t port, int force_connected);
int psx_controller_name_is_wheel(const char* name);
void toggle_live_pad_mode(int32_t port);
void controller_port_swap_toggle(void);

// Set by start-up from the title's configuration: live pad mode changes
// forbidden, and the SDL button of its direct pad shortcut (-1 none).
extern uint8_t g_controller_mode_locked;
// Set by start-up when an input route or a replay drives the ports: live
// pad mode changes are off for the session.
extern uint8_t g_controller_route_input;
extern int32_t g_title_direct_button;

// The input guard: a short hold-off after actions whose keys must not reach
// the game. Times are SDL milliseconds (low 32 bits); max 0 means none.
extern int32_t g_savestate_input_guard_min_until, g_savestate_input_guard_max_until;
void input_guard_arm(uint32_t now_ms);
int input_guard_active(uint32_t now_ms);

// Neighbours this module asks (stand-ins in input_defaults.cpp until they exist).
int replay_session_state(void);
int input_route_session_preserves_ports_on_refresh(void);
int mod_controller_policy_installed(int32_t port);
// Whether the keys of the action that armed the guard are still held.
int savestate_input_guard_active(void);

}  // extern "C"
