/*
 * Decides whether native code may run for a piece of guest RAM or whether the interpreter must
 * take it. Stores and range notes set page bits, and the dispatch questions read those bits first
 * and compare bytes with a reference only where a bit casts doubt. The reference is a private copy
 * of the text image for the main program and the BIOS ROM for kernel bodies, whose verdicts are
 * kept until a write or a restore drops them. The direct watch is derived from the dirty bits, the
 * overlay watch and the kernel window, so code that changes one of these must refresh it. After a
 * restore, RAM and the dirty bitmap must be in place before the resync functions run, because they
 * compare against both.
 */
#include "runtime/machine/dirty_ram.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "platform/plat_env.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/memory_access.h"
#include "runtime/machine/neighbours.h"
#include "runtime/machine/patched_code.h"

namespace {
constexpr uint32_t kPageShift = kDirtyRamPageShift;
constexpr uint32_t kKernelLimit = 0xFFFF;
constexpr uint32_t kTextCompareBytes = 256;
constexpr uint32_t kShellWindowLo = 0x30000;
constexpr uint32_t kShellWindowHi = 0x5AFFF;
constexpr uint32_t kParanoidReports = 16;

// Blessed and mismatch are remembered verdicts; unverified makes the next dispatch compare the
// body. A write into a body puts either verdict back to unverified, so a body that was refused
// gets another chance.
enum : uint8_t { kBodyUnverified = 0, kBodyBlessed = 1, kBodyMismatch = 2 };

// Diverged pages failed a byte comparison with the image; foreign pages were reported by the
// source image check and are refused without comparing. The bitmaps have no initialiser and rely
// on the static object being zeroed.
struct TextImage {
    std::vector<uint8_t> bytes;  // a private copy: blessing patches it
    bool registered = false;
    uint32_t diverged[kDirtyRamWords];
    uint32_t foreign[kDirtyRamWords];
    PsxTextMismatch last_mismatch;
};

// The window starts at lo in RAM and at rom_offset in the ROM, so RAM offset a corresponds to ROM
// offset rom_offset + (a - lo). An enabled value of -1 means undecided: the first dispatch
// question settles it to 0 or 1.
struct KernelBless {
    int enabled = -1;
    uint32_t lo = 0;
    uint32_t span = 0;
    uint32_t rom_offset = 0;
    const PsxKernelPatchRange* patches = nullptr;
    uint32_t patch_count = 0;
    int paranoid = 0;
    int source_diag = 0;
    const char* off_reason = "";
    uint8_t state[kKernelBlessMaxEntries];
    uint64_t native_hits, verifies, mismatches, invalidations, patch_skips;
    uint64_t paranoid_checks, paranoid_bytes, stale_clean, stale_mismatch;
};

TextImage s_text;
KernelBless s_kb;
// Clean text pages lent to the interpreter (dirty_ram_lend_page): their dirty
// bits are set only while the loan lasts.
uint32_t s_lent[kDirtyRamWords];

// Page 37 is bit 5 of word 1: 37 >> 5 is 1 and 37 & 31 is 5.
bool test_bit(const uint32_t* bitmap, uint32_t page) {
    return bitmap[page >> 5] & (1u << (page & 31));
}
void set_bit(uint32_t* bitmap, uint32_t page) {
    bitmap[page >> 5] |= 1u << (page & 31);
}
void clear_bit(uint32_t* bitmap, uint32_t page) {
    bitmap[page >> 5] &= ~(1u << (page & 31));
}

constexpr uint32_t kBodyCapacity = kKernelBlessMaxEntries;
// The clamp keeps loops inside the state array even when they run before kernel_bless_decide has
// checked the table's size.
uint32_t held_bodies() {
    return psx_bios_kernel_body_count < kBodyCapacity ? psx_bios_kernel_body_count : kBodyCapacity;
}

// The static reads the environment once, at the first call; later changes to the variable have no
// effect.
bool force_interp() {
    static const int on = plat_env_flag("PSX_FORCE_INTERP");
    return on;
}
bool shellwin_interp() {
    static const int on = plat_env_flag("PSX_SHELLWIN_INTERP");
    return on;
}

// Steps 3-5 of the dirty test, on a RAM offset: the region rules.
bool dirty_by_region(uint32_t p) {
    if (force_interp() && p > kKernelLimit) return true;
    if (shellwin_interp() && p >= kShellWindowLo && p <= kShellWindowHi) return true;
    // With the start values 0x10000 and 0x98000 the second range is empty and everything from
    // 0x98000 up is dirty by place. Raising g_text_image_lo to 0x20000 would make 0x10000 to
    // 0x1FFFF dirty as well.
    return p >= g_overlay_region_floor || (p > kKernelLimit && p < g_text_image_lo);
}

// Steps 3-6 of the dirty test, on a RAM offset.
bool dirty_by_rules(uint32_t p) {
    return dirty_by_region(p) || test_bit(dirty_ram_bitmap, p >> kPageShift);
}

// Pages [first, last] covered by [offset, offset + length) clamped to the RAM
// size; false when nothing is covered.
bool clamp_pages(uint32_t offset, uint32_t length, uint32_t* first, uint32_t* last) {
    if (length == 0 || offset >= g_psx_ram_size) return false;
    // The end is inclusive, and a sum that wraps counts as reaching the end of RAM: offset 0x1000
    // with length 0xFFFFFFFF gives 0xFFE, below the offset, so it becomes the last RAM byte.
    uint32_t end = offset + length - 1;
    if (end < offset || end >= g_psx_ram_size) end = g_psx_ram_size - 1;
    *first = offset >> kPageShift;
    *last = end >> kPageShift;
    return true;
}

// Makes no range check: callers keep the whole span inside both the registered image and RAM.
bool text_differs(uint32_t o, uint32_t length) {
    return memcmp(g_psx_ram + o, s_text.bytes.data() + (o - g_text_ref_lo), length) != 0;
}

// Drops mismatches as well as blessings and answers how many verdicts were lost, so bodies already
// unverified do not count.
uint32_t forget_blessings() {
    uint32_t forgotten = 0;
    uint32_t n = held_bodies();
    for (uint32_t i = 0; i < n; i++) {
        if (s_kb.state[i] != kBodyUnverified) forgotten++;
        s_kb.state[i] = kBodyUnverified;
    }
    return forgotten;
}

// Word 0 of the direct watch: the overlay watch's and the kernel pages that
// take the full store path.
void refresh_kernel_watch() {
    constexpr uint32_t kKernelPages = (kKernelLimit + 1) >> kPageShift;
    constexpr uint32_t kAllKernel = (1u << kKernelPages) - 1;
    // A clean kernel page is watched so that its first store can set the dirty bit; once it is
    // dirty, that reason is gone.
    uint32_t kernel = ~dirty_ram_bitmap[0] & kAllKernel;
    // Pages of the bless window stay watched even when dirty, because each later store into a body
    // must still drop its verdict.
    if (s_kb.enabled == 1 && s_kb.span != 0 && s_kb.lo <= kKernelLimit) {
        uint64_t end = (uint64_t)s_kb.lo + s_kb.span;
        uint32_t last = (uint32_t)((end > kKernelLimit + 1 ? kKernelLimit + 1 : end) - 1) >> kPageShift;
        uint32_t first = s_kb.lo >> kPageShift;
        // The mask covers pages first to last: for 2 and 5, (2 << 5) - 1 is 0x3F, less the low
        // bits 0x3, which leaves 0x3C.
        kernel |= kAllKernel & ((2u << last) - 1) & ~((1u << first) - 1);
    }
    if (g_parity_trace_armed) kernel = kAllKernel;
    const uint32_t watch = overlay_watch_bitmap[0] | kernel;
    const uint32_t changed = g_dirty_ram_direct_watch[0] ^ watch;
    g_dirty_ram_direct_watch[0] = watch;
    // Only pages whose watch bit changed are refreshed, lowest first; bits & (bits - 1) removes
    // the one just handled. The new word is stored beforehand, so a refresh that reads it sees the
    // current state.
    for (uint32_t bits = changed; bits != 0; bits &= bits - 1) memory_store_map_refresh_page((uint32_t)__builtin_ctz(bits));
}

// Words from 1 up are plain copies of the overlay watch. Word 0 also carries the kernel pages, so
// it is left to refresh_kernel_watch.
void refresh_direct_watch() {
    memcpy(g_dirty_ram_direct_watch + 1, overlay_watch_bitmap + 1, sizeof(overlay_watch_bitmap) - sizeof(uint32_t));
    refresh_kernel_watch();
    memory_store_map_refresh();
}

const char* kSourceDiagNote =
    " (source mode, PSX_KERNEL_BLESS_SOURCE_DIAG=1: diagnostic, not a qualified configuration)";

void kernel_bless_decide() {
    int enabled = !plat_env_starts_with("PSX_KERNEL_BLESS", '0');
    // The state array has one entry per row, and find_body searches the whole table, so a larger
    // table would yield indexes past its end.
    if (psx_bios_kernel_body_count > kKernelBlessMaxEntries) {
        fprintf(stderr,
                "FATAL: kernel-bless table has %u rows; the runtime holds %u (PSX_KBLESS_MAX_ENTRIES)\n",
                psx_bios_kernel_body_count, (unsigned)kKernelBlessMaxEntries);
        fflush(stderr);
        exit(1);
    }
    const PsxBiosImage* image = psx_bios_image;
    s_kb.lo = image ? image->words[kBiosImageBlessLo] : 0;
    // Keeping a span instead of an upper limit lets one unsigned comparison, key - lo >= span,
    // refuse keys on both sides of the window.
    s_kb.span = image ? image->words[kBiosImageBlessHi] - s_kb.lo : 0;
    s_kb.rom_offset = image ? image->words[kBiosImageBlessRomOffset] : 0;
    s_kb.patches = psx_bios_kernel_patch_ranges;
    s_kb.patch_count = psx_bios_kernel_patch_ranges ? psx_bios_kernel_patch_range_count : 0;
    // With no patch ranges every byte of a body is compared, so a body with a changed patch area
    // counts as a mismatch.
    if (plat_env_starts_with("PSX_KERNEL_PATCH_RANGES", '0')) s_kb.patch_count = 0;
    if (enabled) {
        s_kb.off_reason = "";
        if (source_gpu_runtime_active()) {
            s_kb.source_diag = plat_env_starts_with("PSX_KERNEL_BLESS_SOURCE_DIAG", '1');
            if (!s_kb.source_diag) {
                enabled = 0;
                s_kb.off_reason = "source mode";
            }
        }
    } else {
        s_kb.off_reason = "PSX_KERNEL_BLESS=0";
    }
    // This test comes last, so a missing window replaces any earlier reason for being off.
    if (s_kb.span == 0) {
        enabled = 0;
        s_kb.off_reason = "image has no bless window";
    }
    s_kb.paranoid = enabled && plat_env_starts_with("PSX_KERNEL_BLESS_PARANOID", '1');
    if (s_kb.paranoid)
        fprintf(stderr,
                "quelvaron: kernel-bless paranoid mode ON (diagnostic: every kernel dispatch re-compares its "
                "body)\n");
    if (s_kb.span != 0 && (uint64_t)s_kb.span + s_kb.rom_offset > kPsxRomBytes) {
        fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
                s_kb.rom_offset, s_kb.span, (unsigned)kPsxRomBytes);
        fflush(stderr);
        exit(1);
    }
    // Must be set before the refresh, which reads it to decide whether the window's pages stay
    // watched.
    s_kb.enabled = enabled;
    refresh_kernel_watch();
    if (enabled)
        printf("quelvaron: kernel bless: on%s\n", s_kb.source_diag ? kSourceDiagNote : "");
    else
        printf("quelvaron: kernel bless: off (%s)\n", s_kb.off_reason);
    fflush(stdout);
}

