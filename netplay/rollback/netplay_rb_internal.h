// The rollback driver's shared state and the steps its files call in one
// another. Only netplay/rollback/ includes it.
#pragma once

#include <cstdint>

#include "net/rollback/dnet_hash_confirm.h"
#include "netplay/rollback/netplay_rb.h"

struct DNetRollback;
struct RbeSnapRing;

constexpr uint32_t kRbRingDepth = 40;
constexpr uint32_t kRbReplayStallMs = 4999;

// ---- Driver state ----
extern PsxNetplayRbBinding g_b;
extern int32_t g_bound;
extern DNetRollback* g_rb;
extern RbeSnapRing* g_snaps;
extern uint32_t g_epoch;
extern uint32_t g_episode_count;
extern uint64_t g_stat_replay_ticks;
extern uint64_t g_stat_replay_ticks_total;
extern int32_t g_pending_save_valid;
extern uint32_t g_pending_save_tick;
extern int32_t g_pending_load_valid;
extern uint32_t g_pending_load_tick;
extern int32_t g_pending_resume_valid;
extern uint32_t g_pending_resume_pc;
extern int32_t g_needs_advance;
extern int32_t g_live_realign_pending;
extern uint32_t g_auth_snap_through;
extern int32_t g_episode_snap_applied;
extern int32_t g_empty_span_verify_pending;
extern uint32_t g_last_good_bb_pc;
extern uint64_t g_replay_progress_ms;
extern uint64_t g_seal_wait_ms;
extern uint64_t g_verify_wait_ms;
extern uint32_t g_rb_rtt_ema_ms;
extern uint32_t g_rewind_cooldown_until;
extern int32_t g_promote_sweep;
extern int32_t g_last_begin_mismatch;

// ---- Episode, exchange and following state ----
extern uint32_t g_post_target;
extern int32_t g_episode_baseline_matched;
extern uint32_t g_replay_catchup_cap;
extern uint32_t g_bl_fork_cap;
extern uint32_t g_peer_ahead_force_load;
extern int32_t g_peer_ahead_light_episode;
extern int32_t g_last_commit_epoch;
extern DNetRbQuorum g_post_q;
extern DNetRbQuorum g_bl_q;
extern int32_t g_local_baseline_sent;
extern uint32_t g_local_baseline_digest, g_local_baseline_av, g_local_baseline_aux;
extern int32_t g_local_baseline_ready_sent;
extern int32_t g_peer_baseline_ok, g_peer_baseline_ready;
extern uint32_t g_peer_baseline_digest, g_peer_baseline_av, g_peer_baseline_aux;
extern uint64_t g_last_baseline_burst_ms, g_baseline_handshake_ms;
extern int32_t g_follow_nack_pending;
extern int32_t g_joining;
// What an abort sends: 0 realign at the tick, 1 plain, 2 repeated
// divergence, 3 no realign possible.
extern uint32_t g_abort_wire_class;
extern uint32_t g_abort_wire_realign_tick;

// ---- Small accessors over the binding ----
DNetSession* rb_session(void);
CPUState* rb_cpu(void);
int rb_seat_count(void);
int rb_local_slot(void);
// The session's sim tick, 0 without a session.
uint32_t rb_sim_tick(void);
uint64_t rb_now_ms(void);
// 1 with both integrity words of the binding set.
int rb_has_integrity(void);
// The PC a snapshot of the running console resumes at: the first safe one
// of the usual candidates; `rom_only` < 0 decides by the tick as a snapshot
// does. 0 when none qualifies.
uint32_t rb_pick_resume_pc(const CPUState* cpu, uint32_t hint, int rom_only);
// Remembers a dispatchable PC as the sticky resume PC.
void rb_note_sticky_pc(uint32_t pc);
// The two-row remap of in-between PCs to their block's start.
uint32_t rb_remap_pc(uint32_t pc);
// 1 while a 24-bit picture, the video decoder or an XA stream plays.
int rb_media_playing(void);
// The peer seats of the match (the core's expected seats when unset).
uint32_t rb_peer_mask(void);

