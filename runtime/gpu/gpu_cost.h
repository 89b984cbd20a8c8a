// Costs of GP0 commands in GPU time units (2 per guest CPU cycle) for the
// command timing models: fills and copies by area, rectangles and triangles
// by the pixels each row draws inside the draw area.
#pragma once

#include <stdint.h>

// What a cost depends on besides the command words.
struct GpuCostContext {
    int32_t left, top, right, bottom;  // draw area, inclusive
    int32_t offset_x, offset_y;
    int32_t skip_on;      // interlaced rows of skip_parity are not drawn
    int32_t skip_parity;
    int32_t check_mask;
};

// The context of the GPU's current registers.
GpuCostContext gpu_cost_context(void);
// Cost of a complete command; a quad's second triangle is also reported in
// quad_second (0 otherwise).
int32_t gpu_command_cost(const uint32_t* words, const GpuCostContext& ctx, int32_t* quad_second);

extern "C" {
// One triangle of a polygon command (vertices 0-1-2, or 1-2-3 when second):
// base cost plus the rows it draws; -1 when its edges cannot be resolved.
int32_t source_gpu_command_polygon_cost(const uint32_t* words, int second, const GpuCostContext* ctx);
}
