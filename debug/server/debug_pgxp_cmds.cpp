/*
 * Answers debug-client commands that read and change the PGXP engine and the related geometry,
 * texture and NCLIP corrections. A handler reads its keys from the command line, calls the
 * engine's getters and setters, then builds the reply by appending to one buffer at a running
 * offset and sends it as a single line. The store and triangle rings are searched newest first
 * through pointers into the live ring and printed oldest first, so those records must not change
 * before the reply is built. Some replies use static buffers, so the handlers must not run
 * concurrently.
 */
#include "debug/server/debug_pgxp_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "runtime/gpu/gpu_polygons.h"
#include "runtime/gpu/gpu_precise.h"
#include "runtime/machine/gte/gte_correction.h"
#include "runtime/machine/gte/gte_neighbours.h"
#include "runtime/machine/gte/pgxp.h"
#include "runtime/render_gl/gl_renderer.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The gap between this size and kShadowTextMax is room for the last slot. A slot starting at
// offset 28671 takes up to 121 characters with a one-digit live value, and the closing brackets
// take two more, ending at 28794 of 28800 bytes.
constexpr size_t kShadowReply = 28800;
constexpr size_t kShadowTextMax = 28671;
constexpr int kNclipRecords = 256;

// Varargs get no conversion to the format's type, and uint64_t may be unsigned long, so counters
// go through this cast to match %llu.
unsigned long long u(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

// The tolerance as a decimal real after the quoted key, skipping spaces,
// quotes and colons; false (unchanged) for anything else.
bool read_tolerance(const char* line, float* value) {
    const char* at = std::strstr(line, "\"tolerance\"");
    if (!at) return false;
    const char* p = at + std::strlen("\"tolerance\"");
    while (*p == ' ' || *p == '"' || *p == ':') ++p;
    // A value must start with a digit, a minus or a point, so words and a leading plus are
    // refused. For "tolerance": "2.5" the skipped characters are the colon, the space and the
    // quote. The cast matters because isdigit is undefined for negative char values.
    if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '.')) return false;
    *value = std::strtof(p, nullptr);
    return true;
}

// The word-miss reasons by what the shadow lacked.
const char* miss_reason_name(uint16_t reason) {
    switch (reason) {
        case 1:  // no shadow
        case 2:  // a shadow of an older generation
            return "untracked";
        case 3:
            return "mismatch";
        case 4:
            return "partial";
        case 5:
            return "no_z";
        // An unknown code still yields a string, so the caller's %s gets a valid pointer.
        default:
            return "?";
    }
}

// Appends bare fields with no braces and no comma at either end, so the caller must open the
// object before it and start its own next fragment with a comma.
void settings_json(char* out, size_t size, size_t* at) {
    json_appendf(out, size, at,
                 "\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,"
                 "\"preserve_projection\":%d,\"culling\":%d",
                 pgxp_enabled(), pgxp_cpu_mode(), static_cast<double>(pgxp_tolerance()), pgxp_position_fallback(),
                 pgxp_preserve_projection(), pgxp_culling());
}

static_assert(sizeof(GpuPreciseTriangleDetail) <= sizeof(PgxpTriRecord::detail),
              "the triangle ring keeps the GPU's whole description");

// Copies the raw bytes into a typed object instead of casting the pointer, which could break
// alignment and aliasing rules. The assertion above ensures that the whole struct fits in the
// record.
GpuPreciseTriangleDetail tri_detail(const PgxpTriRecord& r) {
    GpuPreciseTriangleDetail d{};
    std::memcpy(&d, r.detail, sizeof d < sizeof r.detail ? sizeof d : sizeof r.detail);
    return d;
}

// Drops the fraction and clamps to 0..65535, so 1234.9 gives 1234, -3 gives 0 and 70000 gives
// 65535. The limits are tested before the cast because converting an out-of-range float to an
// integer is undefined.
uint32_t depth_of(float w) {
    return w <= 0.0f ? 0u : w >= 65535.0f ? 65535u : static_cast<uint32_t>(w);
}

}  // namespace

