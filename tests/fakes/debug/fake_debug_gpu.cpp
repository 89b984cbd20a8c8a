#include "tests/fakes/debug/fake_debug_gpu.h"

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/render_gl/gl_renderer.h"

#include <vector>

namespace {
uint32_t s_opcodes[256];
constexpr int kQuadCapacity = 32;
GpuShadedQuadRecord s_quads[kQuadCapacity];
int s_quad_count;
int s_quads_armed;
std::vector<GpuTimelineEvent> s_timeline;
int s_gl_active;
int s_gl_mismatches;
}  // namespace

void fake_gpu_set_opcode_count(uint32_t op, uint32_t count) {
    s_opcodes[op & 0xFF] = count;
}

void fake_gpu_timeline_note(uint32_t frame, uint8_t kind, int32_t a, int32_t b) {
    GpuTimelineEvent e{};
    e.cycle = s_timeline.size() * 100;
    e.frame = frame;
    e.a = a;
    e.b = b;
    e.kind = kind;
    s_timeline.push_back(e);
}

void fake_gpu_set_gl(int active, int mismatches) {
    s_gl_active = active;
    s_gl_mismatches = mismatches;
}

extern "C" uint64_t gpu_timeline_total(void) {
    return s_timeline.size();
}
extern "C" int gpu_timeline_get(uint64_t index, GpuTimelineEvent* event) {
    if (index >= s_timeline.size() || s_timeline.size() - index > 32768) return 0;
    *event = s_timeline[index];
    return 1;
}
extern "C" const char* gpu_timeline_kind_name(int kind) {
    return kind == 1 ? "vblank" : kind == 6 ? "present" : "?";
}
extern "C" int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* dst) {
    if (!s_gl_active || x < 0 || y < 0 || x + w > 1024 || y + h > 512) return 0;
    for (int i = 0; i < w * h; ++i) dst[i] = static_cast<uint16_t>(0xA000 + i);
    return 1;
}
extern "C" void gl_renderer_diag(int32_t* gpu_dirty, int32_t uploads[5], int32_t pack[5]) {
    *gpu_dirty = 1;
    for (int i = 0; i < 5; ++i) {
        uploads[i] = i;
        pack[i] = 10 + i;
    }
}
extern "C" int gl_renderer_vram_diff(int32_t* count, int32_t box[4], int32_t positions[16], uint32_t values[8]) {
    if (!s_gl_active) return 0;
    int samples = 0;
    for (int n = 0; n < s_gl_mismatches; ++n)
        if (n % 977 == 0 && samples < 8) {
            positions[samples * 2] = n & 1023;
            positions[samples * 2 + 1] = n >> 10;
            values[samples++] = 0x12340000u | static_cast<uint32_t>(n & 0xFFFF);
        }
    *count = s_gl_mismatches;
    const int32_t none[4] = {1024, 512, -1, -1};
    const int32_t some[4] = {0, 0, 1023, (s_gl_mismatches - 1) >> 10};
    for (int i = 0; i < 4; ++i) box[i] = s_gl_mismatches ? some[i] : none[i];
    return samples + 1;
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
extern "C" int gpu_gp0_ring_dump_frame(void*, int) {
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
