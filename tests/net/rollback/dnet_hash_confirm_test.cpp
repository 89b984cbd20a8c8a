/*
 * Tests two pieces of rollback bookkeeping. The hash tracker collects a digest per tick from the
 * local side and from the peers, and moves a watermark forward while they agree; healing lets it
 * jump over digests that will not come. The quorum gathers four words and a ready flag from each
 * expected seat and reports who is missing or differs. The tracker tests feed digests in a chosen
 * order and read the watermark after each step, often priming again to begin a new scenario at a
 * known tick.
 */
#include "net/rollback/dnet_hash_confirm.h"

#include <gtest/gtest.h>

namespace {

struct HashConfirm : testing::Test {
    DNetHashConfirm hc;
    void SetUp() override {
        hc.peer_mask = 0x55;  // a reset keeps it
        dnet_hc_reset(&hc);
        // Because the mask outlives the reset, it is cleared separately; otherwise every test
        // would begin with 0x55.
        dnet_hc_set_peer_mask(&hc, 0);
    }
    // Records the same digest for both sides, which makes the tick an agreed one.
    void both(uint32_t tick, uint32_t digest) {
        dnet_hc_note_local(&hc, tick, digest);
        dnet_hc_note_peer(&hc, tick, digest);
    }
};

TEST_F(HashConfirm, TheWatermarkWalksOnlyOverConsecutiveAgreement) {
    both(0, 0xA0);
    dnet_hc_note_local(&hc, 1, 0xA1);
    both(2, 0xA2);
    EXPECT_EQ(dnet_hc_resolved_through(&hc), 0u) << "tick 1 lacks the peer digest";
    EXPECT_TRUE(dnet_hc_confirm_through(&hc, 0));
    EXPECT_FALSE(dnet_hc_confirm_through(&hc, 1));
    // Filling in tick 1 releases tick 2 as well, which had agreed earlier, so the watermark goes
    // from 0 to 2 in one step.
    dnet_hc_note_peer(&hc, 1, 0xA1);
    EXPECT_EQ(dnet_hc_resolved_through(&hc), 2u);

    dnet_hc_note_local(&hc, 3, 1);
    // 1 against 2 is a mismatch, and the watermark stays in front of it even though tick 4 agrees.
    dnet_hc_note_peer(&hc, 3, 2);
    both(4, 4);
    EXPECT_EQ(dnet_hc_resolved_through(&hc), 2u);
    uint32_t t = 0, l = 0, p = 0;
    ASSERT_EQ(dnet_hc_peek_mismatch(&hc, &t, &l, &p), 1);
    EXPECT_EQ(t, 3u);
    EXPECT_EQ(l, 1u);
    EXPECT_EQ(p, 2u);
    uint32_t d = 0;
    // Tick 131 falls into the same slot as tick 3, as 131 - 128 = 3. The tick stored in the slot
    // must match the one asked for, or an old digest would pass for a new one.
    EXPECT_EQ(dnet_hc_local_digest(&hc, 3 + 128, &d), 0) << "slot holds tick 3";
    EXPECT_EQ(dnet_hc_peer_digest(&hc, 4, &d), 1);
    EXPECT_EQ(d, 4u);
}

TEST_F(HashConfirm, APrimedTrackerStartsAfterThePrimedTick) {
    // The primed tick counts as confirmed without any digest; 501 is the next one needed.
    dnet_hc_prime_after(&hc, 500);
    EXPECT_TRUE(dnet_hc_confirm_through(&hc, 500));
    EXPECT_FALSE(dnet_hc_confirm_through(&hc, 501));
    dnet_hc_note_local(&hc, 501, 9);
    EXPECT_EQ(dnet_hc_resolved_through(&hc), 500u);
    dnet_hc_note_peer(&hc, 501, 9);
    EXPECT_EQ(dnet_hc_resolved_through(&hc), 501u);

    // Adding one to this tick would wrap to 0, so an agreed tick 0 must not be taken for its
    // successor.
    dnet_hc_prime_after(&hc, UINT32_MAX);
    both(0, 1);
    EXPECT_EQ(dnet_hc_resolved_through(&hc), UINT32_MAX) << "the last tick never advances";
    EXPECT_EQ(dnet_hc_peek_mismatch(&hc, nullptr, nullptr, nullptr), 0);
}

TEST_F(HashConfirm, SeveralPeersMustAllReportAndAgree) {
    // 0x06 has bits 1 and 2 set, so the seats awaited are 1 and 2; seat 3 would be 0x08.
    dnet_hc_set_peer_mask(&hc, 0x06);
    dnet_hc_prime_after(&hc, 8);
    EXPECT_EQ(dnet_hc_peer_mask(&hc), 0x06u);
    both(9, 0x99);  // a single-peer note is as good as the gathered digest
    dnet_hc_note_local(&hc, 10, 0x10);
    dnet_hc_note_peer_from(&hc, 1, 10, 0x10);
    dnet_hc_note_peer_from(&hc, 3, 10, 0x10);  // not in the mask
    // Seat 2 has not reported, so there is no gathered digest yet, whatever seat 3 sent.
    EXPECT_EQ(dnet_hc_peer_digest(&hc, 10, nullptr), 0);
    EXPECT_EQ(dnet_hc_resolved_through(&hc), 9u);
    dnet_hc_note_peer_from(&hc, 2, 10, 0xBAD);
    EXPECT_EQ(dnet_hc_resolved_through(&hc), 9u) << "the peers disagree among themselves";
    uint32_t t = 0, l = 0, p = 0;
    ASSERT_EQ(dnet_hc_peek_mismatch(&hc, &t, &l, &p), 1);
    EXPECT_EQ(t, 10u);
    EXPECT_EQ(p, 0xBADu) << "seat 2 is the one that differs from the local digest";

    dnet_hc_prime_after(&hc, 10);
    EXPECT_EQ(dnet_hc_peer_mask(&hc), 0x06u);
    dnet_hc_note_local(&hc, 11, 0x11);
    dnet_hc_note_peer_from(&hc, 2, 11, 0x11);
    // The odd seat reports last here and is seat 1, where at tick 10 it was seat 2. The reported
    // digest therefore follows the disagreement, not a fixed seat.
    dnet_hc_note_peer_from(&hc, 1, 11, 0xBAD);
    ASSERT_EQ(dnet_hc_peek_mismatch(&hc, &t, &l, &p), 1);
    EXPECT_EQ(p, 0xBADu) << "now seat 1 differs";
    dnet_hc_note_peer_from(&hc, 1, 12, 0x12);
    dnet_hc_note_peer_from(&hc, 2, 12, 0x12);
    dnet_hc_note_local(&hc, 12, 0x12);
    // Tick 12 agrees on all sides, but the mismatch at 11 still holds the watermark at 10.
    EXPECT_EQ(dnet_hc_resolved_through(&hc), 10u);
}

TEST_F(HashConfirm, HealJumpsOverADigestGapUnlessAMismatchLiesBeyond) {
    dnet_hc_prime_after(&hc, 20);
    // Neither side holds 21, 23 or 24. The heal goes to 25, the newest agreed tick, and not just
    // to 22.
    both(22, 2);
    both(25, 5);
    dnet_hc_note_local(&hc, 27, 7);  // only one side: not considered
    EXPECT_EQ(dnet_hc_heal_stale_gap(&hc), 1);
    EXPECT_EQ(dnet_hc_resolved_through(&hc), 25u);
    EXPECT_EQ(dnet_hc_heal_stale_gap(&hc), 0);

    dnet_hc_prime_after(&hc, 20);
    both(22, 2);
    dnet_hc_note_local(&hc, 23, 3);
    // 3 against 4 lies between the watermark and the agreed tick 25. That blocks the whole heal:
    // the watermark does not even move up to 22.
    dnet_hc_note_peer(&hc, 23, 4);
    both(25, 5);
    EXPECT_EQ(dnet_hc_heal_stale_gap(&hc), 0);
    EXPECT_EQ(dnet_hc_resolved_through(&hc), 20u);

    dnet_hc_prime_after(&hc, 20);
    dnet_hc_note_peer(&hc, 21, 1);
    both(25, 5);
    EXPECT_EQ(dnet_hc_heal_stale_gap(&hc), 0) << "tick 21 is on its way: no gap";
    dnet_hc_reset(&hc);
    EXPECT_EQ(dnet_hc_heal_stale_gap(&hc), 0) << "nothing confirmed yet";
}

// A commit cleared the peer's digests of the ticks just after it, which it
// had already sent; this side computes them again, the peer never resends.
TEST_F(HashConfirm, HealGivesUpATickOnlyOneSideHoldsOnceBothArePastIt) {
    dnet_hc_prime_after(&hc, 20);
    // The local side holds 21 to 27 but the peer only 27. That is 6 ticks past the missing 21,
    // which is too few to give it up.
    for (uint32_t t = 21; t <= 27; ++t) dnet_hc_note_local(&hc, t, t);
    dnet_hc_note_peer(&hc, 27, 27);
    EXPECT_EQ(dnet_hc_heal_stale_gap(&hc), 0) << "tick 21 may still come";
    for (uint32_t t = 28; t <= 31; ++t) dnet_hc_note_local(&hc, t, t);
    dnet_hc_note_peer(&hc, 29, 29);
    dnet_hc_note_peer(&hc, 30, 30);
    // The newest tick both sides hold is now 30, 9 past the missing 21, so 21 is given up and the
    // watermark jumps to 30. Tick 31 is held locally only and has to wait for the peer.
    EXPECT_EQ(dnet_hc_heal_stale_gap(&hc), 1);
    EXPECT_EQ(dnet_hc_resolved_through(&hc), 30u);
    dnet_hc_note_peer(&hc, 31, 31);
    EXPECT_EQ(dnet_hc_resolved_through(&hc), 31u) << "and advances from there";

    dnet_hc_prime_after(&hc, 20);
    for (uint32_t t = 21; t <= 30; ++t) dnet_hc_note_local(&hc, t, t);
    // Tick 30 is again far enough past 21, so the mismatch at 29 alone is what stops the heal.
    dnet_hc_note_peer(&hc, 29, 0xBAD);
    dnet_hc_note_peer(&hc, 30, 30);
    EXPECT_EQ(dnet_hc_heal_stale_gap(&hc), 0) << "a mismatch past the gap";
    EXPECT_EQ(dnet_hc_resolved_through(&hc), 20u);
}

// The peer's first digests went out before the link was up: the watermark
// starts once both sides are past tick 0, or at once when neither holds it.
TEST_F(HashConfirm, HealStartsAWatermarkWhoseFirstTickNeverCame) {
    dnet_hc_note_local(&hc, 0, 0);
    // Ticks up to 7 are not enough to give up tick 0, but tick 8 below is, so the wait ends when
    // the newest agreed tick is 8 past the missing one.
    for (uint32_t t = 1; t <= 7; ++t) both(t, t);
    EXPECT_EQ(dnet_hc_heal_stale_gap(&hc), 0) << "tick 0 may still come";
    EXPECT_FALSE(dnet_hc_confirm_through(&hc, 0));
    both(8, 8);
    EXPECT_EQ(dnet_hc_heal_stale_gap(&hc), 1);
    EXPECT_EQ(dnet_hc_resolved_through(&hc), 8u);
    both(9, 9);
    EXPECT_EQ(dnet_hc_resolved_through(&hc), 9u) << "and advances from there";

    dnet_hc_reset(&hc);
    both(40, 40);
    both(41, 0xBAD);
    // Replaces the peer digest that both() has just stored, leaving 0xBAD against 41 at tick 41.
    dnet_hc_note_peer(&hc, 41, 41);
    EXPECT_EQ(dnet_hc_heal_stale_gap(&hc), 0) << "a mismatch among the held ticks";
    dnet_hc_reset(&hc);
    // With no half-filled tick 0 there is nothing to wait for, so a single agreed tick is enough.
    both(40, 40);
    EXPECT_EQ(dnet_hc_heal_stale_gap(&hc), 1) << "neither side holds tick 0";
    EXPECT_EQ(dnet_hc_resolved_through(&hc), 40u);
}

TEST(HashConfirmNull, NullTrackersAreIgnored) {
    // Calls that record do nothing on null, and calls that ask return 0.
    dnet_hc_reset(nullptr);
    dnet_hc_note_local(nullptr, 1, 1);
    dnet_hc_note_peer_from(nullptr, 1, 1, 1);
    EXPECT_EQ(dnet_hc_resolved_through(nullptr), 0u);
    EXPECT_EQ(dnet_hc_confirm_through(nullptr, 0), 0);
    EXPECT_EQ(dnet_hc_heal_stale_gap(nullptr), 0);
    EXPECT_EQ(dnet_hc_peek_mismatch(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(Quorum, NotesViewsAndSoleSeats) {
    DNetRbQuorum q;
    // 0x103 has bits 0, 1 and 8 set. Only 0 and 1 are kept, which is why a note from seat 8 is
    // refused below. The 7 is the epoch that every note must carry.
    dnet_rb_quorum_reset(&q, 0x103, 7);
    EXPECT_EQ(q.expected, 0x03u);
    const uint32_t a[4] = {1, 2, 3, 4}, b[4] = {1, 9, 3, 4};
    EXPECT_EQ(dnet_rb_quorum_note(&q, 2, 7, a, 1), 0) << "seat 2 is not expected";
    EXPECT_EQ(dnet_rb_quorum_note(&q, 0, 6, a, 1), 0) << "old epoch";
    EXPECT_EQ(dnet_rb_quorum_note(&q, 8, 7, a, 1), 0);
    EXPECT_EQ(dnet_rb_quorum_note(&q, 0, 7, a, 1), 1);
    EXPECT_FALSE(dnet_rb_quorum_complete(&q));
    EXPECT_EQ(dnet_rb_quorum_missing(&q), 0x2u);
    // Reporting and being ready are separate: seat 1 sends its words with the flag at 0, so the
    // quorum is complete but not all ready.
    EXPECT_EQ(dnet_rb_quorum_note(&q, 1, 7, a, 0), 1);
    EXPECT_TRUE(dnet_rb_quorum_complete(&q));
    EXPECT_FALSE(dnet_rb_quorum_all_ready(&q));
    EXPECT_EQ(dnet_rb_quorum_not_ready(&q), 0x2u);

    uint32_t out[4];
    int seat = 5;
    // Both seats sent the same words, so the view returns 1 and sets seat to -1, replacing the 5.
    EXPECT_EQ(dnet_rb_quorum_view(&q, nullptr, out, &seat), 1);
    EXPECT_EQ(seat, -1);
    EXPECT_EQ(out[3], 4u);
    // A later note from the same seat replaces its words and its flag; b differs from a in word 1,
    // 9 instead of 2.
    EXPECT_EQ(dnet_rb_quorum_note(&q, 1, 7, b, 1), 1);
    EXPECT_TRUE(dnet_rb_quorum_all_ready(&q));
    EXPECT_EQ(dnet_rb_quorum_view(&q, nullptr, out, &seat), 0);
    EXPECT_EQ(seat, 1);
    EXPECT_EQ(out[1], 2u) << "without a reference: the lowest seat's word";
    EXPECT_EQ(dnet_rb_quorum_view(&q, a, out, &seat), 0);
    EXPECT_EQ(out[1], 9u) << "with a reference: the seat that differs from it";
    EXPECT_EQ(out[0], 1u);

    dnet_rb_quorum_reset(&q, 0x03, 8);
    // The reset dropped the notes. The view does not return 1 without them, and it overwrites the
    // words left in out by the earlier calls.
    EXPECT_EQ(dnet_rb_quorum_view(&q, nullptr, out, &seat), 0);
    EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0u);
    EXPECT_EQ(dnet_rb_quorum_view(nullptr, nullptr, out, &seat), 0);
    EXPECT_EQ(seat, -1);

    // 0x08 has only bit 3 set, so the seat is 3. Two bits, as in 0x0C, or none give -1.
    EXPECT_EQ(dnet_rb_quorum_sole_seat(0x08), 3);
    EXPECT_EQ(dnet_rb_quorum_sole_seat(0x0C), -1);
    EXPECT_EQ(dnet_rb_quorum_sole_seat(0), -1);
}

}  // namespace
