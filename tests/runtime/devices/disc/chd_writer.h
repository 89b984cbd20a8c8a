// Writes uncompressed CHD v5 CD images (CHT2 or CHTR track metadata) for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace disc_fixtures {

struct ChdTrack {
    std::string type = "MODE2_RAW";  // the TYPE word
    std::vector<uint8_t> sectors;    // FRAMES whole 2352-byte sectors, audio little-endian as in a .bin
    uint32_t pregap = 0;
    std::string pgtype = "MODE1";  // a V prefix means the pregap sectors are part of `sectors`
};

struct ChdMetadataEntry {
    bool cht2 = true;
    std::string text;
};

struct ChdOptions {
    ChdOptions() = default;
    explicit ChdOptions(uint32_t hunk) : hunk_bytes(hunk) {}
    uint32_t hunk_bytes = 8 * 2448;
    bool cht2 = true;
    // When not empty, written instead of the metadata derived from the tracks.
    std::vector<ChdMetadataEntry> metadata;
};

void write_chd(const std::filesystem::path& path, const std::vector<ChdTrack>& tracks,
               const ChdOptions& options = {});

}  // namespace disc_fixtures
