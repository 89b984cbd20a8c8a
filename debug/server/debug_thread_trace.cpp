/*
 * Turns three ring buffers of thread and restore events into JSON, either as replies to debug
 * commands or as arrays written into a freeze dump file. Each ring is paired with a running
 * sequence number: record s sits in slot s modulo the capacity, and the retained records are the
 * last min(total, capacity) numbers below the total. The readers all work out their window from
 * that pair and walk it by sequence number, not by slot. The clear commands reset the thread and
 * restore traces, while the context ring is only read here.
 */
#include "debug/server/debug_thread_trace.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "runtime/execution/bios_threads.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

ThreadTraceRecord s_thread_trace[kThreadTraceRing];
// Counts events since the last clear and doubles as the next sequence number. It is not a slot
// index and is never wrapped; readers take the modulo themselves.
uint64_t s_thread_trace_seq = 0;
RestoreTraceRecord s_restore_trace[kRestoreTraceRing];
uint64_t s_restore_trace_seq = 0;

// Kinds start at 1, so kind 1 is names[0] and kind 4 is names[3]. Zero and anything above 4 give
// "unknown" and never index the table.
const char* restore_kind_name(uint32_t kind) {
    static const char* const names[] = {"restore_escape", "rfe_escape", "restore_resume", "rfe_resume"};
    return kind >= 1 && kind <= 4 ? names[kind - 1] : "unknown";
}

// `first` suppresses the leading comma, so the caller must pass true for the first entry it emits,
// which need not be the first record it looks at.
void put_restore(DebugReply& t, const RestoreTraceRecord& e, bool first) {
    t.add(
        "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
        "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
        "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
        "\"a3\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\","
        "\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
        first ? "" : ",", static_cast<unsigned long long>(e.seq), e.kind, restore_kind_name(e.kind), e.jmp,
        e.target, e.cpu_pc, e.func, e.store_pc, e.byte_seq, e.ra, e.sp, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3,
        e.s0, e.s1, e.sr, e.epc, e.istat, e.imask, e.frame, e.in_exc);
}

// Leaves the object open after "available"; each caller adds its own members and the closing
// brace.
void head(DebugReply& t, int id, uint64_t total, uint64_t available) {
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu", id,
          static_cast<unsigned long long>(total), static_cast<unsigned long long>(available));
}

// The newest min(count, retained) records oldest first, or "[]".
template <typename Record, typename Put>
void export_newest(FILE* f, const Record* ring, uint32_t capacity, uint64_t total, unsigned count, Put put) {
    // Without a file nothing is written at all, not even the empty array.
    if (!f) return;
    // With 1,500 events, a capacity of 1,000 and a count of 10, n is 10 and the loop runs from
    // 1,490 to 1,499. Since n never exceeds the total, the subtraction cannot wrap below zero;
    // with n at 0 the output is just the two brackets.
    const uint64_t n = std::min<uint64_t>(count, std::min<uint64_t>(total, capacity));
    std::fputc('[', f);
    for (uint64_t s = total - n; s < total; ++s) put(f, ring[s % capacity], s == total - n);
    std::fputc(']', f);
}

}  // namespace

