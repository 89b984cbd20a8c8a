/*
 * Feeds GPU command records to gpu_source_dispatch, the function the reference runtime gets as its
 * sink, and checks pixels, registers and return values. A record's kind selects the route: 1 for a
 * whole command, 2 and 3 for the two triangles of a quad, 4 for transfer data. Draws take their
 * offset from the runtime's state, while other commands change g_gpu as usual.
 */
#include <vector>

#include "runtime/gpu/gpu_gp0.h"
#include "runtime/gpu/gpu_queue.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/software/sw_source.h"
#include "software/sw_test_support.h"

namespace {

class GpuSourceTest : public SwTest {
  protected:
    void SetUp() override {
        SwTest::SetUp();
        g_fakes.runtime_state.clip_x2 = 1023;
        g_fakes.runtime_state.clip_y2 = 511;
        sw_set_draw_area(0, 0, 1023, 511);
    }

    // Builds the record as kind, word count, words: kind 1 with one word w becomes {1, 1, w}.
    static uint32_t dispatch(uint32_t kind, std::vector<uint32_t> words) {
        std::vector<uint32_t> record = {kind, static_cast<uint32_t>(words.size())};
        record.insert(record.end(), words.begin(), words.end());
        return gpu_source_dispatch(record.data());
    }

    static uint32_t control_page() {
        std::vector<uint8_t> b(4624);
        sw_source_texture_snapshot_write(b.data());
        return b[4620] | (b[4621] << 8);
    }
};

TEST_F(GpuSourceTest, InitRegistersTheSink) {
    EXPECT_EQ(g_fakes.runtime_sink, &gpu_source_dispatch);
}

TEST_F(GpuSourceTest, WholeDrawCommandsTakeTheReferencePath) {
    // The offset of 10 moves the triangle and the rectangle but not the fill, which still starts
    // at column 0.
    g_fakes.runtime_state.offset_x = 10;
    const uint64_t fills = gp0_fill_count;
    const uint32_t fill_ops = gpu_get_opcode_count(0x02);
    EXPECT_EQ(dispatch(1, {0x02FFFFFFu, 0x00020000u, 0x00010010u}), 0u);
    EXPECT_EQ(row_run(2), "0..15");
    EXPECT_EQ(gp0_fill_count, fills + 1);
    EXPECT_EQ(gpu_get_opcode_count(0x02), fill_ops + 1);
    dispatch(1, {0x20FFFFFFu, Gp0Stream::xy(0, 10), Gp0Stream::xy(4, 10), Gp0Stream::xy(0, 14)});
    EXPECT_EQ(row_run(10), "10..13") << "the runtime's draw offset";
    dispatch(1, {0x60FFFFFFu, Gp0Stream::xy(0, 20), 0x00010002u});
    EXPECT_EQ(row_run(20), "10..11");
}

TEST_F(GpuSourceTest, QuadTrianglesArriveSeparatelyAndReportTheirLoads) {
    const uint32_t page = 0x100;  // 15-bit texels, page 0
    const std::vector<uint32_t> quad = {0x2D000000u, Gp0Stream::xy(100, 100), 0x0000, Gp0Stream::xy(104, 100), page << 16 | 4,
                                        Gp0Stream::xy(100, 104),  0x0400, Gp0Stream::xy(104, 104), 0x0404};
    px(0, 0) = 0x7FFF;
    px(1, 0) = 0x7FFF;
    // Both calls get the full quad packet. Kind 2 must run first: it loads four lines at 4 each,
    // 16 in total, and kind 3 then finds them loaded and returns 0.
    EXPECT_EQ(dispatch(2, quad), 16u) << "four texel rows, one line each";
    EXPECT_EQ(g_gpu.texpage_colors, 2u);
    EXPECT_EQ(control_page(), page);
    EXPECT_EQ(px(100, 100), 0x7FFF);
    EXPECT_EQ(dispatch(3, quad), 0u) << "the second triangle finds its lines";
}

TEST_F(GpuSourceTest, OtherCommandsRunNormallyAndTellTheCache) {
    dispatch(1, {0xE1000000u | 0x185u});
    EXPECT_EQ(g_gpu.texpage_x, 5u);
    EXPECT_EQ(control_page(), 0x185u);
    dispatch(1, {0xA0000000u, Gp0Stream::xy(0, 30), 0x00010002u});
    EXPECT_EQ(g_gpu.gp0_state, 2);
    // One data word completes the 2 by 1 transfer, low half first, and the state returns to 0.
    dispatch(4, {0x12345678u});
    EXPECT_EQ(px(0, 30), 0x5678);
    EXPECT_EQ(px(1, 30), 0x1234);
    EXPECT_EQ(g_gpu.gp0_state, 0);
}

TEST_F(GpuSourceTest, ReferenceDrawsNeedNativeSoftwareRendering) {
    gr_set_scale(2);
    EXPECT_DEATH(dispatch(1, {0x02FFFFFFu, 0, 0x00010010u}),
                 "Source GPU block requires native software rendering without enhancement");
    EXPECT_DEATH(dispatch(2, {0x20FFFFFFu, Gp0Stream::xy(0, 0), Gp0Stream::xy(4, 0), Gp0Stream::xy(0, 4)}),
                 "Source GPU block requires native software rendering without enhancement");
    // The death tests run in child processes, so the scale set in this process has to be put back
    // here.
    gr_set_scale(1);
}

}  // namespace
