/*
 * Holds the diagnostic state of the DMA controller, interrupts, memory, MDEC and GTE in plain
 * arrays and counters, which the fake_ functions write and the debug getters read. In the rings
 * for DMA, holds, interrupt contexts, store watch and MDEC, a running total is both the next
 * sequence number and, by remainder, the next slot. A reader therefore needs the total together
 * with the array to find the newest record. The state lives for the whole program, and just the
 * DMA and MDEC traces have a clear function here.
 */
#include "tests/fakes/debug/fake_debug_machine_diag.h"

#include "host/diagnostics/debug_status.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_diag.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/execution/precise/load_accel.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/gte/gte_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
DmaTraceRecord s_trace[kDmaTraceRecords];
uint64_t s_trace_total = 0;
DmaHoldRecord s_holds[kDmaHoldRecords];
DmaHoldStats s_hold_stats{};
PsxImaskTraceRecord s_imask[kPsxImaskTraceRecords];
uint32_t s_imask_next = 0;
uint64_t s_imask_total = 0;
uint32_t s_bit7_sets = 0;
uint32_t s_bit7_clears = 0;
uint32_t s_imask_now = 0;
PsxStoreWatchRecord s_watch[32];
uint64_t s_watch_seq = 0;
// The value last stored, kept so that the next watch record can report it as the old one.
uint32_t s_watch_word = 0;
MdecTraceRecord s_mdec[kMdecTraceRecords];
uint64_t s_mdec_total = 0;
const char* s_config_path = nullptr;
uint32_t s_gte_count = 0;
const char* s_gte_entries = "";
int s_gte_emitted = 0;
std::string s_tty;
uint64_t s_bless_base = 0;

int gte_dump(char* out, uint32_t capacity) {
    std::snprintf(out, capacity, "%s", s_gte_entries);
    // The result is the scripted number, whatever was written, so a test can make the count and
    // the text disagree. The text is cut to the capacity.
    return s_gte_emitted;
}
}  // namespace

void fake_guest_tty_add(const char* text) {
    s_tty += text;
}
void fake_kernel_bless_base(uint64_t base) {
    s_bless_base = base;
}

void fake_gte_script(uint32_t count, const char* entries, int emitted) {
    s_gte_count = count;
    // Just the pointer is kept, so the text must outlive the later dumps; a string literal does.
    // It must not be null, as the dump formats it with %s.
    s_gte_entries = entries;
    s_gte_emitted = emitted;
}

void fake_mdec_event_add(uint32_t kind) {
    MdecTraceRecord& r = s_mdec[s_mdec_total % kMdecTraceRecords];
    // The slot is emptied before filling, because after the ring wraps it still holds an older
    // event.
    r = MdecTraceRecord{};
    r.seq = s_mdec_total++;
    r.kind = kind;
}

void fake_set_config_path(const char* path) {
    // The pointer is kept, not the text, so the string must live until the path is replaced or set
    // back to null.
    s_config_path = path;
}

void fake_dma_trace_add(uint32_t kind, uint32_t frame) {
    DmaTraceRecord& r = s_trace[s_trace_total % kDmaTraceRecords];
    r = DmaTraceRecord{};
    r.sequence = s_trace_total++;
    r.kind = kind;
    r.frame = frame;
    // A write to DICR belongs to no single channel and is marked -1; the other kinds are put on
    // channel 2, the GPU's.
    r.channel = kind == kDmaTraceDicrWrite ? -1 : 2;
    r.words = kind == kDmaTraceStart ? 16 : 0;
}

void fake_dma_hold_add(uint32_t frame) {
    DmaHoldRecord& r = s_holds[s_hold_stats.holds % kDmaHoldRecords];
    r = DmaHoldRecord{};
    // The hold count in the statistics doubles as the write position, so dma_debug_get_gpu_hold
    // reports a total that matches the ring.
    r.hold = s_hold_stats.holds++;
    r.frame = frame;
    r.cycles = 100;
}

void fake_irqctx_add(uint32_t frame) {
    IrqCtxRecord& r = g_irqctx_ring[g_irqctx_seq % kIrqCtxRingSize];
    r = IrqCtxRecord{};
    r.seq = g_irqctx_seq++;
    r.frame = frame;
}

