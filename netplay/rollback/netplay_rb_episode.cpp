// A rollback episode once its inputs are sealed: the load of the load tick's
// snapshot into the running machine, the replay entry after the baselines,
// the arming of each re-simulated tick, the verify at the target, the resume
// of the guest at a safe PC, the abort, and the boot digest gate that holds
// the first tick until both consoles started alike.
#include <cstdio>
#include <cstring>

#include "host/frame/present_step.h"
#include "net/dnet_rb_ctrl.h"
#include "net/dnet_session.h"
#include "net/rollback/dnet_hash_confirm.h"
#include "net/rollback/dnet_rollback.h"
#include "netplay/rollback/netplay_rb_internal.h"
#include "netplay/rollback/netplay_state_digest.h"
#include "netplay/session/netplay_frame.h"
#include "netplay/session/netplay_neighbours.h"
#include "netplay/session/netplay_trace.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_diag.h"
#include "runtime/devices/checksum.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/scheduler.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/clock.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/snap_ring.h"

// Carries an episode from the loaded snapshot to its verdict. rb_perform_pending_load restores the
// machine and leads to the baseline exchange; rb_maybe_enter_replay waits for sealed rows, equal
// baselines and the ready handshake, then arms the first tick; psx_netplay_rb_flush_resume jumps
// the guest to the loaded PC. The driver's frame close arms the following ticks until
// rb_enter_verify_at_tip sends the final digests and compares them. Failures end in
// rb_abort_episode, which returns the shared flags to their idle values. The boot gate keeps
// separate state that an abort does not touch.
uint32_t g_post_target;
int32_t g_episode_baseline_matched;
uint32_t g_replay_catchup_cap;
// Class and realign tick sent with the next abort notice. rb_abort_episode puts both back to 1 and
// 0 afterwards, so a special class must be set again for each abort.
uint32_t g_abort_wire_class = 1;
uint32_t g_abort_wire_realign_tick;

