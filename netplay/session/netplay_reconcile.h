// Wire reconciliation of rollback matches: what the input history predicted
// for the other seats is compared with the inputs that arrived since, and
// each difference is either written into the history (promoted) or turned
// into a rewind of the rollback driver. Also the scrub that replaces later
// predictions by a received release, and the tip-hold coalescing.
#pragma once

#include <cstdint>

#include "net/rollback/dnet_input_history.h"

struct DNetHashConfirm;

// The promote gate's context: whether `hc` has confirmed through `tick`.
struct NpPromoteGate {
    const DNetHashConfirm* hc;
    uint32_t tick;
};

// The deferred rewind and the report's counters, cleared with the frame
// commits' state.
void np_reconcile_state_reset(void);

extern "C" {

void np_rollback_reconcile_wire(void);
void np_scrub_ahead_predicted(int seat, uint32_t from_tick, const DNetInputFrame* frame);
int np_hash_confirm_promote_gate(void* context);

}  // extern "C"