void fake_imask_write(uint32_t after, int bit7) {
    PsxImaskTraceRecord& r = s_imask[s_imask_next];
    // Filled by position, so the order must follow the struct's fields. The mask before the write
    // comes first, then the new one; the two flags are 1 and 0 for a set, 0 and 1 for a clear, and
    // both 0 when bit 7 is left alone.
    r = PsxImaskTraceRecord{s_imask_now, after, 0, 0, 32, static_cast<uint8_t>(bit7 > 0),
                            static_cast<uint8_t>(bit7 < 0), 0};
    s_imask_now = after;
    // Unlike the other rings, this one keeps the next slot apart from the total. Once it has
    // wrapped, that slot is also the oldest record.
    s_imask_next = (s_imask_next + 1) % kPsxImaskTraceRecords;
    ++s_imask_total;
    // The comparison adds 1 or 0. The caller's bit7 argument decides this, not the bits of the new
    // mask, so the two must be kept consistent by the test.
    s_bit7_sets += bit7 > 0;
    s_bit7_clears += bit7 < 0;
}

void fake_store_watch(uint32_t value) {
    PsxStoreWatchRecord& r = s_watch[s_watch_seq % 32];
    r = PsxStoreWatchRecord{};
    r.sequence = s_watch_seq++;
    // Records form a chain: after stores of 5 and then 9, the second has old value 5 and value 9.
    r.old_value = s_watch_word;
    r.value = value;
    // Marks the store as made by no DMA channel.
    r.dma_channel = static_cast<uint32_t>(-1);
    s_watch_word = value;
}

std::vector<std::string>& fake_vsync_hle_calls() {
    // Created on first use and never emptied here. The caller gets a reference, so a test can
    // clear the list before the calls it wants to check.
    static std::vector<std::string> calls;
    return calls;
}

