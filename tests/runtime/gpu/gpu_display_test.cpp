/*
 * Checks how the GP1 display registers become a picture size and position, and how VRAM is read
 * out as 15-bit or 24-bit pixels. Tests write the registers, take a GpuDisplayInfo from them and
 * pass it to the pixel, row or staging calls. The info is a snapshot, so it has to be fetched
 * after the register writes it should reflect. VRAM, the fakes and the crop setting are shared
 * state.
 */
#include "runtime/gpu/gpu_display.h"

#include <vector>

#include "gpu_test_support.h"

namespace {

using GpuDisplayTest = GpuTest;

struct DisplayCase {
    const char* name;
    uint32_t mode;  // GP1 08h parameter
    uint32_t y1, y2;
    int crop;
    int width, picture, frame, border, skipped, centre;
};

TEST_F(GpuDisplayTest, DisplayInfoFollowsRegisters) {
    const DisplayCase cases[] = {
        {"ntsc 320", 0x01, 16, 256, 0, 320, 240, 240, 0, 0, 0},
        {"ntsc 224 lines", 0x01, 24, 248, 0, 320, 224, 224, 0, 0, 0},
        {"ntsc low centre", 0x01, 32, 248, 0, 320, 216, 216, 0, 0, 4},
        {"pal 288", 0x09, 20, 308, 0, 320, 288, 288, 0, 0, 1},
        {"480i", 0x25, 16, 256, 0, 320, 480, 480, 0, 0, 0},
        {"24-bit", 0x11, 10, 250, 0, 320, 234, 240, 0, 6, -3},
        {"24-bit cropped", 0x11, 10, 250, 1, 320, 234, 234, 0, 6, -3},
        {"no range pal", 0x09, 100, 100, 0, 320, 240, 240, 0, 0, 0},
        {"empty 15-bit", 0x01, 300, 400, 0, 320, 0, 0, 0, 0, 0},
    };
    for (const DisplayCase& c : cases) {
        gpu_set_depth24_crop_to_picture(c.crop);
        gpu_write_gp1(0x08000000u | c.mode);
        // The range 0x260 to 0xC60 spans 2560 units, which is 320 pixels of 8 units in these
        // modes.
        gpu_write_gp1(0x06000000u | 0x260u | (0xC60u << 12));
        gpu_write_gp1(0x07000000u | c.y1 | (c.y2 << 10));
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        EXPECT_EQ(info.width, c.width) << c.name;
        EXPECT_EQ(info.picture_height, c.picture) << c.name;
        EXPECT_EQ(info.frame_height, c.frame) << c.name;
        EXPECT_EQ(info.top_border, c.border) << c.name;
        EXPECT_EQ(info.skipped_rows, c.skipped) << c.name;
        EXPECT_EQ(info.centre_offset, c.centre) << c.name;
    }
    gpu_set_depth24_crop_to_picture(0);
}

TEST_F(GpuDisplayTest, WidthComesFromHorizontalRangeOrNominalMode) {
    gpu_write_gp1(0x08000040u);  // 368 mode
    // Start and end are equal, so the width falls back to the 368 of the mode. A range of one
    // unit, below, still gives 4 pixels.
    gpu_write_gp1(0x06000000u);  // empty range
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    EXPECT_EQ(info.width, 368);
    gpu_write_gp1(0x06000000u | 100u | (101u << 12));
    gpu_get_display_info(&info);
    EXPECT_EQ(info.width, 4);
}

TEST_F(GpuDisplayTest, Depth24PixelsStopAtRowEnd) {
    gpu_write_gp1(0x08000011u);
    uint8_t* row = reinterpret_cast<uint8_t*>(&vram_at(0, 3));
    // A 24-bit pixel takes three bytes, so pixel 681 uses bytes 2043 to 2045. Pixel 682 would need
    // byte 2048, past the 2048-byte row, and comes out black instead of mixing in the next row.
    row[2043] = 10;
    row[2044] = 20;
    row[2045] = 30;
    row[2046] = 40;
    row[2047] = 50;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    info.y = 3;
    uint8_t r, g, b;
    gpu_display_pixel_rgb(&info, 681, 0, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{10, 20, 30}));
    gpu_display_pixel_rgb(&info, 682, 0, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(gpu_display_pixel_argb(&info, 682, 0), 0xFF000000u);
}

TEST_F(GpuDisplayTest, Depth15PixelsExpandChannels) {
    vram_at(5, 6) = 0x7C1F;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    EXPECT_EQ(gpu_display_pixel_argb(&info, 5, 6), 0xFFFF00FFu);
}

TEST_F(GpuDisplayTest, StreamingMovieShowsOnlyUploadedRows) {
    gpu_write_gp1(0x08000011u);
    g_fakes.mdec_active = 1;
    // Rows 0 and 1 get the same data, so only the upload below can make them differ. Row 1 stays
    // black while the movie decoder is active and shows its old content once it is not.
    for (int x = 0; x < 8; ++x) {
        vram_at(x, 0) = 0x1234;
        vram_at(x, 1) = 0x1234;
    }
    gp0({0xA0000000u, 0u, 2u | (1u << 16), 0x12341234u});  // row 0 only
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    uint32_t out[4];
    gpu_depth24_present_row(&info, 0, out, 4);
    EXPECT_NE(out[0], 0xFF000000u);
    gpu_depth24_present_row(&info, 1, out, 4);
    EXPECT_EQ(out[0], 0xFF000000u);
    g_fakes.mdec_active = 0;
    gpu_depth24_present_row(&info, 1, out, 4);
    EXPECT_NE(out[0], 0xFF000000u);
}

TEST_F(GpuDisplayTest, HeightChangeIn24BitHoldsThreeFields) {
    gpu_write_gp1(0x08000011u);
    gpu_write_gp1(0x07000000u | 16u | (256u << 10));
    // Going from 240 to 224 lines while in 24-bit mode starts the hold.
    gpu_write_gp1(0x07000000u | 16u | (240u << 10));
    EXPECT_EQ(g_gpu.d24_present_hold, 3);
}

TEST_F(GpuDisplayTest, StagingPlacesPictureBelowBorder) {
    gpu_write_gp1(0x08000011u);
    gpu_write_gp1(0x07000000u | 26u | (256u << 10));  // top border 10 lines
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    ASSERT_EQ(info.top_border, 10);
    // Filled with 0, so the opaque black found in the first pixel proves that the border was
    // written. The return value counts picture rows only: 256 - 26 = 230.
    std::vector<uint32_t> image(16 * info.frame_height, 0);
    EXPECT_EQ(gpu_depth24_stage_scanout(&info, image.data(), 16, 0), 230);
    EXPECT_EQ(image[0], 0xFF000000u);
    EXPECT_EQ(gpu_depth24_stage_scanout(&info, nullptr, 16, 0), 0);
}

}  // namespace
