#include <string>

#include "runtime/devices/disc/chd_image.h"
#include "runtime/devices/fuzz/fuzz_targets.h"

// Metadata text arrives from the file: at most 255 bytes behind a zeroed 256-byte buffer.
int fuzz_chd_metadata_one(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 255));
    for (bool cht2 : {true, false}) {
        PS1::CHDTrackMetadata md;
        if (PS1::chd_parse_track_metadata(text.c_str(), cht2, &md)) {
            PS1::CHDTrackMode mode;
            (void)PS1::chd_mode_from_type(md.type, &mode);
        }
    }
    return 0;
}

QUELVARON_FUZZ_ENTRY(fuzz_chd_metadata_one)
