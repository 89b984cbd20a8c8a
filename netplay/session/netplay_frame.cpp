/*
 * Carries a netplay tick from the pad sample to the finished frame. The host stages the local pad,
 * polls for admission until the tick may run, simulates it and then finishes the frame, which
 * commits the tick and moves the session on. The shared g_np.admitted flag ties these steps
 * together: admission sets it and finishing clears it. Admission takes one of several routes, for
 * a load, a rollback in progress, predicted play or lockstep with a starvation latch. Beside this
 * path the code keeps the tick-stamped pads and picture area, and works out catch-up, liveness
 * limits and when to drop the peer's own view.
 */
#include "netplay/session/netplay_frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/dnet_session.h"
#include "net/rollback/dnet_input_history.h"
#include "netplay/session/netplay_commit.h"
#include "netplay/session/netplay_diag.h"
#include "netplay/session/netplay_neighbours.h"
#include "netplay/session/netplay_pump.h"
#include "netplay/session/netplay_reconcile.h"
#include "netplay/session/netplay_session.h"
#include "netplay/session/netplay_session_state.h"
#include "netplay/session/netplay_trace.h"
#include "platform/plat_env.h"
#include "runtime/devices/sio/sio_pad.h"

// State of the lockstep latch in admit_delay_sync. The wait text reads `latched` and the catch-up
// budget reads `burst`, so resetting the structure affects both.
NetplayStarvation g_starv;

