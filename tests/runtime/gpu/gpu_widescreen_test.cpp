/*
 * Checks that the primitive census logs a drawn polygon with its frame, source and extents, and
 * that the widescreen queries change nothing in mode 0.
 */
#include "runtime/gpu/gpu_widescreen.h"

#include "gpu_test_support.h"
#include "runtime/gpu/gpu_neighbours.h"

namespace {

using GpuWidescreenTest = GpuTest;

TEST_F(GpuWidescreenTest, CensusRecordsEachDrawingPrimitive) {
    ASSERT_EQ(ws_census_on, 1);
    const uint64_t before = gpu_ws_census_seq();
    // A draw mode word and a VRAM fill are not drawing primitives, so the sequence number must
    // stay put.
    gp0({0xE1000000u, 0x02000000u, 0, 0x00010010u});
    EXPECT_EQ(gpu_ws_census_seq(), before);
    s_frame_count = 77;
    gpu_set_gp0_source(0x80012344u);
    gp0({0x28000000u, vertex(-5, 3), vertex(40, 3), vertex(-5, 9), vertex(12, 9)});
    ASSERT_EQ(gpu_ws_census_seq(), before + 1);
    // The records form a ring, so the sequence number is reduced modulo its 2097152 slots. The key
    // is the source address without its top bits.
    const WsCensusRecord& r = gpu_ws_census_records()[before % 2097152];
    EXPECT_EQ(r.frame, 77u);
    EXPECT_EQ(r.key, 0x00012344u);
    EXPECT_EQ(r.x0, -5);
    EXPECT_EQ(r.y0, 3);
    EXPECT_EQ(r.x_min, -5);
    EXPECT_EQ(r.x_max, 40);
    EXPECT_EQ(r.op, 0x28);
    EXPECT_EQ(r.tagged, 0);
}

TEST_F(GpuWidescreenTest, ModeZeroAnswersAreNeutral) {
    EXPECT_EQ(gpu_ws_mode(), 0);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    EXPECT_EQ(ws_nw_configured_offset(), 0);
    int xs[2] = {3, 4};
    ws_nw_hud_shift_vertices(xs, 2);
    EXPECT_EQ(xs[0], 3);
    EXPECT_EQ(xs[1], 4);
}

}  // namespace
