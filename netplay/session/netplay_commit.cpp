/*
 * Keeps a ring of the console's per-tick digests, sends the core word to the peers and feeds both
 * sides' words into the hash confirmation in g_np.hc. np_emit_frame_commit supplies the local half
 * and np_drain_peer_frame_commits the peer half; both finish in np_check_core_diverge, which logs
 * the first mismatch and lets the host start a resync once one has lasted. A second path turns
 * received records or input history into pads for the emulated ports, after the same port reset
 * each time. np_commit_state_reset clears the ring, timers and log markers so that no old tick
 * matches later.
 */
#include "netplay/session/netplay_commit.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "net/dnet_rb_ctrl.h"
#include "net/dnet_session.h"
#include "netplay/rollback/netplay_state_digest.h"
#include "netplay/session/netplay_frame.h"
#include "netplay/session/netplay_neighbours.h"
#include "netplay/session/netplay_reconcile.h"
#include "netplay/session/netplay_diag.h"
#include "netplay/session/netplay_session_state.h"
#include "netplay/session/netplay_trace.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/include/gpu_backend.h"

namespace {

// A slot is shared by ticks 128 apart: tick 200 lands in slot 72 and replaces tick 72. Readers
// must go through np_part_entry, which compares the stored tick.
constexpr int kRing = 128;
constexpr uint32_t kSampleEvery = 32;
// Means "no tick". Zero cannot serve, because tick 0 can be committed like any other.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kForkPersistTicks = 15;
constexpr uint32_t kForkBackoff = 32;
constexpr uint32_t kForkCapBackoff = 256;
constexpr uint8_t kAxisCentre = 128;
// Each commit also carries again the commits of the ticks just before it: a
// lost datagram would otherwise hold the peer's confirmed watermark until
// its gap goes stale.
constexpr uint32_t kCommitRepeats = 3;
// The peer gives up a tick's missing digest once it is this far behind.
static_assert(kCommitRepeats < DNET_HC_GAP_PASSED, "a repeated digest must come before its gap is given up");

NetplayPartEntry s_part_ring[kRing];
// The mismatching tick under watch, the sim tick at which it was first seen and the sim tick of
// the last resync attempt; 0 in the last one means no attempt yet.
uint32_t s_fork_tick = kNone;
uint32_t s_fork_first_sim;
uint32_t s_fork_last_attempt_sim;
int32_t s_core_diverge_logged;
// The last "live dig" line printed: its tick (kNone = none) and the record.
// A tick whose state is computed again (an episode re-simulating it) prints
// again when its digests changed, so the last line of a tick is its final
// state; a repeated commit of the same state prints nothing.
uint32_t s_live_dig_last_tick = kNone;
NetplayPartEntry s_live_dig_last;
uint32_t s_heal_log = kNone;

uint32_t sim_now() {
    return g_np.session ? dnet_session_sim_tick(g_np.session) : 0;
}

bool display_24bit() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.depth24 != 0;
}

// The multitap goes off before the loop, which then asks for each port whether it is on one. Both
// ports end up connected, even one that no seat drives.
void reset_ports_for_publish() {
    sio_set_multitap(0);
    for (int port = 0; port < 2; ++port) {
        sio_set_pad_connected(port, 1);
        sio_set_pad_config_capable(port, sio_pad_on_multitap(port) ? sio_get_multitap_analog() : 1);
    }
}

// A seat at or beyond seat_count, which np_rb_apply_frame_slot can pass, still reaches the pad
// cache but no port.
void publish_seat(int seat, const PsxNetPad& pad, uint32_t tick) {
    if (seat < g_np.seat_count) {
        apply_pad_slot(seat, &pad);
        np_trace_sio(seat, tick, pad.buttons);
    }
    np_sim_pad_cache_store(seat, &pad, tick);
}

