// Per-draw acquisition of replacement images: a numeric-PNG image, a single
// hash-named part, or a composition of several parts over the native texels,
// kept in a small least-recently-used cache.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/textures/session/hd_texture_session.h"
#include "runtime/textures/session/hd_texture_session_internal.h"
#include "runtime/textures/session/hd_texture_session_neighbours.h"

using namespace hd_session;

namespace {

// Each acquire entry point turns the draw state into a query, picks one source and fills an image
// descriptor whose holder owns the pixels until the caller releases it. A session with a numeric
// pack uses that pack alone. Otherwise hashed parts are matched: a single part that covers the
// draw is handed out directly, and anything else goes through compose. Decodes are requested and
// then polled, so a draw may get 0 now and an image once its decode is ready. Compositions sit in
// a cache in the session and are looked up by content, so a repeated draw skips the rebuild.
constexpr size_t kMaxParts = 64;
constexpr uint32_t kMaxSide = 8192;
// Bounds one composition and also the byte total of the cache, so a composition that passes the
// size check fits once enough older ones are evicted.
constexpr uint64_t kMaxImageBytes = 67108864;
constexpr size_t kMaxCompositions = 256;
// A numeric match that carries this value as its clut is reported as image mode 5 instead of 1.
constexpr uint32_t kIndexedClut = 0xFFFFFFFFu;

// What an acquired image keeps alive until the renderer releases it.
struct Holder {
    HdTexturePixels numeric{};
    HashTexturePixels hashed{};
    // Shared with the cache, so evicting a composition does not free pixels that a renderer still
    // reads.
    std::shared_ptr<HdComposition> composition;
};

// Accepts null. Both pixel releases run whichever source was used, so they must accept a member
// that was never filled.
void release_holder(Holder* h) {
    if (!h) return;
    hd_texture_pixels_release(&h->numeric);
    hash_texture_pixels_release(&h->hashed);
    delete h;
}

// Gives 4, 2 or 1 for modes 0, 1 and 2. Callers divide by the result, so a mode above 2 must not
// get here.
uint32_t texels_per_word(const HdTextureDrawQuery& q) {
    return 4u >> q.mode;
}

int acquire_numeric(HdTextureSession& s, const HdTextureDrawQuery& q, Holder& holder, GpuHdTextureImage& image) {
    HdTextureMatch m{};
    if (hd_texture_pack_match(s.numeric, &q, &m) != 1) return 0;
    ++s.stats.matched_draws;
    // The decode is requested on each matched draw, before the poll below; until that poll returns
    // 1 the draw counts as matched but gets no image.
    hd_texture_pack_request_decode(s.numeric, m.key, m.clut);
    if (hd_texture_pack_acquire_decoded(s.numeric, m.key, m.clut, &holder.numeric) != 1) return 0;
    const uint32_t f = texels_per_word(q);
    image.pixels = holder.numeric.pixels;
    image.width = int32_t(holder.numeric.width);
    image.height = int32_t(holder.numeric.height);
    image.stride = int32_t(holder.numeric.pitch);
    image.native_w = int32_t(f * m.upload_width);
    image.native_h = int32_t(m.upload_height);
    // Upload offsets count VRAM words, so they are scaled to texels, and u_min % f adds the
    // position inside the first word. In mode 0 with u_min 37 and offset_x 2, the origin is 37 -
    // (4 * 2 + 1) = 28, the u coordinate where the upload starts.
    image.origin_u = int32_t(q.u_min) - int32_t(f * m.offset_x + q.u_min % f);
    image.origin_v = int32_t(q.v_min) - int32_t(m.offset_y);
    image.key = uint64_t{m.key} << 32 | m.clut;
    image.mode = m.clut == kIndexedClut ? 5 : 1;
    return 1;
}

// ---- compositions ----

uint16_t texel_at(const HdTextureDrawQuery& q, const std::vector<uint16_t>& palette, uint32_t u, uint32_t v) {
    const uint32_t f = texels_per_word(q);
    const uint16_t word = q.vram[size_t(q.page_y + v) * kVramWidth + q.page_x + u / f];
    if (q.mode == 0) return palette[word >> (u % 4 * 4) & 15];
    if (q.mode == 1) return palette[word >> (u % 2 * 8) & 255];
    return word;
}

// Widens each 5-bit channel to 8 bits; adding 15, half of 31, rounds to nearest, so 16 becomes
// 4095 / 31 = 132 and 31 becomes 255. Alpha uses the same 0, 128 and 255 classes as the
// replacement parts, with the all-zero word transparent.
void put_native(uint8_t* out, uint16_t c) {
    out[0] = uint8_t(((c & 31) * 255 + 15) / 31);
    out[1] = uint8_t(((c >> 5 & 31) * 255 + 15) / 31);
    out[2] = uint8_t(((c >> 10 & 31) * 255 + 15) / 31);
    out[3] = c == 0 ? 0 : (c & 0x8000) ? 128 : 255;
}

// Copies 16 or 256 entries, or none for direct colour. Columns wrap inside the CLUT row instead of
// running into the next one; the masks rely on power-of-two VRAM dimensions.
std::vector<uint16_t> copy_palette(const HdTextureDrawQuery& q) {
    const size_t n = q.mode == 0 ? 16 : q.mode == 1 ? 256 : 0;
    std::vector<uint16_t> palette(n);
    const size_t row = size_t(q.clut_y & (kVramHeight - 1)) * kVramWidth;
    for (size_t i = 0; i < n; ++i) palette[i] = q.vram[row + ((q.clut_x + i) & (kVramWidth - 1))];
    return palette;
}

// Collects what decides the composed pixels: page, mode, draw range, a hash of the native words
// under the draw, the palette hash, the filter setting and each part's placement. Changed VRAM
// contents therefore miss the cache without explicit invalidation. Which parts were decoded is not
// in the key; part_mask records that separately.
std::vector<uint64_t> composition_key(const HashTexturePack* pack, const HdTextureDrawQuery& q,
                                      const std::vector<uint16_t>& palette, const HashTextureMatch* parts,
                                      size_t count) {
    const uint32_t f = texels_per_word(q);
    std::vector<uint64_t> key;
    key.reserve(5 + 10 * count);
    key.push_back(uint64_t{q.page_x} | uint64_t{q.page_y} << 16 | uint64_t{q.mode} << 32);
    key.push_back(uint64_t{q.u_min} | uint64_t{q.v_min} << 8 | uint64_t{q.u_max} << 16 | uint64_t{q.v_max} << 24);
    // The width is counted in whole words, including both end words. In mode 0, u 3 to 8 touches
    // words 0 to 2, so 8 / 4 + 1 - 3 / 4 = 3.
    key.push_back(hash_texture_hash_rect(q.vram, q.vram_halfwords, uint16_t(q.page_x + q.u_min / f),
                                         uint16_t(q.page_y + q.v_min), uint16_t(q.u_max / f + 1 - q.u_min / f),
                                         uint16_t(q.v_max - q.v_min + 1)));
    key.push_back(palette.empty() ? 0 : hash_texture_hash_words_le(palette.data(), palette.size()));
    key.push_back(hash_texture_pack_linear_filter(pack) ? 1 : 0);
    for (size_t i = 0; i < count; ++i) {
        const HashTextureMatch& p = parts[i];
        const uint64_t words[10] = {p.id,
                                    uint64_t(int64_t(p.origin_u)),
                                    uint64_t(int64_t(p.origin_v)),
                                    p.region_width,
                                    p.region_height,
                                    uint64_t(int64_t(p.clip_u)),
                                    uint64_t(int64_t(p.clip_v)),
                                    p.clip_width,
                                    p.clip_height,
                                    p.key.semi_transparent};
        key.insert(key.end(), words, words + 10);
    }
    return key;
}

// Both the mask and the key must match, so a composition built while some parts were still
// undecoded is not mistaken for the complete one. A hit also refreshes last_use, which protects
// the entry from eviction.
std::shared_ptr<HdComposition> find_composition(HdTextureSession& s, const std::vector<uint64_t>& key,
                                                uint64_t mask) {
    for (const std::shared_ptr<HdComposition>& c : s.compositions) {
        if (c->part_mask == mask && c->key == key) {
            ++s.stats.composition_hits;
            c->last_use = ++s.composition_clock;
            return c;
        }
    }
    return nullptr;
}

// Drops the least recently used entries until one more composition of this many bytes fits both
// limits. An empty cache ends the loop, so the caller must already have bounded the size.
void evict_for(HdTextureSession& s, uint64_t bytes) {
    while (!s.compositions.empty() &&
           (s.compositions.size() >= kMaxCompositions || s.composition_bytes + bytes > kMaxImageBytes)) {
        auto oldest = std::min_element(s.compositions.begin(), s.compositions.end(),
                                       [](const auto& a, const auto& b) { return a->last_use < b->last_use; });
        s.composition_bytes -= uint64_t{(*oldest)->width} * (*oldest)->height * 4;
        s.compositions.erase(oldest);
    }
}

// 0 transparent, 128 semi-transparent, 255 opaque.
int alpha_class(const uint8_t* t, bool semi) {
    if (semi) {
        const bool black = t[0] == 0 && t[1] == 0 && t[2] == 0;
        if (black && t[3] == 0) return 0;
        if (t[3] < 243) return 128;
        return black ? 0 : 255;
    }
    return t[3] >= 128 ? 255 : 0;
}

struct ReadyPart {
    const HashTextureMatch* match;
    const HashTexturePixels* pixels;
};

// Clamping repeats the edge texels for samples that fall outside the image. Width and height must
// be nonzero, or the clamp bounds would be reversed.
const uint8_t* texel(const HashTexturePixels& p, int64_t x, int64_t y) {
    x = std::clamp<int64_t>(x, 0, int64_t(p.width) - 1);
    y = std::clamp<int64_t>(y, 0, int64_t(p.height) - 1);
    return p.pixels + size_t(y) * p.stride + size_t(x) * 4;
}

void blend_linear(const HashTexturePixels& p, double sx, double sy, int cls, bool semi, const uint8_t* nearest,
                  uint8_t* out) {
    // Texel centres lie at half coordinates. For sx = 2.25, bx is 1.75, so texel 1 gets weight
    // 0.25 and texel 2 gets 0.75.
    const double bx = sx - 0.5, by = sy - 0.5;
    const int64_t x0 = int64_t(std::floor(bx)), y0 = int64_t(std::floor(by));
    const double fx = bx - double(x0), fy = by - double(y0);
    double total[3] = {0, 0, 0};
    double weight = 0;
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            const uint8_t* t = texel(p, x0 + i, y0 + j);
            // Neighbours of another alpha class are left out and the sum is divided by the weight
            // that remains, so hidden colours of transparent texels do not bleed into visible
            // edges.
            if (alpha_class(t, semi) != cls) continue;
            const double w = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
            for (int c = 0; c < 3; ++c) total[c] += w * t[c];
            weight += w;
        }
    }
    for (int c = 0; c < 3; ++c)
        out[c] = weight > 0 ? uint8_t(std::clamp(total[c] / weight + 0.5, 0.0, 255.0)) : nearest[c];
}

