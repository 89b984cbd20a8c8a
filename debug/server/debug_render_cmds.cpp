/*
 * Answers debug clients' requests about rendering: a handler takes the request id and the raw JSON
 * line, picks out its arguments by key, applies them and sends one JSON reply carrying the same
 * id. Setters treat a missing argument as "leave as it is", so the same command also works as a
 * query, and most read the value back afterwards so the reply shows what is in force rather than
 * what was asked for. Requests that cannot be met get an error reply and return early. Larger
 * replies are built in static or heap buffers, so handlers using the static ones must not run
 * concurrently.
 */
#include "debug/server/debug_render_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_out_path.h"
#include "debug/server/debug_server.h"
#include "host/diagnostics/debug_status.h"
#include "host/video/dynamic_resolution.h"
#include "host/video/host_look.h"
#include "host/video/internal_resolution.h"
#include "host/video/window_services.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/render_gl/gl_dynres.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/textures/session/hd_texture_session.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Stands for a missing argument in video_set. The -1 used by the other handlers cannot serve
// there, because -1 and -2 are valid internal resolutions.
constexpr int kAbsent = -1000000;
constexpr size_t kPostShaderDescription = 1536;
// Limit at which handle_dynres_check stops adding steps to its 4096-byte text. The 160 bytes left
// take the entry begun just below the limit and the closing bracket.
constexpr size_t kStepsTextMax = 3936;
// Limit at which handle_batch_sites stops adding pairs to its 8192-byte reply. A pair takes at
// most 35 characters (comma, brackets, a signed 32-bit site, a 64-bit count), so from 8127 it ends
// at 8162, and the 64 bytes kept back still hold the second table's key and the closing brackets.
constexpr size_t kBatchSitesTextMax = 8128;
constexpr int kBatchSitePairs = 128;
constexpr const char* kNoPack = "no texture pack is configured; enable the mod and click Play";

// Any value other than 1 or 2 reads as software, so a new backend needs its own case here.
const char* backend_name(int backend) {
    return backend == 1 ? "opengl" : backend == 2 ? "vulkan" : "software";
}

// A decimal real after the quoted key's colon; -1 when the key is absent.
float json_get_real(const char* line, const char* key) {
    // The key is searched with its quotes, so it does not match inside a longer key. strtof stops
    // at the first character that is not part of the number: for "strength":0.5} it gives 0.5.
    // Text that is not a number gives 0, not the -1 of a missing key.
    char quoted[64];
    std::snprintf(quoted, sizeof quoted, "\"%s\"", key);
    const char* at = std::strstr(line, quoted);
    if (!at) return -1.0f;
    const char* colon = std::strchr(at + std::strlen(quoted), ':');
    return colon ? std::strtof(colon + 1, nullptr) : -1.0f;
}

// The integer setter pattern: the argument (absent -1) set when 0 or more.
template <typename Setter>
int apply_int(const char* line, const char* key, Setter set) {
    // The return value is the raw argument, -1 included. The handlers here ignore it and ask the
    // renderer for its value after the call, so a setting the renderer adjusted is reported as
    // adjusted.
    const int value = json_get_int(line, key, -1);
    if (value >= 0) set(value);
    return value;
}

void send_mode(int id, int mode) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, mode);
}

void send_on(int id, int on) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, on);
}

// FNV-1a 64 over the whole VRAM as the CPU sees it, low byte first.
uint64_t vram_hash() {
    // Must come before the peeks, which read the CPU's copy: drawing still held by the GL side
    // would otherwise be missing from the hash. The loops then read 1024 x 512 pixels of 16 bits,
    // 1 MiB in all, so one call is costly.
    gl_renderer_sync_cpu();
    uint64_t h = 0x14650fb0739d0383ull;
    for (uint32_t y = 0; y < 512; ++y)
        for (uint32_t x = 0; x < 1024; ++x) {
            const uint16_t px = gpu_vram_peek(x, y);
            h = (h ^ (px & 0xFFu)) * 0x100000001b3ull;
            h = (h ^ (px >> 8)) * 0x100000001b3ull;
        }
    return h;
}