// The tick takes part in the comparison, so equal digests of two different ticks still count as
// different; valid does not.
bool same_digests(const NetplayPartEntry& a, const NetplayPartEntry& b) {
    return a.tick == b.tick && a.cpu == b.cpu && a.clk == b.clk && a.tim == b.tim && a.ram == b.ram &&
           a.dirty == b.dirty && a.mod == b.mod && a.core == b.core && a.av == b.av && a.cd == b.cd &&
           a.spu == b.spu && a.mdec == b.mdec && a.aux == b.aux;
}

void print_live_dig(const NetplayPartEntry& e) {
    std::fprintf(stderr,
                 "quelvaron: rb live dig %s sim=%u core=%08x cpu=%08x clk=%08x tim=%08x ram=%08x dirty=%08x mod=%08x "
                 "av=%08x cd=%08x spu=%08x mdec=%08x aux=%08x\n",
                 "local", e.tick, e.core, e.cpu, e.clk, e.tim, e.ram, e.dirty, e.mod, e.av, e.cd, e.spu, e.mdec,
                 e.aux);
    // This line reads the SPU as it is now, not the entry, so the function must run while the
    // console still holds the state that the entry was digested from.
    if (np_spu_parts_enabled()) {
        SpuPartDigests parts{};
        spu_snapshot_part_digests(&parts);
        std::fprintf(stderr, "quelvaron: rb spu parts sim=%u regs=%08x voices=%08x tail=%08x\n", e.tick,
                     parts.registers, parts.voices, parts.rest);
    }
}

// Any one true answer stops fork_recovery before it touches its timers: a tick first seen while
// blocked starts its wait only after the block lifts, while a wait already begun keeps running.
bool fork_recovery_blocked(uint32_t tick) {
    return psx_netplay_rb_platform_fork_accepted(tick) || psx_netplay_rb_active() ||
           psx_netplay_rb_tip_holding() || psx_netplay_rb_load_pending() || psx_netplay_rb_rewind_suppressed();
}

// Runs on every divergence check that finds a mismatch, and measures the wait in sim ticks rather
// than in calls. Peers other than the host return at once, so they never begin this resync
// themselves.
void fork_recovery(uint32_t tick) {
    if (!g_np.is_host || !g_np.rollback || !g_np.session || fork_recovery_blocked(tick)) return;
    const uint32_t now = sim_now();
    // A new mismatching tick restarts the wait but keeps the time of the last attempt, so moving
    // from one bad tick to the next does not get round the backoff.
    if (tick != s_fork_tick) {
        s_fork_tick = tick;
        s_fork_first_sim = now;
        return;
    }
    // A mismatch first seen at sim tick 1000 still waits at 1015 and may proceed at 1016. The
    // first test covers a sim tick that has moved back, where the unsigned subtraction would wrap
    // to a huge wait.
    if (now < s_fork_first_sim || now - s_fork_first_sim <= kForkPersistTicks) return;
    const bool cap = psx_netplay_rb_baseline_fork_cap() != 0;
    const uint32_t backoff = cap ? kForkCapBackoff : kForkBackoff;
    // After an attempt at 1016 the next may come at 1048, or at 1272 under the fork cap. An
    // attempt time later than now does not hold recovery back.
    if (s_fork_last_attempt_sim != 0 && now >= s_fork_last_attempt_sim && now - s_fork_last_attempt_sim < backoff)
        return;
    s_fork_last_attempt_sim = now;
    std::fprintf(stderr,
                 "quelvaron: rb hc-fork recovery begin t=%u (persisted %u ticks, no pad mispredict — state resync "
                 "episode%s)\n",
                 tick, now - s_fork_first_sim, cap ? "; fork_cap backoff" : "");
    psx_netplay_rb_request_post_fmv_heal_kf();
    psx_netplay_rb_begin_rewind(tick, g_np.seat_count > 1 ? 1 : 0);
}

