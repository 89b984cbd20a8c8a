/*
 * Builds an uncompressed CHD v5 image in memory and writes it out in one go. Track sectors become
 * 2448-byte frames, and the file is laid out as header, hunk map, metadata chain and hunk data.
 * The steps depend on each other: the map can only be filled once the metadata has fixed where the
 * data starts. The header fields go last into the zeroed first 124 bytes.
 */
#include "runtime/devices/disc/chd_writer.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace disc_fixtures {
namespace {

constexpr uint32_t kFrameBytes = 2448;
constexpr uint32_t kSectorBytes = 2352;
constexpr uint32_t kHeaderBytes = 124;
constexpr uint8_t kMetadataChecksumFlag = 0x01;

// Stores the low `bytes` bytes of value, highest first: 300 in 3 bytes becomes 00 01 2C. It does
// not grow the vector, so the caller must resize it first.
void put_be(std::vector<uint8_t>& out, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + size_t(i)] = uint8_t(value >> (8 * (bytes - 1 - i)));
}

std::vector<ChdMetadataEntry> derived_metadata(const std::vector<ChdTrack>& tracks, bool cht2) {
    std::vector<ChdMetadataEntry> entries;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const ChdTrack& t = tracks[i];
        // The unpadded count: 30 sectors give FRAMES:30 although frame_stream stores 32 frames.
        const uint32_t frames = uint32_t(t.sectors.size() / kSectorBytes);
        char text[256];
        if (cht2)
            std::snprintf(text, sizeof(text),
                          "TRACK:%zu TYPE:%s SUBTYPE:NONE FRAMES:%u PREGAP:%u PGTYPE:%s PGSUB:RW POSTGAP:0",
                          i + 1, t.type.c_str(), frames, t.pregap, t.pgtype.c_str());
        else
            std::snprintf(text, sizeof(text), "TRACK:%zu TYPE:%s SUBTYPE:NONE FRAMES:%u", i + 1,
                          t.type.c_str(), frames);
        entries.push_back({cht2, text});
    }
    return entries;
}

// CD frames as a CHD stores them: sector + 96 subcode bytes, audio big-endian,
// each track padded to a whole group of 4 frames.
std::vector<uint8_t> frame_stream(const std::vector<ChdTrack>& tracks) {
    std::vector<uint8_t> frames;
    for (const ChdTrack& t : tracks) {
        const size_t count = t.sectors.size() / kSectorBytes;
        // Rounds up to a multiple of 4: 30 becomes 32, 64 stays 64. The extra frames stay zero.
        const size_t padded = (count + 3) & ~size_t(3);
        const size_t base = frames.size();
        frames.resize(base + padded * kFrameBytes, 0);
        for (size_t s = 0; s < count; ++s) {
            uint8_t* out = &frames[base + s * kFrameBytes];
            std::memcpy(out, &t.sectors[s * kSectorBytes], kSectorBytes);
            if (t.type == "AUDIO")
                for (uint32_t i = 0; i + 1 < kSectorBytes; i += 2) std::swap(out[i], out[i + 1]);
        }
    }
    return frames;
}

}  // namespace

void write_chd(const std::filesystem::path& path, const std::vector<ChdTrack>& tracks,
               const ChdOptions& options) {
    const uint32_t hunk = options.hunk_bytes;
    std::vector<uint8_t> frames = frame_stream(tracks);
    // Rounds up to whole hunks and keeps at least one, so an empty track list still gives one
    // zeroed hunk. 64 frames fill exactly 8 hunks of the default 19584 bytes.
    const uint64_t hunk_count = std::max<uint64_t>(1, (frames.size() + hunk - 1) / hunk);
    frames.resize(size_t(hunk_count * hunk), 0);

    const auto metadata =
        options.metadata.empty() ? derived_metadata(tracks, options.cht2) : options.metadata;
    const size_t map_offset = kHeaderBytes;
    const size_t meta_offset = map_offset + size_t(hunk_count) * 4;
    std::vector<uint8_t> file(meta_offset, 0);
    for (size_t i = 0; i < metadata.size(); ++i) {
        const std::string& text = metadata[i].text;
        const size_t at = file.size();
        const size_t length = text.size() + 1;
        file.resize(at + 16 + length, 0);
        const uint32_t tag = metadata[i].cht2 ? 0x43485432u /* CHT2 */ : 0x43485452u /* CHTR */;
        put_be(file, at, tag, 4);
        file[at + 4] = kMetadataChecksumFlag;
        put_be(file, at + 5, length, 3);
        // The vector already includes this entry, so its end is where the next one starts; 0 ends
        // the chain.
        const uint64_t next = (i + 1 < metadata.size()) ? file.size() : 0;
        put_be(file, at + 8, next, 8);
        std::memcpy(&file[at + 16], text.c_str(), length);
    }
    // Uncompressed v5 maps give each hunk's file offset in units of the hunk size.
    const uint64_t first_block = (file.size() + hunk - 1) / hunk;
    // Pads to the boundary first_block names, because the map cannot express any other start. With
    // 8 default hunks and short metadata, data starts at byte 19584 and the map holds 1 to 8.
    file.resize(size_t(first_block * hunk), 0);
    for (uint64_t h = 0; h < hunk_count; ++h) put_be(file, map_offset + size_t(h) * 4, first_block + h, 4);
    file.insert(file.end(), frames.begin(), frames.end());

    std::memcpy(&file[0], "MComprHD", 8);
    put_be(file, 8, kHeaderBytes, 4);
    put_be(file, 12, 5, 4);
    put_be(file, 32, hunk_count * hunk, 8);  // logical bytes
    put_be(file, 40, map_offset, 8);
    put_be(file, 48, metadata.empty() ? 0 : meta_offset, 8);
    put_be(file, 56, hunk, 4);
    put_be(file, 60, kFrameBytes, 4);  // unit bytes

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // A path that cannot be opened also ends here, since the stream has then already failed and
    // write does nothing.
    if (!out) throw std::runtime_error("cannot write CHD fixture " + path.string());
}

}  // namespace disc_fixtures