// Bodies come from the BIOS back end's table; a body whose range leaves RAM
// or whose ROM image leaves the ROM can never match.
bool body_differs(const PsxKernelBody& body, uint64_t* skips) {
    // The order matters: only after start is known to be at or above lo can the subtractions of lo
    // below not wrap.
    if (body.end < body.start || body.start < s_kb.lo) return true;
    if (body.end > kPsxRamBacking) return true;
    // For example, with lo 0x500 and rom_offset 0x10000, a body at 0x600 to 0x680 is compared with
    // ROM 0x10100 to 0x10180. The sum is made in 64 bits so that it cannot wrap.
    if ((uint64_t)s_kb.rom_offset + (body.end - s_kb.lo) > kPsxRomBytes) return true;
    return psx_kernel_patch_cmp(s_kb.patches, s_kb.patch_count, g_psx_ram, g_psx_rom, s_kb.lo,
                                s_kb.rom_offset, body.start, body.end, skips) != 0;
}

// A binary search over [low, high), so the table must be sorted by ascending key. The index found
// also selects the body's entry in the state array.
int find_body(uint32_t key) {
    uint32_t low = 0;
    uint32_t high = psx_bios_kernel_body_count;
    while (low < high) {
        uint32_t mid = (low + high) / 2;
        uint32_t k = psx_bios_kernel_bodies[mid].key;
        if (k == key) return (int)mid;
        if (k < key)
            low = mid + 1;
        else
            high = mid;
    }
    return -1;
}

