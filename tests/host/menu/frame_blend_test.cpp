/*
 * Checks that the frame blend averages a frame with the one before it, in place, and when it
 * updates its memory. Plain apply blends and then remembers the input; holding blends but leaves
 * the memory as it was. A return value of 0 means that the frame was left unblended, as with a
 * first frame, a new size or bad arguments.
 */
#include "host/menu/frame_blend.h"

#include <gtest/gtest.h>

#include <vector>

namespace frame_blend_test {

// Rows of 5 pixels (an SSE2 run plus a tail) 6 pixels apart.
constexpr size_t kPitch = 6;

// The sixth pixel of a row keeps its filler value; uniform() checks it, so a write beyond the
// width is caught.
struct Frame {
    int w, h;
    std::vector<uint32_t> px;
    Frame(int width, int height, uint32_t v) : w(width), h(height), px(kPitch * height, 0xABABABABu) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px[y * kPitch + x] = v;
    }
    bool uniform(uint32_t v) const {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                if (px[y * kPitch + x] != v) return false;
            if (px[y * kPitch + kPitch - 1] != 0xABABABABu) return false;
        }
        return true;
    }
};

struct Blend {
    DorvikFrameBlend* b = dorvik_frame_blend_create();
    ~Blend() { dorvik_frame_blend_destroy(b); }
    int apply(Frame& f) { return dorvik_frame_blend_apply(b, f.px.data(), f.w, f.h, kPitch * 4); }
    int hold(Frame& f) { return dorvik_frame_blend_apply_holding(b, f.px.data(), f.w, f.h, kPitch * 4); }
};

TEST(FrameBlend, AveragesEachByteWithThePreviousInput) {
    // The mean is taken byte by byte, alpha included, and rounded down: 2 and 1 give 1. In the
    // last case 0xFF and 0x01 give 0x80 without a carry into the byte above.
    struct Case {
        uint32_t first, second, mean;
    } cases[] = {{0x00000000u, 0xFFFFFFFFu, 0x7F7F7F7Fu}, {0x02020202u, 0x01010101u, 0x01010101u},
                 {0x10FF0080u, 0x30010080u, 0x20800080u}};
    for (const Case& c : cases) {
        Blend b;
        Frame first(5, 2, c.first), second(5, 2, c.second), third(5, 2, c.first);
        EXPECT_EQ(b.apply(first), 0);
        EXPECT_TRUE(first.uniform(c.first));
        EXPECT_EQ(b.apply(second), 1);
        EXPECT_TRUE(second.uniform(c.mean)) << std::hex << second.px[0];
        EXPECT_EQ(b.apply(third), 1);  // blended with the second input, not its output
        EXPECT_TRUE(third.uniform(c.mean));
    }
}

TEST(FrameBlend, HoldingKeepsTheRememberedFrame) {
    Blend b;
    Frame a(5, 2, 0), h1(5, 2, 0xFFFFFFFFu), h2(5, 2, 0xFFFFFFFFu);
    b.apply(a);
    EXPECT_EQ(b.hold(h1), 1);
    // If the first hold had stored its white input, this one would average white with white and
    // stay white.
    EXPECT_EQ(b.hold(h2), 1);
    EXPECT_EQ(h1.px, h2.px);
    EXPECT_TRUE(h2.uniform(0x7F7F7F7Fu));
    dorvik_frame_blend_reset(b.b);
    Frame r(5, 2, 0xFFFFFFFFu);
    EXPECT_EQ(b.apply(r), 0);
    EXPECT_TRUE(r.uniform(0xFFFFFFFFu));
}

TEST(FrameBlend, ASizeChangeDropsTheHistory) {
    Blend b;
    Frame small(5, 2, 0), big(5, 3, 0xFFFFFFFFu);
    b.apply(small);
    // Holding a frame of a new size neither blends nor stores it, so a second try gives 0 as well.
    // It takes a plain apply to start the new history.
    EXPECT_EQ(b.hold(big), 0);
    EXPECT_EQ(b.hold(big), 0);
    EXPECT_EQ(b.apply(big), 0);  // only remembered
    EXPECT_TRUE(big.uniform(0xFFFFFFFFu));
    Frame next(5, 3, 0);
    EXPECT_EQ(b.hold(next), 1);
    EXPECT_TRUE(next.uniform(0x7F7F7F7Fu));
    // Five pixels need 20 bytes, so a pitch of 19 is refused.
    EXPECT_EQ(dorvik_frame_blend_apply(b.b, next.px.data(), 5, 3, 19), 0);
    EXPECT_EQ(dorvik_frame_blend_apply(nullptr, next.px.data(), 5, 3, 24), 0);
    EXPECT_EQ(dorvik_frame_blend_apply_holding(b.b, nullptr, 5, 3, 24), 0);
    dorvik_frame_blend_reset(nullptr);
    dorvik_frame_blend_destroy(nullptr);
}

}  // namespace frame_blend_test
