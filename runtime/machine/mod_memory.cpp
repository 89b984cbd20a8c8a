/*
 * Hands out guest-addressable memory for mods from two fixed arrays and keeps what is needed to
 * snapshot, hash or undo their contents. Allocation only moves a used counter forward; the two
 * counters then bound guest accesses, set the snapshot layout and limit the hash. While a render
 * pass is active, a store must pass through the page journal before it changes an arena, so that
 * the rollback can put the old bytes back. The main RAM size with its mask, and a few remembered
 * hint addresses, are kept here too.
 */
#include "runtime/machine/mod_memory.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "platform/plat_memory.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/neighbours.h"

namespace {
constexpr uint32_t kModArenaBase = 0x9F000000;  // KSEG0 view of physical 0x1F000000
constexpr uint32_t kGpuDmaArenaBase = 0x80800000;
constexpr uint32_t kMaxAlignment = 4096;
constexpr uint32_t kSnapshotVersion = 1;
constexpr uint32_t kSnapshotHeader = 16;
constexpr uint32_t kCookieSalt = 0x4D4F4402;
constexpr uint32_t kCookiePrime = 16777619u;
constexpr uint64_t kHashBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kHashPrime = 0x100000001B3ull;
constexpr uint32_t kPageBytes = 4096;
constexpr uint32_t kJournalPages = (kModArenaBytes + kGpuDmaArenaBytes) / kPageBytes;  // 2,304
constexpr uint32_t kJournalInitial = 64;

constexpr uint32_t kRam2Mb = 0x00200000;
constexpr uint32_t kRam8Mb = 0x00800000;

constexpr uint32_t kHintLo = 0x800F0000;
constexpr uint32_t kHintHi = 0x800F7FFF;
// Packs four characters with the first in the lowest byte, as a guest word holds them: "CODE"
// gives 0x45444F43.
constexpr uint32_t tag_word(const char (&t)[5]) {
    return (uint32_t)(uint8_t)t[0] | (uint32_t)(uint8_t)t[1] << 8 | (uint32_t)(uint8_t)t[2] << 16 |
           (uint32_t)(uint8_t)t[3] << 24;
}

struct JournalEntry {
    uint8_t* page;
    uint32_t index;
    uint8_t copy[kPageBytes];
};

// An index has its bit set exactly while an entry holds that page's copy, so a page is saved at
// most once between rollbacks. The pages field is a running total that a rollback leaves alone.
struct Journal {
    uint8_t bits[kJournalPages / 8];  // 288 bytes
    JournalEntry* entries = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint64_t pages = 0;
};

struct Hints {
    uint32_t batch, code, glow, box, sibling;
};

Journal s_journal;
Hints s_hints;
bool s_ram_8mb_request = false;

// A counter larger than the arena counts as empty, so lookups are refused instead of running past
// the array.
uint32_t gpu_arena_used() {
    return mod_gpu_dma_memory_used > kGpuDmaArenaBytes ? 0 : mod_gpu_dma_memory_used;
}

uint32_t bump_alloc(uint8_t* arena, uint32_t* used, uint32_t capacity, uint32_t base, uint32_t length,
                    uint32_t alignment) {
    if (length == 0 || alignment > kMaxAlignment || (alignment & (alignment - 1)) != 0) return 0;
    if (alignment == 0) alignment = 1;
    // With 10 bytes used and alignment 16, the offset is 25 & ~15 = 16; a length of 4 then leaves
    // 20 used. The 64-bit sum cannot wrap, and a refused request returns 0 with the counter
    // unchanged.
    uint64_t offset = ((uint64_t)*used + alignment - 1) & ~(uint64_t)(alignment - 1);
    if (offset > capacity || capacity - offset < length) return 0;
    memset(arena + offset, 0, length);
    *used = (uint32_t)(offset + length);
    return base + (uint32_t)offset;
}

// Growing may move the entries, so no reference to one may be held across this call. On failure
// the old block and capacity remain valid.
bool journal_grow() {
    uint32_t capacity = s_journal.capacity ? s_journal.capacity * 2 : kJournalInitial;
    void* grown = realloc(s_journal.entries, (size_t)capacity * sizeof(JournalEntry));
    if (!grown) return false;
    s_journal.entries = (JournalEntry*)grown;
    s_journal.capacity = capacity;
    return true;
}

// Accepts a snapshot only if both arenas are allocated to exactly the recorded sizes, because
// loading restores bytes and never the counters. With 100 and 50 bytes used, the size must be 166.
// With nothing allocated, every input is refused.
bool snapshot_header_ok(const uint8_t* in, uint32_t size) {
    uint32_t a = mod_memory_used;
    uint32_t g = mod_gpu_dma_memory_used;
    if (!in || size < kSnapshotHeader || (a == 0 && g == 0)) return false;
    if ((uint64_t)a + g + kSnapshotHeader != size) return false;
    return psx_le_load(in, 4) == kSnapshotVersion && psx_le_load(in + 4, 4) == kGpuDmaArenaBytes &&
           psx_le_load(in + 8, 4) == a && psx_le_load(in + 12, 4) == g;
}

bool in_hint_window(uint32_t address) {
    return address >= kHintLo && address <= kHintHi && (address & 3) == 0;
}
}  // namespace

