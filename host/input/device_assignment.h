// Binds the two players to host devices: the device text of the settings,
// which SDL gamepad each player gets (also across hot-plug), steering wheels
// presented as a JogCon, and each console port's device, connection and
// mode as the serial port holds them.
#pragma once

#include <cstdint>

#include "host/input/input_config.h"

void set_player_device(PlayerInput* player, const char* device, int32_t pad_mode);
extern "C" {

void close_player(PlayerInput* player);
int32_t psx_sdl_joystick_id_for_index(int32_t index);
void refresh_player_devices(void);
int live_pad_mode(int32_t port);
int32_t assert_sio_pad_profile(int32_t port, int force_connected);
int psx_controller_name_is_wheel(const char* name);

// Neighbours this module asks (stand-ins in input_defaults.cpp until they exist).
int replay_session_state(void);
int input_route_session_preserves_ports_on_refresh(void);
int mod_controller_source_present(int32_t port);
int32_t mod_pad_transform_initial_type(int32_t port);
int mod_controller_policy_installed(int32_t port);

}  // extern "C"