// Compares the body once and keeps the verdict, so later dispatches outside paranoid mode read the
// state alone. A match already counts as a native hit, since this dispatch is answered with yes.
int verify_body(uint32_t i) {
    s_kb.verifies++;
    if (body_differs(psx_bios_kernel_bodies[i], &s_kb.patch_skips)) {
        s_kb.mismatches++;
        s_kb.state[i] = kBodyMismatch;
        return 0;
    }
    s_kb.state[i] = kBodyBlessed;
    s_kb.native_hits++;
    return 1;
}

int paranoid_recheck(uint32_t i, uint32_t key) {
    const PsxKernelBody& body = psx_bios_kernel_bodies[i];
    // No skip counter is passed, so rechecks do not inflate the patch_skips figure.
    bool differs = body_differs(body, nullptr);
    s_kb.paranoid_checks++;
    s_kb.paranoid_bytes += body.end - body.start;
    if (differs && s_kb.state[i] == kBodyBlessed) {
        // The counter keeps rising after the first 16 reports; only the printing stops.
        if (s_kb.stale_clean++ < kParanoidReports)
            fprintf(stderr,
                    "KBLESS PARANOID: key %08X body [%08X,%08X) is marked clean but differs from the ROM\n",
                    key, body.start, body.end);
        s_kb.mismatches++;
        s_kb.state[i] = kBodyMismatch;
        return 0;
    }
    // A refused body that now equals the ROM is counted but stays refused; only a reset to
    // unverified lets it be blessed.
    if (!differs && s_kb.state[i] == kBodyMismatch) {
        s_kb.stale_mismatch++;
        return 0;
    }
    if (s_kb.state[i] == kBodyBlessed) {
        s_kb.native_hits++;
        return 1;
    }
    return 0;
}

// The dirty test for native code: a page on loan is dirty only for the
// interpreter's sake.
bool dirty_for_native(uint32_t p) {
    // A loan hides only the page's bitmap bit; the region rules still hold for it.
    if (g_dirty_ram_lent_pages && test_bit(s_lent, p >> kPageShift)) return dirty_by_region(p);
    return dirty_by_rules(p);
}

// Leaves the dirty bits alone: both callers have cleared the whole dirty bitmap beforehand, so no
// lent bit is left behind.
void forget_loans() {
    memset(s_lent, 0, sizeof(s_lent));
    g_dirty_ram_lent_pages = 0;
}

// The loans of pages [first, last] end: the pages are dirty for good.
void end_loans(uint32_t first, uint32_t last) {
    // Only the loan mark goes. The dirty bit stays as the caller has just left it, set after
    // dirty_ram_mark_executable_range and clear after dirty_ram_clear_image_baseline.
    if (g_dirty_ram_lent_pages == 0) return;
    for (uint32_t page = first; page <= last; page++) {
        if (!test_bit(s_lent, page)) continue;
        clear_bit(s_lent, page);
        g_dirty_ram_lent_pages--;
    }
}