extern "C" {

// Applies the settings that are present, then reports the state after the change. An absent key
// reads as -1 and leaves its setting alone, so a command with no settings is a plain query.
void handle_pgxp(int id, const char* line) {
    const int geometry = json_get_int(line, "geometry", -1);
    const int texture = json_get_int(line, "texture", -1);
    if (geometry >= 0) {
        gte_geometry_correction_set(geometry != 0);
        // With geometry but no texture key, the texture setter still runs, with the state read
        // after the geometry change. For example, geometry 1 alone passes the current texture
        // state back in.
        gpu_texture_correction_set(texture >= 0 ? texture != 0 : gpu_texture_correction_enabled());
    } else if (texture >= 0) {
        gpu_texture_correction_set(texture != 0);
    }
    const int cpu = json_get_int(line, "cpu_mode", -1);
    const int fallback = json_get_int(line, "position_fallback", -1);
    const int preserve = json_get_int(line, "preserve_projection", -1);
    const int culling = json_get_int(line, "culling", -1);
    // For these switches 0 is off and a positive number is on, so 2 acts like 1.
    if (cpu >= 0) pgxp_set_cpu_mode(cpu != 0);
    if (fallback >= 0) pgxp_set_position_fallback(fallback != 0);
    if (preserve >= 0) pgxp_set_preserve_projection(preserve != 0);
    if (culling >= 0) pgxp_set_culling(culling != 0);
    float tolerance = 0.0f;
    // The zero above is only a placeholder; it reaches the engine only if the client sent a
    // tolerance that parses to zero.
    if (read_tolerance(line, &tolerance)) pgxp_set_tolerance(tolerance);
    uint64_t tested = 0, clears = 0, seams = 0, reasons[5] = {};
    gl_renderer_pgxp_render_stats(&tested, &clears, &seams);
    // The five slots are printed in order as config, area, fill, threshold and present, so the
    // array and the reply must keep the same order.
    gl_renderer_pgxp_depth_clear_reasons(reasons);
    char out[1024];
    size_t at = 0;
    json_appendf(out, sizeof out, &at, "{\"id\":%d,\"ok\":true,", id);
    settings_json(out, sizeof out, &at);
    json_appendf(out, sizeof out, &at,
                 ",\"suppress\":%u,\"active\":%d,\"depth_buffer\":%d,\"depth_tris\":%llu,\"depth_clears\":%llu,"
                 "\"seam_tris\":%llu,\"depth_clear_reasons\":{\"config\":%llu,\"area\":%llu,\"fill\":%llu,"
                 "\"threshold\":%llu,\"present\":%llu}}",
                 pgxp_test_suppress_depth(), pgxp_test_active(), gl_renderer_get_pgxp_depth(), u(tested), u(clears),
                 u(seams), u(reasons[0]), u(reasons[1]), u(reasons[2]), u(reasons[3]), u(reasons[4]));
    debug_server_send_line(out);
}

// Combines three separate sets of counters. The outer lookups, hits and misses come from geometry
// correction and are cut to 32 bits, while the pgxp block prints its own in 64 bits. The word
// lookups there are a sum: 900 loads, 80 misses and 20 mismatches give 1000. Fields with no
// counter behind them are sent as a constant 0, which says nothing about the engine.
void handle_geom_correction(int id, const char*) {
    uint64_t lookups = 0, hits = 0, unrecorded = 0, ambiguous = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    uint64_t calls = 0, applied = 0, disabled = 0, no_key = 0, no_depth = 0;
    gpu_texture_correction_stats(&calls, &applied, &disabled, &no_key, &no_depth);
    PgxpStats s{};
    pgxp_get_stats(&s);
    char out[4096];
    size_t at = 0;
    json_appendf(out, sizeof out, &at,
                 "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%d,"
                 "\"geometry_vertex_hits\":%u,\"perspective_triangles\":%u,\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,"
                 "\"no_correction\":%llu,\"no_source\":%llu,\"no_depth\":%llu},\"lookups\":%u,\"miss_unrecorded\":%u,"
                 "\"miss_ambiguous\":%u,\"pgxp\":{",
                 id, gte_geometry_correction_enabled(), gpu_texture_correction_enabled(), static_cast<unsigned>(hits),
                 static_cast<unsigned>(gpu_texture_correction_hits()), u(calls), u(applied), u(disabled), u(no_key),
                 u(no_depth), static_cast<unsigned>(lookups), static_cast<unsigned>(unrecorded),
                 static_cast<unsigned>(ambiguous));
    settings_json(out, sizeof out, &at);
    // The engine's counters under the report's names; it keeps no separate
    // native, value-mismatch or w-valid counts, and counts untracked,
    // partial and depth-less word misses together.
    json_appendf(out, sizeof out, &at,
                 ",\"lookups\":%llu,\"dataflow_hit\":%llu,\"fallback_hit\":%llu,\"native\":%llu,\"value_mismatch\":%llu,"
                 "\"trunc_reject\":%llu,\"tolerance_reject\":%llu,\"depth_only\":%llu,\"w_valid\":%llu,\"produced\":%llu,"
                 "\"swc2_stores\":%llu,\"ppp_produced\":%llu,\"ppp_window_fallback\":%llu,\"tri_precise\":%llu,"
                 "\"tri_mixed\":%llu,\"tri_native\":%llu,\"rect_bypass\":%llu,\"rect_partial\":%llu,"
                 "\"nclip_precise\":%llu,\"nclip_disagree\":%llu,\"nclip_corrected\":%llu,\"word\":{\"lookups\":%llu,"
                 "\"hit\":%llu,\"untracked\":%llu,\"mismatch\":%llu,\"partial\":%llu,\"no_z\":%llu}}}",
                 u(s.vertex_lookups), u(s.hits_memory), u(s.hits_cache), 0ull, 0ull, u(s.reject_window),
                 u(s.reject_tolerance), u(s.hits_depth), 0ull, u(s.screen_pushes), u(s.gte_stores),
                 u(s.projection_accepts), u(s.projection_rejects), u(s.tri_precise3), u(s.tri_precise_partial),
                 u(s.tri_precise0), u(s.rect_bypass_triangles), u(s.rect_bypass_native), u(s.nclip_precise),
                 u(s.nclip_differences), u(s.nclip_culls),
                 u(s.precise_word_loads + s.word_misses + s.word_mismatches), u(s.precise_word_loads),
                 u(s.word_misses), u(s.word_mismatches), 0ull, 0ull);
    debug_server_send_line(out);
}

// Prints consecutive shadow slots starting from one key. Memory is keyed by a hex address, the gpr
// and gte spaces by a decimal index.
void handle_pgxp_shadow(int id, const char* line) {
    char space[16] = "";
    json_get_str(line, "space", space, sizeof space);
    // A missing or unknown space falls back to 0, which is memory.
    const int kind = std::strcmp(space, "gpr") == 0 ? 1 : std::strcmp(space, "gte") == 0 ? 2 : 0;
    uint32_t key = 0;
    if (kind == 0)
        json_get_hex_n(line, "addr", 31, &key);
    else
        key = static_cast<uint32_t>(json_get_int(line, "index", 0));
    int count = json_get_int(line, "count", 1);
    count = count < 1 ? 1 : count > 256 ? 256 : count;
    // Static to keep nearly 29 KB off the stack; each call starts again at offset 0.
    static char out[kShadowReply];
    size_t at = 0;
    json_appendf(out, sizeof out, &at, "{\"id\":%d,\"ok\":true,\"slots\":[", id);
    // Memory keys step by a word and register keys by one: addr 0x80010000 with count 3 reads
    // 0x80010000, 0x80010004 and 0x80010008. The offset test can end the list early, because 256
    // slots at full width would need about 31,000 bytes, so a client should count the slots it
    // receives.
    for (int i = 0; i < count && at <= kShadowTextMax; ++i, key += kind == 0 ? 4 : 1) {
        int live = 0;
        uint32_t value = 0, flags = 0, z = 0;
        int32_t x = 0, y = 0;
        // The first key the engine refuses ends the list, and the reply is still ok with the slots
        // gathered so far, possibly none.
        if (!pgxp_debug_shadow(kind, key, &live, &value, &flags, &x, &y, &z)) break;
        json_appendf(out, sizeof out, &at,
                     "%s{\"key\":\"0x%08X\",\"live\":%d,\"value\":\"0x%08X\",\"flags\":%u,\"x16\":%d,\"y16\":%d,\"z\":%u}",
                     i ? "," : "", key, live, value, flags, x, y, z);
    }
    json_appendf(out, sizeof out, &at, "]}");
    debug_server_send_line(out);
}

// Works in two passes: the first picks up to count matching records from the newest back, so the
// limit drops the oldest matches, and the second prints them in time order.
void handle_pgxp_store_ring(int id, const char* line) {
    const PgxpStoreRecord* ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_store_ring(&ring, &capacity);
    // The capacity test also protects the modulo below from a zero divisor.
    if (!ring || !capacity) return debug_server_send_error(id, "pgxp store ring not allocated (engine never armed)");
    // The address range is half-open: addr_lo is included and addr_hi is not. To select the single
    // word at 0x80010000, send 0x80010000 and 0x80010004.
    uint32_t lo = 0, hi = 0xFFFFFFFFu, pc = 0;
    json_get_hex_n(line, "addr_lo", 31, &lo);
    json_get_hex_n(line, "addr_hi", 31, &hi);
    // A flag records whether pc was given, since 0 is itself a possible value to search for; frame
    // can use -1 for that.
    const bool by_pc = json_get_hex_n(line, "pc", 31, &pc);
    const int frame = json_get_int(line, "frame", -1);
    int count = json_get_int(line, "count", 1024);
    count = count < 1 ? 1 : count > 65536 ? 65536 : count;
    auto* picked = static_cast<const PgxpStoreRecord**>(std::malloc(sizeof(void*) * static_cast<size_t>(count)));
    if (!picked) return debug_server_send_error(id, "oom");
    int n = 0;
    const uint64_t held = total < capacity ? total : capacity;
    for (uint64_t i = 0; i < held && n < count; ++i) {
        // The total keeps growing past the capacity, and the remainder gives the slot. With total
        // 10 and capacity 8, i = 0 reads slot 1, the newest, and i = 7 reads slot 2, the oldest
        // still held. Because held never exceeds total, the subtraction cannot wrap.
        const PgxpStoreRecord& r = ring[(total - 1 - i) % capacity];
        if (r.address < lo || r.address >= hi) continue;
        if (by_pc && static_cast<uint32_t>(r.pc) != pc) continue;
        if (frame >= 0 && r.frame != frame) continue;
        picked[n++] = &r;
    }
    // Budgets 200 bytes a record plus 256 for the outer text, so 1024 records get 205,056 bytes.
    // Adding fields to the record format means raising this figure too.
    const size_t size = static_cast<size_t>(n) * 200 + 256;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) {
        std::free(picked);
        return debug_server_send_error(id, "oom");
    }
    size_t at = 0;
    json_appendf(out, size, &at, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"stores\":[", id, u(total), n);
    // The picks run newest to oldest, so walking backwards prints the oldest first, and the record
    // at n - 1 is the one without a comma.
    for (int i = n - 1; i >= 0; --i) {
        const PgxpStoreRecord& r = *picked[i];
        json_appendf(out, size, &at,
                     "%s{\"seq\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"a\":\"0x%08X\",\"v\":\"0x%08X\",\"op\":\"0x%02X\","
                     "\"reg\":%u,\"src_live\":%u,\"src_flags\":%u,\"dst_flags\":%u,\"x16\":%d,\"y16\":%d}",
                     i == n - 1 ? "" : ",", u(r.sequence), static_cast<uint32_t>(r.frame), static_cast<uint32_t>(r.pc),
                     r.address, r.native, r.kind, r.source_reg, r.source_current, r.source_flags, r.dest_flags, r.dest_x,
                     r.dest_y);
    }
    json_appendf(out, size, &at, "]}");
    debug_server_send_line(out);
    std::free(out);
    std::free(picked);
}

