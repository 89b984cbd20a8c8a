/*
 * Answers the debug server's CD-ROM and disc requests by turning the drive's, the DMA engine's and
 * the load acceleration's own records into JSON. A handler gets the request id and the raw request
 * line, reads optional arguments with defaults, limits them, and then either builds the reply in a
 * buffer sent as one line or streams it in pieces that end with "]}\n". The larger ring dumps
 * share ring_dump_open and ring_dump_close, with a size budget per entry between them. The records
 * stay with the runtime modules; apart from switches, tray cycles, resets and clears, the handlers
 * only read them.
 */
#include "debug/server/debug_cdrom_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "host/audio/host_audio.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/load_acceleration.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_accel.h"
#include "runtime/devices/cdrom/cdrom_diag.h"
#include "runtime/devices/cdrom/cdrom_discs.h"
#include "runtime/devices/cdrom/cdrom_tray.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/machine/dma/dma_diag.h"
#include "runtime/machine/dma/dma_engines.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The roster reply is built in one buffer of this size, while each path is first escaped into a
// smaller one of its own. The tray log's buffer lives on the stack, so raising that size costs
// stack space.
constexpr size_t kDiscListBytes = 32 * 1024;
constexpr size_t kPathEscapedBytes = 2048;
constexpr size_t kTrayLogBytes = 12 * 1024;

// The reply buffers come from malloc, so they must go back through free; the default deleter of
// unique_ptr would use delete on them.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Upper limits for what one request may ask for. kBurstRecords also sizes a local array, so the
// clamp on "count" and that array have to change together.
constexpr int kTimingRecords = 4096;
constexpr int kBurstRecords = 128;
constexpr uint32_t kReadLogRecords = 65536;
constexpr int kLoadTransitions = 512;
constexpr int kSectorBytesMax = 2340;

// A frame passes [lo, hi]; a negative bound is open.
bool in_bounds(int64_t v, int lo, int hi) {
    // Both ends are inclusive and are tested separately. With lo = -1 and hi = 100 a value of 100
    // passes and 101 does not; with lo = 10 and hi = 5 nothing passes. The value is 64 bits wide
    // so that a large unsigned frame number is not taken for a negative one.
    return (lo < 0 || v >= lo) && (hi < 0 || v <= hi);
}

// "%s\"0x%02X\"" per byte, separated by ",".
void append_byte_list(char* out, size_t size, size_t* pos, const uint8_t* bytes, uint32_t n) {
    // The comma goes before every byte but the first, and n = 0 writes nothing, which leaves a
    // valid empty array between the caller's brackets.
    for (uint32_t i = 0; i < n; ++i) json_appendf(out, size, pos, "%s\"0x%02X\"", i ? "," : "", bytes[i]);
}

// The letter's case matters: 'D' is a DMA record and 'd' a CD audio sector, 'S' a sector and 's' a
// skipped one. A new kind needs its own case here, or the dump shows it as "unknown".
const char* trace_kind_name(uint8_t kind) {
    switch (kind) {
        case 'A': return "xa_audio";
        case 'C': return "cmd";
        case 'D': return "dma";
        case 'F': return "fire_irq";
        case 'I': return "set_irq";
        case 'N': return "init";
        case 'O': return "overwrite";
        case 'P': return "int1_lost";
        case 'R': return "read";
        case 'S': return "sector";
        case 'W': return "write";
        case 'X': return "xa_unsupported";
        case 'a': return "xa_skip";
        case 'd': return "cdda_sector";
        case 'f': return "irq_masked";
        case 's': return "sector_skip";
        default: return "unknown";
    }
}

using DumpText = std::unique_ptr<char, FreeDeleter>;

// A one-line ring dump of `size` bytes with its head written at *pos; empty (after
// answering "oom") when the buffer cannot be had.
DumpText ring_dump_open(int id, size_t size, uint64_t total, uint64_t oldest, size_t* pos) {
    // The caller owns the returned buffer. On null it must return without sending anything more,
    // because the request has already had its error reply.
    DumpText text(static_cast<char*>(std::malloc(size)));
    if (!text) {
        debug_server_send_error(id, "oom");
        return text;
    }
    *pos = 0;
    // The head leaves the "entries" array and the object open. The caller appends its entries at
    // *pos and ring_dump_close supplies the closing brackets.
    json_appendf(text.get(), size, pos, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id,
                 static_cast<unsigned long long>(total), static_cast<unsigned long long>(oldest));
    return text;
}