// Paints one part over what is already in the composition. Alpha is not blended: the part replaces
// colour and alpha wherever its clip applies, so later parts win over earlier ones.
void draw_part(HdComposition& c, const HdTextureDrawQuery& q, const ReadyPart& part, bool linear) {
    const HashTextureMatch& m = *part.match;
    const HashTexturePixels& p = *part.pixels;
    const double W = c.width, H = c.height;
    const double nw = q.u_max - q.u_min + 1, nh = q.v_max - q.v_min + 1;
    const bool semi = m.key.semi_transparent != 0;
    // Floor and ceil give a slightly generous pixel range, clamped to the image; the centre tests
    // inside the loops make the exact cut. With u_min 8, 16 texels drawn at W = 64, clip_u 12 and
    // clip_width 4, the range is 16 to 32.
    const int64_t x0 = std::clamp<int64_t>(int64_t(std::floor((m.clip_u - q.u_min) * W / nw)), 0, c.width);
    const int64_t x1 = std::clamp<int64_t>(int64_t(std::ceil((m.clip_u + m.clip_width - q.u_min) * W / nw)), 0,
                                           c.width);
    const int64_t y0 = std::clamp<int64_t>(int64_t(std::floor((m.clip_v - q.v_min) * H / nh)), 0, c.height);
    const int64_t y1 = std::clamp<int64_t>(int64_t(std::ceil((m.clip_v + m.clip_height - q.v_min) * H / nh)), 0,
                                           c.height);
    for (int64_t y = y0; y < y1; ++y) {
        const double v = (double(y) + 0.5) * nh / H + q.v_min;
        if (v < m.clip_v || v >= double(m.clip_v) + m.clip_height) continue;
        const double sy = (v - m.origin_v) * p.height / m.region_height;
        for (int64_t x = x0; x < x1; ++x) {
            // Maps the pixel centre back to native coordinates. In the example above, pixel 16
            // gives 16.5 * 16 / 64 + 8 = 12.125; for a 32-texel region at origin 0 with a
            // 128-pixel image, sx is then 48.5.
            const double u = (double(x) + 0.5) * nw / W + q.u_min;
            if (u < m.clip_u || u >= double(m.clip_u) + m.clip_width) continue;
            const double sx = (u - m.origin_u) * p.width / m.region_width;
            const uint8_t* nearest = texel(p, int64_t(std::floor(sx)), int64_t(std::floor(sy)));
            uint8_t* out = c.pixels.data() + (size_t(y) * c.width + size_t(x)) * 4;
            const int cls = alpha_class(nearest, semi);
            if (cls == 0) {
                // A transparent replacement texel erases the native texel below it instead of
                // letting it show through.
                std::memset(out, 0, 4);
                continue;
            }
            out[3] = uint8_t(cls);
            if (linear) {
                blend_linear(p, sx, sy, cls, semi, nearest, out);
            } else {
                std::memcpy(out, nearest, 3);
            }
        }
    }
}

