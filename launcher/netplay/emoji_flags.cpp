// The country-flag sheet: a 26 by 26 grid of flags in one RGBA image, cut
// into cells and drawn at any height with an alpha-weighted box filter.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/netplay/emoji.h"
#include "launcher/platform/launcher_image.h"

namespace {

constexpr int32_t kGrid = 26;

// RGBA pixels of the loaded sheet; empty means no sheet. The cell sizes and g_present below
// describe this sheet and change only together with it, in dorvik_emoji_flags_load.
std::vector<uint8_t> g_sheet;
int32_t g_sheet_w;
int32_t g_cell_w, g_cell_h;
bool g_present[kGrid * kGrid];

int32_t letter(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    return -1;
}

// Needs a loaded sheet and x, y inside the cell; nothing is checked here. The pointer goes into
// g_sheet, so it holds only until the next load.
const uint8_t* pixel(int32_t row, int32_t col, int32_t x, int32_t y) {
    const size_t sx = static_cast<size_t>(col * g_cell_w + x);
    const size_t sy = static_cast<size_t>(row * g_cell_h + y);
    return &g_sheet[(sy * static_cast<size_t>(g_sheet_w) + sx) * 4];
}

bool cell_has_alpha(int32_t row, int32_t col) {
    for (int32_t y = 0; y < g_cell_h; ++y) {
        for (int32_t x = 0; x < g_cell_w; ++x) {
            if (pixel(row, col, x, y)[3]) return true;
        }
    }
    return false;
}

// Source span [lo, hi) of output index i of n over a cell side of `side`.
void box(int32_t i, int32_t n, int32_t side, int32_t* lo, int32_t* hi) {
    *lo = static_cast<int32_t>(static_cast<int64_t>(i) * side / n);
    *hi = static_cast<int32_t>(static_cast<int64_t>(i + 1) * side / n);
    if (*lo >= side) *lo = side - 1;
    // When the output is larger than the cell, spans can come out empty: side 4, n 8, i 0 gives lo
    // 0 and hi 0, and hi becomes 1. Every output pixel thus covers at least one source pixel.
    if (*hi <= *lo) *hi = *lo + 1;
    if (*hi > side) *hi = side;
}

// Colours are weighted by alpha and divided by the weight sum, while alpha is divided by the pixel
// count, so transparent pixels thin an edge without tinting it. Opaque red beside a clear pixel
// gives red 255 and alpha 255 * 1 / 2, rounded to 128.
void average(int32_t row, int32_t col, int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint8_t* out) {
    double sum_w = 0, r = 0, g = 0, b = 0;
    int32_t count = 0;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            const uint8_t* p = pixel(row, col, x, y);
            const double w = p[3] / 255.0;
            r += w * p[0];
            g += w * p[1];
            b += w * p[2];
            sum_w += w;
            ++count;
        }
    }
    if (sum_w <= 0.0) {
        std::memset(out, 0, 4);
        return;
    }
    out[0] = static_cast<uint8_t>(std::lround(r / sum_w));
    out[1] = static_cast<uint8_t>(std::lround(g / sum_w));
    out[2] = static_cast<uint8_t>(std::lround(b / sum_w));
    out[3] = static_cast<uint8_t>(std::lround(255.0 * sum_w / count));
}

}  // namespace

extern "C" {

int32_t dorvik_emoji_flags_load(const char* path) {
    if (!path || !*path) return 0;
    int32_t w = 0, h = 0;
    uint8_t* rgba = launcher_image_load_rgba(path, &w, &h);
    if (!rgba) return 0;
    if (w < kGrid || h < kGrid || w % kGrid || h % kGrid) {
        launcher_image_free(rgba);
        return 0;
    }
    g_sheet.assign(rgba, rgba + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    launcher_image_free(rgba);
    g_sheet_w = w;
    g_cell_w = w / kGrid;
    g_cell_h = h / kGrid;
    // Has to follow the new pixels and sizes, since cell_has_alpha reads through them. A cell
    // without a single visible pixel counts as an absent flag.
    for (int32_t r = 0; r < kGrid; ++r) {
        for (int32_t c = 0; c < kGrid; ++c) g_present[r * kGrid + c] = cell_has_alpha(r, c);
    }
    return 1;
}

int32_t dorvik_emoji_flags_available(void) {
    return g_sheet.empty() ? 0 : 1;
}

int32_t dorvik_emoji_flags_has(char a, char b) {
    const int32_t r = letter(a), c = letter(b);
    if (r < 0 || c < 0 || g_sheet.empty()) return 0;
    return g_present[r * kGrid + c] ? 1 : 0;
}

// The letters are written only when both code points are regional indicators of four bytes each:
// U+1F1E9, U+1F1EA gives D (offset 3) and E (offset 4).
int32_t dorvik_emoji_flags_code(const char* sequence, size_t length, char* a, char* b) {
    if (!sequence || length != 8 || !a || !b) return 0;
    size_t pos = 0;
    const uint32_t first = dorvik_emoji_utf8_decode(sequence, length, &pos);
    if (pos != 4) return 0;
    const uint32_t second = dorvik_emoji_utf8_decode(sequence, length, &pos);
    if (pos != 8 || first < 0x1F1E6 || first > 0x1F1FF || second < 0x1F1E6 || second > 0x1F1FF) return 0;
    *a = static_cast<char>('A' + (first - 0x1F1E6));
    *b = static_cast<char>('A' + (second - 0x1F1E6));
    return 1;
}

// Does not look at g_present: a blank cell renders as a clear image and returns 1, so ask
// dorvik_emoji_flags_has first, as dorvik_emoji_render does.
int32_t dorvik_emoji_flags_render(char a, char b, int32_t pixel_size, EmojiImage* out) {
    if (!out) return 0;
    *out = EmojiImage{0, 0, nullptr};
    const int32_t row = letter(a), col = letter(b);
    if (row < 0 || col < 0 || g_sheet.empty() || pixel_size < 1 || pixel_size > 1024) return 0;
    const int32_t h = pixel_size;
    // Keeps the cell's proportions: a 60 by 40 cell at height 20 is 30 wide. A very narrow cell
    // can round to 0, which is refused below.
    const int32_t w = static_cast<int32_t>(std::lround(static_cast<double>(g_cell_w) * h / g_cell_h));
    if (w <= 0) return 0;
    auto* px = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * static_cast<size_t>(h) * 4));
    if (!px) return 0;
    for (int32_t y = 0; y < h; ++y) {
        int32_t y0, y1;
        box(y, h, g_cell_h, &y0, &y1);
        for (int32_t x = 0; x < w; ++x) {
            int32_t x0, x1;
            box(x, w, g_cell_w, &x0, &x1);
            average(row, col, x0, x1, y0, y1, &px[(static_cast<size_t>(y) * w + x) * 4]);
        }
    }
    *out = EmojiImage{w, h, px};
    return 1;
}

}  // extern "C"
