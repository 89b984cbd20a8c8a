/*
 * Holds four traces of memory writes and lets debug clients arm, query, wipe and dump them as
 * JSON. wtrace_setup allocates the rings, and a dump of a ring without memory answers with an
 * error. The armed address ranges live apart from the rings, in the record that
 * debug_wtrace_ranges returns, so wiping a trace and disarming it are separate acts. A dump reads
 * a Window from the request, walks the retained records in either direction and fills a DebugReply
 * sized from the clamped count. The freeze exports send the same kind of entries to a FILE
 * instead.
 */
#include "debug/server/debug_wtrace_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_server_neighbours.h"
#include "debug/server/debug_start_env.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Keeps the low 29 bits, so the cached and uncached mirrors 0x80010000 and 0xA0010000 both compare
// as 0x00010000.
constexpr uint32_t kPhysMask = 0x1FFFFFFF;

// A ring written at `head` (or at seq modulo the capacity when it keeps no
// head); a null `records` is a ring whose allocation failed.
template <typename Record>
struct Ring {
    Record* records;
    uint32_t capacity;
    // Counts records since the last reset, overwritten ones included, so the newest record has
    // sequence number seq - 1.
    uint64_t seq;
    // The slot after the newest record, which on a full ring is also the slot of the oldest.
    uint32_t head;

    uint64_t available() const { return std::min<uint64_t>(seq, capacity); }
    // With capacity 4 and seq 10 this gives 6: records 6 to 9 are still held. Until the ring
    // fills, the answer is 0.
    uint64_t oldest() const { return seq >= capacity ? seq - capacity : 0; }
    // A fresh block is zero already: only a kept one is wiped (the rings
    // are large; untouched pages cost nothing).
    void setup() {
        // A repeated setup keeps the block and wipes it, so it neither leaks nor moves the
        // records.
        if (records) return reset();
        records = static_cast<Record*>(std::calloc(capacity, sizeof(Record)));
        seq = 0;
        head = 0;
    }
    void reset() {
        // The counters are cleared even when there is no block, so a ring that failed to allocate
        // still reports itself empty.
        seq = 0;
        head = 0;
        if (records) std::memset(records, 0, size_t{capacity} * sizeof(Record));
    }
    // The i-th retained record, oldest first or newest first.
    const Record& at(uint64_t i, bool newest) const {
        // Slot 0 is the oldest until records start being overwritten; after that the oldest is at
        // head. With capacity 4, seq 6 and head 2, the slots run 2, 3, 0, 1 oldest first and 1, 0,
        // 3, 2 newest first. The caller must keep i below available() and check that records is
        // not null.
        const uint64_t start = seq > capacity ? head : 0;
        // Adding the capacity before subtracting keeps the unsigned value from dropping below zero
        // when head is 0.
        const uint64_t slot = newest ? (head + capacity - 1 - i % capacity) : (start + i);
        return records[slot % capacity];
    }
};

// The rings start without memory and are usable after wtrace_setup.
Ring<WriteTraceRecord> s_wtrace{nullptr, kWtraceRing, 0, 0};
Ring<WriteTraceRecord> s_boot{nullptr, kWtraceBootRing, 0, 0};  // seq: writes seen; head: stored
Ring<WriteAllRecord> s_all{nullptr, kWtraceAllRing, 0, 0};
Ring<WriteTransRecord> s_trans{nullptr, kWtraceTransRing, 0, 0};

const char* tf(bool v) {
    return v ? "true" : "false";
}

bool phys_arg(const char* line, const char* key, uint32_t* out) {
    // Returning before the mask matters for defaults: Window's upper bound of 0xFFFFFFFF must not
    // be cut down to 0x1FFFFFFF when the key is absent.
    if (!json_get_hex(line, key, out)) return false;
    *out &= kPhysMask;
    return true;
}

