// The on-screen display's 8 x 8 font for the printable ASCII characters 32
// to 126: 8 bytes a character, one per row, bit 0 the leftmost pixel.
#pragma once

#include <cstdint>

// The glyph of `c`; characters outside 32..126 use the glyph of '?'.
const uint8_t* osd_glyph(char c);
