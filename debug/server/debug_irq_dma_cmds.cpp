/*
 * Turns interrupt, timer, DMA, vblank and event-block state into JSON replies, and can also write
 * the DMA trace to an open FILE. Handlers copy a snapshot from the owning module or borrow its
 * ring pointer, then format it; two commands also change state, by clearing the DMA trace or
 * switching the vsync query options. The ring readers share one scheme: a running total counts the
 * records made, record s sits in slot s modulo the capacity, and the reader walks the last n
 * sequence numbers in ascending order. The live event-block snapshot is built from guest memory
 * and shares its printer with the event-block ring dump.
 */
#include "debug/server/debug_irq_dma_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/execution/precise/load_accel.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/include/cpu_state.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/machine/dma/dma_clock.h"
#include "runtime/machine/dma/dma_diag.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/memory_access.h"
#include "runtime/machine/timers.h"
#include "runtime/machine/vblank.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

// Declared by hand instead of through a header, so type and C linkage must be kept equal to the
// definitions.
extern "C" uint64_t s_frame_count;
extern "C" uint64_t psx_get_cycle_count(void);

namespace {

// Upper bound for `count` in send_window, whatever the size of the ring behind it.
constexpr int kWindowMax = 4096;
// Used as the modulus when handle_d44_ring indexes the store-watch ring, so it has to equal that
// ring's capacity.
constexpr uint32_t kStoreWatchRecords = 32;
// Seven words an entry, of which a snapshot keeps the first five.
constexpr uint32_t kEvcbEntryBytes = 28;
// Guest addresses of two kernel words: where the event-block table starts, and its length in
// bytes.
constexpr uint32_t kEvcbTableAddr = 0x120;
constexpr uint32_t kEvcbSizeAddr = 0x124;
// Position is meaning: name i labels slot i of the per-source counters, so the order must not
// change. The first eleven follow the bit order of I_STAT, and "sw" comes after them.
constexpr const char* kSourceNames[kIrqCtxSourceSlots] = {"vblank", "gpu",  "cdrom", "dma",      "tmr0", "tmr1",
                                                           "tmr2",   "sio0", "sio1",  "spu",      "lightpen", "sw"};

// The event-block walk ring: nothing records walks, so it stays empty.
PsxEvcbSnapshot* s_evcb_ring = nullptr;
uint64_t s_evcb_ring_seq = 0;
uint64_t s_evcb_ring_entry_count = 0;
uint64_t s_evcb_ring_exit_count = 0;
uint64_t s_evcb_unwound_count = 0;
int s_evcb_pending_active = 0;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<char, FreeDeleter>;

const char* dma_kind_name(uint32_t kind) {
    switch (kind) {
        case kDmaTraceStart: return "start";
        case kDmaTraceDicrWrite: return "write";
        case kDmaTraceComplete: return "complete";
        default: return "unknown";
    }
}

// Lowest sequence number the ring can still hold. Once 5 records more than the capacity have been
// made, records 0 to 4 are overwritten and the result is 5.
uint64_t dma_trace_oldest(uint64_t total) {
    return total < kDmaTraceRecords ? 0 : total - kDmaTraceRecords;
}

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Assembles a little-endian word from single byte reads, so the address needs no alignment: bytes
// 78 56 34 12 give 0x12345678. The cast keeps the top byte's shift unsigned, as a byte of 0x80 or
// more would otherwise reach the sign bit.
uint32_t guest_word(uint32_t addr) {
    return psx_read_byte(addr) | psx_read_byte(addr + 1) << 8 | psx_read_byte(addr + 2) << 16 |
           static_cast<uint32_t>(psx_read_byte(addr + 3)) << 24;
}

// Windowed dump of the last n of `total` records, those whose frame passes
// [frame_lo, frame_hi] (a negative bound is open); `entry` appends record s.
template <typename Frame, typename Entry>
void send_window(int id, const char* line, int count_default, size_t room, size_t extra, uint64_t total,
                 Frame frame_of, Entry entry) {
    // The window is cut before the frame filter runs: a count of 256 means the matches among the
    // last 256 records, not the last 256 matches.
    const int count = clamp(json_get_int(line, "count", count_default), 1, kWindowMax);
    const int lo = json_get_int(line, "frame_lo", -1);
    const int hi = json_get_int(line, "frame_hi", -1);
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), total);
    // `room` is the caller's byte budget for one entry; the 256 bytes plus `extra` are for the
    // header and the closing text.
    const size_t size = n * room + 256 + extra;
    Buffer buffer(static_cast<char*>(std::malloc(size)));
    if (!buffer) return debug_server_send_error(id, "oom");
    char* out = buffer.get();
    size_t pos = 0;
    json_appendf(out, size, &pos, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
           static_cast<unsigned long long>(total));
    int emitted = 0;
    // Stops while a full entry budget is still free. `total` was passed by value, so records made
    // during the walk are not visited.
    for (uint64_t s = total - n; s < total && pos + room < size; ++s) {
        const uint32_t f = frame_of(s);
        // The sign is tested before the cast, since -1 as unsigned would become the largest frame
        // number and reject everything as a lower bound.
        if ((lo >= 0 && f < static_cast<uint32_t>(lo)) || (hi >= 0 && f > static_cast<uint32_t>(hi))) continue;
        // The separator depends on what was emitted, so a filtered first record leaves no leading
        // comma.
        entry(out, size, &pos, s, emitted ? "," : "");
        ++emitted;
    }
    json_appendf(out, size, &pos, "],\"emitted\":%d}", emitted);
    debug_server_send_line(out);
}

}  // namespace

