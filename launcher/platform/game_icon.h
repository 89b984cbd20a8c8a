// Desktop icons for the game: any RGBA picture (rows top first, R G B A per
// pixel) fitted into a square with transparent borders and saved as an icon
// file with four sizes or as a square PNG, and the 16 x 16 icon of the
// game's save found in a memory-card image. Launcher main thread.
#pragma once

#include <cstdint>

extern "C" {

// Fits the picture into a size x size square in dst (size * size * 4 bytes,
// cleared first), centred, by nearest sampling or by area averaging
// (shrinking) and bilinear blending (enlarging), colours weighted by alpha.
void launcher_icon_square(const uint8_t* src, int32_t width, int32_t height, int32_t size, int32_t nearest,
                          uint8_t* dst);
// An icon file with 16, 32, 48 and 256 pixel images; 1 when it was saved.
int32_t launcher_icon_write_ico(const char* path, const uint8_t* src, int32_t width, int32_t height,
                                int32_t nearest);
// A size x size PNG (size 1..1024); 1 when it was saved.
int32_t launcher_icon_write_png(const char* path, const uint8_t* src, int32_t width, int32_t height, int32_t size,
                                int32_t nearest);
// The icon of the first save in the card image whose product code matches
// one of the serials (letters and digits, case ignored): 1 with 16 x 16
// RGBA in out (1,024 bytes) and its directory entry (1..15) in *entry.
int32_t launcher_icon_from_memcard(const char* card_path, const char* const* serials, int32_t count, uint8_t* out,
                                   int32_t* entry);

}  // extern "C"
