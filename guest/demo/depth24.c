/* The 24-bit stretch at the start of the frames: the movie's first frame
   decoded as 24-bit colour, scaled up SCALE times over a dark backdrop,
   uploaded in one transfer to a 320 x 240 picture of 24-bit pixels (three
   bytes each, 480 VRAM halfwords a line) and shown in a 24-bit display. */
#include "demo_gpu.h"
#include "demo_parts.h"

#define SCALE 6
#define LINE_WORDS (DEMO_WIDTH * 3 / 4)
#define BACKDROP 0x10u

static uint32_t s_line[LINE_WORDS];
static const uint8_t* s_frame;
static uint32_t s_mb_h, s_width, s_height;

/* The picture's line y of the scaled frame centred on the backdrop. */
static void make_line(uint32_t y) {
    const uint32_t ox = (DEMO_WIDTH - s_width * SCALE) / 2, oy = (DEMO_HEIGHT - s_height * SCALE) / 2;
    uint8_t* out = (uint8_t*)s_line;
    for (uint32_t x = 0; x < DEMO_WIDTH; ++x, out += 3) {
        const uint32_t fx = (x - ox) / SCALE, fy = (y - oy) / SCALE;
        if (x < ox || y < oy || fx >= s_width || fy >= s_height) {
            out[0] = out[1] = BACKDROP;
            out[2] = BACKDROP * 3;
            continue;
        }
        /* Macroblocks column by column, pixels row by row within one. */
        const uint8_t* px = s_frame + ((fx / 16) * s_mb_h + fy / 16) * 768u + ((fy % 16) * 16 + fx % 16) * 3;
        out[0] = px[0];
        out[1] = px[1];
        out[2] = px[2];
    }
}

static void upload(void) {
    GP0 = 0xA0000000u;
    GP0 = xy(DEMO_DEPTH24_X, DEMO_DEPTH24_Y);
    GP0 = xy(LINE_WORDS * 2, DEMO_HEIGHT);
    for (uint32_t y = 0; y < DEMO_HEIGHT; ++y) {
        if (y % SCALE == 0) make_line(y); /* the frame's edges fall on such lines */
        for (uint32_t i = 0; i < LINE_WORDS; ++i) GP0 = s_line[i];
    }
}

int depth24_setup(const DemoContent* c) {
    s_frame = movie_decode_24(c, 0);
    s_mb_h = movie_height(c) / 16;
    s_width = movie_width(c);
    s_height = movie_height(c);
    return s_frame != 0;
}

/* The 24-bit display, then its picture. */
void depth24_show(void) {
    GP1 = 0x05000000u | DEMO_DEPTH24_Y << 10 | DEMO_DEPTH24_X;
    GP1 = 0x08000011u; /* 320 x 240, NTSC, 24-bit */
    if (s_frame) upload();
}

void depth24_end(void) {
    GP1 = 0x08000001u;
}
