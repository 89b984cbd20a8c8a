/* The movie: each frame's run-length halfwords fed to the macroblock
   decoder by DMA channel 0, its 15-bit macroblocks taken by DMA channel 1
   and uploaded to VRAM, column by column as the content orders them; and
   one frame decoded again as 24-bit colour for the 24-bit display. */
#include "demo_gpu.h"
#include "demo_parts.h"

#define MDEC_DATA IO32(0x1F801820u)
#define MDEC_CTRL IO32(0x1F801824u)
#define MDEC_RESET 0x80000000u
#define MDEC_DMA_IN_OUT 0x60000000u
#define MDEC_BUSY 0x20000000u
#define CMD_DECODE_15BIT 0x38000000u
#define CMD_DECODE_24BIT 0x30000000u
#define CMD_QUANT_COLOUR 0x40000001u
#define CMD_SCALE 0x60000000u

#define MB_WORDS 128u    /* 16 x 16 pixels of 16 bits */
#define MB_WORDS_24 192u /* of 24 bits */
#define MAX_MBS 16u
#define MEAN_SLACK 1

static uint32_t s_pixels[MAX_MBS * MB_WORDS_24];

static const DemoMovie* movie_of(const DemoContent* c) {
    return (const DemoMovie*)((const uint8_t*)c + c->movie_offset);
}

uint32_t movie_frames(const DemoContent* c) {
    return movie_of(c)->frames;
}

uint32_t movie_width(const DemoContent* c) {
    return movie_of(c)->mb_w * 16u;
}

uint32_t movie_height(const DemoContent* c) {
    return movie_of(c)->mb_h * 16u;
}

static void wait_idle(void) {
    for (uint32_t spin = 0; (MDEC_CTRL & MDEC_BUSY) && spin < 100000u; ++spin) {
    }
}

static void send_words(const void* data, uint32_t words) {
    const uint8_t* p = (const uint8_t*)data;
    for (uint32_t i = 0; i < words; ++i, p += 4)
        MDEC_DATA = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void tables(const DemoMovie* m) {
    MDEC_CTRL = MDEC_RESET;
    MDEC_CTRL = MDEC_DMA_IN_OUT;
    MDEC_DATA = CMD_QUANT_COLOUR;
    send_words(m->quant, 16); /* luminance */
    send_words(m->quant, 16); /* colour: the same table */
    wait_idle();
    MDEC_DATA = CMD_SCALE;
    send_words(m->scale, 32);
    wait_idle();
}

/* 1 when every channel of the macroblock's mean is within MEAN_SLACK of
   the content's. */
static int mean_matches(const uint32_t* mb, const uint8_t* want) {
    uint32_t sum[3] = {0, 0, 0};
    const uint16_t* px = (const uint16_t*)mb;
    for (uint32_t i = 0; i < 256; ++i)
        for (uint32_t ch = 0; ch < 3; ++ch) sum[ch] += (px[i] >> (5 * ch)) & 31u;
    for (uint32_t ch = 0; ch < 3; ++ch) {
        const int d = (int)((sum[ch] + 128u) >> 8) - (int)want[ch];
        if (d > MEAN_SLACK || d < -MEAN_SLACK) return 0;
    }
    return 1;
}

static void upload(const uint32_t* mb, uint32_t x, uint32_t y) {
    GP0 = 0xA0000000u;
    GP0 = xy(x, y);
    GP0 = xy(16, 16);
    for (uint32_t i = 0; i < MB_WORDS; ++i) GP0 = mb[i];
}

/* The macroblock's colours checked against the content's mean, then the
   block uploaded to VRAM at (x, y). */
static int take_block(const uint32_t* mb, const uint8_t* mean, uint32_t x, uint32_t y) {
    upload(mb, x, y);
    return mean_matches(mb, mean);
}

static const uint8_t* means_of(const DemoMovie* m, uint32_t f) {
    return (const uint8_t*)((const DemoMovieFrame*)(m + 1) + m->frames) + f * m->mb_w * m->mb_h * 4u;
}

/* Frame f through the decoder into s_pixels, `words` of output. */
static void run_decoder(const DemoMovie* m, uint32_t f, uint32_t command, uint32_t words) {
    const DemoMovieFrame* frame = (const DemoMovieFrame*)(m + 1) + f;
    MDEC_DATA = command | frame->words;
    /* The output channel waits for the decoder, which waits for input. */
    dma_start(1, s_pixels, words, 32u, 0x01000200u);
    dma_run(0, (const uint8_t*)m + frame->offset, frame->words, 32u, 0x01000201u);
    dma_wait(1);
}

/* One frame through the decoder; its macroblocks come out in the content's
   order, column by column: mb_h blocks down, then the next column. */
static int decode_frame(const DemoMovie* m, uint32_t f) {
    const uint32_t mbs = (uint32_t)m->mb_w * m->mb_h;
    const uint8_t* means = means_of(m, f);
    run_decoder(m, f, CMD_DECODE_15BIT, mbs * MB_WORDS);
    int ok = 1;
    for (uint32_t b = 0; b < mbs; ++b) {
        const uint32_t x = DEMO_MOVIE_VRAM_X + (f * m->mb_w + b / m->mb_h) * 16u;
        ok &= take_block(s_pixels + b * MB_WORDS, means + b * 4u, x, DEMO_MOVIE_VRAM_Y + b % m->mb_h * 16u);
    }
    return ok;
}

int movie_decode_all(const DemoContent* c) {
    const DemoMovie* m = movie_of(c);
    const uint32_t mbs = (uint32_t)m->mb_w * m->mb_h;
    if (mbs == 0 || mbs > MAX_MBS) return 0;
    tables(m);
    int ok = 1;
    for (uint32_t f = 0; f < m->frames; ++f) ok &= decode_frame(m, f);
    return ok;
}

/* 1 when every channel's mean over the 24-bit macroblock is within
   MEAN_SLACK 5-bit steps of the content's. */
static int mean_matches_24(const uint8_t* mb, const uint8_t* want) {
    uint32_t sum[3] = {0, 0, 0};
    for (uint32_t i = 0; i < 256 * 3; ++i) sum[i % 3] += mb[i];
    for (uint32_t ch = 0; ch < 3; ++ch) {
        const int d = (int)((sum[ch] + 1024u) >> 11) - (int)want[ch];
        if (d > MEAN_SLACK || d < -MEAN_SLACK) return 0;
    }
    return 1;
}

const uint8_t* movie_decode_24(const DemoContent* c, uint32_t f) {
    const DemoMovie* m = movie_of(c);
    const uint32_t mbs = (uint32_t)m->mb_w * m->mb_h;
    if (mbs == 0 || mbs > MAX_MBS || f >= m->frames) return 0;
    tables(m);
    run_decoder(m, f, CMD_DECODE_24BIT, mbs * MB_WORDS_24);
    const uint8_t* out = (const uint8_t*)s_pixels;
    for (uint32_t b = 0; b < mbs; ++b)
        if (!mean_matches_24(out + b * 768u, means_of(m, f) + b * 4u)) return 0;
    return out;
}