// The whole of page `page` lies in the image and holds its bytes.
bool page_matches_image(uint32_t page) {
    const uint32_t start = page << kPageShift, end = start + (1u << kPageShift);
    if (start < g_text_ref_lo || end > g_text_ref_hi || end > g_psx_ram_size) return false;
    return !text_differs(start, end - start);
}

// The main text region whose dirty bits the game-start latch clears.
bool in_main_text_region(uint32_t page) {
    const uint32_t start = page << kPageShift;
    const uint32_t lo = g_text_image_lo > 0x10000 ? g_text_image_lo : 0x10000;
    return start >= lo && start < g_overlay_region_floor;
}

void note_text_block() {
    g_text_native_blocked++;
}

bool range_has_foreign(uint32_t first, uint32_t last) {
    if (g_text_foreign_pages == 0) return false;
    for (uint32_t page = first; page <= last; page++)
        if (test_bit(s_text.foreign, page)) return true;
    return false;
}

void record_exact_mismatch(uint32_t start, uint32_t length) {
    // The caller must have found a difference already; on equal ranges the search would stop at
    // length and the record below would read one byte past the range.
    const uint8_t* image = s_text.bytes.data() + (start - g_text_ref_lo);
    uint32_t i = 0;
    while (i < length && g_psx_ram[start + i] == image[i]) i++;
    s_text.last_mismatch = {start, length, start + i, g_psx_ram[start + i], image[i]};
    g_text_exact_mismatches++;
}

// Answers whether one range still holds the image's code. Foreign pages refuse outright; otherwise
// the bytes are compared only if some page of the range is diverged or dirty, so a change
// elsewhere on the same page does not block this range.
bool range_native_ok(const PsxTextRange& r) {
    if (r.length == 0) return false;
    uint32_t p = r.address & kPsxPhysMask;
    // The length is tested against the room left after p, since p + length could wrap.
    if (p < g_text_ref_lo || p > g_text_ref_hi || r.length > g_text_ref_hi - p) return false;
    uint32_t first = p >> kPageShift;
    uint32_t last = (p + r.length - 1) >> kPageShift;
    if (range_has_foreign(first, last)) return false;
    bool walk_stopped = false;
    for (uint32_t page = first; page <= last && !walk_stopped; page++)
        walk_stopped = test_bit(s_text.diverged, page) || dirty_for_native(page << kPageShift);
    if (!walk_stopped || !text_differs(p, r.length)) return true;
    record_exact_mismatch(p, r.length);
    return false;
}
}  // namespace

