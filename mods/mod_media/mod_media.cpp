/*
 * Reads donor media into memory in one canonical form and looks up files inside a Mode 2 disc held
 * that way. load_mod_media checks the declared size and digest text, picks a disc or file loader
 * by format, and publishes the buffer only when its digest matches. The digest covers the
 * canonical bytes, not the stored ones, so the same cartridge image passes in any of the three
 * accepted byte orders. ModMode2Disc walks the ISO 9660 directories of such a buffer and checks
 * every extent against the image before reading it.
 */
#include "mods/mod_media/mod_media.h"

#include <new>
#include <system_error>
#include <unistd.h>

#include "mods/mod_packages/plan/mod_plan_text.h"
#include "runtime/devices/disc/disc_image.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

namespace mod_media_detail {

// Tests the descriptor type 1, the identifier "CD001" and the version 1, in that order. The caller
// passes the user data of sector 16, not the raw sector.
bool primary_volume(const uint8_t* d) {
    return d[0] == 1 && std::memcmp(d + 1, "CD001", 5) == 0 && d[6] == 1;
}

// ISO 9660 stores this count twice, little-endian at byte 80 and big-endian at byte 84. The
// loaders read both and refuse a volume where they differ.
uint32_t volume_space_le(const uint8_t* d) {
    return uint32_t(d[80]) | uint32_t(d[81]) << 8 | uint32_t(d[82]) << 16 | uint32_t(d[83]) << 24;
}

uint32_t volume_space_be(const uint8_t* d) {
    return uint32_t(d[84]) << 24 | uint32_t(d[85]) << 16 | uint32_t(d[86]) << 8 | uint32_t(d[87]);
}

// 2048 is 0x0800, stored as 00 08 and then as 08 00, so this checks both byte orders at once.
bool block_size_2048(const uint8_t* d) {
    return d[128] == 0x00 && d[129] == 0x08 && d[130] == 0x08 && d[131] == 0x00;
}

}  // namespace mod_media_detail

