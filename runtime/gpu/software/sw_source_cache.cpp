// Texture cache of the reference-model draw path: 256 lines of four VRAM
// words and a cached palette. A loaded line keeps the words it read, so a
// primitive drawing over its own texture sees the texture as it was when the
// line was loaded.
#include <cstring>

#include "runtime/gpu/gpu_snap_cursor.h"
#include "runtime/gpu/software/sw_source.h"
#include "runtime/gpu/software/sw_state.h"

namespace {

// Serves texels to the draw code through a direct-mapped cache and adds every VRAM word it reads
// to texture_loads. A textured draw calls source_texture_palette first and then
// source_texture_fetch for each texel, which relies on the palette already being in place. Nothing
// here watches writes to VRAM, so stale lines and palettes go only when sw_source_texture_control
// drops them or another address replaces them. The snapshot functions turn the same state into
// bytes and back, and check it before it goes live.
constexpr int kLines = 256;
constexpr uint32_t kMaxTag = 0x7FFFF;
// Bits 5 and 6 are left out, so a page word that differs only there keeps the cached lines.
constexpr uint32_t kPageMask = 0x19F;
constexpr uint32_t kPageSelect = 0x1F;   // page x and y
constexpr uint32_t kPageDepth = 0x180;   // texel depth bits

struct CacheLine {
    // VRAM word index of data[0], a multiple of four when set by a fetch. The largest is 511 *
    // 1024 + 1020, which fits kMaxTag.
    uint32_t tag;
    uint16_t data[4];
    uint32_t valid;
};

struct TextureCache {
    CacheLine lines[kLines];
    uint16_t palette[256];
    uint32_t palette_key;
    uint32_t palette_size;
    uint32_t palette_valid;
    uint32_t control_page;
};

CacheLine t172_texture_lines[kLines];
uint16_t t172_palette[256];
uint32_t t172_palette_key;
uint32_t t172_palette_size;
uint32_t t172_palette_valid;
uint32_t t172_control_page;

void invalidate_lines() {
    for (CacheLine& line : t172_texture_lines) line.valid = 0;
}

TextureCache current_cache() {
    TextureCache c;
    std::memcpy(c.lines, t172_texture_lines, sizeof(c.lines));
    std::memcpy(c.palette, t172_palette, sizeof(c.palette));
    c.palette_key = t172_palette_key;
    c.palette_size = t172_palette_size;
    c.palette_valid = t172_palette_valid;
    c.control_page = t172_control_page;
    return c;
}

void install_cache(const TextureCache& c) {
    std::memcpy(t172_texture_lines, c.lines, sizeof(c.lines));
    std::memcpy(t172_palette, c.palette, sizeof(c.palette));
    t172_palette_key = c.palette_key;
    t172_palette_size = c.palette_size;
    t172_palette_valid = c.palette_valid;
    t172_control_page = c.control_page;
}

uint16_t vram_word(uint32_t index) {
    return swr::g_vram[index & kMaxTag];
}

// Bits chosen by mask * 8 come from offset * 8, the others stay. With mask 3 and offset 2, bits 3
// and 4 are replaced: 0x2D becomes 0x35.
uint32_t apply_window(uint32_t coord, uint32_t mask, uint32_t offset) {
    return (coord ^ ((mask * 8) & (coord ^ (offset * 8)))) & 0xFF;
}

void write_cache(SnapWriter& w, const TextureCache& c) {
    for (const CacheLine& line : c.lines) {
        w.u32(line.tag);
        for (uint16_t d : line.data) w.u16(d);
        w.u32(line.valid);
    }
    for (uint16_t p : c.palette) w.u16(p);
    w.u32(c.palette_key);
    w.u32(c.palette_size);
    w.u32(c.palette_valid);
    w.u32(c.control_page);
}

// Must read the fields in the order write_cache stores them. A false return can leave c partly
// filled, so callers pass a scratch copy. Size 0 is accepted because that is the state before the
// first palette load.
bool read_cache(SnapReader& r, TextureCache& c) {
    for (CacheLine& line : c.lines) {
        r.u32(line.tag);
        for (uint16_t& d : line.data) r.u16(d);
        r.u32(line.valid);
        if (line.valid > 1 || line.tag > kMaxTag) return false;
    }
    for (uint16_t& p : c.palette) r.u16(p);
    r.u32(c.palette_key);
    r.u32(c.palette_size);
    r.u32(c.palette_valid);
    r.u32(c.control_page);
    if (r.failed || r.pos != r.end) return false;
    return c.palette_key <= 0xFFFF && (c.palette_size == 0 || c.palette_size == 16 || c.palette_size == 256) &&
           c.palette_valid <= 1 && (c.control_page & ~kPageMask) == 0;
}

}  // namespace

