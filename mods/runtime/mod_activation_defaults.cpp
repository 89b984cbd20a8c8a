// For the suites that run plug-in activation or texture banks without the
// overlay, the GPU, the HD textures or the renderer: nothing of theirs to
// tear down or forget. Kept beside activation so that only programs running
// it can pick these up; the product links the owners whole.
#include "mods/runtime/mod_runtime_neighbours.h"

#define ACTIVATION_DEFAULT __attribute__((weak))

extern "C" {
ACTIVATION_DEFAULT int psx_host_set_hud_draw_cb(void (*)(int, int, void*), void*) {
    return 0;
}
ACTIVATION_DEFAULT void gpu_ws_set_native_scene_predicate(int (*)(void)) {}
ACTIVATION_DEFAULT void gpu_hd_textures_shutdown(void) {}
ACTIVATION_DEFAULT void gl_renderer_forget_texture_bank_range(uint32_t, uint32_t) {}
}
