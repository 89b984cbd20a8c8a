// What the drive does with an opened disc: the tracks, the first sectors by
// every read path, and a file through the ISO9660 directory.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/devices/disc/disc_image.h"

inline void fuzz_walk_disc(PS1::ISOReader& reader, uint32_t sectors) {
    std::vector<uint8_t> buf(PS1::kRawSectorBytes);
    const uint32_t count = reader.GetSectorCount();
    for (uint32_t lba = 0; lba < count && lba < sectors; ++lba) {
        reader.ReadSector(lba, buf.data());
        reader.ReadRawSector(lba, buf.data());
        bool valid = false;
        reader.ReadSubChannelQ(lba, buf.data(), &valid);
    }
    // The last sectors, where a short final hunk or a stored pregap ends, and one past the end.
    for (uint32_t back = 0; back <= 2 && back <= count; ++back) reader.ReadRawSector(count - back, buf.data());
    for (unsigned t = 0; t <= reader.TrackCount() + 1; ++t) {
        reader.ReadSector(reader.TrackStartLBA(int32_t(t)), buf.data());
        (void)reader.TrackPregapLBA(int32_t(t));
        (void)reader.TrackIsAudio(int32_t(t));
    }
    PS1::ISOFileEntry entry;
    reader.FindFile("SYSTEM.CNF", &entry);
    std::vector<uint8_t> file(4096);
    reader.ReadFile("SYSTEM.CNF", file.data(), file.size());
}
