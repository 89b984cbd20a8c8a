// GP0 packet execution: per-packet bookkeeping, the opcode map, vertex
// decoding, the draw-area tests and the non-polygon commands.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gp0_execute_command(void);
void gp0_dispatch_command(uint8_t op);
void parse_vertex(uint32_t word, int* x, int* y);
void draw_area_host_x_bounds(int* left, int* right);
int draw_area_out_bbox(const int xs[3], const int ys[3]);
int draw_area_out_rect(int x, int y, int w, int h);
int gpu_triangle_rejected(const int xs[], const int ys[], int a, int b);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// The rectangle at (x, y), w x h, misses the draw area with these bounds (or
// is empty).
inline bool gpu_rect_outside(int x, int y, int w, int h, int left, int right, int top, int bottom) {
    return w <= 0 || h <= 0 || x + w <= left || x > right || y + h <= top || y > bottom;
}
#endif
