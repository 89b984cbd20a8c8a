// Backdrops in native-wide mode: guest stores of backdrop x coordinates and
// backdrop boundary values widened to the wide picture, packets tagged as
// background by generated game code, the phase backdrop (everything before
// the first Gouraud polygon of a frame), full-width quad stretching, and the
// per-frame coverage grid that detects a tiled 2D background that does not
// reach the widened sides.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu_ws_backdrop.h"
#include "runtime/gpu/gpu_ws_bg2d.h"
#include "runtime/gpu/gpu_ws_sites.h"
#include "runtime/gpu/widescreen/ws_sites_internal.h"
#include "runtime/gpu/widescreen/ws_internal.h"

// Decides which primitives form the backdrop of a wide picture and moves coordinates so that they
// reach its sides. Tagging stores a hash of a background packet under its address; at execution
// the packet is looked up there first, and failing a hit, debug selection, world role, the
// textured-edge option and the phase of the frame decide in that order. Textured rectangles that
// nothing claims mark a coverage grid, which is judged once and rebuilt with the next frame. Tags,
// phase, source range and grid are keyed by the frame counter, so the first packet of a new frame
// replaces what the last frame left.
extern "C" int g_ws_bd_from_interp;

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kNoSource = 0xFFFFFFFFu;
constexpr int kSiteCap = 16;
// Must stay apart from the other negative margins: -2 scales the margin with the extent, while a
// different negative value sends the boundary straight to 0 or 32767.
constexpr int kAdaptive = -2;
constexpr int32_t kValueMax = 32767;
// Ring and tag table sizes must remain powers of two, because indices are wrapped with size - 1 as
// a mask.
constexpr uint32_t kRingSize = 512;
constexpr uint32_t kTagSlots = 4096;
constexpr int kProbes = 8;
constexpr int kMaxWords = 12;
constexpr int kStretchSlack = 24;
constexpr int kStretchMinHeight = 64;
constexpr uint32_t kConfirmFrames = 6;

struct {
    uint32_t at[kSiteCap];
    int32_t n;
} s_sites;
int32_t s_margin = 0;

// Two places fill this by position, so a change of field order must be carried over to both of
// them.
struct RingEntry {
    uint32_t f, pc;
    int32_t o, fin;
    uint32_t base, dl;
    int32_t k, wc, ext, cam, cnt;
};
RingEntry s_ring[kRingSize];
// Counts appends rather than giving a position; the write index is its low nine bits.
uint32_t s_ring_seq = 0;

// The word count and hash prove at execution time that the packet memory still holds what was
// tagged.
struct BgTag {
    uint32_t key, stamp;
    uint8_t zero, valid;
    uint32_t words;
    uint64_t hash;
};
BgTag s_tags[kTagSlots];
bool s_tags_used = false;
uint32_t s_tag_frame = 0;
WsTagStats s_stats{};

struct {
    int32_t nw_backdrop, flat, phase;
} s_opt;
// init tells a zeroed record from one that really belongs to frame 0.
struct {
    uint32_t frame;
    int32_t over;
    bool init;
} s_phase;
struct {
    uint32_t frame;
    uint32_t lo, hi;
} s_src;

WsBackdropGrid s_bdx{};

bool textured_packet(uint32_t op) {
    // Bit 2 of the opcode is the GP0 texture flag. Among rectangles the variable-size group 0x64
    // to 0x67 counts here, not the fixed-size ones.
    return (op >= 0x20 && op <= 0x3F && (op & 4)) || (op >= 0x64 && op <= 0x67);
}

