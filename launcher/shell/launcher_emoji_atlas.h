// Colour emoji as glyphs of the launcher's main font. Every distinct emoji
// sequence the pages meet is rendered once into an RGBA sprite and gets a
// private-use code point; the font rebuild adds the sprites as coloured
// glyphs through a font loader of their own. Sprites stay for the process
// (a failed render is remembered too) and hold at most 1,024 entries; no
// new sprite is rendered once they hold more than 8,388,607 bytes.
// Launcher main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct ImFontAtlas;

constexpr int32_t kEmojiMaxSprites = 1024;
constexpr size_t kEmojiMaxBytes = 0x7FFFFF;
// ImGui is built with 16-bit characters here, so the sprites take the
// private-use area of the basic plane.
constexpr uint32_t kEmojiFirstCodepoint = 0xE000;

// The sprite for `sequence` (`length` bytes): its code point, registering
// and rendering it at the current pixel size when new; 0 when it stays
// text (sprites off, table full, bytes used up, or it cannot be rendered).
uint32_t launcher_emoji_sprite(const char* sequence, size_t length);
// The sprites' pixel height, the main font's rounded size; 0 or less turns
// sprites off. A new size renders every sprite again within the byte cap.
void launcher_emoji_set_pixel_size(int32_t px);
int32_t launcher_emoji_pixel_size(void);
// A sprite was added or rendered again since the fonts were last built.
bool launcher_emoji_atlas_dirty(void);
// Adds the sprites as a merged source of the font being built last in
// `atlas` (call right after its main font) and clears the dirty flag.
void launcher_emoji_add_to_font(ImFontAtlas* atlas, float font_size);
int32_t launcher_emoji_sprite_count(void);
// The sequence a sprite's code point stands for (imageless sprites
// included); null for a code point outside the table.
const char* launcher_emoji_sequence(uint32_t codepoint, size_t* length);
size_t launcher_emoji_sprite_bytes(void);
// Forgets every sprite (tests).
void launcher_emoji_reset_for_test(void);
