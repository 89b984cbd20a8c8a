// A disc opened through its cue sheet with the data file beside it. The input
// is a 2-byte little-endian cue length, the cue text, then the data file.
#include <algorithm>
#include <cstdint>

#include "fuzz/targets/fuzz_disc_walk.h"
#include "runtime/devices/disc/disc_path.h"
#include "runtime/devices/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t cue_len = std::min<size_t>(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
    const uint8_t* cue = data + 2;
    const uint8_t* bin = cue + cue_len;
    fuzz_scratch_file("disc.bin", bin, size - 2 - cue_len);
    const auto cue_path = fuzz_scratch_file("disc.cue", cue, cue_len);

    const QuelvaronV4::DiscPathResolution r = QuelvaronV4::resolve_disc_path(cue_path);
    PS1::ISOReader reader;
    if (reader.Open(r.mount_path.string())) fuzz_walk_disc(reader, 40);
    return 0;
}
