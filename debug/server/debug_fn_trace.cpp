/*
 * Holds the function entry and exit rings and answers the commands that filter, clear, count and
 * list them. Records are addressed by a running sequence number: record s sits in slot s %
 * kFnRingCapacity, so a ring can give back just the last 262144 numbers.
 * debug_server_setup_trace_rings has to run first; until both rings exist the listing commands
 * reply "not initialized". The two dump commands share parse_window and dump_ring, while the tail
 * and the freeze dump walk the entry ring themselves and check the stored sequence number.
 */
#include "debug/server/debug_fn_trace.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_server_neighbours.h"
#include "runtime/include/cpu_state.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr uint64_t kDefaultSpan = 1048576;

FnEntryRecord* s_fn_entry = nullptr;
FnExitRecord* s_fn_exit = nullptr;
// Each total is one past the newest sequence number, not the number of records held; above
// kFnRingCapacity it means that the ring has wrapped.
uint64_t s_fn_entry_seq = 0;
uint64_t s_fn_exit_seq = 0;

struct FnCounters {
    uint64_t stack_top, unmatched_returns, stack_overflows, tail_calls, direct_seen, direct_no_cpu,
        direct_filtered;
};
FnCounters s_fn{};
int s_fn_trace_active = 0;
uint32_t s_fn_trace_filter_lo = 0;
uint32_t s_fn_trace_filter_hi = 0xFFFFFFFFu;

// The reply buffers come from malloc, so unique_ptr has to release them with free; its default
// delete would be undefined behaviour.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Leaves *out untouched and returns false when the key is absent, which lets callers keep a
// default or the old setting. Base 0 accepts decimal or 0x-prefixed text, base 16 takes
// hexadecimal with or without the prefix; text with no digits reads as 0.
bool read_value(const char* line, const char* key, int base, uint64_t* out) {
    char text[32];
    if (!json_get_str(line, key, text, sizeof text)) return false;
    *out = std::strtoull(text, nullptr, base);
    return true;
}

// Lowest sequence number whose slot has not been reused: a total of 300000 gives 37856, a total of
// 1000 gives 0.
uint64_t oldest_of(uint64_t total) {
    return total >= kFnRingCapacity ? total - kFnRingCapacity : 0;
}

struct Window {
    uint64_t total, oldest, lo, hi;
    uint32_t addr_lo, addr_hi;
    int count;
};

// Turns the optional arguments into a half-open sequence range clipped to what the ring holds.
// With a total of 2000000 and no arguments, lo starts at 951424 and is raised to the oldest
// record, 1737856, while hi is 2000000. A lo at or above hi is not refused; it just lists nothing.
Window parse_window(const char* line, uint64_t total) {
    Window w{};
    w.total = total;
    w.oldest = oldest_of(total);
    uint64_t v = 0;
    w.lo = read_value(line, "seq_lo", 0, &v) ? v : (total >= kDefaultSpan ? total - kDefaultSpan : 0);
    w.hi = read_value(line, "seq_hi", 0, &v) ? v : total;
    w.addr_lo = read_value(line, "addr_lo", 16, &v) ? static_cast<uint32_t>(v) : 0;
    w.addr_hi = read_value(line, "addr_hi", 16, &v) ? static_cast<uint32_t>(v) : 0xFFFFFFFFu;
    w.count = std::clamp(json_get_int(line, "count", 256), 1, 2048);
    w.hi = std::min(w.hi, total);
    w.lo = std::max(w.lo, w.oldest);
    return w;
}

// Lists the records of one ring inside the window; `put` formats one.
template <typename Record, typename Put>
void dump_ring(int id, const char* line, const Record* ring, uint64_t total, size_t per_entry, Put put) {
    if (!ring) return debug_server_send_error(id, "not initialized");
    const Window w = parse_window(line, total);
    const size_t size = static_cast<size_t>(w.count) * per_entry + 256;
    std::unique_ptr<char, FreeDeleter> out(static_cast<char*>(std::malloc(size)));
    if (!out) return debug_server_send_error(id, "oom");
    size_t pos = 0;
    json_appendf(
        out.get(), size, &pos,
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[",
        id, static_cast<unsigned long long>(w.total), static_cast<unsigned long long>(w.oldest),
        static_cast<unsigned long long>(w.lo), static_cast<unsigned long long>(w.hi));
    int emitted = 0;
    // Walks upwards from the lowest number in the window, so when more records match than count
    // allows, the reply holds the oldest matches; a client gets the next ones by sending seq_lo as
    // the last seq plus 1. The pos test keeps room for one full record before a write.
    for (uint64_t s = w.lo; s < w.hi && emitted < w.count && pos < size - per_entry; ++s) {
        const Record& r = ring[s % kFnRingCapacity];
        // The address range is half-open, and a record outside it does not use up any of count.
        if (r.func < w.addr_lo || r.func >= w.addr_hi) continue;
        put(out.get(), size, &pos, emitted ? "," : "", r);
        ++emitted;
    }
    json_appendf(out.get(), size, &pos, "],\"emitted\":%d}", emitted);
    debug_server_send_line(out.get());
}

}  // namespace

