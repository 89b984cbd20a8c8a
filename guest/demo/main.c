/* The demo: loads its content from the disc, uploads its sound bank and
   its scene's textures, decodes its movie and reads memory card 1
   (directly, and with pad 1 through the BIOS), shows a 24-bit movie
   picture for its first frames, then once a VBlank reads pad 1 (the d-pad
   moves the sprite, L1 and R1 turn the scene, circle changes the sprite's
   colour, cross sounds the tone while held, triangle saves to the card,
   select streams the level from the disc once the audio has played) and
   pad 2 (a second player: a button brings its sprite in, the d-pad moves
   it), steps the jingle and the disc's audio track and XA music, and
   redraws.
   Each part's self-check sets a bit of the result block; "PASS" once all
   have passed. */
#include "demo_parts.h"

#define CONTENT_BYTES 32768u

uint32_t g_checks;
uint32_t g_failed;

static uint32_t s_content_words[CONTENT_BYTES / 4];

static volatile uint32_t* const s_result = (volatile uint32_t*)DEMO_RESULT;

/* Nothing read yet counts as nothing pressed, so a button held from the
   start is pressed on the first frame. */
static uint32_t s_last = 0xFFFFu;
static uint32_t s_colour;
static uint32_t s_saves;
static uint32_t s_yaw;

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

/* Everything before the frames start; 0 when the disc gave no content. */
static const DemoContent* setup(void) {
    for (uint32_t i = 0; i <= DEMO_WORD_LEVEL; ++i) s_result[i] = 0;
    s_result[DEMO_WORD_SPRITE2] = DEMO_NO_SPRITE;
    screen_setup();
    sio_setup();
    const DemoContent* c = disc_setup() ? load_content() : 0;
    if (!c) return 0;
    check(DEMO_CHECK_CARD, card_probe() && bios_pad_card_check());
    s_saves = card_load((const uint8_t*)c + c->save_offset);
    s_result[DEMO_WORD_SAVES] = s_saves;
    sound_setup(c);
    scene_setup(c);
    const int movie = movie_decode_all(c);
    check(DEMO_CHECK_MDEC, depth24_setup(c) && movie);
    return c;
}

static int32_t step(uint32_t now, uint32_t minus, uint32_t plus) {
    return ((now & minus) ? 0 : -DEMO_SPRITE_STEP) + ((now & plus) ? 0 : DEMO_SPRITE_STEP);
}

/* A sprite at `at` (x, y) moved by the d-pad within the screen: x | y << 16. */
static uint32_t move_sprite(int32_t* at, uint32_t now) {
    at[0] = clamp(at[0] + step(now, DEMO_PAD_LEFT, DEMO_PAD_RIGHT), 0, DEMO_WIDTH - DEMO_TEX_SIZE);
    at[1] = clamp(at[1] + step(now, DEMO_PAD_UP, DEMO_PAD_DOWN), 0, DEMO_HEIGHT - DEMO_TEX_SIZE);
    return (uint32_t)at[0] | (uint32_t)at[1] << 16;
}

/* The scene's turn after L1 (left) and R1 (right). */
static uint32_t turn(uint32_t now) {
    const int32_t d =
        ((now & DEMO_PAD_L1) ? 0 : -DEMO_TURN_STEP) + ((now & DEMO_PAD_R1) ? 0 : DEMO_TURN_STEP);
    return (s_yaw + (uint32_t)d) & (DEMO_SCENE_STEPS - 1);
}

/* The save in progress: its next step (0: none), how it went so far and
   its data. */
static uint32_t s_save_step, s_save_ok, s_save_sprite, s_save_colour;

static void start_save(uint32_t sprite) {
    if (s_save_step) return;
    ++s_saves;
    s_save_step = 1;
    s_save_ok = 1;
    s_save_sprite = sprite;
    s_save_colour = s_colour;
    g_checks &= ~DEMO_CHECK_SAVE;
    g_failed &= ~DEMO_CHECK_SAVE;
}