extern "C" {

uint32_t dirty_ram_bitmap[kDirtyRamWords] = {};
// Goes up when pages are marked, lent or returned, so whoever remembers an answer together with
// this number can tell that it may be out of date.
uint32_t g_dirty_ram_code_gen = 1;
uint32_t g_text_image_lo = 0x00010000;
uint32_t g_overlay_region_floor = 0x00098000;
uint32_t g_text_ref_lo = 0;
uint32_t g_text_ref_hi = 0;
const uint8_t* g_text_ref_bytes = nullptr;
// A hint, not a verdict: it makes dirty_ram_text_native_ok compare bytes. Writing the original
// bytes back does not clear it.
uint32_t g_text_ref_modified[kDirtyRamWords] = {};
uint32_t overlay_watch_bitmap[kDirtyRamWords] = {};
// Starts with all kernel pages watched, which is what refresh_kernel_watch derives from an empty
// dirty bitmap.
uint32_t g_dirty_ram_direct_watch[kDirtyRamWords] = {(1u << ((kKernelLimit + 1) >> kPageShift)) - 1};
uint32_t overlay_page_gen[kDirtyRamPages] = {};
uint64_t g_text_native_blocked = 0;
uint64_t g_text_diverged_pages = 0;
uint64_t g_text_exact_mismatches = 0;
uint32_t g_text_foreign_pages = 0;
uint32_t g_dirty_ram_lent_pages = 0;

int dirty_ram_is_dirty(uint32_t address) {
    uint32_t p = address & kPsxPhysMask;
    // Folds RAM mirrors onto the real RAM: with 2 MB and a mask of 0x1FFFFF, offset 0x210000
    // becomes 0x10000. Addresses outside the window are not folded and answer 0 below when they
    // lie past RAM.
    if ((address & kPsxRamWindowBits) == 0) p &= g_psx_ram_mask;
    if (p >= g_psx_ram_size) return 0;
    return dirty_by_rules(p) ? 1 : 0;
}

// Checks from cheap to dear: forced interpretation, then the page marks that refuse at once, then
// the untouched page that passes at once. Only a modified or dirty page costs a byte comparison.
// Offsets outside the image have no reference, so the dirty test alone decides.
int dirty_ram_text_native_ok(uint32_t o) {
    if (force_interp() && o > kKernelLimit) return 0;
    if (!s_text.registered || o < g_text_ref_lo || o >= g_text_ref_hi)
        return o < g_psx_ram_size ? !dirty_for_native(o) : !dirty_ram_is_dirty(o);
    uint32_t page = o >> kPageShift;
    if ((g_text_foreign_pages && test_bit(s_text.foreign, page)) || test_bit(s_text.diverged, page)) {
        note_text_block();
        return 0;
    }
    if (!test_bit(g_text_ref_modified, page) && !dirty_for_native(o)) return 1;
    // Compares from the entry point on, cut short at the image's end: with the end at 0x97F80 and
    // an entry at 0x97F00, 0x80 bytes are compared.
    uint32_t length = g_text_ref_hi - o < kTextCompareBytes ? g_text_ref_hi - o : kTextCompareBytes;
    if (!text_differs(o, length)) return 1;
    g_text_diverged_pages++;
    // The whole page is refused from now on without another comparison, even for entries whose own
    // bytes still match. A passed comparison is not remembered and is repeated next time.
    set_bit(s_text.diverged, page);
    note_text_block();
    return 0;
}

int dirty_ram_text_native_ok_ranges_from(const PsxTextRange* ranges, uint32_t count, uint32_t) {
    if (!s_text.registered || !ranges || count == 0 || force_interp()) return 0;
    // One failing range refuses the whole set and counts as a single block; the early refusals
    // above are not counted.
    for (uint32_t i = 0; i < count; i++) {
        if (!range_native_ok(ranges[i])) {
            note_text_block();
            return 0;
        }
    }
    return 1;
}

int dirty_ram_text_native_ok_ranges(const PsxTextRange* ranges, uint32_t count) {
    return dirty_ram_text_native_ok_ranges_from(ranges, count, 0);
}

// Answers whether the kernel body with this key may run natively. An unverified body is compared
// now, a blessed one passes and a mismatch is refused from the kept state; paranoid mode compares
// again instead of relying on that state.
int psx_kernel_bless_dispatchable(uint32_t key) {
    if (s_kb.enabled < 0) kernel_bless_decide();
    // A key below lo wraps to a huge number and fails the same test: 0x400 - 0x500 is 0xFFFFFF00.
    if (!s_kb.enabled || key - s_kb.lo >= s_kb.span || !psx_bios_kernel_bodies) return 0;
    int found = find_body(key);
    if (found < 0) return 0;
    uint32_t i = (uint32_t)found;
    uint8_t state = s_kb.state[i];
    if (state == kBodyUnverified) return verify_body(i);
    if (s_kb.paranoid) return paranoid_recheck(i, key);
    if (state == kBodyBlessed) {
        s_kb.native_hits++;
        return 1;
    }
    return 0;
}

void dirty_ram_mark_executable_range(uint32_t offset, uint32_t length) {
    uint32_t first, last;
    if (!clamp_pages(offset, length, &first, &last)) return;
    for (uint32_t page = first; page <= last; page++) set_bit(dirty_ram_bitmap, page);
    // Without this, a later dirty_ram_return_page would clear the dirty bit of a page that has
    // since been marked for good.
    end_loans(first, last);
    g_dirty_ram_code_gen++;
    refresh_kernel_watch();
}

void dirty_ram_lend_page(uint32_t offset) {
    // Kernel pages are not lent. Their watch depends on their dirty bits, so no watch refresh is
    // needed here.
    if (offset >= g_psx_ram_size || offset <= kKernelLimit) return;
    const uint32_t page = offset >> kPageShift;
    // A page that is already dirty must not be lent, since returning it would erase the real mark.
    // The same test makes lending a page twice harmless to the count.
    if (test_bit(dirty_ram_bitmap, page)) return;
    set_bit(dirty_ram_bitmap, page);
    set_bit(s_lent, page);
    g_dirty_ram_lent_pages++;
    g_dirty_ram_code_gen++;
}

void dirty_ram_return_page(uint32_t offset) {
    if (g_dirty_ram_lent_pages == 0 || offset >= g_psx_ram_size) return;
    const uint32_t page = offset >> kPageShift;
    // A page whose loan has ended in the meantime keeps its dirty bit.
    if (!test_bit(s_lent, page)) return;
    clear_bit(s_lent, page);
    clear_bit(dirty_ram_bitmap, page);
    g_dirty_ram_lent_pages--;
    g_dirty_ram_code_gen++;
    refresh_kernel_watch();
}

int dirty_ram_page_lent(uint32_t offset) {
    return g_dirty_ram_lent_pages != 0 && offset < g_psx_ram_size && test_bit(s_lent, offset >> kPageShift);
}

void dirty_ram_clear_image_baseline(void) {
    if (g_overlay_region_floor <= 0x10000) return;
    uint32_t start = g_text_image_lo > 0x10000 ? g_text_image_lo : 0x10000;
    uint32_t end = g_overlay_region_floor < g_psx_ram_size ? g_overlay_region_floor : g_psx_ram_size;
    if (start >= end) return;
    // The last page is taken from end - 1: with the start values and 2 MB of RAM that is the page
    // of 0x97FFF, so the page at 0x98000 keeps its bit.
    for (uint32_t page = start >> kPageShift; page <= (end - 1) >> kPageShift; page++)
        clear_bit(dirty_ram_bitmap, page);
    end_loans(start >> kPageShift, (end - 1) >> kPageShift);
    refresh_kernel_watch();
}

// Replaces the whole bitmap. Words beyond those given end up clean, null gives an entirely clean
// bitmap, and words beyond the RAM size are ignored.
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count) {
    memset(dirty_ram_bitmap, 0, sizeof(dirty_ram_bitmap));
    forget_loans();
    uint32_t n = count < dirty_ram_get_bitmap_word_count() ? count : dirty_ram_get_bitmap_word_count();
    if (words) memcpy(dirty_ram_bitmap, words, n * sizeof(uint32_t));
    g_dirty_ram_code_gen++;
    refresh_kernel_watch();
}

