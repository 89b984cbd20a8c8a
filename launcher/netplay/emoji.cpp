// The emoji sequence scanner and the render front with its back-end probe.
#include "launcher/netplay/emoji.h"

#include <cstdlib>

namespace {

struct Range {
    uint32_t lo, hi;
};

// Whole blocks drawn as emoji by default.
constexpr Range kPresentationBlocks[] = {{0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB},
                                         {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x1F3FB, 0x1F3FF}};

// Emoji_Presentation=Yes outside those blocks (Unicode emoji data).
constexpr Range kPresentation[] = {
    {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE},
    {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1},
    {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4},
    {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5}, {0x26FA, 0x26FA}, {0x26FD, 0x26FD},
    {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C}, {0x274E, 0x274E},
    {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F7F0, 0x1F7F0},
};

// Emoji=Yes with Emoji_Presentation=No: emoji only with U+FE0F after them.
constexpr Range kTextDefault[] = {
    {0x00A9, 0x00A9}, {0x00AE, 0x00AE}, {0x203C, 0x203C}, {0x2049, 0x2049}, {0x2122, 0x2122},
    {0x2139, 0x2139}, {0x2194, 0x2199}, {0x21A9, 0x21AA}, {0x2328, 0x2328}, {0x23CF, 0x23CF},
    {0x23ED, 0x23EF}, {0x23F1, 0x23F2}, {0x23F8, 0x23FA}, {0x24C2, 0x24C2}, {0x25AA, 0x25AB},
    {0x25B6, 0x25B6}, {0x25C0, 0x25C0}, {0x25FB, 0x25FC}, {0x2600, 0x2604}, {0x260E, 0x260E},
    {0x2611, 0x2611}, {0x2618, 0x2618}, {0x261D, 0x261D}, {0x2620, 0x2620}, {0x2622, 0x2623},
    {0x2626, 0x2626}, {0x262A, 0x262A}, {0x262E, 0x262F}, {0x2638, 0x263A}, {0x2640, 0x2640},
    {0x2642, 0x2642}, {0x265F, 0x2660}, {0x2663, 0x2663}, {0x2665, 0x2666}, {0x2668, 0x2668},
    {0x267B, 0x267B}, {0x267E, 0x267E}, {0x2692, 0x2692}, {0x2694, 0x2697}, {0x2699, 0x2699},
    {0x269B, 0x269C}, {0x26A0, 0x26A0}, {0x26A7, 0x26A7}, {0x26B0, 0x26B1}, {0x26C8, 0x26C8},
    {0x26CF, 0x26CF}, {0x26D1, 0x26D1}, {0x26D3, 0x26D3}, {0x26E9, 0x26E9}, {0x26F0, 0x26F1},
    {0x26F4, 0x26F4}, {0x26F7, 0x26F9}, {0x2702, 0x2702}, {0x2708, 0x2709}, {0x270C, 0x270D},
    {0x270F, 0x270F}, {0x2712, 0x2712}, {0x2714, 0x2714}, {0x2716, 0x2716}, {0x271D, 0x271D},
    {0x2721, 0x2721}, {0x2733, 0x2734}, {0x2744, 0x2744}, {0x2747, 0x2747}, {0x2763, 0x2764},
    {0x27A1, 0x27A1}, {0x2934, 0x2935}, {0x2B05, 0x2B07}, {0x3030, 0x3030}, {0x303D, 0x303D},
    {0x3297, 0x3297}, {0x3299, 0x3299}, {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

constexpr uint32_t kVs16 = 0xFE0F;
constexpr uint32_t kKeycap = 0x20E3;
constexpr uint32_t kZwj = 0x200D;
constexpr uint32_t kTagCancel = 0xE007F;

// Linear search with both ends of each range included. Zero lies in none of the tables, so the 0
// that Cursor::peek gives at the end of the text never matches.
template <size_t N>
bool in(const Range (&table)[N], uint32_t cp) {
    for (const Range& r : table) {
        if (cp >= r.lo && cp <= r.hi) return true;
    }
    return false;
}

bool is_regional(uint32_t cp) {
    return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}
bool is_modifier(uint32_t cp) {
    return cp >= 0x1F3FB && cp <= 0x1F3FF;
}
bool is_tag(uint32_t cp) {
    return cp >= 0xE0020 && cp <= 0xE007E;
}

// A read position that is cheap to copy, which is how the scanner looks ahead: work on a copy,
// then assign it back or drop it. peek gives 0 at the end; next has no such check and needs pos
// below length, so call it once a character is known to be there.
struct Cursor {
    const char* text;
    size_t length;
    size_t pos;
    uint32_t peek() const {
        if (pos >= length) return 0;
        size_t p = pos;
        return dorvik_emoji_utf8_decode(text, length, &p);
    }
    void next() { dorvik_emoji_utf8_decode(text, length, &pos); }
    bool take(uint32_t cp) {
        if (pos >= length || peek() != cp) return false;
        next();
        return true;
    }
};

// After an emoji-presentation base: U+FE0F, a skin tone, a closed tag run.
void extend_base(Cursor& c, bool base_is_modifier) {
    c.take(kVs16);
    // A skin tone that stands as its own base takes no second one, so two in a row scan as two
    // elements.
    if (!base_is_modifier && is_modifier(c.peek())) c.next();
    if (!is_tag(c.peek())) return;
    // Tags count only when U+E007F closes them, so the run is read on a copy. An unclosed run
    // drops the copy, and the element ends before its first tag.
    Cursor tags = c;
    while (is_tag(tags.peek())) tags.next();
    if (tags.take(kTagCancel)) c = tags;
}

// The byte length of one element at `pos`, or 0.
size_t scan_element(const char* text, size_t length, size_t pos) {
    // Plain text: below U+00A9 only a keycap base can start an element.
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80 && lead != '#' && lead != '*' && (lead < '0' || lead > '9')) return 0;
    if (lead == 0xC2 && pos + 1 < length && static_cast<unsigned char>(text[pos + 1]) < 0xA9) return 0;
    Cursor c{text, length, pos};
    const uint32_t cp = c.peek();
    c.next();
    // A digit, # or * alone gives 0 and stays text. With U+20E3 after it, U+FE0F between them
    // being optional, it is a keycap: 1, U+FE0F, U+20E3 is 1 + 3 + 3 = 7 bytes.
    if (cp == '#' || cp == '*' || (cp >= '0' && cp <= '9')) {
        c.take(kVs16);
        return c.take(kKeycap) ? c.pos - pos : 0;
    }
    // At most two indicators make one element, so four in a row scan as two flags of 8 bytes each.
    // A lone one is still an element, of 4 bytes.
    if (is_regional(cp)) {
        if (is_regional(c.peek())) c.next();
        return c.pos - pos;
    }
    if (in(kPresentationBlocks, cp) || in(kPresentation, cp)) {
        extend_base(c, is_modifier(cp));
        return c.pos - pos;
    }
    if (in(kTextDefault, cp)) {
        // U+2764 alone gives 0 and stays text; with U+FE0F it is an element of 3 + 3 = 6 bytes.
        if (!c.take(kVs16)) return 0;
        if (is_modifier(c.peek())) c.next();
        return c.pos - pos;
    }
    return 0;
}

int32_t s_probed;
int32_t s_backend;

void probe() {
    // One try for the life of the process: a failure is remembered like a success, so a font
    // installed later is not noticed.
    if (s_probed) return;
    s_probed = 1;
    EmojiImage img{};
    static const char kGrin[] = "\xF0\x9F\x98\x80";  // U+1F600
    s_backend = dorvik_emoji_render_freetype(kGrin, 4, 16, &img) ? 1 : 0;
    dorvik_emoji_free(&img);
}

}  // namespace

extern "C" {

// Needs *pos below length, as the lead byte is read before any check. Each call moves *pos forward
// by at least one byte, which is what ends the loops built on it.
uint32_t dorvik_emoji_utf8_decode(const char* text, size_t length, size_t* pos) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const size_t p = *pos;
    const unsigned char lead = s[p];
    size_t n = 0;
    uint32_t cp = 0;
    if (lead < 0x80) {
        *pos = p + 1;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) n = 2, cp = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0) n = 3, cp = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0) n = 4, cp = lead & 0x07;
    // A stray continuation byte, an invalid lead or a character cut off by the end of the text
    // uses up one byte only, so decoding picks up again at the very next byte.
    if (n == 0 || p + n > length) {
        *pos = p + 1;
        return 0xFFFD;
    }
    for (size_t i = 1; i < n; ++i) {
        if ((s[p + i] & 0xC0) != 0x80) {
            *pos = p + 1;
            return 0xFFFD;
        }
        // Six bits come from each following byte: F0 9F 98 80 starts at 0, then gives 0x1F, 0x7D8
        // and 0x1F600.
        cp = (cp << 6) | (s[p + i] & 0x3F);
    }
    *pos = p + n;
    return cp;
}

