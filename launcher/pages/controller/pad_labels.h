// The two labels of a gamepad binding code that the controller panel and the
// binding pages share. Launcher main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// SDL's name of a gamepad button in the launcher's words ("select", "l1").
const char* settings_pad_button_label(int32_t button);
// The display text of a pad code (<= 0 unbound, 1..99 button + 1,
// 100..999 axis direction, >= 1000 chord mask), cut to `size`.
void settings_pad_label(int32_t code, char* buffer, size_t size);

}  // extern "C"
