#include "platform/plat_text.h"

#include <cstdint>

size_t plat_utf8_uncut_length(const char* text, size_t length) {
    size_t k = length;
    while (k > 0 && length - k < 3 && (static_cast<uint8_t>(text[k - 1]) & 0xC0) == 0x80) --k;
    if (k == 0) return length;
    const uint8_t lead = static_cast<uint8_t>(text[k - 1]);
    if (lead < 0xC0) return length;
    const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return length - (k - 1) < need ? k - 1 : length;
}
