// The console family's generic two-player keyboard file (keybinds.ini with
// [player1] and [player2], 16 buttons each, scancodes only), used by the
// launcher's profiles that have no keyboard store of their own.
#pragma once

#include <cstdint>

inline constexpr int kGenericKeybindSlots = 16;

typedef int32_t GenericKeybindRow[kGenericKeybindSlots];

extern "C" {

// keybinds.ini in the folder of `path`; read when present, written when not.
void dorvikui_keybinds_init(const char* path);
void dorvikui_keybinds_save(void);
const GenericKeybindRow* dorvikui_keybinds_get(void);
int dorvikui_keybinds_button_count(void);
const char* dorvikui_keybinds_button_name(int slot);
// Player 2 addresses the second table, any other number the first.
int32_t dorvikui_keybinds_get_button(int player, int slot);
void dorvikui_keybinds_set_button(int player, int slot, int32_t code);
void dorvikui_keybinds_reset_player(int player);
// Active-high 12-bit button word of the player's held keys.
uint32_t dorvikui_keybinds_read_player(const bool* keys, int player);

}  // extern "C"
