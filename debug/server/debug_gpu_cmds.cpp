#include "debug/server/debug_gpu_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_gp0.h"

#include <cstdint>
#include <cstdlib>

extern "C" uint64_t s_frame_count;

namespace {

constexpr int kPeekSideMax = 128;
uint32_t g_capture_freeze_frame;

int clamp_side(int v) {
    return v < 1 ? 1 : v > kPeekSideMax ? kPeekSideMax : v;
}

}  // namespace

extern "C" void handle_vram_peek(int id, const char* line) {
    const int x = json_get_int(line, "x", 0);
    const int y = json_get_int(line, "y", 0);
    const int w = clamp_side(json_get_int(line, "w", 8));
    const int h = clamp_side(json_get_int(line, "h", 1));
    const size_t size = static_cast<size_t>(w) * static_cast<size_t>(h) * 4 + 192;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) return debug_server_send_error(id, "alloc failed");
    size_t at = 0;
    json_appendf(out, size, &at, "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"", id, x, y, w, h);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            json_appendf(out, size, &at, "%04x",
                         gpu_vram_peek(static_cast<uint32_t>(x + col), static_cast<uint32_t>(y + row)));
    json_appendf(out, size, &at, "\"}");
    debug_server_send_line(out);
    std::free(out);
}

extern "C" void handle_gpu_opcodes(int id, const char*) {
    char out[256 * 20 + 64];
    size_t at = 0;
    json_appendf(out, sizeof out, &at, "{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
    const char* sep = "";
    for (uint32_t op = 0; op < 256; ++op) {
        const uint32_t n = gpu_get_opcode_count(op);
        if (!n) continue;
        json_appendf(out, sizeof out, &at, "%s\"0x%02X\":%u", sep, op, n);
        sep = ",";
    }
    json_appendf(out, sizeof out, &at, "}}");
    debug_server_send_line(out);
}

extern "C" void handle_gpu_ring_stats(int id, const char*) {
    int oldest = 0;
    int newest = 0;
    gpu_gp0_ring_frame_span(&oldest, &newest);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%u,\"newest_frame\":%u}",
        id, static_cast<unsigned long long>(gpu_gp0_ring_total()), static_cast<unsigned>(gpu_gp0_ring_capacity()),
        static_cast<unsigned>(gpu_gp0_ring_max_words()), static_cast<unsigned>(oldest), static_cast<unsigned>(newest));
}

extern "C" void handle_capture_quads(int id, const char*) {
    gpu_arm_shaded_quad_capture();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

extern "C" void handle_get_quads(int id, const char*) {
    const GpuShadedQuadRecord* quads = nullptr;
    const int count = gpu_get_shaded_quad_capture(&quads);
    char out[8192];
    size_t at = 0;
    json_appendf(out, sizeof out, &at, "{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, count);
    for (int i = 0; quads && i < count; ++i) {
        const GpuShadedQuadRecord& q = quads[i];
        json_appendf(out, sizeof out, &at,
                     "%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}",
                     i ? "," : "", q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.colour[0],
                     q.colour[1], q.colour[2], q.colour[3]);
    }
    json_appendf(out, sizeof out, &at, "]}");
    debug_server_send_line(out);
}

extern "C" void handle_capture_freeze(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1);
    if (frame >= 0) g_capture_freeze_frame = static_cast<uint32_t>(frame);
    const uint32_t current = static_cast<uint32_t>(s_frame_count);
    const int frozen = g_capture_freeze_frame >= 1 && g_capture_freeze_frame <= current ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
                          g_capture_freeze_frame, current, frozen);
}
