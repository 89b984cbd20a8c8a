// The hash-named pack's record and the helpers its source files share.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/textures/hash_texture_pack.h"

namespace hash_texture {

constexpr uint32_t kVramWidth = 1024;
constexpr uint32_t kVramHeight = 512;
constexpr size_t kVramWords = size_t{kVramWidth} * kVramHeight;
constexpr uint64_t kMiB = 1048576;

struct Rect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

inline bool overlaps(const Rect& a, const Rect& b) {
    return a.width != 0 && a.height != 0 && b.width != 0 && b.height != 0 && uint64_t{a.x} < uint64_t{b.x} + b.width &&
           uint64_t{b.x} < uint64_t{a.x} + a.width && uint64_t{a.y} < uint64_t{b.y} + b.height &&
           uint64_t{b.y} < uint64_t{a.y} + a.height;
}

inline bool contains(const Rect& outer, const Rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && uint64_t{inner.x} + inner.width <= uint64_t{outer.x} + outer.width &&
           uint64_t{inner.y} + inner.height <= uint64_t{outer.y} + outer.height;
}

// Texels per VRAM word by mode (P4, P8, C16).
inline uint32_t texels_per_word(uint32_t mode) {
    return mode == 0 ? 4u : mode == 1 ? 2u : 1u;
}

struct PaletteRecord {
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint16_t palette[256] = {};
    uint64_t palette_hash = 0;
    uint16_t palette_count = 0;
    uint16_t clut_x = 0, clut_y = 0;
    uint8_t mode = 0;
    uint8_t semi_transparent = 0;
};

// One snapshot of uploaded (or captured page) words.
struct Source {
    Rect rect;
    uint64_t texture_hash = 0;
    std::vector<uint16_t> pixels;
    std::vector<PaletteRecord> records;
    HashTexturePack* owner = nullptr;
    uint8_t kind = 0;  // 0 upload, 1 texture page
    uint8_t sampled = 0;
    uint8_t unwritten = 0;

    uint64_t bytes() const { return uint64_t{pixels.size()} * 2; }
};

// Where a source's data still lies in VRAM.
struct Upload {
    std::shared_ptr<Source> source;
    Rect rect;
    int32_t splits = 0;
};

struct PageSource {
    std::shared_ptr<Source> source;
    uint8_t mode = 0;
    uint16_t clut_x = 0, clut_y = 0;
};

struct PendingCopy {
    Rect source_rect;
    Rect upload_rect;
    int32_t splits = 0;
};

struct HashCacheEntry {
    Rect rect;
    uint64_t hash = 0;
    const uint16_t* vram = nullptr;
};

struct MatchCache {
    HdTextureDrawQuery query{};
    uint32_t prefer_semi_transparent = 0;
    int32_t result = 0;
    std::vector<HashTextureMatch> matches;
};

struct DumpHistory {
    std::unordered_set<std::string> names;
    std::deque<std::string> order;
};

// The decode and dump worker's record; its thread and queues come with the
// image decoder.
struct Worker {
    std::mutex mutex;
    std::condition_variable cond;
    uint64_t decode_budget = 64 * kMiB;
    uint64_t cached_bytes = 0;
    uint64_t pending_dump_bytes = 0;
    uint64_t decode_count = 0;
    uint64_t eviction_count = 0;
    bool stopping = false;
    bool dump_active = false;
    std::string worker_error;
};

struct Entry {
    HashTextureKey key{};
    std::string path;
    bool ambiguous = false;
};

struct PageRegion {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    std::unordered_map<uint64_t, std::vector<uint32_t>> by_hash;
};

}  // namespace hash_texture

struct HashTexturePack {
    std::string root;
    std::string notes;
    std::string info;
    std::filesystem::path replacements_dir;
    std::filesystem::path dumps_dir;
    std::vector<hash_texture::Entry> entries;
    std::unordered_map<uint64_t, std::vector<uint32_t>> upload_index[3];
    std::unordered_map<uint64_t, hash_texture::PageRegion> page_index[3];
    std::unordered_map<std::string, uint32_t> name_index;
    std::vector<hash_texture::Upload> uploads;
    std::vector<hash_texture::PageSource> page_sources;
    std::deque<std::shared_ptr<hash_texture::Source>> sources;
    std::vector<hash_texture::PendingCopy> pending_copies;
    hash_texture::Rect copy_rect;
    bool copy_active = false;
    std::deque<hash_texture::HashCacheEntry> hash_cache;
    std::deque<hash_texture::MatchCache> match_cache;
    std::shared_ptr<hash_texture::DumpHistory> dump_history = std::make_shared<hash_texture::DumpHistory>();
    HashTexturePackConfig config{0, 0, 0, 16, 16, 128, 128, false, false, false, true, false, true, false, false};
    uint64_t snapshot_bytes = 0;
    uint64_t palette_record_count = 0;
    uint64_t dumps_queued = 0;
    uint64_t snapshot_budget = 64 * hash_texture::kMiB;
    uint64_t hash_cache_capacity = 256;
    uint64_t revision = 1;
    std::string dump_error;
    uint64_t note_count = 0;
    uint64_t ambiguous_count = 0;
    bool budget_noted = false;
    uint32_t draw_count = 0;
    std::chrono::steady_clock::time_point next_checkpoint = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    hash_texture::Worker worker;

    ~HashTexturePack();
};

namespace hash_texture {

// Names and keys.
bool valid_key(const HashTextureKey& key);
std::string stem(const HashTextureKey& key);
bool dimensions(const std::string& text, uint16_t& width, uint16_t& height);
bool image_extension(const std::filesystem::path& path);
template <typename T>
bool number(const std::string& text, T& value, unsigned base);

// The VRAM rectangle a draw samples.
bool query_rect(const HdTextureDrawQuery* query, Rect& rect);

// Pack loading.
void note(HashTexturePack& pack, const std::string& message);
void add_entry(HashTexturePack& pack, const HashTextureKey& key, const std::filesystem::path& path);
std::string trim(const std::string& text);
std::string unquote(std::string text);
void read_config_text(HashTexturePack& pack, const std::string& text);

// Tracking.
std::shared_ptr<Source> capture_source(HashTexturePack& pack, const Rect& rect, const uint16_t* vram, uint8_t kind);

// Dumps: write what a source's records ask for, and let sources nothing refers
// to go.
bool finalize_source(HashTexturePack& pack, Source& source, bool checkpoint);
void retire_unused(HashTexturePack& pack);

// Writes `message` into a caller's buffer as snprintf "%s" does.
void copy_message(char* buffer, size_t size, const std::string& message);

}  // namespace hash_texture
