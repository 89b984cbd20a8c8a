/*
 * Turns one-line JSON requests from a debug client into calls on the widescreen, GTE and GL
 * renderer code and answers with one JSON line. Most handlers read optional arguments whose
 * default means absent, apply those that were given, then read the live values back, so the same
 * command without arguments serves as a query. The settings live in the engine, behind setters or
 * in globals that are written directly; nothing is kept here between requests. Longer replies are
 * built up in a buffer, and the census alone sends its data to a file.
 */
#include "debug/server/debug_ws_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_out_path.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_server_neighbours.h"
#include "host/video/host_look.h"
#include "runtime/execution/ws_detectors.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu_ws_backdrop.h"
#include "runtime/gpu/gpu_ws_bg2d.h"
#include "runtime/gpu/gpu_ws_sites.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/machine/gte/gte_hooks.h"
#include "runtime/render_gl/gl_dynres.h"
#include "runtime/render_gl/gl_renderer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern "C" uint64_t s_frame_count;

namespace {

// Stands for an absent argument where negative numbers are real settings and -1 cannot mean "leave
// alone". A client that sends exactly this number changes nothing.
constexpr int kKeep = -123456789;
constexpr int kDomeSlots = 48;
constexpr size_t kDomeReply = 4096;
// The probe reply stops taking entries here, 80 bytes short of the buffer, so that one more entry
// and the closing brackets fit. An entry needs at most 56 characters, so a full table of 48 takes
// under 2,800 and is not cut.
constexpr size_t kDomeTextMax = 4016;
// Sizes for send_fragment count the whole reply, so the engine's fragment gets slightly less than
// this.
constexpr size_t kUiGroupsReply = 524288;
constexpr size_t kBackdropRingReply = 65536;

// The test for -2 has to come before the test for negative values, or adaptive would be reported
// as whole-row.
const char* margin_mode(int32_t m) {
    return m == -2 ? "adaptive" : m < 0 ? "whole-row" : m == 0 ? "off" : "widen-cols";
}

// The text opens with a comma, so a field must already stand before it in the object.
void append_tag_stats(char* out, size_t size, size_t* at, const char* key, const WsTagStats& t) {
    json_appendf(out, size, at,
                 ",\"%s\":{\"tag_calls\":%llu,\"tag_rejected\":%llu,\"hit\":%llu,\"stale\":%llu,\"guard_mismatch\":%llu,"
                 "\"last_tag_frame\":%u,\"last_hit_frame\":%u}",
                 key, static_cast<unsigned long long>(t.tag_calls), static_cast<unsigned long long>(t.tag_rejected),
                 static_cast<unsigned long long>(t.hit), static_cast<unsigned long long>(t.stale),
                 static_cast<unsigned long long>(t.guard_mismatch), t.last_tag_frame, t.last_hit_frame);
}

// The role records carry the same five counters and no frames.
WsTagStats role_as_tags(const WsRoleStats& r) {
    // The zeroed start leaves both frame fields at 0, so a last_tag_frame of 0 in a role group
    // says nothing about when it was tagged.
    WsTagStats t{};
    t.tag_calls = r.v[0];
    t.tag_rejected = r.v[1];
    t.hit = r.v[2];
    t.stale = r.v[3];
    t.guard_mismatch = r.v[4];
    return t;
}

// "{"id":N,"ok":true," then the engine's fragment and "}".
void send_fragment(int id, size_t size, int (*fragment)(char*, int)) {
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) return debug_server_send_error(id, "alloc failed");
    const int head = std::snprintf(out, size, "{\"id\":%d,\"ok\":true,", id);
    // The four bytes held back are for the closing brace and terminator. With id 7 the head is 18
    // characters, so a 65536-byte reply offers the fragment 65514.
    const int n = fragment(out + head, static_cast<int>(size) - head - 4);
    // The brace overwrites the fragment's terminator, so the callback must return the number of
    // characters it really wrote, not the length it would have liked.
    std::snprintf(out + head + (n > 0 ? n : 0), 4, "}");
    debug_server_send_line(out);
    std::free(out);
}

}  // namespace

