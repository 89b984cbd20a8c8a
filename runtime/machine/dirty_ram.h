// Native-code validity: the dirty-RAM page bitmap with its region rules, the
// reference text image (modified, diverged and foreign pages), kernel
// blessing of BIOS kernel bodies and the overlay watch pages.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kDirtyRamWords = 64,
    kDirtyRamPages = 2048,
    kDirtyRamPageShift = 12,
    kKernelBlessMaxEntries = 16384,
};

extern uint32_t dirty_ram_bitmap[kDirtyRamWords];
extern uint32_t g_dirty_ram_code_gen;
extern uint32_t g_text_image_lo;
extern uint32_t g_overlay_region_floor;
extern uint32_t g_text_ref_lo;  // [lo, hi) of the registered text image; hi 0 when none
extern uint32_t g_text_ref_hi;
// The registered image's bytes (the byte of RAM offset o at o - g_text_ref_lo),
// null when none, and its modified pages (a page's bit set once a store put
// bytes there that differ from the image's): what generated code's direct
// store into the image reads and marks, as dirty_ram_text_note_store does.
extern const uint8_t* g_text_ref_bytes;
extern uint32_t g_text_ref_modified[kDirtyRamWords];
extern uint32_t overlay_watch_bitmap[kDirtyRamWords];
extern uint32_t overlay_page_gen[kDirtyRamPages];
extern uint64_t g_text_native_blocked;
extern uint64_t g_text_diverged_pages;
extern uint64_t g_text_exact_mismatches;
extern uint32_t g_text_foreign_pages;
extern uint32_t g_dirty_ram_lent_pages;  // pages on loan (dirty_ram_lend_page)
// Pages a direct store (generated code's, and the store path's common case)
// leaves to the full store path: the overlay watch pages, and the kernel
// pages whose stores the kernel note must see (not dirty yet, or inside the
// bless window) or, while the parity trace is armed, all of them.
extern uint32_t g_dirty_ram_direct_watch[kDirtyRamWords];
// Called where a state the direct watch folds in changes outside this module
// (the parity trace armed or disarmed).
void dirty_ram_direct_watch_refresh(void);

typedef struct PsxTextRange {
    uint32_t address;
    uint32_t length;
} PsxTextRange;

typedef struct PsxTextMismatch {
    uint32_t range_start;
    uint32_t range_length;
    uint32_t address;
    uint32_t live_byte;
    uint32_t reference_byte;
} PsxTextMismatch;

typedef struct PsxKernelBlessStats {
    uint64_t bodies;
    uint64_t blessed;
    uint64_t mismatched;
    uint64_t native_hits;
    uint64_t verifies;
    uint64_t invalidations;
    uint64_t patch_ranges;
    uint64_t patch_skips;
} PsxKernelBlessStats;

typedef struct PsxKernelBlessParanoidStats {
    uint64_t paranoid;
    uint64_t checks;
    uint64_t bytes_compared;
    uint64_t stale_clean;
    uint64_t stale_mismatch;
} PsxKernelBlessParanoidStats;

// ---- decisions ----
int dirty_ram_is_dirty(uint32_t address);
// dirty_ram_is_dirty of an offset below the RAM size, with the two common
// dirty answers given inline: the overlay region (everything from the floor
// up) and a page whose bit is set. Every rule only adds dirty pages, so a
// clean answer is left to the full test.
static inline int dirty_ram_offset_is_dirty(uint32_t offset) {
    const uint32_t page = offset >> kDirtyRamPageShift;
    if (offset >= g_overlay_region_floor || ((dirty_ram_bitmap[page >> 5] >> (page & 31)) & 1u)) return 1;
    return dirty_ram_is_dirty(offset);
}
int dirty_ram_text_native_ok(uint32_t offset);
int dirty_ram_text_native_ok_ranges(const PsxTextRange* ranges, uint32_t count);
int dirty_ram_text_native_ok_ranges_from(const PsxTextRange* ranges, uint32_t count, uint32_t unused);
int psx_kernel_bless_dispatchable(uint32_t key);

