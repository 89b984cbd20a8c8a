/*
 * Answers debug requests about the trace rings: the handlers take their arguments from the JSON
 * text of the request, read or change a trace, and send one JSON reply carrying the request's id.
 * Short replies are formatted directly; lists are appended to one heap buffer through a running
 * position and sent at the end. The helpers in the unnamed namespace parse and clamp arguments and
 * format single records. The dump loops count what they have written, to place commas and to stop
 * in time. When a list's memory can't be allocated, the reply is an error instead.
 */
#include "debug/traces/trace_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "debug/traces/device_trace.h"
#include "debug/traces/fntrace.h"
#include "debug/traces/host_span_ring.h"
#include "debug/traces/parity_trace.h"
#include "debug/traces/starvation_ring.h"

#include <cstdlib>
#include <memory>

namespace {

using Buffer = std::unique_ptr<char, decltype(&free)>;

// A listed target takes 13 bytes with its comma, so this holds about 150 of them beside the
// header.
constexpr size_t kArmedBytes = 2048;
constexpr size_t kFnDumpBytes = 4u << 20;
// 320 bytes below the buffer size. The position is tested before an entry is written, so the gap
// must hold one more entry (at most 196 bytes) and the closing text; a new field in the entry eats
// into it.
constexpr size_t kFnDumpLimit = 4193984;
constexpr int kFnDumpDefault = 256;
constexpr size_t kBigDumpBytes = 12u << 20;
// 2048 bytes below the buffer size, because a parity entry with its five arrays is much longer
// than a function entry.
constexpr size_t kParityDumpLimit = 12580864;
// 256 bytes below the buffer size, for one event and the closing text.
constexpr size_t kDevDumpLimit = 12582656;
constexpr int kDevDumpDefault = 65536;
constexpr size_t kArgBytes = 32;
constexpr int kSpanListDefault = 4096;
// An allowance for sizing the buffer, not a bound on an entry; the listing loop watches the
// remaining room as well.
constexpr size_t kSpanBytesPerEntry = 96;
constexpr size_t kSpanBytesExtra = 160;
constexpr size_t kSpanReserve = 128;
constexpr int kStarvDefault = 128;
constexpr int kStarvMost = 2048;
// An entry is at most 150 bytes even with every number at full width, which is why the starvation
// listing needs no position check. Recount this when adding a field.
constexpr size_t kStarvBytesPerEntry = 192;

// Memory from malloc must go back through free, hence the explicit deleter. On failure the result
// is null, and callers test it before use.
Buffer alloc_buffer(size_t size) {
    return Buffer(static_cast<char*>(malloc(size)), &free);
}

// The result is at least 1, so it can size an array: with a most of 4096, -5 and 0 give 1, and
// 5000 gives 4096.
int clamp_count(int value, int most) {
    return value <= 0 ? 1 : value > most ? most : value;
}

// A hexadecimal argument ("FF", "0xFF", or a bare decimal number).
bool hex_arg(const char* line, const char* key, uint32_t* out) {
    char text[kArgBytes];
    // A missing key leaves *out alone, so callers store their default there first. The base is 16
    // with or without the prefix: "100" means 0x100, not one hundred.
    if (json_get_str(line, key, text, sizeof(text)) == nullptr) return false;
    *out = static_cast<uint32_t>(strtoul(text, nullptr, 16));
    return true;
}

// An unsigned 64-bit argument in C notation.
bool u64_arg(const char* line, const char* key, uint64_t* out) {
    char text[kArgBytes];
    // Base 0 lets the prefix choose: "16" is sixteen, "0x10" is also sixteen, and "010" is eight.
    // A missing key leaves *out alone.
    if (json_get_str(line, key, text, sizeof(text)) == nullptr) return false;
    *out = strtoull(text, nullptr, 0);
    return true;
}

// The sequence number comes from the caller, which derives it from the ring position. A zero
// emitted marks the first entry and suppresses the comma.
void append_fn_entry(char* buf, size_t* pos, uint64_t seq, const FnTraceRecord& e, int emitted) {
    json_appendf(
        buf, kFnDumpBytes, pos,
        "%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
        "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
        emitted ? "," : "", static_cast<unsigned long long>(seq), e.target, e.ra, e.a0, e.a1, e.a2, e.a3,
        e.s3, e.sp, e.frame);
}

// Writes all six slots even when fewer words are watched, so a slot keeps its index in every
// array. Hex values are quoted strings, since JSON has no hex numbers; the others are plain
// decimals.
void append_words(char* buf, size_t size, size_t* pos, const char* key, const uint32_t* w, bool hex) {
    json_appendf(buf, size, pos, ",\"%s\":[", key);
    for (int i = 0; i < kParityWatches; ++i)
        json_appendf(buf, size, pos, hex ? "%s\"0x%08X\"" : "%s%u", i ? "," : "", w[i]);
    json_appendf(buf, size, pos, "]");
}

// Leaves the object open after the scalar fields, lets the arrays append themselves with their
// leading commas, then closes it.
void append_parity(char* buf, size_t* pos, const ParityRecord& r, uint32_t reps, int emitted) {
    json_appendf(
        buf, kBigDumpBytes, pos,
        "%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\","
        "\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%08X\","
        "\"target\":\"0x%08X\"",
        emitted ? "," : "", static_cast<unsigned long long>(r.seq), r.frame,
        static_cast<unsigned long long>(r.cycle), reps, parity_kind_str(static_cast<int>(r.kind)), r.cur_tcb,
        r.pc, r.ra, r.sp, r.epc, r.state, r.target);
    append_words(buf, kBigDumpBytes, pos, "w", r.value, true);
    append_words(buf, kBigDumpBytes, pos, "wwpc", r.wpc, true);
    // Cycles are 64 bits wide and append_words takes 32-bit words, so this array has its own loop.
    json_appendf(buf, kBigDumpBytes, pos, ",\"wwcy\":[");
    for (int i = 0; i < kParityWatches; ++i)
        json_appendf(buf, kBigDumpBytes, pos, "%s%llu", i ? "," : "",
                     static_cast<unsigned long long>(r.wcycle[i]));
    json_appendf(buf, kBigDumpBytes, pos, "]");
    append_words(buf, kBigDumpBytes, pos, "wwf", r.wframe, false);
    append_words(buf, kBigDumpBytes, pos, "wwt", r.wtcb, true);
    json_appendf(buf, kBigDumpBytes, pos, "}");
}

// Dispatch records a transition dump folds together: equal EPC, state and
// watched values.
bool same_dispatch(const ParityRecord& a, const ParityRecord& b) {
    // Only two dispatches can fold; a yield, save or other event between them keeps them apart.
    // PC, RA, SP and the last writers aren't compared, so a folded run may differ in those.
    if (a.kind != kParityDispatch || b.kind != kParityDispatch || a.epc != b.epc || a.state != b.state)
        return false;
    for (int i = 0; i < kParityWatches; ++i)
        if (a.value[i] != b.value[i]) return false;
    return true;
}

}  // namespace