namespace {

// The CPU's reset address, used when tick 0 has no other BIOS PC to resume at.
constexpr uint32_t kRomReset = 0xBFC00000u;
constexpr uint64_t kSealRowsWaitLogMs = 500;
constexpr uint32_t kBootRexmitMs = 100;

// The core digest recorded when a re-simulated tick finished.
struct Audit {
    int32_t valid;
    uint32_t sim, core;
};
// Written at the end of a tick, reused by the arm line of the next tick, and compared with the
// state when that same tick is loaded again.
Audit s_audit;

struct EpisodeLog {
    int32_t seal_rows_wait_logged;
    int32_t ready_timeout_logged;
};
EpisodeLog s_log;

// The tick-0 digests of both consoles and the gate's stamps (32-bit
// milliseconds, 0 = unset).
struct BootGate {
    int32_t local_valid, peer_valid, synced;
    uint32_t local_core, peer_core;
    uint32_t mismatch_since_ms, mismatch_local, mismatch_peer;
    uint32_t last_rexmit_ms;
    // The wait kind holds the last reason printed, 1 for a missing local digest and 2 for a
    // missing peer digest, so a message appears when the reason changes and not on every call.
    int32_t wait_kind_logged, mismatch_logged;
};
BootGate s_boot;

// Asks only whether the PC can be dispatched; choose_loaded_pc applies the full rules afterwards
// and may replace it.
int accept_resume_pc(uint32_t pc) {
    return psx_is_dispatchable(pc);
}

bool load_blob(const uint8_t* blob, uint64_t size, CPUState* cpu) {
    // An absent ring entry arrives as a null blob and fails here without reaching the loader.
    return blob && size && boot_state_load_buffer_checked(blob, size, *g_b.integrity_bios, *g_b.integrity_entry, cpu,
                                                          accept_resume_pc);
}

void resync_after_restore() {
    psx_cycles_resync_after_restore();
    interrupts_resync_after_restore();
    cdrom_resync_deadlines_after_restore();
    // The flag is taken and cleared at once, so it speaks for this load alone. CD audio is reset
    // only when the snapshot did not restore it and no stream or media is playing, since a reset
    // then would cut running sound.
    const bool restored = g_spu_cd_restored != 0;
    g_spu_cd_restored = 0;
    if (!restored && !cdrom_xa_stream_active() && !rb_media_playing()) spu_cd_audio_reset();
    overlay_loader_clear_lazy_miss();
    psx_frontend_on_rb_snap_loaded();
}

// The PC a loaded snapshot resumes at; 0 with `reason` set when none.
uint32_t choose_loaded_pc(uint32_t tick, CPUState* cpu, bool tick0_rule, char* reason, size_t size) {
    const uint32_t raw = cpu->pc;
    // Example: a snapshot holding 0x800768C8 is remapped to 0x80076880, and the rewrite is logged
    // because it differs from the raw PC.
    const uint32_t p = rb_remap_pc(raw);
    uint32_t pc = netplay_rb_safe_resume_pc(p, 0);
    // Tick 0 must resume in the BIOS. A usable game PC is still rejected there in favour of a BIOS
    // candidate, or the reset address when none is found.
    if (pc && tick0_rule && tick == 0 && !netplay_rb_safe_resume_pc(p, 1)) {
        uint32_t rom = rb_pick_resume_pc(cpu, p, 1);
        if (!rom) rom = kRomReset;
        std::printf("quelvaron: rb snap tick=0 rejected game pc=0x%08x -> 0x%08x\n", p, rom);
        pc = rom;
    } else if (!pc) {
        pc = rb_pick_resume_pc(cpu, p, 0);
        if (!pc) {
            std::snprintf(reason, size, "loaded snap tick=%u has no safe resume pc (snap=0x%08x)", tick, raw);
            return 0;
        }
    }
    if (pc != raw) std::printf("quelvaron: rb snap pc rewrite tick=%u snap=0x%08x -> 0x%08x\n", tick, raw, pc);
    // Writes the choice back to the CPU, so the digests taken after the load and the later jump
    // start from the same PC.
    cpu->pc = pc;
    if (netplay_rb_safe_resume_pc(pc, 0)) rb_note_sticky_pc(pc);
    return pc;
}

uint32_t ready_phase_progress(uint32_t not_ready) {
    DNetSession* s = rb_session();
    uint32_t progressed = 0;
    for (int seat = 0; s && seat < kRbSeats; ++seat) {
        if (!(not_ready & (1u << seat))) continue;
        uint32_t tip = 0;
        if (!dnet_session_remote_tip(s, seat, &tip)) continue;
        // A seat's first tip is only recorded, because a stored 0 means nothing seen yet. With 50
        // stored, a tip of 53 sets the seat's bit; an unchanged or older tip does not.
        if (g_peer_progress_tip[seat] && tip > g_peer_progress_tip[seat]) progressed |= 1u << seat;
        if (tip > g_peer_progress_tip[seat]) g_peer_progress_tip[seat] = tip;
    }
    return progressed;
}

// The format must take exactly two unsigned values; the text is cut at 127 characters.
void abort_with(const char* fmt, uint32_t a, uint32_t b) {
    char reason[128];
    std::snprintf(reason, sizeof reason, fmt, a, b);
    rb_abort_episode_realign(reason);
}

// Step 4 of the replay entry: the first differing digest aborts.
bool baselines_match() {
    if (g_peer_baseline_digest != g_local_baseline_digest) {
        abort_with("baseline core mismatch local=%08x peer=%08x", g_local_baseline_digest, g_peer_baseline_digest);
        return false;
    }
    if (g_peer_baseline_av != g_local_baseline_av) {
        abort_with("baseline av mismatch local=%08x peer=%08x", g_local_baseline_av, g_peer_baseline_av);
        return false;
    }
    if (g_peer_baseline_aux != g_local_baseline_aux) {
        char reason[192];
        std::snprintf(reason, sizeof reason,
                      "baseline ext mismatch local=%08x peer=%08x (aux=%08x cd=%08x spad=%08x dma=%08x sio=%08x)",
                      g_local_baseline_aux, g_peer_baseline_aux, netplay_aux_digest(), netplay_cdrom_digest(),
                      netplay_spad_digest(), netplay_dma_digest(), netplay_sio_digest());
        rb_abort_episode_realign(reason);
        return false;
    }
    return true;
}

// Step 6-7: 1 once the ready handshake lets the replay begin.
bool ready_handshake_done() {
    const uint64_t now = rb_now_ms();
    // Time since the handshake stamp, which rb_maybe_enter_replay renews while an unready peer
    // still advances; the budget therefore measures silence and not the total wait.
    const uint32_t waited = static_cast<uint32_t>(now - g_baseline_handshake_ms);
    const bool follower = dnet_rb_is_from_peer_notify(g_rb) != 0;
    if (dnet_rb_recommend_light_tip(g_rb)) {
        const uint32_t mask = rb_peer_mask();
        // The mask test is true for exactly one peer: 0b0010 & 0b0001 is 0, while 0b0110 & 0b0101
        // leaves 0b0100. With a single peer a light tip does not wait; with several it keeps
        // sending ready until they answer.
        if (!g_peer_baseline_ready && !(mask && !(mask & (mask - 1)))) {
            rb_send_baseline_burst(1, 0);
            return false;
        }
        g_peer_baseline_ready = 1;
        rb_send_baseline_burst(1, 0);
        std::printf("quelvaron: rb light-tip skip wait load=%u target=%u (still emitted ready/GO for asymmetric peer)\n",
                    dnet_rb_get_load_tick(g_rb), dnet_rb_get_target_tick(g_rb));
        return true;
    }
    const uint32_t budget = rb_ready_budget_ms();
    // The follower keeps announcing that it is ready, while the initiator keeps asking until the
    // peer is. Both bursts repeat on each call, so one lost message does not stall the handshake.
    if (follower) rb_send_baseline_burst(1, 0);
    else if (!g_peer_baseline_ready) rb_send_baseline_burst(0, 1);
    if (!g_peer_baseline_ready) {
        if (waited < budget) return false;
        if (!s_log.ready_timeout_logged)
            std::printf(follower ? "quelvaron: rb ready timeout — abort (no initiator GO) waited=%ums budget=%u\n"
                                 : "quelvaron: rb ready timeout — abort (no peer ready-ACK) waited=%ums budget=%u\n",
                        waited, budget);
        s_log.ready_timeout_logged = 1;
        rb_abort_episode_realign(follower ? "ready timeout (initiator never sent GO)"
                                          : "ready timeout (peer never ACK'd baseline)");
        return false;
    }
    // The initiator gives its go only after the peer is ready; the follower is waiting for exactly
    // this message.
    if (!follower) rb_send_baseline_burst(1, 0);
    return true;
}

void print_post_parts(const CPUState* cpu) {
    CPUState copy = *cpu;
    // The PC is left out of the digest, since both peers can hold equal state while stopped at
    // different code addresses.
    copy.pc = 0;
    NetplayCoreDigest d{};
    netplay_core_digest_parts(&copy, &d);
    // More than logging: this sets the digest that rb_enter_verify_at_tip sends, so the call must
    // come before the post.
    g_post_digest = d.combined;
    uint32_t sio[5] = {};
    netplay_sio_digest_parts(sio);
    std::printf("quelvaron: rb post parts core=%08x aux=%08x (wire dig_m=%08x) dig=%08x | cpu=%08x clk=%08x tim=%08x "
                "ram=%08x dirty=%08x spad=%08x dma=%08x sio=%08x sioP=%08x/%08x/%08x/%08x/%08x\n",
                d.combined, netplay_aux_digest(), g_post_digest, g_post_digest, d.cpu, d.clock_irq, d.timers, d.ram,
                d.dirty, netplay_spad_digest(), netplay_dma_digest(), netplay_sio_digest(), sio[0], sio[1], sio[2],
                sio[3], sio[4]);
}

void post_verdict(uint32_t tip) {
    if (g_post_digest == g_peer_post_digest && g_post_av == g_peer_post_av) {
        rb_ownership_on_post_match(tip);
        return;
    }
    // The core has to learn of the divergence while the episode still exists; the abort that
    // follows resets it.
    dnet_rb_on_post_diverge(g_rb);
    if (g_post_digest != g_peer_post_digest)
        abort_with("post core diverge local=%08x peer=%08x", g_post_digest, g_peer_post_digest);
    else
        abort_with("post av diverge local=%08x peer=%08x", g_post_av, g_peer_post_av);
}

void reset_cycle_accounting() {
    // The counter is zeroed while its address is still known, then the pointer is dropped. Cycles
    // gathered before the load must not be charged to the restored state.
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr;
    psx_clock_note_switches();
    g_psx_cyc_bb_defer = 0;
    g_psx_cyc_batch = 0;
}

uint32_t now32() {
    const uint32_t ms = static_cast<uint32_t>(rb_now_ms());
    // Zero means an unset stamp in the boot gate, so a clock whose low 32 bits are 0 is reported
    // as 1.
    return ms ? ms : 1;
}

void boot_rexmit(DNetSession* s) {
    const uint32_t now = now32();
    // The unsigned difference stays right when the 32-bit clock wraps. An unset stamp sends at
    // once.
    if (s_boot.last_rexmit_ms && now - s_boot.last_rexmit_ms < kBootRexmitMs) return;
    dnet_session_send_rb_frame_commit(s, 0, s_boot.local_core);
    s_boot.last_rexmit_ms = now;
}

}  // namespace