// The debug server's packet selector (modes 1..8).
int debug_selected(uint32_t s, uint32_t op) {
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    const bool tagged = g_ws.mode != kWsOff && s != kNoSource && psx_ws_prim_is_tagged();
    const bool textured = textured_packet(op);
    bool match = false;
    switch (g_dbg_mode) {
        case 1:
            // Both bounds are inclusive and are compared with a masked address, so they must be
            // physical addresses. Equal bounds match nothing.
            match = g_dbg_lo < g_dbg_hi && (s & kPhysMask) >= g_dbg_lo && (s & kPhysMask) <= g_dbg_hi;
            break;
        case 2:
            match = textured && (buf[2] >> 16) == g_dbg_clut;
            break;
        case 3:
            // This mode reuses g_dbg_clut as its filter and compares nine bits of it.
            match = textured && ((buf[4] >> 16) & 0x1FF) == (g_dbg_clut & 0x1FF);
            break;
        case 4:
            match = tagged;
            break;
        case 5:
        case 6:
            match = textured;
            break;
        case 7:
            match = true;
            break;
        case 8:
            match = !textured;
            break;
        default:
            break;
    }
    if (!match) return 0;
    ws_dbg_note_match(tagged);
    return 1;
}

bool widened_native() {
    return g_ws.mode == kWsNativeWide && !gpu_ws_native_scene_accepts() && !gpu_ws_present_native_43();
}

// Truncates toward zero. Callers first add half the divisor with the sign of the numerator, which
// rounds halves away from zero on both sides of the centre.
int32_t round_div(int64_t p, int64_t q) {
    return static_cast<int32_t>(p / q);
}

void ring_append(const RingEntry& e) {
    s_ring[s_ring_seq & (kRingSize - 1)] = e;
    ++s_ring_seq;
}

// Linear probing over eight slots. A free slot ends the search because slots are not freed one by
// one, so the key cannot sit further along its chain.
BgTag* tag_slot(uint32_t key) {
    const uint32_t home = key >> 2;
    for (int i = 0; i < kProbes; ++i) {
        BgTag& t = s_tags[(home + i) & (kTagSlots - 1)];
        if (!t.valid || t.key == key) return &t;
    }
    // With the window full, a slot at least three frames old is reused; a tag of that age could no
    // longer hit. If there is none, the home slot is overwritten and its tag is lost.
    for (int i = kProbes - 1; i >= 1; --i) {
        BgTag& t = s_tags[(home + i) & (kTagSlots - 1)];
        if (ws_frame() - t.stamp >= 3) return &t;
    }
    return &s_tags[home & (kTagSlots - 1)];
}

// 1 when the executing packet carries a matching fresh background tag.
bool background_tag_hit(uint32_t s, int words) {
    if (!s_tags_used || g_ws.mode != kWsNativeWide || gpu_ws_present_native_43()) return false;
    if (!ws_fresh(s_tag_frame) || s == kNoSource || words < 1 || words > kMaxWords) return false;
    // Rejects unaligned addresses and those beyond the 2 MB of main RAM, while the segment bits at
    // the top remain allowed.
    if ((s & 0x1FE00003u) != 0) return false;
    const uint32_t key = s & kPhysMask;
    for (int i = 0; i < kProbes; ++i) {
        // The unmasked address probes the same slots as the key does in tag_slot, since the
        // segment bits fall outside the table mask.
        const BgTag& t = s_tags[((s >> 2) + i) & (kTagSlots - 1)];
        if (!t.valid || t.key != key) continue;
        const uint32_t f = ws_frame();
        // A tag lives for its own frame and the next two: stamped in frame 100, it hits in 100 to
        // 102 and is stale from 103. The signed test also drops stamps ahead of the current frame,
        // as after the counter moves back.
        if (static_cast<int32_t>(t.stamp - f) > 0 || f - t.stamp > 2) {
            ++s_stats.stale;
        } else if (t.words == static_cast<uint32_t>(words) && t.hash == ws_exec_hash()) {
            ++s_stats.hit;
            s_stats.last_hit_frame = f;
            return true;
        } else {
            // The address matches but the words differ, so the buffer was reused or changed after
            // tagging and the tag must not apply.
            ++s_stats.guard_mismatch;
        }
        return false;
    }
    return false;
}

void phase_new_frame() {
    const uint32_t f = ws_frame();
    if (!s_phase.init || s_phase.frame != f) {
        s_phase = {f, 0, true};
    }
}