extern "C" {

alignas(64) uint8_t g_mod_arena[kModArenaBytes + 4];
alignas(64) uint8_t g_mod_gpu_dma_arena[kGpuDmaArenaBytes + 4];
uint32_t mod_memory_used = 0;
uint32_t mod_gpu_dma_memory_used = 0;
uint32_t g_psx_ram_size = kRam2Mb;
uint32_t g_psx_ram_mask = kRam2Mb - 1;

// The limit is what has been allocated, not the capacity. The sum is 64-bit so that offset
// 0xFFFFFFFE plus 4 bytes does not wrap to 2 and pass.
int mod_memory_arena_holds(uint32_t offset, uint32_t bytes) {
    return (uint64_t)offset + bytes <= mod_memory_used;
}

int mod_memory_gpu_arena_holds(uint32_t offset, uint32_t bytes) {
    return (uint64_t)offset + bytes <= gpu_arena_used();
}

uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment) {
    return bump_alloc(g_mod_arena, &mod_memory_used, kModArenaBytes, kModArenaBase, length, alignment);
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment) {
    return bump_alloc(g_mod_gpu_dma_arena, &mod_gpu_dma_memory_used, kGpuDmaArenaBytes, kGpuDmaArenaBase,
                      length, alignment);
}

int psx_mod_memory_begin_session(int flag) {
    return flag ? psx_mod_memory_reset_session() : 1;
}

int psx_mod_memory_reset_session(void) {
    if (g_psx_render_pass_active) return 0;
    // Empties the journal before the arenas are cleared; an entry left behind would write old
    // bytes into the new session at the next rollback.
    render_pass_mod_arenas_rollback();
    s_journal.pages = 0;
    // 9 MiB that a session without mods never touches: dropped, not written.
    plat_zero_memory(g_mod_arena, sizeof(g_mod_arena));
    plat_zero_memory(g_mod_gpu_dma_arena, sizeof(g_mod_gpu_dma_arena));
    mod_memory_used = 0;
    mod_gpu_dma_memory_used = 0;
    return 1;
}

uint32_t psx_mod_memory_snapshot_bytes(void) {
    if (mod_memory_used == 0 && mod_gpu_dma_memory_used == 0) return 0;
    return mod_memory_used + mod_gpu_dma_memory_used + kSnapshotHeader;
}

// Depends on the two used counts alone, not on contents. With 16 and 0 bytes used it is 0x10001930
// ^ 0x4D4F4402 = 0x5D4F5D32; 0 is returned when nothing is allocated.
uint32_t psx_mod_memory_layout_cookie(void) {
    uint32_t a = mod_memory_used;
    uint32_t g = mod_gpu_dma_memory_used;
    if ((a == 0 && g == 0) || a + g + kSnapshotHeader == 0) return 0;
    return g ^ (a * kCookiePrime) ^ kCookieSalt;
}

void psx_mod_memory_snapshot_write(uint8_t* out) {
    uint32_t a = mod_memory_used;
    uint32_t g = mod_gpu_dma_memory_used;
    if (!out || (a == 0 && g == 0)) return;
    psx_le_store(out, kSnapshotVersion, 4);
    psx_le_store(out + 4, kGpuDmaArenaBytes, 4);
    psx_le_store(out + 8, a, 4);
    psx_le_store(out + 12, g, 4);
    memcpy(out + kSnapshotHeader, g_mod_arena, a);
    memcpy(out + kSnapshotHeader + a, g_mod_gpu_dma_arena, g);
}

int psx_mod_memory_snapshot_validate(const uint8_t* in, uint32_t size) {
    return snapshot_header_ok(in, size);
}

int psx_mod_memory_snapshot_read(const uint8_t* in, uint32_t size) {
    if (!snapshot_header_ok(in, size)) return 0;
    uint32_t a = mod_memory_used;
    uint32_t g = mod_gpu_dma_memory_used;
    // Both ranges are journalled before either is copied, so a failure here leaves the arenas
    // unchanged.
    if (g_psx_render_pass_active) {
        if (a && !rp_mod_journal(g_mod_arena, 0, 0, a)) return 0;
        if (g && !rp_mod_journal(g_mod_gpu_dma_arena, kModArenaBytes / kPageBytes, 0, g)) return 0;
    }
    memcpy(g_mod_arena, in + kSnapshotHeader, a);
    memcpy(g_mod_gpu_dma_arena, in + kSnapshotHeader + a, g);
    return 1;
}

// The second arena continues from the first one's state, and only allocated bytes count, so
// untouched space costs nothing.
uint64_t render_pass_mod_arenas_hash(void) {
    uint64_t h = kHashBasis;
    for (uint32_t i = 0; i < mod_memory_used; i++) h = (h ^ g_mod_arena[i]) * kHashPrime;
    uint32_t g = gpu_arena_used();
    for (uint32_t i = 0; i < g; i++) h = (h ^ g_mod_gpu_dma_arena[i]) * kHashPrime;
    return h;
}

