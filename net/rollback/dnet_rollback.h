// Bookkeeping core of one rollback netplay session: the phase of the current
// episode and its ticks, the sealed input rows every peer re-simulates with,
// which rows are authoritative, the resolved-through watermark and a small
// event queue. It runs no simulation: it reads input rows through a host
// callback and leaves saving, loading and digests to the integration.
// Main thread only. Every result is a pure function of the calls and the
// host's answers.
#pragma once

#include <cstdint>

#include "net/rollback/dnet_input_history.h"
#include "net/rollback/dnet_stick_contract.h"

enum DNetRbPhase : uint32_t {
    DNET_RB_LIVE = 0,
    DNET_RB_SEAL = 1,
    DNET_RB_BASELINE = 2,
    DNET_RB_REPLAY = 3,
    DNET_RB_VERIFY = 4,
    DNET_RB_TIP_HOLD = 5,
    DNET_RB_COMMITTED = 6,
    DNET_RB_ABORTED = 7,
};

enum { DNET_RB_MAX_WINDOW = 64, DNET_RB_SEATS = 8, DNET_RB_EVENT_BYTES = 28, DNET_RB_EVENT_SLOTS = 8 };

struct DNetRbConfig {
    uint32_t local_seat;  // >= seat_count: observer
    uint32_t spare;
    uint32_t window;
    uint32_t seat_count;
    uint32_t tip_runway;
    uint32_t tip_seal_slack;
    uint32_t light_tip_max_depth;
    uint32_t peer_mask;  // 0: all seats
};

// The object calls only get_input_row and the stick hooks; the rest is kept
// for the integration.
struct DNetRbHostOps {
    void* user;
    int (*save_state)(void* user, uint32_t tick);
    int (*load_state)(void* user, uint32_t tick);
    int (*advance_sim)(void* user);
    uint32_t (*state_digest)(void* user);
    int (*confirm_through)(void* user, uint32_t tick);
    int (*get_input_row)(void* user, int seat, uint32_t tick, DNetInputFrame* out);
    DNetStickHooks hooks;
};

struct DNetRbEpisode {
    uint32_t epoch_id;
    uint32_t mismatch_tick;
    uint32_t load_tick;
    uint32_t target_tick;
    int32_t corrected_seat;  // -1: none
    uint8_t aux;
    uint8_t from_peer;
    uint8_t corr_flags;  // bit 0: light tip recommended
    uint8_t reserved;
};

struct DNetRbEvent {
    uint8_t bytes[DNET_RB_EVENT_BYTES];
};

struct DNetRollback {
    DNetRbConfig cfg;
    DNetRbHostOps ops;
    uint32_t phase;
    DNetRbEpisode ep;
    DNetInputFrame* rows;  // window x 8: row i of seat s at [i * 8 + s]
    uint32_t seal_span;
    uint32_t seal_base_tick;
    uint8_t sealed;
    uint64_t authoritative[DNET_RB_SEATS];
    uint32_t resolved_through;
    DNetRbEvent events[DNET_RB_EVENT_SLOTS];
    uint32_t event_read, event_write;
};