// ---- updates ----
void dirty_ram_mark_executable_range(uint32_t offset, uint32_t length);
// Lends the clean page of a RAM offset above the kernel's 64 KB to the
// interpreter: it reads dirty, so the interpreter runs code there that native
// code cannot enter (the middle of a translated function, where a state load
// or a precise run left the CPU), until native code takes over again and
// returns it (clean once more). A page already dirty is not lent; marking a
// lent page executable ends the loan for good. The bitmap a state saves or a
// digest reads (dirty_ram_get_bitmap_word) leaves loans out.
void dirty_ram_lend_page(uint32_t offset);
void dirty_ram_return_page(uint32_t offset);
int dirty_ram_page_lent(uint32_t offset);
void dirty_ram_clear_image_baseline(void);
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count);
void dirty_ram_reset_for_boot(void);
void dirty_ram_register_text_image(uint32_t base, const uint8_t* bytes, uint32_t size);
void dirty_ram_text_image_forget(void);
uint32_t dirty_ram_text_note_source_image(const uint8_t* bytes, uint32_t length, uint32_t offset,
                                          const uint32_t* page_crcs, uint32_t crc_count,
                                          uint32_t expected_address, uint32_t expected_length,
                                          uint32_t* out_first_page);
void dirty_ram_text_bless(uint32_t offset, const uint8_t* bytes, uint32_t length);
void dirty_ram_text_guard_resync_after_restore(void);
void overlay_watch_set_range(uint32_t offset, uint32_t length);
void overlay_watch_clear_range(uint32_t offset, uint32_t length);
uint32_t overlay_watch_pagegen_sum(uint32_t offset, uint32_t length);
void overlay_watch_invalidate_after_ram_restore(void);
void psx_kernel_bless_note_range(uint32_t offset, uint32_t length);
void psx_kernel_bless_resync_after_restore(void);
void psx_kernel_bless_reset_for_boot(void);
int psx_kernel_patch_range_ends_at(uint32_t offset);
int psx_kernel_patch_ends_at(const void* ranges, uint32_t count, uint32_t offset);
int psx_kernel_patch_cmp(const void* ranges, uint32_t count, const uint8_t* ram, const uint8_t* rom,
                         uint32_t lo, uint32_t rom_offset, uint32_t start, uint32_t end,
                         uint64_t* skip_counter);

// Store-path notes (RAM offset o): a store into the first 64 KB, and a store
// that lies inside the registered text image.
void dirty_ram_note_kernel_store(uint32_t o);
void dirty_ram_text_note_store(uint32_t o, uint32_t value, uint32_t bytes);
// Forgets every blessing when blessing is on and its window starts below limit.
void psx_kernel_bless_forget_if_window_low(uint32_t limit);

// ---- queries ----
// The dirty bitmap without the pages on loan.
uint32_t dirty_ram_get_bitmap(void);
uint32_t dirty_ram_get_bitmap_word(uint32_t index);
uint32_t dirty_ram_get_bitmap_word_count(void);
int dirty_ram_text_image_registered(void);
int dirty_ram_text_image_range(uint32_t* out_lo, uint32_t* out_hi);
// The registered image's bytes for the RAM offsets [offset, offset + length)
// (the program as it was loaded, whatever RAM holds now), or null when the
// image does not cover them.
const uint8_t* dirty_ram_text_image_bytes(uint32_t offset, uint32_t length);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index);
uint32_t dirty_ram_text_foreign_pages(void);
uint64_t dirty_ram_text_native_blocked(void);
uint64_t dirty_ram_text_diverged_pages(void);
void dirty_ram_text_exact_mismatch_stats(uint64_t* out_count, PsxTextMismatch* out_record);
int psx_kernel_bless_state(void);
const char* psx_kernel_bless_off_reason(void);
int psx_kernel_bless_table_fits(uint32_t* out_rows, uint32_t* out_capacity);
void psx_kernel_bless_stats(PsxKernelBlessStats* out);
void psx_kernel_bless_paranoid_stats(PsxKernelBlessParanoidStats* out);

#ifdef __cplusplus
}
#endif