extern "C" {

void handle_fntrace_clear(int id, const char*) {
    fntrace_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_fntrace_arm_clear(int id, const char*) {
    fntrace_arm_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_fntrace_arm(int id, const char* line) {
    uint32_t target = 0;
    if (!hex_arg(line, "target", &target)) {
        debug_server_send_error(id, "missing target");
        return;
    }
    // Zero isn't armed as an address: it clears the armed targets, and the reply then carries
    // neither target nor count.
    if (target == 0) {
        fntrace_arm_clear();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
        return;
    }
    // The count in the reply is read after arming, so it reflects this request.
    fntrace_arm(static_cast<int>(target));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%d}", id, target,
                          fntrace_arm_count());
}

void handle_fntrace_armed(int id, const char*) {
    Buffer buf = alloc_buffer(kArmedBytes);
    if (!buf) {
        debug_server_send_error(id, "oom");
        return;
    }
    size_t pos = 0;
    // Read once, so the count in the header and the length of the list agree.
    const int count = fntrace_arm_count();
    json_appendf(buf.get(), kArmedBytes, &pos, "{\"id\":%d,\"ok\":true,\"count\":%d,\"targets\":[", id,
                 count);
    for (int i = 0; i < count; ++i)
        json_appendf(buf.get(), kArmedBytes, &pos, "%s\"0x%08X\"", i ? "," : "", fntrace_arm_get(i));
    json_appendf(buf.get(), kArmedBytes, &pos, "]}");
    debug_server_send_line(buf.get());
}

// Has two orders: with seq_lo or seq_hi the entries run oldest first through that range, and
// without either they run newest first. Both target and sequence ranges include their low end and
// exclude their high end.
void handle_fntrace_dump(int id, const char* line) {
    uint32_t target_lo = 0, target_hi = 0xFFFFFFFFu;
    hex_arg(line, "target_lo", &target_lo);
    hex_arg(line, "target_hi", &target_hi);
    uint64_t seq_lo = 0, seq_hi = 0;
    const bool has_lo = u64_arg(line, "seq_lo", &seq_lo);
    const bool has_hi = u64_arg(line, "seq_hi", &seq_hi);
    const int count =
        clamp_count(json_get_int(line, "count", kFnDumpDefault), static_cast<int>(kFnTraceEntries));
    Buffer buf = alloc_buffer(kFnDumpBytes);
    if (!buf) {
        debug_server_send_error(id, "oom");
        return;
    }
    const uint64_t total = g_fntrace_seq;
    // Until the ring has filled, only total entries exist; afterwards the oldest ones have been
    // overwritten.
    const uint64_t available = total < kFnTraceEntries ? total : kFnTraceEntries;
    const bool ranged = has_lo || has_hi;
    if (ranged) {
        // An absent, zero or too large upper bound means up to the newest entry.
        if (!has_hi || seq_hi == 0 || seq_hi > total) seq_hi = total;
        // Moves the start up to the oldest entry still held. If the ring held 1000 entries and
        // total were 5000, a seq_lo of 100 would become 4000.
        if (seq_lo < total - available) seq_lo = total - available;
        // A range that lies wholly before the oldest entry, or is given backwards, becomes empty
        // instead of reporting reversed bounds.
        if (seq_lo > seq_hi) seq_lo = seq_hi;
    } else {
        seq_lo = seq_hi = 0;
    }
    size_t pos = 0;
    json_appendf(buf.get(), kFnDumpBytes, &pos,
                 "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
                 "\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"armed\":%d,\"entries\":[",
                 id, static_cast<unsigned long long>(total), static_cast<unsigned long long>(available),
                 static_cast<unsigned long long>(seq_lo), static_cast<unsigned long long>(seq_hi), target_lo,
                 target_hi, fntrace_arm_count());
    int emitted = 0;
    // Entry seq lives in slot seq modulo the ring size. Entries outside the target range return
    // before the counter moves, so count limits matches, not entries looked at.
    auto visit = [&](uint64_t seq) {
        const FnTraceRecord& e = g_fntrace_ring[seq % kFnTraceEntries];
        if (e.target < target_lo || e.target >= target_hi) return;
        append_fn_entry(buf.get(), &pos, seq, e, emitted);
        ++emitted;
    };
    if (ranged) {
        for (uint64_t s = seq_lo; s < seq_hi && emitted < count && pos <= kFnDumpLimit; ++s) visit(s);
    } else {
        // Counts back from the newest: with a total of 5 the order is 4, 3, 2, 1, 0.
        for (uint64_t i = 0; i < available && emitted < count && pos <= kFnDumpLimit; ++i)
            visit(total - 1 - i);
    }
    json_appendf(buf.get(), kFnDumpBytes, &pos, "],\"emitted\":%d}", emitted);
    debug_server_send_line(buf.get());
}

void handle_parity_ctl(int id, const char* line) {
    // The reset comes before arming, so one request with both starts recording into an empty,
    // unfrozen ring.
    if (json_get_int(line, "reset", 0) != 0) parity_trace_reset();
    // The default -1 means the request doesn't mention arming; values other than 0 and 1 leave the
    // flag as it is too.
    const int arm = json_get_int(line, "arm", -1);
    if (arm == 0 || arm == 1) parity_trace_arm(arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}", id,
                          parity_trace_is_armed(), parity_trace_is_frozen(),
                          static_cast<unsigned long long>(parity_trace_total()));
}

