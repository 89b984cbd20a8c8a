/*
 * Keeps a table of emoji sequences with their RGBA pixels, where a sprite's place in the table
 * fixes its code point, and serves those pixels to ImGui through a font loader. New sequences
 * enter through launcher_emoji_sprite, which raises the dirty flag; the frame loop sees the flag,
 * rebuilds the fonts and calls launcher_emoji_add_to_font, after which ImGui fetches the glyphs
 * through load_glyph. A pixel size has to be set first, because no sprite is registered while it
 * is 0. The table, byte count and flag are plain statics without a lock.
 */
#include "launcher/shell/launcher_emoji_atlas.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_neighbours.h"

namespace {

struct Sprite {
    std::string sequence;
    std::vector<uint8_t> rgba;
    int32_t width = 0, height = 0;
    bool image = false;
};

// Index i is code point kEmojiFirstCodepoint + i, so entries are appended and not reordered or
// removed singly; text already converted would otherwise show another emoji.
std::vector<Sprite> s_sprites;
std::unordered_map<std::string, int32_t> s_lookup;
int32_t s_px = 0;
size_t s_bytes = 0;
bool s_dirty = false;
// The emoji source is never parsed; ImGui only wants a buffer to hold.
unsigned char s_no_font_data[4] = {};

// Renders one sprite at the current size; a failure leaves it imageless.
void render(Sprite& s) {
    s.rgba.clear();
    s.width = s.height = 0;
    s.image = false;
    EmojiImage img{};
    const bool ok = dorvik_emoji_render(s.sequence.data(), s.sequence.size(), s_px, &img) && img.pixels &&
                    img.width > 0 && img.height > 0;
    if (ok) {
        // Four bytes per pixel: a 20 x 20 image adds 1,600 to s_bytes. The total only grows here,
        // so a pass over the whole table has to zero it first.
        const size_t bytes = static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4;
        s.rgba.assign(img.pixels, img.pixels + bytes);
        s.width = img.width;
        s.height = img.height;
        s.image = true;
        s_bytes += bytes;
    }
    dorvik_emoji_free(&img);
}

const Sprite* sprite_at(ImWchar codepoint) {
    // Signed 64-bit arithmetic makes a code point below the first one negative instead of wrapping
    // to a huge index.
    const int64_t i = static_cast<int64_t>(codepoint) - static_cast<int64_t>(kEmojiFirstCodepoint);
    if (i < 0 || i >= static_cast<int64_t>(s_sprites.size())) return nullptr;
    const Sprite& s = s_sprites[static_cast<size_t>(i)];
    return s.image ? &s : nullptr;
}

bool src_init(ImFontAtlas*, ImFontConfig*) {
    return true;
}
void src_destroy(ImFontAtlas*, ImFontConfig*) {}
bool src_contains(ImFontAtlas*, ImFontConfig*, ImWchar codepoint) {
    return sprite_at(codepoint) != nullptr;
}
bool baked_init(ImFontAtlas*, ImFontConfig*, ImFontBaked*, void*) {
    return true;
}
void baked_destroy(ImFontAtlas*, ImFontConfig*, ImFontBaked*, void*) {}

// A sprite drawn at the baked size: its pixels stretched by size / sprite
// size, one unit of space after it, centred on the line.
bool load_glyph(ImFontAtlas* atlas, ImFontConfig* src, ImFontBaked* baked, void*, ImWchar codepoint,
                ImFontGlyph* out, float* out_advance_x) {
    const Sprite* s = sprite_at(codepoint);
    if (!s) return false;
    // Sprites hold pixels for s_px; a 20-pixel sprite in a font baked at 30 gets k = 1.5 and is
    // drawn half as large again.
    const float k = s_px > 0 ? baked->Size / static_cast<float>(s_px) : 1.0f;
    const float w = static_cast<float>(s->width) * k, h = static_cast<float>(s->height) * k;
    // A non-null out_advance_x asks for the width alone, so no atlas space is packed and `out`
    // stays untouched.
    if (out_advance_x) {
        *out_advance_x = w + 1.0f;
        return true;
    }
    const ImFontAtlasRectId pack = ImFontAtlasPackAddRect(atlas, s->width, s->height);
    if (pack == ImFontAtlasRectId_Invalid) return false;
    ImTextureRect* r = ImFontAtlasPackGetRect(atlas, pack);
    out->Codepoint = codepoint;
    out->AdvanceX = w + 1.0f;
    out->X0 = 0.0f;
    out->X1 = w;
    out->Y0 = (baked->Size - h) * 0.5f;
    out->Y1 = out->Y0 + h;
    out->Visible = true;
    // Marks the glyph as carrying its own colours, so ImGui does not tint it with the text colour.
    out->Colored = true;
    out->PackId = pack;
    ImFontAtlasBakedSetFontGlyphBitmap(atlas, baked, src, out, r, s->rgba.data(), ImTextureFormat_RGBA32,
                                       s->width * 4);
    return true;
}

const ImFontLoader& sprite_loader() {
    // Static because the font source keeps a pointer to the loader for as long as the atlas uses
    // it.
    static const ImFontLoader loader = [] {
        ImFontLoader l;
        l.Name = "emoji sprites";
        l.FontSrcInit = src_init;
        l.FontSrcDestroy = src_destroy;
        l.FontSrcContainsGlyph = src_contains;
        l.FontBakedInit = baked_init;
        l.FontBakedDestroy = baked_destroy;
        l.FontBakedLoadGlyph = load_glyph;
        return l;
    }();
    return loader;
}

}  // namespace

