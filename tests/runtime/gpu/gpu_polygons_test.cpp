/*
 * Sends GP0 polygon packets to the GPU and checks which back-end calls come out, using a recording
 * back end that logs the name and arguments of what it receives. A test clears the log, writes
 * packet words with gp0(), then picks calls out by name; where perspective matters it also sets
 * the source address of each word, because depths are looked up by that address. Correction
 * settings, draw area, offset and fake replies are shared state, so several tests clear or restore
 * them between steps.
 */
#include "runtime/gpu/gpu_polygons.h"

#include "gpu_test_support.h"
#include "runtime/gpu/gpu_precise.h"
#include "runtime/gpu/gpu_widescreen.h"

namespace {

class GpuPolygonsTest : public GpuTest {
  protected:
    // The log is cleared last because opening the draw area writes GP0 words too; the exact call
    // counts in the tests rely on starting from an empty log.
    void SetUp() override {
        GpuTest::SetUp();
        open_draw_area();
        gpu_texture_correction_set(0);
        g_backend_calls.clear();
    }
    void TearDown() override { gpu_texture_correction_set(0); }
};

// The x range -1024 to 1023 spans 2047 pixels, past the 1023 limit, so nothing is drawn. The page
// attribute in the high half of the second texture word must still be taken over: 0x01AA shows up
// in the low nine bits of GPUSTAT. Returning early on the size test, before the page is stored,
// would break later draws that rely on it.
TEST_F(GpuPolygonsTest, RejectedTexturedTriangleStillSetsTexturePage) {
    gp0({0x24000000u, vertex(-1024, 0), 0, vertex(1023, 0), 0x01AA0000u, vertex(0, 0), 0});
    EXPECT_TRUE(backend_calls_named("draw_textured_triangle").empty());
    EXPECT_EQ(gpu_read_gpustat() & 0x1FF, 0x1AAu);
}

// With the widescreen layer off the triangle and quad paths skip its hooks;
// in squeeze mode at 4:3 every hook is asked and passes. The back end must
// get the same calls either way.
TEST_F(GpuPolygonsTest, SkippedHooksDrawWhatPassingHooksDraw) {
    // The packets mix accepted and rejected shapes. Counting drawn triangles in order gives 1, 0,
    // 0, 1, 1, 2, 1, 2 and 0, which is the total of 8 expected below.
    const std::vector<std::vector<uint32_t>> packets = {
        {0x20123456u, vertex(4, 5), vertex(40, 9), vertex(-3, 30)},
        {0x30000010u, vertex(1, 2), 0x00001F00u, vertex(60, 50), 0x001F0000u, vertex(-1000, 20)},  // too wide
        {0x22FFFFFFu, vertex(71, 10), vertex(90, 10), vertex(80, 30)},  // right of the area
        {0x25808080u, vertex(0, 0), 0x00000000u, vertex(20, 0), 0x00150804u, vertex(0, 20), 0x00000810u},
        {0x34808080u, vertex(2, 3), 0x00000000u, 0x00000010u, vertex(30, 5), 0x00150804u, 0x00100000u,
         vertex(8, 40), 0x00000810u},
        {0x38000001u, vertex(0, 0), 0x000002u, vertex(10, 0), 0x000003u, vertex(0, 10), 0x000004u,
         vertex(10, 10)},
        {0x3A000001u, vertex(-1000, 0), 0x000002u, vertex(24, 0), 0x000003u, vertex(0, 10), 0x000004u,
         vertex(1000, 10)},  // half A too wide
        {0x3E808080u, vertex(5, 5), 0x00000000u, 0x00000010u, vertex(25, 5), 0x00150804u, 0x00100000u,
         vertex(5, 25), 0x00000810u, 0x00100010u, vertex(25, 25), 0x00001010u},
        {0x38000000u, vertex(0, -40), 0, vertex(10, -40), 0, vertex(0, -30), 0, vertex(10, -30)},  // above
    };
    for (uint32_t w : packets[0]) gpu_write_gp0(w);  // the skipped-row field is sent once, before both runs
    std::vector<std::vector<FakeCall>> calls;
    // Mode 0 is the run with the layer off, mode 1 the run in squeeze mode; calls[0] and calls[1]
    // keep that order.
    for (const int mode : {0, 1})
        calls.push_back(calls_for(packets, [mode] { gpu_ws_configure(4, 3, 0, 0, mode); }));
    // Turns the layer off again so that squeeze mode doesn't outlive the comparison.
    gpu_ws_configure(4, 3, 0, 0, 0);
    size_t triangles = 0;
    // Counts by name prefix and substring, so flat, gouraud, textured and shaded textured draws
    // all match, while the set_..._triangle hints do not.
    for (const FakeCall& c : calls[0])
        triangles += c.op.rfind("draw_", 0) == 0 && c.op.find("triangle") != std::string::npos;
    // Guards against a hollow pass: two runs that both drew nothing would compare equal.
    EXPECT_EQ(triangles, 8u);
    // Must stop the test on a mismatch, since the loop below indexes both lists with one counter.
    ASSERT_EQ(calls[0].size(), calls[1].size());
    for (size_t i = 0; i < calls[0].size(); ++i) {
        EXPECT_EQ(calls[0][i].op, calls[1][i].op) << "call " << i;
        EXPECT_EQ(calls[0][i].args, calls[1][i].args) << "call " << i << " " << calls[0][i].op;
    }
}

// The size limit is applied to the two halves separately. Half A runs from x -1000 to 24 and is
// dropped; half B runs from 0 to 1000 and is kept, with its vertices sent in the order 2, 1, 3.
TEST_F(GpuPolygonsTest, QuadDrawsOnlyTheHalfThatFits) {
    // Half A spans 1024 pixels, half B 1000.
    gp0({0x28000000u, vertex(-1000, 0), vertex(24, 0), vertex(0, 10), vertex(1000, 10)});
    const auto tris = backend_calls_named("draw_flat_triangle");
    ASSERT_EQ(tris.size(), 1u);
    EXPECT_EQ(tris[0].args, (std::vector<int64_t>{0, 10, 24, 0, 1000, 10, gpu_colour15(0)}));
}

// The halves use vertices 0, 1, 2 and 2, 1, 3, so the edge between 1 and 2 is shared. Every vertex
// contributes x, y and its own 15-bit colour, which must travel with it when the order changes in
// the second half.
TEST_F(GpuPolygonsTest, GouraudQuadIsTwoTrianglesSharingEdge) {
    gp0({0x38000001u, vertex(0, 0), 0x000002u, vertex(10, 0), 0x000003u, vertex(0, 10), 0x000004u,
         vertex(10, 10)});
    const auto tris = backend_calls_named("draw_gouraud_triangle");
    ASSERT_EQ(tris.size(), 2u);
    EXPECT_EQ(tris[0].args,
              (std::vector<int64_t>{0, 0, gpu_colour15(1), 10, 0, gpu_colour15(2), 0, 10, gpu_colour15(3)}));
    EXPECT_EQ(tris[1].args, (std::vector<int64_t>{0, 10, gpu_colour15(3), 10, 0, gpu_colour15(2), 10, 10,
                                                  gpu_colour15(4)}));
}

// Only the blend bit differs between the two opcodes, 0x2A and 0x28. With it, the corners (5,6)
// and (25,16) become one rectangle of 25 - 5 = 20 by 16 - 6 = 10; without it the same corners stay
// two triangles.
TEST_F(GpuPolygonsTest, AxisAlignedFlatQuadBlendedIsOneRect) {
    gp0({0x2A000000u, vertex(5, 6), vertex(25, 6), vertex(5, 16), vertex(25, 16)});
    const auto rects = backend_calls_named("draw_flat_rect");
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].args, (std::vector<int64_t>{5, 6, 20, 10, 0}));
    EXPECT_TRUE(backend_calls_named("draw_flat_triangle").empty());
    g_backend_calls.clear();
    gp0({0x28000000u, vertex(5, 6), vertex(25, 6), vertex(5, 16), vertex(25, 16)});
    EXPECT_EQ(backend_calls_named("draw_flat_triangle").size(), 2u);
    EXPECT_TRUE(backend_calls_named("draw_flat_rect").empty());
}

