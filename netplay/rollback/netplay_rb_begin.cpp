// Which ticks the peers agree on: the peers' advertised resolved frontier,
// this peer's advertisement, the wait for the peers to reach a load tick, and
// the agreed watermark that moves forward while live.
#include <cstdio>

#include "net/dnet_rb_ctrl.h"
#include "net/rollback/dnet_hash_confirm.h"
#include "net/rollback/dnet_rollback.h"
#include "netplay/rollback/netplay_rb_internal.h"
#include "netplay/session/netplay_neighbours.h"
#include "netplay/session/netplay_session.h"
#include "runtime/state/snap_ring.h"

uint32_t g_peer_frontier[16];
uint32_t g_peer_resolved_through;
int32_t g_agreed_valid;
uint32_t g_agreed_through;
uint32_t g_agreed_span_lo;
uint32_t g_local_advertised_through;
uint64_t g_peer_resolved_hb_last_ms;
int32_t g_peer_resolved_gate_expired;
uint64_t g_peer_resolved_wait_t0_ms;
int32_t g_past_frontier_sticky;
uint32_t g_peer_nack_floor;

namespace {

constexpr uint64_t kPeerGateMs = 500;
constexpr int kResolvedRepeats = 3;
constexpr uint32_t kVerifyPhase = DNET_RB_VERIFY;

uint64_t now_nonzero() {
    const uint64_t now = rb_now_ms();
    return now ? now : 1;
}

bool on_grid(uint32_t t) {
    const uint32_t iv = psx_netplay_rb_snap_interval();
    return iv <= 1 || t % iv == 0;
}

// The common frontier of the peer seats after noting `tick` for `seat`; 0
// when some peer seat has advertised nothing yet.
uint32_t note_frontier(int seat, uint32_t tick) {
    const uint32_t mask = psx_netplay_peer_seats();
    if (mask == 0) return tick;
    int at = -1;
    if (seat >= 0 && seat < 16 && (mask & (1u << seat))) at = seat;
    else if (!(mask & (mask - 1))) at = __builtin_ctz(mask);
    if (at < 0) return 0;
    if (g_peer_frontier[at] < tick) g_peer_frontier[at] = tick;
    uint32_t common = 0xFFFFFFFFu;
    for (int s = 0; s < 16; ++s)
        if ((mask & (1u << s)) && g_peer_frontier[s] < common) common = g_peer_frontier[s];
    return common == 0xFFFFFFFFu ? 0 : common;
}

constexpr uint64_t kHoldoffMs = 300;

}  // namespace

// A tip hold committed less than 300 ms ago: the watermark stays put and
// loads stay at or below the commit frontier.
int rb_tip_hold_holdoff_active(void) {
    const uint64_t t0 = g_post_tip_hold_holdoff_t0_ms;
    if (!t0) return 0;
    const uint64_t now = rb_now_ms();
    return now < t0 || now - t0 < kHoldoffMs;
}

// The dense ticks between interval snapshots stay only near each peer's
// own tip and leave the rings at different times, once an interval
// snapshot below them is held: a load there may be a tick the peer no
// longer holds. Before the first interval snapshot (tick 0 can be missed)
// both peers keep them.
int rb_dense_tick_shared(uint32_t t) {
    const uint32_t iv = psx_netplay_rb_snap_interval();
    if (psx_netplay_rb_snap_dense() == 0 || iv <= 1 || t % iv == 0 || !g_snaps || !rbe_snap_ring_count(g_snaps))
        return 1;
    const uint32_t oldest = rbe_snap_ring_oldest_tick(g_snaps);
    for (uint32_t g = t / iv * iv; g >= oldest; g -= iv) {
        if (rbe_snap_ring_has(g_snaps, g)) return 0;
        if (g < iv) break;
    }
    return 1;
}

