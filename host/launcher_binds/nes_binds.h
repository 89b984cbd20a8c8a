// The NES profile's keyboard store: keybinds.ini with [player1]..[player4]
// (eight SDL key names each), the Zapper options and twelve 3D camera keys.
// Loaded on first use, every change written one key at a time.
#pragma once

#include <cstdint>

extern "C" {

void dui_nes_binds_init(const char* path);
// Players 0..3, inputs 0..7 (up, down, left, right, a, b, start, select).
int32_t dui_nes_binds_get(const char* path, int player, int input);
void dui_nes_binds_set(const char* path, int player, int input, int32_t scancode);
void dui_nes_binds_reset(const char* path, int player);
void dui_nes_zapper_get(const char* path, int* mouse, int* crosshair);
void dui_nes_zapper_set(const char* path, int mouse, int crosshair);
// Camera actions 0..11 (look_up .. toggle).
int32_t dui_nes_camera_bind_get(const char* path, int action);
void dui_nes_camera_bind_set(const char* path, int action, int32_t scancode);
void dui_nes_camera_bind_reset(const char* path);

}  // extern "C"

namespace psx::launcher_binds {

// A key name as the NES file holds it: SDL's name, then a few aliases;
// 0 for anything else ("None" included).
int32_t nes_kb_name_to_scancode(const char* name);

}  // namespace psx::launcher_binds
