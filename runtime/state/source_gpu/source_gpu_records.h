// The GPU timing model's state and its three records: the service record
// (the service clock and the whole command processor, 384 bytes), the raster
// pair (the clock raster and the draw raster, 80 bytes each) and the "SGR1"
// record the GPU's own snapshot embeds while the model runs. Every reader
// checks a record whole before it installs anything, so a corrupt or foreign
// record leaves the model as it was. All integers are little-endian.
#pragma once

#include <stdint.h>

#include "runtime/machine/models/raster_clock.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kSourceGpuServiceWireBytes = 384,
    kSourceGpuRasterPairBytes = 2 * kRasterWireBytes,
    kSourceGpuSnapshotBytes = 552,
    kSourceGpuSnapshotTag = 0x31524753u,  // "SGR1"
    kSourceGpuSnapshotVersion = 3,
};

// The command processor's record (runtime/gpu/gpu_neighbours.h, where the
// GPU reads it).
struct SourceGpuCommandState;

// The service clock: the clock raster, then the service fields.
typedef struct SourceGpuClock {
    PsxRasterState raster;
    uint64_t service_cycle;
    uint64_t gpu_due;
    uint64_t dma_due;
    uint64_t frame_request;
    uint32_t frame_wrapped;
    uint32_t frame_pending;
    uint32_t frame_returns;
} SourceGpuClock;

uint32_t source_gpu_service_wire_bytes(void);
uint32_t source_gpu_raster_wire_bytes(void);

// Writes the service record of the live state (nothing for a null `out`);
// `out` + 384, or null.
uint8_t* source_gpu_service_wire_write(uint8_t* out);
// Checks a service record; on success `clock_io` becomes the caller's clock
// with the seven service fields of the record and `command_out` the record's
// command processor (either may be null); on failure neither is written.
int source_gpu_service_parse(const uint8_t* rec, int32_t size, SourceGpuClock* clock_io,
                             struct SourceGpuCommandState* command_out);
int source_gpu_service_wire_read(const uint8_t* rec, int32_t size);

// The raster pair: `out` holds 160 bytes.
uint8_t* source_gpu_raster_wire_write(uint8_t* out);
int source_gpu_raster_wire_read(const uint8_t* rec, int32_t size);

// The return copies take the live records again (after a state load).
void source_gpu_runtime_rederive_returns(void);

// Puts the model's state back to its initial values.
void source_gpu_records_reset(void);

#ifdef __cplusplus
}
#endif
