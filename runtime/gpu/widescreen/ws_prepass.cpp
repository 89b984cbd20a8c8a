// UI prepass: before the DMA controller sends a frame's ordering table, the
// whole list is read once and the small 2D elements of its front-most rank
// (with the panels behind them and the parts they enclose) become the items
// that the automatic HUD transform scales about their group anchors. While
// the DMA walks the list, every node is checked against what the prepass
// saw; a list changed in between drops all items.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/gpu/gpu_gp0.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/widescreen/ws_internal.h"

namespace {

// Node indices are stored as uint16_t in Prepass::order, so this limit has to stay within 16 bits.
constexpr int kMaxNodes = 8192;
constexpr uint32_t kMaxSteps = 262144;
constexpr int kMaxItems = 2048;
constexpr int kMaxDropped = 8;
constexpr int kDenseItems = 32;
constexpr uint32_t kListEnd = 0xFFFFFF;
constexpr uint32_t kListEndBit = 0x800000;
// The word count is the top byte of a node header, so a buffer of 255 words holds the largest
// possible node.
constexpr int kMaxNodeWords = 255;
constexpr uint32_t kGolden = 0x9E3779B1u;
constexpr int kBandRows = 24;
// The JSON loops stop once less than this much room is left, so an array entry is written whole or
// not at all.
constexpr int kJsonDroppedRoom = 120;
constexpr int kJsonItemRoom = 220;

// The values start at 1 and index stale_why as reason - 1; a new reason needs a larger array and a
// wider range test in gpu_ws_prepass_stale_reason.
enum StaleReason { kStaleExec = 1, kStaleNoNode = 2, kStaleHeader = 3, kStaleCount = 4, kStaleHash = 5 };

// What the walk saw of one list node: the header with its link, the payload length and a hash of
// the payload. The validators compare these with memory when the node is sent.
struct Node {
    uint32_t key, header, words;
    uint64_t hash;
};

// Counters for the current list. The last two count items that were rescued, not refused, and
// not_axis counts quads that stay candidates as free-form items.
struct Rejects {
    uint64_t opcode, not_axis, degenerate, too_big, cap, rank, stale, backing_panels, enclosed_parts;
};

struct Dropped {
    int32_t x, y, w, h;
    uint16_t rank;
    uint8_t op;
};

struct Prepass {
    Node nodes[kMaxNodes];
    int node_count;
    // Node indices sorted by key for find_node. They hold only while order_gen and order_count
    // match gen and node_count.
    uint16_t order[kMaxNodes];
    uint32_t order_gen;
    int order_count;
    WsUiItem items[kMaxItems];
    int item_count;
    // Goes up whenever the lists are dropped or rebuilt, which makes the sorted order out of date.
    uint32_t gen;
    uint16_t rank;
    int32_t dense;
    Rejects rejects;
    uint64_t stale_why[5];
    uint32_t stale_addr;
    Dropped dropped[kMaxDropped];
    int dropped_count;
};

Prepass s_pp = {};

uint32_t resolve(uint32_t address) {
    return psx_mod_gpu_dma_resolve_address(address);
}

// 0xFFFFFF ends the list at once. Another link with bit 23 set ends it only if the resolved
// address still has that bit, so a link that resolves to an address without it is followed.
bool list_ends(uint32_t next) {
    if (next == kListEnd) return true;
    return (next & kListEndBit) && !(resolve(next) & kListEndBit);
}

// An item count of 0 also turns off validation and item lookup. The counters and the dropped
// samples are left alone so that they can still be read afterwards.
void clear_lists() {
    s_pp.item_count = 0;
    s_pp.node_count = 0;
    s_pp.dense = 0;
    s_pp.rank = kWsNoRank;
}

// The payload starts one word after the header, and the address of each word is resolved on its
// own. The caller's buffer must hold count words.
int read_node_words(uint32_t node, int count, uint32_t* words) {
    for (int i = 0; i < count; ++i) words[i] = ws_read_word(resolve(node + 4 + 4u * i));
    return count;
}

int32_t sx11(uint32_t v) {
    return gpu_sign_extend11(v);
}

// State carried along the list: the display box, the current drawing area, the current rank, and
// the highest rank in which a primitive was seen.
struct Walk {
    Prepass& pp;
    int32_t dx, dw, h;
    int32_t left, right;
    uint16_t rank;
    int32_t hud_rank;  // -1 none
};

// Grouping key made from the 24-row band of the element's middle and its drawing attributes. For
// an untextured polygon at top 100 with height 16 the middle is 108, the band 4, the shifted band
// 32 and the key 33. The key is never 0.
uint32_t band_key(uint8_t op, int32_t top, int32_t height, const uint32_t* w) {
    const int32_t m = top + height / 2;
    const uint32_t b = ((static_cast<uint32_t>(m) / kBandRows) << 3) & 0xFF;
    const bool rect = op >= 0x60;
    const bool textured = (op & 0x04) != 0;
    if (!rect && !textured) return m < 0 ? 1 : b + 1;
    const uint32_t family = rect ? 2 : 1;
    uint32_t t = 0;
    // A textured polygon carries its texture page beside the second vertex's texture coordinates:
    // word 4 when flat, word 5 when shaded, because shading adds a colour word.
    if (!rect) {
        const int texpage_word = (op & 0x10) ? 5 : 4;
        t = ((w[texpage_word] >> 16) << 11) & 0xFF800;
    }
    const uint32_t v = w[2] >> 16;
    const uint32_t k = (m < 0 ? 0 : b) ^ t ^ (v * kGolden);
    // The XOR gives 0 exactly when k equals family, so that case is mapped to 1.
    return k == family ? 1 : k ^ family;
}

// Bounding box of a drawing packet; false when it is no item candidate.
bool packet_box(Walk& wk, uint8_t op, const uint32_t* w, int32_t* x, int32_t* y, int32_t* bw, int32_t* bh,
                bool* free_form) {
    Rejects& rj = wk.pp.rejects;
    *free_form = false;
    // Line commands are never items.
    if (op >= 0x40 && op <= 0x5F) {
        ++rj.opcode;
        return false;
    }
    if (op >= 0x60) {
        *x = sx11(w[1]);
        *y = sx11(w[1] >> 16);
        // Bits 3 and 4 select the rectangle size, and 0 means the size is in the packet. For op
        // 0x74 the code is 2, so the box is 8 by 8.
        const int size_code = (op >> 3) & 3;
        static const int32_t kFixed[4] = {0, 1, 8, 16};
        if (size_code != 0) {
            *bw = *bh = kFixed[size_code];
            return true;
        }
        if (!(op & 0x04)) {
            // Without a texture word the size sits in word 2. Values too large are clamped, so a
            // width of 1024 becomes 1023.
            const uint32_t size = w[2];
            const uint32_t sw = size & 0xFFFF, sh = size >> 16;
            if (sw == 0 || sh == 0) {
                ++rj.degenerate;
                return false;
            }
            *bw = (sw & 0xFC00) ? 1023 : static_cast<int32_t>(sw);
            *bh = sh > 511 ? 511 : static_cast<int32_t>(sh);
            return true;
        }
        *bw = static_cast<int32_t>(w[3] & 0x3FF);
        *bh = static_cast<int32_t>((w[3] >> 16) & 0x1FF);
        // The textured size is masked to 10 and 9 bits, so a nonzero field can still end up as 0;
        // a width of 1024 does and is refused here.
        if (*bw == 0 || *bh == 0) {
            ++rj.degenerate;
            return false;
        }
        return true;
    }
    const int n = (op & 0x08) ? 4 : 3;
    // Words from one vertex to the next. Op 0x3C is a shaded textured quad with stride 3, so its
    // vertices are words 1, 4, 7 and 10; op 0x28 has stride 1 and uses words 1 to 4.
    const int stride = ((op & 0x04) ? 2 : 1) + ((op & 0x10) ? 1 : 0);
    int xs[4], ys[4];
    for (int i = 0; i < n; ++i) {
        xs[i] = sx11(w[1 + i * stride]);
        ys[i] = sx11(w[1 + i * stride] >> 16);
    }
    const int32_t l = *std::min_element(xs, xs + n), r = *std::max_element(xs, xs + n);
    const int32_t t = *std::min_element(ys, ys + n), b = *std::max_element(ys, ys + n);
    *x = l;
    *y = t;
    *bw = r - l;
    *bh = b - t;
    // Triangles and slanted quads still return a box, but as free-form items they survive only if
    // keep_enclosed_parts finds them inside kept elements.
    if (n == 3) {
        *free_form = true;
    } else if (!ws_axis_aligned_quad(xs, ys)) {
        ++rj.not_axis;
        *free_form = true;
    }
    return true;
}

void add_candidate(Walk& wk, uint32_t address, uint8_t op, const uint32_t* w, int count) {
    int32_t x, y, bw, bh;
    bool free_form;
    if (!packet_box(wk, op, w, &x, &y, &bw, &bh, &free_form)) return;
    // With a display 320 wide the tolerance is 5 pixels: a box starting at 5 or less and ending at
    // 315 or more spans the screen and is treated as scenery, not as an element.
    const bool edge_to_edge = x <= wk.dx + wk.dw / 64 && x + bw >= wk.dx + wk.dw - wk.dw / 64;
    if (edge_to_edge || (bw > wk.dw / 2 && bh > wk.h / 4)) {
        ++wk.pp.rejects.too_big;
        return;
    }
    // A full item table loses only the extra candidates; the walk itself goes on, unlike with a
    // full node table.
    if (wk.pp.item_count >= kMaxItems) {
        ++wk.pp.rejects.cap;
        return;
    }
    WsUiItem& it = wk.pp.items[wk.pp.item_count++];
    it = WsUiItem{};
    it.band = band_key(op, y, bh, w);
    // x is stored relative to the display's left edge while y stays as drawn. assign_groups adds
    // dx back when it sets the anchor.
    it.x = x - wk.dx;
    it.w = bw;
    it.y = it.y_copy = y;
    it.h = it.h_copy = bh;
    // The key belongs to the packet, not to its node, since one node may hold several packets.
    // ws_auto_ui_item looks it up when the packet is executed.
    it.key = psx_gpu_packet_key(address);
    it.rank = wk.rank;
    it.op = op;
    // The area's right edge is inclusive: 0 to 319 gives 320 columns, which covers a 320-wide
    // display.
    it.full_width_area = (wk.right - wk.left + 1 >= wk.dw) ? 1 : 0;
    it.free_form = free_form ? 1 : 0;
    it.words = static_cast<uint32_t>(count);
    it.hash = ws_word_hash(w, count);
}

// Splits a node's payload into commands, tracks the drawing area and offers each primitive as a
// candidate.
void decode_node(Walk& wk, uint32_t node, const uint32_t* words, int count) {
    int p = 0;
    while (p < count) {
        const uint8_t op = static_cast<uint8_t>(words[p] >> 24);
        const int n = gpu_gp0_command_word_count(op);
        // The rest of the node is skipped when a command has no known length, runs past the node,
        // or is an image upload, whose pixel data must not be read as commands.
        if (n <= 0 || p + n > count || (op >= 0xA0 && op <= 0xBF)) return;
        // The drawing-area commands hold their left and right column in the low 10 bits. They
        // apply to the primitives after them, also in later nodes.
        if (op == 0xE3) wk.left = static_cast<int32_t>(words[p] & 0x3FF);
        if (op == 0xE4) wk.right = static_cast<int32_t>(words[p] & 0x3FF);
        // Primitives ahead of the first empty node have no rank and are ignored.
        if (op >= 0x20 && op <= 0x7F && wk.rank != kWsNoRank) {
            // The rank is raised even if the candidate is then refused, so the front-most rank can
            // turn out to have no items.
            wk.hud_rank = std::max<int32_t>(wk.hud_rank, wk.rank);
            add_candidate(wk, node + 4 + 4u * p, op, words + p, n);
        }
        p += n;
    }
}

// Walks the list; false when it had to be abandoned.
bool walk_list(Walk& wk, uint32_t start) {
    uint32_t addr = resolve(start & 0xFFFFFF);
    uint32_t words[kMaxNodeWords];
    for (uint32_t steps = 0;; ++steps) {
        if (steps >= kMaxSteps) return false;
        // Every step stores a node, so a list that loops back on itself also ends here and is
        // abandoned.
        if (wk.pp.node_count >= kMaxNodes) {
            ++wk.pp.rejects.cap;
            return false;
        }
        const uint32_t header = ws_read_word(addr);
        const int count = static_cast<int>(header >> 24);
        read_node_words(addr, count, words);
        // Empty nodes are recorded too, because the validators look up every node that is sent and
        // treat an unknown one as a change.
        wk.pp.nodes[wk.pp.node_count++] =
            Node{psx_gpu_packet_key(addr), header, static_cast<uint32_t>(count), ws_word_hash(words, count)};
        // An empty node opens the next rank, the first one being 0. gpu_set_gp0_linked_list_node
        // counts the same way during execution, and the two must stay in step.
        if (count == 0)
            wk.rank = wk.rank == kWsNoRank ? 0 : static_cast<uint16_t>(wk.rank + 1);
        else
            decode_node(wk, addr, words, count);
        const uint32_t next = header & kListEnd;
        if (list_ends(next)) return true;
        addr = resolve(next);
    }
}

bool contains(const WsUiItem& outer, const WsUiItem& inner) {
    return inner.x >= outer.x && inner.x + inner.w <= outer.x + outer.w && inner.y >= outer.y &&
           inner.y + inner.h <= outer.y + outer.h;
}

// Boxes that only touch do not overlap: 0 to 10 and 10 to 20 gives false.
bool overlaps_x(const WsUiItem& a, const WsUiItem& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w;
}

// Free rows between two boxes, 0 if they touch or overlap. A box from 10 to 18 and one starting at
// 21 are 3 apart.
int32_t vgap(const WsUiItem& a, const WsUiItem& b) {
    return std::max(0, std::max(b.y - (a.y + a.h), a.y - (b.y + b.h)));
}

bool untextured_panel(uint8_t op) {
    return (op >= 0x28 && op <= 0x2B) || (op >= 0x38 && op <= 0x3B) || (op >= 0x60 && op <= 0x63);
}

// Keeps items of the rank just behind that belong to a kept item. A newly kept panel can bring in
// further ones, so the scan repeats until a pass adds nothing; each repeat follows at least one
// new flag, so it ends.
void keep_backing_panels(Walk& wk, bool* keep, int prev_rank) {
    Prepass& pp = wk.pp;
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 0; i < pp.item_count; ++i) {
            const WsUiItem& c = pp.items[i];
            if (keep[i] || c.free_form || c.rank != prev_rank) continue;
            // On a 320 by 240 picture this means at most 80 by 60.
            const bool small = c.w <= wk.dw / 4 && c.h <= wk.h / 4;
            for (int k = 0; k < pp.item_count; ++k) {
                if (!keep[k]) continue;
                const WsUiItem& kept = pp.items[k];
                // An untextured panel must enclose a kept item. A small item of any kind only has
                // to share columns with one and lie at most 4 rows away.
                if ((untextured_panel(c.op) && contains(c, kept)) ||
                    (small && overlaps_x(c, kept) && vgap(c, kept) < 5)) {
                    keep[i] = true;
                    ++pp.rejects.backing_panels;
                    changed = true;
                    break;
                }
            }
        }
    }
}

