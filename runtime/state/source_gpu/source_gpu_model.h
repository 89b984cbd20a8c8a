// The cycle-faithful GPU timing model of replays and TAS runs: when the GPU
// accepts GP0 words, when each command executes and what GPUSTAT bits 25-28
// read, following a reference model's timing instead of the GPU emulation's
// immediate processing. It keeps a 32-word command FIFO, a drawing-time
// budget and two NTSC raster clocks (the clock raster decides frame ends, the
// draw raster which VRAM line parity the display reads), and hands each
// executed command to the GPU emulation through a dispatch sink. Off unless
// PSX_GPU_DMA_MODEL selects the bounded-quad model at cold start; once on, it
// stays on. Main thread only. A broken assumption prints
// "[source-gpu-service] <message> at <cycle>" and ends the process with 2.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SourceGpuCommandState;

extern int32_t g_source_gpu_runtime_enabled;

// Cold start only (guest cycle 0, no step-boundary hook installed yet).
void source_gpu_runtime_init(void);
// The host's start-up: enables the model when PSX_GPU_DMA_MODEL names the
// bounded-quad model; that needs the NTSC raster field model too.
void source_gpu_runtime_start_from_env(void);

int source_gpu_runtime_active(void);
void source_gpu_runtime_advance(void);
void source_gpu_runtime_dma_write(void);
uint32_t source_gpu_runtime_cycles_to_event(void);
uint32_t source_gpu_runtime_cycles_to_service(void);
int source_gpu_service_queue_empty(void);
int source_gpu_service_perturb(const char* key);
int source_gpu_runtime_set_frame_returns(uint32_t n);
void source_gpu_runtime_copy_return(void* clock, struct SourceGpuCommandState* command);
void source_gpu_runtime_cpu_boundary(void);

#ifdef __cplusplus
}
#endif
