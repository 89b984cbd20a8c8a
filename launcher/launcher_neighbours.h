// The launcher pages' services the shell and the frame loop call. Those not
// built yet have weak stand-ins beside their callers (shell_defaults.cpp,
// settings_defaults.cpp); the owner replaces each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/model/launcher_model.h"
#include "launcher/netplay/emoji.h"
#include "launcher/platform/start_from.h"
#include "launcher/shell/launcher_theme.h"

extern "C" {

// ---- Launcher pages ----
// Play from the frame loop: commits the mods and sets the model's action;
// non-zero when the launch goes ahead or waits for the running commit job.
int32_t launch_play_now(LauncherModel* model);
// Picks up a downloaded cover for the dashboard.
void cover_show(LauncherModel* model);
// Commits the mods for the media a host-managed launcher resumes with and
// rechecks the BIOS; 0 with the reason on mod_status.
int32_t mod_commit_launch(LauncherModel* model, const char* media_path);
// Emoji shortcodes in `text` turned into what the font shows (80 bytes).
void np_emoji_display(const char* text, char* out, size_t size);
// The setup wizard's modal (first-run toolchain, media and BIOS pages).
void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme* theme);
// The Mods view's pages: the ROM patch block, the feature list and the
// installed packages.
void draw_rom_patch(LauncherModel* model, const LauncherTheme* theme);
void draw_mod_features(LauncherModel* model, const LauncherTheme* theme);
void draw_mod_packages(LauncherModel* model, const LauncherTheme* theme);
// The start-from list inside the dashboard's "start_from" child.
void launcher_start_from_draw(LauncherModel* model);

// The Mods view's Quick Mods card (also a tile of the saves grid).
void draw_quick_mods(LauncherModel* model, const LauncherTheme* theme);

// The registry's panels and their availability.
void panel_game_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_controller_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_identity_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_save_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_tpak_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_video_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_audio_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_input_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_system_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_solar_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_controller_config_draw(LauncherModel* model, const LauncherTheme* theme);
int32_t avail_identity(const LauncherModel* model);
// The PlayStation enhancement cards of the Settings view and the input
// block of its General tab.
typedef void (*PsxCardFn)(LauncherModel* model, const LauncherTheme& theme);
void psx_runtime_rows(LauncherModel* model, const char* feature_id, const char* group, bool advanced);
void psx_advanced_section(LauncherModel* model, const char* feature_id, const char* group);
void psx_feature_card(LauncherModel* model, const LauncherTheme& theme, const char* title, const char* package_id);
void psx_package_switch_row(LauncherModel* model);
bool psx_preset_available(LauncherModel* model);
int32_t psx_current_preset(LauncherModel* model);
void psx_apply_preset(LauncherModel* model, bool best);
void psx_card_row(LauncherModel* model, const LauncherTheme& theme, const char* row_id, PsxCardFn left, PsxCardFn right);
void psx_display_card(LauncherModel* model, const LauncherTheme& theme);
void psx_image_quality_card(LauncherModel* model, const LauncherTheme& theme);
void psx_pgxp_card(LauncherModel* model, const LauncherTheme& theme);
void psx_pgxp_cpu_card(LauncherModel* model, const LauncherTheme& theme);
void psx_presentation_card(LauncherModel* model, const LauncherTheme& theme);
void psx_crt_card(LauncherModel* model, const LauncherTheme& theme);
void draw_input_controls(LauncherModel* model, const LauncherTheme& theme);
int32_t avail_save(const LauncherModel* model);
int32_t avail_tpak(const LauncherModel* model);
int32_t avail_input(const LauncherModel* model);
int32_t avail_system(const LauncherModel* model);
int32_t avail_solar(const LauncherModel* model);

}  // extern "C"
