// Pad hotkey codes of the title's shortcuts and the player's settings: 0 none,
// 1..26 Back plus one button, 100..111 Back plus a stick or trigger
// direction, 1000 plus a mask of gamepad buttons for a chord.
#pragma once

#include <cstdint>

enum HostPadHotkey : int32_t {
    kPadHotkeyRewind = 0,
    kPadHotkeySaveStateMenu = 1,
    kPadHotkeyFastForward = 2,
    kPadHotkeyFastForwardToggle = 3,
    kPadHotkeyCount = 4,
};

// The names game.toml's [controller] direct_shortcut uses, by hotkey index.
extern const char* const kDirectShortcutNames[kPadHotkeyCount];

// The hotkey index of a direct_shortcut name (exact match), or -1.
int32_t pad_hotkey_index(const char* name);
// The gamepad button of an SDL gamepad button name, or -1. Buttons whose chord
// code would not fit the settings file (above button 20) count as unknown.
int32_t pad_hotkey_button(const char* name);
// 1000 + (1 << button): a chord of that one button.
uint32_t pad_hotkey_button_code(int32_t button);
// Whether a stored code names a hotkey this host can fire (0 included).
bool pad_hotkey_code_valid(int64_t code);
// The code a hotkey falls back to: the title's own button for its direct
// shortcut, else the Back chord default while Select shortcuts are on, else 0.
uint32_t pad_hotkey_fallback(int32_t hotkey);
// `code` when valid, else the fallback.
uint32_t pad_hotkey_validated(int32_t hotkey, int64_t code);
