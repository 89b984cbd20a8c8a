/*
 * Answers the debug server's GPU commands: a handler takes the request id and its JSON line,
 * gathers state from the GPU, the GL renderer or this module's own statics, and sends one JSON
 * line back. Long replies grow in a buffer through a running offset, and a heap buffer is freed
 * before its handler returns. Two pieces of state outlive a request: the GP1 trace ring, which
 * needs its setup call before it can be dumped, and the capture mark. A mark freezes the packet,
 * present-image and timeline rings, so later dumps read the same frames until a release thaws
 * them.
 */
#include "debug/server/debug_gpu_cmds.h"

#include "debug/server/debug_display_ring.h"
#include "debug/server/debug_json.h"
#include "debug/server/debug_picture_cmds.h"
#include "debug/server/debug_server.h"
#include "runtime/frame/present_image_ring.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu_ws_backdrop.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The run's frame counter is defined elsewhere and only read here. It is 64 bits wide, while
// handle_capture_freeze compares and reports just its low 32 bits.
extern "C" uint64_t s_frame_count;

namespace {

constexpr int kPeekSideMax = 128;
constexpr int kFrameDumpDefault = 8192;
constexpr int kFrameDumpMax = 65536;
// Text budget for one packet in the frame dump. The reply buffer is sized as packets times this,
// plus 256 bytes, so new keys in an entry have to fit this budget or it must grow with them.
constexpr size_t kEntryText = 400;
// How far back the timeline listing looks, counted in events and not in frames.
constexpr uint64_t kTimelineHeld = 32768;
constexpr int kTimelineListMax = 4096;
// Room for 4096 events of 80 bytes, plus 256 bytes for the text around them: 327680 + 256 =
// 327936. A higher list maximum needs a larger reply as well.
constexpr size_t kTimelineReply = 327936;
// No further event is started once the text has passed this offset, which is 129 bytes short of
// the buffer's end.
constexpr size_t kTimelineTextMax = 327807;
// At 80 bytes an entry the whole ring takes 40 MiB, allocated once by debug_gp1_trace_setup.
constexpr uint32_t kGp1Slots = 524288;
constexpr int kGp1CountDefault = 4096;
constexpr int kGp1SmallCount = 262144;
// 128 MiB, which is what 262144 entries of 512 bytes come to. Requests from that count upwards
// share this fixed size instead of growing further.
constexpr size_t kGp1BigReply = 134217728;
// Frame number set by the capture_freeze command, separate from the capture mark below. 0 stands
// for none, because the frozen test asks for at least 1.
uint32_t g_capture_freeze_frame;

// One GP1 write as the trace ring keeps it (80 bytes).
struct Gp1TraceEntry {
    uint64_t seq;
    uint32_t value;
    uint32_t func;
    uint32_t pc;
    uint32_t cpu_pc;
    uint32_t ra;
    uint32_t sp;
    uint32_t a0;
    uint32_t a1;
    uint32_t sr;
    uint32_t epc;
    uint32_t frame;
    uint32_t pad[7];
};
// Eight bytes of seq, eleven 32-bit fields and seven pad words: 8 + 44 + 28 = 80. A new field
// should take its space from pad to keep the size.
static_assert(sizeof(Gp1TraceEntry) == 80, "GP1 trace entry layout");

Gp1TraceEntry* s_gp1_ring;
// The slot after the newest entry. Once the ring has filled, that same slot holds the oldest
// entry, and the dump relies on this to find both ends.
uint32_t s_gp1_head;
// Entries written since setup, not entries held: it keeps counting past the ring's size, and the
// dump caps it to learn how many slots are valid.
uint64_t s_gp1_total;

// The capture mark: while frozen the diagnostic rings keep the frames
// around the mark.
int s_capture_frozen;
// The frame, count, path and result of the last mark survive a release, so a status request can
// still report them. The count leaves out marks ignored while frozen.
uint64_t s_capture_mark_frame;
uint64_t s_capture_mark_count;
char s_capture_wide_path[512];
int s_capture_wide_ok;

// Keeps a requested rectangle side within 1 to 128, so 0 becomes 1 and 500 becomes 128. The reply
// sizes and the static pixel array of the peek handlers depend on this bound.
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
// gpu_gp0_ring_dump_frame fills an array of these, so the layout has to match what it writes: six
// words, four bytes, twelve words, six blend words and csp give 24 + 4 + 48 + 24 + 4 = 104.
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
    // Four hex digits per pixel, plus 192 bytes for the keys and the closing text. The largest
    // request, 128 x 128, needs 65536 + 192 = 65728 bytes.
    const size_t size = static_cast<size_t>(w) * static_cast<size_t>(h) * 4 + 192;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) return debug_server_send_error(id, "alloc failed");
    size_t at = 0;
    json_appendf(out, size, &at, "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"", id, x, y, w, h);
    // Only the sides are clamped; x and y go through as requested. A negative coordinate turns
    // into a large unsigned one here, so bounds are left to gpu_vram_peek.
    append_hex_pixels(out, size, &at, w, h, [x, y](int col, int row) {
        return gpu_vram_peek(static_cast<uint32_t>(x + col), static_cast<uint32_t>(y + row));
    });
    json_appendf(out, size, &at, "\"}");
    debug_server_send_line(out);
    std::free(out);
}

