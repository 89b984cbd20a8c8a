// Loader start-up, the lazy index over every cached manifest, lazy loads on
// first reach, BIOS-resident preload, background pre-loading of boot-text
// shards (image warm), modified static text bookkeeping, acceptance of newly
// published shards, rescans and the resync after a state restore.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kOverlayLazyManCap = 65536,
    kOverlayLazyLinkCap = 524288,
    kOverlayLazyNegSlots = 16384,
    kOverlayRecordedRegionCap = 256,
    kOverlayModTextTakeoutCap = 32,
};

// ---- start-up and rescans ----
void overlay_loader_init(const char* cache_folder, const char* game_id, uint32_t config_hash);
int overlay_loader_is_active(void);
// Undoes init: waits for the warm thread, unloads nothing (shards stay mapped
// for the process), clears all loader state. For tests and shutdown.
void overlay_loader_shutdown(void);
void overlay_loader_rescan(void);
void overlay_loader_clear_lazy_miss(void);
void overlay_loader_note_code_write(void);
void overlay_loader_resync_validation_after_restore(void);
// Overlay capture reports a load whose bytes changed; nothing to do here.
void overlay_loader_check_cache(uint32_t address, uint32_t length);
int overlay_loader_has_cached_crc(uint32_t region, uint32_t checksum);

// ---- lazy index ----
void rebuild_lazy_manifest_index(void);
int lazy_load_window_contains(uint32_t pc);
int try_load_region_impl(uint32_t segment, uint32_t physical);
int cache_entry_suppress_for_shortfall(int index, int functions_needed);
void overlay_loader_preload_bios_resident(void);
// 1 when an indexed manifest function has exactly this pc (virtual or
// physical form) as its entry.
int overlay_lazy_has_entry(uint32_t pc);
// Bumps the lazy-loader generation (a DLL registered code).
void overlay_lazy_bump_loader_gen(void);

// ---- lazy negative cache (dispatch reads and fills it) ----
int overlay_lazy_negative_hit(uint32_t pc);
void overlay_lazy_negative_store(uint32_t pc);

// ---- modified static text ----
// A valid candidate turned stale: its clean modified pages get a take-out.
void overlay_lazy_note_takeout(const uint32_t* starts, const uint32_t* lengths, int count);
// A lazy load registered code for physical pc on a clean page below the floor.
void overlay_lazy_note_modtext_load(uint32_t physical, uint64_t load_us);
// 1 when the page of `physical` was taken out 32 times (dispatch reason 9).
int overlay_lazy_page_backed_off(uint32_t physical);
// 1 when the page's lazy loads reached the limit (dispatch reason 10).
int overlay_lazy_page_at_load_limit(uint32_t physical);
uint32_t overlay_lazy_modtext_load_limit(void);

// ---- publication ----
typedef struct OverlayPrepared OverlayPrepared;
OverlayPrepared* overlay_loader_prepare_published(const char* path);
int overlay_loader_commit_published(OverlayPrepared* record);
void overlay_loader_discard_prepared(OverlayPrepared* record);

// ---- image warm ----
// Milliseconds after start-up before the warm thread may load (5000).
uint64_t overlay_lazy_warm_not_before_ms(void);
void overlay_lazy_warm_wait(void);  // joins the warm thread (tests, shutdown)
uint64_t overlay_lazy_warm_loads(void);
int overlay_lazy_warm_slot(int index);

// ---- diagnostics ----
void overlay_loader_get_status(int* active, int32_t* valid, int32_t* regions, char* cache_folder,
                               size_t cache_folder_size, char* game_id, size_t game_id_size,
                               uint32_t* region_starts, int max_regions, int* region_count,
                               uint32_t* last_crc, int* lazy_file_found);
int overlay_loader_dump_lazy_at(char* buffer, size_t size, uint32_t pc);
void overlay_loader_get_modified_text(uint64_t* loads, uint64_t* takeout_events, uint64_t* backed_off_pages,
                                      uint32_t* takeout_cap);
void overlay_loader_get_modified_text_loads(uint64_t* load_us, uint64_t* pages_at_limit, uint32_t* limit);
int overlay_loader_lazy_manifest_count(void);
int overlay_loader_lazy_manifest_overflow(void);

#ifdef __cplusplus
}
#endif
