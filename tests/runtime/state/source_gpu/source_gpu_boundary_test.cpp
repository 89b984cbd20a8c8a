// The GPU timing model at CPU boundaries: a raised frame request becomes a
// frame return at the next boundary (and only there), the compiled-BLTZ
// latch answers as compiled code set it, and the slicer's deadline follows
// the clock raster's line phases.
#include "runtime/state/source_gpu/source_gpu_boundary.h"

#include <gtest/gtest.h>

#include "runtime/include/cpu_state.h"
#include "runtime/state/source_gpu/source_gpu_model.h"
#include "source_gpu_test_rig.h"

namespace {

class SourceGpuBoundaryTest : public testing::Test {
  protected:
    void SetUp() override { source_gpu_rig_start(); }
    void TearDown() override { source_gpu_rig_stop(); }
};

uint64_t advance_to_frame_request() {
    uint64_t t = 0;
    while (!source_gpu_rig_clock().frame_pending) {
        t += 1000;
        source_gpu_rig_advance_to(t);
        if (t > 3000000) return 0;
    }
    return t;
}

TEST_F(SourceGpuBoundaryTest, FrameRequestIsTakenAtTheNextBoundary) {
    const uint64_t t = advance_to_frame_request();
    ASSERT_NE(t, 0u);
    CPUState cpu{};
    source_gpu_cpu_boundary(&cpu, 0x80010000u, t);
    const SourceGpuClock c = source_gpu_rig_clock();
    EXPECT_EQ(c.frame_pending, 0u);
    EXPECT_EQ(c.frame_wrapped, 0u);
    EXPECT_EQ(c.frame_returns, 1u);
    EXPECT_EQ(c.service_cycle, t);
    SourceGpuClock back{};
    source_gpu_runtime_copy_return(&back, nullptr);
    EXPECT_EQ(back.frame_returns, 1u);
    EXPECT_EQ(back.service_cycle, t);
    // Further boundaries take nothing until the scanline has wrapped again.
    source_gpu_cpu_boundary(&cpu, 0x80010004u, t);
    source_gpu_rig_advance_to(t + 100000);
    source_gpu_cpu_boundary(&cpu, 0x80010008u, t + 100000);
    EXPECT_EQ(source_gpu_rig_clock().frame_returns, 1u);
    EXPECT_NE(source_gpu_runtime_cycles_to_slice_deadline(), 0u);
}

// With the DMA quiet the slicer may run to the next line-phase boundary:
// from cycle 0, 3,212 clocks end at cycle 2,027.
TEST_F(SourceGpuBoundaryTest, SliceDeadlineIsTheNextPhaseBoundary) {
    EXPECT_EQ(source_gpu_runtime_cycles_to_slice_deadline(), 2027u);
    source_gpu_rig_set_cycle(2000);
    EXPECT_EQ(source_gpu_runtime_cycles_to_slice_deadline(), 27u);
    source_gpu_rig_set_cycle(2100);
    EXPECT_EQ(source_gpu_runtime_cycles_to_slice_deadline(), 1u);
}

TEST_F(SourceGpuBoundaryTest, LatchNormalisesTaken) {
    EXPECT_EQ(source_gpu_runtime_latch_bltz(0x80010000u, 7), 1u);
    EXPECT_EQ(source_gpu_runtime_latch_bltz(0x80010000u, 0), 0u);
}

}  // namespace
