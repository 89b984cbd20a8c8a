/*
 * Records the drawing commands of each guest frame into a small set of lists and, when the
 * displayed buffer flips, decides how many in-between pictures to generate from the last two
 * finished lists. fg_capture appends to the open list, and fg_rotate finishes it when drawing
 * moves to another display buffer or that buffer is presented. fg_real_present detects the flip
 * and lets plan_present weigh pacing, measured costs and the camera fit. When it answers
 * FG_PRESENT_HOLD, the real picture is kept between fg_hold_begin and fg_hold_end, and fg_hold_end
 * starts the schedule. The plain globals carry the state from step to step, while values exchanged
 * between threads are atomics.
 */
#include "runtime/render_gl/framegen/gl_fg.h"

#include "runtime/render_gl/framegen/gl_fg_draw.h"
#include "runtime/render_gl/framegen/gl_fg_reproject.h"

#include <SDL3/SDL_opengl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/frame/render_ring.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_wide.h"

// s_fg_partial marks the open list as incomplete. fg_rotate turns the mark into an invalid list
// and clears it, so one lost command costs one frame and not the following ones.
int32_t s_fg_on = 0, s_fg_force = 0, s_fg_reproject = 0, s_fg_partial = 0;
FgList s_fg_l[kFgLists] = {};
// Indexes into s_fg_l: the open list and the two last finished ones, with -1 while there is none.
int32_t s_fg_cur = 0, s_fg_newer = -1, s_fg_older = -1;
// Known display buffers as x, y, width, height, at most four. s_fg_cur_buf is the entry the open
// list draws into, or -1 when that is unknown.
int32_t s_fg_buf[4][4] = {}, s_fg_nbuf = 0, s_fg_cur_buf = -1;
// s_fg_k is the next picture of the s_fg_n planned ones, counted from 1, so s_fg_k <= s_fg_n while
// pending means pictures are still owed. s_fg_pa and s_fg_pb are the lists they are made from and
// must not be reused until then.
int32_t s_fg_pending = 0, s_fg_n = 0, s_fg_k = 0, s_fg_last_n = 0, s_fg_pa = -1, s_fg_pb = -1, s_fg_real_kept = 0;
// s_fg_vblanks counts presents since the last flip. s_fg_flip_vb is that count at the flip,
// limited to 4, and serves as the cadence in every interval computed here.
int32_t s_fg_vblanks = 0, s_fg_flip_vb = 1, s_fg_have_last = 0;
uint32_t s_fg_nraw = 0;
FgRaw* s_fg_raw = nullptr;
uint64_t s_fg_flushed = 0, s_fg_flips = 0, s_fg_dups = 0, s_fg_trip_late = 0, s_fg_trip_bp = 0;
FgBreaker s_fg_brk = {};
FgCeiling s_fg_ceil = {};
FgCost s_fg_cost = {};
uint64_t s_fg_t0 = 0, s_fg_step_ns = 0, s_fg_flip_ns = 0, s_fg_due = 0;
int32_t s_fg_src_older = 0;
FgCamFit s_fg_fit = {};
FgVertexState* s_fg_verts = nullptr;
float *s_fg_px = nullptr, *s_fg_py = nullptr;
FgViewBorders s_fg_margin = {};
uint64_t s_fg_trip_behind = 0, s_fg_skip_unplaced = 0, s_fg_end_ahead = 0, s_fg_end_bp = 0, s_fg_end_phase = 0;
double s_fg_swap_ema = 0, s_fg_real_ema = 0, s_fg_last_gen_s = 0, s_fg_gen_cpu_ms = 0, s_fg_gen_gpu_ms = 0;