static void save_step(const DemoContent* c) {
    if (!s_save_step) return;
    s_save_ok &= card_save_step((const uint8_t*)c + c->save_offset, s_save_step - 1, s_saves, s_save_sprite,
                                s_save_colour);
    if (s_save_step++ < CARD_SAVE_STEPS) return;
    s_save_step = 0;
    check(DEMO_CHECK_SAVE, s_save_ok);
    s_result[DEMO_WORD_SAVES] = (s_result[DEMO_WORD_SAVES] & 0xFFFFu) | s_saves << 16;
}

/* Select held: the level streamed once per hold (frames stand still while
   it loads), once the disc's audio has played. */
static void load_level(uint32_t now) {
    static uint32_t loaded, loads;
    if (now & DEMO_PAD_SELECT) {
        loaded = 0;
        return;
    }
    if (loaded || !disc_idle()) return;
    loaded = 1;
    const uint32_t sectors = disc_stream("LEVEL.DAT;1");
    s_result[DEMO_WORD_LEVEL] = (sectors & 0xFFFFu) | ++loads << 16;
}

/* Pad 2's sprite: none until the pad, answering as a digital pad, holds a
   button; then moved by its d-pad. */
static uint32_t player2(void) {
    static int32_t at[2] = {DEMO_SPRITE2_X, DEMO_SPRITE2_Y};
    static int joined;
    const int32_t pad = pad_read(1);
    const uint32_t now = pad < 0 ? 0xFFFFu : (uint32_t)pad;
    if (now != 0xFFFFu) joined = 1;
    return joined ? move_sprite(at, now) : DEMO_NO_SPRITE;
}

/* Pad 1's buttons acted on; answers the sprite's place. */
static uint32_t input(const DemoContent* c) {
    static int32_t at[2] = {DEMO_SPRITE_X, DEMO_SPRITE_Y};
    const int32_t pad = pad_read(0);
    const uint32_t now = pad < 0 ? 0xFFFFu : (uint32_t)pad;
    if (pad >= 0) g_checks |= DEMO_CHECK_PAD;
    const uint32_t sprite = move_sprite(at, now);
    s_yaw = turn(now);
    if (pressed(now, DEMO_PAD_CIRCLE)) s_colour = (s_colour + 1) & 3;
    if (pressed(now, DEMO_PAD_CROSS)) sound_tone(c, 1);
    if (released(now, DEMO_PAD_CROSS)) sound_tone(c, 0);
    if (pressed(now, DEMO_PAD_TRIANGLE)) start_save(sprite);
    load_level(now);
    s_last = now;
    return sprite;
}

static void publish(uint32_t frame, uint32_t sprite, uint32_t sprite2) {
    s_result[DEMO_WORD_FRAMES] = frame + 1;
    s_result[DEMO_WORD_SPRITE2] = sprite2;
    s_result[DEMO_WORD_CHECKS] = g_checks;
    s_result[DEMO_WORD_FAILED] = g_failed;
    s_result[DEMO_WORD_SPRITE] = sprite;
    s_result[DEMO_WORD_COLOUR] = s_colour;
    s_result[DEMO_WORD_YAW] = s_yaw;
    const int pass = (g_checks & DEMO_CHECK_ALL) == DEMO_CHECK_ALL && !(g_failed & DEMO_CHECK_ALL);
    s_result[0] = pass ? 0x53534150u : 0; /* "PASS" */
}

int main(void) {
    const DemoContent* c = setup();
    if (!c) {
        s_result[DEMO_WORD_FAILED] = DEMO_CHECK_ALL;
        for (;;) {
        }
    }
    /* VBlanks flagged while loading are stale: the first one counted is the
       next. */
    I_STAT = ~1u;
    I_MASK = 1u;
    __asm__ volatile("mtc0 %0, $12" ::"r"(0x401u)); /* IM2 + IEc: the VBlank */
    for (uint32_t frame = 0;; ++frame) {
        wait_vblank();
        const uint32_t sprite = input(c);
        const uint32_t sprite2 = player2();
        save_step(c);
        sound_frame(c, frame);
        disc_frame(frame);
        if (frame == 0) depth24_show();
        if (frame >= DEMO_DEPTH24_FRAMES) screen_frame(c, frame, sprite, s_colour, s_yaw, sprite2);
        if (frame == DEMO_DEPTH24_FRAMES) depth24_end();
        publish(frame, sprite, sprite2);
    }
}
