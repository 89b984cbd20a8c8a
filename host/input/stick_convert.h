// Host gamepad stick values (signed 16-bit axes) into DualShock stick bytes
// (0..255, 0x80 centre), with a radial deadzone and an anti-deadzone that
// makes the first step outside the deadzone start at that magnitude.
#pragma once

#include <cstdint>

extern "C" {

void psx_stick_to_dualshock(int32_t x, int32_t y, int32_t deadzone, int32_t anti, uint8_t* out_x, uint8_t* out_y);
// One axis on its own (no radial coupling): the neGcon twist.
uint8_t psx_stick_axis_to_byte(int32_t v, int32_t deadzone, int32_t anti);

}  // extern "C"
