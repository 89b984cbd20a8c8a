// Draw matching: the replacement images that show what a textured draw
// samples, from tracked uploads and from texture-page rectangles as VRAM
// holds them now, bounded per draw and remembered until VRAM under the draw
// changes.
#include <algorithm>
#include <new>

#include "runtime/textures/hash_texture_internal.h"

namespace hash_texture {

namespace {

// Finds the pack entries that show what a draw samples. hash_texture_pack_match_parts answers from
// the match cache when it can; otherwise a Search gathers clipped parts, from tracked uploads
// first and then from page regions hashed out of VRAM, and settle merges, checks and sorts them.
// The results are 1 for a match, 0 for none, 2 for an ambiguous one and -1 for bad arguments, a
// buffer too small, a spent budget or failed allocation. hash_texture_pack_match_draw then narrows
// the parts to a single one that covers the whole draw.
constexpr size_t kMatchCacheRecords = 256;
// Higher than kMaxReturned because merging can still shrink the collected list before that limit
// is applied.
constexpr size_t kMaxCollected = 256;
constexpr size_t kMaxReturned = 64;
constexpr uint32_t kMaxCandidates = 4096;
constexpr uint32_t kMaxRegions = 4096;
// Four times the whole of VRAM, which is 1024 x 512 words of 2 bytes, or 1 MiB.
constexpr uint64_t kMaxHashBytes = 4194304;

// State of one search. The pack and query are borrowed for the call, draw is in VRAM words, and t
// is the texels per word that converts between the two units. Once over_budget is set it stays set
// and the search ends.
struct Search {
    HashTexturePack& pack;
    const HdTextureDrawQuery& q;
    Rect draw;
    uint32_t t;
    std::vector<HashTextureMatch> parts;
    uint32_t candidates = 0;
    uint32_t regions = 0;
    uint64_t hash_bytes = 0;
    bool over_budget = false;
};

// Tests a key's palette against the colours VRAM holds at the draw's CLUT now. Mode 2 has no
// palette, so just a key with palette hash 0 fits it.
bool palette_matches(const HashTextureKey& key, const HdTextureDrawQuery& q) {
    if (q.mode == 2) return key.palette_hash == 0;
    if (key.palette_max < key.palette_min || (q.mode == 0 && key.palette_max > 15)) return false;
    if (q.clut_x > 1023 || q.clut_x % 16 != 0 || q.clut_y > 511) return false;
    const uint32_t full = q.mode == 0 ? 16u : 256u;
    uint32_t n = 0;
    if (key.palette_min == 0 && key.palette_max == full - 1) {
        // A full palette is cut at VRAM's right edge: 256 colours at clut_x 1008 hash just the 16
        // words that remain.
        n = std::min(full, kVramWidth - q.clut_x);
    } else {
        if (uint32_t{q.clut_x} + key.palette_max > 1023) return false;
        n = uint32_t{key.palette_max} - key.palette_min + 1;
    }
    return hash_texture_hash_words_le(q.vram + size_t{q.clut_y} * kVramWidth + q.clut_x, n) == key.palette_hash;
}

// Counts a candidate; false once the search is over budget.
bool admit_candidate(Search& s) {
    // The candidate being tested is already counted, so 4096 are admitted and the next one ends
    // the search.
    if (++s.candidates > kMaxCandidates || s.parts.size() >= kMaxCollected) s.over_budget = true;
    return !s.over_budget;
}

void add_part(Search& s, uint32_t index, int32_t origin_u, int32_t origin_v, int32_t left, int32_t top, int32_t right,
              int32_t bottom) {
    // Overlap is tested in whole words, so the texel clip can still be empty: in mode 0, a draw of
    // u 0 to 1 and a region starting at texel 2 share word 0, yet left and right are both 2.
    // Dropping these also keeps the unsigned sizes below positive.
    if (left >= right || top >= bottom) return;
    const Entry& e = s.pack.entries[index];
    HashTextureMatch m{};
    m.key = e.key;
    // Ids are the entry index plus one, so the id 0 of a zeroed match names no entry; settle
    // subtracts the one again.
    m.id = uint64_t{index} + 1;
    // Borrowed from the entry, also by remembered matches, so the pack's entries must stay in
    // place while a match is in use.
    m.path = e.path.c_str();
    m.origin_u = origin_u;
    m.origin_v = origin_v;
    m.region_width = e.key.region_width;
    m.region_height = e.key.region_height;
    m.clip_u = left;
    m.clip_v = top;
    m.clip_width = static_cast<uint16_t>(right - left);
    m.clip_height = static_cast<uint16_t>(bottom - top);
    s.parts.push_back(m);
}

void search_uploads(Search& s) {
    const HdTextureDrawQuery& q = s.q;
    const int32_t t = static_cast<int32_t>(s.t);
    const auto& index = s.pack.upload_index[q.mode];
    for (const Upload& u : s.pack.uploads) {
        if (!overlaps(u.rect, s.draw)) continue;
        Source& src = *u.source;
        // Set before the look-up, so a source counts as sampled even when the pack has no image
        // for its hash.
        src.sampled = 1;
        const auto found = index.find(src.texture_hash);
        if (found == index.end()) continue;
        for (uint32_t i : found->second) {
            if (++s.candidates > kMaxCandidates) s.over_budget = true;
            if (s.over_budget) return;
            const HashTextureKey& k = s.pack.entries[i].key;
            // The digest covers words alone and not their layout, so equal hashes can come from
            // uploads of different shapes.
            if (k.width != src.rect.width || k.height != src.rect.height) continue;
            const Rect region{src.rect.x + k.offset_x / s.t, src.rect.y + k.offset_y, k.region_width / s.t,
                              k.region_height};
            if (!overlaps(region, s.draw)) continue;
            if (s.parts.size() >= kMaxCollected) {
                s.over_budget = true;
                return;
            }
            if (!palette_matches(k, q)) continue;
            // The origin comes from the source's full rectangle, the one its hash describes, and
            // is relative to the draw's page in texels. It can be negative: in mode 0, a source at
            // x 60 with offset 0 on page 64 starts at -16.
            const int32_t origin_u = k.offset_x + (static_cast<int32_t>(src.rect.x) - q.page_x) * t;
            const int32_t origin_v = k.offset_y + static_cast<int32_t>(src.rect.y) - q.page_y;
            const int32_t ux = static_cast<int32_t>(u.rect.x) - q.page_x;
            const int32_t uy = static_cast<int32_t>(u.rect.y) - q.page_y;
            // The clip is the common part of the draw, the replaced region and the piece of the
            // upload still in VRAM, with right and bottom exclusive. Hence the 1 added to u_max
            // and v_max.
            const int32_t left = std::max({int32_t{q.u_min}, origin_u, ux * t});
            const int32_t top = std::max({int32_t{q.v_min}, origin_v, uy});
            const int32_t right = std::min({(ux + static_cast<int32_t>(u.rect.width)) * t,
                                            origin_u + k.region_width, int32_t{q.u_max} + 1});
            const int32_t bottom = std::min({uy + static_cast<int32_t>(u.rect.height), origin_v + k.region_height,
                                             int32_t{q.v_max} + 1});
            add_part(s, i, origin_u, origin_v, left, top, right, bottom);
        }
    }
}

const HashCacheEntry* cached_hash(const HashTexturePack& pack, const Rect& r, const uint16_t* vram) {
    for (const HashCacheEntry& h : pack.hash_cache) {
        if (h.vram == vram && h.rect.x == r.x && h.rect.y == r.y && h.rect.width == r.width &&
            h.rect.height == r.height) {
            return &h;
        }
    }
    return nullptr;
}

uint64_t region_hash(Search& s, const Rect& r) {
    HashTexturePack& pack = s.pack;
    if (const HashCacheEntry* h = cached_hash(pack, r, s.q.vram)) return h->hash;
    const uint64_t hash = hash_texture_hash_rect(s.q.vram, s.q.vram_halfwords, static_cast<uint16_t>(r.x),
                                                 static_cast<uint16_t>(r.y), static_cast<uint16_t>(r.width),
                                                 static_cast<uint16_t>(r.height));
    // A capacity of 0 turns remembering off; the hash is then computed anew on each request.
    if (pack.hash_cache_capacity != 0) {
        while (pack.hash_cache.size() >= pack.hash_cache_capacity) pack.hash_cache.pop_front();
        pack.hash_cache.push_back(HashCacheEntry{r, hash, s.q.vram});
        // The grid must cover each remembered hash, or a write there could pass as touching
        // nothing and leave a stale hash in use.
        pack.touched.mark(r);
    }
    return hash;
}

void search_pages(Search& s) {
    const HdTextureDrawQuery& q = s.q;
    const int32_t t = static_cast<int32_t>(s.t);
    for (const auto& [packed, region] : s.pack.page_index[q.mode]) {
        // Regions are stored in texels relative to the page, so x and width are divided by t,
        // while rows need no conversion.
        const Rect r{q.page_x + region.x / s.t, q.page_y + region.y, region.width / s.t, region.height};
        if (!overlaps(r, s.draw)) continue;
        // Just hashes that must be computed are charged, and the charge is checked before the
        // hashing, so the region that would break the budget is not read.
        if (!cached_hash(s.pack, r, q.vram)) s.hash_bytes += uint64_t{r.width} * r.height * 2;
        if (++s.regions > kMaxRegions || s.hash_bytes > kMaxHashBytes) {
            s.over_budget = true;
            return;
        }
        const auto found = region.by_hash.find(region_hash(s, r));
        if (found == region.by_hash.end()) continue;
        const int32_t nx = static_cast<int32_t>(region.x), ny = static_cast<int32_t>(region.y);
        const int32_t rx = static_cast<int32_t>(r.x) - q.page_x, ry = static_cast<int32_t>(r.y) - q.page_y;
        for (uint32_t i : found->second) {
            if (!admit_candidate(s)) return;
            const HashTextureKey& k = s.pack.entries[i].key;
            if (!palette_matches(k, q)) continue;
            const int32_t left = std::max({int32_t{q.u_min}, nx, rx * t});
            const int32_t top = std::max({int32_t{q.v_min}, ny, ry});
            const int32_t right = std::min({(rx + static_cast<int32_t>(r.width)) * t, int32_t{q.u_max} + 1,
                                            nx + k.region_width});
            const int32_t bottom = std::min({ry + static_cast<int32_t>(r.height), int32_t{q.v_max} + 1,
                                             ny + k.region_height});
            add_part(s, i, nx, ny, left, top, right, bottom);
        }
    }
}

bool equal_parts(const HashTextureMatch& a, const HashTextureMatch& b) {
    return a.key.texpage == b.key.texpage && a.key.mode == b.key.mode && a.key.texture_hash == b.key.texture_hash &&
           a.key.palette_hash == b.key.palette_hash && a.key.palette_min == b.key.palette_min &&
           a.key.palette_max == b.key.palette_max && a.origin_u == b.origin_u && a.origin_v == b.origin_v &&
           a.region_width == b.region_width && a.region_height == b.region_height && a.clip_u == b.clip_u &&
           a.clip_v == b.clip_v && a.clip_width == b.clip_width && a.clip_height == b.clip_height;
}

// Parts that differ only in the semi-transparency marker stand for one
// image; the draw's own transparency picks which.
std::vector<HashTextureMatch> merge_parts(const std::vector<HashTextureMatch>& parts, uint8_t prefer) {
    std::vector<HashTextureMatch> kept;
    for (const HashTextureMatch& p : parts) {
        auto same = std::find_if(kept.begin(), kept.end(), [&](const HashTextureMatch& k) { return equal_parts(k, p); });
        if (same == kept.end()) {
            // A preferred part replaces its twin in place, and a kept part that already has the
            // preferred marker is not replaced by later ones.
            kept.push_back(p);
        } else if (p.key.semi_transparent == prefer && same->key.semi_transparent != prefer) {
            *same = p;
        }
    }
    return kept;
}

// Orders by higher texpage, then larger region, then lower id. The clip position decides last,
// since one entry can yield several parts when its upload survives in several pieces.
bool part_before(const HashTextureMatch& a, const HashTextureMatch& b) {
    if (a.key.texpage != b.key.texpage) return a.key.texpage > b.key.texpage;
    const uint32_t area_a = uint32_t{a.region_width} * a.region_height;
    const uint32_t area_b = uint32_t{b.region_width} * b.region_height;
    if (area_a != area_b) return area_a > area_b;
    if (a.id != b.id) return a.id < b.id;
    if (a.clip_v != b.clip_v) return a.clip_v < b.clip_v;
    return a.clip_u < b.clip_u;
}

// Turns the collected parts into the final answer. The result list is filled just for 1, so the
// other outcomes are remembered and handed out with no parts.
int32_t settle(Search& s, uint8_t prefer, std::vector<HashTextureMatch>& result) {
    if (s.over_budget && !s.pack.budget_noted) {
        // Noted once per pack, as later draws may run out of budget again.
        note(s.pack, "page candidate geometry/hash budget exceeded");
        s.pack.budget_noted = true;
    }
    std::vector<HashTextureMatch> kept = merge_parts(s.parts, prefer);
    if (kept.empty()) return s.over_budget ? -1 : 0;
    if (s.over_budget || kept.size() > kMaxReturned) return -1;
    // One ambiguous entry among the kept parts makes the whole draw ambiguous.
    for (const HashTextureMatch& k : kept) {
        if (s.pack.entries[k.id - 1].ambiguous) return 2;
    }
    std::sort(kept.begin(), kept.end(), part_before);
    result = std::move(kept);
    return 1;
}

int hand_out(const std::vector<HashTextureMatch>& parts, int32_t result, HashTextureMatch* out, size_t capacity,
             size_t* out_count) {
    // A short buffer gets nothing rather than a partial list, and the count stays 0. On a fresh
    // search the answer is already remembered by then, so a retry with more room need not search
    // again while the record lasts.
    if (capacity < parts.size()) return -1;
    std::copy(parts.begin(), parts.end(), out);
    *out_count = parts.size();
    return result;
}

}  // namespace

}  // namespace hash_texture

