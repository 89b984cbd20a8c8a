#include <cstring>
#include <vector>

#include "runtime/devices/disc/disc_image.h"
#include "runtime/devices/fuzz/fuzz_scratch.h"
#include "runtime/devices/fuzz/fuzz_targets.h"

// The first 8 bytes choose the extent (LBA, size); the rest is a cooked image behind a valid
// volume descriptor, so directory records come straight from the input.
int fuzz_iso_directory_one(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    uint32_t lba = 0, extent = 0;
    std::memcpy(&lba, data, 4);
    std::memcpy(&extent, data + 4, 4);
    std::vector<uint8_t> image(18 * PS1::kCookedSectorBytes, 0);
    uint8_t* pvd = &image[16 * PS1::kCookedSectorBytes];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    image.insert(image.end(), data + 8, data + size);
    const auto path = fuzz_scratch_file("dir.iso", image.data(), image.size());
    PS1::ISOReader reader;
    if (!reader.Open(path.string())) return 0;
    const uint32_t sectors = reader.GetSectorCount();
    reader.ListFilesByLBA(sectors ? 18 + lba % std::max<uint32_t>(1, sectors - 17) : 18, extent);
    reader.ListFilesByLBA(18, extent % (1u << 16));
    for (const auto& e : reader.ListFilesByLBA(18, uint32_t(size))) {
        if (e.directory) reader.ListFilesByLBA(e.lba, e.size);
    }
    return 0;
}

QUELVARON_FUZZ_ENTRY(fuzz_iso_directory_one)
