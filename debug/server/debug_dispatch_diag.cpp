/*
 * Records failed dispatches and answers debug commands about them with one-line JSON.
 * psx_unknown_dispatch_record writes each record into a ring and counts its physical address in a
 * small hash table; the log command then prints either the newest ring records or the table's
 * largest counts. The summary is not a pure read: it empties the table and refills it from the
 * ring. Long replies are built in a malloc'd buffer where the json_appendf calls share one write
 * position, and the caller closes the JSON after the helper returns. Segment misses and the
 * dispatch tail are kept elsewhere and are just read here.
 */
#include "debug/server/debug_dispatch_diag.h"

#include "debug/server/debug_dispatch_tail.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_server_neighbours.h"
#include "runtime/execution/dispatch_bookkeeping.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

extern "C" uint64_t s_frame_count;

namespace {

constexpr size_t kLogRoom = 2u << 20;
// The limits are tested before an entry is appended, so they leave room for that entry and the
// closing brackets: 256 bytes below the 2097152-byte buffer for a tail entry, 128 for a summary
// entry. A tail entry takes at least 113 bytes, so a tail near the full 65536 records stops early
// and omits its newest ones.
constexpr size_t kTailLimit = 2096896;
constexpr size_t kSummaryLimit = 2097024;
constexpr int kSummaryMax = 200;
constexpr uint32_t kDispatchUnique = 4096;

// A phys of 0 marks a free slot, so the zero-filled static table starts out empty.
struct UniqueSlot {
    uint32_t phys;
    uint64_t count;
};

UnknownDispatchRecord s_unknown_ring[kUnknownDispatchRing];
// Counts the records ever made and is also the sequence number of the next one. Nothing here
// resets it, and the ring position is derived from it.
uint64_t s_unknown_seq = 0;
UniqueSlot s_unknown_unique[kUnknownDispatchUnique];
uint32_t s_unknown_unique_count = 0;

// The set of dispatched addresses "dispatch_check" probes; nothing records
// into it yet, so every probe ends at the first (free) slot.
uint32_t s_dispatch_unique[kDispatchUnique];

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Counts `phys` in the table; true when a free slot was claimed. The match
// test comes first, so a phys of 0 counts on the first free slot it meets.
bool unique_count(uint32_t phys) {
    // Dropping the two low bits gives neighbouring words neighbouring slots. With 1024 slots,
    // 0x1000 and 0x2000 both start at slot 0, so the second to arrive moves on to slot 1 if that
    // is free.
    uint32_t slot = (phys >> 2) % kUnknownDispatchUnique;
    for (uint32_t i = 0; i < kUnknownDispatchUnique; ++i, slot = (slot + 1) % kUnknownDispatchUnique) {
        UniqueSlot& s = s_unknown_unique[slot];
        if (s.phys == phys) {
            ++s.count;
            return false;
        }
        if (s.phys == 0) {
            s.phys = phys;
            s.count = 1;
            return true;
        }
    }
    // The table is full of other addresses: this one goes uncounted, though its ring record still
    // exists.
    return false;
}

uint64_t retained(void) {
    return std::min<uint64_t>(s_unknown_seq, kUnknownDispatchRing);
}

// Prints the newest `tail` records, oldest first. `tail` must not exceed retained(), or the
// subtraction would reach overwritten records or wrap below zero. With 70000 recorded and a tail
// of 3, it prints 69997 to 69999 from slots 4461 to 4463.
void log_tail(char* out, size_t* pos, int tail) {
    const uint64_t first = s_unknown_seq - static_cast<uint64_t>(tail);
    for (int i = 0; i < tail && *pos <= kTailLimit; ++i) {
        const UnknownDispatchRecord& r =
            s_unknown_ring[(first + static_cast<uint64_t>(i)) % kUnknownDispatchRing];
        json_appendf(
            out, kLogRoom, pos,
            "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
            "\"a1\":\"0x%08X\",\"frame\":%u}",
            i ? "," : "", static_cast<unsigned long long>(r.seq), r.addr, r.phys, r.ra, r.a0, r.a1, r.frame);
    }
}

// Lists the counts gathered since the last summary, largest first, then
// rebuilds the table from the records the ring still holds.
void log_summary(char* out, size_t* pos) {
    for (int emitted = 0; emitted < kSummaryMax && *pos <= kSummaryLimit; ++emitted) {
        UniqueSlot* best = nullptr;
        // A full scan finds the largest count left; the strict comparison gives a tie to the lower
        // slot.
        for (UniqueSlot& s : s_unknown_unique)
            if (s.phys != 0 && s.count > 0 && (!best || s.count > best->count)) best = &s;
        if (!best) break;
        json_appendf(out, kLogRoom, pos, "%s{\"phys\":\"0x%08X\",\"count\":%llu}", emitted ? "," : "",
                     best->phys, static_cast<unsigned long long>(best->count));
        // Zeroing the count marks the slot as printed, so the next pass picks another one.
        best->count = 0;
    }
    // Clearing phys is enough to free a slot, because unique_count sets the count to 1 when it
    // claims one. Addresses beyond the 200 printed are dropped here too and return only if the
    // ring still holds them.
    for (UniqueSlot& s : s_unknown_unique) s.phys = 0;
    s_unknown_unique_count = 0;
    uint32_t claimed = 0;
    const uint64_t keep = retained();
    // Counts restart from the retained records, not from zero. Three records of one address print
    // as 3, the refill counts those 3 again, and one further record makes the next summary print
    // 4.
    for (uint64_t n = s_unknown_seq - keep; n < s_unknown_seq; ++n)
        if (unique_count(s_unknown_ring[n % kUnknownDispatchRing].phys)) ++claimed;
    if (claimed > 0) s_unknown_unique_count = claimed;
}

constexpr size_t kMissRoom = 512u << 10;
// As with the log limits, these are tested before an entry is added: they lie 112 and 160 bytes
// below the 524288-byte buffer.
constexpr size_t kMissSummaryLimit = 524176;
constexpr size_t kMissTailLimit = 524128;
constexpr uint32_t kMissSummaryMax = 200;
constexpr uint64_t kMissTailMax = 4096;

void misses_summary(char* out, size_t* pos) {
    // Parallel arrays, where one index describes one row. They are static and refilled by each
    // call, so their contents last just until the next one.
    static uint32_t pcs[kMissSummaryMax], homes[kMissSummaryMax], kinds[kMissSummaryMax];
    static uint64_t counts[kMissSummaryMax];
    const uint32_t n = psx_segment_miss_summary(pcs, homes, counts, kinds, kMissSummaryMax);
    json_appendf(out, kMissRoom, pos, "\"summary\":[");
    for (uint32_t i = 0; i < n && *pos < kMissSummaryLimit; ++i)
        json_appendf(out, kMissRoom, pos,
                     "%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "",
                     pcs[i], homes[i], static_cast<unsigned long long>(counts[i]),
                     psx_segment_miss_kind_name(kinds[i]));
}

void misses_tail(char* out, size_t* pos, uint64_t total, int asked) {
    // The smallest of the request, the misses that exist and 4096. `asked` must be at least 1,
    // since a negative value would turn huge in the unsigned cast; handle_segment_misses sends
    // such values to the summary.
    const int count = static_cast<int>(std::min({static_cast<uint64_t>(asked), total, kMissTailMax}));
    json_appendf(out, kMissRoom, pos, "\"tail\":%d,\"entries\":[", count);
    for (int i = 0; i < count && *pos < kMissTailLimit; ++i) {
        PsxSegmentMiss m{};
        // Walks forward to the newest miss: with a total of 10000 and 5000 asked, count is 4096
        // and the indexes run from 5904 to 9999.
        psx_segment_miss_get(&m, total - static_cast<uint64_t>(count) + static_cast<uint64_t>(i));
        json_appendf(
            out, kMissRoom, pos,
            "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
            "\"frame\":%u,\"kind\":\"%s\"}",
            i ? "," : "", static_cast<unsigned long long>(m.seq), m.pc, m.home, m.ra, m.sp, m.frame,
            psx_segment_miss_kind_name(m.kind));
    }
}

// Leaves *out untouched when the key is absent, so the caller's initial value acts as the default.
// Base 0 lets the text be decimal, 0x hexadecimal or 0-prefixed octal, and the result is cut to 32
// bits.
bool read_number(const char* line, const char* key, uint32_t* out) {
    char text[32];
    if (!json_get_str(line, key, text, sizeof text)) return false;
    *out = static_cast<uint32_t>(std::strtoull(text, nullptr, 0));
    return true;
}

}  // namespace

