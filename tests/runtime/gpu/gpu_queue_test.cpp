#include "runtime/gpu/gpu_queue.h"

#include "gpu_test_support.h"

namespace {

class GpuQueueTest : public GpuTest {
  protected:
    // Queue model on with its clock at 0, the whole of VRAM as draw area,
    // then 500 cycles later (a full credit of 256).
    static void start_queue_model(int config) {
        g_gpu.source_gpu_queue_enabled = 1;
        g_gpu.source_gpu_config = config;
        gpu_write_gp1(0x00000000u);
        open_draw_area();
        g_fakes.cycle = 500;
    }
};

TEST_F(GpuQueueTest, WithoutModelsGpuIsAlwaysReady) {
    EXPECT_EQ(gpu_queue_has_space(), 1);
    EXPECT_EQ(gpu_queue_cycles_to_event(), 0xFFFFFFFFu);
    EXPECT_EQ(gpu_dma_walk_ready(), 1);
}

TEST_F(GpuQueueTest, DrawTimingWithCreditLeftNeverStallsDma) {
    gpu_set_draw_timing(1);
    g_fakes.cycle = 1000;
    gp0({0xE1000000u, 0x02000000u, 0, 0x00100010u});
    EXPECT_EQ(gpu_queue_has_space(), 1);
    EXPECT_EQ(gpu_queue_cycles_to_event(), 0xFFFFFFFFu);
    gpu_set_draw_timing(0);
}

// Credit 0 at cycle 1000; a line of cost 18 + 2 x 41 = 100 leaves -100. At
// cycle 1010 the next command finds -100 + 20 = -80 and waits 40 cycles.
TEST_F(GpuQueueTest, DrawTimingDelaysTheCommandAfterAnExpensiveOne) {
    g_fakes.cycle = 1000;
    gpu_write_gp1(0x01000000u);
    gpu_set_draw_timing(1);
    gp0({0x40000000u, vertex(0, 0), vertex(41, 0)});
    EXPECT_EQ(gpu_dma_resume_at(), 1000u);
    g_fakes.cycle = 1010;
    gp0({0xE3000000u});
    EXPECT_EQ(gpu_dma_resume_at(), 1050u);
    EXPECT_EQ(gpu_queue_has_space(), 0);
    EXPECT_EQ(gpu_queue_cycles_to_event(), 40u);
    g_fakes.cycle = 1050;
    EXPECT_EQ(gpu_queue_has_space(), 1);
    gp0({0xE3000000u});
    EXPECT_EQ(gpu_dma_resume_at(), 1050u) << "the wait paid the debt: credit 0";
    gpu_set_draw_timing(0);
}

// A full credit of 256 pays a 245 x 1 rectangle (18 + 245) down to -7, which
// the GPU earns back in 4 cycles.
TEST_F(GpuQueueTest, QueueModelEarnsNegativeCreditBack) {
    start_queue_model(1);
    gp0({0x60000000u, vertex(0, 0), 0x000100F5u});
    EXPECT_EQ(gpu_queue_credit(), -7);
    EXPECT_EQ(gpu_queue_cycles_to_event(), 4u);
    g_fakes.cycle = 504;
    gp0({0xE1000000u});
    EXPECT_EQ(gpu_queue_count(), 0);
    EXPECT_EQ(gpu_queue_credit(), -1);
}

// The second triangle of a quad is paid before a linked-list walk goes on.
TEST_F(GpuQueueTest, WalkWaitsForTheSecondTriangleOfAQuad) {
    start_queue_model(3);
    gp0({0x28000000u, vertex(0, 0), vertex(10, 0), vertex(0, 10), vertex(10, 10)});
    ASSERT_EQ(gpu_queue_credit(), 256 - 230);
    EXPECT_EQ(gpu_dma_walk_ready(), 0) << "floor 256 - 91 = 165 not reached";
    g_fakes.cycle = 500 + 69;
    EXPECT_EQ(gpu_dma_walk_ready(), 0);
    g_fakes.cycle = 500 + 70;
    EXPECT_EQ(gpu_dma_walk_ready(), 1);
}

TEST_F(GpuQueueTest, QueueModelHalts) {
    start_queue_model(2);
    gpu_queue_service();
    g_fakes.cycle = 499;
    EXPECT_DEATH(gpu_queue_service(), "GPU queue clock moved backwards");
    g_fakes.cycle = 500;
    gp0({0x02000000u, 0, 0x01000040u});  // credit deeply negative: words stay queued
    EXPECT_DEATH(
        for (int i = 0; i < 17; ++i) gpu_write_gp0(0xE1000000u), "source GPU FIFO overflow");
}

}  // namespace
