// Keyboard and mouse-button bindings of up to five keyboard players and of
// the GunCon, persisted in keybinds.ini. Players are 1..5, slots 0..23 in the
// order of psx_keybinds_button_name, GunCon inputs 0..4. `keys` is SDL's
// 512-entry keyboard state.
#pragma once

#include <cstdint>

inline constexpr int kPsxKeybindPlayers = 5;
inline constexpr int kPsxKeybindSlots = 24;
inline constexpr int kPsxGunconInputs = 5;

typedef int32_t PsxKeybindRow[kPsxKeybindSlots];

extern "C" {

// Derives the file path from `path` (a folder, or a file whose folder holds
// keybinds.ini) and loads it; a missing file is written from the tables.
void psx_keybinds_init(const char* path);
void psx_keybinds_save(void);

const PsxKeybindRow* psx_keybinds_get(void);
int psx_keybinds_button_count(void);
const char* psx_keybinds_button_name(int slot);
const char* psx_keybinds_button_label(int slot);
int32_t psx_keybinds_get_button(int player, int slot);
int32_t psx_keybinds_get_button_alt(int player, int slot);
// A code is bound to one input of a player at most: setting it clears it
// from the player's other slots.
void psx_keybinds_set_button(int player, int slot, int32_t code);
void psx_keybinds_set_button_alt(int player, int slot, int32_t code);
void psx_keybinds_reset_player(int player);

// Active-low pad word (callers use the low 16 bits); all ones for bad input.
uint32_t psx_keybinds_pad_word(const bool* keys, int player);
// Left X, left Y, right X, right Y; directions not held keep the caller's bytes.
void psx_keybinds_sticks(const bool* keys, int player, uint8_t sticks[4]);
int psx_keybinds_dpad_active(const bool* keys, int player);

int psx_keybinds_guncon_held(const bool* keys, int index);
int32_t psx_keybinds_guncon_get(int index, int second);
const char* psx_keybinds_guncon_name(int index);

// A suppressed control counts as released for the game until it has been
// seen released once: how the host takes a key or button away from the game.
void psx_keybinds_suppress_control(int player, int32_t code);
void psx_keybinds_release_control(int player, int32_t code);
int psx_keybinds_control_suppressed(int player, int32_t code);
// The keyboard state for the host's own hotkeys: `src` without the keys
// suppressed for player 1 (all released for a null `src`).
void psx_keybinds_host_keys(const bool* src, bool* dst);

// Netplay: a session row replaces the player's bindings (second bindings
// included) until the session ends.
int psx_keybinds_set_session_player(int player, const int32_t codes[kPsxKeybindSlots]);
void psx_keybinds_clear_session_players(void);

}  // extern "C"
