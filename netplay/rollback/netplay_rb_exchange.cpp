// The two handshakes before a re-simulation: the seal rows every peer sends
// for its own seat, and the baseline digests of the loaded console; the
// initiator's BEGIN retransmission, the stash of early baselines, the gate
// that holds a replay tick until its rows are authoritative, and the
// episode pin (one trusted console state kept outside the snapshot ring).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/dnet_rb_ctrl.h"
#include "net/dnet_session.h"
#include "net/rollback/dnet_hash_confirm.h"
#include "net/rollback/dnet_rollback.h"
#include "netplay/rollback/netplay_rb_internal.h"
#include "netplay/rollback/netplay_state_digest.h"
#include "netplay/session/netplay_neighbours.h"
#include "runtime/include/cpu_state.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/snap_ring.h"

// Drives one rollback episode from its start to the point where replay may begin.
// rb_enter_awaiting_baseline clears the local half and marks a load as pending. Once the snapshot
// is applied, rb_maybe_send_baseline fixes the local digests and from then on acts as a paced
// retry step that must be called repeatedly. Incoming reports pass through rb_accept_peer_baseline
// into the quorum, rb_bl_publish copies the result into the shared globals, and the send and
// replay steps read those globals. The pin functions stand apart and own one heap buffer.
DNetRbQuorum g_bl_q;
int32_t g_local_baseline_sent;
// Computed once per episode by first_baseline; later bursts repeat these stored values rather than
// hashing the console again.
uint32_t g_local_baseline_digest, g_local_baseline_av, g_local_baseline_aux;
int32_t g_local_baseline_ready_sent;
// The first says the quorum is complete, the second that its seats are all ready too.
// rb_bl_publish derives both from g_bl_q.
int32_t g_peer_baseline_ok, g_peer_baseline_ready;
uint32_t g_peer_baseline_digest, g_peer_baseline_av, g_peer_baseline_aux;
uint64_t g_last_baseline_burst_ms, g_baseline_handshake_ms;

namespace {

// Least gap in milliseconds between repeats of one kind of message. Each kind has its own stamp,
// so seals, BEGIN and baselines do not delay one another.
constexpr uint64_t kRexmitMs = 40;
constexpr int kBurst = 8;

// Send stamps and log-once flags. Zero means "not yet" in every field, so assigning a fresh
// WireLog makes the next sends due at once and lets the log lines print again.
struct WireLog {
    int32_t seal_export_logged;
    uint64_t last_seal_rexmit_ms;
    int32_t seal_rexmit_logged;
    uint64_t last_begin_rexmit_ms;
    int32_t begin_rexmit_sends;
    int32_t baseline_rexmit_logged;
    int32_t wait_peer_bl_logged;
    int32_t ready_all_before;
    uint32_t last_peer_bl[6];
    // Holds the logged tick plus one, so that tick 0 (stored as 1) differs from nothing logged.
    uint32_t arm_wait_tick;
};
WireLog s_wire;
uint32_t s_skew_logged;  // 1 + the tick whose PIN-SKEW line was printed

// The pin owns data, a malloc buffer that rb_pin_free releases.
struct Pin {
    int32_t valid;
    uint32_t tick;
    uint8_t* data;
    uint64_t size;
};
Pin s_pin;

// 1 when `period` ms passed since `stamp` (or the clock went backwards).
bool due(uint64_t stamp, uint64_t period) {
    const uint64_t now = rb_now_ms();
    return !stamp || now < stamp || now - stamp >= period;
}

// Takes ownership of data, which must come from malloc and must not be the buffer already pinned,
// because the old one is freed first.
void install_pin(uint32_t tick, uint8_t* data, uint64_t size) {
    rb_pin_free();
    s_pin = Pin{1, tick, data, size};
}

}  // namespace

