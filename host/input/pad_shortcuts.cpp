/*
 * Reduces the state of player 1's gamepad to a button mask and six raw axes, and matches them
 * against one hotkey code. The matcher uses its arguments alone, without SDL or globals; the
 * exported function gathers those inputs and decides whether the hotkey may do without Back.
 */
#include "host/input/pad_shortcuts.h"

#include <SDL3/SDL.h>

#include "host/frame/frame_neighbours.h"
#include "host/input/input_config.h"

namespace {

constexpr int32_t kButtonBack = 4;
constexpr int32_t kAxisPress = 16000;
constexpr int32_t kAxisCodes = 100, kChordCodes = 1000;

bool button_held(uint32_t held, int32_t n) {
    return n >= 0 && n < kPadHotkeyButtons && ((held >> n) & 1u) != 0;
}

}  // namespace

bool pad_hotkey_code_held(int32_t code, uint32_t held, const int16_t axes[6], bool direct) {
    if (code <= 0) return false;
    const bool back = button_held(held, kButtonBack);
    if (code < kAxisCodes) return back && button_held(held, code - 1);
    if (code < kChordCodes) {
        if (!back) return false;
        // Two codes share an axis, even for negative and odd for positive: 100 is axis 0 below
        // -16000, 111 is axis 5 above 16000. From 112 on the value reads 0 and nothing fires.
        const int32_t axis = code / 2 - 50;
        const int32_t v = axis <= 5 ? axes[axis] : 0;
        return (code & 1) ? v > kAxisPress : v < -kAxisPress;
    }
    const uint32_t mask = static_cast<uint32_t>(code - kChordCodes);
    if (mask == 0) return false;
    if ((mask & (mask - 1)) == 0 && !direct && !back) return false;
    // Buttons held beyond the mask don't spoil a chord.
    for (int32_t n = 0; n < 32; ++n) {
        if (((mask >> n) & 1u) && !button_held(held, n)) return false;
    }
    return true;
}

extern "C" {

int hotkey_shortcut_down(int32_t hotkey, int32_t code) {
    SDL_Gamepad* g = g_players[0].kind == 2 ? g_players[0].gamepad : nullptr;
    if (!g || code == 0 || hotkey < 0 || hotkey > 3) return 0;
    bool direct = (g_direct_shortcut_allowed >> hotkey) & 1u;
    if (hotkey == 0) direct = direct && g_rewind_enabled && !psx_rewind_title_blocked();
    uint32_t held = 0;
    for (int b = 0; b < kPadHotkeyButtons; ++b) {
        if (SDL_GetGamepadButton(g, static_cast<SDL_GamepadButton>(b))) held |= 1u << b;
    }
    int16_t axes[6];
    for (int a = 0; a < 6; ++a) axes[a] = SDL_GetGamepadAxis(g, static_cast<SDL_GamepadAxis>(a));
    return pad_hotkey_code_held(code, held, axes, direct) ? 1 : 0;
}

}  // extern "C"
