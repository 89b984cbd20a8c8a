// Hash confirmation of rollback netplay: the local and the peers' digests of
// recent ticks and the confirmed-through watermark, the highest tick up to
// which every tick had matching digests. Plus the seat quorum an episode's
// baseline and result exchanges use. Plain data owned by the caller; neither
// allocates nor logs.
#pragma once

#include <cstdint>

// DNET_HC_GAP_PASSED: a tick's digest is sent with its frame and repeated
// with the next three, so one that has not come by the time both sides hold
// a tick this far past it will not come.
enum { DNET_HC_SLOTS = 128, DNET_HC_SEATS = 8, DNET_HC_GAP_PASSED = 8 };

struct DNetHashConfirm {
    uint32_t local_tick[DNET_HC_SLOTS];
    uint32_t local_digest[DNET_HC_SLOTS];
    uint8_t local_present[DNET_HC_SLOTS];
    uint32_t peer_tick[DNET_HC_SLOTS];
    uint32_t peer_digest[DNET_HC_SLOTS];  // with several peers, the combined digest
    uint8_t peer_present[DNET_HC_SLOTS];
    uint32_t confirmed_through;
    uint8_t confirmed_set;
    uint32_t peer_mask;  // 0: a single peer
    uint32_t gather_tick[DNET_HC_SLOTS];
    uint8_t reported[DNET_HC_SLOTS];
    uint8_t mismatch[DNET_HC_SLOTS];
    uint32_t seat_digest[DNET_HC_SLOTS][DNET_HC_SEATS];
};

struct DNetRbQuorum {
    uint32_t expected;
    uint32_t epoch;
    uint32_t reported;
    uint32_t ready;
    uint32_t reports[DNET_HC_SEATS][4];
};

extern "C" {

void dnet_hc_reset(DNetHashConfirm* hc);
void dnet_hc_prime_after(DNetHashConfirm* hc, uint32_t tick);
void dnet_hc_set_peer_mask(DNetHashConfirm* hc, uint32_t mask);
uint32_t dnet_hc_peer_mask(const DNetHashConfirm* hc);
void dnet_hc_note_local(DNetHashConfirm* hc, uint32_t tick, uint32_t digest);
void dnet_hc_note_peer(DNetHashConfirm* hc, uint32_t tick, uint32_t digest);
void dnet_hc_note_peer_from(DNetHashConfirm* hc, int seat, uint32_t tick, uint32_t digest);
uint32_t dnet_hc_resolved_through(const DNetHashConfirm* hc);
int dnet_hc_confirm_through(const DNetHashConfirm* hc, uint32_t tick);
int dnet_hc_local_digest(const DNetHashConfirm* hc, uint32_t tick, uint32_t* out);
int dnet_hc_peer_digest(const DNetHashConfirm* hc, uint32_t tick, uint32_t* out);
int dnet_hc_peek_mismatch(const DNetHashConfirm* hc, uint32_t* out_tick, uint32_t* out_local, uint32_t* out_peer);
int dnet_hc_heal_stale_gap(DNetHashConfirm* hc);

void dnet_rb_quorum_reset(DNetRbQuorum* q, uint32_t expected, uint32_t epoch);
int dnet_rb_quorum_note(DNetRbQuorum* q, int seat, uint32_t epoch, const uint32_t* report, int ready);
int dnet_rb_quorum_complete(const DNetRbQuorum* q);
int dnet_rb_quorum_all_ready(const DNetRbQuorum* q);
uint32_t dnet_rb_quorum_missing(const DNetRbQuorum* q);
uint32_t dnet_rb_quorum_not_ready(const DNetRbQuorum* q);
int dnet_rb_quorum_view(const DNetRbQuorum* q, const uint32_t* reference, uint32_t* out_report, int* out_seat);
int dnet_rb_quorum_sole_seat(uint32_t mask);

}  // extern "C"