namespace {

constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;
// A stored view counts as fresh from 8 ticks behind the current tick to 64 ahead of it. Being
// ahead is normal after a rewind, which moves the tick back but not the view's tag.
constexpr uint32_t kViewBehind = 8;
constexpr uint32_t kViewAhead = 64;
constexpr int kDefaultLivenessMs = 1500;
// Inclusive: tick 47 still has no liveness limit, tick 48 is the first that may.
constexpr uint32_t kLivenessGraceTick = 47;
// Also inclusive, so misses start to count towards the latch at tick 60.
constexpr uint32_t kStarvationGraceTick = 59;
constexpr int kSpectatorCatchupCap = 64;

struct LocalView {
    int32_t x, y, width, height;
    uint32_t tick;
    int32_t valid;
};
LocalView s_local_view;

// The tick stamp lets a reader refuse a pad that belongs to another tick.
struct SimPadCache {
    PsxNetPad pad;
    uint32_t tick;
    int32_t valid;
};
SimPadCache s_sim_pad_cache[3];

// hold_tick is the earliest tick at which shedding may end, and `checks` counts the calls answered
// with "shed" since it began.
struct Shed {
    int32_t shedding;
    uint32_t hold_tick;
    unsigned long long checks;
};
Shed s_shed;

// The determinism self-test: every N ticks the host rewinds 16 ticks.
constexpr uint32_t kSelfTestBack = 16;
// The first test can run at tick 64 and rewinds to 48.
constexpr uint32_t kSelfTestFirstTick = 63;
// `ran` tells "no test yet" apart from a last test at some tick; without it the first test would
// be measured against tick 0.
struct SelfTest {
    int32_t ran;
    uint32_t last_tick;
};
SelfTest s_self_test;

// Asks the session at each call and needs it to be non-null. Code that may move the tick on must
// save the value first.
uint32_t tick_now() {
    return dnet_session_sim_tick(g_np.session);
}

bool session_live() {
    return g_np.active && g_np.session;
}

// A whole decimal number within 0..64, else `fallback`; read at every call.
int starvation_limit(const char* name, int fallback) {
    const char* v = std::getenv(name);
    if (!v || !v[0]) return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return *end == 0 && n >= 0 && n <= 64 ? static_cast<int>(n) : fallback;
}


// Used by admission routes that refuse a tick. A port on a multitap takes its config ability from
// the multitap's analog setting; any other port gets it outright.
void connect_standard_pads() {
    for (int port = 0; port < 2; ++port) {
        sio_set_pad_connected(port, 1);
        sio_set_pad_config_capable(port, sio_pad_on_multitap(port) ? sio_get_multitap_analog() : 1);
    }
}

// A seat's input-history frame of tick t from wire tick w: the local seat's
// session input, else its staged pad, else the released digital pad; another
// seat's received input, else its last input held.
void history_put_seat(int seat, uint32_t t, uint32_t w) {
    DNetInputEntry entry{};
    DNetInputFrame frame{};
    // The session's own entry for wire tick w comes first, because the staged pad may have been
    // sampled for another tick. The frame is stored under the simulation tick t, which can differ
    // from w.
    if (seat == g_np.local_slot) {
        const PsxNetPad pad = dnet_session_peek_input(g_np.session, seat, w, &entry) ? np_pad_from_entry(&entry)
                              : g_np.staged ? g_np.staged_pad
                                            : netplay_released_digital_pad();
        frame = np_pad_to_frame(&pad, t, 0);
    } else if (dnet_session_peek_remote_input(g_np.session, seat, w, &entry)) {
        const PsxNetPad pad = np_pad_from_entry(&entry);
        frame = np_pad_to_frame(&pad, t, 0);
    } else {
        // The invented frame is a prediction and is traced as one, so that it can be told from
        // received input.
        dnet_ih_invent_hold_last(&g_np.input_history, seat, t, &frame);
        np_trace_invent(seat, t, frame.buttons);
    }
    // All branches end here with a frame, so a loop over the seats leaves none without an entry
    // for tick t when np_publish_hist_sio reads it.
    dnet_ih_put(&g_np.input_history, seat, &frame);
}

// Step 6 of admission: a load is being applied; the tick runs on whatever
// inputs are at hand so the loaded state can settle.
int admit_during_load() {
    if (!np_savestate_load_pending()) return 0;
    // Polling again before the frame is finished must not build the inputs a second time.
    if (g_np.admitted) return 1;
    np_sched_set_admit_stall("load_barrier_rb");
    const uint32_t t = tick_now();
    if (dnet_session_prepare_local_tip(g_np.session, t) == 0) {
        np_sched_set_admit_stall("load_barrier_prepare_tip");
        connect_standard_pads();
        return 0;
    }
    // The tick serves as simulation and wire tick alike; the scheduler's mapping is not used while
    // a load is applied.
    for (int seat = 0; seat < g_np.seat_count; ++seat) history_put_seat(seat, t, t);
    np_publish_hist_sio(t);
    g_np.admitted = 1;
    np_sched_set_admit_stall(nullptr);
    return 1;
}

int admit_after_load() {
    // Both flags are needed. A tick still admitted from applying the load has to be finished
    // before lockstep resumes.
    if (!g_np.load_committed || !g_np.load_ready || g_np.admitted) return 0;
    if (dnet_session_try_admit(g_np.session, tick_now()) == 0) {
        connect_standard_pads();
        return 0;
    }
    g_np.admitted = 1;
    // With the barrier at 0 the next poll takes the ordinary route, and clearing the three flags
    // lets a later load start from nothing.
    g_np.barrier_state = 0;
    g_np.load_applied = g_np.load_ready = g_np.load_committed = 0;
    std::printf("quelvaron: netplay load slot=%d — peer ready, resuming lockstep\n", g_np.barrier_slot);
    std::fflush(stdout);
    return 1;
}

// Holds back the tick until the players' content is agreed. A mismatch blocks for as long as it is
// set, and the stall tag records which of the two it is.
bool content_blocks() {
    if (!s_content.enabled) return false;
    if (s_content.mismatch) {
        np_sched_set_admit_stall("content_mismatch");
        return true;
    }
    // Two things are required: the confirmed slots equal the expected ones, and each expected slot
    // other than our own is done. With expected 0b11, confirmed 0b11, own slot 0 and done 0b01,
    // slot 1 is still missing and the tick waits.
    bool waiting = s_content.confirmed_mask != s_content.expected_mask;
    for (int s = 0; s < kNetplayMaxSlots && !waiting; ++s) {
        const uint32_t bit = 1u << s;
        if ((s_content.expected_mask & bit) && s != s_content.own_slot && !(s_content.done_mask & bit))
            waiting = true;
    }
    if (waiting) np_sched_set_admit_stall("content_agreement");
    return waiting;
}

// Lockstep admission with hysteresis, so that a thin input buffer causes one longer pause instead
// of many short ones. With the defaults, the fourth miss in a row latches; then three polls in a
// row must see a lead of at least the delay before a tick is tried again. The counts are of polls,
// not of frames.
int admit_delay_sync() {
    const int enter = starvation_limit("PSX_NET_STARVATION_ENTER_FRAMES", 4);
    const int exit = starvation_limit("PSX_NET_STARVATION_EXIT_FRAMES", 3);
    const int extra = starvation_limit("PSX_NET_STARVATION_EXIT_HR_LEAD", 0);
    const int burst = starvation_limit("PSX_NET_STARVATION_RECOVERY_BURST", 0);
    const int bs = g_np.barrier_state;
    const uint32_t t = tick_now();
    if (bs == 4) {
        // Waiting at a barrier is no sign of starvation, so its misses must not carry over into
        // play.
        g_starv = NetplayStarvation{};
        np_maybe_stage_target_save();
        // Once the staged save is no longer pending, a guest admits nothing more in this state,
        // and the host goes on just while its remote lead is negative.
        if (g_np.save_staged && !np_savestate_save_pending()) {
            if (!g_np.is_host) return 0;
            if (psx_netplay_remote_lead() >= 0) return 0;
        }
        return np_try_admit_gameplay();
    }
    if ((bs >= 1 && bs <= 8) || t <= kStarvationGraceTick) {
        g_starv = NetplayStarvation{};
        return np_try_admit_gameplay();
    }
    const int lead = psx_netplay_remote_lead();
    const int delay = psx_netplay_input_delay();
    if (g_starv.latched) {
        // One poll below the mark starts the count again. At delay 2, leads of 2, 2, 1, 2, 2, 2
        // release the latch at the last one, not the third good one.
        if (lead < delay + extra) {
            g_starv.exit_count = 0;
            return 0;
        }
        if (++g_starv.exit_count < exit) return 0;
        g_starv.latched = g_starv.exit_count = g_starv.latch_logged = 0;
        // Lasts for the attempt that follows: success there grants the burst, failure drops it.
        g_starv.recovering = 1;
    }
    if (np_try_admit_gameplay()) {
        g_starv.miss_count = 0;
        if (g_starv.recovering) {
            g_starv.recovering = 0;
            // With the default of 0 the game resumes at its normal pace.
            g_starv.burst = burst;
            if (np_delay_sync_diag_enabled()) {
                if (burst > 0)
                    std::fprintf(stderr,
                                 "quelvaron: delay_sync_starvation cleared sim=%u lead=%d D=%d — recovery burst %d\n",
                                 t, lead, delay, burst);
                else
                    std::fprintf(stderr,
                                 "quelvaron: delay_sync_starvation cleared sim=%u lead=%d D=%d — resume 1:1 (rebuild "
                                 "input buffer)\n",
                                 t, lead, delay);
            }
        }
        return 1;
    }
    g_starv.recovering = 0;
    // Each admitted tick sets the count back to 0, so scattered misses do not add up. A limit of 0
    // or 1 latches at the first miss.
    if (++g_starv.miss_count < enter) return 0;
    g_starv.latched = 1;
    g_starv.miss_count = 0;
    if (!g_starv.latch_logged && np_delay_sync_diag_enabled())
        std::fprintf(stderr, "quelvaron: delay_sync_starvation latched sim=%u lead=%d D=%d (enter=%d)\n", t, lead,
                     delay, enter);
    g_starv.latch_logged = 1;
    return 0;
}

// 0 means no catch-up. Unset, out of 1..64 or with text after the number, the variable gives 0
// instead of being clamped.
int catchup_cap() {
    const char* v = plat_env_cached("PSX_NET_CATCHUP_CAP");
    if (!v || !v[0]) return 0;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return *end == 0 && n >= 1 && n <= 64 ? static_cast<int>(n) : 0;
}

}  // namespace

