#include "debug/server/debug_overlay_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_out_path.h"
#include "debug/server/debug_server.h"
#include "host/savestate/savestate_panel.h"
#include "mods/runtime/mod_overrides.h"
#include "runtime/devices/checksum.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/execution/overlay/overlay_autocompile.h"
#include "runtime/execution/overlay/overlay_backend.h"
#include "runtime/execution/overlay/overlay_cache.h"
#include "runtime/execution/overlay/overlay_capture.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/execution/overlay/overlay_lazy.h"
#include "runtime/execution/overlay/overlay_loader.h"
#include "runtime/execution/overlay/overlay_shadow.h"
#include "runtime/execution/trace/data_shards.h"
#include "runtime/frame/frame_neighbours.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/state/rewind.h"

#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr size_t kCandidateRoom = 64 * 1024;
constexpr size_t kNativeRingRoom = 2u << 20;
constexpr size_t kShadowRoom = 256 * 1024;
constexpr size_t kShadowDetailRoom = 8 * 1024;
constexpr size_t kStatusRoom = 4096;
constexpr size_t kRegionsRoom = 64 * 1024;
constexpr int kNativeBlockMax = 64;
constexpr uint32_t kPage = 4096;
constexpr uint32_t kDumpStartPage = 152;  // RAM offset 0x98000

const char* tf(int v) {
    return v ? "true" : "false";
}

// Sends {"id":N,"ok":true,"<key>":<document>} with a document of `room`
// bytes a writer fills.
template <typename Writer>
void send_document(int id, const char* key, size_t room, Writer write) {
    std::unique_ptr<char[]> doc(new (std::nothrow) char[room]);
    if (!doc) return debug_server_send_error(id, "oom");
    doc[0] = 0;
    write(doc.get(), room);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, key, doc.get());
}

// `text` with every backslash doubled (and, with `quotes`, a backslash
// before every quotation mark), cut to fit `size`.
void escape_into(char* out, size_t size, const char* text, bool quotes) {
    size_t n = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        const bool esc = *p == '\\' || (quotes && *p == '"');
        if (n + (esc ? 2 : 1) >= size) break;
        if (esc) out[n++] = '\\';
        out[n++] = *p;
    }
    out[n] = 0;
}

// One region of dirty pages written as "<crc>.bin" in the folder.
void write_region(const char* dir, uint32_t offset, uint32_t size, uint32_t crc, char* name,
                  size_t name_size) {
    std::snprintf(name, name_size, "%08X.bin", crc);
    char path[1024];
    std::snprintf(path, sizeof path, "%s/%s", dir, name);
    const int fd = debug_out_open(path, nullptr);
    if (fd < 0) return;  // listed all the same
    const uint8_t* bytes = memory_get_ram_ptr() + offset;
    for (uint32_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n <= 0) break;
        done += static_cast<uint32_t>(n);
    }
    ::close(fd);
}

}  // namespace

extern "C" {

void handle_overlay_rescan(int id, const char*) {
    overlay_loader_rescan();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_autocompile_run(int id, const char*) {
    const CodeProviderOps* p = code_provider_active();
    const int started = p->autocompile_request ? p->autocompile_request() : 0;
    char name[64];
    json_escape_string(name, sizeof name, p->name ? p->name : "");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}", id, started, name);
}

void handle_autocompile_status(int id, const char*) {
    uint32_t enabled = 0, triggers = 0;
    uint64_t last_pressure = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &last_pressure);
    int32_t backoff = 0, futile = 0;
    overlay_autocapture_get_futility(&backoff, &futile);
    int32_t active = 0, write_state = 0, job = 0, job_attempts = 0, provider = 0, provider_attempts = 0;
    overlay_autocapture_get_gates(&active, &write_state, &job, &job_attempts, &provider, &provider_attempts);
    const uint64_t since = overlay_autocapture_ms_since_sample();
    char compile[4096] = "{}";
    if (autocompile_status_json(compile, sizeof compile) <= 0) std::snprintf(compile, sizeof compile, "{}");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,\"backoff_"
        "mult\":%u,"
        "\"last_pressure\":%llu,\"last_insns_pressure\":%llu,\"autocapture\":{\"wedged\":%d,\"gate\":\"%s\","
        "\"ms_since_sample\":%llu,\"capture_active\":%d,\"write_state\":%d,\"write_job_pending\":%d,"
        "\"write_job_attempts\":%u,\"provider_pending\":%d,\"provider_attempts\":%u},\"compile\":%s}",
        id, static_cast<int>(enabled), triggers, static_cast<uint32_t>(futile),
        static_cast<uint32_t>(backoff), static_cast<unsigned long long>(last_pressure),
        static_cast<unsigned long long>(overlay_autocapture_last_insns_delta()),
        enabled && since > 30000 ? 1 : 0, overlay_autocapture_gate_name(),
        static_cast<unsigned long long>(since), active, write_state, job, static_cast<uint32_t>(job_attempts),
        provider, static_cast<uint32_t>(provider_attempts), compile);
}

