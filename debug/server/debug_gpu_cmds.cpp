#include "debug/server/debug_gpu_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/render_gl/gl_renderer.h"

#include <cstdint>
#include <cstdlib>

extern "C" uint64_t s_frame_count;

namespace {

constexpr int kPeekSideMax = 128;
constexpr int kFrameDumpDefault = 8192;
constexpr int kFrameDumpMax = 65536;
constexpr size_t kEntryText = 400;
constexpr uint64_t kTimelineHeld = 32768;
constexpr int kTimelineListMax = 4096;
constexpr size_t kTimelineReply = 327936;
constexpr size_t kTimelineTextMax = 327807;
uint32_t g_capture_freeze_frame;

int clamp_side(int v) {
    return v < 1 ? 1 : v > kPeekSideMax ? kPeekSideMax : v;
}

// One GP0 packet as the GPU's packet ring hands it out (104 bytes).
struct Gp0RingEntry {
    uint32_t frame;
    uint32_t seq;
    uint32_t src;
    uint32_t pc;
    uint32_t func;
    uint32_t ra;
    uint8_t op;
    uint8_t words;
    uint8_t ot;
    uint8_t pad;
    uint32_t w[12];
    uint32_t blend[6];
    uint32_t csp;
};
static_assert(sizeof(Gp0RingEntry) == 104, "packet ring entry layout");

// Appends w x h pixels as four lowercase hex digits each, row by row.
template <typename Pixel>
void append_hex_pixels(char* out, size_t size, size_t* at, int w, int h, Pixel pixel) {
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) json_appendf(out, size, at, "%04x", pixel(col, row));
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
    append_hex_pixels(out, size, &at, w, h, [x, y](int col, int row) {
        return gpu_vram_peek(static_cast<uint32_t>(x + col), static_cast<uint32_t>(y + row));
    });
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

extern "C" void handle_gpu_frame_dump(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1);
    if (frame < 0) return debug_server_send_error(id, "missing frame");
    int count = json_get_int(line, "count", kFrameDumpDefault);
    count = count < 1 ? 1 : count > kFrameDumpMax ? kFrameDumpMax : count;
    auto* entries = static_cast<Gp0RingEntry*>(std::calloc(static_cast<size_t>(count), sizeof(Gp0RingEntry)));
    if (!entries) return debug_server_send_error(id, "alloc failed");
    int n = gpu_gp0_ring_dump_frame(entries, count);
    n = n < 0 ? 0 : n > count ? count : n;
    const size_t limit = static_cast<size_t>(n) * kEntryText;
    const size_t size = limit + 256;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) {
        std::free(entries);
        return debug_server_send_error(id, "alloc failed");
    }
    const int max_words = gpu_gp0_ring_max_words();
    const uint32_t word_limit = max_words < 12 ? static_cast<uint32_t>(max_words) : 12;
    size_t at = 0;
    json_appendf(out, size, &at, "{\"id\":%d,\"ok\":true,\"frame\":%u,\"count\":%d,\"max_words\":%u,\"entries\":[", id,
                 static_cast<unsigned>(frame), n, static_cast<unsigned>(max_words));
    for (int i = 0; i < n && at < limit; ++i) {
        const Gp0RingEntry& e = entries[i];
        json_appendf(out, size, &at,
                     "%s{\"seq\":%u,\"op\":\"0x%02X\",\"n\":%u,\"src\":\"0x%08X\",\"ot\":%u,\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
                     "\"ra\":\"0x%08X\",\"w\":[",
                     i ? "," : "", e.seq, e.op, e.words, e.src, e.ot, e.pc, e.func, e.ra);
        const uint32_t words = e.words < word_limit ? e.words : word_limit;
        for (uint32_t k = 0; k < words && at < limit + 224; ++k)
            json_appendf(out, size, &at, "%s\"0x%08X\"", k ? "," : "", e.w[k]);
        json_appendf(out, size, &at, "]");
        if (e.op == 0x80) {
            json_appendf(out, size, &at, ",\"csp\":\"0x%08X\",\"bld\":[", e.csp);
            for (int k = 0; k < 6 && e.blend[k] && at < limit + 224; ++k)
                json_appendf(out, size, &at, "%s\"0x%08X\"", k ? "," : "", e.blend[k]);
            json_appendf(out, size, &at, "]");
        }
        json_appendf(out, size, &at, "}");
    }
    json_appendf(out, size, &at, "]}");
    debug_server_send_line(out);
    std::free(out);
    std::free(entries);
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

