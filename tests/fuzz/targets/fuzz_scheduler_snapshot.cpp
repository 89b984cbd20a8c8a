// The HLE scheduler's console-state section on arbitrary bytes, checked
// against the RAM of the machine it is read into, with the section round
// trip. The input's first 8 bytes become the kernel's TCB table pointer and
// size in RAM, so the table the section names can be valid.
#include <cstring>

#include "fuzz/targets/fuzz_machine.h"
#include "runtime/execution/bios_threads.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CPUState* cpu = fuzz_machine();
    if (size < 8) return 0;
    uint8_t* ram = memory_get_ram_ptr();
    std::memcpy(ram + 0x110, data, 8);  // the TCB table's address and size
    data += 8;
    size -= 8;
    fuzz_section_round_trip(
        data, size,
        [ram](const uint8_t* in, uint32_t length) {
            return psx_scheduler_snapshot_validate(in, length, ram);
        },
        [cpu](const uint8_t* in, uint32_t length) { return psx_scheduler_snapshot_read(in, length, cpu); },
        [] {
            std::vector<uint8_t> out(16);
            psx_scheduler_snapshot_write(out.data(), static_cast<uint32_t>(out.size()));
            return out;
        });
    return 0;
}
