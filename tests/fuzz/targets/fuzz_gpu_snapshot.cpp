// The GPU's console-state section (registers, command state and the display)
// on arbitrary bytes, with the section round trip.
#include "fuzz/targets/fuzz_machine.h"
#include "runtime/gpu/gpu_snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_machine();
    fuzz_section_round_trip(data, size, gpu_snapshot_validate, gpu_snapshot_read, [] {
        std::vector<uint8_t> out(gpu_snapshot_bytes());
        gpu_snapshot_write(out.data());
        return out;
    });
    return 0;
}
