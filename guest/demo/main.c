/* The demo: loads its content from the disc, uploads its sound bank,
   decodes its movie and reads memory card 1, then once a VBlank reads pad 1
   (the d-pad moves the sprite, circle changes its colour, cross sounds the
   tone while held, triangle saves to the card), steps the jingle and the
   disc's audio track and XA music, and redraws. Each part's self-check
   sets a bit of the result block; "PASS" once all have passed. */
#include "demo_parts.h"

#define CONTENT_BYTES 16384u

uint32_t g_checks;
uint32_t g_failed;

static uint32_t s_content_words[CONTENT_BYTES / 4];

static volatile uint32_t* const s_result = (volatile uint32_t*)DEMO_RESULT;

/* Nothing read yet counts as nothing pressed, so a button held from the
   start is pressed on the first frame. */
static uint32_t s_last = 0xFFFFu;

static uint32_t pressed(uint32_t now, uint32_t button) {
    return !(now & button) && (s_last & button);
}

static uint32_t released(uint32_t now, uint32_t button) {
    return (now & button) && !(s_last & button);
}

static int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

static void wait_vblank(void) {
    const uint32_t seen = KERNEL_VBLANKS;
    while (KERNEL_VBLANKS == seen) {
    }
}

static const DemoContent* load_content(void) {
    const DemoContent* c = (const DemoContent*)s_content_words;
    const uint32_t size = disc_load("DEMO.DAT;1", s_content_words, CONTENT_BYTES);
    return size >= sizeof(DemoContent) && c->magic == DEMO_CONTENT_MAGIC ? c : 0;
}

int main(void) {
    static int32_t x = DEMO_SPRITE_X, y = DEMO_SPRITE_Y;
    uint32_t colour = 0, saves = 0;
    for (uint32_t i = 0; i <= DEMO_WORD_COLOUR; ++i) s_result[i] = 0;
    screen_setup();
    sio_setup();
    const DemoContent* c = disc_setup() ? load_content() : 0;
    if (!c) {
        g_failed = DEMO_CHECK_ALL;
        s_result[DEMO_WORD_FAILED] = g_failed;
        for (;;) {
        }
    }
    const uint8_t* save_template = (const uint8_t*)c + c->save_offset;
    check(DEMO_CHECK_CARD, card_probe());
    saves = card_load(save_template);
    s_result[DEMO_WORD_SAVES] = saves;
    sound_setup(c);
    check(DEMO_CHECK_MDEC, movie_decode_all(c));

    I_MASK = 1u;
    __asm__ volatile("mtc0 %0, $12" ::"r"(0x401u)); /* IM2 + IEc: the VBlank */
    for (uint32_t frame = 0;; ++frame) {
        wait_vblank();
        const int32_t pad = pad_read();
        const uint32_t now = pad < 0 ? 0xFFFFu : (uint32_t)pad;
        if (pad >= 0) g_checks |= DEMO_CHECK_PAD;
        if (!(now & DEMO_PAD_LEFT)) x -= DEMO_SPRITE_STEP;
        if (!(now & DEMO_PAD_RIGHT)) x += DEMO_SPRITE_STEP;
        if (!(now & DEMO_PAD_UP)) y -= DEMO_SPRITE_STEP;
        if (!(now & DEMO_PAD_DOWN)) y += DEMO_SPRITE_STEP;
        x = clamp(x, 0, DEMO_WIDTH - DEMO_TEX_SIZE);
        y = clamp(y, 0, DEMO_HEIGHT - DEMO_TEX_SIZE);
        const uint32_t sprite = (uint32_t)x | (uint32_t)y << 16;
        if (pressed(now, DEMO_PAD_CIRCLE)) colour = (colour + 1) & 3;
        if (pressed(now, DEMO_PAD_CROSS)) sound_tone(c, 1);
        if (released(now, DEMO_PAD_CROSS)) sound_tone(c, 0);
        if (pressed(now, DEMO_PAD_TRIANGLE)) {
            ++saves;
            const int ok = card_save(save_template, saves, sprite, colour);
            g_checks &= ~DEMO_CHECK_SAVE;
            g_failed &= ~DEMO_CHECK_SAVE;
            check(DEMO_CHECK_SAVE, ok);
            s_result[DEMO_WORD_SAVES] = (s_result[DEMO_WORD_SAVES] & 0xFFFFu) | saves << 16;
        }
        s_last = now;
        sound_frame(c, frame);
        disc_frame(frame);
        screen_frame(c, frame, sprite, colour);

        s_result[DEMO_WORD_FRAMES] = frame + 1;
        s_result[DEMO_WORD_CHECKS] = g_checks;
        s_result[DEMO_WORD_FAILED] = g_failed;
        s_result[DEMO_WORD_SPRITE] = sprite;
        s_result[DEMO_WORD_COLOUR] = colour;
        s_result[0] = (g_checks & DEMO_CHECK_ALL) == DEMO_CHECK_ALL && !(g_failed & DEMO_CHECK_ALL)
                          ? 0x53534150u
                          : 0; /* "PASS" */
    }
}