extern "C" {

void evcb_ring_setup(void) {
    // A repeated setup keeps the old block without wiping it. Resetting the sequence count is what
    // hides earlier snapshots, because the dump shows no more than that many. If the allocation
    // fails, the pointer stays null and the dump answers with an error.
    if (!s_evcb_ring) s_evcb_ring = static_cast<PsxEvcbSnapshot*>(std::calloc(kEvcbRingSnapshots, sizeof *s_evcb_ring));
    s_evcb_ring_seq = s_evcb_ring_entry_count = s_evcb_ring_exit_count = s_evcb_unwound_count = 0;
    s_evcb_pending_active = 0;
}

void handle_irq_state(int id, const char*) {
    const CPUState* cpu = debug_server_cpu();
    // Without a CPU record the status register reads as 0, so IEc, IM2 and BEV are 0 too, while
    // the interrupt and DMA registers are still reported.
    const uint32_t sr = cpu ? cpu->cop0[kCop0Sr] : 0;
    // The flags are bits 0, 10 and 22 of the status register: 0x00400401 sets all three. `pending`
    // keeps only the raised sources that the mask lets through.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\",\"cop0_sr\":\"0x%08X\","
        "\"IEc\":%d,\"IM2\":%d,\"BEV\":%d,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
        id, i_stat, i_mask, i_stat & i_mask, sr, static_cast<int>(sr & 1), (sr >> 10) & 1 ? 1 : 0,
        (sr >> 22) & 1 ? 1 : 0, dma_get_dpcr(), dma_get_dicr());
}

void handle_vblank_rate(int id, const char*) {
    // Sends raw counts and computes no rate; a client gets one by comparing two replies.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,\"doff_min\":%d,"
        "\"doff_max\":%d,\"doff_cnt\":%u,\"video_standard\":\"%s\",\"vblank_cycles\":%u,\"hblank_cycles\":%u,"
        "\"lines_per_frame\":%u,\"video_standard_changes\":%u}",
        id, static_cast<unsigned long long>(g_vblank_raise_count),
        static_cast<unsigned long long>(g_vblank_deliver_count),
        static_cast<unsigned long long>(g_pollhack_vblank_count), g_doff_min_last, g_doff_max_last,
        static_cast<unsigned>(g_doff_cnt_last), psx_video_timing_is_pal() ? "PAL" : "NTSC", g_psx_vblank_cycles,
        g_psx_hblank_cycles, g_psx_lines_per_frame, psx_video_timing_generation());
}

