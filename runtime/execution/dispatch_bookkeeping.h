// Where control went: dispatch misses that found their code under another
// segment, the ring of PC hand-offs between execution paths, the game-start
// latch, and the page check of a text image against expected checksums.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Declares the C interface to two event recorders, the game-start flag and the checks on game
// text; the one variable exposed is g_psx_game_started. The interpreter feeds the second recorder:
// when a run leaves for a page that is not dirty, it sets the CPU's pc and then calls
// psx_publish_note with that pc and the run's entry as source. This enum mixes ring and table
// sizes with the site codes passed to that call, which run from 1 to 10, so 0 names no site.
enum {
    kSegmentMissRing = 4096,
    kSegmentMissTable = 1024,
    kPublishRing = 1024,
    kPublishEpcReal = 1,
    kPublishEpcSentinel = 2,
    kPublishEpcDelaySlot = 3,
    kPublishCop0Swi = 4,
    kPublishSchedResumeAt = 5,
    kPublishSchedTcb = 6,
    kPublishRfe = 7,
    kPublishDeferredSwitch = 8,
    kPublishPreciseExit = 9,
    kPublishInterpExit = 10,
};

// Apart from seq, the fields are the parameters of psx_segment_miss_record_kind in the same order,
// so a caller supplies everything but the sequence number.
typedef struct PsxSegmentMiss {
    uint64_t seq;
    uint32_t pc, home, ra, sp, frame, kind;
} PsxSegmentMiss;

// A caller of psx_publish_note gives only site, pc and source_pc; seq, cycle, frame and
// dispatchable have no parameter there.
typedef struct PsxPublication {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame, site, pc, source_pc, dispatchable;
} PsxPublication;

typedef int (*PsxHasCodeFn)(uint32_t address);

void psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                  uint32_t kind);
void psx_segment_miss_record(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame);
uint32_t psx_segment_miss_note(uint32_t pc, PsxHasCodeFn has_code, uint32_t ra, uint32_t sp, uint32_t frame);
uint32_t psx_segment_miss_home(uint32_t pc, PsxHasCodeFn has_code);
uint64_t psx_segment_miss_total(void);
uint32_t psx_segment_miss_unique(void);
PsxSegmentMiss* psx_segment_miss_get(PsxSegmentMiss* out, uint64_t index);
const char* psx_segment_miss_kind_name(uint32_t kind);
// A single n goes with all four arrays, so a caller sizes them alike.
uint32_t psx_segment_miss_summary(uint32_t* pcs, uint32_t* homes, uint64_t* counts, uint32_t* kinds,
                                  uint32_t n);
void psx_segment_miss_reset(void);

void psx_publish_note(uint32_t site, uint32_t pc, uint32_t source_pc);
uint64_t psx_publish_seq(void);
const PsxPublication* psx_publish_get(uint64_t seq);
const PsxPublication* psx_publish_last_for(uint32_t pc);
const char* psx_publish_site_name(uint32_t site);

void fntrace_set_game_range(uint32_t entry);
// Non-zero once the game's entry was dispatched (what fntrace_is_game_started
// answers), for callers on every dispatch to test inline.
extern int g_psx_game_started;
int fntrace_is_game_started(void);
void fntrace_restore_game_started(int flag);
void fntrace_mark_game_started(CPUState* cpu);
void fntrace_maybe_mark_game_started(CPUState* cpu, uint32_t pc);

uint32_t psx_text_source_mismatch(const uint8_t* image, uint32_t image_address, uint32_t image_length,
                                  const uint32_t* page_crcs, uint32_t crc_count, uint32_t expected_address,
                                  uint32_t expected_length, uint32_t* page_bitmap, uint32_t bitmap_words,
                                  uint32_t* out_first_page);
int psx_game_address_in_text(uint32_t address);
int psx_game_text_native_ok(uint32_t address);
int psx_game_text_native_ok_full(uint32_t address, uint32_t length);
int psx_game_source_page_crc32(uint32_t* a, uint32_t* b, uint32_t* c);

#ifdef __cplusplus
}
#endif