// The flag is set before the ring lookup, so even a report without parts uses up the single one
// allowed until np_commit_state_reset. The device words in it are 0 unless the tick is a multiple
// of 32.
void log_first_divergence(uint32_t tick, uint32_t local, uint32_t peer) {
    if (s_core_diverge_logged) return;
    s_core_diverge_logged = 1;
    const NetplayPartEntry* e = np_part_entry(tick);
    if (!e) {
        std::fprintf(stderr,
                     "quelvaron: rb FIRST CORE DIVERGE sim=%u local=%08x peer=%08x (local parts aged out of ring — see "
                     "prior rb live dig lines)\n",
                     tick, local, peer);
        return;
    }
    std::fprintf(stderr,
                 "quelvaron: rb FIRST CORE DIVERGE sim=%u local=%08x peer=%08x | local parts cpu=%08x clk=%08x "
                 "tim=%08x ram=%08x dirty=%08x av=%08x cd=%08x spu=%08x mdec=%08x aux=%08x (compare peer rb live dig "
                 "at same sim)\n",
                 tick, local, peer, e->cpu, e->clk, e->tim, e->ram, e->dirty, e->av, e->cd, e->spu, e->mdec, e->aux);
}

}  // namespace

// Zeroing the ring clears valid, without which the empty slot 0 would pass for tick 0.
void np_commit_state_reset(void) {
    std::memset(s_part_ring, 0, sizeof s_part_ring);
    s_fork_tick = kNone;
    s_fork_first_sim = 0;
    s_fork_last_attempt_sim = 0;
    s_core_diverge_logged = 0;
    s_live_dig_last_tick = kNone;
    s_live_dig_last = NetplayPartEntry{};
    s_heal_log = kNone;
    np_reconcile_state_reset();
}

// The length test guarantees the eight bytes that the copy takes. A missing or short record gives
// a pad with nothing pressed, and a type above 3 becomes digital, so normalising then centres its
// sticks.
PsxNetPad np_pad_from_entry(const DNetInputEntry* entry) {
    PsxNetPad pad = netplay_released_analog_pad();
    if (!entry || !entry->valid || entry->length <= 7) return pad;
    std::memcpy(&pad, entry->payload, sizeof pad);
    if (pad.pad_type > 3) pad.pad_type = 0;
    psx_netplay_normalize_pad(&pad);
    return pad;
}

// The left stick is stored signed around 128: 0 becomes -128, 128 becomes 0 and 255 becomes 127,
// so every byte value fits. The right stick stays raw, and np_frame_to_pad must mirror exactly
// this split.
DNetInputFrame np_pad_to_frame(const PsxNetPad* pad, uint32_t tick, int invented) {
    DNetInputFrame f{};
    f.tick = tick;
    f.buttons = pad->buttons;
    f.stick_x = static_cast<int8_t>(pad->sticks[0] - kAxisCentre);
    f.stick_y = static_cast<int8_t>(pad->sticks[1] - kAxisCentre);
    f.invented = invented ? 1 : 0;
    f.valid = 1;
    f.pad_type = pad->pad_type > 3 ? 0 : pad->pad_type;
    f.right_x = pad->sticks[2];
    f.right_y = pad->sticks[3];
    return f;
}

// Applies no dead zone, so a normalised pad comes back from its frame with the same buttons,
// sticks and type.
PsxNetPad np_frame_to_pad(const DNetInputFrame* f) {
    PsxNetPad pad{};
    pad.buttons = f->buttons;
    pad.sticks[0] = static_cast<uint8_t>(f->stick_x + kAxisCentre);
    pad.sticks[1] = static_cast<uint8_t>(f->stick_y + kAxisCentre);
    pad.sticks[2] = f->right_x;
    pad.sticks[3] = f->right_y;
    pad.pad_type = f->pad_type > 3 ? 0 : f->pad_type;
    pad.valid = 1;
    return pad;
}

// The pointer leads into the ring itself: its contents change when the same tick, or one 128
// later, is committed. Ticks for which np_emit_frame_commit returned early have no entry.
const NetplayPartEntry* np_part_entry(uint32_t tick) {
    const NetplayPartEntry& e = s_part_ring[tick % kRing];
    return e.valid && e.tick == tick ? &e : nullptr;
}