// Keeps a free-form item if it lies within the joint box of the kept rectangular items it
// overlaps. With neighbours spanning 0 to 20 and 20 to 40, a triangle from 15 to 25 passes
// although neither contains it, provided the rows fit too.
void keep_enclosed_parts(Prepass& pp, bool* keep, int hud_rank) {
    for (int i = 0; i < pp.item_count; ++i) {
        const WsUiItem& c = pp.items[i];
        if (keep[i] || !c.free_form || c.rank != hud_rank) continue;
        int32_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
        for (int k = 0; k < pp.item_count; ++k) {
            const WsUiItem& o = pp.items[k];
            // Free-form items never serve as enclosure, so the outcome does not depend on the
            // order of the items.
            if (!keep[k] || o.free_form) continue;
            if (!(overlaps_x(c, o) && c.y < o.y + o.h && o.y < c.y + c.h)) continue;
            l = std::min(l, o.x);
            t = std::min(t, o.y);
            r = std::max(r, o.x + o.w);
            b = std::max(b, o.y + o.h);
        }
        // With no overlapping item the limits keep their extreme start values and the test fails.
        if (l <= c.x && t <= c.y && c.x + c.w <= r && c.y + c.h <= b) {
            keep[i] = true;
            ++pp.rejects.enclosed_parts;
        }
    }
}

