/*
 * Turns raw ISO9660 sectors into file entries and copies file contents out by path.
 * ParseVolumeDescriptor has to succeed first: it packs the root directory's place and size into
 * root_directory_, which ListFiles unpacks. A lookup then runs from FindFile through ListFiles and
 * ListFilesByLBA to iso_walk_directory, and ReadFile copies the extent that FindFile found.
 * Directory sizes come from the disc, so they are bounded before they drive an allocation.
 * Directories are read afresh on each lookup.
 */
#include "runtime/devices/disc/iso9660.h"

#include <cstring>

#include "runtime/devices/disc/disc_image.h"

namespace PS1 {
namespace {

constexpr size_t kPvdVolumeIdOffset = 40;
constexpr size_t kPvdVolumeIdBytes = 32;
constexpr size_t kPvdRootExtentOffset = 158;
constexpr size_t kPvdRootSizeOffset = 166;
constexpr size_t kRecordExtentOffset = 2;
constexpr size_t kRecordSizeOffset = 10;
constexpr size_t kRecordFlagsOffset = 25;
constexpr size_t kRecordNameLengthOffset = 32;
constexpr size_t kRecordNameOffset = 33;
constexpr uint8_t kFlagDirectory = 0x02;

// ISO9660 stores these fields in both byte orders, little-endian copy first, so the offsets above
// point straight at it.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

std::string upper_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// The identifier must lie inside the record: the length byte comes from the disc.
bool parse_record(const uint8_t* rec, size_t record_length, ISOFileEntry* entry) {
    entry->lba = le32(rec + kRecordExtentOffset);
    entry->size = le32(rec + kRecordSizeOffset);
    entry->directory = (rec[kRecordFlagsOffset] & kFlagDirectory) != 0;
    const size_t n = rec[kRecordNameLengthOffset];
    if (n == 0 || kRecordNameOffset + n > record_length) return false;
    const uint8_t* id = rec + kRecordNameOffset;
    if (n == 1 && id[0] == 0) {
        entry->name = ".";
    } else if (n == 1 && id[0] == 1) {
        entry->name = "..";
    } else {
        size_t len = 0;
        while (len < n && id[len] != ';') ++len;
        entry->name.assign(reinterpret_cast<const char*>(id), len);
    }
    return true;
}

// The pointer aims into `entries` and lasts no longer than that vector, so FindFile copies the
// entry out. ASCII case is ignored and the first match wins.
const ISOFileEntry* find_named(const std::vector<ISOFileEntry>& entries, const std::string& name) {
    const std::string wanted = upper_ascii(name);
    for (const ISOFileEntry& e : entries)
        if (e.name.size() == wanted.size() && upper_ascii(e.name) == wanted) return &e;
    return nullptr;
}

}  // namespace

bool iso_is_primary_volume_descriptor(const uint8_t* sector) {
    return sector[0] == 1 && std::memcmp(sector + 1, "CD001", 5) == 0;
}

std::vector<ISOFileEntry> iso_walk_directory(const uint8_t* buffer, size_t buffer_bytes, uint32_t size) {
    std::vector<ISOFileEntry> entries;
    size_t d = 0;
    while (d < size && d < buffer_bytes) {
        const size_t length = buffer[d];
        if (length == 0) {
            // Records never straddle sectors; a zero byte pads to the next sector start.
            if (d % kCookedSectorBytes == 0) break;
            // With 2048-byte sectors, offset 2000 moves to (0 + 1) x 2048 = 2048. A sector that
            // opens with a zero byte then ends the walk.
            d = (d / kCookedSectorBytes + 1) * kCookedSectorBytes;
            if (d >= size || d >= buffer_bytes || buffer[d] == 0) break;
            continue;
        }
        if (d + length > buffer_bytes) break;
        const uint8_t* rec = buffer + d;
        // Advance before parsing, so that a record refused by parse_record is skipped and the walk
        // goes on.
        d += length;
        ISOFileEntry entry;
        // 33 bytes cover the fixed fields, so parse_record can read the name length at offset 32.
        if (length >= kRecordNameOffset && parse_record(rec, length, &entry) && entry.name != "." &&
            entry.name != "..")
            entries.push_back(std::move(entry));
    }
    return entries;
}

bool ISOReader::ParseVolumeDescriptor() {
    uint8_t sector[kCookedSectorBytes];
    if (!ReadSector(kPrimaryVolumeDescriptorLba, sector) || !iso_is_primary_volume_descriptor(sector))
        return false;
    std::string id;
    // Spaces and zeros are dropped wherever they stand: "MY DISC" becomes "MYDISC".
    for (size_t i = 0; i < kPvdVolumeIdBytes; ++i) {
        const uint8_t c = sector[kPvdVolumeIdOffset + i];
        if (c != ' ' && c != 0) id.push_back(char(c));
    }
    volume_id_ = id;
    // Size in the high half, first sector in the low half: 2048 bytes at sector 22 become
    // 0x0000080000000016.
    root_directory_ =
        (uint64_t(le32(sector + kPvdRootSizeOffset)) << 32) | le32(sector + kPvdRootExtentOffset);
    return true;
}

uint32_t ISOReader::Read733(const uint8_t* field) {
    return field ? le32(field) : 0;
}

// `record` must have as many readable bytes as its first byte says. Unlike the walk, this also
// accepts "." and "..".
bool ISOReader::ParseDirectoryRecord(const uint8_t* record, ISOFileEntry* entry) {
    if (!record || !entry || record[0] < kRecordNameOffset) return false;
    return parse_record(record, record[0], entry);
}

// A size of 2049 takes two sectors. One unreadable sector empties the whole result, so a caller
// never gets a partial listing.
std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
    if (!open_ || lba == 0 || size == 0) return {};
    // The extent size is read from the disc: bound it before allocating.
    const uint64_t sectors = (uint64_t(size) + kCookedSectorBytes - 1) / kCookedSectorBytes;
    if (size > kMaxDirectoryExtentBytes || sectors > GetSectorCount() ||
        uint64_t(lba) + sectors > 0xFFFFFFFFull)
        return {};
    std::vector<uint8_t> buffer(size_t(sectors) * kCookedSectorBytes, 0);
    for (uint64_t k = 0; k < sectors; ++k)
        if (!ReadSector(uint32_t(lba + k), buffer.data() + k * kCookedSectorBytes)) return {};
    return iso_walk_directory(buffer.data(), buffer.size(), size);
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& directory) {
    if (!open_) return {};
    const uint32_t root_lba = uint32_t(root_directory_);
    const uint32_t root_size = uint32_t(root_directory_ >> 32);
    std::vector<ISOFileEntry> root = ListFilesByLBA(root_lba, root_size);
    if (directory.empty()) return root;
    const std::string wanted = upper_ascii(directory);
    // The directory must lie directly in the root. One recorded with size 0 is read as a single
    // sector.
    for (const ISOFileEntry& e : root)
        if (e.directory && e.name.size() == wanted.size() && upper_ascii(e.name) == wanted)
            return ListFilesByLBA(e.lba, e.size ? e.size : kCookedSectorBytes);
    return {};
}