// What a dump request selects. The address range is half open, so addr_hi itself is left out and
// equal bounds match nothing. count comes straight from the request, and a handler must clamp it
// before it sizes a buffer or drives a loop.
struct Window {
    uint32_t addr_lo = 0, addr_hi = 0xFFFFFFFFu;
    int count = 256;
    bool newest = false;
};

Window read_window(const char* line) {
    Window w;
    phys_arg(line, "addr_lo", &w.addr_lo);
    phys_arg(line, "addr_hi", &w.addr_hi);
    w.count = json_get_int(line, "count", 256);
    w.newest = json_get_int(line, "newest", 0) != 0;
    return w;
}

// Serves both the boot dump and the freeze export of the main trace. An entry takes at most about
// 360 characters, which fits the 512 allotted per record and the export's 1024-byte buffer.
void put_boot_entry(char* out, size_t size, size_t* pos, const WriteTraceRecord& e, bool first) {
    json_appendf(
        out, size, pos,
        "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\","
        "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\","
        "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
        "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
        first ? "" : ",", static_cast<unsigned long long>(e.seq), e.addr, e.old, e.value, e.ra, e.func, e.pc,
        e.cpu_pc, e.sp, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.frame, e.w);
}

void put_all_entry(char* out, size_t size, size_t* pos, const WriteAllRecord& e, bool first) {
    json_appendf(out, size, pos,
                 "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
                 "\"frame\":%u,\"w\":%u}",
                 first ? "" : ",", static_cast<unsigned long long>(e.seq), e.addr, e.value, e.pc, e.ra,
                 e.frame, e.w);
}

void send_ok(int id) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// tail is finished JSON that starts with a comma, or an empty string. An empty ring and a ring
// with one record both report 0 as oldest and newest, so total is what tells them apart.
void send_ring_stats(int id, uint64_t total, uint32_t capacity, const char* tail) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,"
        "\"newest_seq\":%llu%s}",
        id, static_cast<unsigned long long>(total), static_cast<int>(capacity),
        static_cast<unsigned long long>(total >= capacity ? total - capacity : 0),
        static_cast<unsigned long long>(total ? total - 1 : 0), tail);
}

// Walks the retained records of a ring in the window's direction, handing
// those in the address range to `put` until count entries or the budget.
template <typename Record, typename Put>
uint32_t walk(const Ring<Record>& ring, uint64_t retained, const Window& w, DebugReply* r, size_t budget,
              Put put) {
    uint32_t emitted = 0;
    // count must already be at least 1, since a negative one would turn into a huge unsigned
    // limit. The budget is tested before an entry is written, so the text may run past it by one
    // entry and the buffer needs that much to spare.
    for (uint64_t i = 0; i < retained && emitted < static_cast<uint32_t>(w.count) && r->pos < budget; ++i) {
        const Record& e = ring.at(i, w.newest);
        if (e.addr < w.addr_lo || e.addr >= w.addr_hi) continue;
        // A record that put refuses does not count, so the first flag stays true until something
        // is written and no stray comma leads the list.
        if (!put(e, emitted == 0)) continue;
        ++emitted;
    }
    return emitted;
}

// Per-address summary of the boot ring's stored writes.
struct BootSummary {
    uint32_t addr;
    WriteTraceRecord first, last;
    uint64_t writes;
    // transitions keeps the first eight values in the run of changes, while transition_count goes
    // on past eight.
    uint32_t nonzero, min_new, max_new, or_new, transitions[8], transition_count;
    bool has_ff, has_ffff;
    // Meaningful only while nonzero is above 0.
    WriteTraceRecord first_nonzero;
};

