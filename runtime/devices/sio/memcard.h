// The two memory cards as 131,072-byte images bound to files (card1.mcd, card2.mcd), with
// formatting, sector access for the card protocol, atomic saves, raw export and import, a
// memory-only sandbox for replays, re-pointing, a read-only file summary and an optional
// extension blob after the image that a host codec owns. Slots are 0 (card 1) and 1.
#pragma once

#include <cstdint>

extern "C" {

enum {
    kMemcardBytes = 131072,
    kMemcardSectorBytes = 128,
    kMemcardSectors = 1024,
    kMemcardBlobMax = 131072,
    kMemcardPathMax = 511,
};

typedef struct MemcardSlotConfig {
    const char* path;  // null or empty: "<folder>/card<n>.mcd"
    int enabled;
} MemcardSlotConfig;

// Extension codec: load answers < 0 on failure (blob may be null with length 0); save
// answers the blob length to store after the image, above `capacity` (or < 0) refusing.
typedef int (*MemcardExtensionLoad)(int slot, const uint8_t* image, const uint8_t* blob, uint32_t length);
typedef int (*MemcardExtensionSave)(int slot, const uint8_t* image, uint8_t* out, uint32_t capacity);

typedef struct MemcardSummary {
    int32_t opened;
    int32_t header_valid;  // whole image read and "MC" at its start
    int32_t used_entries;
    int32_t entry_count;  // always 15
    uint8_t used[15];     // directory entries 1..15
    int64_t mtime;
    int64_t size;
} MemcardSummary;

// Binds and loads both slots; a missing file gets a freshly formatted card. `slots` may be
// null (both enabled, default names). Ignored during a replay sandbox.
void memcard_init_slots(const char* folder, const MemcardSlotConfig* slots);
// From the next binding on, cards load from their files but nothing is
// written back, and a missing file is a freshly formatted card in memory
// only: for runs that must leave the player's cards as they were.
void memcard_keep_in_memory(int on);
void memcard_init(const char* folder);

void memcard_format(uint8_t* image);
// The runtime's formatter replaces any file; the launcher's refuses an existing one.
int memcard_format_file(const char* path);
int dorvikui_memcard_format_file(const char* path);

int memcard_read_sector(int slot, uint32_t sector, uint8_t* out);
int memcard_write_sector(int slot, uint32_t sector, const uint8_t* in);
void memcard_flush(int slot);
void memcard_flush_all(void);
// 0 saved; -1 the write or the move into place failed; -2 refused (extension state).
int memcard_last_flush_result(int slot);
int memcard_is_present(int slot);

int memcard_export_raw(int slot, uint8_t* destination);
int memcard_import_raw(int slot, const uint8_t* source);
int memcard_debug_info(int slot, const char** out_path, uint8_t* out_first_two, int* out_present,
                       int* out_dirty);
uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t length, uint8_t* destination);
int memcard_summary_path(const char* path, MemcardSummary* out);

void memcard_set_extension_codec(MemcardExtensionLoad load, MemcardExtensionSave save);
int memcard_extension_codec_active(void);
int memcard_replay_supported(void);
// Two images back to back (262,144 bytes); mask bit 0 card 1, bit 1 card 2.
int memcard_replay_begin(const uint8_t* images, uint32_t mask);
void memcard_replay_end(void);

int memcard_rebind_dir(const char* folder);
int memcard_rebind_paths(const char* path1, const char* path2);
int memcard_rebind_path(int slot, const char* path);
void memcard_reload_bound(void);

}  // extern "C"