// Compacts the items in place; out never passes i, so nothing unread is overwritten. The keep
// flags refer to the old positions and are useless afterwards.
void drop_unkept(Prepass& pp, const bool* keep) {
    int out = 0;
    for (int i = 0; i < pp.item_count; ++i) {
        if (keep[i]) {
            pp.items[out++] = pp.items[i];
            continue;
        }
        ++pp.rejects.rank;
        if (pp.dropped_count < kMaxDropped) {
            const WsUiItem& it = pp.items[i];
            pp.dropped[pp.dropped_count++] = Dropped{it.x, it.y, it.w, it.h, it.rank, it.op};
        }
    }
    pp.item_count = out;
}

void select_rank(Walk& wk) {
    Prepass& pp = wk.pp;
    if (wk.hud_rank < 0) {
        pp.rejects.rank += static_cast<uint64_t>(pp.item_count);
        pp.item_count = 0;
        return;
    }
    pp.rank = static_cast<uint16_t>(wk.hud_rank);
    // Nearest lower rank with a rectangular candidate. With such items in ranks 3, 5 and 9 and a
    // front rank of 9, panels are sought in rank 5 only.
    int prev = -1;
    for (int i = 0; i < pp.item_count; ++i) {
        const WsUiItem& it = pp.items[i];
        if (!it.free_form && it.rank < wk.hud_rank) prev = std::max<int>(prev, it.rank);
    }
    static bool keep[kMaxItems];
    for (int i = 0; i < pp.item_count; ++i)
        keep[i] = !pp.items[i].free_form && pp.items[i].rank == wk.hud_rank;
    // Panels come first because a kept panel can then enclose free-form parts.
    if (prev >= 0) keep_backing_panels(wk, keep, prev);
    keep_enclosed_parts(pp, keep, wk.hud_rank);
    drop_unkept(pp, keep);
}