using namespace hash_texture;

extern "C" int hash_texture_pack_match_parts(HashTexturePack* pack, const HdTextureDrawQuery* query,
                                             int semi_transparent, HashTextureMatch* out, size_t capacity,
                                             size_t* out_count) {
    if (!out_count) return -1;
    *out_count = 0;
    if (!pack || !query || (!out && capacity != 0)) return -1;
    Rect draw;
    // A draw whose rectangle is refused is a plain miss, not an error.
    if (!query_rect(query, draw)) return 0;
    const uint32_t prefer = semi_transparent != 0 ? 1u : 0u;
    if (const MatchCache* m = pack->match_cache.find(*query, prefer)) {
        return hand_out(m->matches, m->result, out, capacity, out_count);
    }
    try {
        Search s{*pack, *query, draw, texels_per_word(query->mode), {}};
        search_uploads(s);
        // Page regions are skipped after an exhausted upload search, since settle would answer -1
        // whatever they added.
        if (!s.over_budget) search_pages(s);
        std::vector<HashTextureMatch> parts;
        const int32_t result = settle(s, static_cast<uint8_t>(prefer), parts);
        // The record takes a copy of the parts, because the originals are still handed out after
        // the record is moved into the cache. Misses and spent budgets are remembered too.
        MatchCache record{*query, prefer, result, parts};
        mark_match_record(*pack, record);
        pack->match_cache.push(std::move(record), kMatchCacheRecords);
        return hand_out(parts, result, out, capacity, out_count);
    } catch (const std::bad_alloc&) {
        *out_count = 0;
        return -1;
    }
}

