// Stand-ins for the renderer calls of renderer_calls.h that no renderer
// offers yet: OpenGL live internal scale and dynamic resolution.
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
RENDERER_DEFAULT void gl_renderer_fit_wide_aspect(int32_t, int32_t*, int32_t*) {}
}
