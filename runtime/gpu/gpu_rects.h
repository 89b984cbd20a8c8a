// GP0 flat rectangles: 60h-63h (variable size), 68h-6Bh (1 x 1), 70h-73h
// (8 x 8) and 78h-7Bh (16 x 16). Each is at most one flat-rectangle draw.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gp0_exec_flat_rect(uint32_t op);

// Side of a fixed-size rectangle or sprite: 1, 8 or 16 by bits 3-4 of op.
int gpu_fixed_rect_size(uint32_t op);

// Position and size of a fixed-size rectangle (1 x 1, 8 x 8 or 16 x 16 by
// bits 3-4 of op) from the packet's vertex word, after the widescreen
// transform, HUD shift and draw offset; shared with the textured sprites.
void gpu_fixed_rect_place(uint32_t op, int* x, int* y, int* w, int* h);

#ifdef __cplusplus
}
#endif