// The number of entries comes after the array because it is known only once the filters and the
// size limit have been applied.
void ring_dump_close(char* out, size_t size, size_t* pos, int emitted) {
    json_appendf(out, size, pos, "],\"emitted\":%d}", emitted);
    debug_server_send_line(out);
}

// For members that must be JSON booleans; other flags in these replies are printed as 0 or 1.
const char* tf(int v) {
    return v ? "true" : "false";
}

}  // namespace

extern "C" {

// With "n" absent or 0 this only lists the roster; any other n first cycles the tray to that disc.
// A refused cycle still gets the complete listing, with "ok" false, so the client can see what is
// selected.
void handle_disc_select(int id, const char* line) {
    const int count = psx_disc_tray_disc_count();
    if (count <= 0) return debug_server_send_error(id, "no multi-disc roster registered");
    const int n = json_get_int(line, "n", 0);
    int ok = 1;
    if (n != 0) ok = psx_disc_tray_cycle(static_cast<uint32_t>(n), kDiscTrayDebugSelect) == kDiscTrayOk;
    std::unique_ptr<char, FreeDeleter> text(static_cast<char*>(std::malloc(kDiscListBytes)));
    // The tray cycle has already run at this point, so an "oom" answer says nothing about whether
    // the disc was changed.
    if (!text) return debug_server_send_error(id, "oom");
    char* out = text.get();
    size_t pos = 0;
    json_appendf(out, kDiscListBytes, &pos, "{\"id\":%d,\"ok\":%s,\"count\":%d,\"selected\":%d,\"discs\":[", id, tf(ok), count,
           cdrom_disc_selected());
    // Roster paths come from the user's files: escaped so the reply stays JSON.
    char escaped[kPathEscapedBytes];
    // Discs are numbered from 1, both in the tray's path lookup and in the "n" of the request, so
    // the first path in the array belongs to n = 1.
    for (int disc = 1; disc <= count; ++disc) {
        json_escape_string(escaped, sizeof escaped, psx_disc_tray_disc_path(disc));
        json_appendf(out, kDiscListBytes, &pos, "%s\"%s\"", disc > 1 ? "," : "", escaped);
    }
    // Read after the cycle, so these members describe the disc that is mounted now and not the one
    // before the request.
    json_appendf(out, kDiscListBytes, &pos, "],\"has_disc\":%s,\"sectors\":%u,\"tracks\":%d}", tf(cdrom_has_disc()),
           static_cast<unsigned>(cdrom_mounted_sector_count()), cdrom_mounted_track_count());
    debug_server_send_line(out);
}

void handle_cd_reinsert(int id, const char*) {
    // Uses the same tray cycle as disc_select but passes disc number 0, which disc_select never
    // hands on because it treats 0 as a plain query.
    const int ok = psx_disc_tray_cycle(0, kDiscTrayDebugReinsert) == kDiscTrayOk;
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"has_disc\":%s}", id, tf(ok), tf(cdrom_has_disc()));
}

void handle_disc_tray_log(int id, const char*) {
    const PsxDiscTrayLogRecord* ring = nullptr;
    // The total counts events since the log began, not the ones still held; the ring pointer is
    // filled in by the call and may stay null.
    const uint64_t total = psx_disc_tray_log(&ring);
    char text[kTrayLogBytes];
    size_t pos = 0;
    json_appendf(text, sizeof text, &pos, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id,
           static_cast<unsigned long long>(total));
    // Only the last kDiscTrayLogSlots events still exist. If there were 8 slots and a total of 10,
    // n would be 8 and the loop would list events 2 to 9, with event 9 read from slot 1. A null
    // ring gives n = 0 and an empty list.
    const uint64_t n = ring ? std::min<uint64_t>(total, kDiscTrayLogSlots) : 0;
    for (uint64_t s = total - n; s < total; ++s) {
        const PsxDiscTrayLogRecord& r = ring[s % kDiscTrayLogSlots];
        json_appendf(text, sizeof text, &pos,
               "%s{\"seq\":%llu,\"cycle\":%llu,\"origin\":\"%s\",\"requested\":%d,\"from\":%d,\"to\":%d,\"result\":\"%s\","
               "\"rewind_dropped\":%d}",
               s == total - n ? "" : ",", static_cast<unsigned long long>(r.sequence),
               static_cast<unsigned long long>(r.cycle), psx_disc_tray_origin_name(r.origin),
               static_cast<int>(r.requested), r.before, r.after, psx_disc_tray_result_name(r.result),
               r.rewind_dropped);
    }
    json_appendf(text, sizeof text, &pos, "]}");
    debug_server_send_line(text);
}

