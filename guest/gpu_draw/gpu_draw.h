/* Where the GPU drawing program puts each primitive and with which colours;
   its test computes the expected pixels from these by hand. */
#pragma once

#include <stdint.h>

#define GD_BACK_RGB 0x2050A0u   /* 24-bit BGR: 5-bit red 20, green 10, blue 4 */
#define GD_FRONT_RGB 0x10A0A0u  /* red 20, green 20, blue 2 */
#define GD_DITHER_RGB 0xFE8683u /* 8-bit red 131, green 134, blue 254 */
#define GD_GOURAUD_X 0u         /* 16 x 16 at (0, 0) */
#define GD_FLAT_X 16u           /* 16 x 16 at (16, 0) */
#define GD_LINE_X 32u           /* 16 pixels of row 0 */
#define GD_SEMI_X 64u           /* four 8 x 8 rectangles, modes 0 to 3 */
#define GD_RECT_X 96u           /* three 4 x 4 rectangles 8 apart: plain, X flip, X/Y flip */
#define GD_POLY_X 128u          /* 4 x 4 */
#define GD_TEX_PAGE 8u          /* texture page at VRAM x 512, y 0, 15-bit texels */
#define GD_TEX_X 512u
#define GD_MIXED_U 16u

/* Distinct opaque texels (bit 15 clear, never 0). */
static inline uint16_t gd_plain_texel(uint32_t u, uint32_t v) {
    return (uint16_t)((u + 4 * v + 1) * 0x0421u);
}

/* Opaque (red 3, green 6, blue 9) where u + v is even, semi-transparent
   (bit 15; red 12, green 3, blue 30) where it is odd. */
static inline uint16_t gd_mixed_texel(uint32_t u, uint32_t v) {
    return ((u + v) & 1) ? (uint16_t)(0x8000u | 30u << 10 | 3u << 5 | 12u) : (uint16_t)(9u << 10 | 6u << 5 | 3u);
}