bool ISOReader::FindFile(const std::string& path, ISOFileEntry* entry) {
    if (!open_ || !entry) return false;
    // Splits at the first '/', or at the first '\' when there is no '/'. A leading separator gives
    // an empty directory, hence the root. Entry names are kept without their version, so `path`
    // must leave out a ";1".
    size_t p = path.find('/');
    if (p == std::string::npos) p = path.find('\\');
    std::vector<ISOFileEntry> listing;
    std::string name = path;
    if (p == std::string::npos) {
        listing = ListFiles("");
    } else {
        listing = ListFiles(path.substr(0, p));
        name = path.substr(p + 1);
    }
    const ISOFileEntry* found = find_named(listing, name);
    if (!found) return false;
    *entry = *found;
    return true;
}

// Returns the bytes copied: fewer than the file holds when `maximum` is smaller or a sector fails,
// 0 when the file is not found. For n = 3000 the loop copies 2048 and then 952 bytes.
uint64_t ISOReader::ReadFile(const std::string& path, uint8_t* buffer, uint64_t maximum) {
    ISOFileEntry entry;
    if (!buffer || !FindFile(path, &entry)) return 0;
    const uint64_t n = std::min<uint64_t>(maximum, entry.size);
    uint64_t copied = 0;
    uint8_t sector[kCookedSectorBytes];
    for (uint64_t k = 0; copied < n && open_; ++k) {
        const uint64_t lba = uint64_t(entry.lba) + k;
        if (lba > 0xFFFFFFFFull || !ReadSector(uint32_t(lba), sector)) break;
        const uint64_t take = std::min<uint64_t>(kCookedSectorBytes, n - copied);
        std::memcpy(buffer + copied, sector, size_t(take));
        copied += take;
    }
    return copied;
}

uint64_t ISOReader::GetFileSize(const std::string& path) {
    ISOFileEntry entry;
    return FindFile(path, &entry) ? entry.size : 0;
}

}  // namespace PS1
