/*
 * Reports the state and recorded history of the SIO, pad and memory card emulation as JSON.
 * Handlers read limits and filters from the request line, borrow a ring or a block of counters
 * from the device code, and format it. Small or open-ended replies are streamed in several sends,
 * so the pieces must go out in order and the last one must close the brackets the first one
 * opened; others are built in a bounded buffer and sent once. Ring dumps run from oldest to
 * newest. Apart from the reset and clear commands, the handlers here only query.
 */
#include "debug/server/debug_sio_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_pad_input.h"
#include "debug/server/debug_server.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_card.h"
#include "runtime/devices/sio/sio_diag.h"
#include "runtime/devices/sio/sio_pad.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr uint32_t kCardBytes = 131072;
constexpr size_t kDataWritesBytes = 64 * 1024;
// Stops 512 bytes short of the buffer's end, so that the last record begun below this mark and the
// closing brackets still fit. kReadSummaryStop leaves 513 bytes in the same way.
constexpr size_t kDataWritesStop = 65024;
constexpr size_t kReadSummaryBytes = 16 * 1024;
constexpr size_t kReadSummaryStop = 15871;
// Upper bound for the count that handle_card_trace_dump echoes; no storage of this size exists
// here.
constexpr int kEmptyRingMax = 65536;

// The control-register and card-manager rings have no writer: only their counts exist.
uint64_t s_sio_ctrl_reg_trace_seq = 0;
uint64_t s_card_mgr_trace_seq = 0;

// The reply buffers come from malloc, so unique_ptr must release them with free rather than
// delete. Owning them this way also covers the early error returns.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

const char* tf(int v) {
    return v ? "true" : "false";
}

const char* irq_source_name(uint8_t src) {
    return src == 1 ? "card" : src == 2 ? "pad" : "unknown";
}

const char* txn_end_name(uint8_t type) {
    // Indexed directly by the type code, so the order is fixed and the limit of 7 below must
    // change together with the table.
    static const char* const names[] = {"open",          "success",       "abort_reselect", "abort_reset",
                                        "abort_slot",    "abort_bad_cmd", "abort_other"};
    return type < 7 ? names[type] : "unknown";
}

