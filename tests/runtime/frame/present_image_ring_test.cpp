// The presented-image ring: thumbnail widths, the box filter, slot reuse,
// freezing, lookups and the switch that keeps it unallocated.
#include "runtime/frame/present_image_ring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Clears the switch before the reset on both sides of a test, so the ring starts empty and
// switched on, and a test that turns it off does not affect the next one.
class PresentImageRingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("PSX_PRESENT_IMAGE_RING");
        present_image_ring_reset();
    }
    void TearDown() override {
        unsetenv("PSX_PRESENT_IMAGE_RING");
        present_image_ring_reset();
    }
};

// Thumbnails are 120 rows high and keep the aspect ratio, rounded down: 1920 * 120 / 1080 = 213.
// 10000 x 100 would need 12000 and is capped at 720. A size of zero or less gives 0.
TEST(PresentImageRingWidth, ThumbnailWidthFromSourceSize) {
    struct Case {
        int32_t w, h, tw;
    } cases[] = {{1920, 1080, 213}, {10, 1000, 1}, {10000, 100, 720}, {0, 240, 0}, {320, -1, 0}, {320, 240, 160}};
    for (const Case& c : cases) EXPECT_EQ(present_image_ring_thumb_w(c.w, c.h), c.tw) << c.w << "x" << c.h;
}

// A 2 x 240 source (thumbnail width 1) of a red 200 and a blue 100 column:
// each thumbnail pixel averages a 2 x 2 box.
TEST_F(PresentImageRingTest, ArgbPushIsBoxFilteredTo565) {
    std::vector<uint32_t> src(2 * 240);
    for (int y = 0; y < 240; ++y) {
        src[y * 2] = 0xFFC80000u;
        src[y * 2 + 1] = 0xFF000064u;
    }
    // The last argument is the row pitch in pixels, not bytes: 2 for a row of two 32-bit values.
    present_image_ring_push_argb(7, src.data(), 2, 240, 2);
    uint8_t* rgb = nullptr;
    int32_t w = 0, h = 0;
    ASSERT_EQ(present_image_ring_get_rgb(7, &rgb, &w, &h), 1);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 120);
    // One column covers both source columns: R (200 / 2) / 8 = 12, B 50 >> 3 = 6.
    EXPECT_EQ(rgb[0], 12 << 3);
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 6 << 3);
    // The lookup returns a malloc'd copy that belongs to the caller.
    std::free(rgb);
}

// The source already has thumbnail size, 4 pixels by 120 rows with a pitch of 16 bytes, so no
// filtering blurs the marked pixel. Five bits of red turn 255 into 248.
TEST_F(PresentImageRingTest, RgbPushFlipsRowsOnRequest) {
    std::vector<uint8_t> src(120 * 4 * 4, 0);
    src[0] = 255;  // row 0, pixel 0 red
    present_image_ring_push(1, src.data(), 4, 16, 1);
    uint8_t* rgb = nullptr;
    int32_t seq_frame = -1;
    ASSERT_EQ(present_image_ring_get_sequence_rgb(1, &rgb, nullptr, nullptr, &seq_frame), 1);
    // Sequence numbers count pushes from 1, apart from the frame number the caller supplies.
    EXPECT_EQ(seq_frame, 1);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[119 * 4 * 3], 248);  // landed on the last thumbnail row
    std::free(rgb);
}

// The ring has 600 slots, so push 601 reuses the slot of frame 1. Both spans then begin at 2 and
// frame 1 can no longer be found.
TEST_F(PresentImageRingTest, SixHundredAndOnePushesDropTheFirst) {
    std::vector<uint8_t> src(120 * 4, 0);
    for (int32_t f = 1; f <= 601; ++f) present_image_ring_push(f, src.data(), 1, 4, 0);
    uint32_t mn = 0, mx = 0;
    int32_t n = 0;
    present_image_ring_span(&mn, &mx, &n);
    EXPECT_EQ(mn, 2u);
    EXPECT_EQ(mx, 601u);
    EXPECT_EQ(n, 600);
    int32_t smin = 0, smax = 0;
    present_image_ring_sequence_span(&smin, &smax);
    EXPECT_EQ(smin, 2);
    EXPECT_EQ(smax, 601);
    uint8_t* rgb = nullptr;
    EXPECT_EQ(present_image_ring_get_rgb(1, &rgb, nullptr, nullptr), 0);
}

TEST_F(PresentImageRingTest, FrozenRingIgnoresPushes) {
    std::vector<uint8_t> src(120 * 4, 0);
    // Any nonzero argument freezes the ring, and the state is reported as 1, not as the 5 passed
    // in.
    EXPECT_EQ(present_image_ring_set_frozen(5), 1);
    EXPECT_EQ(present_image_ring_accepting(), 0);
    present_image_ring_push(3, src.data(), 1, 4, 0);
    // Starts at -1 so that the expected 0 proves the count was written. The null arguments show
    // that each output of the span is optional.
    int32_t n = -1;
    present_image_ring_span(nullptr, nullptr, &n);
    EXPECT_EQ(n, 0);
    present_image_ring_set_frozen(0);
    EXPECT_EQ(present_image_ring_accepting(), 1);
}

TEST_F(PresentImageRingTest, SwitchedOffAllocatesNothing) {
    setenv("PSX_PRESENT_IMAGE_RING", "0", 1);
    // The reset follows the setenv so that the ring starts over with the switch off.
    present_image_ring_reset();
    std::vector<uint32_t> src(320 * 240, 0xFFFFFFFFu);
    present_image_ring_push_argb(1, src.data(), 320, 240, 320);
    EXPECT_EQ(present_image_ring_accepting(), 0);
    EXPECT_FALSE(present_image_ring_allocated());
    uint8_t* rgb = nullptr;
    EXPECT_EQ(present_image_ring_get_rgb(1, &rgb, nullptr, nullptr), 0);
}

// Pushes do not replace an earlier entry with the same frame number. Black goes into the first
// slot and white into the second, and the search returns the first match, so the pixel is 0.
TEST_F(PresentImageRingTest, RepeatedFrameReturnsTheLowerSlot) {
    std::vector<uint8_t> a(120 * 4, 0), b(120 * 4, 255);
    present_image_ring_push(9, a.data(), 1, 4, 0);
    present_image_ring_push(9, b.data(), 1, 4, 0);
    uint8_t* rgb = nullptr;
    ASSERT_EQ(present_image_ring_get_rgb(9, &rgb, nullptr, nullptr), 1);
    EXPECT_EQ(rgb[0], 0);
    std::free(rgb);
}

}  // namespace
