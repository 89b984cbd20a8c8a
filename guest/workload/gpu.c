/* Drawing: two buffers in VRAM, (0, 0) and (0, 256); each frame draws into
   the hidden one and then shows it, so a picture is only seen complete. The
   frame's commands are gathered as a linked list in RAM, one node per
   primitive, and sent to the GPU by DMA channel 2 at the frame's end, as a
   game's drawing does. */
#include "workload.h"

#ifdef WORKLOAD_HOST
static uint32_t s_host_dma[4];
#define D2_MADR s_host_dma[0]
#define D2_BCR s_host_dma[1]
#define D2_CHCR s_host_dma[2]
#define DPCR s_host_dma[3]
#else
#define D2_MADR (*(volatile uint32_t*)0x1F8010A0u)
#define D2_BCR (*(volatile uint32_t*)0x1F8010A4u)
#define D2_CHCR (*(volatile uint32_t*)0x1F8010A8u)
#define DPCR (*(volatile uint32_t*)0x1F8010F0u)
#endif
#define CHCR_BUSY 0x01000000u
#define LIST_END 0x00FFFFFFu
#define LIST_WORDS 6144

static int s_back; /* 0: draw at y 0, 1: draw at y 256 */
static uint32_t s_list[LIST_WORDS];
static uint32_t s_used;             /* words of the list in use */
static uint32_t* s_tail;            /* the header of the last node */

static uint32_t xy(int x, int y) {
    return (uint32_t)(y & 0xFFFF) << 16 | (uint32_t)(x & 0xFFFF);
}

/* The list so far, sent and finished; then an empty list. */
static void flush(void) {
    if (s_used) {
        D2_MADR = (uint32_t)(uintptr_t)s_list & 0xFFFFFFu;
        D2_BCR = 0;
        D2_CHCR = 0x01000401u; /* start, linked list, RAM to GPU */
#ifdef WORKLOAD_HOST
        D2_CHCR = 0; /* no GPU to send to */
#endif
        while (D2_CHCR & CHCR_BUSY) {
        }
    }
    s_used = 0;
    s_tail = 0;
}

/* Room for a primitive of n words, linked after the last one. */
static uint32_t* node(uint32_t n) {
    if (s_used + n + 1 > LIST_WORDS) flush();
    uint32_t* header = &s_list[s_used];
    *header = n << 24 | LIST_END;
    if (s_tail) *s_tail = (*s_tail & 0xFF000000u) | ((uint32_t)(uintptr_t)header & 0xFFFFFFu);
    s_tail = header;
    s_used += n + 1;
    return header + 1;
}

static void draw_to(int buffer) {
    int top = buffer ? 256 : 0;
    uint32_t* p = node(3);
    p[0] = 0xE3000000u | (uint32_t)top << 10;                                  /* area top-left */
    p[1] = 0xE4000000u | (SCREEN_W - 1) | (uint32_t)(top + SCREEN_H - 1) << 10; /* bottom-right */
    p[2] = 0xE5000000u | (uint32_t)top << 11;                                  /* offset */
}

void gpu_init(void) {
    GP1 = 0x00000000u;
    GP1 = 0x08000001u; /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x05000000u;
    GP1 = 0x06000000u | 0x260u | (0x260u + 320u * 8u) << 12;
    GP1 = 0x07000000u | 16u | (16u + 240u) << 10;
    GP1 = 0x04000002u; /* DMA: CPU to GP0 */
    GP1 = 0x03000000u;
    DPCR |= 0x800u;    /* channel 2 on */
    GP0 = 0xE1000000u | 0x400u | 0x200u; /* draw to the displayed area allowed, dither off */
    s_back = 1;
    draw_to(s_back);
}

void gpu_fill(uint32_t colour, int x, int y, int w, int h) {
    /* The fill ignores the drawing offset: it is placed in the back buffer here. */
    uint32_t* p = node(3);
    p[0] = 0x02000000u | (colour & 0xFFFFFFu);
    p[1] = xy(x & 0x3F0, y + (s_back ? 256 : 0));
    p[2] = xy((w + 15) & 0x3F0, h);
}

void gpu_begin_frame(uint32_t colour) {
    gpu_fill(colour, 0, 0, SCREEN_W, SCREEN_H);
}

void gpu_end_frame(void) {
    flush();
    GP1 = 0x05000000u | (uint32_t)(s_back ? 256 : 0) << 10;
    s_back ^= 1;
    draw_to(s_back);
}

void gpu_rect(uint32_t colour, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    uint32_t* p = node(3);
    p[0] = 0x60000000u | (colour & 0xFFFFFFu);
    p[1] = xy(x, y);
    p[2] = xy(w, h);
}

void gpu_tri(uint32_t c0, uint32_t c1, uint32_t c2, int x0, int y0, int x1, int y1, int x2, int y2) {
    uint32_t* p = node(6);
    p[0] = 0x30000000u | (c0 & 0xFFFFFFu);
    p[1] = xy(x0, y0);
    p[2] = c1 & 0xFFFFFFu;
    p[3] = xy(x1, y1);
    p[4] = c2 & 0xFFFFFFu;
    p[5] = xy(x2, y2);
}

void gpu_line(uint32_t colour, int x0, int y0, int x1, int y1) {
    uint32_t* p = node(3);
    p[0] = 0x40000000u | (colour & 0xFFFFFFu);
    p[1] = xy(x0, y0);
    p[2] = xy(x1, y1);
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