void handle_cycles_to_next_event(int id, const char*) {
    const uint32_t next = cycles_to_next_event();
    // The four device figures are asked for separately with the current i_mask, not split out of
    // the combined number.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_event\":%u,\"timers\":%u,"
        "\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
        id, i_stat, i_mask, next, timers_cycles_to_irq(i_mask), cdrom_cycles_to_irq(i_mask),
        dma_cycles_to_irq(i_mask), sio_cycles_to_irq(i_mask));
}

void handle_timers_state(int id, const char*) {
    uint16_t count[3] = {};
    uint32_t mode[3] = {};
    uint16_t target[3] = {};
    uint32_t line[3] = {};
    uint32_t frac[3] = {};
    timers_get_snapshot(count, mode, target, line, frac);
    // An entry is at most about 100 characters, so three of them and the header fit in 512.
    char text[512];
    size_t pos = 0;
    json_appendf(text, sizeof text, &pos, "{\"id\":%d,\"ok\":true,\"timers\":[", id);
    for (int ch = 0; ch < 3; ++ch)
        json_appendf(text, sizeof text, &pos,
               "%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,\"frac\":%u}",
               ch ? "," : "", ch, count[ch], mode[ch], target[ch], static_cast<int>(line[ch]), frac[ch]);
    json_appendf(text, sizeof text, &pos, "]}");
    debug_server_send_line(text);
}

void handle_dma_state(int id, const char*) {
    // Both snapshots are zeroed and then filled by the DMA module, so the formatting below works
    // on local copies.
    DmaDebugState st{};
    dma_debug_get_state(&st);
    DmaOtStats ot{};
    dma_debug_get_gpu_ot_stats(&ot);
    char text[4096];
    size_t pos = 0;
    json_appendf(text, sizeof text, &pos, "{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id,
           st.dpcr, st.dicr);
    // The limit keeps 192 bytes free for an entry of at most about 143 characters. Seven channels
    // need roughly 1000, so all of them are listed.
    for (int ch = 0; ch < 7 && pos < 3904; ++ch) {
        const DmaDebugChannel& c = st.channels[ch];
        json_appendf(text, sizeof text, &pos,
               "%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
               "\"remaining_words\":%u,\"cycles_accum\":%u}",
               ch ? "," : "", ch, c.madr, c.bcr, c.chcr, c.busy, c.words, c.cycles);
    }
    // Some keys differ from the fields behind them: `starts_dropped` carries restarts, and the two
    // `words` figures carry step counts.
    json_appendf(text, sizeof text, &pos,
           "],\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,\"cancels\":%llu,"
           "\"nodes_last\":%u,\"nodes_max\":%u,\"words_last\":%u,\"words_max\":%u,\"cycles_last\":%llu,"
           "\"cycles_max\":%llu,\"active\":%u}",
           static_cast<unsigned long long>(ot.walks_started), static_cast<unsigned long long>(ot.restarts),
           static_cast<unsigned long long>(ot.walks_completed), static_cast<unsigned long long>(ot.walks_cancelled),
           ot.last_nodes, ot.max_nodes, ot.last_steps, ot.max_steps, static_cast<unsigned long long>(ot.last_cycles),
           static_cast<unsigned long long>(ot.max_cycles), ot.walk_active);
    json_appendf(text, sizeof text, &pos,
           ",\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_walk\":%llu,\"cancel_ring_count\":%u,"
           "\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
           static_cast<unsigned long long>(ot.chcr_reads), static_cast<unsigned long long>(ot.chcr_reads_in_walk),
           ot.cancel_count, ot.initiator_pc);
    // The count sent above is the raw one and may exceed the stored entries, so the loop is capped
    // at the array size. Entries come out in slot order, not by age.
    const uint32_t cancels = std::min<uint32_t>(ot.cancel_count, kDmaOtCancelEntries);
    for (uint32_t i = 0; i < cancels; ++i) {
        const DmaOtCancel& c = ot.cancels[i];
        json_appendf(text, sizeof text, &pos,
               "%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":%u,\"polls\":%u}",
               i ? "," : "", c.store_pc, c.chcr, c.nodes, c.steps, c.cycles, c.polls);
    }
    json_appendf(text, sizeof text, &pos, "]}");
    debug_server_send_line(text);
}