int32_t dorvik_emoji_scan(const char* text, size_t length, size_t from, size_t* offset, size_t* out_length) {
    if (!text || !length || !offset || !out_length) return 0;
    for (size_t pos = from; pos < length;) {
        const unsigned char lead = static_cast<unsigned char>(text[pos]);
        if (lead < 0x80 && lead != '#' && lead != '*' && (lead < '0' || lead > '9')) {
            ++pos;  // plain ASCII
            continue;
        }
        size_t n = scan_element(text, length, pos);
        if (n == 0) {
            dorvik_emoji_utf8_decode(text, length, &pos);
            continue;
        }
        size_t end = pos + n;
        // Elements joined by U+200D become one sequence: U+1F468, U+200D, U+1F469 is 4 + 3 + 4 =
        // 11 bytes. If other text follows the joiner, end stays in front of it and the sequence
        // closes there.
        for (;;) {
            Cursor c{text, length, end};
            if (!c.take(kZwj)) break;
            const size_t more = scan_element(text, length, c.pos);
            if (more == 0) break;
            end = c.pos + more;
        }
        *offset = pos;
        *out_length = end - pos;
        return 1;
    }
    return 0;
}

int32_t dorvik_emoji_render(const char* sequence, size_t length, int32_t pixel_size, EmojiImage* out) {
    if (!out) return 0;
    *out = EmojiImage{0, 0, nullptr};
    if (!sequence || !length || pixel_size < 1 || pixel_size > 1024) return 0;
    char a = 0, b = 0;
    // The flag sheet goes first. A pair whose cell is blank, or any pair while no sheet is loaded,
    // falls through to the font back-end like other sequences.
    if (dorvik_emoji_flags_code(sequence, length, &a, &b) && dorvik_emoji_flags_has(a, b)) {
        return dorvik_emoji_flags_render(a, b, pixel_size, out);
    }
    probe();
    return s_backend ? dorvik_emoji_render_freetype(sequence, length, pixel_size, out) : 0;
}

// Both renderers take their pixels from malloc, hence free here. Clearing the struct makes a
// second call on it do nothing.
void dorvik_emoji_free(EmojiImage* image) {
    if (!image) return;
    std::free(image->pixels);
    *image = EmojiImage{0, 0, nullptr};
}

int32_t dorvik_emoji_backend_available(void) {
    probe();
    return s_backend;
}

const char* dorvik_emoji_backend_name(void) {
    return dorvik_emoji_backend_available() ? dorvik_emoji_freetype_name() : "none";
}

}  // extern "C"
