/*
 * Reads a ring of register snapshots and answers with parts of it as JSON. Records are addressed
 * by a sequence number that never wraps in practice; its remainder by the ring size gives the
 * slot, and the number stored in the slot tells whether the record is still there. The dump lists
 * records by filter, the search finds one match and shows its neighbours. Both build their text in
 * a DebugReply and stop adding records at a byte budget, so that the closing brackets still fit.
 */
#include "debug/server/debug_sreg_trace.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The search's "yield_only" rule: snapshots taken in the three functions
// where the game's threads yield.
constexpr uint32_t kYieldFuncs[] = {0x800223E0u, 0x800171D4u, 0x8005B40Cu};

// Zeroed slots carry sequence number 0, so held(0) returns a record even while the ring is empty.
// The readers must therefore ask for numbers below the total and nothing else.
SavedRegRecord s_sreg_trace[kSregTraceRing];
// Counts all records so far and is also the next number to be given out; the newest record has
// this value minus one.
uint64_t s_sreg_trace_seq = 0;
uint8_t s_sreg_last[1280];  // a writer's per-thread state

// Once the ring is full the oldest records are lost: with a total of 262200, 262144 are available
// and the oldest number is 56.
uint64_t available() {
    return std::min<uint64_t>(s_sreg_trace_seq, kSregTraceRing);
}

uint64_t oldest() {
    return s_sreg_trace_seq - available();
}

// The record holding sequence number s, or null when its slot moved on.
const SavedRegRecord* held(uint64_t s) {
    const SavedRegRecord& r = s_sreg_trace[s % kSregTraceRing];
    return r.seq == s ? &r : nullptr;
}

// The fallback stands unless the reader stores a value, so a caller cannot tell a missing key from
// one that equals the fallback.
uint32_t hex_or(const char* line, const char* key, uint32_t fallback) {
    uint32_t v = fallback;
    json_get_hex(line, key, &v);
    return v;
}

// Reads 64 bits and keeps the low 32, so 0x100000005 is taken as 5.
uint32_t cnum_or(const char* line, const char* key, uint32_t fallback) {
    uint64_t v = fallback;
    json_get_cnum(line, key, &v);
    return static_cast<uint32_t>(v);
}

// Leaves the JSON object open; the caller has to add its own fields and the closing brace.
void head(DebugReply& out, int id) {
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu", id,
            static_cast<unsigned long long>(s_sreg_trace_seq), static_cast<unsigned long long>(available()),
            static_cast<unsigned long long>(oldest()));
}

void put_record(DebugReply& out, const SavedRegRecord& e, bool first) {
    out.add(
        "%s{\"seq\":%llu,\"tcb\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
        "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"s4\":\"0x%08X\","
        "\"s5\":\"0x%08X\",\"s6\":\"0x%08X\",\"s7\":\"0x%08X\",\"prev_s0\":\"0x%08X\",\"prev_s1\":\"0x%08X\","
        "\"prev_s2\":\"0x%08X\",\"prev_s3\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
        "\"a3\":\"0x%08X\",\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\",\"stk18\":\"0x%08X\",\"stk1c\":\"0x%"
        "08X\","
        "\"stk20\":\"0x%08X\",\"stk28\":\"0x%08X\",\"stk40\":\"0x%08X\",\"task_ptr\":\"0x%08X\","
        "\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\",\"frame\":%u,"
        "\"reason\":%u}",
        first ? "" : ",", static_cast<unsigned long long>(e.seq), e.tcb, e.func, e.ra, e.sp, e.s0, e.s1, e.s2,
        e.s3, e.s4, e.s5, e.s6, e.s7, e.prev_s0, e.prev_s1, e.prev_s2, e.prev_s3, e.a0, e.a1, e.a2, e.a3,
        e.stk10, e.stk14, e.stk18, e.stk1c, e.stk20, e.stk28, e.stk40, e.task_ptr, e.task_state, e.task_mode,
        e.task_submode, e.frame, e.reason);
}

// The shorter form for the search: it leaves out s4 to s7, the arguments and some stack and task
// fields, which fits its smaller allowance of 640 bytes per record.
void put_window_record(DebugReply& out, const SavedRegRecord& e, bool first) {
    out.add(
        "%s{\"seq\":%llu,\"frame\":%u,\"tcb\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\","
        "\"sp\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
        "\"prev_s0\":\"0x%08X\",\"prev_s1\":\"0x%08X\",\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\","
        "\"stk18\":\"0x%08X\",\"stk1c\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\","
        "\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\",\"reason\":%u}",
        first ? "" : ",", static_cast<unsigned long long>(e.seq), e.frame, e.tcb, e.func, e.ra, e.sp, e.s0,
        e.s1, e.s2, e.s3, e.prev_s0, e.prev_s1, e.stk10, e.stk14, e.stk18, e.stk1c, e.stk20, e.stk40,
        e.task_state, e.task_mode, e.reason);
}

}  // namespace

extern "C" {

void handle_sreg_trace_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"capacity\":%u}", id,
                          static_cast<unsigned long long>(s_sreg_trace_seq),
                          static_cast<unsigned long long>(available()), kSregTraceRing);
}

