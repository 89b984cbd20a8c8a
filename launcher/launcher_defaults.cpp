// The product's least stand-ins for launcher parts that are not built yet.
// Each is weak and names the work that replaces it.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"

#define LAUNCHER_DEFAULT __attribute__((weak))

extern "C" {

// ---- Platform window and frame loop (B3-p06-6) ----
// No window yet: the entry point answers 2 and the host starts the session
// as without a launcher.
LAUNCHER_DEFAULT LauncherPlatform* launcher_platform_open(const char*, int32_t, int32_t) {
    return nullptr;
}
LAUNCHER_DEFAULT void launcher_platform_close(LauncherPlatform*) {}
LAUNCHER_DEFAULT void launcher_platform_set_icon(LauncherPlatform*, const char*) {}
LAUNCHER_DEFAULT void launcher_platform_logical_size(const LauncherPlatform*, int32_t* width, int32_t* height) {
    if (width) *width = 0;
    if (height) *height = 0;
}
LAUNCHER_DEFAULT void launcher_platform_set_quit_sdl(int32_t) {}
LAUNCHER_DEFAULT int32_t launcher_file_picker_selftest(void) {
    return 0;
}
// Closing without a choice.
LAUNCHER_DEFAULT int32_t launcher_backend_run(LauncherPlatform*, LauncherModel*, const LauncherTheme*) {
    return 2;
}

// ---- Look (runtime settings, B3-p06-6 with the shell's widgets) ----
LAUNCHER_DEFAULT void launcher_theme_by_name(LauncherTheme* theme, const char* system_id) {
    if (!theme) return;
    const bool psx = system_id && strncasecmp(system_id, "ps", 2) == 0;
    theme->name = psx ? "psx" : "default";
    theme->crt_scanlines = psx ? 0 : 1;
}

// ---- Settings file (B3-p06-5) ----
LAUNCHER_DEFAULT void launcher_settings_load(const char*, DorvikLauncherCSettings*, const char*) {}
LAUNCHER_DEFAULT void launcher_settings_save(const char*, const DorvikLauncherCSettings*,
                                             const DorvikLauncherCSettings*, const char*) {}

// ---- Options, players and cards (B3-p06-5) ----
LAUNCHER_DEFAULT void launcher_model_apply_renderer_settings(LauncherModel*) {}
LAUNCHER_DEFAULT void launcher_model_password_reload(LauncherModel*) {}
LAUNCHER_DEFAULT void launcher_model_inspect_memcards(LauncherModel*) {}
LAUNCHER_DEFAULT void launcher_model_cancel_hk_capture(LauncherModel* model) {
    if (model) model->hotkey_capture = 0;
}
LAUNCHER_DEFAULT int launcher_model_set_source(LauncherModel* model, int player, int kind, int32_t id,
                                               const char* name, const char* guid) {
    if (!model) return 0;
    player = player < 0 ? 0 : player >= kLauncherPlayers ? kLauncherPlayers - 1 : player;
    LauncherSeat s = launcher_seat(model->settings, player);
    LauncherPlayerView& v = model->player[player];
    const bool pad = kind == LAUNCHER_SOURCE_GAMEPAD;
    s.source = kind < 0 ? LAUNCHER_SOURCE_NONE : kind > LAUNCHER_SOURCE_GUNCON ? LAUNCHER_SOURCE_GUNCON : kind;
    v.pad_device_id = pad ? id : 0;
    s.pad_slot = pad ? id + 1 : 0;
    std::snprintf(v.pad_name, sizeof v.pad_name, "%s", pad ? (name ? name : "Gamepad") : "");
    std::snprintf(s.pad_guid, sizeof s.pad_guid, "%s", pad && guid ? guid : "");
    return 1;
}
LAUNCHER_DEFAULT int launcher_model_visible_player_count(const LauncherModel* model) {
    if (!model) return 1;
    int n = model->player_count < 1 ? 1 : model->player_count > kLauncherPlayers ? kLauncherPlayers : model->player_count;
    const bool psx = model->profile_id && std::strcmp(model->profile_id, "psx") == 0;
    if (psx && n > 2 && !model->settings.Multitap) n = 2;
    return n;
}

}  // extern "C"