void handle_overlay_capture_dump(int id, const char*) {
    overlay_capture_write_json();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%d}", id,
                          static_cast<int>(overlay_capture_count()));
}

void handle_overlay_cps_probe(int id, const char* line) {
    uint32_t addr = 0;
    if (json_get_hex(line, "addr", &addr)) overlay_loader_cps_probe_set(addr);
    OverlayCpsProbe p{};
    overlay_loader_cps_probe_get(&p);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%llu,\"chosen_addr\":\"0x%08X\","
        "\"ci\":%d,\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}",
        id, p.probe_pc, static_cast<unsigned long long>(p.count), p.chosen_addr, p.ci, p.chosen_nranges,
        p.cands_in_range, p.crc_matched, p.outcome);
}

void handle_overlay_native_block(int id, const char* line) {
    if (json_get_int(line, "clear", 0) != 0) overlay_loader_native_block_clear();
    uint32_t addr = 0;
    if (json_get_hex(line, "addr", &addr)) overlay_loader_native_block_add(addr);
    uint32_t listed[kNativeBlockMax];
    const int count = overlay_loader_native_block_list(listed, kNativeBlockMax);
    char out[1200];
    size_t pos = 0;
    json_appendf(out, sizeof out, &pos, "{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":[", id,
                 count, static_cast<unsigned long long>(overlay_loader_native_block_hits()));
    for (int i = 0; i < count && i < kNativeBlockMax; ++i)
        json_appendf(out, sizeof out, &pos, "%s\"0x%08X\"", i ? "," : "", listed[i]);
    json_appendf(out, sizeof out, &pos, "]}");
    debug_server_send_line(out);
}

void handle_overlay_native_on(int id, const char*) {
    overlay_loader_set_native_exec(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":1}", id);
}

void handle_overlay_native_off(int id, const char*) {
    overlay_loader_set_native_exec(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":0}", id);
}

void handle_overlay_native_ring(int id, const char*) {
    std::unique_ptr<char[]> ring(new (std::nothrow) char[kNativeRingRoom]);
    if (!ring) return debug_server_send_error(id, "oom");
    ring[0] = 0;
    const size_t len = overlay_loader_dump_native_ring(ring.get(), kNativeRingRoom);
    const size_t size = std::strlen(ring.get()) + 128;
    (void)len;
    std::unique_ptr<char[]> out(new (std::nothrow) char[size]);
    if (!out) return debug_server_send_error(id, "oom");
    std::snprintf(out.get(), size, "{\"id\":%d,\"ok\":true,\"ring\":%s}", id, ring.get());
    debug_server_send_line(out.get());
}

void handle_overlay_native_event_granularity(int id, const char* line) {
    char mode[32];
    if (!json_get_str(line, "mode", mode, sizeof mode))
        return debug_server_send_error(id, "missing mode (conservative|normal)");
    g_event_step_conservative = std::strcmp(mode, "conservative") == 0 ? 1 : 0;
    psx_clock_note_switches();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}", id,
                          g_event_step_conservative ? "conservative" : "normal");
}

void handle_overlay_irq_suppress_on(int id, const char*) {
    overlay_loader_set_irq_suppress(1, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}", id);
}

void handle_overlay_irq_ratelimit(int id, const char* line) {
    int n = json_get_int(line, "n", 1);
    if (n < 1) n = 1;
    overlay_loader_set_irq_suppress(1, static_cast<uint32_t>(n));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}", id, n);
}