const char* handoff_kind_name(uint8_t kind) {
    // Index 0 is a placeholder with the same text as an out-of-range kind, so the real kinds run
    // from 1 to 5.
    static const char* const names[] = {"?", "probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
    return kind < 6 ? names[kind] : "?";
}

// Sends one array element with the comma in front unless it is the first. Callers can therefore
// stream an array of unknown length without a trailing comma, but first has to mean the first
// element sent, not the first one looked at.
void send_trace_record(const SioTraceRecord& r, bool first) {
    debug_server_send_fmt(
        "%s{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,\"dev_pre\":%d,\"dev_post\":%d,"
        "\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,\"in_exc\":%d,\"ctr\":%d,\"sr\":\"0x%08X\","
        "\"slot0\":%d,\"slot1\":%d}",
        first ? "" : ",", r.seq, r.tx, r.rx, r.card_before, r.card_after, r.device_before, r.device_after, r.ctrl,
        r.function, r.aborted, r.legacy_countdown, r.in_exception, r.ram_7514, r.sr, r.slot_state[0],
        r.slot_state[1]);
}

void send_irq_record(const SioIrqRecord& r, bool first) {
    debug_server_send_fmt(
        "%s{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,\"active_device\":%u,"
        "\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,\"i_stat_before\":\"0x%08X\","
        "\"i_stat_after\":\"0x%08X\"}",
        first ? "" : ",", r.seq, irq_source_name(r.source), r.slot, r.ack_delay, r.byte_seq, r.card_state, r.device,
        r.ctrl, r.function, r.ram_7514, r.i_stat_before, r.i_stat_after);
}

// "\"0x%02X\"" per byte, separated by ",", in one send.
void send_byte_list(const uint8_t* bytes, uint32_t n) {
    // An element takes at most 7 characters: a comma, two quotes and four for a value such as
    // 0x4D. One more byte holds the terminator, so n must not exceed kSioTxnBytes. With n of 0 the
    // text is empty and the caller's array stays empty.
    char text[kSioTxnBytes * 7 + 1];
    size_t pos = 0;
    text[0] = 0;
    for (uint32_t i = 0; i < n; ++i) json_appendf(text, sizeof text, &pos, "%s\"0x%02X\"", i ? "," : "", bytes[i]);
    debug_server_send_line(text);
}

// Streams one transaction object without a leading comma, which the caller must send. The tx array
// is opened by the first send and closed by the one that opens rx.
void emit_card_txn_json(const SioCardTxn& t, bool live) {
    debug_server_send_fmt(
        "{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
        "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
        "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":[",
        t.number, t.slot, t.command, static_cast<uint16_t>(t.sector), t.logged, t.acked, t.seq_open, t.seq_last,
        t.function_open, t.function_close, txn_end_name(t.type), t.end_state, tf(live));
    // logged can be larger than the stored arrays, so the lists stop at kSioTxnBytes while the
    // bytes member still reports the full number.
    const uint32_t n = std::min<uint32_t>(t.logged, kSioTxnBytes);
    send_byte_list(t.sent, n);
    debug_server_send_line("],\"rx\":[");
    send_byte_list(t.replies, n);
    debug_server_send_line("]}");
}

// Appends to out and sends nothing, in spite of its name; handle_mc_status sends the text once
// both slots are in it.
void send_mc_slot(char* out, size_t size, size_t* pos, int slot) {
    const char* path = nullptr;
    uint8_t magic[2] = {0, 0};
    int present = 0, dirty = 0;
    memcard_debug_info(slot, &path, magic, &present, &dirty);
    char escaped[1024];
    // The path goes into a JSON string, where a raw quote or backslash would end or alter it. A
    // null path becomes an empty string.
    json_escape_string(escaped, sizeof escaped, path ? path : "");
    // Bytes outside 32 to 126 are shown as '?', while magic_hex keeps the exact values: 0x00 0x41
    // gives "?A" and "0041".
    auto shown = [](uint8_t c) { return c >= 32 && c <= 126 ? static_cast<char>(c) : '?'; };
    json_appendf(out, size, pos,
                 "\"slot%d\":{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%c%c\",\"magic_hex\":\"%02X%02X\","
                 "\"flush_result\":%d}",
                 slot, tf(present), tf(dirty), escaped, shown(magic[0]), shown(magic[1]), magic[0], magic[1],
                 memcard_last_flush_result(slot));
}

// One pad slot of pad_status.
void append_pad_slot(char* out, size_t size, size_t* pos, int port) {
    uint8_t sticks[4];
    uint8_t negcon[3];
    sio_get_pad_sticks(port, sticks);
    sio_get_pad_negcon(port, negcon);
    // Feeds two members: nonzero makes analog true, and the number itself is reported as type.
    const int analog = sio_get_pad_analog(port);
    json_appendf(out, size, pos,
                 "\"slot%d\":{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"type\":%d,\"sticks\":[%u,%u,%u,%u],"
                 "\"negcon\":[%u,%u,%u],\"mode_locked\":%s}",
                 port, static_cast<unsigned>(sio_get_pad_buttons_slot(port)) & 0xFFFFu, tf(sio_get_pad_connected(port)),
                 tf(analog), analog, sticks[0], sticks[1], sticks[2], sticks[3], negcon[0], negcon[1], negcon[2],
                 tf(sio_get_pad_mode_locked(port)));
}

// The first of a window [seq - before, seq + after] over a ring holding `oldest` onwards.
uint64_t window_first(int64_t seq, int before, uint64_t oldest) {
    // A negative before counts as 0. With seq 20 and before 8 the start is 12, or 15 if oldest is
    // 15. With seq 5 and before 8 the first test fails and oldest is returned, so a negative
    // difference is never cast to an unsigned value.
    const int64_t b = std::max(before, 0);
    return b < seq && static_cast<uint64_t>(seq - b) >= oldest ? static_cast<uint64_t>(seq - b) : oldest;
}

}  // namespace

extern "C" {

void handle_sio_state(int id, const char*) {
    // Arguments of a variadic call are not converted to suit the format, so the counters are cast
    // to int for %d and the buttons are cut to 16 bits to stay at four hex digits.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\","
        "\"pad_buttons\":\"0x%04X\",\"mc_probes\":%d,\"mc_acks\":%d,\"mc_cmds\":%d,\"mc_reads\":%d,\"mc_read_done\":%d,"
        "\"mc_last_caller\":\"0x%08X\",\"mc_aborts\":%d,\"mc_abort_state\":%d,\"mc_abort_ctrl\":\"0x%04X\","
        "\"mc_max_state\":%d,\"tx_writes\":%d,\"tx_gated\":%d,\"last_ctrl_on_tx\":\"0x%04X\"}",
        id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data(), static_cast<unsigned>(sio_get_pad_buttons()) & 0xFFFFu,
        static_cast<int>(sio_get_mc_probe_count()), static_cast<int>(sio_get_mc_ack_count()),
        static_cast<int>(sio_get_mc_cmd_count()), static_cast<int>(sio_get_mc_read_count()),
        static_cast<int>(sio_get_mc_read_done()), sio_get_mc_last_caller(), static_cast<int>(sio_get_mc_abort_count()),
        static_cast<int>(sio_get_mc_abort_state()), sio_get_mc_abort_ctrl(), static_cast<int>(sio_get_mc_max_state()),
        static_cast<int>(sio_get_tx_writes()), static_cast<int>(sio_get_tx_gated()), sio_get_last_ctrl_on_tx());
}

void handle_mc_status(int id, const char*) {
    // Room for two escaped paths of up to 1023 characters each, plus the fixed members of both
    // slots.
    char text[3 * 1024];
    size_t pos = 0;
    json_appendf(text, sizeof text, &pos, "{\"id\":%d,\"ok\":true,", id);
    send_mc_slot(text, sizeof text, &pos, 0);
    json_appendf(text, sizeof text, &pos, ",");
    send_mc_slot(text, sizeof text, &pos, 1);
    json_appendf(text, sizeof text, &pos, "}");
    debug_server_send_line(text);
}

void handle_pad_status(int id, const char*) {
    // Puts the override and host layer values next to what the two ports report, so a client can
    // compare injected input with the resulting pad state. Zeroed first so that no member starts
    // out undefined.
    DebugPadOverrides o{};
    debug_pad_overrides_get(&o);
    char text[2048];
    size_t pos = 0;
    json_appendf(text, sizeof text, &pos, "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\",", id,
                 static_cast<unsigned>(sio_get_pad_buttons()) & 0xFFFFu);
    append_pad_slot(text, sizeof text, &pos, 0);
    json_appendf(text, sizeof text, &pos, ",");
    append_pad_slot(text, sizeof text, &pos, 1);
    json_appendf(text, sizeof text, &pos,
                 ",\"override\":%d,\"override_frames\":%d,\"override_pad_type\":%d,\"override_p2\":%d,"
                 "\"override_p2_frames\":%d,\"override_axes\":[%u,%u,%u,%u],\"override_axes_valid\":%s,"
                 "\"host_layer\":%s,\"host_buttons\":\"0x%04X\",\"host_axes\":[%u,%u,%u,%u],\"host_lt\":%u,"
                 "\"host_rt\":%u}\n",
                 o.override_p1, o.frames_p1, o.pad_type, o.override_p2, o.frames_p2, o.axes[0], o.axes[1], o.axes[2],
                 o.axes[3], tf(o.axes_valid), tf(o.host_layer), o.host_buttons, o.host_axes[0], o.host_axes[1],
                 o.host_axes[2], o.host_axes[3], o.host_lt, o.host_rt);
    debug_server_send_line(text);
}

void handle_pace_state(int id, const char*) {
    // Filled by position, so the indices below must match the order in which sio_get_pace_state
    // writes. p[0] and p[7] are turned into names; timing_active comes from its own getter and
    // sits between p[1] and p[2] in the reply.
    uint64_t p[16] = {};
    sio_get_pace_state(p);
    const char* owner = p[7] == 0 ? "none" : p[7] == 1 ? "card" : p[7] == 2 ? "pad" : "unknown";
    using ull = unsigned long long;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,\"timing_active\":%d,"
        "\"shift_active\":%llu,\"shift_remaining\":%llu,\"tx_buffered\":%llu,\"ack_active\":%llu,\"ack_remaining\":%llu,"
        "\"bus_owner\":\"%s\",\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,\"tx_writes_dropped_busy\":%llu,"
        "\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,\"tx_buffer_promoted_during_card\":%llu,"
        "\"pad_byte_processed_in_card_data\":%llu,\"cross_device_pad_during_card\":%llu}\n",
        id, p[0] ? "cycle_paced" : "access_legacy", ull(p[1]), sio_get_timing_active(), ull(p[2]), ull(p[3]),
        ull(p[4]), ull(p[5]), ull(p[6]), owner, ull(p[8]), ull(p[9]), ull(p[10]), ull(p[11]), ull(p[12]), ull(p[13]),
        ull(p[14]), ull(p[15]));
}

