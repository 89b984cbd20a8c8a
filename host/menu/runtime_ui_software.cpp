// Every metric is in units of s pixels (s = height / 224, at least 1), so
// the same layout serves a 224-line image and a 480-line overlay.
#include "host/menu/runtime_ui_software.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "launcher/shell/launcher_theme.h"

namespace {

// Renders the menu model by writing pixels straight into the caller's image, with no state kept
// between calls except what lives in the model. The entry point checks its arguments, picks a
// whole-number scale, resolves the theme's colours, then draws back to front: dimming, panel and
// header, rows, footer, and last the toast, which also appears while the menu is closed. The
// header pass decides the panel geometry and hands it to the row and footer passes. Drawing goes
// through one canvas whose helpers end in a single clipped fill, so that fill is the one place
// where pixels are written.
constexpr int kRowPitch = 15;
// Counts the title too, so a titled toast shows at most seven body lines.
constexpr int kMaxToastLines = 8;

// 5x7 glyphs for characters 32..95, top row first, '#' lit.
constexpr const char* kGlyphRows[64][7] = {
    {".....", ".....", ".....", ".....", ".....", ".....", "....."},  // space
    {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."},  // !
    {".###.", "#...#", "...#.", "..#..", "..#..", ".....", "..#.."},  // " (fallback)
    {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."},  // #
    {".###.", "#...#", "...#.", "..#..", "..#..", ".....", "..#.."},  // $ (fallback)
    {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"},  // %
    {".###.", "#...#", "...#.", "..#..", "..#..", ".....", "..#.."},  // & (fallback)
    {"..#..", "..#..", ".#...", ".....", ".....", ".....", "....."},  // '
    {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."},  // (
    {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."},  // )
    {".###.", "#...#", "...#.", "..#..", "..#..", ".....", "..#.."},  // * (fallback)
    {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."},  // +
    {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."},  // ,
    {".....", ".....", ".....", "#####", ".....", ".....", "....."},  // -
    {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."},  // .
    {".....", "....#", "...#.", "..#..", ".#...", "#....", "....."},  // /
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."},  // 0
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},  // 1
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},  // 2
    {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."},  // 3
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},  // 4
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},  // 5
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},  // 6
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},  // 7
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},  // 8
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},  // 9
    {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."},  // :
    {".###.", "#...#", "...#.", "..#..", "..#..", ".....", "..#.."},  // ; (fallback)
    {"...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."},  // <
    {".....", ".....", "#####", ".....", "#####", ".....", "....."},  // =
    {".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."},  // >
    {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."},  // ?
    {".###.", "#...#", "...#.", "..#..", "..#..", ".....", "..#.."},  // @ (fallback)
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // A
    {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."},  // B
    {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."},  // C
    {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."},  // D
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},  // E
    {"#####", "#....", "#....", "####.", "#....", "#....", "#...."},  // F
    {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"},  // G
    {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // H
    {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."},  // I
    {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."},  // J
    {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"},  // K
    {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},  // L
    {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"},  // M
    {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"},  // N
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // O
    {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."},  // P
    {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"},  // Q
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},  // R
    {".####", "#....", "#....", ".###.", "....#", "....#", "####."},  // S
    {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},  // T
    {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // U
    {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."},  // V
    {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."},  // W
    {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"},  // X
    {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."},  // Y
    {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"},  // Z
    {".###.", ".#...", ".#...", ".#...", ".#...", ".#...", ".###."},  // [
    {".###.", "#...#", "...#.", "..#..", "..#..", ".....", "..#.."},  // backslash (fallback)
    {".###.", "...#.", "...#.", "...#.", "...#.", "...#.", ".###."},  // ]
    {".###.", "#...#", "...#.", "..#..", "..#..", ".....", "..#.."},  // ^ (fallback)
    {".....", ".....", ".....", ".....", ".....", ".....", "#####"},  // _
};

// Packs a glyph into 35 bits, five per row with the top row lowest and the leftmost column in the
// highest bit of its group. The '-' glyph, lit only across row 3, becomes bits 15 to 19, which is
// 0xF8000. The bottom row reaches bit 34, so 32 bits would not be enough.
constexpr uint64_t pack(const char* const (&rows)[7]) {
    uint64_t bits = 0;
    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 5; ++c) {
            if (rows[r][c] == '#') bits |= uint64_t{1} << (5 * r + (4 - c));
        }
    }
    return bits;
}

// The constexpr constructor packs the whole string table at compile time, so drawing only tests
// bits and never reads the strings.
struct Font {
    uint64_t glyph[64];
    constexpr Font() : glyph{} {
        for (int i = 0; i < 64; ++i) glyph[i] = pack(kGlyphRows[i]);
    }
};
constexpr Font kFont;
// Index 2, the slot of the double quote, holds the question-mark shape. Characters outside the
// table, such as a backtick, '{' or a control character, are drawn with it.
constexpr int kFallbackGlyph = '"' - 32;

// Colours are 0x00RRGGBB; the canvas adds the opaque top byte when it writes. The struct is filled
// by position, so reordering these fields without palette_for would swap colours and still
// compile.
struct Palette {
    uint32_t rule, panel, select, accent, dim, text;
};

uint32_t rgb(const RuvColor& c) {
    // Expects channels from 0 to 1 and truncates instead of rounding, so 0.5 becomes 127 and 1.0
    // becomes 255. The mask keeps a channel from spilling into its neighbour.
    auto ch = [](float v) { return static_cast<uint32_t>(static_cast<int>(v * 255.0f)) & 0xFFu; };
    return (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
}

// The theme is looked up by name on each render call, so a changed name in the model shows on the
// next frame. The struct starts zeroed before the lookup fills it.
Palette palette_for(const char* theme_name) {
    LauncherTheme t{};
    launcher_theme_by_name(&t, theme_name);
    return Palette{rgb(t.border), rgb(t.surface), rgb(t.control_hover), rgb(t.accent_text), rgb(t.text_muted),
                   rgb(t.text)};
}

// The image and its scale; x/y/w/h below are in units of s pixels.
struct Canvas {
    uint32_t* px;
    int width, height, pitch;  // pitch in pixels
    int s;
    // Rounded down, so a few pixels at the right and bottom may lie outside the unit grid: 1000 x
    // 720 gives s = 3 and 333 x 240 units, leaving one pixel column over.
    int wu, hu;  // size in units

    // Takes pixel coordinates, half-open on the right and bottom, unlike rect. Clipping comes
    // first, so callers may pass rectangles that hang over the image or are empty. The pixels
    // written are always opaque, whatever alpha they held before.
    void fill(int x0, int y0, int x1, int y1, uint32_t colour, int alpha) const {
        if (x0 < 0) x0 = 0;
        if (y0 < 0) y0 = 0;
        if (x1 > width) x1 = width;
        if (y1 > height) y1 = height;
        if (x0 >= x1 || y0 >= y1 || alpha <= 0) return;
        const uint32_t solid = 0xFF000000u | colour;
        const uint32_t sr = (colour >> 16) & 0xFF, sg = (colour >> 8) & 0xFF, sb = colour & 0xFF;
        const uint32_t a = alpha > 255 ? 255u : static_cast<uint32_t>(alpha), ia = 255u - a;
        for (int y = y0; y < y1; ++y) {
            uint32_t* row = px + static_cast<size_t>(y) * pitch;
            // Full cover needs no read of the old pixel, so text, rules and outlines take this
            // short path.
            if (a == 255) {
                for (int x = x0; x < x1; ++x) row[x] = solid;
                continue;
            }
            int x = x0;
#if defined(__SSE2__)
            // (a*s + (255-a)*d) / 255 per channel in 16-bit lanes; the sum
            // stays below 65535, where (v + 1 + (v >> 8)) >> 8 == v / 255.
            const __m128i zero = _mm_setzero_si128();
            // The source products are the same for the whole fill, so they are computed once for
            // two pixels. Lanes run blue, green, red, alpha, the byte order of a 32-bit ARGB value
            // in little-endian memory. A product may pass 32767, but only the 16 bits matter
            // because the later additions and shifts treat them as unsigned.
            const __m128i src = _mm_setr_epi16(static_cast<int16_t>(a * sb), static_cast<int16_t>(a * sg),
                                               static_cast<int16_t>(a * sr), 0, static_cast<int16_t>(a * sb),
                                               static_cast<int16_t>(a * sg), static_cast<int16_t>(a * sr), 0);
            const __m128i inv = _mm_set1_epi16(static_cast<int16_t>(ia));
            const __m128i one = _mm_set1_epi16(1);
            const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
            auto mix = [&](__m128i d16) {
                const __m128i v = _mm_add_epi16(_mm_mullo_epi16(d16, inv), src);
                // Worked at the top of the range: v = 65025 gives 65025 + 1 + 254 = 65280, and
                // shifting by 8 gives 255. The shift must be the logical one, since v can have its
                // high bit set.
                return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, one), _mm_srli_epi16(v, 8)), 8);
            };
            for (; x + 4 <= x1; x += 4) {
                // Unaligned load and store are needed because a run may start at any x and the
                // caller's rows carry no alignment promise.
                const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
                const __m128i out =
                    _mm_packus_epi16(mix(_mm_unpacklo_epi8(d, zero)), mix(_mm_unpackhi_epi8(d, zero)));
                // The alpha lanes hold a leftover product of the old alpha, and the OR replaces it
                // with 255.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_or_si128(out, opaque));
            }
#endif
            // Finishes the last zero to three pixels, or the whole run without SSE2. Both paths
            // round down in the same way, so no seam shows where they meet.
            for (; x < x1; ++x) {
                const uint32_t d = row[x];
                const uint32_t r = (a * sr + ia * ((d >> 16) & 0xFF)) / 255;
                const uint32_t g = (a * sg + ia * ((d >> 8) & 0xFF)) / 255;
                const uint32_t b = (a * sb + ia * (d & 0xFF)) / 255;
                row[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
            }
        }
    }
    void rect(int x, int y, int w, int h, uint32_t colour, int alpha) const {
        fill(x * s, y * s, (x + w) * s, (y + h) * s, colour, alpha);
    }
    // Four opaque bands of `t` pixels inside the unit rectangle.
    void outline(int x, int y, int w, int h, int t, uint32_t colour) const {
        const int x0 = x * s, y0 = y * s, x1 = (x + w) * s, y1 = (y + h) * s;
        fill(x0, y0, x1, y0 + t, colour, 255);
        fill(x0, y1 - t, x1, y1, colour, 255);
        fill(x0, y0, x0 + t, y1, colour, 255);
        fill(x1 - t, y0, x1, y1, colour, 255);
    }
    void glyph(int x, int y, uint64_t bits, uint32_t colour) const {
        for (int r = 0; r < 7; ++r) {
            for (int c = 0; c < 5; ++c) {
                // The bit position must mirror the one in pack. Each lit bit becomes a square of s
                // by s pixels.
                if (bits >> (5 * r + 4 - c) & 1) rect(x + c, y + r, 1, 1, colour, 255);
            }
        }
    }
    // Draws on one line from x and stops before the first glyph that would cross `right`, so no
    // letter is cut in half. Lower case is folded to upper case, as the table ends at 95. A null
    // string draws nothing.
    void text(int x, int y, int right, const char* str, uint32_t colour) const {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(str); p && *p; ++p) {
            // Bytes of multi-byte UTF-8 characters are skipped without moving x. text_width leaves
            // them out too, and the two must agree or right-aligned text would shift.
            if (*p >= 128) continue;
            if (x + 5 > right) return;
            unsigned char ch = *p;
            if (ch >= 'a' && ch <= 'z') ch = static_cast<unsigned char>(ch - 32);
            const int index = (ch >= 32 && ch <= 95) ? ch - 32 : kFallbackGlyph;
            glyph(x, y, kFont.glyph[index], colour);
            x += 6;
        }
    }
};

// Counts six units per drawn character, including the blank column after the last one: "ABC"
// measures 18 although its ink ends at 17.
int text_width(const char* str) {
    int n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(str); p && *p; ++p) {
        if (*p < 128) n += 6;
    }
    return n;
}

int max_int(int a, int b) {
    return a > b ? a : b;
}

// Measured in units, with px as the panel's left edge. The panel's top is fixed at 6, so it is not
// stored.
struct Layout {
    int px, pw, ph;
    int first_row_y;  // 48 instead of 38 when the subtitle wrapped
};

const char* row_hint(DorvikRuntimeUi* ui) {
    if (!ui->in_section) return "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
    // The name is not used here; the small buffer only satisfies the call, whose returned item is
    // what matters.
    char name[8];
    const DorvikRuntimeUiItem* it = dorvik_runtime_ui_page_entry(ui, ui->row, name, sizeof name);
    if (it && it->help && it->help[0]) return it->help;
    // A null entry within the count is a folder row. A row at or past the count, as on an empty
    // page, falls through to the general hint.
    if (!it && ui->row < dorvik_runtime_ui_page_entry_count(ui)) return "ENTER OPEN  ESC BACK";
    return "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
}

Layout draw_header(const Canvas& cv, DorvikRuntimeUi* ui, const Palette& pal) {
    Layout l{};
    // At most 244 units wide, with six units free on each side of a narrow image: 256 units give a
    // panel of 244 at x = 6, and 240 give 228.
    l.pw = cv.wu - 12 < 244 ? cv.wu - 12 : 244;
    l.ph = cv.hu - 12;
    l.px = (cv.wu - l.pw) / 2;
    cv.rect(l.px, 6, l.pw, l.ph, pal.panel, static_cast<int>(ui->backdrop_opacity * 238.0f));
    cv.outline(l.px, 6, l.pw, l.ph, cv.s, pal.accent);
    const char* title = ui->spec.title ? ui->spec.title : "Settings";
    // Declared outside the branch because subtitle may point into it until the text is drawn.
    char page[192];
    const char* subtitle = ui->spec.subtitle;
    if (ui->in_section && ui->folder_path[0]) {
        dorvik_runtime_ui_page_title(ui, page, sizeof page);
        subtitle = page;
    }
    cv.text(l.px + 8, 14, l.px + l.pw - 8, title, pal.accent);
    bool wrapped = false;
    if (subtitle && subtitle[0]) {
        const int sw = text_width(subtitle);
        // Title and subtitle share a line if they fit with a gap of four units. In a 244-unit
        // panel there is room for 228: "Settings" takes 48, so 29 subtitle characters fit (48 +
        // 174 + 4 = 226) and 30 wrap (232).
        wrapped = text_width(title) + sw + 4 > l.pw - 16;
        // Right-aligned, but never left of the margin, so an overlong subtitle loses its end and
        // not its beginning.
        const int sx = max_int(l.px + l.pw - 8 - sw, l.px + 8);
        cv.text(sx, wrapped ? 24 : 14, l.px + l.pw - 8, subtitle, pal.dim);
    }
    const int shift = wrapped ? 10 : 0;
    cv.rect(l.px + 8, 30 + shift, l.pw - 16, 1, pal.rule, 255);
    l.first_row_y = 38 + shift;
    return l;
}

void draw_rows(const Canvas& cv, DorvikRuntimeUi* ui, const Palette& pal, const Layout& l) {
    // The 34 units keep rows above the footer: 224 units give (224 - 34 - 38) / 15 = 10 rows, or 9
    // with a wrapped subtitle. The minimum of one keeps a very short image from producing zero or
    // a negative count, which would break the unsigned arithmetic below.
    const int visible = max_int(1, (cv.hu - 34 - l.first_row_y) / kRowPitch);
    const size_t count = ui->in_section ? dorvik_runtime_ui_page_entry_count(ui) : ui->section_count;
    const size_t selected = ui->in_section ? ui->row : ui->section;
    // Scrolling is derived from the selection alone. With 10 visible rows and row 12 selected,
    // first is 3, so the selected row sits at the bottom of the window.
    const size_t first = selected < static_cast<size_t>(visible) ? 0 : selected - visible + 1;
    const int right = l.px + l.pw - 8;
    for (size_t i = first; i < count && i < first + static_cast<size_t>(visible); ++i) {
        const int y = l.first_row_y + static_cast<int>(i - first) * kRowPitch;
        const bool sel = i == selected;
        if (sel) cv.rect(l.px + 4, y - 3, l.pw - 8, 15, pal.select, 255);
        char name[96];
        const DorvikRuntimeUiItem* it = nullptr;
        if (ui->in_section) {
            it = dorvik_runtime_ui_page_entry(ui, i, name, sizeof name);
        } else {
            std::strncpy(name, ui->sections[i], sizeof name - 1);
            // strncpy adds no terminator when the section name fills the space it was given.
            name[sizeof name - 1] = '\0';
        }
        // Section names and folders both arrive here without an item and get an arrow instead of a
        // value.
        if (!it) {
            cv.text(l.px + 8, y, l.px + l.pw - 20, name, sel ? pal.text : pal.dim);
            cv.text(l.px + l.pw - 13, y, l.px + l.pw, ">", sel ? pal.accent : pal.dim);
            continue;
        }
        char value[96];
        dorvik_runtime_ui_value_text(ui, it, value, sizeof value);
        // The value is measured first because its left edge sets where the label must stop, eight
        // units before it.
        const int vx = right - text_width(value);
        // A disabled item can still be selected: it keeps the highlight bar but its text stays
        // dim.
        const bool lit = sel && dorvik_runtime_ui_item_enabled(ui, it);
        cv.text(vx, y, right, value, lit ? pal.accent : pal.dim);
        cv.text(l.px + 8, y, vx - 8, it->label, lit ? pal.text : pal.dim);
    }
}

void draw_footer(const Canvas& cv, DorvikRuntimeUi* ui, const Palette& pal, const Layout& l) {
    cv.rect(l.px + 8, cv.hu - 38, l.pw - 16, 1, pal.rule, 255);
    cv.text(l.px + 8, cv.hu - 31, l.px + l.pw - 8, row_hint(ui), pal.dim);
    // Leaving at zero also keeps the count from being decremented past it. The countdown runs only
    // in frames that draw the open menu, so a message set while the menu is closed keeps its full
    // time.
    if (ui->status_frames == 0) return;
    const int right = l.px + l.pw - 8;
    cv.text(right - text_width(ui->status_text), cv.hu - 18, right, ui->status_text, pal.accent);
    --ui->status_frames;
}

// The toast's lines: the title (if any), then the body split at newlines.
int toast_lines(const DorvikRuntimeUi* ui, const char* (&start)[kMaxToastLines], int (&len)[kMaxToastLines]) {
    int n = 0;
    if (ui->toast_title[0]) {
        start[n] = ui->toast_title;
        len[n++] = static_cast<int>(std::strlen(ui->toast_title));
    }
    const char* p = ui->toast_body;
    while (*p && n < kMaxToastLines) {
        const char* nl = std::strchr(p, '\n');
        const int l = nl ? static_cast<int>(nl - p) : static_cast<int>(std::strlen(p));
        start[n] = p;
        len[n++] = l;
        if (!nl) break;
        p = nl + 1;
    }
    return n;
}

void draw_toast(const Canvas& cv, const DorvikRuntimeUi* ui, const Palette& pal) {
    const char* start[kMaxToastLines];
    int len[kMaxToastLines];
    const int n = toast_lines(ui, start, len);
    if (n == 0) return;
    char line[kMaxToastLines][320];
    int widest = 0;
    for (int i = 0; i < n; ++i) {
        // The lines are copied because text_width and text need terminated strings.
        std::memcpy(line[i], start[i], static_cast<size_t>(len[i]));
        line[i][len[i]] = '\0';
        widest = max_int(widest, text_width(line[i]));
    }
    // Four units of padding on each side, capped to leave a unit free at both image edges; longer
    // lines are cut by the `right` limit below.
    const int bw = widest + 8 < cv.wu - 2 ? widest + 8 : cv.wu - 2;
    const int bx = (cv.wu - bw) / 2;
    cv.rect(bx, 4, bw, 9 * n + 6, pal.panel, static_cast<int>(230.0f * ui->backdrop_opacity));
    // Half a unit thick. At s = 1 the division would give 0 and the outline would vanish, hence
    // the separate case. Two lines make a box 24 units high, from 4 to 28, with text at 8 and 17.
    cv.outline(bx, 4, bw, 9 * n + 6, cv.s == 1 ? 1 : cv.s / 2, pal.accent);
    const bool titled = ui->toast_title[0] != '\0';
    for (int i = 0; i < n; ++i) {
        cv.text(bx + 4, 8 + 9 * i, bx + bw - 4, line[i], i == 0 && titled ? pal.accent : pal.text);
    }
}

}  // namespace

extern "C" void dorvik_runtime_ui_render_argb8888(DorvikRuntimeUi* ui, uint32_t* pixels, int width, int height,
                                                  int stride) {
    if (!ui || !pixels || width <= 0 || height <= 0 || stride < 4 * width) return;
    const int s = max_int(1, height / 224);
    // The stride comes in bytes and is turned into whole pixels here; it may exceed the width, and
    // the padding is never written.
    const Canvas cv{pixels, width, height, stride / 4, s, width / s, height / s};
    const Palette pal = palette_for(ui->spec.theme);
    if (ui->open) {
        const double dim = static_cast<double>(ui->backdrop_dim) * 130.0 / 0.5882353;
        // Uses fill with pixel sizes, not rect, so the strip outside the unit grid is dimmed too.
        // A backdrop_dim of 0.5 gives alpha 110 and 1.0 gives 220, so the game stays faintly
        // visible even at 1.0.
        cv.fill(0, 0, width, height, 0, dim > 255.0 ? 255 : static_cast<int>(dim));
        const Layout l = draw_header(cv, ui, pal);
        draw_rows(cv, ui, pal, l);
        draw_footer(cv, ui, pal, l);
    }
    if (dorvik_runtime_ui_toast_visible(ui)) draw_toast(cv, ui, pal);
}