// Both switches are applied before the debug record is fetched, so the reply describes the state
// after the request. A negative or absent value leaves its switch alone.
extern "C" void handle_ws_nw(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    const int correction = json_get_int(line, "projection_correction", -1);
    if (on >= 0) psx_ws_set_native_wide(on);
    if (correction >= 0) psx_mod_set_native_wide_projection_correction(correction);
    WsDebugRecord d{};
    gpu_ws_get_debug(&d);
    uint64_t vertices = 0;
    const int corrected = gpu_ws_native_wide_projection_correction(&vertices);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d,\"projection_correction\":%d,"
        "\"projection_vertices\":%llu,\"nclip_rescues\":%llu,\"oversize_triangles\":%llu}",
        id, psx_ws_get_native_wide(), d.mode, d.nw_extra, corrected, static_cast<unsigned long long>(vertices),
        static_cast<unsigned long long>(gpu_ws_native_wide_nclip_rescues()),
        static_cast<unsigned long long>(gl_renderer_wide_triangle_recovery_count()));
}

extern "C" void handle_ws_aspect(int id, const char* line) {
    const int num = json_get_int(line, "num", -1);
    const int den = json_get_int(line, "den", -1);
    // Absent arguments arrive as -1 and fail the same test as zero or negative ones, so a
    // half-given ratio never reaches the GTE.
    if (num <= 0 || den <= 0) return debug_server_send_error(id, "need num>0 den>0 (4 3 = squash off)");
    gte_set_display_aspect(num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

extern "C" void handle_ws_dome(int id, const char* line) {
    // These defaults are real settings, so this command has no query form: sent without arguments
    // it turns the expansion on at 16:9.
    const int on = json_get_int(line, "on", 1);
    const int num = json_get_int(line, "num", 16);
    const int den = json_get_int(line, "den", 9);
    gte_ws_set_dome_expand(on, num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on ? 1 : 0, num, den);
}

extern "C" void handle_ws_far_threshold(int id, const char* line) {
    const int t = json_get_int(line, "t", kKeep);
    // The threshold is set first and read back for the reply, while the depth statistics come out
    // through the four pointers.
    if (t != kKeep) gte_ws_set_far_threshold(t);
    int lo = 0, hi = 0, n = 0, far = 0;
    gte_ws_get_sz_stats(&lo, &hi, &n, &far);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%u,\"sz_far\":%u}", id,
        gte_ws_get_far_threshold(), lo, hi, static_cast<unsigned>(n), static_cast<unsigned>(far));
}

extern "C" void handle_ws_dome_probe(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    const int thr = json_get_int(line, "thr", -1);
    // The threshold travels only with the switch: thr without on is ignored, and on without thr
    // passes -1. The table is dumped either way, so polling does not disturb the probe.
    if (on >= 0) gte_dome_probe(on, thr);
    uint32_t sites[kDomeSlots] = {};
    uint32_t counts[kDomeSlots] = {};
    int32_t sizes[kDomeSlots] = {};
    int n = gte_dome_probe_dump(sites, counts, sizes, kDomeSlots);
    // The count bounds the loops over the fixed arrays below, so it is held to their size whatever
    // the dump returns.
    n = std::clamp(n, 0, kDomeSlots);
    int order[kDomeSlots];
    for (int i = 0; i < n; ++i) order[i] = i;
    // Sorting indices keeps the three parallel arrays in step. Busiest sites come first and equal
    // counts keep their table order: counts 5, 9, 5 give the order 1, 0, 2.
    std::stable_sort(order, order + n, [&counts](int a, int b) { return counts[a] > counts[b]; });
    char out[kDomeReply];
    size_t at = 0;
    json_appendf(out, sizeof out, &at, "{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
    for (int i = 0; i < n && at < kDomeTextMax; ++i)
        json_appendf(out, sizeof out, &at, "%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}", i ? "," : "",
                     sites[order[i]], counts[order[i]], sizes[order[i]]);
    json_appendf(out, sizeof out, &at, "]}");
    debug_server_send_line(out);
}

extern "C" void handle_ws_backdrop_stretch(int id, const char* line) {
    uint32_t src_lo = 0, src_hi = 0;
    // The source range is reported for comparison with the active bd_lo and bd_hi; no argument
    // here changes it.
    gpu_ws_backdrop_source_range(&src_lo, &src_hi);
    const int on = json_get_int(line, "on", -1);
    const int pct = json_get_int(line, "pct", -1);
    const int thresh = json_get_int(line, "thresh", -1);
    const int mode = json_get_int(line, "mode", -1);
    if (on >= 0) g_ws_bd_stretch_on = on;
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    if (thresh >= 0) g_ws_bd_phase_thresh = thresh;
    if (mode >= 0) g_ws_bd_phase_mode = mode;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{\"applied\":%d,\"prims\":%d,"
        "\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\",\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\","
        "\"src_hi\":\"%08x\"}}",
        id, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode, g_bdg_applied,
        g_bdg_prims, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off, static_cast<unsigned>(g_ws_backdrop_lo),
        static_cast<unsigned>(g_ws_backdrop_hi), src_lo, src_hi);
}

extern "C" void handle_ws_dbg_stretch(int id, const char* line) {
    const int mode = json_get_int(line, "mode", -1);
    const int pct = json_get_int(line, "pct", -1);
    // Choosing a debug mode, 0 included, also forces the stretch on and the phase mode to 1. The
    // earlier values are not kept, so leaving the debug selection means setting them again through
    // handle_ws_backdrop_stretch.
    if (mode >= 0) {
        g_dbg_mode = static_cast<uint32_t>(mode);
        g_ws_bd_stretch_on = 1;
        g_ws_bd_phase_mode = 1;
    }
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    uint32_t v = 0;
    // Dropping the top three bits makes the mirrors of an address equal: 0x80012340 and 0xA0012340
    // both become 0x00012340. An absent key leaves the old bound in place.
    if (json_get_hex_n(line, "lo", 39, &v)) g_dbg_lo = v & 0x1FFFFFFFu;
    if (json_get_hex_n(line, "hi", 39, &v)) g_dbg_hi = v & 0x1FFFFFFFu;
    if (json_get_hex_n(line, "clut", 39, &v)) g_dbg_clut = v & 0xFFFFu;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\",\"clut\":\"%04x\","
        "\"matched\":%d,\"matched_tagged\":%d,\"applied\":%d}",
        id, static_cast<int>(g_dbg_mode), g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_dbg_lo, g_dbg_hi, g_dbg_clut,
        static_cast<int>(g_dbg_match_n), static_cast<int>(g_dbg_match_tagged), g_bdg_applied);
}

extern "C" void handle_ws_backdrop_margin(int id, const char* line) {
    // Both -1 and -2 are valid margins here, whole-row and adaptive, which is why the absent value
    // is kKeep.
    const int m = json_get_int(line, "m", kKeep);
    if (m != kKeep) gpu_ws_set_backdrop_margin(m);
    const int32_t margin = gpu_ws_backdrop_margin();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, margin, margin_mode(margin));
}

