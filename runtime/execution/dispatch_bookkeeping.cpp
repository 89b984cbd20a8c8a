/*
 * Records segment misses and published PCs, latches the start of the game and compares a text
 * image with per-page checksums. Each miss enters a ring in order of arrival and, unless its PC is
 * 0, a hash table counted by PC, from which the summary picks the most frequent. Publications have
 * their own ring, read back by sequence number or by PC. fntrace_set_game_range arms the start
 * latch with the entry address that fntrace_maybe_mark_game_started compares its PC with. The
 * image comparison keeps no state here and reports through the caller's bitmap.
 */
#include "runtime/execution/dispatch_bookkeeping.h"

#include <string.h>

#include "runtime/devices/checksum.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/native_share.h"
#include "runtime/execution/scheduler.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/dispatch_watch.h"
#include "runtime/machine/memory_access.h"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kSegmentBases[3] = {0x00000000u, 0x80000000u, 0xA0000000u};
constexpr uint32_t kPageBytes = 4096;

struct MissEntry {
    uint32_t pc, home, kind;
    uint64_t count;
};

// Static storage starts zeroed, and the code relies on it: pc 0 marks a free table slot, and
// game_entry_phys 0 means no entry address is known.
struct BookState {
    PsxSegmentMiss ring[kSegmentMissRing];
    MissEntry table[kSegmentMissTable];
    uint64_t miss_seq;
    uint32_t unique;
    PsxPublication publish[kPublishRing];
    uint64_t publish_seq;
    uint32_t game_entry_phys;
};

BookState s_book;

// Marks page p unless it lies beyond the bitmap or is already marked.
bool mark_page(uint32_t* bitmap, uint32_t words, uint32_t address, uint32_t* first, uint32_t* marked) {
    // Address 0x12345 is page 0x12, so bit 18 of word 0, and *first becomes 0x12000. The address
    // is not reduced to a physical one, so the bitmap must cover it as passed.
    uint32_t page = address >> 12;
    if ((page >> 5) >= words || (bitmap[page >> 5] & (1u << (page & 31)))) return false;
    bitmap[page >> 5] |= 1u << (page & 31);
    if (*marked == 0 && first) *first = address & ~0xFFFu;
    (*marked)++;
    return true;
}

}  // namespace

extern "C" {

int g_psx_game_started = 0;

}  // extern "C"

namespace {

// The only writer of g_psx_game_started: the dispatch hook takes its full
// record, which runs the start latch, until the game has started.
void set_game_started(int started) {
    g_psx_game_started = started;
    psx_dispatch_watch_set(kDispatchWatchBoot, started == 0);
}

}  // namespace

extern "C" {

void (*g_fntrace_game_entry_hook)(void) = nullptr;

// The ring takes every miss, but the table skips PC 0, its free marker. A repeated PC only raises
// its count; home and kind stay as first recorded. Once the table is full, a new PC is left out of
// it, while the ring and the total still include it.
void psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                  uint32_t kind) {
    s_book.ring[s_book.miss_seq % kSegmentMissRing] = {s_book.miss_seq, pc, home, ra, sp, frame, kind};
    s_book.miss_seq++;
    if (pc == 0) return;
    // Linear probing from the word address. The mask needs a power-of-two table size. Entries are
    // never removed singly, so the first free slot proves that the PC is absent.
    uint32_t start = (pc >> 2) & (kSegmentMissTable - 1);
    for (uint32_t k = 0; k < kSegmentMissTable; k++) {
        MissEntry& e = s_book.table[(start + k) % kSegmentMissTable];
        if (e.pc == pc) {
            e.count++;
            return;
        }
        if (e.pc == 0) {
            e = {pc, home, kind, 1};
            s_book.unique++;
            return;
        }
    }
}

void psx_segment_miss_record(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame) {
    psx_segment_miss_record_kind(pc, home, ra, sp, frame, 0);
}

// Looks for code at the same physical address in the other segments: for 0x80012340 it tries
// 0x00012340, then 0xA0012340. 0 means none was found.
uint32_t psx_segment_miss_home(uint32_t pc, PsxHasCodeFn has_code) {
    if (!has_code) return 0;
    for (uint32_t base : kSegmentBases) {
        uint32_t alias = base | (pc & kPhysMask);
        if (alias != pc && has_code(alias)) return alias;
    }
    return 0;
}