// Numbering restarts at 0, so a seq_lo that a client remembers from before the clear no longer
// names the same record.
void handle_sreg_trace_clear(int id, const char*) {
    std::memset(s_sreg_trace, 0, sizeof s_sreg_trace);
    std::memset(s_sreg_last, 0, sizeof s_sreg_last);
    s_sreg_trace_seq = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Lists up to count records, oldest first or, with newest, from the end backwards. func_hi is
// exclusive while frame_hi is inclusive. Giving any filter other than seq_lo makes the scan cover
// the whole ring, because the matches may lie far before the last count records.
void handle_sreg_trace_dump(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 256), 1, 4096);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    uint32_t tcb = 0;
    const bool by_tcb = json_get_hex(line, "tcb", &tcb) != 0;
    const uint32_t func_lo = hex_or(line, "func_lo", 0), func_hi = hex_or(line, "func_hi", 0xFFFFFFFFu);
    const uint32_t frame_lo = cnum_or(line, "frame_lo", 0), frame_hi = cnum_or(line, "frame_hi", 0xFFFFFFFFu);
    const bool filtered = by_tcb || func_lo || frame_lo || func_hi != 0xFFFFFFFFu || frame_hi != 0xFFFFFFFFu;
    const uint64_t total = s_sreg_trace_seq;
    // Without a filter the last count records are enough: a total of 1000 and a count of 256 start
    // at 744. The comparison comes before the subtraction because the unsigned result would wrap
    // when total is smaller than count.
    uint64_t first = filtered ? oldest() : std::max(oldest(), total > uint64_t(count) ? total - count : 0);
    uint64_t seq_lo = 0;
    // Replaces the start chosen above. A number already overwritten is raised to the oldest one
    // held, and one past the end becomes total, which gives an empty list.
    if (json_get_cnum(line, "seq_lo", &seq_lo)) first = std::min(std::max(seq_lo, oldest()), total);
    // The budget ends 1024 bytes before the buffer does, so a record begun just below it still
    // fits together with the closing text.
    const size_t size = size_t(count) * 1024 + 256, budget = size_t(count) * 1024 - 768;
    DebugReply out(id, size);
    if (!out.ok()) return;
    head(out, id);
    out.add(",\"entries\":[");
    int emitted = 0;
    for (uint64_t i = 0; first + i < total && emitted < count && out.pos < budget; ++i) {
        // first stays the lower bound in both directions: the loop takes total - first steps, so
        // the backward walk also ends at first.
        const SavedRegRecord* e = held(newest ? total - 1 - i : first + i);
        if (!e) continue;
        if (filtered && ((by_tcb && e->tcb != tcb) || e->func < func_lo || e->func >= func_hi ||
                         e->frame < frame_lo || e->frame > frame_hi))
            continue;
        put_record(out, *e, emitted++ == 0);
    }
    out.add("],\"emitted\":%d}", emitted);
    out.send();
}

// Looks for one record and returns it with up to window records on either side. With no options it
// wants s0 and s1 both zero in one of the yield functions; zero=0 and yield_only=0 lift these two
// conditions.
void handle_sreg_trace_find(int id, const char* line) {
    const uint64_t total = s_sreg_trace_seq;
    // Also protects the code below, where total - 1 would wrap to a huge number on an empty ring.
    if (total == 0)
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}",
                                     id);
    uint32_t tcb = 0;
    const bool by_tcb = json_get_hex(line, "tcb", &tcb) != 0;
    const uint32_t frame_lo = cnum_or(line, "frame_lo", 0), frame_hi = cnum_or(line, "frame_hi", 0xFFFFFFFFu);
    const bool zero = json_get_int(line, "zero", 1) != 0;
    const bool yield_only = json_get_int(line, "yield_only", 1) != 0;
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const int window = std::clamp(json_get_int(line, "window", 24), 0, 80);
    const auto matches = [&](const SavedRegRecord& e) {
        if ((by_tcb && e.tcb != tcb) || e.frame < frame_lo || e.frame > frame_hi) return false;
        if (yield_only &&
            std::find(std::begin(kYieldFuncs), std::end(kYieldFuncs), e.func) == std::end(kYieldFuncs))
            return false;
        return !zero || (e.s0 == 0 && e.s1 == 0);
    };
    const SavedRegRecord* match = nullptr;
    for (uint64_t i = 0; i < available() && !match; ++i) {
        const SavedRegRecord* e = held(newest ? total - 1 - i : oldest() + i);
        if (e && matches(*e)) match = e;
    }
    // Sized for the match and both sides: a window of 24 means 49 records, so 31872 bytes with a
    // budget of 31232. The gap of 640 holds one last record.
    const size_t size = size_t(2 * window + 1) * 640 + 512, budget = size_t(2 * window + 1) * 640 - 128;
    DebugReply out(id, size);
    if (!out.ok()) return;
    head(out, id);
    if (!match) {
        out.add(",\"found\":false,\"entries\":[]}");
        return out.send();
    }
    const uint64_t m = match->seq;
    out.add(",\"found\":true,\"match_seq\":%llu,\"match_frame\":%u,\"entries\":[",
            static_cast<unsigned long long>(m), match->frame);
    // The test avoids unsigned wrap near the start: a match at 10 with a window of 24 begins at 0,
    // or at the oldest record held.
    const uint64_t lo = std::max(oldest(), m > uint64_t(window) ? m - window : 0);
    const uint64_t hi = std::min(total - 1, m + window);
    bool first = true;
    for (uint64_t s = lo; s <= hi && out.pos < budget; ++s) {
        const SavedRegRecord* e = held(s);
        // Neighbours are filtered by thread alone, so the window also shows records outside the
        // frame range or in other functions.
        if (!e || (by_tcb && e->tcb != tcb)) continue;
        put_window_record(out, *e, first);
        first = false;
    }
    out.add("]}");
    out.send();
}

}  // extern "C"
