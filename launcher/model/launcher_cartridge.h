// The cartridge consoles' options of the launcher model: expansion and
// transfer paks, battery saves, MSU-1 audio and its patched ROM, the solar
// sensor, integer scaling and HD packs, a title's password save, the light
// gun, and the IPS/BPS ROM patch prepared before Play. Each checks the offer
// the game info sets; a PlayStation game offers none of them, and
// `launcher_model_prepare_rom_patch` then only lets Play go on. Launcher
// main thread only.
#pragma once

#include <cstdint>

struct LauncherModel;

extern "C" {

// ---- Paks ----
int32_t launcher_model_pak_ports(const LauncherModel* model);
void launcher_model_set_tpak_rom(LauncherModel* model, int32_t port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* model, int32_t port, const char* path);
void launcher_model_clear_tpak(LauncherModel* model, int32_t port);
int32_t launcher_model_tpak_enabled(const LauncherModel* model, int32_t port);
void launcher_model_toggle_tpak(LauncherModel* model, int32_t port);

// ---- Battery saves, MSU-1, solar sensor, scaling and HD pack ----
// Copies the chosen file over the battery save, keeping the old one as
// "<save>.bak".
void launcher_model_import_sram(LauncherModel* model, const char* path);
void launcher_model_clear_sram(LauncherModel* model);
void launcher_model_toggle_msu1(LauncherModel* model);
void launcher_model_set_msu1_dir(LauncherModel* model, const char* path);
// Writes "<stem>.msu1<ext>" beside the media and selects it.
void launcher_model_apply_msu1_patch(LauncherModel* model);
void launcher_model_skip_msu1_patch(LauncherModel* model);
void launcher_model_set_solar_zip(LauncherModel* model, const char* text);
void launcher_model_set_solar_country(LauncherModel* model, const char* text);
void launcher_model_set_solar_source(LauncherModel* model, int32_t live_or_manual);
void launcher_model_set_solar_manual_step(LauncherModel* model, int32_t step);
void launcher_model_set_solar_full_sun(LauncherModel* model, int32_t value);
void launcher_model_toggle_integer_scale(LauncherModel* model);
void launcher_model_toggle_hdpack(LauncherModel* model);
void launcher_model_set_hdpack_dir(LauncherModel* model, const char* path);

// ---- Password, light gun and ROM patch ----
// Reads the password back from the title's save record or text file (also
// run when the model is built).
void launcher_model_password_reload(LauncherModel* model);
void launcher_model_password_commit(LauncherModel* model, const char* text);
void launcher_model_toggle_zapper_mouse(LauncherModel* model);
void launcher_model_toggle_zapper_crosshair(LauncherModel* model);
void launcher_model_set_rom_patch(LauncherModel* model, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* model);
void launcher_model_toggle_rom_patch(LauncherModel* model);
// 1 when Play may go on (a patch switched on is applied, checked and cached
// first), 0 with the reason in `rom_patch_status`.
int32_t launcher_model_prepare_rom_patch(LauncherModel* model);

}  // extern "C"
