// Numeric-PNG texture packs: PNG files named after CRC-32 keys of uploaded
// texture words and of their palette, with an optional Hashes.ini of names
// beside them. The record is shared by the pack's loader and its tracking,
// decode cache and residency parts.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

struct HdTextureImage;

// One decode request or decoded image of the pack's cache.
struct DecodeItem {
    uint32_t state = 0;  // 0 queued, 1 decoding, 2 ready, 3 failed
    std::string path;
    std::shared_ptr<HdTextureImage> image;
    uint64_t bytes = 0;
    uint64_t last_use = 0;
    bool pinned = false;
};

struct DecodeCache {
    std::mutex mutex;
    std::condition_variable cond;
    std::unordered_map<uint64_t, DecodeItem> items;
    std::deque<uint64_t> queue;
    std::thread thread;
    uint64_t budget = 67108864;
    uint64_t cached_bytes = 0;
    uint64_t decode_count = 0;
    uint64_t eviction_count = 0;
    bool started = false;
    bool stop = false;
};

// Upload tracking of the pack; filled by its tracking functions.
struct HdTextureTracking {};

struct EntryRecord {
    uint32_t key = 0;
    uint32_t clut = 0;  // 0xFFFFFFFF for an "-index" image
    std::string path;
    std::string alias;  // Hashes.ini value
    bool duplicate = false;
};

struct HdTexturePack {
    std::string root;
    std::string replacement_dir;
    std::unordered_map<uint64_t, EntryRecord> entries;
    std::unordered_set<uint32_t> texture_keys;
    uint32_t identity = 0;
    uint64_t png_count = 0;
    uint64_t duplicate_count = 0;
    uint64_t alias_count = 0;
    uint64_t next_serial = 1;
    HdTextureTracking tracking;
    DecodeCache decode;

    ~HdTexturePack();
};

// Key text "texture-clut" (1 to 8 hex digits each, or "index" for the CLUT).
bool parse_key_text(const std::string& text, uint32_t& texture_key, uint32_t& clut_key);
bool parse_png_filename(const std::filesystem::path& path, uint32_t& texture_key, uint32_t& clut_key);
void parse_hashes_ini(const std::filesystem::path& path, std::unordered_map<uint64_t, std::string>& values);
void parse_hashes_ini_text(const std::string& text, std::unordered_map<uint64_t, std::string>& values);

extern "C" {

int hd_texture_pack_create(const char* root, HdTexturePack** out, char* err, size_t err_size);
void hd_texture_pack_destroy(HdTexturePack* pack);
uint32_t hd_texture_crc32_words_le(const uint16_t* words, size_t count);
uint32_t hd_texture_hash_clut(const uint16_t* vram, size_t vram_words, uint16_t clut_x, uint16_t clut_y, uint8_t mode);
}
