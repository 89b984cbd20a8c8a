// The whole machine for the console-state fuzz targets: every device at
// power-on over a blank ROM, as a state load finds it, and the round trip
// every section reader must keep.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fakes/execution/bios_backend_fake.h"
#include "runtime/devices/fuzz/fuzz_scratch.h"
#include "runtime/state/console_power_on.h"

inline CPUState* fuzz_machine() {
    static CPUState cpu{};
    static const bool booted = [] {
        static const std::vector<uint8_t> rom(512 * 1024, 0);
        bios_fake::boot_machine(&cpu, fuzz_scratch_file("rom.bin", rom.data(), rom.size()).c_str());
        console_power_on(&cpu);
        return true;
    }();
    (void)booted;
    return &cpu;
}

// A section reader and its writer must agree: read accepts exactly what the
// validator accepts, and what an accepted section writes back is accepted
// again and writes back the same bytes.
template <class Validate, class Read, class Write>
void fuzz_section_round_trip(const uint8_t* data, size_t size, Validate validate, Read read, Write write) {
    const uint32_t length = static_cast<uint32_t>(size);
    const int valid = validate(data, length) ? 1 : 0;
    if ((read(data, length) ? 1 : 0) != valid) std::abort();
    if (!valid) return;
    const std::vector<uint8_t> first = write();
    if (!validate(first.data(), static_cast<uint32_t>(first.size()))) std::abort();
    if (!read(first.data(), static_cast<uint32_t>(first.size()))) std::abort();
    if (write() != first) std::abort();
}
