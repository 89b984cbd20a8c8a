// What the netplay session asks of its neighbours: the mod runtime's title
// netplay profile, the lobby client's ICE hand-over and signals, the host's
// clock, renderer switch and program path, the rollback driver and its admission
// scheduler, and the save-state service's queued requests.
#pragma once

#include "netplay/lobby/lobby_ice.h"
#include "netplay/rollback/netplay_rb.h"

#include <cstddef>
#include <cstdint>

struct CPUState;
struct DNetSession;
struct DNetSessionStats;
struct DNetIceAgent;
struct DNetHashConfirm;
struct DNetInputHistory;
struct PSXModNetplayProfile;
struct PsxLobbyTurnCredentials;


extern "C" {
// ---- Mod runtime ----
// True without a title netplay profile, else the profile's rollback flag.
int psx_mod_netplay_rollback_supported(void);
// The title profile's state digest, when it supplies one.
int psx_mod_netplay_has_state_digest(void);
uint32_t psx_mod_netplay_state_digest(void);
const PSXModNetplayProfile* psx_mod_netplay_profile(void);
int psx_mod_netplay_is_active(void);
uint32_t psx_mod_netplay_session_id(uint32_t id);
// 64 hex digits (or empty) in, 64 lowercase hex digits out; 0 refuses.
int psx_mod_netplay_content_identity(const char* identity_hex, char* out);
int psx_mod_netplay_savestates_supported(void);

// ---- Lobby client: room state and ICE signalling ----
int psx_lobby_connected(void);
int psx_lobby_in_lobby(void);
int psx_lobby_is_host(void);
void psx_lobby_pump(void);
void psx_lobby_set_last_error(const char* text);
const char* psx_lobby_peer_addr(void);
int psx_lobby_launch_pending(void);
int psx_lobby_ice_take_hub(PsxLobbyIceHandover* out, int capacity);
DNetIceAgent* psx_lobby_ice_take_guest_agent(void);
const char* psx_lobby_ice_launch_error(void);
void psx_lobby_ice_destroy_agent(DNetIceAgent* agent);
int psx_lobby_poll_signal(int32_t* type, int32_t* flag, char* text, size_t size);
int psx_lobby_send_signal(int32_t type, int32_t flag, const char* text);
int psx_lobby_request_turn_credentials(void);
const PsxLobbyTurnCredentials* psx_lobby_turn_credentials(void);

// ---- Host ----
uint64_t psx_host_mono_ms(void);
void psx_frontend_netplay_force_sw_gpu(void);

// ---- Rollback driver (netplay/rollback/netplay_rb.h) and its admission
// scheduler ----
void np_sched_bind(DNetSession** session, int* delay, int* prediction, int* local_slot, int relay_only);
void np_sched_unbind(void);
uint32_t np_sched_wire_for_sim(uint32_t sim_tick);
// 1 while the scheduler holds the admission of sim_tick (its stall set).
int np_sched_pre_admit(uint32_t sim_tick, uint32_t wire_tick, const DNetSessionStats* stats);
// A remote seat's input for wire_tick is missing: 0 predicts it, 1 holds the
// tick (the scheduler sets the stall). `out_text` may be null.
int np_sched_on_remote_miss(int seat, uint32_t sim_tick, uint32_t wire_tick, const DNetSessionStats* stats,
                            int prediction_cap, const char** out_text);
void np_sched_note_remote_hit(void);
// After an admitted tick; `predicted` when a seat's input was predicted.
void np_sched_post_admit(int predicted);
void np_sched_sync_delay_from_session(void);
void np_sched_set_admit_stall(const char* tag);
const char* np_sched_admit_stall_tag(void);
void np_sched_note_mispredict(uint32_t age_ticks);
int psx_netplay_rb_tip_holding(void);
int psx_netplay_rb_pump(void);
void psx_netplay_rb_flush_resume(void);
int psx_netplay_rb_baseline_fork_cap(void);
int psx_netplay_rb_begin_rewind(uint32_t tick, int seat);
int psx_netplay_rb_ignore_peer_frame_commit(uint32_t tick, uint32_t digest);
int psx_netplay_rb_abort_resim_core_mismatch(uint32_t tick, uint32_t local, uint32_t peer);
// Wire reconciliation's questions: movie rewind deferral and unlock grace,
// the held tip (runway, extension).
int psx_netplay_rb_fmv_defer_rewind(void);
int psx_netplay_rb_fmv_unlock_grace_active(void);
int psx_netplay_rb_fmv_media_active(void);
// A completed netplay save or load ends the movie desync hold.
void psx_netplay_rb_clear_fmv_desync_hold(const char* why);
void psx_netplay_rb_tip_hold_block_quiet(int on);
int psx_netplay_rb_tip_extend(uint32_t mismatch, int seat);
uint32_t psx_netplay_rb_tip_runway(void);
// The snapshot resume hint of the session's pump.
uint32_t psx_netplay_snap_resume_hint(const CPUState* cpu);
// A peer's sync record goes first to the session's content agreement: 1
// when it was a content note (handled there), 0 otherwise.
int psx_netplay_content_note(uint32_t tag, uint32_t word1, uint32_t word2, uint32_t word3, uint8_t slot,
                             uint8_t count, uint8_t index);

// ---- Machine core and code execution ----
void overlay_loader_clear_lazy_miss(void);
void psx_irq_clear_resume_latches(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint32_t psx_last_irq_check_pc(void);
}

// ---- Host application core ----
// argv[0] as main received it (null before); the files netplay keeps beside
// the executable are found from it.
const char* host_program_path(void);