void handle_sio_burst_stats(int id, const char*) {
    uint64_t b[10] = {};
    sio_get_burst_stats(b);
    // Codes 1 to 3 name why the last burst stopped; any other value, such as 0 from the cleared
    // array, is reported as "n/a".
    const char* reason = b[8] == 1 ? "idle" : b[8] == 2 ? "mode_clear" : b[8] == 3 ? "capped" : "n/a";
    using ull = unsigned long long;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,\"break_idle\":%llu,"
        "\"break_mode_clear\":%llu,\"break_capped\":%llu,\"fires_in_burst\":%llu,\"last_iters\":%llu,"
        "\"last_break_reason\":\"%s\"}\n",
        id, ull(b[0]), ull(b[1]), ull(b[2]), ull(b[3]), ull(b[4]), ull(b[5]), ull(b[6]), ull(b[7]), reason);
}

void handle_sio_arm_audit(int id, const char*) {
    SioArmAudit audit{};
    sio_get_card_arm_audit(&audit);
    // Leaves both the reply and by_device open. The loop adds one member per kind, and the final
    // send closes the two objects together.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
                          static_cast<int>(sio_get_card_arm_countdown_after()));
    // Must stay in the index order of audit.kinds, because the loop pairs name and record by
    // position alone.
    const char* names[3] = {"card", "pad", "none"};
    for (int i = 0; i < 3; ++i) {
        const SioArmAuditRecord& r = audit.kinds[i];
        debug_server_send_fmt(
            "%s\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,\"ctrl_last\":\"0x%04X\","
            "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
            i ? "," : "", names[i], r.exchanges, r.armed, r.no_ack, r.ack_without_irq_enable, r.last_ctrl,
            r.last_stat_before, r.last_stat_after);
    }
    debug_server_send_line("}}\n");
}

