#include "runtime/gpu/gpu_queue.h"

#include "gpu_test_support.h"

namespace {

using GpuQueueTest = GpuTest;

TEST_F(GpuQueueTest, WithoutModelsGpuIsAlwaysReady) {
    EXPECT_EQ(gpu_queue_has_space(), 1);
    EXPECT_EQ(gpu_queue_cycles_to_event(), 0xFFFFFFFFu);
    EXPECT_EQ(gpu_dma_walk_ready(), 1);
}

TEST_F(GpuQueueTest, DrawTimingWithFreeCommandsNeverStallsDma) {
    gpu_set_draw_timing(1);
    g_fakes.cycle = 1000;
    gp0({0xE1000000u, 0x02000000u, 0, 0x00100010u});
    EXPECT_EQ(gpu_queue_has_space(), 1);
    EXPECT_EQ(gpu_queue_cycles_to_event(), 0xFFFFFFFFu);
    gpu_set_draw_timing(0);
}

TEST_F(GpuQueueTest, SourceDispatchRunsWholeCommands) {
    open_draw_area();
    const uint32_t record[] = {1, 3, 0x40FFFFFFu, 0x00000000u, 0x00050005u};
    EXPECT_EQ(gpu_source_dispatch(record), 0u);
    EXPECT_EQ(backend_calls_named("draw_line").size(), 1u);
}

}  // namespace