bool split_dense_rule() {
    const WsGate& g = g_ws.local_viewport_gate;
    if (g.addr == 0 || g.count == 0) return false;
    return !ws_gate_passes(g);
}

// Below 32 items the layout is never dense. From there on it is, except in the GTE game mode or in
// a recent native split view, where the viewport gate decides.
int32_t dense_decision(int count) {
    if (count < kDenseItems) return 0;
    if (g_ws.gte_game_mode) return 0;
    if (g_ws.local_viewport_cfg && g_ws.local_viewport_native && ws_split_recent())
        return split_dense_rule() ? 1 : 0;
    return 1;
}

void assign_groups(Walk& wk) {
    Prepass& pp = wk.pp;
    // Seven integers per item: five inputs (key, x, width, y, height), then the two results,
    // anchor and group.
    static int32_t packed[kMaxItems * 7];
    for (int i = 0; i < pp.item_count; ++i) {
        const WsUiItem& it = pp.items[i];
        int32_t* p = packed + i * 7;
        p[0] = static_cast<int32_t>(it.band);
        p[1] = it.x;
        p[2] = it.w;
        p[3] = it.y;
        p[4] = it.h;
        p[5] = p[6] = 0;
    }
    ws_ui_group_assign(packed, pp.item_count, wk.dw, pp.dense, g_ws.auto_ui_in_place);
    static int32_t top[kMaxItems], bottom[kMaxItems];
    for (int i = 0; i < pp.item_count; ++i) {
        top[i] = INT32_MAX;
        bottom[i] = INT32_MIN;
    }
    for (int i = 0; i < pp.item_count; ++i) {
        WsUiItem& it = pp.items[i];
        // The anchor comes back relative to the display, so dx is added. The group is used as an
        // index into top and bottom and must therefore be a valid item index.
        it.anchor_x = wk.dx + packed[i * 7 + 5];
        it.group = packed[i * 7 + 6];
        top[it.group] = std::min(top[it.group], it.y);
        bottom[it.group] = std::max(bottom[it.group], it.y + it.h);
    }
    for (int i = 0; i < pp.item_count; ++i) {
        WsUiItem& it = pp.items[i];
        const int32_t t = top[it.group], b = bottom[it.group];
        // A group is held at its outer edge. On a 240-row picture a group from 200 to 230 has its
        // middle at 215, in the lower half, so it is anchored at 230.
        it.anchor_y = (t + b) / 2 < wk.h / 2 ? t : b;
    }
}

