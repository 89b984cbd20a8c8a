// Stand-ins for parts of the OpenGL renderer that are not built yet. Weak,
// so those parts replace them.
#define GL_RENDERER_DEFAULT __attribute__((weak))

#include "runtime/render_gl/gl_neighbours.h"

// Programs without the render-pass transaction never allow passes in
// netplay (none starts there).
#include "runtime/frame/render_pass.h"
extern "C" GL_RENDERER_DEFAULT int32_t render_pass_netplay_enabled(void) {
    return 0;
}
// The mod runtime's netplay, for programs without it: no mod netplay.
extern "C" {
GL_RENDERER_DEFAULT int psx_mod_netplay_is_active(void) {
    return 0;
}
GL_RENDERER_DEFAULT int psx_mod_netplay_requires_texture_banks(void) {
    return 0;
}
}
// The GPU core's projection record for the post chain's u_proj: none.
#include "runtime/machine/gte/gte_hooks.h"
extern "C" {
GL_RENDERER_DEFAULT uint32_t gte_postfx_projection_enable(int) {
    return 0;
}
GL_RENDERER_DEFAULT int gte_postfx_projection_read(GtePostfxProjection*) {
    return 0;
}
}

// Host services presentation uses, for programs that carry the renderer
// without the host; the host's own definitions replace them (they include
// gl_present_neighbours.h, so one that differs does not compile).
#include "runtime/render_gl/gl_present_neighbours.h"

extern "C" {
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
// The host's deadline wait: programs without the host do not wait.
GL_RENDERER_DEFAULT uint64_t psx_host_wait_until(uint64_t, uint64_t, uint64_t) {
    return 0;
}
}