void handle_dma_trace_dump(int id, const char* line) {
    const DmaTraceRecord* ring = nullptr;
    const uint64_t total = dma_debug_get_trace(&ring);
    const uint64_t oldest = dma_trace_oldest(total);
    const int count = clamp(json_get_int(line, "count", 256), 1, kDmaTraceRecords);
    const size_t size = static_cast<size_t>(count) * 512 + 256;
    Buffer buffer(static_cast<char*>(std::malloc(size)));
    if (!buffer) return debug_server_send_error(id, "oom");
    char* out = buffer.get();
    size_t pos = 0;
    json_appendf(out, size, &pos, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id,
           static_cast<unsigned long long>(total), static_cast<unsigned long long>(oldest));
    // The comparison comes first because total - count would wrap below zero on a short trace. A
    // total of 1000 with a count of 256 starts at 744; a total of 100 starts at 0.
    const uint64_t start = static_cast<uint64_t>(count) >= total ? 0 : std::max(total - count, oldest);
    // Holds back 512 bytes, enough for one more entry of at most about 330 characters plus the
    // closing text.
    const size_t stop = size - 512;
    int emitted = 0;
    for (uint64_t s = start; ring && s < total && pos < stop; ++s) {
        const DmaTraceRecord& r = ring[s % kDmaTraceRecords];
        // A slot whose stored number is not the one expected does not hold record s, so it is left
        // out and `emitted` can be lower than the window.
        if (r.sequence != s) continue;
        json_appendf(out, size, &pos,
               "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"madr\":\"0x%08X\","
               "\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\","
               "\"dicr_after\":\"0x%08X\",\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\","
               "\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
               emitted ? "," : "", static_cast<unsigned long long>(r.sequence), r.frame, dma_kind_name(r.kind),
               static_cast<uint32_t>(r.channel), r.words, r.madr, r.bcr, r.chcr, r.dpcr, r.dicr_before,
               r.dicr_after, r.istat_before, r.istat_after, r.function, r.store_pc);
        ++emitted;
    }
    json_appendf(out, size, &pos, "],\"emitted\":%d}", emitted);
    debug_server_send_line(out);
}

void handle_dma_trace_clear(int id, const char*) {
    dma_debug_clear_trace();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Streams the last `count` records straight to the file, so no buffer limits the output. The file
// stays open and belongs to the caller; null is ignored. Entries also carry the register address,
// value and mask, which the reply of handle_dma_trace_dump leaves out.
void debug_server_freeze_dump_dma_trace_json(FILE* file, unsigned count) {
    if (!file) return;
    const DmaTraceRecord* ring = nullptr;
    const uint64_t total = dma_debug_get_trace(&ring);
    const uint64_t oldest = dma_trace_oldest(total);
    std::fprintf(file, "{\"total\":%llu,\"oldest\":%llu,\"entries\":[", static_cast<unsigned long long>(total),
                 static_cast<unsigned long long>(oldest));
    const uint64_t n = std::min<uint64_t>(count, kDmaTraceRecords);
    // A count of 0 starts at `total` and yields an empty list. A count above the capacity was cut
    // to it, so with 10 records more than the capacity the walk starts at 10.
    const uint64_t start = n < total ? std::max(total - n, oldest) : 0;
    unsigned emitted = 0;
    for (uint64_t s = start; ring && s < total; ++s) {
        const DmaTraceRecord& r = ring[s % kDmaTraceRecords];
        if (r.sequence != s) continue;
        std::fprintf(file,
                     "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"addr\":\"0x%08X\","
                     "\"val\":\"0x%08X\",\"mask\":\"0x%08X\",\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\","
                     "\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\",\"dicr_after\":\"0x%08X\","
                     "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                     emitted ? "," : "", static_cast<unsigned long long>(r.sequence), r.frame, dma_kind_name(r.kind),
                     static_cast<uint32_t>(r.channel), r.words, r.reg_address, r.value, r.mask, r.madr, r.bcr,
                     r.chcr, r.dpcr, r.dicr_before, r.dicr_after, r.istat_before, r.istat_after, r.function,
                     r.store_pc);
        ++emitted;
    }
    std::fprintf(file, "],\"emitted\":%u}", emitted);
}

void handle_dma_hold_stats(int id, const char*) {
    DmaHoldStats st{};
    const DmaHoldRecord* ring = nullptr;
    dma_debug_get_gpu_hold(&st, &ring);
    // The key `words` carries the module's steps and `steps` its iterations. The ring dump below
    // uses the same mapping, so both must change together for clients to compare them.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"count\":%llu,\"held_cycles\":%llu,\"host_us\":%llu,\"words\":%llu,"
        "\"steps\":%llu,\"exc_count\":%llu,\"exc_held_cycles\":%llu,\"exc_host_us\":%llu}",
        id, static_cast<unsigned long long>(s_frame_count), static_cast<unsigned long long>(st.holds),
        static_cast<unsigned long long>(st.cycles), static_cast<unsigned long long>(st.host_us),
        static_cast<unsigned long long>(st.steps), static_cast<unsigned long long>(st.iterations),
        static_cast<unsigned long long>(st.exception_holds), static_cast<unsigned long long>(st.exception_cycles),
        static_cast<unsigned long long>(st.exception_host_us));
}

