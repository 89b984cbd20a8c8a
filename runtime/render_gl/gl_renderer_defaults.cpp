// Stand-ins for what start-up hands to parts of the OpenGL renderer that are
// not built yet (native-wide surfaces, retained mod texture banks). Weak, so
// those parts replace them.
#include "host/config_layer/config_neighbours.h"
#include "host/session/session_neighbours.h"

#define GL_RENDERER_DEFAULT __attribute__((weak))

extern "C" {
GL_RENDERER_DEFAULT void gl_renderer_set_wide_fast(int32_t) {}

// No retained texture banks yet.
GL_RENDERER_DEFAULT int psx_mod_texture_banks_supported(void) {
    return 0;
}
}
