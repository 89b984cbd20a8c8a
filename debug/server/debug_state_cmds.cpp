/*
 * Each handler here takes a request id and the raw request line, picks its arguments out of the
 * line and sends exactly one reply, either a result or an error. The values come from the
 * save-state, rewind, netplay and mod modules, and some of those modules hand over JSON text that
 * is spliced into the reply. Large or variable reports go through heap buffers that free
 * themselves on every return path. Only the buffer in handle_xlate outlives a call.
 */
#include "debug/server/debug_state_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "host/launch/launch_timing.h"
#include "host/savestate/rewind_panel.h"
#include "mods/runtime/mod_game_options.h"
#include "mods/runtime/mod_guest_services.h"
#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/resident/resident_events.h"
#include "mods/runtime/resident/resident_prepare.h"
#include "netplay/session/netplay_commit.h"
#include "netplay/session/netplay_diag.h"
#include "netplay/session/netplay_frame.h"
#include "netplay/session/netplay_pump.h"
#include "netplay/session/netplay_session.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate_poll.h"
#include "runtime/translation/text_xlate.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

extern "C" uint64_t s_frame_count;

namespace {

// Inclusive upper bound: slots 0 to 11 pass, which makes twelve, and 12 is refused with the range
// in the error text.
constexpr int kSaveSlotMax = 11;
constexpr uint64_t kModCountersMax = 128;
// Counts kept characters without the terminator, so the array that copy_counter_name fills needs
// 95 bytes.
constexpr size_t kCounterNameMax = 94;
constexpr int kModReplyBytes = 1024;
// A reply holds at most 1,023 characters before its terminator, and escaping can at most double
// them to 2,046. The last pair may start at 2,044 and end one past this stop, which is why the
// target array has two bytes more than the stop.
constexpr size_t kModReplyEscapedStop = 2045;
// Room for 384 escaped characters and the terminator, used for each of the two labels of a launch
// timing entry.
constexpr uint32_t kLabelEscapedBytes = 385;
constexpr size_t kXlateBytes = 1048576;

const char* tf(int v) {
    return v ? "true" : "false";
}

// Buffers come from malloc, so the owning pointer has to release them with free; the default
// deleter would call delete on them.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<char, FreeDeleter>;

Buffer alloc_buffer(size_t size) {
    return Buffer(static_cast<char*>(std::malloc(size)));
}

// Counter names lose quotes, backslashes and control bytes.
void copy_counter_name(char* out, const char* name) {
    // A null name is treated as an empty one. Reading through unsigned char matters: bytes from
    // 0x80 up would be negative in a signed char and fail the 0x20 test, which would strip UTF-8
    // text. Dropped bytes do not count towards the limit.
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name ? name : ""); *p && n < kCounterNameMax;
         ++p)
        if (*p != '"' && *p != '\\' && *p >= 0x20) out[n++] = static_cast<char>(*p);
    out[n] = 0;
}

// A mod command's reply: quote and backslash escaped, line feed as \n,
// other control bytes dropped; stops once the text holds 2,045 characters.
void escape_mod_reply(char* out, const char* text) {
    // The limit is tested once per input byte, before one or two characters are written, so an
    // escape pair is never split and the text cannot end in a lone backslash.
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && n < kModReplyEscapedStop; ++p) {
        if (*p == '"' || *p == '\\') {
            out[n++] = '\\';
            out[n++] = static_cast<char>(*p);
        } else if (*p == '\n') {
            out[n++] = '\\';
            out[n++] = 'n';
        } else if (*p >= 0x20) {
            out[n++] = static_cast<char>(*p);
        }
    }
    out[n] = 0;
}

// Calls `produce(buffer, size)` with `first` bytes, four times more per try,
// until it answers non-zero; the filled buffer, or null when no try fitted
// or a buffer could not be had.
template <typename Produce>
Buffer grow_until_fits(size_t first, int tries, Produce produce) {
    // Starting at 4,096 with six tries, the sizes run 4,096, 16,384, 65,536 and so on up to
    // 4,194,304. Each try starts with a new buffer and the previous one is freed first, so
    // `produce` must write its whole report again. A failed allocation ends the loop at once.
    size_t size = first;
    for (int t = 0; t < tries; ++t, size *= 4) {
        Buffer buffer = alloc_buffer(size);
        if (!buffer) return nullptr;
        if (produce(buffer.get(), static_cast<uint32_t>(size))) return buffer;
    }
    return nullptr;
}

