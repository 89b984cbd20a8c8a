// Stand-ins for the OpenGL renderer's option setters until it is built; the
// values have nowhere to go yet. Weak, so the renderer replaces them.
#include "host/config_layer/config_neighbours.h"

#define GL_RENDERER_DEFAULT __attribute__((weak))

extern "C" {
GL_RENDERER_DEFAULT void gl_renderer_set_texture_window_batching(int32_t) {}
GL_RENDERER_DEFAULT void gl_renderer_set_wide_fast(int32_t) {}
}

// No OpenGL back end, so no retained texture banks.
#include "host/session/session_neighbours.h"

extern "C" {
GL_RENDERER_DEFAULT int psx_mod_texture_banks_supported(void) {
    return 0;
}
}

// The GPU's OpenGL back end: unavailable, so the software renderer draws,
// and there are no texture banks to select.
#include "runtime/gpu/gpu_neighbours.h"

extern "C" {
GL_RENDERER_DEFAULT const GpuRenderBackend* gl_backend_get(void) {
    return nullptr;
}
GL_RENDERER_DEFAULT int gl_renderer_texture_banks_supported(void) {
    return 0;
}
GL_RENDERER_DEFAULT int gl_renderer_select_texture_bank(uint16_t) {
    return 0;
}
}
