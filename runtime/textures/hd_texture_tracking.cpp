// Upload tracking of a numeric-PNG pack: every CPU upload is remembered with
// the VRAM pieces (fragments) that still hold its words, later uploads and
// invalidations cut older ones, and a textured draw is matched to the one
// tracked upload that covers everything it samples. A 32 x 16 grid of
// 32 x 32-word cells keeps the candidate search local.
#include <algorithm>
#include <cstdio>

#include "runtime/textures/hd_texture_pack.h"

namespace {

constexpr uint32_t kVramW = 1024, kVramH = 512;
// 32 columns of 32 words span the 1024-word width and 16 rows the 512 lines, giving 512 cells
// numbered row by row.
constexpr uint32_t kCellSize = 32, kCellColumns = 32, kCellRows = 16;
// Clut value under which an entry serves any palette; entry_for falls back to it for modes 0 and
// 1.
constexpr uint32_t kIndexClut = 0xFFFFFFFFu;
constexpr uint64_t kVramWords = uint64_t{kVramW} * kVramH;

// Edges are half-open, so rectangles that merely touch do not overlap.
bool overlaps(const HdRect& a, const HdRect& b) {
    return !(a.x >= b.x + b.w || b.x >= a.x + a.w || a.y >= b.y + b.h || b.y >= a.y + a.h);
}

HdRect rect_of(const HdFragment& f) {
    return HdRect{f.x, f.y, f.w, f.h};
}

HdRect union_rect(const HdRect& a, const HdRect& b) {
    // An empty a is the start value of a running union, so b replaces it; otherwise the box would
    // always stretch to the origin.
    if (a.w == 0 || a.h == 0) return b;
    const uint32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const uint32_t x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return HdRect{x0, y0, x1 - x0, y1 - y0};
}

HdRect fragments_bounds(const std::vector<HdFragment>& fragments) {
    HdRect r;
    for (const HdFragment& f : fragments) r = union_rect(r, rect_of(f));
    return r;
}

std::vector<HdRect> physical_rects(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::vector<HdRect> rects;
    for (const HdFragment& f : hd_physical_fragments(x, y, w, h)) rects.push_back(rect_of(f));
    return rects;
}

// The pieces of f left after cutting r out: above, below, left, right.
void subtract_fragment(const HdFragment& f, const HdRect& r, std::vector<HdFragment>& out) {
    if (!overlaps(rect_of(f), r)) {
        out.push_back(f);
        return;
    }
    // The clipped cut band. Above and below take the full width, left and right only this band, so
    // the pieces stay disjoint. Cutting {4,4,2,2} from {0,0,10,10} leaves {0,0,10,4}, {0,6,10,4},
    // {0,4,4,2} and {6,4,4,2}: 96 of 100 words. Each piece's source origin moves by as much as its
    // corner, so it still names the right words of the upload.
    const uint32_t top = std::max(f.y, r.y), bottom = std::min(f.y + f.h, r.y + r.h);
    const uint32_t left = std::max(f.x, r.x), right = std::min(f.x + f.w, r.x + r.w);
    if (f.y < top && f.w > 0) out.push_back({f.x, f.y, f.w, top - f.y, f.src_x, f.src_y});
    if (bottom < f.y + f.h && f.w > 0)
        out.push_back({f.x, bottom, f.w, f.y + f.h - bottom, f.src_x, f.src_y + bottom - f.y});
    if (f.x < left && top < bottom)
        out.push_back({f.x, top, left - f.x, bottom - top, f.src_x, f.src_y + top - f.y});
    if (right < f.x + f.w && top < bottom)
        out.push_back({right, top, f.x + f.w - right, bottom - top, f.src_x + right - f.x, f.src_y + top - f.y});
}

// Visits the cells r touches, clipped to the grid. It does not wrap, so rectangles that cross a
// VRAM edge must be split by hd_physical_fragments first.
template <typename Visit>
void for_each_cell(const HdRect& r, Visit&& visit) {
    if (r.w == 0 || r.h == 0 || r.x >= kVramW || r.y >= kVramH) return;
    // The -1 picks the last word inside r: x 0, w 32 stays in column 0, while x 30, w 4 reaches
    // column 1.
    const uint32_t row_end = std::min(kCellRows - 1, (r.y + r.h - 1) / kCellSize);
    const uint32_t col_end = std::min(kCellColumns - 1, (r.x + r.w - 1) / kCellSize);
    for (uint32_t row = r.y / kCellSize; row <= row_end; ++row) {
        for (uint32_t col = r.x / kCellSize; col <= col_end; ++col) visit(static_cast<uint16_t>(col + kCellColumns * row));
    }
}

using UploadIt = std::list<HdUpload>::iterator;

// Registers an upload under each cell of its bounds and notes those cells in the upload itself.
// index_cells must be empty on entry, or old cells would be listed twice.
void upload_index_add(HdTexturePack& pack, UploadIt it) {
    HdUpload& u = *it;
    if (u.fragments.empty() || u.bounds.w == 0 || u.bounds.h == 0) return;
    pack.upload_by_serial[u.serial] = it;
    for_each_cell(u.bounds, [&](uint16_t cell) {
        pack.cells[cell].push_back(u.serial);
        u.index_cells.push_back(cell);
    });
}

void upload_index_remove(HdTexturePack& pack, HdUpload& u) {
    // Walks the recorded cells rather than the bounds, so removal works even after the fragments
    // or bounds have changed.
    for (uint16_t cell : u.index_cells) {
        std::vector<uint64_t>& list = pack.cells[cell];
        list.erase(std::remove(list.begin(), list.end(), u.serial), list.end());
    }
    u.index_cells.clear();
    pack.upload_by_serial.erase(u.serial);
}

// Gives candidates only: a shared cell does not prove an overlap, so callers still test the
// rectangles. The result is a copy, which lets invalidation alter the index while looping over it.
std::vector<uint64_t> upload_index_collect(const HdTexturePack& pack, const std::vector<HdRect>& rects) {
    std::vector<uint64_t> serials;
    for (const HdRect& r : rects) {
        for_each_cell(r, [&](uint16_t cell) {
            const std::vector<uint64_t>& list = pack.cells[cell];
            serials.insert(serials.end(), list.begin(), list.end());
        });
    }
    // An upload spanning several cells is collected several times. Without removing repeats,
    // matching would meet the same upload twice and report it as ambiguous.
    std::sort(serials.begin(), serials.end());
    serials.erase(std::unique(serials.begin(), serials.end()), serials.end());
    return serials;
}

// Leaves index_cells in the uploads alone; whoever keeps the uploads has to clear those, as the
// rebuild does.
void upload_index_clear(HdTexturePack& pack) {
    for (std::vector<uint64_t>& list : pack.cells) list.clear();
    pack.upload_by_serial.clear();
}

// Cuts r out of one upload; its registration follows its new bounds.
void cut_upload(HdTexturePack& pack, UploadIt it, const HdRect& r) {
    HdUpload& u = *it;
    std::vector<HdFragment> kept;
    // A hole inside one fragment turns it into four pieces, three more than before.
    kept.reserve(u.fragments.size() + 3);
    for (const HdFragment& f : u.fragments) subtract_fragment(f, r, kept);
    u.fragments = std::move(kept);
    upload_index_remove(pack, u);
    // The emptied upload is now out of the index but still in the list; erasing it is left to the
    // caller, who holds the iterator.
    if (u.fragments.empty()) {
        u.bounds = HdRect{};
        return;
    }
    u.bounds = fragments_bounds(u.fragments);
    upload_index_add(pack, it);
}

bool covers(const HdUpload& u, const HdRect& r) {
    // Starts with r as the uncovered rest and cuts each fragment out of it. r is covered once
    // nothing remains, so several fragments of one upload may cover it together.
    std::vector<HdFragment> rest{HdFragment{r.x, r.y, r.w, r.h, 0, 0}}, next;
    for (const HdFragment& f : u.fragments) {
        next.clear();
        for (const HdFragment& piece : rest) subtract_fragment(piece, rect_of(f), next);
        rest.swap(next);
        if (rest.empty()) return true;
    }
    return false;
}

const EntryRecord* entry_for(const HdTexturePack& pack, uint32_t key, uint32_t clut, uint32_t depth) {
    // Entries are keyed by texture key in the high 32 bits and clut in the low 32. An exact
    // palette wins over the palette-independent entry, and mode 2 has no such fallback.
    auto it = pack.entries.find(uint64_t{key} << 32 | clut);
    if (it == pack.entries.end() && depth <= 1) it = pack.entries.find(uint64_t{key} << 32 | kIndexClut);
    return it == pack.entries.end() ? nullptr : &it->second;
}

// Turns the inclusive u and v ranges into VRAM rectangles, where t is the number of texels per
// word (4, 2 or 1).
std::vector<HdRect> sampled_rects(const HdTextureDrawQuery& q, uint32_t t) {
    struct Range {
        uint32_t first, last;
    };
    auto ranges = [](uint8_t lo, uint8_t hi) {
        std::vector<Range> r;
        // A maximum below the minimum means the coordinate wraps at 256: u 240 to 15 becomes
        // 240..255 and 0..15, which at t = 4 are words 60..63 and 0..3 of the page.
        if (hi < lo) {
            r.push_back({lo, 255});
            r.push_back({0, hi});
        } else {
            r.push_back({lo, hi});
        }
        return r;
    };
    std::vector<HdRect> rects;
    for (const Range& v : ranges(q.v_min, q.v_max)) {
        for (const Range& u : ranges(q.u_min, q.u_max)) {
            // The page itself may run over the right edge: page_x 960 with 256 words gives 64
            // words at 960 and 192 at 0.
            for (const HdRect& r : physical_rects(q.page_x + u.first / t, q.page_y + v.first,
                                                  u.last / t - u.first / t + 1, v.last - v.first + 1))
                rects.push_back(r);
        }
    }
    return rects;
}

void fill_match(const HdTextureDrawQuery& q, uint32_t t, const HdUpload& u, const EntryRecord& e,
                HdTextureMatch& out) {
    out.key = e.key;
    out.clut = e.clut;
    // Both strings are borrowed from the pack's entry, so the pointers last only as long as that
    // entry is kept unchanged.
    out.path = e.path.c_str();
    out.alias = e.alias.c_str();
    out.serial = u.serial;
    out.upload_width = u.width;
    out.upload_height = u.height;
    // The first sampled word, wrapped into VRAM. The offset counts words, not texels: u_min 10 at
    // t = 4 adds 2.
    const uint32_t px = (q.page_x + q.u_min / t) & (kVramW - 1), py = (q.page_y + q.v_min) & (kVramH - 1);
    for (const HdFragment& f : u.fragments) {
        if (px >= f.x && px < f.x + f.w && py >= f.y && py < f.y + f.h) {
            // Maps the VRAM position back into the upload: px 70 in a fragment at x 64 with src_x
            // 32 gives 38. Coverage was proved before the call, so some fragment contains this
            // word.
            out.offset_x = static_cast<uint16_t>(px - f.x + f.src_x);
            out.offset_y = static_cast<uint16_t>(py - f.y + f.src_y);
            break;
        }
    }
}

}  // namespace