// ---- Seals ----
void rb_export_local_seals(void) {
    DNetSession* s = rb_session();
    if (!s || !g_rb) return;
    const int seat = rb_local_slot() < 0 ? 0 : rb_local_slot();
    const uint32_t epoch = dnet_rb_get_epoch_id(g_rb);
    uint32_t row = 0, sent = 0, valid = 0;
    for (;;) {
        DNetInputFrame rows[kRbSealRows];
        uint32_t n = 0;
        if (!dnet_rb_export_seal_rows_chunk(g_rb, seat, row, kRbSealRows, rows, &n) || n == 0) break;
        dnet_session_send_rb_seal_rows(s, epoch, dnet_rb_get_seal_base_tick(g_rb), dnet_rb_get_target_tick(g_rb),
                                       static_cast<uint8_t>(seat), row, reinterpret_cast<const uint8_t*>(rows),
                                       static_cast<int>(n));
        for (uint32_t i = 0; i < n; ++i) valid += rows[i].valid ? 1u : 0u;
        sent += n;
        // A short chunk is the last one. When the rows end exactly on a chunk boundary, one more
        // export is tried and the loop ends above on failure or zero rows.
        if (n < static_cast<uint32_t>(kRbSealRows)) break;
        row += n;
    }
    if (sent && !s_wire.seal_export_logged)
        std::printf("quelvaron: rb seal export slot=%d rows=%u valid=%u span=%u\n", seat, sent, valid,
                    dnet_rb_get_seal_span(g_rb));
    if (sent) s_wire.seal_export_logged = 1;
}

void rb_maybe_rexmit_begin(void) {
    DNetSession* s = rb_session();
    // Only the side that started the episode repeats BEGIN, and a complete baseline quorum ends
    // the repeats, since the peers have then answered for this episode.
    if (!s || !g_rb || dnet_rb_is_from_peer_notify(g_rb) || g_peer_baseline_ok) return;
    const uint32_t phase = dnet_rb_get_phase(g_rb);
    if (phase != DNET_RB_SEAL && phase != DNET_RB_BASELINE) return;
    if (!due(s_wire.last_begin_rexmit_ms, kRexmitMs)) return;
    s_wire.last_begin_rexmit_ms = rb_now_ms();
    const int corrected = dnet_rb_get_corrected_slot(g_rb);
    dnet_session_send_rb_sync(s, dnet_rb_get_epoch_id(g_rb), dnet_rb_get_mismatch_tick(g_rb),
                              dnet_rb_get_load_tick(g_rb), dnet_rb_get_target_tick(g_rb),
                              static_cast<uint8_t>(corrected < 0 ? 0 : corrected), 1,
                              static_cast<uint8_t>(dnet_rb_recommend_light_tip(g_rb) & 1));
    if (++s_wire.begin_rexmit_sends == 2)
        std::printf("quelvaron: rb BEGIN rexmit epoch=%u load=%u target=%u\n", dnet_rb_get_epoch_id(g_rb),
                    dnet_rb_get_load_tick(g_rb), dnet_rb_get_target_tick(g_rb));
}

// The load tick is marked pending here, and rb_maybe_send_baseline refuses to run until that mark
// is cleared and g_episode_snap_applied is set. This keeps digests of the console as it was before
// the load off the wire.
void rb_enter_awaiting_baseline(void) {
    if (!g_rb) return;
    dnet_rb_set_phase(g_rb, DNET_RB_BASELINE);
    g_local_baseline_sent = g_local_baseline_ready_sent = 0;
    g_local_baseline_digest = 0;
    g_episode_snap_applied = 0;
    g_pending_load_tick = dnet_rb_get_load_tick(g_rb);
    g_pending_load_valid = 1;
    g_live_realign_pending = 0;
    g_pending_resume_valid = 0;
    g_empty_span_verify_pending = 0;
    s_wire.baseline_rexmit_logged = s_wire.wait_peer_bl_logged = 0;
    std::printf("quelvaron: rb episode load_tick=%u (snap pending)\n", g_pending_load_tick);
    // Must come last: delivering a stashed report runs the send and replay checks, which read the
    // flags set above.
    if (psx_netplay_rb_active()) rb_apply_stashed_baseline();
}