extern "C" int hash_texture_pack_match_draw(HashTexturePack* pack, const HdTextureDrawQuery* query,
                                            int semi_transparent, HashTextureMatch* out) {
    if (!out) return -1;
    *out = HashTextureMatch{};
    if (!pack || !query) return -1;
    // Sized to the most parts settle lets through, so the capacity check cannot fail here.
    HashTextureMatch parts[kMaxReturned];
    size_t count = 0;
    const int result = hash_texture_pack_match_parts(pack, query, semi_transparent, parts, kMaxReturned, &count);
    if (result != 1) return result;
    const HashTextureMatch* covering = nullptr;
    for (size_t i = 0; i < count; ++i) {
        const HashTextureMatch& p = parts[i];
        // A part must hold the whole inclusive range of the draw: a clip at 0 of width 64 covers
        // u_max 63 but not 64.
        if (p.clip_u > query->u_min || p.clip_v > query->v_min || query->u_max >= p.clip_u + p.clip_width ||
            query->v_max >= p.clip_v + p.clip_height) {
            continue;
        }
        // Two parts that each cover the draw leave no single answer, so this is reported as
        // ambiguous.
        if (covering) return 2;
        covering = &p;
    }
    // Parts that cover just pieces of the draw count as a miss here, although
    // hash_texture_pack_match_parts returns them.
    if (!covering) return 0;
    *out = *covering;
    return 1;
}

extern "C" int hash_texture_pack_match(HashTexturePack* pack, const HdTextureDrawQuery* query, HashTextureMatch* out) {
    // Passing 0 prefers entries without the semi-transparency marker, but one that has it still
    // matches when it has no twin.
    return hash_texture_pack_match_draw(pack, query, 0, out);
}