// Sends the state of the texture session, both as the plain query and as the closing reply after a
// change in handle_hd_textures. The two strings are escaped first because paths may hold
// backslashes or quotes, which would break the JSON; null strings become empty ones.
void send_hd_textures(int id) {
    GpuHdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    static char root[8192];
    static char diagnostic[4096];
    json_escape_string(root, sizeof root, d.root ? d.root : "");
    json_escape_string(diagnostic, sizeof diagnostic, d.diagnostic ? d.diagnostic : "");
    const int backend = gr_backend();
    // Room for both escaped strings at full length plus 1024 bytes for keys and numbers, 13312
    // bytes in total. If a field is added to the format, check that the 1024 still suffices, since
    // snprintf would cut off the end of the JSON.
    const size_t size = sizeof root + sizeof diagnostic + 1024;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) return debug_server_send_error(id, "alloc failed");
    auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    std::snprintf(
        out, size,
        "{\"id\":%d,\"ok\":true,\"root\":\"%s\",\"active\":%s,\"replacements\":%s,\"dump\":%s,\"format\":%d,"
        "\"backend\":\"%s\",\"replacement_backend_supported\":%s,\"replacement_count\":%llu,\"draw_queries\":%llu,"
        "\"matched_draws\":%llu,\"ready_draws\":%llu,\"applied_draws\":%llu,\"dumped_textures\":%llu,"
        "\"pending_dump_sources\":%llu,\"composition_hits\":%llu,\"composition_builds\":%llu,"
        "\"composition_pixels\":%llu,\"gl_uploads\":%llu,\"gl_evictions\":%llu,\"decoded_images\":%llu,"
        "\"decode_evictions\":%llu,\"decoded_bytes\":%llu,\"diagnostic\":\"%s\"}",
        id, root, d.active ? "true" : "false", d.replacements ? "true" : "false", d.dump ? "true" : "false", d.format,
        backend_name(backend), backend == 1 ? "true" : "false", u(d.replacement_count), u(d.draw_queries),
        u(d.matched_draws), u(d.ready_draws), u(d.applied_draws), u(d.dumped_textures), u(d.pending_dump_sources),
        u(d.composition_hits), u(d.composition_builds), u(d.composition_pixels), u(d.gl_uploads), u(d.gl_evictions),
        u(d.decoded_images), u(d.decode_evictions), u(d.decoded_bytes), diagnostic);
    debug_server_send_line(out);
    std::free(out);
}

bool valid_internal_resolution(int v) {
    // 1 is tested apart from 2..8640 because it means native, while the larger values count lines.
    // 0 and anything below -2 are refused.
    return v == -2 || v == -1 || v == 1 || (v >= 2 && v <= 8640);
}

// "{"id":N,"ok":true," + a fragment written into `size` bytes + "}".
template <typename Fragment>
void send_fragment(int id, size_t size, Fragment fragment) {
    // Zeroed memory keeps the text terminated even before the writer has touched it. The writer
    // must supply bare members without outer braces, because the reply format already has the
    // opening brace and a comma in front of them.
    char* text = static_cast<char*>(std::calloc(size, 1));
    if (!text) return debug_server_send_error(id, "alloc failed");
    fragment(text, size);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, text);
    std::free(text);
}

}  // namespace

extern "C" {

void handle_dithering(int id, const char* line) {
    apply_int(line, "mode", gl_renderer_set_dithering);
    send_mode(id, gl_renderer_dithering());
}

void handle_texture_filter(int id, const char* line) {
    apply_int(line, "mode", gr_set_texture_filter);
    send_mode(id, gr_texture_filter());
}

void handle_accurate_blending(int id, const char* line) {
    apply_int(line, "on", gl_renderer_set_accurate_blending);
    send_on(id, gl_renderer_accurate_blending());
}

void handle_texture_lod(int id, const char* line) {
    int mode = json_get_int(line, "mode", -1);
    int aniso = json_get_int(line, "aniso", -1);
    // The renderer's setter takes both values at once, so a missing one is filled with the current
    // value: a request with only aniso keeps the mode. With neither given, the setter is not
    // called and the request is a pure query.
    if (mode >= 0 || aniso >= 0) {
        if (mode < 0) mode = gl_renderer_texture_lod();
        if (aniso < 0) aniso = gl_renderer_anisotropy();
        gl_renderer_set_texture_lod(mode, aniso);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"aniso\":%d}", id, gl_renderer_texture_lod(),
                          gl_renderer_anisotropy());
}

void handle_fmv_chroma(int id, const char* line) {
    apply_int(line, "on", gl_renderer_set_fmv_chroma_smoothing);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"frames\":%llu}", id, gl_renderer_fmv_chroma_smoothing(),
                          static_cast<unsigned long long>(gl_renderer_fmv_chroma_frames()));
}

