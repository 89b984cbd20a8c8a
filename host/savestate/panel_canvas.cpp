/*
 * Draws text, lines, discs, outlines and button glyphs with plain CPU loops into a pixel array the
 * caller supplies. Every shape ends in panel_put, the one place that clips and writes, so the
 * others may start or end off the canvas. Nothing is kept between calls, and a later pixel
 * replaces an earlier one, alpha included, without blending.
 */
#include "host/savestate/panel_canvas.h"

#include <cstdlib>

#include "host/frame/osd_font.h"

namespace {

constexpr uint32_t kDpadColour = 0xFFD7DCE6u;

}  // namespace

const uint8_t* panel_glyph(uint8_t c) {
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    // Must follow the upper-casing: 'a' to 'z' lie above 0x5A and would all become '?'.
    if (c < 0x20 || c > 0x5A) c = '?';
    return osd_glyph(static_cast<char>(c));
}

void panel_put(const PanelCanvas& c, int32_t x, int32_t y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= c.w || y >= c.h) return;
    // Rows are packed with no padding, so the stride is the width.
    c.px[static_cast<size_t>(y) * c.w + x] = colour;
}

void panel_fill_rect(const PanelCanvas& c, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    for (int32_t row = y; row < y + h; ++row) {
        for (int32_t col = x; col < x + w; ++col) panel_put(c, col, row, colour);
    }
}

void panel_draw_text(const PanelCanvas& c, int32_t x, int32_t y, const char* text, uint32_t colour,
                     int32_t scale) {
    if (!text) return;
    // Any scale other than 2 draws as 1.
    const int32_t s = scale == 2 ? 2 : 1;
    for (const char* p = text; *p; ++p, x += 8 * s) {
        const uint8_t* g = panel_glyph(static_cast<uint8_t>(*p));
        for (int32_t row = 0; row < 8; ++row) {
            for (int32_t col = 0; col < 8; ++col) {
                // Bit 0 is the leftmost pixel; clear bits leave the background untouched.
                if (g[row] >> col & 1) panel_fill_rect(c, x + s * col, y + s * row, s, s, colour);
            }
        }
    }
}

void panel_fill_disc(const PanelCanvas& c, int32_t cx, int32_t cy, int32_t r, uint32_t colour) {
    for (int32_t dy = -r; dy <= r; ++dy) {
        for (int32_t dx = -r; dx <= r; ++dx) {
            if (dx * dx + dy * dy <= r * r) panel_put(c, cx + dx, cy + dy, colour);
        }
    }
}

void panel_draw_line(const PanelCanvas& c, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
    const int32_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int32_t err = dx - dy;
    for (;;) {
        panel_fill_rect(c, x0 - 1, y0 - 1, 2, 2, colour);
        if (x0 == x1 && y0 == y1) return;
        // Both tests use the error from before this step, so one pass can move diagonally. From
        // (0,0) to (2,1) the points are (0,0), (1,0), (2,1).
        const int32_t e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x0 += sx;
        }
        if (e2 < dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void panel_stroke_rect(const PanelCanvas& c, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    // Without this, a zero width or height would still draw edges.
    if (w <= 0 || h <= 0) return;
    panel_fill_rect(c, x, y, w, 1, colour);
    panel_fill_rect(c, x, y + h - 1, w, 1, colour);
    panel_fill_rect(c, x, y, 1, h, colour);
    panel_fill_rect(c, x + w - 1, y, 1, h, colour);
}

void panel_dpad_glyph(const PanelCanvas& c, int32_t x, int32_t y) {
    panel_fill_rect(c, x + 5, y, 5, 15, kDpadColour);
    panel_fill_rect(c, x, y + 5, 15, 5, kDpadColour);
}

void panel_circle_glyph(const PanelCanvas& c, int32_t cx, int32_t cy, uint32_t inner) {
    panel_fill_disc(c, cx, cy, 8, kPanelCircleColour);
    // Drawn second, so it cuts the filled disc down to a ring.
    panel_fill_disc(c, cx, cy, 5, inner);
}