std::shared_ptr<HdComposition> build_composition(HdTextureSession& s, const HdTextureDrawQuery& q,
                                                 const std::vector<uint16_t>& palette, std::vector<uint64_t> key,
                                                 const std::vector<ReadyPart>& ready, uint64_t mask) {
    // Each axis takes the largest scale among the ready parts, and at least 1, so no part loses
    // resolution. A 128-pixel image for a 32-texel region gives 4, and a draw 10 texels wide
    // becomes 40 pixels wide.
    double scale_x = 1.0, scale_y = 1.0;
    for (const ReadyPart& r : ready) {
        scale_x = std::max(scale_x, double(r.pixels->width) / r.match->region_width);
        scale_y = std::max(scale_y, double(r.pixels->height) / r.match->region_height);
    }
    const uint32_t nw = q.u_max - q.u_min + 1, nh = q.v_max - q.v_min + 1;
    const double w = std::ceil(scale_x * nw), h = std::ceil(scale_y * nh);
    // Checked in floating point before the narrowing below and before eviction, so an oversized
    // request leaves the cache untouched.
    if (w > kMaxSide || h > kMaxSide || w * h * 4 > double(kMaxImageBytes)) return nullptr;
    const uint32_t W = uint32_t(w), H = uint32_t(h);
    const uint64_t bytes = uint64_t{W} * H * 4;
    evict_for(s, bytes);
    auto c = std::make_shared<HdComposition>();
    c->key = std::move(key);
    c->width = W;
    c->height = H;
    c->pixels.resize(bytes);
    for (uint32_t y = 0; y < H; ++y) {
        // Samples at pixel centres using integers. With nh = 2 and H = 4, rows 0 to 3 give 2/8,
        // 6/8, 10/8 and 14/8, which truncate to native rows 0, 0, 1 and 1.
        const uint32_t v = q.v_min + uint32_t((2 * uint64_t{y} + 1) * nh / (2 * uint64_t{H}));
        for (uint32_t x = 0; x < W; ++x) {
            const uint32_t u = q.u_min + uint32_t((2 * uint64_t{x} + 1) * nw / (2 * uint64_t{W}));
            put_native(c->pixels.data() + (size_t{y} * W + x) * 4, texel_at(q, palette, u, v));
        }
    }
    const bool linear = hash_texture_pack_linear_filter(s.hashed) != 0;
    for (const ReadyPart& r : ready) draw_part(*c, q, r, linear);
    c->part_mask = mask;
    // A fresh serial for each build means a rebuilt composition never shares its key with the one
    // it replaces, even for the same draw.
    c->image_key = next_composition_serial() | uint64_t{1} << 63;
    c->last_use = ++s.composition_clock;
    s.compositions.push_back(c);
    ++s.stats.composition_builds;
    s.stats.composition_pixels += uint64_t{W} * H;
    s.composition_bytes += bytes;
    return c;
}