// Expects a summary seeded from the address's first write, and is then called for that write too,
// which adds no transition because the value equals last. Writes of 0, 5, 5, 0 end with writes 4,
// nonzero 2 and transitions 0, 5, 0.
void summarize(BootSummary& s, const WriteTraceRecord& e) {
    // This comparison has to run before last is replaced below, or no change would ever be
    // noticed.
    if (s.last.value != e.value) {
        if (s.transition_count < 8) s.transitions[s.transition_count] = e.value;
        ++s.transition_count;
    }
    ++s.writes;
    s.last = e;
    s.min_new = std::min(s.min_new, e.value);
    s.max_new = std::max(s.max_new, e.value);
    s.or_new |= e.value;
    s.has_ff = s.has_ff || e.value == 0xFF;
    s.has_ffff = s.has_ffff || e.value == 0xFFFF;
    // The post-increment makes the copy happen once, at the first nonzero value, while later ones
    // are just counted.
    if (e.value && s.nonzero++ == 0) s.first_nonzero = e;
}

void put_summary(DebugReply* r, const BootSummary& s, bool first) {
    r->add(
        "%s{\"addr\":\"0x%08X\",\"writes\":%llu,\"first_seq\":%llu,\"last_seq\":%llu,\"first_new\":\"0x%"
        "08X\","
        "\"last_new\":\"0x%08X\",\"first_pc\":\"0x%08X\",\"last_pc\":\"0x%08X\",\"first_ra\":\"0x%08X\","
        "\"last_ra\":\"0x%08X\",\"first_func\":\"0x%08X\",\"last_func\":\"0x%08X\",\"first_frame\":%u,"
        "\"last_frame\":%u,\"first_w\":%u,\"last_w\":%u,\"nonzero_writes\":%u,\"min_new\":\"0x%08X\","
        "\"max_new\":\"0x%08X\",\"or_new\":\"0x%08X\",\"has_ff\":%s,\"has_ffff\":%s",
        first ? "" : ",", s.addr, static_cast<unsigned long long>(s.writes),
        static_cast<unsigned long long>(s.first.seq), static_cast<unsigned long long>(s.last.seq),
        s.first.value, s.last.value, s.first.pc, s.last.pc, s.first.ra, s.last.ra, s.first.func, s.last.func,
        s.first.frame, s.last.frame, s.first.w, s.last.w, s.nonzero, s.min_new, s.max_new, s.or_new,
        tf(s.has_ff), tf(s.has_ffff));
    // An address that was only ever written with zero has no first_nonzero keys at all;
    // nonzero_writes tells a client whether to expect them.
    if (s.nonzero)
        r->add(
            ",\"first_nonzero_seq\":%llu,\"first_nonzero_new\":\"0x%08X\",\"first_nonzero_pc\":\"0x%08X\","
            "\"first_nonzero_frame\":%u",
            static_cast<unsigned long long>(s.first_nonzero.seq), s.first_nonzero.value, s.first_nonzero.pc,
            s.first_nonzero.frame);
    r->add(",\"transitions\":[");
    // At most eight values are listed, so a transition_count above 8 means the list is cut.
    for (uint32_t i = 0; i < std::min(s.transition_count, 8u); ++i)
        r->add("%s\"0x%08X\"", i ? "," : "", s.transitions[i]);
    r->add("],\"transition_count\":%u}", s.transition_count);
}

template <typename Record, typename Put>
void export_ring(FILE* f, const Ring<Record>& ring, unsigned max, Put put) {
    if (!f) return;
    // A ring without memory exports as an empty array, which keeps the surrounding JSON valid.
    const uint64_t n = ring.records ? std::min<uint64_t>(ring.available(), max) : 0;
    std::fputc('[', f);
    char entry[1024];
    for (uint64_t i = 0; i < n; ++i) {
        size_t pos = 0;
        // Picks the last max records but writes them oldest first: with 100 retained and max 10,
        // the indices run from 90 to 99.
        put(entry, sizeof entry, &pos, ring.at(ring.available() - n + i, false), i == 0);
        std::fputs(entry, f);
    }
    std::fputc(']', f);
}

}  // namespace