extern "C" void source_texture_palette(SourceRasterState* state) {
    const SourceTextureParams* t = state->texture;
    if (t == nullptr || state->depth == 2 || !t->load_palette) return;
    const uint32_t count = state->depth == 1 ? 256 : 16;
    const uint32_t key = t->clut & 0x7FFFu;
    // The same key with another count still reloads: after a 16-entry load, entries 16 to 255 hold
    // older colours.
    if (t172_palette_valid == 1 && t172_palette_key == key && t172_palette_size == count) return;
    const uint32_t row = key >> 6;
    const uint32_t column = (t->clut & 0x3Fu) * 16;
    // The column wraps inside its row. A 256-entry palette starting at column 1008 takes its entry
    // 16 from column 0 of the same row.
    for (uint32_t i = 0; i < count; ++i) t172_palette[i] = vram_word(row * 1024 + ((column + i) & 1023));
    state->texture_loads += count;
    t172_palette_key = key;
    t172_palette_size = count;
    t172_palette_valid = 1;
}

// Needs a non-null texture and a depth of 0, 1 or 2, because the shifts below subtract depth from
// 2 and 4.
extern "C" uint16_t source_texture_fetch(SourceRasterState* state, uint32_t u, uint32_t v) {
    const SourceTextureParams* t = state->texture;
    const uint32_t tw = t->texture_window;
    u = apply_window(u & 0xFF, tw & 0x1F, (tw >> 10) & 0x1F);
    v = apply_window(v & 0xFF, (tw >> 5) & 0x1F, (tw >> 15) & 0x1F);
    const uint32_t depth = static_cast<uint32_t>(state->depth);
    const uint32_t column = (t->texpage & 15u) * 64 + (u >> (2 - depth));
    const uint32_t row = ((t->texpage >> 4) & 1u) * 256 + v;
    // A line holds 16, 8 or 4 texels at depth 0, 1 and 2. The 256 lines therefore cover 64 x 64,
    // 64 x 32 or 32 x 32 texels before two addresses compete for one line.
    const uint32_t index = depth == 0 ? ((u >> 4) & 3) + (v & 63) * 4 : ((u >> (4 - depth)) & 7) + (v & 31) * 8;
    // Masking with 0x3FC wraps the column at 1024 and aligns it to four words; the low two bits of
    // column pick the word afterwards.
    const uint32_t tag = row * 1024 + (column & 0x3FC);
    CacheLine& line = t172_texture_lines[index];
    if (!line.valid || line.tag != tag) {
        line.tag = tag;
        for (uint32_t k = 0; k < 4; ++k) line.data[k] = vram_word(tag + k);
        line.valid = 1;
        state->texture_loads += 4;
    }
    const uint16_t word = line.data[column & 3];
    if (depth == 2) return word;
    const uint32_t entry = depth == 0 ? (word >> ((u & 3) * 4)) & 15 : (word >> ((u & 1) * 8)) & 255;
    return t172_palette[entry];
}

extern "C" void sw_source_texture_control(int kind, uint32_t word) {
    const uint32_t p = word & kPageMask;
    // Only a polygon naming the same page position may keep its lines across a depth change. Depth
    // 0 maps a word address to another line index than depths 1 and 2 do, so a switch to or from
    // it still invalidates.
    if (kind == kSourceTexPolygonPage && ((p ^ t172_control_page) & kPageSelect) == 0) {
        if (p == t172_control_page) return;
        // 8-bit and 15-bit texels of one page share their cache lines.
        if ((p & kPageDepth) == 0 || (t172_control_page & kPageDepth) == 0) invalidate_lines();
        t172_control_page = p;
        return;
    }
    switch (kind) {
        case kSourceTexPolygonPage:
        case kSourceTexDrawMode:
            if (p == t172_control_page) return;
            invalidate_lines();
            t172_control_page = p;
            return;
        case kSourceTexReset:
            invalidate_lines();
            t172_palette_valid = 0;
            std::memset(t172_palette, 0, sizeof(t172_palette));
            t172_control_page = 0;
            return;
        // Unlike the two resets, a flush leaves the control page alone, so the next command with
        // the same page is still seen as unchanged.
        case kSourceTexFlush:
            invalidate_lines();
            t172_palette_valid = 0;
            return;
        case kSourceTexGpuReset:
            invalidate_lines();
            t172_palette_valid = 0;
            t172_control_page = p;
            return;
        default:
            invalidate_lines();
            return;
    }
}

extern "C" uint32_t sw_source_texture_snapshot_bytes(void) {
    return SW_SOURCE_TEXTURE_SNAPSHOT_BYTES;
}

extern "C" int sw_source_texture_snapshot_write(uint8_t* buffer) {
    SnapWriter w(buffer, SW_SOURCE_TEXTURE_SNAPSHOT_BYTES);
    write_cache(w, current_cache());
    return w.failed ? 0 : 1;
}

extern "C" int sw_source_texture_snapshot_read(const uint8_t* data, uint32_t size, int apply) {
    if (data == nullptr || size != SW_SOURCE_TEXTURE_SNAPSHOT_BYTES) return 0;
    static TextureCache candidate;
    SnapReader r(data, size);
    // The live cache is replaced only after the whole snapshot passes; with apply at 0 the call is
    // just a check.
    if (!read_cache(r, candidate)) return 0;
    if (apply) install_cache(candidate);
    return 1;
}
