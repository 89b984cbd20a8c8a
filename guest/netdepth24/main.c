/* Two-player program with a movie-like stretch: like the input program it
   reads pads 1 and 2 once a VBlank and folds them into RAM, and from frame
   DEPTH24_FROM it shows the display in 24-bit colour for DEPTH24_FRAMES
   frames (three seconds) before going back to 15-bit. A bar moving one
   line a frame and a rectangle coloured by the fold are drawn throughout.
   From frame PADS_UNTIL on it no longer reads the pads, so the rest of the
   run depends on the players only through what was folded before.
   Its result block: "ND24", frames, the fold, 1 while 24-bit is shown. */
#include <stdint.h>

#include "../common/pad_poll.h"

#define RESULT ((volatile uint32_t*)0x801FF000u)
#define DEPTH24_FROM 240u
#define DEPTH24_FRAMES 180u
#define PADS_UNTIL 720u
#define DISPLAY_15BIT 0x08000001u /* 320 x 240, NTSC */
#define DISPLAY_24BIT 0x08000011u /* the same with 24-bit colour (bit 4) */
#define BAR_H 8u

int main(void) {
    program_start();
    uint32_t fold = 0x811C9DC5u;
    RESULT[0] = 0x3432444Eu; /* "ND24" */
    for (uint32_t frame = 0;; ++frame) {
        wait_vblank();
        if (frame == DEPTH24_FROM) GP1 = DISPLAY_24BIT;
        if (frame == DEPTH24_FROM + DEPTH24_FRAMES) GP1 = DISPLAY_15BIT;
        if (frame < PADS_UNTIL) {
            const uint32_t p1 = pad_read(0), p2 = pad_read(1);
            fold = (fold ^ (p1 | p2 << 16)) * 0x01000193u;
        }
        const uint32_t bar = frame % (DEMO_HEIGHT - BAR_H);
        if (bar) fill(0x00202020u, 0, bar - 1, DEMO_WIDTH, 1);
        else fill(0x00202020u, 0, DEMO_HEIGHT - BAR_H - 1, DEMO_WIDTH, BAR_H);
        fill(0x0000C0F0u ^ (frame & 0xFFu) << 16, 0, bar, DEMO_WIDTH, BAR_H);
        fill(fold & 0x00F8F8F8u, 96, 72, 128, 96);
        RESULT[1] = frame + 1;
        RESULT[2] = fold;
        RESULT[3] = frame >= DEPTH24_FROM && frame < DEPTH24_FROM + DEPTH24_FRAMES;
    }
}