void handle_parity_dump(int id, const char* line) {
    const int want = clamp_count(json_get_int(line, "count", kParityEntries), kParityEntries);
    const bool transitions = json_get_int(line, "transitions", 0) != 0;
    // A record is about 200 bytes, so a full copy takes some 25 MiB and can't go on the stack. The
    // non-throwing new lets a failure share the buffer's error reply.
    std::unique_ptr<ParityRecord[]> records(new (std::nothrow) ParityRecord[want]);
    Buffer buf = alloc_buffer(kBigDumpBytes);
    if (!records || !buf) {
        debug_server_send_error(id, "oom");
        return;
    }
    const int copied = parity_trace_get(records.get(), want);
    size_t pos = 0;
    json_appendf(
        buf.get(), kBigDumpBytes, &pos,
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%d,\"entries\":[", id,
        static_cast<unsigned long long>(parity_trace_total()), parity_trace_is_armed(),
        parity_trace_is_frozen(), copied);
    int emitted = 0;
    uint32_t reps = 0;
    // Entries run oldest first and take over 300 bytes, so a full ring outgrows the buffer and the
    // newest entries are the ones left out. A smaller count reaches the newest end; emitted below
    // count shows folding or a cut.
    for (int i = 0; i < copied && pos <= kParityDumpLimit; ++i) {
        ++reps;
        // Skips a record whose successor looks the same, so the last of a run is printed with the
        // run's length. Three equal dispatches and a different one give two entries, with reps 3
        // and 1. The bound on i + 1 makes the final record always end its run.
        if (transitions && i + 1 < copied && same_dispatch(records[i], records[i + 1])) continue;
        append_parity(buf.get(), &pos, records[i], transitions ? reps : 1, emitted++);
        reps = 0;
    }
    json_appendf(buf.get(), kBigDumpBytes, &pos, "],\"emitted\":%d}", emitted);
    debug_server_send_line(buf.get());
}

