// Stand-ins for the renderer calls of renderer_calls.h that no renderer
// offers yet: OpenGL live internal scale and dynamic resolution, frame
// generation.
#include "host/frame/renderer_calls.h"

#define RENDERER_DEFAULT __attribute__((weak))

extern "C" {
// The OpenGL renderer cannot change its internal scale live yet: nothing is
// live-capable and dynamic resolution has no ceiling.
RENDERER_DEFAULT int gl_renderer_internal_scale_live_capable(void) {
    return 0;
}
RENDERER_DEFAULT int32_t gl_renderer_set_internal_scale_live(int32_t) {
    return 0;
}
RENDERER_DEFAULT int32_t gl_renderer_set_dynamic_resolution(int32_t) {
    return 0;
}
RENDERER_DEFAULT int32_t gl_renderer_dynamic_resolution_ceiling(void) {
    return 0;
}
RENDERER_DEFAULT int gl_renderer_step_internal_scale_now(int32_t) {
    return 0;
}
RENDERER_DEFAULT void gl_renderer_dynres_stats(GlDynresStats* out) {
    if (out) *out = GlDynresStats{};
}
RENDERER_DEFAULT void gl_renderer_frame_gen_hold(int32_t, double) {}
RENDERER_DEFAULT void gl_renderer_frame_gen_costs(uint64_t* generated, uint64_t* presented, uint64_t* ns) {
    if (generated) *generated = 0;
    if (presented) *presented = 0;
    if (ns) *ns = 0;
}
RENDERER_DEFAULT void gl_renderer_set_frame_generation(int32_t) {}
RENDERER_DEFAULT void gl_renderer_fit_wide_aspect(int32_t, int32_t*, int32_t*) {}
}