extern "C" {

IrqCtxRecord g_irqctx_ring[kIrqCtxRingSize];
uint64_t g_irqctx_seq = 0;
uint64_t g_exc_exits_total = 0;
uint64_t g_exc_cycles_total = 0;
uint64_t g_exc_src_deliveries[kIrqCtxSourceSlots];
uint64_t g_exc_src_cycles[kIrqCtxSourceSlots];
uint64_t g_vblank_deliver_count = 0;
uint64_t g_vblank_raise_count = 0;
uint64_t g_pollhack_vblank_count = 0;
int32_t g_doff_min_last = 0;
int32_t g_doff_max_last = 0;
int32_t g_doff_cnt_last = 0;
uint32_t g_psx_vblank_cycles = 0;
uint32_t g_psx_hblank_cycles = 0;
uint32_t g_psx_lines_per_frame = 263;
// Covers 2 MiB of RAM, addresses 0 to 0x1FFFFF.
uint32_t g_psx_ram_mask = 0x1FFFFF;

uint64_t dma_debug_get_trace(const DmaTraceRecord** out) {
    *out = s_trace;
    return s_trace_total;
}
void dma_debug_clear_trace(void) {
    std::memset(s_trace, 0, sizeof s_trace);
    // Sequence numbers start again from 0 after a clear, so a reader must not compare them with
    // ones it saw before.
    s_trace_total = 0;
}
void dma_debug_get_gpu_hold(DmaHoldStats* stats, const DmaHoldRecord** ring) {
    *stats = s_hold_stats;
    *ring = s_holds;
}
void dma_debug_get_gpu_ot_stats(DmaOtStats* out) {
    *out = DmaOtStats{};
}
DmaDebugState* dma_debug_get_state(DmaDebugState* out) {
    *out = DmaDebugState{};
    return out;
}
uint32_t dma_get_dpcr(void) {
    return 0x07654321;
}
uint32_t dma_get_dicr(void) {
    return 0;
}
// This and the three queries after it give the largest 32-bit value, well above the 1000 cycles
// that cycles_to_next_event reports.
uint32_t dma_cycles_to_irq(uint32_t) {
    return 0xFFFFFFFF;
}
uint32_t timers_cycles_to_irq(uint32_t) {
    return 0xFFFFFFFF;
}
uint32_t cdrom_cycles_to_irq(uint32_t) {
    return 0xFFFFFFFF;
}
uint32_t sio_cycles_to_irq(uint32_t) {
    return 0xFFFFFFFF;
}
uint32_t cycles_to_next_event(void) {
    return 1000;
}
void timers_get_snapshot(uint16_t count[3], uint32_t mode[3], uint16_t target[3], uint32_t line[3], uint32_t frac[3]) {
    for (int i = 0; i < 3; ++i) {
        // Each timer's count is its own number, which shows up any mix-up between the three.
        count[i] = static_cast<uint16_t>(i);
        mode[i] = 0;
        target[i] = 0;
        line[i] = 1;
        frac[i] = 0;
    }
}
uint32_t psx_video_timing_is_pal(void) {
    return 0;
}
uint32_t psx_video_timing_generation(void) {
    return 0;
}
const PsxImaskTraceRecord* memory_get_imask_trace(uint32_t* out_index, uint64_t* out_total) {
    *out_index = s_imask_next;
    *out_total = s_imask_total;
    return s_imask;
}
uint32_t memory_get_imask_bit7_set_count(void) {
    return s_bit7_sets;
}
uint32_t memory_get_imask_bit7_clear_count(void) {
    return s_bit7_clears;
}
const PsxStoreWatchRecord* memory_get_store_watch(uint64_t* out_sequence) {
    *out_sequence = s_watch_seq;
    return s_watch;
}
int psx_vsync_query_hle_set_enabled(int flag) {
    fake_vsync_hle_calls().push_back("enabled " + std::to_string(flag));
    return 0;
}
int psx_vsync_query_hle_set_horizon_enabled(int flag) {
    fake_vsync_hle_calls().push_back("horizon " + std::to_string(flag));
    return 0;
}
int psx_vsync_query_hle_set_extra_horizon_enabled(int flag) {
    fake_vsync_hle_calls().push_back("extra " + std::to_string(flag));
    return 0;
}
int psx_vsync_query_hle_stats_json(char* buffer, size_t size) {
    // A bare member without braces, for the caller to place inside an object.
    return std::snprintf(buffer, size, "\"enabled\":0");
}

uint64_t g_cdrom_deliver_count = 0;

void mdec_debug_get_state(MdecDebugState* out) {
    *out = MdecDebugState{};
    out->decode_macroblocks = 6;
}
uint64_t mdec_debug_get_event_total(void) {
    return s_mdec_total;
}
uint32_t mdec_debug_copy_events(uint64_t from, uint64_t to, MdecTraceRecord* out, uint32_t max) {
    uint32_t n = 0;
    // Copies the range from `from` up to but not including `to`, stopping at the newest event or
    // at max. The slot comes from the remainder, so `from` must lie within the last
    // kMdecTraceRecords events for the sequence numbers to match.
    for (uint64_t s = from; s < to && s < s_mdec_total && n < max; ++s) out[n++] = s_mdec[s % kMdecTraceRecords];
    return n;
}
void mdec_debug_clear(void) {
    std::memset(s_mdec, 0, sizeof s_mdec);
    s_mdec_total = 0;
}
uint32_t mdec_get_decode_count(void) {
    return 3;
}
// A missing path is reported as the text "(null)", never as a null pointer.
void debug_get_fmv_config(uint32_t* auto_skip, uint32_t* total_table, uint32_t* movie_id, uint32_t* no_xa_hold,
                          const char** config_path) {
    *auto_skip = 1;
    *total_table = 0x80012000;
    *movie_id = 0x80012004;
    *no_xa_hold = 0;
    *config_path = s_config_path ? s_config_path : "(null)";
}
int cdrom_xa_stream_active(void) {
    return 0;
}
uint64_t cdrom_get_dataready_fires(void) {
    return 11;
}

uint32_t gte_rtp_ring_total(void) {
    return s_gte_count;
}
uint32_t gte_latch_total(void) {
    return s_gte_count;
}
uint32_t gte_intpl_ring_total(void) {
    return s_gte_count;
}
uint32_t gte_get_exec_count(void) {
    return s_gte_count;
}
int gte_rtp_ring_dump_json(char* out, uint32_t capacity) {
    return gte_dump(out, capacity);
}
int gte_intpl_ring_dump_json(char* out, uint32_t capacity) {
    return gte_dump(out, capacity);
}
int gte_latch_dump_json(char* out, uint32_t capacity) {
    return gte_dump(out, capacity);
}
int gte_fstat_dump_json(char* out, uint32_t capacity) {
    return gte_dump(out, capacity);
}

uint32_t psx_guest_tty_snapshot(char* out, uint32_t capacity, uint64_t* out_total) {
    // The newest text is what survives a small buffer: with "hello world" and capacity 5, out gets
    // "world", the result is 5 and the total 11. No terminator is added, so the caller must go by
    // the returned length.
    const size_t n = std::min<size_t>(capacity, s_tty.size());
    if (out) std::memcpy(out, s_tty.data() + s_tty.size() - n, n);
    if (out_total) *out_total = s_tty.size();
    return static_cast<uint32_t>(n);
}
void psx_kernel_bless_stats(PsxKernelBlessStats* out) {
    uint64_t* fields[] = {&out->bodies,      &out->blessed,       &out->mismatched,   &out->native_hits,
                          &out->verifies,    &out->invalidations, &out->patch_ranges, &out->patch_skips};
    // With base 100, bodies gets 100 and patch_skips 107. The order of the pointer list therefore
    // sets the expected values, and the bound of 8 must match its length.
    for (uint64_t i = 0; i < 8; ++i) *fields[i] = s_bless_base + i;
}

}  // extern "C"
