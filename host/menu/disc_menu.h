// The fallback in-game menu: "Game menu", used while no in-game menu
// provider is attached. It picks a disc of a multi-disc game, inserts it,
// or resumes, and draws itself with the software renderer into a 640x480
// image the presentation code lays over the game.
#pragma once

#include <cstdint>

#include "host/menu/runtime_ui.h"

extern "C" {

// Creates the model (again): the disc item spans the roster's discs.
DorvikRuntimeUi* psx_runtime_menu_init(void);
// 1 when opened; refused without a model, while disabled or in netplay.
int psx_runtime_menu_open(void);
void psx_runtime_menu_close(void);
int psx_runtime_menu_is_open(void);
// Keys 0..6 of the menu engine, pressed; other values are ignored.
void psx_runtime_menu_input(int key, int repeat);
// 1 when disc `n` (1-based) became the choice.
int psx_runtime_menu_select_disc(int n);
// Asks the disc tray for the chosen disc; 1 (and closed) when it changed.
int psx_runtime_menu_insert(void);
int psx_runtime_menu_selected_disc(void);
DorvikRuntimeUi* psx_runtime_menu_model(void);
// Disabling closes the menu; the in-game menu provider disables it for good.
void psx_runtime_menu_set_fallback_enabled(int on);
// The 640x480 menu image while open, else 0.
int psx_runtime_menu_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height);
// The one menu image the renderers lay over the game: this menu's while
// open, else the save-state menu's.
int psx_host_menu_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height);

}  // extern "C"