extern "C" {

void debug_server_trace_write_check(void) {}

// Calling this again wipes whatever the rings hold, because each setup then resets its existing
// block.
void wtrace_setup(void) {
    s_wtrace.setup();
    s_boot.setup();
    s_all.setup();
    s_trans.setup();
}

// Returns the running total; retained receives how many indices debug_server_all_writes_get will
// accept, and must not be null.
uint64_t debug_server_all_writes_total(uint32_t* retained) {
    *retained = s_all.records ? static_cast<uint32_t>(s_all.available()) : 0;
    return s_all.seq;
}

// Index 0 is the oldest retained record, so on a full ring the same index names a later record
// once another write is stored. Out of range returns 0 and leaves out untouched.
int debug_server_all_writes_get(uint32_t i, DebugAllWrite* out) {
    if (!s_all.records || i >= s_all.available()) return 0;
    const WriteAllRecord& e = s_all.at(i, false);
    *out = DebugAllWrite{e.seq, e.addr, e.value, e.pc, e.ra, e.frame, e.w};
    return 1;
}

void debug_server_freeze_dump_wtrace_all_json(FILE* f, unsigned max) {
    export_ring(f, s_all, max, put_all_entry);
}

// Uses the boot entry format, so the s registers and the DMA channel that handle_wtrace_dump lists
// are left out here.
void debug_server_freeze_dump_wtrace_json(FILE* f, unsigned max) {
    export_ring(f, s_wtrace, max, put_boot_entry);
}

void handle_wtrace_arm(int id, const char* line) {
    DebugWtraceRanges* r = debug_wtrace_ranges();
    if (r->count >= kWtraceRangesMax) return debug_server_send_error(id, "max ranges reached");
    uint32_t lo = 0, hi = 0;
    if (!phys_arg(line, "lo", &lo)) return debug_server_send_error(id, "missing lo");
    if (!phys_arg(line, "hi", &hi)) return debug_server_send_error(id, "missing hi");
    // Slots stay dense: a new range takes the index equal to the old count, so slots 0 to count -
    // 1 are in use.
    const int slot = r->count++;
    r->ranges[slot] = DebugAddrRange{lo, hi};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot,
                          lo, hi);
}

void handle_wtrace_range(int id, const char* line) {
    uint32_t lo = 0, hi = 0;
    if (!phys_arg(line, "lo", &lo)) return debug_server_send_error(id, "missing lo");
    if (!phys_arg(line, "hi", &hi)) return debug_server_send_error(id, "missing hi");
    DebugWtraceRanges* r = debug_wtrace_ranges();
    // Replaces the whole set, not one slot: the count becomes 1 and ranges armed in other slots
    // are dropped. Equal bounds mean an empty range, which disarms tracing by setting the count to
    // 0.
    r->ranges[0] = DebugAddrRange{lo, hi};
    r->count = lo == hi ? 0 : 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void handle_wtrace_disarm(int id, const char* line) {
    DebugWtraceRanges* r = debug_wtrace_ranges();
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0 || slot >= r->count) return debug_server_send_error(id, "invalid slot");
    // Closes the gap, so every range after the removed one moves down a slot and clients must not
    // hold on to old slot numbers. Removing slot 1 of 4 moves two ranges; removing the last one
    // moves none.
    std::memmove(&r->ranges[slot], &r->ranges[slot + 1], sizeof(DebugAddrRange) * (r->count - slot - 1));
    --r->count;
    send_ok(id);
}

void handle_wtrace_disarm_all(int id, const char*) {
    debug_wtrace_ranges()->count = 0;
    send_ok(id);
}

