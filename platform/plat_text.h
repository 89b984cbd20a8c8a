// Text rules every layer shares.
#pragma once

#include <cstddef>
#include <cstdint>

// Length of `text[0, length)` without a UTF-8 character that a cut into a
// fixed buffer left incomplete at its end. Up to three trailing continuation
// bytes are looked at; the byte before them announces the sequence length
// (2 from 0xC0, 3 from 0xE0, 4 from 0xF0). A text made only of continuation
// bytes, or ending in a complete character, keeps its length.
size_t plat_utf8_uncut_length(const char* text, size_t length);

// Writes code point `cp` (at most U+10FFFF) as UTF-8; its length, 1 to 4.
size_t plat_utf8_encode(uint32_t cp, char out[4]);

// Appends printf-formatted text at buffer[*len] within `size` bytes. When
// it does not fit whole, nothing is kept (the buffer ends where it ended
// before), *len stays and the answer is false.
bool plat_text_append(char* buffer, size_t size, size_t* len, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
