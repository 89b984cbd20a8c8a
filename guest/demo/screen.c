/* The picture: a fixed background (fill, the sky over the scene's band,
   flat rectangle, Gouraud triangle, textured rectangle) drawn once and kept
   off screen, then each frame that copy, the 3-D scene, the compass and the
   mask panel, the current movie frame, the status squares and the sprite,
   drawn into the buffer not shown (at y 0 or DEMO_BUFFER_Y) and shown once
   complete. */
#include "demo_gpu.h"
#include "demo_parts.h"

#define GREY 0x00606060u
#define GREEN 0x0000C000u
#define RED 0x000000D0u

/* The texture page the sprite and the checkerboard come from. */
static const uint32_t k_texpage = 0xE1000000u | 0x400u | 0x100u | (DEMO_TEX_VRAM_X / 64);

/* Sprite tints (24-bit GP0 colours, 80h = unchanged). */
static const uint32_t k_tints[4] = {0x808080u, 0x4040E0u, 0x40E040u, 0xE04040u};

static void rect(uint32_t colour, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    GP0 = 0x60000000u | colour;
    GP0 = xy(x, y);
    GP0 = xy(w, h);
}

static void copy(uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h) {
    gpu_wait_ready();
    GP0 = 0x80000000u;
    GP0 = xy(sx, sy);
    GP0 = xy(dx, dy);
    GP0 = xy(w, h);
    gpu_wait_ready();
}

static void upload_texture(void) {
    GP0 = 0xA0000000u;
    GP0 = xy(DEMO_TEX_VRAM_X, 0);
    GP0 = xy(DEMO_TEX_SIZE, DEMO_TEX_SIZE);
    for (uint32_t y = 0; y < DEMO_TEX_SIZE; ++y) {
        for (uint32_t x = 0; x < DEMO_TEX_SIZE; x += 2) {
            uint32_t a = ((x / 4 + y / 4) & 1) ? DEMO_TEX_B : DEMO_TEX_A;
            uint32_t b = (((x + 1) / 4 + y / 4) & 1) ? DEMO_TEX_B : DEMO_TEX_A;
            GP0 = a | b << 16;
        }
    }
}

static void draw_tinted(uint32_t sprite, uint32_t tint) {
    GP0 = 0x64000000u | tint; /* textured rectangle, tinted */
    GP0 = sprite;
    GP0 = 0u;
    GP0 = xy(DEMO_TEX_SIZE, DEMO_TEX_SIZE);
}

static void draw_sprite(uint32_t sprite, uint32_t colour) {
    draw_tinted(sprite, k_tints[colour & 3]);
}

/* The background as GP0 commands: fill, the sky (a Gouraud quad, lighter
   towards the horizon), flat rectangle, Gouraud triangle and the
   checkerboard unscaled; their lengths in words. */
static const uint8_t k_background_words[] = {3, 8, 3, 6, 4};
static const uint32_t k_background[] = {
    0x02000000u | DEMO_BACKGROUND,
    0,
    DEMO_WIDTH | DEMO_HEIGHT << 16,
    0x38000000u | 0x603010u,
    0,
    0x603010u,
    DEMO_WIDTH,
    0xE0B070u,
    DEMO_SCENE_H << 16,
    0xE0B070u,
    DEMO_WIDTH | DEMO_SCENE_H << 16,
    0x60000000u | DEMO_FLAT,
    DEMO_FLAT_X | DEMO_FLAT_Y << 16,
    DEMO_FLAT_W | DEMO_FLAT_H << 16,
    0x300000F8u,
    DEMO_TRI_X0 | DEMO_TRI_Y0 << 16,
    0x00F800u,
    DEMO_TRI_X1 | DEMO_TRI_Y1 << 16,
    0xF80000u,
    DEMO_TRI_X2 | DEMO_TRI_Y2 << 16,
    0x65000000u,
    DEMO_TEX_X | DEMO_TEX_Y << 16,
    0,
    DEMO_TEX_SIZE | DEMO_TEX_SIZE << 16,
};

/* The background, kept as the template; shown with the sprite at its start
   while the demo loads. */
void screen_setup(void) {
    gpu_setup();
    upload_texture();
    GP1 = 0x04000002u; /* the scene's packets come by DMA */
    const uint32_t* word = k_background;
    for (uint32_t i = 0; i < sizeof k_background_words; ++i) {
        gpu_wait_ready();
        for (uint32_t n = 0; n < k_background_words[i]; ++n) GP0 = *word++;
    }
    copy(0, 0, DEMO_TEMPLATE_X, DEMO_TEMPLATE_Y, DEMO_WIDTH, DEMO_HEIGHT);
    draw_sprite(xy(DEMO_SPRITE_X, DEMO_SPRITE_Y), 0);
}

/* A status square: grey pending, green passed, red failed. */
static void status(uint32_t i, uint32_t passed, uint32_t failed) {
    rect(failed ? RED : passed ? GREEN : GREY, DEMO_STATUS_X + i * DEMO_STATUS_STEP, DEMO_STATUS_Y, 24, 8);
}

/* Drawing goes to the buffer at `top`. */
static void draw_to(uint32_t top) {
    GP0 = 0xE3000000u | top << 10;
    GP0 = 0xE4000000u | (DEMO_WIDTH - 1) | (top + DEMO_HEIGHT - 1) << 10;
    GP0 = 0xE5000000u | top << 11;
}

static void draw_movie(const DemoContent* c, uint32_t frame, uint32_t top) {
    const uint32_t w = movie_width(c), frames = movie_frames(c);
    if (frames)
        copy(DEMO_MOVIE_VRAM_X + frame / DEMO_MOVIE_HOLD % frames * w, DEMO_MOVIE_VRAM_Y, DEMO_MOVIE_X,
             top + DEMO_MOVIE_Y, w, movie_height(c));
}

static void draw_status(void) {
    for (uint32_t i = 0; i < 9; ++i) status(i, g_checks >> i & 1, g_failed >> i & 1);
    const volatile uint32_t* result = (const volatile uint32_t*)DEMO_RESULT;
    status(9, result[DEMO_WORD_SAVES] & 0xFFFFu, 0);
}

void screen_frame(const DemoContent* c, uint32_t frame, uint32_t sprite, uint32_t colour, uint32_t yaw,
                  uint32_t sprite2) {
    const uint32_t top = (frame & 1) ? DEMO_BUFFER_Y : 0;
    draw_to(top);
    copy(DEMO_TEMPLATE_X, DEMO_TEMPLATE_Y, 0, top, DEMO_WIDTH, DEMO_HEIGHT);
    scene_frame(top, yaw);
    draw_to(top);
    GP0 = k_texpage; /* the scene's packets changed it */
    hud_frame(yaw);
    draw_movie(c, frame, top);
    draw_status();
    text_draw(g_demo_text, DEMO_TEXT_X, DEMO_TEXT_Y);
    if (sprite2 != DEMO_NO_SPRITE) draw_tinted(sprite2, DEMO_SPRITE2_TINT);
    draw_sprite(sprite, colour);
    gpu_wait_ready();
    GP1 = 0x05000000u | top << 10; /* shown from the next frame */
}
