// Upload tracking: which VRAM rectangles still hold the words of which
// upload, kept true through later writes, copies, resets and pack reloads,
// within a bounded snapshot budget.
#include <algorithm>
#include <new>
#include <unordered_map>

#include "runtime/textures/hash_texture_internal.h"

namespace hash_texture {

namespace {

// Four above kMaxSplitList because one cut yields up to four parts: a cut begun with 8188 kept
// records ends with at most 8192.
constexpr size_t kMaxUploads = 8192;
constexpr size_t kMaxSources = 8192;
constexpr size_t kMaxSplitList = 8188;

bool vram_usable(const uint16_t* vram, size_t halfwords) {
    return vram && halfwords >= kVramWords;
}

// Words across one 256-texel page: four 4-bit texels share a word (256 / 4 = 64), two 8-bit texels
// do (128), and a 16-bit texel fills one.
uint32_t page_width(uint32_t mode) {
    return mode == 0 ? 64u : mode == 1 ? 128u : 256u;
}

Rect palette_row(uint32_t clut_x, uint32_t clut_y, uint32_t mode) {
    const uint32_t words = mode == 0 ? 16u : 256u;
    return Rect{clut_x, clut_y, clut_x < kVramWidth ? std::min(words, kVramWidth - clut_x) : 0u, 1};
}

// A page source depends on the palette rows of its records as well as on its own pixels, so a
// write to either spoils it.
bool page_source_hit(const PageSource& p, const Rect& c) {
    if (overlaps(p.source->rect, c)) return true;
    for (const PaletteRecord& r : p.source->records) {
        if (r.mode < 2 && overlaps(Rect{r.clut_x, r.clut_y, r.palette_count, 1}, c)) return true;
    }
    return false;
}

bool match_record_hit(const MatchCache& m, const Rect& c) {
    const HdTextureDrawQuery& q = m.query;
    if (overlaps(Rect{q.page_x, q.page_y, page_width(q.mode), 256}, c)) return true;
    return q.mode < 2 && overlaps(palette_row(q.clut_x, q.clut_y, q.mode), c);
}

// The touched map is asked first and may say yes too often, in which case the lists decide. Its no
// is final for uploads, hashes and matches, so whatever joins those lists has to be marked, or it
// would outlive a write to it.
bool touches_anything(const HashTexturePack& pack, const Rect& c) {
    if (!pack.touched.any(c)) {
        // Page sources gain palette rows as draws are dumped: always walked.
        for (const PageSource& p : pack.page_sources) {
            if (page_source_hit(p, c)) return true;
        }
        return false;
    }
    for (const Upload& u : pack.uploads) {
        if (overlaps(u.rect, c)) return true;
    }
    for (const PageSource& p : pack.page_sources) {
        if (page_source_hit(p, c)) return true;
    }
    for (const HashCacheEntry& h : pack.hash_cache) {
        if (overlaps(h.rect, c)) return true;
    }
    for (const MatchCache& m : pack.match_cache) {
        if (match_record_hit(m, c)) return true;
    }
    return false;
}

// Marks again only what is still tracked, after a pass that removed some.
void rebuild_touched(HashTexturePack& pack) {
    pack.touched.clear();
    for (const Upload& u : pack.uploads) pack.touched.mark(u.rect);
    for (const HashCacheEntry& h : pack.hash_cache) pack.touched.mark(h.rect);
    for (const MatchCache& m : pack.match_cache) mark_match_record(pack, m);
}

// The parts of `r` around `c`: above and below across its full width, then
// left and right as high as its overlap with `c`.
void fragments_around(const Rect& r, const Rect& c, Rect out[4], int& count) {
    // Needs r and c to overlap, or bottom - top would wrap below zero. The parts are disjoint and
    // together make r without c: for r 100 x 100 at 0,0 and c 20 x 20 at 40,40 they are 100 x 40
    // at 0,0, 100 x 40 at 0,60, 40 x 20 at 0,40 and 40 x 20 at 60,40.
    count = 0;
    const uint32_t r_right = r.x + r.width, r_bottom = r.y + r.height;
    const uint32_t c_right = c.x + c.width, c_bottom = c.y + c.height;
    if (c.y > r.y) out[count++] = Rect{r.x, r.y, r.width, c.y - r.y};
    if (r_bottom > c_bottom) out[count++] = Rect{r.x, c_bottom, r.width, r_bottom - c_bottom};
    const uint32_t top = std::max(r.y, c.y), bottom = std::min(r_bottom, c_bottom);
    if (c.x > r.x) out[count++] = Rect{r.x, top, c.x - r.x, bottom - top};
    if (r_right > c_right) out[count++] = Rect{c_right, top, r_right - c_right, bottom - top};
}

// Returns whether any record was removed or cut.
bool invalidate_uploads(HashTexturePack& pack, const Rect& c) {
    // Survivors keep their order, with the parts of a cut upload in its place, so the back of the
    // list stays the newest surviving upload, which coalesce_target looks at.
    std::vector<Upload> kept;
    kept.reserve(pack.uploads.size());
    bool changed = false;
    for (Upload& u : pack.uploads) {
        if (!overlaps(u.rect, c)) {
            if (kept.size() < kMaxUploads) {
                kept.push_back(std::move(u));
            } else {
                changed = true;
            }
            continue;
        }
        changed = true;
        // An upload goes entirely when it has been cut MaxVRAMWriteSplits times, when the write
        // covers it, or when four more parts might not fit. With a limit of 0 the first partial
        // overwrite drops it.
        if (u.splits >= pack.config.MaxVRAMWriteSplits || contains(c, u.rect) || kept.size() > kMaxSplitList) continue;
        Rect parts[4];
        int n = 0;
        fragments_around(u.rect, c, parts, n);
        // The parts share the source, whose hash is still that of the whole upload.
        for (int i = 0; i < n; ++i) kept.push_back(Upload{u.source, parts[i], u.splits + 1});
    }
    pack.uploads = std::move(kept);
    return changed;
}

bool invalidate_rect(HashTexturePack& pack, const Rect& c) {
    bool changed = invalidate_uploads(pack, c);
    const size_t pages = pack.page_sources.size();
    std::erase_if(pack.page_sources, [&](const PageSource& p) { return page_source_hit(p, c); });
    changed = changed || pack.page_sources.size() != pages;
    std::erase_if(pack.hash_cache, [&](const HashCacheEntry& h) { return overlaps(h.rect, c); });
    pack.match_cache.erase_if([&](const MatchCache& m) { return match_record_hit(m, c); });
    return changed;
}

// The way out when memory runs short halfway through an update: forgetting everything loses
// matches, while a half-moved list could claim words that VRAM no longer holds. The sources and
// their byte count are left alone together.
void drop_tracking_caches(HashTexturePack& pack) {
    pack.uploads.clear();
    pack.page_sources.clear();
    pack.hash_cache.clear();
    pack.match_cache.clear();
    pack.touched.clear();
}

void append_upload(HashTexturePack& pack, Upload&& upload) {
    pack.touched.mark(upload.rect);
    pack.uploads.push_back(std::move(upload));
}

// rect has to lie inside VRAM. Rows are packed without gaps, so the hash covers just the
// rectangle's words; one at 64,2 starts reading at word 2 * 1024 + 64 = 2112.
std::shared_ptr<Source> make_source(HashTexturePack& pack, const Rect& rect, const uint16_t* vram, uint8_t kind) {
    auto source = std::make_shared<Source>();
    source->rect = rect;
    source->pixels.resize(size_t{rect.width} * rect.height);
    for (uint32_t i = 0; i < rect.height; ++i) {
        std::copy_n(vram + size_t{rect.y + i} * kVramWidth + rect.x, rect.width,
                    source->pixels.begin() + size_t{i} * rect.width);
    }
    source->texture_hash = hash_texture_hash_words_le(source->pixels.data(), source->pixels.size());
    source->kind = kind;
    source->owner = &pack;
    return source;
}

// oldest must be the front of pack.sources, as pop_front takes that one off. Matches are cleared
// because they may rest on an upload removed here. Hashes can stay, since eviction changes no VRAM
// word, and so can the touched marks, where one too many costs a walk and nothing else.
void evict(HashTexturePack& pack, const std::shared_ptr<Source>& oldest) {
    const Source* s = oldest.get();
    std::erase_if(pack.uploads, [&](const Upload& u) { return u.source.get() == s; });
    std::erase_if(pack.page_sources, [&](const PageSource& p) { return p.source.get() == s; });
    pack.snapshot_bytes -= std::min(pack.snapshot_bytes, oldest->bytes());
    pack.palette_record_count -= std::min<uint64_t>(pack.palette_record_count, oldest->records.size());
    pack.sources.pop_front();
    pack.match_cache.clear();
}

bool coalesce_target(const HashTexturePack& pack, const Rect& n, Rect& joined) {
    if (pack.uploads.empty()) return false;
    const Upload& last = pack.uploads.back();
    const Source& s = *last.source;
    const Rect& r = s.rect;
    // Zero splits shows that no later write has cut the last upload, so VRAM still holds its words
    // and one snapshot can take in both. A source already marked sampled keeps its own rectangle
    // and hash.
    const bool qualifies = last.splits == 0 && !s.sampled;
    // The limit applies to the new strip, not to the joined rectangle: after 16 x 32 at 64,0, a
    // strip of 16 x 32 at 80,0 needs a coalesce width of at least 16 and gives 32 x 32 at 64,0.
    const bool right = n.width <= pack.config.MaxVRAMWriteCoalesceWidth && n.y == r.y && n.height == r.height &&
                       n.x == r.x + r.width;
    const bool below = n.height <= pack.config.MaxVRAMWriteCoalesceHeight && n.x == r.x && n.width == r.width &&
                       n.y == r.y + r.height;
    if (!(right || below) || !qualifies) return false;
    if (r.width == 0 || r.height == 0) {
        joined = n;
        return true;
    }
    const uint32_t x0 = std::min(r.x, n.x), y0 = std::min(r.y, n.y);
    joined = Rect{x0, y0, std::max(r.x + r.width, n.x + n.width) - x0, std::max(r.y + r.height, n.y + n.height) - y0};
    return true;
}

std::shared_ptr<Source> clone_for(HashTexturePack& pack, const HashTexturePack& from, const Source& s) {
    auto clone = std::make_shared<Source>(s);
    clone->owner = &pack;
    // Another root means another dumps folder, which the copied records have not been written to,
    // so the clone is marked as having work left.
    if (pack.root != from.root && !clone->records.empty()) clone->unwritten = 1;
    return clone;
}

}  // namespace

// Has to cover the areas match_record_hit tests; with one left out, touches_anything could pass
// over a write that makes the record stale.
void mark_match_record(HashTexturePack& pack, const MatchCache& record) {
    const HdTextureDrawQuery& q = record.query;
    pack.touched.mark(Rect{q.page_x, q.page_y, page_width(q.mode), 256});
    if (q.mode < 2) pack.touched.mark(palette_row(q.clut_x, q.clut_y, q.mode));
}

std::shared_ptr<Source> capture_source(HashTexturePack& pack, const Rect& rect, const uint16_t* vram, uint8_t kind) {
    const uint64_t bytes = uint64_t{rect.width} * rect.height * 2;
    if (bytes > pack.snapshot_budget) {
        pack.dump_error = "upload snapshot exceeds bounded authoring budget";
        return nullptr;
    }
    for (;;) {
        // Each pass that finds no room gives up the oldest source, until the budget and both list
        // limits allow one more. The upload limit counts because track_upload and end_copy append
        // an upload next.
        if (pack.snapshot_bytes + bytes <= pack.snapshot_budget && pack.uploads.size() < kMaxUploads &&
            pack.sources.size() < kMaxSources) {
            std::shared_ptr<Source> source = make_source(pack, rect, vram, kind);
            pack.snapshot_bytes += bytes;
            pack.sources.push_back(source);
            return source;
        }
        if (pack.sources.empty()) return nullptr;
        const std::shared_ptr<Source> oldest = pack.sources.front();
        // Comes before the eviction: if it fails, the old source stays tracked with its records
        // and the new one is not captured.
        if (!finalize_source(pack, *oldest, false)) return nullptr;
        evict(pack, oldest);
    }
}

}  // namespace hash_texture

