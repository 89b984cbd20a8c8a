// Squeeze-mode HUD: 2D elements drawn at fixed screen positions are
// compressed by the squeeze ratio about an anchor (an edge, the centre, a
// tagged anchor or their group's anchor) so that after the presenter's
// stretch they keep their shape and stay at their edge.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/widescreen/ws_internal.h"

// Triangles, quadrilaterals and rectangles are wrapped in a Shape that points at the caller's
// coordinates, and auto_ui_transform rewrites them in place by the first rule that accepts them:
// an explicit anchor, then the prepass item of an untagged packet. These rules scale through the
// ratio xnum/xden in g_ws, mostly by ws_scale_about and ws_scaled_width. Fixed-size sprites and
// screen-tagged quadrilaterals have their own entry points with further rules. Separately,
// ws_ui_group_assign clusters item records and gives each cluster one anchor, so its members can
// be squeezed as a unit.
int32_t ws_shared_ui_copy = -1;
uint64_t ws_auto_ui_candidate_count = 0;
uint64_t ws_auto_ui_transform_count = 0;

namespace {

// Rounds to the nearest integer with ties away from zero, so offsets left and right of an anchor
// scale symmetrically: 5/2 gives 3 and -5/2 gives -3. Needs den > 0.
int64_t div_half_away(int64_t num, int64_t den) {
    const int64_t half = den / 2;
    return (num + (num >= 0 ? half : -half)) / den;
}

struct Frame {
    int32_t dx, dw, h;
};

Frame display_frame() {
    return Frame{ws_disp_x(), ws_disp_w(), ws_picture_height()};
}

int32_t side_anchor(int side, const Frame& f) {
    if (side < 0) return f.dx;
    if (side == 0) return f.dx + f.dw / 2;
    return f.dx + f.dw;
}

// 0 when proportional scaling is off.
double proportional_factor() {
    // q is the squeeze relative to 4:3 and its square root is the vertical factor; item_step uses
    // ratio times p horizontally. For 9/16, q is 0.75 and p about 0.866; for 3/4, q is 1 and the
    // result is 0.
    if (!g_ws.auto_ui_proportional || g_ws.mode == kWsNativeWide || g_ws.xden <= 0) return 0.0;
    const double q = (g_ws.xnum * 4.0 / 3.0) / g_ws.xden;
    const double p = std::sqrt(q);
    return (q < 1.0 && p < 1.0) ? p : 0.0;
}

// Moves an element from the centre of the display to the centre of its left or right half: at
// width 320, copy 0 gives -80 and copy 1 gives +80. Other values, such as the initial -1, give no
// move.
int32_t shared_copy_offset(const Frame& f) {
    if (ws_shared_ui_copy == 0) return f.dw / 4 - f.dw / 2;
    if (ws_shared_ui_copy == 1) return 3 * f.dw / 4 - f.dw / 2;
    return 0;
}

// One shape for triangles, quadrilaterals and rectangles.
struct Shape {
    // Length of xs and ys. A rectangle has n = 1 and must set both width and height, because the
    // code tests width alone before using either.
    int n;
    int* xs;
    int* ys;
    bool box;    // rectangle or axis-aligned quadrilateral (size guard)
    int* width;  // rectangles only
    int* height;
};

void bounds(const Shape& s, int* l, int* r, int* t, int* b) {
    if (s.width) {
        *l = s.xs[0];
        *r = s.xs[0] + *s.width;
        *t = s.ys[0];
        *b = s.ys[0] + *s.height;
        return;
    }
    *l = *std::min_element(s.xs, s.xs + s.n);
    *r = *std::max_element(s.xs, s.xs + s.n);
    *t = *std::min_element(s.ys, s.ys + s.n);
    *b = *std::max_element(s.ys, s.ys + s.n);
}

bool explicit_anchor_step(const Shape& s, const Frame& f) {
    int side = 0, projected = 0;
    if (!ws_explicit_hud_anchor_ex(&side, &projected)) return false;
    const int32_t a = side_anchor(side, f);
    if (projected) {
        // One shift for every vertex: the shape moves whole, and its width is deliberately not
        // scaled here.
        const int32_t shift = ws_projected_hud_shift(a);
        for (int i = 0; i < s.n; ++i) s.xs[i] += shift;
        return true;
    }
    for (int i = 0; i < s.n; ++i) s.xs[i] = ws_scale_about(s.xs[i], a);
    if (s.width) *s.width = ws_scaled_width(*s.width);
    return true;
}

bool too_big(const Shape& s, const Frame& f) {
    int l, r, t, b;
    bounds(s, &l, &r, &t, &b);
    // Full-screen covers and large panels are refused. On a 320x240 display at 0, a box over 160
    // wide and over 60 tall is too big, while a 300x20 strip passes.
    const bool whole = l <= f.dx && r >= f.dx + f.dw && t < 1 && b >= f.h;
    return whole || (r - l > f.dw / 2 && b - t > f.h / 4);
}

void item_step(const Shape& s, const WsUiItem& item, const Frame& f) {
    const double p = proportional_factor();
    if (p > 0.0) {
        const double r = static_cast<double>(g_ws.xnum) / g_ws.xden;
        auto px = [&](int x) {
            return item.anchor_x + static_cast<int>(std::lround((x - item.anchor_x) * r * p));
        };
        auto py = [&](int y) {
            return item.anchor_y + static_cast<int>(std::lround((y - item.anchor_y) * p));
        };
        if (s.width) {
            // Both edges are mapped from the old position before anything is stored, and the size
            // is their difference. Rectangles that share an edge therefore still share it after
            // rounding.
            const int l = px(s.xs[0]), rr = px(s.xs[0] + *s.width);
            const int t = py(s.ys[0]), b = py(s.ys[0] + *s.height);
            s.xs[0] = l;
            s.ys[0] = t;
            *s.width = std::max(1, rr - l);
            *s.height = std::max(1, b - t);
        } else {
            for (int i = 0; i < s.n; ++i) {
                s.xs[i] = px(s.xs[i]);
                s.ys[i] = py(s.ys[i]);
            }
        }
    } else {
        for (int i = 0; i < s.n; ++i) s.xs[i] = ws_scale_about(s.xs[i], item.anchor_x);
        if (s.width) *s.width = ws_scaled_width(*s.width);
    }
    // Added after scaling, so the quarter-width move is not itself compressed.
    const int32_t offset = shared_copy_offset(f);
    for (int i = 0; i < s.n; ++i) s.xs[i] += offset;
    ++ws_auto_ui_transform_count;
}

// Returns 1 when the shape changed.
int auto_ui_transform(const Shape& s) {
    if (!ws_squeeze_active()) return 0;
    const Frame f = display_frame();
    if (explicit_anchor_step(s, f)) return 1;
    // The order matters: an explicit anchor also applies to tagged packets, but the prepass item
    // must not, so this test sits between the two.
    if (psx_ws_prim_is_tagged()) return 0;
    if (s.box && too_big(s, f)) return 0;
    const WsUiItem* item = ws_auto_ui_item();
    if (!item) return 0;
    ++ws_auto_ui_candidate_count;
    item_step(s, *item, f);
    return 1;
}

}  // namespace