// Sends {"id":N,"ok":true, then `member`, `body` and `tail`; "alloc failed"
// without a buffer for it.
void send_spliced(int id, const char* member, const char* body, const char* tail) {
    // The 64 spare bytes cover everything but the body. The opening takes at most 28 characters
    // with an 11-character id, and the longest member used here, "packs" with its quotes and
    // colon, adds 8; the closing brace and terminator bring it to 38. A longer member or tail
    // needs a larger allowance.
    const size_t size = std::strlen(body) + 64;
    Buffer reply = alloc_buffer(size);
    if (!reply) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    std::snprintf(reply.get(), size, "{\"id\":%d,\"ok\":true,%s%s%s", id, member, body, tail);
    debug_server_send_line(reply.get());
}

}  // namespace

extern "C" {

void handle_savestate(int id, const char* line) {
    // The default of -1 makes an absent slot and a negative one take the same "missing slot" path.
    const int slot = json_get_int(line, "slot", -1);
    char op[16] = "";
    if (slot < 0) {
        debug_server_send_error(id, "missing slot");
        return;
    }
    if (slot > kSaveSlotMax) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"slot %d out of range (0..%d)\"}", id, slot,
                              kSaveSlotMax);
        return;
    }
    if (!json_get_str(line, "op", op, sizeof op)) {
        debug_server_send_error(id, "missing op");
        return;
    }
    // Anything but the exact words save and load is refused before a request is made, so `op` can
    // be echoed in the reply without escaping.
    const bool save = std::strcmp(op, "save") == 0;
    if (!save && std::strcmp(op, "load") != 0) {
        debug_server_send_error(id, "op must be save|load");
        return;
    }
    int accepted = 0;
    // During netplay the request must go through the session and only the host may make it; the
    // local save-state path is used only when no session is active.
    if (psx_netplay_active()) {
        if (!psx_netplay_is_host()) {
            debug_server_send_error(id, "savestate refused (netplay guest; host-only)");
            return;
        }
        accepted = save ? psx_netplay_request_save(slot) : psx_netplay_request_load(slot);
    } else {
        accepted = save ? savestate_request_save(slot) : savestate_request_load(slot);
    }
    if (!accepted) {
        debug_server_send_error(
            id, "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)");
        return;
    }
    // This confirms that the request was accepted, not that the save or load has finished;
    // handle_savestate_status is the command that reports on the state machinery.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, op, slot);
}

void handle_savestate_status(int id, const char*) {
    char body[256] = "";
    savestate_status_json(body, sizeof body);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, body);
}

void handle_snapshot_status(int id, const char*) {
    // Read once, so that the pc in the reply is the same one the safety answer was worked out for.
    const uint32_t pc = psx_irq_resume_context_snapshot_pc();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"callback_active\":%s,\"host_call_depth\":%u,\"site\":%d,\"pc\":\"0x%08X\","
        "\"safe\":%s}",
        id, tf(psx_mod_function_entry_active()), psx_snapshot_host_call_depth(),
        static_cast<int>(psx_irq_resume_context_snapshot_site()), pc, tf(psx_irq_resume_context_snapshot_safe_at(pc)));
}

void handle_rewind_status(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%s,\"open\":%s,\"title_blocked\":%s,\"snaps\":%u}\n", id,
                          tf(psx_rewind_enabled()), tf(psx_rewind_is_open()), tf(psx_rewind_title_blocked()),
                          static_cast<unsigned>(psx_rewind_snap_count()));
}

void handle_netplay_status(int id, const char*) {
    // The outputs start as empty strings and zeros, so the reply never prints indeterminate values
    // if a query leaves one of them unset.
    char architecture[32] = "";
    int32_t max_players = 0;
    int32_t players = 0;
    psx_netplay_diag_snapshot(architecture, sizeof architecture, &max_players, &players);
    char stall[64] = "";
    uint32_t tick = 0;
    int32_t lead = 0;
    psx_netplay_admit_wait_info(stall, sizeof stall, &tick, &lead);
    uint32_t desync_tick = 0;
    uint32_t local_hash = 0;
    uint32_t remote_hash = 0;
    const int desync = psx_netplay_input_desync(&desync_tick, &local_hash, &remote_hash);
    char reply[768];
    std::snprintf(reply, sizeof reply,
                  "{\"id\":%d,\"ok\":true,\"active\":%d,\"host\":%d,\"rollback\":%d,\"architecture\":\"%s\","
                  "\"max_players\":%d,\"players\":%d,\"tick\":%u,\"resolved_through\":%u,\"stall\":\"%s\","
                  "\"remote_lead\":%d,\"desync\":%d,\"desync_tick\":%u,\"local_hash\":%u,\"remote_hash\":%u}",
                  id, psx_netplay_active(), psx_netplay_is_host(), psx_netplay_rollback_mode(), architecture,
                  max_players, players, tick, psx_netplay_resolved_through(), stall, lead, desync, desync_tick,
                  local_hash, remote_hash);
    debug_server_send_line(reply);
}