int compose(HdTextureSession& s, const HdTextureDrawQuery& q, const HashTextureMatch* parts, size_t count,
            Holder& holder, GpuHdTextureImage& image) {
    const std::vector<uint16_t> palette = copy_palette(q);
    std::vector<uint64_t> key = composition_key(s.hashed, q, palette, parts, count);
    // A shift by 64 would be undefined, hence the separate case. Three parts give binary 111.
    // Trying this mask first lets a complete composition be reused without touching the decoder.
    const uint64_t full = count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    std::shared_ptr<HdComposition> c = find_composition(s, key, full);
    if (!c) {
        std::vector<HashTexturePixels> pixels(count);
        // Releases the decoded parts on every way out, exceptions included. It must be declared
        // after pixels so that it runs before the vector is destroyed; the composition keeps its
        // own copy of the texels.
        struct Release {
            std::vector<HashTexturePixels>& p;
            ~Release() {
                for (HashTexturePixels& x : p) hash_texture_pixels_release(&x);
            }
        } release{pixels};
        std::vector<ReadyPart> ready;
        uint64_t mask = 0;
        for (size_t i = 0; i < count; ++i) {
            hash_texture_pack_request_decode(s.hashed, parts[i].id);
            // An undecoded part is left out instead of failing the draw, so native texels show
            // there. Once it is ready the mask differs, and a later draw builds a fuller
            // composition.
            if (hash_texture_pack_acquire_decoded(s.hashed, parts[i].id, &pixels[i]) != 1) continue;
            // The region size is a divisor in both the scale and the sampling steps.
            if (parts[i].region_width == 0 || parts[i].region_height == 0) continue;
            ready.push_back(ReadyPart{&parts[i], &pixels[i]});
            mask |= uint64_t{1} << i;
        }
        if (ready.empty()) return 0;
        const uint32_t f = texels_per_word(q);
        if (q.u_max / f + q.page_x >= kVramWidth || q.page_y + q.v_max >= kVramHeight) return 0;
        // Finds an earlier composition made from this same subset, so waiting for the remaining
        // parts does not cause a rebuild on each draw.
        c = find_composition(s, key, mask);
        if (!c) c = build_composition(s, q, palette, std::move(key), ready, mask);
        if (!c) return 0;
    }
    holder.composition = c;
    image.pixels = c->pixels.data();
    image.width = int32_t(c->width);
    image.height = int32_t(c->height);
    image.stride = int32_t(c->width * 4);
    image.key = c->image_key;
    image.origin_u = q.u_min;
    image.origin_v = q.v_min;
    image.native_w = q.u_max - q.u_min + 1;
    image.native_h = q.v_max - q.v_min + 1;
    image.mode = 4;
    return 1;
}