int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length) {
    if (length == 0 || gpu_arena_used() == 0) return 0;
    uint32_t p = address & kPsxPhysMask;
    if (p < kGpuDmaArenaPhys) return 0;
    return (uint64_t)(p - kGpuDmaArenaPhys) + length <= gpu_arena_used();
}

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address) {
    uint32_t a = address & 0xFFFFFC;
    // An address below the arena wraps to a huge offset, which the next test rejects. Whatever is
    // not in allocated arena space folds into RAM: with 2 MiB, an unallocated 0xA00010 becomes
    // 0x10.
    uint32_t off = a - kGpuDmaArenaPhys;
    if (off <= 0x7FFFFE && mod_memory_gpu_arena_holds(off, 4) && gpu_arena_used() != 0) return a;
    return a & g_psx_ram_mask & 0x7FFFFF;
}

uint32_t psx_gpu_packet_key(uint32_t address) {
    // Keeps 29 address bits where the resolver above keeps 24, so bits 24 to 28 can stop an
    // address from matching the arena.
    uint32_t a = address & 0x1FFFFFFC;
    uint32_t off = a - kGpuDmaArenaPhys;
    if (off <= 0x7FFFFC && mod_memory_gpu_arena_holds(off, 4) && gpu_arena_used() != 0) return a;
    return a & g_psx_ram_mask & 0x7FFFFF;
}

int rp_mod_journal(uint8_t* base, uint32_t first_page, uint32_t offset, uint32_t length) {
    if (length == 0) return 1;
    // A range may straddle pages: offset 4094 with length 4 ends at byte 4097, so pages 0 and 1
    // are both saved.
    uint32_t last = (uint32_t)(((uint64_t)offset + length - 1) / kPageBytes);
    for (uint32_t page = offset / kPageBytes; page <= last; page++) {
        uint32_t index = first_page + page;
        if (index >= kJournalPages) return 0;
        uint8_t bit = (uint8_t)(1u << (index & 7));
        if (s_journal.bits[index >> 3] & bit) continue;
        if (s_journal.count == s_journal.capacity && !journal_grow()) return 0;
        JournalEntry& e = s_journal.entries[s_journal.count++];
        e.page = base + (size_t)page * kPageBytes;
        e.index = index;
        memcpy(e.copy, e.page, kPageBytes);
        // Set only after the copy is complete, so a failed growth never marks an unsaved page.
        // Later stores to this page skip the copy and keep the oldest contents.
        s_journal.bits[index >> 3] |= bit;
        s_journal.pages++;
    }
    return 1;
}

void render_pass_mod_arenas_rollback(void) {
    while (s_journal.count > 0) {
        JournalEntry& e = s_journal.entries[--s_journal.count];
        memcpy(e.page, e.copy, kPageBytes);
        // Clearing the bit lets the next pass save this page again; the entry buffer is kept for
        // reuse.
        s_journal.bits[e.index >> 3] &= (uint8_t) ~(1u << (e.index & 7));
    }
}

uint64_t render_pass_mod_journal_pages(void) {
    return s_journal.pages;
}

// Only records the wish; size and mask stay as they are until psx_ram_apply_size_request.
int psx_mod_set_main_ram_8mb(int flag) {
    s_ram_8mb_request = flag != 0;
    return 1;
}

void psx_ram_reset_size_request(void) {
    s_ram_8mb_request = false;
}

void psx_ram_apply_size_request(void) {
    g_psx_ram_size = s_ram_8mb_request ? kRam8Mb : kRam2Mb;
    // Works because both sizes are powers of two: 0x200000 gives 0x1FFFFF. Size and mask must
    // change together.
    g_psx_ram_mask = g_psx_ram_size - 1;
}

uint32_t memory_get_ram_bytes(void) {
    return g_psx_ram_size;
}
int psx_ram_8mb_active(void) {
    return g_psx_ram_size > kRam2Mb;
}

void ot_hint_note_batch(uint32_t address) {
    if (in_hint_window(address)) s_hints.batch = address;
}

void ot_hint_note_batch_tagged(uint32_t address, uint32_t tag) {
    if (!in_hint_window(address)) return;
    s_hints.batch = address;
    if (tag == tag_word("CODE")) s_hints.code = address;
    if (tag == tag_word("GLOW")) s_hints.glow = address;
    if (tag == tag_word("BOX_")) s_hints.box = address;
}

// A tagged address wins over a newer untagged one, in this fixed order. Zero means unset, since
// the window excludes it.
uint32_t ot_hint_batch(void) {
    if (s_hints.code) return s_hints.code;
    if (s_hints.glow) return s_hints.glow;
    if (s_hints.box) return s_hints.box;
    return s_hints.batch;
}

void ot_hint_note_sibling(uint32_t address) {
    if (in_hint_window(address)) s_hints.sibling = address;
}

uint32_t ot_hint_sibling(void) {
    return s_hints.sibling;
}

}  // extern "C"