void handle_dma_hold_ring(int id, const char* line) {
    DmaHoldStats st{};
    const DmaHoldRecord* ring = nullptr;
    dma_debug_get_gpu_hold(&st, &ring);
    // With no ring the total is forced to 0, which empties the window and keeps the lambdas from
    // indexing a null pointer.
    if (!ring) st.holds = 0;
    auto record = [&](uint64_t s) -> const DmaHoldRecord& { return ring[s % kDmaHoldRecords]; };
    // An entry can reach about 250 characters and is budgeted 260 bytes, so a new field needs a
    // larger budget. The lambdas capture locals by reference, which holds because send_window
    // finishes with them before it returns.
    send_window(
        id, line, 256, 260, 0, st.holds, [&](uint64_t s) { return record(s).frame; },
        [&](char* out, size_t size, size_t* pos, uint64_t s, const char* sep) {
            const DmaHoldRecord& r = record(s);
            json_appendf(out, size, pos,
                   "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"held_cycles\":%u,\"words\":%u,\"steps\":%u,"
                   "\"host_us\":%u,\"kick_pc\":\"0x%08X\",\"madr\":\"0x%08X\",\"in_exc\":%u,\"still_active\":%u}",
                   sep, static_cast<unsigned long long>(r.hold), static_cast<unsigned long long>(r.start_cycle),
                   r.frame, r.cycles, r.steps, r.iterations, r.host_us, r.store_pc, r.madr_after, r.in_exception,
                   r.walk_active);
        });
}

void handle_irqctx_ring(int id, const char* line) {
    auto record = [](uint64_t s) -> const IrqCtxRecord& { return g_irqctx_ring[s % kIrqCtxRingSize]; };
    // Keys and fields are not named alike: `d44` is probe_word, `take_pc` is resume_candidate,
    // `real_epc` is epc and `redirects` is restore_dispatches.
    send_window(
        id, line, 128, 480, 512, g_irqctx_seq, [&](uint64_t s) { return record(s).frame; },
        [&](char* out, size_t size, size_t* pos, uint64_t s, const char* sep) {
            const IrqCtxRecord& r = record(s);
            json_appendf(out, size, pos,
                   "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,"
                   "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
                   "\"take_pc\":\"0x%08X\",\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,"
                   "\"same_thread\":%u,\"restored\":%u,\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\","
                   "\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\",\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\","
                   "\"redirects\":%u,\"entry_sp\":\"0x%08X\",\"pump_site\":%u,\"exit_cycle\":%llu}",
                   sep, static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.entry_cycle),
                   r.frame, r.vblank, r.probe_word, r.cdrom_dma_active, static_cast<int32_t>(r.dma_depth), r.sr,
                   r.i_stat, r.i_mask, r.resume_candidate, r.epc, r.exit_pc, r.reason, r.same_thread, r.restored,
                   r.v0_exit, r.v0_saved, r.v1_exit, r.v1_saved, r.ra_exit, r.ra_saved, r.restore_dispatches,
                   r.sp_entry, r.pump_site, static_cast<unsigned long long>(r.exit_cycle));
        });
}

