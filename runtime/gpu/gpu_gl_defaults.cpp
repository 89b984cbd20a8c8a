// Stand-in for what the GPU asks of the OpenGL renderer that the renderer
// does not offer yet: no projected-triangle drawing. Weak, so the renderer
// replaces it.
#include "runtime/gpu/gpu_neighbours.h"

extern "C" __attribute__((weak)) int gl_renderer_projective_supported(void) {
    return 0;
}