void handle_cdrom_instant_rate(int id, const char* line) {
    const int n = json_get_int(line, "n", 0);
    // A missing, zero or negative n is a query. The reply reads the rate back from the drive
    // instead of repeating n, so it shows the value really in force.
    if (n > 0) cdrom_set_instant_rate(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}\n", id, cdrom_get_instant_rate());
}

void handle_turbo_loads(int id, const char* line) {
    // The default of -1 keeps a missing argument apart from 0, which means off. Values other than
    // 0 and 1 change nothing and just return the current state.
    const int n = json_get_int(line, "n", -1);
    if (n == 0 || n == 1) g_turbo_loads_enabled = n;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,\"turbo_frames\":%llu}\n", id,
        static_cast<int>(g_turbo_loads_enabled), cdrom_load_in_progress(), fntrace_is_game_started(),
        static_cast<unsigned long long>(g_turbo_loads_frames));
}

void handle_turbo_audio_sink(int id, const char* line) {
    const int n = json_get_int(line, "n", -1);
    // Only the enable switch can be set from here. Whether the sink is active and how many frames
    // it discarded are reported from separate variables, so "enabled" can be 1 while "active" is
    // 0.
    if (n == 0 || n == 1) g_turbo_audio_sink_enabled = n;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}\n", id,
                          static_cast<int>(g_turbo_audio_sink_enabled), static_cast<int>(g_turbo_audio_sink_active),
                          static_cast<unsigned long long>(g_turbo_audio_sink_frames));
}

void handle_cdrom_timing(int id, const char* line) {
    // The reset comes before the statistics are read, so the reply to a reset request already
    // shows the counters after it.
    if (json_get_int(line, "reset", 0) == 1) cdrom_timing_reset();
    char body[2048] = "";
    // The callee writes bare JSON members without braces. The format below puts a comma in front
    // of them, so the body has to hold at least one member for the reply to parse.
    cdrom_timing_stats_json(body, sizeof body);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, body);
}

void handle_warm_cd_route(int id, const char* line) {
    const int enable = json_get_int(line, "enable", -1);
    // The switch is set before the statistics are collected, so the reply reflects the new
    // setting. As the default is -1, a request without "enable" is a pure query.
    if (enable == 0 || enable == 1) cdrom_warm_route_set_enabled(enable);
    char body[512] = "";
    cdrom_warm_route_stats_json(body, sizeof body);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, body);
}

void handle_cdrom_timing_dump(int id, const char* line) {
    const int tail = std::clamp(json_get_int(line, "tail", 1024), 1, kTimingRecords);
    const int lo = json_get_int(line, "lba_lo", -1);
    const int hi = json_get_int(line, "lba_hi", -1);
    const uint64_t total = cdrom_timing_total();
    // The head goes out before any record is looked at, so from here on the handler can only
    // finish the array; an error reply would land in the middle of the JSON.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
                          static_cast<unsigned long long>(total));
    // Limiting n to total keeps total - n from wrapping below zero. With a total of 5000 and the
    // default tail of 1024 the loop covers records 3976 to 4999; with a total of 10 it covers 0 to
    // 9.
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(tail), total);
    int listed = 0;
    for (uint64_t s = total - n; s < total; ++s) {
        CdromTimingInfo r{};
        // The LBA filter works inside the tail and does not widen it, so fewer than "tail" entries
        // may be listed. Records that can no longer be fetched are passed over in the same way.
        if (!cdrom_timing_record(s, &r) || !in_bounds(static_cast<int32_t>(r.block), lo, hi)) continue;
        // The last six members are single bits of the flags, from bit 0 (data) up to bit 5
        // (intc_seen). Flags of 0x13 print data, dma and irq_armed as 1 and the other three as 0.
        // The comma depends on the entries printed, since the first record of the range may have
        // been skipped.
        debug_server_send_fmt(
            "%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,\"intc\":%llu,"
            "\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,\"intc_seen\":%u}",
            listed++ ? "," : "", static_cast<unsigned long long>(r.seq), static_cast<int32_t>(r.block), r.frame,
            static_cast<unsigned long long>(r.due), static_cast<unsigned long long>(r.delivered),
            static_cast<unsigned long long>(r.armed), static_cast<unsigned long long>(r.exposed), r.flags & 1u,
            (r.flags >> 1) & 1u, (r.flags >> 2) & 1u, (r.flags >> 3) & 1u, (r.flags >> 4) & 1u, (r.flags >> 5) & 1u);
    }
    debug_server_send_line("]}\n");
}