int acquire_hashed(HdTextureSession& s, const HdTextureDrawQuery& q, int semi, bool gl, Holder& holder,
                   GpuHdTextureImage& image) {
    std::array<HashTextureMatch, kMaxParts> parts{};
    size_t count = 0;
    if (hash_texture_pack_match_parts(s.hashed, &q, semi, parts.data(), parts.size(), &count) != 1 || count == 0)
        return 0;
    // Keeps the loops inside the fixed array should the matcher report more parts than it could
    // store.
    count = std::min(count, kMaxParts);
    ++s.stats.matched_draws;
    const HashTextureMatch& p = parts[0];
    // u_max and v_max are inclusive, hence the strict comparison: a clip starting at 0 with width
    // 32 covers u up to 31, and a draw reaching 32 is composed.
    const bool covers = count == 1 && p.clip_u <= q.u_min && p.clip_v <= q.v_min &&
                        q.u_max < p.clip_u + p.clip_width && q.v_max < p.clip_v + p.clip_height;
    if (!covers) return compose(s, q, parts.data(), count, holder, image);
    int32_t w = 0, h = 0;
    // If the GL renderer already has this part for the current generation, only its size is
    // needed; pixels stays null and the holder stays empty. The non-GL entry point never takes
    // this path.
    if (gl && gl_renderer_hd_texture_cached(p.id, generation(), &w, &h)) {
        image.width = w;
        image.height = h;
        image.stride = w * 4;
    } else {
        hash_texture_pack_request_decode(s.hashed, p.id);
        if (hash_texture_pack_acquire_decoded(s.hashed, p.id, &holder.hashed) != 1) return 0;
        image.pixels = holder.hashed.pixels;
        image.width = int32_t(holder.hashed.width);
        image.height = int32_t(holder.hashed.height);
        image.stride = int32_t(holder.hashed.stride);
    }
    image.key = p.id;
    image.origin_u = p.origin_u;
    image.origin_v = p.origin_v;
    image.native_w = p.region_width;
    image.native_h = p.region_height;
    image.mode = p.key.semi_transparent ? 3 : 2;
    return 1;
}

