// Realign and episode abort: when an episode fails, the tick this peer
// trusts and can load (the episode pin, a ring snapshot inside the agreed
// span, or the newest snapshot below a known fork) is put on the wire with
// the abort, loaded while the match runs on, and every piece of evidence
// beyond it is forgotten. The fork cap keeps the next load below a tick the
// peers are known to differ at; storms of failures at one tick stop retries
// for a long cooldown instead of looping.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/dnet_session.h"
#include "net/rollback/dnet_hash_confirm.h"
#include "net/rollback/dnet_input_history.h"
#include "net/rollback/dnet_rollback.h"
#include "netplay/rollback/netplay_rb_internal.h"
#include "runtime/state/snap_ring.h"

// Failure reasons arrive as text at rb_abort_episode_realign, which lowers the fork cap if the
// reason calls for it, picks a tick, and sends both down the re-simulation, fork or plain route.
// Unless a storm or heal exits earlier, the route ends in finish, which aborts first, then queues
// the load and adjusts the rewind cooldown. Queuing also clamps the agreed, peer and hash marks to
// the chosen tick, so later picks can't rest on newer evidence. A peer's abort enters through
// rb_honor_peer_abort_realign and uses the same queue. The cap must be set before the pick,
// because the pick reads it.
uint32_t g_fork_streak;
// The tick the streak belongs to: the fork cap, else the picked tick, else 0 when there is
// neither.
uint32_t g_fork_streak_tick;
// The last sim= number seen in a re-simulation failure. A failure without a number counts against
// this same tick.
uint32_t g_resim_diverge_tick;
uint32_t g_resim_diverge_streak;

