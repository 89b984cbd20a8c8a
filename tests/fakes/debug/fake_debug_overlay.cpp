/*
 * Answers the overlay loader, autocapture, savestate menu and data-shard queries with constants,
 * and records what the setters were told. The recorded settings are in one FakeOverlayCalls
 * object, which a test inspects or resets through fake_overlay_calls; the blocked addresses and
 * the probe are kept apart from it. Counters mostly have different values from their neighbours,
 * so a reader that swaps two of them gives a visibly wrong answer. No code is loaded, compiled or
 * run.
 */
#include "tests/fakes/debug/fake_debug_overlay.h"

#include "host/savestate/savestate_panel.h"
#include "mods/runtime/mod_overrides.h"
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
#include "runtime/machine/clock.h"
#include "runtime/state/rewind.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {
FakeOverlayCalls s_calls;
std::vector<uint32_t> s_blocked;
OverlayCpsProbe s_cps{};
int request_compile() {
    return 1;
}
// Apart from the name and the compile request the entries are null, so a caller must test an entry
// before calling it. The request reports 1 and starts nothing.
const CodeProviderOps kProvider{"gcc", nullptr, request_compile, nullptr, nullptr, nullptr};
}  // namespace

FakeOverlayCalls& fake_overlay_calls() {
    // A reference to the live record, so a test can both read it and assign a fresh one before the
    // next command.
    return s_calls;
}

uint32_t g_event_step_conservative = 0;
// (the clock's other switches, which the granularity command notes with it)
uint32_t g_psx_gcs_recip_q16 = 0x10000;
uint32_t psx_in_device_service = 0;
uint32_t g_psx_clock_odd = 0;

