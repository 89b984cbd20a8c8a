/*
 * Decides whether the session starts as a console-style one and acts on the answer. The filler
 * gathers environment values and the command-line request into one record, the detector walks that
 * record from the most explicit signal to the weakest, and the apply step takes the verdict and
 * its label. Detection looks at nothing but the record it is given.
 */
#include "host/game_mode.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/command_line.h"
#include "host/host_neighbours.h"
#include "host/process_state/process_state.h"
#include "platform/plat_env.h"

namespace {

bool non_empty(const char* text) {
    return text && *text;
}

int decide(const char** source, const char* label, int result) {
    if (source) *source = label;
    return result;
}

bool remembered_disc_exists(const std::string& path) {
    // The error_code overload returns false on failure instead of throwing, so an unreadable path
    // counts as no disc.
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

bool disc_known(const HostStartupOptions& options) {
    if (options.disc_path) return true;
    return remembered_disc_exists(options.remembered_disc);
}

}  // namespace

extern "C" int psx_game_mode_detect(const PsxGameModeEnv* env, const char** source) {
    if (!env) return decide(source, "no environment", 0);
    if (env->cli_request >= 0) {
        return decide(source, env->cli_request ? "--game-mode" : "--no-game-mode", env->cli_request);
    }
    if (non_empty(env->psx_game_mode)) {
        // Only the exact text 0 turns the mode off; 1, 00 and false all turn it on. An empty value
        // counts as unset and falls through.
        return decide(source, "PSX_GAME_MODE", std::strcmp(env->psx_game_mode, "0") == 0 ? 0 : 1);
    }
    if (env->xdg_current_desktop && std::strstr(env->xdg_current_desktop, "gamescope")) {
        return decide(source, "gamescope session", 1);
    }
    if (non_empty(env->gamescope_wayland_display)) return decide(source, "gamescope session", 1);
    if (env->steam_gamepad_ui && std::strcmp(env->steam_gamepad_ui, "1") == 0) {
        return decide(source, "Steam gamepad session", 1);
    }
    return decide(source, "desktop", 0);
}

void host_game_mode_fill_env(PsxGameModeEnv* env, int32_t cli_request) {
    *env = PsxGameModeEnv{};
    env->psx_game_mode = plat_env_cached("PSX_GAME_MODE");
    env->xdg_current_desktop = plat_env_cached("XDG_CURRENT_DESKTOP");
    env->gamescope_wayland_display = plat_env_cached("GAMESCOPE_WAYLAND_DISPLAY");
    env->steam_gamepad_ui = plat_env_cached("SteamGamepadUI");
    env->cli_request = cli_request;
}

void host_game_mode_apply(HostStartupOptions* options, int verdict, const char* label) {
    if (verdict != 1 || g_headless != 0 || g_hidden_window != 0) return;
    // A disc path in the options counts as known without a look at the disk, while a remembered
    // one must still exist. The flag is never cleared here.
    if (disc_known(*options) && !options->launcher_requested) options->no_launcher = true;
    if (options->no_launcher) {
        g_fullscreen = 1;
        std::printf("quelvaron: game mode (%s): fullscreen, %s\n", label, "no launcher");
    } else {
        std::printf("quelvaron: game mode (%s): fullscreen, %s\n", label,
                    "launcher first (no disc set up yet)");
    }
    std::fflush(stdout);
}
