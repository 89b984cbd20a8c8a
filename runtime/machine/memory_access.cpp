#include "runtime/machine/memory_access.h"

#include <string.h>

#include "platform/plat_env.h"
#include "runtime/include/psx_codegen_abi.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/mod_memory.h"
#include "runtime/machine/neighbours.h"

namespace {
constexpr uint32_t kSrIsolateCache = 1u << 16;
constexpr uint32_t kCacheControlScratchpadMask = 0x81;
constexpr uint32_t kCacheControlScratchpad = 0x80;
constexpr uint32_t kLowRamBytes = 16;
constexpr uint32_t kKernelDirtyLimit = 0xFFFF;
constexpr uint32_t kStoreWatchOffset = 0x79D44;
constexpr uint32_t kStoreWatchRecords = 32;
constexpr uint32_t kRamSpan = 0x1FFFFF;  // instruction-word reads of the BIOS's RAM copies

enum : uint32_t { kLsOff = 0, kLsRecord = 1, kLsReplay = 2 };

struct LowRam {
    uint8_t shadow[kLowRamBytes];
    uint8_t at_entry[kLowRamBytes];
    int entry_valid;
    int view_old;
};

LowRam s_low;
int s_shadow_op = 0;
PsxStoreWatchRecord s_store_watch[kStoreWatchRecords];
uint64_t s_store_watch_seq = 0;

bool in_ram_window(uint32_t a) {
    return (a & kPsxRamWindowBits) == 0;
}
bool dma_executing() {
    return g_dma_exec_depth != 0;
}
uint32_t ram_word(uint32_t offset) {
    return psx_le_load(g_psx_ram + offset, 4);
}
uint32_t rom_word(uint32_t offset) {
    return psx_le_load(g_psx_rom + offset, 4);
}

// ---- loads ----
uint32_t plain_load(uint32_t a, uint32_t n) {
    if (n == 4 && a == kPsxCacheControlAddress) return memory_get_cache_control();
    if (a >= kPsxKseg2Base) {
        g_kseg2_ignored_reads++;
        return 0;
    }
    if (in_ram_window(a)) {
        uint32_t o = a & g_psx_ram_mask;
        uint32_t v = psx_le_load(g_psx_ram + o, n);
        if (n == 4 && g_ram_read_watch_active) debug_server_trace_ram_read_watch(o, v);
        return v;
    }
    return memory_region_load(a & kPsxPhysMask, n);
}

uint32_t hooked_load(uint32_t a, uint32_t n) {
    if (g_ls_mode == kLsReplay) return ls_read_hook(a, n, 0);
    if (g_ds_recording && !dma_executing() && !psx_get_in_exception()) ds_note_read(a, n);
    if (g_ls_mode == kLsRecord && !s_shadow_op && !g_ls_suppress_record && !dma_executing()) {
        s_shadow_op = 1;
        uint32_t v = plain_load(a, n);
        s_shadow_op = 0;
        if (!psx_get_in_exception()) ls_read_hook(a, n, v);
        return v;
    }
    return plain_load(a, n);
}

[[gnu::always_inline]] inline uint32_t load(uint32_t a, uint32_t n) {
    if (__builtin_expect(psx_ram_reads_unobserved(), 1)) {
        if (__builtin_expect(in_ram_window(a) && a < kPsxKseg2Base, 1)) {
            uint32_t v;
            memcpy(&v, g_psx_ram + (a & g_psx_ram_mask), 4);
            return n == 4 ? v : v & ((1u << (8 * n)) - 1);
        }
        return plain_load(a, n);
    }
    return hooked_load(a, n);
}

// ---- store filters ----
bool pc_in(uint32_t pc, const uint32_t* list, size_t count) {
    for (size_t i = 0; i < count; i++)
        if (list[i] == pc) return true;
    return false;
}

// Stores that the BIOS's own boot and card code make into the kernel's first
// words after the game has taken over; letting them through corrupts the
// exception vector that the game installed.
bool store_filtered(uint32_t o) {
    if (o >= kLowRamBytes || !fntrace_is_game_started() || source_gpu_runtime_active()) return false;
    uint32_t pc = g_debug_last_store_pc;
    if (pc == 0x00000F00) return memory_bios_is_scph1001() && ram_word(0xF00) == rom_word(0x10A00);
    if (o != 0) return false;
    static const uint32_t kAlways[] = {0x80012434, 0x800125AC, 0xBFC04E90,
                                       0xBFC04EF0, 0xBFC05164, 0xBFC0D634};
    if (pc_in(pc, kAlways, sizeof(kAlways) / sizeof(kAlways[0]))) return true;
    static const uint32_t kUnchanged[] = {0x80056EB4, 0x800585E4, 0x80058788, 0x80059C50};
    if (!pc_in(pc, kUnchanged, sizeof(kUnchanged) / sizeof(kUnchanged[0])) || !memory_bios_is_scph1001())
        return false;
    uint32_t ram_off = pc & kRamSpan;
    return ram_word(ram_off) == rom_word(ram_off - 0x18000);
}

bool memcard_guard_enabled() {
    static const int enabled = plat_env_starts_with("PSX_MEMCARD_EVENT_GUARD", '1');
    return enabled;
}

// The BIOS card handler re-arms a finished card event with 0x2000 while the
// game still polls it; dropping that one store keeps the event's state.
bool memcard_guard_drops(uint32_t o, uint32_t v) {
    if (v != 0x2000 || !memcard_guard_enabled() || !fntrace_is_game_started()) return false;
    if (g_debug_last_store_pc != 0x00001CE4 || !memory_bios_is_scph1001()) return false;
    if (ram_word(0x1CE4) != rom_word(0x117E4)) return false;
    if (o <= 3 || o + 8 > 0x7FFFFF) return false;
    if (ram_word(o) != 0x4000 || ram_word(o - 4) != 0xF0000011 || ram_word(o + 8) != 0x2000) return false;
    uint32_t next = ram_word(o + 4);
    return next == 0x4 || next == 0x100 || next == 0x200 || next == 0x2000 || next == 0x8000;
}

void store_watch_note(uint32_t v) {
    PsxStoreWatchRecord& r = s_store_watch[s_store_watch_seq % kStoreWatchRecords];
    r.sequence = s_store_watch_seq++;
    r.value = v;
    r.old_value = ram_word(kStoreWatchOffset);
    r.pc = g_debug_last_store_pc;
    r.dma_depth = (uint32_t)g_dma_exec_depth;
    r.dma_channel = (uint32_t)g_dma_cur_ch;
    r.dma_madr = g_dma_cur_madr;
    r.dma_bcr = g_dma_cur_bcr;
    r.frame = s_frame_count;
}

// ---- raw stores ----
bool cache_isolated() {
    return g_memory_sr_ptr && (*g_memory_sr_ptr & kSrIsolateCache) && !dma_executing() &&
           g_host_store_depth == 0;
}

void isolated_cache_store(uint32_t a, uint32_t v, uint32_t n) {
    if (g_ls_mode == kLsRecord) ls_shadow_record_unreplayable();
    uint32_t cc = memory_get_cache_control();
    psx_icache_isc_store(cc, a, v);
    if ((cc & kCacheControlScratchpadMask) != kCacheControlScratchpad) return;
    for (uint32_t i = 0; i < n; i++)
        g_psx_scratchpad[(a + i) & (kPsxScratchpadBytes - 1)] = (uint8_t)(v >> (8 * i));
}

// Inlined per width so the byte-lane work folds to constants.
[[gnu::always_inline]] inline void ram_store(uint32_t o, uint32_t v, uint32_t n) {
    if (n == 4) {
        if (o < kLowRamBytes && store_filtered(o)) return;
        if (v == 0x2000 && memcard_guard_drops(o, v)) return;
        if (o == kStoreWatchOffset) store_watch_note(v);
    }
    uint32_t pc = (dma_executing() && g_dma_initiator_pc) ? g_dma_initiator_pc : g_debug_last_store_pc;
    parity_trace_note_write(o, n, pc);
    card_data_writes_check(o, v, n);
    if (o <= kKernelDirtyLimit) dirty_ram_note_kernel_store(o);
    if (o >= g_text_ref_lo && o + n <= g_text_ref_hi) dirty_ram_text_note_store(o, v, n);
    uint32_t page = o >> 12;
    if (g_dirty_ram_exec_page_bitmap[page >> 5] & (1u << (page & 31))) dirty_ram_exec_forget_page(page);
    if (overlay_watch_bitmap[page >> 5] & (1u << (page & 31))) {
        overlay_page_gen[page]++;
        overlay_loader_note_code_write();
        overlay_loader_active_write_check(o, n);
    }
    if (dma_executing() || g_host_store_depth > 0) pgxp_invalidate_word(o);
    psx_le_store(g_psx_ram + o, v, n);
    if (o < kLowRamBytes) memory_low_ram_shadow_refresh(o, n);
}

[[gnu::always_inline]] inline void raw_store(uint32_t a, uint32_t v, uint32_t n) {
    g_guest_store_count++;
    if (g_psx_track_last_store) {
        g_guest_last_store_addr = n == 4 ? a : 0xFFFFFFFFu;
        if (n == 4) g_guest_last_store_val = v;
    }
    if (cache_isolated()) return isolated_cache_store(a, v, n);
    if (n == 4 && a == kPsxCacheControlAddress) return memory_set_cache_control(v);
    if (a >= kPsxKseg2Base) {
        g_kseg2_ignored_writes++;
        return;
    }
    if (in_ram_window(a)) return ram_store(a & g_psx_ram_mask, v, n);
    memory_region_store(a & kPsxPhysMask, v, n, dma_executing() || g_host_store_depth > 0);
}

void hooked_store(uint32_t a, uint32_t v, uint32_t n) {
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    if (g_psx_render_pass_active) {
        render_pass_store(a, v, n);
        return;
    }
    if (g_ls_mode == kLsReplay) return ls_write_hook(a, n, v);
    if (g_ds_recording) {
        if (!dma_executing()) {
            if (!psx_get_in_exception()) ds_note_write(a, n);
            if (g_ls_mode != kLsRecord) return raw_store(a, v, n);
        } else {
            ds_note_dma_write();
        }
    }
    if (g_ls_mode == kLsRecord && !s_shadow_op && !g_ls_suppress_record && !dma_executing()) {
        if (!psx_get_in_exception()) ls_write_hook(a, n, v);
        s_shadow_op = 1;
        raw_store(a, v, n);
        s_shadow_op = 0;
        return;
    }
    raw_store(a, v, n);
}

// The common store, done at once: RAM that no hook, record, trace or watch
// needs to see, with the cache not isolated, no DMA or host store running,
// and an offset that none of ram_store's filters and notes would act on (the
// low RAM, the store watch, the card-event guard's value, pages that hold
// code or whose kernel notes are pending: the direct watch) but the text
// image's, which it makes as ram_store does. Generated code's direct store
// makes the same test, with the text image left to this path, plus the
// switches that only this path sees. False when store() must take the full
// path, which does what this does in this case.
const bool* const s_card_armed = card_data_writes_armed();

// plain_store's case in the text image: the store noted against the image,
// as ram_store notes it. Out of line, so that the other stores need no frame.
[[gnu::noinline]] void text_store(uint32_t o, uint32_t v, uint32_t n) {
    g_guest_store_count++;
    dirty_ram_text_note_store(o, v, n);
    psx_le_store(g_psx_ram + o, v, n);
}

[[gnu::always_inline]] inline bool plain_store(uint32_t a, uint32_t v, uint32_t n) {
    if (a >= kPsxKseg2Base || !in_ram_window(a)) return false;
    uint32_t switches = g_psx_render_pass_active | g_ls_mode | (uint32_t)g_ds_recording |
                        (uint32_t)g_psx_track_last_store | (uint32_t)g_dma_exec_depth |
                        (uint32_t)g_host_store_depth | (uint32_t)g_parity_trace_armed | (uint32_t)*s_card_armed;
    if (switches != 0 || g_overlay_flush_pending_cycles) return false;
    if (g_memory_sr_ptr && (*g_memory_sr_ptr & kSrIsolateCache)) return false;
    uint32_t o = a & g_psx_ram_mask;
    if (o < kLowRamBytes || (n == 4 && (v == 0x2000 || o == kStoreWatchOffset))) return false;
    uint32_t page = o >> 12;
    if ((g_dirty_ram_exec_page_bitmap[page >> 5] | g_dirty_ram_direct_watch[page >> 5]) & (1u << (page & 31)))
        return false;
    if (o >= g_text_ref_lo && o + n <= g_text_ref_hi) {
        text_store(o, v, n);
        return true;
    }
    g_guest_store_count++;
    psx_le_store(g_psx_ram + o, v, n);
    return true;
}

// Out of line, so the common store above needs no saved registers.
template <uint32_t N>
[[gnu::noinline]] void full_store(uint32_t a, uint32_t v) {
    bool hooks = g_overlay_flush_pending_cycles || g_psx_render_pass_active || g_ls_mode || g_ds_recording;
    if (__builtin_expect(!hooks, 1)) return raw_store(a, v, N);
    hooked_store(a, v, N);
}

template <uint32_t N>
[[gnu::always_inline]] inline void store(uint32_t a, uint32_t v) {
    if (__builtin_expect(plain_store(a, v, N), 1)) return;
    full_store<N>(a, v);
}

void host_store(uint32_t a, uint32_t v, uint32_t n) {
    g_host_store_depth++;
    hooked_store(a, v, n);
    g_host_store_depth--;
}

int journal_and_store(uint8_t* base, uint32_t first_page, uint32_t offset, uint32_t v, uint32_t n) {
    if (!rp_mod_journal(base, first_page, offset, n)) return 0;
    psx_le_store(base + offset, v, n);
    return -1;
}

// The direct store's map (memory_store_map_refresh) and the part of it that
// the bitmaps do not give. The map has a bit for each 1 KiB piece of RAM, so a
// store near the low RAM, the watch word or an end of the text image is not
// sent to the full test for the whole page around it; a page either bitmap
// marks gives all four of its pieces.
constexpr uint32_t kStorePieceShift = 10;
constexpr uint32_t kPiecesPerPage = 1u << (12 - kStorePieceShift);
constexpr uint32_t kStoreMapWords = kDirtyRamWords * kPiecesPerPage;
uint32_t s_store_map[kStoreMapWords];
uint32_t s_store_fixed[kStoreMapWords];

// Marks the pieces of the bytes [first, last] in the fixed part.
void mark_fixed(uint32_t first, uint32_t last) {
    const uint32_t end = kStoreMapWords * 32;
    for (uint32_t piece = first >> kStorePieceShift; piece <= last >> kStorePieceShift && piece < end; piece++)
        s_store_fixed[piece >> 5] |= 1u << (piece & 31);
}

// Rewrites the map's bits for the pieces of one page.
void refresh_map_page(uint32_t page) {
    const uint32_t bit = 1u << (page & 31);
    const bool marked = ((g_dirty_ram_exec_page_bitmap[page >> 5] | g_dirty_ram_direct_watch[page >> 5]) & bit) != 0;
    const uint32_t first = page * kPiecesPerPage;
    const uint32_t pieces = ((1u << kPiecesPerPage) - 1u) << (first & 31);
    uint32_t& word = s_store_map[first >> 5];
    word = (word & ~pieces) | (marked ? pieces : 0u) | (s_store_fixed[first >> 5] & pieces);
}
}  // namespace