void handle_sio_trace(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 64), 1, static_cast<int>(kSioTraceRing));
    const SioTraceRecord* ring = nullptr;
    uint32_t next = 0;
    const uint32_t total = sio_get_trace(&ring, &next);
    // Limited by total as well as by the ring size, so slots that have not been filled yet are not
    // reported.
    const uint32_t n = std::min({total, kSioTraceRing, static_cast<uint32_t>(count)});
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total,
                          static_cast<int>(n));
    // next is one past the newest record, so the walk starts n slots before it; adding the ring
    // size first keeps the unsigned subtraction from going below zero. With next 3 and n 5 it
    // starts two slots before the ring's end, wraps, and finishes at index 2. A null ring gives an
    // empty array.
    for (uint32_t i = 0; ring && i < n; ++i) send_trace_record(ring[(next + kSioTraceRing - n + i) % kSioTraceRing], i == 0);
    debug_server_send_line("]}\n");
}

// Finds records by sequence number rather than by age, using the fact that record s is kept at
// slot s modulo the ring size. Records already overwritten are left out, and the oldest member
// tells the client where the history begins.
void handle_sio_trace_window(int id, const char* line) {
    const int seq = json_get_int(line, "seq", -1);
    if (seq < 0) return debug_server_send_error(id, "missing seq");
    const int before = json_get_int(line, "before", 8);
    const int after = json_get_int(line, "after", 16);
    const SioTraceRecord* ring = nullptr;
    const uint32_t total = sio_get_trace(&ring, nullptr);
    // Zero until the ring has filled; after that each new record pushes the oldest number up by
    // one.
    const uint64_t oldest = total < kSioTraceRing ? 0 : total - kSioTraceRing;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%u,\"seq\":%d,\"entries\":[", id, total,
                          static_cast<uint32_t>(oldest), seq);
    int emitted = 0;
    if (ring && total > 0) {
        // The total > 0 test above is needed because total - 1 would wrap at zero. The sum is done
        // in 64 bits, so a large seq cannot overflow. With seq 20, the default 8 and 16, and 30
        // records all still held, the window is 12 to 29. A seq far past the end gives an empty
        // window.
        const uint64_t last = std::min<uint64_t>(static_cast<uint64_t>(seq) + std::max(after, 0), total - 1);
        for (uint64_t s = window_first(seq, before, oldest); s <= last; ++s) {
            const SioTraceRecord& r = ring[s % kSioTraceRing];
            // Trusts the number stored in the record over the computed slot, so a slot that holds
            // some other record is skipped.
            if (r.seq != static_cast<uint32_t>(s)) continue;
            send_trace_record(r, emitted++ == 0);
        }
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

void handle_sio_irq_dump(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 64), 1, static_cast<int>(kSioIrqRing));
    // -1 means no filter. The filter is applied within the newest count records and does not reach
    // further back to make up the number, so emitted can be lower than shown.
    const int src = json_get_int(line, "src", -1);
    const SioIrqRecord* ring = nullptr;
    uint32_t next = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &next);
    const uint32_t shown = std::min({total, kSioIrqRing, static_cast<uint32_t>(count)});
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%d,\"src_filter\":%d,\"entries\":[", id, total,
                          static_cast<int>(shown), src);
    int emitted = 0;
    for (uint32_t i = 0; ring && i < shown; ++i) {
        const SioIrqRecord& r = ring[(next + kSioIrqRing - shown + i) % kSioIrqRing];
        if (src >= 0 && r.source != src) continue;
        // Uses the number sent so far, not i: if the filter drops the first record, testing i
        // would put a comma at the start of the array.
        send_irq_record(r, emitted++ == 0);
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// Selects interrupt records by the byte they belong to. byte_seq is not a ring position, so unlike
// handle_sio_trace_window this has to scan all the records available.
void handle_sio_irq_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
    const int before = std::max(json_get_int(line, "before", 8), 0);
    const int after = json_get_int(line, "after", 16);
    const int src = json_get_int(line, "src", -1);
    // Both bounds are inclusive. With the defaults, byte_seq 100 selects 92 to 116; byte_seq 5
    // would start below zero, so it starts at 0. The 64-bit type keeps the upper sum from
    // overflowing.
    const uint64_t lo = before < byte_seq ? static_cast<uint64_t>(byte_seq - before) : 0;
    const uint64_t hi = static_cast<uint64_t>(byte_seq) + std::max(after, 0);
    const SioIrqRecord* ring = nullptr;
    uint32_t next = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &next);
    const uint32_t available = std::min(total, kSioIrqRing);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,\"src_filter\":%d,\"entries\":[", id,
        total, available, byte_seq, src);
    int emitted = 0;
    for (uint32_t i = 0; ring && i < available; ++i) {
        const SioIrqRecord& r = ring[(next + kSioIrqRing - available + i) % kSioIrqRing];
        if (r.byte_seq < lo || r.byte_seq > hi || (src >= 0 && r.source != src)) continue;
        send_irq_record(r, emitted++ == 0);
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

void handle_card_txn_dump(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 16), 1, static_cast<int>(kSioTxnRing));
    const int slot = json_get_int(line, "slot", -1);
    const SioCardTxn* ring = nullptr;
    uint32_t next = 0;
    int open = 0;
    const uint32_t closed = sio_get_card_txns(&ring, &next, &open);
    const uint32_t k = std::min({closed, kSioTxnRing, static_cast<uint32_t>(count)});
    // Fetched only while a transaction is open. The reply's open member follows this pointer
    // rather than the flag, so it agrees with whether there is a live entry to show.
    const SioCardTxn* live = open ? sio_get_card_txn_live() : nullptr;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%d,\"entries\":[", id,
        closed, tf(live != nullptr), slot, static_cast<int>(k));
    int emitted = 0;
    for (uint32_t i = 0; ring && i < k; ++i) {
        const SioCardTxn& t = ring[(next + kSioTxnRing - k + i) % kSioTxnRing];
        // The slot filter works on the k records already chosen, so count is the number examined
        // and emitted the number sent.
        if (slot >= 0 && t.slot != slot) continue;
        if (emitted++) debug_server_send_line(",");
        emit_card_txn_json(t, false);
    }
    // The unfinished transaction comes after the closed ones, which keeps the order from oldest to
    // newest. It passes the same slot filter and is included in emitted, but not in count or
    // total_closed.
    if (live && (slot < 0 || live->slot == slot)) {
        if (emitted++) debug_server_send_line(",");
        emit_card_txn_json(*live, true);
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

void handle_card_handoff(int id, const char* line) {
    const int count = json_get_int(line, "count", 64);
    uint32_t next = 0, total = 0;
    const SioCardHandoffEvent* ring = sio_get_card_handoff(&next, &total);
    const uint32_t cap = sio_card_handoff_cap();
    // A count of zero or less gives an empty list here instead of being raised to 1. A null ring,
    // or a cap of 0, also gives n of 0, and the loop with its modulo by cap is then never entered.
    const uint32_t n = count <= 0 || !ring ? 0 : std::min({static_cast<uint32_t>(count), cap, total});
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id,
                          sio_card_handoff_armed(), static_cast<int>(total), static_cast<int>(n));
    for (uint32_t i = 0; i < n; ++i) {
        const SioCardHandoffEvent& e = ring[(next + cap - n + i) % cap];
        debug_server_send_fmt(
            "%s{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
            "\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\",\"card_state\":%u,\"cyc\":%llu}",
            i ? "," : "", handoff_kind_name(e.kind), e.byte, e.i_mask, e.store_pc, e.function, e.ctrl, e.stat,
            e.card_state, static_cast<unsigned long long>(e.cycle));
    }
    debug_server_send_line("]}\n");
}

