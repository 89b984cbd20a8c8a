// The colour-glyph back-end: one emoji sequence shaped with HarfBuzz on a
// colour emoji font (the CBDT bitmaps of Noto Color Emoji), its one glyph
// loaded in colour from the font's strike and box-filtered to the asked
// height, then turned from premultiplied BGRA into straight RGBA. The font:
// PSX_EMOJI_FONT, else what fontconfig names for "Noto Color Emoji", else
// Debian's file. Without a font the back-end is off and text stays text.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "launcher/netplay/emoji.h"
#include "platform/plat_file.h"

namespace {

constexpr const char* kDebianFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
// Debian's colour emoji font is about 10 MiB.
constexpr uint64_t kFontFileMaxBytes = 64u << 20;

struct FreetypeState {
    bool tried;
    bool ok;
    FT_Library library;
    FT_Face face;
    hb_font_t* font;
    std::string bytes;  // the font file, read here: the face reads from it for the life of the process
};
FreetypeState s_ft;

bool is_file(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string fontconfig_path() {
    std::string path;
    if (!FcInit()) return path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Noto Color Emoji"));
    if (!pattern) return path;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* family = nullptr;
    FcChar8* file = nullptr;
    // Fontconfig always names some font; only a colour emoji family will do.
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
        FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        std::strstr(reinterpret_cast<const char*>(family), "Emoji")) {
        path = reinterpret_cast<const char*>(file);
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

std::string font_path() {
    if (const char* v = std::getenv("PSX_EMOJI_FONT"); v && *v) return v;
    const std::string fc = fontconfig_path();
    if (is_file(fc)) return fc;
    return is_file(kDebianFont) ? kDebianFont : "";
}

bool open_font() {
    if (s_ft.tried) return s_ft.ok;
    s_ft.tried = true;
    const std::string path = font_path();
    if (path.empty() || FT_Init_FreeType(&s_ft.library) != 0) return false;
    // Read here rather than by FreeType, whose open would wait on a FIFO.
    if (!plat_read_regular_file(path, kFontFileMaxBytes, &s_ft.bytes, nullptr)) return false;
    if (FT_New_Memory_Face(s_ft.library, reinterpret_cast<const FT_Byte*>(s_ft.bytes.data()),
                           static_cast<FT_Long>(s_ft.bytes.size()), 0, &s_ft.face) != 0)
        return false;
    // A bitmap colour font has fixed strikes only: take the first.
    if (s_ft.face->num_fixed_sizes > 0 ? FT_Select_Size(s_ft.face, 0) != 0
                                       : FT_Set_Pixel_Sizes(s_ft.face, 0, 128) != 0) {
        return false;
    }
    s_ft.font = hb_ft_font_create_referenced(s_ft.face);
    s_ft.ok = s_ft.font != nullptr;
    return s_ft.ok;
}

// The one glyph the sequence shapes to, or 0.
uint32_t shape_one(const char* sequence, size_t length) {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, sequence, static_cast<int>(length), 0, static_cast<int>(length));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(s_ft.font, buffer, nullptr, 0);
    unsigned int count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const uint32_t glyph = count == 1 ? info[0].codepoint : 0;
    hb_buffer_destroy(buffer);
    return glyph;
}

// Box-filters the premultiplied BGRA strike glyph to w by h, straight RGBA.
void downscale(const FT_Bitmap& bm, int32_t w, int32_t h, uint8_t* out) {
    const int32_t bw = static_cast<int32_t>(bm.width), bh = static_cast<int32_t>(bm.rows);
    for (int32_t y = 0; y < h; ++y) {
        int32_t y0 = static_cast<int32_t>(static_cast<int64_t>(y) * bh / h);
        int32_t y1 = static_cast<int32_t>(static_cast<int64_t>(y + 1) * bh / h);
        if (y1 <= y0) y1 = y0 + 1;
        for (int32_t x = 0; x < w; ++x) {
            int32_t x0 = static_cast<int32_t>(static_cast<int64_t>(x) * bw / w);
            int32_t x1 = static_cast<int32_t>(static_cast<int64_t>(x + 1) * bw / w);
            if (x1 <= x0) x1 = x0 + 1;
            uint32_t sum[4] = {0, 0, 0, 0};
            uint32_t n = 0;
            for (int32_t sy = y0; sy < y1 && sy < bh; ++sy) {
                const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(sy) * bm.pitch;
                for (int32_t sx = x0; sx < x1 && sx < bw; ++sx) {
                    for (int c = 0; c < 4; ++c) sum[c] += row[sx * 4 + c];
                    ++n;
                }
            }
            uint8_t* o = &out[(static_cast<size_t>(y) * w + x) * 4];
            const uint32_t a = n ? (sum[3] + n / 2) / n : 0;
            const uint32_t bgr[3] = {n ? (sum[0] + n / 2) / n : 0, n ? (sum[1] + n / 2) / n : 0,
                                     n ? (sum[2] + n / 2) / n : 0};
            o[3] = static_cast<uint8_t>(a);
            for (int c = 0; c < 3; ++c) {
                // BGRA to RGBA, premultiplied to straight.
                const uint32_t v = a == 0 || a == 255 ? bgr[2 - c] : std::min<uint32_t>(255, bgr[2 - c] * 255 / a);
                o[c] = static_cast<uint8_t>(a == 0 ? 0 : v);
            }
        }
    }
}

}  // namespace

extern "C" {

int32_t dorvik_emoji_render_freetype(const char* sequence, size_t length, int32_t pixel_size, EmojiImage* out) {
    if (!out) return 0;
    *out = EmojiImage{0, 0, nullptr};
    if (!sequence || !length || pixel_size < 1 || pixel_size > 1024 || !open_font()) return 0;
    const uint32_t glyph = shape_one(sequence, length);
    if (glyph == 0 || FT_Load_Glyph(s_ft.face, glyph, FT_LOAD_COLOR) != 0) return 0;
    if (FT_Render_Glyph(s_ft.face->glyph, FT_RENDER_MODE_NORMAL) != 0) return 0;
    const FT_Bitmap& bm = s_ft.face->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0) return 0;
    const int32_t h = pixel_size;
    const int32_t w = static_cast<int32_t>(std::lround(static_cast<double>(bm.width) * h / bm.rows));
    if (w < 1 || w > 1024) return 0;
    auto* px = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * static_cast<size_t>(h) * 4));
    if (!px) return 0;
    downscale(bm, w, h, px);
    *out = EmojiImage{w, h, px};
    return 1;
}

const char* dorvik_emoji_freetype_name(void) {
    return "freetype";
}

}  // extern "C"