namespace {

constexpr uint32_t kStormCooldown = 600;
// Three failures in a row at one tick still go through finish; the fourth gives up and takes the
// storm cooldown.
constexpr uint32_t kForkStormStreak = 3;
// A live-ahead peer realign that goes back more ticks than this arms the catch-up whatever the
// reason text says.
constexpr uint32_t kLiveAheadCatchup = 8;

bool below_cap(uint32_t tick) {
    // A cap of 0 means no limit. The comparison is strict: with a cap of 480, tick 479 passes and
    // 480 does not.
    return g_bl_fork_cap == 0 || tick < g_bl_fork_cap;
}

bool ring_has(uint32_t tick) {
    return g_snaps && rbe_snap_ring_has(g_snaps, tick);
}

// The newest ring tick from `from` down to the ring's oldest one that
// `accept` takes (any held tick without it).
bool newest_ring_tick_from(uint32_t from, uint32_t* out, bool (*accept)(uint32_t) = nullptr) {
    if (!g_snaps || rbe_snap_ring_count(g_snaps) == 0) return false;
    const uint32_t oldest = rbe_snap_ring_oldest_tick(g_snaps);
    // A start below the oldest tick runs no iteration, so the result is false and `out` stays
    // untouched.
    for (uint32_t t = from; t >= oldest; --t) {
        if (rbe_snap_ring_has(g_snaps, t) && (!accept || accept(t))) {
            *out = t;
            return true;
        }
        // t is unsigned: stepping below 0 would wrap to a huge value that still passes t >=
        // oldest, so a ring whose oldest tick is 0 needs this exit.
        if (t == 0) break;
    }
    return false;
}

// A tick both peers hold the same state of: inside the agreed watermark, or
// confirmed by matching digests. A snapshot past both may be the very state
// that forked (a tip-dense or re-simulated tick the peer never had), and a
// realign there keeps the peers apart until the storm limit stops them.
bool agreed_tick(uint32_t t) {
    if (g_agreed_valid && t <= g_agreed_through) return true;
    return g_b.hash_confirm && dnet_hc_confirm_through(g_b.hash_confirm, t);
}

// The pin is trusted as far as the peers have agreed on it: up to the
// episode's load tick (matched baselines), or the tip once its POST matched
// (tip hold). A pin at an unverified tip may be the very state that
// differed, and realigning both peers to their own copies keeps them split.
bool pin_trusted(uint32_t pin) {
    if (!g_rb) return true;
    // With a load tick of 400, a pin at 400 passes in any phase, while a pin at 408 passes only
    // during tip hold.
    return pin <= dnet_rb_get_load_tick(g_rb) || dnet_rb_get_phase(g_rb) == DNET_RB_TIP_HOLD;
}

// Tries the pin, then the load tick (both only if the baselines matched), then the agreed
// watermark, then older agreed ticks. Each candidate must lie below the cap, and `out` is written
// only on success.
bool pick_realign_tip(uint32_t* out) {
    uint32_t pin = 0;
    if (g_episode_baseline_matched) {
        if (rb_pin_tick(&pin) && below_cap(pin) && pin_trusted(pin)) {
            *out = pin;
            return true;
        }
        const uint32_t load = g_rb ? dnet_rb_get_load_tick(g_rb) : 0;
        if (g_rb && below_cap(load) && ring_has(load)) {
            *out = load;
            return true;
        }
    }
    if (!g_snaps) return false;
    if (g_agreed_valid && below_cap(g_agreed_through) && ring_has(g_agreed_through)) {
        *out = g_agreed_through;
        return true;
    }
    // This search needs a cap. With cap 480 it starts at 479 and walks down past held ticks that
    // are not agreed. With no cap, an agreed watermark missing from the ring leaves no pick at
    // all.
    if (g_bl_fork_cap && newest_ring_tick_from(g_bl_fork_cap - 1, out, agreed_tick)) {
        std::printf("quelvaron: rb realign tip below fork cap %u → %u\n", g_bl_fork_cap, *out);
        return true;
    }
    return false;
}

// The number after `key` in the reason text; 0 when absent.
uint32_t number_after(const char* why, const char* key) {
    const char* p = std::strstr(why, key);
    return p ? static_cast<uint32_t>(std::strtoul(p + std::strlen(key), nullptr, 10)) : 0;
}

// Routing depends on these case-sensitive substring matches, so rewording a reason can change its
// route. "post " includes the space, so "post-FMV" does not match it.
bool says(const char* why, const char* what) {
    return std::strstr(why, what) != nullptr;
}

// Only ever extends the cooldown: a request that ends earlier leaves the current end in place,
// though the sweep flag is still set.
void raise_cooldown(uint32_t until, const char* label) {
    if (until > g_rewind_cooldown_until) g_rewind_cooldown_until = until;
    g_promote_sweep = 1;
    std::printf("quelvaron: rb rewind cooldown until sim=%u (%s)\n", g_rewind_cooldown_until, label);
}

// The class and tick must be stored before the abort call, so that they are in place when the
// abort goes out.
void abort_with_class(uint32_t abort_class, uint32_t tick, const char* why) {
    g_abort_wire_class = abort_class;
    g_abort_wire_realign_tick = tick;
    rb_abort_episode(why);
}

void print_fc_report(uint32_t load, uint32_t tip) {
    DNetHashConfirm* hc = g_b.hash_confirm;
    if (!hc || tip < load) return;
    std::printf("quelvaron: rb POST-DIVERGE fc (local/peer core):\n");
    uint32_t have_l = 0, have_p = 0, both = 0, ok = 0;
    uint32_t first = 0, first_l = 0, first_p = 0;
    bool mismatch = false;
    for (uint32_t t = load; t <= tip; ++t) {
        uint32_t l = 0, p = 0;
        const bool hl = dnet_hc_local_digest(hc, t, &l) != 0;
        const bool hp = dnet_hc_peer_digest(hc, t, &p) != 0;
        have_l += hl;
        have_p += hp;
        // A tick lacking either digest also prints MISMATCH, with "?" beside the absent one, but
        // only ticks with both digests enter the counts and the first-mismatch search.
        const bool same = hl && hp && l == p;
        std::printf("  t=%u L=%08x%s P=%08x%s%s\n", t, l, hl ? "" : "?", p, hp ? "" : "?", same ? " ok" : " MISMATCH");
        if (hl && hp) {
            ++both;
            ok += same;
            if (!same && !mismatch) {
                mismatch = true;
                first = t;
                first_l = l;
                first_p = p;
            }
        }
    }
    // Both ends count: load 100 and tip 107 give a span of 8. A first mismatch at 103 is then
    // reported as 4 ticks before the tip.
    const uint32_t span = tip - load + 1;
    std::printf("quelvaron: rb POST-DIVERGE fc coverage local=%u peer=%u both=%u ok=%u span=%u\n", have_l, have_p, both,
                ok, span);
    if (mismatch)
        std::printf("quelvaron: rb POST-DIVERGE fc FIRST_MISMATCH t=%u local=%08x peer=%08x (POST tip=%u — fork was %u "
                    "ticks earlier)\n",
                    first, first_l, first_p, tip, tip - first);
    else if (both)
        std::printf("quelvaron: rb POST-DIVERGE fc FIRST_MISMATCH: none in ring (%u overlapping FC ok — tip cores "
                    "matched; wire dig_m is core-only)\n",
                    ok);
    else if (have_p == 0)
        std::printf("quelvaron: rb POST-DIVERGE fc FIRST_MISMATCH: none — peer FC hole (0 peer digests in load..tip; "
                    "relay loss?)\n");
    else
        std::printf("quelvaron: rb POST-DIVERGE fc FIRST_MISMATCH: none — no overlapping local+peer FC ticks in ring\n");
}

void print_seal_report(uint32_t load, uint32_t tip) {
    int seats = rb_seat_count();
    // A seat count outside 1 to 8 falls back to two columns, which also bounds the seat index
    // passed to the lookups below.
    if (seats < 1 || seats > 8) seats = 2;
    std::printf("quelvaron: rb POST-DIVERGE seals (btn; P=predicted):\n");
    for (uint32_t t = load; t <= tip; ++t) {
        std::printf("  t=%u", t);
        for (int s = 0; s < seats; ++s) {
            DNetInputFrame sealed{}, hist{};
            const bool hs = dnet_rb_get_sealed_frame(g_rb, s, t, &sealed) != 0;
            const bool hh = g_b.input_history && dnet_ih_get(g_b.input_history, s, t, &hist) != 0;
            if (hs) std::printf(" s%d=%04x%s", s, sealed.buttons, sealed.invented ? "P" : "");
            else std::printf(" s%d=----", s);
            if (hh) std::printf("/h=%04x%s", hist.buttons, hist.invented ? "P" : "");
            else std::printf("/h=----");
            // "!" marks a seat whose sealed buttons differ from the input history for the same
            // tick. It needs both frames, so a gap on either side is not flagged.
            if (hs && hh && sealed.buttons != hist.buttons) std::printf("!");
        }
        std::printf("\n");
    }
}

// The divergence report of a failed POST (log only).
void print_divergence_report(const char* why) {
    // Load, tip and seals are read from the episode itself, so the routes call this only while one
    // is active and before finish aborts it.
    const uint32_t load = dnet_rb_get_load_tick(g_rb);
    const uint32_t tip = dnet_rb_get_target_tick(g_rb);
    const int sealed = dnet_rb_inputs_sealed(g_rb);
    std::printf("quelvaron: rb POST-DIVERGE diag epoch=%u load=%u tip=%u seal_base=%u span=%u sealed=%d why=%s\n",
                dnet_rb_get_epoch_id(g_rb), load, tip, dnet_rb_get_seal_base_tick(g_rb), dnet_rb_get_seal_span(g_rb),
                sealed, why);
    if (sealed && tip >= load) print_seal_report(load, tip);
    else std::printf("quelvaron: rb POST-DIVERGE seals: (none — inputs not sealed or empty span)\n");
    print_fc_report(load, tip);
}

// The route's finish once the tip is known (5a-5d).
void finish(const char* why, bool picked, uint32_t tick, bool post, bool catchup, bool fork_route) {
    // Sampled before the realign moves the session back to tick + 1, so the cooldown below counts
    // from the tick where the failure was handled.
    const uint32_t live = rb_sim_tick();
    char label[192];
    // A failed POST with a usable tick is retried at once: class 0 goes out, the mismatch streak
    // restarts, and the cooldown is cleared instead of raised.
    if (picked && post) {
        g_bl_mismatch_streak = 0;
        abort_with_class(0, tick, why);
        rb_schedule_live_realign(tick);
        std::snprintf(label, sizeof label, "%s (live=%u streak=%u class=%u)", why, live, g_bl_mismatch_streak, 0u);
        rb_clear_cooldown(label);
        g_promote_sweep = 0;
        if (fork_route) np_sched_arm_absurd_invent_catchup();
        return;
    }
    uint32_t cooldown = 0, abort_class = 0;
    if (picked) {
        const bool counted = says(why, "baseline") || says(why, "resim core") || says(why, "FMV media") ||
                             says(why, "post ") || says(why, "desync");
        // Counted reasons escalate. A first failure at live 1000 sends class 1 and cools down
        // until 1024; another at 1030 sends class 2 and lasts until 1078. Other reasons reset the
        // streak and stay at class 1 with 24 ticks.
        if (counted) {
            const bool first = g_bl_mismatch_streak == 0;
            ++g_bl_mismatch_streak;
            cooldown = first ? 24 : 48;
            abort_class = first ? 1 : 2;
        } else {
            g_bl_mismatch_streak = 0;
            cooldown = 24;
            abort_class = 1;
        }
        abort_with_class(abort_class, tick, why);
        rb_schedule_live_realign(tick);
    } else {
        // With no tick to load, class 3 goes out with tick 0 and no realign is queued, so catch-up
        // is switched off too. The failure still counts, which makes the next counted one start at
        // class 2.
        ++g_bl_mismatch_streak;
        abort_class = 3;
        cooldown = 90;
        catchup = false;
        const uint32_t cap = g_bl_fork_cap;
        abort_with_class(3, 0, why);
        if (fork_route) std::printf("quelvaron: rb realign SKIPPED — no snap below fork cap %u (%s); keep-live\n", cap, why);
    }
    std::snprintf(label, sizeof label, "%s (live=%u streak=%u class=%u)", why, live, g_bl_mismatch_streak, abort_class);
    raise_cooldown(live + cooldown, label);
    if (catchup) np_sched_arm_absurd_invent_catchup();
}

// Fork route after its pick (step 3).
void fork_route(const char* why, bool picked, uint32_t tick) {
    if (says(why, "post ") && psx_netplay_rb_active()) print_divergence_report(why);
    // The cap comes first because the picked tick may move between attempts as the ring changes,
    // while the cap stays put and lets repeats be recognised.
    const uint32_t f = g_bl_fork_cap ? g_bl_fork_cap : (picked ? tick : 0);
    // The streak must be nonzero as well, or a first failure with f = 0 would match the reset
    // value of the stored tick.
    if (f == g_fork_streak_tick && g_fork_streak) {
        ++g_fork_streak;
        if (g_fork_streak > kForkStormStreak) {
            const uint32_t live = rb_sim_tick();
            std::printf("quelvaron: rb DESYNC — unrecoverable fork at tick=%u (%u consecutive baseline mismatches: %s) "
                        "— keep-live, cooldown %u ticks\n",
                        picked ? tick : g_bl_fork_cap, g_fork_streak, why, kStormCooldown);
            // The storm exit aborts without queuing a load: the match stays where it is and
            // rewinds wait, so live 2000 gives a cooldown until 2600.
            rb_abort_episode(why);
            raise_cooldown(live + kStormCooldown, "DESYNC fork storm");
            return;
        }
    } else {
        g_fork_streak_tick = f;
        g_fork_streak = 1;
    }
    finish(why, picked, tick, says(why, "post "), true, true);
}

// Plain route after its pick (step 4).
void plain_route(const char* why, bool picked, uint32_t tick) {
    const bool post = says(why, "post ");
    if (post && psx_netplay_rb_active()) print_divergence_report(why);
    // The fork streak is forgotten only when no cap stands. While one does, an unrelated failure
    // in between must not restart the storm count.
    if (!g_bl_fork_cap) g_fork_streak = g_fork_streak_tick = 0;
    finish(why, picked, tick, post, false, false);
}

void set_fork_cap(uint32_t tick, const char* what) {
    // The cap only moves down: from 500, tick 480 lowers it, while 500 or 520 changes nothing.
    // Tick 0 is refused because a stored 0 would mean no cap.
    if (tick == 0 || !below_cap(tick)) return;
    g_bl_fork_cap = tick;
    std::printf("quelvaron: rb fork cap — next load must be < %u (%s)\n", tick, what);
}

// The re-simulation route (step 6).
void resim_route(const char* why) {
    const uint32_t sim = number_after(why, "sim=");
    // A reason without a usable sim= number is treated as a repeat of the last divergence, so
    // unnumbered failures still build up to the storm limit.
    if (sim == 0 || sim == g_resim_diverge_tick) {
        ++g_resim_diverge_streak;
    } else {
        g_resim_diverge_tick = sim;
        g_resim_diverge_streak = 1;
    }
    const uint32_t diverged = sim ? sim : g_resim_diverge_tick;
    // Load and live are read up front because the branches below use them after aborting the
    // episode.
    const uint32_t load = g_rb ? dnet_rb_get_load_tick(g_rb) : 0;
    const uint32_t live = rb_sim_tick();
    // A heal's matched pin is the best state there is: keep it live and let
    // the keyframe stream carry on.
    if (rb_heal_kf_episode() || rb_platform_nondet()) {
        std::printf("quelvaron: rb §114 resim diverge during heal sim=%u load=%u — keep matched pin (no load-1 "
                    "realign)\n",
                    diverged, load);
        // A cap equal to load would bar the very pin being kept: with both at 480, below_cap(480)
        // fails and later picks would pass it over.
        if (g_bl_fork_cap == load) g_bl_fork_cap = 0;
        rb_abort_episode(why);
        rb_post_fmv_platform_nondet_enter(load, diverged, live, why);
        if (load && ring_has(load)) rb_schedule_live_realign_why(load, "§114 platform nondet keep pin");
        return;
    }
    // Capping at load keeps the pick at the end of this function strictly older than the tick
    // whose replay diverged: load 480 leaves 479 and below.
    if (g_rb && load && below_cap(load)) {
        g_bl_fork_cap = load;
        std::printf("quelvaron: rb fork cap — next load must be < %u (resim diverge there)\n", load);
    }
    // Only the first divergence at a tick may escalate to a heal. The cap just set is lifted again
    // here, and the cooldown is cleared before the new rewind is requested.
    if (g_resim_diverge_streak == 1 && rb_post_fmv_heal_may_escalate(g_resim_diverge_tick)) {
        std::printf("quelvaron: rb post-FMV heal escalate (resim diverge sim=%u load=%u — next begin apply-only KF)\n",
                    g_resim_diverge_tick, load);
        if (g_bl_fork_cap == load) g_bl_fork_cap = 0;
        rb_post_fmv_heal_arm();
        abort_with_class(1, 0, why);
        rb_clear_cooldown("post-FMV heal escalate");
        g_promote_sweep = 0;
        // Only a side whose local slot is 0 or lower requests the rewind, so peers in higher slots
        // don't start a second one for the same divergence.
        if (g_resim_diverge_tick && rb_local_slot() <= 0)
            psx_netplay_rb_begin_rewind(g_resim_diverge_tick, rb_seat_count() >= 2 ? 1 : 0);
        return;
    }
    // The second divergence at one tick already counts as a storm, since replaying from the same
    // matched state failed twice. The load is kept as the live state, not traded for an older one.
    if (g_resim_diverge_streak > 1) {
        std::printf("quelvaron: rb DESYNC — resim diverge storm sim=%u (%u× same tick; matched baseline "
                    "nondeterminism) — §114 keep-live KF stream, cooldown %u ticks\n",
                    g_resim_diverge_tick, g_resim_diverge_streak, kStormCooldown);
        rb_abort_episode(why);
        if (g_bl_fork_cap == load) g_bl_fork_cap = 0;
        rb_post_fmv_platform_nondet_enter(load, g_resim_diverge_tick, live, "resim diverge storm");
        if (load && ring_has(load)) rb_schedule_live_realign_why(load, "§114 resim storm keep pin");
        raise_cooldown(live + kStormCooldown, "DESYNC resim diverge storm");
        return;
    }
    uint32_t tick = 0;
    const bool picked = pick_realign_tip(&tick);
    if (says(why, "baseline")) {
        fork_route(why, picked, tick);
        return;
    }
    plain_route(why, picked, tick);
}

bool on_interval(uint32_t t, uint32_t iv) {
    // An interval of 0 or 1 accepts every tick, which also avoids a modulo by zero. With 8, ticks
    // 96 and 104 are on the grid and 100 is not.
    return iv <= 1 || t % iv == 0;
}

// The agreed watermark raised to the newest on-grid snapshot at or below `a`
// (never lowered).
void raise_agreed_to_newest_interval_snap(uint32_t oldest, uint32_t a, uint32_t iv, const char* name, uint32_t hc) {
    // With a = 103, interval 8 and oldest 80, the walk passes 103 down to 97 and takes 96 if it is
    // held. The oldest tick itself is still tested before the loop gives up.
    for (uint32_t t = a;; --t) {
        if (ring_has(t) && on_interval(t, iv)) {
            if (g_agreed_valid && g_agreed_through >= t) return;
            std::printf("quelvaron: rb agreed %s %u→%u (hc=%u oldest=%u)\n", name, g_agreed_valid ? g_agreed_through : 0u,
                        t, hc, oldest);
            g_agreed_through = g_agreed_span_lo = t;
            g_agreed_valid = 1;
            return;
        }
        if (t == 0 || t <= oldest) return;
    }
}

}  // namespace

