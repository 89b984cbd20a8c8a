// What the GPU timing model's three files share (the records, the model,
// the CPU boundary hook): the live records and the service steps.
#pragma once

#include <stdint.h>

#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/state/source_gpu/source_gpu_model.h"
#include "runtime/state/source_gpu/source_gpu_records.h"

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

// Prints "[source-gpu-service] <message> at <cycle>" and ends the process
// with status 2.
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
// Something other than the model's own service steps changed its deadlines,
// display or frame state (a frame return, GP1, a record read or reset): the
// quiet horizon is worked out again. The records keep the mark (so reading
// them needs nothing else of the model); the model takes it, answering 1
// once after each mark.
void source_gpu_horizon_forget(void);
int source_gpu_horizon_take_forgotten(void);
// Advances a raster record to guest cycle `t` (the clock raster's frame
// requests are the service loop's, not this step's).
void source_gpu_raster_step(PsxRasterState* r, uint64_t t);

#ifdef __cplusplus
}
#endif