// What is stored here is stamped with ticks of one session. Carried into the next, a pad stamped
// 10 would look current when the new session reached tick 10.
void np_frame_caches_reset(void) {
    s_local_view = LocalView{};
    for (SimPadCache& c : s_sim_pad_cache) c = SimPadCache{};
    g_starv = NetplayStarvation{};
    s_shed = Shed{};
    s_self_test = SelfTest{};
}

extern "C" {

void np_sim_pad_cache_store(int seat, const PsxNetPad* pad, uint32_t tick) {
    if (seat < 0 || seat > 2 || !pad) return;
    s_sim_pad_cache[seat] = SimPadCache{*pad, tick, 1};
}

void psx_netplay_pump(void) {
    if (!session_live()) return;
    // While ticks are re-simulated, the lobby, the session and the peer's commits are served
    // directly in place of the full np_pump_session.
    if (g_np.rollback && psx_netplay_rb_is_resimulating()) {
        if (g_np.ice || psx_lobby_connected()) psx_lobby_pump();
        drain_lobby_signals();
        dnet_session_pump(g_np.session);
        np_drain_peer_frame_commits();
    } else {
        np_pump_session();
    }
    psx_netplay_diag_tick();
}

void psx_netplay_stage_local(const PsxNetPad* pad) {
    if (!pad) {
        g_np.staged = 0;
        g_np.live_valid = 0;
        return;
    }
    PsxNetPad sample = *pad;
    // A host that merely watches stages a released pad, so its buttons do not enter the match.
    if (g_np.host_spectates && g_np.local_slot == 0) sample = netplay_released_digital_pad();
    g_np.live_pad = sample;
    psx_netplay_normalize_pad(&g_np.live_pad);
    g_np.live_valid = 1;
    const bool running = session_live() && dnet_session_is_running(g_np.session);
    const uint32_t t = session_live() ? tick_now() : 0;
    if (running) {
        // The first sample of a tick is final. At tick 120 a second sample changes the live pad
        // alone; the staged pad changes again at 121. Without the latch, the input for a tick
        // could change after it had been used.
        if (g_np.latched && g_np.latched_tick == t) {
            np_trace_live_only(t, g_np.live_pad.buttons);
            return;
        }
        g_np.latched = 1;
        g_np.latched_tick = t;
    }
    g_np.staged_pad = sample;
    psx_netplay_normalize_pad(&g_np.staged_pad);
    g_np.staged = 1;
    np_trace_stage(t, g_np.staged_pad.buttons);
}

// Mirrors the latch in psx_netplay_stage_local: 0 once the current tick has its sample. Before the
// match runs nothing is latched, and each sample is welcome.
int psx_netplay_needs_local_sample(void) {
    if (!session_live()) return 0;
    if (!dnet_session_is_running(g_np.session)) return 1;
    return g_np.latched && g_np.latched_tick == tick_now() ? 0 : 1;
}

int psx_netplay_live_pad_buttons(uint16_t* out) {
    // Buttons are active low, so 0xFFFF stands for nothing pressed.
    if (out) *out = g_np.live_valid ? g_np.live_pad.buttons : 0xFFFF;
    return g_np.live_valid ? 1 : 0;
}

// Fills the session's entry from the staged pad, or from a released analog pad when none is
// staged. `user` may name another session than the global one.
void host_sample_local(uint32_t tick, DNetInputEntry* entry, void* user) {
    if (!entry) return;
    const NetplaySession* np = user ? static_cast<const NetplaySession*>(user) : &g_np;
    PsxNetPad pad = np->staged ? np->staged_pad : netplay_released_analog_pad();
    psx_netplay_normalize_pad(&pad);
    // Clears the payload beyond the pad, so equal pads give equal entries.
    std::memset(entry, 0, sizeof *entry);
    entry->tick = tick;
    entry->length = sizeof pad;
    std::memcpy(entry->payload, &pad, sizeof pad);
    entry->valid = 1;
}

// Answers 1 when the machine may run a tick. Without a session that is at once, so an offline game
// is not held up. The tests run from the broadest obstacle to the narrowest, and their order
// matters: link, content, memory cards, load, rollback, then ordinary play.
int psx_netplay_poll_admit(void) {
    if (!session_live()) return 1;
    np_pump_session();
    psx_netplay_diag_tick();
    if (!dnet_session_is_running(g_np.session)) {
        sio_netplay_canonicalize_session_pads();
        g_starv = NetplayStarvation{};
        return 0;
    }
    if (content_blocks()) return 0;
    if (!g_np.mc_settled) return 0;
    if (g_np.barrier_state == 9) return admit_during_load();
    if (g_np.barrier_state == 10) return admit_after_load();
    if (g_np.rollback && g_np.barrier_state == 0 &&
        (psx_netplay_rb_active() || psx_netplay_rb_load_pending()) &&
        (!psx_netplay_rb_tip_holding() || psx_netplay_rb_load_pending())) {
        // A rollback that began after the tick was admitted takes the tick over. This must come
        // before the test of g_np.admitted below, which would let the old admission stand.
        g_np.admitted = 0;
        const int ok = psx_netplay_rb_try_admit();
        if (ok) np_rb_produce_local_tip_for_sim(tick_now());
        return ok;
    }
    if (g_np.admitted) return 1;
    // In rollback mode, barriers 1 to 8 fall through to the lockstep route, so nothing is
    // predicted while cards or saves are exchanged.
    if (g_np.rollback && g_np.barrier_state == 0) return np_try_admit_rollback();
    return admit_delay_sync();
}

int np_try_admit_gameplay(void) {
    if (dnet_session_try_admit(g_np.session, tick_now()) != 0) {
        g_np.admitted = 1;
        return 1;
    }
    // Comes first because connect_standard_pads looks at whether a port is on a multitap.
    sio_set_multitap(0);
    connect_standard_pads();
    return 0;
}

// Admits a tick with real inputs where they have arrived and predictions where they have not. It
// refuses if the local input is not ready, the scheduler objects, or a missing seat may not be
// predicted further.
int np_try_admit_rollback(void) {
    const uint32_t t = tick_now();
    np_sched_sync_delay_from_session();
    if (dnet_session_prepare_local_tip(g_np.session, t) == 0) {
        np_sched_set_admit_stall("prepare_tip");
        return 0;
    }
    const uint32_t w = np_sched_wire_for_sim(t);
    DNetSessionStats stats{};
    dnet_session_get_stats(g_np.session, &stats);
    if (np_sched_pre_admit(t, w, &stats)) return 0;  // the scheduler set its own stall
    // A missing remote input is predicted only as far as the scheduler
    // allows (the prediction window P, 2..16, among its rules); past that the
    // tick waits instead of running ever further ahead of the peer.
    int predicted = 0;
    for (int seat = 0; seat < g_np.seat_count; ++seat) {
        if (seat == g_np.local_slot) continue;
        if (dnet_session_peek_remote_input(g_np.session, seat, w, nullptr)) {
            np_sched_note_remote_hit();
            continue;
        }
        // The window is held to 2..16: a setting of 0 becomes 2 and 40 becomes 16.
        const int cap = g_np.prediction < 2 ? 2 : (g_np.prediction > 16 ? 16 : g_np.prediction);
        if (np_sched_on_remote_miss(seat, t, w, &stats, cap, nullptr)) return 0;
        predicted = 1;
    }
    // Runs after every seat has passed, so a refusal at a later seat leaves no half-filled tick in
    // the history.
    for (int seat = 0; seat < g_np.seat_count; ++seat) history_put_seat(seat, t, w);
    np_sched_post_admit(predicted);
    np_publish_hist_sio(t);
    g_np.admitted = 1;
    return 1;
}

// 1 also means there was nothing to do: no rollback mode, a tick already admitted, or a barrier in
// progress.
int psx_netplay_live_realign_admit(void) {
    if (!g_np.rollback || g_np.admitted || g_np.barrier_state != 0) return 1;
    return np_try_admit_rollback();
}

}  // extern "C"

