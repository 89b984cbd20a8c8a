// A downloaded mod package archive, everything the installer does in
// memory: the end record, the central directory with its name and size
// checks, each entry's local header and payload, and the DEFLATE decoder
// with the CRC-32 check behind it. The same bytes, past a 4-byte expected
// length, also go to the decoder as a bare stream.
#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_packages/install/mod_inflate.h"
#include "mods/mod_packages/install/mod_zip.h"

namespace {

// Entries declare up to the archive's whole 256 MiB; a run only decodes
// the smaller ones so that each input stays quick.
constexpr uint32_t kLargestDecodedEntry = 16u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> archive(data, data + size);
    std::vector<QuelvaronV4::ZipEntry> entries;
    size_t manifest = 0;
    std::string error;
    if (QuelvaronV4::zip_read_directory(archive, entries, manifest, &error)) {
        for (const QuelvaronV4::ZipEntry& entry : entries) {
            if (entry.directory || entry.uncompressed_size > kLargestDecodedEntry) continue;
            QuelvaronV4::ZipEntryData bytes;
            (void)QuelvaronV4::zip_entry_data(archive, entry, bytes, &error);
        }
    }
    if (size >= 4) {
        const uint32_t expected = (uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16) % (1u << 20);
        std::vector<uint8_t> out;
        (void)QuelvaronV4::inflate_deflate(data + 4, size - 4, expected, out);
    }
    return 0;
}