void handle_card_data_writes(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 256), 1, static_cast<int>(kCardDataWatchRing));
    const SioCardDataWrite* ring = nullptr;
    uint64_t seq = 0;
    uint32_t head = 0;
    const uint32_t avail = card_data_writes_get(&ring, &seq, &head);
    // A null ring gives n of 0, so the reply is still valid JSON with an empty list.
    const uint32_t n = ring ? std::min(avail, static_cast<uint32_t>(count)) : 0;
    // 64 KiB is taken from the heap rather than the stack, and the reply is sent only when
    // complete; if the allocation fails, nothing but the error has been sent.
    std::unique_ptr<char, FreeDeleter> text(static_cast<char*>(std::malloc(kDataWritesBytes)));
    if (!text) return debug_server_send_error(id, "oom");
    char* out = text.get();
    size_t pos = 0;
    json_appendf(out, kDataWritesBytes, &pos,
                 "{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%d,\"entries\":[", id,
                 static_cast<unsigned long long>(seq), avail, static_cast<int>(n));
    // Ends at the byte mark as well as at n, so a long reply can list fewer entries than its count
    // member says, but its closing brackets still fit.
    for (uint32_t i = 0; i < n && pos < kDataWritesStop; ++i) {
        const SioCardDataWrite& w = ring[(head + kCardDataWatchRing - n + i) % kCardDataWatchRing];
        json_appendf(out, kDataWritesBytes, &pos,
                     "%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":%u,"
                     "\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
                     i ? "," : "", static_cast<unsigned long long>(w.seq), static_cast<unsigned long long>(w.cycle),
                     w.address, w.value, w.width, w.card_state, w.data_index, w.slot, w.store_pc, w.function);
    }
    json_appendf(out, kDataWritesBytes, &pos, "]}");
    debug_server_send_line(out);
}