void handle_wtrace_ranges(int id, const char*) {
    const DebugWtraceRanges* r = debug_wtrace_ranges();
    char out[2048];
    size_t pos = 0;
    json_appendf(out, sizeof out, &pos, "{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, r->count);
    // The slot shown is the current index, the number handle_wtrace_disarm expects.
    for (int i = 0; i < r->count; ++i)
        json_appendf(out, sizeof out, &pos, "%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}",
                     i ? "," : "", i, r->ranges[i].lo, r->ranges[i].hi);
    json_appendf(out, sizeof out, &pos, "]}");
    debug_server_send_line(out);
}

void handle_wtrace_reset(int id, const char*) {
    // The armed ranges are left as they are; only the recorded writes and counters go.
    s_wtrace.reset();
    send_ok(id);
}

void handle_wtrace_stats(int id, const char*) {
    char tail[32];
    std::snprintf(tail, sizeof tail, ",\"ranges\":%d", debug_wtrace_ranges()->count);
    send_ring_stats(id, s_wtrace.seq, kWtraceRing, tail);
}

void handle_wtrace_dump(int id, const char* line) {
    if (!s_wtrace.records) return debug_server_send_error(id, "trace not initialized");
    Window w = read_window(line);
    // The clamp also bounds the memory for the reply: 2048 entries at 512 bytes plus 256 come to
    // 1,048,832 bytes.
    w.count = std::clamp(w.count, 1, 2048);
    uint32_t pc_lo = 0, pc_hi = 0xFFFFFFFFu;
    const bool has_lo = phys_arg(line, "pc_lo", &pc_lo);
    const bool has_hi = phys_arg(line, "pc_hi", &pc_hi);
    const bool by_pc = has_lo || has_hi;
    // 0x20000000 is one past the highest masked address, so giving pc_lo alone leaves the top
    // open.
    const uint32_t pc_hi_used = has_hi ? pc_hi : 0x20000000u;
    const int frame_lo = json_get_int(line, "frame_lo", -1);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    // An entry with its 22 hex fields takes at most about 490 characters. The extra 256 bytes hold
    // the head and the emitted tail.
    DebugReply r(id, size_t(w.count) * 512 + 256);
    if (!r.ok()) return;
    const uint64_t available = s_wtrace.available();
    r.add(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\","
        "\"entries\":[",
        id, static_cast<unsigned long long>(s_wtrace.seq), static_cast<uint32_t>(available), pc_lo, pc_hi);
    const uint32_t emitted =
        walk(s_wtrace, available, w, &r, size_t(w.count) * 512, [&](const WriteTraceRecord& e, bool first) {
            // Once either pc bound is given, records with no pc are dropped, since 0 would
            // otherwise pass a range that starts at 0. Without bounds they are listed.
            if (by_pc && (e.pc == 0 || (e.pc & kPhysMask) < pc_lo || (e.pc & kPhysMask) >= pc_hi_used))
                return false;
            // Frame bounds are inclusive at both ends, unlike the address and pc ranges, so equal
            // values select a single frame. A negative bound is no bound.
            if (frame_lo >= 0 && e.frame < static_cast<uint32_t>(frame_lo)) return false;
            if (frame_hi >= 0 && e.frame > static_cast<uint32_t>(frame_hi)) return false;
            r.add(
                "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\","
                "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
                "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
                "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"s4\":\"0x%08X\",\"s5\":\"0x%08X\",\"frame\":%u,"
                "\"w\":%u,\"dma_ch\":%d}",
                first ? "" : ",", static_cast<unsigned long long>(e.seq), e.addr, e.old, e.value, e.ra,
                e.func, e.pc, e.cpu_pc, e.sp, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.s0, e.s1,
                e.s2, e.s3, e.s4, e.s5, e.frame, e.w, e.dma_ch);
            return true;
        });
    r.add("],\"emitted\":%u}", emitted);
    r.send();
}

void handle_wtrace_boot_stats(int id, const char*) {
    const DebugWtraceRanges* r = debug_wtrace_ranges();
    char error[192];
    json_escape_string(error, sizeof error, r->env_error);
    // stored comes from head and total from seq, so a total above stored tells how many writes
    // came after the ring was full. newest_seq likewise refers to writes seen, not to the last one
    // kept.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"capacity\":%d,\"newest_seq\":%llu,"
        "\"ranges\":%d,\"full\":%s,\"env_ranges\":%d,\"env_error\":\"%s\"}",
        id, static_cast<unsigned long long>(s_boot.seq), s_boot.head, static_cast<int>(kWtraceBootRing),
        static_cast<unsigned long long>(s_boot.seq ? s_boot.seq - 1 : 0), r->boot_count,
        tf(s_boot.head >= kWtraceBootRing), r->env_count, error);
}

