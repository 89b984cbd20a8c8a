/*
 * Draws triangles and command-word primitives through sw_draw_source_triangle and
 * sw_draw_source_block and reads the result back from native VRAM. Every test starts from a reset
 * GPU, the full VRAM as draw area and a reset texture cache; solid() and block() then wrap the two
 * entry points. Most expectations are worked out by hand, as row runs, single pixels or palette
 * load counts. The last test instead draws random primitives with the software renderer first,
 * copies VRAM, clears it and repeats them on the source path. Both paths write the same VRAM, so
 * that copy has to be taken before the second draw.
 */
#include <random>
#include <string>
#include <vector>

#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/software/sw_source.h"
#include "support/test_paths.h"
#include "sw_test_support.h"

namespace {

const std::string kOutDir = std::string(test_paths::binary_dir) + "/gpu-source-out";

class SwSourceDrawTest : public SwTest {
  protected:
    // The base SetUp has to run first: it resets the GPU and fetches vram_, which px() and the
    // tests index.
    void SetUp() override {
        SwTest::SetUp();
        sw_set_draw_area(0, 0, 1023, 511);
        sw_source_texture_control(kSourceTexReset, 0);
    }

    // Passes 1 as the fourth argument although the three corners are equal, because a triangle
    // drawn with 0 there ignores the dither argument. Returns the load count the call reported.
    static uint32_t solid(const int32_t xs[3], const int32_t ys[3], uint32_t colour, int dither = 0) {
        const uint32_t colours[3] = {colour, colour, colour};
        uint32_t loads = 99;
        EXPECT_EQ(sw_draw_source_triangle(xs, ys, colours, 1, dither, 0, 0, nullptr, &loads), 1);
        return loads;
    }

    static int block(std::vector<uint32_t> words, uint32_t draw_mode = 0, int skip_on = 0, int parity = 0) {
        int x = 0, y = 0;
        if (words.size() > 1) {
            // Coordinates are signed 11-bit fields: shifting left by 21 puts bit 10 in the sign
            // position and the arithmetic shift back extends it. 0x7FF becomes -1 and 0x400
            // becomes -1024. A packet of a single word keeps (0, 0).
            x = ((static_cast<int32_t>(words[1] << 21)) >> 21);
            y = ((static_cast<int32_t>((words[1] >> 16) << 21)) >> 21);
        }
        SourceBlockRequest q{words.data(), draw_mode, 0, x, y, skip_on, 0, 0, 1023, 511, parity};
        uint32_t loads = 0;
        return sw_draw_source_block(&q, &loads);
    }