void handle_overlay_irq_suppress_off(int id, const char*) {
    int on = 0;
    uint32_t rate = 0;
    uint64_t suppressed = 0;
    overlay_loader_get_irq_suppress(&on, &rate, &suppressed);
    overlay_loader_set_irq_suppress(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}", id,
                          static_cast<unsigned long long>(suppressed));
}

void handle_overlay_diff_on(int id, const char*) {
    overlay_loader_set_diff_mode(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":1}", id);
}

void handle_overlay_diff_off(int id, const char*) {
    overlay_loader_set_diff_mode(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":0}", id);
}

void handle_overlay_shadow_dump(int id, const char*) {
    send_document(id, "shadow", kShadowRoom, [](char* b, size_t n) { overlay_loader_dump_shadow(b, n); });
}

void handle_overlay_shadow_detail(int id, const char*) {
    send_document(id, "detail", kShadowDetailRoom,
                  [](char* b, size_t n) { overlay_loader_dump_shadow_detail(b, n); });
}

void handle_overlay_fp_dump(int id, const char* line) {
    char path[512];
    if (!json_get_str(line, "path", path, sizeof path)) std::snprintf(path, sizeof path, "overlay_fp.json");
    char full[1024];
    if (!debug_out_full_path(path, full, sizeof full)) return debug_server_send_error(id, kDebugPathRefused);
    const int entries = overlay_loader_write_fp_file(full);
    char shown[1024];
    json_escape_string(shown, sizeof shown, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id, shown, entries);
}

void handle_overlay_candidates(int id, const char* line) {
    uint32_t pc = 0;
    const bool at = json_get_hex(line, "pc", &pc) != 0;
    const bool lazy = json_get_int(line, "lazy", 0) != 0;
    send_document(id, "candidates", kCandidateRoom, [&](char* b, size_t n) {
        if (!at)
            overlay_loader_dump_candidates(b, n);
        else if (lazy)
            overlay_loader_dump_lazy_at(b, n, pc);
        else
            overlay_loader_dump_candidates_at(b, n, pc);
    });
}

