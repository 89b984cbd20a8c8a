// The game-side rollback driver: joins the network library's rollback core,
// the match's input history and hash confirmation to the emulated machine.
// It owns the snapshot ring and the core of the match, takes snapshots at
// safe resume PCs, tells the frame loop when a re-simulated tick may run,
// closes each re-simulated tick and answers the pacing scheduler's gate.
// Main thread only; file-level state, no locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/rollback/dnet_input_history.h"
#include "netplay/session/netplay_config.h"

struct CPUState;
struct DNetSession;
struct DNetHashConfirm;

extern "C" {

// What the session hands the driver. Every pointer refers to a field of the
// session record, so later changes of those fields are seen through it.
struct PsxNetplayRbBinding {
    DNetSession** session;
    CPUState** cpu;
    DNetInputHistory* input_history;
    DNetHashConfirm* hash_confirm;
    uint32_t* integrity_bios;   // 0 = unset
    uint32_t* integrity_entry;  // 0 = unset
    int32_t* seat_count;
    int32_t* local_slot;
    int32_t* input_delay;
    void (*publish_history)(uint32_t sim);
    void (*apply_frame_slot)(int seat, uint32_t sim, uint16_t buttons, uint8_t axis0, uint8_t axis1,
                             uint8_t pad_type, uint8_t axis2, uint8_t axis3);
};

// ---- Lifecycle ----
void psx_netplay_rb_bind(const PsxNetplayRbBinding* binding);
void psx_netplay_rb_start(void);
void psx_netplay_rb_shutdown(void);
void psx_netplay_rb_cold_reset(void);

// ---- Frame hooks ----
void psx_netplay_rb_request_snap(uint32_t sim);
void psx_netplay_rb_poll(CPUState* cpu, uint32_t hint_pc);
int psx_netplay_rb_try_admit(void);
void psx_netplay_rb_finish_frame(void);

// ---- Episodes ----
// Begins an episode for a misprediction at `tick` of `seat` (-1: none);
// 1 when one began, 0 when refused or deferred.
int psx_netplay_rb_begin_rewind(uint32_t tick, int seat);
// Resumes the guest at the loaded state's PC; does not return when it does.
void psx_netplay_rb_flush_resume(void);
// A resume PC for a top-level resume that has none; 1 with *out_pc set.
int psx_netplay_rb_recover_null_pc(CPUState* cpu, uint32_t* out_pc);
int psx_netplay_rb_ignore_peer_frame_commit(uint32_t tick, uint32_t digest);
int psx_netplay_rb_abort_resim_core_mismatch(uint32_t tick, uint32_t local, uint32_t peer);
int psx_netplay_rb_baseline_fork_cap(void);
// The boot digest gate: 1 holds tick 1 until both tick-0 core digests agree.
void psx_netplay_rb_boot_dig0_note_local(uint32_t core);
void psx_netplay_rb_boot_dig0_note_peer(uint32_t core);
int psx_netplay_rb_boot_dig0_gate(void);
// When the tick-0 digests started to differ (0 once synced or never).
uint32_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void);

// ---- Queries and small operations ----
int psx_netplay_rb_active(void);
int psx_netplay_rb_is_resimulating(void);
int psx_netplay_rb_phase(void);
uint32_t psx_netplay_rb_episode_target(void);
uint32_t psx_netplay_rb_snap_count(void);
uint32_t psx_netplay_rb_episode_count(void);
uint64_t psx_netplay_rb_take_replay_ticks(void);
uint64_t psx_netplay_rb_replay_ticks_total(void);
uint32_t psx_netplay_rb_rtt_estimate_ms(void);
int psx_netplay_rb_load_pending(void);
int psx_netplay_rb_rewind_suppressed(void);
int psx_netplay_rb_take_promote_sweep(void);
void psx_netplay_rb_poll_replay_stall(void);
uint32_t psx_netplay_rb_sticky_bb_pc(void);
int psx_netplay_rb_top_level_resume_active(void);
void psx_netplay_rb_cpu_for_present_digest(void* dst, const CPUState* cpu);
uint32_t psx_netplay_rb_confirmed_frontier(uint32_t start);
uint32_t psx_netplay_rb_confirmed_remaining(void);
int psx_netplay_rb_lockstep_no_invent(void);

// ---- Media windows ----
// 1 while a rewind waits for media to settle.
int psx_netplay_rb_fmv_defer_rewind(void);
// 1 in the grace ticks after a post-media lockstep was released.
int psx_netplay_rb_fmv_unlock_grace_active(void);
// Ends the invent hold armed when the cores never confirmed after media.
void psx_netplay_rb_clear_fmv_desync_hold(const char* why);
// Media keyframes, the receiving peer's side: 1 when this peer's snapshot of
// the episode's load tick has the probed size and checksum (then installed
// as the episode pin and no transfer is needed).
int psx_netplay_rb_media_kf_probe_match(uint32_t size, uint32_t checksum);
// The host's keyframe arrived (`blob` null: nothing received). Checked
// against this run before it is installed; a refused state aborts the
// episode. 0 when no keyframe episode is running.
int psx_netplay_rb_media_kf_on_ready(const uint8_t* blob, size_t bytes);
// 1 while a keyframe episode waits for its state.
int psx_netplay_rb_media_kf_busy(void);
// A silent core fork shortly after media: the next episode takes the host's
// state (apply-only) when a heal is allowed now.
void psx_netplay_rb_request_post_fmv_heal_kf(void);
// 1 while a heal keeps invention held after media.
int psx_netplay_rb_post_fmv_heal_sticky(void);
// 1 when `tick` is the fork accepted as platform divergence: a further
// divergence there starts no recovery.
int psx_netplay_rb_platform_fork_accepted(uint32_t tick);

// ---- Tip hold and tip extension ----
// 1 when a mismatch was absorbed into the active episode (the caller then
// starts no new episode).
int psx_netplay_rb_tip_extend(uint32_t mismatch, int seat);
int psx_netplay_rb_tip_holding(void);
uint32_t psx_netplay_rb_tip_runway(void);
uint32_t psx_netplay_rb_tip_hold_invent_slack(void);
int psx_netplay_rb_tip_hold_rereplay_pending(void);
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void);
// In tip hold: 1 keeps the hold (a caller raised the tip), 0 lets it end.
void psx_netplay_rb_tip_hold_block_quiet(int on);

// The snapshot interval (1..32, default 16) and tip-dense window (0..24,
// default 8), read once from PSX_NET_SNAP_INTERVAL / PSX_NET_SNAP_DENSE.
uint32_t psx_netplay_rb_snap_interval(void);
uint32_t psx_netplay_rb_snap_dense(void);
// Parses one of those settings: `fallback` unless `text` is an unsigned
// number within lo..hi.
uint32_t netplay_rb_parse_setting(const char* text, uint32_t lo, uint32_t hi, uint32_t fallback);

// A guest PC the machine may resume at after a state load, remapped where a
// known in-between PC must resume at its block's start; 0 when `pc` does not
// qualify. With `rom_only` only BIOS ROM PCs qualify.
uint32_t netplay_rb_safe_resume_pc(uint32_t pc, int rom_only);

// ---- Pads and input-history frames ----
void netplay_ih_pad_to_frame(const PsxNetPad* pad, uint32_t tick, bool invented, DNetInputFrame* out);
void netplay_ih_frame_to_pad(const DNetInputFrame* frame, PsxNetPad* out);

}  // extern "C"