uint32_t rb_ring_newest_at_or_below(uint32_t tick) {
    if (!g_snaps || rbe_snap_ring_count(g_snaps) == 0) return 0;
    const uint32_t oldest = rbe_snap_ring_oldest_tick(g_snaps);
    for (uint32_t t = tick;; --t) {
        if (rbe_snap_ring_has(g_snaps, t)) return t;
        if (t == 0 || t <= oldest) return 0;
    }
}

void rb_agreed_reset(void) {
    for (uint32_t& f : g_peer_frontier) f = 0;
    g_peer_resolved_through = 0;
    g_agreed_valid = 0;
    g_agreed_through = g_agreed_span_lo = 0;
    g_local_advertised_through = 0;
    g_peer_resolved_hb_last_ms = 0;
    g_peer_resolved_gate_expired = 0;
    g_peer_resolved_wait_t0_ms = 0;
    g_past_frontier_sticky = 0;
    g_peer_nack_floor = 0;
}

void rb_apply_peer_resolved(int seat, uint32_t tick) {
    if (!g_rb || tick == 0) return;
    const uint32_t common = note_frontier(seat, tick);
    if (common == 0) return;
    if (g_peer_resolved_through < common) {
        g_peer_resolved_through = common;
        g_peer_resolved_wait_t0_ms = 0;
        g_peer_resolved_gate_expired = 0;
        g_past_frontier_sticky = 0;
    }
    dnet_rb_set_peer_convergence(g_rb, common);
    const uint32_t tip = dnet_rb_get_target_tick(g_rb);
    if (dnet_rb_get_phase(g_rb) == kVerifyPhase && g_post_sent && tip && tip <= common) {
        std::printf("quelvaron: rb verify accept peer RESOLVED tip=%u (local_post=%u — POST may have been lost)\n", tip,
                    g_post_digest);
        rb_ownership_on_post_match(tip);
    }
}

void rb_advertise_agreed_resolved(uint32_t tick) {
    if (tick == 0 || !g_rb) return;
    dnet_rb_set_peer_convergence(g_rb, tick);
    DNetSession* s = rb_session();
    if (!s) return;
    for (int i = 0; i < kResolvedRepeats; ++i) dnet_session_send_rb_resolved(s, tick);
    const uint32_t before = g_local_advertised_through;
    g_local_advertised_through = tick;
    g_peer_resolved_hb_last_ms = now_nonzero();
    if (before < tick && g_peer_resolved_through < tick) {
        g_peer_resolved_wait_t0_ms = 0;
        g_peer_resolved_gate_expired = 0;
    }
}

int rb_peer_resolved_gate_blocks(uint32_t tick) {
    if (g_peer_resolved_through == 0) return 0;
    if (g_peer_resolved_through >= tick) {
        g_past_frontier_sticky = 0;
        return 0;
    }
    if (g_past_frontier_sticky) return 1;
    if (g_peer_resolved_gate_expired) return 0;
    if (!g_peer_resolved_wait_t0_ms) {
        g_peer_resolved_wait_t0_ms = now_nonzero();
        return 1;
    }
    if (rb_now_ms() - g_peer_resolved_wait_t0_ms >= kPeerGateMs) {
        std::printf("quelvaron: rb peer RESOLVED stall force — waited %u ms want=%u peer=%u (open begin; NACK "
                    "recoverable)\n",
                    static_cast<unsigned>(kPeerGateMs), tick, g_peer_resolved_through);
        g_peer_resolved_gate_expired = 1;
        g_peer_resolved_wait_t0_ms = 0;
        return 0;
    }
    return 1;
}

