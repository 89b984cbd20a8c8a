/*
 * Drives GP0 rectangle packets and checks the position, size, colour and blend state that reach
 * the recording back end, along with the cases where no draw is sent. Packets go in through gp0()
 * or calls_for(), and the tests filter the log for flat rectangle calls. Draw area and offset stay
 * in force from one packet to the next, so the order of the packets in a test matters.
 */
#include "runtime/gpu/gpu_rects.h"

#include "gpu_test_support.h"
#include "runtime/gpu/gpu_widescreen.h"

namespace {

class GpuRectsTest : public GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        open_draw_area();
        g_backend_calls.clear();
    }
};

// Pairs an opcode with the width and height it must produce; size is used for 0x60 alone, the
// other opcodes having a fixed size.
struct RectCase {
    uint32_t op;
    uint32_t size;
    int w, h;
};

TEST_F(GpuRectsTest, SizesAndClamps) {
    // In the first row 1024 x 512 is clamped to 1023 x 511; the second, 0x00070009, shows that
    // width is the low half and height the high half.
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
    // The far corner is inclusive: with 100 as the last column, the 1 x 1 rectangle at x 101 is
    // dropped while the one at (100,100) is drawn.
    gp0({0xE3000000u, 0xE4000000u | 100u | (100u << 10)});
    g_backend_calls.clear();
    gp0({0x70000000u, vertex(300, 300)});
    gp0({0x68000000u, vertex(101, 50)});
    EXPECT_TRUE(backend_calls_named("draw_flat_rect").empty());
    gp0({0x78000000u, vertex(300, 300)});  // 16 x 16: left to the back end's clipping
    gp0({0x68000000u, vertex(100, 100)});
    EXPECT_EQ(backend_calls_named("draw_flat_rect").size(), 2u);
}

// With the widescreen layer off the rectangle paths skip its hooks; in
// squeeze mode at 4:3 every hook is asked and answers no. Both must place,
// size and reject the same rectangles.
TEST_F(GpuRectsTest, SkippedHooksDrawWhatQuietHooksDraw) {
    // Several packets sit in pairs on either side of an edge. A 1 x 1 at x 64 is kept and at 65
    // dropped; one at y 4 is kept and at 3 dropped; an 8 x 8 at x -11 reaches column -4 and is
    // kept, while at -12 it stops at -5 and is dropped. Six of the fifteen are rejected, which
    // leaves the nine expected.
    const std::vector<std::vector<uint32_t>> packets = {
        {0x60123456u, vertex(4, 5), 0x00070009u},
        {0x60000000u, vertex(-3, 40), 0x02000400u},  // clamped, partly left of the area
        {0x60000000u, vertex(30, 6), 0x00050000u},   // width 0
        {0x62FFFFFFu, vertex(64, 63), 0x00100010u},  // from the area's last column and row
        {0x60000000u, vertex(65, 10), 0x00010001u},  // right of the area
        {0x60000000u, vertex(10, 10), 0x00000001u},  // height 0
        {0x68000000u, vertex(64, 63)},
        {0x68000000u, vertex(65, 63)},
        {0x68000000u, vertex(0, 4)},
        {0x68000000u, vertex(0, 3)},
        {0x70000000u, vertex(64, 55)},
        {0x70000000u, vertex(-12, 4)},
        {0x70000000u, vertex(-11, 4)},
        {0x78000000u, vertex(200, 200)},  // left to the back end's clipping
        {0x6A0000FFu, vertex(-1, 5)},
    };
    std::vector<std::vector<FakeCall>> drawn;
    for (const int mode : {0, 1}) {
        calls_for(packets, [mode] { gpu_ws_configure(4, 3, 0, 0, mode); });
        // Reads the log right after the run, before the next mode's run replaces it.
        drawn.push_back(backend_calls_named("draw_flat_rect"));
    }
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(drawn[0].size(), 9u);
    // Equal lengths are required before the loop indexes both lists.
    ASSERT_EQ(drawn[0].size(), drawn[1].size());
    for (size_t i = 0; i < drawn[0].size(); ++i)
        EXPECT_EQ(drawn[0][i].args, drawn[1][i].args) << "rectangle " << i;
}

// Blend mode 3 comes from bits 5 and 6 of the page command. The offset (7,3) moves the corner from
// (1,1) to (8,4), the size stays 2 x 2, and the colour 0xFFFFFF shrinks to the 15-bit 0x7FFF.
TEST_F(GpuRectsTest, BlendAndOffset) {
    gp0({0xE1000000u | (3u << 5), 0xE5000000u | 7u | (3u << 11)});
    g_backend_calls.clear();
    gp0({0x62FFFFFFu, vertex(1, 1), 0x00020002u});
    EXPECT_EQ(backend_calls_named("set_semi_transparency")[0].args, (std::vector<int64_t>{1, 3}));
    EXPECT_EQ(backend_calls_named("draw_flat_rect")[0].args, (std::vector<int64_t>{8, 4, 2, 2, 0x7FFF}));
}

}  // namespace
