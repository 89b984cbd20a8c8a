// The display texts of gamepad bindings shared by the controller pages: an
// SDL gamepad button's label and a pad code's text. A pad code is 0 or less
// for unbound, 1..99 a button (code - 1), 100..999 an axis direction
// (axis = code / 2 - 50, odd codes positive), 1000 and up a chord (code -
// 1000 is a mask of buttons, bit n = button n).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// SDL's name of the button with the launcher's renames ("back" reads
// "select", the shoulders and stick clicks "l1", "r1", "l3", "r3"); "button"
// for a button SDL has no name for.
const char* settings_pad_button_label(int32_t button);
// The text of `code` cut to `size` bytes of `buffer`.
void settings_pad_label(int32_t code, char* buffer, size_t size);

}  // extern "C"
