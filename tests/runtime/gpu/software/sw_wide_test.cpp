/*
 * Checks how VRAM and the wide surfaces are turned into 32-bit display pixels, and how drawing and
 * VRAM writes reach those surfaces. A surface is picked by a key, the VRAM column it begins at,
 * and holds a margin to the left of that column. The tests first configure width and margin, then
 * set a target, and only then ask for the current surface, whose words they index by row times
 * width. After a new configuration they set the target and fetch the pointer again.
 */
#include "sw_test_support.h"

namespace {

class SwWideTest : public SwTest {};

TEST_F(SwWideTest, DisplayPixelConversion) {
    px(0, 0) = 0x7FFF;
    px(1, 0) = 0x8000;
    px(2, 0) = 0x0001;
    uint32_t out[3];
    // The pitch is in bytes: 3 pixels of 4 bytes make 12. Five-bit channels spread over the full
    // range, 31 to 255 and 1 to 8, and bit 15 does not show: 0x8000 comes out as opaque black.
    EXPECT_EQ(sw_render_display(out, 12, 0, 0, 3, 1), 3);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[1], 0xFF000000u);
    EXPECT_EQ(out[2], 0xFF080000u);
}

TEST_F(SwWideTest, DisplayWrapsAndHires) {
    px(1023, 0) = 0x001F;
    px(0, 0) = 0x03E0;
    std::vector<uint32_t> out(8);
    // Reading starts at column 1020, so out[3] is column 1023 and out[4] wraps round to column 0
    // of the same row.
    sw_render_display(out.data(), 32, 1020, 0, 8, 1);
    EXPECT_EQ(out[3], 0xFFFF0000u);
    EXPECT_EQ(out[4], 0xFF00FF00u);
    std::vector<uint32_t> big(640 * 480);
    EXPECT_EQ(sw_render_display_hires(big.data(), 640 * 4, 0, 0, 320, 240), 76800);
    sw_renderer_set_scale(2);
    // The return value counts output pixels: 320 * 240 = 76800 becomes four times that at factor
    // 2, which just fills the 640 x 480 buffer.
    EXPECT_EQ(sw_render_display_hires(big.data(), 640 * 4, 0, 0, 320, 240), 307200);
}

TEST_F(SwWideTest, FourSurfacesAtMost) {
    sw_wide_configure(400, 40);
    for (int key = 0; key < 4; ++key) EXPECT_EQ(sw_wide_set_target(key * 320), 1);
    // The fifth key gets no surface and evicts none, but it still becomes the current key, with a
    // null surface.
    EXPECT_EQ(sw_wide_set_target(999), 0);
    int key = 0;
    EXPECT_EQ(sw_wide_current(&key), nullptr);
    EXPECT_EQ(key, 999);
    sw_draw_flat_rect(0, 0, 10, 10, 0x7FFF);  // no wide pass: no crash
    EXPECT_EQ(sw_wide_set_target(320), 1);    // an existing key is found again
}

TEST_F(SwWideTest, ConfigureKeepsContentsForSameWidth) {
    sw_wide_configure(400, 40);
    sw_wide_set_target(0);
    sw_wide_clear(0, 0, 1, 0x1234);
    // Only the margin changes here, so the row survives. The change of width to 420 below starts
    // again from black.
    sw_wide_configure(400, 50);
    sw_wide_set_target(0);
    int key;
    EXPECT_EQ(sw_wide_current(&key)[0], 0x1234);
    sw_wide_configure(420, 50);
    sw_wide_set_target(0);
    EXPECT_EQ(sw_wide_current(&key)[0], 0);
}

TEST_F(SwWideTest, ViewAndMargins) {
    EXPECT_EQ(sw_wide_set_view(0, 40, 8, 8), 0);
    EXPECT_EQ(sw_wide_set_view(1, 40, 8, 8), 40);
    sw_wide_set_view(0, 0, 0, 0);
    sw_wide_configure(400, 0);
    sw_wide_clear_margins(0, 0, 512, 0x7FFF, 3);  // margin 0: nothing
    sw_wide_configure(400, 40);
    // The last argument 1 reaches the left margin only: column 39 is its last, column 40 begins
    // the picture and column 399 belongs to the right margin. Two rows are cleared, so row 2 stays
    // black.
    sw_wide_clear_margins(0, 0, 2, 0x7FFF, 1);
    sw_wide_set_target(0);
    int key;
    const uint16_t* s = sw_wide_current(&key);
    EXPECT_EQ(s[39], 0x7FFF);
    EXPECT_EQ(s[40], 0);
    EXPECT_EQ(s[399], 0);
    EXPECT_EQ(s[2 * 400], 0);
}