// Splits a rectangle that wraps around VRAM into at most four pieces, each remembering where it
// starts in the source. For x 1000, w 100 these are 24 words at 1000 from source 0 and 76 words at
// 0 from source 24. As the size is capped at one VRAM, pieces cannot overlap; a size out of range
// gives an empty list.
std::vector<HdFragment> hd_physical_fragments(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::vector<HdFragment> pieces;
    if (w == 0 || w > kVramW || h == 0 || h > kVramH) return pieces;
    const uint32_t x0 = x & (kVramW - 1), y0 = y & (kVramH - 1);
    const uint32_t w0 = std::min(w, kVramW - x0), h0 = std::min(h, kVramH - y0);
    pieces.push_back({x0, y0, w0, h0, 0, 0});
    if (w0 < w) pieces.push_back({0, y0, w - w0, h0, w0, 0});
    if (h0 < h) pieces.push_back({x0, 0, w0, h - h0, 0, h0});
    if (w0 < w && h0 < h) pieces.push_back({0, 0, w - w0, h - h0, w0, h0});
    return pieces;
}

void hd_upload_index_rebuild(HdTexturePack& pack) {
    upload_index_clear(pack);
    pack.tracked_box = HdRect{};
    for (auto it = pack.uploads.begin(); it != pack.uploads.end(); ++it) {
        // The cell lists were just emptied, so the old record of cells has to go before the upload
        // is registered again.
        it->index_cells.clear();
        upload_index_add(pack, it);
        pack.tracked_box = union_rect(pack.tracked_box, it->bounds);
    }
}