    // A mismatch against the software renderer writes both pictures and their
    // difference as PNGs.
    void expect_same_vram(const std::vector<uint16_t>& expected, const std::string& scene) {
        // Copies all of VRAM, so equal pictures return before any file is written. The failure is
        // non-fatal, and the caller's loop goes on to its next scene.
        const std::vector<uint16_t> actual(vram_, vram_ + 1024 * 512);
        if (actual == expected) return;
        SceneImage a{"vram", 1024, 512, actual}, e{"vram", 1024, 512, expected};
        const std::vector<std::string> files = golden_write_mismatch(kOutDir, scene, a, e);
        ADD_FAILURE() << scene << " differs from the software renderer; see " << (files.empty() ? "" : files[0]);
    }
};

TEST_F(SwSourceDrawTest, RefusedWithAnUpscaledBufferChangingNothing) {
    sw_renderer_set_scale(2);
    // Snapshot of the texture cache as raw bytes. The same 4624-byte buffer size is used after the
    // refused calls, so comparing the vectors shows a change in any byte.
    const std::vector<uint8_t> cache_before = [] {
        std::vector<uint8_t> b(4624);
        sw_source_texture_snapshot_write(b.data());
        return b;
    }();
    const int32_t xs[3] = {0, 40, 0}, ys[3] = {0, 0, 40};
    const uint32_t colours[3] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    SourceTextureParams tex{};
    // Asks for a palette load, which would show up in the cache snapshot if the refusal came after
    // it.
    tex.load_palette = 1;
    // 99 is a value the call has to overwrite: even a refused triangle reports 0 loads.
    uint32_t loads = 99;
    EXPECT_EQ(sw_draw_source_triangle(xs, ys, colours, 0, 0, 0, 0, &tex, &loads), 0);
    EXPECT_EQ(loads, 0u);
    EXPECT_EQ(block({0x02FFFFFFu, 0, 0x00100010u}), 0);
    std::vector<uint8_t> cache_after(4624);
    sw_source_texture_snapshot_write(cache_after.data());
    EXPECT_EQ(cache_after, cache_before);
    EXPECT_EQ(count_nonzero(64, 64), 0);
    sw_renderer_set_scale(1);
}

// The slanted edge is at x = 4 - y. Its own pixel is excluded and the left edge's is included, so
// row 1 ends at 2 and row 4, where the triangle ends, is empty.
TEST_F(SwSourceDrawTest, TriangleRowsFromTopLeftCeilings) {
    const int32_t xs[3] = {0, 4, 0}, ys[3] = {0, 0, 4};
    solid(xs, ys, 0xFFFFFF);
    EXPECT_EQ(row_run(0), "0..3");
    EXPECT_EQ(row_run(1), "0..2");
    EXPECT_EQ(row_run(2), "0..1");
    EXPECT_EQ(row_run(3), "0..0");
    EXPECT_EQ(row_run(4), "");
}

// A horizontal extent of 1024 suppresses the pixels, yet the call still returns 1 and counts the
// 16 palette entries. The palette lies on row 480, outside the area counted for drawn pixels.
TEST_F(SwSourceDrawTest, OversizedTriangleDrawsNothingButLoadsItsPalette) {
    const int32_t xs[3] = {0, 1024, 0}, ys[3] = {0, 0, 8};
    const uint32_t colours[3] = {0x808080, 0x808080, 0x808080};
    SourceTextureParams tex{};
    tex.clut = static_cast<uint16_t>(Gp0Stream::clut(0, 480));
    tex.load_palette = 1;
    px(0, 480) = 0x1111;
    uint32_t loads = 0;
    EXPECT_EQ(sw_draw_source_triangle(xs, ys, colours, 0, 0, 0, 0, &tex, &loads), 1);
    EXPECT_EQ(loads, 16u);
    EXPECT_EQ(count_nonzero(64, 16), 0);
}

// Red 7 is the largest 8-bit value that becomes 0 in five bits (7 >> 3), so even an offset of +1
// changes the stored pixel: 8 >> 3 = 1.
TEST_F(SwSourceDrawTest, DitherOffsetsByRowAndColumn) {
    const int32_t xs[3] = {0, 16, 0}, ys[3] = {0, 0, 16};
    solid(xs, ys, 0x000007, 1);
    EXPECT_EQ(px(3, 0), 1) << "7 + 1 = 8";
    EXPECT_EQ(px(0, 0), 0) << "7 - 4 = 3";
    EXPECT_EQ(px(2, 1), 1) << "7 + 3 = 10";
    std::memset(vram_, 0, 1024 * 512 * 2);
    solid(xs, ys, 0x000007, 0);
    EXPECT_EQ(px(3, 0), 0);
    // A flat untextured triangle never dithers.
    const uint32_t colours[3] = {7, 7, 7};
    uint32_t loads;
    sw_draw_source_triangle(xs, ys, colours, 0, 1, 0, 0, nullptr, &loads);
    EXPECT_EQ(px(3, 0), 0);
}

// The row parity given is the one left out: parity 1 drops row 1 of the triangle, parity 0 drops
// row 16 of the fill, which starts at y = 16.
TEST_F(SwSourceDrawTest, InterlacedRowsAreSkipped) {
    const int32_t xs[3] = {0, 8, 0}, ys[3] = {0, 0, 8};
    const uint32_t colours[3] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    uint32_t loads;
    sw_draw_source_triangle(xs, ys, colours, 0, 0, 1, 1, nullptr, &loads);
    EXPECT_EQ(row_run(0), "0..7");
    EXPECT_EQ(row_run(1), "");
    block({0x02FFFFFFu, 0x00100000u, 0x00040010u}, 0, 1, 0);
    EXPECT_EQ(row_run(16), "");
    EXPECT_EQ(row_run(17), "0..15");
}

// A shaded line (5,0)-(5,6) from red 0 to red 95 is walked from (5,6): its
// middle pixel is 95 - (95 * 3 / 6) = 48 rather than 47 from the other end.
TEST_F(SwSourceDrawTest, LineWithoutRightwardExtentIsWalkedFromItsOtherEnd) {
    block({0x50000000u, Gp0Stream::xy(5, 0), 0x0000005Fu, Gp0Stream::xy(5, 6)});
    // The direction shows after reduction to five bits: 48 >> 3 is 6, while 47 from the other end
    // would give 5.
    EXPECT_EQ(px(5, 3) & 31, 48 >> 3);
    EXPECT_EQ(px(5, 6) & 31, 95 >> 3);
    EXPECT_EQ(px(5, 0), 0);
}

TEST_F(SwSourceDrawTest, LineStepsWithHalfOffsets) {
    // Over four steps y grows by 1/4 from a start of 0.5: 0.5 and 0.75 stay on row 0, and x = 2
    // reaches 1.0, which is row 1.
    block({0x40FFFFFFu, Gp0Stream::xy(0, 0), Gp0Stream::xy(4, 1)});
    EXPECT_EQ(row_run(0), "0..1");
    EXPECT_EQ(row_run(1), "2..4");
    block({0x40FFFFFFu, Gp0Stream::xy(0, 10), Gp0Stream::xy(1024, 10)});
    EXPECT_EQ(row_run(10), "") << "too long";
}

TEST_F(SwSourceDrawTest, MirroredSpriteStartsFromTheOddTexel) {
    for (int u = 0; u < 64; ++u) px(64 + u, 0) = static_cast<uint16_t>(0x100 + u);
    const uint32_t page = 0x100 | 1;  // 15-bit texels at column 64
    // Bit 12 of the draw mode mirrors the sprite: u = 0x20 gets its lowest bit set, so sampling
    // starts at 0x21 and runs down.
    block({0x65000000u, Gp0Stream::xy(200, 100), 0x20, 0x00010010u}, page | (1u << 12));
    EXPECT_EQ(px(200, 100), 0x121);
    EXPECT_EQ(px(201, 100), 0x120);
    EXPECT_EQ(px(202, 100), 0x11F);
    block({0x65000000u, Gp0Stream::xy(200, 101), 0x20, 0x00010010u}, page);
    EXPECT_EQ(px(200, 101), 0x120);
    EXPECT_EQ(px(201, 101), 0x121);
}

TEST_F(SwSourceDrawTest, CopyMovesRowsIn128PixelChunks) {
    for (int x = 0; x < 256; ++x) px(x, 0) = static_cast<uint16_t>(x + 1);
    // Source columns 0..255 go to 64..319. The first chunk writes 1..128 to columns 64..191, so
    // column 128, where the second chunk starts reading, already holds 65.
    block({0x80000000u, 0, 64, 0x00010100u});
    EXPECT_EQ(px(64, 0), 1);
    EXPECT_EQ(px(191, 0), 128);
    EXPECT_EQ(px(192, 0), 65) << "the second chunk reads what the first wrote";
    EXPECT_EQ(px(319, 0), 256);
}

TEST_F(SwSourceDrawTest, EmptyFillsTouchNothing) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    // Height 0 here, then width 0 below. Either one must leave both the pixels and the dirty rows
    // alone.
    block({0x02FFFFFFu, 0, 0x00000010u});
    block({0x02FFFFFFu, 0, 0x00100000u});
    EXPECT_EQ(count_nonzero(32, 32), 0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    block({0x02FFFFFFu, 0x00050000u, 0x00010001u});
    EXPECT_EQ(row_run(5), "0..15") << "widths round up to 16";
    EXPECT_EQ(gpu_vram_dirty_row_count(), 1);
    gpu_vram_dirty_set_tracking(0);
}

// Flat opaque undithered triangles, fills and raw unflipped sprites draw the
// same pixels on both paths.
TEST_F(SwSourceDrawTest, AgreesWithTheSoftwareRenderer) {
    // The fixed seed repeats the same sequence on each run, so the index in a scene name leads
    // back to its primitive.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> coord_x(-40, 340), coord_y(-40, 260), colour(0, 0x7FFF);
    for (int i = 0; i < 200; ++i) {
        int x[3], y[3];
        for (int k = 0; k < 3; ++k) {
            x[k] = coord_x(rng);
            y[k] = coord_y(rng);
        }
        const uint16_t c15 = static_cast<uint16_t>(colour(rng));
        std::memset(vram_, 0, 1024 * 512 * 2);
        sw_draw_flat_triangle(x[0], y[0], x[1], y[1], x[2], y[2], c15);
        const std::vector<uint16_t> expected(vram_, vram_ + 1024 * 512);
        std::memset(vram_, 0, 1024 * 512 * 2);
        // Widens each five-bit channel to eight with zero low bits, so dropping three bits gives
        // c15 back: 0x7FFF becomes 0xF8F8F8.
        const uint32_t c24 = ((c15 & 31u) << 3) | (((c15 >> 5) & 31u) << 11) | (((c15 >> 10) & 31u) << 19);
        const int32_t xs[3] = {x[0], x[1], x[2]}, ys[3] = {y[0], y[1], y[2]};
        solid(xs, ys, c24);
        expect_same_vram(expected, "triangle" + std::to_string(i));
    }
    for (int i = 0; i < 20; ++i) {
        // Masking wraps negative values instead of clamping them: -1 gives fx = 1008 and fy = 511,
        // so some fills run past the edges of VRAM.
        const int fx = coord_x(rng) & 0x3F0, fy = coord_y(rng) & 0x1FF, fw = coord_x(rng) & 0x3FF,
                  fh = coord_y(rng) & 0x1FF;
        const uint16_t c15 = static_cast<uint16_t>(colour(rng));
        std::memset(vram_, 0, 1024 * 512 * 2);
        // The width is rounded up here because the packet path does it itself: fw = 17 is passed
        // as 32, while the packet below carries 17.
        sw_fill_rect(fx, fy, (fw + 15) & ~15, fh, c15);
        const std::vector<uint16_t> expected(vram_, vram_ + 1024 * 512);
        std::memset(vram_, 0, 1024 * 512 * 2);
        const uint32_t c24 = ((c15 & 31u) << 3) | (((c15 >> 5) & 31u) << 11) | (((c15 >> 10) & 31u) << 19);
        block({0x02000000u | c24, static_cast<uint32_t>(fx | (fy << 16)), static_cast<uint32_t>(fw | (fh << 16))});
        expect_same_vram(expected, "fill" + std::to_string(i));
    }
    std::vector<uint16_t> texture(256 * 64);
    // Bit 15 keeps each texel different from 0, which would be transparent.
    for (uint16_t& t : texture) t = static_cast<uint16_t>(colour(rng) | 0x8000);
    sw_set_color_modulation(128, 128, 128, 1);
    sw_set_semi_transparency(0, 0);
    sw_set_texture_window(0);
    for (int i = 0; i < 20; ++i) {
        // A sprite ends at column 419 at most, left of the texture at 512, so it cannot overwrite
        // its own texels. Rows past v = 63 read cleared VRAM, whose zero texels draw nothing.
        const int sx = coord_x(rng), sy = coord_y(rng), u = colour(rng) & 255, v = colour(rng) & 63;
        const int w = 1 + (colour(rng) % 80), h = 1 + (colour(rng) % 60);
        const auto place_texture = [&] {
            std::memset(vram_, 0, 1024 * 512 * 2);
            for (int r = 0; r < 64; ++r)
                for (int c = 0; c < 256; ++c) px(512 + c, 256 + r) = texture[r * 256 + c];
        };
        place_texture();
        sw_draw_textured_rect(sx, sy, w, h, u, v, 0, 0, 0x100 | 8 | 0x10);
        const std::vector<uint16_t> expected(vram_, vram_ + 1024 * 512);
        place_texture();
        // place_texture writes VRAM directly, so the texture cache has to be told that its texels
        // may be out of date.
        sw_source_texture_control(kSourceTexVramWritten, 0);
        block({0x65000000u, Gp0Stream::xy(sx, sy), static_cast<uint32_t>(u | (v << 8)),
               static_cast<uint32_t>(w | (h << 16))},
              0x100 | 8 | 0x10);
        expect_same_vram(expected, "sprite" + std::to_string(i));
    }
}

}  // namespace