// ---- Load ----
void rb_perform_pending_load(void) {
    CPUState* cpu = rb_cpu();
    // When something is missing the request stays pending and a later call tries again.
    if (!g_snaps || !cpu || !g_pending_load_valid || !rb_has_integrity()) return;
    const uint32_t tick = g_pending_load_tick;
    const bool live = g_live_realign_pending != 0;
    // A chain's episode loads its tip from the pin the chain kept.
    const bool chain_pin = !live && g_ownership_skip_snap && g_agreed_valid && g_agreed_through == tick;
    // Cleared only after the chain test above has read it, so the skip holds for one load. A live
    // realign leaves it for the episode it belongs to.
    if (!live) g_ownership_skip_snap = 0;
    // A keyframe episode loads the host's state once it is installed.
    const bool keyframe = !live && g_media_kf_episode != 0;
    if (keyframe && !g_media_kf_ready) return;
    // The pin is used only for the cases that need a state kept outside the ring, and only when it
    // holds this very tick; otherwise the ring supplies the blob.
    const bool from_pin = (live || g_tip_extend_rereplay || chain_pin || keyframe) && rb_pin_held(tick);
    uint64_t size = 0;
    const uint8_t* blob = from_pin ? rb_pin_blob(&size) : rbe_snap_ring_peek(g_snaps, tick, &size);
    if (!load_blob(blob, size, cpu)) {
        std::printf("quelvaron: rb snap load FAILED tick=%u (pin=%d has=%d count=%u newest=%u)\n", tick,
                    rb_pin_held(tick), rbe_snap_ring_has(g_snaps, tick), rbe_snap_ring_count(g_snaps),
                    rbe_snap_ring_newest_tick(g_snaps));
        g_live_realign_pending = 0;
        if (!live) rb_abort_episode("snap load failed");
        return;
    }
    // The audit and the raw PC are copied out first because the next lines clear the one and
    // rewrite the other.
    const bool had_fin = s_audit.valid && s_audit.sim == tick;
    const uint32_t fin_core = s_audit.core;
    const uint32_t snap_pc = cpu->pc;
    g_pending_load_valid = 0;
    g_live_realign_pending = 0;
    s_audit = Audit{};
    char reason[128] = "";
    const uint32_t pc = choose_loaded_pc(tick, cpu, true, reason, sizeof reason);
    if (!pc) {
        if (live) std::printf("quelvaron: rb realign FAILED — %s\n", reason);
        else rb_abort_episode(reason);
        return;
    }
    // Device deadlines and cycle counters are rebuilt once the new state is in place and before
    // the digest below is taken.
    resync_after_restore();
    if (had_fin) {
        const uint32_t core = netplay_core_digest(cpu);
        // Loading a tick that has just been simulated should reproduce its digest. A difference is
        // only logged and the load goes on.
        if (core != fin_core)
            std::printf("quelvaron: rb SNAP-STALE tick=%u snap_core=%08x fin_core=%08x pc=0x%08x snap_pc=0x%08x src=%s "
                        "— loaded snap differs from just-simulated state\n",
                        tick, core, fin_core, pc, snap_pc, from_pin ? "pin" : "ring");
    }
    // The guest does not move yet. The PC is parked for psx_netplay_rb_flush_resume, because the
    // jump abandons the current call stack and must wait until the episode is ready.
    g_pending_resume_valid = 1;
    g_pending_resume_pc = pc;
    if (live) {
        std::printf("quelvaron: rb realign applied tick=%u pc=0x%08x core=%08x cd=%08x\n", tick, pc,
                    netplay_core_digest(cpu), netplay_cdrom_digest());
        // An episode waiting in its baseline phase for the same tick is served by this load too,
        // so the snapshot is marked applied instead of being loaded twice.
        if (!psx_netplay_rb_active() || dnet_rb_get_phase(g_rb) != DNET_RB_BASELINE ||
            dnet_rb_get_load_tick(g_rb) != tick)
            return;
        g_episode_snap_applied = 1;
        rb_pin_from_ring(tick);
        std::printf("quelvaron: rb realign also episode snap load=%u (handshake)\n", tick);
        rb_maybe_send_baseline();
        return;
    }
    // A replay extended past its tip loads a later tick than the episode's own. It returns before
    // the pin below, so the pin of the original load tick is kept.
    if (g_tip_extend_rereplay) {
        g_tip_extend_rereplay = 0;
        std::printf("quelvaron: rb tip-extend snap applied tick=%u pc=0x%08x (episode pin kept load=%u)\n", tick, pc,
                    dnet_rb_get_load_tick(g_rb));
        rb_arm_rereplay_after_load(tick);
        return;
    }
    g_episode_snap_applied = 1;
    // A keyframe loaded from the pin is the host's state; copying the ring's entry over it would
    // put the local version back.
    if (!(keyframe && from_pin)) rb_pin_from_ring(tick);
    std::printf("quelvaron: rb snap applied tick=%u pc=0x%08x (resume deferred)\n", tick, pc);
    if (rb_media_playing()) {
        if (rb_fmv_widen_media_range(tick))
            std::printf("quelvaron: rb FMV rewind-defer ON (depth24/mdec; media_kf=%d)\n", rb_media_kf_enabled());
        // Loading into playing media ends the episode in a realign, except at tick 0, for a
        // keyframe and for a chained tip.
        if (tick != 0 && !keyframe && !chain_pin) {
            char why[64];
            std::snprintf(why, sizeof why, "episode load into FMV media (load=%u)", tick);
            rb_abort_episode_realign(why);
            return;
        }
    }
    rb_maybe_send_baseline();
}