namespace {

// PSX_RB_DET_SELFTEST, read once: the spacing of self-tests, 0 for none.
uint32_t self_test_every() {
    static long every = -1;
    if (every < 0) {
        const char* v = std::getenv("PSX_RB_DET_SELFTEST");
        const long n = v && v[0] ? std::strtol(v, nullptr, 10) : 0;
        every = n > 0 ? n : 0;
    }
    // Where long has 64 bits, a larger number is held to the 32-bit maximum instead of being cut
    // to its low bits.
    return static_cast<uint32_t>(every > 0xFFFFFFFFL ? 0xFFFFFFFFL : every);
}

void det_self_test(uint32_t t) {
    const uint32_t every = self_test_every();
    if (every == 0 || !g_np.rollback || g_np.local_slot != 0 || t <= kSelfTestFirstTick) return;
    // With a spacing of 100, a test at tick 64 is followed by one at 164 at the earliest.
    if (s_self_test.ran && t - s_self_test.last_tick < every) return;
    // A test put off here is not recorded, so the next finished frame tries again.
    if (psx_netplay_rb_active() || psx_netplay_rb_tip_holding() || psx_netplay_rb_load_pending()) return;
    s_self_test = SelfTest{1, t};
    std::fprintf(stderr, "quelvaron: rb det-selftest rewind mismatch=%u\n", t - kSelfTestBack);
    psx_netplay_rb_begin_rewind(t - kSelfTestBack, g_np.seat_count > 1 ? 1 : 0);
}

}  // namespace

