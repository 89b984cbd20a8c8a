// Stand-ins for the renderer calls of renderer_calls.h that no renderer
// offers yet: frame generation.
#include "host/frame/renderer_calls.h"

#define RENDERER_DEFAULT __attribute__((weak))

extern "C" {
RENDERER_DEFAULT void gl_renderer_frame_gen_hold(int32_t, double) {}
RENDERER_DEFAULT void gl_renderer_frame_gen_costs(uint64_t* generated, uint64_t* presented, uint64_t* ns) {
    if (generated) *generated = 0;
    if (presented) *presented = 0;
    if (ns) *ns = 0;
}
RENDERER_DEFAULT void gl_renderer_set_frame_generation(int32_t) {}
}