namespace {

constexpr uint32_t kFnvBasis = 2166136261u;
constexpr uint64_t kBytesStart = 1ull << 20;
constexpr uint32_t kOffsetsStart = 8192, kRawStart = 4096;
constexpr int kProjectedValues = 8;  // X, Y, W, U, V, R, G, B per vertex

// Written by the main thread, read on the render thread.
std::atomic<double> s_fg_refresh_hz{60.0}, s_fg_guest_hz{59.94};
std::atomic<uint64_t> s_fg_hold_until{0};
// Points to a string literal, so no ownership passes. fg_real_present takes it with an exchange
// and keeps it in s_fg_hold_why for the status text.
std::atomic<const char*> s_fg_hold_reason{nullptr};
// Written on the render thread, read by the host.
std::atomic<uint64_t> s_fg_generated{0}, s_fg_real_presents{0};
std::atomic<uint64_t> s_fg_gen_cost_ns{0}, s_fg_gen_measured{0};
// Sequence counter around the two cost totals: odd while take_cost_samples changes them, even when
// they belong together.
std::atomic<uint32_t> s_fg_gen_cost_seq{0};
std::atomic<double> s_fg_cost_ema_pub{0};

const char* s_fg_hold_why = "";
uint32_t s_fg_raw_cap = 0;
// The last source record as 21 words: three ids, three x/y screen pairs, nine view coordinates,
// three distances. The next captured triangle uses it up, whether or not it matches.
uint8_t s_fg_src[kFgSourceBytes] = {};
int32_t s_fg_src_valid = 0;
// The precise-coordinate (16.16) and precise-depth records the next
// triangle consumes.
int32_t s_cap_pc_valid = 0, s_cap_pc[6] = {};
int32_t s_cap_pz_valid = 0;
float s_cap_pz[3] = {};
int32_t s_fg_last_dx = 0, s_fg_last_dy = 0;
// The method the breaker was set up for; -1 matches neither method and so forces a set-up at the
// next use.
int32_t s_fg_brk_method = -1, s_fg_ceil_ready = 0;
int32_t s_fg_cost_ready = 0;
// Planning: the last no-plan and rejection reasons, counts of presents not
// planned by cause, the fit's time, the vertex states' capacity.
char s_fg_noplan_buf[96] = "";
const char* s_fg_noplan_why = "";
const char* s_fg_reject_why = "";
uint64_t s_fg_skipped_plan = 0, s_fg_rejected = 0, s_fg_ignored_late = 0, s_fg_ignored_bp = 0;
uint64_t s_fg_np_brk = 0, s_fg_np_stale = 0, s_fg_np_held = 0, s_fg_np_room = 0;
double s_fg_match_ms = 0, s_fg_real_cpu_ms = 0, s_fg_real_gpu_ms = 0;
uint32_t s_fg_verts_cap = 0, s_fg_pcap_x = 0, s_fg_pcap_y = 0;
// The plan the held present is scheduled with.
int32_t s_fg_plan_n = 0, s_fg_plan_src_older = 0;
double s_fg_plan_interval = 0, s_fg_plan_refresh = 0;
// The held present's bytes (its overlay planes are shown with every
// generated picture).
uint8_t* s_fg_real_p = nullptr;
uint64_t s_fg_real_p_cap = 0;
// Real-frame costs and producer waits seen at the last present.
uint64_t s_fg_costs_seen[6] = {};
uint64_t s_fg_blocked_seen = 0;
// Raised by fg_pace_frame and consumed by the exchange in pressure_checks, so several late frames
// between two planned flips count once.
std::atomic<int32_t> s_fg_late{0};
FgPace s_fg_pace = {};

double clock_now_s() {
    return static_cast<double>(rt_now_ns()) * 1e-9;
}
// Replaceable clock in seconds. fg_now_ns compares this pointer with clock_now_s to choose its
// source.
double (*s_now_s)(void) = clock_now_s;
// The executor's flags of the command being captured; whether the open
// list has drawn anything.
uint16_t s_cap_flags = 0;
int32_t s_fg_cur_drawn = 0;
void (*s_present_real_fn)(void) = nullptr;

// Copies the word out, so the payload needs no particular alignment.
int32_t word_at(const uint8_t* p, int i) {
    int32_t v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}

float float_at(const uint8_t* p, int i) {
    float v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}

// Grows a buffer to hold `need` elements of `size` bytes, doubling from
// `start`; sizes in 64 bits so no product wraps.
template <typename T, typename Cap>
bool grow(T** ptr, Cap* cap, uint64_t need, uint64_t start, uint64_t limit) {
    // A need of 0 succeeds without allocating, so the pointer may still be null afterwards.
    if (need <= *cap) return true;
    uint64_t c = *cap ? *cap : start;
    while (c < need) c *= 2;
    // Tested after the doubling: from a start of 4096 a need of 5000 gives 8192, and with a limit
    // of UINT32_MAX the largest capacity is 2^31. Staying within the limit also keeps the cast to
    // a 32-bit capacity lossless.
    if (c > limit) return false;
    // A failed realloc leaves the old block and its capacity in place, so the caller keeps its
    // data. A successful one may move the block, so pointers into it must be fetched again.
    void* p = std::realloc(*ptr, c * sizeof(T));
    if (!p) return false;
    *ptr = static_cast<T*>(p);
    *cap = static_cast<Cap>(c);
    return true;
}

// A list holds only the state changes made after it was opened, so the drawing state in force at
// that moment has to be stored with it. The order of the 27 values is the layout of FgList::state.
void raster_state(int32_t s[27]) {
    const int32_t v[27] = {s_semi_en,
                           s_semi_mode,
                           s_mask_set,
                           s_mask_check,
                           s_tw_mask_x,
                           s_tw_mask_y,
                           s_tw_off_x,
                           s_tw_off_y,
                           s_mod_r,
                           s_mod_g,
                           s_mod_b,
                           s_mod_raw,
                           s_area_x1,
                           s_area_y1,
                           s_area_x2,
                           s_area_y2,
                           s_off_x,
                           s_off_y,
                           glw::g_wide_cur != 0 ? 1 : 0,
                           glw::g_wide_cur_base,
                           glw::view_enabled,
                           glw::view_shift,
                           glw::view_pad_left,
                           glw::view_pad_right,
                           s_rths_flat_bd,
                           s_rths_vp_w,
                           s_rths_bg_full};
    std::memcpy(s, v, sizeof(v));
}

// Adds one record to the open list: 2 bytes opcode, 2 bytes flags, 4 bytes payload length, then
// the payload filled up to a multiple of 4. The stored length is the unpadded one.
bool append(uint16_t op, const uint8_t* payload, uint32_t bytes) {
    FgList& l = s_fg_l[s_fg_cur];
    // A payload of 10 bytes is padded to 12, so its record takes 20 bytes and the next one starts
    // 20 further on. Widening first keeps the addition from wrapping.
    const uint64_t padded = (static_cast<uint64_t>(bytes) + 3) & ~3ull;
    // Both buffers are grown before anything is written, so a failure leaves count and used as
    // they were. The limit on used exists because offsets are stored in 32 bits.
    if (!grow(&l.offsets, &l.offsets_cap, static_cast<uint64_t>(l.count) + 1, kOffsetsStart, UINT32_MAX) ||
        l.used + 8 + padded > UINT32_MAX || !grow(&l.bytes, &l.cap, l.used + 8 + padded, kBytesStart, UINT64_MAX >> 8)) {
        s_fg_partial = 1;  // an incomplete list is no frame to generate from
        return false;
    }
    l.offsets[l.count++] = static_cast<uint32_t>(l.used);
    uint8_t* p = l.bytes + l.used;
    const uint16_t head[2] = {op, s_cap_flags};
    std::memcpy(p, head, 4);
    std::memcpy(p + 4, &bytes, 4);
    if (bytes) std::memcpy(p + 8, payload, bytes);
    // The buffer is reused from frame to frame; clearing the padding keeps bytes of earlier
    // records out of it.
    std::memset(p + 8 + bytes, 0, padded - bytes);
    l.used += 8 + padded;
    return true;
}

// The first display buffer (in table order) holding the point, or -1.
int buffer_at(int32_t x, int32_t y) {
    // Right and bottom edges are exclusive: for a buffer at 0,0 of 320x240, x = 319 is inside and
    // x = 320 is not.
    for (int i = 0; i < s_fg_nbuf; ++i) {
        const int32_t* b = s_fg_buf[i];
        if (x >= b[0] && x < b[0] + b[2] && y >= b[1] && y < b[1] + b[3]) return i;
    }
    return -1;
}

// A list that has drawn nothing yet is no frame of the buffer it followed:
// after a present rotates, the game's first draw into its other buffer
// takes the open list over instead of finishing an empty one, which would
// become the older frame of every pair.
void follow_buffer(int32_t x, int32_t y) {
    const int b = buffer_at(x, y);
    // Drawing outside every known buffer, for example into a texture area, does not end the list;
    // it stays part of the frame being recorded.
    if (b < 0 || b == s_fg_cur_buf) return;
    if (s_fg_cur_buf >= 0 && !s_fg_cur_drawn) {
        s_fg_cur_buf = b;
        return;
    }
    if (s_fg_cur_buf >= 0) {
        // Rotation copies the rectangle of s_fg_cur_buf into the finished list, so the index may
        // change only afterwards.
        fg_rotate();
        s_fg_cur_buf = b;
        return;
    }
    // The buffer was unknown until now, so what was recorded so far cannot be assigned to a frame.
    // The list is restarted here and is complete from this point, which is why the partial mark is
    // dropped.
    s_fg_cur_buf = b;
    fg_list_open();
    s_fg_partial = 0;
}

// Relies on the four plain triangle opcodes being consecutive, as does the stride table in
// triangle_positions.
bool is_triangle(uint16_t op) {
    return (op >= RTH_DRAW_FLAT_TRIANGLE && op <= RTH_DRAW_SHADED_TEXTURED_TRIANGLE) ||
           op == RTH_DRAW_PROJECTED_TRIANGLE;
}

bool is_draw(uint16_t op) {
    return (op >= RTH_DRAW_FLAT_TRIANGLE && op <= RTH_DRAW_SHADED_LINE) || op == RTH_DRAW_PROJECTED_TRIANGLE;
}

// Screen positions, hash words and texture words of a recorded triangle.
void triangle_positions(uint16_t op, const uint8_t* p, FgRaw* r) {
    uint32_t words[8] = {};
    int nwords = 3;
    if (op == RTH_DRAW_PROJECTED_TRIANGLE) {
        double v[3 * kProjectedValues];
        std::memcpy(v, p, sizeof v);
        for (int i = 0; i < 3; ++i) {
            // Projected vertices carry X and Y before the division by W, so the division happens
            // here to obtain screen positions.
            const double w = v[i * kProjectedValues + 2];
            r->sx[i] = static_cast<float>(v[i * kProjectedValues] / w);
            r->sy[i] = static_cast<float>(v[i * kProjectedValues + 1] / w);
            // Positions enter the hash in sixteenths of a pixel: x = 10.25 becomes 164. The low 16
            // bits hold x, the high 16 bits y.
            const int32_t x16 = static_cast<int32_t>(std::lround(r->sx[i] * 16.0));
            const int32_t y16 = static_cast<int32_t>(std::lround(r->sy[i] * 16.0));
            words[i] = (static_cast<uint32_t>(x16) & 0xFFFFu) | static_cast<uint32_t>(y16) << 16;
        }
        // Three integer words follow the 24 doubles; they take the place of the texture words of
        // the other triangle kinds.
        const uint8_t* tail = p + sizeof v;
        words[4] = static_cast<uint32_t>(word_at(tail, 0));
        words[5] = static_cast<uint32_t>(word_at(tail, 1)) | static_cast<uint32_t>(word_at(tail, 2)) << 16;
        nwords = 6;
    } else {
        // Words per vertex for the four consecutive triangle opcodes, with x and y first in each.
        // An opcode inserted between them would shift the table.
        static const int kStride[4] = {2, 3, 4, 5};
        const int stride = kStride[op - RTH_DRAW_FLAT_TRIANGLE];
        for (int i = 0; i < 3; ++i) {
            const int32_t x = word_at(p, stride * i), y = word_at(p, stride * i + 1);
            words[i] = (static_cast<uint32_t>(x) & 0xFFFFu) | static_cast<uint32_t>(y) << 16;
            r->sx[i] = static_cast<float>(x);
            r->sy[i] = static_cast<float>(y);
        }
        // Precise coordinates replace only the float positions. The hash words stay on the integer
        // coordinates above, so a triangle hashes the same with or without a precise record.
        if (s_cap_pc_valid) {
            for (int i = 0; i < 3; ++i) {
                r->sx[i] = static_cast<float>(s_cap_pc[2 * i] / 65536.0);
                r->sy[i] = static_cast<float>(s_cap_pc[2 * i + 1] / 65536.0);
            }
        }
        if (op == RTH_DRAW_TEXTURED_TRIANGLE || op == RTH_DRAW_SHADED_TEXTURED_TRIANGLE) {
            // Three texture words follow the vertices; the first two share words[5] and the third
            // goes into words[4].
            const int t = 3 * stride;
            words[4] = static_cast<uint32_t>(word_at(p, t + 2));
            words[5] = static_cast<uint32_t>(word_at(p, t)) | static_cast<uint32_t>(word_at(p, t + 1)) << 16;
            nwords = 6;
        }
    }
    words[3] = op;
    // With nwords at 3 the hash covers the positions alone; with 6 it also covers the opcode and
    // the texture words.
    r->hash = fg_hash(kFnvBasis, words, static_cast<uint32_t>(nwords));
}

// The guest sources of the last source record, when its screen positions
// are this triangle's.
void triangle_sources(FgRaw* r) {
    if (!s_fg_src_valid) return;
    const uint8_t* s = s_fg_src;
    for (int i = 0; i < 3; ++i) {
        // All three corners must agree within 1.5 pixels: a source x of 100 accepts a triangle
        // corner at 101.25 but not at 102. On a mismatch the source fields keep the zeros they
        // were created with.
        if (std::fabs(word_at(s, 3 + 2 * i) - r->sx[i]) > 1.5f || std::fabs(word_at(s, 4 + 2 * i) - r->sy[i]) > 1.5f)
            return;
    }
    for (int i = 0; i < 3; ++i) r->src[i] = static_cast<uint32_t>(word_at(s, i));
    for (int i = 0; i < 9; ++i) r->vs[i] = static_cast<float>(word_at(s, 9 + i));
    for (int i = 0; i < 3; ++i) r->dist[i] = static_cast<float>(word_at(s, 18 + i));
}

// Keeps a triangle's geometry beside its recorded command; cmd is the command's index in the open
// list and lets build_prims link the two. Without memory the triangle is skipped, but its command
// stays in the list.
void capture_triangle(uint16_t op, const uint8_t* payload, uint32_t cmd) {
    if (!grow(&s_fg_raw, &s_fg_raw_cap, static_cast<uint64_t>(s_fg_nraw) + 1, kRawStart, UINT32_MAX)) return;
    FgRaw r{};
    r.cmd = cmd;
    triangle_positions(op, payload, &r);
    r.area[0] = s_area_x1;
    r.area[1] = s_area_y1;
    r.area[2] = s_area_x2;
    r.area[3] = s_area_y2;
    triangle_sources(&r);
    if (s_cap_pz_valid)
        for (int i = 0; i < 3; ++i) r.depth[i] = s_cap_pz[i] >= 1 ? s_cap_pz[i] : 0;
    s_fg_raw[s_fg_nraw++] = r;
    // The three side records apply to one triangle only. Without this reset the next triangle
    // would inherit positions, depths or sources that are not its own.
    s_fg_src_valid = s_cap_pc_valid = s_cap_pz_valid = 0;
}

// The triangles of the finished list that fall into its display buffer.
bool build_prims(FgList& l) {
    // prim_of maps a command index to its primitive, with -1 for commands that have none, such as
    // state changes or triangles outside the display buffer.
    if (!grow(&l.prim_of, &l.prim_of_cap, l.count, l.count ? l.count : 1, UINT32_MAX)) return false;
    std::fill(l.prim_of, l.prim_of + l.count, -1);
    fg_prims_reset(&l.prims);
    const int32_t bx = l.buf[0], by = l.buf[1], bw = l.buf[2], bh = l.buf[3];
    for (uint32_t i = 0; i < s_fg_nraw; ++i) {
        const FgRaw& r = s_fg_raw[i];
        // The drawing area has inclusive corners and the buffer exclusive ends, hence the mix of
        // >= and <. With a buffer covering x 0 to 319, an area starting at 320 is left out and one
        // starting at 319 is kept.
        if (!(r.area[2] >= bx && r.area[0] < bx + bw && r.area[3] >= by && r.area[1] < by + bh)) continue;
        if (r.cmd >= l.count) continue;
        // Taken relative to the buffer, so the same area gives equal values in both buffers: a top
        // of 240 in a buffer at y = 240 and a top of 0 in one at y = 0 both become 0.
        const uint32_t rel[4] = {static_cast<uint32_t>(r.area[0] - bx), static_cast<uint32_t>(r.area[1] - by),
                                 static_cast<uint32_t>(r.area[2] - bx), static_cast<uint32_t>(r.area[3] - by)};
        FgPrim p{};
        p.cmd = r.cmd;
        p.key = fg_hash(r.hash, rel, 4);
        // Triangles drawn through the same area share this value, which groups them into one view;
        // the key above adds the triangle's own hash.
        p.view = fg_hash(kFnvBasis, rel, 4);
        // The way back through int32_t restores the sign: an area starting 8 pixels left of the
        // buffer is stored as 4294967288 and becomes -8 here.
        for (int k = 0; k < 4; ++k) p.area[k] = static_cast<float>(static_cast<int32_t>(rel[k]));
        for (int k = 0; k < 3; ++k) {
            p.src[k] = r.src[k];
            p.sx[k] = r.sx[k] - static_cast<float>(bx);
            p.sy[k] = r.sy[k] - static_cast<float>(by);
            p.dist[k] = r.dist[k];
            p.depth[k] = r.depth[k];
        }
        std::memcpy(p.vs, r.vs, sizeof p.vs);
        // Gives up on the first failed addition; fg_rotate then marks the whole list invalid,
        // since a partly filled set would match wrongly.
        if (!fg_prims_add(&l.prims, &p)) return false;
        l.prim_of[r.cmd] = static_cast<int32_t>(l.prims.len - 1);
    }
    return true;
}

// Every path that releases the held picture goes through here, so a test can replace the
// presentation with its own function.
void show_real() {
    if (s_present_real_fn) {
        s_present_real_fn();
        return;
    }
    fg_present_real();
}

void ensure_ceiling() {
    if (s_fg_ceil_ready) return;
    fg_ceiling_init(&s_fg_ceil, 15, 2.0);
    s_fg_ceil_ready = 1;
}

void ensure_cost() {
    if (s_fg_cost_ready) return;
    fg_cost_init(&s_fg_cost, 2.0, 16.0);
    s_fg_cost.clamp_outliers = s_fg_reproject;
    s_fg_cost_ready = 1;
}

// Makes the next present count as a flip and bars pairing across the change: the list indexes
// stay, but the cleared valid flags make fg_noplan_reason refuse them. The table of display
// buffers is kept.
void lists_reset() {
    for (FgList& l : s_fg_l) l.valid = 0;
    s_fg_have_last = 0;
    s_fg_cur_buf = -1;
    s_fg_partial = 0;
    s_fg_broken = 0;
    fg_list_open();
}

bool force_from_env() {
    const char* v = std::getenv("PSX_FRAME_GEN_FORCE");
    return v && v[0] == '1';
}

// The display rectangle of a recorded present.
void present_rect(uint16_t op, const int32_t a[6], int32_t out[4]) {
    if (op == RTH_PRESENT_VRAM) {
        out[0] = a[0];
        out[1] = a[1];
        out[2] = a[2];
        out[3] = a[3];
        return;
    }
    // A wide present carries no width, so the width is the wide surface less its margin on both
    // sides: 426 with an offset of 53 gives 320. That is also the fallback when nothing positive
    // remains.
    const int32_t w = glw::g_wide_w - 2 * glw::g_wide_off;
    out[0] = a[0];
    out[1] = a[1];
    out[2] = w > 0 ? w : 320;
    out[3] = a[2];
}

// Buffers are told apart by their origin alone; a present with the same origin and another size
// updates the entry in place, so its index stays good.
void note_buffer(const int32_t r[4]) {
    for (int i = 0; i < s_fg_nbuf; ++i) {
        if (s_fg_buf[i][0] == r[0] && s_fg_buf[i][1] == r[1]) {
            std::memcpy(s_fg_buf[i], r, sizeof s_fg_buf[i]);
            return;
        }
    }
    if (s_fg_nbuf == 4) {
        // Drops the oldest entry and moves the other three down. Every index changes, so
        // s_fg_cur_buf has to be forgotten until the next draw finds its buffer again.
        std::memmove(s_fg_buf[0], s_fg_buf[1], sizeof s_fg_buf[0] * 3);
        s_fg_nbuf = 3;
        s_fg_cur_buf = -1;
    }
    std::memcpy(s_fg_buf[s_fg_nbuf++], r, sizeof s_fg_buf[0]);
}

uint64_t producer_blocked_ns() {
    RtStats st{};
    rt_get_stats(&st);
    return st.frame_wait_ns + st.space_wait_ns;
}

// Moving average in which 0 stands for no sample yet, so the first sample is taken whole. Later
// ones weigh a tenth: 2 ms followed by a sample of 4 ms gives 2.2 ms.
double ema(double old, double sample) {
    return old > 0 ? 0.1 * sample + 0.9 * old : sample;
}

// The real frames measured since the last present: their mean cost feeds
// the real-frame cost.
void note_real_costs() {
    uint64_t c[6];
    gl_renderer_render_thread_costs(c);
    const uint64_t frames = c[0] - s_fg_costs_seen[0], gpu_frames = c[4] - s_fg_costs_seen[4];
    // The counters are running totals. If they were restarted, the unsigned difference would wrap
    // to a huge number, so that round only takes the new baseline.
    if (frames > 0 && c[0] >= s_fg_costs_seen[0]) {
        s_fg_real_ema = ema(s_fg_real_ema, static_cast<double>(c[1] - s_fg_costs_seen[1]) * 1e-9 / frames);
        s_fg_real_cpu_ms = static_cast<double>(c[2] - s_fg_costs_seen[2]) * 1e-6 / frames;
        if (gpu_frames > 0) s_fg_real_gpu_ms = static_cast<double>(c[3] - s_fg_costs_seen[3]) * 1e-6 / gpu_frames;
    }
    std::memcpy(s_fg_costs_seen, c, sizeof c);
}

// Finished time queries of generated pictures become cost samples.
void take_cost_samples(double budget) {
    double cpu = 0, gpu = 0;
    while (fg_query_take(&cpu, &gpu)) {
        ensure_cost();
        // CPU and GPU work overlap, so the longer of the two is taken as the picture's cost and
        // not their sum.
        fg_cost_add(&s_fg_cost, std::max(cpu, gpu), budget);
        s_fg_cost_ema_pub.store(s_fg_cost.estimate, std::memory_order_relaxed);
        const uint32_t seq = s_fg_gen_cost_seq.load(std::memory_order_relaxed);
        // The sequence number is odd from here until both totals are updated;
        // gl_renderer_frame_gen_costs waits while it is odd and reads again when it has changed.
        s_fg_gen_cost_seq.store(seq + 1, std::memory_order_release);
        s_fg_gen_cost_ns.fetch_add(static_cast<uint64_t>(std::max(cpu, gpu) * 1e9), std::memory_order_relaxed);
        s_fg_gen_measured.fetch_add(1, std::memory_order_relaxed);
        s_fg_gen_cost_seq.store(seq + 2, std::memory_order_release);
        s_fg_gen_cpu_ms = cpu * 1e3;
        s_fg_gen_gpu_ms = gpu * 1e3;
    }
}

// Slowness is blamed on generation only if a picture was generated within the last half second; 0
// means none has been yet.
bool generated_lately(double now) {
    return s_fg_last_gen_s > 0 && now - s_fg_last_gen_s < 0.5;
}

// Sets the breaker up again only after a change of method. Doing so on every present would erase
// its trips and its waiting time.
void ensure_breaker() {
    if (s_fg_brk_method == s_fg_reproject) return;
    if (s_fg_reproject)
        fg_breaker_init(&s_fg_brk, 0.1, 1.0, 1.0);
    else
        fg_breaker_init(&s_fg_brk, 0.5, 8.0, 2.0);
    s_fg_brk_method = s_fg_reproject;
}

// Late guest frames and a backed-up queue trip the breaker, but only while
// generation is what slows things down.
void pressure_checks(double now, int32_t cadence, double guest, bool behind) {
    const bool recent = generated_lately(now);
    // The exchange takes the flag even when the late frame is then ignored, so an old event cannot
    // trip the breaker later on.
    if (s_fg_late.exchange(0)) {
        // With reprojection, generation that takes under 3 ms of CPU time is not held responsible
        // for a late guest frame.
        if ((s_fg_reproject && s_fg_gen_cpu_ms < 3) || !recent)
            ++s_fg_ignored_late;
        else
            fg_trip("guest late");
    }
    const uint64_t blocked_total = producer_blocked_ns();
    const double blocked = static_cast<double>(blocked_total - s_fg_blocked_seen) * 1e-9;
    s_fg_blocked_seen = blocked_total;
    // More than a quarter of the flip interval spent waiting counts as a backed-up queue: at
    // cadence 2 and 60 Hz that is about 8.3 ms out of 33.3. Shorter waits are only counted.
    if (blocked > 0.25 * cadence / guest && recent)
        fg_trip("queue backed up");
    else if (blocked > 0)
        ++s_fg_ignored_bp;
    // Being behind lowers the ceiling on the number of pictures but leaves the breaker closed, so
    // generation can go on with fewer of them.
    if (behind && recent) {
        ++s_fg_trip_behind;
        ensure_ceiling();
        fg_ceiling_trip(&s_fg_ceil, s_fg_pending ? s_fg_n : s_fg_last_n, now);
    }
}

// Room for three vertex states per triangle, grown to the exact need. fit_pair asks for the larger
// of the two lists, because either of them may be the source.
bool grow_verts(uint32_t prims) {
    const uint64_t need = static_cast<uint64_t>(prims) * 3;
    if (need <= s_fg_verts_cap) return true;
    if (need > UINT32_MAX) return false;
    void* p = std::realloc(s_fg_verts, need * sizeof(FgVertexState));
    if (!p) return false;
    s_fg_verts = static_cast<FgVertexState*>(p);
    s_fg_verts_cap = static_cast<uint32_t>(need);
    return true;
}

// The view with the most gathered points (the first on a tie).
const FgViewFit* top_view(const FgCamFit& fit) {
    const FgViewFit* best = nullptr;
    for (uint32_t i = 0; i < fit.view_count && i < 4; ++i)
        if (!best || fit.views[i].points > best->points) best = &fit.views[i];
    return best;
}

// Fits the camera motion of the pair and places the source list once at
// 1 / (n + 1); false with the rejection reason when it does not hold.
bool fit_pair(const FgList& older, const FgList& newer, int32_t n) {
    const uint64_t t0 = rt_now_ns();
    FgCamParams params;
    fg_cam_defaults(&params);
    // The source list and the direction of the fit belong together: the newer list goes with a fit
    // from older to newer, the older list with the reverse. Whoever changes one must change the
    // other.
    const FgList* source = &newer;
    bool ok = grow_verts(std::max(older.prims.len, newer.prims.len));
    if (!ok) {
        s_fg_fit = FgCamFit{};
        s_fg_fit.reason = "out of memory";
    } else if (s_fg_reproject) {
        params.min_inlier_ratio = 0.3f;
        params.allow_partial = 1;
        params.freeze_small_views = 1;
        ok = fg_cam_fit(&older.prims, &newer.prims, &params, &s_fg_fit, s_fg_verts) != 0;
    } else {
        ok = fg_cam_fit(&newer.prims, &older.prims, &params, &s_fg_fit, s_fg_verts) != 0;
        const FgViewFit* top = ok ? top_view(s_fg_fit) : nullptr;
        // The replay method tries the fit from newer to older first and draws from the older list
        // when the largest view has a positive z translation. Otherwise the second fit overwrites
        // s_fg_fit and the vertex states, so they match the newer list again.
        if (top && top->t[2] > 0) {
            source = &older;
        } else {
            ok = fg_cam_fit(&older.prims, &newer.prims, &params, &s_fg_fit, s_fg_verts) != 0;
        }
    }
    s_fg_plan_src_older = source == &older;
    s_fg_match_ms = static_cast<double>(rt_now_ns() - t0) * 1e-6;
    if (ok) {
        if (!fg_positions_grow(source->prims.len)) return true;  // no placement check
        // Trial placement at the first in-between position: 0.5 for one picture, 0.25 for three.
        // Any clamped vertex rejects the pair before a picture is drawn.
        fg_cam_place(&source->prims, &s_fg_fit, s_fg_verts, 1.0f / static_cast<float>(n + 1), s_fg_px, s_fg_py,
                     &s_fg_margin);
        if (s_fg_fit.clamped > 0) {
            s_fg_fit.ok = 0;
            s_fg_fit.reason = "camera passes through geometry";
            ok = false;
        }
    }
    // The reason ends up in a %s of the status text, so a null becomes an empty string.
    if (!ok) s_fg_reject_why = s_fg_fit.reason ? s_fg_fit.reason : "";
    return ok;
}

// Counts a flip without pictures twice: in the total and under its particular cause.
void noplan(uint64_t* counter) {
    ++s_fg_skipped_plan;
    ++*counter;
}

// Steps after a flip whose newer list is the displayed buffer: pressure,
// costs, reasons, count, fit; FG_PRESENT_HOLD when pictures are planned.
int plan_present(int stale_before) {
    const double now = s_now_s();
    const int32_t cadence = s_fg_flip_vb;
    const double guest_rate = s_fg_guest_hz.load(std::memory_order_relaxed);
    // Until a usable guest rate is known the NTSC field rate stands in, which also keeps the
    // divisions below away from zero.
    const double guest = guest_rate > 1 ? guest_rate : 59.94;
    const double refresh = s_fg_refresh_hz.load(std::memory_order_relaxed);
    const bool behind = rt_frames_ahead() >= 2 && !stale_before;
    pressure_checks(now, cadence, guest, behind);
    ensure_breaker();
    // The order matters: the real-frame cost goes into the budget, and the budget is needed to
    // judge the samples of generated pictures.
    note_real_costs();
    const double interval = cadence / guest;
    double reserve = 0, budget = 0;
    fg_present_budget(interval, cadence, s_fg_real_ema, s_fg_swap_ema, &reserve, &budget);
    take_cost_samples(budget);
    FgList* older = s_fg_older >= 0 ? &s_fg_l[s_fg_older] : nullptr;
    const FgList& newer = s_fg_l[s_fg_newer];
    s_fg_noplan_why = fg_noplan_reason(older, &newer, s_fg_noplan_buf);
    // An unusable pair is not counted in the noplan counters; its reason is kept for the status
    // text.
    if (s_fg_noplan_why[0]) return FG_PRESENT_NORMAL;
    if (!s_hiw) fg_surfaces_ensure(newer.wide);
    int32_t n = 0;
    // Forcing skips the breaker, the hold, the backlog and all costs, and below it also overrides
    // a rejected fit. fit_pair still has to run, because it chooses the source list and fills the
    // fit.
    if (s_fg_force) {
        n = fg_present_count(interval, refresh, cadence, 0, 0, 0, 0, 1);
    } else if (!fg_breaker_open(&s_fg_brk, now)) {
        // The first cause that applies gets the count, so a flip with an open breaker and a
        // running hold is booked under the breaker alone.
        noplan(&s_fg_np_brk);
    } else if (s_fg_hold_until.load() > fg_now_ns()) {
        noplan(&s_fg_np_held);
    } else if (behind) {
        noplan(&s_fg_np_stale);
    } else {
        ensure_ceiling();
        ensure_cost();
        const double cost = fg_cost_estimate(&s_fg_cost, now, budget);
        n = fg_present_count(interval, refresh, cadence, s_fg_real_ema, s_fg_swap_ema, cost,
                             fg_ceiling_get(&s_fg_ceil, now), 0);
        if (n <= 0) noplan(&s_fg_np_room);
    }
    if (n <= 0) return FG_PRESENT_NORMAL;
    if (!fit_pair(*older, newer, n) && !s_fg_force) {
        ++s_fg_rejected;
        return FG_PRESENT_NORMAL;
    }
    // Only stored here; fg_hold_end makes it the running schedule once the real picture has really
    // been kept.
    s_fg_plan_n = n;
    s_fg_plan_interval = interval;
    s_fg_plan_refresh = refresh;
    return FG_PRESENT_HOLD;
}

}  // namespace