void handle_wtrace_boot_reset(int id, const char*) {
    s_boot.reset();
    send_ok(id);
}

void handle_wtrace_boot_dump(int id, const char* line) {
    if (!s_boot.records) return debug_server_send_error(id, "boot trace not initialized");
    Window w = read_window(line);
    w.count = std::clamp(w.count, 1, 1024);
    DebugReply r(id, size_t(w.count) * 512 + 256);
    if (!r.ok()) return;
    r.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"entries\":[", id,
          static_cast<unsigned long long>(s_boot.seq), s_boot.head);
    // The boot ring is linear: record i sits in slot i.
    uint32_t emitted = 0;
    for (uint32_t i = 0;
         i < s_boot.head && emitted < static_cast<uint32_t>(w.count) && r.pos < size_t(w.count) * 512; ++i) {
        // With five records stored, newest first reads slots 4, 3, 2, 1, 0.
        const WriteTraceRecord& e = s_boot.records[w.newest ? s_boot.head - 1 - i : i];
        if (e.addr < w.addr_lo || e.addr >= w.addr_hi) continue;
        put_boot_entry(r.text.get(), r.size, &r.pos, e, emitted++ == 0);
    }
    r.add("],\"emitted\":%u}", emitted);
    r.send();
}

void handle_wtrace_boot_summary(int id, const char* line) {
    if (!s_boot.records) return debug_server_send_error(id, "boot trace not initialized");
    // Only the address bounds matter here; count and newest have no effect, because the summary
    // covers every stored record in range.
    const Window w = read_window(line);
    const size_t max_addrs = static_cast<size_t>(std::clamp(json_get_int(line, "max_addrs", 256), 1, 1024));
    std::vector<BootSummary> sums;
    bool overflow = false;
    for (uint32_t i = 0; i < s_boot.head; ++i) {
        const WriteTraceRecord& e = s_boot.records[i];
        if (e.addr < w.addr_lo || e.addr >= w.addr_hi) continue;
        // A linear search for each record, so the cost grows with stored records times distinct
        // addresses, which max_addrs caps at 1024.
        auto it =
            std::find_if(sums.begin(), sums.end(), [&](const BootSummary& s) { return s.addr == e.addr; });
        if (it == sums.end()) {
            // At the cap new addresses are skipped and flagged, but known ones keep being counted,
            // so the summaries that are listed remain complete.
            if (sums.size() >= max_addrs) {
                overflow = true;
                continue;
            }
            // Seeds what summarize compares against. min_new has to start from a real value, as a
            // zero start would never be raised; the counters stay 0 because summarize counts this
            // write itself.
            BootSummary s{};
            s.addr = e.addr;
            s.first = s.last = e;
            s.min_new = s.max_new = e.value;
            s.transitions[0] = e.value;
            s.transition_count = 1;
            sums.push_back(s);
            // push_back may move the vector's storage, so the iterator is taken afresh.
            it = sums.end() - 1;
        }
        summarize(*it, e);
    }
    // Sized from the addresses found, not from max_addrs. With none found the budget is 0, the
    // loop does not run and the entries array is empty.
    const size_t budget = sums.size() * 768;
    DebugReply r(id, budget + 512);
    if (!r.ok()) return;
    r.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"distinct\":%d,\"overflow\":%s,\"entries\":[",
          id, static_cast<unsigned long long>(s_boot.seq), s_boot.head, static_cast<int>(sums.size()),
          tf(overflow));
    for (size_t i = 0; i < sums.size() && r.pos < budget; ++i) put_summary(&r, sums[i], i == 0);
    r.add("]}");
    r.send();
}

void handle_wtrace_all_stats(int id, const char*) {
    send_ring_stats(id, s_all.seq, kWtraceAllRing, "");
}

