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


// The instruments of comparison runs at the GPU timing model's frame returns
// and CPU boundaries: none yet.
#include "runtime/state/source_gpu_boundary.h"

extern "C" {
STATE_DEFAULT void source_gpu_frame_return_instruments(CPUState*, uint32_t, uint64_t, uint32_t) {}
STATE_DEFAULT void source_gpu_boundary_instruments(CPUState*, uint32_t, uint64_t) {}
}