// Returns 1 when the tick may run, which includes having no rollback, unsealed inputs or a tick
// outside the sealed span. Otherwise the first seat without an authoritative row holds the tick
// back, and the wait is logged once per tick.
int rb_arm_rows_ready(uint32_t sim) {
    if (!g_rb || !dnet_rb_inputs_sealed(g_rb) || !dnet_rb_tick_in_sealed_span(g_rb, sim)) return 1;
    for (int seat = 0; seat < rb_seat_count(); ++seat) {
        if (dnet_rb_seat_row_authoritative(g_rb, seat, sim)) continue;
        if (s_wire.arm_wait_tick != sim + 1)
            std::printf("quelvaron: rb arm wait rows sim=%u slot=%d (seat row not authoritative — waiting for peer "
                        "seals)\n",
                        sim, seat);
        s_wire.arm_wait_tick = sim + 1;
        return 0;
    }
    return 1;
}

// ---- Baselines ----
void rb_bl_publish(void) {
    g_peer_baseline_ok = dnet_rb_quorum_complete(&g_bl_q);
    g_peer_baseline_ready = dnet_rb_quorum_all_ready(&g_bl_q);
    // With an incomplete quorum the peer digests keep their earlier values, so readers must check
    // g_peer_baseline_ok first.
    if (!g_peer_baseline_ok) return;
    const uint32_t local[4] = {g_local_baseline_digest, g_local_baseline_av, g_local_baseline_aux, 0};
    uint32_t common[4] = {};
    int who = -1;
    // The local digests are passed only once sent; before that they are zero or left from earlier
    // and would be no valid side of a comparison.
    dnet_rb_quorum_view(&g_bl_q, g_local_baseline_sent ? local : nullptr, common, &who);
    g_peer_baseline_digest = common[0];
    g_peer_baseline_av = common[1];
    g_peer_baseline_aux = common[2];
}

void rb_send_baseline_burst(int ready, int rexmit) {
    DNetSession* s = rb_session();
    if (!s || !g_rb || !g_local_baseline_sent) return;
    const uint32_t load = dnet_rb_get_load_tick(g_rb);
    // The first ready message skips the pacing test, so a plain burst sent a few milliseconds
    // earlier cannot delay it. Later ones, ready or not, share the same 40 ms stamp.
    if (ready && !g_local_baseline_ready_sent) {
        std::printf("quelvaron: rb baseline ready-ACK sent load=%u (burst=%d)\n", load, kBurst);
    } else if (!due(g_last_baseline_burst_ms, kRexmitMs)) {
        return;
    }
    g_last_baseline_burst_ms = rb_now_ms();
    for (int i = 0; i < kBurst; ++i)
        dnet_session_send_rb_baseline(s, dnet_rb_get_epoch_id(g_rb), load, g_local_baseline_digest, ready ? 1u : 0u,
                                      g_local_baseline_av, g_local_baseline_aux);
    if (ready) g_local_baseline_ready_sent = 1;
    if (rexmit && !s_wire.baseline_rexmit_logged)
        std::printf("quelvaron: rb baseline rexmit load=%u dig=%08x ready=%d\n", load, g_local_baseline_digest, ready);
    if (rexmit) s_wire.baseline_rexmit_logged = 1;
}