extern "C" {

// The check for records comes before the port reset, so an empty call leaves the ports as they
// were.
void host_publish(uint32_t tick, const DNetInputEntry* entries, int count, void*) {
    if (!entries || count <= 0) return;
    reset_ports_for_publish();
    int n = count < g_np.seat_count ? count : g_np.seat_count;
    if (n > 3) n = 3;
    for (int seat = 0; seat < n; ++seat) publish_seat(seat, np_pad_from_entry(&entries[seat]), tick);
}

void np_publish_hist_sio(uint32_t tick) {
    reset_ports_for_publish();
    const int n = g_np.seat_count < 3 ? g_np.seat_count : 3;
    for (int seat = 0; seat < n; ++seat) {
        DNetInputFrame f{};
        // A seat without a frame for this tick gets no pad; its port has only been through the
        // reset.
        if (!dnet_ih_get(&g_np.input_history, seat, tick, &f)) continue;
        publish_seat(seat, np_frame_to_pad(&f), tick);
    }
}

// Publishes under the frame's own tick, which also keys the pad cache and the trace.
void np_rb_apply_frame_slot(int seat, const DNetInputFrame* frame) {
    if (!frame || seat < 0 || seat > 2) return;
    DNetInputFrame f = *frame;
    f.invented = 0;
    f.valid = 1;
    reset_ports_for_publish();
    publish_seat(seat, np_frame_to_pad(&f), f.tick);
}

// Any tick but the session's current sim tick is ignored. The live pad is staged and normalised
// first, so the trace and the session call both come after the fresh sample is in place.
void np_rb_produce_local_tip_for_sim(uint32_t tick) {
    if (!g_np.active || !g_np.session || !dnet_session_is_running(g_np.session) || tick != sim_now()) return;
    if (g_np.live_valid && !psx_start_bisect_no_replay_produce()) {
        g_np.staged_pad = g_np.live_pad;
        psx_netplay_normalize_pad(&g_np.staged_pad);
        g_np.staged = 1;
    }
    // Buttons are active low, so 0xFFFF reports an unstaged pad as nothing pressed, and a clear
    // 0x0008 counts as pressed: 0xFFF7 traces as 1.
    const uint16_t staged = g_np.staged ? g_np.staged_pad.buttons : 0xFFFF;
    const int32_t live_start = g_np.live_valid && (g_np.live_pad.buttons & 0x0008) == 0 ? 1 : 0;
    np_trace_tip_produce(tick, np_sched_wire_for_sim(tick), staged, live_start, (staged & 0x0008) == 0 ? 1 : 0);
    dnet_session_prepare_local_tip(g_np.session, tick);
}

void np_emit_frame_commit(uint32_t tick) {
    if (!g_np.cpu || !g_np.session) return;
    const bool resim = g_np.rollback && psx_netplay_rb_is_resimulating();
    // A held tip commits nothing, but a re-simulation does even then, because its corrected
    // digests must replace those already stored and sent.
    if (g_np.rollback && psx_netplay_rb_tip_holding() && !resim) return;
    if (display_24bit() && mdec_recently_active(8) && !resim) return;
    NetplayCoreDigest d{};
    netplay_core_digest_parts(g_np.cpu, &d);
    NetplayPartEntry e{};
    e.tick = tick;
    e.cpu = d.cpu;
    e.clk = d.clock_irq;
    e.tim = d.timers;
    e.ram = d.ram;
    e.dirty = d.dirty;
    e.mod = d.mod;
    e.core = d.combined;
    // Ticks 64 and 96 carry device digests; tick 65 leaves them 0, which there means "not taken"
    // rather than a digest value.
    const bool sampled = tick % kSampleEvery == 0;
    if (sampled) {
        e.av = netplay_av_digest();
        e.cd = netplay_cdrom_digest();
        e.spu = netplay_spu_digest();
        e.mdec = netplay_mdec_digest();
        const uint32_t pair[2] = {e.spu, e.mdec};
        e.aux = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(pair), sizeof pair));
    }
    e.valid = 1;
    // A re-simulated tick overwrites its earlier entry here, so later repeats send the corrected
    // word.
    s_part_ring[tick % kRing] = e;
    dnet_hc_note_local(&g_np.hc, tick, e.core);
    dnet_session_send_rb_frame_commit(g_np.session, tick, e.core);
    // The bound against tick keeps the subtraction from wrapping: tick 2 repeats ticks 1 and 0 and
    // stops. Ticks with no ring entry are passed over.
    for (uint32_t back = 1; back <= kCommitRepeats && back <= tick; ++back)
        if (const NetplayPartEntry* prior = np_part_entry(tick - back))
            dnet_session_send_rb_frame_commit(g_np.session, prior->tick, prior->core);
    dnet_hc_heal_stale_gap(&g_np.hc);
    if (sampled && (s_live_dig_last_tick != tick || !same_digests(s_live_dig_last, e))) {
        s_live_dig_last_tick = tick;
        s_live_dig_last = e;
        print_live_dig(e);
    }
    np_check_core_diverge();
}