extern "C" void handle_gpu_opcodes(int id, const char*) {
    // The longest entry, a comma, the quoted opcode, a colon and a ten-digit count, takes 18
    // characters. With 20 set aside for each of the 256 opcodes, a reply naming them all still
    // fits.
    char out[256 * 20 + 64];
    size_t at = 0;
    json_appendf(out, sizeof out, &at, "{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
    const char* sep = "";
    for (uint32_t op = 0; op < 256; ++op) {
        const uint32_t n = gpu_get_opcode_count(op);
        // Opcodes with a zero count are left out, so a key absent from the reply means a count of
        // 0. The separator is therefore tied to the first entry printed, not to op 0.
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
    // The returned count is forced into 0..count before it sizes the reply and bounds the loop. A
    // negative result gives an empty list, not a huge size_t.
    n = n < 0 ? 0 : n > count ? count : n;
    // Entries start only below this limit, and the 256 bytes beyond it are spare. The inner loops
    // may use 224 of those before they stop, which keeps the end for the text that closes the
    // lists.
    const size_t limit = static_cast<size_t>(n) * kEntryText;
    const size_t size = limit + 256;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) {
        std::free(entries);
        return debug_server_send_error(id, "alloc failed");
    }
    const int max_words = gpu_gp0_ring_max_words();
    // The word array holds 12 elements, so the list stops there even if the ring reports a larger
    // maximum. An entry's "n" is still the packet's own word count and can exceed the number of
    // words listed.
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
        // Only op 0x80 gets the csp and bld keys. The bld list ends at its first zero word, so
        // fewer than six values may appear.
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

// Arms the capture and replies at once, without waiting for any quads; they are fetched separately
// with handle_get_quads.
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
    // With no array handed out the list stays empty, whatever the count says. Each quad's "v"
    // holds four x,y pairs in the order of its vertices, and "c" holds the four matching colours.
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
    // Without a frame, or with a negative one, the request only asks for the current setting.
    // Frame 0 is stored and turns the freeze off.
    if (frame >= 0) g_capture_freeze_frame = static_cast<uint32_t>(frame);
    const uint32_t current = static_cast<uint32_t>(s_frame_count);
    // Worked out anew for each request: with freeze frame 500 the reply says 0 at frame 499 and 1
    // from frame 500 on. It does not read or change the capture mark's own frozen flag.
    const int frozen = g_capture_freeze_frame >= 1 && g_capture_freeze_frame <= current ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
                          g_capture_freeze_frame, current, frozen);
}