void handle_wtrace_all_reset(int id, const char*) {
    s_all.reset();
    send_ok(id);
}

void handle_wtrace_all_dump(int id, const char* line) {
    if (!s_all.records) return debug_server_send_error(id, "wtrace_all not initialized");
    Window w = read_window(line);
    w.count = std::clamp(w.count, 1, 2048);
    // These entries are far shorter than those of the main trace, at most about 140 characters, so
    // 200 each is enough.
    DebugReply r(id, size_t(w.count) * 200 + 256);
    if (!r.ok()) return;
    const uint64_t available = s_all.available();
    r.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
          static_cast<unsigned long long>(s_all.seq), static_cast<uint32_t>(available));
    const uint32_t emitted =
        walk(s_all, available, w, &r, size_t(w.count) * 200, [&](const WriteAllRecord& e, bool first) {
            put_all_entry(r.text.get(), r.size, &r.pos, e, first);
            return true;
        });
    r.add("],\"emitted\":%u}", emitted);
    r.send();
}

void handle_wtrace_trans_stats(int id, const char*) {
    const DebugWtraceRanges* r = debug_wtrace_ranges();
    char error[192];
    json_escape_string(error, sizeof error, r->env_error);
    // Leaves room for the escaped error text, up to 191 characters, plus the keys and two numbers
    // around it.
    char tail[320];
    std::snprintf(tail, sizeof tail, ",\"ranges\":%d,\"env_ranges\":%d,\"env_error\":\"%s\"",
                  r->transition_count, r->env_count, error);
    send_ring_stats(id, s_trans.seq, kWtraceTransRing, tail);
}

void handle_wtrace_trans_reset(int id, const char*) {
    s_trans.reset();
    send_ok(id);
}

void handle_wtrace_trans_dump(int id, const char* line) {
    if (!s_trans.records) return debug_server_send_error(id, "wtrace_trans not initialized");
    Window w = read_window(line);
    w.count = std::clamp(w.count, 1, 2048);
    const uint64_t total = s_trans.seq;
    uint64_t first = s_trans.oldest();
    uint64_t seq_lo = 0;
    // Lets a client read on from where it stopped: after a reply ending at seq 99 it asks for
    // seq_lo 100. The value is raised to the oldest record still held and lowered to total,
    // because total - first is unsigned and would wrap if first were larger.
    if (json_get_cnum(line, "seq_lo", &seq_lo)) first = std::min(std::max(seq_lo, first), total);
    DebugReply r(id, size_t(w.count) * 448);
    if (!r.ok()) return;
    // The 192 bytes held back cover the tail and the part of the last entry that runs past the
    // budget. With count 1 the block is 448 bytes and the budget 256.
    const size_t budget = size_t(w.count) * 448 - 192;
    r.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
          static_cast<unsigned long long>(total), static_cast<unsigned long long>(s_trans.available()));
    int emitted = 0;
    // Newest first ignores seq_lo and goes back over everything retained.
    const uint64_t span = w.newest ? s_trans.available() : total - first;
    for (uint64_t i = 0; i < span && emitted < w.count && r.pos < budget; ++i) {
        const uint64_t s = w.newest ? total - 1 - i : first + i;
        // This ring is addressed by sequence number modulo the capacity, so head plays no part and
        // Ring::at is not used.
        const WriteTransRecord& e = s_trans.records[s % kWtraceTransRing];
        if (e.addr < w.addr_lo || e.addr >= w.addr_hi) continue;
        r.add(
            "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\","
            "\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
            "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\",\"frame\":%u,"
            "\"w\":%u}",
            emitted ? "," : "", static_cast<unsigned long long>(e.seq), e.addr, e.old, e.value, e.pc, e.func,
            e.ra, e.sp, e.s0, e.s1, e.s2, e.s3, e.stk20, e.stk40, e.frame, e.w);
        ++emitted;
    }
    r.add("],\"emitted\":%d}", emitted);
    r.send();
}

}  // extern "C"