// Marks small groups that straddle the centre of a split picture as shared. The mode tests match
// those in gpu_ws_shared_ui_copy_wanted.
void mark_shared(Walk& wk) {
    Prepass& pp = wk.pp;
    if (!g_ws.local_viewport_cfg || g_ws.mode == kWsNativeWide || !ws_split_recent() ||
        !ws_gate_passes(g_ws.local_viewport_gate))
        return;
    const int32_t centre = wk.dw / 2;
    for (int i = 0; i < pp.item_count; ++i) {
        const int g = pp.items[i].group;
        if (g != i && pp.items[g].group == g) continue;  // handle each group at its representative
        int32_t l = INT32_MAX, r = INT32_MIN, t = INT32_MAX, b = INT32_MIN;
        bool full = true;
        for (int k = 0; k < pp.item_count; ++k) {
            const WsUiItem& it = pp.items[k];
            if (it.group != g) continue;
            l = std::min(l, it.x);
            r = std::max(r, it.x + it.w);
            t = std::min(t, it.y);
            b = std::max(b, it.y + it.h);
            full = full && it.full_width_area;
        }
        // The whole group must cross the centre, fit in half the width and a quarter of the
        // height, and have been drawn with a full-width area. On a 320-wide display, 100 to 220
        // passes the width tests.
        if (!(l < centre && centre < r) || r - l > wk.dw / 2 || b - t > wk.h / 4 || !full) continue;
        for (int k = 0; k < pp.item_count; ++k) {
            if (pp.items[k].group != g) continue;
            pp.items[k].shared = 1;
            // Replaces the anchor from assign_groups with the display centre, so this step has to
            // run after it.
            pp.items[k].anchor_x = wk.dx + wk.dw / 2;
        }
    }
}

