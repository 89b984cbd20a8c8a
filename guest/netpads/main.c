/* Two-player input program: once a VBlank reads pads 1 and 2, folds both
   into a running word in RAM and fills a rectangle whose colour follows
   them, so the whole machine's state depends on both players' buttons.
   Its result block: "NPAD", frames, pad 1, pad 2, the fold. */
#include <stdint.h>

#include "../common/pad_poll.h"

#define RESULT ((volatile uint32_t*)0x801FF000u)
#define RECT_X 96
#define RECT_Y 72
#define RECT_W 128
#define RECT_H 96

int main(void) {
    program_start();
    uint32_t fold = 0x811C9DC5u;
    RESULT[0] = 0x4441504Eu; /* "NPAD" */
    for (uint32_t frame = 0;; ++frame) {
        wait_vblank();
        const uint32_t p1 = pad_read(0), p2 = pad_read(1);
        fold = (fold ^ (p1 | p2 << 16)) * 0x01000193u;
        const uint32_t held1 = ~p1 & 0xFFFFu, held2 = ~p2 & 0xFFFFu;
        const uint32_t colour = (held1 & 0xFFu) | (held1 >> 8) << 8 | ((held2 ^ held2 >> 8) & 0xFFu) << 16;
        fill(colour, RECT_X, RECT_Y, RECT_W, RECT_H);
        RESULT[1] = frame + 1;
        RESULT[2] = p1;
        RESULT[3] = p2;
        RESULT[4] = fold;
    }
}