uint32_t psx_segment_miss_note(uint32_t pc, PsxHasCodeFn has_code, uint32_t ra, uint32_t sp, uint32_t frame) {
    if (!has_code || has_code(pc)) return 0;
    uint32_t home = psx_segment_miss_home(pc, has_code);
    if (home) psx_segment_miss_record_kind(pc, home, ra, sp, frame, 0);
    return home;
}

uint64_t psx_segment_miss_total(void) {
    return s_book.miss_seq;
}
uint32_t psx_segment_miss_unique(void) {
    return s_book.unique;
}

// The index is a sequence number reduced to a ring slot without a range check; the sequence number
// in the copy tells which miss it really holds.
PsxSegmentMiss* psx_segment_miss_get(PsxSegmentMiss* out, uint64_t index) {
    if (out) *out = s_book.ring[index % kSegmentMissRing];
    return out;
}

const char* psx_segment_miss_kind_name(uint32_t kind) {
    return kind == 1 ? "bios" : "game";
}

// Selects the highest remaining count on each pass, up to n rows, and returns the rows filled.
// Each output array may be null.
uint32_t psx_segment_miss_summary(uint32_t* pcs, uint32_t* homes, uint64_t* counts, uint32_t* kinds,
                                  uint32_t n) {
    static bool taken[kSegmentMissTable];
    memset(taken, 0, sizeof(taken));
    uint32_t filled = 0;
    while (filled < n) {
        int best = -1;
        for (uint32_t i = 0; i < kSegmentMissTable; i++) {
            const MissEntry& e = s_book.table[i];
            if (!e.pc || taken[i]) continue;
            const MissEntry* b = best < 0 ? nullptr : &s_book.table[best];
            // Equal counts go to the lower PC, so the order does not depend on where hashing
            // placed the entries.
            if (!b || e.count > b->count || (e.count == b->count && e.pc < b->pc)) best = (int)i;
        }
        if (best < 0) break;
        taken[best] = true;
        const MissEntry& e = s_book.table[best];
        if (pcs) pcs[filled] = e.pc;
        if (homes) homes[filled] = e.home;
        if (counts) counts[filled] = e.count;
        if (kinds) kinds[filled] = e.kind;
        filled++;
    }
    return filled;
}

// Publications and the game's entry address are kept.
void psx_segment_miss_reset(void) {
    memset(s_book.ring, 0, sizeof(s_book.ring));
    memset(s_book.table, 0, sizeof(s_book.table));
    s_book.miss_seq = 0;
    s_book.unique = 0;
}

// Whether the PC is dispatchable is asked now, so the record keeps the answer as of publication.
void psx_publish_note(uint32_t site, uint32_t pc, uint32_t source_pc) {
    s_book.publish[s_book.publish_seq % kPublishRing] = {s_book.publish_seq,
                                                         psx_get_cycle_count(),
                                                         (uint32_t)s_frame_count,
                                                         site,
                                                         pc,
                                                         source_pc,
                                                         (uint32_t)psx_is_dispatchable(pc)};
    s_book.publish_seq++;
}

uint64_t psx_publish_seq(void) {
    return s_book.publish_seq;
}

const PsxPublication* psx_publish_get(uint64_t seq) {
    // With R ring slots and R + 3 publications, number 3 is the oldest still held; number 2 has
    // been overwritten.
    if (seq >= s_book.publish_seq || s_book.publish_seq - seq > kPublishRing) return nullptr;
    return &s_book.publish[seq % kPublishRing];
}

const PsxPublication* psx_publish_last_for(uint32_t pc) {
    // Limits the search to slots already written; otherwise a zeroed slot would match PC 0. It
    // runs from newest to oldest and ignores the segment.
    uint64_t n = s_book.publish_seq < (uint64_t)kPublishRing ? s_book.publish_seq : (uint64_t)kPublishRing;
    for (uint64_t k = 1; k <= n; k++) {
        const PsxPublication* p = &s_book.publish[(s_book.publish_seq - k) % kPublishRing];
        if ((p->pc & kPhysMask) == (pc & kPhysMask)) return p;
    }
    return nullptr;
}

const char* psx_publish_site_name(uint32_t site) {
    static const char* const kNames[] = {
        "unknown",   "epc_real", "epc_sentinel",    "epc_delay_slot", "cop0_swi",   "sched_resume_at",
        "sched_tcb", "rfe",      "deferred_switch", "precise_exit",   "interp_exit"};
    return site < sizeof(kNames) / sizeof(kNames[0]) ? kNames[site] : "unknown";
}