extern "C" void handle_gpu_timeline(int id, const char* line) {
    const uint64_t total = gpu_timeline_total();
    GpuTimelineEvent event{};
    // Events are addressed by their running index since the start, so the newest is total - 1. An
    // empty timeline gives frame 0 here and an empty list below.
    const int newest = total && gpu_timeline_get(total - 1, &event) ? static_cast<int>(event.frame) : 0;
    const int to = json_get_int(line, "to", newest);
    // The default range is eight frames, both ends included: a newest frame of 1000 gives 993 to
    // 1000. Early in a run the start is raised to 0, and since that happens before the order
    // check, a negative "to" is refused as well.
    int from = json_get_int(line, "from", to - 7);
    if (from < 0) from = 0;
    if (to < from) return debug_server_send_error(id, "to < from");
    char* out = static_cast<char*>(std::malloc(kTimelineReply));
    if (!out) return debug_server_send_error(id, "alloc failed");
    // The scan covers the last 32768 events at most: a total of 40000 starts it at index 7232.
    const uint64_t first = total > kTimelineHeld ? total - kTimelineHeld : 0;
    uint32_t oldest_frame = 0;
    if (total && gpu_timeline_get(first, &event)) oldest_frame = event.frame;
    size_t at = 0;
    json_appendf(out, kTimelineReply, &at, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[", id,
                 static_cast<unsigned long long>(total), oldest_frame, static_cast<unsigned>(newest));
    int listed = 0;
    bool truncated = false;
    for (uint64_t i = first; i < total && at <= kTimelineTextMax; ++i) {
        // An index the getter refuses is skipped without ending the scan. The index printed with
        // each event is the running one, so such gaps stay visible to the reader.
        if (!gpu_timeline_get(i, &event)) continue;
        if (event.frame < static_cast<uint32_t>(from) || event.frame > static_cast<uint32_t>(to)) continue;
        json_appendf(out, kTimelineReply, &at, "%s[%llu,%llu,%u,\"%s\",%u,%u]", listed ? "," : "",
                     static_cast<unsigned long long>(i), static_cast<unsigned long long>(event.cycle), event.frame,
                     gpu_timeline_kind_name(event.kind), static_cast<unsigned>(event.a), static_cast<unsigned>(event.b));
        // The scan goes from old to new, so at this cap the reply holds the earliest 4096 events
        // of the range. A narrower frame range reaches the later ones.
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
    // 32 KiB of pixels kept off the stack. Calls share the array, so this handler must not run
    // twice at the same time.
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
    // The rectangle is packed with w pixels to a row, not kPeekSideMax, so the row stride here has
    // to follow the clamped width passed to the peek.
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
    // The result is one more than the number of samples: 0 or less means there was nothing to
    // compare with, 1 means no samples, and 9 fills all eight.
    const int result = gl_renderer_vram_diff(&count, box, positions, values);
    if (result <= 0) return debug_server_send_error(id, "GL pipeline inactive");
    int32_t dirty = 0;
    int32_t pending[5] = {};
    int32_t pack[5] = {};
    gl_renderer_diag(&dirty, pending, pack);
    char samples[512];
    size_t at = 0;
    // The loop may add nothing, and the reply prints this buffer with %s, so it has to be a valid
    // empty string beforehand.
    samples[0] = 0;
    // A sample is an x,y pair and one packed value, with the framebuffer pixel in the low half and
    // the CPU pixel in the high half. 0x12345678 is printed as 0x5678, then 0x1234.
    for (int i = 0; i < result - 1 && i < 8; ++i)
        json_appendf(samples, sizeof samples, &at, "%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i ? "," : "", positions[i * 2],
                     positions[i * 2 + 1], values[i] & 0xFFFFu, values[i] >> 16);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,\"samples_xy_fbo_cpu\":[%s]}", id,
        static_cast<unsigned>(count), box[0], box[1], box[2], box[3], dirty, samples);
}

namespace {

// The widescreen engine's record under the reply's keys; the backdrop
// object reads the coverage grid's last verdict.
void append_ws_debug(char* out, size_t size, size_t* at) {
    WsDebugRecord d{};
    gpu_ws_get_debug(&d);
    // Opens the "ws" object and ends on a comma for the groups that follow. The last append closes
    // both "backdrop" and "ws", so a new group belongs between them, with its own trailing comma.
    json_appendf(out, size, at,
                 "\"ws\":{\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,"
                 "\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"view_anchor\":%d,"
                 "\"view_left\":%d,\"view_right\":%d,\"view_shift\":%d,\"view_padding\":[%d,%d],\"bg2d_generations\":%u,"
                 "\"cur_frame\":%llu,\"last_tag_frame\":%u,\"last_3d_frame\":%u,\"gte_verts\":%u,"
                 "\"last_world3d_frame\":%u,\"ovh_prims\":%u,\"last_ovh_frame\":%u,",
                 d.configured, d.active, d.game_mode, d.present_native_43, d.x_margin, d.activation_margin,
                 d.squash_num, d.squash_den, d.mode, d.nw_extra, d.view_anchor, d.view_left, d.view_right, d.view_shift,
                 d.view_padding[0], d.view_padding[1], d.bg2d_generations, static_cast<unsigned long long>(d.cur_frame),
                 d.last_tag_frame, d.last_3d_frame, static_cast<unsigned>(d.gte_verts), d.last_world3d_frame,
                 static_cast<unsigned>(d.ovh_prims), d.last_ovh_frame);
    json_appendf(out, size, at,
                 "\"auto_ui\":{\"configured\":%d,\"in_place\":%d,\"dense\":%d,\"ot_rank\":%u,\"candidates\":%llu,"
                 "\"transforms\":%llu},",
                 d.auto_ui.configured, d.auto_ui.in_place, d.auto_ui.dense, static_cast<unsigned>(d.auto_ui.ot_rank),
                 static_cast<unsigned long long>(d.auto_ui.candidates),
                 static_cast<unsigned long long>(d.auto_ui.transforms));
    json_appendf(out, size, at,
                 "\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,\"visible_keep\":%llu,"
                 "\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,\"queue_reject\":%llu,"
                 "\"queue_highwater\":[%u,%u,%u]},\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,"
                 "\"max_vanilla\":%u,\"max_widened\":%u},",
                 static_cast<unsigned long long>(d.cone_calls), static_cast<unsigned long long>(d.cone_identity_43),
                 static_cast<unsigned long long>(d.cone_vanilla_keep),
                 static_cast<unsigned long long>(d.cone_visible_keep),
                 static_cast<unsigned long long>(d.cone_guard_keep),
                 static_cast<unsigned long long>(d.cone_hysteresis_keep),
                 static_cast<unsigned long long>(d.cone_outside_reject),
                 static_cast<unsigned long long>(d.cone_queue_reject), d.cone_queue_highwater[0],
                 d.cone_queue_highwater[1], d.cone_queue_highwater[2], static_cast<unsigned long long>(d.angle_calls),
                 static_cast<unsigned long long>(d.angle_identity_43), d.angle_max_vanilla, d.angle_max_widened);
    // "full": the picture was covered; "short": its sides fell short of the
    // wide edges; "reveal": the wide margin the grid looked at.
    WsBackdropGrid none{};
    // Without a grid a zeroed one stands in, so the backdrop keys are present in the reply either
    // way. The veto comes from the widescreen record and is reported even then.
    const WsBackdropGrid* g = gpu_ws_backdrop_grid();
    if (!g) g = &none;
    json_appendf(out, size, at,
                 "\"backdrop\":{\"veto\":%d,\"eval_frame\":%u,\"rects\":%u,\"full\":%d,\"short\":%d,\"x\":[%d,%d],"
                 "\"reveal\":%d,\"canon_pct\":%u,\"left_pct\":%u,\"right_pct\":%u,\"last_short\":%u,"
                 "\"evaluations\":%llu,\"short_frames\":%llu}}",
                 d.backdrop_veto, g->eval_frame, g->eval_rectangles, static_cast<int>(g->tiled),
                 static_cast<int>(g->needs_backdrop), g->result_min_x, g->result_max_x, g->result_offset, g->centre_pct,
                 g->left_pct, g->right_pct, g->last_positive_frame, static_cast<unsigned long long>(g->evaluations),
                 static_cast<unsigned long long>(g->positives));
}

void take_mark() {
    // A second mark while frozen is ignored, so the first one's frame, picture and rings stay as
    // they are until a release.
    if (s_capture_frozen) return;
    s_capture_mark_frame = s_frame_count;
    ++s_capture_mark_count;
    // A relative file name built from the frame, such as capture_mark_1234_wide.png. Marking again
    // in the same frame after a release yields the same name.
    std::snprintf(s_capture_wide_path, sizeof s_capture_wide_path, "capture_mark_%llu_wide.png",
                  static_cast<unsigned long long>(s_capture_mark_frame));
    gl_renderer_sync_cpu();
    // write_wide_png returns 0 on success, hence the inverted result. The picture is written after
    // the CPU sync and before any ring is frozen.
    if (gr_wide_supported()) s_capture_wide_ok = write_wide_png(s_capture_wide_path, nullptr, nullptr) ? 0 : 1;
    s_capture_frozen = 1;
    gpu_gp0_ring_set_frozen(1);
    // Runs after the packet ring is frozen and before the present-image ring and the timeline are.
    // Keep this order when another ring is added to the mark.
    gl_renderer_render_thread_sync("capture_mark");
    present_image_ring_set_frozen(1);
    gpu_timeline_set_frozen(1);
}

// Must thaw each ring that take_mark freezes, or that ring would stay frozen after the release.
// Calling it with no mark held just clears the flags again.
void release_mark() {
    s_capture_frozen = 0;
    gpu_gp0_ring_set_frozen(0);
    present_image_ring_set_frozen(0);
    gpu_timeline_set_frozen(0);
}

}  // namespace

extern "C" void handle_gpu_state(int id, const char*) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const uint32_t gpustat = gpu_read_gpustat();
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0, hres1 = 0, hres2 = 0;
    gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &hres1, &hres2);
    int32_t area[6] = {};
    gpu_get_draw_area(area);
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    const uint64_t writes = gpu_get_gp0_count();
    int split = 0, left_age = 0, right_age = 0;
    gpu_vertical_split_debug(&split, &left_age, &right_age);
    const int crop = gpu_depth24_crop_to_picture();
    const int rgb_limit = gpu_depth24_rgb_limit(info.x, info.width);
    char out[4096];
    size_t at = 0;
    // Several keys differ from the field names: "height" is picture_height, "screen_offset_y" is
    // centre_offset, "screen_height" is frame_height and "screen_origin_y" is top_border. The
    // first four values of area are the draw area, and the last two are the signed draw offset.
    // The text ends on a comma because append_ws_debug adds the next member.
    json_appendf(out, sizeof out, &at,
                 "{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,"
                 "\"screen_offset_y\":%d,\"screen_height\":%u,\"screen_origin_y\":%u,\"d24_crop\":%d,\"d24_rgb_limit\":%u,"
                 "\"depth\":%d,\"depth24\":%d,\"disabled\":%d,\"h_display\":[%u,%u],\"v_display\":[%u,%u],\"hres1\":%u,"
                 "\"hres2\":%u,\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,\"gp0_nop\":%llu,\"gp0_fill\":%llu,"
                 "\"gp0_draw\":%llu,\"gp0_env\":%llu,\"gp0_copy\":%llu,\"draw_area\":[%u,%u,%u,%u],"
                 "\"draw_offset\":[%d,%d],\"vertical_split\":{\"active\":%d,\"left_age\":%d,\"right_age\":%d},",
                 id, info.x, info.y, info.width, info.picture_height, info.centre_offset,
                 static_cast<unsigned>(info.frame_height), static_cast<unsigned>(info.top_border), crop,
                 static_cast<unsigned>(rgb_limit), info.depth24 ? 24 : 15, info.depth24, info.display_disabled,
                 static_cast<unsigned>(x1), static_cast<unsigned>(x2), static_cast<unsigned>(y1),
                 static_cast<unsigned>(y2), static_cast<unsigned>(hres1), static_cast<unsigned>(hres2), gpustat,
                 static_cast<unsigned long long>(writes), static_cast<unsigned long long>(nop),
                 static_cast<unsigned long long>(fill), static_cast<unsigned long long>(draw),
                 static_cast<unsigned long long>(env), static_cast<unsigned long long>(copy),
                 static_cast<unsigned>(area[0]), static_cast<unsigned>(area[1]), static_cast<unsigned>(area[2]),
                 static_cast<unsigned>(area[3]), area[4], area[5], split, left_age, right_age);
    append_ws_debug(out, sizeof out, &at);
    json_appendf(out, sizeof out, &at, "}");
    debug_server_send_line(out);
}

