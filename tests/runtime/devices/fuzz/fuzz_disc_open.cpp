/*
 * Writes the input to a scratch file, opens it as a disc and, if it is accepted, exercises the
 * sector reads and file lookups.
 */
#include <vector>

#include "runtime/devices/disc/disc_image.h"
#include "runtime/devices/fuzz/fuzz_scratch.h"
#include "runtime/devices/fuzz/fuzz_targets.h"

// Random bytes as a single image file: content test, spans, volume descriptor, file lookups.
int fuzz_disc_open_one(const uint8_t* data, size_t size) {
    const auto path = fuzz_scratch_file("input.bin", data, size);
    PS1::ISOReader reader;
    if (!reader.Open(path.string())) return 0;
    // The buffer has the raw sector size because both read calls share it.
    std::vector<uint8_t> buf(PS1::kRawSectorBytes);
    const uint32_t count = reader.GetSectorCount();
    // The cap of 64 sectors bounds the work for each input.
    for (uint32_t lba = 0; lba < count && lba < 64; ++lba) {
        reader.ReadSector(lba, buf.data());
        reader.ReadRawSector(lba, buf.data());
    }
    PS1::ISOFileEntry entry;
    reader.FindFile("SYSTEM.CNF", &entry);
    reader.FindFile("MOVIE/INTRO.STR", &entry);
    std::vector<uint8_t> file(4096);
    reader.ReadFile("SYSTEM.CNF", file.data(), file.size());
    return 0;
}

QUELVARON_FUZZ_ENTRY(fuzz_disc_open_one)
