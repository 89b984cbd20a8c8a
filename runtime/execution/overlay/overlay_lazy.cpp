/*
 * Indexes the shard manifests and loads a shard when a needed address falls in code whose live
 * bytes match its recorded CRC. rebuild_lazy_manifest_index fills the record, entry, bundle and
 * page chains; try_load_region_impl searches them by exact entry, then by containing range, and
 * passes the winner to load_one_dll_impl. Failed lookups are kept in a small table stamped with
 * generation counters, so a code write or a rescan makes them stale. A detached thread can open
 * small boot shards early, sharing atomic slots with the loading code. Published shards come in
 * through a prepare step, followed by commit or discard.
 */
#include "runtime/execution/overlay/overlay_lazy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat_env.h"
#include "platform/plat_thread.h"
#include "runtime/execution/overlay/overlay_cache.h"
#include "runtime/execution/overlay/overlay_callbacks.h"
#include "runtime/execution/overlay/overlay_defaults.h"
#include "runtime/execution/overlay/overlay_loader.h"
#include "runtime/include/psx_codegen_abi.h"
#include "runtime/machine/dirty_ram.h"
#include "platform/plat_file.h"

// Carries an opened module and its canonical path from prepare to commit. The caller owns it until
// it passes it to commit or discard, and both of them delete it.
struct OverlayPrepared {
    OverlayModule* module;
    char path[kOverlayPathMax];
};