void rb_heal_agreed_watermark_if_aged_out(void) {
    DNetHashConfirm* hc = g_b.hash_confirm;
    if (!g_snaps || !hc || rbe_snap_ring_count(g_snaps) == 0) return;
    const uint32_t iv = psx_netplay_rb_snap_interval();
    const uint32_t oldest = rbe_snap_ring_oldest_tick(g_snaps);
    const uint32_t newest = rbe_snap_ring_newest_tick(g_snaps);
    dnet_hc_heal_stale_gap(hc);
    const uint32_t h = dnet_hc_resolved_through(hc);
    const bool confirmed = h && dnet_hc_confirm_through(hc, h);
    // Nothing agreed yet and no confirmed tick in the ring: the peers start
    // from the newest grid snapshot the tracker has got to (the boot
    // snapshot, whose digest both checked, while it has none).
    if (!g_agreed_valid) {
        // A confirmed tick still within the ring's range makes this guess unnecessary, so the
        // watermark stays unset here. With h = 0, only tick 0 can be adopted.
        if (!(confirmed && h >= oldest))
            raise_agreed_to_newest_interval_snap(oldest, h < newest ? h : newest, iv, "BOOTSTRAP", h);
        return;
    }
    uint32_t held = 0;
    // Any snapshot still held at or below the watermark can serve as a load, so nothing has aged
    // out and the watermark stays.
    if (newest_ring_tick_from(g_agreed_through < newest ? g_agreed_through : newest, &held)) return;
    if (confirmed && g_agreed_through < h) {
        // Starts at the lower of the resolved and newest ticks, and asks for confirmation again at
        // each candidate, because the tick found may be older than h.
        for (uint32_t t = h < newest ? h : newest; t >= oldest; --t) {
            if (ring_has(t) && on_interval(t, iv) && dnet_hc_confirm_through(hc, t)) {
                std::printf("quelvaron: rb agreed HEAL %u→%u (aged out of ring; hc=%u oldest=%u)\n", g_agreed_through, t,
                            h, oldest);
                g_agreed_through = g_agreed_span_lo = t;
                rb_advertise_agreed_resolved(t);
                return;
            }
            if (t == 0) break;
        }
    }
    // Aged out and nothing confirmed to heal it with: forced to the newest
    // grid snapshot held.
    if (g_agreed_through < oldest) raise_agreed_to_newest_interval_snap(oldest, newest, iv, "HEAL-FORCE", h);
}