// Clears what the last run left in the page marks but keeps the registered text image and its
// foreign pages. The watch refresh comes last because it derives from the bitmaps cleared above.
void dirty_ram_reset_for_boot(void) {
    memset(dirty_ram_bitmap, 0, sizeof(dirty_ram_bitmap));
    forget_loans();
    memset(g_text_ref_modified, 0, sizeof(g_text_ref_modified));
    memset(s_text.diverged, 0, sizeof(s_text.diverged));
    g_text_diverged_pages = 0;
    memset(overlay_watch_bitmap, 0, sizeof(overlay_watch_bitmap));
    memset(overlay_page_gen, 0, sizeof(overlay_page_gen));
    dirty_ram_exec_bitmaps_reset();
    psx_code_patches_reset();
    g_dirty_ram_code_gen++;
    refresh_direct_watch();
}

void dirty_ram_register_text_image(uint32_t base, const uint8_t* bytes, uint32_t size) {
    if (!bytes || size == 0 || base >= g_psx_ram_size) return;
    uint32_t length = size < g_psx_ram_size - base ? size : g_psx_ram_size - base;
    s_text.bytes.assign(bytes, bytes + length);
    s_text.registered = true;
    // The assignment above may move the vector's storage, so the public pointer has to be taken
    // again after it.
    g_text_ref_bytes = s_text.bytes.data();
    g_text_ref_lo = base;
    g_text_ref_hi = base + length;
    memset(g_text_ref_modified, 0, sizeof(g_text_ref_modified));
    memset(s_text.diverged, 0, sizeof(s_text.diverged));
    memset(s_text.foreign, 0, sizeof(s_text.foreign));
    g_text_foreign_pages = 0;
    g_text_native_blocked = 0;
    g_text_diverged_pages = 0;
    g_text_exact_mismatches = 0;
    s_text.last_mismatch = {};
    memory_store_map_refresh();
}

void dirty_ram_text_image_forget(void) {
    s_text.bytes.clear();
    s_text.bytes.shrink_to_fit();
    s_text.registered = false;
    g_text_ref_bytes = nullptr;
    // Equal bounds make the range empty, so a plain bounds test on them also finds no image.
    g_text_ref_lo = 0;
    g_text_ref_hi = 0;
    memset(s_text.foreign, 0, sizeof(s_text.foreign));
    g_text_foreign_pages = 0;
    memory_store_map_refresh();
}

uint32_t dirty_ram_text_note_source_image(const uint8_t* bytes, uint32_t length, uint32_t offset,
                                          const uint32_t* page_crcs, uint32_t crc_count,
                                          uint32_t expected_address, uint32_t expected_length,
                                          uint32_t* out_first_page) {
    memset(s_text.foreign, 0, sizeof(s_text.foreign));
    if (length >= g_psx_ram_size) {
        g_text_foreign_pages = 0;
        return 0;
    }
    // Pulls the start back so that at + length stays within RAM: with RAM 0x200000, length 0x10000
    // and offset 0x1F8000, at becomes 0x1F0000.
    uint32_t at = offset < g_psx_ram_size - length ? offset : g_psx_ram_size - length;
    g_text_foreign_pages =
        psx_text_source_mismatch(bytes, at, length, page_crcs, crc_count, expected_address, expected_length,
                                 s_text.foreign, kDirtyRamWords, out_first_page);
    return g_text_foreign_pages;
}

// Makes the given bytes the new reference where they overlap the image; RAM is not touched. With
// the image at 0x10000 and 0x2000 bytes for offset 0xF000, copying starts 0x1000 bytes into the
// input.
void dirty_ram_text_bless(uint32_t offset, const uint8_t* bytes, uint32_t length) {
    if (!s_text.registered || !bytes || length == 0) return;
    uint64_t start = offset > g_text_ref_lo ? offset : g_text_ref_lo;
    uint64_t end = (uint64_t)offset + length < g_text_ref_hi ? (uint64_t)offset + length : g_text_ref_hi;
    if (start >= end) return;
    const uint8_t* src = bytes + (start - offset);
    uint8_t* dst = s_text.bytes.data() + (start - g_text_ref_lo);
    uint32_t n = (uint32_t)(end - start);
    if (memcmp(dst, src, n) == 0) return;
    memcpy(dst, src, n);
    // The old verdict was against the old bytes, so these pages must be compared afresh.
    for (uint32_t page = (uint32_t)start >> kPageShift; page <= (uint32_t)(end - 1) >> kPageShift; page++)
        clear_bit(s_text.diverged, page);
}

void dirty_ram_text_guard_resync_after_restore(void) {
    memset(g_text_ref_modified, 0, sizeof(g_text_ref_modified));
    memset(s_text.diverged, 0, sizeof(s_text.diverged));
    g_text_diverged_pages = 0;
    if (!s_text.registered || g_text_ref_lo >= g_text_ref_hi) return;
    uint32_t hi = g_text_ref_hi < g_psx_ram_size ? g_text_ref_hi : g_psx_ram_size;
    // Goes page by page, with the first and last steps cut to the image: with 4 KB pages and an
    // image at 0x10800, the first step ends at 0x11000.
    for (uint32_t start = g_text_ref_lo; start < hi;) {
        uint32_t page_end = ((start >> kPageShift) + 1) << kPageShift;
        uint32_t end = page_end < hi ? page_end : hi;
        const uint32_t page = start >> kPageShift;
        // The modified bits are rebuilt from what RAM holds now, since those kept from before the
        // restore describe other contents.
        if (text_differs(start, end - start)) {
            set_bit(g_text_ref_modified, page);
        } else if (test_bit(dirty_ram_bitmap, page) && in_main_text_region(page) && page_matches_image(page)) {
            // The restore wrote the translated text back: the page is as the
            // game-start latch left it, not code the program wrote.
            clear_bit(dirty_ram_bitmap, page);
            end_loans(page, page);
            g_dirty_ram_code_gen++;
            refresh_kernel_watch();
        }
        start = end;
    }
}