extern "C" {

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1) {
    // The number is taken before the counter moves on, so the first record is 0 and record 65536
    // overwrites it in slot 0.
    const uint64_t n = s_unknown_seq++;
    s_unknown_ring[n % kUnknownDispatchRing] = {
        n, addr, phys, ra, a0, a1, static_cast<uint32_t>(s_frame_count)};
    // A repeated address raises its slot's own count inside unique_count and leaves the distinct
    // total alone.
    if (unique_count(phys)) ++s_unknown_unique_count;
}

// `total` never falls, but `unique` can after a summary request, because that rebuilds the table
// from the ring.
void debug_server_dispatch_miss_counts(uint64_t* total, int* unique) {
    *total = s_unknown_seq;
    *unique = static_cast<int>(s_unknown_unique_count);
}

uint64_t crash_trace_unknown_seq_get(void) {
    return s_unknown_seq;
}

// An index that has left the ring yields the newer record in its slot: after 65542 records, index
// 5 returns record 65541. Compare seq in the copy with the index to tell.
UnknownDispatchRecord* crash_trace_unknown_get(UnknownDispatchRecord* out, uint64_t index) {
    *out = s_unknown_ring[index % kUnknownDispatchRing];
    return out;
}

void handle_unknown_dispatch_log(int id, const char* line) {
    std::unique_ptr<char, FreeDeleter> out(static_cast<char*>(std::malloc(kLogRoom)));
    if (!out) return debug_server_send_error(id, "oom");
    const int asked = json_get_int(line, "tail", 0);
    size_t pos = 0;
    // A missing, zero or negative "tail" selects the summary.
    if (asked >= 1) {
        // Clipping to what the ring holds meets log_tail's precondition.
        const int tail = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(asked), retained()));
        json_appendf(out.get(), kLogRoom, &pos,
                     "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"tail\":%d,\"entries\":[", id,
                     static_cast<unsigned long long>(s_unknown_seq), static_cast<int>(s_unknown_unique_count),
                     tail);
        log_tail(out.get(), &pos, tail);
    } else {
        // The header is written before log_summary rebuilds the table, so "unique" describes the
        // state being listed.
        json_appendf(
            out.get(), kLogRoom, &pos, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"summary\":[",
            id, static_cast<unsigned long long>(s_unknown_seq), static_cast<int>(s_unknown_unique_count));
        log_summary(out.get(), &pos);
    }
    json_appendf(out.get(), kLogRoom, &pos, "]}");
    debug_server_send_line(out.get());
}