extern "C" {

// Closes the tick that has just run. A re-simulated tick goes through the rollback driver, which
// moves the simulation on; a live tick is committed, offered for a snapshot and then advanced
// here.
void psx_netplay_finish_frame(void) {
    if (!session_live()) return;
    if (g_np.rollback && psx_netplay_rb_is_resimulating()) {
        // The tick is committed as its frame left the machine, as a live
        // tick is: before the driver's pump and frame finish, which move the
        // simulation on to the next re-simulated tick and may touch the
        // machine's clock on the way (snapshot, poll, verify).
        const uint32_t t = tick_now();
        dnet_session_pump(g_np.session);
        if (dnet_session_is_running(g_np.session)) np_rollback_reconcile_wire();
        np_rb_produce_local_tip_for_sim(t);
        np_emit_frame_commit(t);
        psx_netplay_rb_pump();
        psx_netplay_rb_finish_frame();
        np_cd_bisect_frame_finish(t);
        np_drain_peer_frame_commits();
        ++g_np.frames_finished;
        g_np.admitted = 0;
        return;
    }
    // Without an admitted tick there is nothing to close, so an extra call does not advance the
    // session.
    if (!g_np.admitted) return;
    const uint32_t t = tick_now();
    np_emit_frame_commit(t);
    np_cd_bisect_frame_finish(t);
    if (g_np.rollback) {
        if (psx_netplay_rb_tip_holding() && dnet_session_is_running(g_np.session)) np_rollback_reconcile_wire();
        psx_netplay_rb_pump();
        psx_netplay_rb_request_snap(t);
        det_self_test(t);
        if (g_np.cpu) psx_netplay_rb_poll(g_np.cpu, psx_netplay_snap_resume_hint(g_np.cpu));
    }
    // Comes after everything that works with tick t, because it moves the session to the next one.
    dnet_session_advance(g_np.session);
    np_sched_sync_delay_from_session();
    ++g_np.frames_finished;
    g_np.admitted = 0;
}

// How many frames may run unpaced: the lead beyond the input delay, at least the recovery burst,
// at most the cap. With lead 10, delay 2 and cap 4, 8 are wanted and 4 granted; a negative surplus
// becomes 0.
int psx_netplay_catchup_budget(void) {
    if (!session_live()) return 0;
    if (psx_start_bisect_no_catchup()) return 0;
    int cap = catchup_cap();
    // A spectator plays the match behind the players, from inputs they
    // already sent: it runs unpaced until it has caught up with them.
    if (cap == 0 && g_np.spectator) cap = kSpectatorCatchupCap;
    if (cap == 0) return 0;
    int want = psx_netplay_remote_lead() - psx_netplay_input_delay();
    const int burst = g_starv.burst > 0 ? g_starv.burst : 0;
    if (want < burst) want = burst;
    return want < cap ? want : cap;
}

int psx_netplay_catchup_consume_frame(void) {
    if (g_starv.burst > 0) --g_starv.burst;
    return g_starv.burst;
}

int psx_netplay_wait_recv(int ms) {
    return session_live() ? dnet_session_wait_recv(g_np.session, ms) : 0;
}

void psx_netplay_touch_peer_liveness(void) {
    if (session_live()) dnet_session_touch_peer_liveness(g_np.session);
}

// The stall tags are compared by their text, so renaming one in the scheduler would bring the
// limit back during that wait.
int psx_netplay_running_liveness_timeout_ms(void) {
    if (!session_live()) return kDefaultLivenessMs;
    const char* tag = np_sched_admit_stall_tag();
    if (tag && (!std::strcmp(tag, "boot_tip_wait") || !std::strcmp(tag, "boot_dig0_wait") ||
                !std::strcmp(tag, "pcap_freeze")))
        return 0;
    if (tick_now() <= kLivenessGraceTick) return 0;
    return psx_netplay_liveness_limit_ms();
}

int psx_netplay_peer_disconnected(uint32_t timeout_ms) {
    return session_live() ? dnet_session_peer_disconnected(g_np.session, timeout_ms) : 0;
}

int psx_netplay_input_desync(uint32_t* tick, uint32_t* local, uint32_t* remote) {
    return session_live() ? dnet_session_input_desync(g_np.session, tick, local, remote) : 0;
}

int psx_netplay_remote_lead(void) {
    if (!g_np.session) return 0;
    DNetSessionStats st{};
    dnet_session_get_stats(g_np.session, &st);
    return static_cast<int32_t>(st.lead);
}

int psx_netplay_input_delay(void) {
    if (!g_np.session) return 2;
    DNetSessionStats st{};
    dnet_session_get_stats(g_np.session, &st);
    // A reported delay of 0 is read as 2, the same value given without a session.
    return st.input_delay ? st.input_delay : 2;
}

uint32_t psx_netplay_present_local_view(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!g_np.active) return 0;
    if (!g_np.session) return 1;
    const uint32_t t = tick_now();
    // A rectangle outside video memory is not stored, and the view from before stays.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > kVramWidth || y + height > kVramHeight) return t;
    // Keeps a tag that is ahead, as after a rewind: tag 100 at tick 95 stays 100. At tick 101 the
    // unsigned difference wraps to a huge number, and the view is stamped 101.
    const bool keep = s_local_view.valid && s_local_view.tick - t <= kViewAhead && s_local_view.tick != t;
    s_local_view = LocalView{x, y, width, height, keep ? s_local_view.tick : t, 1};
    return s_local_view.tick;
}

