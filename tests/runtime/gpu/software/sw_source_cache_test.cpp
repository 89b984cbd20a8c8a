/*
 * Checks the texture cache behind the source drawing calls by counting the VRAM words each draw
 * reports as loaded. Small draws fill cache lines and the palette, control calls drop some or all
 * of that state, and repeating a draw shows what survived. Cached state persists between draws, so
 * the order of steps within a test matters. Snapshots expose the cache as bytes for checking line
 * flags, restoring state and refusing damaged input.
 */
#include <vector>

#include "runtime/gpu/software/sw_source.h"
#include "sw_test_support.h"

namespace {

constexpr uint32_t kDepth4 = 0x000, kDepth8 = 0x080, kDepth15 = 0x100;
constexpr int kClutRow = 480;
const uint16_t kClut = static_cast<uint16_t>(Gp0Stream::clut(0, kClutRow));

class SwSourceCacheTest : public SwTest {
  protected:
    void SetUp() override {
        SwTest::SetUp();
        sw_set_draw_area(0, 0, 1023, 511);
        // Starts each test with nothing cached; otherwise the load counts would depend on earlier
        // draws.
        sw_source_texture_control(kSourceTexReset, 0);
    }

    // One raw texel of page 0 drawn as a 1 x 1 sprite at (500, 400); returns
    // the loads it reported.
    uint32_t draw_texel(uint32_t depth, int u, int v) {
        // The third word holds u in its low byte, v in the next and the palette position in its
        // upper half. Raw drawing keeps the texel colour unchanged.
        const uint32_t words[3] = {0x6D000000u, Gp0Stream::xy(500, 400),
                                   static_cast<uint32_t>(u | (v << 8)) | (uint32_t{kClut} << 16)};
        SourceBlockRequest q{words, depth, 0, 500, 400, 0, 0, 0, 1023, 511, 0};
        // A starting value that no draw here should report reveals a call that leaves the count
        // unset.
        uint32_t loads = 99;
        EXPECT_EQ(sw_draw_source_block(&q, &loads), 1);
        return loads;
    }

