// The capture size of the high-resolution window mode on the suite's 64 x 64
// window.
#include <gtest/gtest.h>

#include "gl_fixture.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_state.h"

namespace {

class GlHiwTest : public GlContextTest {};

TEST_F(GlHiwTest, CaptureNeverExceedsTheWindowInWindowMode) {
    const int32_t saved_hiw = s_hiw, saved_num = s_aspect_num, saved_den = s_aspect_den;
    s_aspect_num = 16;
    s_aspect_den = 9;
    const struct {
        int hiw, w, h, four_three, out_w, out_h;
    } cases[] = {
        {0, 960, 720, 1, 960, 720},  // mode off: as asked
        {1, 960, 720, 1, 64, 48},    // 4:3 fit of the window
        {1, 960, 720, 0, 64, 36},    // presentation aspect
        {1, 32, 24, 1, 32, 24},      // already smaller than the fit
    };
    for (const auto& c : cases) {
        s_hiw = c.hiw;
        int w = 0, h = 0;
        hiw_capture_size(c.w, c.h, c.four_three, &w, &h);
        EXPECT_EQ(w, c.out_w) << c.hiw << " " << c.w << " " << c.four_three;
        EXPECT_EQ(h, c.out_h) << c.hiw << " " << c.w << " " << c.four_three;
    }
    s_hiw = saved_hiw;
    s_aspect_num = saved_num;
    s_aspect_den = saved_den;
}

}  // namespace