int psx_netplay_local_view(int32_t max_width, int32_t max_height, int32_t* x, int32_t* y, int32_t* width,
                           int32_t* height) {
    if (!s_local_view.valid || !session_live()) return 0;
    const uint32_t t = tick_now();
    // Each difference wraps when the tag lies on the other side, so one of the two can pass. Tag
    // 100 is fresh at tick 108 and at 36, but not at 109 or 35.
    const bool fresh = t - s_local_view.tick <= kViewBehind || s_local_view.tick - t <= kViewAhead;
    if (!fresh || s_local_view.x + s_local_view.width > max_width || s_local_view.y + s_local_view.height > max_height)
        return 0;
    if (x) *x = s_local_view.x;
    if (y) *y = s_local_view.y;
    if (width) *width = s_local_view.width;
    if (height) *height = s_local_view.height;
    return 1;
}

void psx_netplay_local_view_clear(void) {
    s_local_view = LocalView{};
}

int psx_netplay_sim_pad(int seat, PsxNetPad* out) {
    if (!session_live() || seat < 0 || seat > 2 || seat >= g_np.seat_count || !out) return 0;
    const SimPadCache& c = s_sim_pad_cache[seat];
    // Refuses a pad from another tick, such as one stored before the simulation moved on or was
    // rewound.
    if (!c.valid || c.tick != tick_now()) return 0;
    *out = c.pad;
    return 1;
}

