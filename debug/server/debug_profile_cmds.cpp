#include "debug/server/debug_profile_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_phase_sampler.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_server_neighbours.h"
#include "runtime/execution/precise/interp_probes.h"
#include "runtime/execution/trace/ls_shadow.h"
#include "runtime/machine/idle_skip.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

namespace {

double share(uint64_t part, uint64_t whole) {
    return whole ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// Sends {"id":N,"ok":true,"<key>":<document>} with a document a writer put
// into `size` bytes.
template <typename Writer>
void send_document(int id, const char* key, size_t size, Writer write) {
    std::unique_ptr<char[]> doc(new (std::nothrow) char[size]);
    if (!doc) return debug_server_send_error(id, "oom");
    doc[0] = 0;
    write(doc.get(), size);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, key, doc.get());
}

// The lockstep controls shared by the two comparisons.
void lockstep_controls(const char* line, void (*record_only)(int), void (*window)(uint32_t, uint32_t)) {
    const int ro = json_get_int(line, "record_only", -1);
    const int lo = json_get_int(line, "lo", -1), hi = json_get_int(line, "hi", -1);
    if (ro >= 0) record_only(ro);
    if (lo >= 0 && hi >= 0) window(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi));
}

}  // namespace

extern "C" {

int ce_profile_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    const int n = std::snprintf(
        buf, static_cast<size_t>(size),
        "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,\"kb\":%u,"
        "\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[]}",
        0xFFFFFFFFu, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
    return n > 0 && n < size ? n : 0;
}

void handle_phase_profile(int id, const char* line) {
    const int w = std::clamp(json_get_int(line, "window", 10), 1, 62);
    const uint64_t now = phase_sampler_now_second();
    const PhaseBin* bins = phase_sampler_bins();
    PhaseBin sum{};
    for (int k = 1; k <= w && static_cast<uint64_t>(k) <= now; ++k) {
        const PhaseBin& b = bins[(now - k) % kPhaseBins];
        if (b.second != now - k) continue;
        sum.samples += b.samples;
        sum.interp += b.interp;
        sum.native += b.native;
        sum.statics += b.statics;
        sum.gpu += b.gpu;
        sum.in_exception += b.in_exception;
    }
    const uint32_t other = sum.samples - sum.interp - sum.native - sum.statics - sum.gpu;
    const PhaseTotals t = phase_sampler_totals();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%u,\"interp_samples\":%u,\"interp_share\":%.4f,"
        "\"native_samples\":%u,\"native_share\":%.4f,\"static_samples\":%u,\"static_share\":%.4f,\"gpu_"
        "samples\":%u,"
        "\"gpu_share\":%.4f,\"other_samples\":%u,\"other_share\":%.4f,\"exc_samples\":%u,\"exc_share\":%.4f,"
        "\"samples_total\":%llu,\"interp_total\":%llu}",
        id, w, sum.samples, sum.interp, share(sum.interp, sum.samples), sum.native,
        share(sum.native, sum.samples), sum.statics, share(sum.statics, sum.samples), sum.gpu,
        share(sum.gpu, sum.samples), other, share(other, sum.samples), sum.in_exception,
        share(sum.in_exception, sum.samples), static_cast<unsigned long long>(t.samples),
        static_cast<unsigned long long>(t.interp));
}

void handle_phase_hot(int id, const char* line) {
    const int n = std::clamp(json_get_int(line, "top", 20), 1, 64);
    char set[16] = "native";
    const bool statics = json_get_str(line, "set", set, sizeof set) && set[0] == 's';
    uint64_t drops = 0;
    const PhaseHotSlot* slots = phase_sampler_hot(statics ? 1 : 0, &drops);
    const PhaseTotals t = phase_sampler_totals();
    const uint64_t all = statics ? t.statics : t.native;
    // The n busiest slots, busiest first; equal counts keep slot order.
    PhaseHotSlot top[64];
    int kept = 0;
    for (int i = 0; i < kPhaseHotSlots; ++i) {
        const PhaseHotSlot& s = slots[i];
        if (!s.addr) continue;
        if (kept == n && s.samples <= top[n - 1].samples) continue;
        int at = kept < n ? kept++ : n - 1;
        while (at > 0 && top[at - 1].samples < s.samples) {
            top[at] = top[at - 1];
            --at;
        }
        top[at] = s;
    }
    char out[4096];
    size_t pos = 0;
    json_appendf(
        out, sizeof out, &pos,
        "{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,\"top\":[",
        id, statics ? "static" : "native", static_cast<unsigned long long>(all),
        static_cast<unsigned long long>(drops));
    for (int i = 0; i < kept && pos < 4000; ++i)
        json_appendf(out, sizeof out, &pos, "%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}",
                     i ? "," : "", top[i].addr, static_cast<unsigned long long>(top[i].samples),
                     share(top[i].samples, all));
    json_appendf(out, sizeof out, &pos, "]}");
    debug_server_send_line(out);
}

void handle_lockstep(int id, const char* line) {
    lockstep_controls(line, ls_set_record_only, ls_set_window);
    send_document(id, "lockstep", 4096, [](char* b, size_t n) { ls_get_diverge_json(b, n); });
}

void handle_lockstep_func(int id, const char* line) {
    lockstep_controls(line, ls_func_set_record_only, ls_func_set_window);
    send_document(id, "lockstep_func", 8192, [](char* b, size_t n) { ls_get_func_json(b, n); });
}

void handle_idle_skip(int id, const char* line) {
    const int enable = json_get_int(line, "enable", -1);
    if (enable == 0 || enable == 1) g_idle_skip_enabled = enable;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,"
        "\"last_pc\":\"0x%08X\",\"last_quantum\":%u}",
        id, g_idle_skip_enabled, static_cast<unsigned long long>(g_idle_skip_count),
        static_cast<unsigned long long>(g_idle_skip_cycles), g_idle_skip_last_pc, g_idle_skip_last_quantum);
}

void handle_stack_profile(int id, const char*) {
    send_document(id, "sp", 24576, [](char* b, size_t n) { stack_profile_json(b, n); });
}

void handle_xprobe(int id, const char*) {
    send_document(id, "xprobe", 56000, [](char* b, size_t n) { dirty_ram_xprobe_json(b, n); });
}

void handle_xprobe_arm(int id, const char* line) {
    const int frame_trip = json_get_int(line, "frame_trip", 0);
    const int stk_kb = json_get_int(line, "stk_kb", 0);
    const int warmup = json_get_int(line, "warmup", 0);
    dirty_ram_xprobe_arm(frame_trip, stk_kb, warmup);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id,
                          frame_trip, stk_kb, warmup);
}

void handle_xprobe_watch(int id, const char* line) {
    char targets[512];
    if (json_get_str(line, "targets", targets, sizeof targets)) dirty_ram_xprobe_watch_set(targets);
    const int count = dirty_ram_xprobe_watch_count();
    char list[768];
    size_t pos = 0;
    list[0] = 0;
    for (int i = 0; i < count && pos <= 743; ++i) {
        uint32_t addr = 0;
        dirty_ram_xprobe_watch_get(i, &addr);
        json_appendf(list, sizeof list, &pos, "%s\"0x%08X\"", i ? "," : "", addr);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, count, list,
                          count == 0
                              ? ",\"note\":\"no targets watched - the xprobe watched dump will be empty "
                                "regardless of what the game calls; pass targets=0x... to watch\""
                              : "");
}

void handle_ce_profile(int id, const char*) {
    send_document(id, "ce", 49152, [](char* b, size_t n) { ce_profile_json(b, static_cast<int>(n)); });
}

}  // extern "C"