void overlay_watch_set_range(uint32_t offset, uint32_t length) {
    uint32_t first, last;
    if (!clamp_pages(offset, length, &first, &last)) return;
    for (uint32_t page = first; page <= last; page++) set_bit(overlay_watch_bitmap, page);
    refresh_direct_watch();
}

// The watch is one bit per page without a count, so this ends it for whole pages, including any
// part another range had set.
void overlay_watch_clear_range(uint32_t offset, uint32_t length) {
    uint32_t first, last;
    if (!clamp_pages(offset, length, &first, &last)) return;
    for (uint32_t page = first; page <= last; page++) clear_bit(overlay_watch_bitmap, page);
    refresh_direct_watch();
}

// Adds up the page numbers, so a kept sum differs once a page has moved on: pages at 7 and 2 give
// 9, and 11 after a restore raises both.
uint32_t overlay_watch_pagegen_sum(uint32_t offset, uint32_t length) {
    uint32_t first, last, sum = 0;
    if (!clamp_pages(offset, length, &first, &last)) return 0;
    for (uint32_t page = first; page <= last; page++) sum += overlay_page_gen[page];
    return sum;
}

// Treats the restore as a write to all of RAM: each page number moves on, then the text marks and
// kernel verdicts are settled against the restored contents.
void overlay_watch_invalidate_after_ram_restore(void) {
    for (uint32_t& gen : overlay_page_gen) gen++;
    overlay_loader_note_code_write();
    dirty_ram_text_guard_resync_after_restore();
    psx_kernel_bless_resync_after_restore();
    overlay_loader_resync_validation_after_restore();
}

void psx_kernel_bless_note_range(uint32_t offset, uint32_t length) {
    // Runs before the enabled test, because the shadow is refreshed whether or not blessing is on.
    memory_low_ram_shadow_refresh(offset, length);
    if (s_kb.enabled != 1) return;
    uint32_t end = offset + length < offset ? 0xFFFFFFFFu : offset + length;
    uint64_t window_end = (uint64_t)s_kb.lo + s_kb.span;
    // Any overlap with the window drops all verdicts, unlike dirty_ram_note_kernel_store, which
    // drops only those of bodies that hold the stored address.
    if (offset < window_end && end > s_kb.lo) s_kb.invalidations += forget_blessings();
}

void psx_kernel_bless_resync_after_restore(void) {
    forget_blessings();
}

void psx_kernel_bless_reset_for_boot(void) {
    // Back to undecided, so the next dispatch question reads the settings and the BIOS image
    // again. The counters are kept across the boot.
    s_kb.enabled = -1;
    s_kb.lo = s_kb.span = s_kb.rom_offset = 0;
    s_kb.patches = nullptr;
    s_kb.patch_count = 0;
    s_kb.paranoid = 0;
    s_kb.source_diag = 0;
    s_kb.off_reason = "";
    memset(s_kb.state, 0, sizeof(s_kb.state));
    refresh_kernel_watch();
}

int psx_kernel_patch_range_ends_at(uint32_t offset) {
    return psx_kernel_patch_ends_at(s_kb.patches, s_kb.patch_count, offset);
}

int psx_kernel_patch_ends_at(const void* ranges, uint32_t count, uint32_t offset) {
    const PsxKernelPatchRange* r = (const PsxKernelPatchRange*)ranges;
    for (uint32_t i = 0; r && i < count; i++)
        if (r[i].end == offset) return 1;
    return 0;
}

int psx_kernel_patch_cmp(const void* ranges, uint32_t count, const uint8_t* ram, const uint8_t* rom,
                         uint32_t lo, uint32_t rom_offset, uint32_t start, uint32_t end,
                         uint64_t* skip_counter) {
    const PsxKernelPatchRange* r = (const PsxKernelPatchRange*)ranges;
    // Compares the stretches between patches and jumps over the patches: for 0x600 to 0x700 with a
    // patch at 0x640 to 0x650, it compares 0x600 to 0x63F and 0x650 to 0x6FF. Ranges must be
    // sorted by start, since the walk only moves forward and stops at the first one past the end.
    uint32_t pos = start;
    for (uint32_t i = 0; r && i < count && pos < end; i++) {
        if (r[i].end <= pos) continue;
        if (r[i].start >= end) break;
        if (pos < r[i].start && memcmp(ram + pos, rom + rom_offset + (pos - lo), r[i].start - pos) != 0)
            return 1;
        // Counts patches crossed, not bytes skipped.
        if (skip_counter) (*skip_counter)++;
        pos = r[i].end < end ? r[i].end : end;
    }
    if (pos < end && memcmp(ram + pos, rom + rom_offset + (pos - lo), end - pos) != 0) return 1;
    return 0;
}

void dirty_ram_note_kernel_store(uint32_t o) {
    // Valid for kernel offsets only: the page must lie in word 0 of the bitmap.
    uint32_t bit = 1u << (o >> kPageShift);
    if (!(dirty_ram_bitmap[0] & bit)) {
        dirty_ram_bitmap[0] |= bit;
        g_dirty_ram_code_gen++;
        // The page is no longer clean, so its watch can be lifted unless another reason holds it.
        refresh_kernel_watch();
    }
    if (s_kb.enabled != 1 || o - s_kb.lo >= s_kb.span || !psx_bios_kernel_bodies) return;
    uint32_t n = held_bodies();
    for (uint32_t i = 0; i < n; i++) {
        const PsxKernelBody& body = psx_bios_kernel_bodies[i];
        // A mismatch is dropped too, as this store may have restored the ROM's bytes.
        if (o >= body.start && o < body.end && s_kb.state[i] != kBodyUnverified) {
            s_kb.state[i] = kBodyUnverified;
            s_kb.invalidations++;
        }
    }
}

