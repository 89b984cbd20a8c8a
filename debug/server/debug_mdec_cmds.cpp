/*
 * Answers debug clients' requests about the motion decoder and movie playback, and holds the flag
 * that quiets per-frame debug work. The handlers gather values through the device modules' query
 * functions and send a JSON reply that carries the request's id. The trace handler builds its
 * reply in a heap buffer sized from the number of records copied, while the others format a fixed
 * set of fields directly. The quiet flag is shared state: debug_server_check_watchpoints reads it
 * through debug_server_fmv_quiet and does nothing while it is 1.
 */
#include "debug/server/debug_mdec_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_server_neighbours.h"
#include "host/diagnostics/debug_status.h"
#include "platform/plat_env.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_diag.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/execution/interrupt_diag.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr uint64_t kTraceDefaultWindow = 256;
// Bytes of reply buffer set aside for one trace record. Recheck this figure when fields are added
// to the record format in handle_mdec_trace.
constexpr size_t kRecordRoom = 384;

int s_fmv_quiet = 0;
int s_fmv_quiet_permitted = -1;  // decided on the first set

// Pairs std::malloc with std::free inside a unique_ptr, whose default deleter would call delete on
// the block. With malloc a failed allocation shows up as null, which the trace handler turns into
// an error reply.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// The position in the table is the kind number, so new names must keep this order: 3 gives
// "cmd_begin" and 11 "read_underflow". A number past the end, such as 12, gives "unknown" instead
// of reading outside the table.
const char* mdec_kind_name(uint32_t kind) {
    static const char* const names[] = {"unknown",       "reset",       "ctrl_write",    "cmd_begin",
                                        "cmd_done",      "decode_done", "dma_in_start",  "dma_in_end",
                                        "dma_out_start", "dma_out_end", "output_drained", "read_underflow"};
    return kind < sizeof names / sizeof names[0] ? names[kind] : "unknown";
}

// A sequence-number argument with automatic base; false when absent.
bool read_seq(const char* line, const char* key, uint64_t* out) {
    char text[32];
    // When the key is absent, *out is left alone, so callers store their default there first. Base
    // 0 takes the radix from the prefix: "0x10" and "16" both give 16, while "010" gives 8.
    if (!json_get_str(line, key, text, sizeof text)) return false;
    *out = std::strtoull(text, nullptr, 0);
    return true;
}

}  // namespace

extern "C" {

void debug_server_set_fmv_quiet(int active) {
    if (s_fmv_quiet_permitted < 0) s_fmv_quiet_permitted = !plat_env_starts_with("PSX_DEBUG_FMV_QUIET", '0');
    // A refused request stores 0, so it also clears a flag that was set. Any non-zero active is
    // stored as 1.
    s_fmv_quiet = active && s_fmv_quiet_permitted ? 1 : 0;
}

int debug_server_fmv_quiet(void) {
    return s_fmv_quiet ? 1 : 0;
}

void handle_mdec_state(int id, const char*) {
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    // trace_total is the same counter that handle_mdec_trace reports as total, so a client can
    // poll it here to choose a seq_lo.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,"
        "\"output_size\":%u,\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,"
        "\"busy\":%u,\"input_full\":%u,\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\","
        "\"decode_macroblocks\":%u,\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,"
        "\"decode_input_end\":%u,\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,"
        "\"trace_total\":%llu}",
        id, s.command, s.expected_halfwords, s.input_count, s.output_size, s.output_pos, s.output_depth,
        s.output_signed, s.output_bit15, s.busy, s.input_full, s.enable_dma_in, s.enable_dma_out, s.last_status,
        s.decode_macroblocks, s.decode_blocks, s.decode_stop_reason, s.decode_input_pos, s.decode_input_end,
        s.dma_in_words, s.dma_out_words, s.dma_read_underflows,
        static_cast<unsigned long long>(mdec_debug_get_event_total()));
}