void handle_overlay_loader_status(int id, const char*) {
    int active = 0, regions_checked = 0, file_found = 0;
    int32_t registered = 0, region_total = 0;
    char cache[512] = "", game[64] = "";
    uint32_t checked[8] = {}, last_crc = 0;
    overlay_loader_get_status(&active, &registered, &region_total, cache, sizeof cache, game, sizeof game,
                              checked, 8, &regions_checked, &last_crc, &file_found);
    char cache_text[768], msg_text[512], game_text[128];
    escape_into(cache_text, sizeof cache_text, cache, false);
    escape_into(msg_text, sizeof msg_text, overlay_loader_last_msg(), true);
    escape_into(game_text, sizeof game_text, game, true);
    char out[kStatusRoom];
    size_t pos = 0;
    json_appendf(out, sizeof out, &pos,
                 "{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":"
                 "\"0x%08X\","
                 "\"file_found\":%d,\"cache_dir\":\"%s\",\"game_id\":\"%s\",\"last_msg\":\"%s\"",
                 id, active, registered, regions_checked, last_crc, file_found, cache_text, game_text,
                 msg_text);
    if (regions_checked > 0) {
        json_appendf(out, sizeof out, &pos, ",\"checked\":[");
        for (int i = 0; i < regions_checked && i < 8; ++i)
            json_appendf(out, sizeof out, &pos, "%s\"0x%08X\"", i ? "," : "", checked[i]);
        json_appendf(out, sizeof out, &pos, "]");
    }
    uint64_t dlls = 0, invalidations = 0, no_manifest = 0, native = 0, misses = 0, stale = 0, dlls_again = 0,
             revalidations = 0;
    uint32_t smc_pc = 0, smc_addr = 0, smc_size = 0;
    overlay_loader_get_counters(&dlls, &invalidations, &no_manifest, &native, &misses, &stale, &smc_pc,
                                &smc_addr, &smc_size, &dlls_again, &revalidations);
    json_appendf(
        out, sizeof out, &pos,
        ",\"regions\":%d,\"loads\":%u,\"invalidations\":%u,\"revalidations\":%u,\"unregistered_funcs\":%u,"
        "\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,"
        "\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
        static_cast<int>(dlls), static_cast<uint32_t>(dlls_again), static_cast<uint32_t>(invalidations),
        static_cast<uint32_t>(revalidations), static_cast<uint32_t>(no_manifest),
        static_cast<unsigned long long>(native), static_cast<unsigned long long>(misses),
        static_cast<unsigned long long>(stale), smc_pc, smc_addr, smc_size);
    int32_t valid = 0, candidates = 0, loaded = 0;
    uint64_t selfmod = 0, rehashes = 0, rehash_misses = 0;
    uint32_t manifest_crc = 0, manifest_crc_again = 0;
    overlay_loader_get_reload_debug(&valid, &selfmod, &candidates, &loaded, &manifest_crc, &rehashes,
                                    &rehash_misses, &manifest_crc_again);
    json_appendf(
        out, sizeof out, &pos,
        ",\"r0_valid\":%d,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":\"0x%08X\",\"r0_fn_hi\":\"0x%08X\","
        "\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%u,\"reval_crc_miss\":%u,\"last_reval_crc\":\"0x%"
        "08X\","
        "\"gen_fastpath\":%llu,\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
        "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%llu,"
        "\"segment_alias_interp\":%llu,\"segment_native\":%llu",
        valid, static_cast<uint32_t>(selfmod), static_cast<uint32_t>(candidates),
        static_cast<uint32_t>(loaded), manifest_crc, static_cast<uint32_t>(rehashes),
        static_cast<uint32_t>(rehash_misses), manifest_crc_again,
        static_cast<unsigned long long>(overlay_loader_gen_fastpath()),
        static_cast<int>(overlay_loader_range_link_count()), overlay_loader_range_index_overflow(),
        overlay_loader_lazy_manifest_count(), overlay_loader_lazy_manifest_overflow(),
        static_cast<unsigned long long>(overlay_loader_candidate_overflow()),
        static_cast<unsigned long long>(overlay_loader_pair_aliases()),
        static_cast<unsigned long long>(overlay_loader_segment_alias_interp()),
        static_cast<unsigned long long>(overlay_loader_segment_native()));
    uint64_t irq[6] = {};
    psx_interrupt_delivery_diag(&irq[0], &irq[1], &irq[2], &irq[3], &irq[4], &irq[5]);
    json_appendf(
        out, sizeof out, &pos,
        ",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,"
        "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu",
        static_cast<unsigned long long>(irq[0]), static_cast<unsigned long long>(irq[1]),
        static_cast<unsigned long long>(irq[2]), static_cast<unsigned long long>(irq[3]),
        static_cast<unsigned long long>(irq[4]), static_cast<unsigned long long>(irq[5]));
    uint64_t ci[6] = {};
    overlay_loader_get_ci_skip_diag(&ci[0], &ci[1], &ci[2], &ci[3], &ci[4], &ci[5]);
    // The image warm thread's loads; none is kept waiting between ticks.
    json_appendf(out, sizeof out, &pos,
                 ",\"ci_skip_unit\":%llu,\"ci_skip_supp\":%llu,\"ci_skip_none\":%llu,\"ci_skip_sr\":%llu,"
                 "\"ci_skip_deliv\":%llu,\"ci_enter\":%llu,\"call_unit_depth\":%d,\"image_warm_loaded\":%ld,"
                 "\"image_warm_pending\":%ld}",
                 static_cast<unsigned long long>(ci[0]), static_cast<unsigned long long>(ci[1]),
                 static_cast<unsigned long long>(ci[2]), static_cast<unsigned long long>(ci[3]),
                 static_cast<unsigned long long>(ci[4]), static_cast<unsigned long long>(ci[5]),
                 static_cast<int>(overlay_loader_call_unit_depth()),
                 static_cast<long>(overlay_lazy_warm_loads()), 0L);
    debug_server_send_line(out);
}