void handle_mod_counters(int id, const char*) {
    const char* names[kModCountersMax] = {};
    uint64_t values[kModCountersMax] = {};
    uint64_t last[kModCountersMax] = {};
    uint64_t overflow = 0;
    uint64_t n = psx_mod_counters_snapshot(names, values, last, kModCountersMax, &overflow);
    // The arrays hold 128 entries, so the returned number is capped before it sizes the reply and
    // bounds the loop that indexes them.
    if (n > kModCountersMax) n = kModCountersMax;
    const size_t size = n * 160 + 256;
    Buffer reply = alloc_buffer(size);
    if (!reply) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    char* out = reply.get();
    // `pos` is carried through every append, so the envelope, the entries and the tail land one
    // after another in the same buffer.
    size_t pos = 0;
    json_appendf(out, size, &pos, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"counters\":[", id,
           static_cast<unsigned long long>(s_frame_count));
    for (uint64_t i = 0; i < n; ++i) {
        char name[kCounterNameMax + 1];
        copy_counter_name(name, names[i]);
        json_appendf(out, size, &pos, "%s{\"name\":\"%s\",\"count\":%llu,\"last_frame\":%llu}", i ? "," : "", name,
               static_cast<unsigned long long>(values[i]), static_cast<unsigned long long>(last[i]));
    }
    json_appendf(out, size, &pos, "],\"overflow\":%llu}", static_cast<unsigned long long>(overflow));
    debug_server_send_line(out);
}

void handle_mod_cmd(int id, const char* line) {
    char name[64] = "";
    if (!json_get_str(line, "name", name, sizeof name)) {
        debug_server_send_error(id, "name required");
        return;
    }
    char args[1024] = "";
    // The result is ignored because arguments are optional: a command without them runs with the
    // empty string set above.
    json_get_str(line, "args", args, sizeof args);
    char reply[kModReplyBytes] = "";
    const int result = psx_mod_run_command(name, args, reply, kModReplyBytes);
    // Only -1 means that no command has this name. Every other result, negative ones included,
    // goes back as "result" in an ok reply, so the client must look at that value too.
    if (result == -1) {
        debug_server_send_error(id, "unknown mod command");
        return;
    }
    // Forces an end to the text even if the command filled all 1,024 bytes, because the escaping
    // loop runs until it meets a zero.
    reply[kModReplyBytes - 1] = 0;
    char escaped[kModReplyEscapedStop + 2];
    escape_mod_reply(escaped, reply);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"result\":%d,\"reply\":\"%s\"}\n", id, result, escaped);
}