void handle_mdec_trace(int id, const char* line) {
    const uint64_t total = mdec_debug_get_event_total();
    // Without arguments the window is the newest 256 events: a total of 1000 gives 744 to 1000.
    // The test keeps the unsigned subtraction from wrapping when fewer have been recorded, so a
    // total of 100 gives 0 to 100.
    uint64_t lo = total < kTraceDefaultWindow ? 0 : total - kTraceDefaultWindow;
    uint64_t hi = total;
    read_seq(line, "seq_lo", &lo);
    if (read_seq(line, "seq_hi", &hi)) hi = std::min(hi, total);
    int count = json_get_int(line, "count", 256);
    count = count < 1 ? 1 : std::min<int>(count, kMdecTraceRecords);
    const uint64_t oldest = total < kMdecTraceRecords ? 0 : total - kMdecTraceRecords;
    // Events older than the ring's capacity have been overwritten, so the start is moved up to the
    // oldest one still held. The reply carries the adjusted bounds, which lets a client notice
    // that part of its range is gone.
    lo = std::max(lo, oldest);
    std::unique_ptr<MdecTraceRecord, FreeDeleter> records(
        static_cast<MdecTraceRecord*>(std::malloc(sizeof(MdecTraceRecord) * static_cast<size_t>(count))));
    if (!records) return debug_server_send_error(id, "oom");
    const uint32_t n = mdec_debug_copy_events(lo, hi, records.get(), static_cast<uint32_t>(count));
    // The 256 bytes on top of the record room lie beyond the limit tested by the loop below, which
    // leaves space for the closing text. They also hold the whole reply when no record was copied.
    const size_t size = n * kRecordRoom + 256;
    std::unique_ptr<char, FreeDeleter> text(static_cast<char*>(std::malloc(size)));
    if (!text) return debug_server_send_error(id, "oom");
    char* out = text.get();
    size_t pos = 0;
    json_appendf(out, size, &pos,
           "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", id,
           static_cast<unsigned long long>(total), static_cast<unsigned long long>(oldest),
           static_cast<unsigned long long>(lo), static_cast<unsigned long long>(hi));
    for (uint32_t i = 0; i < n && pos + 128 < n * kRecordRoom; ++i) {
        const MdecTraceRecord& r = records.get()[i];
        json_appendf(out, size, &pos,
               "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":\"0x%08X\",\"command\":\"0x%08X\","
               "\"input_count\":%u,\"expected_halfwords\":%u,\"output_size\":%u,\"output_pos\":%u,"
               "\"macroblocks\":%u,\"blocks\":%u,\"stop_reason\":%u,\"underruns\":%u}",
               i ? "," : "", static_cast<unsigned long long>(r.seq), r.frame, mdec_kind_name(r.kind), r.value,
               r.command, r.input_count, r.expected_halfwords, r.output_size, r.output_pos, r.macroblocks, r.blocks,
               r.stop_reason, r.underruns);
    }
    json_appendf(out, size, &pos, "],\"emitted\":%u}", n);
    debug_server_send_line(out);
}

void handle_mdec_trace_clear(int id, const char*) {
    mdec_debug_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_fmv_state(int id, const char*) {
    uint32_t auto_skip = 0;
    uint32_t total_table = 0;
    uint32_t movie_id = 0;
    uint32_t no_xa_hold = 0;
    const char* path = nullptr;
    debug_get_fmv_config(&auto_skip, &total_table, &movie_id, &no_xa_hold, &path);
    char escaped[1024];
    // The path goes inside a JSON string, where a raw quote or backslash would break the reply. A
    // null path is shown as "(null)".
    json_escape_string(escaped, sizeof escaped, path ? path : "(null)");
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":%d,"
        "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
        "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,"
        "\"cd_dataready_fires\":%llu,\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}",
        id, escaped, static_cast<int>(auto_skip), static_cast<int>(no_xa_hold), total_table, movie_id,
        mdec_get_decode_count(), s.decode_macroblocks, s.dma_out_words, cdrom_xa_stream_active(),
        static_cast<unsigned long long>(cdrom_get_dataready_fires()),
        static_cast<unsigned long long>(g_cdrom_deliver_count), static_cast<unsigned>(sio_get_pad_buttons() & 0xFFFF));
}

}  // extern "C"
