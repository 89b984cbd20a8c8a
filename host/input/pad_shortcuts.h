// Pad hotkey codes on player 1's gamepad: 1..99 a button with Back,
// 100..999 a stick or trigger direction with Back, 1000 + mask a chord of
// SDL buttons (a one-button chord needs Back too unless the hotkey's direct
// shortcut is allowed).
#pragma once

#include <cstdint>

inline constexpr int kPadHotkeyButtons = 26;

// `held` has bit n set for SDL gamepad button n; `axes` the six raw axes.
bool pad_hotkey_code_held(int32_t code, uint32_t held, const int16_t axes[6], bool direct);

extern "C" {
// Hotkeys: 0 rewind, 1 save-state menu, 2 fast-forward, 3 fast-forward toggle.
int hotkey_shortcut_down(int32_t hotkey, int32_t code);
}
