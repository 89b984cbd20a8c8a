// Stand-ins for the replay services start-up calls, until replays are
// built: no digests are available, so a replay resume's disc relocation
// cannot be checked and is rejected. Weak, so the owner replaces them.
#include <cstdio>

#include "host/config_layer/config_neighbours.h"

#define STATE_DEFAULT __attribute__((weak))

extern "C" {

STATE_DEFAULT int32_t source_stateio_file_sha256(const char*, char* out) {
    if (out) out[0] = '\0';
    return 0;
}
STATE_DEFAULT int32_t source_stateio_route_sha256(char* out) {
    if (out) out[0] = '\0';
    return 0;
}

}  // extern "C"

namespace psx_tas_disc_relocation {
STATE_DEFAULT bool load(const std::filesystem::path&, const std::string&, const std::string&,
                        const std::vector<std::filesystem::path>&, const std::filesystem::path&,
                        const std::function<std::string(const std::filesystem::path&)>&,
                        std::vector<std::filesystem::path>&) {
    return false;
}
}  // namespace psx_tas_disc_relocation


// The cycle-faithful GPU timing model of replays: not running, so the GPU
// answers for itself.
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/machine/neighbours.h"

extern "C" {
STATE_DEFAULT int source_gpu_runtime_active(void) {
    return 0;
}
STATE_DEFAULT void source_gpu_runtime_advance(void) {}
STATE_DEFAULT uint32_t source_gpu_runtime_cycles_to_event(void) {
    return 0xFFFFFFFFu;
}
STATE_DEFAULT uint32_t source_gpu_runtime_cycles_to_slice_deadline(void) {
    return 0xFFFFFFFFu;
}
STATE_DEFAULT void source_gpu_runtime_dma_write(void) {}
STATE_DEFAULT void source_gpu_runtime_set_dispatch_sink(GpuSourceDispatchSink) {}
STATE_DEFAULT void source_gpu_runtime_gp0(uint32_t) {}
STATE_DEFAULT void source_gpu_runtime_gp1(uint32_t) {}
STATE_DEFAULT void source_gpu_runtime_read(void) {}
STATE_DEFAULT int source_gpu_runtime_ready(void) {
    return -2;
}
STATE_DEFAULT uint32_t source_gpu_runtime_status_bits(void) {
    return 0;
}
}
