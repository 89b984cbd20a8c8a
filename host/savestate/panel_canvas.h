// Software drawing for the paused panels (the save-state menu and the
// rewind strip): 0xAARRGGBB canvases, the 8 x 8 panel font, lines, outlines,
// discs and the pad-button glyphs of the legends. Every primitive skips the
// pixels that fall outside its canvas.
#pragma once

#include <cstdint>

struct PanelCanvas {
    uint32_t* px;
    int32_t w, h;
};

// The panel font's glyph for a byte: 'a'..'z' as upper case, 0x20..0x5A
// their own, anything else '?'.
const uint8_t* panel_glyph(uint8_t c);

void panel_put(const PanelCanvas& c, int32_t x, int32_t y, uint32_t colour);
void panel_fill_rect(const PanelCanvas& c, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
// Scale 1: 8 pixels a character; scale 2: each font pixel a 2 x 2 block.
void panel_draw_text(const PanelCanvas& c, int32_t x, int32_t y, const char* text, uint32_t colour,
                     int32_t scale);
void panel_fill_disc(const PanelCanvas& c, int32_t cx, int32_t cy, int32_t r, uint32_t colour);
// Bresenham, each point a 2 x 2 block with its top-left at (x - 1, y - 1).
void panel_draw_line(const PanelCanvas& c, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
void panel_stroke_rect(const PanelCanvas& c, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);

// Legend glyphs. D-pad: a 15 x 15 plus with 5-pixel bars at (x, y).
void panel_dpad_glyph(const PanelCanvas& c, int32_t x, int32_t y);
// Circle: a radius-8 ring around (cx, cy) whose inside is `inner`.
void panel_circle_glyph(const PanelCanvas& c, int32_t cx, int32_t cy, uint32_t inner);

inline constexpr uint32_t kPanelCircleColour = 0xFFFF6B6Bu;
inline constexpr uint32_t kPanelCrossColour = 0xFF5FA8FFu;
inline constexpr uint32_t kPanelSquareColour = 0xFFFF7EB6u;
inline constexpr uint32_t kPanelTriangleColour = 0xFF5FE0B0u;
