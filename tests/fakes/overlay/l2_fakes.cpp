/*
 * Answers registry, lazy-index and background-compilation calls from two function-local statics
 * that a test sets directly. Candidates sit in a vector and are named by index; a separate map
 * holds the first index for each physical entry, and the next fields link the others. A lookup
 * starts at overlay_loader_exact_first, follows those links and validates by index. A lazy load
 * joins the same path by registering its function through l2_add_candidate.
 */
#include "fakes/overlay/l2_fakes.h"

#include <string.h>

#include <map>

#include "runtime/execution/overlay/overlay_autocompile.h"
#include "runtime/execution/overlay/overlay_lazy.h"
#include "runtime/execution/overlay/overlay_shadow.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/neighbours.h"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

std::map<uint32_t, int>& heads() {
    static std::map<uint32_t, int> h;
    return h;
}

}  // namespace

L2Registry& l2_registry() {
    static L2Registry r;
    return r;
}

void l2_registry_reset() {
    // The chain heads are indices into cands, so both are cleared together; l2_autocompile() keeps
    // its counters.
    l2_registry() = L2Registry{};
    heads().clear();
}

int l2_add_candidate(uint32_t entry, OverlayGuestFn fn, uint32_t range_length, uint8_t tier) {
    L2Registry& r = l2_registry();
    OverlayCandidate c{};
    // Entry 0x80012340 is filed under 0x00012340 with segment 0x80000000, so aliases of one
    // physical address share a chain.
    c.entry = entry & kPhysMask;
    c.segment = entry & 0xE0000000u;
    c.function = fn;
    c.start[0] = c.entry;
    c.length[0] = range_length;
    c.range_count = 1;
    // Adding the index gives each candidate its own value: 0xC0DE0000, then 0xC0DE0001.
    c.crc = 0xC0DE0000u + (uint32_t)r.cands.size();
    c.tier = tier;
    c.next = -1;
    const int index = (int)r.cands.size();
    auto it = heads().find(c.entry);
    // Chains run from the highest tier to the lowest, newest first within a tier. Adding tiers 2,
    // 1, 2 as indices 0, 1, 2 yields the chain 2, 0, 1.
    if (it == heads().end() || r.cands[(size_t)it->second].tier <= tier) {
        c.next = it == heads().end() ? -1 : it->second;
        heads()[c.entry] = index;
    } else {
        int at = it->second;
        while (r.cands[(size_t)at].next >= 0 && r.cands[(size_t)r.cands[(size_t)at].next].tier > tier)
            at = r.cands[(size_t)at].next;
        c.next = r.cands[(size_t)at].next;
        r.cands[(size_t)at].next = index;
    }
    r.cands.push_back(c);
    // stale runs parallel to cands, because validation reads it with the same index.
    r.stale.push_back(0);
    return index;
}

L2Autocompile& l2_autocompile() {
    static L2Autocompile a;
    return a;
}

extern "C" {

// ---- registry ----
int overlay_loader_is_active(void) {
    return l2_registry().active ? 1 : 0;
}
int overlay_loader_candidate_count(void) {
    return (int)l2_registry().cands.size();
}
OverlayCandidate* overlay_loader_candidate(int index) {
    // The pointer goes into the vector, so adding a candidate, even through a lazy load, can
    // invalidate it.
    return &l2_registry().cands[(size_t)index];
}
int overlay_loader_exact_first(uint32_t physical) {
    auto it = heads().find(physical);
    return it == heads().end() ? -1 : it->second;
}
int overlay_loader_candidate_validate(int index) {
    OverlayCandidate& c = l2_registry().cands[(size_t)index];
    // Rejection is final, while valid and stale are worked out anew on each call, so clearing the
    // stale flag revives a candidate.
    if (c.state == kOverlayCandRejected) return 0;
    c.state = l2_registry().stale[(size_t)index] ? kOverlayCandStale : kOverlayCandValid;
    return c.state == kOverlayCandValid;
}
OverlayFlushFn overlay_loader_dll_flush(int) {
    return l2_registry().flush;
}
int overlay_loader_dll_count(void) {
    return l2_registry().cands.empty() ? 0 : 1;
}
uint64_t overlay_loader_invalidations(void) {
    return 0;
}
uint64_t overlay_loader_revalidations(void) {
    return 0;
}
uint64_t overlay_loader_stale_blocks(void) {
    return 0;
}
uint64_t overlay_loader_no_manifest_funcs(void) {
    return 0;
}
void overlay_loader_last_selfmod(uint32_t* pc, uint32_t* address, uint32_t* size) {
    *pc = *address = *size = 0;
}
void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us) {
    if (total_us) *total_us = 0;
    if (max_us) *max_us = 0;
    if (last_us) *last_us = 0;
}

// ---- lazy index ----
int lazy_load_window_contains(uint32_t) {
    return l2_registry().window_all ? 1 : 0;
}
int try_load_region_impl(uint32_t, uint32_t) {
    L2Registry& r = l2_registry();
    // Attempts are counted even when there is nothing to load. The function is cleared once
    // registered, so a second attempt returns 0 unless the test sets another.
    r.lazy_loads++;
    if (!r.lazy_fn) return 0;
    l2_add_candidate(r.lazy_entry, r.lazy_fn);
    r.lazy_fn = nullptr;
    return 1;
}
int overlay_lazy_negative_hit(uint32_t pc) {
    return l2_registry().negative.count(pc) ? 1 : 0;
}
void overlay_lazy_negative_store(uint32_t pc) {
    l2_registry().negative.insert(pc);
}
void overlay_lazy_note_modtext_load(uint32_t, uint64_t) {}
int overlay_lazy_page_backed_off(uint32_t physical) {
    // The set holds 4 KiB page numbers, not addresses: 0x00012340 is looked up as 0x12.
    return l2_registry().backed_off_pages.count(physical >> 12) ? 1 : 0;
}
int overlay_lazy_page_at_load_limit(uint32_t) {
    return 0;
}
int overlay_lazy_has_entry(uint32_t) {
    return 0;
}

// ---- background compilation ----
int autocompile_configured(void) {
    return l2_autocompile().configured;
}
int autocompile_request(void) {
    return ++l2_autocompile().requests;
}
int autocompile_busy(void) {
    return l2_autocompile().busy;
}
void autocompile_poll_main(void) {
    l2_autocompile().polls++;
}

}  // extern "C"
