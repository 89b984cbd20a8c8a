// Without the OpenGL renderer: no HD-texture mode, no cache, no render thread.
#include "runtime/textures/session/hd_texture_session_neighbours.h"

#define HD_SESSION_DEFAULT __attribute__((weak))

extern "C" {
HD_SESSION_DEFAULT void gl_renderer_set_hd_texture_mode(int) {}
HD_SESSION_DEFAULT void gl_renderer_clear_hd_texture_cache(void) {}
HD_SESSION_DEFAULT int gl_renderer_hd_texture_cached(uint64_t, uint64_t, int32_t*, int32_t*) {
    return 0;
}
HD_SESSION_DEFAULT void gl_renderer_render_thread_sync(const char*) {}
}
