/*
 * Plays the GPU and OpenGL renderer functions with no drawing behind them: each returns a fixed
 * figure, a value computed from its arguments, or state that a fake_gpu_ function set beforehand.
 * That state sits in file-level variables shared by the setters and the extern "C" readers, and
 * nothing here empties the timeline, so events from an earlier test stay and shift later indices.
 * There are two unrelated sources of VRAM: gpu_vram_peek computes a pixel from its position, while
 * gpu_get_vram hands out the array that fake_gpu_fill_vram paints.
 */
#include "tests/fakes/debug/fake_debug_gpu.h"

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu_ws_backdrop.h"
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
    // The cycle is taken before the event is appended, so it is a hundred times the event's own
    // index: the first event has cycle 0, the third 200.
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
    // Indices count from the first event ever noted, and the vector keeps them all; the second
    // test imitates a ring by refusing old ones. With 32,770 events, indices 0 and 1 fail and 2 is
    // the oldest that answers.
    if (index >= s_timeline.size() || s_timeline.size() - index > 32768) return 0;
    *event = s_timeline[index];
    return 1;
}
extern "C" const char* gpu_timeline_kind_name(int kind) {
    return kind == 1 ? "vblank" : kind == 6 ? "present" : "?";
}
extern "C" int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* dst) {
    // A rectangle that leaves the 1024 by 512 surface is refused whole, and dst is then left
    // untouched.
    if (!s_gl_active || x < 0 || y < 0 || x + w > 1024 || y + h > 512) return 0;
    // Pixels count up row by row from 0xA000 with no gap between rows, so in a 4-wide read the
    // second row starts at 0xA004.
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
// Returns one more than the number of samples, so that 0 can mean an inactive surface and 1 an
// active one without differences. With 2000 mismatches the samples are n = 0, 977 and 1954, at
// (0,0), (977,0) and (930,1), and the result is 4. The pixels are taken to differ in reading order
// from the top left corner, 1024 to a row.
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
    // With no mismatch the box is inside out, its minimum above its maximum, which a reader must
    // take as empty.
    const int32_t none[4] = {1024, 512, -1, -1};
    const int32_t some[4] = {0, 0, 1023, (s_gl_mismatches - 1) >> 10};
    for (int i = 0; i < 4; ++i) box[i] = s_gl_mismatches ? some[i] : none[i];
    return samples + 1;
}

void fake_gpu_draw_shaded_quads(int n) {
    for (int i = 0; i < n; ++i) {
        // Quads drawn while the capture is not armed, or after it is full, are dropped without an
        // error. Numbering restarts at 0 with each call, so two calls store repeated coordinates.
        if (!s_quads_armed || s_quad_count >= kQuadCapacity) continue;
        GpuShadedQuadRecord& q = s_quads[s_quad_count++];
        for (int v = 0; v < 4; ++v) {
            q.x[v] = i + v;
            q.y[v] = 10 * i + v;
            // Quad 3 gets colour 0x00030030 at all four corners.
            q.colour[v] = static_cast<uint32_t>(i) << 16 | static_cast<uint32_t>(i) << 4;
        }
    }
}