void handle_cdrom_sector_dump(int id, const char* line) {
    const int offset = std::max(json_get_int(line, "offset", 0), 0);
    const int len = std::clamp(json_get_int(line, "len", 128), 1, kSectorBytesMax);
    std::unique_ptr<uint8_t, FreeDeleter> bytes(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(len))));
    if (!bytes) return debug_server_send_error(id, "oom");
    CdromLastSectorInfo info{};
    // The copy returns how many bytes it delivered, which may be fewer than asked for. Only those
    // n bytes are printed, because the rest of the malloc buffer was never initialised.
    const uint32_t n = cdrom_debug_copy_last_sector(static_cast<uint32_t>(offset), static_cast<uint32_t>(len),
                                                    bytes.get(), &info);
    // Two hex digits per byte, plus 512 bytes for the head, the closing text and the terminator.
    const size_t size = static_cast<size_t>(n) * 2 + 512;
    std::unique_ptr<char, FreeDeleter> text(static_cast<char*>(std::malloc(size)));
    if (!text) return debug_server_send_error(id, "oom");
    char* out = text.get();
    size_t pos = 0;
    const int32_t read_pos = static_cast<int32_t>(info.fifo_pos);
    // A negative read position is printed as it is but counts as 0 for "available": position -1
    // with size 2048 gives 1, while size 0 gives 0 at any position.
    json_appendf(out, size, &pos,
                 "{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},\"last\":{\"lba\":%d,"
                 "\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},\"offset\":%d,\"len\":%u,\"hex\":\"",
                 id, static_cast<uint32_t>(std::max(read_pos, 0)) < info.fifo_size ? 1 : 0, read_pos,
                 static_cast<int32_t>(info.fifo_size), static_cast<int32_t>(info.block), static_cast<int32_t>(info.size),
                 info.frame, info.mode, info.raw, offset, n);
    for (uint32_t i = 0; i < n; ++i) json_appendf(out, size, &pos, "%02x", bytes.get()[i]);
    json_appendf(out, size, &pos, "\"}");
    debug_server_send_line(out);
}

