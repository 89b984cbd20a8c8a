#include <gtest/gtest.h>

#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_scale.h"

TEST(GlScaleTest, ChoosesScaleFromLimitAndBudget) {
    EXPECT_EQ(gl_choose_scale(40, 0, 0).scale, 32);
}