void handle_irq_exc_stats(int id, const char*) {
    char text[2048];
    size_t pos = 0;
    // `deliveries` is the same counter that handle_irqctx_ring reports as its total, so the two
    // replies can be matched.
    json_appendf(text, sizeof text, &pos,
           "{\"id\":%d,\"ok\":true,\"cycle\":%llu,\"frame\":%llu,\"deliveries\":%llu,\"exits\":%llu,"
           "\"exc_cycles\":%llu,\"src\":{",
           id, static_cast<unsigned long long>(psx_get_cycle_count()), static_cast<unsigned long long>(s_frame_count),
           static_cast<unsigned long long>(g_irqctx_seq), static_cast<unsigned long long>(g_exc_exits_total),
           static_cast<unsigned long long>(g_exc_cycles_total));
    // Each source takes at most about 65 characters, so the twelve named ones need under 800 of
    // the 2048 bytes.
    for (int i = 0; i < static_cast<int>(kIrqCtxSourceSlots); ++i)
        json_appendf(text, sizeof text, &pos, "%s\"%s\":{\"n\":%llu,\"cyc\":%llu}", i ? "," : "", kSourceNames[i],
               static_cast<unsigned long long>(g_exc_src_deliveries[i]),
               static_cast<unsigned long long>(g_exc_src_cycles[i]));
    json_appendf(text, sizeof text, &pos, "}}");
    debug_server_send_line(text);
}

void handle_imask_trace(int id, const char* line) {
    uint32_t next = 0;
    uint64_t total = 0;
    const PsxImaskTraceRecord* ring = memory_get_imask_trace(&next, &total);
    const int only_b7c = json_get_int(line, "only_b7c", 0);
    int n = json_get_int(line, "count", 64);
    // Takes the smallest of request, capacity and records made: asking for 64 when 10 exist gives
    // 10. The comparison with `total` is done in 64 bits, so a large total is not cut to an int
    // first.
    n = static_cast<int>(std::min<int64_t>(std::min<int>(n, kPsxImaskTraceRecords), static_cast<int64_t>(total)));
    // With records present, a request of 0 or less still looks at one.
    if (total > 0 && n < 1) n = 1;
    if (!ring) n = 0;
    // `count` is the number of records examined; with only_b7c set, fewer may be listed. The
    // header goes out before the buffer is allocated, so the entries and the closing text follow
    // as separate sends.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"bit7_sets\":%d,\"bit7_clears\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id,
        static_cast<int>(memory_get_imask_bit7_set_count()), static_cast<int>(memory_get_imask_bit7_clear_count()),
        static_cast<int>(total), n);
    // The extra byte holds the terminator, so a window of 0 still gets a buffer that can be
    // written to.
    const size_t size = static_cast<size_t>(n) * 160 + 1;
    Buffer buffer(static_cast<char*>(std::malloc(size)));
    // If the allocation fails the list stays empty, but the closing text below is still sent and
    // the JSON stays balanced.
    if (buffer) {
        char* out = buffer.get();
        size_t pos = 0;
        out[0] = 0;
        int listed = 0;
        for (int i = 0; i < n; ++i) {
            // `next` is the slot after the newest record, so this walks from oldest to newest.
            // Adding the capacity undoes the wrap below zero: with next 2 and n 5, the walk begins
            // three slots before the end of the ring and finishes in slot 1.
            const PsxImaskTraceRecord& r = ring[(next - n + kPsxImaskTraceRecords + i) % kPsxImaskTraceRecords];
            if (only_b7c && !r.bit7_down) continue;
            // `listed` rises only for records that are printed, so the first one listed has no
            // comma even when earlier ones were filtered out.
            json_appendf(out, size, &pos,
                   "%s{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%d,"
                   "\"b7s\":%d,\"b7c\":%d,\"exc\":%d}",
                   listed++ ? "," : "", r.before, r.after, r.function, r.store_pc, r.width_bits, r.bit7_up,
                   r.bit7_down, r.in_exception);
        }
        // Nothing is sent when no record was listed, which avoids an empty line inside the array.
        if (pos) debug_server_send_line(out);
    }
    debug_server_send_line("]}\n");
}