// Drops all items after a mismatch, not just the changed one, since ranks and groups were worked
// out from the whole list. Later checks then return at once until the next prepass.
void invalidate(int reason, uint32_t key) {
    ++s_pp.gen;
    ++s_pp.stale_why[reason - 1];
    ++s_pp.rejects.stale;
    s_pp.stale_addr = key;
    clear_lists();
}

void build_order() {
    for (int i = 0; i < s_pp.node_count; ++i) s_pp.order[i] = static_cast<uint16_t>(i);
    // Equal keys are ordered by index, so the lower_bound in find_node lands on the node seen
    // first.
    std::sort(s_pp.order, s_pp.order + s_pp.node_count, [](uint16_t a, uint16_t b) {
        const uint32_t ka = s_pp.nodes[a].key, kb = s_pp.nodes[b].key;
        return ka != kb ? ka < kb : a < b;
    });
    s_pp.order_gen = s_pp.gen;
    s_pp.order_count = s_pp.node_count;
}

const Node* find_node(uint32_t key) {
    // Sorting waits for the first lookup, so a list that leaves no items is never sorted.
    if (s_pp.order_gen != s_pp.gen || s_pp.order_count != s_pp.node_count) build_order();
    uint16_t* end = s_pp.order + s_pp.node_count;
    uint16_t* it =
        std::lower_bound(s_pp.order, end, key, [](uint16_t n, uint32_t k) { return s_pp.nodes[n].key < k; });
    return (it != end && s_pp.nodes[*it].key == key) ? &s_pp.nodes[*it] : nullptr;
}

}  // namespace

static Prepass* s_pass_copy = nullptr;
static uint16_t s_pass_rank = kWsNoRank;

// There is one slot, so a second save replaces the first. The copy is allocated once and reused;
// if that fails, only the rank is saved.
void ws_prepass_pass_save() {
    if (!s_pass_copy) s_pass_copy = new (std::nothrow) Prepass;
    if (s_pass_copy) *s_pass_copy = s_pp;
    s_pass_rank = g_gpu.gp0_ot_rank;
}

void ws_prepass_pass_restore() {
    // The generation and the sorted order come back together with the nodes, so they still agree.
    if (s_pass_copy) s_pp = *s_pass_copy;
    g_gpu.gp0_ot_rank = s_pass_rank;
}

void ws_prepass_reset_state() {
    s_pp.item_count = 0;
    s_pp.node_count = 0;
    s_pp.dense = 0;
    ws_auto_ui_candidate_count = 0;
    ws_auto_ui_transform_count = 0;
    ++s_pp.gen;
    s_pp.rank = kWsNoRank;
}

extern "C" void gpu_ws_prepass_linked_list(uint32_t start) {
    // The old lists go before the early return below, so items of an earlier list cannot act on
    // this one. The stale_why totals are not reset.
    ++s_pp.gen;
    clear_lists();
    s_pp.rejects = Rejects{};
    s_pp.dropped_count = 0;
    if (!g_ws.auto_ui_squash || ws_ratio_is_one() || !ws_scene_widened()) return;
    Walk wk{
        s_pp,      ws_disp_x(), ws_disp_w(), ws_picture_height(), g_gpu.draw_area_left, g_gpu.draw_area_right,
        kWsNoRank, -1};
    // A partial walk cannot tell which rank is front-most, so everything collected so far is
    // discarded.
    if (!walk_list(wk, start)) {
        ++s_pp.gen;
        clear_lists();
        return;
    }
    // The order matters: the dense decision needs the final item count, grouping uses that
    // decision, and mark_shared needs the groups.
    select_rank(wk);
    s_pp.dense = dense_decision(s_pp.item_count);
    if (s_pp.item_count == 0) return;
    assign_groups(wk);
    mark_shared(wk);
}