// Tests opcodes by number: renumbering the commands changes what is recorded, and a new drawing
// command is missing from the lists until it is added here.
bool fg_kept_opcode(uint16_t op) {
    return (op >= 1 && op <= 7) || (op >= 9 && op <= 17) || op == 20 || op == 21 || (op >= 23 && op <= 28) ||
           op == 33 || op == 39 || op == 41 || op == 43;
}

// Starts the open list afresh but keeps its buffers for reuse. It also discards the raw triangles,
// which all lists share, so build_prims has to run before it.
void fg_list_open(void) {
    FgList& l = s_fg_l[s_fg_cur];
    l.used = 0;
    l.count = 0;
    l.valid = 0;
    fg_prims_reset(&l.prims);
    raster_state(l.state);
    s_fg_cur_drawn = 0;
    s_fg_nraw = 0;
    s_cap_pc_valid = s_cap_pz_valid = 0;
    s_fg_src_valid = 0;
}

// Finishes the open list, shifts newer to older and opens a free list. The primitives must be
// built first, while the raw triangles and the buffer index still describe this frame.
void fg_rotate(void) {
    FgList& l = s_fg_l[s_fg_cur];
    l.valid = 1;
    if (s_fg_cur_buf >= 0)
        std::memcpy(l.buf, s_fg_buf[s_fg_cur_buf], sizeof l.buf);
    else
        std::memset(l.buf, 0, sizeof l.buf);
    l.wide_w = glw::g_wide_w;
    l.wide_off = glw::g_wide_off;
    l.scale = s_out_scale;
    if (!build_prims(l)) l.valid = 0;
    if (s_fg_partial) {
        s_fg_partial = 0;
        l.valid = 0;
    }
    s_fg_older = s_fg_newer;
    s_fg_newer = s_fg_cur;
    // A list is in use as newer or older, or as one of the pair the pending pictures are still
    // drawn from; those two can differ once another frame has been finished.
    auto taken = [](int i, bool pending) {
        return i == s_fg_newer || i == s_fg_older || (pending && (i == s_fg_pa || i == s_fg_pb));
    };
    int next = -1;
    for (int i = 0; i < kFgLists && next < 0; ++i)
        if (!taken(i, s_fg_pending != 0)) next = i;
    // No list is free, so the pending pictures give way: the schedule ends, the held real picture
    // is shown, and the search ignores their pair. With at least three lists it then finds one.
    if (next < 0) {
        if (s_fg_k <= s_fg_n) ++s_fg_flushed;
        s_fg_pending = 0;
        if (s_fg_real_kept) show_real();
        for (int i = 0; i < kFgLists && next < 0; ++i)
            if (!taken(i, false)) next = i;
    }
    s_fg_cur = next;
    fg_list_open();
}