namespace {

using namespace mod_media_detail;

// 512 MiB, the limit for every format except "psx-mode2".
constexpr uint64_t kMaxDonorBytes = 536870912;
constexpr uint64_t kMaxMode2Bytes = 1051200000;  // 450,000 sectors: 100 minutes
constexpr uint64_t kMinRomBytes = 64;
constexpr uint64_t kMaxRomBytes = 67108864;
// 16 MiB, the cap on a directory that is walked and on a file that read returns. find still
// reports the place of a longer file.
constexpr uint64_t kMaxListedBytes = 16777216;

bool fail(std::string& error, const char* message) {
    error = message;
    return false;
}

// Upper-case digits are refused because the digest is later compared as plain text.
bool lower_hex_digest(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool load_disc(const fs::path& path, bool mode2, uint64_t size, std::vector<uint8_t>& bytes, std::string& error) {
    PS1::ISOReader reader;  // closes the image whatever happens below
    if (!reader.Open(path.string()))
        return fail(error, mode2 ? "cannot open Mode-2 donor disc" : "cannot open donor disc");
    // Both loaders compare `size` with the length of the data track before they resize `bytes`, so
    // a wrong size never causes a large allocation.
    return mode2 ? load_psx_mode2(reader, size, bytes, error) : load_psx_disc(reader, size, bytes, error);
}

// Every 16-bit unit swapped (37 80 40 12) or every 32-bit unit reversed
// (40 12 37 80) into big-endian order.
bool normalise_rom(std::vector<uint8_t>& bytes, std::string& error) {
    // Reads four bytes and swaps whole groups without checking bounds. That relies on load_file
    // having required at least 64 bytes and a multiple of 4.
    const uint8_t* b = bytes.data();
    if (b[0] == 0x80 && b[1] == 0x37 && b[2] == 0x12 && b[3] == 0x40) return true;
    if (b[0] == 0x37 && b[1] == 0x80 && b[2] == 0x40 && b[3] == 0x12) {
        for (size_t i = 0; i < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
        return true;
    }
    if (b[0] == 0x40 && b[1] == 0x12 && b[2] == 0x37 && b[3] == 0x80) {
        for (size_t i = 0; i < bytes.size(); i += 4) {
            std::swap(bytes[i], bytes[i + 3]);
            std::swap(bytes[i + 1], bytes[i + 2]);
        }
        return true;
    }
    return fail(error, "unrecognized N64 ROM byte order");
}

bool load_file(const fs::path& path, bool rom, uint64_t size, std::vector<uint8_t>& bytes, std::string& error) {
    std::error_code ec;
    const uintmax_t stored = fs::file_size(path, ec);
    if (ec) return fail(error, ec.message().c_str());
    if (stored != size) return fail(error, "donor file size does not match");
    if (rom && (size < kMinRomBytes || size > kMaxRomBytes || size % 4 != 0))
        return fail(error, "invalid N64 ROM size");
    uint64_t opened = 0;
    const int fd = plat_open_regular_file(path.string(), &opened, nullptr);
    if (fd < 0) return fail(error, "cannot read complete donor file");
    bytes.resize(size);
    // The size obtained while opening is compared again, since the file may have been replaced
    // after file_size measured it.
    const bool read = opened == size && plat_read_exact(fd, 0, bytes.data(), bytes.size());
    ::close(fd);
    if (!read) return fail(error, "cannot read complete donor file");
    return !rom || normalise_rom(bytes, error);
}

bool load_canonical(const fs::path& path, const std::string& format, uint64_t size, std::vector<uint8_t>& bytes,
                    std::string& error) {
    if (format == "psx-mode2") return load_disc(path, true, size, bytes, error);
    if (format == "psx-disc") return load_disc(path, false, size, bytes, error);
    if (format == "file" || format == "n64-rom") return load_file(path, format == "n64-rom", size, bytes, error);
    return fail(error, "unsupported donor media format");
}

std::string hex_digest(const std::vector<uint8_t>& bytes) {
    return fingerprint_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

bool load_mod_media(const fs::path& path, const std::string& format, uint64_t size, const std::string& sha256,
                    ModMediaBytes& out, std::string* error) {
    out.reset();
    if (error) error->clear();
    // Reasons are gathered in a local string, so the loaders can write one even when the caller
    // passed no `error`.
    std::string message;
    const uint64_t limit = format == "psx-mode2" ? kMaxMode2Bytes : kMaxDonorBytes;
    if (size < 1 || size > limit || !lower_hex_digest(sha256)) {
        message = "invalid donor size or SHA-256";
    } else {
        try {
            auto bytes = std::make_shared<std::vector<uint8_t>>();
            if (load_canonical(path, format, size, *bytes, message)) {
                if (hex_digest(*bytes) != sha256) {
                    message = "donor SHA-256 does not match";
                } else {
                    // The buffer is shared without a copy and can only be read through `out` from
                    // here on.
                    out = std::move(bytes);
                    return true;
                }
            }
        } catch (const std::bad_alloc&) {
            // bad_alloc derives from std::exception, so its handler has to come first to be
            // reached.
            message = "not enough memory for the donor";
        } catch (const std::exception& e) {
            message = e.what();
        }
    }
    if (error) *error = message;
    return false;
}

namespace {

struct DiscEntry {
    uint32_t lba = 0;
    uint32_t length = 0;
    bool directory = false;
};

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// A stored sector starts at byte 16 of the raw one, so byte 2 is the submode of the subheader, and
// its bit 0x20 marks Form 2.
bool form2(const uint8_t* stored_sector) { return (stored_sector[2] & 0x20) != 0; }

// Rounds up: 2048 bytes take 1 sector, 2049 take 2 and 0 take none. In 64 bits the addition cannot
// wrap.
uint64_t sectors_for(uint64_t length) { return (length + kUserSector - 1) / kUserSector; }

// The subtraction runs only once `lba` is known not to exceed `sectors`, so it cannot wrap. An
// entry at 100 with 4097 bytes needs 3 sectors, so the image must have at least 103.
bool inside_image(const DiscEntry& entry, uint64_t sectors) {
    return entry.lba <= sectors && sectors - entry.lba >= sectors_for(entry.length);
}

// -1: the walk fails; 0: not in this directory; 1: found into `entry`.
int find_in_directory(const uint8_t* data, uint64_t sectors, DiscEntry& entry, const std::string& name) {
    if (entry.length < 1 || entry.length > kMaxListedBytes || !inside_image(entry, sectors)) return -1;
    uint64_t remaining = entry.length;
    for (uint64_t s = 0; s < sectors_for(entry.length); ++s, remaining -= std::min<uint64_t>(remaining, kUserSector)) {
        const uint8_t* sector = data + (entry.lba + s) * kMode2Body;
        if (form2(sector)) return -1;
        const uint8_t* user = sector + 8;
        const uint64_t limit = std::min<uint64_t>(remaining, kUserSector);
        for (uint64_t at = 0; at < limit;) {
            const uint8_t* record = user + at;
            const uint32_t length = record[0];
            // Directory records do not cross sectors. A zero length means the rest of this sector
            // is padding, and the walk goes on with the next one.
            if (length == 0) break;
            // The record must hold a name of at least one byte, end inside the data left in this
            // sector, and be long enough for the name length it gives: a 12-byte name needs 45
            // bytes. The bound is tested before record[32] is read.
            if (length <= 33 || length > limit - at || length < 33u + record[32]) return -1;
            std::string stored(reinterpret_cast<const char*>(record + 33), record[32]);
            // Drops the version suffix, so "MOVIE.STR;1" is compared as "MOVIE.STR".
            stored = upper(stored.substr(0, stored.find(';')));
            if (stored == name) {
                if (le32(record + 2) != be32(record + 6) || le32(record + 10) != be32(record + 14)) return -1;
                // Overwrites the directory being walked with the entry found, which the next path
                // component then starts from.
                entry = {le32(record + 2), le32(record + 10), (record[25] & 2) != 0};
                return 1;
            }
            at += length;
        }
    }
    return 0;
}

}  // namespace

bool ModMode2Disc::find(const std::string& path, uint32_t& lba, uint32_t& length) const {
    lba = 0;
    length = 0;
    if (!data || size % kMode2Body != 0 || size < uint64_t(kFirstSectors) * kMode2Body || path.empty()) return false;
    const uint8_t* descriptor = data + 16 * kMode2Body + 8;
    if (!primary_volume(descriptor)) return false;
    const uint64_t sectors = size / kMode2Body;
    // The root directory record sits at byte 156 of the descriptor, so its extent is at 158 and
    // its length at 166.
    DiscEntry entry{le32(descriptor + 158), le32(descriptor + 166), true};
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(start, end - start);
        start = end + 1;
        // Leading, doubled and trailing separators give empty components and are skipped, so
        // "/DATA//A.BIN" finds the same file as "DATA/A.BIN".
        if (component.empty()) continue;
        // Dot components are refused rather than resolved, and a file in the middle of a path ends
        // the search.
        if (component == "." || component == ".." || !entry.directory) return false;
        if (find_in_directory(data, sectors, entry, upper(component)) != 1) return false;
    }
    // A path made only of separators still stands at the root directory here and fails, as does an
    // empty file.
    if (entry.directory || entry.length == 0 || !inside_image(entry, sectors)) return false;
    lba = entry.lba;
    length = entry.length;
    return true;
}

bool ModMode2Disc::read(const std::string& path, std::vector<uint8_t>& bytes) const {
    bytes.clear();
    uint32_t lba = 0;
    uint32_t length = 0;
    if (!find(path, lba, length) || length > kMaxListedBytes) return false;
    std::vector<uint8_t> content;
    content.reserve(length);
    for (uint64_t piece = 0; piece < sectors_for(length); ++piece) {
        const uint8_t* sector = data + (lba + piece) * kMode2Body;
        if (form2(sector)) return false;
        // Only the last piece is short: 5000 bytes are copied as 2048, 2048 and 904.
        const uint64_t count = std::min<uint64_t>(kUserSector, length - piece * kUserSector);
        content.insert(content.end(), sector + 8, sector + 8 + count);
    }
    // Assigned only once every sector has been copied, so a failure halfway leaves `bytes` empty.
    bytes = std::move(content);
    return true;
}

}  // namespace QuelvaronV4
