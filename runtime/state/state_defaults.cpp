// The e-survey counters at the GPU timing model's frame returns and the CPU
// boundary probe: none yet. Weak, so the owner replaces them.
#include "runtime/state/source_gpu_boundary.h"

#define STATE_DEFAULT __attribute__((weak))

extern "C" {
STATE_DEFAULT void e_survey_frame_return(void) {}
STATE_DEFAULT void source_cpu_boundary_probe(CPUState*, uint32_t, uint64_t) {}
}