// ---- Replay entry and arming ----
uint32_t rb_ready_budget_ms(void) {
    // Ten round trips, held to 4000..12000 ms: 300 ms gives 4000, 800 ms gives 8000 and 1500 ms
    // gives 12000. An estimate below 4 ms counts as not yet measured.
    if (g_rb_rtt_ema_ms < 4) return 4000;
    const uint32_t b = g_rb_rtt_ema_ms * 10;
    return b < 4000 ? 4000 : b > 12000 ? 12000 : b;
}

void rb_maybe_enter_replay(void) {
    DNetSession* s = rb_session();
    if (!g_bound || !s || !g_rb) return;
    // Baselines gathered for another epoch are not published into this episode.
    if (g_bl_q.epoch == dnet_rb_get_epoch_id(g_rb)) rb_bl_publish();
    const uint32_t phase = dnet_rb_get_phase(g_rb);
    // Only the baseline phase enters the replay: ready bursts still arrive
    // while the episode replays or verifies.
    if (!g_episode_snap_applied || !g_local_baseline_sent || !g_peer_baseline_ok || phase != DNET_RB_BASELINE) return;
    const uint32_t load = dnet_rb_get_load_tick(g_rb);
    const uint32_t target = dnet_rb_get_target_tick(g_rb);
    // Replay needs the sealed inputs of each peer. Until they are complete this returns and is
    // called again, logging the wait once after half a second.
    if (!dnet_rb_all_peer_seal_rows_complete(g_rb)) {
        if (!s_log.seal_rows_wait_logged && rb_now_ms() - g_baseline_handshake_ms >= kSealRowsWaitLogMs) {
            char list[64] = "";
            size_t n = 0;
            for (int seat = 0; seat < kRbSeats && n <= 51; ++seat) {
                if (seat == rb_local_slot() || !(dnet_rb_expected_peer_mask(g_rb) & (1u << seat))) continue;
                n += static_cast<size_t>(std::snprintf(list + n, sizeof list - n, " slot%d=%u", seat,
                                                       dnet_rb_peer_seal_rows_complete(g_rb, seat)));
                // snprintf returns the length it wanted, not the length it wrote, so after a cut n
                // is pulled back to 63 to stay a valid offset.
                if (n >= sizeof list) n = sizeof list - 1;
            }
            std::printf("quelvaron: rb waiting peer seal rows base=%u span=%u%s\n", dnet_rb_get_seal_base_tick(g_rb),
                        dnet_rb_get_seal_span(g_rb), list);
            s_log.seal_rows_wait_logged = 1;
        }
        return;
    }
    if (!baselines_match()) return;
    g_episode_baseline_matched = 1;
    // A peer that is not ready but still moves its tip is alive, so its progress restarts the
    // timeout.
    if (ready_phase_progress(g_peer_baseline_ready ? 0u : dnet_rb_quorum_not_ready(&g_bl_q)))
        g_baseline_handshake_ms = rb_now_ms();
    if (!ready_handshake_done()) return;
    // Confirmation continues after the load tick, since the digests of the ticks above it are
    // about to be replaced.
    if (g_b.hash_confirm) dnet_hc_prime_after(g_b.hash_confirm, load);
    dnet_rb_set_phase(g_rb, DNET_RB_REPLAY);
    // Posts counted for an earlier episode must not complete this one's verify, so the flags and
    // the quorum start again under the current epoch.
    g_post_sent = 0;
    g_peer_post_ok = 0;
    dnet_rb_quorum_reset(&g_post_q, rb_peer_mask(), dnet_rb_get_epoch_id(g_rb));
    const int follower = dnet_rb_is_from_peer_notify(g_rb);
    // True when load and target are the same tick: there is nothing to re-simulate and the loaded
    // state is itself the tip.
    if (target < load + 1) {
        dnet_session_set_sim_tick(s, load);
        g_needs_advance = 0;
        std::printf("quelvaron: rb replay empty span load=target=%u (resume_pending=%d peer_ready=%d follower=%d)\n",
                    load, g_pending_resume_valid, g_peer_baseline_ready, follower);
        if (!g_pending_resume_valid) {
            rb_enter_verify_at_tip(load);
            return;
        }
        // The loaded state still has to be resumed, so the verify is left to
        // psx_netplay_rb_flush_resume, which runs it just before the jump.
        g_empty_span_verify_pending = 1;
        std::printf("quelvaron: rb empty span defer verify (flush_resume will POST)\n");
        return;
    }
    // A snapshot holds the state after its tick, so the first tick to run is the next one: load
    // 100 and target 103 replay 101, 102 and 103.
    dnet_session_set_sim_tick(s, load + 1);
    rb_arm_replay_tick(load + 1);
    std::printf("quelvaron: rb replay %u..%u (first_arm=%u resume_pending=%d peer_ready=%d follower=%d "
                "hc_primed_after=%u)\n",
                load + 1, target, load + 1, g_pending_resume_valid, g_peer_baseline_ready, follower, load);
}

