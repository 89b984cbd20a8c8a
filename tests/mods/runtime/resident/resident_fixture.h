// Shared by the resident pack suites: packs built straight through the
// blob store, the mod counters by name, and whole files as bytes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mods/runtime/mod_guest_services.h"
#include "mods/runtime/resident/resident_pack.h"
#include "platform/plat_env.h"

namespace resident_test {

// A file of the pack: its first sector and bytes (stored as whole sectors).
struct TestFile {
    uint32_t lba;
    std::vector<uint8_t> bytes;
};

// Repeatable bytes in which different seeds differ at each position. The i >> 8 term stops the
// data from repeating every 256 bytes: with seed 1, byte 0 is 1 and byte 256 is 2, so a sector
// read from the wrong place shows up.
inline std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
    return out;
}

// File blobs are added first, then derived ones, so without duplicates derived blob i has index
// files.size() + i. Adding a blob with known contents gives back the existing index.
inline PSXResidentPack build_pack(const std::vector<TestFile>& files,
                                  const std::vector<std::vector<uint8_t>>& derived = {}) {
    PSXResidentPack pack;
    pack.uses_blob_buffers = true;
    PSXResidentSink sink;
    sink.pack = &pack;
    sink.file_count = static_cast<uint32_t>(files.size());
    std::string error;
    for (const TestFile& f : files) {
        std::vector<uint8_t> stored = f.bytes;
        // Rounds up to whole sectors with zero bytes: 2000 becomes 2048, 2049 becomes 4096 and 0
        // stays 0. The record keeps both sizes.
        stored.resize((stored.size() + 2047) / 2048 * 2048);
        uint32_t blob = 0;
        QuelvaronV4::resident_add_blob(sink, stored.data(), static_cast<uint32_t>(stored.size()), nullptr, nullptr,
                                       &blob, &error);
        pack.files.push_back({f.lba, static_cast<uint32_t>(f.bytes.size()), static_cast<uint32_t>(stored.size()),
                              f.lba % 2, blob});
    }
    for (size_t i = 0; i < derived.size(); ++i) {
        uint32_t blob = 0;
        QuelvaronV4::resident_add_blob(sink, derived[i].data(), static_cast<uint32_t>(derived[i].size()), nullptr,
                                       nullptr, &blob, &error);
        // Each derived record belongs to file 0; the second one has kind 8 and a first parameter
        // byte of 2.
        PSXResidentPack::DerivedRec rec{0, static_cast<uint32_t>(7 + i), {}, blob};
        rec.param[0] = static_cast<uint8_t>(i + 1);
        pack.derived.push_back(rec);
    }
    // Comes last, because the sector index is made from the finished file records.
    QuelvaronV4::resident_index_lba(pack);
    return pack;
}

// The cache variables for one test (null unsets), restored after.
class CacheEnv {
  public:
    // Old values are copied before anything is changed, since setenv may invalidate what getenv
    // returned. The flag keeps an unset variable apart from an empty one.
    CacheEnv(const char* own, const char* xdg, const char* home) {
        for (int i = 0; i < 3; ++i) {
            const char* old = std::getenv(kNames[i]);
            saved_[i] = old ? old : "";
            had_[i] = old != nullptr;
        }
        apply(kNames[0], own);
        apply(kNames[1], xdg);
        apply(kNames[2], home);
        plat_env_reset_cache();
    }
    ~CacheEnv() {
        for (int i = 0; i < 3; ++i) apply(kNames[i], had_[i] ? saved_[i].c_str() : nullptr);
        plat_env_reset_cache();
    }
    // A copy would restore the variables a second time, possibly over later changes.
    CacheEnv(const CacheEnv&) = delete;
    CacheEnv& operator=(const CacheEnv&) = delete;

  private:
    static constexpr const char* kNames[3] = {"PSX_RESIDENT_CACHE", "XDG_CACHE_HOME", "HOME"};
    static void apply(const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    std::string saved_[3];
    bool had_[3] = {};
};

// An unknown name reads as 0. Counts carry over between tests, so callers compare against an
// earlier reading.
inline uint64_t counter(const std::string& name) {
    const char* names[128];
    uint64_t values[128];
    const uint64_t n = psx_mod_counters_snapshot(names, values, nullptr, 128, nullptr);
    for (uint64_t i = 0; i < n && i < 128; ++i) {
        if (name == names[i]) return values[i];
    }
    return 0;
}

// A file that cannot be opened gives an empty vector.
inline std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncation keeps an existing file's owner and mode, so a test can damage a pack without changing
// who may write it.
inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace resident_test