extern "C" {

uint32_t g_psx_last_fn_entry = 0;

uint32_t debug_guest_ra(void) {
    const CPUState* cpu = debug_server_cpu();
    return cpu ? cpu->gpr[31] : 0;
}

uint32_t debug_guest_sp(void) {
    const CPUState* cpu = debug_server_cpu();
    return cpu ? cpu->gpr[29] : 0;
}

void debug_server_freeze_dump_fn_entry_json(FILE* file, unsigned count) {
    if (!file) return;
    const uint64_t end = s_fn_entry_seq;
    std::fputc('[', file);
    if (s_fn_entry && end) {
        const uint64_t oldest = oldest_of(end);
        // Testing count against end first keeps the unsigned subtraction from wrapping. With end
        // at 300000, a count of 100 starts at 299900, and a count of 280000 would give 20000 but
        // is raised to 37856.
        const uint64_t start = count >= end ? oldest : std::max<uint64_t>(end - count, oldest);
        bool first = true;
        for (uint64_t s = start; s < end; ++s) {
            const FnEntryRecord& e = s_fn_entry[s % kFnRingCapacity];
            // A slot whose stored number is not s holds no record for s, so it is left out.
            if (e.seq != s) continue;
            std::fprintf(
                file,
                "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u}",
                first ? "" : ",", static_cast<unsigned long long>(e.seq), e.func, e.ra, e.a0, e.a1, e.a2,
                e.a3, e.t1, e.frame);
            first = false;
        }
    }
    std::fputc(']', file);
}

// total is written without a null check. The pointer stays valid just until the next
// debug_server_setup_trace_rings, which frees the ring.
const FnEntryRecord* debug_fn_entry_ring(uint64_t* total) {
    *total = s_fn_entry_seq;
    return s_fn_entry;
}

void debug_server_log_call_entry_fn(uint32_t func) {
    g_psx_last_fn_entry = func;
}

// The function rings start zeroed with their counters and an open filter;
// a failed allocation leaves both absent ("not initialized").
void debug_server_setup_trace_rings(void) {
    // Releasing the old rings first lets setup run again without a leak; free accepts the null
    // pointers of the first call.
    std::free(s_fn_entry);
    std::free(s_fn_exit);
    s_fn_entry = static_cast<FnEntryRecord*>(std::calloc(kFnRingCapacity, sizeof(FnEntryRecord)));
    s_fn_exit = static_cast<FnExitRecord*>(std::calloc(kFnRingCapacity, sizeof(FnExitRecord)));
    if (!s_fn_entry || !s_fn_exit) {
        std::free(s_fn_entry);
        std::free(s_fn_exit);
        s_fn_entry = nullptr;
        s_fn_exit = nullptr;
    }
    s_fn_entry_seq = s_fn_exit_seq = 0;
    s_fn = FnCounters{};
    s_fn_trace_active = 0;
    s_fn_trace_filter_lo = 0;
    s_fn_trace_filter_hi = 0xFFFFFFFFu;
}

void debug_server_fn_filter_set(uint32_t lo, uint32_t hi) {
    s_fn_trace_filter_lo = lo;
    s_fn_trace_filter_hi = hi;
    s_fn_trace_active = 1;
}

void handle_fn_stats(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"entry_total\":%llu,\"exit_total\":%llu,\"stack_top\":%d,\"unmatched_"
        "returns\":%llu,"
        "\"stack_overflows\":%llu,\"tail_calls\":%llu,\"entry_capacity\":%llu,\"exit_capacity\":%llu,"
        "\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,\"direct_seen\":%llu,\"direct_no_"
        "cpu\":%llu,"
        "\"direct_filtered\":%llu}",
        id, static_cast<unsigned long long>(s_fn_entry_seq), static_cast<unsigned long long>(s_fn_exit_seq),
        static_cast<int>(s_fn.stack_top), static_cast<unsigned long long>(s_fn.unmatched_returns),
        static_cast<unsigned long long>(s_fn.stack_overflows),
        static_cast<unsigned long long>(s_fn.tail_calls), static_cast<unsigned long long>(kFnRingCapacity),
        static_cast<unsigned long long>(kFnRingCapacity), s_fn_trace_filter_lo, s_fn_trace_filter_hi,
        s_fn_trace_active, static_cast<unsigned long long>(s_fn.direct_seen),
        static_cast<unsigned long long>(s_fn.direct_no_cpu),
        static_cast<unsigned long long>(s_fn.direct_filtered));
}

