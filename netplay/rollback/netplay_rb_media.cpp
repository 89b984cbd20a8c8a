// Movies in a rollback match: the video decoder, the XA stream and the
// 24-bit display are fed by timing the peers do not reproduce exactly, so
// while media plays and for a while after it the match runs in lockstep (no
// invented remote input) and rewinds are deferred or refused. After media
// the lockstep ends once the peers' per-tick core digests confirmed 16
// ticks; when they never do, a desync hold keeps invention and new episodes
// off until the cores rematch or 600 ticks pass.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/dnet_session.h"
#include "net/rollback/dnet_hash_confirm.h"
#include "net/rollback/dnet_rollback.h"
#include "netplay/rollback/netplay_rb_internal.h"
#include "netplay/session/netplay_neighbours.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/gpu/gpu_display.h"

namespace {

constexpr uint32_t kSettleTicks = 24;
constexpr uint32_t kLockstepMin = 180;
constexpr uint32_t kLockstepMax = 300;
constexpr uint32_t kConfirmTicks = 16;
constexpr uint32_t kUnlockGrace = 64;
constexpr uint32_t kDesyncLockstep = 128;
constexpr uint32_t kDesyncCooldown = 600;
constexpr uint32_t kDesyncExpire = 600;
constexpr uint32_t kMediaLogEvery = 32;
constexpr uint32_t kDenseAfterLockstep = 32;
constexpr uint32_t kDenseAfterEnd = 332;
constexpr uint32_t kHealAfterEnd = 364;

struct Media {
    int32_t was_in_fmv;
    uint32_t lo, hi, end_sim;
    uint32_t settle_until, lockstep_until;
    int32_t released;
    uint32_t streak, confirm_seen;
    int32_t desync_hold;
    uint32_t desync_arm_sim;
    uint32_t sticky_until;
    uint32_t logged_sim, extend_logged_sim;
};
Media s_m;

struct Switches {
    int32_t read;
    int32_t kf_on;
    uint32_t snap_interval;
};
Switches s_sw;

void read_switches() {
    if (s_sw.read) return;
    const char* kf = std::getenv("PSX_NET_FMV_MEDIA_KF");
    s_sw.kf_on = !(kf && kf[0] == '0');
    const char* iv = std::getenv("PSX_NET_FMV_SNAP_INTERVAL");
    s_sw.snap_interval = iv ? netplay_rb_parse_setting(iv, 1, 16, 4) : (s_sw.kf_on ? 2u : 4u);
    s_sw.read = 1;
}

uint32_t sim_or_zero() {
    return rb_sim_tick();
}

void expire_check(uint32_t sim) {
    if (s_m.desync_hold && s_m.desync_arm_sim && sim >= s_m.desync_arm_sim + kDesyncExpire)
        psx_netplay_rb_clear_fmv_desync_hold("invent-hold expired (no rematch)");
}

void settle_playing(uint32_t sim) {
    if (!s_m.was_in_fmv) {
        s_m.was_in_fmv = 1;
        s_m.lo = sim;
        std::printf("quelvaron: rb FMV rewind-defer ON (depth24/mdec; no invent)\n");
        if (psx_netplay_rb_tip_holding()) {
            std::printf("quelvaron: rb FMV mid TipHold — tip-hold commit through=%u\n", psx_netplay_rb_episode_target());
            rb_finalize_tip_hold();
        }
    }
    if (sim > s_m.hi) s_m.hi = sim;
    if (s_m.lo == 0 || s_m.lo > sim) s_m.lo = sim;
    if (sim && sim % kMediaLogEvery == 0 && s_m.logged_sim != sim) {
        s_m.logged_sim = sim;
        std::printf("quelvaron: rb FMV media sim=%u depth24=%d mdec=%d xa=%d\n", sim, gpu_display_is_depth24(),
                    mdec_recently_active(8), cdrom_xa_stream_active());
    }
}

void release(uint32_t sim, const char* suffix, const char* reason) {
    const uint32_t grace = sim + kUnlockGrace;
    if (s_m.lockstep_until < grace) s_m.lockstep_until = grace;
    s_m.released = 1;
    g_promote_sweep = 1;
    std::printf("quelvaron: rb FMV lockstep RELEASE sim=%u streak=%u cap=%u dense_until=%u (unlock_grace=%u; "
                "promote_sweep%s; %s)\n",
                sim, s_m.streak, s_m.end_sim + kLockstepMax, s_m.lockstep_until, kUnlockGrace, suffix, reason);
}

void count_confirmed() {
    const DNetHashConfirm* hc = g_b.hash_confirm;
    if (!hc || !dnet_hc_confirm_through(hc, s_m.end_sim)) return;
    const uint32_t resolved = dnet_hc_resolved_through(hc);
    const uint32_t from = s_m.end_sim > s_m.confirm_seen ? s_m.end_sim : s_m.confirm_seen;
    if (resolved > from) s_m.streak += resolved - from;
    if (resolved > s_m.confirm_seen) s_m.confirm_seen = resolved;
}

void settle_after(uint32_t sim) {
    if (s_m.was_in_fmv) {
        s_m.end_sim = sim;
        s_m.was_in_fmv = 0;
        if (sim > s_m.hi) s_m.hi = sim;
        s_m.streak = s_m.confirm_seen = 0;
        s_m.released = 0;
        s_m.settle_until = sim + kSettleTicks;
        s_m.lockstep_until = sim + kLockstepMin;
        if (g_b.hash_confirm) dnet_hc_prime_after(g_b.hash_confirm, sim);
        std::printf("quelvaron: rb FMV settle until sim=%u invent_hold=%u dense_lockstep min=%u max=%u confirm=%u (no "
                    "invent through lockstep MIN — covers loading tip+1; hc primed)\n",
                    sim + kSettleTicks, sim + kLockstepMin, sim + kLockstepMin, sim + kLockstepMax, kConfirmTicks);
    }
    if (!s_m.end_sim) return;
    uint32_t mm = 0;
    const bool mismatch = g_b.hash_confirm && dnet_hc_peek_mismatch(g_b.hash_confirm, &mm, nullptr, nullptr);
    if (mismatch) {
        s_m.streak = 0;
        if (s_m.released) return;
    } else {
        count_confirmed();
    }
    if (s_m.released) {
        if (s_m.desync_hold && s_m.streak >= kConfirmTicks) {
            char why[64];
            std::snprintf(why, sizeof why, "cores rematched streak=%u sim=%u", s_m.streak, sim);
            psx_netplay_rb_clear_fmv_desync_hold(why);
        }
        return;
    }
    const uint32_t end = s_m.end_sim, cap = end + kLockstepMax;
    if (s_m.streak >= kConfirmTicks) {
        if (sim >= end + kLockstepMin)
            release(sim, sim < cap ? "; cores matched" : "; MAX", "invent off through unlock_grace §113");
        return;
    }
    if (sim < end + kLockstepMin) return;
    if (sim < cap) {
        if (s_m.lockstep_until < sim + 1) {
            s_m.lockstep_until = sim + 1 < cap ? sim + 1 : cap;
            if (s_m.extend_logged_sim != sim)
                std::printf("quelvaron: rb FMV lockstep EXTEND until=%u sim=%u streak=%u (waiting core confirm)\n",
                            s_m.lockstep_until, sim, s_m.streak);
            s_m.extend_logged_sim = sim;
        }
        return;
    }
    if (s_m.lockstep_until < sim + kDesyncLockstep) s_m.lockstep_until = sim + kDesyncLockstep;
    s_m.desync_hold = 1;
    s_m.desync_arm_sim = sim ? sim : 1;
    if (g_rewind_cooldown_until < sim + kDesyncCooldown) g_rewind_cooldown_until = sim + kDesyncCooldown;
    std::printf("quelvaron: rb rewind cooldown until sim=%u (%s)\n", g_rewind_cooldown_until,
                "FMV lockstep MAX unmatched (cores never confirmed)");
    std::printf("quelvaron: rb DESYNC — FMV lockstep MAX unmatched sim=%u streak=%u cap=%u — invent/begin held until "
                "cores rematch (confirm=%u) or invent-hold expires (+%u ticks) / netplay save\n",
                sim, s_m.streak, cap, kConfirmTicks, kDesyncExpire);
    release(sim, "; MAX unmatched", "DESYNC hold — invent off until rematch");
}

// The last tick of the media window, 0 when media never played.
uint32_t media_window_end() {
    uint32_t w = 0;
    if (s_m.hi) w = s_m.hi + kSettleTicks;
    if (s_m.settle_until > w) w = s_m.settle_until;
    if (s_m.end_sim && s_m.end_sim + kSettleTicks > w) w = s_m.end_sim + kSettleTicks;
    return w;
}

}  // namespace