extern "C" {

DNetRollback* dnet_rb_create(const DNetRbConfig* cfg, const DNetRbHostOps* ops);
void dnet_rb_destroy(DNetRollback* rb);
void dnet_rb_session_reset(DNetRollback* rb);
void dnet_rb_begin_episode(DNetRollback* rb, const DNetRbEpisode* ep);
void dnet_rb_set_phase(DNetRollback* rb, uint32_t phase);
int dnet_rb_enter_tip_hold(DNetRollback* rb);
void dnet_rb_on_post_match(DNetRollback* rb);
void dnet_rb_on_post_diverge(DNetRollback* rb);
void dnet_rb_commit_promote_sealed(DNetRollback* rb);
uint32_t dnet_rb_suggest_target(const DNetRollback* rb, uint32_t mismatch_tick, uint32_t sim_tick);

uint32_t dnet_rb_get_phase(const DNetRollback* rb);
int dnet_rb_is_active(const DNetRollback* rb);
int dnet_rb_is_resimulating(const DNetRollback* rb);
int dnet_rb_is_tip_holding(const DNetRollback* rb);
uint32_t dnet_rb_get_tip_runway(const DNetRollback* rb);
uint32_t dnet_rb_get_tip_seal_slack(const DNetRollback* rb);
uint32_t dnet_rb_get_light_tip_max_depth(const DNetRollback* rb);
uint32_t dnet_rb_get_epoch_id(const DNetRollback* rb);
uint32_t dnet_rb_get_mismatch_tick(const DNetRollback* rb);
uint32_t dnet_rb_get_load_tick(const DNetRollback* rb);
uint32_t dnet_rb_get_target_tick(const DNetRollback* rb);
int dnet_rb_get_corrected_slot(const DNetRollback* rb);
int dnet_rb_is_from_peer_notify(const DNetRollback* rb);
uint32_t dnet_rb_get_corr_flags(const DNetRollback* rb);
int dnet_rb_recommend_light_tip(const DNetRollback* rb);
int dnet_rb_inputs_sealed(const DNetRollback* rb);
uint32_t dnet_rb_get_seal_span(const DNetRollback* rb);
uint32_t dnet_rb_get_seal_base_tick(const DNetRollback* rb);
uint32_t dnet_rb_resolved_through(const DNetRollback* rb);
int dnet_rb_is_observer(const DNetRbConfig* cfg);
int dnet_rb_object_is_observer(const DNetRollback* rb);

int dnet_rb_is_light_tip_candidate_ex(uint32_t load, uint32_t target, uint32_t resolved, uint32_t max_depth);
int dnet_rb_is_light_tip_candidate(uint32_t load, uint32_t target, uint32_t resolved);

int dnet_rb_seal_inputs(DNetRollback* rb, uint32_t load_tick, uint32_t target_tick);
int dnet_rb_can_extend_target(const DNetRollback* rb, uint32_t tick);
int dnet_rb_extend_target(DNetRollback* rb, uint32_t tick);
int dnet_rb_resign_slot_range(DNetRollback* rb, int seat, uint32_t first_tick, uint32_t last_tick);
int dnet_rb_tick_in_sealed_span(const DNetRollback* rb, uint32_t tick);
int dnet_rb_get_sealed_frame(const DNetRollback* rb, int seat, uint32_t tick, DNetInputFrame* out);
int dnet_rb_seat_row_authoritative(const DNetRollback* rb, int seat, uint32_t tick);
int dnet_rb_peer_seal_rows_complete(const DNetRollback* rb, int seat);
uint32_t dnet_rb_expected_peer_mask(const DNetRollback* rb);
int dnet_rb_all_peer_seal_rows_complete(const DNetRollback* rb);
int dnet_rb_export_seal_rows_chunk(const DNetRollback* rb, int seat, uint32_t first_row, uint32_t max_rows,
                                   DNetInputFrame* out, uint32_t* out_count);
int dnet_rb_apply_peer_seal_rows(DNetRollback* rb, uint32_t epoch_id, uint32_t seal_base_tick, uint32_t target_tick,
                                 int seat, uint32_t first_row, const DNetInputFrame* rows, uint32_t count);

void dnet_rb_set_peer_convergence(DNetRollback* rb, uint32_t tick);
void dnet_rb_demote_resolved_through(DNetRollback* rb, uint32_t tick);

int dnet_rb_decide_stick_replace(const DNetRollback* rb, const DNetStickSample* predicted,
                                 const DNetStickSample* corrected, int analog);

void dnet_rb_enqueue_event(DNetRollback* rb, const DNetRbEvent* ev);
int dnet_rb_drain_next_event(DNetRollback* rb, DNetRbEvent* out);
int dnet_rb_has_pending_events(const DNetRollback* rb);

}  // extern "C"