void handle_host_launch_timings(int id, const char* line) {
    using namespace QuelvaronV4;
    // Without a count the whole capacity is asked for. Zero and negative counts become 1, so the
    // allocation below is never empty and its size never comes from a negative number.
    int count = json_get_int(line, "count", static_cast<int>(kLaunchTimingSlots));
    if (count < 1) count = 1;
    if (count > static_cast<int>(kLaunchTimingSlots)) count = static_cast<int>(kLaunchTimingSlots);
    auto* records = static_cast<HostLaunchTimingRecord*>(std::malloc(sizeof(HostLaunchTimingRecord) * count));
    // Ownership is taken before the null check, so the records are freed on each return below.
    // They are raw memory, and only the first `n`, those the snapshot reports, may be read.
    std::unique_ptr<HostLaunchTimingRecord, FreeDeleter> own(records);
    uint64_t total = 0;
    uint64_t overwritten = 0;
    const uint32_t n =
        records ? host_launch_timing_snapshot(records, static_cast<uint32_t>(count), &total, &overwritten) : 0;
    const size_t size = static_cast<size_t>(n) * 1536 + 512;
    // A failed record allocation also leaves this null, so the single check below answers for both
    // buffers.
    Buffer reply = records ? alloc_buffer(size) : nullptr;
    if (!reply) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    char* out = reply.get();
    size_t pos = 0;
    json_appendf(
        out, size, &pos,
        "{\"id\":%d,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,\"capacity\":%u,"
        "\"total\":%llu,\"overwritten\":%llu,\"entries\":[",
        id, kLaunchTimingSlots, static_cast<unsigned long long>(total), static_cast<unsigned long long>(overwritten));
    for (uint32_t i = 0; i < n; ++i) {
        const HostLaunchTimingRecord& r = records[i];
        // Two escaped labels take up to 768 characters, half of the 1,536 bytes allowed per entry;
        // the other half is for the member names and numbers. Raising the label size means raising
        // that allowance too.
        char package[kLabelEscapedBytes];
        char feature[kLabelEscapedBytes];
        json_escape_string(package, sizeof package, r.package);
        json_escape_string(feature, sizeof feature, r.feature);
        json_appendf(
            out, size, &pos,
            "%s{\"seq\":%llu,\"scope_id\":%llu,\"parent_id\":%llu,\"stage\":\"%s\",\"start_us\":%llu,"
            "\"duration_us\":%llu,\"ok\":%u,\"package\":\"%s\",\"feature\":\"%s\",\"labels_truncated\":%u}",
            i ? "," : "", static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.scope_id),
            static_cast<unsigned long long>(r.parent_id), host_launch_timing_stage_name(r.stage),
            static_cast<unsigned long long>(r.start_us), static_cast<unsigned long long>(r.duration_us), r.ok,
            package, feature, r.labels_truncated);
    }
    json_appendf(out, size, &pos, "]}");
    debug_server_send_line(out);
}

void handle_resident_status(int id, const char*) {
    // The lambda's result decides whether a larger buffer is tried: zero means that the report did
    // not fit.
    Buffer packs = grow_until_fits(4096, 6, [](char* b, uint32_t s) { return psx_resident_status_json(b, s); });
    if (!packs) {
        debug_server_send_error(id, "resident status too large");
        return;
    }
    send_spliced(id, "\"packs\":", packs.get(), "}");
}

void handle_resident_events(int id, const char* line) {
    const int count = json_get_int(line, "count", 4096);
    if (count <= 0) {
        debug_server_send_error(id, "count must be positive");
        return;
    }
    const int lo = json_get_int(line, "frame_lo", 0);
    const int hi = json_get_int(line, "frame_hi", -1);
    // A negative start means frame 0 and a negative end means no upper limit, so with neither
    // given the range covers all frames. The two bounds are not compared with each other here.
    const uint64_t first = lo < 0 ? 0 : static_cast<uint64_t>(lo);
    const uint64_t last = hi < 0 ? UINT64_MAX : static_cast<uint64_t>(hi);
    Buffer events = grow_until_fits(65536, 5, [&](char* b, uint32_t s) {
        return psx_resident_events_json(b, s, first, last, static_cast<uint32_t>(count));
    });
    if (!events) {
        debug_server_send_error(id, "resident events too large");
        return;
    }
    // The report is an object: its members follow the reply's own.
    const char* body = events.get();
    // With id 5, a report {"a":1} gives {"id":5,"ok":true,"a":1}. The report's own closing brace
    // ends the reply, hence the empty tail.
    send_spliced(id, "", body[0] == '{' ? body + 1 : body, "");
}

void handle_game_options(int id, const char*) {
    char body[3072] = "";
    game_options_debug_json(body, sizeof body);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"go\":%s}", id, body);
}

void handle_xlate(int id, const char* line) {
    // Allocated on the first call and kept for the life of the process, so the 1 MiB block is not
    // requested for each query. If that allocation fails, it is not tried again and each later
    // call answers with the error. Calls share the buffer, so they must not overlap.
    static char* s_buffer = static_cast<char*>(std::malloc(kXlateBytes));
    char sub[32] = "stats";
    json_get_str(line, "sub", sub, sizeof sub);
    if (!s_buffer) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    // Emptied first, because the buffer still holds the previous query's answer.
    s_buffer[0] = 0;
    text_xlate_debug_json(sub, s_buffer, static_cast<int>(kXlateBytes));
    s_buffer[kXlateBytes - 1] = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xlate\":%s}", id, s_buffer);
}

}  // extern "C"
