// Donor media: a file the user supplies for a verified resource (another
// game's disc, a cartridge image), read whole, brought into one canonical
// byte form per format, checked against its declared size and SHA-256 and
// shared read-only. Everything here is outside input: sizes and digests are
// checked before any file is opened, nothing throws, images are closed on
// every path.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace QuelvaronV4 {

using ModMediaBytes = std::shared_ptr<const std::vector<uint8_t>>;

// Formats "file", "n64-rom" (big-endian), "psx-disc" (2,048 user bytes a
// sector of the data track) and "psx-mode2" (bytes 16..2351 of every raw
// sector of the data track). `out` is empty unless the result is true;
// `error` (may be null) receives the reason on failure.
bool load_mod_media(const std::filesystem::path& path, const std::string& format, uint64_t size,
                    const std::string& sha256, ModMediaBytes& out, std::string* error);

// Files of a canonical "psx-mode2" buffer by ISO 9660 path ("/" or "\",
// any case); Form 2 (media) sectors are refused. Does not own the bytes.
struct ModMode2Disc {
    const uint8_t* data = nullptr;
    uint64_t size = 0;

    bool find(const std::string& path, uint32_t& lba, uint32_t& length) const;
    bool read(const std::string& path, std::vector<uint8_t>& bytes) const;
};

namespace mod_media_detail {

constexpr uint32_t kRawSector = 2352;
constexpr uint32_t kUserSector = 2048;
constexpr uint32_t kMode2Body = 2336;
constexpr uint32_t kFirstSectors = 17;  // the system area and the volume descriptor

// The sector source a disc donor is read through: PS1::ISOReader in the
// product, a fake in the tests. Reader needs ReadRawSector, ReadSector,
// GetSectorCount, TrackCount, TrackStartLBA, TrackPregapLBA, TrackIsAudio.
template <typename Reader>
uint32_t data_track_sectors(const Reader& reader) {
    return reader.TrackCount() >= 2 ? reader.TrackPregapLBA(2) : reader.GetSectorCount();
}

template <typename Reader>
bool data_track_displaced(const Reader& reader) {
    return reader.TrackIsAudio(1) || reader.TrackStartLBA(1) != 0;
}

// The 2,048 user bytes of a sector: a raw Mode 1 or Mode 2 sector, or the
// image's own cooked sector.
template <typename Reader>
bool read_disc_sector(Reader& reader, uint32_t lba, uint8_t* out, std::string& error) {
    uint8_t raw[kRawSector] = {};
    if (reader.ReadRawSector(lba, raw)) {
        if (raw[15] == 1) return std::memcpy(out, raw + 16, kUserSector), true;
        if (raw[15] == 2) return std::memcpy(out, raw + 24, kUserSector), true;
        error = "donor volume contains a non-data sector";
        return false;
    }
    if (reader.ReadSector(lba, out)) return true;
    error = "cannot read donor volume sector";
    return false;
}

bool primary_volume(const uint8_t* descriptor);
uint32_t volume_space_le(const uint8_t* descriptor);
uint32_t volume_space_be(const uint8_t* descriptor);
bool block_size_2048(const uint8_t* descriptor);

template <typename Reader>
bool load_psx_disc(Reader& reader, uint64_t size, std::vector<uint8_t>& bytes, std::string& error) {
    uint8_t descriptor[kUserSector];
    if (!read_disc_sector(reader, 16, descriptor, error)) return false;
    if (!primary_volume(descriptor) || !block_size_2048(descriptor)) {
        error = "donor disc is not a 2048-byte ISO9660 volume";
        return false;
    }
    const uint32_t sectors = data_track_sectors(reader);
    const uint32_t space = volume_space_le(descriptor);
    if (data_track_displaced(reader) || space != volume_space_be(descriptor) || space < sectors ||
        sectors < kFirstSectors || size != uint64_t(sectors) * kUserSector) {
        error = "donor data-track size does not match";
        return false;
    }
    bytes.resize(size);
    for (uint32_t lba = 0; lba < sectors; ++lba)
        if (!read_disc_sector(reader, lba, bytes.data() + uint64_t(lba) * kUserSector, error)) return false;
    return true;
}

template <typename Reader>
bool load_psx_mode2(Reader& reader, uint64_t size, std::vector<uint8_t>& bytes, std::string& error) {
    const uint32_t sectors = data_track_sectors(reader);
    if (data_track_displaced(reader) || sectors < kFirstSectors || size != uint64_t(sectors) * kMode2Body) {
        error = "Mode-2 donor data-track size does not match";
        return false;
    }
    bytes.resize(size);
    uint8_t raw[kRawSector];
    for (uint32_t lba = 0; lba < sectors; ++lba) {
        if (!reader.ReadRawSector(lba, raw) || raw[15] != 2 || std::memcmp(raw + 16, raw + 20, 4) != 0) {
            error = "donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media";
            return false;
        }
        std::memcpy(bytes.data() + uint64_t(lba) * kMode2Body, raw + 16, kMode2Body);
    }
    const uint8_t* descriptor = bytes.data() + 16 * kMode2Body + 8;
    const uint32_t space = volume_space_le(descriptor);
    if (!primary_volume(descriptor) || space != volume_space_be(descriptor) || space < sectors ||
        !block_size_2048(descriptor)) {
        error = "Mode-2 donor has an invalid ISO9660 volume";
        return false;
    }
    return true;
}

}  // namespace mod_media_detail

}  // namespace QuelvaronV4
