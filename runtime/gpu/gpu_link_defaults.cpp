// Quiet stand-ins for what the GPU and the machine's bus and geometry
// coprocessor call in parts that are not built yet or not linked: the
// projection hook of the widescreen engine, the OpenGL renderer's projected
// triangles and the render passes. Each is weak and does the least that is right (nothing
// replaced, no pass running);
// its owner replaces it when it lands.
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/machine/gte/gte_neighbours.h"
#include "runtime/machine/neighbours.h"

#define GPU_LINK_DEFAULT __attribute__((weak))

extern "C" {

// Widescreen engine: the geometry coprocessor's projection command, which no
// part of the engine takes yet.
GPU_LINK_DEFAULT PsxProjectionCommandFn g_psx_projection_command = nullptr;

// Render passes: for programs that carry the bus without the render-pass
// transaction, where none is ever started. The product links the
// transaction, whose gate replaces this one.
GPU_LINK_DEFAULT int render_pass_mmio_read_allowed(uint32_t, uint32_t) {
    return 1;
}

}  // extern "C"