uint32_t launcher_emoji_sprite(const char* sequence, size_t length) {
    if (s_px <= 0 || !sequence || length == 0) return 0;
    std::string key(sequence, length);
    const auto found = s_lookup.find(key);
    if (found != s_lookup.end()) {
        const Sprite& s = s_sprites[static_cast<size_t>(found->second)];
        return s.image ? kEmojiFirstCodepoint + static_cast<uint32_t>(found->second) : 0;
    }
    // The byte total is tested before rendering, so the sprite that crosses the cap is still kept
    // and the next new sequence is the first one refused.
    if (static_cast<int32_t>(s_sprites.size()) >= kEmojiMaxSprites || s_bytes > kEmojiMaxBytes) return 0;
    const int32_t index = static_cast<int32_t>(s_sprites.size());
    s_sprites.push_back(Sprite{key, {}, 0, 0, false});
    render(s_sprites.back());
    s_lookup.emplace(std::move(key), index);
    // The failed entry stays in both tables and uses up its index; later calls find it and return
    // 0 without rendering again.
    if (!s_sprites.back().image) return 0;
    s_dirty = true;
    return kEmojiFirstCodepoint + static_cast<uint32_t>(index);
}

void launcher_emoji_set_pixel_size(int32_t px) {
    if (px == s_px) return;
    s_px = px;
    s_bytes = 0;
    for (Sprite& s : s_sprites) {
        if (px > 0 && s_bytes <= kEmojiMaxBytes) {
            render(s);
        } else {
            // Past the cap, or with sprites off, an entry loses its pixels but keeps its index, so
            // its code point still maps back to its sequence.
            s.rgba.clear();
            s.image = false;
        }
    }
    if (!s_sprites.empty()) s_dirty = true;
}

int32_t launcher_emoji_pixel_size(void) {
    return s_px;
}

bool launcher_emoji_atlas_dirty(void) {
    return s_dirty;
}

void launcher_emoji_add_to_font(ImFontAtlas* atlas, float font_size) {
    s_dirty = false;
    if (!atlas || s_sprites.empty()) return;
    ImFontConfig cfg;
    cfg.MergeMode = true;
    cfg.FontData = s_no_font_data;
    cfg.FontDataSize = static_cast<int>(sizeof s_no_font_data);
    // The buffer is a static array, so the atlas must not free it.
    cfg.FontDataOwnedByAtlas = false;
    cfg.SizePixels = font_size;
    cfg.FontLoader = &sprite_loader();
    ImStrncpy(cfg.Name, "emoji sprites", IM_ARRAYSIZE(cfg.Name));
    atlas->AddFont(&cfg);
}

const char* launcher_emoji_sequence(uint32_t codepoint, size_t* length) {
    const int64_t i = static_cast<int64_t>(codepoint) - static_cast<int64_t>(kEmojiFirstCodepoint);
    if (i < 0 || i >= static_cast<int64_t>(s_sprites.size())) return nullptr;
    const std::string& seq = s_sprites[static_cast<size_t>(i)].sequence;
    if (length) *length = seq.size();
    // The pointer leads into the table: a later insertion may move the strings, and a reset
    // destroys them.
    return seq.c_str();
}

int32_t launcher_emoji_sprite_count(void) {
    return static_cast<int32_t>(s_sprites.size());
}

size_t launcher_emoji_sprite_bytes(void) {
    return s_bytes;
}

void launcher_emoji_reset_for_test(void) {
    s_sprites.clear();
    s_lookup.clear();
    s_px = 0;
    s_bytes = 0;
    s_dirty = false;
}