    static std::vector<uint8_t> snapshot() {
        std::vector<uint8_t> b(sw_source_texture_snapshot_bytes());
        EXPECT_EQ(sw_source_texture_snapshot_write(b.data()), 1);
        return b;
    }
    // Valid flag of cache line n.
    static uint8_t line_valid(int n) { return snapshot()[n * 16 + 12]; }
};

TEST_F(SwSourceCacheTest, PaletteLoadsOncePerClutAndSize) {
    // A 4-bit palette has 16 entries and a cache line holds four words, so the first draw loads
    // 20.
    EXPECT_EQ(draw_texel(kDepth4, 0, 0), 16u + 4u);
    sw_source_texture_control(kSourceTexVramWritten, 0);  // lines only
    EXPECT_EQ(draw_texel(kDepth4, 0, 0), 4u);
    sw_source_texture_control(kSourceTexDrawMode, kDepth8);
    EXPECT_EQ(draw_texel(kDepth8, 0, 0), 256u + 4u) << "same CLUT, other size";
    EXPECT_EQ(draw_texel(kDepth8, 0, 0), 0u);
    sw_source_texture_control(kSourceTexFlush, 0);
    // Unlike the notice of written VRAM, a flush drops the palette as well as the lines.
    EXPECT_EQ(draw_texel(kDepth8, 0, 0), 256u + 4u);
    EXPECT_EQ(draw_texel(kDepth15, 0, 1), 4u) << "15-bit texels need no palette";
}

TEST_F(SwSourceCacheTest, PaletteEntriesComeFromTheClutRow) {
    px(0, 0) = 0x0021;       // 4-bit indices 1, 2, 0, 0
    px(1, kClutRow) = 0x7C00;
    px(2, kClutRow) = 0x03E0;
    draw_texel(kDepth4, 0, 0);
    EXPECT_EQ(px(500, 400), 0x7C00);
    // The lowest nibble is the leftmost texel, so u 1 selects index 2. Its line and palette are
    // already loaded.
    draw_texel(kDepth4, 1, 0);
    EXPECT_EQ(px(500, 400), 0x03E0);
}

TEST_F(SwSourceCacheTest, LoadedLinesKeepOldTexelsUntilInvalidated) {
    px(0, 0) = 0x1234;
    draw_texel(kDepth15, 0, 0);
    EXPECT_EQ(px(500, 400), 0x1234);
    // Stored straight into VRAM without telling the cache, so the next draw must still show
    // 0x1234.
    px(0, 0) = 0x0555;
    draw_texel(kDepth15, 0, 0);
    EXPECT_EQ(px(500, 400), 0x1234) << "the cache line still holds the old word";
    sw_source_texture_control(kSourceTexVramWritten, 0);
    draw_texel(kDepth15, 0, 0);
    EXPECT_EQ(px(500, 400), 0x0555);
}

TEST_F(SwSourceCacheTest, FourBitLinesAreSixteenTexelsAndAliasEvery64) {
    draw_texel(kDepth4, 0, 0);
    EXPECT_EQ(draw_texel(kDepth4, 15, 0), 0u) << "u 0..15 share a line";
    EXPECT_EQ(draw_texel(kDepth4, 16, 0), 4u) << "u 16 starts the next";
    // Four lines of 16 texels sit side by side, so u 64 maps to the slot of u 0 with a different
    // tag. The two keep evicting each other, while u 16 has its own slot and stays loaded.
    EXPECT_EQ(draw_texel(kDepth4, 64, 0), 4u) << "evicts u 0";
    EXPECT_EQ(draw_texel(kDepth4, 0, 0), 4u);
    EXPECT_EQ(draw_texel(kDepth4, 64, 0), 4u);
    EXPECT_EQ(draw_texel(kDepth4, 16, 0), 0u);
}

TEST_F(SwSourceCacheTest, TriangleReportsFourLoadsPerLineItTouches) {
    const int32_t xs[3] = {600, 604, 600}, ys[3] = {300, 300, 304};
    const uint32_t colours[3] = {0x808080, 0x808080, 0x808080};
    SourceTextureParams tex{};
    tex.uv0 = 0;
    tex.uv1 = 4;
    tex.uv2 = 4 << 8;
    tex.texpage = kDepth15;
    tex.load_palette = 1;
    uint32_t loads = 0;
    ASSERT_EQ(sw_draw_source_triangle(xs, ys, colours, 0, 0, 0, 0, &tex, &loads), 1);
    // The bottom and right edges are not drawn, so u and v run from 0 to 3. Four 15-bit texels
    // fill one line, giving 4 lines of 4 words; no palette is read at this depth despite the
    // request.
    EXPECT_EQ(loads, 4u * 4u) << "v 0..3 on one line each";
    sw_draw_source_triangle(xs, ys, colours, 0, 0, 0, 0, &tex, &loads);
    // The count is replaced by each call, not added to the previous 16.
    EXPECT_EQ(loads, 0u);
    sw_source_texture_control(kSourceTexVramWritten, 0);
    sw_draw_source_triangle(xs, ys, colours, 0, 0, 0, 0, &tex, &loads);
    EXPECT_EQ(loads, 16u);
}

TEST_F(SwSourceCacheTest, PolygonPageKeepsLinesUnlessFourBitIsInvolved) {
    // Sets the current page to the depth of the texels drawn next, so the later page changes start
    // from 8-bit.
    sw_source_texture_control(kSourceTexDrawMode, kDepth8);
    draw_texel(kDepth8, 0, 0);
    ASSERT_EQ(line_valid(0), 1);
    sw_source_texture_control(kSourceTexPolygonPage, kDepth15);
    EXPECT_EQ(line_valid(0), 1) << "8-bit to 15-bit on the same page";
    sw_source_texture_control(kSourceTexPolygonPage, kDepth15 | 0x60);
    EXPECT_EQ(line_valid(0), 1) << "blend bits are not part of the page";
    sw_source_texture_control(kSourceTexDrawMode, kDepth4);
    EXPECT_EQ(line_valid(0), 0) << "a new draw mode invalidates";
    // The line must be valid again before each change, or the check after it would prove nothing.
    draw_texel(kDepth4, 0, 0);
    sw_source_texture_control(kSourceTexPolygonPage, kDepth8);
    EXPECT_EQ(line_valid(0), 0) << "4-bit to 8-bit";
    draw_texel(kDepth8, 0, 0);
    sw_source_texture_control(kSourceTexPolygonPage, kDepth8 | 1);
    EXPECT_EQ(line_valid(0), 0) << "another page";
    // The polygon page replaces the current page, which the snapshot keeps at byte 4620.
    EXPECT_EQ(snapshot()[4620], kDepth8 | 1);
}

TEST_F(SwSourceCacheTest, SnapshotRoundTripsAndRefusesDamage) {
    px(0, 0) = 0x4321;
    draw_texel(kDepth4, 0, 0);
    draw_texel(kDepth15, 8, 3);
    const std::vector<uint8_t> saved = snapshot();
    EXPECT_EQ(saved.size(), 4624u);
    // The later 15-bit draw leaves the 16-entry palette in place.
    EXPECT_EQ(saved[4612], 16) << "palette size";
    sw_source_texture_control(kSourceTexReset, 0);
    const std::vector<uint8_t> empty = snapshot();
    // With a last argument of 0 the snapshot is validated without being loaded; 1 also applies it.
    EXPECT_EQ(sw_source_texture_snapshot_read(saved.data(), 4624, 0), 1);
    EXPECT_EQ(snapshot(), empty) << "checking changes nothing";
    EXPECT_EQ(sw_source_texture_snapshot_read(saved.data(), 4624, 1), 1);
    EXPECT_EQ(snapshot(), saved);

    // Each entry changes one byte to a value the format does not allow. For example, 1 at byte
    // 4610 sets bit 16 of the palette key.
    struct Damage {
        const char* what;
        size_t at;
        uint8_t value;
    } damages[] = {
        {"palette size 8", 4612, 8}, {"line valid 2", 12, 2},        {"tag above VRAM", 3, 0x01},
        {"palette valid 2", 4616, 2}, {"control page bit 5", 4620, 0x20}, {"palette key above 16 bits", 4610, 1},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bad = saved;
        bad[d.at] = d.value;
        EXPECT_EQ(sw_source_texture_snapshot_read(bad.data(), 4624, 1), 0) << d.what;
        // A refused snapshot must leave the cache as it was, with no part of it applied.
        EXPECT_EQ(snapshot(), saved) << d.what;
    }
    // One byte short is refused even when just checking.
    EXPECT_EQ(sw_source_texture_snapshot_read(saved.data(), 4623, 0), 0);
}

}  // namespace
