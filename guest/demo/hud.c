/* The 2-D parts drawn over each frame below the scene: the compass, a
   circle of line segments (one polyline) with a Gouraud-shaded needle
   pointing the scene's way, and the mask panel, drawn with the mask bit
   set, then overdrawn by a rectangle with the mask checked, which leaves
   the panel whole. */
#include "demo_gpu.h"
#include "demo_parts.h"

#define SEGMENTS 16
#define RING 0x00C0C0C0u
#define NEEDLE_ROOT 0x000000F0u
#define NEEDLE_TIP 0x0000F0F0u

static uint32_t on_circle(uint32_t angle, int32_t r) {
    const int32_t x = DEMO_COMPASS_X + (scene_sine(angle) * r >> 12);
    const int32_t y = DEMO_COMPASS_Y - (scene_sine(angle + DEMO_SCENE_SINES / 4) * r >> 12);
    return xy((uint32_t)x, (uint32_t)y);
}

static void compass(uint32_t yaw) {
    gpu_wait_ready();
    GP0 = 0x48000000u | RING;
    for (uint32_t i = 0; i <= SEGMENTS; ++i)
        GP0 = on_circle(i * (DEMO_SCENE_SINES / SEGMENTS), DEMO_COMPASS_R);
    GP0 = 0x55555555u; /* the polyline's end */
    gpu_wait_ready();
    GP0 = 0x50000000u | NEEDLE_ROOT;
    GP0 = xy(DEMO_COMPASS_X, DEMO_COMPASS_Y);
    GP0 = NEEDLE_TIP;
    GP0 = on_circle(yaw, DEMO_COMPASS_R - 3);
}

static void box(uint32_t colour, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    gpu_wait_ready();
    GP0 = 0x60000000u | colour;
    GP0 = xy(x, y);
    GP0 = xy(w, h);
}

static void mask_panel(void) {
    GP0 = 0xE6000001u; /* set the mask bit */
    box(DEMO_MASK_PANEL, DEMO_MASK_X, DEMO_MASK_Y, DEMO_MASK_W, DEMO_MASK_H);
    GP0 = 0xE6000002u; /* keep masked pixels */
    box(DEMO_MASK_OVER, DEMO_MASKED_X, DEMO_MASKED_Y, DEMO_MASKED_W, DEMO_MASKED_H);
    GP0 = 0xE6000000u;
}

void hud_frame(uint32_t yaw) {
    compass(yaw);
    mask_panel();
}
