/*
 * Sends polygon and rectangle packets through GP0 and checks the calls that reach the recording
 * back end. The fixture opens the draw area and empties the log, after which the tests look up
 * calls by name and compare their arguments. They cover the split of quads, the size limits, and
 * state that must change even when a shape is rejected.
 */
#include "runtime/gpu/gpu_prim_default.h"

#include "gpu_test_support.h"

namespace {

class GpuPrimDefaultTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    open_draw_area();
    g_backend_calls.clear();
  }
};

TEST_F(GpuPrimDefaultTest, GouraudQuadIsTwoTrianglesSharingEdge) {
  gp0({0x38000001u, vertex(0, 0), 0x000002u, vertex(10, 0), 0x000003u, vertex(0, 10), 0x000004u, vertex(10, 10)});
  const auto tris = backend_calls_named("draw_gouraud_triangle");
  ASSERT_EQ(tris.size(), 2u);
  EXPECT_EQ(tris[0].args, (std::vector<int64_t>{0, 0, gpu_colour15(1), 10, 0, gpu_colour15(2), 0, 10, gpu_colour15(3)}));
  EXPECT_EQ(tris[1].args,
            (std::vector<int64_t>{0, 10, gpu_colour15(3), 10, 0, gpu_colour15(2), 10, 10, gpu_colour15(4)}));
}

TEST_F(GpuPrimDefaultTest, RejectedTexturedTriangleStillSetsTexturePage) {
  // The span of 2047 pixels rejects the triangle, yet the page bits 0x1AA from its second texture
  // word must still reach GPUSTAT.
  gp0({0x24000000u, vertex(-1024, 0), 0, vertex(1023, 0), 0x01AA0000u, vertex(0, 0), 0});
  EXPECT_TRUE(backend_calls_named("draw_textured_triangle").empty());
  EXPECT_EQ(gpu_read_gpustat() & 0x1FF, 0x1AAu);
}

TEST_F(GpuPrimDefaultTest, QuadDrawsOnlyTheHalfThatFits) {
  gp0({0x28000000u, vertex(-1000, 0), vertex(24, 0), vertex(0, 10), vertex(1000, 10)});
  const auto tris = backend_calls_named("draw_flat_triangle");
  ASSERT_EQ(tris.size(), 1u);
  EXPECT_EQ(tris[0].args[0], 0);  // half B: vertices 2, 1, 3
}

// One rectangle opcode with the size expected from it; size is sent only for 0x60, whose packet
// carries its own.
struct RectCase {
  uint32_t op;
  uint32_t size;
  int w, h;
};

TEST_F(GpuPrimDefaultTest, RectangleSizesAndClamps) {
  // The size word 0x02000400 asks for 1024 x 512 and comes out as 1023 x 511: the limits clamp,
  // where masking would have wrapped both to 0.
  const RectCase cases[] = {{0x60, 0x02000400u, 1023, 511}, {0x68, 0, 1, 1}, {0x70, 0, 8, 8}, {0x78, 0, 16, 16}};
  for (const RectCase& c : cases) {
    g_backend_calls.clear();
    // The fixed-size opcodes take two words, so a third would be read as the next command.
    if (c.op == 0x60) gp0({c.op << 24, vertex(4, 5), c.size});
    else gp0({c.op << 24, vertex(4, 5)});
    const auto rects = backend_calls_named("draw_flat_rect");
    ASSERT_EQ(rects.size(), 1u) << std::hex << c.op;
    EXPECT_EQ(rects[0].args[2], c.w);
    EXPECT_EQ(rects[0].args[3], c.h);
  }
  g_backend_calls.clear();
  // Width 0 with height 5 draws nothing.
  gp0({0x60000000u, vertex(4, 5), 0x00050000u});
  EXPECT_TRUE(backend_calls_named("draw_flat_rect").empty());
}

}  // namespace