extern "C" int hd_texture_pack_track_upload(HdTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                            const uint16_t* words, uint64_t word_count, uint32_t* out_key) {
    if (out_key) *out_key = 0;
    if (!pack || !words || w < 1 || w > kVramW || h < 1 || h > kVramH) return 0;
    const uint64_t count = uint64_t{w} * h;
    // Surplus words are allowed but not hashed; too few are refused before anything is read or
    // changed.
    if (word_count < count) return 0;
    const uint32_t key = hd_texture_crc32_words_le(words, count);
    // Older uploads lose these words before the new one is added. In the other order the new
    // upload would be cut away as well.
    hd_texture_pack_invalidate(pack, x, y, w, h);
    HdUpload u;
    u.serial = pack->next_serial++;
    u.texture_key = key;
    u.width = w;
    u.height = h;
    u.fragments = hd_physical_fragments(x, y, w, h);
    // A wrapped upload gets a box far larger than its pieces: x 1000, w 100 yields x 0, w 1024.
    // Bounds are therefore a first filter, and the fragments decide.
    u.bounds = fragments_bounds(u.fragments);
    pack->uploads.push_back(std::move(u));
    // What a whole rebuild would give: the new upload is the last one.
    upload_index_add(*pack, std::prev(pack->uploads.end()));
    pack->tracked_box = union_rect(pack->tracked_box, pack->uploads.back().bounds);
    if (out_key) *out_key = key;
    return 1;
}

