// The hash-named pack's record and the helpers its source files share.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// The compared fields of a remembered search, packed for a hash look-up.
struct MatchKey {
    const uint16_t* vram = nullptr;
    uint64_t page = 0;
    uint64_t bounds = 0;

    static MatchKey of(const HdTextureDrawQuery& q, uint32_t prefer) {
        return MatchKey{q.vram, uint64_t{q.page_x} | uint64_t{q.page_y} << 16 | uint64_t{q.mode} << 32 |
                                    uint64_t{prefer} << 40,
                        uint64_t{q.u_min} | uint64_t{q.u_max} << 8 | uint64_t{q.v_min} << 16 |
                            uint64_t{q.v_max} << 24 | uint64_t{q.clut_x} << 32 | uint64_t{q.clut_y} << 48};
    }
    bool operator==(const MatchKey&) const = default;
};

struct MatchKeyHash {
    size_t operator()(const MatchKey& k) const {
        uint64_t h = reinterpret_cast<uintptr_t>(k.vram) ^ k.page * 0x9E3779B97F4A7C15ull;
        h = (h ^ (h >> 29)) + k.bounds * 0xC2B2AE3D27D4EB4Full;
        return static_cast<size_t>(h ^ (h >> 32));
    }
};

// Remembered searches, oldest first, found by their query in constant time
// since every textured draw of every frame asks.
class MatchCacheList {
public:
    using List = std::list<MatchCache>;

    bool empty() const { return list_.empty(); }
    size_t size() const { return list_.size(); }
    List::const_iterator begin() const { return list_.begin(); }
    List::const_iterator end() const { return list_.end(); }
    void clear() {
        list_.clear();
        index_.clear();
    }
    const MatchCache* find(const HdTextureDrawQuery& q, uint32_t prefer) const {
        const auto it = index_.find(MatchKey::of(q, prefer));
        return it == index_.end() ? nullptr : &*it->second;
    }
    // Appends a record, dropping the oldest first when `limit` are held.
    void push(MatchCache&& record, size_t limit) {
        if (list_.size() >= limit && !list_.empty()) erase(list_.begin());
        const MatchKey key = MatchKey::of(record.query, record.prefer_semi_transparent);
        list_.push_back(std::move(record));
        index_[key] = std::prev(list_.end());
    }
    template <typename Pred>
    void erase_if(Pred pred) {
        for (auto it = list_.begin(); it != list_.end();) it = pred(*it) ? erase(it) : std::next(it);
    }

private:
    List::iterator erase(List::iterator it) {
        index_.erase(MatchKey::of(it->query, it->prefer_semi_transparent));
        return list_.erase(it);
    }
    List list_;
    std::unordered_map<MatchKey, List::iterator, MatchKeyHash> index_;
};

// Which 16 x 16-word cells of VRAM tracked rectangles (uploads, remembered
// hashes and searches) may touch: a superset, so a write whose cells are all
// clear touches none of them and needs no pass over the lists.
class TouchGrid {
public:
    void clear() { std::fill(std::begin(rows_), std::end(rows_), 0); }
    void mark(const Rect& r) {
        if (r.width == 0 || r.height == 0) return;
        const uint64_t m = mask(r);
        for (uint32_t cy = r.y / 16; cy <= last_row(r); ++cy) rows_[cy] |= m;
    }
    bool any(const Rect& r) const {
        if (r.width == 0 || r.height == 0) return false;
        const uint64_t m = mask(r);
        for (uint32_t cy = r.y / 16; cy <= last_row(r); ++cy) {
            if (rows_[cy] & m) return true;
        }
        return false;
    }

private:
    static uint32_t last_row(const Rect& r) {
        return static_cast<uint32_t>(std::min<uint64_t>((uint64_t{r.y} + r.height - 1) / 16, 31));
    }
    static uint64_t mask(const Rect& r) {
        const uint32_t first = std::min<uint32_t>(r.x / 16, 63);
        const uint32_t last = static_cast<uint32_t>(std::min<uint64_t>((uint64_t{r.x} + r.width - 1) / 16, 63));
        const uint64_t upto = last == 63 ? ~0ull : (2ull << last) - 1;
        return upto & ~((1ull << first) - 1);
    }
    uint64_t rows_[32] = {};
};

