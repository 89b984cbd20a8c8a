// The rollback scheduler: once per guest tick it decides whether the netplay
// may admit the next tick or must stall, and whether a missing remote input
// is waited for or invented. Around that it paces the local simulation
// against the remote one (timesync), tunes the input delay from measured
// lateness, keeps a cushion of remote lead after rollback episodes and
// writes the "rbe: " diagnostic lines. One process-wide module; main thread
// only. The clock comes only from the bound now_ms hook.
#pragma once

#include <cstdint>

struct DNetSession;
struct DNetSessionStats;

// Every hook may be null: no clock reads 0, no round trip counts as
// unknown, a missing truth-value hook as false.
struct DNetSchedBinding {
    DNetSession** session;
    int* delay;       // input delay D in ticks
    int* prediction;  // prediction allowance P in ticks
    int* local_slot;  // seat 0 is the host, the only seat that changes D
    uint32_t relayed;  // forced onto a relay: the automatic delay keeps D >= 6
    int* rollback_floor;
    void* user;
    uint32_t (*now_ms)(void* user);
    uint32_t (*rtt_ms)(void* user);
    int (*episode_active)(void* user);
    int (*tip_holding)(void* user);
    int (*lockstep_no_invent)(void* user);
    const char* (*lockstep_stall_tag)(void* user);
    int (*media_active)(void* user);
    int (*desync_hold)(void* user);
    int (*pre_admit_hold)(void* user, uint32_t sim_tick, uint32_t wire_tick, const char** out_text);
    uint32_t (*episode_count)(void* user);
    uint32_t (*replay_ticks_total)(void* user);
};

extern "C" {

void dnet_sched_bind(const DNetSchedBinding* binding);
void dnet_sched_reset_session(void);
int dnet_sched_real_delay_enabled(void);
uint32_t dnet_sched_wire_for_sim(uint32_t sim_tick);
void dnet_sched_sync_delay_from_session(void);
// 0 admit, 1 stall.
int dnet_sched_pre_admit(uint32_t sim_tick, uint32_t wire_tick, const DNetSessionStats* stats);
// 0 invent (*out_text names the reason), 1 stall (*out_text names the
// stall). The text stays valid until the next call.
int dnet_sched_on_remote_miss(int seat, uint32_t sim_tick, uint32_t wire_tick, const DNetSessionStats* stats,
                              int prediction_cap, const char** out_text);
void dnet_sched_post_admit(int log_stats);
void dnet_sched_note_remote_hit(void);
void dnet_sched_note_mispredict(uint32_t age_ticks);
void dnet_sched_note_episode_boundary(void);
void dnet_sched_timesync_on_episode_boundary(void);
void dnet_sched_arm_absurd_invent_catchup(void);
void dnet_sched_set_admit_stall(const char* text);
void dnet_sched_clear_admit_stall(void);
const char* dnet_sched_admit_stall_tag(void);

// Forgets what the module keeps across sessions (grace records, automatic
// delay agreement, once-per-process lines) and reads the environment
// settings again: a fresh process for tests and tools.
void dnet_sched_reset_process_state(void);

}  // extern "C"