void handle_post_aa(int id, const char* line) {
    apply_int(line, "mode", gl_renderer_set_post_aa);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"passes\":%llu,\"gpu_us\":%.1f}", id,
                          gl_renderer_post_aa(), static_cast<unsigned long long>(gl_renderer_post_aa_passes()),
                          static_cast<double>(gl_renderer_post_aa_gpu_us()));
}

void handle_gl_texwin_batch(int id, const char* line) {
    apply_int(line, "on", gl_renderer_set_texture_window_batching);
    send_on(id, gl_renderer_get_texture_window_batching());
}

void handle_gl_wide_fast(int id, const char* line) {
    apply_int(line, "on", gl_renderer_set_wide_fast);
    send_on(id, gl_renderer_get_wide_fast());
}

void handle_gl_ws_ablate(int id, const char* line) {
    apply_int(line, "mode", gl_renderer_set_ws_ablate);
    send_mode(id, gl_renderer_get_ws_ablate());
}

void handle_bloom(int id, const char* line) {
    GlBloomDebug b{};
    // Missing keys are passed on as -1, so what an omitted strength or threshold means is left to
    // the renderer. The same call fills b, which is why the reply needs no separate read.
    gl_renderer_bloom_debug(json_get_real(line, "strength"), json_get_real(line, "threshold"), 1, &b);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"strength\":%.3f,\"threshold\":%.3f,\"passes\":%llu,\"timed\":%llu,\"us_mean\":%.1f,"
        "\"gen_timed\":%llu,\"gen_us_mean\":%.1f,\"reused\":%llu}",
        id, static_cast<double>(b.strength), static_cast<double>(b.threshold), static_cast<unsigned long long>(b.runs),
        static_cast<unsigned long long>(b.timed_runs), b.mean_us, static_cast<unsigned long long>(b.timed_generated_runs),
        b.mean_generated_us, static_cast<unsigned long long>(b.reused_passes));
}

void handle_post_shader(int id, const char* line) {
    char path[512];
    // Without a path the request only reports the present shader. With one, the path is checked
    // before the renderer sees it, so a refused path changes nothing.
    if (json_get_str(line, "path", path, sizeof path)) {
        // A preset name or a file under the current folder only.
        if (!debug_out_path_allowed(path)) return debug_server_send_error(id, kDebugPathRefused);
        gl_renderer_set_post_shader(path);
    }
    char description[kPostShaderDescription];
    // The description is a piece of JSON that goes into the reply as it stands. A result of 0 or
    // less is answered as an error, so a partial piece never ends up inside a reply.
    if (gl_renderer_post_shader_debug(description, sizeof description) <= 0)
        return debug_server_send_error(id, "post shader diagnostics exceed response capacity");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"loaded\":%d,%s}", id, gl_renderer_post_shader_loaded(),
                          description);
}

void handle_scanline(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    const int pct = json_get_int(line, "pct", -1);
    float strength = 0.0f;
    // The setter takes the switch and the strength together, so both current values are read first
    // to stand in for whatever the request leaves out.
    const int32_t current = psx_video_get_scanlines(&strength);
    // Any nonzero "on" counts as 1. A pct outside 0..100 is not an error but keeps the present
    // strength; 35 becomes 0.35.
    psx_video_set_scanlines(on < 0 ? current : on != 0,
                            pct >= 0 && pct <= 100 ? static_cast<float>(pct) / 100.0f : strength);
    // Read again so that the reply gives the state after the set. lround brings the strength back
    // to a whole percent without losing one to floating-point error, as truncation could.
    const int32_t state = psx_video_get_scanlines(&strength);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, state,
                          static_cast<int>(std::lround(strength * 100.0f)));
}

