#include "debug/server/debug_log_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_server_neighbours.h"
#include "debug/traces/host_sampler.h"
#include "debug/traces/host_span_ring.h"
#include "runtime/gpu/video_telemetry.h"
#include "runtime/frame/frame_trace.h"
#include "runtime/frame/latency_ring.h"
#include "runtime/gpu/vulkan/vk_renderer.h"
#include "runtime/render_gl/gl_dynres.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern "C" uint64_t s_frame_count;

namespace {

constexpr uint64_t kDigestStart = 0x14650fb0739d0383ull;
constexpr uint32_t kFpSlots = 32768;
constexpr uint64_t kStampsHeld = 131072;
constexpr uint64_t kSamplesHeld = 1048576;
constexpr int kProfileBins = 4096;
constexpr int kProfileModules = 24;

// The fingerprint accumulator (nothing feeds its digests yet).
struct Fingerprint {
    uint64_t wr, pc, wc, ws, mmio, mc, sp, sc, qc;
};
struct FingerprintEntry {
    uint32_t frame;
    Fingerprint fp;
    uint64_t cyc;
};

constexpr Fingerprint kFpStart{kDigestStart, kDigestStart, 0, 0, kDigestStart, 0, kDigestStart, 0, 0};
Fingerprint s_fp = kFpStart;
FingerprintEntry* s_fp_ring;
uint32_t s_fp_head;
uint64_t s_fp_total;
int s_fp_reset_on_load;

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The first index of the last n entries of a ring written `total` times.
uint64_t window_start(uint64_t total, int n) {
    return total > static_cast<uint64_t>(n) ? total - static_cast<uint64_t>(n) : 0;
}

// The last n entries of a ring written `total` times into a reply of `size`
// bytes: the head, then each entry `get` still holds and `print` lists
// (true) while the text is shorter than `limit`, then "]}".
template <typename Record, typename Head, typename Get, typename Print>
void send_ring_window(int id, size_t size, size_t limit, uint64_t total, int n, Head head, Get get, Print print) {
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) return debug_server_send_error(id, "alloc failed");
    size_t at = 0;
    head(out, size, &at);
    const char* sep = "";
    for (uint64_t i = window_start(total, n); i < total && at < limit; ++i) {
        Record r{};
        if (get(i, &r) && print(out, size, &at, sep, i, r)) sep = ",";
    }
    json_appendf(out, size, &at, "]}");
    debug_server_send_line(out);
    std::free(out);
}

const char* present_path_name(uint8_t kind) {
    static const char* const kNames[] = {"blank", "native43", "wide", "canonical"};
    return kind < 4 ? kNames[kind] : "?";
}

const char* gl_present_kind_name(uint8_t kind) {
    static const char* const kNames[] = {"vram", "wide", "cpu", "blank", "interp", "stereo"};
    return kind < 6 ? kNames[kind] : "?";
}

const char* coherence_name(uint8_t type) {
    static const char* const kNames[] = {"?",    "flush", "fill",   "copy_src", "copy", "draw",
                                         "pack", "ensure", "present", "upload",   "peek", "diff"};
    return type < 12 ? kNames[type] : "?";
}

// A fragment written into `size` bytes, or `fallback` when it is empty or
// could not be written.
template <typename Fragment>
void send_fragment_or(int id, size_t size, const char* fallback, Fragment fragment) {
    char* text = static_cast<char*>(std::calloc(size, 1));
    const bool ok = text && fragment(text, size) > 0 && text[0];
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, ok ? text : fallback);
    std::free(text);
}

uint32_t ms_since_start() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    static const int64_t origin = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    return static_cast<uint32_t>(static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000 - origin);
}

bool fp_in_range(uint32_t frame, int lo, int hi) {
    return (lo < 0 || frame >= static_cast<uint32_t>(lo)) && (hi < 0 || frame <= static_cast<uint32_t>(hi));
}

}  // namespace