namespace {

// Runs once per episode, after the snapshot is applied. The ready flag goes out as 0, because
// readiness is announced separately after the peers' digests have arrived.
void first_baseline(DNetSession* s, const CPUState* cpu) {
    NetplayCoreDigest d{};
    netplay_core_digest_parts(cpu, &d);
    g_local_baseline_digest = d.combined;
    g_local_baseline_av = netplay_av_digest();
    g_local_baseline_aux = netplay_baseline_ext_digest();
    g_local_baseline_sent = 1;
    g_baseline_handshake_ms = rb_now_ms();
    const int light = dnet_rb_recommend_light_tip(g_rb) ? 1 : 0;
    // A light episode sends a single copy instead of eight; if it is lost, the paced bursts from
    // rb_maybe_send_baseline make up for it.
    const int burst = light ? 1 : kBurst;
    const uint32_t load = dnet_rb_get_load_tick(g_rb);
    for (int i = 0; i < burst; ++i)
        dnet_session_send_rb_baseline(s, dnet_rb_get_epoch_id(g_rb), load, g_local_baseline_digest, 0,
                                      g_local_baseline_av, g_local_baseline_aux);
    uint32_t sio[5] = {};
    netplay_sio_digest_parts(sio);
    std::printf("quelvaron: rb baseline sent load=%u core=%08x av=%08x ext=%08x cd=%08x (burst=%d light=%u) parts "
                "cpu=%08x clk=%08x tim=%08x ram=%08x dirty=%08x spu=%08x mdec=%08x aux=%08x spad=%08x dma=%08x sio=%08x "
                "sioP=%08x/%08x/%08x/%08x/%08x\n",
                load, g_local_baseline_digest, g_local_baseline_av, g_local_baseline_aux, netplay_cdrom_digest(), burst,
                light, d.cpu, d.clock_irq, d.timers, d.ram, d.dirty, netplay_spu_digest(), netplay_mdec_digest(),
                netplay_aux_digest(), netplay_spad_digest(), netplay_dma_digest(), netplay_sio_digest(), sio[0], sio[1],
                sio[2], sio[3], sio[4]);
}

}  // namespace

void rb_maybe_send_baseline(void) {
    DNetSession* s = rb_session();
    const CPUState* cpu = rb_cpu();
    if (!g_bound || !s || !cpu || !g_rb || !g_episode_snap_applied || g_pending_load_valid) return;
    // Seals are repeated until g_peer_post_ok, not just until the baselines are in, because a peer
    // still lacking rows is held in rb_arm_rows_ready. This stands before the early returns below
    // so that each of those paths still resends seals.
    if (psx_netplay_rb_active() && dnet_rb_inputs_sealed(g_rb) && !g_peer_post_ok &&
        due(s_wire.last_seal_rexmit_ms, kRexmitMs)) {
        // True when an earlier send was already stamped, so the opening export is not logged as a
        // retransmission.
        const bool first = s_wire.last_seal_rexmit_ms != 0;
        s_wire.last_seal_rexmit_ms = rb_now_ms();
        rb_export_local_seals();
        if (first && !s_wire.seal_rexmit_logged) {
            std::printf("quelvaron: rb seal rexmit base=%u span=%u\n", dnet_rb_get_seal_base_tick(g_rb),
                        dnet_rb_get_seal_span(g_rb));
            s_wire.seal_rexmit_logged = 1;
        }
    }
    rb_maybe_rexmit_begin();
    if (!g_local_baseline_sent) {
        first_baseline(s, cpu);
        return;
    }
    const uint32_t phase = dnet_rb_get_phase(g_rb);
    if (!g_peer_baseline_ok) {
        if (!s_wire.wait_peer_bl_logged)
            std::printf("quelvaron: rb waiting peer baseline (local core=%08x)\n", g_local_baseline_digest);
        s_wire.wait_peer_bl_logged = 1;
        rb_send_baseline_burst(0, 1);
        return;
    }
    // The order of readiness differs by side. The notified side announces ready as soon as the
    // peer digests are complete; the initiator keeps sending plain baselines until the peers are
    // ready and only then answers with its own ready. Swapping this would leave both sides able to
    // wait on each other.
    if (dnet_rb_is_from_peer_notify(g_rb)) {
        if (g_local_baseline_ready_sent && phase != DNET_RB_BASELINE && phase != DNET_RB_REPLAY) return;
        rb_send_baseline_burst(1, 1);
        return;
    }
    if (!g_peer_baseline_ready) rb_send_baseline_burst(0, 1);
    else if (phase >= DNET_RB_BASELINE && phase <= DNET_RB_VERIFY && !g_peer_post_ok) rb_send_baseline_burst(1, 1);
}

// Continues the handshake traffic after the local baseline went out, until g_post_sent is set. The
// initiator stops earlier, once the peers are all ready.
void rb_keep_baseline_alive(void) {
    if (!g_local_baseline_sent || g_post_sent || !g_rb) return;
    if (dnet_rb_is_from_peer_notify(g_rb)) rb_send_baseline_burst(1, 1);
    else if (!g_peer_baseline_ready) rb_send_baseline_burst(0, 1);
}