void np_drain_peer_frame_commits(void) {
    if (!g_np.session) return;
    uint32_t tick = 0, digest = 0;
    while (dnet_session_take_rb_frame_commit(g_np.session, &tick, &digest)) {
        // An ignored commit has already been taken from the session, so it is dropped for good and
        // not seen again.
        if (g_np.rollback && psx_netplay_rb_ignore_peer_frame_commit(tick, digest)) continue;
        // The sender is that of the last commit taken, so it has to be read before the next take.
        dnet_hc_note_peer_from(&g_np.hc, dnet_session_rb_last_take_from(g_np.session), tick, digest);
    }
    if (dnet_hc_heal_stale_gap(&g_np.hc)) {
        const uint32_t resolved = dnet_hc_resolved_through(&g_np.hc);
        if (resolved != s_heal_log) {
            s_heal_log = resolved;
            std::fprintf(stderr, "quelvaron: rb hash_confirm heal stale gap → resolved=%u\n", resolved);
        }
    }
    np_check_core_diverge();
}

// Without a mismatch the watched tick is forgotten, so one that returns must persist afresh. An
// aborted re-simulation ends the check early, with neither recovery nor the one-time report.
void np_check_core_diverge(void) {
    uint32_t tick = 0, local = 0, peer = 0;
    if (!dnet_hc_peek_mismatch(&g_np.hc, &tick, &local, &peer)) {
        s_fork_tick = kNone;
        return;
    }
    if (psx_netplay_rb_abort_resim_core_mismatch(tick, local, peer)) return;
    fork_recovery(tick);
    log_first_divergence(tick, local, peer);
}

// Setting both times to now makes the next attempt wait out the backoff as well as the
// persistence: at least 32 ticks, not 16, if the sim tick is not 0.
void psx_netplay_hc_fork_recovery_restart(void) {
    if (!g_np.session) return;
    s_fork_first_sim = s_fork_last_attempt_sim = sim_now();
    std::fprintf(stderr, "quelvaron: rb hc-fork recovery restart (sim=%u — fresh persist)\n", s_fork_first_sim);
}

// Unlike the restart, this also forgets the last attempt, so the next mismatch waits only for the
// persistence.
void psx_netplay_hc_fork_recovery_clear(void) {
    s_fork_tick = kNone;
    s_fork_first_sim = s_fork_last_attempt_sim = 0;
}

uint32_t psx_netplay_resolved_through(void) {
    if (!g_np.active || !g_np.session) return 0;
    return dnet_hc_resolved_through(&g_np.hc);
}

int psx_netplay_hash_confirm_through(uint32_t tick) {
    return g_np.active && g_np.session && dnet_hc_confirm_through(&g_np.hc, tick) ? 1 : 0;
}

}  // extern "C"