// Clears the latch, so the start steps can run again for the new entry. An entry of physical
// address 0 disables the check in fntrace_maybe_mark_game_started.
void fntrace_set_game_range(uint32_t entry) {
    set_game_started(0);
    s_book.game_entry_phys = entry & kPhysMask;
}

int fntrace_is_game_started(void) {
    return g_psx_game_started;
}
void fntrace_restore_game_started(int flag) {
    // A state of the running game loaded before this process reached the
    // game's entry: the game runs from here, and its native share counts.
    if (flag && !g_psx_game_started) native_share_mark_entry();
    // The remaining steps of fntrace_mark_game_started do not run on a restore, and with the flag
    // set a later call to it returns at once.
    set_game_started(flag ? 1 : 0);
}

void fntrace_mark_game_started(CPUState* cpu) {
    if (g_psx_game_started) return;
    // Set before the hook and the notifications, so a nested call from any of them returns at the
    // first test.
    set_game_started(1);
    native_share_mark_entry();
    if (g_fntrace_game_entry_hook) g_fntrace_game_entry_hook();
    dirty_ram_clear_image_baseline();
    memory_note_game_entry();
    dirty_ram_pc_table_game_load();
    cdrom_notify_game_started();
    boot_state_trigger_capture(cpu);
}

void fntrace_maybe_mark_game_started(CPUState* cpu, uint32_t pc) {
    if (g_psx_game_started || s_book.game_entry_phys == 0) return;
    if ((pc & kPhysMask) != s_book.game_entry_phys &&
        !(dirty_ram_text_image_registered() && psx_game_address_in_text(pc) && psx_game_text_native_ok(pc)))
        return;
    fntrace_mark_game_started(cpu);
}

// Returns how many pages were newly marked; pages already set in the bitmap are not counted. 0
// also results when a required input is missing.
uint32_t psx_text_source_mismatch(const uint8_t* image, uint32_t image_address, uint32_t image_length,
                                  const uint32_t* page_crcs, uint32_t crc_count, uint32_t expected_address,
                                  uint32_t expected_length, uint32_t* page_bitmap, uint32_t bitmap_words,
                                  uint32_t* out_first_page) {
    if (out_first_page) *out_first_page = 0;
    if (!image || !image_length || !page_crcs || !crc_count || !page_bitmap || !bitmap_words ||
        !expected_length)
        return 0;
    uint32_t marked = 0;
    // An image at another address cannot be compared piece by piece, so each page it touches is
    // marked: 0x1000 bytes at 0x10800 mark pages 0x10000 and 0x11000.
    if (image_address != expected_address) {
        uint32_t end = image_address + image_length;
        for (uint32_t a = image_address & ~(kPageBytes - 1); a < end; a += kPageBytes)
            mark_page(page_bitmap, bitmap_words, a, out_first_page, &marked);
        return marked;
    }
    uint32_t offset = 0;
    for (uint32_t i = 0; i < crc_count && offset < expected_length; i++) {
        uint32_t address = expected_address + offset;
        // Pieces end at page boundaries, and page_crcs holds one checksum per piece. For 0x1000
        // bytes expected at 0x10800 there are two pieces of 0x800 bytes.
        uint32_t piece = kPageBytes - (address & (kPageBytes - 1));
        if (piece > expected_length - offset) piece = expected_length - offset;
        // The length test comes first, so a piece reaching past the image counts as a mismatch
        // without being read.
        bool bad = offset + piece > image_length || crc32_compute(image + offset, piece) != page_crcs[i];
        if (bad) mark_page(page_bitmap, bitmap_words, address, out_first_page, &marked);
        offset += piece;
    }
    return marked;
}

int psx_game_address_in_text(uint32_t) {
    return 0;
}
int psx_game_text_native_ok(uint32_t) {
    return 0;
}
int psx_game_text_native_ok_full(uint32_t, uint32_t) {
    return 0;
}

int psx_game_source_page_crc32(uint32_t* a, uint32_t* b, uint32_t* c) {
    if (a) *a = 0;
    if (b) *b = 0;
    if (c) *c = 0;
    return 0;
}

}  // extern "C"
