#include "runtime/gpu/gpu_rects.h"

#include "gpu_test_support.h"

namespace {

class GpuRectsTest : public GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        open_draw_area();
        g_backend_calls.clear();
    }
};

struct RectCase {
    uint32_t op;
    uint32_t size;
    int w, h;
};

TEST_F(GpuRectsTest, SizesAndClamps) {
    const RectCase cases[] = {{0x60, 0x02000400u, 1023, 511},
                              {0x60, 0x00070009u, 9, 7},
                              {0x68, 0, 1, 1},
                              {0x70, 0, 8, 8},
                              {0x78, 0, 16, 16}};
    for (const RectCase& c : cases) {
        g_backend_calls.clear();
        if (c.op == 0x60)
            gp0({c.op << 24, vertex(4, 5), c.size});
        else
            gp0({c.op << 24, vertex(4, 5)});
        const auto rects = backend_calls_named("draw_flat_rect");
        ASSERT_EQ(rects.size(), 1u) << std::hex << c.op;
        EXPECT_EQ(rects[0].args, (std::vector<int64_t>{4, 5, c.w, c.h, 0}));
    }
}

TEST_F(GpuRectsTest, EmptyAndOffAreaRectangles) {
    gp0({0x60000000u, vertex(4, 5), 0x00050000u});  // width 0
    EXPECT_TRUE(backend_calls_named("draw_flat_rect").empty());
    gp0({0xE3000000u, 0xE4000000u | 100u | (100u << 10)});
    g_backend_calls.clear();
    gp0({0x70000000u, vertex(300, 300)});
    gp0({0x68000000u, vertex(101, 50)});
    EXPECT_TRUE(backend_calls_named("draw_flat_rect").empty());
    gp0({0x78000000u, vertex(300, 300)});  // 16 x 16: left to the back end's clipping
    gp0({0x68000000u, vertex(100, 100)});
    EXPECT_EQ(backend_calls_named("draw_flat_rect").size(), 2u);
}

TEST_F(GpuRectsTest, BlendAndOffset) {
    gp0({0xE1000000u | (3u << 5), 0xE5000000u | 7u | (3u << 11)});
    g_backend_calls.clear();
    gp0({0x62FFFFFFu, vertex(1, 1), 0x00020002u});
    EXPECT_EQ(backend_calls_named("set_semi_transparency")[0].args, (std::vector<int64_t>{1, 3}));
    EXPECT_EQ(backend_calls_named("draw_flat_rect")[0].args, (std::vector<int64_t>{8, 4, 2, 2, 0x7FFF}));
}

}  // namespace