using namespace hash_texture;

// Call it once VRAM holds the new words, because the snapshot is read from vram. A 0 means the
// upload is not tracked.
extern "C" int hash_texture_pack_track_upload(HashTexturePack* pack, uint32_t x, uint32_t y, uint32_t width,
                                              uint32_t height, const uint16_t* vram, size_t vram_halfwords) {
    if (!pack) return 0;
    // Comes before the checks: an upload that can't be tracked, such as one wrapping round an
    // edge, has still overwritten what older records describe.
    hash_texture_pack_invalidate(pack, x, y, width, height);
    x &= 0xFFFF;
    y &= 0xFFFF;
    width &= 0xFFFF;
    height &= 0xFFFF;
    if (!vram_usable(vram, vram_halfwords) || width == 0 || height == 0 || x + width > kVramWidth ||
        y + height > kVramHeight) {
        return 0;
    }
    try {
        Rect rect{x, y, width, height};
        Rect joined;
        if (coalesce_target(*pack, rect, joined)) {
            pack->uploads.pop_back();
            retire_unused(*pack);
            rect = joined;
        }
        std::shared_ptr<Source> source = capture_source(*pack, rect, vram, 0);
        if (!source) return 0;
        append_upload(*pack, Upload{source, rect, 0});
        // A joined rectangle reaches beyond this write, so a match the invalidation left alone may
        // rest on the upload just replaced.
        pack->match_cache.clear();
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

extern "C" void hash_texture_pack_invalidate(HashTexturePack* pack, uint32_t x, uint32_t y, uint32_t width,
                                             uint32_t height) {
    width &= 0xFFFF;
    height &= 0xFFFF;
    if (!pack || width == 0 || height == 0) return;
    if (width > kVramWidth || height > kVramHeight) {
        hash_texture_pack_reset_tracking(pack);
        return;
    }
    x &= kVramWidth - 1;
    y &= kVramHeight - 1;
    // Splits a rectangle that wraps into up to four: 64 x 32 at 1000,500 becomes 24 x 12 at
    // 1000,500, 40 x 12 at 0,500, 24 x 20 at 1000,0 and 40 x 20 at 0,0. Without wrapping the last
    // three are empty.
    const uint32_t w1 = std::min(width, kVramWidth - x), h1 = std::min(height, kVramHeight - y);
    const Rect cuts[4] = {{x, y, w1, h1}, {0, y, width - w1, h1}, {x, 0, w1, height - h1},
                          {0, 0, width - w1, height - h1}};
    bool any = false;
    for (const Rect& c : cuts) any = any || touches_anything(*pack, c);
    if (!any) return;
    // Raised before the lists change, so the number moves on even if memory runs out below.
    ++pack->revision;
    try {
        bool changed = false;
        for (const Rect& c : cuts) {
            // The call stands to the left of the or, so it runs for each piece even after an
            // earlier one reported a change.
            if (c.width != 0 && c.height != 0) changed = invalidate_rect(*pack, c) || changed;
        }
        if (changed) retire_unused(*pack);
        rebuild_touched(*pack);
    } catch (const std::bad_alloc&) {
        drop_tracking_caches(*pack);
    }
}

extern "C" int hash_texture_pack_begin_copy(HashTexturePack* pack, uint32_t src_x, uint32_t src_y, uint32_t dst_x,
                                            uint32_t dst_y, uint32_t width, uint32_t height, const uint16_t* vram,
                                            size_t vram_halfwords) {
    if (!pack || !vram_usable(vram, vram_halfwords)) return 0;
    pack->pending_copies.clear();
    pack->copy_active = false;
    src_x &= 0xFFFF, src_y &= 0xFFFF, dst_x &= 0xFFFF, dst_y &= 0xFFFF, width &= 0xFFFF, height &= 0xFFFF;
    if (width == 0 || height == 0 || src_x + width > kVramWidth || src_y + height > kVramHeight ||
        dst_x + width > kVramWidth || dst_y + height > kVramHeight) {
        hash_texture_pack_invalidate(pack, dst_x, dst_y, width, height);
        return 0;
    }
    const Rect dst{dst_x, dst_y, width, height};
    try {
        if (pack->config.ConvertCopiesToWrites) {
            for (const Upload& u : pack->uploads) {
                if (!overlaps(u.rect, dst)) continue;
                if (!finalize_source(*pack, *u.source, false)) return 0;
                // An upload that wholly contains the destination is remembered, so that end_copy
                // can snapshot its source rectangle again with the copied words in it. One merely
                // overlapped is left for the invalidation to cut.
                if (contains(u.rect, dst)) pack->pending_copies.push_back(PendingCopy{u.source->rect, u.rect, u.splits});
            }
            // Taken out before the invalidation, which would otherwise cut them into parts lying
            // under end_copy's new records.
            std::erase_if(pack->uploads, [&](const Upload& u) { return contains(u.rect, dst); });
        }
        pack->copy_rect = dst;
        hash_texture_pack_invalidate(pack, dst_x, dst_y, width, height);
        pack->copy_active = true;
        return 1;
    } catch (const std::bad_alloc&) {
        pack->pending_copies.clear();
        return 0;
    }
}

extern "C" int hash_texture_pack_end_copy(HashTexturePack* pack, const uint16_t* vram, size_t vram_halfwords) {
    if (!pack || !pack->copy_active || !vram_usable(vram, vram_halfwords)) return 0;
    pack->copy_active = false;
    try {
        for (const PendingCopy& p : pack->pending_copies) {
            // Captures the whole source rectangle as VRAM now stands; the upload then gets back
            // its own, perhaps smaller, rectangle and its cut count, so a copy doesn't reset the
            // split limit.
            std::shared_ptr<Source> source = capture_source(*pack, p.source_rect, vram, 0);
            if (!source) {
                pack->pending_copies.clear();
                return 0;
            }
            append_upload(*pack, Upload{source, p.upload_rect, p.splits});
        }
    } catch (const std::bad_alloc&) {
        pack->pending_copies.clear();
        return 0;
    }
    pack->pending_copies.clear();
    pack->match_cache.clear();
    ++pack->revision;
    return 1;
}

extern "C" void hash_texture_pack_reset_tracking(HashTexturePack* pack) {
    if (!pack) return;
    // Flushes while the sources are still listed. If that fails they stay, along with their byte
    // and record counts, so unwritten records are not thrown away.
    const bool flushed = hash_texture_pack_flush_dumps(pack, nullptr, 0) == 1;
    pack->uploads.clear();
    pack->page_sources.clear();
    pack->pending_copies.clear();
    pack->copy_active = false;
    if (flushed) {
        pack->sources.clear();
        pack->snapshot_bytes = 0;
        pack->palette_record_count = 0;
    }
    pack->hash_cache.clear();
    pack->match_cache.clear();
    pack->touched.clear();
    ++pack->revision;
}

extern "C" int hash_texture_pack_copy_tracking(HashTexturePack* pack, HashTexturePack* from) {
    if (!pack || !from) return 0;
    if (pack == from) return 1;
    try {
        std::unordered_map<const Source*, std::shared_ptr<Source>> clones;
        std::deque<std::shared_ptr<Source>> sources;
        uint64_t bytes = 0, records = 0;
        auto clone_of = [&](const std::shared_ptr<Source>& s) {
            // Parts of one upload share one clone, as they shared the source, so its bytes count
            // once. The order of first meeting becomes the order of eviction.
            auto& slot = clones[s.get()];
            if (!slot) {
                slot = clone_for(*pack, *from, *s);
                sources.push_back(slot);
                bytes += slot->bytes();
                records += slot->records.size();
            }
            return slot;
        };
        std::vector<Upload> uploads;
        for (const Upload& u : from->uploads) uploads.push_back(Upload{clone_of(u.source), u.rect, u.splits});
        std::vector<PageSource> pages;
        for (const PageSource& p : from->page_sources) {
            pages.push_back(PageSource{clone_of(p.source), p.mode, p.clut_x, p.clut_y});
        }
        if (bytes > pack->snapshot_budget) return 0;
        if (hash_texture_pack_flush_dumps(pack, nullptr, 0) != 1) return 0;
        pack->uploads = std::move(uploads);
        pack->page_sources = std::move(pages);
        pack->sources = std::move(sources);
        pack->snapshot_bytes = bytes;
        pack->palette_record_count = records;
        // The history goes with the folder; for another root it would speak of dumps made
        // elsewhere.
        if (pack->root == from->root) pack->dump_history = from->dump_history;
        pack->pending_copies.clear();
        pack->copy_active = false;
        pack->hash_cache.clear();
        pack->match_cache.clear();
        rebuild_touched(*pack);
        ++pack->revision;
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