void overlay_loader_rescan(void) {
    // Counted instead of flagged, so a test can tell one rescan from two.
    ++s_calls.rescans;
}
const CodeProviderOps* code_provider_active(void) {
    return &kProvider;
}
void overlay_autocapture_get_status(uint32_t* enabled, uint32_t* triggers, uint64_t* last_delta) {
    *enabled = 1;
    *triggers = 2;
    *last_delta = 3;
}
uint64_t overlay_autocapture_last_insns_delta(void) {
    return 4;
}
void overlay_autocapture_get_futility(int32_t* backoff, int32_t* futile) {
    *backoff = 5;
    *futile = 6;
}
const char* overlay_autocapture_gate_name(void) {
    return "interval";
}
uint64_t overlay_autocapture_ms_since_sample(void) {
    // Given in milliseconds: 45 seconds.
    return 45000;
}
void overlay_autocapture_get_gates(int32_t* active, int32_t* write_state, int32_t* has_job,
                                   int32_t* job_attempts, int32_t* handover_pending,
                                   int32_t* handover_attempts) {
    *active = 1;
    *write_state = 2;
    *has_job = 0;
    *job_attempts = 3;
    *handover_pending = 0;
    *handover_attempts = 4;
}
int autocompile_status_json(char* buffer, int size) {
    return std::snprintf(buffer, static_cast<size_t>(size), "{\"state\":\"idle\"}");
}
void overlay_capture_write_json(void) {
    // Just counts the request; no file is written.
    ++s_calls.capture_writes;
}
uint32_t overlay_capture_count(void) {
    return 9;
}
void overlay_loader_set_native_exec(int on) {
    s_calls.native_exec = on;
}
int overlay_loader_native_block_add(uint32_t address) {
    // Duplicates are looked for before the limit is checked, so adding an address that is already
    // blocked succeeds even when the list is full. It returns the unchanged size and keeps each
    // address in the list once.
    for (uint32_t a : s_blocked)
        if (a == address) return static_cast<int>(s_blocked.size());
    // At most 64 addresses fit; the 65th different one gets -1 and the list stays as it was.
    if (s_blocked.size() >= 64) return -1;
    s_blocked.push_back(address);
    return static_cast<int>(s_blocked.size());
}
void overlay_loader_native_block_clear(void) {
    // Empties the addresses alone; the hit count is a constant and still reads 7.
    s_blocked.clear();
}
int overlay_loader_native_block_list(uint32_t* out, int n) {
    // Copies no more than n addresses but returns the full size, so the caller can see that its
    // buffer was too small. With 10 blocked and n = 4, four are written and 10 is returned.
    for (int i = 0; i < n && i < static_cast<int>(s_blocked.size()); ++i)
        out[i] = s_blocked[static_cast<size_t>(i)];
    return static_cast<int>(s_blocked.size());
}
uint64_t overlay_loader_native_block_hits(void) {
    return 7;
}
void overlay_loader_cps_probe_set(uint32_t pc) {
    // The mask drops the top three address bits, which turns a segment address into a physical
    // one: 0x80010000 is kept as 0x00010000. The other fields are fixed and replace those of any
    // earlier probe, and until the first call they are zero.
    s_cps = OverlayCpsProbe{pc & 0x1FFFFFFFu, 3, 0x00100040u, 5, 2, 4, 1, 2};
}
void overlay_loader_cps_probe_get(OverlayCpsProbe* out) {
    *out = s_cps;
}
size_t overlay_loader_dump_native_ring(char* buffer, size_t size) {
    // Returns the length of the whole text even if it was cut, so a result of size or more means
    // that the buffer was too small.
    return static_cast<size_t>(std::snprintf(buffer, size, "{\"native_exec\":1,\"recent\":[]}"));
}
int overlay_loader_set_irq_suppress(int on, uint32_t rate_limit) {
    // Both values are stored as given, without a range check, and overlay_loader_get_irq_suppress
    // returns them unchanged.
    s_calls.irq_on = on;
    s_calls.irq_rate = rate_limit;
    return 1;
}
void overlay_loader_get_irq_suppress(int* out_on, uint32_t* out_rate_limit, uint64_t* out_suppressed) {
    *out_on = s_calls.irq_on;
    *out_rate_limit = s_calls.irq_rate;
    *out_suppressed = 12;
}
int overlay_loader_set_diff_mode(int on) {
    s_calls.diff_mode = on;
    return 1;
}
size_t overlay_loader_dump_shadow(char* buffer, size_t size) {
    return static_cast<size_t>(std::snprintf(buffer, size, "{\"runs\":0}"));
}
size_t overlay_loader_dump_shadow_detail(char* buffer, size_t size) {
    return static_cast<size_t>(std::snprintf(buffer, size, "{\"last\":null}"));
}
int overlay_loader_write_fp_file(const char* path) {
    s_calls.fp_path = path;
    return 3;
}
int overlay_loader_dump_candidates(char* buffer, size_t size) {
    // This dump and the two after it give different texts, so the reply shows which one a command
    // chose; the latter two also print the address as eight hexadecimal digits.
    return std::snprintf(buffer, size, "[\"all\"]");
}
int overlay_loader_dump_candidates_at(char* buffer, size_t size, uint32_t pc) {
    return std::snprintf(buffer, size, "[\"at 0x%08X\"]", pc);
}
int overlay_loader_dump_lazy_at(char* buffer, size_t size, uint32_t pc) {
    return std::snprintf(buffer, size, "[\"lazy 0x%08X\"]", pc);
}
void overlay_loader_get_status(int* active, int32_t* valid, int32_t* regions, char* cache_folder,
                               size_t cache_folder_size, char* game_id, size_t game_id_size,
                               uint32_t* region_starts, int max_regions, int* region_count,
                               uint32_t* last_crc, int* lazy_file_found) {
    *active = 1;
    *valid = 5;
    *regions = 2;
    // The path holds single backslashes once compiled, which must be escaped again before it goes
    // into JSON.
    std::snprintf(cache_folder, cache_folder_size, "C:\\cache\\shards");
    std::snprintf(game_id, game_id_size, "SLUS-00001");
    // Writes both starts or none: with room for one region the array stays untouched, though the
    // region count still says 2. The caller must limit its loop to the size of its own array.
    if (max_regions >= 2) {
        region_starts[0] = 0x80100000u;
        region_starts[1] = 0x80180000u;
    }
    *region_count = 2;
    *last_crc = 0xDEADBEEFu;
    *lazy_file_found = 1;
}
const char* overlay_loader_last_msg(void) {
    // The message contains quotes and a backslash, so a reply that inserts it into JSON without
    // escaping would not parse.
    return "loaded \"a\\b\"";
}
// The number of libraries is reported through two parameters, and both must stay equal, here 3.
void overlay_loader_get_counters(uint64_t* dlls_with_candidates, uint64_t* invalidations,
                                 uint64_t* functions_without_manifest, uint64_t* native_dispatches,
                                 uint64_t* dispatch_misses, uint64_t* stale_blocks, uint32_t* last_smc_pc,
                                 uint32_t* last_smc_address, uint32_t* last_smc_size, uint64_t* dlls_again,
                                 uint64_t* revalidations) {
    *dlls_with_candidates = 3;
    *invalidations = 4;
    *functions_without_manifest = 5;
    *native_dispatches = 600;
    *dispatch_misses = 70;
    *stale_blocks = 8;
    *last_smc_pc = 0x80010000u;
    *last_smc_address = 0x80100010u;
    *last_smc_size = 4;
    *dlls_again = 3;
    *revalidations = 9;
}
// The last checksum likewise appears twice with one value, 0x1234. It differs from the one in
// overlay_loader_get_status, so a reply shows which function it was taken from.
void overlay_loader_get_reload_debug(int32_t* valid, uint64_t* selfmod_rejections, int32_t* candidates,
                                     int32_t* dlls, uint32_t* last_crc, uint64_t* rehashes,
                                     uint64_t* rehash_misses, uint32_t* last_crc_again) {
    *valid = 1;
    *selfmod_rejections = 2;
    *candidates = 40;
    *dlls = 3;
    *last_crc = 0x1234u;
    *rehashes = 6;
    *rehash_misses = 1;
    *last_crc_again = 0x1234u;
}
uint64_t overlay_loader_gen_fastpath(void) {
    return 11;
}
uint32_t overlay_loader_range_link_count(void) {
    return 12;
}
int overlay_loader_range_index_overflow(void) {
    return 0;
}
int overlay_loader_lazy_manifest_count(void) {
    return 13;
}
int overlay_loader_lazy_manifest_overflow(void) {
    return 0;
}
uint64_t overlay_loader_candidate_overflow(void) {
    return 14;
}
uint64_t overlay_loader_pair_aliases(void) {
    return 15;
}
uint64_t overlay_loader_segment_alias_interp(void) {
    return 16;
}
uint64_t overlay_loader_segment_native(void) {
    return 17;
}
// The values run from 21 to 26 in parameter order, so each outcome can be recognised by its
// number.
void psx_interrupt_delivery_diag(uint64_t* defer, uint64_t* irq, uint64_t* none, uint64_t* sr,
                                 uint64_t* cooldown, uint64_t* nested) {
    *defer = 21;
    *irq = 22;
    *none = 23;
    *sr = 24;
    *cooldown = 25;
    *nested = 26;
}
// Runs from 31 to 36, apart from the 21 to 26 of the delivery counters, so the two groups cannot
// be confused in one reply.
void overlay_loader_get_ci_skip_diag(uint64_t* unit_skips, uint64_t* suppress_skips, uint64_t* none_pending,
                                     uint64_t* sr_masked, uint64_t* delivery_not_needed,
                                     uint64_t* deliveries) {
    *unit_skips = 31;
    *suppress_skips = 32;
    *none_pending = 33;
    *sr_masked = 34;
    *delivery_not_needed = 35;
    *deliveries = 36;
}
uint32_t overlay_loader_call_unit_depth(void) {
    return 2;
}
uint64_t overlay_lazy_warm_loads(void) {
    return 6;
}
int psx_savestate_menu_get_state(int* open, int* selected, int* unavailable) {
    *open = 1;
    *selected = 3;
    *unavailable = 0;
    return 1;
}
void ds_set_enabled(int flag) {
    s_calls.ds_enabled = flag;
}
size_t ds_stats_json(char* buffer, size_t size) {
    // Members without the surrounding braces, which the caller supplies. The comparison prints 1
    // for a stored 1 and 0 for any other value, so a flag of 2 or -1 reads as disabled.
    return static_cast<size_t>(
        std::snprintf(buffer, size, "\"enabled\":%d,\"enters\":0", s_calls.ds_enabled == 1));
}
int func_override_count(void) {
    return 0;
}
// Matches the count of 0: no index has an entry, and the output parameters are left unwritten.
int func_override_get_ex(int, char*, int, uint32_t*, uint64_t*, uint64_t*, int32_t*, int32_t*) {
    return 0;
}

#include "runtime/include/psx_memory.h"
#include "tests/fakes/debug/fake_debug_server_host.h"

uint8_t* memory_get_ram_ptr(void) {
    // Hands out the same memory as the server host's fake, so bytes that a test puts there are
    // what readers of guest RAM see.
    return fake_guest_ram();
}
