// GP0 command-queue plumbing (FIFO, credit, draw-timing charge) and the
// reference-runtime dispatch sink. Command costs are zero until the GPU
// timing model provides them.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gpu_queue_service(void);
uint32_t gpu_queue_cycles_to_event(void);
int gpu_queue_has_space(void);
int gpu_dma_walk_ready(void);
int32_t gpu_queue_command_cost(void);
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

#ifdef __cplusplus
}
#endif