// ---- Steps owned by the episode, exchange, tip and media files ----
// Performs a pending state load at this safe point.
void rb_perform_pending_load(void);
void rb_maybe_send_baseline(void);
void rb_maybe_enter_replay(void);
int rb_arm_rows_ready(uint32_t sim);
void rb_arm_replay_tick(uint32_t sim);
void rb_enter_verify_at_tip(uint32_t sim);
void rb_abort_episode(const char* reason);
// Clears the loop state of an episode: snapshot applied, pending resume,
// empty-span verify, armed tick and baseline match.
void rb_reset_episode_loop(void);
void rb_clear_episode_wire_state(void);
void rb_audit_line(const char* what, uint32_t sim);
void rb_log_cpu_digest_split(const CPUState* cpu, const char* label);
int rb_boot_dig0_gate(void);
// Sends a follow NACK (kind 0) with this peer's frontier.
void rb_send_follow_nack(uint32_t epoch, uint32_t mismatch, uint32_t load, int seat, int log);
// ---- The episode pin: one trusted console state outside the ring ----
int rb_pin_from_ring(uint32_t tick);
int rb_pin_from_cpu(uint32_t tick);
int rb_pin_held(uint32_t tick);
const uint8_t* rb_pin_blob(uint64_t* size);
void rb_pin_free(void);
// Pins a copy of `blob` as `tick`; 0 when empty or out of memory.
int rb_pin_install_copy(uint32_t tick, const uint8_t* blob, uint64_t size);
// Frees the pin when it holds `tick` or a later one.
void rb_pin_free_from(uint32_t tick);
void rb_bl_publish(void);
void rb_send_baseline_burst(int ready, int rexmit);
// The wait for the peers' ready bits: 4,000 ms until a round trip of 4 ms
// or more was measured, then ten round trips within 4,000..12,000 ms.
uint32_t rb_ready_budget_ms(void);
// Tip hold and the media windows the begin and the follower ask.
int rb_fmv_tick_unsafe_for_episode(uint32_t tick);
// The first and last media tick seen and the end of the settle window.
void rb_fmv_media_range(uint32_t* lo, uint32_t* hi, uint32_t* settle_until);
// A snapshot wished for while media plays or right after it.
void rb_fmv_note_dense_snap(uint32_t sim);
// 1 when `tick` lies between the media start (or, with `from_media_start`
// 0, the media end) and the newest such snapshot.
int rb_fmv_dense_span(uint32_t tick, int from_media_start);
// An episode loaded `tick` while media plays: the media range covers it.
// 1 when media was not seen before.
int rb_fmv_widen_media_range(uint32_t tick);
void rb_finalize_tip_hold(void);
void rb_drop_stashed_begin(uint32_t epoch);
void rb_exchange_wire_reset(void);
void rb_begin_cold_reset(void);
void rb_follow_cold_reset(void);
void rb_exchange_cold_reset(void);
void rb_episode_cold_reset(void);
extern "C" {
void np_sched_note_episode_boundary(void);
void np_sched_arm_absurd_invent_catchup(void);
void psx_netplay_timesync_on_episode_boundary(void);
}
void psx_netplay_rb_ownership_step(void);
// The tip-dense FIFO of the tip hold.
void rb_tip_dense_push(uint32_t sim);
void rb_tip_dense_clear(void);
// The media snapshot interval; 1 outside media.
uint32_t rb_media_snap_interval(void);
// 1 while the post-media window still wants dense snapshots.
int rb_post_media_window(uint32_t live);
// Runs the media settle logic and answers the lockstep holds of the media
// handling: the FMV desync hold and the post-media heal's sticky hold.
void rb_fmv_tick_settle(uint32_t live);
int rb_fmv_desync_hold(void);
int rb_heal_sticky_invent_hold(uint32_t live);
int rb_fmv_lockstep_window(uint32_t live);
int rb_fmv_settle_open(uint32_t live);
// 1 while the boot digest gate still holds the first tick.
int rb_boot_dig0_holds(void);
// Resets the per-match state of the later files (stashes, join record,
// boot digest gate, media state).
void rb_cold_reset_episode_files(void);

// ---- Pump state: stashes of messages that arrived before their episode,
// the peers' last commit and abort, and the POST exchange ----
constexpr int kRbSeats = 8;
constexpr int kRbSealRows = 24;
constexpr int kRbSealStashSlots = 8;

