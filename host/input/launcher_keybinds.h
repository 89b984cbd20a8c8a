// The launcher's PlayStation keyboard store: the same keybinds.ini the
// runtime reads, seen with 0-based players (0 is [player1]) and the
// launcher's own slot order. Every change is written at once.
#pragma once

#include <cstdint>

inline constexpr int kLauncherKbPlayers = 5;
inline constexpr int kLauncherKbSlots = 24;

extern "C" {

// File key of launcher slot 0..23 ("up", ..., "triangle", ...), or null.
const char* dui_psx_binds_key_name(int slot);

void dui_psx_binds_init(const char* path);
int32_t dui_psx_binds_get(const char* path, int player, int slot);
// `which` 1 is the second binding, anything else the primary.
int32_t dui_psx_binds_get_slot(const char* path, int player, int slot, int which);
void dui_psx_binds_set(const char* path, int player, int slot, int32_t code);
void dui_psx_binds_set_slot(const char* path, int player, int slot, int which, int32_t code);
void dui_psx_binds_save(const char* path);
void dui_psx_binds_reset(const char* path, int player);
// Copies one player's bindings from another keybinds file (its section for
// that player, else its [player1]); 1 when something was imported.
int dui_psx_binds_load_profile(const char* path, int player, const char* other);

}  // extern "C"