struct DumpHistory {
    std::unordered_set<std::string> names;
    std::deque<std::string> order;
};

// Decoded pixels, shared by the cache, borrowed handles and queued dumps.
struct Image {
    std::vector<uint8_t> rgba;  // rows top first, width x 4 bytes, R G B A
    uint32_t width = 0;
    uint32_t height = 0;

    uint64_t bytes() const { return rgba.size(); }
};

// One image waiting for the worker to write it.
struct Dump {
    std::filesystem::path path;
    std::shared_ptr<const Image> image;
};

// One decode cache record.
struct Decode {
    enum : uint32_t { kQueued = 0, kDecoding = 1, kReady = 2, kFailed = 3 };
    uint32_t state = kQueued;
    std::string path;
    std::shared_ptr<const Image> image;
    uint64_t last_use = 0;
    bool pinned = false;
};

// Writes one PNG to an open file; the dump job's seam for a failing disk.
using PngWriteFn = int (*)(std::FILE* file, const uint8_t* pixels, int32_t width, int32_t height, int32_t channels);

// The pack's background worker: its decode cache and dump queue, and the
// counters both report. The mutex guards every field and every record.
struct Worker {
    std::mutex mutex;
    std::condition_variable cond;
    std::unordered_map<uint64_t, Decode> decode_map;
    std::deque<uint64_t> decode_queue;
    std::deque<Dump> dump_queue;
    std::thread thread;
    uint64_t decode_budget = 64 * kMiB;
    uint64_t cached_bytes = 0;
    uint64_t pending_dump_bytes = 0;
    uint64_t use_clock = 0;
    uint64_t decode_count = 0;
    uint64_t eviction_count = 0;
    uint64_t pinned_count = 0;
    bool stopping = false;
    bool dump_active = false;
    std::atomic<bool> refusal_reported{false};
    std::string worker_error;
    PngWriteFn write_png = nullptr;  // null: the real encoder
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
    hash_texture::MatchCacheList match_cache;
    hash_texture::TouchGrid touched;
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
    std::chrono::steady_clock::time_point (*clock)() = &std::chrono::steady_clock::now;
    std::chrono::steady_clock::time_point next_checkpoint = clock() + std::chrono::seconds(1);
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
void mark_match_record(HashTexturePack& pack, const MatchCache& record);
std::shared_ptr<Source> capture_source(HashTexturePack& pack, const Rect& rect, const uint16_t* vram, uint8_t kind);

// Dumps: write what a source's records ask for, and let sources nothing refers
// to go.
bool finalize_source(HashTexturePack& pack, Source& source, bool checkpoint);
void retire_unused(HashTexturePack& pack);

// The worker: started by the first accepted request or queued dump (the
// caller holds the worker's mutex); stopped and joined by the pack's
// destructor, after it has written every queued dump.
void start_worker(Worker& worker);
void stop_worker(Worker& worker);
// Writes the first queued dump; called by the worker with `lock` held, which
// it releases for the file work.
void run_dump_job(Worker& worker, std::unique_lock<std::mutex>& lock);
// A regular file of 1 byte to 64 MiB, whole; without `follow_links` a link
// at the last name is refused (downloaded folders must not read elsewhere).
// The open does not block: a FIFO or device under an image's name is refused.
// `reason`, when given, says why a file was refused.
bool read_image_file(const std::string& path, std::vector<uint8_t>& bytes, bool follow_links = true,
                     std::string* reason = nullptr);
// One line on standard error naming the first image of a pack that cannot be
// used and why; `reported` (one per pack) silences the later ones, which the
// pack's counts still show.
void report_refused_image(std::atomic<bool>& reported, const std::string& path, const std::string& reason);

// Writes `message` into a caller's buffer as snprintf "%s" does.
void copy_message(char* buffer, size_t size, const std::string& message);

}  // namespace hash_texture
