/*
 * Checks the software renderer's block operations: fills, VRAM to VRAM copies, single pixel access
 * and transfers to and from caller buffers. Coordinates wrap at 1024 columns and 512 rows, and
 * with a scale above 1 the upscaled buffer has to follow native VRAM. Tests seed pixels directly
 * or through the renderer, run one operation and compare both surfaces where scaling matters.
 */
#include <vector>

#include "runtime/gpu/gpu_diag.h"
#include "sw_test_support.h"

namespace {

class SwBlocksTest : public SwTest {};

TEST_F(SwBlocksTest, FillWrapsAndIgnoresMask) {
    px(1020, 3) = 0x8001;
    sw_set_mask_bits(0, 1);
    // Columns 1016 to 1023 take the first eight pixels and 0 to 7 the rest. The masked pixel at
    // 1020 is overwritten although mask checking is on.
    sw_fill_rect(1016, 3, 16, 1, 0x8000);
    for (int x = 1016; x < 1024; ++x) EXPECT_EQ(px(x, 3), 0x8000) << x;
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px(x, 3), 0x8000) << x;
    EXPECT_EQ(px(8, 3), 0);
}

TEST_F(SwBlocksTest, CopyReadsRowBeforeWritingIt) {
    for (int x = 0; x < 16; ++x) px(x, 0) = static_cast<uint16_t>(x + 1);
    // Source and destination overlap by 12 columns. Copying pixel by pixel would repeat the first
    // four values, leaving 1 instead of 5 at column 8.
    sw_copy_rect(0, 0, 4, 0, 16, 1);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(px(4 + x, 0), x + 1) << x;
    // Rows go top to bottom: rows 0-1 onto 1-2 repeat the old row 0.
    px(0, 10) = 7;
    px(0, 11) = 8;
    sw_copy_rect(0, 10, 0, 11, 1, 2);
    EXPECT_EQ(px(0, 11), 7);
    EXPECT_EQ(px(0, 12), 7);
}

TEST_F(SwBlocksTest, CopyKeepsMaskedDestinationAndMarksRow) {
    sw_renderer_set_scale(2);
    px(0, 20) = 5;
    // This write reaches the upscaled buffer too, while storing through px changes native VRAM
    // alone.
    sw_vram_write(1, 21, 0x8009);
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    sw_set_mask_bits(0, 1);
    sw_copy_rect(0, 20, 1, 21, 1, 1);
    EXPECT_EQ(px(1, 21), 0x8009);
    EXPECT_EQ(hr_px(2, 42), 0x8009);
    // The row is marked even though its one pixel was masked and kept. Each mask word covers 64
    // rows.
    EXPECT_EQ(gpu_vram_dirty_mask()[21 / 64] >> (21 % 64) & 1, 1u);
    gpu_vram_dirty_set_tracking(0);
}

TEST_F(SwBlocksTest, CopyMovesUpscaledDetail) {
    sw_renderer_set_scale(2);
    sw_draw_flat_triangle(0, 0, 2, 0, 0, 2, 0x7FFF);  // upscaled detail differs from native
    sw_copy_rect(0, 0, 100, 0, 2, 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(hr_px(200 + x, y), hr_px(x, y)) << x << "," << y;
}

// Source and destination columns wrapping at different points split each
// row into three runs; upscaled blocks move with their pixels and the set
// mask bit lands on both. Rows to another row and a row onto itself alike.
TEST_F(SwBlocksTest, CopyWrapsBothRowsAtTheirOwnColumns) {
    sw_renderer_set_scale(2);
    int w = 0, h = 0;
    uint16_t* hr = sw_renderer_upscaled(&w, &h);
    // Every pixel gets a distinct value with bit 15 clear, so a wrong source column or a missing
    // mask bit shows. Bit 14 tells upscaled values from native ones.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 1024; ++x) px(x, y) = static_cast<uint16_t>((y << 11) | x);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 2048; ++x) hr[y * w + x] = static_cast<uint16_t>(0x4000 | (y << 11) | x);
    // Taken before any copy, because the second case overwrites part of its own source row.
    std::vector<uint16_t> native(vram_, vram_ + 1024 * 4), up(hr, hr + w * 8);
    sw_set_mask_bits(1, 0);
    struct Case {
        int sy, dy;
    };
    for (const Case c : {Case{0, 2}, Case{3, 3}}) {
        // The runs are 4, 20 and 16 pixels long; the last one ends at destination column 15.
        sw_copy_rect(1020, c.sy, 1000, c.dy, 40, 1);  // source wraps after 4, destination after 24
        for (int j = 0; j < 40; ++j) {
            const int from = (1020 + j) & 1023, to = (1000 + j) & 1023;
            EXPECT_EQ(px(to, c.dy), native[c.sy * 1024 + from] | 0x8000) << c.sy << " " << j;
            for (int m = 0; m < 2; ++m)
                for (int k = 0; k < 2; ++k)
                    EXPECT_EQ(hr_px(to * 2 + k, c.dy * 2 + m), up[(c.sy * 2 + m) * w + from * 2 + k] | 0x8000)
                        << c.sy << " " << j;
        }
    }
    EXPECT_EQ(px(999, 2), native[2 * 1024 + 999]);  // outside the copy
    EXPECT_EQ(px(24, 2), native[2 * 1024 + 24]);
}

TEST_F(SwBlocksTest, OversizedDirectCopyIsClamped) {
    sw_copy_rect(0, 0, 0, 0, 5000, 5000);  // a direct caller: no overrun
    // A negative width must be tolerated as well; the test just needs both calls to return.
    sw_copy_rect(0, 0, 10, 0, -1, 5);
    SUCCEED();
}

TEST_F(SwBlocksTest, SinglePixelsAndTransfersWrap) {
    sw_renderer_set_scale(2);
    sw_vram_write(3, 5, 0x1234);
    // The range includes a one-pixel border around the 2 x 2 block to catch writes outside it.
    for (int y = 9; y < 13; ++y)
        for (int x = 5; x < 9; ++x) EXPECT_EQ(hr_px(x, y) == 0x1234, x >= 6 && x <= 7 && y >= 10 && y <= 11);
    EXPECT_EQ(sw_vram_read(1025, 513), px(1, 1));
    px(1, 1) = 0x4444;
    EXPECT_EQ(sw_vram_read(1025, 513), 0x4444);
    std::vector<uint16_t> buf(32);
    for (int i = 0; i < 32; ++i) buf[i] = static_cast<uint16_t>(i + 1);
    // Four columns fit before the wrap, so value 5 lands in column 0. Rows run 510, 511, 0, 1,
    // which puts the last value, 32, at (3, 1).
    sw_vram_transfer_in(1020, 510, 8, 4, buf.data());
    EXPECT_EQ(px(1020, 510), 1);
    EXPECT_EQ(px(0, 510), 5);
    EXPECT_EQ(px(3, 1), 32);
    EXPECT_EQ(hr_px(7, 3), 32);
    std::vector<uint16_t> out(32);
    sw_vram_transfer_out(1020, 510, 8, 4, out.data());
    EXPECT_EQ(out, buf);
}

TEST_F(SwBlocksTest, WholeVramTransferWidensIntoUpscaledBuffer) {
    sw_renderer_set_scale(2);
    std::vector<uint16_t> all(1024 * 512, 0x0421);
    sw_vram_transfer_in(0, 0, 1024, 512, all.data());
    // The last upscaled pixel belongs to native pixel (1023, 511), so the whole area was widened.
    EXPECT_EQ(hr_px(2047, 1023), 0x0421);
    EXPECT_EQ(px(500, 300), 0x0421);
}

}  // namespace