void handle_devtrace_ctl(int id, const char* line) {
    // Same order as in the parity control: reset first, then arm.
    if (json_get_int(line, "reset", 0) != 0) device_trace_reset();
    const int arm = json_get_int(line, "arm", -1);
    if (arm == 0 || arm == 1) device_trace_arm(arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}", id, device_trace_is_armed(),
                          static_cast<unsigned long long>(device_trace_total()));
}

void handle_devtrace_dump(int id, const char* line) {
    // Limits the events copied, before the cycle and source filters run, so a filtered dump may
    // list far fewer than count.
    const int want = clamp_count(json_get_int(line, "count", kDevDumpDefault), kDeviceTraceEntries);
    uint64_t cyc_lo = 0, cyc_hi = ~0ull;
    u64_arg(line, "cyc_lo", &cyc_lo);
    u64_arg(line, "cyc_hi", &cyc_hi);
    const int src = json_get_int(line, "src", -1);
    std::unique_ptr<DeviceTraceEvent[]> events(new (std::nothrow) DeviceTraceEvent[want]);
    Buffer buf = alloc_buffer(kBigDumpBytes);
    if (!events || !buf) {
        debug_server_send_error(id, "oom");
        return;
    }
    const int copied = device_trace_get(events.get(), want);
    size_t pos = 0;
    json_appendf(buf.get(), kBigDumpBytes, &pos,
                 "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%d,\"events\":[", id,
                 static_cast<unsigned long long>(device_trace_total()), device_trace_is_armed(), copied);
    int emitted = 0;
    for (int i = 0; i < copied && pos <= kDevDumpLimit; ++i) {
        const DeviceTraceEvent& e = events[i];
        // The cycle range includes cyc_lo and excludes cyc_hi, so adjoining ranges don't repeat an
        // event.
        if (e.cycle < cyc_lo || e.cycle >= cyc_hi) continue;
        // A negative src, the default, accepts every source.
        if (src >= 0 && e.source != static_cast<uint32_t>(src)) continue;
        json_appendf(buf.get(), kBigDumpBytes, &pos,
                     "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}",
                     emitted++ ? "," : "", static_cast<unsigned long long>(e.seq),
                     static_cast<unsigned long long>(e.cycle), e.frame, e.source,
                     device_source_str(static_cast<int>(e.source)), e.detail);
    }
    json_appendf(buf.get(), kBigDumpBytes, &pos, "],\"emitted\":%d}", emitted);
    debug_server_send_line(buf.get());
}

