/* The demo's line of text: a short string kept in RAM and drawn every
   frame in the row under the status squares, with the demo's own 5 x 5
   font. The drawing routine is handed the string's address, so a
   translation table entry for its bytes makes the call receive a
   translated copy instead: plain ASCII and full-width Shift-JIS letters,
   digits and spaces both draw. */
#include "demo_gpu.h"
#include "demo_parts.h"

/* In the program's data, so it lies in RAM. */
char g_demo_text[] = DEMO_TEXT;

/* Rows of five pixels, the top row in bits 20-24, the leftmost pixel the
   highest bit of its row. */
static const uint32_t k_letters[26] = {
    0x0E8FE31u, 0x1E8FA3Eu, 0x0F8420Fu, 0x1E8C63Eu, 0x1F87A1Fu, 0x1F87A10u,
    0x0F84E2Fu, 0x118FE31u, 0x1F2109Fu, 0x070862Eu, 0x1197251u, 0x108421Fu,
    0x11DD631u, 0x11CD671u, 0x0E8C62Eu, 0x1E8FA10u, 0x0E8D64Du, 0x1E8FA51u,
    0x0F8383Eu, 0x1F21084u, 0x118C62Eu, 0x118C544u, 0x118D771u, 0x1151151u,
    0x1151084u, 0x1F1111Fu,
};
static const uint32_t k_digits[10] = {
    0x0E9D72Eu, 0x046108Eu, 0x1E0BA1Fu, 0x1E0983Eu, 0x1297C42u, 0x1F8783Eu,
    0x0E87A2Eu, 0x1F08884u, 0x0E8BA2Eu, 0x0E8BC2Eu,
};

/* A letter in either case or a digit; anything else is blank. */
static uint32_t glyph(uint32_t c) {
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c >= 'A' && c <= 'Z') return k_letters[c - 'A'];
    if (c >= '0' && c <= '9') return k_digits[c - '0'];
    return 0;
}

/* The character at s as ASCII and the bytes it takes (*used): a Shift-JIS
   pair is two, its full-width letters and digits read as theirs. */
static uint32_t next_char(const uint8_t* s, uint32_t* used) {
    const uint32_t lead = s[0], trail = s[1];
    if (((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) && trail) {
        *used = 2;
        if (lead != 0x82) return ' ';
        if (trail >= 0x60 && trail <= 0x79) return 'A' + trail - 0x60;
        if (trail >= 0x81 && trail <= 0x9A) return 'a' + trail - 0x81;
        if (trail >= 0x4F && trail <= 0x58) return '0' + trail - 0x4F;
        return ' ';
    }
    *used = 1;
    return lead;
}

/* One glyph at (x, y), each row's runs of lit pixels as flat rectangles. */
static void draw_glyph(uint32_t g, uint32_t x, uint32_t y) {
    for (uint32_t row = 0; row < 5; ++row) {
        const uint32_t bits = g >> (20 - 5 * row) & 31;
        for (uint32_t col = 0; col < 5;) {
            uint32_t end = col;
            while (end < 5 && (bits >> (4 - end) & 1)) ++end;
            if (end == col) {
                ++col;
                continue;
            }
            GP0 = 0x60000000u | DEMO_TEXT_COLOUR;
            GP0 = xy(x + col, y + row);
            GP0 = xy(end - col, 1);
            col = end;
        }
    }
}

/* Kept out of line: the call hands over the string's address. */
__attribute__((noinline)) void text_draw(const char* s, uint32_t x, uint32_t y) {
    const uint8_t* p = (const uint8_t*)s;
    while (*p && x + DEMO_TEXT_ADVANCE <= DEMO_WIDTH) {
        uint32_t used = 1;
        draw_glyph(glyph(next_char(p, &used)), x, y);
        p += used;
        x += DEMO_TEXT_ADVANCE;
    }
}