void handle_dispatch_stats(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%d,"
        "\"segment_miss_total\":%llu,\"segment_miss_unique\":%u}",
        id, static_cast<unsigned long long>(g_dispatch_static_hits),
        static_cast<unsigned long long>(s_unknown_seq), static_cast<int>(s_unknown_unique_count),
        static_cast<unsigned long long>(psx_segment_miss_total()), psx_segment_miss_unique());
}

void handle_segment_misses(int id, const char* line) {
    std::unique_ptr<char, FreeDeleter> out(static_cast<char*>(std::malloc(kMissRoom)));
    if (!out) return debug_server_send_error(id, "oom");
    // Read once, so the header's total and the range misses_tail walks agree.
    const uint64_t total = psx_segment_miss_total();
    size_t pos = 0;
    json_appendf(out.get(), kMissRoom, &pos, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,", id,
                 static_cast<unsigned long long>(total), psx_segment_miss_unique());
    const int asked = json_get_int(line, "tail", 0);
    if (asked < 1)
        misses_summary(out.get(), &pos);
    else
        misses_tail(out.get(), &pos, total, asked);
    json_appendf(out.get(), kMissRoom, &pos, "]}");
    debug_server_send_line(out.get());
}

void handle_dispatch_check(int id, const char* line) {
    uint32_t addr = 0;
    read_number(line, "addr", &addr);
    bool found = false;
    uint32_t slot = (addr / 4) % kDispatchUnique;
    for (uint32_t i = 0; i < kDispatchUnique && s_dispatch_unique[slot] != 0;
         ++i, slot = (slot + 1) % kDispatchUnique)
        if (s_dispatch_unique[slot] == addr) {
            found = true;
            break;
        }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":%s,\"total\":%llu}", id, addr,
                          found ? "true" : "false", 0ull);
}

// Guest dispatches the static dispatcher resolved (added to by the
// interpreter's call and return paths and, through the BIOS module's trap
// table, by translated code).
uint64_t g_dispatch_static_hits = 0;

// The BIOS module's dispatch hook: nothing to record.
void debug_server_trace_dispatch(void) {}

// The fatal reports read the dispatch tail the function-entry recorder
// keeps (the last 128 dispatches).
uint64_t crash_trace_dispatch_count(void) {
    return g_disp_tail_seq;
}

uint64_t crash_trace_dispatch_seq_get(void) {
    return g_disp_tail_seq;
}

uint32_t crash_trace_dispatch_ring_get(uint32_t index) {
    // The slot holds the wanted dispatch just while `index` is among the last kDispTailEntries
    // sequence numbers; an older index reads a later target.
    return g_disp_tail[index % kDispTailEntries].target;
}

void handle_dispatch_tail(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"addrs\":[", id, 0ull, 0);
    debug_server_send_line("]}");
}

}  // extern "C"