int column_of(int32_t x) {
    // The +3 rounds an edge to a column: up to 4 pixels into a column it still counts as that
    // column's start, from 5 on it belongs to the next. With origin -53, x 0 gives 56 / 8 = 7 and
    // x 320 gives 47.
    const int64_t d = static_cast<int64_t>(x) - s_bdx.origin + 3;
    // Division is made to floor for negative distances, so -1 lands in column -1 and not in column
    // 0.
    return static_cast<int>(d >= 0 ? d / 8 : -((-d + 7) / 8));
}

uint32_t popcount(uint32_t v) {
    return static_cast<uint32_t>(__builtin_popcount(v));
}

// Drops the current result but keeps the history of positives and the confirmation.
void clear_verdict() {
    s_bdx.tiled = s_bdx.needs_backdrop = 0;
    s_bdx.centre_pct = s_bdx.left_pct = s_bdx.right_pct = 0;
}

}  // namespace

extern "C" {

uint32_t g_dbg_mode = 0, g_dbg_lo = 0, g_dbg_hi = 0, g_dbg_clut = 0;

// ---- backdrop sites and values ----
void psx_ws_set_backdrop_sites(const uint32_t* sites, int32_t count) {
    // A null list or a count of zero or less leaves the list empty; entries past the sixteenth are
    // dropped.
    s_sites.n = 0;
    const int32_t n = sites ? std::clamp(count, 0, kSiteCap) : 0;
    for (int32_t i = 0; i < n; ++i) s_sites.at[i] = sites[i] & kPhysMask;
    s_sites.n = n;
}
int psx_ws_is_backdrop_site(uint32_t pc) {
    const uint32_t p = pc & kPhysMask;
    for (int32_t i = 0; i < s_sites.n; ++i)
        if (s_sites.at[i] == p) return 1;
    return 0;
}

int32_t gpu_ws_set_adaptive_backdrop_preload(int32_t on) {
    s_margin = on ? kAdaptive : 0;
    return s_margin;
}
int32_t psx_mod_set_adaptive_backdrop_preload(int32_t on) {
    return gpu_ws_set_adaptive_backdrop_preload(on);
}
void gpu_ws_set_backdrop_margin(int32_t margin) {
    s_margin = margin;
}
int32_t gpu_ws_backdrop_margin(void) {
    return s_margin;
}

int32_t psx_ws_backdrop_x(int32_t v) {
    // The low half is a signed 16-bit coordinate; whatever the upper half holds is ignored.
    const int32_t x = static_cast<int16_t>(v & 0xFFFF);
    const int64_t x0 = ws_disp_x(), w = ws_disp_w();
    if (w <= 0) return x;
    if (widened_native()) {
        // Scales about the centre of the display. With width 320 and offset 53, W is 426: x 0
        // becomes -53 and x 320 becomes 373, the two edges of the wide picture.
        const int64_t W = w + 2 * static_cast<int64_t>(ws_nw_configured_offset());
        const int64_t h = w / 2, d = x - x0 - h;
        return round_div(W * d + (d < 0 ? -h : h), w) + static_cast<int32_t>(x0 + h);
    }
    // Without native widening the same centre is used with the xnum / xden ratio; at 3 / 4 and
    // width 320, x 0 moves to 40.
    if (g_ws.xnum != g_ws.xden && (g_ws.mode == kWsOff || ws_scene_widened())) {
        const int64_t c = x0 + w / 2, d = x - c;
        return round_div(g_ws.xnum * d + (d < 0 ? -g_ws.xden : g_ws.xden) / 2, g_ws.xden) +
               static_cast<int32_t>(c);
    }
    return x;
}

int psx_ws_backdrop_preload(void) {
    return psx_ws_auto_backdrop_on() && widened_native() ? 1 : 0;
}

// Side 0 is the lower boundary and moves down, any other side is the upper one and moves up. The
// sign of extent does not matter.
int32_t psx_ws_backdrop_value(int32_t v, int side, int32_t extent) {
    if (!psx_ws_backdrop_preload()) return v;
    const int64_t e = extent < 0 ? -static_cast<int64_t>(extent) : extent;
    const int kind = side ? 2 : 1;
    int32_t result = v;
    if (s_margin == kAdaptive) {
        const int64_t W = ws_disp_w(), M = psx_ws_x_margin();
        // Rounds up so that the widened boundary never falls short. Extent 512, margin 53 and
        // width 320 give a delta of 85, so a value of 100 becomes 15 on the lower side and 185 on
        // the upper.
        int64_t delta = (M > 0 && e > 0 && W > 0) ? (e * M + W - 1) / W : 0;
        delta = std::min<int64_t>(delta, 16383);
        const int64_t r = side ? static_cast<int64_t>(v) + delta : static_cast<int64_t>(v) - delta;
        // The result is held within 0 to 32767 so that it stays non-negative when stored as a
        // signed halfword.
        result = static_cast<int32_t>(std::clamp<int64_t>(r, 0, kValueMax));
    } else if (s_margin < 0) {
        result = side ? kValueMax : 0;
    } else if (s_margin == 0) {
        if (g_ws_bd_from_interp) {
            g_ws_bd_from_interp = 0;
            return v;
        }
    } else {
        result = side ? v + s_margin : v - s_margin;
    }
    const bool from_interp = g_ws_bd_from_interp != 0;
    // The flag serves one call: it is read, cleared, and if it was set the ring gets no entry from
    // here.
    g_ws_bd_from_interp = 0;
    if (from_interp) return result;
    ring_append({ws_frame(), 0, v, result, 0, 0, kind, static_cast<int32_t>(e), 0, 0, 0});
    return result;
}

void psx_ws_backdrop_ring_note(uint64_t frame, uint32_t pc, int kind, int32_t value, int32_t operand,
                               int32_t result, int32_t count, uint32_t base, uint32_t byte,
                               int32_t scratch_half) {
    ring_append({static_cast<uint32_t>(frame), pc, operand, result, base, byte, kind, value, value,
                 scratch_half, count});
}

// Bounded: every write is cut to the space left and the text is always
// terminated; entries stop once fewer than 200 bytes remain.
int psx_ws_backdrop_ring_json(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const uint32_t n = std::min(s_ring_seq, kRingSize);
    int len = 0;
    auto put = [&](int wrote) {
        // snprintf returns the length it wanted, not what fitted, so the sum is cut to the last
        // byte before len is used as an offset again.
        if (wrote > 0) len = std::min(len + wrote, size - 1);
    };
    // Emits the members of an object without the outer braces, which the caller must add. n counts
    // the entries held in the ring and can exceed those printed when space runs out.
    put(std::snprintf(buffer, static_cast<size_t>(size), "\"seq\":%u,\"n\":%d,\"ents\":[", s_ring_seq,
                      static_cast<int>(n)));
    for (uint32_t i = 0; i < n && len < size - 200; ++i) {
        // Starts at the oldest entry still held, so the output is in order of recording.
        const RingEntry& e = s_ring[(s_ring_seq - n + i) & (kRingSize - 1)];
        put(std::snprintf(
            buffer + len, static_cast<size_t>(size - len),
            "%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,"
            "\"cnt\":%d,\"base\":\"%08x\",\"dl\":\"%08x\"}",
            i ? "," : "", e.f, e.pc, e.k, e.wc, static_cast<int16_t>(e.o), static_cast<int16_t>(e.fin), e.ext,
            e.cam, e.cnt, e.base, e.dl));
    }
    put(std::snprintf(buffer + len, static_cast<size_t>(size - len), "]"));
    return len;
}

// ---- background tags ----
void gpu_ws_tag_background_prim(uint32_t node) {
    ++s_stats.tag_calls;
    uint32_t words[kMaxWords];
    const uint32_t packet = node + 4;
    // The packet follows the 4-byte link word of the node. The last aligned address is refused
    // because adding 4 would wrap to 0.
    const int n = (g_ws.mode == kWsNativeWide && ws_wider_than_43() && (node & 3) == 0 && node != 0xFFFFFFFCu)
                      ? ws_hud_command_words(packet, words)
                      : 0;
    const uint32_t op = n ? words[0] >> 24 : 0;
    // Bit 1 marks semi-transparency, so only opaque polygons pass, and likewise only the opaque
    // pair 0x64 and 0x65 among rectangles.
    const bool polygon = op >= 0x20 && op <= 0x3F && !(op & 2);
    if (n == 0 || !(polygon || op == 0x64 || op == 0x65)) {
        ++s_stats.tag_rejected;
        return;
    }
    const uint32_t key = psx_gpu_packet_key(packet);
    // Tagging a packet again finds its own slot and renews both stamp and hash, so a buffer reused
    // in a later frame needs a new tag.
    BgTag* t = tag_slot(key);
    *t = {key, ws_frame(), 0, 1, static_cast<uint32_t>(n), ws_word_hash(words, n)};
    s_tags_used = true;
    s_tag_frame = ws_frame();
    s_stats.last_tag_frame = s_tag_frame;
}

void gpu_ws_get_background_tag_stats(WsTagStats* out) {
    if (out) *out = s_stats;
}

int gpu_ws_background_stretch_active(void) {
    return s_tags_used && ws_fresh(s_tag_frame) && g_ws.mode == kWsNativeWide && ws_scene_widened() ? 1 : 0;
}
int gpu_ws_background_requires_full_composite(void) {
    // s_tags_used stays set until the reset, so one accepted tag keeps this condition on even
    // after the tags have gone stale, unlike the stretch test above.
    return g_ws.mode == kWsNativeWide && ws_wider_than_43() && (s_tags_used || s_opt.phase || s_opt.flat) ? 1
                                                                                                          : 0;
}

void gpu_ws_set_nw_backdrop(int32_t on) {
    s_opt.nw_backdrop = on != 0;
}
void gpu_ws_set_nw_flat_backdrop(int32_t on) {
    s_opt.flat = on != 0;
}
int gpu_ws_nw_flat_backdrop_enabled(void) {
    return s_opt.flat;
}
void gpu_ws_set_nw_phase_backdrop(int32_t on) {
    s_opt.phase = on != 0;
}

void ws_bg_phase_note(uint32_t op) {
    phase_new_frame();
    // The first Gouraud polygon closes the phase, and nothing reopens it before the frame number
    // changes.
    if (op >= 0x30 && op <= 0x3F) s_phase.over = 1;
}

// Returns 0 for no backdrop, 1 for backdrop and 2 for a textured polygon under the edge option. It
// also updates counters, source range and phase, so calling it is not a pure query.
int psx_ws_prim_in_backdrop(void) {
    const uint32_t s = g_gpu.gp0_cmd_source_addr;
    const uint32_t op = g_gpu.gp0_cmd_buf[0] >> 24;
    // A tag hit returns before the source range is touched, so packets recognised by tag do not
    // widen that range.
    if (background_tag_hit(s, ws_exec_word_count())) return 1;
    if (s != kNoSource) {
        const uint32_t f = ws_frame();
        // The first sourced packet of a frame restarts the range at its own address.
        if (s_src.frame != f || s_src.lo == 0) s_src = {f, s, s};
        s_src.lo = std::min(s_src.lo, s);
        s_src.hi = std::max(s_src.hi, s);
    }
    // While a debug mode is set, its answer replaces the remaining tests.
    if (g_dbg_mode) return debug_selected(s, op);
    if (s != kNoSource) {
        uint8_t world = 0;
        const uint32_t key = psx_gpu_packet_key(s - 4);
        // World geometry must be excluded before the phase test, which would otherwise claim it
        // when it is drawn ahead of the first Gouraud polygon.
        if (key && ws_role_lookup(key, nullptr, &world) && world) return 0;
    }
    if (g_ws.nw_textured_edges && op >= 0x20 && op <= 0x3F && (op & 4)) return 2;
    const uint32_t f = ws_frame();
    const bool new_frame = !s_phase.init || s_phase.frame != f;
    if (new_frame) s_phase = {f, 0, true};
    if (s_opt.phase) return new_frame || !s_phase.over ? 1 : 0;
    if (s_phase.over) return 0;
    if (g_ws.mode == kWsOff || s == kNoSource) return 0;
    // With the phase option off, the early part of the frame is not enough and the primitive must
    // also be tagged.
    return psx_ws_prim_is_tagged();
}

void gpu_ws_backdrop_source_range(uint32_t* lo, uint32_t* hi) {
    if (lo) *lo = s_src.lo;
    if (hi) *hi = s_src.hi;
}

// ---- full-width quad stretch ----
void ws_nw_backdrop_stretch_quad(int* xs, int* ys) {
    const int o = ws_nw_offset();
    if (!s_opt.nw_backdrop || !ws_native_wide_active() || 2 * o <= 0) return;
    int side = 0;
    // A primitive with an explicit HUD anchor is left where it is.
    if (ws_explicit_hud_anchor_ex(&side, nullptr)) return;
    const int x0 = ws_disp_x(), w = ws_disp_w();
    if (w <= 0) return;
    const auto [xlo, xhi] = std::minmax_element(xs, xs + 4);
    const auto [ylo, yhi] = std::minmax_element(ys, ys + 4);
    const int min_x = *xlo, max_x = *xhi, min_y = *ylo, max_y = *yhi;
    // Requires a quad that spans the display to within 24 pixels a side and is at least 64 high.
    // At width 320 from x 0, it must start at 24 or less and end at 296 or more.
    if (min_x > x0 + kStretchSlack || max_x < x0 + w - kStretchSlack || max_y - min_y < kStretchMinHeight)
        return;
    for (int i = 0; i < 4; ++i) {
        // Every vertex must lie near an extreme in both directions, so rotated or slanted quads
        // are not stretched.
        const bool x_edge = xs[i] - min_x <= kStretchSlack || max_x - xs[i] <= kStretchSlack;
        const bool y_edge = ys[i] - min_y <= kStretchSlack || max_y - ys[i] <= kStretchSlack;
        if (!x_edge || !y_edge) return;
    }
    // Same centred scaling as psx_ws_backdrop_x; heights are not changed.
    const int64_t c = x0 + w / 2, W = w + 2 * static_cast<int64_t>(o);
    for (int i = 0; i < 4; ++i) {
        const int64_t d = xs[i] - c;
        xs[i] = static_cast<int>((W * d + (d < 0 ? -(w / 2) : w / 2)) / w + c);
    }
}

// ---- coverage grid ----
void ws_bdx_begin(uint32_t frame, int32_t width, int32_t height, int32_t offset) {
    // The rebuild wipes the last verdict, so across frames only the counters, the positive history
    // and the confirmation carry over.
    const WsBackdropGrid keep = s_bdx;
    s_bdx = WsBackdropGrid{};
    // The verdict history survives the rebuild.
    s_bdx.had_positive = keep.had_positive;
    s_bdx.last_positive_frame = keep.last_positive_frame;
    s_bdx.confirmed = keep.confirmed;
    s_bdx.confirmed_frame = keep.confirmed_frame;
    s_bdx.evaluations = keep.evaluations;
    s_bdx.positives = keep.positives;
    s_bdx.frame = frame;
    s_bdx.active = 1;
    // Armed means not yet judged; ws_bdx_evaluate clears it, which limits each grid to one
    // evaluation.
    s_bdx.armed = 1;
    s_bdx.width = width;
    s_bdx.height = height > 0 ? height : 240;
    s_bdx.offset = offset;
    const int64_t span = static_cast<int64_t>(width) + 2 * offset;
    // 1024 columns of 8 pixels cover 8192. A wider span is cut to that and centred on the display.
    if (span > 8192) {
        s_bdx.origin = static_cast<int32_t>(width / 2 - 4096);
        s_bdx.columns = 1024;
    } else {
        s_bdx.origin = -offset;
        s_bdx.columns = static_cast<int32_t>(std::min<int64_t>((span + 7) / 8, 1024));
    }
    // Bands must fit the 32 bits of a cell. Height 240 gives bands of 8 lines and 30 of them.
    s_bdx.band_height = (s_bdx.height + 31) / 32;
    s_bdx.bands = std::min(32, (s_bdx.height + s_bdx.band_height - 1) / s_bdx.band_height);
    // Inverted limits, so that the first rectangle sets both.
    s_bdx.min_x = 0x7FFFFFFF;
    s_bdx.max_x = static_cast<int32_t>(0x80000000u);
}

void ws_bdx_mark(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!s_bdx.active || w <= 0 || h <= 0) return;
    ++s_bdx.rectangles;
    // Recorded before clipping, so parts outside the grid still count for the edge tests.
    s_bdx.min_x = std::min(s_bdx.min_x, x);
    s_bdx.max_x = std::max(s_bdx.max_x, x + w);
    // The end column is exclusive and rounded like the start, so abutting tiles neither overlap
    // nor leave a gap. With origin -53, a 16-pixel tile at x 0 fills columns 7 and 8.
    const int c0 = std::max(column_of(x), 0), c1 = std::min(column_of(x + w), s_bdx.columns);
    const int b0 = std::max(y / s_bdx.band_height, 0);
    const int b1 = std::min((y + h + s_bdx.band_height - 1) / s_bdx.band_height, s_bdx.bands);
    uint32_t mask = 0;
    for (int b = b0; b < b1; ++b) mask |= 1u << b;
    for (int c = c0; c < c1; ++c) s_bdx.cells[c] |= mask;
}

