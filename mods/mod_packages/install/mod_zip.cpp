/*
 * Reads a ZIP archive held in memory in two steps. zip_read_directory finds the end record near
 * the tail, walks the central directory it points to and fills the entry list; zip_entry_data then
 * takes one of those entries, finds its payload through the local header and either points at it
 * or inflates it. The second step relies on the first having admitted just the two known methods.
 * Sizes and checksum come from the directory record, not from the local header.
 */
#include "mods/mod_packages/install/mod_zip.h"

#include "mods/mod_packages/install/mod_inflate.h"
#include "mods/mod_packages/mod_files.h"
#include "runtime/devices/checksum.h"

namespace QuelvaronV4 {

namespace {

// The file holds these signatures little-endian, so 0x06054B50 is matched by the bytes 50 4B 05
// 06.
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kEntrySignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr size_t kEndRecordBytes = 22;
constexpr size_t kEntryRecordBytes = 46;
constexpr size_t kLocalHeaderBytes = 30;
constexpr size_t kLongestComment = 65535;
constexpr uint16_t kFlagEncrypted = 1u << 0;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;

uint16_t read16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// The bytes are widened before shifting, since a top byte of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// The end record: at its fixed place for an archive without a comment, else
// the last signature within reach of the longest comment.
bool find_end_record(const std::vector<uint8_t>& archive, size_t& position) {
    // Needs at least 22 bytes, which zip_read_directory checks first; with fewer the subtraction
    // would wrap. For 100000 bytes, last is 99978 and lowest is 34443, so up to 65536 positions
    // are tried.
    const size_t last = archive.size() - kEndRecordBytes;
    const size_t lowest = archive.size() > kEndRecordBytes + kLongestComment
                              ? archive.size() - kEndRecordBytes - kLongestComment
                              : 0;
    // The body sees last down to lowest inclusive, also when lowest is 0, where an "at >= lowest"
    // test on an unsigned index could not fail.
    for (size_t at = last + 1; at-- > lowest;) {
        if (read32(&archive[at]) == kEndSignature) {
            position = at;
            return true;
        }
    }
    return false;
}

bool has_control_byte(const std::string& name) {
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

bool read_entry(const std::vector<uint8_t>& archive, size_t& position, ZipEntry& entry, std::string* error) {
    // position is at most archive.size() here, so the subtraction cannot wrap: the start is
    // checked against the directory range, and later steps add just what this function has
    // measured.
    if (archive.size() - position < kEntryRecordBytes || read32(&archive[position]) != kEntrySignature)
        return fail(error, "ZIP entry record is invalid");
    const uint8_t* record = &archive[position];
    if (read16(record + 8) & kFlagEncrypted) return fail(error, "encrypted ZIP entries are not supported");
    entry.method = read16(record + 10);
    if (entry.method != kMethodStored && entry.method != kMethodDeflate)
        return fail(error, "ZIP compression method is not supported");
    entry.crc32 = read32(record + 16);
    entry.compressed_size = read32(record + 20);
    entry.uncompressed_size = read32(record + 24);
    const size_t name_length = read16(record + 28);
    const size_t tail = name_length + read16(record + 30) + read16(record + 32);
    entry.local_offset = read32(record + 42);
    if (archive.size() - position - kEntryRecordBytes < tail) return fail(error, "ZIP entry name is truncated");
    entry.name = mod_relative_name(std::string(reinterpret_cast<const char*>(record + kEntryRecordBytes), name_length));
    entry.directory = !entry.name.empty() && entry.name.back() == '/';
    // safe_archive_name refuses a trailing separator, so a folder entry is judged without its
    // slash: "textures/" as "textures". A second slash, as in "a//", is still refused.
    const std::string tested = entry.directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
    // A control byte (NUL above all) would name a different file on disk
    // than the one judged here.
    if (!safe_archive_name(tested) || has_control_byte(entry.name))
        return fail(error, "unsafe ZIP path: " + entry.name);
    position += kEntryRecordBytes + tail;
    return true;
}

}  // namespace

bool zip_read_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries, size_t& manifest,
                        std::string* error) {
    entries.clear();
    if (archive.size() < kEndRecordBytes) return fail(error, "not a ZIP archive");
    size_t end = 0;
    if (!find_end_record(archive, end)) return fail(error, "ZIP end record is missing");
    const uint32_t total = read16(&archive[end + 10]);
    const uint64_t directory_size = read32(&archive[end + 12]);
    const uint64_t directory_offset = read32(&archive[end + 16]);
    if (total > kZipMaxEntries || directory_offset + directory_size > archive.size())
        return fail(error, "ZIP central directory is invalid");
    if (total == 0) return fail(error, "archive root does not contain manifest.toml");
    entries.reserve(total);
    size_t position = size_t(directory_offset);
    uint64_t expanded = 0;
    for (uint32_t i = 0; i < total; ++i) {
        ZipEntry entry;
        if (!read_entry(archive, position, entry, error)) {
            entries.clear();
            return false;
        }
        expanded += entry.uncompressed_size;
        if (expanded > kZipMaxExpandedBytes) {
            entries.clear();
            return fail(error, "expanded archive exceeds the size limit");
        }
        entries.push_back(std::move(entry));
    }
    // The match is on exact text, so "mod/manifest.toml" does not count, and the first match in
    // archive order wins.
    for (manifest = 0; manifest < entries.size(); ++manifest)
        if (entries[manifest].name == "manifest.toml" && !entries[manifest].directory) return true;
    entries.clear();
    return fail(error, "archive root does not contain manifest.toml");
}

bool zip_entry_data(const std::vector<uint8_t>& archive, const ZipEntry& entry, ZipEntryData& data,
                    std::string* error) {
    data = ZipEntryData();
    const uint64_t local = entry.local_offset;
    if (local + kLocalHeaderBytes > archive.size() || read32(&archive[size_t(local)]) != kLocalSignature)
        return fail(error, "ZIP local entry is invalid");
    const uint8_t* header = &archive[size_t(local)];
    // The name and extra lengths of the local header can differ from those in the directory, so
    // the payload's start is worked out from this header.
    const uint64_t payload = local + kLocalHeaderBytes + read16(header + 26) + read16(header + 28);
    if (payload + entry.compressed_size > archive.size()) return fail(error, "ZIP entry payload is invalid");
    const uint8_t* bytes = archive.data() + payload;
    if (entry.method == 0) {
        if (entry.compressed_size != entry.uncompressed_size)
            return fail(error, "stored ZIP entry has inconsistent size");
        data.bytes = bytes;
        data.size = entry.uncompressed_size;
    } else {
        if (!inflate_deflate(bytes, entry.compressed_size, entry.uncompressed_size, data.inflated))
            return fail(error, "cannot inflate ZIP entry: " + entry.name);
        // bytes now points into data's own buffer, so a copy of data would still point at this
        // one. A stored entry instead needs the archive to stay alive.
        data.bytes = data.inflated.data();
        data.size = data.inflated.size();
    }
    if (crc32_compute(data.bytes, data.size) != entry.crc32)
        return fail(error, "ZIP entry checksum failed: " + entry.name);
    return true;
}

}  // namespace QuelvaronV4
