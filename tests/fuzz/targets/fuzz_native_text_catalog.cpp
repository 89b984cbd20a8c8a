// A native-text catalogue document and the texts it carries through the
// glyph encoder.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/translation/native_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuelvaronV4::NativeTextCatalog catalog;
    std::string error;
    const std::string text(reinterpret_cast<const char*>(data), size);
    catalog.load(text, "", error);
    std::map<uint32_t, uint16_t> glyphs;
    for (uint32_t c = 0x21; c < 0x7F; c++) glyphs[c] = static_cast<uint16_t>(c);
    std::vector<uint16_t> out;
    QuelvaronV4::native_text_encode(text, glyphs, {16, 4, 0x20, 0x100, 0x200, 0x400, 0, 0}, out, error);
    return 0;
}
