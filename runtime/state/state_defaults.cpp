// The probe of every CPU boundary of the GPU timing model: none yet. Weak,
// so the owner replaces it.
#include "runtime/state/source_gpu/source_gpu_boundary.h"

#define STATE_DEFAULT __attribute__((weak))

extern "C" {
STATE_DEFAULT void source_cpu_boundary_probe(CPUState*, uint32_t, uint64_t) {}
}
