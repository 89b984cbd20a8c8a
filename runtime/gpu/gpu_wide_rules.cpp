/*
 * Pure calculations for wide surfaces, with results returned by value or through out parameters
 * and no state kept between calls.
 */
#include "runtime/gpu/gpu_wide_rules.h"

#include <algorithm>

namespace widerules {

WideView wide_view(int enabled, int shift, int pad_left, int pad_right) {
    if (enabled == 0) return WideView{0, 0, 0, 0};
    return WideView{enabled, shift, pad_left, pad_right};
}

WideChange wide_configure_change(int cur_w, int cur_margin, int width, int margin) {
    if (width == cur_w && margin == cur_margin) return WideChange::kNothing;
    // A new margin alone keeps the surfaces.
    if (width <= 0 || width != cur_w) return WideChange::kDrop;
    return WideChange::kKeep;
}

int wide_slot_for(const int keys[4], int key) {
    // Matches are sought in all slots first, as a free slot may come earlier: keys -1, 5 and key 5
    // give slot 1.
    for (int i = 0; i < 4; ++i)
        if (keys[i] >= 0 && keys[i] == key) return i;
    for (int i = 0; i < 4; ++i)
        if (keys[i] < 0) return i;
    return -1;
}

bool wide_clear_rows(int first_row, int row_count, int scale, int* top, int* bottom) {
    *top = std::max(first_row * scale, 0);
    *bottom = std::min((first_row + row_count) * scale, 512 * scale);
    return *top < *bottom;
}

int wide_margin_rects(int margin, int width, int scale, int top, int bottom, int sides, int out[2][4]) {
    const int M = margin * scale, W = width * scale;
    // Margins that would meet in the middle are refused. Margin 53, width 426 and scale 2 give
    // 106-wide rectangles at 0 and 746.
    if (M <= 0 || top >= bottom || 2 * M >= W) return -1;
    int n = 0;
    const int xs[2] = {0, W - M};
    for (int side = 0; side < 2; ++side) {
        if (!(sides & (1 << side))) continue;
        out[n][0] = xs[side];
        out[n][1] = top;
        out[n][2] = M;
        out[n][3] = bottom - top;
        ++n;
    }
    return n;
}

bool wide_read_rows(int y, int h, int scale, int* first, int* rows) {
    *first = std::max(y * scale, 0);
    *rows = h * scale;
    // At scale 2, y 500 and h 20 start at 1000 and keep 24 rows.
    if (*first + *rows > 512 * scale) *rows = 512 * scale - *first;
    return *rows > 0;
}

}  // namespace widerules
