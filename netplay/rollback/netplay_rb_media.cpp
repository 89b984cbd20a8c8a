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
#include "net/dnet_state_xfer.h"
#include "net/rollback/dnet_hash_confirm.h"
#include "net/rollback/dnet_rollback.h"
#include "netplay/rollback/netplay_rb_internal.h"
#include "netplay/session/netplay_commit.h"
#include "netplay/session/netplay_neighbours.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_diag.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_vblank.h"

namespace {

// Padding around media: it sets settle_until when a movie ends and is added to hi and end_sim in
// media_window_end(), so a tick shortly after the last media tick still counts as media.
constexpr uint32_t kSettleTicks = 24;
// Both limits count from end_sim. With a movie ending at tick 1000, release can come no earlier
// than 1180 however soon the cores agree, and at 1300 waiting stops and the desync hold begins.
constexpr uint32_t kLockstepMin = 180;
constexpr uint32_t kLockstepMax = 300;
constexpr uint32_t kConfirmTicks = 16;
constexpr uint32_t kUnlockGrace = 64;
constexpr uint32_t kDesyncLockstep = 128;
constexpr uint32_t kDesyncCooldown = 600;
constexpr uint32_t kDesyncExpire = 600;
constexpr uint32_t kMediaLogEvery = 32;
constexpr uint32_t kDenseAfterLockstep = 32;
// Equals kLockstepMax + kDenseAfterLockstep (300 + 32), just as kHealAfterEnd equals kLockstepMax
// + kUnlockGrace (300 + 64). Change them together, or the windows after the movie stop covering
// the longest lockstep.
constexpr uint32_t kDenseAfterEnd = 332;
constexpr uint32_t kHealAfterEnd = 364;
constexpr uint32_t kHealLoopCap = 4;
constexpr uint32_t kPlatformSticky = 300;
constexpr uint32_t kKfStreamEvery = 16;
constexpr uint32_t kKfStreamCap = 6;

// Zero means "not set" in the tick fields, so code that stores a tick which may be 0 either stores
// 1 instead or treats the field as still unset.
struct Media {
    int32_t was_in_fmv;
    uint32_t lo, hi, end_sim;
    uint32_t settle_until, lockstep_until;
    int32_t released;
    // streak counts resolved ticks past end_sim since the last mismatch; confirm_seen is the
    // highest resolved tick already counted, so no tick is counted twice.
    uint32_t streak, confirm_seen;
    int32_t desync_hold;
    uint32_t desync_arm_sim;
    uint32_t dense_through;  // newest snapshot wished for in and right after media
    uint32_t logged_sim, extend_logged_sim;
};
Media s_m;

// The post-media heal: an apply-only keyframe episode for a core fork found
// shortly after media; repeated forks after healing are taken as platform
// nondeterminism (invention held, the host streams keyframes) until they are
// accepted or the cores rematch.
struct Heal {
    int32_t request;       // the next episode is an apply-only keyframe episode
    int32_t kf;            // the current episode is one
    uint32_t fork_tick;
    uint32_t sticky_until;
    // loop_count is the number of heal begins in a row for the same mismatch tick, loop_fork. A
    // different tick starts it again at 1.
    uint32_t loop_count, loop_fork;
    int32_t platform_nondet;
    // The tip at which platform nondeterminism was entered. A later heal that ends beyond it leads
    // to acceptance instead of another round.
    uint32_t keep_tick;
    uint32_t kf_next_sim;
    uint32_t stream_count;
    // Not touched by clear_platform() or clear_sticky(): it has to outlive them so the KF stream
    // does not heal the same fork again. A later accept or a cold reset replaces it.
    uint32_t accepted_fork;
    uint32_t sticky_logged_sim;
};
Heal s_h;

struct Switches {
    int32_t read;
    int32_t kf_on;
    uint32_t snap_interval;
};
Switches s_sw;

// The environment is read once per process. A cold reset does not clear s_sw, so later changes to
// the variables have no effect.
void read_switches() {
    if (s_sw.read) return;
    const char* kf = std::getenv("PSX_NET_FMV_MEDIA_KF");
    // On unless the value starts with '0'.
    s_sw.kf_on = !(kf && kf[0] == '0');
    const char* iv = std::getenv("PSX_NET_FMV_SNAP_INTERVAL");
    // An interval set by hand wins over the keyframe switch; only the default depends on it, 2
    // with keyframes and 4 without.
    s_sw.snap_interval = iv ? netplay_rb_parse_setting(iv, 1, 16, 4) : (s_sw.kf_on ? 2u : 4u);
    s_sw.read = 1;
}

uint32_t sim_or_zero() {
    return rb_sim_tick();
}

// Drops a desync hold 600 ticks after it was armed: armed at 1300, it goes at the first check from
// 1900 on. While platform_nondet is set the hold does not expire and needs a rematch or an accept.
void expire_check(uint32_t sim) {
    if (s_m.desync_hold && s_m.desync_arm_sim && !s_h.platform_nondet && sim >= s_m.desync_arm_sim + kDesyncExpire)
        psx_netplay_rb_clear_fmv_desync_hold("invent-hold expired (no rematch)");
}

void clear_sticky(const char* why) {
    std::printf("quelvaron: rb post-FMV heal sticky cleared (%s)\n", why);
    s_h.sticky_until = s_h.fork_tick = s_h.loop_fork = s_h.loop_count = 0;
}

// Forgets platform nondeterminism; 1 when any of it was recorded.
int clear_platform(const char* why) {
    if (!s_h.kf_next_sim && !s_h.keep_tick && !s_h.platform_nondet) return 0;
    std::printf("quelvaron: rb §114 platform nondet cleared (%s)\n", why ? why : "FMV DESYNC invent-hold cleared");
    s_h.platform_nondet = 0;
    s_h.keep_tick = s_h.kf_next_sim = s_h.stream_count = 0;
    return 1;
}

// Clamps instead of wrapping, since a window end that wrapped to a small tick would read as long
// past. 0xFFFFFFF0 + 300 gives 0xFFFFFFFF.
uint32_t sat_add(uint32_t a, uint32_t b) {
    return a > 0xFFFFFFFFu - b ? 0xFFFFFFFFu : a + b;
}

void settle_playing(uint32_t sim) {
    // Runs once per movie, at the first tick that sees media. lo is set afresh here, while hi is
    // kept from earlier movies and only grows.
    if (!s_m.was_in_fmv) {
        s_m.was_in_fmv = 1;
        s_m.lo = sim;
        std::printf("quelvaron: rb FMV rewind-defer ON (depth24/mdec; no invent)\n");
        // A tip hold still open when media starts is finished now, before lockstep and rewind
        // deferral take over.
        if (psx_netplay_rb_tip_holding()) {
            std::printf("quelvaron: rb FMV mid TipHold — tip-hold commit through=%u\n", psx_netplay_rb_episode_target());
            rb_finalize_tip_hold();
        }
    }
    if (sim > s_m.hi) s_m.hi = sim;
    // An episode can bring the match back to a tick before the recorded start, so lo follows it
    // down.
    if (s_m.lo == 0 || s_m.lo > sim) s_m.lo = sim;
    // The settle step is reached from several queries within one tick; logged_sim keeps the line
    // to one per tick.
    if (sim && sim % kMediaLogEvery == 0 && s_m.logged_sim != sim) {
        s_m.logged_sim = sim;
        CdromDebugSnapshot cd{};
        cdrom_debug_snapshot(&cd);
        std::printf("quelvaron: rb FMV media sim=%u depth24=%d mdec=%d xa=%d fmv_pend=%d cd_reading=%d mode=%02x "
                    "present_pend=%d\n",
                    sim, gpu_display_is_depth24(), mdec_recently_active(8), cdrom_xa_stream_active(),
                    cdrom_fmv_stream_pending(), cd.reading ? 1 : 0, cd.mode, gpu_vblank_present_pending());
    }
}

// Ends the wait for confirmation but not lockstep itself, which runs on for at least 64 ticks.
// lockstep_until is only raised, so the longer 128 ticks set on the desync path survive this call.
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
    // Counts only what is new. With end_sim 1000, a first resolved tick of 1006 adds 6, a
    // following 1010 adds 4, and the streak reaches 16 at 1016.
    const uint32_t from = s_m.end_sim > s_m.confirm_seen ? s_m.end_sim : s_m.confirm_seen;
    if (resolved > from) s_m.streak += resolved - from;
    if (resolved > s_m.confirm_seen) s_m.confirm_seen = resolved;
}