void rb_advance_agreed_watermark_from_hc(void) {
    DNetHashConfirm* hc = g_b.hash_confirm;
    if (!g_agreed_valid || !g_snaps || !hc || psx_netplay_rb_active() || psx_netplay_rb_tip_holding()) return;
    if (psx_netplay_rb_load_pending() || rb_tip_hold_holdoff_active() || rbe_snap_ring_count(g_snaps) == 0) return;
    const uint32_t resolved = dnet_hc_resolved_through(hc);
    if (resolved <= g_agreed_through || !dnet_hc_confirm_through(hc, resolved)) return;
    const uint32_t newest = rbe_snap_ring_newest_tick(g_snaps);
    const uint32_t oldest = rbe_snap_ring_oldest_tick(g_snaps);
    uint32_t found = 0;
    for (uint32_t t = newest < resolved ? newest : resolved; t > g_agreed_through && t >= oldest; --t) {
        if (rbe_snap_ring_has(g_snaps, t) && on_grid(t) && dnet_hc_confirm_through(hc, t)) {
            found = t;
            break;
        }
        if (t == 0) break;
    }
    if (!found) return;
    std::printf("quelvaron: rb agreed ADVANCE %u→%u (hc=%u live confirm)\n", g_agreed_through, found, resolved);
    g_agreed_through = g_agreed_span_lo = found;
    rb_advertise_agreed_resolved(found);
}

