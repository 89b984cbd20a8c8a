// Quiet stand-ins for what the GPU and the machine's bus and geometry
// coprocessor call in parts that are not built yet: replacement textures,
// the projection hook of the widescreen engine, the OpenGL renderer's
// projected triangles and the render passes. Each is
// weak and does the least that is right (nothing replaced, no pass running);
// its owner replaces it when it lands.
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/machine/gte/gte_neighbours.h"
#include "runtime/machine/neighbours.h"

#define GPU_LINK_DEFAULT __attribute__((weak))

extern "C" {

// Replacement textures: nothing is dumped. The VRAM-write notes go to the
// texture packs' library (runtime/textures/hash_texture_gpu_notes.cpp).
GPU_LINK_DEFAULT int gpu_hd_textures_dump_enabled(void) {
    return 0;
}
GPU_LINK_DEFAULT void gpu_hd_textures_observe_draw(uint16_t, uint16_t, uint16_t, const int[4], uint32_t, int) {}

// Widescreen engine: the geometry coprocessor's projection command, which no
// part of the engine takes yet.
GPU_LINK_DEFAULT PsxProjectionCommandFn g_psx_projection_command = nullptr;

// Render passes: none is ever started.
GPU_LINK_DEFAULT int render_pass_mmio_read_allowed(uint32_t, uint32_t) {
    return 1;
}

}  // extern "C"