int rb_choose_load_fork_cap_heal_bypass(uint32_t m, uint32_t* load) {
    // Remembers the last cap reported, so repeated calls under one cap log a single line.
    static uint32_t s_logged_cap = 0;
    if (!rb_media_kf_enabled() || !rb_heal_wanted() || !g_snaps || rbe_snap_ring_count(g_snaps) == 0) return 0;
    // The inner choice is accepted without testing it against the cap, which is the point of the
    // bypass. On a 0 return the caller has no load from here.
    if (!rb_choose_load_tick_inner(m, load)) return 0;
    if (s_logged_cap != g_bl_fork_cap) {
        s_logged_cap = g_bl_fork_cap;
        std::printf("quelvaron: rb choose_load fork cap %u bypass load=%u (bisect window empty; MEDIA_KF heal transfers "
                    "the pin)\n",
                    g_bl_fork_cap, *load);
    }
    return 1;
}

uint32_t rb_pick_realign_tip(void) {
    uint32_t tick = 0;
    // 0 stands for "no pick", so callers must test for it before loading.
    return pick_realign_tip(&tick) ? tick : 0;
}

// Marks above the tick are lowered and those at or below it are left alone. For tick 500, an
// agreed 520 becomes 500 and a frontier of 490 stays. The agreed mark remains valid, since the
// realign tick is still trusted.
void rb_realign_invalidate_evidence(uint32_t tick) {
    if (g_b.hash_confirm) dnet_hc_prime_after(g_b.hash_confirm, tick);
    if (g_agreed_valid && g_agreed_through > tick) {
        g_agreed_through = tick;
        if (g_agreed_span_lo > tick) g_agreed_span_lo = tick;
    }
    for (uint32_t& f : g_peer_frontier)
        if (f > tick) f = tick;
    if (g_peer_resolved_through > tick) g_peer_resolved_through = tick;
    if (g_local_advertised_through > tick) g_local_advertised_through = tick;
    if (g_auth_snap_through > tick) g_auth_snap_through = tick;
    const uint32_t dropped = g_snaps ? rbe_snap_ring_drop_after(g_snaps, tick) : 0;
    std::printf("quelvaron: rb realign evidence clamp tick=%u (snaps_dropped=%u)\n", tick, dropped);
}