extern "C" {

void debug_server_fingerprint_append(uint32_t frame, uint64_t cycle) {
    if (!s_fp_ring) {
        s_fp_ring = static_cast<FingerprintEntry*>(std::calloc(kFpSlots, sizeof(FingerprintEntry)));
        if (!s_fp_ring) return;
    }
    s_fp_ring[s_fp_head] = FingerprintEntry{frame, s_fp, cycle};
    s_fp_head = (s_fp_head + 1) % kFpSlots;
    ++s_fp_total;
}

int debug_server_fingerprint_reset_on_load(void) {
    if (!s_fp_reset_on_load) return 0;
    s_fp_reset_on_load = 0;
    s_fp = kFpStart;
    s_fp_head = 0;
    s_fp_total = 0;
    return 1;
}

void handle_present_ring(int id, const char* line) {
    const int n = clamp(json_get_int(line, "n", 300), 1, 4096);
    const uint64_t total = present_ring_total();
    send_ring_window<PresentRingRecord>(
        id, static_cast<size_t>(n) * 128 + 96, static_cast<size_t>(n) * 128 - 32, total, n,
        [&](char* out, size_t size, size_t* at) {
            json_appendf(out, size, at, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id,
                         static_cast<unsigned long long>(total));
        },
        present_ring_get,
        [](char* out, size_t size, size_t* at, const char* sep, uint64_t i, const PresentRingRecord& r) {
            json_appendf(out, size, at, "%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%ld,%u,%u,%u,%u]", sep,
                         static_cast<unsigned long long>(i), r.ws_diag_word, present_path_name(r.kind), r.present_width,
                         r.display_width, r.height, r.ws_mode_a, r.ws_mode_b, r.wide_fallback,
                         static_cast<long>(r.ws_position_delta), r.ws_diag_value, r.ws_size_a, r.ws_size_b, r.ws_flag);
            return true;
        });
}

void handle_gl_present_ring(int id, const char* line) {
    const int n = clamp(json_get_int(line, "n", 300), 1, 4096);
    gl_renderer_render_thread_sync("gl_present_ring");
    const uint64_t total = gl_renderer_pres_total();
    send_ring_window<GlPresRecord>(
        id, static_cast<size_t>(n) * 112 + 96, static_cast<size_t>(n) * 112 - 64, total, n,
        [&](char* out, size_t size, size_t* at) {
            json_appendf(out, size, at, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id,
                         static_cast<unsigned long long>(total), ms_since_start());
        },
        gl_renderer_pres_get,
        [](char* out, size_t size, size_t* at, const char* sep, uint64_t i, const GlPresRecord& r) {
            json_appendf(out, size, at,
                         "%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]", sep,
                         static_cast<unsigned long long>(i), r.host_frame, gl_present_kind_name(r.path), r.ms, r.sx,
                         r.sy, r.sw, r.sh, r.dx, r.dy, r.dw, r.dh, r.win_r, r.win_g, r.win_b, r.gl_error, r.src_r,
                         r.src_g, r.src_b, r.src_valid);
            return true;
        });
}

void handle_gl_coh_ring(int id, const char* line) {
    const int n = clamp(json_get_int(line, "n", 200), 1, 8192);
    const int frame_min = json_get_int(line, "frame_min", -1);
    gl_renderer_render_thread_sync("gl_coh_ring");
    const uint64_t total = gl_renderer_coh_total();
    const size_t size = (static_cast<size_t>(n) + 1) * 64;
    send_ring_window<GlCohEvent>(
        id, size, size - 128, total, n,
        [&](char* out, size_t room, size_t* at) {
            json_appendf(out, room, at, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id,
                         static_cast<unsigned long long>(total));
        },
        gl_renderer_coh_get,
        [frame_min](char* out, size_t room, size_t* at, const char* sep, uint64_t i, const GlCohEvent& e) {
            if (frame_min >= 0 && e.frame < static_cast<uint32_t>(frame_min)) return false;
            json_appendf(out, room, at, "%s[%llu,%u,\"%s\",%d,%d,%d,%d]", sep, static_cast<unsigned long long>(i),
                         e.frame, coherence_name(e.kind), e.x0, e.y0, e.x1, e.y1);
            return true;
        });
}

void handle_frame_wall_ring(int id, const char* line) {
    const int from_arg = json_get_int(line, "from", -1);
    const int n = clamp(json_get_int(line, "n", 20000), 1, 131072);
    const uint64_t total = host_frame_stamp_total();
    const uint64_t oldest = total > kStampsHeld ? total - kStampsHeld : 0;
    const uint64_t from =
        from_arg >= 0 && static_cast<uint64_t>(from_arg) >= oldest ? static_cast<uint64_t>(from_arg) : oldest;
    const size_t size = (static_cast<size_t>(n) + 3) * 64;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) return debug_server_send_error(id, "oom");
    size_t at = 0;
    json_appendf(out, size, &at,
                 "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"from\":%llu,\"now_us\":%llu,\"stride\":6,\"f\":[",
                 id, static_cast<unsigned long long>(total), static_cast<unsigned long long>(oldest),
                 static_cast<unsigned long long>(from), static_cast<unsigned long long>(host_clock_us()));
    int listed = 0;
    for (uint64_t seq = from; seq < total && listed < n && at + 96 < size; ++seq) {
        uint32_t frame = 0, a = 0, b = 0, faults = 0, read_kb = 0;
        uint64_t us = 0;
        if (!host_frame_stamp_get(seq, &frame, &us, &a, &b, &faults, &read_kb)) continue;
        json_appendf(out, size, &at, "%s%u,%llu,%u,%u,%u,%u", listed ? "," : "", frame,
                     static_cast<unsigned long long>(us), a, b, faults, read_kb);
        ++listed;
    }
    json_appendf(out, size, &at, "]}");
    debug_server_send_line(out);
    std::free(out);
}