void fg_capture(uint16_t op, const uint8_t* payload, uint32_t bytes, uint16_t flags) {
    s_cap_flags = flags;
    if (op == RTH_FG_SOURCE) {
        // Source records are kept aside for the next triangle and do not become commands of the
        // list.
        if (bytes < kFgSourceBytes) return;
        std::memcpy(s_fg_src, payload, kFgSourceBytes);
        s_fg_src_valid = 1;
        return;
    }
    if (!fg_kept_opcode(op)) return;
    // A fill names its own target, while other drawing is assigned by the top-left corner of the
    // drawing area. This comes before the append, so the first draw into another buffer is the
    // first of the new list.
    if (op == RTH_FILL_RECT)
        follow_buffer(word_at(payload, 0), word_at(payload, 1));
    else if (is_draw(op))
        follow_buffer(s_area_x1, s_area_y1);
    // Read after follow_buffer, which may have switched to another list, and before append raises
    // the count.
    const uint32_t cmd = s_fg_l[s_fg_cur].count;
    if (!append(op, payload, bytes)) return;
    if (op == RTH_FILL_RECT || is_draw(op)) s_fg_cur_drawn = 1;
    // Word 0 switches the record on or off; a 0 withdraws coordinates that no triangle has used
    // yet.
    if (op == RTH_SET_PRECISE_TRIANGLE) {
        s_cap_pc_valid = word_at(payload, 0) != 0;
        for (int i = 0; i < 6; ++i) s_cap_pc[i] = word_at(payload, 1 + i);
    } else if (op == RTH_SET_DEPTH_TRIANGLE) {
        s_cap_pz_valid = word_at(payload, 0) != 0;
        for (int i = 0; i < 3; ++i) s_cap_pz[i] = float_at(payload, 1 + i);
    } else if (is_triangle(op)) {
        capture_triangle(op, payload, cmd);
    }
}

