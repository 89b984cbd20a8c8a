// Display colour table: maps each 15-bit colour to the look of a kind of
// screen (tube primaries, gamma, peak and lifted black, encoded as sRGB).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ColorLutParams {
    int32_t kind;     // 0 raw, 1 crt, 2 composite, 3 trinitron
    double strength;  // negative: the kind's default
    int32_t target;   // 0 sRGB, 1 Display P3
} ColorLutParams;

typedef struct ColorLut ColorLut;

ColorLut* color_lut_create(const ColorLutParams* params);
void color_lut_destroy(ColorLut* table);
int color_lut_is_passthrough(const ColorLut* table);
void color_lut_map555(const ColorLut* table, uint16_t v, uint8_t* r, uint8_t* g, uint8_t* b);
int screen_kind_from_name(const char* text, int32_t* kind);

#ifdef __cplusplus
}

// 3 x 3 matrices, row-major, double precision.
struct ColorMat3 {
    double m[3][3];
};
// Chromaticities: x, y of red, green, blue, then the white point.
ColorMat3 rgb_to_xyz(const double chromaticities[4][2]);
ColorMat3 mat_inverse(const ColorMat3& matrix);
#endif
