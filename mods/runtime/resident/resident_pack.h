// Resident disc packs in memory: the 2048-byte sectors of a set of disc
// files and the blobs title code derives from them, stored once per
// distinct content (by SHA-256), with an index by sector address. Built
// packs keep each blob in its own buffer; packs loaded from a pack file
// keep one contiguous payload. A pack never changes once prepared.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <map>
#include <string>
#include <vector>

using ResidentDigest = std::array<uint8_t, 32>;

struct PSXResidentPack {
    struct FileRec {
        uint32_t lba;           // first sector on the effective disc
        uint32_t size;          // file length in bytes
        uint32_t stored_bytes;  // every sector of the file: a multiple of 2048
        uint32_t stock;         // 1 when it matched the original disc's digest
        uint32_t blob;
    };
    struct DerivedRec {
        uint32_t file;
        uint32_t kind;
        uint8_t param[16];
        uint32_t blob;
    };
    struct Blob {
        uint64_t offset;  // in the payload, a multiple of 16
        uint32_t size;
        ResidentDigest digest;
    };

    std::vector<uint8_t> payload;                   // loaded packs
    std::vector<std::vector<uint8_t>> blob_buffers;  // built packs, one per blob
    uint64_t total_bytes = 0;                       // built packs' payload length
    bool uses_blob_buffers = false;
    std::vector<FileRec> files;
    std::vector<DerivedRec> derived;
    std::vector<Blob> blobs;
    std::vector<uint32_t> lba_order;  // file indices by ascending lba
    std::vector<uint32_t> lba_keys;   // their lbas, in that order (searched without indirection)
    uint32_t modified_files = 0;

    const uint8_t* blob_data(uint32_t blob) const {
        return uses_blob_buffers ? blob_buffers[blob].data() : payload.data() + blobs[blob].offset;
    }
    uint64_t payload_length() const { return uses_blob_buffers ? total_bytes : payload.size(); }
};

// The builder while a pack is built; title code gets it during derivation.
struct PSXResidentSink {
    PSXResidentPack* pack = nullptr;
    std::map<ResidentDigest, uint32_t> by_digest;
    uint32_t file_count = 0;
    std::string error;  // the last emit's failure
};

namespace QuelvaronV4 {

// The payload of a pack, and a whole pack file, stay within 2 GiB.
uint64_t resident_size_limit();
// Tests: a smaller limit for both (0 restores 2 GiB).
void resident_set_size_limit_for_tests(uint64_t bytes);

// The process's system SHA-256: the platform's (OpenSSL). Digests taken
// without it (the portable code) are the same.
struct HostSha256 {
    bool system = false;
    static const HostSha256& api();
};
// Tests: every digest takes the portable path while on.
void host_sha256_force_portable(bool on);

ResidentDigest resident_sha(const void* data, size_t length);

// Stores `size` bytes once per digest (given, or computed) and answers the
// blob's index; `adopt` (may be null) is a buffer holding the same bytes,
// taken over instead of copied. False with "pack size limit" when the blob
// would end beyond 2 GiB; blobs stored before stay.
bool resident_add_blob(PSXResidentSink& sink, const uint8_t* data, uint32_t size, const ResidentDigest* digest,
                       std::vector<uint8_t>* adopt, uint32_t* index, std::string* error);

// Fills lba_order (with lba_keys) and modified_files.
void resident_index_lba(PSXResidentPack& pack);

}  // namespace QuelvaronV4
