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

#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/state/source_gpu_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// The model's live records and the copies taken at the last frame return
// (owned by source_gpu_records.cpp).
typedef struct SourceGpuModelRecords {
    SourceGpuClock clock;
    PsxRasterState draw_raster;
    SourceGpuCommandState command;
    SourceGpuClock return_clock;
    SourceGpuCommandState return_command;
} SourceGpuModelRecords;
SourceGpuModelRecords* source_gpu_records_live(void);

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
int source_gpu_service_queue_empty(void);
int source_gpu_service_perturb(const char* key);
int source_gpu_runtime_set_frame_returns(uint32_t n);
void source_gpu_runtime_copy_return(void* clock, SourceGpuCommandState* command);
void source_gpu_runtime_cpu_boundary(void);

// Shared with the CPU boundary hook.
[[noreturn]] void source_gpu_fatal(const char* message);
enum {
    kSourceGpuStepPlain = 1,
    kSourceGpuStepDma = 2,
    kSourceGpuStepDmaWrite = 3,
    kSourceGpuStepFrameReturn = 4,
};
void source_gpu_service_to(uint64_t t);
void source_gpu_command_step(uint64_t t, int mode);
// Guest cycles until the clock raster's current line phase ends (>= 1).
uint64_t source_gpu_phase_end_cycles(void);
// Advances a raster record to guest cycle `t` (the clock raster's frame
// requests are the service loop's, not this step's).
void source_gpu_raster_step(PsxRasterState* r, uint64_t t);

#ifdef __cplusplus
}
#endif
