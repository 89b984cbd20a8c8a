/*
 * Parses arbitrary bytes as cue sheet text, passed with an explicit length because no terminator
 * is guaranteed, then queries whatever sheet comes back, usable or not.
 */
#include <string_view>

#include "runtime/devices/disc/cue_sheet.h"
#include "runtime/devices/fuzz/fuzz_targets.h"

int fuzz_cue_sheet_one(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    QuelvaronV4::CueSheet sheet = QuelvaronV4::parse_cue_sheet_text(text, "/nonexistent-fuzz-folder");
    (void)sheet.usable();
    (void)sheet.has_non_binary_file();
    (void)sheet.data_file_index();
    return 0;
}

QUELVARON_FUZZ_ENTRY(fuzz_cue_sheet_one)