// The anchor maps to itself. With ratio 3/4, x = 20 about 320 becomes 320 - 225 = 95.
int32_t ws_scale_about(int32_t x, int32_t anchor) {
    return anchor +
           static_cast<int32_t>(div_half_away(static_cast<int64_t>(g_ws.xnum) * (x - anchor), g_ws.xden));
}

// Never returns less than 1, so a thin element does not vanish: width 1 at ratio 1/4 rounds to 0
// and is raised to 1.
int32_t ws_scaled_width(int32_t w) {
    return std::max<int32_t>(
        1, static_cast<int32_t>((static_cast<int64_t>(g_ws.xnum) * w + g_ws.xden / 2) / g_ws.xden));
}

int32_t ws_round_ratio(int32_t v) {
    return static_cast<int32_t>(div_half_away(static_cast<int64_t>(g_ws.xnum) * v, g_ws.xden));
}

// The constant difference between squeezing about x and squeezing about the centre c. With ratio
// 3/4 and width 320, an anchor at 320 gives 80 - 40 = 40, one at 0 gives -40 and the centre gives
// 0.
extern "C" int ws_projected_hud_shift(int x) {
    int32_t c = ws_disp_w() / 2;
    if (ws_wide_split_screen()) c += ws_disp_x();
    return (x - ws_round_ratio(x)) - (c - ws_round_ratio(c));
}

