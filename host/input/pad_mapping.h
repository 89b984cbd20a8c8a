// A player's host device read as PlayStation pad values at the moment of the
// call: the active-low button word and the four stick bytes (lx, ly, rx, ry;
// 0x80 centre). Readers only, apart from the development input path, which
// opens the gamepads it reads and leaves them open.
#pragma once

#include <cstdint>

#include "host/input/input_config.h"

struct SDL_Gamepad;

// SDL buttons of player 1's gamepad held as part of a pad hotkey chord (kept
// by the VBlank routine); they never reach the game.
extern "C" uint32_t g_p1_claimed_buttons;

const PsxPadMapping& controller_map_for(const PlayerInput& player);
// Low 16 bits: the active-low word; all ones without an opened gamepad.
uint32_t pad_buttons_for(const PlayerInput& player, int32_t number, bool analog);
void pad_sticks_for(const PlayerInput& player, int32_t number, uint8_t out[4], bool twist);
bool controller_mapped_dpad_active(const PlayerInput& player, SDL_Gamepad* gamepad, int32_t threshold);
uint32_t pad_from_keyboard(int32_t number);
// Keyboard input counts with no window or a window with input focus.
bool keyboard_has_focus();

// The player's own deadzone when set, else the global one.
int32_t threshold_of(const PlayerInput& player);
// Whether the raw left-stick vector is longer than `threshold`.
bool left_stick_beyond(SDL_Gamepad* gamepad, int32_t threshold);
// The development input path over every connected gamepad (opened when not
// yet open), each with its own mapping and the global deadzone.
uint32_t dev_any_gamepads_word(bool analog);
bool dev_any_left_stick_beyond(void);
bool dev_any_dpad_active(void);

extern "C" {
int32_t p1_host_axis_value(void* context, int32_t axis);
int dev_any_input_enabled(void);
void dev_any_controller_sticks(uint8_t out[4]);
// Closes what the development input path opened (session teardown).
void dev_any_controllers_close(void);
// Reads PSX_DEV_INPUT again at the next ask (tests).
void dev_any_input_reset_for_test(void);
}