int acquire(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int uv[4], uint32_t window, int semi,
            GpuHdTextureImage* image, bool gl) {
    if (!image) return 0;
    *image = GpuHdTextureImage{};
    HdTextureSession* s = current();
    if (!s) return 0;
    ++s->stats.draw_queries;
    HdTextureDrawQuery q{};
    if (!make_query(texpage, clut_x, clut_y, uv, window, q)) return 0;
    // Runs before the replacements check, so a session that only dumps still records its draws.
    dump_query(*s, q, semi);
    if (!s->replacements) return 0;
    Holder* holder = new (std::nothrow) Holder;
    if (!holder) return 0;
    GpuHdTextureImage out{};
    int ok = 0;
    // Composition allocates several vectors. Running out of memory becomes an ordinary miss, and
    // the holder is released below together with whatever it had acquired.
    try {
        ok = s->numeric ? acquire_numeric(*s, q, *holder, out) : acquire_hashed(*s, q, semi, gl, *holder, out);
    } catch (const std::bad_alloc&) {
        ok = 0;
    }
    if (!ok) {
        release_holder(holder);
        return 0;
    }
    out.holder = holder;
    out.generation = generation();
    *image = out;
    ++s->stats.ready_draws;
    return 1;
}

}  // namespace

extern "C" int gpu_hd_textures_acquire_gl_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int uv[4],
                                               uint32_t window, int semi, GpuHdTextureImage* image) {
    return acquire(texpage, clut_x, clut_y, uv, window, semi, image, true);
}

extern "C" int gpu_hd_textures_acquire_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int uv[4],
                                            uint32_t window, int semi, GpuHdTextureImage* image) {
    return acquire(texpage, clut_x, clut_y, uv, window, semi, image, false);
}

// Clearing the descriptor drops the holder pointer, so releasing the same descriptor again does
// nothing. A copy of the descriptor must not be released as well, because the holder is deleted
// here.
extern "C" void gpu_hd_textures_release_image(GpuHdTextureImage* image) {
    if (!image) return;
    release_holder(static_cast<Holder*>(image->holder));
    *image = GpuHdTextureImage{};
}

extern "C" void gpu_hd_textures_note_applied(void) {
    if (HdTextureSession* s = current()) ++s->stats.applied_draws;
}

extern "C" void gpu_hd_textures_note_gl_cache(int evicted) {
    HdTextureSession* s = current();
    if (!s) return;
    if (evicted) {
        ++s->stats.gl_evictions;
    } else {
        ++s->stats.gl_uploads;
    }
}