int fg_real_present(uint16_t op, const uint8_t* payload, int stale_before) {
    int32_t args[6];
    for (int i = 0; i < 6; ++i) args[i] = word_at(payload, 13 + i);
    // The recording was interrupted: finished lists are dropped at once, and the open one is
    // marked partial so that its rotation drops it too.
    if (s_fg_broken) {
        s_fg_broken = 0;
        for (int i = 0; i < kFgLists; ++i)
            if (i != s_fg_cur) s_fg_l[i].valid = 0;
        s_fg_have_last = 0;
        s_fg_partial = 1;
    }
    int32_t rect[4];
    present_rect(op, args, rect);
    note_buffer(rect);
    s_fg_vblanks += 1;
    // A flip is a change of the displayed origin; a new size at the same origin does not count as
    // one.
    const bool flip = !s_fg_have_last || rect[0] != s_fg_last_dx || rect[1] != s_fg_last_dy;
    s_fg_real_presents.fetch_add(1, std::memory_order_relaxed);
    if (!flip) {
        ++s_fg_dups;
        // While pictures are pending, a repeat of the same buffer would show the real picture
        // ahead of its turn, so it is dropped.
        return s_fg_pending ? FG_PRESENT_DROP : FG_PRESENT_NORMAL;  // the pending pictures cover it
    }
    if (s_fg_pending) {
        if (s_fg_k <= s_fg_n) ++s_fg_flushed;
        s_fg_pending = 0;
    }
    // The held picture belongs to the previous flip and has to appear before the new one.
    if (s_fg_real_kept) show_real();
    ++s_fg_flips;
    // The flip itself is counted too: flip, repeat, flip gives 2, a game running at half the field
    // rate. The first flip has nothing to measure from and takes 1.
    s_fg_flip_vb = s_fg_have_last ? std::min(s_fg_vblanks, 4) : 1;
    s_fg_vblanks = 0;
    s_fg_have_last = 1;
    s_fg_last_dx = rect[0];
    s_fg_last_dy = rect[1];
    // The open list draws into the very buffer now shown, so it is finished here. If drawing has
    // already moved on to the other buffer, follow_buffer did this earlier.
    if (s_fg_cur_buf >= 0 && s_fg_buf[s_fg_cur_buf][0] == rect[0] && s_fg_buf[s_fg_cur_buf][1] == rect[1])
        fg_rotate();
    if (const char* why = s_fg_hold_reason.exchange(nullptr)) s_fg_hold_why = why;
    // Only the list of the displayed buffer can be the end of the pair; otherwise the pictures
    // would lead to a frame that is not on screen.
    if (s_fg_newer < 0 || s_fg_l[s_fg_newer].buf[0] != rect[0] || s_fg_l[s_fg_newer].buf[1] != rect[1]) {
        s_fg_noplan_why = "newer list is another buffer";
        s_fg_last_n = 0;
        return FG_PRESENT_NORMAL;
    }
    // How the picture is presented is known only now, not when the list was finished, so it is
    // added afterwards.
    FgList& n = s_fg_l[s_fg_newer];
    n.wide = op == RTH_PRESENT_WIDE;
    n.smooth = op == RTH_PRESENT_VRAM ? args[4] : args[3];
    n.fit_4_3 = op == RTH_PRESENT_VRAM ? args[5] : 0;
    return plan_present(stale_before);
}