void handle_hd_textures(int id, const char* line) {
    const int replacements = json_get_int(line, "replacements", -1);
    const int dump = json_get_int(line, "dump", -1);
    const int reload = json_get_int(line, "reload", 0);
    // With no argument given, this is a query and needs no configured pack; the requirement for a
    // root further down applies to changes only.
    if (replacements == -1 && dump == -1 && reload == 0) return send_hd_textures(id);
    if (replacements < -1 || replacements > 1 || dump < -1 || dump > 1)
        return debug_server_send_error(id, "replacements and dump must be 0 or 1");
    GpuHdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    if (!d.root || !d.root[0]) return debug_server_send_error(id, kNoPack);
    char error[512] = "";
    // Without "replacements" the session keeps its configuration and only the dump switch or a
    // reload is applied. Dump is switched first, so if the reload then fails, the error reply is
    // sent with the dump change already made.
    if (replacements < 0) {
        if (dump >= 0) gpu_hd_textures_set_dump_enabled(dump);
        if (reload && !gpu_hd_textures_reload(error, sizeof error)) return debug_server_send_error(id, error);
    } else {
        // The path is copied out because d.root belongs to the session that is about to be
        // configured again; the copy stays valid whatever the session does with its own string. An
        // omitted dump keeps its present state, and "reload" is not looked at on this branch.
        static char root[4096];
        std::snprintf(root, sizeof root, "%s", d.root);
        if (!gpu_hd_textures_configure(root, replacements, dump >= 0 ? dump : d.dump, error, sizeof error))
            return debug_server_send_error(id, error);
    }
    send_hd_textures(id);
}

void handle_video_set(int id, const char* line) {
    const int ir = json_get_int(line, "internal_resolution", kAbsent);
    const int ss = json_get_int(line, "supersample", kAbsent);
    if (ir == kAbsent && ss == kAbsent)
        return debug_server_send_error(id, "video_set needs internal_resolution and/or supersample");
    // Both values are checked before either is applied, so a request with a good resolution and a
    // bad supersample changes nothing. Supersample is in thousandths: 1500 means 1.5.
    if (ir != kAbsent && !valid_internal_resolution(ir))
        return debug_server_send_error(id, "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)");
    if (ss != kAbsent && (ss < 1000 || ss > 4000))
        return debug_server_send_error(id, "invalid supersample (1000..4000 thousandths)");
    // Starting from the current settings keeps every field the request does not name. Passing a
    // zeroed structure to the apply call would overwrite the others.
    PsxHostVideoSettings want{};
    psx_video_current(&want);
    if (ir != kAbsent) want.internal_res = ir;
    if (ss != kAbsent) want.ss_milli = ss;
    const uint32_t restart = psx_video_apply_live(&want);
    int32_t applied_ir = 0, applied_ss = 0, live = 0, pending = 0;
    // The reply carries both the wanted and the applied values, since they can differ while a
    // restart is pending.
    psx_video_resolution_applied(&applied_ir, &applied_ss, &live, &pending);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"restart\":%u,\"internal_resolution\":%d,\"supersample\":%d,"
        "\"applied_internal_resolution\":%d,\"applied_supersample\":%d,\"live_capable\":%d,\"restart_pending\":%d}\n",
        id, restart, want.internal_res, want.ss_milli, applied_ir, applied_ss, live, pending);
}

void handle_dynres_force(int id, const char* line) {
    const int scale = json_get_int(line, "scale", -1);
    // A missing scale and a negative one get the same error. 0 is valid and releases the forcing,
    // which the reply shows as forced 0.
    if (scale < 0) return debug_server_send_error(id, "need scale (0 releases)");
    const int32_t level = psx_dynres_force(scale);
    if (level < 0) return debug_server_send_error(id, "dynamic resolution is not on");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"level\":%d,\"forced\":%d}", id, level, scale != 0 ? 1 : 0);
}