// Tells the presenter to drop this peer's own view while the peer lags. The marks are apart to
// avoid flicker: at delay 2 it starts at a lead of 6 and ends below 4, and not before 60 ticks
// after the last high lead.
int psx_netplay_local_view_shed(void) {
    if (!session_live()) return 0;
    if (plat_env_starts_with("PSX_NET_LOCAL_VIEW_SHED", '0')) return 0;
    const int d = psx_netplay_input_delay();
    const int lead = psx_netplay_remote_lead();
    const uint32_t t = tick_now();
    const char* line = "quelvaron: netplay own view %s (sim=%u remote_lead=%d D=%d; %llu checks shed)\n";
    if (lead >= d + 4) {
        if (!s_shed.shedding) {
            s_shed.shedding = 1;
            s_shed.checks = 0;
            std::fprintf(stderr, line, "SHED: this peer is behind, presenting the shared frame", t, lead, d,
                         s_shed.checks);
        }
        s_shed.hold_tick = t + 60;
    } else if (!s_shed.shedding) {
        return 0;
    } else if (static_cast<int32_t>(t - s_shed.hold_tick) >= 0 && lead < d + 2) {
        s_shed.shedding = 0;
        std::fprintf(stderr, line, "restored: caught up", t, lead, d, s_shed.checks);
        return 0;
    } else if (s_shed.hold_tick - t > 120) {
        // Reached when a rewind puts the hold far ahead, or when it has passed with the lead still
        // at d + 2 or more: hold 160 at tick 161 wraps to a huge difference, and the hold becomes
        // 221.
        s_shed.hold_tick = t + 60;
    }
    ++s_shed.checks;
    return 1;
}

}  // extern "C"