extern "C" void handle_gpu_timeline(int id, const char* line) {
    const uint64_t total = gpu_timeline_total();
    GpuTimelineEvent event{};
    const int newest = total && gpu_timeline_get(total - 1, &event) ? static_cast<int>(event.frame) : 0;
    const int to = json_get_int(line, "to", newest);
    int from = json_get_int(line, "from", to - 7);
    if (from < 0) from = 0;
    if (to < from) return debug_server_send_error(id, "to < from");
    char* out = static_cast<char*>(std::malloc(kTimelineReply));
    if (!out) return debug_server_send_error(id, "alloc failed");
    const uint64_t first = total > kTimelineHeld ? total - kTimelineHeld : 0;
    uint32_t oldest_frame = 0;
    if (total && gpu_timeline_get(first, &event)) oldest_frame = event.frame;
    size_t at = 0;
    json_appendf(out, kTimelineReply, &at, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[", id,
                 static_cast<unsigned long long>(total), oldest_frame, static_cast<unsigned>(newest));
    int listed = 0;
    bool truncated = false;
    for (uint64_t i = first; i < total && at <= kTimelineTextMax; ++i) {
        if (!gpu_timeline_get(i, &event)) continue;
        if (event.frame < static_cast<uint32_t>(from) || event.frame > static_cast<uint32_t>(to)) continue;
        json_appendf(out, kTimelineReply, &at, "%s[%llu,%llu,%u,\"%s\",%u,%u]", listed ? "," : "",
                     static_cast<unsigned long long>(i), static_cast<unsigned long long>(event.cycle), event.frame,
                     gpu_timeline_kind_name(event.kind), static_cast<unsigned>(event.a), static_cast<unsigned>(event.b));
        if (++listed == kTimelineListMax) {
            truncated = true;
            break;
        }
    }
    json_appendf(out, kTimelineReply, &at, "],\"truncated\":%s}", truncated ? "true" : "false");
    debug_server_send_line(out);
    std::free(out);
}

extern "C" void handle_gl_fbo_peek(int id, const char* line) {
    const int x = json_get_int(line, "x", 0);
    const int y = json_get_int(line, "y", 0);
    const int w = clamp_side(json_get_int(line, "w", 8));
    const int h = clamp_side(json_get_int(line, "h", 1));
    static uint16_t rect[kPeekSideMax * kPeekSideMax];
    if (!gl_renderer_fbo_peek(x, y, w, h, rect))
        return debug_server_send_error(id, "GL pipeline inactive or rect out of range");
    int32_t dirty = 0;
    int32_t pending[5] = {};
    int32_t pack[5] = {};
    gl_renderer_diag(&dirty, pending, pack);
    const size_t size = static_cast<size_t>(w) * static_cast<size_t>(h) * 4 + 384;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) return debug_server_send_error(id, "alloc failed");
    size_t at = 0;
    json_appendf(out, size, &at,
                 "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,\"pending\":[%d,%d,%d,%d,%d],"
                 "\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"",
                 id, x, y, w, h, dirty, pending[0], pending[1], pending[2], pending[3], pending[4], pack[0], pack[1],
                 pack[2], pack[3], pack[4]);
    append_hex_pixels(out, size, &at, w, h, [w](int col, int row) { return rect[row * w + col]; });
    json_appendf(out, size, &at, "\"}");
    debug_server_send_line(out);
    std::free(out);
}

extern "C" void handle_gl_vram_diff(int id, const char*) {
    int32_t count = 0;
    int32_t box[4] = {};
    int32_t positions[16] = {};
    uint32_t values[8] = {};
    const int result = gl_renderer_vram_diff(&count, box, positions, values);
    if (result <= 0) return debug_server_send_error(id, "GL pipeline inactive");
    int32_t dirty = 0;
    int32_t pending[5] = {};
    int32_t pack[5] = {};
    gl_renderer_diag(&dirty, pending, pack);
    char samples[512];
    size_t at = 0;
    samples[0] = 0;
    for (int i = 0; i < result - 1 && i < 8; ++i)
        json_appendf(samples, sizeof samples, &at, "%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i ? "," : "", positions[i * 2],
                     positions[i * 2 + 1], values[i] & 0xFFFFu, values[i] >> 16);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,\"samples_xy_fbo_cpu\":[%s]}", id,
        static_cast<unsigned>(count), box[0], box[1], box[2], box[3], dirty, samples);
}