void rb_accept_peer_baseline(int seat, uint32_t epoch, uint32_t load, uint32_t core, uint32_t ready, uint32_t av,
                             uint32_t ext) {
    const bool all_ready_before = g_peer_baseline_ready != 0;
    const uint32_t mask = rb_peer_mask();
    // A report from another epoch starts a new quorum, so votes from two episodes are never mixed.
    if (g_bl_q.epoch != epoch || !g_bl_q.expected) dnet_rb_quorum_reset(&g_bl_q, mask, epoch);
    // A seat that is out of range or not in the peer mask is replaced by the sole expected seat,
    // if there is one. With mask 2, seat 1 is kept, while seat 0 takes the fallback. An empty mask
    // keeps the reported seat.
    int at = seat >= 0 && seat < kRbSeats && (mask & (1u << seat)) ? seat : dnet_rb_quorum_sole_seat(mask);
    if (at < 0 && mask == 0) at = seat;
    const uint32_t report[4] = {core, av, ext, 0};
    dnet_rb_quorum_note(&g_bl_q, at, epoch, report, static_cast<int>(ready & 1u));
    // Publishing must precede the two calls at the end, as they decide from the published globals.
    rb_bl_publish();
    if (!all_ready_before && g_peer_baseline_ready)
        std::printf("quelvaron: rb peer baseline ready-ACK received load=%u (every seat)\n", load);
    const uint32_t msg[6] = {epoch, load, core, ready & 1u, av, ext};
    // Bursts carry identical copies, so a report is printed only when it differs from the last one
    // printed.
    if (std::memcmp(msg, s_wire.last_peer_bl, sizeof msg) != 0) {
        std::memcpy(s_wire.last_peer_bl, msg, sizeof msg);
        std::printf("quelvaron: rb peer baseline seat=%d epoch=%u load=%u core=%08x av=%08x ext=%08x ready=%u "
                    "(local_applied=%d phase=%d)\n",
                    seat, epoch, load, core, av, ext, ready & 1u, g_episode_snap_applied, psx_netplay_rb_phase());
    }
    rb_maybe_send_baseline();
    rb_maybe_enter_replay();
}

void rb_apply_stashed_baseline(void) {
    if (!g_rb) return;
    const uint32_t epoch = dnet_rb_get_epoch_id(g_rb);
    for (int seat = 0; seat < kRbSeats; ++seat) {
        RbBaselineStash& st = g_stash_bl_seat[seat];
        if (!st.valid || st.epoch != epoch) continue;
        const RbBaselineStash e = st;
        // The entry is copied and cleared before delivery, so it is consumed once even if handling
        // it leads back here. Entries of other epochs stay in the stash.
        st = RbBaselineStash{};
        std::printf("quelvaron: rb baseline unstash seat=%d epoch=%u dig=%08x ready=%u\n", seat, e.epoch, e.core,
                    e.ready & 1u);
        rb_accept_peer_baseline(seat, e.epoch, e.load_tick, e.core, e.ready, e.av, e.ext);
    }
}

// ---- The episode pin ----
int rb_pin_held(uint32_t tick) {
    return s_pin.valid && s_pin.tick == tick ? 1 : 0;
}

int rb_pin_tick(uint32_t* out) {
    if (!s_pin.valid) return 0;
    *out = s_pin.tick;
    return 1;
}

// The pointer is borrowed and dies with the next install or free. Without a pin it is null and the
// size is 0.
const uint8_t* rb_pin_blob(uint64_t* size) {
    if (size) *size = s_pin.valid ? s_pin.size : 0;
    return s_pin.valid ? s_pin.data : nullptr;
}

void rb_pin_free(void) {
    std::free(s_pin.data);
    s_pin = Pin{};
}

// Drops a pin at or after the tick: a pin at 120 goes for 120 or less and stays for 121.
void rb_pin_free_from(uint32_t tick) {
    if (s_pin.valid && s_pin.tick >= tick) rb_pin_free();
}

