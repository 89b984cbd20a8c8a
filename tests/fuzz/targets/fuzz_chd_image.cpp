// A CHD image as a download hands it over: header, hunk map and track
// metadata through libchdr, then every sector read path over the first tracks.
#include <cstdint>

#include "fuzz/targets/fuzz_disc_walk.h"
#include "runtime/devices/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz_scratch_file("input.chd", data, size);
    PS1::ISOReader reader;
    // Enough sectors to cross a few hunks and both sides of a pregap.
    if (reader.Open(path.string())) fuzz_walk_disc(reader, 48);
    return 0;
}
