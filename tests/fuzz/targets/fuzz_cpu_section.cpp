// The CPU record's console-state section on arbitrary bytes, with the section
// round trip.
#include "fuzz/targets/fuzz_machine.h"
#include "runtime/machine/cpu_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CPUState* cpu = fuzz_machine();
    fuzz_section_round_trip(
        data, size, cpu_state_section_validate,
        [cpu](const uint8_t* in, uint32_t length) { return cpu_state_section_read(cpu, in, length); },
        [cpu] {
            std::vector<uint8_t> out(cpu_state_section_bytes());
            cpu_state_section_write(cpu, out.data());
            return out;
        });
    return 0;
}