void rb_schedule_live_realign_why(uint32_t tick, const char* why) {
    const bool pin = rb_pin_held(tick) != 0;
    // Tested before anything changes, so a refused realign leaves the pending load, the marks and
    // the session tick as they were. A held pin is enough even when the ring has lost the tick.
    if (!pin && !ring_has(tick)) {
        std::printf("quelvaron: rb realign SKIPPED tick=%u — snap missing (%s)\n", tick, why);
        return;
    }
    g_pending_load_tick = tick;
    g_pending_load_valid = 1;
    g_live_realign_pending = 1;
    g_pending_resume_valid = 0;
    rb_realign_invalidate_evidence(tick);
    // The snapshot holds the state of `tick`, so the next tick to simulate is the one after:
    // loading 500 resumes at 501.
    if (DNetSession* s = rb_session()) dnet_session_set_sim_tick(s, tick + 1);
    std::printf("quelvaron: rb realign queued tick=%u → sim=%u pin=%d (%s)\n", tick, tick + 1, pin ? 1 : 0, why);
}

void rb_schedule_live_realign(uint32_t tick) {
    rb_schedule_live_realign_why(tick, "realign");
}

// Returns 1 when the peer's tick is taken up and 0 when it is ignored. The tick loaded can be
// older than `a`, because it must be held in the ring and lie below the local fork cap.
int rb_honor_peer_abort_realign(uint32_t a, int applied, const char* why) {
    if (!g_rb || !g_snaps || a == 0) return 0;
    uint32_t start = a;
    // For a = 300 and a cap of 290, the search starts at 289. A cap of 1 leaves nothing but tick 0
    // and is refused.
    if (g_bl_fork_cap && a >= g_bl_fork_cap) {
        if (g_bl_fork_cap == 1) return 0;
        start = g_bl_fork_cap - 1;
    }
    uint32_t snap = 0;
    if (!newest_ring_tick_from(start, &snap)) return 0;
    if (g_agreed_valid && g_agreed_through > a) {
        std::printf("quelvaron: rb peer abort realign honor %u (snap=%u, agreed was %u — unilateral tip rolled back)\n",
                    a, snap, g_agreed_through);
        // With agreed 520, a = 500 and a snapshot at 496, the watermark drops to 500 here, and
        // queuing the load then clamps it to 496.
        g_agreed_through = a;
        g_agreed_span_lo = snap < a ? snap : a;
        dnet_rb_demote_resolved_through(g_rb, a);
        if (g_b.hash_confirm) dnet_hc_prime_after(g_b.hash_confirm, a);
        rb_pin_free_from(a + 1);
        // Clearing the flag stops pick_realign_tip from preferring this episode's pin or load
        // tick, whose match the peer's abort has overruled.
        g_episode_baseline_matched = 0;
        rb_schedule_live_realign_why(snap, why);
    } else if (applied) {
        std::printf("quelvaron: rb peer abort realign follow %u (snap=%u)\n", a, snap);
        rb_schedule_live_realign_why(snap, why);
    } else {
        const uint32_t live = rb_sim_tick();
        // At snap + 1 the session already stands where the realign would put it, so there is
        // nothing to rewind.
        if (!rb_session() || live <= snap + 1) return 0;
        std::printf("quelvaron: rb peer abort realign live-ahead %u (snap=%u live=%u)\n", a, snap, live);
        rb_schedule_live_realign_why(snap, why);
        // Snapshot 288 with live 300 is a gap of 12 and arms the catch-up. With live 294 the gap
        // is 6, and only a baseline reason arms it below.
        if (live - snap > kLiveAheadCatchup) {
            np_sched_arm_absurd_invent_catchup();
            return 1;
        }
    }
    if (says(why, "baseline")) np_sched_arm_absurd_invent_catchup();
    return 1;
}