void ws_bdx_evaluate(void) {
    WsBackdropGrid& g = s_bdx;
    // Disarmed even if the grid turns out unusable, so it is not tried again.
    g.armed = 0;
    if (!g.active || g.rectangles == 0 || g.offset < 1 || g.width < 1 || g.height < 1) return;
    ++g.evaluations;
    g.eval_frame = g.frame;
    g.eval_rectangles = g.rectangles;
    g.result_min_x = g.min_x;
    g.result_max_x = g.max_x;
    g.result_offset = g.offset;
    const int lo = std::max(column_of(0), 0), hi = std::min(column_of(g.width), g.columns);
    // Shifting a 32-bit value by 32 is undefined, hence the separate case for a full set of bands.
    const uint32_t band_mask = g.bands >= 32 ? 0xFFFFFFFFu : ((1u << g.bands) - 1);
    const uint64_t total = hi > lo ? static_cast<uint64_t>(hi - lo) * g.bands : 0;
    if (total == 0) {
        clear_verdict();
        return;
    }
    uint64_t filled = 0;
    int per_band[32] = {};
    for (int c = lo; c < hi; ++c) {
        const uint32_t bits = g.cells[c] & band_mask;
        filled += popcount(bits);
        for (int b = 0; b < g.bands; ++b) per_band[b] += (bits >> b) & 1;
    }
    g.centre_pct = static_cast<uint32_t>(filled * 100 / total);
    // The centre must be 90 percent filled to count as a tiled background: at 40 columns by 30
    // bands, 1080 of 1200 cells.
    if (filled * 100 < total * 90) {
        clear_verdict();
        // clear_verdict has just zeroed the percentage, so it is stored again for whoever reads
        // the grid.
        g.centre_pct = static_cast<uint32_t>(filled * 100 / total);
        return;
    }
    g.tiled = 1;
    g.needs_backdrop = 0;
    uint32_t full = 0;
    // Sides are judged on bands that are nearly full across the centre, so a band the background
    // does not occupy is not mistaken for a gap.
    for (int b = 0; b < g.bands; ++b)
        if (static_cast<int64_t>(per_band[b]) * 100 >= static_cast<int64_t>(hi - lo) * 90) full |= 1u << b;
    const uint32_t full_n = popcount(full);
    auto side = [&](int from, int to, uint32_t* pct) {
        uint64_t f = 0;
        for (int c = from; c < to; ++c) f += popcount(g.cells[c] & full);
        const uint64_t t = static_cast<uint64_t>(std::max(to - from, 0)) * full_n;
        *pct = t ? static_cast<uint32_t>(f * 100 / t) : 100;
        // One missing cell is enough for a gap. A side with nothing to check reports 100 percent
        // and no gap.
        return f < t;
    };
    const int left_end = std::min(column_of(0), g.columns);
    const bool left_gap = side(0, std::max(left_end, 0), &g.left_pct);
    const bool right_gap = side(hi, g.columns, &g.right_pct);
    // These edge tests matter when the grid was cut to 8192 pixels; otherwise the grid itself
    // already spans both edges.
    const bool left_edge = std::min(g.origin, g.min_x) <= -g.offset;
    const bool right_edge = std::max<int64_t>(g.origin + 8LL * g.columns, g.max_x) >= g.width + g.offset;
    if (!left_gap && !right_gap && left_edge && right_edge) return;
    ++g.positives;
    g.needs_backdrop = 1;
    // Two positives no more than 6 frames apart confirm: frames 100 and 106 do, 100 and 107 do
    // not. Confirmation then holds until the reset.
    if (g.had_positive && g.frame - g.last_positive_frame <= kConfirmFrames) {
        g.confirmed = 1;
        g.confirmed_frame = g.frame;
    }
    g.had_positive = 1;
    g.last_positive_frame = g.frame;
}