// Splits the flip interval: with 40 ms, cadence 2, 5 ms per real frame and 1 ms per swap, the
// reserve is 11 ms and the budget 0.85 * 40 - 11 - 1 = 22 ms. The budget turns negative when real
// frames fill the interval.
void fg_present_budget(double interval, int32_t cadence, double real_cost, double swap_cost, double* reserve,
                       double* budget) {
    *reserve = cadence * real_cost + swap_cost;
    *budget = 0.85 * interval - *reserve - swap_cost;
}

int fg_present_count(double interval, double refresh_hz, int32_t cadence, double real_cost, double swap_cost,
                     double cost, int32_t ceiling, int32_t forced) {
    const int slots = fg_slots(interval, refresh_hz);
    // The last slot belongs to the real picture: 4 slots give 3 pictures. Forcing yields at least
    // one even when there is only one slot.
    if (forced) return std::max(slots, 2) - 1;
    const double reserve = cadence * real_cost + swap_cost;
    // A cost of 0 means nothing has been measured and is passed on as 0; the swap time is added
    // only to a real estimate.
    return fg_plan(interval, fg_plan_hz(interval, refresh_hz), reserve, cost > 0 ? cost + swap_cost : 0, 0.85,
                   ceiling);
}

// An empty string means the pair can be used. The size message lives in the caller's buf and
// plan_present keeps the pointer, so that buffer must outlast the call.
const char* fg_noplan_reason(const FgList* older, const FgList* newer, char buf[96]) {
    if (!older || !older->valid) return "older list invalid";
    if (!newer->valid) return "newer list invalid";
    if (older->buf[2] != newer->buf[2] || older->buf[3] != newer->buf[3]) {
        std::snprintf(buf, 96, "display size changed %dx%d@%d,%d -> %dx%d@%d,%d", older->buf[2], older->buf[3],
                      older->buf[0], older->buf[1], newer->buf[2], newer->buf[3], newer->buf[0], newer->buf[1]);
        return buf;
    }
    if (older->wide_w != newer->wide_w) return "wide width changed";
    if (older->scale < 1) return "no scale";
    return "";
}

// The two arrays have separate capacities: if only the first one grows, the next call still knows
// that the second is too small.
bool fg_positions_grow(uint32_t prims) {
    const uint64_t need = static_cast<uint64_t>(prims) * 3;
    return grow(&s_fg_px, &s_fg_pcap_x, need, need ? need : 1, UINT32_MAX) &&
           grow(&s_fg_py, &s_fg_pcap_y, need, need ? need : 1, UINT32_MAX);
}

// The real clock is read directly in nanoseconds; only a test clock takes the detour through
// seconds in a double.
uint64_t fg_now_ns(void) {
    if (s_now_s == clock_now_s) return rt_now_ns();
    return static_cast<uint64_t>(s_now_s() * 1e9);
}

void fg_hold_begin(void) {
    s_fg_capture_real = 1;
}

void fg_hold_end(const uint8_t* payload, uint32_t bytes) {
    s_fg_capture_real = 0;
    if (!s_fg_real_kept) return;  // the picture was shown after all
    // Without room for the present's bytes the picture is shown at once and no schedule starts.
    if (!grow(&s_fg_real_p, &s_fg_real_p_cap, bytes, bytes ? bytes : 1, UINT32_MAX)) {
        show_real();
        return;
    }
    // The pictures are drawn after this call has returned, so the payload is copied and not
    // referenced.
    std::memcpy(s_fg_real_p, payload, bytes);
    if (s_fg_reproject && s_fg_newer >= 0 && !s_fg_l[s_fg_newer].wide) {
        const FgList& n = s_fg_l[s_fg_newer];
        // Limits the rows to the 512 lines of video memory: a buffer at y = 300 with 240 lines
        // keeps 212 of them.
        const int32_t top = std::clamp(n.buf[1], 0, 512);
        const int32_t rows = std::clamp(n.buf[1] + n.buf[3], 0, 512) - top;
        rp_snapshot(s_fg_newer, s_hr_fbo, n.buf[0], top, n.buf[2], rows, s_hr_scale);
    }
    const uint64_t now = fg_now_ns();
    s_fg_k = 1;
    s_fg_n = s_fg_plan_n;
    s_fg_last_n = s_fg_plan_n;
    s_fg_pa = s_fg_older;
    s_fg_pb = s_fg_newer;
    s_fg_src_older = s_fg_plan_src_older;
    s_fg_flip_ns = static_cast<uint64_t>(s_fg_plan_interval * 1e9);
    s_fg_t0 = now;
    s_fg_step_ns = static_cast<uint64_t>(fg_step_s(s_fg_plan_interval, s_fg_plan_refresh, s_fg_n) * 1e9);
    // An already set due time is kept when it falls within the first step, so the rhythm carries
    // on from the previous flip; otherwise it starts anew at this moment.
    if (s_fg_due < s_fg_t0 || s_fg_due > s_fg_t0 + s_fg_step_ns) s_fg_due = s_fg_t0;
    s_fg_pending = 1;
    fg_tick_start();
    // The first tick runs straight away, after the whole schedule is in place because it reads it.
    // A result of 0 means no further tick is needed.
    const uint64_t next = fg_tick(nullptr, now);
    if (next) rt_tick_at(next);
}

void fg_count_generated(void) {
    s_fg_generated.fetch_add(1, std::memory_order_relaxed);
}

void fg_ceiling_trip_at(int32_t count, double now) {
    ensure_ceiling();
    fg_ceiling_trip(&s_fg_ceil, count, now);
}

void fg_cost_ensure(void) {
    ensure_cost();
}

const uint8_t* fg_held_present(void) {
    return s_fg_real_kept ? s_fg_real_p : nullptr;
}

// Hands the pacing check one and two guest frame periods, 16.7 and 33.4 ms at 59.94 Hz. It only
// raises a flag; whether generation is to blame is decided in pressure_checks.
void fg_pace_frame(void) {
    if (!s_fg_on) return;
    const double rate = s_fg_guest_hz.load(std::memory_order_relaxed);
    if (rate <= 1) return;
    if (fg_pace_note(&s_fg_pace, s_now_s(), 1.0 / rate, 2.0 / rate)) s_fg_late.store(1);
}

