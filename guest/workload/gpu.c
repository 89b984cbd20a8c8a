/* Drawing: two buffers in VRAM, (0, 0) and (0, 256); each frame draws into
   the hidden one and then shows it, so a picture is only seen complete. */
#include "workload.h"

static int s_back; /* 0: draw at y 0, 1: draw at y 256 */

static uint32_t xy(int x, int y) {
    return (uint32_t)(y & 0xFFFF) << 16 | (uint32_t)(x & 0xFFFF);
}

static void draw_to(int buffer) {
    int top = buffer ? 256 : 0;
    GP0 = 0xE3000000u | (uint32_t)top << 10;                           /* area top-left */
    GP0 = 0xE4000000u | (SCREEN_W - 1) | (uint32_t)(top + SCREEN_H - 1) << 10; /* bottom-right */
    GP0 = 0xE5000000u | (uint32_t)top << 11;                           /* offset */
}

void gpu_init(void) {
    GP1 = 0x00000000u;
    GP1 = 0x08000001u; /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x05000000u;
    GP1 = 0x06000000u | 0x260u | (0x260u + 320u * 8u) << 12;
    GP1 = 0x07000000u | 16u | (16u + 240u) << 10;
    GP1 = 0x03000000u;
    GP0 = 0xE1000000u | 0x400u | 0x200u; /* draw to the displayed area allowed, dither off */
    s_back = 1;
    draw_to(s_back);
}

void gpu_fill(uint32_t colour, int x, int y, int w, int h) {
    /* The fill ignores the drawing offset: it is placed in the back buffer here. */
    GP0 = 0x02000000u | (colour & 0xFFFFFFu);
    GP0 = xy(x & 0x3F0, y + (s_back ? 256 : 0));
    GP0 = xy((w + 15) & 0x3F0, h);
}

void gpu_begin_frame(uint32_t colour) {
    gpu_fill(colour, 0, 0, SCREEN_W, SCREEN_H);
}

void gpu_end_frame(void) {
    GP1 = 0x05000000u | (uint32_t)(s_back ? 256 : 0) << 10;
    s_back ^= 1;
    draw_to(s_back);
}

void gpu_rect(uint32_t colour, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    GP0 = 0x60000000u | (colour & 0xFFFFFFu);
    GP0 = xy(x, y);
    GP0 = xy(w, h);
}

void gpu_tri(uint32_t c0, uint32_t c1, uint32_t c2, int x0, int y0, int x1, int y1, int x2, int y2) {
    GP0 = 0x30000000u | (c0 & 0xFFFFFFu);
    GP0 = xy(x0, y0);
    GP0 = c1 & 0xFFFFFFu;
    GP0 = xy(x1, y1);
    GP0 = c2 & 0xFFFFFFu;
    GP0 = xy(x2, y2);
}

void gpu_line(uint32_t colour, int x0, int y0, int x1, int y1) {
    GP0 = 0x40000000u | (colour & 0xFFFFFFu);
    GP0 = xy(x0, y0);
    GP0 = xy(x1, y1);
}

/* A 3 x 5 font: digits, the capitals and a few signs, one row per 3 bits. */
static const uint16_t k_digits[10] = {
    075557, 022227, 071747, 071717, 055711, 074717, 074757, 071111, 075757, 075717,
};
static const uint16_t k_letters[26] = {
    025755, 065656, 034443, 065556, 074647, 074644, 034553, 055755, 072227, 011153, 055655, 044447, 057555,
    065555, 025552, 065644, 025573, 065655, 034216, 072222, 055557, 055552, 055575, 055255, 055222, 071247,
};

static uint16_t glyph(char c) {
    switch (c) {
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        return k_digits[c - '0'];
    case '-':
        return 000700;
    case '+':
        return 002720;
    case ':':
        return 002020;
    case '.':
        return 000002;
    case '/':
        return 011244;
    case '=':
        return 007070;
    case '#':
        return 057575;
    case ' ':
        return 0;
    default:
        if (c >= 'A' && c <= 'Z') return k_letters[c - 'A'];
        if (c >= 'a' && c <= 'z') return k_letters[c - 'a'];
        return 077777;
    }
}

void gpu_text(uint32_t colour, int x, int y, const char* text) {
    for (; *text; ++text, x += 8) {
        uint16_t g = glyph(*text);
        for (int row = 0; row < 5; ++row) {
            uint32_t bits = (g >> (12 - row * 3)) & 7u;
            int start = -1;
            for (int col = 0; col <= 3; ++col) {
                int on = col < 3 && (bits & (4u >> col));
                if (on && start < 0) start = col;
                if (!on && start >= 0) {
                    gpu_rect(colour, x + start * 2, y + row * 2, (col - start) * 2, 2);
                    start = -1;
                }
            }
        }
    }
}