// Points at the live count, so other code can test for items without a call.
extern "C" const int* const gpu_ws_prepass_items = &s_pp.item_count;

extern "C" void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header) {
    if (s_pp.item_count == 0) return;
    const uint32_t key = psx_gpu_packet_key(address);
    const Node* n = find_node(key);
    if (!n) return invalidate(kStaleNoNode, key);
    // The header holds both the link and the word count, so a relinked node is noticed even when
    // its payload is the same.
    if (n->header != header) invalidate(kStaleHeader, key);
}

namespace {
[[gnu::noinline]] void validate_node(uint32_t address, uint32_t count) {
    const uint32_t key = psx_gpu_packet_key(address);
    const Node* n = find_node(key);
    if (!n) return invalidate(kStaleNoNode, key);
    // The length is compared before any payload is read; a count that passes is at most 255, so it
    // fits the buffer.
    if (n->words != count) return invalidate(kStaleCount, key);
    uint32_t words[kMaxNodeWords];
    const int c = read_node_words(address, static_cast<int>(std::min<uint32_t>(count, kMaxNodeWords)), words);
    if (ws_word_hash(words, c) != n->hash) invalidate(kStaleHash, key);
}
}  // namespace

// Called for every node a walk sends: without a prepass there is nothing to
// check, and no frame is made for it.
extern "C" void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t count) {
    if (s_pp.item_count != 0) validate_node(address, count);
}

extern "C" void gpu_ws_begin_linked_list(void) {
    g_gpu.gp0_ot_rank = kWsNoRank;
}
extern "C" void gpu_ws_end_linked_list(void) {
    g_gpu.gp0_ot_rank = kWsNoRank;
}
// Only empty nodes move the rank, mirroring walk_list.
extern "C" void gpu_set_gp0_linked_list_node(uint32_t, uint32_t count) {
    if (count != 0) return;
    g_gpu.gp0_ot_rank = g_gpu.gp0_ot_rank == kWsNoRank ? 0 : static_cast<uint16_t>(g_gpu.gp0_ot_rank + 1);
}
extern "C" void gpu_ws_restore_linked_list_rank(int32_t rank) {
    g_gpu.gp0_ot_rank = static_cast<uint16_t>(rank);
}

// Finds the item for the command being executed, or null. The pointer refers to the live table, so
// use it before the next prepass or invalidation.
const WsUiItem* ws_auto_ui_item() {
    if (s_pp.item_count == 0 || ws_source() == kNoSourceAddr) return nullptr;
    const uint32_t key = ws_command_key();
    for (int i = 0; i < s_pp.item_count; ++i) {
        const WsUiItem& it = s_pp.items[i];
        if (it.key != key) continue;
        // The packet was rewritten after the prepass read it, so its box and group no longer hold
        // and all items are dropped.
        if (it.words != static_cast<uint32_t>(ws_exec_word_count()) || it.hash != ws_exec_hash()) {
            invalidate(kStaleExec, key);
            return nullptr;
        }
        return &it;
    }
    return nullptr;
}

// The cheap mode tests come before the item lookup, which hashes the command and may drop the
// whole prepass.
extern "C" int gpu_ws_shared_ui_copy_wanted(uint32_t op) {
    const bool quad = (op >= 0x28 && op <= 0x2F) || (op >= 0x38 && op <= 0x3F);
    const bool rect = op >= 0x60 && op <= 0x7F;
    if ((!quad && !rect) || s_pp.item_count == 0) return 0;
    if (!g_ws.local_viewport_cfg || g_ws.mode == kWsNativeWide || !ws_split_recent()) return 0;
    if (!ws_gate_passes(g_ws.local_viewport_gate) || psx_ws_prim_is_tagged()) return 0;
    const WsUiItem* it = ws_auto_ui_item();
    return (it && it->shared) ? 1 : 0;
}

extern "C" void gpu_ws_set_shared_ui_copy(int copy) {
    ws_shared_ui_copy = copy;
}

extern "C" void gpu_ws_prepass_debug(int32_t* dense, int32_t* ot_rank) {
    if (dense) *dense = s_pp.dense;
    // -1 stands for no rank.
    if (ot_rank) *ot_rank = s_pp.rank == kWsNoRank ? -1 : s_pp.rank;
}

extern "C" int gpu_ws_prepass_item_count(void) {
    return s_pp.item_count;
}