void handle_overlay_static_entries(int id, const char*) {
    debug_server_send_error(id, "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
}

// Writes each run of dirty RAM pages from the start page on to "<crc>.bin"
// in a confined folder, created without a shell.
void handle_overlay_dump(int id, const char* line) {
    uint64_t lo = 0;
    const uint32_t start_page =
        json_get_cnum(line, "lo", &lo) ? static_cast<uint32_t>(lo >> 12) : kDumpStartPage;
    char dir[512];
    if (!json_get_str(line, "dir", dir, sizeof dir)) std::snprintf(dir, sizeof dir, "overlays");
    if (!debug_out_path_allowed(dir)) return debug_server_send_error(id, kDebugPathRefused);
    bool folder = false;
    std::unique_ptr<char[]> out(new (std::nothrow) char[kRegionsRoom]);
    if (!out) return debug_server_send_error(id, "oom");
    size_t pos = 0;
    json_appendf(out.get(), kRegionsRoom, &pos, "{\"id\":%d,\"ok\":true,\"regions\":[", id);
    const uint32_t pages = 32 * dirty_ram_get_bitmap_word_count();
    const auto dirty = [](uint32_t p) { return (dirty_ram_get_bitmap_word(p / 32) >> (p % 32)) & 1u; };
    int n = 0;
    for (uint32_t p = start_page; p < pages;) {
        if (!dirty(p)) {
            ++p;
            continue;
        }
        uint32_t end = p;
        while (end < pages && dirty(end)) ++end;
        const uint32_t offset = p * kPage, size = (end - p) * kPage;
        const uint32_t crc = crc32_compute(memory_get_ram_ptr() + offset, size);
        if (!folder) folder = debug_out_mkdirs(dir, nullptr) != 0;  // failures leave the files unwritten
        char name[16];
        write_region(dir, offset, size, crc, name, sizeof name);
        json_appendf(out.get(), kRegionsRoom, &pos,
                     "%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}",
                     n++ ? "," : "", offset, size, crc, name);
        p = end;
    }
    json_appendf(out.get(), kRegionsRoom, &pos, "]}");
    debug_server_send_line(out.get());
}

void handle_overlay_status(int id, const char*) {
    int open = 0, slot = 0, unavailable = 0;
    psx_savestate_menu_get_state(&open, &slot, &unavailable);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"save_menu_open\":%s,\"save_slot\":%d,\"save_unavailable\":%s,"
        "\"rewind_open\":%s,\"rewind_blocked\":%s}",
        id, tf(open), slot, tf(unavailable), tf(psx_rewind_is_open()), tf(psx_rewind_title_blocked()));
}

void handle_data_shards(int id, const char* line) {
    const int enable = json_get_int(line, "enable", -1);
    if (enable == 0 || enable == 1) ds_set_enabled(enable);
    char stats[1024] = "";
    ds_stats_json(stats, sizeof stats);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

void handle_func_override(int id, const char*) {
    constexpr size_t kRoom = 16384, kListLimit = 16128;
    char out[kRoom];
    size_t pos = 0;
    const int count = func_override_count();
    json_appendf(out, sizeof out, &pos, "{\"id\":%d,\"ok\":true,\"count\":%d,\"overrides\":[", id, count);
    bool first = true;
    for (int i = 0; i < count; ++i) {
        char name[64] = "", shown[160], credit[24];
        uint32_t addr = 0;
        uint64_t calls = 0, misses = 0;
        int32_t guarded = 0, charge = 0;
        if (!func_override_get_ex(i, name, sizeof name, &addr, &calls, &misses, &guarded, &charge)) continue;
        json_escape_string(shown, sizeof shown, name);
        if (charge < 0)
            std::snprintf(credit, sizeof credit, "\"self\"");
        else
            std::snprintf(credit, sizeof credit, "%d", charge);
        char entry[512];
        const int len =
            std::snprintf(entry, sizeof entry,
                          "%s{\"id\":\"%s\",\"addr\":\"0x%08X\",\"calls\":%llu,\"guard_misses\":%llu,"
                          "\"guarded\":%d,\"credit\":%s}",
                          first ? "" : ",", shown, addr, static_cast<unsigned long long>(calls),
                          static_cast<unsigned long long>(misses), guarded, credit);
        if (len < 0 || pos + static_cast<size_t>(len) > kListLimit) break;
        json_appendf(out, sizeof out, &pos, "%s", entry);
        first = false;
    }
    json_appendf(out, sizeof out, &pos, "]}");
    debug_server_send_line(out);
}

}  // extern "C"