void handle_d44_ring(int id, const char*) {
    uint64_t total = 0;
    const PsxStoreWatchRecord* ring = memory_get_store_watch(&total);
    char text[8192];
    size_t pos = 0;
    json_appendf(text, sizeof text, &pos, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
           static_cast<unsigned long long>(total));
    // A missing ring gives an empty list, while `total` is still reported.
    const uint64_t n = ring ? std::min<uint64_t>(total, kStoreWatchRecords) : 0;
    // With a total of 40 this walks records 8 to 39, which sit in slots 8 to 31 and then 0 to 7.
    // An entry is at most about 200 characters, so all 32 fit below the 7936 limit.
    for (uint64_t s = total - n; s < total && pos < 7936; ++s) {
        const PsxStoreWatchRecord& r = ring[s % kStoreWatchRecords];
        json_appendf(text, sizeof text, &pos,
               "%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\","
               "\"dma_depth\":%d,\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
               s == total - n ? "" : ",", static_cast<unsigned long long>(r.sequence), r.frame, r.old_value, r.value,
               r.pc, static_cast<int32_t>(r.dma_depth), static_cast<int32_t>(r.dma_channel), r.dma_madr, r.dma_bcr);
    }
    json_appendf(text, sizeof text, &pos, "]}");
    debug_server_send_line(text);
}

void handle_evcb_walk_stats(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,\"unwound_count\":%llu,"
        "\"pending_active\":%d,\"ring_cap\":%d,\"max_entries\":%d}\n",
        id, static_cast<unsigned long long>(s_evcb_ring_seq), static_cast<unsigned long long>(s_evcb_ring_entry_count),
        static_cast<unsigned long long>(s_evcb_ring_exit_count), static_cast<unsigned long long>(s_evcb_unwound_count),
        s_evcb_pending_active, kEvcbRingSnapshots, kEvcbMaxEntries);
}

// Sends one snapshot as a bare object in several pieces, without id or envelope, so the caller has
// to send the text around it. A zero tag prints as "entry", and that is also what a live snapshot
// shows.
void emit_evcb_snapshot_json(const PsxEvcbSnapshot* s) {
    debug_server_send_fmt(
        "{\"seq\":%llu,\"fn_entry_seq\":%llu,\"tag\":\"%s\",\"evcb_base\":\"0x%08X\",\"evcb_total_bytes\":%u,"
        "\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"v0\":\"0x%08X\",\"counter_7514\":%u,"
        "\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\",\"frame\":%u,\"entries\":[",
        static_cast<unsigned long long>(s->seq), static_cast<unsigned long long>(s->fn_entry_seq),
        s->tag ? "exit" : "entry", s->evcb_base, s->evcb_total_bytes, s->entry_count, s->a0, s->a1, s->v0,
        s->counter_7514, s->flag_755A, s->flag_75C0, s->frame);
    // entry_count is printed as stored, but the walk is capped so that it cannot run past the
    // entries array.
    const uint32_t n = std::min<uint32_t>(s->entry_count, kEvcbMaxEntries);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t* e = s->entries[i];
        debug_server_send_fmt(
            "%s{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\","
            "\"fhandler\":\"0x%08X\"}",
            i ? "," : "", i, e[0], e[1], e[2], e[3], e[4]);
    }
    debug_server_send_line("]}");
}

void handle_evcb_walk_dump(int id, const char* line) {
    if (!s_evcb_ring) return debug_server_send_error(id, "evcb ring not allocated");
    const uint64_t want = static_cast<uint64_t>(clamp(json_get_int(line, "count", 8), 1, kEvcbRingSnapshots));
    // On an empty ring this is 0, so the loop does not run and the reply has an empty list.
    const uint64_t shown = std::min(s_evcb_ring_seq, want);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,\"shown\":%d,\"snapshots\":[", id,
        static_cast<unsigned long long>(s_evcb_ring_seq), static_cast<unsigned long long>(s_evcb_ring_entry_count),
        static_cast<unsigned long long>(s_evcb_ring_exit_count), static_cast<int>(shown));
    for (uint64_t s = s_evcb_ring_seq - shown; s < s_evcb_ring_seq; ++s) {
        // The sum equals the sequence count only on the first pass, so every later snapshot gets a
        // comma before it. With 10 recorded and 8 shown, s runs from 2 to 9 and 2 + 8 = 10 marks
        // the first.
        if (s + shown != s_evcb_ring_seq) debug_server_send_line(",");
        emit_evcb_snapshot_json(&s_evcb_ring[s % kEvcbRingSnapshots]);
    }
    debug_server_send_line("]}\n");
}