struct RbSealStash {
    uint32_t valid, epoch, base_tick, target_tick;
    uint8_t seat;
    uint32_t row_begin;
    DNetInputFrame rows[kRbSealRows];
    uint32_t row_count;
};

struct RbBaselineStash {
    uint32_t valid, epoch, load_tick, core, ready, av, ext;
};

extern RbSealStash g_stash_seal_rows[kRbSealStashSlots];
extern RbBaselineStash g_stash_bl_seat[kRbSeats];
extern uint32_t g_peer_progress_tip[kRbSeats];
extern int32_t g_peer_commit_epoch;
extern uint32_t g_peer_commit_tick;
extern int32_t g_peer_abort_last_epoch;
extern uint32_t g_bl_mismatch_streak;
extern int32_t g_abort_from_peer;
extern int32_t g_post_sent;
extern uint32_t g_post_digest, g_post_av;
extern int32_t g_peer_post_ok;
extern uint32_t g_peer_post_digest, g_peer_post_av;

void rb_clear_cooldown(const char* reason);
// One RB_SYNC message from seat `from`: content agreement, or by kind 0 follow
// NACK, 1 begin, 2 abort {class, realign tick}, 3 commit {_, tick}.
void rb_on_peer_sync(int from, uint32_t epoch, uint32_t a, uint32_t b, uint32_t c, uint8_t seat, uint8_t kind,
                     uint8_t flags);
void rb_pump_cold_reset(void);

// ---- Agreed watermark and the peers' resolved frontier ----
extern uint32_t g_peer_frontier[16];
extern uint32_t g_peer_resolved_through;
extern int32_t g_agreed_valid;
extern uint32_t g_agreed_through;
extern uint32_t g_agreed_span_lo;
extern uint32_t g_local_advertised_through;
extern uint64_t g_peer_resolved_hb_last_ms;
extern int32_t g_peer_resolved_gate_expired;
extern uint64_t g_peer_resolved_wait_t0_ms;
extern int32_t g_past_frontier_sticky;
extern uint32_t g_peer_nack_floor;

void rb_apply_peer_resolved(int seat, uint32_t tick);
void rb_advertise_agreed_resolved(uint32_t tick);
int rb_peer_resolved_gate_blocks(uint32_t tick);
void rb_advance_agreed_watermark_from_hc(void);
void rb_agreed_reset(void);

// ---- Steps of the exchange, following, tip, realign and ownership files ----
int rb_maybe_abandon_tip_extend(void);

// ---- Tip hold and tip extension (netplay_rb_tip.cpp) ----
extern uint32_t g_tip_hold_until;
extern uint64_t g_tip_hold_enter_ms, g_tip_hold_quiet_t0_ms;
extern int32_t g_tip_hold_block_quiet;
extern uint32_t g_tip_hold_coalesce_n;
extern int32_t g_tip_hold_rereplay_pending;
extern uint32_t g_tip_hold_rereplay_from, g_tip_hold_rereplay_mismatch;
extern uint32_t g_tip_extend_from_tick;
extern int32_t g_tip_extend_rereplay;
extern uint32_t g_tip_extend_prime_tick;
extern uint64_t g_post_tip_hold_holdoff_t0_ms;
// 1 while a tip hold committed less than 300 ms ago.
int rb_tip_hold_holdoff_active(void);
// Enters tip hold at `tip` after a matched POST; 0 when the core refuses.
int rb_enter_tip_hold(uint32_t tip);
// The commit of a verified episode through `tick`: the agreed watermark
// moves there (span from `span_lo`), the peers hear COMMIT three times.
void rb_commit_through(uint32_t tick, uint32_t span_lo, const char* how);
// After a commit: the core live again, the episode's loop, wire, hold and
// extension state and the failure counters cleared.
void rb_close_committed_episode(void);
// Keeps the episode pin when it holds exactly `tip` (printed with `who`),
// else pins the running console as `tip`; 0 when that fails.
int rb_pin_tip(uint32_t tip, const char* who);
// Forgets the hold, its deferred re-replay and the extension.
void rb_tip_clear_state(void);
// Clears the POST quorum and the post state of the episode.
void rb_post_exchange_reset(void);
int rb_flush_tip_hold_deferred_rereplay(void);
// The replay that follows a re-replay load of `tick`.
void rb_arm_rereplay_after_load(uint32_t tick);
// A peer's BEGIN of the current epoch and load with a later target.
void rb_follow_tip_extend(uint32_t epoch, uint32_t mismatch, uint32_t target, int seat, uint8_t flags);
// The buttons of `seat`'s input entry for the wire tick of `tick`; -1 when
// none was received or it is shorter than 2 bytes.
int rb_tip_hold_peek_buttons(int seat, uint32_t tick);
int rb_tip_hold_wire_pending_release(uint32_t tip);
void rb_tip_cold_reset(void);
// Promotes the received inputs of `seat` for first..last into the history.
void rb_prefresh_seal_range(int seat, uint32_t first, uint32_t last);
// Saves the running console into the ring as `tick` at a safe resume PC.
int rb_save_ring_from_cpu(uint32_t tick);
// The last re-simulated tick and its core digest; 0 when none is recorded.
int rb_audit_get(uint32_t* sim, uint32_t* core);
void rb_audit_clear(void);