extern "C" void debug_gp1_trace_setup(void) {
    // A repeated setup keeps the buffer and only resets the counters. Old entries need no
    // clearing, since the dump reads no more slots than the total allows. If the allocation fails
    // the pointer stays null, which the dump reports as not initialized.
    if (!s_gp1_ring) s_gp1_ring = static_cast<Gp1TraceEntry*>(std::calloc(kGp1Slots, sizeof(Gp1TraceEntry)));
    s_gp1_head = 0;
    s_gp1_total = 0;
}

extern "C" void handle_gp1_dump(int id, const char* line) {
    if (!s_gp1_ring) return debug_server_send_error(id, "gp1 trace not initialized");
    const int lo = json_get_int(line, "frame_lo", 0);
    const int hi = json_get_int(line, "frame_hi", 2147483647);
    int count = json_get_int(line, "count", kGp1CountDefault);
    count = count < 1 ? 1 : count > static_cast<int>(kGp1Slots) ? static_cast<int>(kGp1Slots) : count;
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const uint32_t held = s_gp1_total < kGp1Slots ? static_cast<uint32_t>(s_gp1_total) : kGp1Slots;
    // The default 4096 entries get 4096 * 512 + 256 = 2097408 bytes. In the fixed 128 MiB buffer
    // the text limit can end the list before the count is reached, and "emitted" tells how many
    // entries were written.
    const size_t size = count < kGp1SmallCount ? static_cast<size_t>(count) * 512 + 256 : kGp1BigReply;
    const size_t limit = size - 256;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) return debug_server_send_error(id, "oom");
    size_t at = 0;
    json_appendf(out, size, &at, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
                 static_cast<unsigned long long>(s_gp1_total), held);
    const uint32_t oldest = s_gp1_total < kGp1Slots ? 0 : s_gp1_head;
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < held && emitted < static_cast<uint32_t>(count) && at < limit; ++i) {
        // Newest first steps back from the head; adding the ring size before subtracting avoids
        // unsigned wrap, so head 0 gives slot 524287. Oldest first starts at slot 0 until the ring
        // has filled and at the head afterwards.
        const uint32_t slot = newest ? (s_gp1_head + kGp1Slots - 1 - i) % kGp1Slots : (oldest + i) % kGp1Slots;
        const Gp1TraceEntry& e = s_gp1_ring[slot];
        // Both ends of the frame window are included. A negative low end counts as 0, and the
        // 64-bit comparison lets a negative high end match nothing. Entries skipped here do not
        // use up the requested count.
        if (e.frame < static_cast<uint32_t>(lo < 0 ? 0 : lo) || static_cast<int64_t>(e.frame) > hi) continue;
        json_appendf(out, size, &at,
                     "%s{\"seq\":%llu,\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
                     "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"sr\":\"0x%08X\","
                     "\"epc\":\"0x%08X\",\"frame\":%u}",
                     emitted ? "," : "", static_cast<unsigned long long>(e.seq), e.value, e.func, e.pc, e.cpu_pc, e.ra,
                     e.sp, e.a0, e.a1, e.sr, e.epc, e.frame);
        ++emitted;
    }
    json_appendf(out, size, &at, "],\"emitted\":%u}", emitted);
    debug_server_send_line(out);
    std::free(out);
}