extern "C" void handle_ws_margin(int id, const char* line) {
    // The default -2 lies just below the lowest legal value, so one comparison catches both an
    // absent argument and a number under -1. There is no query form, because -1 already means
    // clear.
    const int value = json_get_int(line, "value", -2);
    if (value < -1) return debug_server_send_error(id, "missing value (>=0 to force, -1 to clear)");
    gpu_ws_set_margin_override(value);
    WsDebugRecord d{};
    gpu_ws_get_debug(&d);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}", id, value,
        d.x_margin, d.activation_margin, d.active);
}

extern "C" void handle_ws_hud_mode(int id, const char* line) {
    const int value = json_get_int(line, "tag_rects", -1);
    if (value < 0) return debug_server_send_error(id, "missing tag_rects (0|1)");
    // The setter gets the number as sent while the reply folds it to 0 or 1, so a request with 5
    // is answered with 1.
    gpu_ws_set_nw_hud_tag_rects(value);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, value ? 1 : 0);
}

extern "C" void handle_ws_tag_stats(int id, const char*) {
    WsTagStats hud{}, background{};
    WsRoleStats hud_roles{}, world_roles{};
    gpu_ws_get_tag_stats(&hud, &background);
    gpu_ws_get_role_stats(&hud_roles, &world_roles);
    char out[1024];
    size_t at = 0;
    // The current frame leads the reply so that a client can tell how old each last_tag_frame and
    // last_hit_frame is.
    json_appendf(out, sizeof out, &at, "{\"id\":%d,\"ok\":true,\"frame\":%llu", id,
                 static_cast<unsigned long long>(s_frame_count));
    append_tag_stats(out, sizeof out, &at, "hud", hud);
    append_tag_stats(out, sizeof out, &at, "background", background);
    append_tag_stats(out, sizeof out, &at, "hud_roles", role_as_tags(hud_roles));
    append_tag_stats(out, sizeof out, &at, "world_roles", role_as_tags(world_roles));
    json_appendf(out, sizeof out, &at, "}");
    debug_server_send_line(out);
}

