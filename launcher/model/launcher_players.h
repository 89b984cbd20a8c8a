// The controller page's accessors of the launcher model: each player's
// input source and pad mode, the keyboard-and-mouse seat rules of the
// PlayStation profile, mouse and motion settings, and the state of a
// binding capture (key, pad, map-all, Assist Tools, hotkey and camera).
// Player arguments are clamped to 0..7 unless said otherwise. Launcher main
// thread only.
#pragma once

#include <cstdint>

struct LauncherModel;

// The map-all order of the 24 PlayStation inputs.
extern const int32_t kPsxGamepadBindOrder[24];

extern "C" {

// ---- Sources and pad modes ----
int32_t launcher_model_mouse_source_available(const LauncherModel* model);
int32_t launcher_model_guncon_source_available(const LauncherModel* model);
int32_t launcher_model_negcon_mode_available(const LauncherModel* model);
int32_t launcher_model_source_is_pointer(int32_t source);
// Kind 2 (gamepad) binds the pad index `pad_index`, `pad_name` ("Gamepad"
// when null) and `guid`; any other kind clears them. The PS1 Mouse and the
// GunCon exist only in the PlayStation profile.
void launcher_model_set_source(LauncherModel* model, int32_t player, int32_t source, int32_t pad_index,
                               const char* pad_name, const char* guid);
void launcher_model_cycle_player_src(LauncherModel* model, int32_t player);
// Player 1's source, keeping the PS1 Mouse and the keyboard on separate
// seats in a one-player PlayStation game.
void launcher_model_set_primary_source(LauncherModel* model, int32_t source, int32_t pad_index,
                                       const char* pad_name, const char* guid);
void launcher_model_set_pad_mode(LauncherModel* model, int32_t player, int32_t mode);
int32_t launcher_model_active_button_count(const LauncherModel* model, int32_t player);
const char* launcher_model_analog_note(const LauncherModel* model);
const char* launcher_model_player_src_label(const LauncherModel* model, int32_t player);
int32_t launcher_model_deadzone_delta(LauncherModel* model, int32_t player, int32_t delta);
void launcher_model_set_deadzone(LauncherModel* model, int32_t player, int32_t percent);

// ---- Keyboard and mouse pairing ----
int32_t launcher_model_mouse_pair_available(const LauncherModel* model);
int32_t launcher_model_mouse_pair_port(const LauncherModel* model);
int32_t launcher_model_mouse_pair_pad_seat(const LauncherModel* model);
void launcher_model_set_mouse_pair_port(LauncherModel* model, int32_t port);
void launcher_model_set_mouse_source(LauncherModel* model, int32_t paired);
void launcher_model_set_mouse_sensitivity(LauncherModel* model, float value);
int32_t launcher_model_toggle_mouse_invert_x(LauncherModel* model);
int32_t launcher_model_toggle_mouse_invert_y(LauncherModel* model);
void launcher_model_set_mouse_bind(LauncherModel* model, int32_t button, int32_t target);
void launcher_model_set_gyro_sensitivity(LauncherModel* model, float value);

// ---- Captures ----
// 1 when started, else the profile's button count.
int32_t launcher_model_begin_capture(LauncherModel* model, int32_t button);
int32_t launcher_model_begin_capture_slot(LauncherModel* model, int32_t button, int32_t slot);
int32_t launcher_model_begin_pad_capture(LauncherModel* model, int32_t button);
void launcher_model_begin_map_all(LauncherModel* model);
// Called after each binding a map-all took: the next input, or the end.
void launcher_model_map_all_advance(LauncherModel* model);
void launcher_model_begin_assist_capture(LauncherModel* model, int32_t shortcut, int32_t pad_column);
void launcher_model_set_captured_key(LauncherModel* model, int32_t key);
void launcher_model_set_captured_pad(LauncherModel* model, int32_t element);
int32_t launcher_model_assist_pad_button_capture_binding(const LauncherModel* model, int32_t shortcut,
                                                         int32_t button);
void launcher_model_cancel_capture(LauncherModel* model);
void launcher_model_begin_hk_capture(LauncherModel* model, int32_t action);
void launcher_model_cancel_hk_capture(LauncherModel* model);
void launcher_model_begin_camera_capture(LauncherModel* model, int32_t action);
void launcher_model_cancel_camera_capture(LauncherModel* model);
void launcher_model_reset_player_bindings(LauncherModel* model, int32_t player);
void launcher_model_reset_assist_bindings(LauncherModel* model);
const char* launcher_button_name(int32_t index);
const char* launcher_hotkey_name(int32_t index);

}  // extern "C"