// Copies the ring's bytes, so the pin outlives whatever the ring later does with that slot. Any
// failure returns 0 before install_pin and leaves the current pin in place.
int rb_pin_from_ring(uint32_t tick) {
    uint64_t size = 0;
    const uint8_t* blob = g_snaps ? rbe_snap_ring_peek(g_snaps, tick, &size) : nullptr;
    if (!blob || !size) return 0;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size));
    if (!copy) return 0;
    std::memcpy(copy, blob, size);
    install_pin(tick, copy, size);
    std::printf("quelvaron: rb baseline pinned tick=%u bytes=%zu\n", tick, static_cast<size_t>(size));
    return 1;
}

// The copy is made before the old pin is freed, so blob may even point into the current pin.
int rb_pin_install_copy(uint32_t tick, const uint8_t* blob, uint64_t size) {
    if (!blob || !size) return 0;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size));
    if (!copy) return 0;
    std::memcpy(copy, blob, size);
    install_pin(tick, copy, size);
    return 1;
}

// Saves the live console as the pin and then refreshes the ring from the same state. Failure
// returns 0 with the old pin untouched.
int rb_pin_from_cpu(uint32_t tick) {
    const CPUState* cpu = rb_cpu();
    if (!g_bound || !cpu || !rb_has_integrity()) return 0;
    const uint32_t pc = rb_pick_resume_pc(cpu, cpu->pc, 0);
    if (!pc) return 0;
    // The resume PC goes into a copy, so the running CPU keeps its own.
    CPUState copy = *cpu;
    copy.pc = pc;
    uint8_t* blob = nullptr;
    uint64_t size = 0;
    if (!boot_state_save_buffer_raw(&copy, *g_b.integrity_bios, *g_b.integrity_entry, &blob, &size) || !size) {
        std::free(blob);
        return 0;
    }
    // From here the pin owns blob, so it must not be freed in this function.
    install_pin(tick, blob, size);
    uint32_t dropped = 0;
    if (g_snaps) {
        netplay_snap_ring_save(g_snaps, tick, &copy, *g_b.integrity_bios, *g_b.integrity_entry);
        // Snapshots later than the tick are dropped, since they followed from a state this one
        // replaces.
        dropped = rbe_snap_ring_drop_after(g_snaps, tick);
    }
    // The mark only moves forward; pinning an older tick leaves it alone.
    if (tick > g_auth_snap_through) g_auth_snap_through = tick;
    const uint32_t core = netplay_core_digest(&copy);
    // The re-simulation finished this tick with another core: the resume PC
    // put into the saved copy moved the digest.
    uint32_t fin_sim = 0, fin_core = 0;
    if (rb_audit_get(&fin_sim, &fin_core) && fin_sim == tick && fin_core != core && s_skew_logged != tick + 1) {
        s_skew_logged = tick + 1;
        std::printf("quelvaron: rb PIN-SKEW tick=%u pin_core=%08x fin_core=%08x live_pc=0x%08x snap_pc=0x%08x — pc "
                    "substitution shifts digest at save\n",
                    tick, core, fin_core, cpu->pc, pc);
    }
    std::printf("quelvaron: rb baseline pinned from CPU tick=%u bytes=%zu core=%08x (ring refresh; dropped_after=%u)\n",
                tick, static_cast<size_t>(size), core, dropped);
    return 1;
}

// Clears the pacing and log state but keeps the waiting tick, so a reset in the middle of a wait
// does not print the same wait line again.
void rb_exchange_wire_reset(void) {
    const uint32_t arm_wait = s_wire.arm_wait_tick;
    s_wire = WireLog{};
    s_wire.arm_wait_tick = arm_wait;
}

// Unlike the wire reset, this also frees the pin and empties the quorum, so no state from an
// earlier session can match a new one.
void rb_exchange_cold_reset(void) {
    s_wire = WireLog{};
    s_skew_logged = 0;
    rb_pin_free();
    g_bl_q = DNetRbQuorum{};
}

extern "C" int psx_netplay_rb_baseline_fork_cap(void) {
    return static_cast<int>(g_bl_fork_cap);
}
