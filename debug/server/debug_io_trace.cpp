/*
 * Serves two I/O trace rings of the same shape through shared helpers: setup, clear and dump take
 * the ring as a parameter, and the exported handlers pick which one. Each ring pairs a running
 * sequence count with a head slot, from which a dump works out how many records are held and where
 * the oldest lies. The armed read ranges live in the structure that debug_rtrace_ranges returns.
 * io_trace_setup has to run before a dump can succeed; clearing and counting work without storage.
 */
#include "debug/server/debug_io_trace.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_start_env.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Drops the top three address bits, so the cached and uncached views of a register become one
// physical address: 0x9F801070 and 0xBF801070 both give 0x1F801070.
constexpr uint32_t kPhysMask = 0x1FFFFFFF;

// `seq` is the number of records ever made and `head` the slot after the newest one. `records`
// stays null until setup, or if its allocation fails.
struct IoRing {
    IoTraceRecord* records;
    uint64_t seq;
    uint32_t head;
};

IoRing s_mmio{};
IoRing s_rtrace{};

void ring_setup(IoRing& r) {
    if (!r.records)
        r.records = static_cast<IoTraceRecord*>(std::calloc(kIoTraceRing, sizeof(IoTraceRecord)));
    else
        std::memset(r.records, 0, kIoTraceRing * sizeof(IoTraceRecord));
    r.seq = 0;
    r.head = 0;
}

void ring_clear(int id, IoRing& r) {
    // The counters are reset even without storage, so clearing succeeds before setup.
    r.seq = 0;
    r.head = 0;
    if (r.records) std::memset(r.records, 0, kIoTraceRing * sizeof(IoTraceRecord));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// The caller derives `first` from what it has emitted, not from the slot index, because filters
// may skip the leading slots.
void append_record(char* out, size_t size, size_t* pos, const IoTraceRecord& e, bool first) {
    json_appendf(
        out, size, pos,
        "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
        "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
        "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"i_stat\":\"0x%08X\","
        "\"i_mask\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
        first ? "" : ",", static_cast<unsigned long long>(e.seq), e.addr, e.value, e.func, e.pc, e.cpu_pc,
        e.ra, e.sp, e.a0, e.a1, e.a2, e.a3, e.sr, e.epc, e.i_stat, e.i_mask, e.frame, e.width);
}

void ring_dump(int id, const char* line, const IoRing& r, const char* missing) {
    if (!r.records) return debug_server_send_error(id, missing);
    uint32_t addr = 0;
    // The address is compared exactly as given, without the mask applied when a range is armed.
    const bool by_addr = json_get_hex(line, "addr", &addr) != 0;
    // A negative frame bound leaves that side open.
    const int frame_lo = json_get_int(line, "frame_lo", -1);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    const int asked = json_get_int(line, "count", 65536);
    const int newest = json_get_int(line, "newest", 0);
    // The limit counts records that pass the filters, not slots looked at, so a narrow filter can
    // search the whole ring.
    const uint32_t limit = static_cast<uint32_t>(std::clamp(asked, 1, static_cast<int>(kIoTraceRing)));
    // Budgets 512 bytes a record: the default 65536 takes 32 MiB plus 256 bytes, and a request for
    // the full ring or more gets a flat 128 MiB.
    const size_t size =
        asked >= static_cast<int>(kIoTraceRing) ? size_t{128} << 20 : size_t{limit} * 512 + 256;
    std::unique_ptr<char[]> out(new (std::nothrow) char[size]);
    if (!out) return debug_server_send_error(id, "oom");
    const uint32_t available = static_cast<uint32_t>(std::min<uint64_t>(r.seq, kIoTraceRing));
    size_t pos = 0;
    json_appendf(out.get(), size, &pos,
                 "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
                 static_cast<unsigned long long>(r.seq), available);
    // Until the ring wraps, the oldest record is in slot 0; afterwards it is the one the head
    // would overwrite next. With 262146 records made, the head and the oldest record are both at
    // slot 2.
    const uint32_t start = r.seq > kIoTraceRing ? r.head : 0;
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < available && emitted < limit && size - pos > 256; ++i) {
        // Adding the ring size before subtracting keeps the unsigned sum from going below zero:
        // head 0 and i 0 give slot 262143, the newest.
        const uint32_t slot =
            newest ? (r.head + kIoTraceRing - 1 - i) % kIoTraceRing : (start + i) % kIoTraceRing;
        const IoTraceRecord& e = r.records[slot];
        if (by_addr && e.addr != addr) continue;
        if (frame_lo >= 0 && e.frame < static_cast<uint32_t>(frame_lo)) continue;
        if (frame_hi >= 0 && e.frame > static_cast<uint32_t>(frame_hi)) continue;
        append_record(out.get(), size, &pos, e, emitted == 0);
        ++emitted;
    }
    json_appendf(out.get(), size, &pos, "],\"emitted\":%u}", emitted);
    debug_server_send_line(out.get());
}

}  // namespace

extern "C" {

void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}

void io_trace_setup(void) {
    ring_setup(s_mmio);
    ring_setup(s_rtrace);
}

void handle_rtrace_arm(int id, const char* line) {
    DebugRtraceRanges* r = debug_rtrace_ranges();
    // Capacity is checked before parsing, so a full table is reported even when the bounds are
    // missing.
    if (r->count >= kRtraceRangesMax) return debug_server_send_error(id, "max ranges reached");
    uint32_t lo = 0, hi = 0;
    if (!json_get_hex(line, "lo", &lo)) return debug_server_send_error(id, "missing lo");
    if (!json_get_hex(line, "hi", &hi)) return debug_server_send_error(id, "missing hi");
    // The slot is claimed only after both bounds have parsed, so a rejected request leaves the
    // table unchanged.
    const int slot = r->count++;
    r->ranges[slot] = DebugAddrRange{lo & kPhysMask, hi & kPhysMask};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot,
                          r->ranges[slot].lo, r->ranges[slot].hi);
}

void handle_rtrace_ranges(int id, const char*) {
    const DebugRtraceRanges* r = debug_rtrace_ranges();
    // The reply is spread over several sends and is complete JSON only once they are joined.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, r->count);
    for (int i = 0; i < r->count; ++i) {
        if (i) debug_server_send_line(",");
        debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i, r->ranges[i].lo,
                              r->ranges[i].hi);
    }
    debug_server_send_line("]}");
}

void handle_rtrace_stats(int id, const char*) {
    const uint64_t total = s_rtrace.seq;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,"
        "\"newest_seq\":%llu,\"ranges\":%d}",
        id, static_cast<unsigned long long>(total), static_cast<int>(kIoTraceRing),
        static_cast<unsigned long long>(total < kIoTraceRing ? 0 : total - kIoTraceRing),
        static_cast<unsigned long long>(total ? total - 1 : 0), debug_rtrace_ranges()->count);
}

// Empties the records only; the armed ranges stay.
void handle_rtrace_clear(int id, const char*) {
    ring_clear(id, s_rtrace);
}

void handle_mmio_clear(int id, const char*) {
    ring_clear(id, s_mmio);
}

void handle_rtrace_dump(int id, const char* line) {
    ring_dump(id, line, s_rtrace, "rtrace not initialized");
}

void handle_mmio_dump(int id, const char* line) {
    ring_dump(id, line, s_mmio, "mmio trace not initialized");
}

}  // extern "C"
