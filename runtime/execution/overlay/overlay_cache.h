// The on-disk shard cache: folder layout, shard file names, ".ranges"
// manifests, marker files, the cache index built by a scan, canonical paths,
// the trust test for shard libraries and the loader's message buffers.
// Everything except the path helpers and the module opener runs on the
// emulation thread (or the start-up worker before the game starts).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kOverlayCacheIdxCap = 4096,
    kOverlayManMaxRanges = 16,
    kOverlayPathMax = 768,  // 767 characters and the terminator
    kOverlayRootMax = 512,
    kOverlayGameIdMax = 64,
    kOverlayMsgMax = 256,
};

enum {
    kOverlaySegKuseg = 0x00000000u,
    kOverlaySegKseg0 = 0x80000000u,
    kOverlaySegKseg1 = 0xA0000000u,
};

// One manifest function: its guest entry (virtual, as written), the CRC-32
// of its ranges' bytes in order, and the ranges as written.
typedef struct OverlayManFunc {
    uint32_t entry;
    uint32_t crc;
    uint32_t valid;
    uint32_t start[kOverlayManMaxRanges];
    uint32_t length[kOverlayManMaxRanges];
    uint32_t count;
} OverlayManFunc;

typedef struct OverlayCacheEntry {
    uint32_t region;
    uint32_t checksum;
    uint32_t segment;
    uint64_t write_time;
    int32_t manifest_funcs;
    int32_t indexed_funcs;
    uint8_t tier;
    uint8_t manifest_usable;
    uint8_t load_failed;
    uint8_t bios_resident;
    uint8_t suppressed;
    uint8_t loaded;
    int32_t loaded_stamp;  // loaded-path count when `loaded` was decided; -1 = never
    char path[kOverlayPathMax];
} OverlayCacheEntry;

// ---- names and markers ----
int psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* checksum);
int cache_path_is_bios_resident(const char* shard_path);
// Segment of a shard from its parent folder's name ("seg-kuseg", "seg-kseg1",
// anything else KSEG0).
uint32_t overlay_cache_folder_segment(const char* folder_name);
// Segment of a shard path (from the name of the folder that holds it).
uint32_t overlay_cache_path_segment(const char* shard_path);

// ---- manifests ----
// Returns a malloc'ed array of `*count` records (free with
// overlay_manifest_free), or null when the manifest is missing or rejected.
OverlayManFunc* parse_manifest(const char* manifest_path, int* count, uint64_t* pair_id, int* has_pair,
                               int* provenance, uint32_t* segment);
void overlay_manifest_free(OverlayManFunc* functions);
int man_structurally_valid(const OverlayManFunc* function);

// ---- location and index ----
// Keeps the cache folder, game id and configuration hash (truncated to their
// limits) and clears the index. Called by overlay_loader_init.
void overlay_cache_set_location(const char* cache_root, const char* game_id, uint32_t config_hash);
const char* overlay_cache_root(void);
const char* overlay_cache_game_id(void);
// ".../<game>/<tier>/<arch>/cg19_976cef21_gcXXXXXXXX_f0" for tier 2 or 1.
int overlay_cache_tier_dir(uint32_t tier, char* out, size_t size);
void scan_cache_dir(void);
int overlay_cache_count(void);
OverlayCacheEntry* overlay_cache_entry(int index);
// Index of the entry with this path (case-insensitive, "/" and "\" equal), or -1.
int overlay_cache_find(const char* path);
// Drops every entry (tests and shutdown).
void overlay_cache_reset(void);

// ---- canonical paths ----
int overlay_path_canonicalize(const char* path, char* out, size_t size);
// `handle` is an open file descriptor; its final path comes from /proc/self/fd.
int overlay_path_canonicalize_handle(int handle, char* out, size_t size);
// 1 when canonical path `path` lies below canonical root `root`.
int overlay_path_under_root(const char* path, const char* root);

// ---- shard modules ----
// A loaded shard library with the "func_" names of its export table. Opening
// refuses a file (or a folder holding it) that is not owned by the current
// user or is writable by group or others, since the runtime would run its
// code; the refusal is written to the last-message buffer.
typedef struct OverlayModule OverlayModule;
OverlayModule* overlay_module_open(const char* path);
// Opens the file already held by descriptor `fd` (the caller keeps it open
// and closes it); `path` is used for messages only.
OverlayModule* overlay_module_open_fd(int fd, const char* path);
void* overlay_module_symbol(OverlayModule* module, const char* name);
// Number of "func_" export names (in export-table order) and the i-th one;
// -1 when the library has no export table.
int overlay_module_func_count(const OverlayModule* module);
const char* overlay_module_func_name(const OverlayModule* module, int index);
void overlay_module_close(OverlayModule* module);
// 1 when the file and its folder pass the ownership and permission test.
int overlay_cache_file_trusted(const char* path);

// ---- messages ----
const char* overlay_loader_arch_abi(void);
const char* overlay_loader_stale_cache_msg(void);
const char* overlay_loader_last_msg(void);
void loader_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Stores `text` as the stale-cache message unless one is stored already.
void overlay_cache_note_stale(const char* text);
uint64_t overlay_loader_abi_rejected(void);
// Shards found damaged (cut short, changed, or without their publisher's
// checksum) and moved aside since the start; each change asks the
// background compiler to build them again.
uint64_t overlay_cache_moved_aside(void);
// Moves the library at `path` aside as damaged (`why` says how) with one
// line on standard error, so that the background compiler builds it again.
void overlay_cache_move_aside(const char* path, const char* why);
void overlay_cache_count_abi_rejection(void);

// CRC-32 (reflected 0xEDB88320, all-ones initial and final value).
uint32_t overlay_crc32(const void* data, size_t length);

#ifdef __cplusplus
}
#endif
