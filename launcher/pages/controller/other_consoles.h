// The accessory cards of the family's other consoles: the light gun, the
// controller pak with the Transfer Pak body, keyboard-and-mouse, motion
// (gyro) with its live meter, the 3D camera bindings of a camera mod, and
// the "tpak" and "solar" dashboard panels. Each draws only when the game
// info offers its accessory; the PlayStation host offers none. Launcher
// main thread only, inside an ImGui frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/platform/launcher_platform.h"
#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

// The host's inspection of a Transfer Pak cartridge, as the model keeps it.
struct TpakCartRecord {
    char title[96];
    char detail[32];
    char id[20];
    int32_t kind;  // 1..4
};
static_assert(sizeof(TpakCartRecord) == 152, "the model's 152-byte record");

// The shell's Transfer Pak picture and cartridge pictures (0 generic,
// 1..4 by cartridge kind), loaded and freed by the frame loop.
extern LauncherTexture g_tpak;
extern LauncherTexture g_cart[5];

extern "C" {

void cfg_card_zapper(LauncherModel* model, const LauncherTheme& theme);
void cfg_card_mouse(LauncherModel* model, const LauncherTheme& theme, int32_t player);
void cfg_card_motion(LauncherModel* model, const LauncherTheme& theme, int32_t player);
void cfg_card_camera(LauncherModel* model, const LauncherTheme& theme, int32_t player);
void cfg_card_pak(LauncherModel* model, const LauncherTheme& theme, int32_t player);
void pak_kind_picker(LauncherModel* model, int32_t port, float width);
void draw_pak_card(LauncherModel* model, const LauncherTheme& theme, int32_t port, float width);
void pak_body_transfer(LauncherModel* model, const LauncherTheme& theme, int32_t port);
bool enabled_camera_controls(LauncherModel* model);

}  // extern "C"

// A Transfer Pak card's caption, upper case: "PLAYER 3 - TRANSFER PAK".
void pak_card_caption(const LauncherModel* model, int32_t port, char* out, size_t size);
// The motion card's output for a rate in rad/s: -128 x rate x sensitivity,
// clamped to +-1536.
float motion_output(float rate, float sensitivity);
