// Rules of native-wide surfaces that every GPU back end with wide surfaces
// decides the same way: the view, what a configure change does to the
// surfaces, the rows a clear covers, the margin rectangles and the rows of a
// read-back. Device-free, so the back ends share them and tests call them
// directly.
#pragma once

namespace widerules {

// The view's shift and pads count as 0 while it is disabled.
struct WideView {
    int enabled, shift, pad_left, pad_right;
    bool operator==(const WideView&) const = default;
};
WideView wide_view(int enabled, int shift, int pad_left, int pad_right);
// What a new (width, margin) does to the surfaces made for (cur_w, cur_margin).
enum class WideChange { kNothing, kKeep, kDrop };
WideChange wide_configure_change(int cur_w, int cur_margin, int width, int margin);
// The slot whose key matches, else the lowest free one (key -1), else -1.
int wide_slot_for(const int keys[4], int key);
// Scaled rows [top, bottom) a clear of rows first_row.. covers; false when none.
bool wide_clear_rows(int first_row, int row_count, int scale, int* top, int* bottom);
// Rectangles (x, y, w, h) a margin clear fills for margin and width in VRAM
// pixels, left before right; -1 when the clear does nothing at all.
int wide_margin_rects(int margin, int width, int scale, int top, int bottom, int sides, int out[2][4]);
// Rows of a surface read-back at the scale: first scaled row and count
// (cut at the bottom of the surface); false when no row is left.
bool wide_read_rows(int y, int h, int scale, int* first, int* rows);

}  // namespace widerules
