// Text rules every layer shares.
#pragma once

#include <cstddef>

// Length of `text[0, length)` without a UTF-8 character that a cut into a
// fixed buffer left incomplete at its end. Up to three trailing continuation
// bytes are looked at; the byte before them announces the sequence length
// (2 from 0xC0, 3 from 0xE0, 4 from 0xF0). A text made only of continuation
// bytes, or ending in a complete character, keeps its length.
size_t plat_utf8_uncut_length(const char* text, size_t length);
