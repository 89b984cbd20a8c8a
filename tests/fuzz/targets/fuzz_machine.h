// The whole machine for the console-state fuzz targets: every device at
// power-on over a blank ROM, as a state load finds it, and the round trip
// every section reader must keep (fuzz_round_trip.h).
#pragma once

#include <cstdint>
#include <vector>

#include "fakes/execution/bios_backend_fake.h"
#include "runtime/devices/fuzz/fuzz_round_trip.h"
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