extern "C" {

// The numbering has gaps, for example 14 to 19 and 21 to 23, and those values give "unknown". The
// entries print the number beside the name, so such a kind can still be told apart.
const char* thread_kind_name(uint32_t kind) {
    switch (kind) {
        case 1:
            return "save";
        case 2:
            return "restore";
        case 3:
            return "change_enter";
        case 4:
            return "invalid";
        case 5:
            return "same";
        case 6:
            return "inactive_current";
        case 7:
            return "target_missing";
        case 8:
            return "switch_to";
        case 9:
            return "switch_back";
        case 10:
            return "fiber_entry";
        case 11:
            return "fiber_done";
        case 12:
            return "fiber_return_restore";
        case 13:
            return "fiber_dispatch_exit";
        case 20:
            return "syscall3_enter";
        case 24:
            return "syscall3_enter_in_exc";
        case 26:
            return "fiber_dispatch_exit_in_exc";
        case 30:
            return "inexc_switch_escape";
        case 31:
            return "inexc_switch_defer";
        case 32:
            return "deferred_switch_escape";
        case 33:
            return "deferred_switch_stale";
        case 34:
            return "syscall3_in_exc_switch";
        default:
            return "unknown";
    }
}

// `pos` is passed by value and the advanced position is returned, so the caller must store the
// result or the next append overwrites this entry.
size_t append_thread_entry(char* buf, size_t pos, size_t size, const ThreadTraceRecord* r, int first) {
    json_appendf(
        buf, size, &pos,
        "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":\"0x%08X\","
        "\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\",\"current_ptr\":\"0x%08X\","
        "\"target_pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\","
        "\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
        "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"sr\":\"0x%08X\","
        "\"epc\":\"0x%08X\",\"saved_a0\":\"0x%08X\",\"saved_a1\":\"0x%08X\",\"saved_a2\":\"0x%08X\","
        "\"saved_a3\":\"0x%08X\",\"saved_s0\":\"0x%08X\",\"saved_s1\":\"0x%08X\",\"saved_s2\":\"0x%08X\","
        "\"saved_s3\":\"0x%08X\",\"saved_sp\":\"0x%08X\",\"saved_ra\":\"0x%08X\",\"saved_pc\":\"0x%08X\","
        "\"saved_sr\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\","
        "\"task_submode\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
        first ? "" : ",", static_cast<unsigned long long>(r->seq), r->kind, thread_kind_name(r->kind),
        r->current_tcb, r->target_tcb, r->current_state, r->target_state, r->current_ptr, r->target_pc,
        r->func, r->store_pc, r->ra, r->sp, r->a0, r->a1, r->a2, r->a3, r->s0, r->s1, r->s2, r->s3, r->sr,
        r->epc, r->saved_a0, r->saved_a1, r->saved_a2, r->saved_a3, r->saved_s0, r->saved_s1, r->saved_s2,
        r->saved_s3, r->saved_sp, r->saved_ra, r->saved_pc, r->saved_sr, r->task_ptr, r->task_state,
        r->task_mode, r->task_submode, r->istat, r->imask, r->frame, r->in_exc);
    return pos;
}

// The execution reports every thread and restore event here; nothing is
// recorded, so both traces stay empty.
void debug_server_log_restore_event(int, uint32_t, int) {}
void debug_server_log_thread_event(int, CPUState*, uint32_t, uint32_t, uint32_t) {}

// Writes a shorter record than append_thread_entry: the saved registers, the task fields and part
// of the argument registers are left out. Output goes straight to the file, so no reply size
// limits the count.
void debug_server_freeze_dump_thread_trace_json(FILE* file, unsigned count) {
    export_newest(
        file, s_thread_trace, kThreadTraceRing, s_thread_trace_seq, count,
        [](FILE* f, const ThreadTraceRecord& e, bool first) {
            std::fprintf(f,
                         "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\","
                         "\"target_tcb\":\"0x%08X\",\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\","
                         "\"target_pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\","
                         "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                         "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
                         "\"frame\":%u,\"in_exc\":%u}",
                         first ? "" : ",", static_cast<unsigned long long>(e.seq), e.kind,
                         thread_kind_name(e.kind), e.current_tcb, e.target_tcb, e.current_state,
                         e.target_state, e.target_pc, e.func, e.store_pc, e.ra, e.sp, e.a0, e.a1, e.sr, e.epc,
                         e.istat, e.imask, e.frame, e.in_exc);
        });
}

// Leaves out v0, v1, a0 to a3, s0 and s1, which put_restore does send. A field added to the record
// has to be added in both places to appear in both outputs.
void debug_server_freeze_dump_restore_trace_json(FILE* file, unsigned count) {
    export_newest(file, s_restore_trace, kRestoreTraceRing, s_restore_trace_seq, count,
                  [](FILE* f, const RestoreTraceRecord& e, bool first) {
                      std::fprintf(
                          f,
                          "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\","
                          "\"cpu_pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\","
                          "\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"sr\":\"0x%08X\","
                          "\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,"
                          "\"in_exc\":%u}",
                          first ? "" : ",", static_cast<unsigned long long>(e.seq), e.kind,
                          restore_kind_name(e.kind), e.jmp, e.target, e.cpu_pc, e.func, e.store_pc,
                          e.byte_seq, e.ra, e.sp, e.sr, e.epc, e.istat, e.imask, e.frame, e.in_exc);
                  });
}

void handle_thread_trace(int id, const char* line) {
    const uint64_t total = s_thread_trace_seq;
    const uint64_t available = std::min<uint64_t>(total, kThreadTraceRing);
    const uint64_t oldest = total - available;
    // The clamp to 0..2048 comes before the conversion to unsigned; a negative count would
    // otherwise turn into a huge one and select everything retained.
    uint64_t want = std::min<uint64_t>(available, std::clamp(json_get_int(line, "count", 200), 0, 2048));
    uint64_t seq_lo = 0, kind = 0, cur = 0, tgt = 0, tcb = 0, frame_lo = 0, frame_hi = 0xFFFFFFFFu;
    const bool has_seq = json_get_cnum(line, "seq_lo", &seq_lo);
    json_get_cnum(line, "frame_lo", &frame_lo);
    json_get_cnum(line, "frame_hi", &frame_hi);
    const bool by_kind = json_get_cnum(line, "kind", &kind),
               by_cur = json_get_cnum(line, "current_tcb", &cur);
    const bool by_tgt = json_get_cnum(line, "target_tcb", &tgt), by_tcb = json_get_cnum(line, "tcb", &tcb);
    // Frame limits count as a filter only when they differ from the full range, so an explicit
    // frame_lo of 0 changes nothing.
    const bool filtering = by_kind || by_cur || by_tgt || by_tcb || frame_lo != 0 || frame_hi != 0xFFFFFFFFu;
    // Default window: the newest `want` records.
    uint64_t c = total - want;
    if (has_seq) {
        // A start older than the ring moves up to the oldest retained record, and one past the end
        // becomes the total. With 1,500 events, 1,000 retained, seq_lo 1,450 and a count of 200,
        // `want` shrinks to 50; a seq_lo of 2,000 leaves it at 0 and the entries empty.
        c = std::clamp(seq_lo, oldest, total);
        if (c + want > total) want = total - c;
    } else if (filtering) {
        // Matches may lie anywhere, so a filtered request without seq_lo searches the whole ring
        // rather than only its newest part.
        c = oldest;
    }
    // All given conditions must hold together, but "tcb" is satisfied by either side of a switch,
    // the current or the target one.
    const auto passes = [&](const ThreadTraceRecord& e) {
        return !filtering || (e.frame >= frame_lo && e.frame <= frame_hi && (!by_kind || e.kind == kind) &&
                              (!by_cur || e.current_tcb == cur) && (!by_tgt || e.target_tcb == tgt) &&
                              (!by_tcb || e.current_tcb == tcb || e.target_tcb == tcb));
    };
    DebugReply t(id, want * 1152 + 256);
    if (!t.ok()) return;
    head(t, id, total, available);
    t.add(",\"entries\":[");
    // The buffer has 256 bytes beyond want * 1152, so an entry is started only while at least
    // 1,152 bytes are free for it and the tail. For one record the buffer is 1,408 bytes and the
    // budget 256. The guard for small values keeps the unsigned subtraction from wrapping when
    // `want` is 0.
    const size_t budget = want * 1152 > 896 ? want * 1152 - 896 : 0;
    int emitted = 0;
    // Newest-first order walks down from the last event and stops at seq_lo or the oldest retained
    // record. Combined with a filter it yields the latest matches, where the forward scan yields
    // the earliest.
    const bool newest = json_get_int(line, "newest", 0) != 0;
    // Forward without filtering: exactly the window; otherwise a scan.
    const uint64_t first = newest ? std::max(c, oldest) : c;
    const uint64_t last = newest || filtering ? total : std::min(total, c + want);
    for (uint64_t i = 0; first + i < last && static_cast<uint64_t>(emitted) < want && t.pos <= budget; ++i) {
        const ThreadTraceRecord& e = s_thread_trace[(newest ? total - 1 - i : first + i) % kThreadTraceRing];
        if (!passes(e)) continue;
        // The counter moves only for records that passed, so skipped ones neither use up `want`
        // nor leave a stray comma at the front.
        t.pos = append_thread_entry(t.text.get(), t.pos, t.size, &e, emitted++ == 0);
    }
    // oldest_seq is the lowest number a client can still use as seq_lo without being moved
    // forward.
    t.add("],\"emitted\":%d,\"oldest_seq\":%llu}", emitted, static_cast<unsigned long long>(oldest));
    t.send();
}

void handle_thread_trace_clear(int id, const char*) {
    // Zeroing the sequence number is what empties the trace for the readers; wiping the records as
    // well leaves no old contents in the slots.
    std::memset(s_thread_trace, 0, sizeof s_thread_trace);
    s_thread_trace_seq = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_thread_ctx_ring(int id, const char* line) {
    const uint64_t total = g_thread_ctx_ring_seq;
    const uint64_t available = std::min<uint64_t>(total, kThreadCtxRingSize);
    const uint64_t n = std::min<uint64_t>(std::clamp(json_get_int(line, "count", 64), 0, 256), available);
    // An entry is at most 170 characters with every number at its widest, so 240 bytes each, plus
    // 256 for the envelope, hold all n records and the loop needs no space check.
    DebugReply t(id, n * 240 + 256);
    if (!t.ok()) return;
    head(t, id, total, available);
    t.add(",\"entries\":[");
    for (uint64_t s = total - n; s < total; ++s) {
        const ThreadCtxRecord& e = g_thread_ctx_ring[s % kThreadCtxRingSize];
        t.add(
            "%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\","
            "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
            s == total - n ? "" : ",", e.seq, e.frame, e.op == 0 ? "save" : "restore", e.tcb, e.resume_pc,
            e.sp, e.ra, e.sr, e.epc);
    }
    t.add("]}");
    t.send();
}

void handle_restore_trace(int id, const char* line) {
    const uint64_t total = s_restore_trace_seq;
    const uint64_t available = std::min<uint64_t>(total, kRestoreTraceRing);
    const uint64_t n = std::min<uint64_t>(std::clamp(json_get_int(line, "count", 200), 0, 65536), available);
    DebugReply t(id, n * 512 + 256);
    if (!t.ok()) return;
    head(t, id, total, available);
    t.add(",\"entries\":[");
    // The buffer is n * 512 + 256 bytes, so this condition leaves at least 512 free before each
    // entry, and the longest entry is 496 characters.
    for (uint64_t s = total - n; s < total && t.pos + 256 <= n * 512; ++s)
        put_restore(t, s_restore_trace[s % kRestoreTraceRing], s == total - n);
    t.add("]}");
    t.send();
}

void handle_restore_trace_window(int id, const char* line) {
    const int b = json_get_int(line, "byte_seq", -1);
    if (b < 0) return debug_server_send_error(id, "missing byte_seq");
    const int64_t before = std::max(json_get_int(line, "before", 8), 0);
    const int after = json_get_int(line, "after", 16);
    // Both ends are inclusive: byte_seq 100 with the defaults selects 92 to 116. The sums are
    // 64-bit because byte_seq plus `after` can exceed an int, and the lower end stops at 0. A
    // negative `before` or `after` counts as 0.
    const int64_t lower = std::max<int64_t>(b - before, 0);
    const int64_t upper = after >= 0 ? int64_t{b} + after : b;
    const uint64_t total = s_restore_trace_seq;
    const uint64_t available = std::min<uint64_t>(total, kRestoreTraceRing);
    DebugReply t(id, size_t{4} << 20);
    if (!t.ok()) return;
    head(t, id, total, available);
    t.add(",\"byte_seq\":%d,\"entries\":[", b);
    int emitted = 0;
    // byte_seq is a field of the record and not its place in the ring, so every retained record is
    // checked. The limit is 4 MiB less 512 bytes; once the text passes it, later matches are left
    // out and "emitted" counts only those sent.
    for (uint64_t s = total - available; s < total && t.pos <= 4193792; ++s) {
        const RestoreTraceRecord& e = s_restore_trace[s % kRestoreTraceRing];
        if (e.byte_seq < lower || e.byte_seq > upper) continue;
        put_restore(t, e, emitted++ == 0);
    }
    t.add("],\"emitted\":%d}", emitted);
    t.send();
}

void handle_restore_trace_clear(int id, const char*) {
    std::memset(s_restore_trace, 0, sizeof s_restore_trace);
    s_restore_trace_seq = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

}  // extern "C"