// Uses the same pick-then-print scheme as the store ring, but a ring that does not exist yet gives
// an empty list instead of an error.
void handle_pgxp_tri_ring(int id, const char* line) {
    const PgxpTriRecord* ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_tri_ring(&ring, &capacity);
    const int frame = json_get_int(line, "frame", -1);
    const int pass = json_get_int(line, "pass", -1);
    // The box filter is switched on by the x0 key alone; edges left out then take the defaults
    // -2048 and 2047.
    const bool boxed = std::strstr(line, "\"x0\"") != nullptr;
    const int x0 = json_get_int(line, "x0", -2048), y0 = json_get_int(line, "y0", -2048);
    const int x1 = json_get_int(line, "x1", 2047), y1 = json_get_int(line, "y1", 2047);
    int count = json_get_int(line, "count", 4096);
    count = count < 1 ? 1 : count > 16384 ? 16384 : count;
    auto* picked = static_cast<const PgxpTriRecord**>(std::malloc(sizeof(void*) * static_cast<size_t>(count)));
    if (!picked) return debug_server_send_error(id, "oom");
    int n = 0;
    // Zero when there is no ring or no capacity, which keeps the loop from indexing a null pointer
    // or dividing by zero.
    const uint64_t held = ring && capacity ? (total < capacity ? total : capacity) : 0;
    for (uint64_t i = 0; i < held && n < count; ++i) {
        const PgxpTriRecord& r = ring[(total - 1 - i) % capacity];
        const GpuPreciseTriangleDetail d = tri_detail(r);
        if (frame >= 0 && d.frame != static_cast<uint32_t>(frame)) continue;
        // Only the low byte is compared, matching the byte printed as pass in the reply.
        if (pass >= 0 && static_cast<uint8_t>(r.checkpoint_open) != static_cast<uint8_t>(pass)) continue;
        bool inside = !boxed;
        // A triangle passes when at least one corner lies in the box, edges included. The test
        // looks at corners, not at overlap, so a triangle covering the box with its corners
        // outside is not listed.
        for (int v = 0; v < 3 && !inside; ++v) inside = d.x[v] >= x0 && d.x[v] <= x1 && d.y[v] >= y0 && d.y[v] <= y1;
        if (!inside) continue;
        picked[n++] = &r;
    }
    const size_t size = static_cast<size_t>(n) * 400 + 256;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) {
        std::free(picked);
        return debug_server_send_error(id, "oom");
    }
    size_t at = 0;
    json_appendf(out, size, &at, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"tris\":[", id, u(total), n);
    for (int i = n - 1; i >= 0; --i) {
        const PgxpTriRecord& r = *picked[i];
        // Decoded a second time because the first pass kept only pointers to the raw records.
        const GpuPreciseTriangleDetail d = tri_detail(r);
        json_appendf(out, size, &at, "%s{\"seq\":%llu,\"f\":%u,\"a\":\"0x%08X\",\"op\":\"0x%02X\",\"pass\":%u,\"v\":[",
                     i == n - 1 ? "" : ",", u(r.sequence), d.frame, d.key, d.op, r.checkpoint_open & 0xFFu);
        // The lookup result kind is not kept per vertex.
        for (int v = 0; v < 3; ++v)
            json_appendf(out, size, &at, "%s[%u,\"0x%08X\",%d,%d,%d,%d,%u,%u]", v ? "," : "", static_cast<unsigned>(v),
                         d.words[v], d.x[v], d.y[v], d.px[v], d.py[v], 0u, depth_of(d.w[v]));
        json_appendf(out, size, &at, "]}");
    }
    json_appendf(out, size, &at, "]}");
    debug_server_send_line(out);
    std::free(out);
    std::free(picked);
}

