// Hash-named texture packs: replacement images named after XXH3-64 hashes of
// the VRAM data they replace, opened from a pack folder, matched to textured
// draws and kept true to VRAM through upload tracking. The texture
// replacement session drives a pack from the thread that runs GPU commands;
// each pack has one background worker, below normal priority, that decodes
// requested images and writes texture dumps. Only the worker's records are
// shared with it, under its lock.
#pragma once

#include <cstddef>
#include <cstdint>

// One textured draw as the texture replacement session describes it.
struct HdTextureDrawQuery {
    uint16_t page_x;  // texture page left edge, VRAM words (multiple of 64)
    uint16_t page_y;  // texture page top row, 0 or 256
    uint8_t mode;     // 0 4-bit, 1 8-bit palettised, 2 16-bit direct
    uint8_t u_min, u_max, v_min, v_max;
    uint16_t clut_x, clut_y;
    const uint16_t* vram;     // 1024 x 512 words
    uint64_t vram_halfwords;  // words behind vram
};

// One replacement name, parsed.
struct HashTextureKey {
    uint64_t texture_hash;
    uint64_t palette_hash;
    uint16_t width;
    uint16_t height;
    uint16_t offset_x;
    uint16_t offset_y;
    uint16_t region_width;
    uint16_t region_height;
    uint8_t texpage;
    uint8_t mode;
    uint8_t semi_transparent;
    uint8_t palette_min;
    uint8_t palette_max;
};

struct HashTexturePack;

struct HashTexturePackInfo {
    const char* root;
    const char* info;
    uint64_t entry_count;
    uint64_t ambiguous_count;
    uint64_t note_count;
    uint64_t dumps_queued;
    uint64_t pending_sources;
    uint64_t pending_records;
    uint64_t snapshot_bytes;
    uint64_t decode_count;
    uint64_t eviction_count;
    uint64_t cached_bytes;
};

// config.yaml options; each field is named after its key.
struct HashTexturePackConfig {
    uint16_t MaxVRAMWriteSplits;
    uint16_t MaxVRAMWriteCoalesceWidth;
    uint16_t MaxVRAMWriteCoalesceHeight;
    uint16_t DumpTextureWidthThreshold;
    uint16_t DumpTextureHeightThreshold;
    uint16_t DumpVRAMWriteWidthThreshold;
    uint16_t DumpVRAMWriteHeightThreshold;
    bool DumpTexturePages;
    bool DumpFullTexturePages;
    bool DumpTextureForceAlphaChannel;
    bool DumpVRAMWriteForceAlphaChannel;
    bool DumpC16Textures;
    bool ReducePaletteRange;
    bool ConvertCopiesToWrites;
    bool ReplacementScaleLinearFilter;
};

// One replacement image placed on a draw's texture page (texels).
struct HashTextureMatch {
    HashTextureKey key;
    uint64_t id;  // entry index + 1
    const char* path;
    int32_t origin_u, origin_v;
    uint16_t region_width, region_height;
    int32_t clip_u, clip_v;
    uint16_t clip_width, clip_height;
};

// Borrowed pixels of a decoded image; valid until hash_texture_pixels_release,
// also after the pack drops the image.
struct HashTexturePixels {
    const uint8_t* pixels;  // top row first, R G B A
    uint32_t width;
    uint32_t height;
    uint32_t stride;  // width x 4
    void* holder;
};

struct HashTexturePreloadStats {
    uint32_t candidates;     // entries that are not ambiguous
    uint32_t resident;       // candidates pinned after the preload
    uint32_t over_budget;    // refused for want of budget
    uint32_t failed;         // candidates - resident - over_budget
    uint32_t worker_errors;  // loads that threw
    uint64_t resident_bytes;
};

extern "C" {

// Names: 1 valid, 0 not.
int hash_texture_parse_name(const char* name, HashTextureKey* out);
int hash_texture_format_name(const HashTextureKey* key, char* buf, size_t size);

// XXH3-64 (seed 0) of VRAM words taken low byte first.
uint64_t hash_texture_hash_words_le(const void* words, size_t count);
uint64_t hash_texture_hash_rect(const uint16_t* vram, size_t vram_halfwords, uint16_t x, uint16_t y, uint16_t width,
                                uint16_t height);

// Packs: 1 success, 0 failure with the message in `error`.
int hash_texture_pack_create(const char* root, HashTexturePack** out, char* error, size_t error_size);
void hash_texture_pack_destroy(HashTexturePack* pack);
void hash_texture_pack_get_info(HashTexturePack* pack, HashTexturePackInfo* out);
void hash_texture_pack_get_config(const HashTexturePack* pack, HashTexturePackConfig* out);
int hash_texture_pack_linear_filter(const HashTexturePack* pack);
uint64_t hash_texture_pack_revision(const HashTexturePack* pack);
void hash_texture_pack_reset_dump(HashTexturePack* pack);

// Decoded images by entry number (HashTextureMatch::id): 1 ready, 0 pending
// or not admitted this time (ask again), -1 refused or failed. The request
// never waits for a decode.
int hash_texture_pack_request_decode(HashTexturePack* pack, uint64_t entry);
int hash_texture_pack_acquire_decoded(HashTexturePack* pack, uint64_t entry, HashTexturePixels* out);
void hash_texture_pixels_release(HashTexturePixels* pixels);
void hash_texture_pack_set_decode_budget(HashTexturePack* pack, uint64_t bytes);
// Decodes every unambiguous entry up front on up to `threads` threads and
// pins it, within `budget` bytes of pinned RGBA: 1 all resident, 0 some, -1
// error or a budget below what is already pinned.
int hash_texture_pack_preload(HashTexturePack* pack, uint64_t budget, uint32_t threads,
                              HashTexturePreloadStats* out);

// Dump mode: records what a textured draw sampled (1 new or widened, 0
// nothing, -1 with the message once dumping has failed); dumps are written
// as sources leave tracking, at checkpoints and at a flush, into the pack's
// "dumps" folder, never over an existing file.
int hash_texture_pack_dump_draw(HashTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                char* error, size_t error_size);
int hash_texture_pack_checkpoint_dumps(HashTexturePack* pack, char* error, size_t error_size);
int hash_texture_pack_flush_dumps(HashTexturePack* pack, char* error, size_t error_size);

// Upload tracking; coordinates are VRAM words and rows.
int hash_texture_pack_track_upload(HashTexturePack* pack, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                   const uint16_t* vram, size_t vram_halfwords);
void hash_texture_pack_invalidate(HashTexturePack* pack, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
int hash_texture_pack_begin_copy(HashTexturePack* pack, uint32_t src_x, uint32_t src_y, uint32_t dst_x,
                                 uint32_t dst_y, uint32_t width, uint32_t height, const uint16_t* vram,
                                 size_t vram_halfwords);
int hash_texture_pack_end_copy(HashTexturePack* pack, const uint16_t* vram, size_t vram_halfwords);
void hash_texture_pack_reset_tracking(HashTexturePack* pack);
int hash_texture_pack_copy_tracking(HashTexturePack* pack, HashTexturePack* from);

// Draw matching: -1 error or over budget, 0 none, 1 found, 2 ambiguous.
int hash_texture_pack_match_parts(HashTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                  HashTextureMatch* out, size_t capacity, size_t* out_count);
int hash_texture_pack_match_draw(HashTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                 HashTextureMatch* out);
int hash_texture_pack_match(HashTexturePack* pack, const HdTextureDrawQuery* query, HashTextureMatch* out);
}
