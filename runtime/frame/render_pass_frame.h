// Render passes as a higher presentation frame rate: switches presentation
// to held guest frames with passes supplying the pictures in between, and
// runs one plain pass per planned phase of a guest frame.
#pragma once

#include <stdint.h>

#include "runtime/frame/render_pass.h"

extern "C" {

struct PSXModRenderPassFrame {
    uint32_t struct_size;  // at least 20
    uint32_t period;       // guest frames the generation covers, 1..8 (0: nothing)
    uint32_t phase_offset; // 0..8
    uint16_t x, y, width, height;
};

// The rate comes from a mod option: a whole decimal number of presents per
// second, or 0 (the display's rate) for "display" and anything else.
uint32_t render_pass_rate_from_option(const char* value);
void psx_mod_activate_render_pass_rate(const char* package, const char* feature, const char* option,
                                       int32_t flip_shown);
int32_t psx_mod_render_pass_frame(CPUState* cpu, const PSXModRenderPassFrame* frame, PSXModRenderPassSpan span,
                                  void* user);
// Forgets the fallback to crossfading (tests).
void render_pass_frame_reset(void);

}  // extern "C"