// Tests that changing the internal scale leaves VRAM, as the CPU sees it, unchanged. It hashes
// VRAM once, steps through the scales listed in "seq", compares the hash after every step, then
// goes back to the starting level and compares again. A seq of "1,4,2" therefore makes three steps
// and four comparisons, so mismatches can reach 4.
void handle_dynres_check(int id, const char* line) {
    char seq[256];
    if (!json_get_str(line, "seq", seq, sizeof seq)) return debug_server_send_error(id, "need seq");
    GlDynresStats stats{};
    gl_renderer_dynres_stats(&stats);
    if (stats.ceiling <= 1) return debug_server_send_error(id, "runtime scale steps are not available");
    // Saved now because the loop overwrites stats after each step, and the starting level is
    // needed for the return at the end.
    const int32_t restored = stats.level;
    const uint64_t hash0 = vram_hash();
    char steps[4096];
    size_t at = 0;
    json_appendf(steps, sizeof steps, &at, "[");
    int mismatches = 0;
    const char* sep = "";
    for (char* p = seq; *p && at < kStepsTextMax;) {
        char* end = nullptr;
        const long to = std::strtol(p, &end, 10);
        // No number starts here, so one character is skipped; this lets any separator work and
        // guarantees that the loop advances. A minus sign is not a separator: "1-3" reads as 1 and
        // then -3.
        if (end == p) {
            ++p;
            continue;
        }
        // The step's own result is only reported as "ok". It does not count as a mismatch; that
        // depends on the hash alone.
        const int ok = gl_renderer_step_internal_scale_now(static_cast<int32_t>(to));
        gl_renderer_dynres_stats(&stats);
        const int same = vram_hash() == hash0 ? 1 : 0;
        mismatches += same ? 0 : 1;
        json_appendf(steps, sizeof steps, &at, "%s{\"to\":%d,\"ok\":%d,\"level\":%d,\"same\":%d,\"ms\":%.3f,\"rects\":%d}",
                     sep, static_cast<int>(to), ok, stats.level, same, stats.last_ms, stats.rects);
        sep = ",";
        p = end;
    }
    json_appendf(steps, sizeof steps, &at, "]");
    // The return step has no entry in the steps list, but its comparison still adds to mismatches.
    gl_renderer_step_internal_scale_now(restored);
    mismatches += vram_hash() == hash0 ? 0 : 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"hash0\":\"%016llx\",\"mismatches\":%d,\"restored\":%d,\"steps\":%s}",
                          id, static_cast<unsigned long long>(hash0), mismatches, restored, steps);
}

void handle_window_size(int id, const char* line) {
    const int w = json_get_int(line, "w", -1);
    const int h = json_get_int(line, "h", -1);
    // A missing w or h arrives as -1 and is refused by the same range check as other bad sizes. On
    // success the reply repeats the requested size; it is not read back from the window.
    if (!psx_debug_window_size(w, h)) return debug_server_send_error(id, "need a window and 64<=w,h<=16384");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"w\":%d,\"h\":%d}", id, w, h);
}

void handle_display_aspect(int id, const char* line) {
    const int num = json_get_int(line, "num", -1);
    const int den = json_get_int(line, "den", -1);
    const int adaptive = json_get_int(line, "adaptive", 0) != 0 ? 1 : 0;
    // A missing term is -1, which the cast turns into 4294967295, far outside the 1..99 the call
    // accepts, so it needs no check of its own.
    if (!psx_debug_display_aspect(static_cast<uint32_t>(num), static_cast<uint32_t>(den), adaptive))
        return debug_server_send_error(id, "invalid display aspect (4:3 or wider, terms 1..99)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d,\"adaptive\":%d}", id, num, den, adaptive);
}

void handle_gl_interp(int id, const char*) {
    int32_t enabled = 0, suspended = 0, history = 0, source = 0, period = 0;
    double host_hz = 0.0, target_hz = 0.0;
    uint64_t swaps = 0, captures = 0, duplicates = 0;
    gl_renderer_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
    gl_renderer_interpolation_source_diag(&source, &period, &captures, &duplicates);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,\"target_hz\":%.3f,"
        "\"swaps\":%llu,\"source\":\"%s\",\"flip_period\":%u,\"captures\":%llu,\"duplicates\":%llu}",
        id, enabled, suspended, history, host_hz, target_hz, static_cast<unsigned long long>(swaps),
        source ? "flip" : "vblank", static_cast<unsigned>(period), static_cast<unsigned long long>(captures),
        static_cast<unsigned long long>(duplicates));
}

void handle_batch_sites(int id, const char*) {
    char out[8192];
    size_t at = 0;
    json_appendf(out, sizeof out, &at, "{\"id\":%d,\"ok\":true", id);
    // Table 0 is reported as "tex" and table 1 as "flat", each a list of [site,count] pairs.
    for (int table = 0; table < 2; ++table) {
        int32_t sites[kBatchSitePairs];
        uint64_t counts[kBatchSitePairs];
        const int n = gl_renderer_batch_site_list(table, sites, counts, kBatchSitePairs);
        json_appendf(out, sizeof out, &at, ",\"%s\":[", table ? "flat" : "tex");
        // Two full tables could need 2 x 128 x 35 = 8960 characters, more than the buffer holds.
        // The limit then shortens the list between pairs, so the JSON stays well formed.
        for (int i = 0; i < n && at < kBatchSitesTextMax; ++i)
            json_appendf(out, sizeof out, &at, "%s[%d,%llu]", i ? "," : "", sites[i],
                         static_cast<unsigned long long>(counts[i]));
        json_appendf(out, sizeof out, &at, "]");
    }
    json_appendf(out, sizeof out, &at, "}");
    debug_server_send_line(out);
}

