// Stand-ins for the renderer calls of renderer_calls.h that no renderer
// offers yet. Neither renderer presents the host's frames, so opening a
// window's present context fails and the session presents through SDL; the
// setters have nowhere to go.
#include "host/frame/renderer_calls.h"

#define RENDERER_DEFAULT __attribute__((weak))

extern "C" {
RENDERER_DEFAULT void gl_renderer_set_swap_interval(int32_t) {}
RENDERER_DEFAULT void gl_renderer_set_display_aspect(int32_t, int32_t) {}
RENDERER_DEFAULT void gl_renderer_set_scanlines(int32_t, float) {}
RENDERER_DEFAULT void gl_renderer_set_interpolation(int32_t, double, int32_t, double, int32_t) {}
RENDERER_DEFAULT int gl_renderer_interpolation_owns_cadence(void) {
    return 0;
}
RENDERER_DEFAULT int gl_renderer_render_thread_running(void) {
    return 0;
}
RENDERER_DEFAULT void gl_renderer_set_post_aa(int32_t) {}
RENDERER_DEFAULT int host_gl_present_context_open(SDL_Window*) {
    return 0;
}
}