// A bound that is not given keeps its value, so the command without arguments sets the active flag
// again with the previous range.
void handle_fn_filter(int id, const char* line) {
    uint64_t v = 0;
    if (read_value(line, "lo", 16, &v)) s_fn_trace_filter_lo = static_cast<uint32_t>(v);
    if (read_value(line, "hi", 16, &v)) s_fn_trace_filter_hi = static_cast<uint32_t>(v);
    s_fn_trace_active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":%d}", id,
                          s_fn_trace_filter_lo, s_fn_trace_filter_hi, s_fn_trace_active);
}

void handle_fn_disable(int id, const char*) {
    s_fn_trace_active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}", id);
}

// Numbering restarts at 0, so a client must drop sequence numbers it kept from before. The filter
// bounds and the active flag stay as they are, unlike in debug_server_setup_trace_rings.
void handle_fn_clear(int id, const char*) {
    s_fn_entry_seq = s_fn_exit_seq = 0;
    s_fn = FnCounters{};
    if (s_fn_entry) std::memset(s_fn_entry, 0, kFnRingCapacity * sizeof(FnEntryRecord));
    if (s_fn_exit) std::memset(s_fn_exit, 0, kFnRingCapacity * sizeof(FnExitRecord));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// 640 is the space dump_ring reserves for one record; a longer format must still fit into it.
void handle_fn_entry_dump(int id, const char* line) {
    dump_ring(
        id, line, s_fn_entry, s_fn_entry_seq, 640,
        [](char* out, size_t size, size_t* pos, const char* sep, const FnEntryRecord& r) {
            json_appendf(
                out, size, pos,
                "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
                "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"depth\":%u,\"frame\":%u,\"exit_seq\":%llu}",
                sep, static_cast<unsigned long long>(r.seq), r.func, r.ra, r.a0, r.a1, r.a2, r.a3, r.t1, r.s0,
                r.s1, r.s2, r.s3, r.depth, r.frame, static_cast<unsigned long long>(r.exit_seq));
        });
}

void handle_fn_exit_dump(int id, const char* line) {
    dump_ring(
        id, line, s_fn_exit, s_fn_exit_seq, 512,
        [](char* out, size_t size, size_t* pos, const char* sep, const FnExitRecord& r) {
            json_appendf(
                out, size, pos,
                "%s{\"seq\":%llu,\"entry_seq\":%llu,\"func\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\","
                "\"depth\":%u,\"frame\":%u}",
                sep, static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.entry_seq),
                r.func, r.v0, r.v1, r.depth, r.frame);
        });
}

// Lists the newest records, where handle_fn_entry_dump starts from the oldest in its window, and
// applies no address range.
void handle_fn_entry_tail(int id, const char* line) {
    if (!s_fn_entry) return debug_server_send_error(id, "not initialized");
    const int count = std::clamp(json_get_int(line, "count", 64), 1, 256);
    const size_t size = static_cast<size_t>(count) * 512;
    std::unique_ptr<char, FreeDeleter> out(static_cast<char*>(std::malloc(size)));
    if (!out) return debug_server_send_error(id, "oom");
    const uint64_t total = s_fn_entry_seq;
    const uint64_t start =
        std::max(total >= static_cast<uint64_t>(count) ? total - count : 0, oldest_of(total));
    size_t pos = 0;
    json_appendf(out.get(), size, &pos, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
                 static_cast<unsigned long long>(total));
    int emitted = 0;
    for (uint64_t s = start; s < total && pos < size - 256; ++s) {
        const FnEntryRecord& r = s_fn_entry[s % kFnRingCapacity];
        if (r.seq != s) continue;
        json_appendf(
            out.get(), size, &pos,
            "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
            "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
            "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"frame\":%u}",
            emitted ? "," : "", static_cast<unsigned long long>(r.seq), r.func, r.ra, r.a0, r.a1, r.a2, r.a3,
            r.t1, r.s0, r.s1, r.s2, r.s3, r.frame);
        ++emitted;
    }
    json_appendf(out.get(), size, &pos, "],\"emitted\":%d}", emitted);
    debug_server_send_line(out.get());
}

}  // extern "C"
