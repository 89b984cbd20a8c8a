// Stand-ins for the OpenGL renderer's option setters until it is built; the
// values have nowhere to go yet. Weak, so the renderer replaces them.
#include "host/config_layer/config_neighbours.h"

#define GL_RENDERER_DEFAULT __attribute__((weak))

extern "C" {
GL_RENDERER_DEFAULT void gl_renderer_set_texture_window_batching(int32_t) {}
GL_RENDERER_DEFAULT void gl_renderer_set_wide_fast(int32_t) {}
}
