#include "runtime/render_gl/gl_hiw.h"

#include <cstdint>

#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_state.h"

void hiw_capture_size(int w, int h, int four_three, int* out_w, int* out_h) {
    *out_w = w;
    *out_h = h;
    int32_t W = 0, H = 0;
    if (!s_hiw || !gl_window_size(&W, &H)) return;
    const int64_t num = four_three ? 4 : s_aspect_num, den = four_three ? 3 : s_aspect_den;
    if (num <= 0 || den <= 0) return;
    int64_t fw, fh;
    if (H < W * den / num) {
        fw = H * num / den;
        fh = H;
    } else {
        fw = W;
        fh = W * den / num;
    }
    if (fw > 0 && fh > 0 && fw * fh < int64_t{w} * h) {
        *out_w = static_cast<int>(fw);
        *out_h = static_cast<int>(fh);
    }
}