void fg_trip(const char* reason) {
    const double now = s_now_s();
    // pressure_checks can trip before plan_present reaches ensure_breaker, so the set-up is
    // repeated here; otherwise that later set-up would wipe out the trip.
    if (s_fg_brk_method != s_fg_reproject) {
        if (s_fg_reproject)
            fg_breaker_init(&s_fg_brk, 0.1, 1.0, 1.0);
        else
            fg_breaker_init(&s_fg_brk, 0.5, 8.0, 2.0);
        s_fg_brk_method = s_fg_reproject;
    }
    // The first letter selects the counter: "guest late" counts as late, anything else, null
    // included, as backed up. A new reason starting with g would be counted as late.
    if (reason && reason[0] == 'g')
        ++s_fg_trip_late;
    else
        ++s_fg_trip_bp;
    fg_breaker_trip(&s_fg_brk, now, reason);
    ensure_ceiling();
    fg_ceiling_trip(&s_fg_ceil, s_fg_pending ? s_fg_n : s_fg_last_n, now);
}

void gl_fg_test_clock(double (*now_s)(void)) {
    s_now_s = now_s ? now_s : clock_now_s;
}

void gl_fg_test_present_real(void (*fn)(void)) {
    s_present_real_fn = fn;
}

// Frees the buffers and returns the counters and plans to their starting values. The on, force and
// method switches and the configured rates keep their values.
void gl_fg_reset(void) {
    for (FgList& l : s_fg_l) {
        std::free(l.bytes);
        std::free(l.offsets);
        std::free(l.prim_of);
        fg_prims_free(&l.prims);
        l = FgList{};
    }
    std::free(s_fg_raw);
    s_fg_raw = nullptr;
    s_fg_raw_cap = s_fg_nraw = 0;
    s_fg_cur = 0;
    s_fg_newer = s_fg_older = -1;
    s_fg_nbuf = 0;
    s_fg_cur_buf = -1;
    s_fg_pending = s_fg_n = s_fg_k = s_fg_last_n = 0;
    s_fg_pa = s_fg_pb = -1;
    s_fg_real_kept = 0;
    s_fg_vblanks = 0;
    s_fg_flip_vb = 1;
    s_fg_have_last = 0;
    s_fg_flushed = s_fg_flips = s_fg_dups = s_fg_trip_late = s_fg_trip_bp = 0;
    s_fg_brk = FgBreaker{};
    s_fg_brk_method = -1;
    s_fg_ceil_ready = s_fg_cost_ready = 0;
    s_fg_generated = 0;
    s_fg_real_presents = 0;
    s_fg_hold_until = 0;
    s_fg_hold_reason = nullptr;
    s_fg_hold_why = "";
    s_fg_partial = 0;
    std::free(s_fg_verts);
    std::free(s_fg_px);
    std::free(s_fg_py);
    std::free(s_fg_real_p);
    s_fg_verts = nullptr;
    s_fg_px = s_fg_py = nullptr;
    s_fg_real_p = nullptr;
    s_fg_verts_cap = s_fg_pcap_x = s_fg_pcap_y = 0;
    s_fg_real_p_cap = 0;
    s_fg_fit = FgCamFit{};
    s_fg_margin = FgViewBorders{};
    s_fg_cost = FgCost{};
    s_fg_t0 = s_fg_step_ns = s_fg_flip_ns = s_fg_due = 0;
    s_fg_src_older = 0;
    s_fg_trip_behind = s_fg_skip_unplaced = s_fg_end_ahead = s_fg_end_bp = s_fg_end_phase = 0;
    s_fg_swap_ema = s_fg_real_ema = s_fg_last_gen_s = s_fg_gen_cpu_ms = s_fg_gen_gpu_ms = 0;
    s_fg_noplan_why = s_fg_reject_why = "";
    s_fg_skipped_plan = s_fg_rejected = s_fg_ignored_late = s_fg_ignored_bp = 0;
    s_fg_np_brk = s_fg_np_stale = s_fg_np_held = s_fg_np_room = 0;
    s_fg_plan_n = 0;
    s_fg_late = 0;
    s_fg_pace = FgPace{};
    s_fg_gen_cost_ns = s_fg_gen_measured = 0;
    s_fg_cost_ema_pub = 0;
    // The totals kept elsewhere go on counting, so their present values become the baseline; from
    // 0, the next present would see the waits of the whole run at once.
    s_fg_blocked_seen = producer_blocked_ns();
    gl_renderer_render_thread_costs(s_fg_costs_seen);
    rp_free();
    s_rp_frames = s_rp_fallback = s_rp_older_frames = s_rp_zpasses = 0;
    s_rp_zn = 0;
    s_rp_t_z = s_rp_t_w = 0;
    s_rp_pzs_last = 0;
}

extern "C" {

void gl_renderer_set_frame_generation(int32_t on) {
    gl_renderer_render_thread_sync("frame_generation");
    if (!on && s_ctx) {
        // The held picture is shown first, while the surfaces it may need still exist. The sync
        // above keeps the render thread from using them meanwhile.
        if (s_fg_real_kept) show_real();
        fg_surfaces_free();
        rp_free();
    }
    if (!on) s_fg_pending = 0;
    s_fg_on = on != 0;
    s_fg_force = force_from_env() ? 1 : 0;
    lists_reset();
}

int32_t gl_renderer_frame_generation(void) {
    return s_fg_on;
}

// Any value other than 1 selects the replay. Repeating the current method changes nothing, so the
// lists and the reprojection resources survive.
void gl_renderer_set_frame_generation_method(int32_t method) {
    gl_renderer_render_thread_sync("frame_generation_method");
    const int32_t r = method == 1 ? 1 : 0;
    if (r == s_fg_reproject) return;
    s_fg_reproject = r;
    if (!r) rp_free();
    lists_reset();
}

int32_t gl_renderer_frame_generation_method(void) {
    return s_fg_reproject;
}

// Queues the guest origin of the triangle drawn next; it must come directly before that triangle,
// because the capture uses it up there. Without room in the queue the record is dropped and the
// triangle simply has no sources.
void gl_renderer_fg_source(const uint32_t ids[3], const int32_t view_xyz[9], const int32_t distances[3],
                           const int32_t screen_x[3], const int32_t screen_y[3]) {
    if (!s_fg_on || !s_rth_on || rt_on_render_thread() || rt_held() || !rth_recording()) return;
    int32_t w[21];
    for (int i = 0; i < 3; ++i) {
        w[i] = static_cast<int32_t>(ids[i]);
        w[3 + 2 * i] = screen_x[i];
        w[4 + 2 * i] = screen_y[i];
        w[18 + i] = distances[i];
    }
    std::memcpy(w + 9, view_xyz, 9 * sizeof(int32_t));
    if (void* p = rt_cmd_begin(RTH_FG_SOURCE, 0, kFgSourceBytes)) {
        std::memcpy(p, w, kFgSourceBytes);
        rt_cmd_commit();
    }
}

void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz) {
    s_fg_refresh_hz.store(refresh_hz, std::memory_order_relaxed);
    // A guest rate of 1 or less is ignored and the previous one stays in force.
    if (guest_hz > 1) s_fg_guest_hz.store(guest_hz, std::memory_order_relaxed);
}

void gl_renderer_frame_gen_hold(int32_t reason, double seconds) {
    if (!s_fg_on) return;
    if (reason == 1 && s_fg_reproject) return;  // over budget holds only the replay
    if (seconds <= 0)
        seconds = 0.1;
    else if (s_fg_reproject && seconds > 0.05)
        seconds = 0.05;
    s_fg_hold_reason.store(reason == 1 ? "dynres over budget" : "dynres stepped down");
    const uint64_t until = fg_now_ns() + static_cast<uint64_t>(seconds * 1e9);
    uint64_t cur = s_fg_hold_until.load();
    // The deadline only ever moves later: a hold ending in 50 ms does not shorten one with 80 ms
    // left. A failed exchange reloads cur, so the comparison is made again with the newest value.
    while (cur < until && !s_fg_hold_until.compare_exchange_weak(cur, until)) {
    }
}

void gl_renderer_frame_gen_counts(uint64_t* out_generated, uint64_t* out_real) {
    if (out_generated) *out_generated = s_fg_generated.load(std::memory_order_relaxed);
    if (out_real) *out_real = s_fg_real_presents.load(std::memory_order_relaxed);
}