int32_t ws_anchor_by_thirds(int32_t x, int32_t w, int32_t dx, int32_t dw) {
    // Six times the element's centre offset, which compares it with one and two thirds of dw
    // without fractions. For dw = 320, x = 16 and w = 64 give 288 < 640, the left edge; x = 200
    // and w = 40 give 1320 > 1280, the right edge. Exact thirds count as centre.
    const int64_t c6 = 3 * (static_cast<int64_t>(w) + 2 * (static_cast<int64_t>(x) - dx));
    if (c6 < 2 * static_cast<int64_t>(dw)) return dx;
    if (c6 <= 4 * static_cast<int64_t>(dw)) return dx + dw / 2;
    return dx + dw;
}

extern "C" int ws_ui_anchor_for_bounds(int x, int w, int width) {
    return ws_anchor_by_thirds(x, w, 0, width);
}

extern "C" void ws_auto_ui_transform_part(int* xs, int* ys) {
    auto_ui_transform(Shape{3, xs, ys, false, nullptr, nullptr});
}

extern "C" void ws_auto_ui_transform_quad(int* xs, int* ys) {
    // The size guard applies only when the four vertices form an upright rectangle; other
    // quadrilaterals skip it, as triangles do.
    auto_ui_transform(Shape{4, xs, ys, ws_axis_aligned_quad(xs, ys) != 0, nullptr, nullptr});
}

extern "C" int ws_auto_ui_transform_rect(int* x, int* y, int* w, int* h) {
    return auto_ui_transform(Shape{1, x, y, true, w, h});
}

// Returns the new width, or 0 when the sprite is to stay unchanged. A tagged anchor wins, then the
// shape rules, then the screen third if hud_sprt is set.
extern "C" int ws_sprt_fixed_transform(int* x, int* y, int size, int* height) {
    if (!ws_squeeze_active()) return 0;
    int a;
    if (ws_tagged_anchor(&a)) {
        *x = ws_scale_about(*x, a);
        return ws_scaled_width(size);
    }
    // Works on copies because size is passed by value and the new width goes back as the return
    // value.
    int rx = *x, ry = *y, rw = size, rh = *height;
    if (ws_auto_ui_transform_rect(&rx, &ry, &rw, &rh)) {
        *x = rx;
        *y = ry;
        *height = rh;
        return rw;
    }
    if (!g_ws.hud_sprt) return 0;
    const Frame f = display_frame();
    *x = ws_scale_about(*x, ws_anchor_by_thirds(*x, size, f.dx, f.dw));
    return ws_scaled_width(size);
}

extern "C" void ws_screen_transform_quad(int* xs, int*) {
    WsScreenTag tag;
    if (!ws_find_screen_tag(&tag)) return;
    // An empty range has no span to interpolate over, and dividing by it below would fail, so the
    // quadrilateral is squeezed about the single anchor.
    if (tag.hi <= tag.lo) {
        for (int i = 0; i < 4; ++i) xs[i] = ws_scale_about(xs[i], tag.anchor_x);
        return;
    }
    // The range ends are squeezed about their own anchors p and q, and vertices are interpolated
    // between them. With ratio 3/4, lo = 100, hi = 200, p = 0 and q = 320, the ends land on 75 and
    // 230 and x = 150 on 153.
    const int64_t l = ws_scale_about(tag.lo, tag.p);
    const int64_t r = ws_scale_about(tag.hi, tag.q);
    for (int i = 0; i < 4; ++i)
        xs[i] = static_cast<int>(
            l + div_half_away((xs[i] - static_cast<int64_t>(tag.lo)) * (r - l), tag.hi - tag.lo));
}

