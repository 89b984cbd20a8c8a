// The native-wide operations of `GL_BACKEND` (renderer-table slots 34-41
// and 45) and their counters.
#pragma once

#include <cstdint>

namespace glw {
// Configure, target and clear calls, and the milliseconds the four kinds of
// operation took.
extern uint64_t s_cw_wide_cfgs, s_cw_wide_sets, s_cw_wide_clears;
extern double s_cw_wide_ms;
}  // namespace glw

// Frees every surface and turns native-wide and the view off (GPU reset).
void gl_wide_reset(void);
// The same, and forgets the programs, before the context goes away.
void gl_wide_context_lost(void);

extern "C" {
void glb_wide_configure(int width, int offset);
int glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
int glb_wide_set_target(int base);
void glb_wide_disable_target(void);
int glb_wide_clear(int base, int y, int h, uint16_t colour);
void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides);
int glb_render_wide_display(uint32_t* dst, int stride, int base, int y, int h);
int glb_wide_dump_full(uint32_t* dst, int max_pixels, int* width, int* height, int base);
void glb_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                            int b, int raw, int semi);
}