void handle_frame_fingerprint(int id, const char* line) {
    if (json_get_int(line, "reset_on_load", 0) != 0) {
        s_fp_reset_on_load = 1;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1}", id);
    }
    const int count = clamp(json_get_int(line, "count", 1024), 1, static_cast<int>(kFpSlots));
    const int lo = json_get_int(line, "frame_lo", -1);
    const int hi = json_get_int(line, "frame_hi", -1);
    const size_t size = static_cast<size_t>(count) * 320 + 512;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) return debug_server_send_error(id, "oom");
    const uint32_t available = s_fp_total < kFpSlots ? static_cast<uint32_t>(s_fp_total) : kFpSlots;
    const uint32_t first = s_fp_total < kFpSlots ? 0 : s_fp_head;
    size_t at = 0;
    json_appendf(out, size, &at, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
                 static_cast<unsigned long long>(s_fp_total), available);
    int listed = 0;
    for (uint32_t i = 0; i < available && listed < count; ++i) {
        const FingerprintEntry& e = s_fp_ring[(first + i) % kFpSlots];
        if (!fp_in_range(e.frame, lo, hi)) continue;
        auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
        json_appendf(out, size, &at,
                     "%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,\"ws\":\"0x%016llx\","
                     "\"mmio\":\"0x%016llx\",\"mc\":%llu,\"sp\":\"0x%016llx\",\"sc\":%llu,\"qc\":%llu,\"cyc\":%llu}",
                     listed ? "," : "", e.frame, u(e.fp.wr), u(e.fp.pc), u(e.fp.wc), u(e.fp.ws), u(e.fp.mmio),
                     u(e.fp.mc), u(e.fp.sp), u(e.fp.sc), u(e.fp.qc), u(e.cyc));
        ++listed;
    }
    json_appendf(out, size, &at, "]}\n");
    debug_server_send_line(out);
    std::free(out);
}

void handle_frame_trace(int id, const char* line) {
    int max = json_get_int(line, "max", 240);
    if (max < 0) max = 0;
    char format[16] = "json";
    json_get_str(line, "format", format, sizeof format);
    const bool chrome = std::strcmp(format, "chrome") == 0;
    auto exporter = chrome ? psx_frame_trace_to_chrome_json : psx_frame_trace_to_json;
    const int32_t length = exporter(nullptr, 0, static_cast<uint32_t>(max));
    if (length <= 0) return debug_server_send_error(id, "frame trace export failed");
    char* trace = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (!trace) return debug_server_send_error(id, "out of memory");
    exporter(trace, length + 1, static_cast<uint32_t>(max));
    trace[length] = 0;
    const size_t size = static_cast<size_t>(length) + 512;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) {
        std::free(trace);
        return debug_server_send_error(id, "out of memory");
    }
    std::snprintf(out, size,
                  "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,\"missing\":%llu,"
                  "\"format\":\"%s\",\"max\":%d,\"trace\":%s}",
                  id, psx_frame_trace_enabled(), psx_frame_trace_capacity(),
                  static_cast<unsigned long long>(psx_frame_trace_committed()),
                  static_cast<unsigned long long>(psx_frame_trace_dropped()),
                  static_cast<unsigned long long>(psx_frame_trace_missing()), chrome ? "chrome" : "json", max, trace);
    debug_server_send_line(out);
    std::free(out);
    std::free(trace);
}

