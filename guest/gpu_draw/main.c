/* Draws the GPU's colour rules into VRAM for a pixel check: dithered
   Gouraud and flat polygons and a dithered line, flat rectangles in the four
   semi-transparency modes, a raw-textured semi-transparent polygon, and a
   textured rectangle plain and with the texture page's X and X/Y flips.
   Every command waits for the GPU to take a command word; the program then
   stores "DRAW" in the result word and spins. */
#include <stdint.h>

#include "gpu_draw.h"

#define GP0 (*(volatile uint32_t*)0x1F801810u)
#define GP1 (*(volatile uint32_t*)0x1F801814u)
#define RESULT (*(volatile uint32_t*)0x801FF000u)

#define STAT_READY_FOR_COMMAND (1u << 26)

static void command(const uint32_t* words, int count) {
    while (!(GP1 & STAT_READY_FOR_COMMAND)) {
    }
    for (int i = 0; i < count; ++i) GP0 = words[i];
}

static uint32_t xy(uint32_t x, uint32_t y) {
    return y << 16 | x;
}

static uint32_t texpage(uint32_t semi, uint32_t flips) {
    return 0xE1000000u | GD_TEX_PAGE | semi << 5 | 2u << 7 | 1u << 9 | 1u << 10 | flips << 12;
}

static void upload(uint32_t x, uint32_t y, const uint16_t* texels) {
    uint32_t words[3 + 8];
    words[0] = 0xA0000000u;
    words[1] = xy(x, y);
    words[2] = xy(4, 4);
    for (int i = 0; i < 8; ++i) words[3 + i] = texels[2 * i] | (uint32_t)texels[2 * i + 1] << 16;
    command(words, 11);
}

static void gradient_quad(uint32_t x, uint32_t shaded) {
    const uint32_t colour = GD_DITHER_RGB;
    if (shaded) {
        const uint32_t w[] = {0x38000000u | colour, xy(x, 0),  colour, xy(x + 16, 0),
                              colour,               xy(x, 16), colour, xy(x + 16, 16)};
        command(w, 8);
    } else {
        const uint32_t w[] = {0x28000000u | colour, xy(x, 0), xy(x + 16, 0), xy(x, 16), xy(x + 16, 16)};
        command(w, 5);
    }
}

static void semi_rect(uint32_t mode) {
    const uint32_t page = texpage(mode, 0);
    command(&page, 1);
    const uint32_t w[] = {0x62000000u | GD_FRONT_RGB, xy(GD_SEMI_X + 8 * mode, 0), xy(8, 8)};
    command(w, 3);
}

static void flipped_rect(uint32_t x, uint32_t flips, uint32_t u, uint32_t v) {
    const uint32_t page = texpage(0, flips);
    command(&page, 1);
    const uint32_t w[] = {0x65000000u, xy(x, 0), v << 8 | u, xy(4, 4)};
    command(w, 4);
}

int main(void) {
    GP1 = 0x00000000u;
    const uint32_t setup[] = {texpage(0, 0), 0xE3000000u, 0xE4000000u | 1023u | 511u << 10, 0xE5000000u};
    for (int i = 0; i < 4; ++i) command(&setup[i], 1);
    const uint32_t fill[] = {0x02000000u | GD_BACK_RGB, xy(0, 0), xy(256, 64)};
    command(fill, 3);

    uint16_t plain[16], mixed[16];
    for (uint32_t i = 0; i < 16; ++i) {
        plain[i] = gd_plain_texel(i & 3, i >> 2);
        mixed[i] = gd_mixed_texel(i & 3, i >> 2);
    }
    upload(GD_TEX_X, 0, plain);
    upload(GD_TEX_X + GD_MIXED_U, 0, mixed);

    gradient_quad(GD_GOURAUD_X, 1);
    gradient_quad(GD_FLAT_X, 0);
    const uint32_t line[] = {0x40000000u | GD_DITHER_RGB, xy(GD_LINE_X, 0), xy(GD_LINE_X + 15, 0)};
    command(line, 3);
    for (uint32_t mode = 0; mode < 4; ++mode) semi_rect(mode);
    /* A flipped rectangle's texture coordinates count down from its corner. */
    flipped_rect(GD_RECT_X, 0, 0, 0);
    flipped_rect(GD_RECT_X + 8, 1, 3, 0);
    flipped_rect(GD_RECT_X + 16, 3, 3, 3);

    /* Raw-textured, semi-transparent quad in mode B+F: the page attribute
       in the second texture word. */
    const uint32_t attribute = GD_TEX_PAGE | 1u << 5 | 2u << 7;
    const uint32_t u = GD_MIXED_U;
    const uint32_t quad[] = {0x2F000000u,  xy(GD_POLY_X, 0),     u,      xy(GD_POLY_X + 4, 0), attribute << 16 | (u + 4),
                             xy(GD_POLY_X, 4), 4u << 8 | u, xy(GD_POLY_X + 4, 4), 4u << 8 | (u + 4)};
    command(quad, 9);

    while (!(GP1 & STAT_READY_FOR_COMMAND)) {
    }
    RESULT = 0x57415244u; /* "DRAW" */
    for (;;) {
    }
    return 0;
}
