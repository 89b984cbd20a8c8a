// The subset of the ZIP format package archives use, read from memory:
// the end record, the central directory and each entry's payload. Every
// offset and size from the archive is checked against its length before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QuelvaronV4 {

// Archives, and the sum of their entries' declared sizes, stay below this.
constexpr uint64_t kZipMaxExpandedBytes = 268435456;
constexpr uint32_t kZipMaxEntries = 4096;

struct ZipEntry {
    std::string name;  // every "\" turned into "/"
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_offset = 0;
    bool directory = false;  // the name ends with "/"
};

// An entry's bytes: a view into the archive for a stored entry, the decoded
// buffer for a deflated one.
struct ZipEntryData {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    std::vector<uint8_t> inflated;
};

// The central directory in archive order, with every name judged safe and
// the declared sizes bounded; then the index of the root manifest.toml.
// Messages: "not a ZIP archive", "ZIP end record is missing", "ZIP central
// directory is invalid", "archive root does not contain manifest.toml",
// "ZIP entry record is invalid", "encrypted ZIP entries are not
// supported", "ZIP compression method is not supported", "ZIP entry name
// is truncated", "unsafe ZIP path: <name>", "expanded archive exceeds the
// size limit".
bool zip_read_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries,
                        size_t& manifest, std::string* error);
// One file entry's data, checked against its CRC-32. Messages: "ZIP local
// entry is invalid", "ZIP entry payload is invalid", "stored ZIP entry has
// inconsistent size", "cannot inflate ZIP entry: <name>", "ZIP entry
// checksum failed: <name>".
bool zip_entry_data(const std::vector<uint8_t>& archive, const ZipEntry& entry, ZipEntryData& data,
                    std::string* error);

}  // namespace QuelvaronV4