TEST_F(GpuPolygonsTest, DrawOffsetAndDrawAreaTest) {
    // The offset command holds x in its low 11 bits and y from bit 11 up, so the vertex at (0,0)
    // must reach the back end as (100,50).
    gp0({0xE5000000u | 100u | (50u << 11)});
    gp0({0x20000000u, vertex(0, 0), vertex(4, 0), vertex(0, 4)});
    auto tris = backend_calls_named("draw_flat_triangle");
    ASSERT_EQ(tris.size(), 1u);
    EXPECT_EQ(tris[0].args[0], 100);
    EXPECT_EQ(tris[0].args[1], 50);
    g_backend_calls.clear();
    // Area corners hold x in the low 10 bits and y from bit 10 up, giving 0 to 10 on both axes.
    // Resetting the offset to zero matters: the rejection below then follows from the vertex
    // positions alone, all at 20 or more.
    gp0({0xE3000000u, 0xE4000000u | 10u | (10u << 10), 0xE5000000u});
    gp0({0x20000000u, vertex(20, 20), vertex(24, 20), vertex(20, 24)});
    EXPECT_TRUE(backend_calls_named("draw_flat_triangle").empty());
}

// Even with both corrections off, the back end is sent one perspective and one precise hint per
// triangle. The precise hint carries 0 as its first argument, which clears whatever an earlier
// triangle left set.
TEST_F(GpuPolygonsTest, CorrectionsOffGiveExactlyOneOffHintEach) {
    gp0({0x30000000u, vertex(0, 0), 0, vertex(4, 0), 0, vertex(0, 4)});
    EXPECT_EQ(backend_calls_named("set_perspective_triangle").size(), 1u);
    const auto precise = backend_calls_named("set_precise_triangle");
    ASSERT_EQ(precise.size(), 1u);
    EXPECT_EQ(precise[0].args[0], 0);
}