int rb_media_kf_enabled(void) {
    read_switches();
    return s_sw.kf_on;
}

void rb_fmv_tick_settle(uint32_t live) {
    if (rb_media_playing()) settle_playing(live);
    else settle_after(live);
}

int rb_fmv_desync_hold(void) {
    expire_check(sim_or_zero());
    return s_m.desync_hold;
}

int rb_heal_sticky_invent_hold(uint32_t live) {
    if (!s_m.sticky_until || live >= s_m.sticky_until) return 0;
    DNetSession* s = rb_session();
    if (!s) return 1;
    DNetSessionStats st{};
    dnet_session_get_stats(s, &st);
    return st.highest_remote_tick > live ? 1 : 0;
}

int rb_fmv_lockstep_window(uint32_t live) {
    rb_fmv_tick_settle(live);
    expire_check(live);
    if (rb_media_playing() || s_m.desync_hold) return 1;
    if (s_m.sticky_until) return rb_heal_sticky_invent_hold(live);
    return live < s_m.lockstep_until ? 1 : 0;
}

int rb_fmv_settle_open(uint32_t live) {
    return live < s_m.settle_until ? 1 : 0;
}

int rb_fmv_tick_unsafe_for_episode(uint32_t tick) {
    if (rb_media_playing() || s_m.desync_hold) return 1;
    if (!s_m.lo && !s_m.hi) return 0;
    return tick >= s_m.lo && tick <= media_window_end() ? 1 : 0;
}

