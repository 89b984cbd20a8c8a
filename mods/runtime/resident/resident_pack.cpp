/*
 * Fills a pack's blob store and builds its sector index. Each new blob is hashed unless the caller
 * brings a digest, looked up in the sink's map, and appended only if its content is new. The index
 * is computed from the file records, so it must be built after the last of them is in place.
 */
#include "mods/runtime/resident/resident_pack.h"

#include <algorithm>
#include <atomic>
#include <numeric>

#include "platform/plat_crypto.h"
#include "runtime/devices/digest.h"

namespace QuelvaronV4 {

namespace {

constexpr uint64_t kSizeLimit = 2147483648ull;

std::atomic<bool> s_force_portable{false};
uint64_t s_size_limit = kSizeLimit;

// Rounds up to a multiple of 16: 17 becomes 32, and 16 stays 16.
uint64_t align16(uint64_t v) {
    return (v + 15u) & ~uint64_t{15};
}

}  // namespace

uint64_t resident_size_limit() {
    return s_size_limit;
}

void resident_set_size_limit_for_tests(uint64_t bytes) {
    s_size_limit = bytes ? bytes : kSizeLimit;
}

const HostSha256& HostSha256::api() {
    // OpenSSL is linked into every program; the binding only has to exist.
    static const HostSha256 binding{true};
    return binding;
}

void host_sha256_force_portable(bool on) {
    s_force_portable.store(on, std::memory_order_relaxed);
}

ResidentDigest resident_sha(const void* data, size_t length) {
    ResidentDigest out{};
    static const uint8_t kNothing = 0;
    // Gives the hash a real pointer for empty input; with null data the length must be 0.
    if (!data) data = &kNothing;
    if (HostSha256::api().system && !s_force_portable.load(std::memory_order_relaxed)) {
        const plat_sha256_digest d = plat_sha256(data, length);
        std::copy(std::begin(d.bytes), std::end(d.bytes), out.begin());
    } else {
        psx_sha256_compute(data, length, out.data());
    }
    return out;
}

bool resident_add_blob(PSXResidentSink& sink, const uint8_t* data, uint32_t size, const ResidentDigest* digest,
                       std::vector<uint8_t>* adopt, uint32_t* index, std::string* error) {
    const ResidentDigest d = digest ? *digest : resident_sha(data, size);
    // A repeated digest returns the existing index and leaves the pack, and the adopt buffer, as
    // they were.
    if (auto it = sink.by_digest.find(d); it != sink.by_digest.end()) {
        *index = it->second;
        return true;
    }
    PSXResidentPack& pack = *sink.pack;
    // After a payload of 20 bytes, a 10-byte blob starts at 32 and the total becomes 42.
    const uint64_t offset = align16(pack.total_bytes);
    if (offset + size > s_size_limit) {
        if (error) *error = "pack size limit";
        return false;
    }
    if (adopt && adopt->size() >= size && size > 0) {
        adopt->resize(size);
        pack.blob_buffers.push_back(std::move(*adopt));
    } else if (size > 0) {
        pack.blob_buffers.emplace_back(data, data + size);
    } else {
        // An empty blob still gets a buffer, because blob_buffers and blobs must share the same
        // indices.
        pack.blob_buffers.emplace_back(1, uint8_t{0});
    }
    pack.uses_blob_buffers = true;
    pack.total_bytes = offset + size;
    pack.blobs.push_back(PSXResidentPack::Blob{offset, size, d});
    *index = static_cast<uint32_t>(pack.blobs.size() - 1);
    sink.by_digest.emplace(d, *index);
    return true;
}

void resident_index_lba(PSXResidentPack& pack) {
    pack.lba_order.resize(pack.files.size());
    std::iota(pack.lba_order.begin(), pack.lba_order.end(), 0u);
    // Stable, so files with the same lba keep their order. Lbas 300, 100, 200 give the order 1, 2,
    // 0 and the keys 100, 200, 300.
    std::stable_sort(pack.lba_order.begin(), pack.lba_order.end(),
                     [&](uint32_t a, uint32_t b) { return pack.files[a].lba < pack.files[b].lba; });
    pack.lba_keys.resize(pack.lba_order.size());
    for (size_t i = 0; i < pack.lba_order.size(); ++i) pack.lba_keys[i] = pack.files[pack.lba_order[i]].lba;
    pack.modified_files = static_cast<uint32_t>(
        std::count_if(pack.files.begin(), pack.files.end(), [](const PSXResidentPack::FileRec& f) { return f.stock == 0; }));
}

}  // namespace QuelvaronV4
