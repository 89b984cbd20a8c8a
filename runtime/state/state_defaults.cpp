// The instruments of comparison runs at the GPU timing model's frame returns
// and CPU boundaries (TAS captures, probes): none yet. Weak, so the owner
// replaces them.
#include "runtime/state/source_gpu_boundary.h"

#define STATE_DEFAULT __attribute__((weak))

extern "C" {
STATE_DEFAULT void source_gpu_frame_return_instruments(CPUState*, uint32_t, uint64_t, uint32_t) {}
STATE_DEFAULT void source_gpu_boundary_instruments(CPUState*, uint32_t, uint64_t) {}
}