void handle_card_data_writes_reset(int id, const char*) {
    // Clears the history on the device side, so the next handle_card_data_writes reports only what
    // was recorded after this.
    card_data_writes_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void handle_card_read_summary(int id, const char*) {
    const SioCardReadSummary* reads = nullptr;
    const uint32_t count = card_read_summary_get(&reads);
    std::unique_ptr<char, FreeDeleter> text(static_cast<char*>(std::malloc(kReadSummaryBytes)));
    if (!text) return debug_server_send_error(id, "oom");
    char* out = text.get();
    size_t pos = 0;
    json_appendf(out, kReadSummaryBytes, &pos, "{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%d,\"entries\":[", id,
                 count, static_cast<int>(kCardReadSummaryMax));
    // The summaries are read as a plain list from index 0, with no wrap. A null list gives no
    // entries, and the byte mark may end the loop early.
    for (uint32_t i = 0; reads && i < count && pos < kReadSummaryStop; ++i) {
        const SioCardReadSummary& r = reads[i];
        char peek[33];
        // Writes two digits and a terminator per byte, and the next pass overwrites that
        // terminator. The last one starts at 30 and puts its terminator at 32, the final element
        // of peek.
        for (int b = 0; b < 16; ++b) std::snprintf(peek + 2 * b, 3, "%02X", r.data[b]);
        json_appendf(out, kReadSummaryBytes, &pos,
                     "%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":\"0x%02X\","
                     "\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\","
                     "\"data_peek\":\"%s\"}",
                     i ? "," : "", static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.cycle),
                     r.slot, r.command, r.sector, r.checksum, r.data_index, r.function, r.store_pc,
                     static_cast<uint32_t>(r.destination), peek);
    }
    json_appendf(out, kReadSummaryBytes, &pos, "]}");
    debug_server_send_line(out);
}