void handle_cdrom_command_history(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 128), 1, static_cast<int>(kCdromCommandHistoryRing));
    const int lo = json_get_int(line, "frame_lo", -1);
    const int hi = json_get_int(line, "frame_hi", -1);
    const size_t size = static_cast<size_t>(count) * 800 + 256;
    const CdromCommandRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_command_history(&ring);
    // Number of the oldest record the ring can still hold. Until the ring has filled up once, that
    // is record 0.
    const uint64_t oldest = total < kCdromCommandHistoryRing ? 0 : total - kCdromCommandHistoryRing;
    size_t pos = 0;
    const DumpText text = ring_dump_open(id, size, total, oldest, &pos);
    if (!text) return;
    char* out = text.get();
    int emitted = 0;
    // Stops the loop while one entry's share of the buffer is still free: size minus stop is 256 +
    // 544 = 800 bytes. For count = 1 the size is 1056 and stop is 256, so the subtraction cannot
    // wrap and the head still fits below it. Changing the 800 means changing it in both
    // expressions.
    const size_t stop = static_cast<size_t>(count) * 800 - 544;
    // Walks from the newest record backwards. The test comes before the decrement, so a total of 3
    // visits 2, 1 and 0, and a total of 0 never enters the body. As count limits the entries
    // printed and not the records examined, a frame filter can reach back through the whole ring.
    for (uint64_t s = total; ring && s-- > oldest && emitted < count && pos < stop;) {
        const CdromCommandRecord& r = ring[s % kCdromCommandHistoryRing];
        // A slot is used only if it carries the very number being looked for, which keeps a stale
        // or empty slot from appearing as a record it is not.
        if (r.seq != s || !in_bounds(r.frame, lo, hi)) continue;
        json_appendf(out, size, &pos,
                     "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\",\"param_count\":%u,"
                     "\"params\":[",
                     emitted ? "," : "", static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.cycle),
                     r.frame, r.kind == 'Q' ? "queued" : "exec", r.cmd, r.param_count);
        // "param_count" is printed as recorded, but no more than 16 bytes are read from the array,
        // whatever the count says. The response bytes below are limited the same way.
        append_byte_list(out, size, &pos, r.params, std::min<uint32_t>(r.param_count, 16));
        json_appendf(out, size, &pos,
                     "],\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
                     "\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\","
                     "\"reading\":%u,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,"
                     "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"response\":[",
                     r.stat, r.request, r.irq_enable, r.irq_flag, r.mode, r.setloc_min, r.setloc_sec, r.setloc_sect,
                     r.cur_min, r.cur_sec, r.cur_sect, r.read_cmd, r.reading, r.pending_cmd, r.pending_active,
                     r.queued_cmd, r.queued_active, r.function, r.store_pc, r.i_stat);
        append_byte_list(out, size, &pos, r.response, std::min<uint32_t>(r.response_count, 16));
        json_appendf(out, size, &pos, "]}");
        ++emitted;
    }
    ring_dump_close(out, size, &pos, emitted);
}

void handle_cdrom_trace_clear(int id, const char*) {
    cdrom_debug_clear_trace();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_cdrom_command_history_clear(int id, const char*) {
    cdrom_debug_clear_command_history();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_cdrom_sector_history_clear(int id, const char*) {
    cdrom_debug_clear_sector_history();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_cdrom_bursts(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 32), 1, kBurstRecords);
    CdromBurstRecord bursts[kBurstRecords];
    // The clamp keeps count within the local array, so the callee cannot be asked for more bursts
    // than fit. The returned n, not count, says how many elements are filled.
    const int n = cdrom_get_bursts(bursts, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"instant_max_per_frame\":%d,\"bursts\":[", id,
                          static_cast<unsigned>(cdrom_get_burst_total()), cdrom_get_instant_rate());
    for (int i = 0; i < n; ++i) {
        const CdromBurstRecord& b = bursts[i];
        // Both frame numbers belong to the burst, hence the + 1: a burst from frame 100 to frame
        // 104 lasted 5 frames.
        debug_server_send_fmt(
            "%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,\"rate\":%u,\"divisor\":%u}",
            i ? "," : "", b.first_frame, b.last_frame, b.last_frame - b.first_frame + 1,
            static_cast<unsigned long long>(b.last_tick - b.first_tick), b.sectors, b.rate, b.divisor);
    }
    debug_server_send_line("]}\n");
}

void handle_cd_read_log(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 256);
    const int lo = json_get_int(line, "lba_lo", -1);
    const int hi = json_get_int(line, "lba_hi", -1);
    const int max_entries = json_get_int(line, "max_entries", static_cast<int>(kReadLogRecords));
    const uint32_t total = cd_dma_log_get_total();
    // The smallest of the total, the ring limit and the tail, compared in 64 bits so that the
    // signed tail and the unsigned total do not mix. A total of 70000 with a tail of 256 starts at
    // entry 69744; a tail of 0 or less gives an empty list.
    const int count = static_cast<int>(
        std::min<int64_t>(std::min<uint32_t>(total, kReadLogRecords), std::max(tail, 0)));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total, count);
    int listed = 0;
    // Entries run oldest first and max_entries limits those printed, so a small limit keeps the
    // oldest matches of the tail, not the newest. The "count" already sent in the head is the
    // length of the tail, not the number listed.
    for (uint32_t i = total - static_cast<uint32_t>(count); i < total && listed < max_entries; ++i) {
        int32_t lba = -1;
        uint32_t dest = 0;
        uint32_t bytes = 0;
        cd_dma_log_get_entry(i, &lba, &dest, &bytes);
        // The lba starts at -1 before the lookup, so an entry that the lookup leaves unfilled is
        // dropped here, as is one logged with a negative LBA.
        if (lba < 0 || !in_bounds(lba, lo, hi)) continue;
        debug_server_send_fmt("%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", listed++ ? "," : "", lba, dest, bytes);
    }
    debug_server_send_line("]}\n");
}