int rb_want_heal_kf(uint32_t mismatch, uint32_t load) {
    if (!rb_media_kf_enabled()) return 0;
    if (rb_media_playing() || s_m.desync_hold) return 1;
    if ((s_m.lo || s_m.hi) && load >= s_m.lo && load <= media_window_end()) return 1;
    return rb_fmv_tick_unsafe_for_episode(mismatch);
}

int rb_post_fmv_heal_eligible(void) {
    if (!rb_media_kf_enabled() || rb_media_playing()) return 0;
    if (s_m.desync_hold) return 1;
    if (s_m.end_sim && !s_m.released) {
        if (!rb_session()) return 1;
        uint32_t last = s_m.end_sim + kHealAfterEnd;
        if (s_m.lockstep_until + kUnlockGrace > last) last = s_m.lockstep_until + kUnlockGrace;
        if (sim_or_zero() <= last) return 1;
    }
    if (!rb_session()) return s_m.sticky_until ? 1 : 0;
    return sim_or_zero() < s_m.sticky_until ? 1 : 0;
}

uint32_t rb_media_snap_interval(void) {
    read_switches();
    return s_sw.snap_interval;
}

int rb_post_media_window(uint32_t live) {
    if (live < s_m.settle_until || s_m.desync_hold) return 1;
    if (!s_m.end_sim) return 0;
    return live < s_m.lockstep_until + kDenseAfterLockstep && live < s_m.end_sim + kDenseAfterEnd ? 1 : 0;
}

void rb_media_cold_reset(void) {
    s_m = Media{};
    rb_media_kf_cold_reset();
}

extern "C" {

int psx_netplay_rb_fmv_defer_rewind(void) {
    const uint32_t sim = sim_or_zero();
    rb_fmv_tick_settle(sim);
    expire_check(sim);
    if (rb_media_playing()) return rb_media_kf_enabled() ? 0 : 1;
    return s_m.desync_hold || sim < s_m.settle_until ? 1 : 0;
}

int psx_netplay_rb_fmv_unlock_grace_active(void) {
    if (!rb_session()) return s_m.released && s_m.lockstep_until ? 1 : 0;
    return s_m.released && sim_or_zero() < s_m.lockstep_until ? 1 : 0;
}

void psx_netplay_rb_clear_fmv_desync_hold(const char* why) {
    if (!s_m.desync_hold) return;
    s_m.desync_hold = 0;
    s_m.desync_arm_sim = 0;
    std::printf("quelvaron: rb FMV DESYNC invent-hold cleared (%s)\n", why ? why : "?");
    g_promote_sweep = 0;
    rb_clear_cooldown(why ? why : "FMV DESYNC invent-hold cleared");
}

}  // extern "C"
