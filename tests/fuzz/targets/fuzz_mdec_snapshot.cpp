// The MDEC's console-state section on arbitrary bytes: prepared, then read as
// a state load does, with the section round trip.
#include "fuzz/targets/fuzz_machine.h"

namespace {

int prepare_and_read(const uint8_t* data, uint32_t size) {
    return mdec_snapshot_prepare(data, size) && mdec_snapshot_read(data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_machine();
    fuzz_section_round_trip(data, size, mdec_snapshot_validate, prepare_and_read, [] {
        std::vector<uint8_t> out(mdec_snapshot_bytes());
        mdec_snapshot_write(out.data());
        return out;
    });
    return 0;
}