extern "C" {

uint64_t g_guest_store_count = 0;
int g_psx_track_last_store = 0;
uint32_t g_guest_last_store_addr = 0;
uint32_t g_guest_last_store_val = 0;
int g_host_store_depth = 0;
uint64_t g_render_pass_dropped_writes[6] = {};

uint32_t psx_read_word(uint32_t address) {
    return load(address, 4);
}
uint16_t psx_read_half(uint32_t address) {
    return (uint16_t)load(address, 2);
}
uint8_t psx_read_byte(uint32_t address) {
    return (uint8_t)load(address, 1);
}
uint32_t psx_guest_read_word(uint32_t address) {
    return load(address, 4);
}
uint16_t psx_guest_read_half(uint32_t address) {
    return (uint16_t)load(address, 2);
}
uint8_t psx_guest_read_byte(uint32_t address) {
    return (uint8_t)load(address, 1);
}

// Every switch below sends a RAM store through store() above; the offsets
// under kLowRamBytes hold the low-RAM filters and shadow, so they never take
// the direct store, and the direct watch's pages hold code or the kernel
// pages whose notes are pending.
void memory_store_map_refresh(void) {
    memset(s_store_fixed, 0, sizeof(s_store_fixed));
    mark_fixed(0, kLowRamBytes - 1);
    mark_fixed(kStoreWatchOffset, kStoreWatchOffset + 3);
    if (g_text_ref_lo < g_text_ref_hi) mark_fixed(g_text_ref_lo, g_text_ref_hi - 1);
    for (uint32_t page = 0; page < kDirtyRamPages; page++) refresh_map_page(page);
}

void memory_store_map_refresh_page(uint32_t page) {
    if (page < kDirtyRamPages) refresh_map_page(page);
}

const PsxCgRamStore* memory_cg_ram_store(void) {
    static_assert(kKernelDirtyLimit + 1 > kLowRamBytes, "the kernel note covers the low RAM");
    static const PsxCgRamStore view = {g_psx_ram,
                                       &g_psx_ram_mask,
                                       &g_guest_store_count,
                                       &g_memory_sr_ptr,
                                       &g_ls_mode,
                                       &g_ds_recording,
                                       &g_psx_render_pass_active,
                                       &g_psx_track_last_store,
                                       &g_dma_exec_depth,
                                       &g_host_store_depth,
                                       reinterpret_cast<const uint8_t*>(card_data_writes_armed()),
                                       &g_text_ref_lo,
                                       &g_text_ref_hi,
                                       g_dirty_ram_exec_page_bitmap,
                                       g_dirty_ram_direct_watch,
                                       kLowRamBytes,
                                       kStoreWatchOffset,
                                       s_store_map,
                                       &g_text_ref_bytes,
                                       g_text_ref_modified};
    memory_store_map_refresh();
    return &view;
}

void psx_write_word(uint32_t address, uint32_t value) {
    store<4>(address, value);
}
void psx_write_half(uint32_t address, uint16_t value) {
    store<2>(address, value);
}
void psx_write_byte(uint32_t address, uint8_t value) {
    store<1>(address, value);
}
void psx_host_write_word(uint32_t address, uint32_t value) {
    host_store(address, value, 4);
}
void psx_host_write_half(uint32_t address, uint16_t value) {
    host_store(address, value, 2);
}
void psx_host_write_byte(uint32_t address, uint8_t value) {
    host_store(address, value, 1);
}
void psx_write_word_raw(uint32_t address, uint32_t value) {
    raw_store(address, value, 4);
}
void psx_write_half_raw(uint32_t address, uint16_t value) {
    raw_store(address, value, 2);
}
void psx_write_byte_raw(uint32_t address, uint8_t value) {
    raw_store(address, value, 1);
}

int psx_peek_word(uint32_t address, uint32_t* out) {
    if (address >= kPsxKseg2Base || (address & 3)) return 0;
    uint32_t p = address & kPsxPhysMask;
    const uint8_t* src = nullptr;
    if (in_ram_window(address)) {
        uint32_t o = p & g_psx_ram_mask;
        if (o + 4 <= g_psx_ram_size) src = g_psx_ram + o;
    } else if (p >= kPsxScratchpadBase && p <= kPsxScratchpadBase + kPsxScratchpadBytes - 4) {
        src = g_psx_scratchpad + (p - kPsxScratchpadBase);
    } else if (p >= kPsxRomBase && p <= kPsxRomBase + kPsxRomBytes - 4) {
        src = g_psx_rom + (p - kPsxRomBase);
    }
    if (!src) return 0;
    if (out) *out = psx_le_load(src, 4);
    return 1;
}

uint32_t psx_peek_word_untraced(uint32_t address) {
    return plain_load(address, 4);
}

int memory_peek_instruction_word(uint32_t address, uint32_t* out) {
    if (!out || (address & 3) || address >= kPsxKseg2Base) return 0;
    uint32_t p = address & kPsxPhysMask;
    if (p < g_psx_ram_size) {
        *out = ram_word(p);
        return 1;
    }
    if (p >= kPsxRomBase && p < kPsxRomBase + kPsxRomBytes) {
        *out = rom_word(p - kPsxRomBase);
        return 1;
    }
    return 0;
}

const PsxStoreWatchRecord* memory_get_store_watch(uint64_t* out_sequence) {
    if (out_sequence) *out_sequence = s_store_watch_seq;
    return s_store_watch;
}

void memory_note_game_entry(void) {
    memcpy(s_low.at_entry, g_psx_ram, kLowRamBytes);
    s_low.entry_valid = 1;
    if (!source_gpu_runtime_active()) memset(s_low.shadow, 0, kLowRamBytes);
}

int memory_set_low_ram_view_old(int flag) {
    s_low.view_old = flag != 0;
    return s_low.view_old;
}

const uint8_t* memory_low_ram_view(void) {
    return s_low.view_old ? s_low.shadow : g_psx_ram;
}

int memory_low_ram_at_entry(uint8_t* out) {
    if (!s_low.entry_valid) return 0;
    if (out) memcpy(out, s_low.at_entry, kLowRamBytes);
    return 1;
}

void memory_clear_low_boot_scratch(void) {
    memset(g_psx_ram, 0, kLowRamBytes);
    memset(s_low.shadow, 0, kLowRamBytes);
    psx_kernel_bless_forget_if_window_low(kLowRamBytes);
}

void memory_low_ram_shadow_refresh(uint32_t offset, uint32_t length) {
    for (uint32_t i = 0; i < length && offset + i < kLowRamBytes; i++)
        s_low.shadow[offset + i] = g_psx_ram[offset + i];
}

void memory_access_reset_low_ram(void) {
    s_low.entry_valid = 0;
    memset(s_low.shadow, 0, kLowRamBytes);
}

int render_pass_store(uint32_t a, uint32_t v, uint32_t n) {
    uint32_t p = a & kPsxPhysMask;
    if (a < kPsxKseg2Base && p >= g_psx_ram_size && !in_ram_window(a)) {
        if (p >= kGpuDmaArenaPhys && p < kGpuDmaArenaPhys + kGpuDmaArenaBytes &&
            mod_memory_gpu_arena_holds(p - kGpuDmaArenaPhys, n))
            return journal_and_store(g_mod_gpu_dma_arena, kModArenaBytes >> 12, p - kGpuDmaArenaPhys, v, n);
        if (p >= kModArenaPhys && p < kModArenaPhys + kModArenaBytes &&
            mod_memory_arena_holds(p - kModArenaPhys, n))
            return journal_and_store(g_mod_arena, 0, p - kModArenaPhys, v, n);
    }
    bool isolated = cache_isolated();
    if (isolated) isolated_cache_store(a, v, n);
    RenderPassStoreRoute route = {g_psx_ram,           g_psx_ram_size,     g_psx_scratchpad,
                                  kPsxScratchpadBytes, isolated ? 1u : 0u, render_pass_mmio_write};
    int index = render_pass_store_to(&route, a, v, n);
    if (index >= 0 && index < 6) g_render_pass_dropped_writes[index]++;
    return index;
}

}  // extern "C"