extern "C" void hd_texture_pack_invalidate(HdTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    if (!pack || w < 1 || w > kVramW || h < 1 || h > kVramH) return;
    if (pack->tracked_box.w == 0 || pack->tracked_box.h == 0) return;
    // The unsplit rectangle misses the part that wraps to the other side, so only a rectangle
    // within VRAM may use the quick rejection.
    const bool wraps = uint32_t{x} + w > kVramW || uint32_t{y} + h > kVramH;
    if (!wraps && !overlaps(HdRect{x, y, w, h}, pack->tracked_box)) return;
    const std::vector<HdRect> rects = physical_rects(x, y, w, h);
    std::vector<UploadIt> emptied;
    for (uint64_t serial : upload_index_collect(*pack, rects)) {
        for (const HdRect& r : rects) {
            // Looked up again for each rectangle, because an earlier one may have emptied the
            // upload and dropped it from the index. The break also keeps it from entering the
            // emptied list twice.
            const auto found = pack->upload_by_serial.find(serial);
            if (found == pack->upload_by_serial.end()) break;
            const UploadIt it = found->second;
            if (!overlaps(r, it->bounds)) continue;
            cut_upload(*pack, it, r);
            if (it->fragments.empty()) emptied.push_back(it);
        }
    }
    // Emptied uploads are already out of the index; the others keep their
    // order. The tracked box may stay larger than needed: it only lets
    // invalidations return early, so results are those of a rebuild.
    for (UploadIt it : emptied) pack->uploads.erase(it);
    if (pack->uploads.empty()) pack->tracked_box = HdRect{};
}

// Returns -1 for an unusable query, 0 for no match, 1 for a match and 2 when the choice is
// ambiguous. out is reset first and filled only for 1.
extern "C" int hd_texture_pack_match(const HdTexturePack* pack, const HdTextureDrawQuery* query,
                                     HdTextureMatch* out) {
    if (out) *out = HdTextureMatch{};
    if (!pack || !query || query->mode > 2 || !query->vram || query->vram_halfwords < kVramWords) return -1;
    const HdTextureDrawQuery& q = *query;
    const uint32_t t = q.mode == 0 ? 4 : q.mode == 1 ? 2 : 1;
    const std::vector<HdRect> rects = sampled_rects(q, t);
    if (rects.empty()) return -1;
    const uint32_t clut =
        q.mode <= 1 ? hd_texture_hash_clut(q.vram, q.vram_halfwords, q.clut_x, q.clut_y, static_cast<uint8_t>(q.mode))
                     : 0;
    const HdUpload* found = nullptr;
    const EntryRecord* found_entry = nullptr;
    for (uint64_t serial : upload_index_collect(*pack, rects)) {
        const auto it = pack->upload_by_serial.find(serial);
        if (it == pack->upload_by_serial.end()) continue;
        const HdUpload& u = *it->second;
        const EntryRecord* e = entry_for(*pack, u.texture_key, clut, q.mode);
        if (!e) continue;
        // One upload must cover all rectangles on its own; two neighbours that cover the draw only
        // together give no match.
        if (!std::all_of(rects.begin(), rects.end(), [&](const HdRect& r) { return covers(u, r); })) continue;
        // Tested after coverage, so a duplicate entry counts only if its upload really holds the
        // sampled words. A second covering upload is refused too, rather than picking one by age.
        if (e->duplicate || found) return 2;
        found = &u;
        found_entry = e;
    }
    if (!found) return 0;
    if (out) fill_match(q, t, *found, *found_entry, *out);
    return 1;
}