extern "C" void handle_ws_aspect_cone_site(int id, const char* line) {
    uint32_t address = 0;
    if (!json_get_hex_n(line, "address", 31, &address)) return debug_server_send_error(id, "missing address");
    // The stored address, then eight 64-bit counters right behind it.
    uint32_t record[1 + 8 * 2] = {};
    // A zero return means the address has no configured site; the record is then not used.
    if (!gpu_ws_get_aspect_cone_site_debug(address, record))
        return debug_server_send_error(id, "aspect-cone site not configured");
    unsigned long long c[8];
    for (int i = 0; i < 8; ++i) {
        uint64_t v = 0;
        // The counters start one 32-bit word into the record, where a 64-bit read could be
        // misaligned, so the bytes are copied instead. Counter 3, for example, is made of words 7
        // and 8.
        std::memcpy(&v, &record[1 + 2 * i], sizeof v);
        c[i] = v;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,"
        "\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,"
        "\"queue_reject\":%llu}",
        id, record[0], c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
}

extern "C" void handle_ws_ui_groups(int id, const char*) {
    send_fragment(id, kUiGroupsReply, psx_ws_ui_groups_json);
}

extern "C" void handle_ws_backdrop_ring(int id, const char*) {
    send_fragment(id, kBackdropRingReply, psx_ws_backdrop_ring_json);
}

extern "C" void handle_ws_census(int id, const char* line) {
    char action[16] = "";
    json_get_str(line, "action", action, sizeof action);
    if (std::strcmp(action, "on") == 0 || std::strcmp(action, "off") == 0) {
        // The second letter is enough to tell the two accepted words apart. Any other action falls
        // through to the dump and needs start and end.
        const int on = action[1] == 'n' ? 1 : 0;
        gpu_ws_census_set(on);
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on,
                                     static_cast<unsigned long long>(gpu_ws_census_seq()));
    }
    const int start = json_get_int(line, "start", -1);
    const int end = json_get_int(line, "end", -1);
    if (start < 0 || end < 0) return debug_server_send_error(id, "missing start/end (or action on|off)");
    char path[256];
    if (!json_get_str(line, "out", path, sizeof path)) std::snprintf(path, sizeof path, "psx_census.csv");
    const char* why = nullptr;
    const int fd = debug_out_open(path, &why);
    // The reason is compared by pointer, not by text, so debug_out_open has to hand back this very
    // constant for a refusal to be told apart from a failed open.
    if (fd < 0)
        return debug_server_send_error(id, why == kDebugPathRefused ? kDebugPathRefused : "census dump: cannot open file");
    std::FILE* file = ::fdopen(fd, "w");
    // Once fdopen succeeds the stream owns the descriptor and fclose releases both. If it fails,
    // the descriptor is still ours and must be closed by hand.
    if (!file) {
        ::close(fd);
        return debug_server_send_error(id, "census dump: cannot open file");
    }
    const int64_t rows = gpu_ws_census_write(static_cast<uint32_t>(start), static_cast<uint32_t>(end), file);
    std::fclose(file);
    char escaped[512];
    // The path is echoed inside a JSON string and may hold quotes or backslashes. The buffer has
    // room for 255 characters that each double to two.
    json_escape_string(escaped, sizeof escaped, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":\"%s\",\"seq\":%llu}", id,
                          static_cast<int>(rows), escaped, static_cast<unsigned long long>(gpu_ws_census_seq()));
}

extern "C" void handle_qurn_freshfix(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    const int validate = json_get_int(line, "validate", 0);
    // The switch is applied before the check runs, so one request can change the mode and validate
    // under it.
    if (on >= 0) gpu_ws_qurn_set_freshfix(on);
    // A reply with total 0 and bad -1 is what a client sees when no validation was asked for.
    int32_t total = 0, bad = -1;
    if (validate > 0) total = gpu_ws_qurn_validate(&bad);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%ld,\"validate_total\":%d,\"validate_bad\":%d}",
        id, gpu_ws_qurn_freshfix_get(), static_cast<long>(gpu_ws_qurn_refill_cols()), total, bad);
}
