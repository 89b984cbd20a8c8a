// The snapshots near the tip: between the interval snapshots, the newest
// few ticks are kept one by one so a short episode or a re-replay finds a
// state close by; older in-between snapshots leave the ring so the interval
// ones reach further back. A tick an episode or the agreed span still needs
// is never dropped.
#include <cstdint>

#include "net/rollback/dnet_rollback.h"
#include "netplay/rollback/netplay_rb_internal.h"
#include "runtime/state/snap_ring.h"

namespace {

constexpr uint32_t kDenseFifo = 24;

struct DenseFifo {
    uint32_t ticks[kDenseFifo];
    uint32_t head;  // index of the oldest tick
    uint32_t n;
};
DenseFifo s_dense;

// The tick the window must not evict past: the agreed tip while the tip is
// held. 0 when none.
uint32_t dense_anchor() {
    if (g_rb && dnet_rb_is_tip_holding(g_rb) && g_agreed_valid) return g_agreed_through;
    return 0;
}

bool still_needed(uint32_t tick) {
    uint32_t pin = 0;
    if (rb_pin_tick(&pin) && pin == tick) return true;
    if (psx_netplay_rb_active() && g_rb && dnet_rb_get_load_tick(g_rb) == tick) return true;
    return g_agreed_valid && tick >= g_agreed_span_lo && tick <= g_agreed_through;
}

void evict_oldest() {
    const uint32_t tick = s_dense.ticks[s_dense.head];
    s_dense.head = (s_dense.head + 1) % kDenseFifo;
    --s_dense.n;
    if (g_snaps && !still_needed(tick)) rbe_snap_ring_drop_tick(g_snaps, tick);
}

}  // namespace

void rb_tip_dense_push(uint32_t tick) {
    const uint32_t window = psx_netplay_rb_snap_dense();
    if (window == 0) return;
    // Entries at or past this tick were recorded before the match went back
    // (a realign or a load): their snapshots are taken again, not evicted.
    while (s_dense.n && s_dense.ticks[(s_dense.head + s_dense.n - 1) % kDenseFifo] >= tick) --s_dense.n;
    const uint32_t anchor = dense_anchor();
    if (!(anchor && window < kDenseFifo && s_dense.n < kDenseFifo)) {
        const uint32_t keep = anchor ? kDenseFifo : window;
        while (s_dense.n && s_dense.n >= keep) {
            if (anchor && s_dense.ticks[s_dense.head] > anchor) break;
            evict_oldest();
        }
    }
    if (s_dense.n < kDenseFifo) {
        s_dense.ticks[(s_dense.head + s_dense.n) % kDenseFifo] = tick;
        ++s_dense.n;
    }
}

void rb_tip_dense_clear(void) {
    s_dense = DenseFifo{};
}
