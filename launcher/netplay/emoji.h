// Emoji in UTF-8 text: the sequence scanner, one sequence rendered to a
// colour image (country flags from the flag sheet, everything else through
// the colour-glyph back-end on FreeType and HarfBuzz with a colour emoji
// font), and the flag sheet. Launcher main thread; statics set on first use
// live for the process.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// One rendered sequence: RGBA, 8 bits a channel, straight alpha, rows top
// first without gaps. The caller frees it with dorvik_emoji_free.
struct EmojiImage {
    int32_t width, height;
    uint8_t* pixels;
};

// The first emoji sequence at or after byte `from`: 1 with its offset and
// byte length, 0 when there is none.
int32_t dorvik_emoji_scan(const char* text, size_t length, size_t from, size_t* offset, size_t* out_length);
// Renders one sequence at `pixel_size` (1..1,024); 0 (image cleared) when it
// cannot, and the caller keeps the text.
int32_t dorvik_emoji_render(const char* sequence, size_t length, int32_t pixel_size, EmojiImage* out);
void dorvik_emoji_free(EmojiImage* image);
// Whether the colour-glyph back-end works ("freetype"), or "none".
int32_t dorvik_emoji_backend_available(void);
const char* dorvik_emoji_backend_name(void);
int32_t dorvik_emoji_render_freetype(const char* sequence, size_t length, int32_t pixel_size, EmojiImage* out);
const char* dorvik_emoji_freetype_name(void);

// The flag sheet: a 26 by 26 grid of flags (row: first letter, column:
// second). 1 when loaded; a sheet whose sides are not multiples of 26 (at
// least 26) is refused and the previous one kept.
int32_t dorvik_emoji_flags_load(const char* path);
int32_t dorvik_emoji_flags_available(void);
int32_t dorvik_emoji_flags_has(char a, char b);
// Two regional indicators (exactly 8 bytes) as their two letters.
int32_t dorvik_emoji_flags_code(const char* sequence, size_t length, char* a, char* b);
int32_t dorvik_emoji_flags_render(char a, char b, int32_t pixel_size, EmojiImage* out);

// The code point at `*pos` (U+FFFD for a malformed byte, one byte consumed).
uint32_t dorvik_emoji_utf8_decode(const char* text, size_t length, size_t* pos);

}  // extern "C"