namespace {

struct ChooseLog {
    uint32_t media_raise_m;
    uint32_t raise_c;
    uint32_t clamp_commit;
    uint32_t clamp_peer;
};
ChooseLog s_choose;

bool hc_confirms(const DNetHashConfirm* hc, uint32_t t) {
    return hc && dnet_hc_confirm_through(hc, t);
}

// Newest tick held in the ring in oldest..min(d, newest), on the grid and
// confirmed; 0 when none.
uint32_t newest_confirmed_grid(const DNetHashConfirm* hc, uint32_t d) {
    const uint32_t newest = rbe_snap_ring_newest_tick(g_snaps);
    const uint32_t oldest = rbe_snap_ring_oldest_tick(g_snaps);
    for (uint32_t t = d < newest ? d : newest; t >= oldest; --t) {
        if (rbe_snap_ring_has(g_snaps, t) && on_grid(t) && hc_confirms(hc, t)) return t;
        if (t == 0) break;
    }
    return 0;
}

// Step 7.2's test of one held tick.
bool walk_takes(uint32_t t, const DNetHashConfirm* hc, uint32_t d, uint32_t peer) {
    const bool in_span = g_agreed_valid && g_agreed_span_lo <= t && t <= g_agreed_through;
    bool ok;
    if (psx_netplay_rb_snap_interval() <= 1)
        ok = !g_agreed_valid || in_span || hc_confirms(hc, t) || peer >= t;
    else if (!g_agreed_valid)
        ok = on_grid(t) || (hc_confirms(hc, t) && rb_dense_tick_shared(t));
    else
        ok = in_span || (on_grid(t) && (hc_confirms(hc, t) || peer >= t));
    if (!ok && !rb_dense_tick_shared(t)) return false;
    return ok || (d && d >= t && hc_confirms(hc, t));
}

// An episode touching media (or healing after it) takes the host's
// keyframe, so its load need not be a tick both peers agreed on.
bool media_episode(uint32_t m) {
    return rb_media_kf_enabled() && m &&
           (rb_fmv_tick_unsafe_for_episode(m - 1) || rb_fmv_tick_unsafe_for_episode(m) || rb_heal_wanted());
}

// The media walk's test of one held tick: what the ordinary walk takes, or
// a tick on the media snapshot grid, or one of the dense snapshots taken
// since media started.
bool media_walk_takes(uint32_t t, const DNetHashConfirm* hc, uint32_t d, uint32_t peer) {
    bool ok;
    if (!g_agreed_valid)
        ok = hc_confirms(hc, t) || on_grid(t) || rb_fmv_dense_span(t, 0);
    else
        ok = (g_agreed_span_lo <= t && t <= g_agreed_through) || (on_grid(t) && (hc_confirms(hc, t) || peer >= t));
    if (ok || (d && d >= t && hc_confirms(hc, t))) return true;
    const uint32_t k = rb_media_snap_interval();
    return k < 2 || t % k == 0 || rb_fmv_dense_span(t, 1);
}

// Step 7.1: below a ceiling under M - 1 the walk rises to M - 1. 1 with
// *load set; 0 sends the choice to the keyframe fallback.
int media_walk(uint32_t m, uint32_t c, uint32_t hc_iv, const DNetHashConfirm* hc, uint32_t d, uint32_t peer,
               uint32_t* load) {
    uint32_t s = c < m - 1 ? c : m - 1;
    uint32_t floor = s < 255 ? 0 : s - 255;
    if (m != 1 && c < m - 1) {
        if (s_choose.media_raise_m != m)
            std::printf("quelvaron: rb choose_load MEDIA-KF raise walk %u→%u (mismatch=%u agreed=%u hc_iv=%u)\n", s,
                        m - 1, m, g_agreed_valid ? g_agreed_through : 0, hc_iv);
        s_choose.media_raise_m = m;
        s = m - 1;
        floor = m - 1 < 255 ? 0 : m - 256;
    }
    const uint32_t oldest = rbe_snap_ring_oldest_tick(g_snaps);
    const uint32_t low = floor > oldest ? floor : oldest;
    for (uint32_t t = s; t >= low; --t) {
        if (rbe_snap_ring_has(g_snaps, t) && media_walk_takes(t, hc, d, peer)) {
            *load = t;
            return 1;
        }
        if (t == 0) break;
    }
    return 0;
}

// The load of a media episode whose ordinary walk found nothing: a tick
// whose state a peer can match by checksum (one of the media CRC ring, or at
// or below the last tick a peer proved identical), else the first held one
// on the media snapshot grid. 0 when the episode is no media episode or the
// ring holds none of those ticks.
int media_keyframe_fallback(uint32_t m, uint32_t* load) {
    if (!media_episode(m)) return 0;
    const uint32_t k = rb_media_snap_interval() < 2 ? 1 : rb_media_snap_interval();
    const uint32_t oldest = rbe_snap_ring_oldest_tick(g_snaps);
    uint32_t first = 0;
    bool have_first = false;
    // Below the ring's oldest tick only tick 0 can still be held.
    for (uint32_t t = (m - 1) / k * k;; t = t >= k && t - k >= oldest ? t - k : 0) {
        if (rbe_snap_ring_has(g_snaps, t)) {
            if (rb_media_crc_holds(t) || (g_media_crc_peer_match_through && t <= g_media_crc_peer_match_through)) {
                *load = t;
                return 1;
            }
            if (!have_first) first = t;
            have_first = true;
        }
        if (t == 0) break;
    }
    if (!have_first) return 0;
    *load = first;
    return 1;
}

// Step 9: the newest held tick at or below min(M, newest - interval) on the
// grid (then tick 0), then any held tick at or below M.
int last_resort(uint32_t m, uint32_t* load) {
    const uint32_t iv = psx_netplay_rb_snap_interval();
    const uint32_t newest = rbe_snap_ring_newest_tick(g_snaps);
    uint32_t n = newest < iv ? m : (m < newest - iv ? m : newest - iv);
    if (iv <= 1) {
        if (const uint32_t t = rb_ring_newest_at_or_below(n); t || rbe_snap_ring_has(g_snaps, 0)) {
            *load = t;
            return 1;
        }
    } else {
        for (uint32_t t = n / iv * iv;; t -= iv) {
            if (rbe_snap_ring_has(g_snaps, t)) {
                *load = t;
                return 1;
            }
            if (t < iv) break;
        }
        if (rbe_snap_ring_has(g_snaps, 0)) {
            *load = 0;
            return 1;
        }
    }
    const uint32_t t = rb_ring_newest_at_or_below(m);
    if (t || rbe_snap_ring_has(g_snaps, 0)) {
        *load = t;
        return 1;
    }
    return 0;
}

}  // namespace

