// Native-text translation: a catalogue of translated messages, a strict UTF-8
// decoder, an encoder laying a message out in the game's own glyph codes, and
// a composer for accented glyphs in a 4-bit font atlas. Offered to
// title-specific code that knows the game's glyph map and font.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QuelvaronV4 {

struct NativeTextEntry {
    std::string original;
    std::string translation;
    std::string source_sha256;  // 64 lowercase hexadecimal digits
};

class NativeTextCatalog {
  public:
    // Schema 1 for `language` (any language when empty); on any failure
    // `error` holds the reason and the catalogue is left empty.
    bool load(const std::string& json, const std::string& language, std::string& error);
    const NativeTextEntry* find(const std::string& id) const;
    size_t size() const { return entries_.size(); }

  private:
    std::map<std::string, NativeTextEntry> entries_;
};

struct NativeTextLayout {
    uint32_t line_width;  // glyphs per line, 1 to 1,024
    uint32_t page_lines;  // lines per page, 1 to 128
    uint16_t space_glyph;
    uint16_t line_mark;  // added to a line's last glyph
    uint16_t page_mark;  // added to a page's last glyph
    uint16_t end_mark;   // added with page_mark to the message's last glyph
    uint16_t base_bits;  // added to every glyph
    uint16_t attr_bits;
};

// 4-bit colour indices, two pixels a byte, the even pixel in the low nibble;
// cells numbered row after row.
struct NativeFontAtlas {
    uint32_t width;
    uint32_t height;
    uint32_t cell_width;
    uint32_t cell_height;
    std::vector<uint8_t> pixels;
};

enum NativeGlyphMark : uint32_t {
    kNativeMarkAcute = 0,
    kNativeMarkTilde = 1,
    kNativeMarkDiaeresis = 2,
    kNativeMarkInverted = 3,
    kNativeMarkGrave = 4,
    kNativeMarkCircumflex = 5,
    kNativeMarkCedilla = 6,
};

bool native_text_utf8(const std::string& text, std::vector<uint32_t>& code_points, std::string& error);
bool native_text_encode(const std::string& text, const std::map<uint32_t, uint16_t>& glyphs,
                        const NativeTextLayout& layout, std::vector<uint16_t>& out, std::string& error);
// Copies the source cell into the empty target cell with the mark drawn on
// it; `clear_rows` first empties the copy's top rows.
bool native_font_compose(NativeFontAtlas& atlas, uint16_t source_cell, uint16_t target_cell, NativeGlyphMark mark,
                         std::string& error, uint32_t clear_rows);

}  // namespace QuelvaronV4
