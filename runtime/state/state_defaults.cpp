// The probes of comparison runs at the GPU timing model's frame returns and
// CPU boundaries: none yet. Weak, so the owner replaces them.
#include "runtime/state/source_gpu_boundary.h"

#define STATE_DEFAULT __attribute__((weak))

extern "C" {
STATE_DEFAULT void source_cpu_return_probe(CPUState*, uint32_t, uint64_t, uint32_t) {}
STATE_DEFAULT void source_ram_page_probe(uint32_t, uint64_t) {}
STATE_DEFAULT void e_survey_frame_return(void) {}
STATE_DEFAULT void source_cpu_boundary_probe(CPUState*, uint32_t, uint64_t) {}
}