// An unknown or null name gives 0, the same as a counter that never went up.
extern "C" uint64_t gpu_ws_prepass_reject(const char* name) {
    const Rejects& r = s_pp.rejects;
    const struct {
        const char* name;
        uint64_t value;
    } table[] = {{"opcode", r.opcode},
                 {"not_axis", r.not_axis},
                 {"degenerate", r.degenerate},
                 {"too_big", r.too_big},
                 {"cap", r.cap},
                 {"rank", r.rank},
                 {"stale", r.stale},
                 {"backing_panels", r.backing_panels},
                 {"enclosed_parts", r.enclosed_parts}};
    for (const auto& e : table) {
        if (name && std::strcmp(name, e.name) == 0) return e.value;
    }
    return 0;
}

extern "C" uint64_t gpu_ws_prepass_stale_reason(int reason) {
    return (reason >= 1 && reason <= 5) ? s_pp.stale_why[reason - 1] : 0;
}

namespace {

// Appends formatted text while room is left; the text stays terminated and
// never runs past size - 1.
struct Out {
    char* buf;
    size_t size, used;
    void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        // Testing size first keeps size - 1 from wrapping round to a huge value.
        if (size == 0 || used >= size - 1) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + used, size - used, fmt, ap);
        va_end(ap);
        if (n < 0) return;
        // vsnprintf returns the length the full text would have had. With size 100, used 90 and 30
        // characters wanted, used stops at 99, the terminator's place.
        used = std::min(size - 1, used + static_cast<size_t>(n));
    }
    size_t room() const { return size > used ? size - used : 0; }
};

}  // namespace

// Writes the members without enclosing braces, which the caller has to add. The result is the text
// length without the terminator.
extern "C" int psx_ws_ui_groups_json(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    Out o{buffer, static_cast<size_t>(size), 0};
    buffer[0] = '\0';
    const Rejects& r = s_pp.rejects;
    o.put("\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":24,",
          ws_squeeze_active() ? 1 : 0, g_ws.auto_ui_squash, s_pp.dense,
          s_pp.rank == kWsNoRank ? -1 : s_pp.rank, ws_disp_x(), ws_disp_w());
    o.put(
        "\"rejected\":{\"opcode\":%llu,\"not_axis\":%llu,\"degenerate\":%llu,\"too_big\":%llu,\"cap\":%llu,"
        "\"rank\":%llu,\"stale\":%llu,",
        (unsigned long long)r.opcode, (unsigned long long)r.not_axis, (unsigned long long)r.degenerate,
        (unsigned long long)r.too_big, (unsigned long long)r.cap, (unsigned long long)r.rank,
        (unsigned long long)r.stale);
    o.put(
        "\"stale_why\":[%llu,%llu,%llu,%llu,%llu],\"stale_addr\":%u,\"backing_panels\":%llu,"
        "\"enclosed_parts\":%llu},\"n\":%d,",
        (unsigned long long)s_pp.stale_why[0], (unsigned long long)s_pp.stale_why[1],
        (unsigned long long)s_pp.stale_why[2], (unsigned long long)s_pp.stale_why[3],
        (unsigned long long)s_pp.stale_why[4], s_pp.stale_addr, (unsigned long long)r.backing_panels,
        (unsigned long long)r.enclosed_parts, s_pp.item_count);
    o.put("\"rank_dropped\":[");
    // The array may stop early in a small buffer, leaving room for the closing text.
    for (int i = 0; i < s_pp.dropped_count && o.room() >= kJsonDroppedRoom; ++i) {
        const Dropped& d = s_pp.dropped[i];
        o.put("%s{\"op\":%u,\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "", d.op, d.rank,
              d.x, d.w, d.y, d.h);
    }
    o.put("],\"items\":[");
    for (int i = 0; i < s_pp.item_count && o.room() >= kJsonItemRoom; ++i) {
        const WsUiItem& it = s_pp.items[i];
        const int32_t m = it.y + it.h / 2;
        const int band = m < 0 ? 0 : (m / kBandRows) & 31;
        // "key" is the grouping key and "src" the packet key. "x" is relative to the display,
        // while "anchor" includes its left edge.
        o.put(
            "%s{\"i\":%d,\"op\":%u,\"key\":%u,\"root\":%d,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,\"band\":%d,"
            "\"family\":%d,\"anchor\":%d,\"src\":%u}",
            i ? "," : "", i, it.op, it.band, it.group, it.x, it.w, it.y, it.h, band, it.op >= 0x60 ? 2 : 1,
            it.anchor_x, it.key);
    }
    o.put("]");
    return static_cast<int>(o.used);
}