TEST_F(GpuPolygonsTest, TexturedTriangleSetsModulationAndBlend) {
    // Puts blend mode 2 in force first, so that the mode 1 expected below can only come from the
    // triangle's own page word, 0x0025, whose bits 5 and 6 hold 1.
    gp0({0xE1000000u | (2u << 5)});
    g_backend_calls.clear();
    gp0({0x27102030u, vertex(0, 0), 0x00410000u, vertex(8, 0), 0x00250000u, vertex(0, 8), 0});
    const auto mod = backend_calls_named("set_color_modulation");
    ASSERT_EQ(mod.size(), 1u);
    // The command colour 0x102030 keeps red in its low byte, hence 0x30, 0x20, 0x10. The last
    // value is 1 for opcode 0x27, which has the raw-texture bit set.
    EXPECT_EQ(mod[0].args, (std::vector<int64_t>{0x30, 0x20, 0x10, 1}));
    const auto semi = backend_calls_named("set_semi_transparency");
    ASSERT_EQ(semi.size(), 1u);
    EXPECT_EQ(semi[0].args, (std::vector<int64_t>{1, 1}));  // the packet's own page attribute
    const auto tri = backend_calls_named("draw_textured_triangle");
    ASSERT_EQ(tri.size(), 1u);
    // The palette word 0x0041 splits into x = (0x41 & 0x3F) * 16 = 16 and y = 0x41 >> 6 = 1.
    EXPECT_EQ(tri[0].args[12], 16);  // clut x
    EXPECT_EQ(tri[0].args[13], 1);   // clut y
    EXPECT_EQ(tri[0].args[14], 0x25);
}

// Weights are the nearest depth divided by the vertex's depth: 100/100, 100/200 and 100/400 give
// 1, 0.5 and 0.25, which the log holds in millionths. The saturated 0xFFFF has to be replaced by
// the unclamped 400, or the third weight would be close to zero.
TEST_F(GpuPolygonsTest, TextureCorrectionWeights) {
    gpu_texture_correction_set(1);
    const uint32_t source = 0x00100000u;
    // Depths 100, 200 and saturated (unclamped 400) for words 1, 3, 5.
    g_fakes.precise_depth = {{source + 4, 100}, {source + 12, 200}, {source + 20, 0xFFFF}};
    g_fakes.unclamped_depth = 400.0f;
    const uint32_t words[] = {0x24808080u, vertex(0, 0), 0, vertex(8, 0), 0, vertex(0, 8), 0};
    for (int i = 0; i < 7; ++i) {
        // The address has to be set before its word is written, because it is the key under which
        // that word's depth is found.
        gpu_set_gp0_source(source + 4u * i);
        gpu_write_gp0(words[i]);
    }
    const auto persp = backend_calls_named("set_perspective_triangle");
    ASSERT_EQ(persp.size(), 3u);  // cleared by both hints, then set
    EXPECT_EQ(persp[2].args, (std::vector<int64_t>{1, 1000000, 500000, 250000}));
    // One vertex without depth: the hint stays cleared.
    g_fakes.precise_depth.erase(source + 12);
    g_backend_calls.clear();
    for (int i = 0; i < 7; ++i) {
        gpu_set_gp0_source(source + 4u * i);
        gpu_write_gp0(words[i]);
    }
    for (const auto& c : backend_calls_named("set_perspective_triangle")) EXPECT_EQ(c.args[0], 0);
    uint64_t calls, applied, disabled, no_key, no_depth;
    gpu_texture_correction_stats(&calls, &applied, &disabled, &no_key, &no_depth);
    // Lower bounds are enough here and keep the check independent of counts already gathered
    // before this test.
    EXPECT_GE(applied, 1u);
    EXPECT_GE(no_depth, 1u);
}

TEST_F(GpuPolygonsTest, ModTextureBankNeedsOpenGl) {
    g_fakes.mod_bank = 3;
    const std::initializer_list<uint32_t> packet = {0x34808080u, vertex(0, 0), 0, 0x808080u, vertex(8, 0), 0,
                                                    0x808080u,   vertex(0, 8), 0};
    gp0(packet);  // the recording table stands in for OpenGL here
    EXPECT_EQ(backend_calls_named("draw_shaded_textured_triangle").size(), 1u);
    // Bank 3 is selected for the draw and bank 0 put back after it, so following draws don't
    // sample the replacement texture.
    EXPECT_EQ(g_fakes.bank_selects, (std::vector<int>{3, 0}));
    g_backend_calls.clear();
    // A refused bank selection must drop the triangle rather than draw it with the wrong texture.
    g_fakes.bank_select_ok = 0;
    gp0(packet);
    EXPECT_TRUE(backend_calls_named("draw_shaded_textured_triangle").empty());
    gr_set_backend(0);  // software: never drawn
    g_fakes.bank_select_ok = 1;
    // Emptied so that the check below sees only selections made under the software renderer.
    g_fakes.bank_selects.clear();
    gp0(packet);
    EXPECT_TRUE(g_fakes.bank_selects.empty());
    // Returns to the recording back end that stands in for OpenGL.
    gr_set_backend(1);
}

}  // namespace