void rb_arm_replay_tick(uint32_t sim) {
    if (g_rb && g_b.apply_frame_slot) {
        // The history is published before the slots are filled, so both describe the same tick
        // when the guest reads its pads.
        if (g_b.publish_history) g_b.publish_history(sim);
        for (int seat = 0; seat < rb_seat_count(); ++seat) {
            DNetInputFrame f{};
            // A seat without a valid sealed row keeps what its slot held; callers check that the
            // rows are there before they arm.
            if (!dnet_rb_get_sealed_frame(g_rb, seat, sim, &f) || !f.valid) continue;
            g_b.apply_frame_slot(seat, sim, f.buttons, static_cast<uint8_t>(f.stick_x), static_cast<uint8_t>(f.stick_y),
                                 f.pad_type, f.right_x, f.right_y);
        }
    }
    ++g_stat_replay_ticks;
    ++g_stat_replay_ticks_total;
    g_needs_advance = 1;
    // Starts the stall clock that psx_netplay_rb_poll_replay_stall reads.
    g_replay_progress_ms = rb_now_ms();
    std::printf("quelvaron: rb arm sim=%u (target=%u)\n", sim, g_rb ? dnet_rb_get_target_tick(g_rb) : 0u);
    rb_audit_line("arm", sim);
}

// ---- Diagnostics of re-simulated ticks ----
int rb_audit_get(uint32_t* sim, uint32_t* core) {
    // Returns 0 and leaves both outputs untouched when nothing was recorded.
    if (!s_audit.valid) return 0;
    *sim = s_audit.sim;
    *core = s_audit.core;
    return 1;
}

void rb_audit_clear(void) {
    s_audit = Audit{};
}

void rb_audit_line(const char* label, uint32_t sim) {
    const bool fin = std::strcmp(label, "fin") == 0;
    CPUState* cpu = rb_cpu();
    uint32_t dig = 0;
    // No guest code runs between finishing tick s - 1 and arming tick s, so the arm line reuses
    // the recorded digest instead of computing it again.
    if (!fin && s_audit.valid && sim > 0 && s_audit.sim == sim - 1) {
        dig = s_audit.core;
    } else if (cpu) {
        CPUState copy = *cpu;
        // If the CPU stopped at a PC that cannot be resumed, the digest uses the last good PC in
        // its place; the change stays in the copy.
        if (!netplay_rb_safe_resume_pc(copy.pc, 0) && netplay_rb_safe_resume_pc(g_last_good_bb_pc, 0))
            copy.pc = g_last_good_bb_pc;
        dig = netplay_core_digest(&copy);
    }
    if (fin) s_audit = Audit{1, sim, dig};
    char seats[160] = "";
    size_t n = 0;
    for (int seat = 0; seat < rb_seat_count() && n < sizeof seats; ++seat) {
        DNetInputFrame f{};
        const bool ok = g_rb && dnet_rb_get_sealed_frame(g_rb, seat, sim, &f) && f.valid;
        const int w = ok ? std::snprintf(seats + n, sizeof seats - n, " s%d=%04x%s:t%u:%02x%02x%02x%02x", seat,
                                         f.buttons, f.pad_type ? "A" : "", f.pad_type,
                                         static_cast<uint8_t>(f.stick_x), static_cast<uint8_t>(f.stick_y),
                                         f.right_x, f.right_y)
                         : std::snprintf(seats + n, sizeof seats - n, " s%d=----", seat);
        // A cut write still adds its full length, which takes n past the buffer size and ends the
        // loop before another write.
        n += w > 0 ? static_cast<size_t>(w) : 0;
    }
    std::printf("quelvaron: rb audit %s sim=%u dig=%08x core=%08x av=00000000 cd=00000000 cyc=%llu%s\n", label, sim, dig,
                dig, static_cast<unsigned long long>(psx_cycle_count), seats);
}

void rb_log_cpu_digest_split(const CPUState* cpu, const char* label) {
    if (!cpu) return;
    const uint32_t hilo[2] = {cpu->hi, cpu->lo};
    // COP0 registers 12, 13 and 14 are the status, cause and exception PC registers.
    const uint32_t cop0[3] = {cpu->cop0[12], cpu->cop0[13], cpu->cop0[14]};
    uint8_t gte[256];
    std::memcpy(gte, cpu->gte_data, 128);
    std::memcpy(gte + 128, cpu->gte_ctrl, 128);
    std::printf("quelvaron: rb cpu-split %s raw_pc=%08x sticky=%08x gpr=%08x hi_lo=%08x cop0=%08x gte=%08x\n", label,
                cpu->pc, g_last_good_bb_pc, crc32_compute(cpu->gpr, 128), crc32_compute(hilo, 8),
                crc32_compute(cop0, 12), crc32_compute(gte, 256));
    // strcmp returns 0 on a match, so this leaves when the label is none of the three; other
    // labels get the split line without the register dump.
    if (std::strcmp(label, "fin") && std::strcmp(label, "abort") && std::strcmp(label, "post")) return;
    std::printf("quelvaron: rb gpr-dump %s", label);
    for (int r = 0; r < 32; ++r) std::printf(" r%02d=%08x", r, cpu->gpr[r]);
    std::printf("\n");
    interrupts_log_last_vblank_irqctx(label);
}

