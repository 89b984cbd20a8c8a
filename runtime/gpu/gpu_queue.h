// GP0 command timing: the command-queue model (a 16-word FIFO drained as
// fast as the GPU's credit allows), the draw-timing model (each command
// delays the next), command costs and the reference-runtime dispatch sink.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gpu_queue_service(void);
uint32_t gpu_queue_cycles_to_event(void);
int gpu_queue_has_space(void);
// 1 while no GP0 timing model is on (command queue, draw timing, reference
// runtime): the words the GPU takes then depend on no cycle count and it
// always has room for the next one.
int gpu_queue_untimed(void);
int gpu_dma_walk_ready(void);
int32_t gpu_queue_command_cost(void);
uint64_t gpu_dma_resume_at(void);
void gpu_set_draw_timing(int on);
int gpu_draw_timing(void);
uint32_t gpu_source_dispatch(const uint32_t* record);

// Internal plumbing for the GPU core.
void gpu_queue_reset_timing(void);
void gpu_queue_on_command_buffer_reset(void);
int gpu_queue_count(void);
int32_t gpu_queue_credit(void);
void gpu_queue_push_word(uint32_t word);
// A command was completed by the last word while only draw timing is on.
void gpu_draw_timing_charge(void);
// Draw credit 0, draw-timing clocks at the current cycle.
void gpu_queue_restart_draw_timing(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
constexpr int kGpuQueueWords = 16;

// The command queue's state as the save image carries it.
struct GpuQueueImage {
    uint32_t words[kGpuQueueWords];
    uint32_t sources[kGpuQueueWords];
    uint32_t ranks[kGpuQueueWords];
    uint32_t count;
    int32_t credit;
    uint64_t last_cycle;
    uint32_t walk_quad_pending;
    int32_t walk_quad_floor;
    int32_t quad_second;
};
void gpu_queue_save(GpuQueueImage* out);
void gpu_queue_restore(const GpuQueueImage& in);
#endif
