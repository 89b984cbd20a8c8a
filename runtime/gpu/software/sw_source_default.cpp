// Reference-model draw path of the software rasteriser (cycle-faithful
// replays): stands in until that model exists; it draws nothing and reports
// no cycles.
#include "runtime/gpu/gpu_neighbours.h"

extern "C" int sw_draw_source_triangle(const void*) {
    return 0;
}
extern "C" int sw_draw_source_block(const void*) {
    return 0;
}
extern "C" void sw_source_texture_control(int, uint32_t) {}
