// The DMA controller's console-state section on arbitrary bytes, with the
// section round trip and a channel start afterwards.
#include "fuzz/targets/fuzz_machine.h"
#include "runtime/machine/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_machine();
    fuzz_section_round_trip(data, size, dma_snapshot_validate, dma_snapshot_read, [] {
        std::vector<uint8_t> out(dma_snapshot_bytes());
        dma_snapshot_write(out.data());
        return out;
    });
    psx_advance_cycles(2000);
    return 0;
}