void handle_frame_perf(int id, const char*) {
    double all[18] = {}, wide[18] = {}, narrow[18] = {};
    const int samples = gl_renderer_perf_aggregate(-1, all);
    if (samples <= 0)
        return debug_server_send_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    const int wide_n = gl_renderer_perf_aggregate(1, wide);
    const int narrow_n = gl_renderer_perf_aggregate(0, narrow);
    double tex_frac = 0.0;
    gl_renderer_perf_prim_split(&tex_frac);
    uint64_t reasons[8] = {};
    const uint64_t textured = gl_renderer_batch_diag(reasons);
    auto per = [](double num, double den, double scale) { return den > 0.0 ? scale * num / den : 0.0; };
    auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    // Record: 0 frames, 1/2 total mean/max, 3 emulation CPU, 4 present wall,
    // 5/6 scene GPU mean/max, 7/8 present GPU mean/max, 9 primitives,
    // 10/11 mirror GPU mean/max, 12 mirror passes, 13 CPU flush, 14 CPU
    // wide, 15 batches, 16 wide sets, 17 surface creations.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%d,\"frames_4_3\":%d,\"tex_frac\":%.3f,\"ws_ablate\":%d,"
        "\"batch_diag\":[%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu],\"all\":{\"total_ms_avg\":%.3f,"
        "\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"present_wall_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
        "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"present_gpu_ms_max\":%.3f,\"prims_avg\":%.0f},"
        "\"wide_16_9\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
        "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
        "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%.3f,\"mirror_passes_avg\":%.1f,"
        "\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,\"cpu_wide_ms_avg\":%.3f,\"batches_avg\":%.1f,"
        "\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f},\"a4_3\":{\"n\":%d,\"total_ms_avg\":%.3f,"
        "\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,"
        "\"prims_avg\":%.0f,\"per_prim_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}}",
        id, samples, wide_n, narrow_n, tex_frac, gl_renderer_get_ws_ablate(), u(textured), u(reasons[0]),
        u(reasons[1]), u(reasons[2]), u(reasons[3]), u(reasons[4]), u(reasons[5]), u(reasons[6]), u(reasons[7]),
        all[1], all[2], all[3], all[4], all[5], all[6], all[7], all[8], all[9], wide_n, wide[1], wide[3], wide[5],
        wide[6], wide[7], wide[9], per(wide[5], wide[9], 1000.0), wide[10], wide[11], std::max(0.0, wide[5] - wide[10]),
        wide[12], per(wide[10], wide[12], 1000.0), wide[13], wide[14], wide[15], wide[16], wide[17], narrow_n,
        narrow[1], narrow[3], narrow[5], narrow[6], narrow[7], narrow[9], per(narrow[5], narrow[9], 1000.0), narrow[13],
        narrow[15]);
}