// There are no filters here, so the newest n records can be printed directly in time order without
// a list of picks.
void handle_pgxp_miss_ring(int id, const char* line) {
    const PgxpWordMissRecord* ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_word_miss_ring(&ring, &capacity);
    const int count = json_get_int(line, "count", 256);
    uint64_t n = count < 0 ? 0 : static_cast<uint64_t>(count);
    // Limiting n to total keeps total - n from wrapping below zero, and limiting it to capacity
    // keeps overwritten records out.
    if (n > total) n = total;
    if (n > capacity) n = capacity;
    if (!ring) n = 0;
    const size_t size = static_cast<size_t>(count < 0 ? 0 : count) * 160 + 256;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) return debug_server_send_error(id, "oom");
    size_t at = 0;
    json_appendf(out, size, &at, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, u(total));
    // Counts by running number and maps each to its slot: with total 1000, capacity 512 and count
    // 256 it covers 744 to 999, which are slots 232 to 487. With n at 0 the body never runs, so a
    // null ring or zero capacity is not touched.
    for (uint64_t i = total - n; i < total; ++i) {
        const PgxpWordMissRecord& r = ring[i % capacity];
        json_appendf(out, size, &at,
                     "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"packet\":\"0x%08X\",\"shadow\":\"0x%08X\",\"flags\":%u,"
                     "\"live\":%u,\"reason\":\"%s\"}",
                     i == total - n ? "" : ",", u(r.sequence), r.address, r.native_asked, r.native_recorded, r.flags,
                     r.pad, miss_reason_name(r.reason));
    }
    json_appendf(out, size, &at, "]}");
    debug_server_send_line(out);
    std::free(out);
}

