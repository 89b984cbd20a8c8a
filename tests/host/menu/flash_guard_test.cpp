/*
 * Feeds solid-colour frames to the flash guard and checks the pixels it leaves, its return value
 * and its counters. The first frame primes the guard; later ones are compared with the picture
 * before and pulled towards it when the step is above the limit. Return value 1 means that the
 * frame was softened. Order matters within a test, since the guard carries its history from one
 * apply to the next.
 */
#include "host/menu/flash_guard.h"

#include <gtest/gtest.h>

#include <vector>

namespace flash_guard_test {

// A 9x3 frame (an SSE2 run plus a tail) in rows of 40 bytes; the padding
// must survive.
constexpr int kW = 9, kH = 3;
// Nine pixels take 36 bytes, which leaves 4 bytes of padding in a row.
constexpr size_t kStride = 40;
constexpr uint8_t kPad = 0xEE;

// The buffer starts out full of the padding value and the constructor writes the pixels over it,
// so a stray write past a row's end shows up in uniform().
struct Frame {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kStride * kH, kPad);
    explicit Frame(uint32_t pixel) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) std::memcpy(&bytes[y * kStride + x * 4], &pixel, 4);
    }
    uint32_t at(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, &bytes[y * kStride + x * 4], 4);
        return v;
    }
    bool uniform(uint32_t v) const {
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x)
                if (at(x, y) != v) return false;
            // Looks at byte 36 of the row, the first one after the pixels.
            if (bytes[y * kStride + kW * 4] != kPad) return false;
        }
        return true;
    }
};

// Owns the guard for the length of one test, so it is destroyed even when an ASSERT leaves the
// test early.
struct Guard {
    DorvikFlashGuard* g = dorvik_flash_guard_create();
    ~Guard() { dorvik_flash_guard_destroy(g); }
    int apply(Frame& f) { return dorvik_flash_guard_apply(g, f.bytes.data(), kW, kH, kStride); }
};

TEST(FlashGuard, ACutIsSoftenedForTwoFramesThenPasses) {
    Guard g;
    ASSERT_EQ(dorvik_flash_guard_get_limit(g.g), 12);
    Frame black(0x80000000u);
    EXPECT_EQ(g.apply(black), 0);
    EXPECT_TRUE(black.uniform(0x80000000u));
    // g = 12 * 256 / 255 = 12: 255 * 12 >> 8 = 11, then 11 + 244 * 12 >> 8 = 22.
    const uint32_t expected[] = {0x800B0B0Bu, 0x80161616u, 0x80FFFFFFu};
    const int results[] = {1, 1, 0};
    for (int i = 0; i < 3; ++i) {
        Frame white(0x80FFFFFFu);
        EXPECT_EQ(g.apply(white), results[i]) << i;
        EXPECT_TRUE(white.uniform(expected[i])) << std::hex << white.at(0, 0);
    }
    // The black frame that primed the guard counts as a frame too, hence 4 frames but 2 limited.
    DorvikFlashGuardStats s;
    dorvik_flash_guard_get_stats(g.g, &s);
    EXPECT_EQ(s.frames, 4u);
    EXPECT_EQ(s.limited, 2u);
    EXPECT_EQ(s.flashes, 0u);
    EXPECT_EQ(s.max_delta, 255);
}

TEST(FlashGuard, AlternationIsOneFlashWithBlackSoftened) {
    Guard g;
    for (int i = 0; i < 8; ++i) {
        const bool white = i % 2 == 0;
        Frame f(white ? 0xFFFFFFFFu : 0xFF000000u);
        // Black drops by exactly 12 (255 - 3060/256 rounded down); white's
        // visible step of 12 is not above the limit.
        EXPECT_EQ(g.apply(f), white ? 0 : 1) << i;
        EXPECT_TRUE(f.uniform(white ? 0xFFFFFFFFu : 0xFFF3F3F3u)) << i;
    }
    DorvikFlashGuardStats s;
    dorvik_flash_guard_get_stats(g.g, &s);
    EXPECT_EQ(s.flashes, 1u);
    EXPECT_EQ(s.holding, 1);
    EXPECT_EQ(s.limited, 4u);
}

TEST(FlashGuard, OpposedChannelsSetNoDirectionButAreSoftened) {
    Guard g;
    Frame base(0xFF646464u);  // 100 in every channel
    g.apply(base);
    // Red rises by 50 while blue falls by 50, so there is no common direction to record. The shift
    // rounds down, which is why blue moves by 12 and red by 11.
    Frame shifted(0xFF966432u);  // red 150, green 100, blue 50
    EXPECT_EQ(g.apply(shifted), 1);
    // g = 3072 / 50 = 61: blue 100 + (-3050 >> 8) = 88, red 100 + (3050 >> 8) = 111.
    EXPECT_TRUE(shifted.uniform(0xFF6F6458u)) << std::hex << shifted.at(0, 0);
    EXPECT_EQ(g.g->direction, 0);
}

TEST(FlashGuard, LimitsRefusalsAndSizeChanges) {
    Guard g;
    dorvik_flash_guard_set_limit(g.g, 300);
    EXPECT_EQ(dorvik_flash_guard_get_limit(g.g), 255);
    dorvik_flash_guard_set_limit(g.g, 0);
    Frame a(0xFF000000u), b(0xFFFFFFFFu);
    // A limit of 0 lets the jump from black to white through unchanged.
    EXPECT_EQ(g.apply(a), 0);
    EXPECT_EQ(g.apply(b), 0);
    EXPECT_TRUE(b.uniform(0xFFFFFFFFu));
    dorvik_flash_guard_set_limit(g.g, 12);
    // One byte less than a row of pixels needs, so the call is refused.
    EXPECT_EQ(dorvik_flash_guard_apply(g.g, b.bytes.data(), kW, kH, kW * 4 - 1), 0);
    EXPECT_EQ(dorvik_flash_guard_apply(g.g, nullptr, kW, kH, kStride), 0);
    EXPECT_EQ(dorvik_flash_guard_apply(nullptr, b.bytes.data(), kW, kH, kStride), 0);
    EXPECT_EQ(dorvik_flash_guard_apply(g.g, b.bytes.data(), 0, kH, kStride), 0);
    // Black after white returns 0 here, so the white frame passed under limit 0 was not kept as
    // history.
    EXPECT_EQ(g.apply(a), 0);  // primes
    // A smaller frame starts over: it only primes.
    EXPECT_EQ(dorvik_flash_guard_apply(g.g, b.bytes.data(), kW - 1, kH, kStride), 0);
    EXPECT_TRUE(b.uniform(0xFFFFFFFFu));
    EXPECT_EQ(dorvik_flash_guard_get_limit(nullptr), 0);
    // Filled with ones so that the zeros below can only come from the call.
    DorvikFlashGuardStats s{1, 1, 1, 1, 1};
    dorvik_flash_guard_get_stats(nullptr, &s);
    EXPECT_EQ(s.frames, 0u);
    EXPECT_EQ(s.holding, 0);
    dorvik_flash_guard_reset(g.g);
    EXPECT_EQ(g.g->primed, 0);
}

}  // namespace flash_guard_test
