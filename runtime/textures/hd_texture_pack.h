// Numeric-PNG texture packs: PNG files named after CRC-32 keys of uploaded
// texture words and of their palette, with an optional Hashes.ini of names
// beside them. The record is shared by the pack's loader and its tracking,
// decode cache and residency parts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

#include "runtime/textures/hash_texture_pack.h"  // HdTextureDrawQuery, shared by both pack kinds

// Decoded replacement pixels: R G B A, rows top first, no gaps; at least 1 x 1.
struct DecodedImage {
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
};

// One decode request or decoded image of the pack's cache.
struct DecodeItem {
    uint32_t state = 0;  // 0 queued, 1 decoding, 2 ready, 3 failed
    std::string path;
    std::shared_ptr<DecodedImage> image;
    uint64_t bytes = 0;
    uint64_t last_use = 0;
    bool preloaded = false;  // never evicted, not in bytes_in_use
};

struct DecodeCache {
    std::mutex lock;
    std::condition_variable wake;
    std::unordered_map<uint64_t, DecodeItem> items;
    std::deque<uint64_t> queue;
    std::thread worker;
    uint64_t budget = 67108864;
    uint64_t bytes_in_use = 0;
    uint64_t use_clock = 0;
    bool worker_started = false;
    bool stop = false;
    std::atomic<bool> refusal_reported{false};
};

// VRAM rectangles in words and rows, half-open.
struct HdRect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};

// A piece of VRAM that still holds pixels of one upload; (src_x, src_y) is
// where its top-left word lies inside the upload.
struct HdFragment {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    uint32_t src_x = 0, src_y = 0;
};

struct HdUpload {
    uint64_t serial = 0;
    uint32_t texture_key = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    HdRect bounds;
    std::vector<HdFragment> fragments;
    std::vector<uint16_t> index_cells;
};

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
    // Upload tracking: the uploads in order, the 32 x 16 cells of 32 x 32
    // words with the serials registered in each, and the derived lookups.
    // A list, so tracking and cutting stay cheap with thousands tracked: the
    // index is kept up to date upload by upload, not rebuilt each time.
    std::list<HdUpload> uploads;
    std::vector<std::vector<uint64_t>> cells = std::vector<std::vector<uint64_t>>(512);
    std::unordered_map<uint64_t, std::list<HdUpload>::iterator> upload_by_serial;
    HdRect tracked_box;
    DecodeCache decode;

    ~HdTexturePack();
};

// Key text "texture-clut" (1 to 8 hex digits each, or "index" for the CLUT).
bool parse_key_text(const std::string& text, uint32_t& texture_key, uint32_t& clut_key);
bool parse_png_filename(const std::filesystem::path& path, uint32_t& texture_key, uint32_t& clut_key);
void parse_hashes_ini(const std::filesystem::path& path, std::unordered_map<uint64_t, std::string>& values);
void parse_hashes_ini_text(const std::string& text, std::unordered_map<uint64_t, std::string>& values);

// Tracking internals shared by the tracking and its saved state.
std::vector<HdFragment> hd_physical_fragments(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
void hd_upload_index_rebuild(HdTexturePack& pack);

struct HdTexturePackInfo {
    const char* root;
    const char* replacement_dir;
    uint64_t png_files;
    uint64_t usable_keys;
    uint64_t duplicate_keys;
    uint64_t hashes_ini_entries;
};

struct HdTextureEntryInfo {
    uint32_t key;
    uint32_t clut;
    const char* path;
    const char* alias;
};

struct HdTextureMatch {
    uint32_t key;
    uint32_t clut;
    const char* path;
    const char* alias;
    uint64_t serial;
    uint16_t upload_width, upload_height;
    uint16_t offset_x, offset_y;
};

struct HdTexturePixels {
    const uint8_t* pixels;
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    void* handle;
};

struct HdTexturePreloadStats {
    uint32_t considered;
    uint32_t resident;
    uint32_t over_cap;
    uint32_t failed;
    uint32_t worker_errors;
    uint64_t bytes;
};

extern "C" {

int hd_texture_pack_create(const char* root, HdTexturePack** out, char* err, size_t err_size);
void hd_texture_pack_destroy(HdTexturePack* pack);
uint32_t hd_texture_crc32_words_le(const uint16_t* words, size_t count);
uint32_t hd_texture_hash_clut(const uint16_t* vram, size_t vram_words, uint16_t clut_x, uint16_t clut_y, uint8_t mode);

void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* out);
uint32_t hd_texture_pack_identity(const HdTexturePack* pack);
// -1 null pack, 0 unknown, 2 duplicate, 1 found (out filled).
int hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t texture_key, uint32_t clut_key,
                           HdTextureEntryInfo* out);
int hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t texture_key);

// Upload tracking and draw matching; one thread at a time per pack.
int hd_texture_pack_track_upload(HdTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                 const uint16_t* words, uint64_t word_count, uint32_t* out_key);
void hd_texture_pack_invalidate(HdTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h);
// -1 unusable query, 0 no upload, 1 one (out filled), 2 ambiguous.
int hd_texture_pack_match(const HdTexturePack* pack, const HdTextureDrawQuery* query, HdTextureMatch* out);
int hd_texture_pack_match_draw(const HdTexturePack* pack, uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                               uint8_t u_min, uint8_t u_max, uint8_t v_min, uint8_t v_max, const uint16_t* vram,
                               uint64_t vram_words, HdTextureMatch* out);
int hd_texture_pack_debug_uploads_at(const HdTexturePack* pack, uint32_t x, uint32_t y, char* buffer,
                                     size_t capacity);
void hd_texture_pack_reset_tracking(HdTexturePack* pack);
uint64_t hd_texture_pack_tracking_upload_count(const HdTexturePack* pack);

// The tracking as an "HDT1" blob (malloc'd; the caller frees it).
int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, uint8_t** out_data, size_t* out_size);
int hd_texture_pack_tracking_state_check(const uint8_t* data, size_t size);
int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const uint8_t* data, size_t size);

// Decode cache: requests queue images for the pack's worker, acquisitions
// hand out shared pixels that outlive eviction and the pack.
int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t texture_key, uint32_t clut_key);
int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t texture_key, uint32_t clut_key,
                                    HdTexturePixels* out);
void hd_texture_pixels_release(HdTexturePixels* out);
void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes);
int hd_texture_pack_preload(HdTexturePack* pack, uint64_t cap_bytes, uint32_t threads,
                            HdTexturePreloadStats* stats);
}