void handle_load_transitions(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 128), 1, kLoadTransitions);
    const uint64_t total = load_transition_total();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id,
                          static_cast<unsigned long long>(total));
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), total);
    int listed = 0;
    for (uint64_t s = total - n; s < total; ++s) {
        LoadTransition t{};
        // A transition that cannot be fetched is left out without ending the list. The "seq"
        // printed is the loop's own number, so a gap in it shows where one is absent.
        if (!load_transition_get(s, &t)) continue;
        debug_server_send_fmt(
            "%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,\"load_run\":%u}",
            listed++ ? "," : "", static_cast<unsigned long long>(s), t.frame, t.ms, t.read_active, t.loading, t.turbo,
            t.window_reads);
    }
    debug_server_send_line("]}\n");
}

void handle_cdrom_sector_history(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 64), 1, static_cast<int>(kCdromSectorHistoryRing));
    char lba_text[32];
    // The LBA arrives as a string and is read as hexadecimal, so "10" means sector 16. Whether the
    // member is present is remembered separately, because 0 is a valid sector and cannot stand for
    // "no filter". Text that is not a number also reads as 0.
    const bool by_lba = json_get_str(line, "lba", lba_text, sizeof lba_text) != nullptr;
    const int32_t lba = by_lba ? static_cast<int32_t>(std::strtol(lba_text, nullptr, 16)) : 0;
    const size_t size = static_cast<size_t>(count) * 760 + 256;
    const CdromSectorRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    const uint64_t oldest = total < kCdromSectorHistoryRing ? 0 : total - kCdromSectorHistoryRing;
    size_t pos = 0;
    const DumpText text = ring_dump_open(id, size, total, oldest, &pos);
    if (!text) return;
    char* out = text.get();
    int emitted = 0;
    // Same scheme as in the command history with 760 bytes per entry: 256 + 504 = 760 bytes are
    // still free when the last entry begins.
    const size_t stop = static_cast<size_t>(count) * 760 - 504;
    for (uint64_t s = total; ring && s-- > oldest && emitted < count && pos < stop;) {
        const CdromSectorRecord& r = ring[s % kCdromSectorHistoryRing];
        // Records for other sectors do not use up the count, so asking for one LBA searches back
        // through the ring until enough deliveries of it have been found.
        if (r.seq != s || (by_lba && static_cast<int32_t>(r.block) != lba)) continue;
        const uint8_t* h = r.header;  // raw mode, file, channel, submode, coding, as data, as XA, real-time XA
        json_appendf(out, size, &pos,
                     "%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,"
                     "\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\","
                     "\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,\"xa_audio_delivered\":%u,\"skip_reason\":%u,"
                     "\"bytes_len\":%u,\"hex\":\"",
                     emitted ? "," : "", static_cast<unsigned long long>(r.seq), static_cast<int32_t>(r.block),
                     static_cast<int32_t>(r.size), r.frame, r.mode, r.raw, h[0], h[1], h[2], h[3], h[4], h[5], h[6],
                     h[7], r.captured);
        // "bytes_len" gives the recorded length, while the hex text is limited to the bytes that a
        // record can store.
        const uint32_t n = std::min<uint32_t>(r.captured, kCdromSectorCaptureBytes);
        // Each byte needs two digits and leaves a terminator behind them, so the loop ends early
        // when the buffer cannot take another pair.
        for (uint32_t i = 0; i < n && pos + 3 < size; ++i) json_appendf(out, size, &pos, "%02x", r.data[i]);
        json_appendf(out, size, &pos, "\"}");
        ++emitted;
    }
    ring_dump_close(out, size, &pos, emitted);
}