extern "C" int hd_texture_pack_match_draw(const HdTexturePack* pack, uint16_t texpage, uint16_t clut_x,
                                          uint16_t clut_y, uint8_t u_min, uint8_t u_max, uint8_t v_min,
                                          uint8_t v_max, const uint16_t* vram, uint64_t vram_words,
                                          HdTextureMatch* out) {
    // Bits 0 to 3 give the page column in steps of 64 words, bit 4 the lower half of VRAM, bits 7
    // and 8 the depth. For 0x115 that is page_x 320, page_y 256 and depth 2.
    const uint32_t depth = (texpage >> 7) & 3u;
    if (depth == 3) {
        if (out) *out = HdTextureMatch{};
        return -1;
    }
    const HdTextureDrawQuery q{static_cast<uint16_t>((texpage & 15u) * 64u),
                               static_cast<uint16_t>((texpage & 16u) ? 256u : 0u),
                               static_cast<uint8_t>(depth),
                               u_min,
                               u_max,
                               v_min,
                               v_max,
                               clut_x,
                               clut_y,
                               vram,
                               vram_words};
    return hd_texture_pack_match(pack, &q, out);
}

// Writes comma-separated JSON objects, without enclosing brackets, for the uploads whose fragments
// hold word (x, y), newest first. The result counts the objects that fitted whole.
extern "C" int hd_texture_pack_debug_uploads_at(const HdTexturePack* pack, uint32_t x, uint32_t y, char* buffer,
                                                size_t capacity) {
    if (!buffer || capacity == 0) return 0;
    buffer[0] = '\0';
    if (!pack) return 0;
    int written = 0;
    size_t used = 0;
    for (auto it = pack->uploads.rbegin(); it != pack->uploads.rend(); ++it) {
        const HdUpload& u = *it;
        const auto f = std::find_if(u.fragments.begin(), u.fragments.end(), [&](const HdFragment& g) {
            return x >= g.x && x < g.x + g.w && y >= g.y && y < g.y + g.h;
        });
        if (f == u.fragments.end()) continue;
        const int n = std::snprintf(
            buffer + used, capacity - used,
            "%s{\"serial\":%llu,\"hash\":\"%08x\",\"w\":%u,\"h\":%u,\"rect\":[%u,%u,%u,%u],\"src\":[%u,%u],"
            "\"in_pack\":%d}",
            written ? "," : "", static_cast<unsigned long long>(u.serial), u.texture_key, unsigned{u.width},
            unsigned{u.height}, f->x, f->y, f->w, f->h, f->src_x, f->src_y,
            hd_texture_pack_has_texture(pack, u.texture_key));
        if (n < 0 || static_cast<size_t>(n) >= capacity - used) break;
        used += static_cast<size_t>(n);
        ++written;
    }
    return written;
}

// Forgets the uploads but leaves next_serial running, so serials given out earlier do not come
// back after a reset.
extern "C" void hd_texture_pack_reset_tracking(HdTexturePack* pack) {
    if (!pack) return;
    pack->uploads.clear();
    upload_index_clear(*pack);
    pack->tracked_box = HdRect{};
}

extern "C" uint64_t hd_texture_pack_tracking_upload_count(const HdTexturePack* pack) {
    return pack ? pack->uploads.size() : 0;
}
