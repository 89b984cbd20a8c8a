// Native-text catalogue, UTF-8 decoder, glyph encoder and accent composer.
#include "runtime/translation/native_text.h"

#include <cstdio>
#include <set>

#include <nlohmann/json.hpp>

namespace QuelvaronV4 {
namespace {

using Json = nlohmann::json;

constexpr size_t kCatalogMaxBytes = 8u * 1024 * 1024;
constexpr size_t kIdMaxBytes = 160;
// The cap counts 16-bit glyph codes, not bytes, and GlyphLayout::put enforces it before each
// append.
constexpr size_t kGlyphMax = 32768;

// The document reader without exceptions that still keeps the reader's own
// message for a syntax error.
class CatalogReader : public nlohmann::detail::json_sax_dom_parser<Json> {
  public:
    // Passing false turns off the base parser's exceptions, so a syntax error comes back as a
    // false result instead of unwinding through load().
    explicit CatalogReader(Json& root) : nlohmann::detail::json_sax_dom_parser<Json>(root, false) {}
    // This hides the base class's handler rather than overriding it. That works because sax_parse
    // is a template and calls the handler on the reader's own type. Returning false stops the
    // parse, and the base's own error flag is never set, so load() has to judge by the result and
    // by `message`.
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& ex) {
        message = ex.what();
        return false;
    }
    std::string message;
};

// A missing key, a value of another type and a non-object all give an empty string. Callers for
// whom an empty string is legal must therefore check the type themselves, as read_entry does for
// the translation.
std::string string_member(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Uppercase digits are refused, so equal digests always have equal text.
bool is_lower_sha256(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Checks one catalogue entry and adds it to `out`. Nothing is stored until every check has passed,
// and the ID is put in front of the UTF-8 reason so that the faulty entry can be found.
bool read_entry(const Json& e, std::set<std::string>& seen, std::map<std::string, NativeTextEntry>& out,
                std::string& error) {
    const std::string id = e.is_object() ? string_member(e, "id") : std::string();
    // The contains() test must come first, because operator[] on a const object is undefined for
    // an absent key. An empty translation is accepted here, although native_text_encode refuses to
    // encode one.
    const bool translation_is_string = e.is_object() && e.contains("translation") && e["translation"].is_string();
    NativeTextEntry entry{string_member(e, "original"), string_member(e, "translation"),
                          string_member(e, "source_sha256")};
    if (!e.is_object() || id.empty() || id.size() > kIdMaxBytes || entry.original.empty() || !translation_is_string ||
        seen.count(id)) {
        error = "Invalid or duplicate translation ID: " + id;
        return false;
    }
    if (!is_lower_sha256(entry.source_sha256)) {
        error = "Missing source SHA-256: " + id;
        return false;
    }
    // The decoded code points are thrown away; the decoder runs here only to validate, so both
    // texts can share one vector. The second call is skipped when the first fails, which leaves
    // its reason in `why`.
    std::vector<uint32_t> cps;
    std::string why;
    if (!native_text_utf8(entry.original, cps, why) || !native_text_utf8(entry.translation, cps, why)) {
        error = id + ": " + why;
        return false;
    }
    seen.insert(id);
    out.emplace(id, std::move(entry));
    return true;
}

}  // namespace

// Entries are gathered in a local map and swapped in only after the last one passes. As the old
// entries are cleared first, a failed load leaves the catalogue empty rather than holding the
// previous language.
bool NativeTextCatalog::load(const std::string& json, const std::string& language, std::string& error) {
    entries_.clear();
    error.clear();
    if (json.size() > kCatalogMaxBytes) {
        error = "Translation catalog exceeds 8 MiB";
        return false;
    }
    Json root;
    CatalogReader reader(root);
    if (!Json::sax_parse(json, &reader) || !reader.message.empty()) {
        error = reader.message.empty() ? "Invalid JSON" : reader.message;
        return false;
    }
    const auto schema = root.is_object() ? root.find("schema") : root.end();
    const std::string lang = root.is_object() ? string_member(root, "language") : std::string();
    // The comparison is numeric, so 1.0 is accepted as well as 1, while the string "1" is not.
    const bool schema_ok = root.is_object() && schema != root.end() && schema->is_number() && *schema == 1;
    if (!schema_ok || lang.empty() || (!language.empty() && lang != language) || !root.contains("entries") ||
        !root["entries"].is_array()) {
        error = "Expected native-text schema 1 and the selected language";
        return false;
    }
    std::set<std::string> seen;
    std::map<std::string, NativeTextEntry> loaded;
    // One bad entry rejects the whole catalogue.
    for (const Json& e : root["entries"])
        if (!read_entry(e, seen, loaded, error)) return false;
    entries_.swap(loaded);
    return true;
}

// The pointer refers into the map, so it must not be kept across another load() or beyond the
// catalogue's lifetime.
const NativeTextEntry* NativeTextCatalog::find(const std::string& id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

// Decodes all of `text` or fails with `code_points` empty. The lead byte gives the sequence
// length, its payload bits and the lowest value that needs that length; the continuation bytes
// then add six bits each.
bool native_text_utf8(const std::string& text, std::vector<uint32_t>& code_points, std::string& error) {
    code_points.clear();
    error.clear();
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const uint8_t b = s[i];
        size_t extra;
        uint32_t cp, lowest;
        // Byte 0 is left out on purpose of this range and falls through to the error branch, so an
        // embedded NUL is refused. So are C0 and C1, which could only begin overlong forms.
        if (b >= 0x01 && b <= 0x7F) {
            code_points.push_back(b);
            i++;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1, cp = b & 0x1F, lowest = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2, cp = b & 0x0F, lowest = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3, cp = b & 0x07, lowest = 0x10000;
        } else {
            error = "Invalid UTF-8 text";
            code_points.clear();
            return false;
        }
        // The subtraction cannot wrap because i < n. The test must precede the loop below, which
        // reads up to s[i + extra].
        if (n - i - 1 < extra) {
            error = "Truncated UTF-8 text";
            code_points.clear();
            return false;
        }
        for (size_t k = 1; k <= extra; k++) {
            if ((s[i + k] & 0xC0) != 0x80) {
                error = "Invalid UTF-8 continuation";
                code_points.clear();
                return false;
            }
            // For E2 82 AC, cp goes from 0x2 to 0x82 and then to 0x20AC.
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        // Catches what the lead byte alone cannot: E0 80 80 decodes to 0, below 0x800 and so
        // overlong; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000, past the last
        // code point.
        if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            error = "Invalid Unicode scalar";
            code_points.clear();
            return false;
        }
        code_points.push_back(cp);
        i += extra + 1;
    }
    return true;
}

namespace {

// Lays code points out in lines and pages; fails with the reason.
class GlyphLayout {
  public:
    // Only a reference is kept, so the layout must outlive this object.
    explicit GlyphLayout(const NativeTextLayout& layout) : layout_(layout) {}

    bool put(uint16_t glyph, std::string& error) {
        if (glyphs_.size() >= kGlyphMax) {
            error = "Translated message exceeds native buffer limit";
            return false;
        }
        glyphs_.push_back(static_cast<uint16_t>(layout_.base_bits | layout_.attr_bits | glyph));
        column_++;
        return true;
    }
    void end_line() {
        line_++;
        if (line_ < layout_.page_lines) {
            glyphs_.back() |= layout_.line_mark;
        } else {
            glyphs_.back() |= layout_.page_mark;
            line_ = 0;
        }
        column_ = 0;
    }
    void end_page() {
        glyphs_.back() |= layout_.page_mark;
        line_ = 0;
        column_ = 0;
    }
    uint32_t column() const { return column_; }
    bool empty() const { return glyphs_.empty(); }
    std::vector<uint16_t>& glyphs() { return glyphs_; }

  private:
    const NativeTextLayout& layout_;
    std::vector<uint16_t> glyphs_;
    uint32_t column_ = 0;
    uint32_t line_ = 0;
};

bool is_break(uint32_t cp) { return cp == ' ' || cp == '\n' || cp == '\f'; }

}  // namespace

// Wraps greedily: each space looks ahead at the word after it and becomes either a space glyph or
// a line end. `out` is filled only by the final swap, so it is empty after any failure.
bool native_text_encode(const std::string& text, const std::map<uint32_t, uint16_t>& glyphs,
                        const NativeTextLayout& layout, std::vector<uint16_t>& out, std::string& error) {
    out.clear();
    error.clear();
    if (layout.line_width < 1 || layout.line_width > 1024 || layout.page_lines < 1 || layout.page_lines > 128) {
        error = "Invalid native text layout";
        return false;
    }
    std::vector<uint32_t> cps;
    if (!native_text_utf8(text, cps, error)) return false;
    if (cps.empty()) {
        error = "Empty translated message";
        return false;
    }
    GlyphLayout lay(layout);
    for (size_t i = 0; i < cps.size(); i++) {
        const uint32_t cp = cps[i];
        if (cp == ' ') {
            // k stops at the next break or at the end of the text, so `word` is 0 when another
            // break or nothing follows this space.
            size_t k = i + 1;
            while (k < cps.size() && !is_break(cps[k])) k++;
            const size_t word = k - (i + 1);
            if (word > layout.line_width) {
                error = "A translated word exceeds the native line width";
                return false;
            }
            // Spaces at the start of a line are dropped, including further ones after a wrap.
            if (lay.column() == 0) continue;
            // With line_width 10 and 6 glyphs on the line, a word of 3 fits exactly (6 + 1 + 3),
            // while a word of 4 moves to the next line and the space is replaced by the mark.
            if (lay.column() + 1 + word > layout.line_width) {
                if (i + 1 == cps.size()) {
                    error = "Translation ends with an empty line/page";
                    return false;
                }
                lay.end_line();
                continue;
            }
            if (!lay.put(layout.space_glyph, error)) return false;
        } else if (cp == '\n' || cp == '\f') {
            if (lay.empty() || lay.column() == 0) {
                error = "Empty translated line/page";
                return false;
            }
            if (cp == '\n') lay.end_line();
            else lay.end_page();
        } else {
            // The look-ahead above has measured only words that follow a space. This catches the
            // message's first word and any word directly after a line or page break.
            if (lay.column() == layout.line_width) {
                error = "A translated word exceeds the native line width";
                return false;
            }
            auto it = glyphs.find(cp);
            if (it == glyphs.end()) {
                char name[16];
                std::snprintf(name, sizeof name, "U+%04X", cp);
                error = std::string("Unsupported native glyph ") + name;
                return false;
            }
            if (!lay.put(it->second, error)) return false;
        }
    }
    // True for text made only of spaces, and for text whose last break has no glyph after it.
    if (lay.empty() || lay.column() == 0) {
        error = "Translation ends with an empty line/page";
        return false;
    }
    // The last line is closed here and not through end_line(), so its last glyph carries no
    // line_mark unless the bits coincide.
    lay.glyphs().back() |= static_cast<uint16_t>(layout.end_mark | layout.page_mark);
    out.swap(lay.glyphs());
    return true;
}

namespace {

struct CellBuffer {
    uint32_t w, h;
    std::vector<uint8_t> px;  // one colour index per pixel
    uint8_t& at(uint32_t row, uint32_t col) { return px[row * w + col]; }
};

// Pixel x = 5 of row 0 has i = 5, which is byte 2, high nibble.
uint8_t atlas_get(const NativeFontAtlas& a, uint32_t x, uint32_t y) {
    const size_t i = size_t(y) * a.width + x;
    const uint8_t b = a.pixels[i / 2];
    return (i & 1) ? b >> 4 : b & 0x0F;
}

// The other nibble must be preserved, as it belongs to the neighbouring pixel.
void atlas_set(NativeFontAtlas& a, uint32_t x, uint32_t y, uint8_t c) {
    const size_t i = size_t(y) * a.width + x;
    uint8_t& b = a.pixels[i / 2];
    b = (i & 1) ? static_cast<uint8_t>((b & 0x0F) | c << 4) : static_cast<uint8_t>((b & 0xF0) | (c & 0x0F));
}

// The zero tests come first because the remainders divide by the cell size. An even width makes
// each row begin on a byte, and the exact size check keeps atlas_get and atlas_set within `pixels`
// for coordinates inside the atlas.
bool atlas_valid(const NativeFontAtlas& a) {
    return a.width && a.height && a.cell_width && a.cell_height && a.width % a.cell_width == 0 &&
           a.height % a.cell_height == 0 && a.width % 2 == 0 && a.cell_width <= 64 && a.cell_height <= 64 &&
           a.pixels.size() == size_t(a.width) * a.height / 2;
}

// Finds the first and last rows, both inclusive, with a non-zero pixel at or below `from`. They
// are left untouched when there is none.
bool ink_rows(CellBuffer& cell, uint32_t from, uint32_t& first, uint32_t& last) {
    bool any = false;
    for (uint32_t r = from; r < cell.h; r++)
        for (uint32_t c = 0; c < cell.w; c++)
            if (cell.at(r, c)) {
                if (!any) first = r;
                last = r;
                any = true;
            }
    return any;
}

// Columns and rows outside the cell are skipped silently, so callers must check for room
// themselves if a clipped mark is not acceptable.
void draw(CellBuffer& cell, uint32_t row, std::initializer_list<int32_t> cols, uint8_t colour) {
    for (int32_t col : cols)
        if (col >= 0 && uint32_t(col) < cell.w && row < cell.h) cell.at(row, uint32_t(col)) = colour;
}

// Draws a mark in the two rows that lie one blank row above the ink, first moving the glyph down
// if it sits too high. The minimum width of 8 matters: there d is 4, and the widest marks reach d
// + 3 = 7, the last column.
bool draw_accent(CellBuffer& cell, NativeGlyphMark mark, uint32_t first, uint32_t last, uint8_t colour,
                 std::string& error) {
    if (cell.w < 8 || cell.h < 12) {
        error = "Native cell too small for an accent";
        return false;
    }
    if (first < 3) {
        const uint32_t shift = 3 - first;
        // In a cell 16 rows high with first = 1, the shift is 2: ink ending at row 13 moves to row
        // 15 and fits, but ink ending at row 14 would be cut off and is refused.
        if (last + shift >= cell.h) {
            error = "No native-font headroom for accent";
            return false;
        }
        // Runs from the bottom up because each row is copied from one above it; the other
        // direction would read rows already overwritten.
        for (uint32_t r = cell.h; r-- > 0;)
            for (uint32_t c = 0; c < cell.w; c++) cell.at(r, c) = r >= shift ? cell.at(r - shift, c) : 0;
        first = 3;
    }
    const int32_t d = int32_t(cell.w / 2);
    const uint32_t t3 = first - 3, t2 = first - 2;
    switch (mark) {
        case kNativeMarkAcute:
            draw(cell, t3, {d, d + 1}, colour), draw(cell, t2, {d - 1, d}, colour);
            break;
        case kNativeMarkTilde:
            draw(cell, t3, {d - 1, d, d + 3}, colour), draw(cell, t2, {d - 2, d + 1, d + 2}, colour);
            break;
        case kNativeMarkGrave:
            draw(cell, t3, {d - 2, d - 1}, colour), draw(cell, t2, {d - 1, d}, colour);
            break;
        case kNativeMarkCircumflex:
            draw(cell, t3, {d, d + 1}, colour), draw(cell, t2, {d - 1, d + 2}, colour);
            break;
        // The diaeresis lands here, as does any value without a case of its own, and uses only the
        // upper of the two rows.
        default:
            draw(cell, t3, {d - 2, d - 1, d + 2, d + 3}, colour);
            break;
    }
    return true;
}

}  // namespace

// Works on a copy of the source cell and writes to the atlas only in the last loop, so every
// failure leaves the atlas unchanged.
bool native_font_compose(NativeFontAtlas& atlas, uint16_t source_cell, uint16_t target_cell, NativeGlyphMark mark,
                         std::string& error, uint32_t clear_rows) {
    error.clear();
    if (!atlas_valid(atlas)) {
        error = "Invalid native font atlas";
        return false;
    }
    const uint32_t cols = atlas.width / atlas.cell_width;
    const uint32_t cells = cols * (atlas.height / atlas.cell_height);
    if (clear_rows >= atlas.cell_height || source_cell == target_cell || source_cell >= cells || target_cell >= cells) {
        error = "Glyph cell outside native atlas";
        return false;
    }
    // With 16 cells per row, cell 18 is column 2 of row 1, so its left edge is at 2 * cell_width
    // and its top at cell_height.
    const uint32_t sx = source_cell % cols * atlas.cell_width, sy = source_cell / cols * atlas.cell_height;
    const uint32_t tx = target_cell % cols * atlas.cell_width, ty = target_cell / cols * atlas.cell_height;
    CellBuffer cell{atlas.cell_width, atlas.cell_height, std::vector<uint8_t>(atlas.cell_width * atlas.cell_height)};
    uint32_t counts[16] = {};
    for (uint32_t r = 0; r < cell.h; r++)
        for (uint32_t c = 0; c < cell.w; c++) {
            cell.at(r, c) = atlas_get(atlas, sx + c, sy + r);
            counts[cell.at(r, c)]++;
            // Any non-zero pixel counts as occupied, so composing twice into the same target fails
            // the second time.
            if (atlas_get(atlas, tx + c, ty + r) != 0) {
                error = "Destination glyph cell is occupied";
                return false;
            }
        }
    for (uint32_t r = 0; r < clear_rows; r++)
        for (uint32_t c = 0; c < cell.w; c++) cell.at(r, c) = 0;
    uint32_t first = 0, last = 0;
    if (!ink_rows(cell, clear_rows, first, last)) {
        error = "Source font glyph is blank";
        return false;
    }
    // The mark takes the source cell's most frequent non-zero colour, so that it matches the body
    // of the letter and not its shading. On a tie the lower index wins.
    uint8_t colour = 1;
    for (uint8_t c = 2; c < 16; c++)
        if (counts[c] > counts[colour]) colour = c;
    if (mark == kNativeMarkInverted) {
        // Reversing the whole buffer turns the cell by 180 degrees: the pixel at row r, column c
        // moves to row h - 1 - r, column w - 1 - c.
        std::vector<uint8_t> turned(cell.px.rbegin(), cell.px.rend());
        cell.px.swap(turned);
    } else if (mark == kNativeMarkCedilla) {
        // The hook takes the three rows below the ink and the glyph is never moved up for it. In a
        // cell 16 rows high, ink may therefore end no lower than row 12.
        if (cell.w < 8 || cell.h < 12 || last + 3 >= cell.h) {
            error = "No native-font room for cedilla";
            return false;
        }
        const int32_t d = int32_t(cell.w / 2);
        draw(cell, last + 1, {d}, colour), draw(cell, last + 2, {d + 1}, colour), draw(cell, last + 3, {d, d - 1}, colour);
    } else if (!draw_accent(cell, mark, first, last, colour, error)) {
        return false;
    }
    for (uint32_t r = 0; r < cell.h; r++)
        for (uint32_t c = 0; c < cell.w; c++) atlas_set(atlas, tx + c, ty + r, cell.at(r, c));
    return true;
}

}  // namespace QuelvaronV4
