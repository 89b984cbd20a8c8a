// Synthetic host input for the debug server: key, gamepad button and mouse
// events queued on SDL's event queue, as if the player had made them.
#pragma once

#include <cstdint>

extern "C" {
// 1 when queued; 0 for a key name SDL does not know or a refused event.
int psx_debug_push_host_key(const char* name, int down, uint32_t modifiers);
// A button of player 1's gamepad, by SDL's gamepad button name.
int psx_debug_push_host_button(const char* name, int down);
// Motion to (x, y), then a wheel step when `wheel` is non-zero, else a left click.
int psx_debug_push_host_mouse(float x, float y, int32_t wheel);
}