void handle_host_span_ring(int id, const char* line) {
    const int from = json_get_int(line, "from", -1);
    const int n = clamp_count(json_get_int(line, "n", kSpanListDefault), kHostSpanEntries);
    const size_t size = static_cast<size_t>(n) * kSpanBytesPerEntry + kSpanBytesExtra;
    Buffer buf = alloc_buffer(size);
    if (!buf) {
        debug_server_send_error(id, "oom");
        return;
    }
    const uint64_t total = host_span_total();
    const uint64_t oldest = total > kHostSpanEntries ? total - kHostSpanEntries : 0;
    // A missing from, or one already overwritten, starts at the oldest span held. A client can
    // poll with the last sequence number plus one; at or past total the list is empty.
    uint64_t seq = from < 0 || static_cast<uint64_t>(from) < oldest ? oldest : static_cast<uint64_t>(from);
    size_t pos = 0;
    json_appendf(buf.get(), size, &pos,
                 "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"now_us\":%llu,\"events\":[", id,
                 static_cast<unsigned long long>(total), static_cast<unsigned long long>(oldest),
                 static_cast<unsigned long long>(host_clock_us()));
    int listed = 0;
    for (; seq < total && listed < n && size - pos >= kSpanReserve; ++seq) {
        HostSpan s{};
        // A span that can't be read is passed over without counting toward n, so sequence numbers
        // in the list may have gaps.
        if (!host_span_get(seq, &s)) continue;
        json_appendf(buf.get(), size, &pos, "%s[%llu,\"%s\",%llu,%u,%u,%u,%d]", listed++ ? "," : "",
                     static_cast<unsigned long long>(seq), host_span_kind_name(s.kind),
                     static_cast<unsigned long long>(s.start_us), s.duration_us, s.frame, s.on_emu_thread,
                     static_cast<int32_t>(s.arg));
    }
    json_appendf(buf.get(), size, &pos, "]}");
    debug_server_send_line(buf.get());
}

void handle_starv_ring(int id, const char* line) {
    const int count = json_get_int(line, "count", kStarvDefault);
    const int n = count < 1 ? 1 : count > kStarvMost ? kStarvMost : count;
    const int kind = json_get_int(line, "kind", -1);
    const size_t size = static_cast<size_t>(n) * kStarvBytesPerEntry + kSpanBytesExtra;
    Buffer buf = alloc_buffer(size);
    if (!buf) {
        debug_server_send_error(id, "oom");
        return;
    }
    // With the ring in this program the total is 0, so both loops below are skipped and the list
    // is empty.
    const uint64_t total = starvation_ring_total();
    // The newest n of the given kind, listed oldest first.
    uint64_t first = total;
    int found = 0;
    // Walks back from the newest until n matches are found. With total 10, n 2 and matches at 7
    // and 9, first stops at 7, where the listing starts.
    for (StarvationRecord r{}; first > 0 && found < n; --first) {
        if (starvation_ring_get(first - 1, &r) && (kind < 0 || r.kind == kind)) ++found;
    }
    size_t pos = 0;
    json_appendf(buf.get(), size, &pos, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"returned\":%d,\"entries\":[",
                 id, static_cast<unsigned long long>(total), found);
    int listed = 0;
    // Applies the same kind test going forward, since the stretch from first on may hold other
    // kinds between the matches.
    for (uint64_t seq = first; seq < total && listed < found; ++seq) {
        StarvationRecord r{};
        if (!starvation_ring_get(seq, &r) || (kind >= 0 && r.kind != kind)) continue;
        json_appendf(buf.get(), size, &pos,
                     "%s{\"seq\":%llu,\"kind\":%u,\"cyc\":%llu,\"us\":%llu,\"func\":\"0x%08X\",\"store_pc\":"
                     "\"0x%08X\","
                     "\"in_exc\":%u}",
                     listed++ ? "," : "", static_cast<unsigned long long>(r.seq), r.kind,
                     static_cast<unsigned long long>(r.cycle), static_cast<unsigned long long>(r.us), r.func,
                     r.store_pc, r.in_exception);
    }
    json_appendf(buf.get(), size, &pos, "]}");
    debug_server_send_line(buf.get());
}

}  // extern "C"
