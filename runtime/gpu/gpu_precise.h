// Precise-triangle hints handed to the back end before each triangle. This
// is the corrections-off form: no sub-pixel vertices, no depth, only the
// texture-correction request switch.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// i0..i2: gp0_cmd_buf indices of the vertex words; xs, ys: the final screen
// coordinates (draw offset included).
void prepare_precise_triangle(int i0, int i1, int i2, const int xs[3], const int ys[3]);
void gpu_texture_correction_set(int on);
int gpu_texture_correction_enabled(void);

#ifdef __cplusplus
}
#endif