// Runs on each settle step without media and goes through three stages: the first tick after the
// movie sets the windows, the next ones wait for 16 confirmed ticks or the cap, and after release
// it watches for the rematch that lifts the hold and the sticky window.
void settle_after(uint32_t sim) {
    // An episode took the match back to before the movie: the movie has not
    // ended, it starts again when the match gets there. Its first tick
    // counts as before it: the display switches within that tick, so a
    // query early in it sees no media yet.
    if (s_m.was_in_fmv && sim <= s_m.lo) return;
    if (s_m.was_in_fmv) {
        s_m.end_sim = sim;
        s_m.was_in_fmv = 0;
        if (sim > s_m.hi) s_m.hi = sim;
        // Confirmations from an earlier movie must not count for this one, so the streak, its
        // high-water mark and the released flag start over.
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
    // A mismatch restarts the streak but, before release, falls through to the limits below;
    // otherwise a lasting fork would never reach the cap.
    if (mismatch) {
        s_m.streak = 0;
        if (s_m.released) return;
    } else {
        count_confirmed();
    }
    // Released: the streak keeps counting, and once it stands at 16 the desync hold is cleared and
    // the sticky window is examined.
    if (s_m.released) {
        if (s_m.streak < kConfirmTicks) return;
        char why[64];
        std::snprintf(why, sizeof why, "cores rematched streak=%u sim=%u", s_m.streak, sim);
        if (s_m.desync_hold) psx_netplay_rb_clear_fmv_desync_hold(why);
        if (s_h.sticky_until && sim < s_h.sticky_until) {
            // Agreement on ticks up to the fork says nothing about the fork itself, so the sticky
            // window is cleared only when sim is past fork_tick. With fork 1250, a rematch at 1250
            // keeps it and one at 1251 clears it.
            if (!s_h.fork_tick || s_h.fork_tick < sim) {
                clear_sticky(why);
            } else if (s_h.sticky_logged_sim != sim) {
                s_h.sticky_logged_sim = sim;
                std::printf("quelvaron: rb post-FMV heal sticky hold (tip rematch sim=%u fork=%u — need walk past fork "
                            "before clear)\n",
                            sim, s_h.fork_tick);
            }
        }
        return;
    }
    const uint32_t end = s_m.end_sim, cap = end + kLockstepMax;
    // A streak completed early still waits for the minimum: confirmed at 1050 with end_sim 1000,
    // release comes at 1180.
    if (s_m.streak >= kConfirmTicks) {
        if (sim >= end + kLockstepMin)
            release(sim, sim < cap ? "; cores matched" : "; MAX", "invent off through unlock_grace §113");
        return;
    }
    if (sim < end + kLockstepMin) return;
    // Between minimum and cap, lockstep is extended one tick at a time, so that live <
    // lockstep_until stays true while confirmation is pending, and never past the cap.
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
    // Cap reached without confirmation. For end_sim 1000 and sim 1300, lockstep runs to 1428, the
    // rewind cooldown to 1900, and the hold can expire from 1900.
    if (s_m.lockstep_until < sim + kDesyncLockstep) s_m.lockstep_until = sim + kDesyncLockstep;
    s_m.desync_hold = 1;
    // expire_check() reads 0 as "no timer", so tick 0 is stored as 1.
    s_m.desync_arm_sim = sim ? sim : 1;
    if (g_rewind_cooldown_until < sim + kDesyncCooldown) g_rewind_cooldown_until = sim + kDesyncCooldown;
    std::printf("quelvaron: rb rewind cooldown until sim=%u (%s)\n", g_rewind_cooldown_until,
                "FMV lockstep MAX unmatched (cores never confirmed)");
    std::printf("quelvaron: rb DESYNC — FMV lockstep MAX unmatched sim=%u streak=%u cap=%u — invent/begin held until "
                "cores rematch (confirm=%u) or invent-hold expires (+%u ticks) / netplay save\n",
                sim, s_m.streak, cap, kConfirmTicks, kDesyncExpire);
    // Setting released keeps this branch from running again on the next tick, which would re-arm
    // the hold, and sends later ticks to the rematch check above.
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
    // Between an episode's load and its verify the machine holds an older
    // tick than the match has reached: a movie that plays at the tip is not
    // over because the loaded state was taken before it began.
    const int phase = psx_netplay_rb_phase();
    if (phase == DNET_RB_BASELINE || phase == DNET_RB_REPLAY) return;
    if (rb_media_playing()) settle_playing(live);
    else settle_after(live);
}

// The query itself may clear an expired hold, so callers see the state as of the current tick.
int rb_fmv_desync_hold(void) {
    expire_check(sim_or_zero());
    return s_m.desync_hold;
}

// Inside the sticky window invention is held only if the session has seen a remote tick beyond
// live: highest 501 at live 500 holds, highest 500 does not. Without a session it holds.
int rb_heal_sticky_invent_hold(uint32_t live) {
    if (!s_h.sticky_until || live >= s_h.sticky_until) return 0;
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
    // A nonzero sticky_until decides alone; lockstep_until is consulted only when no sticky window
    // is recorded.
    if (s_h.sticky_until) return rb_heal_sticky_invent_hold(live);
    return live < s_m.lockstep_until ? 1 : 0;
}

int rb_fmv_settle_open(uint32_t live) {
    return live < s_m.settle_until ? 1 : 0;
}

// While media plays or the hold is on, every tick is refused. Otherwise only lo through the window
// end is: a movie seen from 900 to 1000 with end_sim 1001 blocks 900 to 1025.
int rb_fmv_tick_unsafe_for_episode(uint32_t tick) {
    if (rb_media_playing() || s_m.desync_hold) return 1;
    if (!s_m.lo && !s_m.hi) return 0;
    return tick >= s_m.lo && tick <= media_window_end() ? 1 : 0;
}

void rb_fmv_media_range(uint32_t* lo, uint32_t* hi, uint32_t* settle_until) {
    *lo = s_m.lo;
    *hi = s_m.hi;
    *settle_until = s_m.settle_until;
}

int rb_want_heal_kf(uint32_t mismatch, uint32_t load) {
    if (!rb_media_kf_enabled()) return 0;
    if (rb_media_playing() || s_m.desync_hold) return 1;
    // Checks the loaded tick as well as the mismatch, since an episode may load inside the media
    // window for a mismatch that lies after it.
    if ((s_m.lo || s_m.hi) && load >= s_m.lo && load <= media_window_end()) return 1;
    return rb_fmv_tick_unsafe_for_episode(mismatch) || s_h.request || s_h.kf ? 1 : 0;
}

// Open during a desync hold, then from the end of media until release within a tick limit, and
// after that only while the sticky window lasts. Without a session there is no tick to compare, so
// the flags decide.
int rb_post_fmv_heal_eligible(void) {
    if (!rb_media_kf_enabled() || rb_media_playing()) return 0;
    if (s_m.desync_hold) return 1;
    if (s_m.end_sim && !s_m.released) {
        if (!rb_session()) return 1;
        uint32_t last = s_m.end_sim + kHealAfterEnd;
        if (s_m.lockstep_until + kUnlockGrace > last) last = s_m.lockstep_until + kUnlockGrace;
        if (sim_or_zero() <= last) return 1;
    }
    if (!rb_session()) return s_h.sticky_until ? 1 : 0;
    return sim_or_zero() < s_h.sticky_until ? 1 : 0;
}

uint32_t rb_media_snap_interval(void) {
    read_switches();
    return s_sw.snap_interval;
}

int rb_post_media_window(uint32_t live) {
    if (live < s_m.settle_until || s_m.desync_hold) return 1;
    if (!s_m.end_sim) return 0;
    // The earlier limit wins. With end_sim 1000 and lockstep_until 1244, the window closes at
    // 1276, not at 1332.
    return live < s_m.lockstep_until + kDenseAfterLockstep && live < s_m.end_sim + kDenseAfterEnd ? 1 : 0;
}

void rb_fmv_note_dense_snap(uint32_t sim) {
    if (sim >= s_m.dense_through) s_m.dense_through = sim;
}

int rb_fmv_dense_span(uint32_t tick, int from_media_start) {
    if (!s_m.dense_through) return 0;
    const uint32_t lo = from_media_start ? s_m.lo : s_m.end_sim;
    return lo <= tick && tick <= s_m.dense_through ? 1 : 0;
}

// Marks media as playing for a tick found by other means and returns 1 if it was not marked
// before. As was_in_fmv is then set, settle_after() will still run the end of the movie, while
// settle_playing() skips its opening step.
int rb_fmv_widen_media_range(uint32_t tick) {
    const int first = !s_m.was_in_fmv;
    s_m.was_in_fmv = 1;
    if (!s_m.hi || tick > s_m.hi) s_m.hi = tick;
    if (!s_m.lo || tick < s_m.lo) s_m.lo = tick;
    return first;
}

void rb_media_cold_reset(void) {
    s_m = Media{};
    s_h = Heal{};
    rb_media_kf_cold_reset();
}

// Holds invention and hands healing over to rb_platform_kf_stream_step(). It clears the rewind
// cooldown and g_promote_sweep, so a caller that wants either must set it after this call.
void rb_post_fmv_platform_nondet_enter(uint32_t tip, uint32_t fork, uint32_t live, const char* why) {
    const uint32_t l = live ? live : tip;
    s_h.platform_nondet = 1;
    s_m.desync_hold = 1;
    s_m.desync_arm_sim = l ? l : 1;
    if (tip) {
        s_h.keep_tick = tip;
        const uint32_t f = fork ? fork : tip;
        const uint32_t end = sat_add(tip, kPlatformSticky);
        if (end > s_h.sticky_until) s_h.sticky_until = end;
        s_h.fork_tick = f;
        std::printf("quelvaron: rb post-FMV heal sticky until sim=%u (fork=%u tip=%u — re-heal + invent hold)\n",
                    s_h.sticky_until, f, tip);
        // Only the case with a tip extends lockstep too; with just a fork, the sticky window alone
        // is extended.
        if (end > s_m.lockstep_until) s_m.lockstep_until = end;
    } else if (fork) {
        const uint32_t end = sat_add(fork, kPlatformSticky);
        if (end > s_h.sticky_until) s_h.sticky_until = end;
        s_h.fork_tick = fork;
        std::printf("quelvaron: rb post-FMV heal sticky until sim=%u (fork=%u tip=%u — re-heal + invent hold)\n",
                    s_h.sticky_until, fork, fork);
    }
    s_h.loop_count = 0;
    s_h.request = s_h.kf = 0;
    s_h.kf_next_sim = l + kKfStreamEvery;
    rb_clear_cooldown("§114 platform nondet");
    g_promote_sweep = 0;
    std::printf("quelvaron: rb §114 platform nondet keep-live pin=%u fork=%u live=%u — invent off until rematch; KF "
                "stream iv=%u (%s)\n",
                s_h.keep_tick, fork, live, kKfStreamEvery, why ? why : "");
}

// Ends the platform state by taking the fork as it is. clear_platform() runs before the hold is
// cleared, so the second call made from there finds nothing left and logs nothing.
void rb_post_fmv_platform_accept(uint32_t through, uint32_t fork, const char* why) {
    if (through || fork) {
        if (g_b.hash_confirm) dnet_hc_prime_after(g_b.hash_confirm, through > fork ? through : fork);
        s_h.accepted_fork = fork ? fork : through;
    }
    s_h.request = s_h.kf = 0;
    s_h.stream_count = 0;
    clear_platform(why);
    if (s_h.sticky_until || s_h.fork_tick) clear_sticky(why);
    if (s_m.desync_hold) psx_netplay_rb_clear_fmv_desync_hold(why);
    psx_netplay_hc_fork_recovery_clear();
    std::printf("quelvaron: rb §115 platform fork accepted through=%u fork=%u (%s) — invent unlocked; no re-heal for "
                "this tip+1\n",
                through, fork, why ? why : "");
}

int rb_platform_nondet(void) {
    return s_h.platform_nondet;
}

// True only for a tick other than the recorded fork and with no heal begun in the current loop, so
// one fork cannot keep escalating.
int rb_post_fmv_heal_may_escalate(uint32_t tick) {
    return rb_post_fmv_heal_eligible() && tick != s_h.fork_tick && s_h.loop_count == 0 ? 1 : 0;
}

void rb_post_fmv_heal_arm(void) {
    s_h.request = 1;
}

// The first heal to go live enters platform nondeterminism and pins its tip, say 2000. A streamed
// one that goes live at 2016 is past that pin, so the fork is accepted.
void rb_heal_kf_exit_live(uint32_t tip) {
    if (!s_h.kf) return;
    s_h.kf = 0;
    s_m.streak = 0;
    // A negative g_last_begin_mismatch means there is none; the recorded fork is used then.
    const uint32_t fork = g_last_begin_mismatch >= 0 ? static_cast<uint32_t>(g_last_begin_mismatch) : s_h.fork_tick;
    if (s_h.platform_nondet && s_h.keep_tick && s_h.keep_tick < tip)
        rb_post_fmv_platform_accept(tip, fork, "heal Live past platform keep");
    else
        rb_post_fmv_platform_nondet_enter(tip, fork, tip, "post-FMV heal KF Live");
}

int rb_heal_pending(void) {
    return s_h.request || s_h.kf || s_h.platform_nondet ? 1 : 0;
}

int rb_heal_wanted(void) {
    return s_h.request || s_h.kf ? 1 : 0;
}

int rb_heal_kf_episode(void) {
    return s_h.kf;
}

void rb_heal_set_kf(int on, uint32_t fork) {
    s_h.kf = on ? 1 : 0;
    if (on && fork) s_h.fork_tick = fork;
}

// Returns 0 when the episode must not begin, 1 to go on. For a heal, *target is rewritten.
int rb_post_fmv_heal_begin(uint32_t m, uint32_t load, uint32_t live, uint32_t* target) {
    if (!s_h.request || !rb_post_fmv_heal_eligible()) return 1;
    if (m && m == s_h.loop_fork) {
        ++s_h.loop_count;
    } else {
        s_h.loop_fork = m;
        s_h.loop_count = 1;
    }
    // Mismatch 1200 is healed three times; the fourth begin in a row gives up and enters platform
    // nondeterminism.
    if (s_h.loop_count >= kHealLoopCap) {
        std::printf("quelvaron: rb DESYNC — post-FMV heal loop storm fork=%u (%u×) — tip+1 platform nondet; §114 "
                    "keep-live KF stream, cooldown %u ticks\n",
                    m, s_h.loop_count, kDesyncCooldown);
        s_h.request = s_h.kf = 0;
        rb_post_fmv_platform_nondet_enter(load, m, live, "heal loop storm");
        // Must follow the enter call, which clears the cooldown and resets g_promote_sweep.
        if (g_rewind_cooldown_until < live + kDesyncCooldown) g_rewind_cooldown_until = live + kDesyncCooldown;
        g_promote_sweep = 1;
        std::printf("quelvaron: rb rewind cooldown until sim=%u (%s)\n", g_rewind_cooldown_until,
                    "DESYNC post-FMV heal loop storm");
        return 0;
    }
    if (*target == load)
        std::printf("quelvaron: rb begin post-FMV heal KF apply-only load=%u mismatch=%u loop=%u\n", load, m,
                    s_h.loop_count);
    else
        std::printf("quelvaron: rb begin post-FMV heal KF CAP target %u→%u (apply-only; mismatch=%u load=%u loop=%u)\n",
                    *target, load, m, load, s_h.loop_count);
    s_h.kf = 1;
    s_h.fork_tick = m;
    s_h.request = 0;
    g_ownership_chain = 0;
    g_peer_ahead_light_episode = 0;
    *target = load;
    return 1;
}

// Called repeatedly; at most every 16 ticks, with no episode running and the session not busy, it
// starts a keyframe episode. Slots above 0 return at once, so two peers do not both start one.
void rb_platform_kf_stream_step(void) {
    DNetSession* session = rb_session();
    if (!session || !(s_h.platform_nondet || s_m.desync_hold) || !rb_media_kf_enabled() || psx_netplay_rb_active() ||
        dnet_session_state_busy(session) || rb_local_slot() > 0)
        return;
    const uint32_t s = sim_or_zero();
    if (s < s_h.kf_next_sim) return;
    uint32_t f = s ? s : 1;
    if (g_b.hash_confirm) {
        uint32_t mm = 0;
        // The digests show no mismatch, so there is nothing to heal; look again in 16 ticks.
        if (!dnet_hc_peek_mismatch(g_b.hash_confirm, &mm, nullptr, nullptr)) {
            s_h.kf_next_sim = s + kKfStreamEvery;
            return;
        }
        f = mm;
    }
    if (s_h.accepted_fork && f == s_h.accepted_fork) {
        s_h.kf_next_sim = s + kKfStreamEvery;
        return;
    }
    uint32_t mismatch = f;
    // The same fork again, or the tick right after the pinned tip (keep 2000, fork 2001).
    // Rewinding to that old tick would repeat the last heal, so the current tick is used instead.
    if (f == s_h.fork_tick || (s_h.keep_tick && f == s_h.keep_tick + 1)) {
        if (f < s) {
            std::printf("quelvaron: rb §115 KF stream ride host tip fork=%u→%u sim=%u (stale tip+1)\n", f, s, s);
            mismatch = s;
        }
        // Six streamed episodes are allowed for a repeating fork; the seventh attempt accepts it.
        // A fork elsewhere resets the count.
        if (++s_h.stream_count > kKfStreamCap) {
            std::printf("quelvaron: rb §115 KF stream CAP fork=%u count=%u sim=%u — accept platform tip+1\n", f,
                        s_h.stream_count, s);
            // The test of s comes first because s - 1 would wrap at tick 0.
            if (s && s_h.keep_tick < s - 1) s_h.keep_tick = s - 1;
            rb_post_fmv_platform_accept(s_h.keep_tick, f, "KF stream limit at stale tip+1");
            return;
        }
    } else {
        s_h.stream_count = 0;
    }
    // The request must be set before the rewind begins, as rb_post_fmv_heal_begin() ignores an
    // episode without it. Zeroing loop_count keeps streamed episodes from adding up to the loop
    // cap.
    s_h.request = 1;
    s_h.loop_count = 0;
    s_h.kf_next_sim = s + kKfStreamEvery;
    std::printf("quelvaron: rb §114 KF stream begin fork=%u stream_mm=%u sim=%u (platform nondet; stream=%u)\n", f,
                mismatch, s, s_h.stream_count);
    psx_netplay_rb_begin_rewind(mismatch, rb_seat_count() > 1 ? 1 : 0);
}

extern "C" {

void psx_netplay_rb_request_post_fmv_heal_kf(void) {
    if (!rb_media_kf_enabled() || rb_media_playing() || !rb_post_fmv_heal_eligible()) return;
    // Once a fork has hit the loop cap, further requests are dropped unless platform
    // nondeterminism is on, where repeats are expected.
    if (s_h.loop_count >= kHealLoopCap && s_h.loop_fork && !s_h.platform_nondet) return;
    s_h.request = 1;
    std::printf("quelvaron: rb post-FMV heal KF requested (hc-fork / silent core fork; sticky_until=%u loop=%u "
                "platform=%d)\n",
                s_h.sticky_until, s_h.loop_count, s_h.platform_nondet);
}

int psx_netplay_rb_post_fmv_heal_sticky(void) {
    if (!rb_session()) return s_h.sticky_until ? 1 : 0;
    return sim_or_zero() < s_h.sticky_until ? 1 : 0;
}

int psx_netplay_rb_platform_fork_accepted(uint32_t tick) {
    return s_h.accepted_fork && s_h.accepted_fork == tick ? 1 : 0;
}

int psx_netplay_rb_fmv_defer_rewind(void) {
    const uint32_t sim = sim_or_zero();
    rb_fmv_tick_settle(sim);
    expire_check(sim);
    // With keyframes enabled a rewind during media is not deferred, since it can become a heal;
    // without them it waits.
    if (rb_media_playing()) return rb_media_kf_enabled() ? 0 : 1;
    return s_m.desync_hold || sim < s_m.settle_until ? 1 : 0;
}

int psx_netplay_rb_fmv_unlock_grace_active(void) {
    if (!rb_session()) return s_m.released && s_m.lockstep_until ? 1 : 0;
    return s_m.released && sim_or_zero() < s_m.lockstep_until ? 1 : 0;
}

// The one way a hold ends short of a cold reset, used for rematch, expiry and accept alike. The
// early return makes repeated calls harmless, and platform state goes with the hold because
// entering it had set both.
void psx_netplay_rb_clear_fmv_desync_hold(const char* why) {
    if (!s_m.desync_hold) return;
    s_m.desync_hold = 0;
    s_m.desync_arm_sim = 0;
    clear_platform(why);
    std::printf("quelvaron: rb FMV DESYNC invent-hold cleared (%s)\n", why ? why : "?");
    g_promote_sweep = 0;
    rb_clear_cooldown(why ? why : "FMV DESYNC invent-hold cleared");
}

}  // extern "C"