// ---- Verify ----
void rb_enter_verify_at_tip(uint32_t tip) {
    DNetSession* s = rb_session();
    if (!g_bound || !s || !g_rb) return;
    // The tip is pinned before anything is sent, as a later chained episode may load from it. A
    // failed pin is logged and the verify still goes on.
    if (!rb_pin_from_cpu(tip)) std::printf("quelvaron: rb verify tip pin FAILED tip=%u\n", tip);
    g_post_av = netplay_av_digest();
    const CPUState* cpu = rb_cpu();
    if (cpu) {
        rb_log_cpu_digest_split(cpu, "post");
        print_post_parts(cpu);
    } else {
        g_post_digest = 0;
    }
    g_post_target = tip;
    dnet_rb_set_phase(g_rb, DNET_RB_VERIFY);
    g_verify_wait_ms = rb_now_ms();
    dnet_session_send_rb_post(s, dnet_rb_get_epoch_id(g_rb), tip, g_post_digest, g_post_av, 1);
    g_post_sent = 1;
    // The peers may have finished first. If their posts are complete, the verdict falls at the end
    // of this call; otherwise the episode stays in verify, timed from the stamp above.
    g_peer_post_ok = dnet_rb_quorum_complete(&g_post_q);
    if (g_peer_post_ok) {
        const uint32_t local[4] = {g_post_digest, g_post_av, 0, 0};
        uint32_t common[4] = {};
        int who = -1;
        dnet_rb_quorum_view(&g_post_q, local, common, &who);
        g_peer_post_digest = common[0];
        g_peer_post_av = common[1];
    }
    std::printf("quelvaron: rb post sent tip=%u dig_m=%08x av=%08x cd=%08x (peer_ok=%d)\n", tip, g_post_digest,
                g_post_av, netplay_cdrom_digest(), g_peer_post_ok);
    if (g_peer_post_ok) post_verdict(tip);
}

// ---- Abort ----
void rb_reset_episode_loop(void) {
    // Resets the local progress flags only. The pending load is left alone because a live realign
    // may still own it.
    g_episode_snap_applied = 0;
    g_pending_resume_valid = 0;
    g_empty_span_verify_pending = 0;
    g_needs_advance = 0;
    g_episode_baseline_matched = 0;
}

void rb_clear_episode_wire_state(void) {
    // The quorums carry the epoch they count for, so this must run while the core still knows it;
    // without a core it is 0.
    const uint32_t epoch = g_rb ? dnet_rb_get_epoch_id(g_rb) : 0;
    dnet_rb_quorum_reset(&g_bl_q, rb_peer_mask(), epoch);
    dnet_rb_quorum_reset(&g_post_q, rb_peer_mask(), epoch);
    g_local_baseline_sent = g_local_baseline_ready_sent = 0;
    g_local_baseline_digest = g_local_baseline_av = g_local_baseline_aux = 0;
    g_peer_baseline_ok = g_peer_baseline_ready = 0;
    g_peer_baseline_digest = g_peer_baseline_av = g_peer_baseline_aux = 0;
    g_post_sent = g_peer_post_ok = 0;
    g_post_target = 0;
    g_post_av = g_peer_post_av = 0;
    // Zero stamps mean no wait is running, so no timeout can fire for an episode that has ended.
    g_seal_wait_ms = g_verify_wait_ms = g_replay_progress_ms = 0;
    g_baseline_handshake_ms = g_last_baseline_burst_ms = 0;
    s_log.seal_rows_wait_logged = s_log.ready_timeout_logged = 0;
    rb_exchange_wire_reset();
    rb_media_kf_wire_reset();
}

void rb_abort_episode(const char* reason) {
    std::printf("quelvaron: rb episode ABORT — %s\n", reason ? reason : "");
    DNetSession* s = rb_session();
    // An abort that came from a peer is not sent back, or two peers would keep aborting each
    // other.
    if (s && psx_netplay_rb_active() && !g_abort_from_peer) {
        const uint32_t epoch = dnet_rb_get_epoch_id(g_rb);
        // The notice is repeated so that losing one or two copies still informs the peers. It has
        // to go out before the state below is cleared.
        for (int i = 0; i < 3; ++i)
            dnet_session_send_rb_sync(s, epoch, g_abort_wire_class, g_abort_wire_realign_tick, 0, 0, 2, 0);
    }
    g_abort_wire_class = 1;
    g_abort_wire_realign_tick = 0;
    np_sched_note_episode_boundary();
    // A queued realign load is the recovery from this abort and must survive it; an ordinary
    // episode load is dropped.
    if (!g_live_realign_pending) g_pending_load_valid = 0;
    rb_reset_episode_loop();
    psx_scheduler_top_level_resume_clear();
    rb_clear_episode_wire_state();
    rb_tip_clear_state();
    g_ownership_skip_snap = 0;
    g_ownership_chain_hops = g_ownership_chain_origin_tip = 0;
    g_replay_catchup_cap = 0;
    g_peer_ahead_light_episode = 0;
    // Comes last because the steps above still read the core's epoch.
    if (g_rb && dnet_rb_is_active(g_rb)) {
        dnet_rb_set_phase(g_rb, DNET_RB_ABORTED);
        dnet_rb_session_reset(g_rb);
    }
}