void handle_card_read_summary_reset(int id, const char*) {
    card_read_summary_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void handle_card_buffer_dump(int id, const char* line) {
    const int slot = json_get_int(line, "slot", 0);
    if (slot != 0 && slot != 1) return debug_server_send_error(id, "bad slot");
    const int offset = json_get_int(line, "offset", 0);
    // An offset equal to the card size is accepted; the length is then cut to 0.
    if (offset < 0 || offset > static_cast<int>(kCardBytes)) return debug_server_send_error(id, "bad offset");
    int len = json_get_int(line, "len", 256);
    if (len <= 0) return debug_server_send_error(id, "bad len");
    // Keeps the range inside the card: offset 131000 with len 256 leaves 72 bytes. Because offset
    // was checked first, the difference cannot be negative.
    len = std::min(len, static_cast<int>(kCardBytes) - offset);
    // The extra byte keeps the request above zero when len has been cut to 0, since malloc(0) may
    // return null and would look like a failed allocation.
    std::unique_ptr<uint8_t, FreeDeleter> bytes(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(len) + 1)));
    if (!bytes) return debug_server_send_error(id, "alloc failed");
    const uint32_t got = memcard_debug_read_buffer(slot, static_cast<uint32_t>(offset), static_cast<uint32_t>(len),
                                                   bytes.get());
    if (got == 0) return debug_server_send_error(id, "slot empty or read failed");
    // Two hex digits per byte, plus 128 for the members before them, the closing text and the
    // terminator. It is based on got, so a short read yields a matching len and hex string.
    const size_t size = static_cast<size_t>(got) * 2 + 128;
    std::unique_ptr<char, FreeDeleter> text(static_cast<char*>(std::malloc(size)));
    if (!text) return debug_server_send_error(id, "alloc failed");
    char* out = text.get();
    size_t pos = 0;
    json_appendf(out, size, &pos, "{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%d,\"hex\":\"", id, slot,
                 offset, static_cast<int>(got));
    for (uint32_t i = 0; i < got; ++i) json_appendf(out, size, &pos, "%02x", bytes.get()[i]);
    json_appendf(out, size, &pos, "\"}");
    debug_server_send_line(out);
}

// ---- families without a writer: fixed empty replies ----

void handle_sio_pc_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"entries\":[", id, 0ull, 0);
    debug_server_send_line("]}\n");
}

void handle_sio_pc_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    // Still insists on byte_seq although the list is always empty, so a malformed request gets an
    // error rather than an empty result.
    if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id,
                          0ull, 0ull, byte_seq);
    debug_server_send_fmt("],\"emitted\":%d}\n", 0);
}

void handle_chain_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"entries\":[]}", id, 0ull, 0);
}

void handle_card_trace_dump(int id, const char* line) {
    const int count = std::min(json_get_int(line, "count", 200), kEmptyRingMax);
    char bound[32];
    // Only the presence of either bound matters: it sets the filtered member, and the text read
    // into bound is not used.
    const bool filtered = json_get_str(line, "addr_lo", bound, sizeof bound) || json_get_str(line, "addr_hi", bound, sizeof bound);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"filtered\":%d,\"entries\":[]}\n", id,
                          0ull, count, filtered ? 1 : 0);
}

void handle_sio_ctrl_reg_trace(int id, const char*) {
    // Opens the array here and closes it in the next send; total comes from the counter that
    // handle_sio_ctrl_reg_clear resets.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                          static_cast<unsigned long long>(s_sio_ctrl_reg_trace_seq), 0ull);
    debug_server_send_line("]}\n");
}

void handle_sio_ctrl_reg_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id,
                          static_cast<unsigned long long>(s_sio_ctrl_reg_trace_seq), 0ull, byte_seq);
    debug_server_send_fmt("],\"emitted\":%d}\n", 0);
}

void handle_sio_ctrl_reg_clear(int id, const char*) {
    // Resets the total reported by both handle_sio_ctrl_reg_trace and handle_sio_ctrl_reg_window.
    s_sio_ctrl_reg_trace_seq = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_card_mgr_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[]}", id,
                          static_cast<unsigned long long>(s_card_mgr_trace_seq), 0ull);
}

void handle_card_mgr_clear(int id, const char*) {
    // Affects only the total in handle_card_mgr_trace; its oldest and entries members are fixed.
    s_card_mgr_trace_seq = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

}  // extern "C"
