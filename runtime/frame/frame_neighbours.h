// What the frame pipeline's render-pass pieces need of the mod runtime:
// guest memory as mod code sees it.
#pragma once

#include <stdint.h>

extern "C" {

uint16_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_half(uint32_t address, uint16_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);

}  // extern "C"