void handle_hd_uploads(int id, const char* line) {
    const int x = json_get_int(line, "x", 0);
    const int y = json_get_int(line, "y", 0);
    static char uploads[16384];
    // Cleared on each call because the buffer is static; otherwise a call that writes nothing
    // would repeat the previous answer.
    uploads[0] = 0;
    const int count =
        gpu_hd_textures_debug_uploads_at(static_cast<uint32_t>(x), static_cast<uint32_t>(y), uploads, sizeof uploads);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[%s]}", id, count, uploads);
}

void handle_fmv_hd(int id, const char*) {
    // The size must cover the longest text the writer can produce, as send_fragment does not check
    // for truncation. The same holds for the two handlers below.
    send_fragment(id, 512, [](char* text, size_t size) { gl_renderer_fmv_hd_debug_json(text, size); });
}

void handle_dynres(int id, const char*) {
    send_fragment(id, 2048, [](char* text, size_t size) { psx_dynres_status_json(text, size); });
}

void handle_display_timing(int id, const char*) {
    send_fragment(id, 4096, [](char* text, size_t size) { psx_display_timing_json(text, size); });
}

void handle_video_info(int id, const char*) {
    int32_t dynamic = 0, level = 0, floor = 0, ceiling = 0;
    psx_dynres_summary(&dynamic, &level, &floor, &ceiling);
    GlScaleInfo s{};
    // When this fails there are no GL figures: "gl" is 0, alloc_scale is sent as 0 and the swap
    // interval as -2, which cannot be confused with -1, a real interval meaning adaptive sync.
    const int gl = gl_renderer_scale_info(&s) ? 1 : 0;
    int32_t preset = 0, ref_lines = 0, requested = 0, hidpi = 0, win_w = 0, win_h = 0, px_w = 0, px_h = 0;
    psx_video_resolution_info(&preset, &ref_lines, &requested, &hidpi, &win_w, &win_h, &px_w, &px_h);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int scale = gr_scale();
    // Lines actually rendered for the picture: the scale, taken as at least 1, times the picture
    // height. Scale 4 with 240 lines gives 960.
    const uint32_t lines = static_cast<uint32_t>(scale > 1 ? scale : 1) * static_cast<uint32_t>(info.picture_height);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"dynamic\":%d,\"level\":%d,\"floor\":%d,\"alloc_scale\":%d,\"backend\":\"%s\","
        "\"preset\":%d,\"reference_lines\":%d,\"requested_scale\":%d,\"effective_scale\":%d,\"texture_filter\":%d,"
        "\"internal_lines\":%u,\"gl\":%d,\"gl_max_dim\":%d,\"gl_max_scale\":%d,\"gl_swap_interval\":%d,"
        "\"gl_clamp_reason\":%d,\"gl_alloc_retries\":%d,\"gl_budget_mib\":%d,\"fbo_w\":%d,\"fbo_h\":%d,"
        "\"hidpi_window\":%d,\"window_w\":%d,\"window_h\":%d,\"drawable_w\":%d,\"drawable_h\":%d,\"display_x\":%u,"
        "\"display_y\":%u,\"display_w\":%u,\"display_h\":%u,\"hr_scale\":%d,\"windowed\":%d,\"hires_window_x\":%d,"
        "\"hires_window_w\":%d,\"hires_fbo_w\":%d,\"hires_fbo_h\":%d,\"hires_window_grows\":%d,"
        "\"hires_window_tiles\":%d,\"hires_window_mib\":%d}",
        id, dynamic, level, floor, gl ? s.alloc_scale : 0, backend_name(gr_backend()), preset, ref_lines, requested,
        scale, gr_texture_filter(), lines, gl, s.gl_max_dim, s.gl_max_scale, gl ? gl_renderer_get_swap_interval() : -2,
        s.gl_clamp_reason, s.gl_alloc_retries, s.gl_budget_mib, s.fbo_w, s.fbo_h, hidpi, win_w, win_h, px_w, px_h,
        static_cast<unsigned>(info.x), static_cast<unsigned>(info.y), static_cast<unsigned>(info.width),
        static_cast<unsigned>(info.picture_height), s.hr_scale, s.windowed, s.hires_window_x, s.hires_window_w,
        s.hires_fbo_w, s.hires_fbo_h, s.hires_window_grows, s.hires_window_tiles, s.hires_window_mib);
}

}  // extern "C"
