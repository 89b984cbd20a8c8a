/*
 * Handles text at byte level: it finds where UTF-8 may be cut, encodes code points and appends
 * formatted text to a fixed buffer.
 */
#include "platform/plat_text.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

size_t plat_utf8_uncut_length(const char* text, size_t length) {
    // Steps back over at most three continuation bytes to the lead byte. For "a" E2 82, k stops at
    // 2; E2 needs 3 bytes but only 2 are there, so the result is 1.
    size_t k = length;
    while (k > 0 && length - k < 3 && (static_cast<uint8_t>(text[k - 1]) & 0xC0) == 0x80) --k;
    if (k == 0) return length;
    const uint8_t lead = static_cast<uint8_t>(text[k - 1]);
    if (lead < 0xC0) return length;
    const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return length - (k - 1) < need ? k - 1 : length;
}

// Writes no terminating zero. U+20AC takes the three-byte branch and becomes E2 82 AC.
size_t plat_utf8_encode(uint32_t cp, char out[4]) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

bool plat_text_append(char* buffer, size_t size, size_t* len, const char* fmt, ...) {
    if (*len >= size) return false;
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(buffer + *len, size - *len, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, without the zero: with 3 bytes left, "ab" fits and
    // "abc" does not. The partial text is then cut off again and *len stays unchanged.
    if (n < 0 || static_cast<size_t>(n) >= size - *len) {
        buffer[*len] = 0;
        return false;
    }
    *len += static_cast<size_t>(n);
    return true;
}
