// A memory-card file as a session binds it: the image with what follows it
// (the extension blob), the launcher's summary of its directory, and the
// sector reads of the card protocol. Nothing is written back.
#include <cstdint>
#include <string>

#include "runtime/devices/fuzz/fuzz_scratch.h"
#include "runtime/devices/sio/memcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_scratch_file("card1.mcd", data, size).string();
    const MemcardSlotConfig slots[2] = {{path.c_str(), 1}, {nullptr, 0}};
    memcard_init_slots(nullptr, slots);
    uint8_t sector[kMemcardSectorBytes];
    for (uint32_t s : {0u, 1u, 15u, 63u, 1023u}) (void)memcard_read_sector(0, s, sector);
    MemcardSummary summary;
    (void)memcard_summary_path(path.c_str(), &summary);
    return 0;
}