extern "C" int debug_capture_frozen(void) {
    return s_capture_frozen;
}

// Takes the same mark as the command does, but from code and without a reply. It too does nothing
// while a mark is held.
extern "C" void debug_server_capture_mark(void) {
    take_mark();
}

extern "C" void handle_capture_mark(int id, const char* line) {
    // A request without "op" is a status request. Mark and release go on to the same reply, so the
    // caller sees the resulting state, and a mark ignored while frozen shows the earlier mark's
    // frame.
    char op[16] = "status";
    json_get_str(line, "op", op, sizeof op);
    if (std::strcmp(op, "mark") == 0)
        take_mark();
    else if (std::strcmp(op, "release") == 0)
        release_mark();
    else if (std::strcmp(op, "status") != 0)
        return debug_server_send_error(id, "op must be status|mark|release");
    // The render thread is synced before the display ring's span is read, for a plain status
    // request too.
    gl_renderer_render_thread_sync("display_ring");
    uint32_t ring_oldest = 0, ring_newest = 0;
    debug_display_ring_span(&ring_oldest, &ring_newest);
    int gp0_oldest = 0, gp0_newest = 0;
    gpu_gp0_ring_frame_span(&gp0_oldest, &gp0_newest);
    char path[1024];
    json_escape_string(path, sizeof path, s_capture_wide_path);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frozen\":%d,\"mark_frame\":%llu,\"count\":%llu,\"wide_path\":\"%s\",\"wide_ok\":%d,"
        "\"display_ring\":[%u,%u],\"gp0_ring\":[%u,%u],\"frame\":%llu}",
        id, s_capture_frozen, static_cast<unsigned long long>(s_capture_mark_frame),
        static_cast<unsigned long long>(s_capture_mark_count), path, s_capture_wide_ok, ring_oldest, ring_newest,
        static_cast<unsigned>(gp0_oldest), static_cast<unsigned>(gp0_newest),
        static_cast<unsigned long long>(s_frame_count));
}