int rb_choose_load_tick_inner(uint32_t m, uint32_t* load) {
    if (!g_snaps || !load || rbe_snap_ring_count(g_snaps) == 0) return 0;
    DNetHashConfirm* hc = g_b.hash_confirm;
    if (hc) {
        dnet_hc_heal_stale_gap(hc);
        rb_heal_agreed_watermark_if_aged_out();
    }
    rb_advance_agreed_watermark_from_hc();
    const uint32_t d = hc ? dnet_hc_resolved_through(hc) : 0;
    const uint32_t hc_iv = d ? newest_confirmed_grid(hc, d) : 0;
    const uint32_t peer = g_peer_resolved_through;
    const bool holdoff = rb_tip_hold_holdoff_active();
    uint32_t c = 0, f = 0;
    bool ceiling = true, dense_rule = true;
    if (g_agreed_valid) {
        c = holdoff || g_agreed_through > hc_iv ? g_agreed_through : hc_iv;
        f = g_agreed_through;
    } else if (d && hc_iv) {
        c = f = hc_iv;
    } else if (d) {
        c = f = d;
        dense_rule = false;
    } else if (peer && !holdoff) {
        c = peer;
        dense_rule = false;
        goto peer_gate;
    } else {
        ceiling = false;
    }
    // Just after a tip hold committed, the ceiling is what was agreed before
    // it, held to the core's commit frontier: the peer may not yet hold the
    // snapshots the hold's commit made safe here.
    if (ceiling && holdoff) {
        const uint32_t frontier = dnet_rb_resolved_through(g_rb);
        if (frontier && frontier < c) {
            if (s_choose.clamp_commit != frontier)
                std::printf("quelvaron: rb choose_load clamp %u→%u (commit frontier; tip-hold agreed holdoff)\n", c,
                            frontier);
            s_choose.clamp_commit = frontier;
            c = frontier;
        }
    } else if (ceiling) {
        uint32_t hc_dense = 0;
        if (dense_rule && psx_netplay_rb_snap_dense() && c < d && peer >= d && rbe_snap_ring_has(g_snaps, d)) {
            c = d > peer ? d : peer;
            hc_dense = d;
        } else if (peer > c) {
            c = peer;
        }
        if (c > f && s_choose.raise_c != c) {
            std::printf("quelvaron: rb choose_load raise %u→%u (agreed=%u hc_iv=%u hc_dense=%u peer_resolved=%u)\n", f, c,
                        g_agreed_valid ? g_agreed_through : 0, hc_iv, hc_dense, peer);
            s_choose.raise_c = c;
        }
    }
peer_gate:
    if (ceiling && rb_peer_resolved_gate_blocks(c)) {
        const uint32_t gate = hc_iv > peer ? hc_iv : peer;
        if (gate < c) {
            if (s_choose.clamp_peer != gate)
                std::printf("quelvaron: rb choose_load clamp %u→%u (peer RESOLVED; hc_iv=%u)\n", c, gate, hc_iv);
            s_choose.clamp_peer = gate;
            c = gate;
        }
    }
    if (ceiling && media_episode(m)) {
        if (media_walk(m, c, hc_iv, hc, d, peer, load)) return 1;
    } else if (ceiling && m) {
        const uint32_t oldest = rbe_snap_ring_oldest_tick(g_snaps);
        if (c < oldest) return last_resort(m, load);
        const uint32_t s = c < m - 1 ? c : m - 1;
        const uint32_t floor = s < 255 ? 0 : s - 255;
        const uint32_t low = floor > oldest ? floor : oldest;
        for (uint32_t t = s; t >= low; --t) {
            if (rbe_snap_ring_has(g_snaps, t) && walk_takes(t, hc, d, peer)) {
                *load = t;
                return 1;
            }
            if (t == 0) break;
        }
        if (g_agreed_valid) return 0;
    }
    if (media_keyframe_fallback(m, load)) return 1;
    return last_resort(m, load);
}