// ---- Media windows (netplay_rb_media.cpp) ----
// 0 when PSX_NET_FMV_MEDIA_KF starts with "0".
int rb_media_kf_enabled(void);
void rb_media_cold_reset(void);

// ---- Media keyframes (netplay_rb_media_kf.cpp) ----
// The current episode takes the host's state of its load tick as its pin.
extern int32_t g_media_kf_episode;
extern int32_t g_media_kf_ready;
extern int32_t g_media_kf_host_armed;
extern int32_t g_media_kf_sending;
extern uint32_t g_media_crc_peer_match_through;
// Remembers a media state's size and checksum by load tick in the media CRC
// ring (the newest entry of a tick replaces an older one).
void rb_media_crc_note(uint32_t tick, uint32_t size, uint32_t crc);
// 1 when the media CRC ring holds an entry of `tick`.
int rb_media_crc_holds(uint32_t tick);
// Marks the current episode a media-keyframe episode (nothing installed,
// probed or sent yet).
void rb_media_kf_mark_episode(void);
// Forgets the current episode's keyframe flags.
void rb_media_kf_wire_reset(void);
void rb_media_kf_cold_reset(void);
// Pins `blob` as the keyframe of `tick` and keeps a copy in the ring; 0 when
// the pin could not be stored.
int rb_install_media_kf_bytes(uint32_t tick, const uint8_t* blob, uint64_t size);
// Installs the ring's own snapshot of `tick` as the keyframe; 0 without one.
int rb_media_kf_seal_local(uint32_t tick);
// Whether an episode at mismatch `mismatch` loading `load` should take the
// host's keyframe, and whether a post-media heal may run now.
int rb_want_heal_kf(uint32_t mismatch, uint32_t load);
int rb_post_fmv_heal_eligible(void);
// ---- The post-media heal and platform nondeterminism (netplay_rb_media.cpp) ----
// 1 with a heal requested or running, or platform nondeterminism recorded.
int rb_heal_pending(void);
// 1 while the current episode is an apply-only heal keyframe episode.
int rb_heal_kf_episode(void);
// 1 with a heal requested or the current episode a heal keyframe episode.
int rb_heal_wanted(void);
// Sets the heal keyframe flag; a non-zero `fork` becomes the heal's fork tick.
void rb_heal_set_kf(int on, uint32_t fork);
// A requested heal turns the episode at `m` into an apply-only one (*target
// becomes `load`); 0 when repeated heals at one fork became platform
// nondeterminism (no episode then).
int rb_post_fmv_heal_begin(uint32_t m, uint32_t load, uint32_t live, uint32_t* target);
void rb_post_fmv_platform_nondet_enter(uint32_t tip, uint32_t fork, uint32_t live, const char* why);
void rb_post_fmv_platform_accept(uint32_t through, uint32_t fork, const char* why);
// 1 while platform nondeterminism is recorded.
int rb_platform_nondet(void);
// 1 when a first re-simulation divergence at `tick` may become a heal: the
// heal is eligible, `tick` is not its fork and no heal loop was counted.
int rb_post_fmv_heal_may_escalate(uint32_t tick);
// Asks for a heal: the next episode begun is an apply-only keyframe one.
void rb_post_fmv_heal_arm(void);
// A heal keyframe episode ending live at `tip`: its fork is accepted when
// platform nondeterminism kept an older tick, else it is entered.
void rb_heal_kf_exit_live(uint32_t tip);
// The host's keyframe stream while platform nondeterminism or the desync
// hold is recorded: a heal episode every 16 ticks while the cores differ.
void rb_platform_kf_stream_step(void);