TEST_F(SwWideTest, ReadOutRepeatsEdgeRowsAndChecksCapacity) {
    sw_wide_configure(16, 2);
    sw_wide_set_target(0);
    sw_wide_clear(0, 511, 1, 0x001F);
    std::vector<uint32_t> out(16 * 20);
    // Rows 500 to 519 are asked for but the surface ends at 511: output row 11 is the last real
    // one, and rows 12 to 19 repeat it instead of wrapping to row 0.
    EXPECT_EQ(sw_render_wide_display(out.data(), 64, 0, 500, 20), 16 * 20);
    EXPECT_EQ(out[10 * 16], 0xFF000000u);                                        // row 510
    for (int i = 11; i < 20; ++i) EXPECT_EQ(out[i * 16 + 5], 0xFFFF0000u) << i;  // row 511, repeated
    // No surface has key 77, so nothing is read out.
    EXPECT_EQ(sw_render_wide_display(out.data(), 64, 77, 0, 1), 0);
    // The fill pattern shows that a buffer one pixel too small is refused before anything is
    // written.
    std::vector<uint32_t> dump(16 * 512, 0x12345678u);
    int w = 0, h = 0;
    EXPECT_EQ(sw_wide_dump_full(dump.data(), 16 * 512 - 1, &w, &h, 0), 0);
    EXPECT_EQ(dump[0], 0x12345678u);
    EXPECT_EQ(sw_wide_dump_full(dump.data(), 16 * 512, &w, &h, 0), 16 * 512);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 512);
}

TEST_F(SwWideTest, FeedbackCopy) {
    sw_wide_configure(16, 2);
    sw_wide_set_target(0);
    sw_wide_clear(0, 0, 4, rgb15(20, 0, 0));
    sw_wide_set_target(100);
    sw_set_semi_transparency(0, 2);
    // Source is the current surface: nothing happens.
    sw_wide_feedback_rect(100, 100, 0, 0, 0, 2, 2, 128, 128, 128, 0, 1);
    int key;
    const uint16_t* dst = sw_wide_current(&key);
    EXPECT_EQ(dst[0], 0);
    // Opaque copy from surface 0, halved red, bit 15 always set.
    sw_wide_feedback_rect(0, 0, 0, 100, 0, 2, 2, 64, 128, 128, 0, -1);
    EXPECT_EQ(dst[2], rgb15(10, 0, 0) | 0x8000);
    EXPECT_EQ(dst[2 + 16], rgb15(10, 0, 0) | 0x8000);
    EXPECT_EQ(dst[4], 0);
    // The semi-transparency settings are restored afterwards.
    sw_draw_flat_rect(100, 10, 1, 1, rgb15(3, 0, 0));
    EXPECT_EQ(dst[10 * 16 + 2], rgb15(3, 0, 0));
    // A mode outside 0..3 picks one of the four modes.
    sw_wide_feedback_rect(0, 0, 0, 100, 0, 1, 1, 128, 128, 128, 0, 5);
    EXPECT_EQ(dst[2], rgb15(30, 0, 0) | 0x8000);  // mode 1: 10 + 20
}

// What a fill, copy or upload leaves in a frame buffer's VRAM reaches the
// 4:3 centre of its wide surface (key 0: VRAM columns 0..319 on surface
// columns 40..359); the margins and columns past the picture stay.
TEST_F(SwWideTest, FillsCopiesAndUploadsReachTheCentre) {
    sw_wide_configure(400, 40);
    sw_wide_set_target(0);
    int key;
    const uint16_t* wide = sw_wide_current(&key);
    const std::vector<uint16_t> block = {0x0011, 0x0022, 0x0033, 0x0044};
    sw_vram_transfer_in(10, 5, 2, 2, block.data());
    // VRAM (10, 5) maps to column 10 + 40 = 50 on row 5.
    EXPECT_EQ(wide[5 * 400 + 50], 0x0011);
    EXPECT_EQ(wide[6 * 400 + 51], 0x0044);
    sw_fill_rect(0, 100, 16, 1, 0x7C00);
    EXPECT_EQ(wide[100 * 400 + 40], 0x7C00);
    EXPECT_EQ(wide[100 * 400 + 39], 0) << "the margin";
    // The copy covers VRAM columns 318 and 319, the last two of the picture, which land on surface
    // columns 358 and 359.
    sw_copy_rect(10, 5, 318, 200, 2, 2);
    EXPECT_EQ(wide[200 * 400 + 358], 0x0011);
    EXPECT_EQ(wide[201 * 400 + 359], 0x0044);
    sw_fill_rect(320, 300, 16, 1, 0x03E0);
    EXPECT_EQ(wide[300 * 400 + 360], 0) << "VRAM past the picture is not the centre";
    sw_vram_write(1, 1, 0x1234);
    EXPECT_EQ(wide[1 * 400 + 41], 0x1234);

    // At scale 2 a native pixel is a 2 x 2 block of the surface.
    sw_renderer_set_scale(2);
    // An unchanged width would keep the existing surfaces, so width 0 comes in between to have
    // them built anew at the new scale.
    sw_wide_configure(0, 0);
    sw_wide_configure(400, 40);
    sw_wide_set_target(0);
    wide = sw_wide_current(&key);
    sw_vram_write(3, 5, 0x0F0F);
    // VRAM (3, 5) starts at column (3 + 40) * 2 = 86 and row 5 * 2 = 10, and a surface row is now
    // 400 * 2 = 800 words long.
    for (int r : {10, 11})
        for (int c : {86, 87}) EXPECT_EQ(wide[r * 800 + c], 0x0F0F) << r << " " << c;
}

}  // namespace
