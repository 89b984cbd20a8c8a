#include "tests/fakes/debug/fake_debug_gpu.h"

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_gp0.h"

namespace {
uint32_t s_opcodes[256];
constexpr int kQuadCapacity = 32;
GpuShadedQuadRecord s_quads[kQuadCapacity];
int s_quad_count;
int s_quads_armed;
}  // namespace

void fake_gpu_set_opcode_count(uint32_t op, uint32_t count) {
    s_opcodes[op & 0xFF] = count;
}

void fake_gpu_draw_shaded_quads(int n) {
    for (int i = 0; i < n; ++i) {
        if (!s_quads_armed || s_quad_count >= kQuadCapacity) continue;
        GpuShadedQuadRecord& q = s_quads[s_quad_count++];
        for (int v = 0; v < 4; ++v) {
            q.x[v] = i + v;
            q.y[v] = 10 * i + v;
            q.colour[v] = static_cast<uint32_t>(i) << 16 | static_cast<uint32_t>(i) << 4;
        }
    }
}

extern "C" uint16_t gpu_vram_peek(uint32_t x, uint32_t y) {
    if (x >= 1024 || y >= 512) return 0;
    return static_cast<uint16_t>(y << 10 | x) | 0x8000;
}
extern "C" uint32_t gpu_get_opcode_count(uint32_t op) {
    return s_opcodes[op & 0xFF];
}
extern "C" int gpu_gp0_ring_total(void) {
    return 0;
}
extern "C" int gpu_gp0_ring_capacity(void) {
    return 0;
}
extern "C" int gpu_gp0_ring_max_words(void) {
    return 12;
}
extern "C" void gpu_gp0_ring_frame_span(int* first, int* last) {
    *first = 0;
    *last = 0;
}
extern "C" void gpu_arm_shaded_quad_capture(void) {
    s_quads_armed = 1;
    s_quad_count = 0;
}
extern "C" int gpu_get_shaded_quad_capture(const GpuShadedQuadRecord** records) {
    s_quads_armed = 0;
    if (records) *records = s_quads;
    return s_quad_count;
}