void handle_nclip_stats(int id, const char* line) {
    uint64_t hits = 0, fallbacks = 0, disagreements = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    static GteNclipFuncRecord funcs[kNclipRecords];
    static GteNclipSiteRecord sites[kNclipRecords];
    int nf = gte_nclip_func_stats(funcs, kNclipRecords);
    int ns = gte_nclip_site_stats(sites, kNclipRecords);
    // The returned counts serve as loop bounds and in the buffer size, so both are forced into
    // 0..kNclipRecords first.
    nf = nf < 0 ? 0 : nf > kNclipRecords ? kNclipRecords : nf;
    ns = ns < 0 ? 0 : ns > kNclipRecords ? kNclipRecords : ns;
    // A row with four ten-digit numbers takes 59 characters, within the 72 allowed, and 256 covers
    // the outer text. Two full tables come to 37,120 bytes.
    const size_t size = static_cast<size_t>(nf + ns) * 72 + 256;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) return debug_server_send_error(id, "alloc failed");
    size_t at = 0;
    json_appendf(out, size, &at,
                 "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"exact\":%d,\"hits\":%llu,\"fallbacks\":%llu,"
                 "\"disagreements\":%llu,\"funcs\":[",
                 id, gpu_ws_precise_nclip_enabled(), gte_nclip_exact_enabled(), u(hits), u(fallbacks), u(disagreements));
    for (int i = 0; i < nf; ++i)
        json_appendf(out, size, &at, "%s[\"0x%08X\",%u,%u,%u,%u]", i ? "," : "", funcs[i].key, funcs[i].calls,
                     funcs[i].disagreements, funcs[i].clamped, funcs[i].last_frame);
    // Call sites count the calls made without precise values in the fourth
    // column.
    json_appendf(out, size, &at, "],\"sites\":[");
    for (int i = 0; i < ns; ++i)
        json_appendf(out, size, &at, "%s[\"0x%08X\",%u,%u,%u,%u]", i ? "," : "", sites[i].site, sites[i].calls,
                     sites[i].disagreements, sites[i].without_precise, sites[i].last_frame);
    json_appendf(out, size, &at, "]}");
    debug_server_send_line(out);
    std::free(out);
    // Reset and exact are applied after the reply is sent, so the client gets the counts from
    // before the reset and the exact setting from before the change. A failed allocation returns
    // earlier and leaves both untouched.
    if (json_get_int(line, "reset", 0) != 0) gte_nclip_stats_reset();
    const int exact = json_get_int(line, "exact", -1);
    if (exact >= 0) gte_nclip_exact_set_enabled(exact);
}

}  // extern "C"