void dirty_ram_text_note_store(uint32_t o, uint32_t value, uint32_t bytes) {
    // A store not wholly inside the image is ignored.
    if (!s_text.registered || o < g_text_ref_lo || o + bytes > g_text_ref_hi) return;
    // A store's bytes (one, two or four) against the image's, as one value.
    const uint8_t* image = s_text.bytes.data() + (o - g_text_ref_lo);
    // Two bytes give 0xFFFF; four are handled apart because shifting a 32-bit value by 32 is
    // undefined.
    const uint32_t mask = bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
    const bool differs = psx_le_load(image, bytes) != (value & mask);
    if (differs) set_bit(g_text_ref_modified, o >> kPageShift);
}

void psx_kernel_bless_forget_if_window_low(uint32_t limit) {
    if (s_kb.enabled == 1 && s_kb.span != 0 && s_kb.lo < limit) forget_blessings();
}

// Lent pages are reported as clean, so a loan does not show up outside as code the program wrote.
uint32_t dirty_ram_get_bitmap(void) {
    return dirty_ram_bitmap[0] & ~s_lent[0];
}
uint32_t dirty_ram_get_bitmap_word(uint32_t index) {
    return index < kDirtyRamWords ? dirty_ram_bitmap[index] & ~s_lent[index] : 0;
}
uint32_t dirty_ram_get_bitmap_word_count(void) {
    // Rounds up to whole words: 2 MB in 4 KB pages is 512 pages, or 16 words.
    return ((g_psx_ram_size >> kPageShift) + 31) >> 5;
}
int dirty_ram_text_image_registered(void) {
    return s_text.registered ? 1 : 0;
}

int dirty_ram_text_image_range(uint32_t* out_lo, uint32_t* out_hi) {
    if (out_lo) *out_lo = g_text_ref_lo;
    if (out_hi) *out_hi = g_text_ref_hi;
    return dirty_ram_text_image_registered();
}

const uint8_t* dirty_ram_text_image_bytes(uint32_t offset, uint32_t length) {
    // Comparing length with the room left cannot wrap as offset + length could. The pointer
    // answered below holds until the image is registered again or forgotten.
    if (!s_text.registered || offset < g_text_ref_lo || offset > g_text_ref_hi || length > g_text_ref_hi - offset)
        return nullptr;
    return s_text.bytes.data() + (offset - g_text_ref_lo);
}

uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index) {
    return index < kDirtyRamWords ? g_text_ref_modified[index] : 0;
}
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index) {
    return index < kDirtyRamWords ? s_text.diverged[index] : 0;
}
uint32_t dirty_ram_text_foreign_pages(void) {
    return g_text_foreign_pages;
}
uint64_t dirty_ram_text_native_blocked(void) {
    return g_text_native_blocked;
}
uint64_t dirty_ram_text_diverged_pages(void) {
    return g_text_diverged_pages;
}

void dirty_ram_text_exact_mismatch_stats(uint64_t* out_count, PsxTextMismatch* out_record) {
    if (out_count) *out_count = g_text_exact_mismatches;
    if (out_record) *out_record = s_text.last_mismatch;
}

int psx_kernel_bless_state(void) {
    // Stays -1 until the first dispatch question has made the decision.
    return s_kb.enabled;
}
const char* psx_kernel_bless_off_reason(void) {
    return s_kb.off_reason;
}

int psx_kernel_bless_table_fits(uint32_t* out_rows, uint32_t* out_capacity) {
    // Lets a caller test the size without reaching the exit in kernel_bless_decide.
    if (out_rows) *out_rows = psx_bios_kernel_body_count;
    if (out_capacity) *out_capacity = kKernelBlessMaxEntries;
    return psx_bios_kernel_body_count <= kKernelBlessMaxEntries;
}

void psx_kernel_bless_stats(PsxKernelBlessStats* out) {
    if (!out) return;
    uint32_t n = held_bodies();
    *out = {};
    out->bodies = n;
    // Blessed and mismatched are counted from the present states, while the figures below have
    // added up since the program started.
    for (uint32_t i = 0; i < n; i++) {
        out->blessed += s_kb.state[i] == kBodyBlessed;
        out->mismatched += s_kb.state[i] == kBodyMismatch;
    }
    out->native_hits = s_kb.native_hits;
    out->verifies = s_kb.verifies;
    out->invalidations = s_kb.invalidations;
    out->patch_ranges = s_kb.patch_count;
    out->patch_skips = s_kb.patch_skips;
}

void psx_kernel_bless_paranoid_stats(PsxKernelBlessParanoidStats* out) {
    if (!out) return;
    *out = {(uint64_t)s_kb.paranoid, s_kb.paranoid_checks, s_kb.paranoid_bytes, s_kb.stale_clean,
            s_kb.stale_mismatch};
}

void dirty_ram_direct_watch_refresh(void) {
    // The watch words are stored, not worked out at each store, so a change made elsewhere to an
    // input such as g_parity_trace_armed takes effect only after this call.
    refresh_direct_watch();
}

}  // extern "C"