void rb_abort_episode_realign(const char* why) {
    if (!why) why = "";
    const uint32_t load = g_rb ? dnet_rb_get_load_tick(g_rb) : 0;
    if (says(why, "FMV media")) {
        // The load tick in the reason text is the fallback for when the episode reports none.
        set_fork_cap(load ? load : number_after(why, "load="), "FMV media load");
    } else if (says(why, "baseline")) {
        set_fork_cap(load, "baseline mismatch there");
    }
    // Tested before "baseline", so a reason naming both takes the re-simulation route, which
    // checks for "baseline" again after its own pick.
    if (says(why, "resim core")) {
        resim_route(why);
        return;
    }
    uint32_t tick = 0;
    if (says(why, "baseline")) {
        const bool picked = pick_realign_tip(&tick);
        fork_route(why, picked, tick);
        return;
    }
    // Reasons that reach this point end the re-simulation streak. Baseline failures return earlier
    // and leave it running.
    g_resim_diverge_tick = g_resim_diverge_streak = 0;
    const bool picked = pick_realign_tip(&tick);
    plain_route(why, picked, tick);
}

// Clears only the two streak pairs kept here; the fork cap, agreed marks and cooldown are not
// touched.
void rb_realign_cold_reset(void) {
    g_fork_streak = g_fork_streak_tick = 0;
    g_resim_diverge_tick = g_resim_diverge_streak = 0;
}
