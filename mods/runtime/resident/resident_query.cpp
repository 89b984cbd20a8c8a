/*
 * Answers lookups in a finished pack through bounds-checked indexes, and hashes ranges of guest
 * memory against a known digest. Pointers handed out lead into the pack's own blobs, so nothing is
 * copied except the small derived parameter. The sector lookup depends on two parallel arrays in
 * the pack: sorted start sectors and the file index belonging to each. The range check uses no
 * pack at all.
 */
#include "mods/runtime/resident/resident_query.h"

#include <algorithm>
#include <cstring>

#include "mods/runtime/mod_guest_services.h"
#include "runtime/devices/digest.h"

namespace {

constexpr uint64_t kSectorBytes = 2048;
constexpr uint32_t kReadPiece = 256;

bool has_file(const PSXResidentPack* pack, uint32_t index) {
    return pack && index < pack->files.size();
}

}  // namespace

extern "C" {

uint32_t psx_resident_file_count(const PSXResidentPack* pack) {
    return pack ? static_cast<uint32_t>(pack->files.size()) : 0;
}

const uint8_t* psx_resident_file(const PSXResidentPack* pack, uint32_t index, uint32_t* size, uint32_t* stored_bytes) {
    if (!has_file(pack, index)) return nullptr;
    const PSXResidentPack::FileRec& f = pack->files[index];
    if (size) *size = f.size;
    if (stored_bytes) *stored_bytes = f.stored_bytes;
    return pack->blob_data(f.blob);
}

// 0 is also a possible sector number, so check the index against psx_resident_file_count when the
// difference matters.
uint32_t psx_resident_file_lba(const PSXResidentPack* pack, uint32_t index) {
    return has_file(pack, index) ? pack->files[index].lba : 0;
}

uint32_t psx_resident_file_stock(const PSXResidentPack* pack, uint32_t index) {
    return has_file(pack, index) ? pack->files[index].stock : 0;
}

uint32_t psx_resident_modified_files(const PSXResidentPack* pack) {
    return pack ? pack->modified_files : 0;
}

const uint8_t* psx_resident_find_lba(const PSXResidentPack* pack, uint32_t sector, uint32_t bytes,
                                     uint32_t* file_index) {
    // lba_keys[i] and lba_order[i] describe the same file; a position found in one is used in the
    // other, so unequal lengths are refused.
    if (!pack || pack->lba_order.empty() || pack->lba_keys.size() != pack->lba_order.size()) return nullptr;
    // The first file that starts above the sector; the one before it is the
    // last that starts at or below it.
    const auto above = std::upper_bound(pack->lba_keys.begin(), pack->lba_keys.end(), sector);
    if (above == pack->lba_keys.begin()) return nullptr;
    // With keys 100 and 200, sector 205 gives above == end, position 2 - 1 = 1, and so the file
    // starting at 200. Among files with the same start, the last in the order is chosen.
    const uint32_t index = pack->lba_order[size_t(above - pack->lba_keys.begin()) - 1];
    const PSXResidentPack::FileRec& f = pack->files[index];
    // For sector 205 in a file at 200 this is 5 * 2048 = 10240, so a 2048-byte request needs at
    // least 12288 stored bytes.
    const uint64_t offset = uint64_t(sector - f.lba) * kSectorBytes;
    // The offset is tested first, because the subtraction is unsigned and would wrap for a sector
    // beyond the file.
    if (offset > f.stored_bytes || f.stored_bytes - offset < bytes) return nullptr;
    if (file_index) *file_index = index;
    return pack->blob_data(f.blob) + offset;
}

uint32_t psx_resident_derived_count(const PSXResidentPack* pack) {
    return pack ? static_cast<uint32_t>(pack->derived.size()) : 0;
}

const uint8_t* psx_resident_derived(const PSXResidentPack* pack, uint32_t index, uint32_t* file, uint32_t* kind,
                                    uint8_t* param, uint32_t* size) {
    if (!pack || index >= pack->derived.size()) return nullptr;
    const PSXResidentPack::DerivedRec& d = pack->derived[index];
    if (file) *file = d.file;
    if (kind) *kind = d.kind;
    if (param) std::memcpy(param, d.param, sizeof d.param);
    // The size is kept with the blob, not in the derived record.
    if (size) *size = pack->blobs[d.blob].size;
    return pack->blob_data(d.blob);
}

int psx_resident_guest_ranges_match(const PSXResidentGuestRange* ranges, uint32_t count, const char* sha256) {
    // An empty list is refused rather than compared with the hash of no data.
    if (count == 0 || !ranges || !sha256) return 0;
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    uint8_t piece[kReadPiece];
    for (uint32_t r = 0; r < count; ++r) {
        // A range with end equal to start is accepted and adds nothing to the hash; a reversed one
        // fails the whole check.
        if (ranges[r].end < ranges[r].start) return 0;
        uint32_t address = ranges[r].start;
        while (address < ranges[r].end) {
            // Comparing the remaining length, not address + 256, avoids wrapping near the top of
            // the address space. A 600-byte range is hashed in pieces of 256, 256 and 88.
            const uint32_t n = ranges[r].end - address < kReadPiece ? ranges[r].end - address : kReadPiece;
            for (uint32_t i = 0; i < n; ++i) piece[i] = psx_mod_read_byte(address + i);
            psx_sha256_update(&ctx, piece, n);
            address += n;
        }
    }
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    static const char kHex[] = "0123456789abcdef";
    char text[65];
    for (int i = 0; i < 32; ++i) {
        // High half first: byte 0xa7 becomes "a7". The digits are lowercase, so an uppercase
        // digest never matches.
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 15];
    }
    text[64] = '\0';
    return std::strcmp(text, sha256) == 0 ? 1 : 0;
}

}  // extern "C"
