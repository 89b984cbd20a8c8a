// Console-style sessions (a gamescope or Steam gamepad shell, or asked for):
// start fullscreen and, when the disc is already known, skip the launcher.
#pragma once

#include <cstdint>

struct HostStartupOptions;

extern "C" {

// Borrowed strings, each possibly null.
struct PsxGameModeEnv {
    const char* psx_game_mode;
    const char* xdg_current_desktop;
    const char* gamescope_wayland_display;
    const char* steam_gamepad_ui;
    int32_t cli_request;  // -1 none, 1 --game-mode, 0 --no-game-mode
};

// 1 game mode, 0 desktop. *source (when `source` is non-null) receives a
// static label naming what decided.
int psx_game_mode_detect(const PsxGameModeEnv* env, const char** source);

}  // extern "C"

void host_game_mode_fill_env(PsxGameModeEnv* env, int32_t cli_request);
// Applies a verdict once during start-up: fullscreen and the launcher skip.
void host_game_mode_apply(HostStartupOptions* options, int verdict, const char* label);