void gl_renderer_frame_gen_costs(uint64_t* out_generated, uint64_t* out_measured, uint64_t* out_cost_ns) {
    // Read apart from the pair below, so it can be ahead of the measured count while time queries
    // are still outstanding.
    if (out_generated) *out_generated = s_fg_generated.load(std::memory_order_relaxed);
    uint64_t measured = 0, ns = 0;
    for (;;) {
        const uint32_t a = s_fg_gen_cost_seq.load(std::memory_order_acquire);
        // An odd number means the totals are being changed right now, so the read starts over.
        if (a & 1) continue;
        measured = s_fg_gen_measured.load(std::memory_order_relaxed);
        ns = s_fg_gen_cost_ns.load(std::memory_order_relaxed);
        // Keeps the two reads above from moving past the second look at the sequence number, which
        // decides whether they belong together.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (s_fg_gen_cost_seq.load(std::memory_order_relaxed) == a) break;
    }
    if (out_measured) *out_measured = measured;
    if (out_cost_ns) *out_cost_ns = ns;
}

// Writes the members without the enclosing braces. The result is snprintf's: the full length, so a
// value of size or more means the text was cut.
int gl_renderer_frame_gen_json(char* buf, int32_t size) {
    ensure_ceiling();
    ensure_cost();
    const double now = s_now_s();
    const int active = s_fg_on && s_rth_on && fg_breaker_open(&s_fg_brk, now);
    const double refresh = s_fg_refresh_hz.load(std::memory_order_relaxed);
    const double guest = s_fg_guest_hz.load(std::memory_order_relaxed);
    const int slots = fg_slots(s_fg_flip_vb / (guest > 1 ? guest : 59.94), refresh);
    const uint64_t hold = s_fg_hold_until.load();
    const uint64_t now_ns = fg_now_ns();
    const FgList* newer = s_fg_newer >= 0 ? &s_fg_l[s_fg_newer] : nullptr;
    const FgViewFit& v0 = s_fg_fit.views[0];
    // Rotation angle of the quaternion in degrees: a first component of 0.9962 gives about 10. The
    // absolute value treats q and -q as the same rotation, and the limit of 1 keeps rounding from
    // turning acos into NaN.
    const double angle =
        s_fg_fit.view_count ? 2.0 * std::acos(std::min(1.0, std::fabs(v0.q[0]))) * 57.29577951308232 : 0.0;
    const double shift = std::sqrt(v0.t[0] * v0.t[0] + v0.t[1] * v0.t[1] + v0.t[2] * v0.t[2]);
    uint64_t gen = 0, real = 0;
    gl_renderer_frame_gen_counts(&gen, &real);
    using ull = unsigned long long;
    return std::snprintf(
        buf, static_cast<size_t>(size > 0 ? size : 0),
        "\"enabled\":%d,\"active\":%d,\"forced\":%d,\"generated\":%llu,\"real\":%llu,\"flips\":%llu,\"dups\":%llu,"
        "\"flushed\":%llu,\"not_planned\":%llu,\"last_n\":%d,\"slots\":%d,\"flip_vblanks\":%d,\"refresh_hz\":%.3f,"
        "\"real_ms\":%.3f,\"gen_ms\":%.3f,\"gen_cpu_ms\":%.3f,\"gen_gpu_ms\":%.3f,\"swap_ms\":%.3f,"
        "\"match_ms\":%.3f,\"prims\":%u,\"views\":%u,\"pairs\":%u,\"inliers\":%u,\"src_triangles\":%u,"
        "\"breaker_s\":%.3f,\"trips\":%u,\"last_trip\":\"%s\",\"held_s\":%.3f,\"last_hold\":\"%s\",\"swaps\":%llu,"
        "\"gen_samples\":%u,\"gen_cold\":%u,\"gen_probes\":%u,\"ignored_late\":%llu,\"ignored_bp\":%llu,"
        "\"real_cpu_ms\":%.3f,\"real_gpu_ms\":%.3f,\"ceiling\":%d,\"trips_late\":%llu,\"trips_backed_up\":%llu,"
        "\"trips_behind\":%llu,\"place_camera\":%u,\"place_object\":%u,\"place_neighbour\":%u,"
        "\"place_unchanged\":%u,\"skip_unplaced\":%llu,\"rp_older\":%llu,\"pz_scale\":%.3f,\"cam_angle_deg\":%.3f,"
        "\"cam_shift\":%.3f,\"clamped\":%u,\"guessed\":%u,\"verdict_ok\":%d,\"rejected\":%llu,\"reject_why\":\"%s\","
        "\"noplan_why\":\"%s\",\"rp_ms\":%.3f,\"rp_zn\":%u,\"reprojected\":%llu,\"reproject_fallback\":%llu,"
        "\"reproject\":%d,\"np\":{\"breaker\":%llu,\"stale\":%llu,\"held\":%llu,\"room\":%llu},\"end_ahead\":%llu,"
        "\"end_bp\":%llu,\"end_phase\":%llu",
        s_fg_on, active, s_fg_force, static_cast<ull>(gen), static_cast<ull>(real), static_cast<ull>(s_fg_flips),
        static_cast<ull>(s_fg_dups), static_cast<ull>(s_fg_flushed), static_cast<ull>(s_fg_skipped_plan),
        s_fg_last_n, slots, s_fg_flip_vb, refresh, s_fg_real_ema * 1e3, s_fg_cost.estimate * 1e3, s_fg_gen_cpu_ms,
        s_fg_gen_gpu_ms, s_fg_swap_ema * 1e3, s_fg_match_ms, newer ? newer->prims.len : 0u, s_fg_fit.view_count,
        v0.pairs, v0.inliers, s_fg_nraw, std::max(0.0, s_fg_brk.open_at - now), s_fg_brk.trips,
        s_fg_brk.reason ? s_fg_brk.reason : "", hold > now_ns ? static_cast<double>(hold - now_ns) * 1e-9 : 0.0,
        s_fg_hold_why, static_cast<ull>(gl_renderer_swaps_total()), s_fg_cost.samples, s_fg_cost.skipped,
        s_fg_cost.probes, static_cast<ull>(s_fg_ignored_late), static_cast<ull>(s_fg_ignored_bp),
        s_fg_real_cpu_ms, s_fg_real_gpu_ms, fg_ceiling_get(&s_fg_ceil, now), static_cast<ull>(s_fg_trip_late),
        static_cast<ull>(s_fg_trip_bp), static_cast<ull>(s_fg_trip_behind), s_fg_fit.counts[FG_VS_CAMERA],
        s_fg_fit.counts[FG_VS_OBJECT], s_fg_fit.counts[FG_VS_NEIGHBOUR], s_fg_fit.counts[FG_VS_UNCHANGED],
        static_cast<ull>(s_fg_skip_unplaced), static_cast<ull>(s_rp_older_frames), s_rp_pzs_last, angle, shift,
        s_fg_fit.clamped, s_fg_fit.guessed, s_fg_fit.ok,
        static_cast<ull>(s_fg_rejected), s_fg_reject_why, s_fg_noplan_why, s_rp_t_z + s_rp_t_w, s_rp_zn,
        static_cast<ull>(s_rp_frames), static_cast<ull>(s_rp_fallback), s_fg_reproject,
        static_cast<ull>(s_fg_np_brk), static_cast<ull>(s_fg_np_stale), static_cast<ull>(s_fg_np_held),
        static_cast<ull>(s_fg_np_room), static_cast<ull>(s_fg_end_ahead), static_cast<ull>(s_fg_end_bp),
        static_cast<ull>(s_fg_end_phase));
}

// The share of the flip interval left to real rendering once the in-between pictures are paid for.
// With 33.3 ms, 4 slots and 2 ms per picture including its swap it is (28.3 - 6) / 33.3, about
// 0.67.
double gl_renderer_frame_gen_real_share(void) {
    const double cost = s_fg_cost_ema_pub.load(std::memory_order_relaxed);
    // The whole interval goes to the real frames when no picture would be generated or no cost is
    // known yet.
    if (!s_fg_on || !rth_recording() || s_fg_flip_vb <= 1 || cost <= 0) return 1.0;
    const double guest_rate = s_fg_guest_hz.load(std::memory_order_relaxed);
    const double interval = s_fg_flip_vb / (guest_rate > 1 ? guest_rate : 59.94);
    const int slots = fg_slots(interval, s_fg_refresh_hz.load(std::memory_order_relaxed));
    const double share = (0.85 * interval - (cost + s_fg_swap_ema) * (slots - 1)) / interval;
    // The lower bound keeps costly pictures from pushing the share to zero or below.
    return std::clamp(share, 0.35, 1.0);
}
}