void handle_evcb_snapshot(int id, const char*) {
    const CPUState* cpu = debug_server_cpu();
    if (!cpu) return debug_server_send_error(id, "no cpu ptr");
    PsxEvcbSnapshot s{};
    // All ones stands for no ring position: a live snapshot takes no sequence number, and both
    // fields print as 18446744073709551615.
    s.seq = s.fn_entry_seq = ~0ull;
    s.evcb_base = guest_word(kEvcbTableAddr);
    s.evcb_total_bytes = guest_word(kEvcbSizeAddr);
    // Registers 4, 5 and 2 are a0, a1 and v0 in the MIPS convention. They hold whatever the CPU
    // has at the time of the request, not the arguments of a particular call.
    s.a0 = cpu->gpr[4];
    s.a1 = cpu->gpr[5];
    s.v0 = cpu->gpr[2];
    s.counter_7514 = guest_word(0x7514);
    // This flag is read as a single byte, unlike its two neighbours, though it is printed with
    // eight digits too.
    s.flag_755A = psx_read_byte(0x755A);
    s.flag_75C0 = guest_word(0x75C0);
    s.frame = static_cast<uint32_t>(s_frame_count);
    // A table of 924 bytes would hold 33 entries of 28, so from there on the count is set to
    // kEvcbMaxEntries. Below that the division drops a partial last entry: 450 bytes give 16. The
    // 923 is a literal and has to follow any change of the entry size or the cap.
    s.entry_count = s.evcb_total_bytes > 923 ? kEvcbMaxEntries : s.evcb_total_bytes / kEvcbEntryBytes;
    // Reduces a guest pointer to an offset in RAM by dropping the segment bits: 0xA000E000 becomes
    // 0xE000.
    const uint32_t base = s.evcb_base & g_psx_ram_mask & 0x7FFFFFu;
    for (uint32_t i = 0; i < s.entry_count; ++i) {
        const uint32_t at = base + kEvcbEntryBytes * i;
        // Stops before an entry that would cross the end of RAM. The remaining slots keep the
        // zeros of the initialiser and are still printed, because entry_count is not lowered.
        if (at + kEvcbEntryBytes > g_psx_ram_size) break;
        // Copies the first five words, in the order the printer names them; the last two words of
        // an entry are not read.
        for (int w = 0; w < 5; ++w) s.entries[i][w] = guest_word(at + 4 * w);
    }
    // Opens the envelope, which the closing brace sent after the snapshot completes.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
    emit_evcb_snapshot_json(&s);
    debug_server_send_line("}\n");
}

void handle_vsync_query_hle(int id, const char* line) {
    // A missing argument gives -1, and only 0 or 1 changes a switch, so a request without
    // arguments just reads the statistics.
    const int enable = json_get_int(line, "enable", -1);
    const int horizon = json_get_int(line, "horizon", -1);
    const int extra = json_get_int(line, "extra", -1);
    if (enable == 0 || enable == 1) psx_vsync_query_hle_set_enabled(enable);
    if (horizon == 0 || horizon == 1) psx_vsync_query_hle_set_horizon_enabled(horizon);
    if (extra == 0 || extra == 1) psx_vsync_query_hle_set_extra_horizon_enabled(extra);
    char body[512] = "";
    // Fetched after the switches are applied, so the reply is built from the state the request has
    // just set. The text has to be a plain member list, since the format below supplies the comma
    // and the braces.
    psx_vsync_query_hle_stats_json(body, sizeof body);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, body);
}

}  // extern "C"