extern "C" uint16_t gpu_vram_peek(uint32_t x, uint32_t y) {
    if (x >= 1024 || y >= 512) return 0;
    // The cast keeps the low 16 bits and bit 15 is then forced on, so x and the low five bits of y
    // remain visible: (5, 1) reads 0x8405, and rows 32 apart read alike.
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
// Starts a new capture by discarding the count of the old one; the old records stay in the array
// until they are overwritten.
extern "C" void gpu_arm_shaded_quad_capture(void) {
    s_quads_armed = 1;
    s_quad_count = 0;
}
extern "C" int gpu_get_shaded_quad_capture(const GpuShadedQuadRecord** records) {
    // Reading ends the capture, so a second read gives the same records, but further quads are
    // ignored until it is armed again. The pointer handed out is to the static array itself.
    s_quads_armed = 0;
    if (records) *records = s_quads;
    return s_quad_count;
}

// ---- display state, widescreen record, capture-mark freezes ----
namespace {
int s_timeline_frozen;
int s_gp0_frozen;
uint16_t s_vram[1024 * 512];
int s_fbo_reads;
}  // namespace

extern "C" uint64_t s_frame_count;

int fake_gpu_timeline_frozen(void) {
    return s_timeline_frozen;
}
int fake_gpu_fbo_reads(void) {
    return s_fbo_reads;
}
void fake_gpu_fill_vram(uint16_t value) {
    for (uint16_t& px : s_vram) px = value;
}

extern "C" uint32_t gpu_read_gpustat(void) {
    return 0x1C802000u;
}
extern "C" void gpu_get_crtc_debug(int* x1, int* x2, int* y1, int* y2, int* hres1, int* hres2) {
    *x1 = 0x260;
    *x2 = 0xC60;
    *y1 = 16;
    *y2 = 256;
    *hres1 = 1;
    *hres2 = 0;
}
extern "C" void gpu_get_draw_area(int32_t out[6]) {
    const int32_t area[6] = {0, 0, 319, 239, 8, -4};
    for (int i = 0; i < 6; ++i) out[i] = area[i];
}
extern "C" void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy) {
    *nop = 1;
    *fill = 2;
    *draw = 3;
    *env = 4;
    *copy = 5;
}
extern "C" uint64_t gpu_get_gp0_count(void) {
    // Too large for 32 bits: a reader that cut it down would show 705032704.
    return 5000000000ull;
}
extern "C" void gpu_vertical_split_debug(int* active, int* left_age, int* right_age) {
    *active = 1;
    *left_age = 2;
    *right_age = -1;
}
extern "C" void gpu_ws_get_debug(WsDebugRecord* d) {
    *d = WsDebugRecord{};
    d->configured = 1;
    d->squash_num = 3;
    d->squash_den = 4;
    d->cur_frame = 6000000000ll;
    d->auto_ui.candidates = 7;
    d->cone_queue_highwater[2] = 9;
    d->angle_max_widened = 11;
    d->backdrop_veto = 1;
}
extern "C" const WsBackdropGrid* gpu_ws_backdrop_grid(void) {
    static WsBackdropGrid g{};
    g.eval_frame = 40;
    g.eval_rectangles = 12;
    g.tiled = 1;
    g.needs_backdrop = 1;
    g.result_min_x = -8;
    g.result_max_x = 300;
    g.result_offset = 52;
    g.centre_pct = 97;
    g.left_pct = 10;
    g.right_pct = 100;
    g.last_positive_frame = 39;
    g.evaluations = 20;
    g.positives = 6;
    return &g;
}
extern "C" int gpu_depth24_rgb_limit(int, int count) {
    return count / 2;
}
extern "C" int gpu_depth24_crop_to_picture(void) {
    return 1;
}
extern "C" void gpu_gp0_ring_set_frozen(int frozen) {
    s_gp0_frozen = frozen;
}
extern "C" void gpu_timeline_set_frozen(int on) {
    s_timeline_frozen = on;
}
extern "C" void gpu_timeline_note(int kind, int32_t a, int32_t b) {
    // Freezing stops this path alone; a test that calls fake_gpu_timeline_note directly still
    // appends.
    if (!s_timeline_frozen) fake_gpu_timeline_note(static_cast<uint32_t>(s_frame_count), static_cast<uint8_t>(kind), a, b);
}
extern "C" void gl_renderer_render_thread_sync(const char*) {}
extern "C" uint16_t* gpu_get_vram(void) {
    return s_vram;
}
extern "C" int gl_renderer_fbo_peek_deferred(int, int, int, int, uint16_t*) {
    // The request is counted and then declined, with the destination left unwritten.
    ++s_fbo_reads;
    return 0;
}
// The stored word's bytes as red and green; blue tells the depth.
extern "C" void gpu_display_pixel_rgb_in(const uint16_t* vram, const GpuDisplayInfo* info, int x, int y, uint8_t* r,
                                         uint8_t* g, uint8_t* b) {
    // Coordinates wrap at the edges of VRAM as the display start is added: column 1030 reads
    // column 6, and row 513 reads row 1.
    const uint16_t px = vram[((info->y + y) & 511) * 1024 + ((info->x + x) & 1023)];
    *r = static_cast<uint8_t>(px);
    *g = static_cast<uint8_t>(px >> 8);
    *b = info->depth24 ? 0xFF : 0;
}
