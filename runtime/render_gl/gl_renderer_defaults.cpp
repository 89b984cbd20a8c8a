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

// Parts of the raster path that are not built yet.
#include "runtime/render_gl/gl_neighbours.h"

GL_RENDERER_DEFAULT void wide_stencil_ready(void) {}
GL_RENDERER_DEFAULT int bd_prim_gate(const float*, int) {
    return 0;
}
GL_RENDERER_DEFAULT int pgxp_tri_depth_mode(int) {
    return 0;
}
GL_RENDERER_DEFAULT void depth_apply_ex(int) {}
GL_RENDERER_DEFAULT void depth_restore_ex(int, int, int) {}
GL_RENDERER_DEFAULT int hiw_queue_pending(void) {
    return 0;
}
GL_RENDERER_DEFAULT void hiw_flush_tail(void) {}
GL_RENDERER_DEFAULT int mod_texture_bank_batchable(int, int, int) {
    return 0;
}

// Host services presentation uses; the host replaces them.
#include "runtime/render_gl/gl_present_neighbours.h"

extern "C" {
GL_RENDERER_DEFAULT void psx_host_hud_draw(int32_t, int32_t) {}
GL_RENDERER_DEFAULT void psx_host_overlay_draw(int32_t, int32_t) {}
GL_RENDERER_DEFAULT int32_t host_osd_needs_present(void) {
    return 0;
}
GL_RENDERER_DEFAULT bool psx_present_vsync_owns_cadence(void) {
    return false;
}
GL_RENDERER_DEFAULT int present_shot_take(char*, int32_t) {
    return 0;
}
GL_RENDERER_DEFAULT void present_shot_done(int) {}
// Frame interpolation is not built: it never owns the cadence.
GL_RENDERER_DEFAULT int gl_renderer_interpolation_owns_cadence(void) {
    return 0;
}
GL_RENDERER_DEFAULT int gl_renderer_interpolation_enabled(void) {
    return 0;
}
}