// Four vertices that take exactly two x and two y values, one vertex at each
// corner, form an axis-aligned rectangle whatever their order.
extern "C" int ws_axis_aligned_quad(const int* xs, const int* ys) {
    const int xa = xs[0], ya = ys[0];
    int xb = xa, yb = ya;
    for (int i = 1; i < 4; ++i) {
        if (xs[i] != xa) xb = xs[i];
        if (ys[i] != ya) yb = ys[i];
    }
    if (xb == xa || yb == ya) return 0;
    int corners = 0;
    for (int i = 0; i < 4; ++i) {
        if ((xs[i] != xa && xs[i] != xb) || (ys[i] != ya && ys[i] != yb)) return 0;
        // Each vertex sets the bit of its corner, so 15 means all four were hit. Two vertices on
        // one corner leave a bit clear and the shape is rejected.
        corners |= 1 << ((xs[i] == xb ? 1 : 0) + (ys[i] == yb ? 2 : 0));
    }
    return corners == 15 ? 1 : 0;
}

namespace {

constexpr int kJoinGap = 24;

int find_root(int* parent, int i) {
    while (parent[i] != i) {
        // Path halving: each visited node is linked to its grandparent, which keeps later lookups
        // short.
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

void join(int* parent, int a, int b) {
    const int ra = find_root(parent, a), rb = find_root(parent, b);
    if (ra != rb) parent[rb] = ra;
}

// Word offsets in an item record; kFields is the stride. The order matches the first seven members
// of WsUiItem.
enum Field { kBand, kX, kW, kY, kH, kAnchor, kGroup, kFields };

int32_t gap(int32_t a, int32_t aw, int32_t b, int32_t bw) {
    return std::max(0, std::max(b - (a + aw), a - (b + bw)));
}

bool overlap(int32_t a, int32_t aw, int32_t b, int32_t bw) {
    return a < b + bw && b < a + aw;
}

// Neighbours in list order join more easily than items further on.
bool joins(const int32_t* a, const int32_t* b, bool adjacent) {
    const bool same_band = a[kBand] == b[kBand];
    const int32_t vgap = gap(a[kY], a[kH], b[kY], b[kH]);
    // Items that overlap in x join when at most 4 apart vertically or in the same band, whatever
    // their list distance.
    if (overlap(a[kX], a[kW], b[kX], b[kW]))
        return adjacent ? (vgap < 5 || same_band) : (vgap <= 4 || same_band);
    const int32_t hgap = gap(a[kX], a[kW], b[kX], b[kW]);
    if (hgap > kJoinGap) return false;
    // Side by side, a small vertical gap is enough only for list neighbours; other pairs need the
    // same band.
    return adjacent ? (same_band || vgap <= 4) : same_band;
}

int32_t group_anchor(int32_t lo, int32_t hi, int width, int in_place) {
    return in_place ? lo + (hi - lo) / 2 : ws_ui_anchor_for_bounds(lo, hi - lo, width);
}

}  // namespace

extern "C" void ws_ui_group_assign(int32_t* items, int count, int width, int dense, int in_place) {
    if (count <= 0 || width <= 0 || !items) return;
    auto item = [&](int i) { return items + static_cast<std::ptrdiff_t>(i) * kFields; };
    // Dense mode skips grouping: all items share the centre as anchor, so their relative layout is
    // kept.
    if (dense) {
        for (int i = 0; i < count; ++i) {
            item(i)[kAnchor] = width / 2;
            item(i)[kGroup] = i;
        }
        return;
    }
    int* work = new (std::nothrow) int[static_cast<size_t>(count) * 3];
    // Without working memory each item becomes its own group and is anchored by its own bounds.
    if (!work) {
        for (int i = 0; i < count; ++i) {
            int32_t* it = item(i);
            it[kAnchor] = in_place ? it[kX] + it[kW] / 2 : ws_ui_anchor_for_bounds(it[kX], it[kW], width);
            it[kGroup] = i;
        }
        return;
    }
    int* parent = work;
    int* lo = work + count;
    int* hi = work + 2 * count;
    for (int i = 0; i < count; ++i) parent[i] = i;
    // Tests each pair once. Joining is transitive, so a chain of close items forms one group even
    // if its ends are far apart.
    for (int i = 1; i < count; ++i) {
        const int32_t* a = item(i - 1);
        if (joins(a, item(i), true)) join(parent, i - 1, i);
        for (int j = i + 1; j < count; ++j) {
            if (joins(a, item(j), false)) join(parent, i - 1, j);
        }
    }
    for (int i = 0; i < count; ++i) {
        lo[i] = INT32_MAX;
        hi[i] = INT32_MIN;
    }
    // Extents are gathered at the roots, so this must follow all joins, and anchors need a further
    // pass once the extents are complete.
    for (int i = 0; i < count; ++i) {
        const int r = find_root(parent, i);
        lo[r] = std::min(lo[r], item(i)[kX]);
        hi[r] = std::max(hi[r], item(i)[kX] + item(i)[kW]);
    }
    for (int i = 0; i < count; ++i) {
        const int r = find_root(parent, i);
        item(i)[kAnchor] = group_anchor(lo[r], hi[r], width, in_place);
        // The group number is the index of one member: unique to the group, but not consecutive.
        item(i)[kGroup] = r;
    }
    delete[] work;
}

extern "C" void gpu_ws_auto_ui_debug(WsAutoUiDebug* d) {
    d->configured = g_ws.auto_ui_squash;
    d->in_place = g_ws.auto_ui_in_place;
    d->candidates = ws_auto_ui_candidate_count;
    d->transforms = ws_auto_ui_transform_count;
    gpu_ws_prepass_debug(&d->dense, &d->ot_rank);
}

extern "C" int gpu_ws_squeeze_about(int x, int anchor) {
    return ws_scale_about(x, anchor);
}
extern "C" int gpu_ws_squeezed_width(int w) {
    return ws_scaled_width(w);
}
// Squeeze of the rectangle paths: a ratio other than 1/1 and a widened
// scene (a native-scene predicate or a native 4:3 scene turns it off).
extern "C" int gpu_ws_rect_squeeze_on(void) {
    if (ws_ratio_is_one() || gpu_ws_native_scene_accepts()) return 0;
    return gpu_ws_present_native_43() ? 0 : 1;
}
extern "C" int gpu_ws_hud_sprt(void) {
    return g_ws.hud_sprt;
}
extern "C" int gpu_ws_anchor_by_thirds(int x, int w) {
    return ws_anchor_by_thirds(x, w, 0, ws_disp_w());
}
extern "C" int gpu_ws_screen_tag(int32_t* anchor_x, int32_t* total, int32_t* kind) {
    // Each output pointer may be null, and none is written when no tag is found.
    WsScreenTag t;
    if (!ws_find_screen_tag(&t)) return 0;
    if (anchor_x) *anchor_x = t.anchor_x;
    if (total) *total = t.total;
    if (kind) *kind = t.kind;
    return 1;
}
extern "C" int gpu_ws_tagged_anchor(int* out_x) {
    return ws_tagged_anchor(out_x);
}
extern "C" int gpu_ws_disp_x(void) {
    return ws_disp_x();
}
// Reveal-clear and screen-mask targets: the frame buffer whose wide surface
// the current draw area feeds, or -1.
extern "C" int gpu_ws_wide_target_key(void) {
    int key, local;
    return ws_choose_target(&key, &local) ? key : -1;
}