void handle_host_profile(int id, const char* line) {
    const int since = json_get_int(line, "since", -1);
    const int frames = json_get_int(line, "frames", -1);
    const int lo = json_get_int(line, "frame_lo", -1);
    const int hi = json_get_int(line, "frame_hi", -1);
    const int pass = json_get_int(line, "pass", -1);
    const int top = clamp(json_get_int(line, "top", 60), 1, 400);
    static uint64_t rvas[kProfileBins];
    static uint32_t counts[kProfileBins];
    int bins = 0;
    uint64_t unbinned = 0, counted = 0;
    const uint64_t seq = host_sampler_seq();
    uint64_t start = seq > kSamplesHeld ? seq - kSamplesHeld : 0;
    if (since >= 0 && static_cast<uint64_t>(since) > start) start = static_cast<uint64_t>(since);
    const uint64_t now = s_frame_count;
    for (uint64_t i = start; i < seq; ++i) {
        HostSample s{};
        if (!host_sampler_get(i, &s)) continue;
        if (frames >= 1 && s.frame + static_cast<uint64_t>(frames) < now) continue;
        if ((lo >= 0 && s.frame < static_cast<uint32_t>(lo)) || (hi >= 0 && s.frame > static_cast<uint32_t>(hi))) continue;
        if (pass >= 0 && s.pass != static_cast<uint32_t>(pass)) continue;
        ++counted;
        int b = 0;
        while (b < bins && rvas[b] != s.pc) ++b;
        if (b == bins) {
            if (bins == kProfileBins) {
                ++unbinned;
                continue;
            }
            rvas[bins] = s.pc;
            counts[bins++] = 0;
        }
        ++counts[b];
    }
    // Modules: no module table is read on this platform; a PC that is not
    // 0 counts as "(unknown)".
    char names[kProfileModules][96];
    uint64_t module_counts[kProfileModules] = {};
    int modules = 0;
    for (int b = 0; b < bins; ++b) {
        const char* name = rvas[b] == 0 ? "(non-image pc)" : "(unknown)";
        int m = 0;
        while (m < modules && std::strcmp(names[m], name) != 0) ++m;
        if (m == modules) {
            if (modules == kProfileModules) {
                m = kProfileModules - 1;
            } else {
                std::snprintf(names[modules++], sizeof names[0], "%s", name);
            }
        }
        module_counts[m] += counts[b];
    }
    int order[kProfileBins];
    for (int b = 0; b < bins; ++b) order[b] = b;
    std::stable_sort(order, order + bins, [](int a, int b) { return counts[a] > counts[b]; });
    const size_t size = static_cast<size_t>(top) * 48 + 3328;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) return debug_server_send_error(id, "oom");
    size_t at = 0;
    json_appendf(out, size, &at,
                 "{\"id\":%d,\"ok\":true,\"supported\":%d,\"seq\":%llu,\"image_base\":\"0x%llX\",\"samples\":%llu,"
                 "\"unbinned\":%llu,\"top\":[",
                 id, host_sampler_supported(), static_cast<unsigned long long>(seq),
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(host_sampler_image_base())), static_cast<unsigned long long>(counted),
                 static_cast<unsigned long long>(unbinned));
    for (int i = 0; i < bins && i < top; ++i)
        json_appendf(out, size, &at, "%s[\"0x%llX\",%u]", i ? "," : "", static_cast<unsigned long long>(rvas[order[i]]),
                     counts[order[i]]);
    json_appendf(out, size, &at, "],\"modules\":[");
    for (int m = 0; m < modules; ++m)
        json_appendf(out, size, &at, "%s[\"%s\",%llu]", m ? "," : "", names[m],
                     static_cast<unsigned long long>(module_counts[m]));
    json_appendf(out, size, &at, "]}");
    debug_server_send_line(out);
    std::free(out);
}

void handle_latency(int id, const char* line) {
    const int window = json_get_int(line, "window", 240);
    const int raw = json_get_int(line, "raw", 0);
    const int count = json_get_int(line, "count", 120);
    static char summary[2048];
    static char frames[16384];
    summary[0] = 0;
    latency_ring_summary_json(summary, sizeof summary, window);
    if (!raw) return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, summary[0] ? summary : "{}");
    frames[0] = 0;
    latency_ring_dump_json(frames, sizeof frames, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, summary[0] ? summary : "{}",
                          frames[0] ? frames : "[]");
}

void handle_perf(int id, const char* line) {
    char text[512] = "";
    psx_video_telemetry_cadence_json(json_get_int(line, "window_ms", 0), json_get_int(line, "reset", 0), text,
                                     static_cast<int>(sizeof text));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, text);
}

void handle_vk_perf(int id, const char* line) {
    static char text[49152];
    if (vk_perf_json(text, sizeof text, json_get_int(line, "count", 60)) <= 0) std::snprintf(text, sizeof text, "[]");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, text);
}

void handle_render_thread(int id, const char*) {
    send_fragment_or(id, 4096, "\"active\":0",
                     [](char* text, size_t size) { return gl_renderer_render_thread_json(text, size); });
}

void handle_frame_gen(int id, const char*) {
    send_fragment_or(id, 4096, "\"enabled\":0", [](char* text, size_t size) {
        return gl_renderer_frame_gen_json(text, static_cast<int32_t>(size));
    });
}

}  // extern "C"