void handle_cdrom_trace_dump(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 256), 1, static_cast<int>(kCdromTraceRing));
    const int lo = json_get_int(line, "frame_lo", -1);
    const int hi = json_get_int(line, "frame_hi", -1);
    const size_t size = static_cast<size_t>(count) * 640 + 256;
    const CdromTraceRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    const uint64_t oldest = total < kCdromTraceRing ? 0 : total - kCdromTraceRing;
    size_t pos = 0;
    const DumpText text = ring_dump_open(id, size, total, oldest, &pos);
    if (!text) return;
    char* out = text.get();
    // The window is fixed before filtering: the last count records, listed oldest first. With a
    // total of 1000 and a count of 256 it starts at 744; the first test covers totals up to count,
    // where the subtraction would wrap. A frame range older than the window therefore yields
    // nothing, unlike in the command history, which searches further back.
    const uint64_t start = static_cast<uint64_t>(count) >= total ? 0 : std::max(total - count, oldest);
    // Leaves 256 + 384 = 640 bytes, one entry's share, for the last entry that may begin.
    const size_t stop = static_cast<size_t>(count) * 640 - 384;
    int emitted = 0;
    for (uint64_t s = start; ring && s < total && pos < stop; ++s) {
        const CdromTraceRecord& r = ring[s % kCdromTraceRing];
        if (r.seq != s || !in_bounds(r.frame, lo, hi)) continue;
        json_appendf(out, size, &pos,
                     "%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,\"func\":\"0x%08X\","
                     "\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,\"stat\":\"0x%02X\","
                     "\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\","
                     "\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,\"sector_pos\":%d,"
                     "\"sector_size\":%d,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,"
                     "\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
                     emitted ? "," : "", static_cast<unsigned long long>(r.seq), trace_kind_name(r.kind), r.a, r.b, r.c,
                     r.function, r.store_pc, r.frame, r.i_stat, r.index_reg, r.stat, r.request, r.irq_enable,
                     r.irq_flag, r.mode, r.param_count, r.response_read, r.response_count, r.fifo_has_data,
                     static_cast<int32_t>(r.fifo_pos), static_cast<int32_t>(r.fifo_size), r.pending_cmd,
                     r.pending_active, static_cast<int32_t>(r.pending_in), r.reading, r.read_cmd,
                     static_cast<int32_t>(r.read_delay));
        ++emitted;
    }
    ring_dump_close(out, size, &pos, emitted);
}

void handle_cdrom_state(int id, const char*) {
    CdromDebugSnapshot c{};
    // The state is copied once and the reply is printed from the copy. Positions, delays and LBAs
    // are cast to signed, so a value below zero prints as negative and not as a huge number.
    cdrom_debug_snapshot(&c);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
        "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param_count\":%d,\"response_read\":%d,"
        "\"response_count\":%d,\"sector_available\":%d,\"sector_read_pos\":%d,\"sector_size\":%d,\"reading\":%d,"
        "\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\",\"read_delay\":%d,\"read_hold_cycles\":%llu,"
        "\"read_hold_events\":%llu,\"int1_pended\":%llu,\"int1_lost\":%llu,\"int1_pending_now\":%u,"
        "\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,\"ring_starved\":%llu,\"ring_dropped\":%llu,"
        "\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,\"seek_msf\":[%u,%u,%u],\"pending\":{\"cmd\":\"0x%02X\","
        "\"active\":%d,\"delay\":%d,\"phase\":%d},\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,"
        "\"mode\":\"0x%02X\",\"have_raw\":%u},\"i_stat\":\"0x%08X\"}",
        id, static_cast<unsigned long long>(c.trace_seq), static_cast<int>(c.disc_readable), c.index_reg, c.stat,
        c.request, c.irq_enable, c.irq_flag, c.mode, static_cast<int>(c.param_count), static_cast<int>(c.response_read),
        static_cast<int>(c.response_count), static_cast<int>(c.fifo_has_data), static_cast<int32_t>(c.fifo_pos),
        static_cast<int32_t>(c.fifo_size), static_cast<int>(c.reading), static_cast<int>(c.cur_min),
        static_cast<int>(c.cur_sec), static_cast<int>(c.cur_sect), c.read_cmd, static_cast<int32_t>(c.read_delay),
        static_cast<unsigned long long>(c.read_hold_cycles), static_cast<unsigned long long>(c.read_hold_events),
        static_cast<unsigned long long>(c.int1_pended), static_cast<unsigned long long>(c.int1_lost),
        static_cast<unsigned>(c.pending_dataready), static_cast<unsigned long long>(c.consumer_waits),
        static_cast<unsigned long long>(c.consumer_wait_cycles), static_cast<unsigned long long>(c.ring_starved),
        static_cast<unsigned long long>(c.ring_dropped), c.filter_file, c.filter_channel, c.muted, c.setloc_min,
        c.setloc_sec, c.setloc_sect, c.pending_cmd, static_cast<int>(c.pending_active),
        static_cast<int32_t>(c.pending_in), static_cast<int>(c.pending_second), static_cast<int32_t>(c.last_block),
        static_cast<int32_t>(c.last_size), c.last_frame, c.last_mode, c.last_raw, c.i_stat);
}