// GP0 execution: a new frame evaluates the last grid and builds the next,
// a polygon or line ends the 2D phase of the frame, and textured rectangles
// that are neither tagged nor backdrop mark the cells they cover.
void gpu_ws_bdx_note_packet(uint32_t op) {
    if (g_ws.mode != kWsNativeWide) return;
    const int o = ws_nw_configured_offset();
    if (o < 1) return;
    const uint32_t f = ws_frame();
    if (!s_bdx.active || s_bdx.frame != f) {
        // Catches a frame in which nothing below 0x60 was drawn, before its grid is replaced.
        if (s_bdx.armed) ws_bdx_evaluate();
        ws_bdx_begin(f, ws_disp_w(), ws_picture_height(), o);
    }
    if (op < 0x60) {
        if (s_bdx.armed) ws_bdx_evaluate();
        return;
    }
    // The backdrop query has side effects on counters and source range, so its place in this
    // short-circuit chain matters.
    if (op > 0x7F || !(op & 4) || psx_ws_prim_is_tagged() || psx_ws_prim_in_backdrop() ||
        ws_bg2d_host_packet())
        return;
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    static const int kSizes[4] = {0, 1, 8, 16};
    // Bits 3 and 4 select the size: 0x74 gives 8, 0x7C gives 16, and 0x64 gives 0, which means the
    // size word is used. That word is buf[3] because untextured rectangles were rejected above.
    const int size = kSizes[(op >> 3) & 3];
    const int w = size ? size : static_cast<int>(buf[3] & 0x3FF);
    const int h = size ? size : static_cast<int>((buf[3] >> 16) & 0x1FF);
    // Made relative to the left edge of the display, which is where the grid has its x 0.
    const int x = gpu_sign_extend11(buf[1]) + g_gpu.draw_offset_x - ws_disp_x();
    const int y = gpu_sign_extend11(buf[1] >> 16) + g_gpu.draw_offset_y;
    ws_bdx_mark(x, y, w, h);
}

const WsBackdropGrid* gpu_ws_backdrop_grid(void) {
    return &s_bdx;
}

void gpu_ws_backdrop_reset(void) {
    s_bdx = WsBackdropGrid{};
    std::memset(s_tags, 0, sizeof(s_tags));
    s_tags_used = false;
    // Set behind the current frame instead of to zero, since zero would equal the current frame
    // while the counter is still at 0.
    s_tag_frame = ws_frame() - kWsStampsAgo;
    s_phase = {};
    s_src = {};
}

}  // extern "C"

bool ws_backdrop_sites_any() {
    return s_sites.n > 0;
}

