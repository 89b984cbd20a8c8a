#include "debug/server/debug_cdrom_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "host/audio/host_audio.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/load_acceleration.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_accel.h"
#include "runtime/devices/cdrom/cdrom_discs.h"
#include "runtime/devices/cdrom/cdrom_tray.h"
#include "runtime/execution/dispatch_bookkeeping.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr size_t kDiscListBytes = 32 * 1024;
constexpr size_t kPathEscapedBytes = 2048;
constexpr size_t kTrayLogBytes = 12 * 1024;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

const char* tf(int v) {
    return v ? "true" : "false";
}

}  // namespace

extern "C" {

void handle_disc_select(int id, const char* line) {
    const int count = psx_disc_tray_disc_count();
    if (count <= 0) return debug_server_send_error(id, "no multi-disc roster registered");
    const int n = json_get_int(line, "n", 0);
    int ok = 1;
    if (n != 0) ok = psx_disc_tray_cycle(static_cast<uint32_t>(n), kDiscTrayDebugSelect) == kDiscTrayOk;
    std::unique_ptr<char, FreeDeleter> text(static_cast<char*>(std::malloc(kDiscListBytes)));
    if (!text) return debug_server_send_error(id, "oom");
    char* out = text.get();
    size_t pos = 0;
    json_appendf(out, kDiscListBytes, &pos, "{\"id\":%d,\"ok\":%s,\"count\":%d,\"selected\":%d,\"discs\":[", id, tf(ok), count,
           cdrom_disc_selected());
    // Roster paths come from the user's files: escaped so the reply stays JSON.
    char escaped[kPathEscapedBytes];
    for (int disc = 1; disc <= count; ++disc) {
        json_escape_string(escaped, sizeof escaped, psx_disc_tray_disc_path(disc));
        json_appendf(out, kDiscListBytes, &pos, "%s\"%s\"", disc > 1 ? "," : "", escaped);
    }
    json_appendf(out, kDiscListBytes, &pos, "],\"has_disc\":%s,\"sectors\":%u,\"tracks\":%d}", tf(cdrom_has_disc()),
           static_cast<unsigned>(cdrom_mounted_sector_count()), cdrom_mounted_track_count());
    debug_server_send_line(out);
}

void handle_cd_reinsert(int id, const char*) {
    const int ok = psx_disc_tray_cycle(0, kDiscTrayDebugReinsert) == kDiscTrayOk;
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"has_disc\":%s}", id, tf(ok), tf(cdrom_has_disc()));
}

void handle_disc_tray_log(int id, const char*) {
    const PsxDiscTrayLogRecord* ring = nullptr;
    const uint64_t total = psx_disc_tray_log(&ring);
    char text[kTrayLogBytes];
    size_t pos = 0;
    json_appendf(text, sizeof text, &pos, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id,
           static_cast<unsigned long long>(total));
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
    if (n > 0) cdrom_set_instant_rate(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}\n", id, cdrom_get_instant_rate());
}

void handle_turbo_loads(int id, const char* line) {
    const int n = json_get_int(line, "n", -1);
    if (n == 0 || n == 1) g_turbo_loads_enabled = n;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,\"turbo_frames\":%llu}\n", id,
        static_cast<int>(g_turbo_loads_enabled), cdrom_load_in_progress(), fntrace_is_game_started(),
        static_cast<unsigned long long>(g_turbo_loads_frames));
}

void handle_turbo_audio_sink(int id, const char* line) {
    const int n = json_get_int(line, "n", -1);
    if (n == 0 || n == 1) g_turbo_audio_sink_enabled = n;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}\n", id,
                          static_cast<int>(g_turbo_audio_sink_enabled), static_cast<int>(g_turbo_audio_sink_active),
                          static_cast<unsigned long long>(g_turbo_audio_sink_frames));
}

}  // extern "C"