void handle_cd_overwrite(int id, const char*) {
    // Shows the running count with the first and the most recent overwrite, each as the interrupt
    // that was there, the one that replaced it, and the frame. Reading does not reset them.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"overwrites\":%u,\"first\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u},"
        "\"last\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u}}\n",
        id, g_cd_overwrite_count, g_cd_overwrite_first_prev, g_cd_overwrite_first_new, g_cd_overwrite_first_frame,
        g_cd_overwrite_last_prev, g_cd_overwrite_last_new, g_cd_overwrite_last_frame);
}

void handle_dma_cdrom_history(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 256), 1, static_cast<int>(kDmaCdHistoryRecords));
    const int lo = json_get_int(line, "frame_lo", -1);
    const int hi = json_get_int(line, "frame_hi", -1);
    const int newest = json_get_int(line, "newest", 0);
    const size_t size = static_cast<size_t>(count) * 1152 + 256;
    const DmaCdHistoryRecord* ring = nullptr;
    const uint64_t total = dma_debug_get_cdrom_history(&ring);
    const uint64_t oldest = total < kDmaCdHistoryRecords ? 0 : total - kDmaCdHistoryRecords;
    size_t pos = 0;
    const DumpText text = ring_dump_open(id, size, total, oldest, &pos);
    if (!text) return;
    char* out = text.get();
    uint64_t start = oldest;
    // Without "newest" the walk starts at the oldest record kept and count limits the matches;
    // with it, only the last count records are examined. If 1000 records are all still held and
    // count is 256, the first form lists 0 to 255 and the second 744 to 999.
    if (newest) start = static_cast<uint64_t>(count) >= total ? 0 : std::max(total - count, oldest);
    // Here the share per entry is 1152 bytes, and 256 + 896 of them are still free when the last
    // entry begins.
    const size_t stop = static_cast<size_t>(count) * 1152 - 896;
    int emitted = 0;
    for (uint64_t s = start; ring && s < total && emitted < count && pos < stop; ++s) {
        const DmaCdHistoryRecord& r = ring[s % kDmaCdHistoryRecords];
        // The frame filter looks at the start of the transfer only, so one that began before
        // frame_lo and ended inside the range is left out.
        if (r.sequence != s || !in_bounds(r.frame_start, lo, hi)) continue;
        json_appendf(out, size, &pos,
                     "%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\",\"final_addr\":\"0x%08X\","
                     "\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
                     "\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\","
                     "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,\"sector_size\":%d,\"sector_read_pos_start\":%d,"
                     "\"sector_read_pos_end\":%d,\"mode\":\"0x%02X\",\"sector_available_start\":%u,"
                     "\"sector_available_end\":%u,\"completed\":%u,\"first_words\":",
                     emitted ? "," : "", static_cast<unsigned long long>(r.sequence), r.frame_start, r.frame_end,
                     r.start_address, r.address, r.total_words, r.words_done, r.bcr, r.chcr, r.dpcr, r.dicr_start,
                     r.dicr_end, r.istat_start, r.istat_end, r.function, r.store_pc, r.lba, r.sector_size,
                     r.sector_read_pos_start, r.sector_read_pos_end, r.mode, r.sector_available_start,
                     r.sector_available_end, r.end_reason);
        // The key is written without a bracket, unlike the byte lists above, since
        // append_word_array has to supply the whole array value. At most 16 words are taken from
        // either end of the transfer.
        append_word_array(out, size, &pos, r.first_words, std::min<int>(r.first_count, 16));
        json_appendf(out, size, &pos, ",\"last_words\":");
        append_word_array(out, size, &pos, r.last_words, std::min<int>(r.last_count, 16));
        json_appendf(out, size, &pos, "}");
        ++emitted;
    }
    ring_dump_close(out, size, &pos, emitted);
}

}  // extern "C"