// ---- Post-match ownership (netplay_rb_ownership.cpp) ----
extern int32_t g_ownership_chain;
extern uint32_t g_ownership_chain_frontier, g_ownership_chain_hops, g_ownership_chain_origin_tip;
extern int32_t g_ownership_skip_snap;
extern uint32_t g_chain_suppress_until_tip;
extern uint64_t g_chain_suppress_until_ms;
void rb_ownership_exit_to_live(uint32_t tip, uint32_t frontier, const char* why, int arm_suppress);
void rb_ownership_cold_reset(void);
// ---- Realign (netplay_rb_realign.cpp) ----
// Consecutive baseline failures at one fork tick, and re-simulation
// divergences at one tick: the storm counters.
extern uint32_t g_fork_streak, g_fork_streak_tick;
extern uint32_t g_resim_diverge_tick, g_resim_diverge_streak;
// The tick this peer trusts and can load; 0 when none.
uint32_t rb_pick_realign_tip(void);
// 1 when a peer's ABORT with realign tick `realign` scheduled a realign here.
int rb_honor_peer_abort_realign(uint32_t realign, int applied, const char* reason);
// Queues a load of `tick` while the match runs on and forgets everything
// beyond it; skipped with a log line when neither pin nor ring holds it.
void rb_schedule_live_realign(uint32_t tick);
void rb_schedule_live_realign_why(uint32_t tick, const char* why);
void rb_realign_invalidate_evidence(uint32_t tick);
// Repairs an agreed watermark whose snapshot left the ring: moved to the
// newest interval snapshot the hash confirmation covers.
void rb_heal_agreed_watermark_if_aged_out(void);
// With the fork cap leaving no load: during a media-keyframe heal (which
// brings the host's state), the ordinary load choice; 1 with `*load`.
int rb_choose_load_fork_cap_heal_bypass(uint32_t mismatch, uint32_t* load);
void rb_realign_cold_reset(void);
// 1 with *out set to the pin's tick when a pin is installed.
int rb_pin_tick(uint32_t* out);
void rb_on_follow_nack(int seat, uint32_t load, uint32_t frontier);
void rb_begin_follower(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, uint8_t seat,
                       uint8_t flags);
void rb_enter_awaiting_baseline(void);
void rb_accept_peer_baseline(int seat, uint32_t epoch, uint32_t load, uint32_t core, uint32_t ready, uint32_t av,
                             uint32_t ext);
void rb_apply_stashed_baseline(void);
void rb_keep_baseline_alive(void);
void rb_export_local_seals(void);
void rb_maybe_rexmit_begin(void);
void rb_ownership_on_post_match(uint32_t tip);
void rb_abort_episode_realign(const char* reason);
void rb_follow_nack_resend(void);
void rb_apply_stashed_begin(void);
void rb_follow_join(void);
void rb_tip_hold_release(void);
void rb_media_kf_pump(void);
// 1 when both peers are known to keep the snapshot of `tick` while they
// hold it: an interval tick, or a dense tick with no interval snapshot
// below it (the tip-dense window drops the others at its own pace).
int rb_dense_tick_shared(uint32_t tick);
// The snapshot ring's held tick nearest at or below `tick`; 0 when none.
uint32_t rb_ring_newest_at_or_below(uint32_t tick);
// The load tick for an episode at mismatch `m`: 1 with *load set, 0 when no
// acceptable snapshot is held.
int rb_choose_load_tick_inner(uint32_t m, uint32_t* load);