namespace {

// Drops the top three address bits, so 0x80012340 and 0xA0012340 both become 0x00012340.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kRamSpace = 0x00800000u;
constexpr uint32_t kKernelWindow = 0x10000u;
constexpr uint32_t kKernelPages = kKernelWindow >> 12;
constexpr uint32_t kPageShift = 12;
// Index of the last 4 KB page of the RAM space: 0x00800000 >> 12 is 2048 pages, numbered 0 to
// 2047.
constexpr uint32_t kLastPage = 2047;
constexpr uint32_t kHashMul = 0x9E3779B1u;
constexpr uint32_t kEntrySlots = 65536;
constexpr uint8_t kMatchUnknown = 255;
constexpr uint32_t kBootTextRegion = 0x00010000u;
constexpr int kBootTextMaxFuncs = 8;
constexpr uint64_t kWarmDelayMs = 5000;
constexpr uint32_t kDefaultLoadLimit = 8;
// Largest value the uint8_t per-page load counters can hold, so an accepted limit can be reached.
constexpr uint8_t kLoadLimitMax = 255;

// Seeding moves idle to requested, and the warm thread moves requested to loaded or failed. The
// loading side claims a requested slot, which tells the warm thread to skip it or to close what it
// has just opened. Each contested step is a compare-exchange, so one side wins.
enum WarmSlot : int {
    kWarmIdle = 0,
    kWarmRequested = 1,
    kWarmLoaded = 2,
    kWarmClaimed = 3,
    kWarmFailed = -1
};

// One manifest function. match caches the last comparison with RAM (0 matches, 1 differs) and
// holds while gen_sum equals the current sum of the ranges. next_entry chains records in the same
// hash slot and next_bundle those of the same shard; both are indices into records, and -1 ends a
// chain.
struct LazyRecord {
    int32_t cache_index;
    OverlayManFunc func;
    uint32_t gen_sum;
    uint8_t match;
    int32_t next_entry;
    int32_t next_bundle;
};

// One node per page that a record's range touches; next is an index into links, so growth of the
// vector does not break the chains.
struct PageLink {
    int32_t record;
    int32_t next;
};

// A remembered miss, valid while all three generations still equal the current ones.
struct NegSlot {
    uint32_t pc;
    uint32_t code_gen;
    uint32_t watched_gen;
    uint32_t loader_gen;
};

struct WarmJob {
    int index;
    std::string path;
};

// Shared with the detached warm thread, which may outlive a shutdown.
struct WarmSync {
    std::mutex lock;
    std::condition_variable wake;
    bool cancel = false;
};

// module is stored before state becomes loaded, so a thread that sees loaded finds the pointer in
// place. Taking the pointer out is done with exchange, which hands it to a single closer.
struct WarmSlotState {
    std::atomic<int> state{kWarmIdle};
    std::atomic<OverlayModule*> module{nullptr};
};

struct LazyState {
    bool active;
    std::vector<LazyRecord> records;
    int32_t entry_head[kEntrySlots];
    int32_t bundle_head[kOverlayCacheIdxCap];
    int32_t page_head[kLastPage + 1];
    std::vector<PageLink> links;
    bool overflow;
    NegSlot neg[kOverlayLazyNegSlots];
    uint32_t loader_gen;
    uint32_t watched_gen;
    uint32_t regions[kOverlayRecordedRegionCap];
    int32_t nregions;
    bool file_found;
    uint8_t takeouts[kLastPage + 1];
    uint8_t loads[kLastPage + 1];
    uint64_t modtext_loads, modtext_load_us, pages_at_limit, takeout_events, backed_off_pages;
    WarmSlotState warm[kOverlayCacheIdxCap];
    bool warm_dropped;
    std::atomic<int> warm_pending{0};
    std::atomic<uint64_t> warm_loads{0};
    std::chrono::steady_clock::time_point not_before;
    std::shared_ptr<WarmSync> warm_sync;
    uint64_t commit_last_us;
};

LazyState s_lazy;

// path is written under lock and is read without it once ready is set, so ready may be raised only
// after path is complete.
struct CanonicalRoot {
    std::mutex lock;
    std::atomic<bool> ready{false};
    char path[kOverlayPathMax];
};

CanonicalRoot s_root;

// The modulus keeps the low 16 bits of the product, and these depend only on the low 16 bits of
// entry. A virtual address and its physical form thus share a slot, which lets index_function hash
// the entry as stored while pick_exact hashes the masked one. Addresses 0x10000 apart collide, for
// instance 0x12340 and 0x22340, so chain walkers must compare the whole address.
uint32_t entry_slot(uint32_t entry) {
    return (entry * kHashMul) % kEntrySlots;
}

bool page_dirty(uint32_t page) {
    return dirty_ram_is_dirty(page << kPageShift) != 0;
}

// Each bitmap word covers 32 pages: page 70 is bit 6 of word 2.
bool page_modified(uint32_t page) {
    return (dirty_ram_text_modified_bitmap_word(page >> 5) >> (page & 31)) & 1;
}

uint32_t floor_page() {
    return g_overlay_region_floor >> kPageShift;
}

void forget_negatives() {
    std::memset(s_lazy.neg, 0, sizeof s_lazy.neg);
}

// On wrap from 0xFFFFFFFF the counter restarts at 1 and the table is emptied; otherwise a slot
// stamped in the previous cycle could match again. Init also starts at 1, so a zeroed slot does
// not match.
void bump(uint32_t& gen) {
    if (++gen == 0) {
        forget_negatives();
        gen = 1;
    }
}

void forget_regions() {
    s_lazy.nregions = 0;
}

// Duplicates are ignored, and once the list is full further regions are dropped silently.
void remember_region(uint32_t start) {
    for (int32_t i = 0; i < s_lazy.nregions; ++i)
        if (s_lazy.regions[i] == start) return;
    if (s_lazy.nregions < kOverlayRecordedRegionCap) s_lazy.regions[s_lazy.nregions++] = start;
}

// The path lookup is repeated only when the number of loaded paths differs from the stamp, which
// keeps this cheap enough for the chain walks.
bool entry_loaded(OverlayCacheEntry& e) {
    int32_t count = overlay_loader_loaded_path_count();
    if (e.loaded_stamp != count) {
        e.loaded = static_cast<uint8_t>(overlay_loader_path_loaded(e.path));
        e.loaded_stamp = count;
    }
    return e.loaded != 0;
}

// ---- lazy index ----

void clear_lazy_index() {
    // The bitmap is cleared with the index because index_function marks it;
    // rebuild_lazy_manifest_index later restores the marks of registered entries.
    overlay_loader_clear_exact_bitmap();
    s_lazy.records.clear();
    s_lazy.links.clear();
    s_lazy.overflow = false;
    // Heads must be -1, not 0, since 0 is the index of the first record.
    for (int32_t& h : s_lazy.entry_head) h = -1;
    for (int32_t& h : s_lazy.bundle_head) h = -1;
    for (int32_t& h : s_lazy.page_head) h = -1;
}

// Adds the record to the chain of each page its ranges touch. A range at 0x12F80 of length 0x100
// ends at 0x1307F, so it is linked under pages 0x12 and 0x13. When the link table fills up it
// returns false and the record stays only partly linked.
bool link_record_pages(int32_t ri) {
    const OverlayManFunc& f = s_lazy.records[static_cast<size_t>(ri)].func;
    for (uint32_t r = 0; r < f.count; ++r) {
        uint32_t s = f.start[r] & kPhysMask;
        // Clamping keeps ranges beyond RAM inside page_head; they all land on page 2047.
        uint32_t first = std::min(s >> kPageShift, kLastPage);
        uint32_t last = std::min((s + f.length[r] - 1) >> kPageShift, kLastPage);
        for (uint32_t page = first; page <= last; ++page) {
            if (s_lazy.links.size() >= kOverlayLazyLinkCap) return false;
            s_lazy.links.push_back({ri, s_lazy.page_head[page]});
            s_lazy.page_head[page] = static_cast<int32_t>(s_lazy.links.size() - 1);
        }
    }
    return true;
}

// Adds one manifest function; false when a table ran out.
bool index_function(int ci, const OverlayManFunc& f) {
    // Marked before the capacity test, so the entry is in the bitmap even when its record no
    // longer fits.
    overlay_loader_mark_exact_entry(f.entry & kPhysMask);
    if (s_lazy.records.size() >= kOverlayLazyManCap) return false;
    int32_t ri = static_cast<int32_t>(s_lazy.records.size());
    uint32_t slot = entry_slot(f.entry);
    // The new record becomes the head of both chains and points at the former heads, so later
    // shards are visited first.
    s_lazy.records.push_back({ci, f, 0, kMatchUnknown, s_lazy.entry_head[slot], s_lazy.bundle_head[ci]});
    s_lazy.entry_head[slot] = ri;
    s_lazy.bundle_head[ci] = ri;
    ++overlay_cache_entry(ci)->indexed_funcs;
    for (uint32_t r = 0; r < f.count; ++r) {
        uint32_t s = f.start[r] & kPhysMask;
        // The end is computed in 64 bits because a 32-bit sum could wrap and let an oversized
        // range pass as lying inside RAM.
        if (s < kRamSpace && static_cast<uint64_t>(s) + f.length[r] <= kRamSpace)
            overlay_watch_set_range(s, f.length[r]);
    }
    return link_record_pages(ri);
}

// Tells whether the function's recorded bytes are in RAM now. The CRC is recomputed only when the
// generation sum of its ranges has changed since the cached answer, so repeated lookups on
// unchanged code cost one sum.
bool record_matches(LazyRecord& rec) {
    if (!man_structurally_valid(&rec.func)) return false;
    uint32_t starts[kOverlayManMaxRanges];
    for (uint32_t r = 0; r < rec.func.count; ++r) starts[r] = rec.func.start[r] & kPhysMask;
    int n = static_cast<int>(rec.func.count);
    uint32_t sum = overlay_ranges_gen_sum(starts, rec.func.length, n);
    if (rec.match != kMatchUnknown && sum == rec.gen_sum) return rec.match == 0;
    int inside = 0;
    uint32_t crc = overlay_ranges_crc(starts, rec.func.length, n, &inside);
    // All three conditions are needed: the ranges were inside, the CRC agrees, and the delay slots
    // are covered by the hash, since an uncovered one could differ without changing the CRC.
    bool ok = inside && crc == rec.func.crc && ranges_delay_slots_hashed(starts, rec.func.length, n);
    rec.match = ok ? 0 : 1;
    rec.gen_sum = sum;
    return ok;
}

// True when every function of the shard's manifest was indexed and matches RAM. With five manifest
// functions of which one is invalid, four are walked, 4 != 5, and the shard cannot match as a
// bundle. An index cut short by a full table has the same effect.
bool bundle_matches(int ci) {
    OverlayCacheEntry* e = overlay_cache_entry(ci);
    int walked = 0;
    for (int32_t ri = s_lazy.bundle_head[ci]; ri >= 0;
         ri = s_lazy.records[static_cast<size_t>(ri)].next_bundle) {
        LazyRecord& rec = s_lazy.records[static_cast<size_t>(ri)];
        if (!man_structurally_valid(&rec.func)) {
            rec.match = 1;
            return false;
        }
        if (!record_matches(rec)) return false;
        ++walked;
    }
    return e && walked == e->manifest_funcs;
}

// Orders shards by tier, then newer write time, then path, so the choice does not depend on chain
// order. A shard compared with itself gives false, which makes a repeated visit harmless.
bool better(int a, int b) {
    if (b < 0) return true;
    const OverlayCacheEntry *x = overlay_cache_entry(a), *y = overlay_cache_entry(b);
    if (x->tier != y->tier) return x->tier > y->tier;
    if (x->write_time != y->write_time) return x->write_time > y->write_time;
    return std::strcmp(x->path, y->path) > 0;
}

// Failed, suppressed and already loaded shards are out, and the segment must be equal because code
// built for one segment is not used for another.
bool entry_eligible(int ci, uint32_t segment) {
    OverlayCacheEntry* e = overlay_cache_entry(ci);
    return e && !e->load_failed && !e->suppressed && !entry_loaded(*e) && e->segment == segment;
}

// exact is the best shard of the recovered region with the looked-up function matching; bundle is
// the best shard whose whole manifest matches, whatever its region. -1 means none.
struct Pick {
    int exact = -1;
    int bundle = -1;
};

void consider(Pick& pick, LazyRecord& rec, uint32_t region) {
    int ci = rec.cache_index;
    if (!record_matches(rec)) return;
    OverlayCacheEntry* e = overlay_cache_entry(ci);
    if (e->region == region && better(ci, pick.exact)) pick.exact = ci;
    // The full bundle walk comes last because it may hash every function of the shard; the count
    // and rank tests before it rule out most of the needless walks.
    if (e->manifest_funcs > 0 && e->indexed_funcs == e->manifest_funcs && better(ci, pick.bundle) &&
        bundle_matches(ci))
        pick.bundle = ci;
}

Pick pick_exact(uint32_t segment, uint32_t physical, uint32_t region) {
    Pick pick;
    for (int32_t ri = s_lazy.entry_head[entry_slot(physical)]; ri >= 0;
         ri = s_lazy.records[static_cast<size_t>(ri)].next_entry) {
        LazyRecord& rec = s_lazy.records[static_cast<size_t>(ri)];
        if ((rec.func.entry & kPhysMask) != physical || !entry_eligible(rec.cache_index, segment)) continue;
        consider(pick, rec, region);
    }
    return pick;
}

bool record_contains(const LazyRecord& rec, uint32_t physical) {
    for (uint32_t r = 0; r < rec.func.count; ++r) {
        uint32_t s = rec.func.start[r] & kPhysMask;
        // Subtracting after the lower-bound test avoids the overflow that s + length could have.
        if (physical >= s && physical - s < rec.func.length[r]) return true;
    }
    return false;
}

// Finds shards with physical inside a function rather than at its entry; entry hits belong to
// pick_exact and are skipped. physical must be below kRamSpace, as its page indexes page_head. A
// record with two ranges on the page is simply visited twice.
Pick pick_range(uint32_t segment, uint32_t physical, uint32_t region) {
    Pick pick;
    for (int32_t l = s_lazy.page_head[physical >> kPageShift]; l >= 0;
         l = s_lazy.links[static_cast<size_t>(l)].next) {
        LazyRecord& rec = s_lazy.records[static_cast<size_t>(s_lazy.links[static_cast<size_t>(l)].record)];
        if ((rec.func.entry & kPhysMask) == physical || !record_contains(rec, physical)) continue;
        if (!entry_eligible(rec.cache_index, segment)) continue;
        consider(pick, rec, region);
    }
    return pick;
}

// Walks back over dirty pages to the start of the written block. With physical 0x85010, pages 0x84
// and 0x83 dirty and 0x82 clean, the result is 0x83000, provided the zone's lower bound is not
// above that. The bound keeps the walk from crossing out of the kernel window, the text below the
// floor, or the area above it.
uint32_t recover_region(uint32_t physical) {
    uint32_t page = physical >> kPageShift;
    uint32_t lowest =
        physical < kKernelWindow ? 0 : (physical < g_overlay_region_floor ? kKernelPages : floor_page());
    while (page > lowest && page - 1 < kRamSpace >> kPageShift && page_dirty(page - 1)) --page;
    return page << kPageShift;
}

// Closes a loaded or claimed module and frees the slot. A slot that is still requested or has
// failed is left as it is.
void release_warm(int ci) {
    WarmSlotState& w = s_lazy.warm[ci];
    int expected = kWarmLoaded;
    if (w.state.compare_exchange_strong(expected, kWarmIdle) || w.state.load() == kWarmClaimed) {
        overlay_module_close(w.module.exchange(nullptr));
        w.state.store(kWarmIdle);
    }
}

int load_picked(int ci) {
    OverlayCacheEntry* e = overlay_cache_entry(ci);
    WarmSlotState& w = s_lazy.warm[ci];
    int expected = kWarmRequested;
    // Claiming a pending request stops the warm thread from publishing a module for a shard being
    // loaded here. A slot already loaded keeps its module open during the load, and release_warm
    // closes it afterwards.
    w.state.compare_exchange_strong(expected, kWarmClaimed);
    s_lazy.file_found = true;
    int got = load_one_dll_impl(e->path, nullptr);
    release_warm(ci);
    if (got > 0) return 1;
    // Keeps the shard out of later picks until the index is rebuilt, which is also what lets the
    // retry loop in try_load_region_impl move on.
    e->load_failed = 1;
    return 0;
}

// Pending requests are claimed so that the warm thread skips them, and modules already opened are
// closed.
void drop_all_warm() {
    for (int i = 0; i < kOverlayCacheIdxCap; ++i) {
        WarmSlotState& w = s_lazy.warm[i];
        int expected = kWarmRequested;
        if (w.state.compare_exchange_strong(expected, kWarmClaimed)) continue;
        expected = kWarmLoaded;
        if (w.state.compare_exchange_strong(expected, kWarmIdle))
            overlay_module_close(w.module.exchange(nullptr));
    }
}

// ---- image warm ----

void warm_run(std::vector<WarmJob> jobs, std::shared_ptr<WarmSync> sync,
              std::chrono::steady_clock::time_point not_before) {
    plat_thread_set_name("overlay-warm");
    plat_thread_lower_priority();
    bool cancelled;
    {
        std::unique_lock<std::mutex> guard(sync->lock);
        // Returns true when cancel was set and false when the delay ran out. The lock is released
        // before any module is opened, so shutdown can take it at any time.
        cancelled = sync->wake.wait_until(guard, not_before, [&] { return sync->cancel; });
    }
    for (const WarmJob& job : jobs) {
        WarmSlotState& w = s_lazy.warm[job.index];
        if (!cancelled && w.state.load() == kWarmRequested) {
            OverlayModule* m = overlay_module_open(job.path.c_str());
            int expected = kWarmRequested;
            if (m) {
                w.module.store(m);
                // Failure here means the slot was claimed while the module was being opened, so
                // nobody else will use it and this thread must close it.
                if (w.state.compare_exchange_strong(expected, kWarmLoaded)) {
                    s_lazy.warm_loads.fetch_add(1);
                } else {
                    overlay_module_close(w.module.exchange(nullptr));
                    w.state.store(kWarmIdle);
                }
            } else if (!w.state.compare_exchange_strong(expected, kWarmFailed)) {
                w.state.store(kWarmIdle);
            }
        }
        // Runs for skipped and cancelled jobs too; overlay_lazy_warm_wait waits for this count to
        // reach zero.
        s_lazy.warm_pending.fetch_sub(1);
    }
}

// On by default: only a value beginning with 0, N or n turns it off, and an empty one leaves it
// on.
bool image_warm_on() {
    const char* v = plat_env_cached("PSX_OVERLAY_IMAGE_WARM");
    return !(v && (v[0] == '0' || v[0] == 'N' || v[0] == 'n'));
}

// Queues boot-text shards with 1 to 8 manifest functions, unless the candidate table is full and
// no module could register.
void seed_image_warm() {
    if (!image_warm_on() || s_lazy.warm_dropped || overlay_loader_candidate_count() >= kOverlayCandCap)
        return;
    std::vector<WarmJob> jobs;
    for (int i = 0; i < overlay_cache_count(); ++i) {
        OverlayCacheEntry* e = overlay_cache_entry(i);
        if (e->region != kBootTextRegion || e->suppressed || e->manifest_funcs < 1 ||
            e->manifest_funcs > kBootTextMaxFuncs)
            continue;
        int expected = kWarmIdle;
        // Taking only idle slots keeps a shard that is queued, loaded or failed from being queued
        // again.
        if (!s_lazy.warm[i].state.compare_exchange_strong(expected, kWarmRequested)) continue;
        jobs.push_back({i, e->path});
        s_lazy.warm_pending.fetch_add(1);
    }
    if (jobs.empty()) return;
    // Detached: it only sleeps, loads and flips slots, and a process that
    // ends inside the 5 s wait must not have to join it.
    try {
        s_lazy.warm_sync = std::make_shared<WarmSync>();
        // jobs is passed by copy, so the list is still available below to undo the slots and the
        // pending count if starting the thread throws.
        std::thread(warm_run, jobs, s_lazy.warm_sync, s_lazy.not_before).detach();
    } catch (...) {
        for (const WarmJob& job : jobs) s_lazy.warm[job.index].state.store(kWarmIdle);
        s_lazy.warm_pending.fetch_sub(static_cast<int>(jobs.size()));
    }
}

// ---- modified text ----

uint32_t read_load_limit() {
    // Accepts 1 to 255; 0, 300 or an unset variable gives 8.
    long long v = plat_env_int("PSX_OVERLAY_MODTEXT_LOAD_LIMIT", kDefaultLoadLimit);
    return v >= 1 && v <= kLoadLimitMax ? static_cast<uint32_t>(v) : kDefaultLoadLimit;
}

bool below_floor_text(uint32_t physical) {
    return physical >= kKernelWindow && physical < g_overlay_region_floor && physical < kRamSpace;
}

// ---- publication ----

bool canonical_root(const char** out) {
    // The acquire load pairs with the release store below, so a caller that sees ready also sees
    // the finished path. The second test under the lock keeps two threads from writing it at once.
    // A failure is not cached, so the next call tries again.
    if (!s_root.ready.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(s_root.lock);
        if (!s_root.ready.load(std::memory_order_relaxed)) {
            if (!overlay_path_canonicalize(overlay_cache_root(), s_root.path, sizeof s_root.path)) {
                loader_log("publication rejected: cache root %s does not canonicalize", overlay_cache_root());
                return false;
            }
            s_root.ready.store(true, std::memory_order_release);
        }
    }
    *out = s_root.path;
    return true;
}

const char* file_name_of(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The file must lie under the cache root and carry a name that parses as a shard name; the parsed
// values themselves are not used.
bool publishable(const char* canonical, const char* root) {
    uint32_t r, c;
    return overlay_path_under_root(canonical, root) &&
           psx_overlay_cache_name_parse(file_name_of(canonical), &r, &c);
}

bool admission_refused() {
    // The tier hold is tested first because only its refusals are reported to the witness; a load
    // freeze or a netplay resimulation refuses without being counted here.
    if (overlay_loader_tier_held()) {
        overlay_loader_witness_admission(1);
        return true;
    }
    return overlay_loader_load_frozen() || psx_netplay_is_resimulating();
}

uint64_t now_us() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

extern "C" {

void overlay_loader_init(const char* cache_folder, const char* game_id, uint32_t config_hash) {
    overlay_loader_registry_reset();
    overlay_cache_set_location(cache_folder, game_id, config_hash);
    // The cached root belongs to the previous location and has to be worked out again.
    s_root.ready.store(false);
    s_lazy.loader_gen = 1;
    s_lazy.watched_gen = 1;
    forget_negatives();
    forget_regions();
    clear_lazy_index();
    overlay_loader_callbacks();
    // Must run before the preload and the warm seeding, which both read the cache entries and
    // their manifest counts.
    scan_cache_dir();
    overlay_loader_preload_bios_resident();
    // Set before seeding, which hands this time to the warm thread.
    s_lazy.not_before = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWarmDelayMs);
    seed_image_warm();
    s_lazy.active = true;
}

int overlay_loader_is_active(void) {
    return s_lazy.active ? 1 : 0;
}

void overlay_loader_shutdown(void) {
    if (s_lazy.warm_sync) {
        // cancel changes under the lock so the warm thread cannot miss it between testing it and
        // going to sleep. The guard ends with this block, since the thread needs the lock to wake.
        std::lock_guard<std::mutex> guard(s_lazy.warm_sync->lock);
        s_lazy.warm_sync->cancel = true;
        s_lazy.warm_sync->wake.notify_all();
    }
    // Waits until the warm thread has finished with the slots, before they are closed and reset
    // below. Without the cancel above this could last the whole delay.
    overlay_lazy_warm_wait();
    s_lazy.warm_sync.reset();
    s_lazy.active = false;
    clear_lazy_index();
    for (WarmSlotState& w : s_lazy.warm) {
        overlay_module_close(w.module.exchange(nullptr));
        w.state.store(kWarmIdle);
    }
    s_lazy.warm_dropped = false;
    std::memset(s_lazy.takeouts, 0, sizeof s_lazy.takeouts);
    std::memset(s_lazy.loads, 0, sizeof s_lazy.loads);
    s_lazy.modtext_loads = s_lazy.modtext_load_us = s_lazy.pages_at_limit = 0;
    s_lazy.takeout_events = s_lazy.backed_off_pages = 0;
    s_lazy.file_found = false;
    forget_regions();
    overlay_loader_registry_forget_all();
    overlay_cache_reset();
}

void overlay_loader_rescan(void) {
    if (!s_lazy.active || admission_refused()) return;
    scan_cache_dir();
    overlay_loader_preload_bios_resident();
    // A PC that missed before may now have a shard, so remembered misses are made stale.
    bump(s_lazy.loader_gen);
    forget_regions();
}

void overlay_loader_clear_lazy_miss(void) {
    bump(s_lazy.loader_gen);
    forget_regions();
}

// Changed bytes may now match a shard that failed before, so every remembered miss becomes stale.
void overlay_loader_note_code_write(void) {
    bump(s_lazy.watched_gen);
}

void overlay_loader_resync_validation_after_restore(void) {
    // Shifts each stored sum by half the 32-bit range, so 5 becomes 0x80000005 and no longer
    // equals the sum it was taken from.
    for (int i = 0; i < overlay_loader_candidate_count(); ++i)
        overlay_loader_candidate(i)->gen_sum -= 0x80000000u;
}

void overlay_loader_check_cache(uint32_t, uint32_t) {}

int overlay_loader_has_cached_crc(uint32_t region, uint32_t checksum) {
    for (int ci = 0; ci < overlay_cache_count(); ++ci) {
        OverlayCacheEntry* e = overlay_cache_entry(ci);
        // manifest_usable is needed because a shard without a parsed manifest has no records and a
        // count of 0, which bundle_matches would accept as 0 == 0.
        if (e->region == region && e->checksum == checksum && e->manifest_usable && bundle_matches(ci))
            return 1;
    }
    return 0;
}

void rebuild_lazy_manifest_index(void) {
    clear_lazy_index();
    bool stop = false;
    for (int ci = 0; ci < overlay_cache_count(); ++ci) {
        OverlayCacheEntry* e = overlay_cache_entry(ci);
        e->manifest_funcs = 0;
        e->indexed_funcs = 0;
        e->manifest_usable = 0;
        // A shard whose lazy load failed is offered again once a scan has
        // rebuilt the index (its file may have been republished).
        e->load_failed = 0;
        std::string man(e->path);
        // Swaps the library suffix for .ranges; this relies on every cached path ending in that
        // suffix.
        man.resize(man.size() - std::strlen(PSX_CODEGEN_LIBRARY_SUFFIX));
        man += ".ranges";
        int n = 0;
        uint32_t segment = 0;
        OverlayManFunc* funcs = parse_manifest(man.c_str(), &n, nullptr, nullptr, nullptr, &segment);
        if (!funcs) continue;
        if (segment != e->segment) {
            loader_log("manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter",
                       man.c_str(), segment, e->segment);
            overlay_manifest_free(funcs);
            continue;
        }
        e->manifest_usable = 1;
        // Counts invalid functions too, while indexed_funcs counts only those stored, so a gap
        // between them bars the shard from bundle matching and preloading.
        e->manifest_funcs = n;
        for (int i = 0; i < n && !stop; ++i) {
            if (!funcs[i].valid || funcs[i].count == 0) continue;
            if (!index_function(ci, funcs[i])) stop = true;
        }
        overlay_manifest_free(funcs);
        if (stop) {
            s_lazy.overflow = true;
            break;
        }
    }
    // Clearing the index wiped the bitmap, including the marks of functions that are already
    // registered.
    overlay_loader_mark_registered_entries();
}

// Decides whether a lazy load may be tried at pc. The kernel window and everything from the floor
// up qualify at once, as do dirty pages. A clean but modified text page qualifies only at an
// indexed entry, and only while its takeouts and loads are under their caps, which stops a page
// that keeps changing from causing endless reloads.
int lazy_load_window_contains(uint32_t pc) {
    uint32_t physical = pc & kPhysMask;
    if (physical < kKernelWindow || physical >= g_overlay_region_floor) return 1;
    if (physical >= kRamSpace) return 0;
    uint32_t page = physical >> kPageShift;
    if (page_dirty(page)) return 1;
    if (!page_modified(page)) return 0;
    if (s_lazy.takeouts[page] >= kOverlayModTextTakeoutCap) return 0;
    if (s_lazy.loads[page] >= overlay_lazy_modtext_load_limit()) return 0;
    if (!s_lazy.active) return 0;
    return overlay_lazy_has_entry(pc);
}

// Returns 1 once a shard was loaded. A failed load marks its shard, so the next pass picks
// another, and the cache count bounds the passes.
int try_load_region_impl(uint32_t segment, uint32_t physical) {
    if (!s_lazy.active) return 0;
    if (admission_refused()) return 0;
    uint32_t region = recover_region(physical);
    remember_region(region);
    for (int pass = 0; pass < overlay_cache_count(); ++pass) {
        Pick pick = pick_exact(segment, physical, region);
        // The range search is a fallback for addresses that are no matching entry; the RAM test
        // guards its page index.
        if (pick.exact < 0 && pick.bundle < 0 && physical < kRamSpace)
            pick = pick_range(segment, physical, region);
        int chosen = pick.bundle;
        // A whole-bundle match wins unless the exact pick has a strictly higher tier: exact 3
        // against bundle 2 takes the exact one, 2 against 2 the bundle.
        if (chosen < 0 ||
            (pick.exact >= 0 && overlay_cache_entry(pick.exact)->tier > overlay_cache_entry(chosen)->tier))
            chosen = pick.exact;
        if (chosen < 0) return 0;
        OverlayCacheEntry* e = overlay_cache_entry(chosen);
        if (e->load_failed || e->suppressed || entry_loaded(*e) || e->manifest_funcs == 0) continue;
        if (load_picked(chosen)) return 1;
    }
    return 0;
}

// Returns 1 when the shard must not be loaded. With 5 free slots, a shard needing 5 passes and one
// needing 12 is suppressed whole, so a shard is not registered in part.
int cache_entry_suppress_for_shortfall(int index, int functions_needed) {
    OverlayCacheEntry* e = overlay_cache_entry(index);
    if (!e || functions_needed <= 0) return 0;
    if (e->suppressed) return 1;
    int free_slots = kOverlayCandCap - overlay_loader_candidate_count();
    if (free_slots >= functions_needed) return 0;
    // With no slot left, no warmed module can register, so all are dropped, once; otherwise only
    // this shard's module is released.
    if (free_slots <= 0 && !s_lazy.warm_dropped) {
        drop_all_warm();
        s_lazy.warm_dropped = true;
    } else {
        release_warm(index);
    }
    // Adds the shard's full need, 12 in that example, not just the 7 missing slots.
    overlay_loader_add_candidate_overflow(static_cast<uint64_t>(functions_needed));
    e->suppressed = 1;
    loader_log(
        "*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); "
        "native "
        "coverage is falling back to the interpreter",
        kOverlayCandCap, e->path, functions_needed, free_slots);
    return 1;
}

void overlay_loader_preload_bios_resident(void) {
    int loaded = 0, candidates = 0;
    for (int ci = 0; ci < overlay_cache_count(); ++ci) {
        OverlayCacheEntry* e = overlay_cache_entry(ci);
        // Requires a completely indexed manifest. No comparison with RAM is made here, unlike in
        // try_load_region_impl.
        if (!e->bios_resident || e->manifest_funcs <= 0 || e->indexed_funcs != e->manifest_funcs ||
            e->suppressed || entry_loaded(*e))
            continue;
        int got = load_one_dll_impl(e->path, nullptr);
        if (got > 0) {
            ++loaded;
            candidates += got;
        }
    }
    if (loaded > 0)
        loader_log("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", loaded, candidates);
}

int overlay_lazy_has_entry(uint32_t pc) {
    for (int32_t ri = s_lazy.entry_head[entry_slot(pc)]; ri >= 0;
         ri = s_lazy.records[static_cast<size_t>(ri)].next_entry) {
        // Compares the address as given, segment bits included.
        if (s_lazy.records[static_cast<size_t>(ri)].func.entry == pc) return 1;
    }
    return 0;
}

void overlay_lazy_bump_loader_gen(void) {
    bump(s_lazy.loader_gen);
}

int overlay_lazy_negative_hit(uint32_t pc) {
    // Direct-mapped by word address: PCs that share a slot overwrite one another, so the stored pc
    // must be compared. A lost slot costs only a repeated search.
    const NegSlot& n = s_lazy.neg[(pc >> 2) % kOverlayLazyNegSlots];
    return n.pc == pc && n.code_gen == g_dirty_ram_code_gen && n.watched_gen == s_lazy.watched_gen &&
           n.loader_gen == s_lazy.loader_gen;
}

void overlay_lazy_negative_store(uint32_t pc) {
    s_lazy.neg[(pc >> 2) % kOverlayLazyNegSlots] = {pc, g_dirty_ram_code_gen, s_lazy.watched_gen,
                                                    s_lazy.loader_gen};
}

void overlay_lazy_note_takeout(const uint32_t* starts, const uint32_t* lengths, int count) {
    std::vector<uint32_t> seen;
    int counted = 0;
    for (int r = 0; r < count; ++r) {
        uint32_t s = starts[r] & kPhysMask;
        for (uint32_t page = s >> kPageShift; page <= (s + lengths[r] - 1) >> kPageShift && page <= kLastPage;
             ++page) {
            // A page shared by several ranges counts once per call, so one takeout cannot use up
            // several of its allowed ones.
            if (std::find(seen.begin(), seen.end(), page) != seen.end()) continue;
            seen.push_back(page);
            if (!below_floor_text(page << kPageShift) || page_dirty(page) || !page_modified(page)) continue;
            if (s_lazy.takeouts[page] >= kOverlayModTextTakeoutCap) continue;
            // Equality holds on the single step that reaches the cap, so each page is counted as
            // backed off once.
            if (++s_lazy.takeouts[page] == kOverlayModTextTakeoutCap) ++s_lazy.backed_off_pages;
            ++counted;
        }
    }
    if (counted > 0) ++s_lazy.takeout_events;
}

void overlay_lazy_note_modtext_load(uint32_t physical, uint64_t load_us) {
    if (!below_floor_text(physical) || page_dirty(physical >> kPageShift)) return;
    uint32_t page = physical >> kPageShift;
    ++s_lazy.modtext_loads;
    s_lazy.modtext_load_us += load_us;
    // The counter stops at 255 instead of wrapping to 0, which would lift the limit. With a limit
    // of 8, the eighth load adds the page to pages_at_limit and the ninth does not.
    if (s_lazy.loads[page] < kLoadLimitMax && ++s_lazy.loads[page] == overlay_lazy_modtext_load_limit())
        ++s_lazy.pages_at_limit;
}

int overlay_lazy_page_backed_off(uint32_t physical) {
    // The RAM test comes first because it guards the array index.
    return physical < kRamSpace && s_lazy.takeouts[physical >> kPageShift] >= kOverlayModTextTakeoutCap;
}

int overlay_lazy_page_at_load_limit(uint32_t physical) {
    return physical < kRamSpace && s_lazy.loads[physical >> kPageShift] >= overlay_lazy_modtext_load_limit();
}

uint32_t overlay_lazy_modtext_load_limit(void) {
    // Read once on first use; later changes of the variable have no effect.
    static const uint32_t limit = read_load_limit();
    return limit;
}

// Opens a published shard without registering it. Null means it was refused or failed to open;
// otherwise the caller must pass the record to commit or discard.
OverlayPrepared* overlay_loader_prepare_published(const char* path) {
    if (!s_lazy.active || !path || !path[0]) return nullptr;
    const char* root = nullptr;
    if (!canonical_root(&root)) return nullptr;
    char canonical[kOverlayPathMax];
    if (!overlay_path_canonicalize(path, canonical, sizeof canonical) || !publishable(canonical, root))
        return nullptr;
    // Value-initialised, so module stays null unless the open succeeds, and the single test below
    // covers every failure.
    auto* record = new OverlayPrepared{};
    int fd = plat_open_regular(canonical, O_RDONLY, 0);  // a FIFO must not block
    // The path is derived again from the open descriptor and tested again, because the name may
    // have come to mean another file since the first check.
    bool ok = fd >= 0 && overlay_path_canonicalize_handle(fd, record->path, sizeof record->path) &&
              publishable(record->path, root);
    // The descriptor pins the file checked above while it is mapped, so a
    // replacement between the test and the load is caught.
    if (ok) record->module = overlay_module_open_fd(fd, record->path);
    if (fd >= 0) close(fd);
    if (!record->module) {
        delete record;
        return nullptr;
    }
    return record;
}

// Consumes the record whatever happens and returns the number of functions loaded, or 0.
int overlay_loader_commit_published(OverlayPrepared* record) {
    if (!record) return 0;
    uint64_t t0 = now_us();
    int got = 0;
    OverlayModule* module = record->module;
    record->module = nullptr;
    const char* root = nullptr;
    char canonical[kOverlayPathMax];
    // Everything is tested again because a hold may have begun, the path may resolve differently,
    // or the same shard may have been loaded since the prepare step. On refusal the module is
    // closed here; otherwise load_one_dll_impl receives it.
    if (admission_refused() || !canonical_root(&root) ||
        !overlay_path_canonicalize(record->path, canonical, sizeof canonical) ||
        !publishable(canonical, root) || overlay_loader_path_loaded(canonical)) {
        overlay_module_close(module);
    } else {
        got = load_one_dll_impl(canonical, module);
    }
    delete record;
    s_lazy.commit_last_us = now_us() - t0;
    return got > 0 ? got : 0;
}

void overlay_loader_discard_prepared(OverlayPrepared* record) {
    if (!record) return;
    overlay_module_close(record->module);
    delete record;
}

uint64_t overlay_lazy_warm_not_before_ms(void) {
    return kWarmDelayMs;
}

void overlay_lazy_warm_wait(void) {
    while (s_lazy.warm_pending.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

uint64_t overlay_lazy_warm_loads(void) {
    return s_lazy.warm_loads.load();
}

int overlay_lazy_warm_slot(int index) {
    // An index out of range reads as 0, the same value as an idle slot.
    return index >= 0 && index < kOverlayCacheIdxCap ? s_lazy.warm[index].state.load() : 0;
}

void overlay_loader_get_status(int* active, int32_t* valid, int32_t* regions, char* cache_folder,
                               size_t cache_folder_size, char* game_id, size_t game_id_size,
                               uint32_t* region_starts, int max_regions, int* region_count,
                               uint32_t* last_crc, int* lazy_file_found) {
    if (active) *active = s_lazy.active ? 1 : 0;
    if (valid) *valid = overlay_loader_registered_count();
    if (regions) *regions = s_lazy.nregions;
    if (cache_folder && cache_folder_size)
        std::snprintf(cache_folder, cache_folder_size, "%s", overlay_cache_root());
    if (game_id && game_id_size) std::snprintf(game_id, game_id_size, "%s", overlay_cache_game_id());
    int n = 0;
    for (; region_starts && n < max_regions && n < s_lazy.nregions; ++n) region_starts[n] = s_lazy.regions[n];
    // This is the number copied, whereas regions is the total: with 5 recorded and room for 3 they
    // are 3 and 5.
    if (region_count) *region_count = n;
    if (last_crc)
        overlay_loader_get_reload_debug(nullptr, nullptr, nullptr, nullptr, last_crc, nullptr, nullptr,
                                        nullptr);
    if (lazy_file_found) *lazy_file_found = s_lazy.file_found ? 1 : 0;
}

int overlay_loader_dump_lazy_at(char* buffer, size_t size, uint32_t pc) {
    if (!buffer || size < 2) return 0;
    uint32_t physical = pc & kPhysMask;
    int used = std::snprintf(buffer, size, "{\"recovered_region\":\"0x%08X\",\"entries\":[",
                             recover_region(physical));
    if (used < 0 || static_cast<size_t>(used) >= size) return 0;
    bool first = true;
    for (int32_t ri = s_lazy.entry_head[entry_slot(physical)]; ri >= 0;
         ri = s_lazy.records[static_cast<size_t>(ri)].next_entry) {
        const LazyRecord& rec = s_lazy.records[static_cast<size_t>(ri)];
        if ((rec.func.entry & kPhysMask) != physical) continue;
        // Stops listing while there is still room for a typical entry and the closing brackets.
        if (size - static_cast<size_t>(used) < 320) break;
        OverlayCacheEntry* e = overlay_cache_entry(rec.cache_index);
        uint32_t starts[kOverlayManMaxRanges];
        for (uint32_t r = 0; r < rec.func.count; ++r) starts[r] = rec.func.start[r] & kPhysMask;
        int inside = 0;
        // Hashes RAM afresh instead of using the cached match, so the dump shows the present bytes
        // and leaves the record untouched.
        uint32_t live =
            overlay_ranges_crc(starts, rec.func.length, static_cast<int>(rec.func.count), &inside);
        if (!inside) live = 0;
        int n = std::snprintf(
            buffer + used, size - static_cast<size_t>(used),
            "%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"entry\":\"0x%08X\",\"file\":\"%s\","
            "\"funcs\":%d,\"indexed\":%d,\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
            "\"match\":%d,\"contains\":%d}",
            first ? "" : ",", ri, rec.cache_index, e->region, rec.func.entry, file_name_of(e->path),
            e->manifest_funcs, e->indexed_funcs, entry_loaded(*e) ? 1 : 0, rec.func.crc, live,
            live == rec.func.crc ? 1 : 0, record_contains(rec, physical) ? 1 : 0);
        // used is not advanced for an entry that was cut off, so the closing brackets overwrite it
        // and the JSON stays well formed.
        if (n < 0 || static_cast<size_t>(n) >= size - static_cast<size_t>(used)) break;
        used += n;
        first = false;
    }
    int n = std::snprintf(buffer + used, size - static_cast<size_t>(used), "]}");
    return n > 0 ? used + n : used;
}

void overlay_loader_get_modified_text(uint64_t* loads, uint64_t* takeout_events, uint64_t* backed_off_pages,
                                      uint32_t* takeout_cap) {
    if (loads) *loads = s_lazy.modtext_loads;
    if (takeout_events) *takeout_events = s_lazy.takeout_events;
    if (backed_off_pages) *backed_off_pages = s_lazy.backed_off_pages;
    if (takeout_cap) *takeout_cap = kOverlayModTextTakeoutCap;
}

void overlay_loader_get_modified_text_loads(uint64_t* load_us, uint64_t* pages_at_limit, uint32_t* limit) {
    if (load_us) *load_us = s_lazy.modtext_load_us;
    if (pages_at_limit) *pages_at_limit = s_lazy.pages_at_limit;
    if (limit) *limit = overlay_lazy_modtext_load_limit();
}

int overlay_loader_lazy_manifest_count(void) {
    return static_cast<int>(s_lazy.records.size());
}
int overlay_loader_lazy_manifest_overflow(void) {
    // 1 means a table filled up during the last rebuild, so some shards cannot be found by a lazy
    // lookup.
    return s_lazy.overflow ? 1 : 0;
}

}  // extern "C"
