// The SNES profile's gamepad order in the family config.ini: per player
// twelve pad element tokens under [GamepadMap] ("Controls", "ControlsP2"),
// read anew at every call and written at once.
#pragma once

#include "launcher/model/launcher_model.h"

inline constexpr int kSnesOrderEntries = 12;
inline constexpr int kSnesTokenSize = 48;

typedef char SnesGamepadOrder[kSnesOrderEntries][kSnesTokenSize];

extern "C" {

// Player index 1 is player 2; any other index player 1.
void snes_gamepad_read_config_order(int player, SnesGamepadOrder order);
void snes_gamepad_write_config_order(int player, const SnesGamepadOrder order);
void snes_gamepad_reset_player(int player);
// Stores a captured pad element in launcher row 0..11 of player index 0/1.
void snes_gamepad_set_button(LauncherModel* model, int player, int row, int kind, int code, int direction);
// The row text of a token, at most 31 characters; "(unbound)" when empty.
void snes_gamepad_label(const char* token, char* text);

}  // extern "C"