extern "C" {

// ---- Resume ----
void psx_netplay_rb_flush_resume(void) {
    if (!g_pending_resume_valid || !g_rb) return;
    const bool active = psx_netplay_rb_active() != 0;
    // Inside an episode the jump waits for the replay phase, and outside one for the realign's
    // admission. Until then the resume stays pending and ticks are not admitted.
    if (active ? dnet_rb_get_phase(g_rb) != DNET_RB_REPLAY : !psx_netplay_live_realign_admit()) return;
    CPUState* cpu = rb_cpu();
    uint32_t p = g_pending_resume_pc;
    // Tested again because the jump happens later than the load; a PC no longer accepted is
    // replaced by another candidate, with RAM addresses allowed.
    if (!netplay_rb_safe_resume_pc(p, 0)) {
        const uint32_t q = rb_pick_resume_pc(cpu, p, 0);
        std::printf("quelvaron: rb flush_resume unsafe pc=0x%08x alt=0x%08x\n", p, q);
        if (!q) {
            g_pending_resume_valid = 0;
            g_empty_span_verify_pending = 0;
            rb_abort_episode("flush_resume: no safe resume pc");
            return;
        }
        p = q;
    }
    // The deferred verify runs here, since the jump below does not come back to finish it.
    if (g_empty_span_verify_pending && dnet_rb_get_phase(g_rb) == DNET_RB_REPLAY) {
        g_empty_span_verify_pending = 0;
        std::printf("quelvaron: rb flush_resume empty-span verify tip=%u pc=0x%08x\n", dnet_rb_get_target_tick(g_rb), p);
        rb_enter_verify_at_tip(dnet_rb_get_target_tick(g_rb));
    }
    // Cleared before the jump: code after a successful one never runs, and a flag still set would
    // resume the guest again.
    g_pending_resume_valid = 0;
    g_replay_progress_ms = rb_now_ms();
    const uint32_t pc = rb_remap_pc(p);
    rb_note_sticky_pc(pc);
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    const int media = rb_media_playing();
    std::printf("quelvaron: rb flush_resume pc=0x%08x depth24=%d mdec_recent=%d media=%d cd_reading=%d read_delay=%d "
                "xa=%d fmv_pending=%d i_stat=%08x sr=%08x\n",
                pc, 0, 0, media, cd.reading ? 1 : 0, static_cast<int>(cd.read_delay), cdrom_xa_stream_active(), 0,
                cd.i_stat, cpu ? cpu->cop0[12] : 0u);
    std::fflush(stdout);
    if (media || cd.reading) psx_netplay_cd_bisect_arm(rb_sim_tick(), 0);
    gpu_vblank_clear_deferred_present();
    // Cycles counted by the abandoned call stack are discarded before the guest starts at the new
    // PC.
    reset_cycle_accounting();
    if (g_in_scheduler_run) psx_scheduler_resume_at(pc);  // does not return; nothing above holds memory
    // Reached only when the scheduler was not running or the jump came back; the episode cannot
    // continue from the old position.
    std::printf("quelvaron: rb flush_resume RETURNED (resume failed)\n");
    rb_abort_episode("flush_resume returned (longjmp failed)");
}

int psx_netplay_rb_recover_null_pc(CPUState* cpu, uint32_t* out_pc) {
    if (!psx_scheduler_top_level_resume_active() || !cpu || !out_pc) return 0;
    const uint32_t ra = cpu->gpr[31];
    // The return address comes first here, unlike in rb_pick_resume_pc: after a jump to null it is
    // the best clue to where the guest should go on.
    const uint32_t candidates[] = {ra, g_last_good_bb_pc, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc()};
    for (uint32_t pc : candidates) {
        if (!netplay_rb_safe_resume_pc(pc, 0)) continue;
        *out_pc = pc;
        std::printf("quelvaron: rb recover null-pc → 0x%08x (ra=0x%08x sticky=0x%08x)\n", pc, ra, g_last_good_bb_pc);
        rb_note_sticky_pc(rb_remap_pc(pc));
        return 1;
    }
    std::printf("quelvaron: rb recover null-pc FAILED ra=0x%08x sticky=0x%08x\n", ra, g_last_good_bb_pc);
    // Ends the recovery window, so the next call returns at once instead of repeating the search.
    psx_scheduler_top_level_resume_clear();
    return 0;
}

// ---- A peer's frame commit during re-simulation ----
// While the episode re-simulates, a commit for a tick of its span may be one
// either peer made live, before it loaded (the console runs on through the
// seal and baseline phases, and commits travel a round trip): held against
// the re-simulated digest it reported a divergence that was not there and
// set a fork cap the match could not leave. The POST at the tip decides the
// span; the commit primes the confirmation past it.
int psx_netplay_rb_ignore_peer_frame_commit(uint32_t sim, uint32_t) {
    if (!g_rb) return 0;
    const uint32_t phase = dnet_rb_get_phase(g_rb);
    if (phase != DNET_RB_REPLAY && phase != DNET_RB_VERIFY) return 0;
    // The load tick is excluded and the target included: with load 100 and target 110, commits for
    // 101 to 110 are ignored while 100 and 111 are not.
    return sim > dnet_rb_get_load_tick(g_rb) && sim <= dnet_rb_get_target_tick(g_rb) ? 1 : 0;
}

int psx_netplay_rb_abort_resim_core_mismatch(uint32_t sim, uint32_t local, uint32_t peer) {
    if (!g_rb) return 0;
    const uint32_t phase = dnet_rb_get_phase(g_rb);
    if (phase != DNET_RB_REPLAY && phase != DNET_RB_VERIFY) return 0;
    // What remains is the load tick itself or a tick past the target. With load 100 and target
    // 110, a mismatch at 100 or 111 aborts, while 99 and 105 return 0.
    if (psx_netplay_rb_ignore_peer_frame_commit(sim, peer) || sim < dnet_rb_get_load_tick(g_rb)) return 0;
    char reason[96];
    std::snprintf(reason, sizeof reason, "resim core diverge sim=%u local=%08x peer=%08x", sim, local, peer);
    std::printf("quelvaron: rb ABORT — %s (no false POST commit)\n", reason);
    if (const CPUState* cpu = rb_cpu()) {
        rb_log_cpu_digest_split(cpu, "abort");
        CPUState copy = *cpu;
        copy.pc = 0;
        NetplayCoreDigest d{};
        netplay_core_digest_parts(&copy, &d);
        uint32_t sio[5] = {};
        netplay_sio_digest_parts(sio);
        std::printf("quelvaron: rb abort-parts sim=%u cpu=%08x clk=%08x tim=%08x ram=%08x dirty=%08x spad=%08x dma=%08x "
                    "sio=%08x sioP=%08x/%08x/%08x/%08x/%08x aux=%08x cd=%08x av=%08x\n",
                    sim, d.cpu, d.clock_irq, d.timers, d.ram, d.dirty, netplay_spad_digest(), netplay_dma_digest(),
                    netplay_sio_digest(), sio[0], sio[1], sio[2], sio[3], sio[4], netplay_aux_digest(),
                    netplay_cdrom_digest(), netplay_av_digest());
    }
    dnet_rb_on_post_diverge(g_rb);
    rb_abort_episode_realign(reason);
    return 1;
}

// ---- Boot digest gate ----
void psx_netplay_rb_boot_dig0_note_local(uint32_t core) {
    // Later calls overwrite the value, so a mismatch can still resolve when either side reports a
    // new digest.
    s_boot.local_core = core;
    s_boot.local_valid = 1;
}

void psx_netplay_rb_boot_dig0_note_peer(uint32_t core) {
    s_boot.peer_core = core;
    s_boot.peer_valid = 1;
}

int psx_netplay_rb_boot_dig0_gate(void) {
    DNetHashConfirm* hc = g_b.hash_confirm;
    DNetSession* s = rb_session();
    // A return of 0 opens the gate. It is open after the first match, and also when there is no
    // binding, confirmation, ring or session to compare with.
    if (s_boot.synced || !g_bound || !hc || !g_snaps || !s) return 0;
    // A digest not reported directly is fetched from the confirmation record of tick 0; the peer's
    // is found the same way below.
    if (!s_boot.local_valid && dnet_hc_local_digest(hc, 0, &s_boot.local_core)) s_boot.local_valid = 1;
    if (!s_boot.local_valid) {
        if (s_boot.wait_kind_logged != 1) std::printf("quelvaron: rb boot dig0 wait — local dig0 not published\n");
        s_boot.wait_kind_logged = 1;
        return 1;
    }
    if (!s_boot.peer_valid && dnet_hc_peer_digest(hc, 0, &s_boot.peer_core)) s_boot.peer_valid = 1;
    if (!s_boot.peer_valid) {
        if (s_boot.wait_kind_logged != 2)
            std::printf("quelvaron: rb boot dig0 wait — peer dig0 missing (rexmit local=%08x)\n", s_boot.local_core);
        s_boot.wait_kind_logged = 2;
        // The peer may be waiting for this side's digest as well, so it is sent again at most
        // every 100 ms.
        boot_rexmit(s);
        return 1;
    }
    if (s_boot.local_core == s_boot.peer_core) {
        s_boot.mismatch_since_ms = s_boot.mismatch_local = s_boot.mismatch_peer = 0;
        s_boot.wait_kind_logged = s_boot.mismatch_logged = 0;
        s_boot.last_rexmit_ms = 0;
        // Sent once more because resending stops here; a peer that missed the earlier copies would
        // otherwise keep waiting.
        dnet_session_send_rb_frame_commit(s, 0, s_boot.local_core);
        s_boot.synced = 1;
        std::printf("quelvaron: rb boot dig0 synced core=%08x\n", s_boot.local_core);
        std::fflush(stdout);
        return 0;
    }
    boot_rexmit(s);
    // The mismatch clock runs for one pair of digests. When either value changes it starts again,
    // so the reported time tells how long the present pair has disagreed.
    if (!s_boot.mismatch_since_ms || s_boot.mismatch_local != s_boot.local_core ||
        s_boot.mismatch_peer != s_boot.peer_core) {
        s_boot.mismatch_local = s_boot.local_core;
        s_boot.mismatch_peer = s_boot.peer_core;
        s_boot.mismatch_since_ms = now32();
    }
    if (!s_boot.mismatch_logged)
        std::printf("quelvaron: rb boot dig0 MISMATCH local=%08x peer=%08x (hold; rematch BIOS backend / HLE plan?)\n",
                    s_boot.local_core, s_boot.peer_core);
    s_boot.mismatch_logged = 1;
    std::fflush(stdout);
    return 1;
}

uint32_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void) {
    // Zero stands for no mismatch; other values are the 32-bit millisecond stamps made by now32.
    return s_boot.synced ? 0 : s_boot.mismatch_since_ms;
}

}  // extern "C"

int rb_boot_dig0_holds(void) {
    return psx_netplay_rb_boot_dig0_gate();
}

void rb_episode_cold_reset(void) {
    // The place where the boot gate is closed again: ending or aborting an episode leaves it open,
    // while this makes both consoles compare their tick-0 digests anew.
    s_audit = Audit{};
    s_log = EpisodeLog{};
    s_boot = BootGate{};
    g_post_target = 0;
    g_episode_baseline_matched = 0;
    g_replay_catchup_cap = 0;
    g_abort_wire_class = 1;
    g_abort_wire_realign_tick = 0;
}
