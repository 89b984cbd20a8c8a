/*
 * Checks the rollback object that seals a range of input rows per seat, merges rows sent by peers
 * and tracks the phase of a correction episode. Rows are read from an input history through host
 * callbacks; an episode is begun first, then sealed, then completed with peer rows. The middle
 * part drives the object with a seeded random call sequence and compares digests of its state with
 * a recorded value. The last part lets two sessions exchange their rows over loopback until both
 * objects hold the same ones.
 */
#include "net/rollback/dnet_rollback.h"

#include <bit>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "net/dnet_rb_ctrl.h"
#include "net/dnet_session.h"
#include "net/dnet_session_fixture.h"

namespace {

// The digests hash rows as raw memory, so another byte order would change the recorded value.
static_assert(std::endian::native == std::endian::little, "rows are exported byte for byte, little-endian");

int ok_load(void*, uint32_t) { return 1; }
int ok_advance(void*) { return 0; }

// Host operations reading rows from a history, the integration's source.
int history_row(void* user, int seat, uint32_t tick, DNetInputFrame* out) {
    return dnet_ih_get(static_cast<DNetInputHistory*>(user), seat, tick, out);
}

// The history is borrowed through the user pointer and has to outlive the rollback object created
// with these operations.
DNetRbHostOps ops_over(DNetInputHistory* h) {
    DNetRbHostOps ops{};
    ops.user = h;
    ops.load_state = ok_load;
    ops.advance_sim = ok_advance;
    ops.get_input_row = history_row;
    return ops;
}

// The fields not set here stay 0. Creation then uses a light tip depth of 16, while runway and
// slack stay 0.
DNetRbConfig config(uint32_t local_seat, uint32_t seats, uint32_t window = 64) {
    DNetRbConfig c{};
    c.local_seat = local_seat;
    c.seat_count = seats;
    c.window = window;
    return c;
}

// stick_x takes the low byte of the tick, so a row filed under the wrong tick shows. It wraps
// above 127: tick 139 gives -117. The zeroed spare bytes matter to the tests that compare whole
// frames with memcmp.
DNetInputFrame frame(uint32_t tick, uint16_t buttons, uint8_t invented = 0) {
    DNetInputFrame f{};
    f.tick = tick;
    f.buttons = buttons;
    f.stick_x = static_cast<int8_t>(tick);
    f.invented = invented;
    f.valid = 1;
    return f;
}

DNetRollback* create(DNetRbConfig c, const DNetRbHostOps* ops) { return dnet_rb_create(&c, ops); }

// Two seats with the local one at 0, so seat 1 is the peer. TearDown destroys the object while the
// history it points to still exists.
struct Rollback : testing::Test {
    DNetInputHistory hist;
    DNetRbHostOps ops;
    DNetRollback* rb = nullptr;
    void SetUp() override {
        dnet_ih_reset(&hist, 2);
        ops = ops_over(&hist);
        rb = create(config(0, 2), &ops);
        ASSERT_NE(rb, nullptr);
    }
    void TearDown() override { dnet_rb_destroy(rb); }
    // The assertion returns from this helper but does not stop the calling test at once.
    void put(int seat, DNetInputFrame f) { ASSERT_EQ(dnet_ih_put(&hist, seat, &f), 1); }
    void begin(uint32_t epoch, uint32_t load, uint32_t target, uint8_t from_peer = 0) {
        DNetRbEpisode ep{};
        ep.epoch_id = epoch;
        ep.load_tick = load;
        ep.target_tick = target;
        ep.corrected_seat = 1;
        ep.from_peer = from_peer;
        dnet_rb_begin_episode(rb, &ep);
    }
};

TEST(RollbackConfig, CreationClampsTheConfiguration) {
    DNetInputHistory h;
    dnet_ih_reset(&h, 2);
    const DNetRbHostOps ops = ops_over(&h);
    // Inputs come first, expected values second. In the first row window 0 becomes 64, seat count
    // 0 becomes 2, runway 40 becomes 32 and depth 0 becomes 16. Slack 9 is cut to 8, but
    // 0xFFFFFFFF, which is -1 when read as signed, becomes 0 and not 8.
    struct Case {
        uint32_t window, seats, runway, slack, depth;
        uint32_t want_window, want_seats, want_runway, want_slack, want_depth;
    } cases[] = {
        {0, 0, 40, 0, 0, 64, 2, 32, 2, 16},
        {65, 9, 0, 0, 33, 64, 8, 0, 0, 32},
        {10, 3, 5, 0xFFFFFFFFu, 4, 10, 3, 5, 0, 4},
        {64, 8, 1, 9, 32, 64, 8, 1, 8, 32},
    };
    for (const Case& c : cases) {
        DNetRbConfig cfg = config(0, c.seats, c.window);
        cfg.tip_runway = c.runway;
        cfg.tip_seal_slack = c.slack;
        cfg.light_tip_max_depth = c.depth;
        DNetRollback* rb = dnet_rb_create(&cfg, &ops);
        ASSERT_NE(rb, nullptr);
        EXPECT_EQ(rb->cfg.window, c.want_window);
        EXPECT_EQ(rb->cfg.seat_count, c.want_seats);
        EXPECT_EQ(dnet_rb_get_tip_runway(rb), c.want_runway);
        EXPECT_EQ(dnet_rb_get_tip_seal_slack(rb), c.want_slack);
        EXPECT_EQ(dnet_rb_get_light_tip_max_depth(rb), c.want_depth);
        // No episode has begun yet, so there is no corrected seat.
        EXPECT_EQ(dnet_rb_get_corrected_slot(rb), -1);
        dnet_rb_destroy(rb);
    }
}

TEST(RollbackConfig, ObserversAndMissingOperations) {
    DNetInputHistory h;
    dnet_ih_reset(&h, 2);
    DNetRbHostOps ops = ops_over(&h);
    // A local seat equal to the seat count makes an observer. It owns no seat, so it expects rows
    // from both, mask 0x3. One higher, seat 3 of 2, is refused.
    DNetRollback* observer = create(config(2, 2), &ops);
    ASSERT_NE(observer, nullptr);
    EXPECT_EQ(dnet_rb_object_is_observer(observer), 1);
    EXPECT_EQ(dnet_rb_expected_peer_mask(observer), 0x3u);
    dnet_rb_destroy(observer);
    EXPECT_EQ(create(config(3, 2), &ops), nullptr);
    EXPECT_EQ(dnet_rb_create(nullptr, &ops), nullptr);
    for (int missing = 0; missing < 3; ++missing) {
        // Starts again from the full set, so exactly one operation is missing in each pass.
        DNetRbHostOps o = ops;
        (missing == 0 ? (void)(o.load_state = nullptr)
                      : missing == 1 ? (void)(o.advance_sim = nullptr) : (void)(o.get_input_row = nullptr));
        EXPECT_EQ(create(config(0, 2), &o), nullptr) << missing;
    }
}

TEST_F(Rollback, SealsAtMostTheWindow) {
    // Both ends count: 163 - 100 + 1 = 64 ticks, the whole window.
    begin(1, 100, 163);
    EXPECT_EQ(dnet_rb_get_phase(rb), DNET_RB_SEAL);
    EXPECT_EQ(dnet_rb_seal_inputs(rb, 100, 163), 1);
    EXPECT_EQ(dnet_rb_get_seal_span(rb), 64u);
    // 65 ticks are refused, and the refusal also drops the earlier seal: the flag and the span go
    // back to 0.
    EXPECT_EQ(dnet_rb_seal_inputs(rb, 100, 164), 0);
    EXPECT_EQ(dnet_rb_inputs_sealed(rb), 0);
    EXPECT_EQ(dnet_rb_get_seal_span(rb), 0u);
    EXPECT_EQ(dnet_rb_seal_inputs(rb, 100, 99), 0);
}

TEST_F(Rollback, PeerRowsStayIncompleteUntilThePeerSendsThem) {
    // Seat 0 gets real input for every tick, seat 1 only guesses, as when a peer's packets are
    // late.
    for (uint32_t t = 10; t <= 13; ++t) {
        put(0, frame(t, 0xFFF0));
        DNetInputFrame inv{};
        dnet_ih_invent_hold_last(&hist, 1, t, &inv);
    }
    // Replaces the frame invented for tick 12, so that tick alone seals as a real row for seat 1.
    put(1, frame(12, 0xFF0F));  // one real peer input
    begin(7, 10, 13);
    // Sealing succeeds although peer rows are missing; completeness is asked separately.
    ASSERT_EQ(dnet_rb_seal_inputs(rb, 10, 13), 1);
    DNetInputFrame f{};
    EXPECT_EQ(dnet_rb_get_sealed_frame(rb, 1, 10, &f), 0) << "an invented peer input seals as an invalid row";
    EXPECT_EQ(dnet_rb_seat_row_authoritative(rb, 1, 10), 0);
    EXPECT_EQ(dnet_rb_seat_row_authoritative(rb, 1, 12), 1);
    EXPECT_EQ(dnet_rb_seat_row_authoritative(rb, 0, 10), 1);
    EXPECT_EQ(dnet_rb_peer_seal_rows_complete(rb, 1), 0);
    EXPECT_EQ(dnet_rb_all_peer_seal_rows_complete(rb), 0);

    DNetInputFrame rows[4];
    for (uint32_t k = 0; k < 4; ++k) rows[k] = frame(999, 0xFF0F);  // the tick is taken from the position
    // Each refused call changes one argument of the accepted call further down. The completeness
    // check after them shows that none let its rows in.
    EXPECT_EQ(dnet_rb_apply_peer_seal_rows(rb, 6, 10, 13, 1, 0, rows, 4), 0) << "older epoch";
    EXPECT_EQ(dnet_rb_apply_peer_seal_rows(rb, 7, 11, 13, 1, 0, rows, 4), 0) << "other seal base";
    EXPECT_EQ(dnet_rb_apply_peer_seal_rows(rb, 7, 10, 12, 1, 0, rows, 4), 0) << "earlier target";
    EXPECT_EQ(dnet_rb_apply_peer_seal_rows(rb, 7, 10, 13, 8, 0, rows, 4), 0) << "seat 8";
    EXPECT_EQ(dnet_rb_apply_peer_seal_rows(rb, 7, 10, 13, 1, 0, nullptr, 4), 0);
    EXPECT_EQ(dnet_rb_peer_seal_rows_complete(rb, 1), 0);
    EXPECT_EQ(dnet_rb_apply_peer_seal_rows(rb, 7, 10, 13, 1, 0, rows, 4), 1);
    EXPECT_EQ(dnet_rb_all_peer_seal_rows_complete(rb), 1);
    // Row 1 lands on tick 10 + 1 = 11, although the sent frame said 999.
    ASSERT_EQ(dnet_rb_get_sealed_frame(rb, 1, 11, &f), 1);
    EXPECT_EQ(f.tick, 11u);
    EXPECT_EQ(f.buttons, 0xFF0F);
}

TEST_F(Rollback, ALaterTargetExtendsAndSendsVerifyBackToReplay) {
    // The history runs to tick 30, past the first target, so a later extension still finds local
    // rows.
    for (uint32_t t = 20; t <= 30; ++t) put(0, frame(t, 0xFFF0)), put(1, frame(t, 0xFF0F));
    begin(3, 20, 24);
    ASSERT_EQ(dnet_rb_seal_inputs(rb, 20, 24), 1);
    dnet_rb_set_phase(rb, DNET_RB_VERIFY);
    DNetInputFrame rows[8];
    for (auto& r : rows) r = frame(0, 0xFFFF);
    // Eight rows from base 20 reach tick 27. That is later than the sealed target 24, so the call
    // extends the episode before storing them.
    EXPECT_EQ(dnet_rb_apply_peer_seal_rows(rb, 3, 20, 27, 1, 0, rows, 8), 1);
    EXPECT_EQ(dnet_rb_get_target_tick(rb), 27u);
    EXPECT_EQ(dnet_rb_get_seal_span(rb), 8u);
    // The verify phase belonged to a replay up to 24; ticks 25..27 have yet to be simulated.
    EXPECT_EQ(dnet_rb_get_phase(rb), DNET_RB_REPLAY);
    DNetInputFrame f{};
    ASSERT_EQ(dnet_rb_get_sealed_frame(rb, 0, 27, &f), 1) << "the extension read the local row";
    EXPECT_EQ(f.buttons, 0xFFF0);
    EXPECT_EQ(dnet_rb_apply_peer_seal_rows(rb, 3, 20, 20 + 64, 1, 0, rows, 8), 0) << "past the window";
    // The window counts from the base: 83 - 20 + 1 = 64 still fits, 84 makes 65.
    EXPECT_EQ(dnet_rb_can_extend_target(rb, 83), 1);
    EXPECT_EQ(dnet_rb_can_extend_target(rb, 84), 0);
}

TEST_F(Rollback, AnInventedReceivedRowKeepsAConfirmedRowButMakesItAuthoritative) {
    put(0, frame(5, 0xFFF0));
    put(1, frame(5, 0x00FF));
    begin(1, 5, 5);
    ASSERT_EQ(dnet_rb_seal_inputs(rb, 5, 5), 1);
    rb->authoritative[1] = 0;  // as if the stored row came from elsewhere
    // The last argument marks the row as invented by its sender. The stored row is valid, so its
    // buttons 0x00FF stay and 0xAAAA is discarded.
    DNetInputFrame in = frame(5, 0xAAAA, 1);
    ASSERT_EQ(dnet_rb_apply_peer_seal_rows(rb, 1, 5, 5, 1, 0, &in, 1), 1);
    DNetInputFrame f{};
    ASSERT_EQ(dnet_rb_get_sealed_frame(rb, 1, 5, &f), 1);
    EXPECT_EQ(f.buttons, 0x00FF);
    // Bit k stands for tick base + k, so tick 5 over base 5 is bit 0.
    EXPECT_EQ(rb->authoritative[1], 1u);
}

TEST_F(Rollback, ResignRereadsOnlyTheRange) {
    for (uint32_t t = 0; t < 6; ++t) put(0, frame(t, 0xFFF0));
    begin(1, 0, 5);
    ASSERT_EQ(dnet_rb_seal_inputs(rb, 0, 5), 1);
    // Seat 1 had no input when the range was sealed. All six ticks are in the history now, but a
    // sealed row does not follow the history by itself.
    for (uint32_t t = 0; t < 6; ++t) put(1, frame(t, 0x0F0F));
    ASSERT_EQ(dnet_rb_resign_slot_range(rb, 1, 2, 3), 1);
    // Base 0 with ticks 2 and 3 read again sets bits 2 and 3; ticks 0, 1, 4 and 5 stay without
    // authority although their input exists.
    EXPECT_EQ(rb->authoritative[1], 0b001100u);
    EXPECT_EQ(dnet_rb_resign_slot_range(rb, 1, 3, 2), 0);
    EXPECT_EQ(dnet_rb_resign_slot_range(rb, 8, 0, 5), 0);
}

TEST_F(Rollback, WatermarkAndPhases) {
    begin(1, 10, 14);
    ASSERT_EQ(dnet_rb_seal_inputs(rb, 10, 14), 1);
    // The episode is still in the seal phase here.
    EXPECT_EQ(dnet_rb_enter_tip_hold(rb), 0) << "only from verify";
    dnet_rb_set_phase(rb, DNET_RB_VERIFY);
    EXPECT_EQ(dnet_rb_is_resimulating(rb), 1);
    EXPECT_EQ(dnet_rb_enter_tip_hold(rb), 1);
    EXPECT_EQ(dnet_rb_is_tip_holding(rb), 1);
    // Holding the tip already counts the episode's target as resolved.
    EXPECT_EQ(dnet_rb_resolved_through(rb), 14u);
    // Demotion can only lower the watermark: 20 is above 14 and changes nothing, 9 takes effect.
    dnet_rb_demote_resolved_through(rb, 20);
    EXPECT_EQ(dnet_rb_resolved_through(rb), 14u);
    dnet_rb_demote_resolved_through(rb, 9);
    // A convergence tick below the watermark does not pull it down: 3 leaves it at 9.
    dnet_rb_set_peer_convergence(rb, 3);
    EXPECT_EQ(dnet_rb_resolved_through(rb), 9u);
    // A match commits the episode and raises the watermark to the target again, from 9 to 14.
    dnet_rb_on_post_match(rb);
    EXPECT_EQ(dnet_rb_get_phase(rb), DNET_RB_COMMITTED);
    EXPECT_EQ(dnet_rb_resolved_through(rb), 14u);
    // Ends the episode and drops the seal, but keeps the watermark.
    dnet_rb_session_reset(rb);
    EXPECT_EQ(dnet_rb_is_active(rb), 0);
    EXPECT_EQ(dnet_rb_inputs_sealed(rb), 0);
    EXPECT_EQ(dnet_rb_resolved_through(rb), 14u) << "survives a session reset";
}

TEST_F(Rollback, SuggestedTargetAndLightTips) {
    DNetRbConfig c = config(0, 2);
    c.tip_seal_slack = 2;
    DNetRollback* slack2 = dnet_rb_create(&c, &ops);
    // The later of the two ticks plus the slack: 50 + 2 = 52. The fixture's object has slack 0 and
    // gives 50.
    EXPECT_EQ(dnet_rb_suggest_target(slack2, 50, 48), 52u);
    EXPECT_EQ(dnet_rb_suggest_target(rb, 50, 48), 50u);
    // Adding the slack of 2 would wrap to 0, so the tick comes back unchanged.
    EXPECT_EQ(dnet_rb_suggest_target(slack2, UINT32_MAX - 1, 0), UINT32_MAX - 1) << "no overflow";
    EXPECT_EQ(dnet_rb_suggest_target(nullptr, 3, 7), 7u);
    dnet_rb_destroy(slack2);

    // With 0 as the third argument a distance of 2 ticks passes and 3 does not. When that argument
    // equals the load tick 10, the limit rises to 16: 26 passes, 27 fails. Load tick 9 lies before
    // 10 and gets no such allowance.
    EXPECT_EQ(dnet_rb_is_light_tip_candidate(10, 12, 0), 1);
    EXPECT_EQ(dnet_rb_is_light_tip_candidate(10, 13, 0), 0);
    EXPECT_EQ(dnet_rb_is_light_tip_candidate(10, 26, 10), 1);
    EXPECT_EQ(dnet_rb_is_light_tip_candidate(10, 27, 10), 0);
    EXPECT_EQ(dnet_rb_is_light_tip_candidate(9, 12, 10), 0);
    begin(1, 10, 12);
    EXPECT_EQ(dnet_rb_recommend_light_tip(rb), 1);
    // Beginning again replaces the running episode; it need not be ended first.
    begin(1, 10, 13);
    EXPECT_EQ(dnet_rb_recommend_light_tip(rb), 0);
    begin(1, 10, 12, 1);
    EXPECT_EQ(dnet_rb_recommend_light_tip(rb), 0) << "a peer's episode is never marked here";
}

TEST_F(Rollback, EventQueueKeepsSevenAndDropsSilently) {
    // Eight events go in and seven come out in order. The newest one, number 7, is lost and the
    // older ones stay.
    for (uint8_t i = 0; i < 8; ++i) {
        DNetRbEvent ev{};
        ev.bytes[0] = i;
        dnet_rb_enqueue_event(rb, &ev);
    }
    DNetRbEvent out{};
    for (uint8_t i = 0; i < 7; ++i) {
        ASSERT_EQ(dnet_rb_drain_next_event(rb, &out), 1);
        EXPECT_EQ(out.bytes[0], i);
    }
    EXPECT_EQ(dnet_rb_has_pending_events(rb), 0);
    EXPECT_EQ(dnet_rb_drain_next_event(rb, &out), 0);
}

TEST_F(Rollback, NullObjectsAndBadSeatsGiveNeutralResults) {
    DNetInputFrame f{};
    uint32_t n = 0;
    EXPECT_EQ(dnet_rb_get_light_tip_max_depth(nullptr), 16u);
    EXPECT_EQ(dnet_rb_get_corrected_slot(nullptr), -1);
    EXPECT_EQ(dnet_rb_seal_inputs(nullptr, 0, 1), 0);
    EXPECT_EQ(dnet_rb_is_active(nullptr), 0);
    EXPECT_EQ(dnet_rb_decide_stick_replace(nullptr, nullptr, nullptr, 0), 0);
    // These three calls have no result to compare; the test passes if they return.
    dnet_rb_set_phase(nullptr, 3);
    dnet_rb_enqueue_event(nullptr, nullptr);
    dnet_rb_destroy(nullptr);
    begin(1, 0, 3);
    ASSERT_EQ(dnet_rb_seal_inputs(rb, 0, 3), 1);
    // One below and one above the range 0..7 of seats the object stores.
    for (int seat : {-1, 8}) {
        EXPECT_EQ(dnet_rb_get_sealed_frame(rb, seat, 0, &f), 0);
        EXPECT_EQ(dnet_rb_seat_row_authoritative(rb, seat, 0), 0);
        EXPECT_EQ(dnet_rb_peer_seal_rows_complete(rb, seat), 0);
        EXPECT_EQ(dnet_rb_export_seal_rows_chunk(rb, seat, 0, 4, &f, &n), 0);
    }
    EXPECT_EQ(dnet_rb_export_seal_rows_chunk(rb, 0, 0, 4, nullptr, &n), 0);
    DNetInputFrame chunk[24];
    // Four rows are sealed, so starting at row 2 leaves two, although 24 were asked for.
    ASSERT_EQ(dnet_rb_export_seal_rows_chunk(rb, 0, 2, 24, chunk, &n), 1);
    EXPECT_EQ(n, 2u);
    // A start past the end is a success with zero rows, not an error.
    ASSERT_EQ(dnet_rb_export_seal_rows_chunk(rb, 0, 9, 24, chunk, &n), 1);
    EXPECT_EQ(n, 0u);
}

// --- determinism -----------------------------------------------------------

struct Fnv {
    uint64_t h = 0xCBF29CE484222325ull;
    void bytes(const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 0x100000001B3ull;
    }
    // Splits the value by shifts, low byte first, so the result does not depend on how the host
    // stores integers.
    void u32(uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        bytes(b, 4);
    }
    void u64(uint64_t v) { u32(uint32_t(v)), u32(uint32_t(v >> 32)); }
};

// Digest of what the object keeps: phase, episode, rows, bits, watermark and
// queue.
uint64_t state_digest(const DNetRollback* rb) {
    Fnv f;
    // The fields go in one by one, which keeps padding bytes, whose content is not defined, out of
    // the digest.
    f.u32(rb->phase);
    const DNetRbEpisode& e = rb->ep;
    for (uint32_t v : {e.epoch_id, e.mismatch_tick, e.load_tick, e.target_tick, uint32_t(e.corrected_seat),
                       uint32_t(e.aux), uint32_t(e.from_peer), uint32_t(e.corr_flags)})
        f.u32(v);
    f.u32(rb->seal_span), f.u32(rb->seal_base_tick), f.u32(rb->sealed), f.u32(rb->resolved_through);
    for (uint64_t bits : rb->authoritative) f.u64(bits);
    // Hashes the whole window for all seats, not just the sealed span, so a stray write outside
    // the span shows too.
    f.bytes(rb->rows, sizeof(DNetInputFrame) * rb->cfg.window * DNET_RB_SEATS);
    f.bytes(rb->events, sizeof rb->events);
    f.u32(rb->event_read), f.u32(rb->event_write);
    return f.h;
}

// A 32-bit xorshift generator. The seed must not be 0, because a state of 0 would stay 0.
struct Rng {
    uint32_t s;
    uint32_t next() {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        return s;
    }
    // n must not be 0, since it is the divisor.
    uint32_t below(uint32_t n) { return next() % n; }
};

// A seeded random call trace over 8 seats; the digests of every step. Every
// draw is its own statement: argument evaluation order differs between
// compilers.
std::vector<uint64_t> run_trace(uint32_t seed, int episodes) {
    DNetInputHistory hist;
    dnet_ih_reset(&hist, 8);
    DNetRbHostOps ops = ops_over(&hist);
    // Local seat 3 of 8 with a window of 48. The peer mask below has bit 4 clear, so seat 4 is
    // left out.
    DNetRbConfig cfg = config(3, 8, 48);
    cfg.tip_runway = 6;
    cfg.peer_mask = 0xEF;
    DNetRollback* rb = dnet_rb_create(&cfg, &ops);
    Rng r{seed};
    std::vector<uint64_t> steps;
    uint32_t sim = 0;
    DNetInputFrame chunk[24];
    for (int e = 0; e < episodes; ++e) {
        // Adds at least 1, so sim is nonzero from the first pass on. The draws limited by min(sim,
        // ...) need that: the divisor is at least 1 and sim minus the draw cannot go below 1.
        sim += 1 + r.below(6);
        for (int k = 0; k < 6; ++k) {
            const int seat = static_cast<int>(r.below(8));
            const uint32_t t = sim - r.below(std::min<uint32_t>(sim, 40));
            const uint16_t buttons = static_cast<uint16_t>(r.next());
            const uint8_t invented = static_cast<uint8_t>(r.below(2));
            DNetInputFrame f = frame(t, buttons, invented);
            switch (r.below(3)) {
            case 0: dnet_ih_put(&hist, seat, &f); break;
            case 1: dnet_ih_invent_hold_last(&hist, seat, t, nullptr); break;
            default: dnet_ih_promote(&hist, seat, &f); break;
            }
        }
        DNetRbEpisode ep{};
        ep.epoch_id = static_cast<uint32_t>(e);
        ep.load_tick = sim - r.below(std::min<uint32_t>(sim, 30));
        const uint32_t mismatch = ep.load_tick + r.below(20);
        ep.target_tick = dnet_rb_suggest_target(rb, mismatch, sim - 1);
        ep.mismatch_tick = ep.load_tick + 1;
        ep.corrected_seat = static_cast<int32_t>(r.below(8));
        ep.from_peer = static_cast<uint8_t>(r.below(2));
        dnet_rb_begin_episode(rb, &ep);
        steps.push_back(state_digest(rb));
        // The end may lie up to two ticks past the episode's target. Return values are ignored
        // throughout the trace, since a refusal must leave the same state everywhere as well.
        dnet_rb_seal_inputs(rb, ep.load_tick, ep.target_tick + r.below(3));
        steps.push_back(state_digest(rb));
        for (int k = 0, n = static_cast<int>(r.below(5)); k < n; ++k) {
            const uint32_t first = r.below(30);
            // At most 24, the size of chunk. A count of 0 is also drawn and sends an empty chunk.
            const uint32_t count = r.below(25);
            for (uint32_t i = 0; i < count; ++i) {
                const uint16_t buttons = static_cast<uint16_t>(r.next());
                const uint8_t invented = static_cast<uint8_t>(r.below(3) == 0);
                // About one row in three is invented and one in five invalid, so merging meets
                // good, guessed and unusable rows.
                chunk[i] = frame(0, buttons, invented);
                chunk[i].valid = static_cast<uint8_t>(r.below(5) != 0);
            }
            // One chunk in eight carries the previous epoch. In the first episode 0 - 1 wraps to
            // 0xFFFFFFFF, which matches no episode either.
            const uint32_t epoch = r.below(8) ? ep.epoch_id : ep.epoch_id - 1;
            // Up to two ticks past the current target, so some chunks extend the episode.
            const uint32_t target = dnet_rb_get_target_tick(rb) + r.below(3);
            // Seat 8 can be drawn too and tests the refusal of a seat out of range.
            const int seat = static_cast<int>(r.below(9));
            dnet_rb_apply_peer_seal_rows(rb, epoch, dnet_rb_get_seal_base_tick(rb), target, seat, first, chunk, count);
            steps.push_back(state_digest(rb));
        }
        // One follow-up call per episode. Adding, removing or moving a draw shifts all later
        // random values and changes the recorded digest.
        switch (r.below(9)) {
        case 0: dnet_rb_extend_target(rb, dnet_rb_get_target_tick(rb) + r.below(10)); break;
        case 1: {
            const int seat = static_cast<int>(r.below(8));
            dnet_rb_resign_slot_range(rb, seat, ep.load_tick, ep.load_tick + r.below(9));
            break;
        }
        case 2: dnet_rb_set_phase(rb, r.below(8)); break;
        case 3: dnet_rb_enter_tip_hold(rb); break;
        case 4: dnet_rb_on_post_match(rb); break;
        case 5: dnet_rb_on_post_diverge(rb); break;
        case 6: dnet_rb_demote_resolved_through(rb, sim - r.below(std::min<uint32_t>(sim, 50))); break;
        case 7: dnet_rb_session_reset(rb); break;
        default: dnet_rb_set_peer_convergence(rb, sim - r.below(std::min<uint32_t>(sim, 10))); break;
        }
        DNetRbEvent ev{};
        const uint32_t at = r.below(28);
        ev.bytes[at] = static_cast<uint8_t>(r.next());
        // More events are queued than drained on average (one in two against one in three), so the
        // queue also runs full.
        if (r.below(2)) dnet_rb_enqueue_event(rb, &ev);
        if (r.below(3) == 0) dnet_rb_drain_next_event(rb, &ev);
        steps.push_back(state_digest(rb));
    }
    dnet_rb_destroy(rb);
    return steps;
}

TEST(RollbackDeterminism, ARecordedTraceGivesTheSameDigestsEveryTimeAndEverywhere) {
    // Two runs in one process differ if the state depends on addresses or uninitialised memory.
    const std::vector<uint64_t> a = run_trace(0x5EED1234u, 10000);
    const std::vector<uint64_t> b = run_trace(0x5EED1234u, 10000);
    // The sizes must agree before the loop indexes b with positions of a. The loop then names the
    // first step that differs.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "step " << i;
    // Folds the digests of all steps into one number, so a single constant covers the whole trace.
    Fnv all;
    for (uint64_t d : a) all.u64(d);
    // Recorded once; any compiler, optimisation level or platform must
    // reproduce it.
    EXPECT_EQ(all.h, 0x19ADDC172A958206ull) << std::hex << all.h << " over " << std::dec << a.size() << " steps";
}

// --- two real sessions ------------------------------------------------------

struct Side {
    DnetPlayer player;
    DNetInputHistory hist;
    DNetRbHostOps ops;
    DNetRollback* rb = nullptr;
};

TEST(RollbackLoopback, SealRowsCrossTwoSessionsUntilBothHoldTheSameRows) {
    DnetTestClock clock;
    Side side[2];
    ASSERT_NE(dnet_test_session(&side[0].player, dnet_test_config(2, 0)), nullptr);
    ASSERT_NE(dnet_test_session(&side[1].player, dnet_test_config(2, 1)), nullptr);
    ASSERT_EQ(dnet_session_start_lan(side[0].player.session, dnet_loopback(8471).c_str(), ""), 0);
    ASSERT_EQ(dnet_session_start_lan(side[1].player.session, dnet_loopback(8472).c_str(),
                                     dnet_loopback(8471).c_str()),
              0);
    side[0].player.admit = side[1].player.admit = false;
    // Runs both players until both sessions report that they are running; seal rows are sent after
    // that.
    ASSERT_TRUE(dnet_run(clock, {&side[0].player, &side[1].player}, [&] {
        return dnet_session_is_running(side[0].player.session) && dnet_session_is_running(side[1].player.session);
    }));

    // Each side knows its own inputs for ticks 100..139 and has invented the
    // other's, as after a misprediction.
    const uint32_t load = 100, target = 139;
    for (int me = 0; me < 2; ++me) {
        Side& s = side[me];
        dnet_ih_reset(&s.hist, 2);
        for (uint32_t t = load; t <= target; ++t) {
            // The high digit tells the sides apart: tick 100 gives 0x1064 for side 0 and 0x2064
            // for side 1. The fields set below are nonzero as well, so one lost on the way shows.
            DNetInputFrame f = frame(t, static_cast<uint16_t>(0x1000 * (me + 1) + t));
            f.stick_y = static_cast<int8_t>(-me - 1);
            f.pad_type = 1;
            f.right_x = static_cast<uint8_t>(t);
            f.right_y = static_cast<uint8_t>(0x80 + me);
            dnet_ih_put(&s.hist, me, &f);
            // 1 - me is the other seat. The null output is allowed because the call stores the
            // invented frame in the history itself.
            dnet_ih_invent_hold_last(&s.hist, 1 - me, t, nullptr);
        }
        s.ops = ops_over(&s.hist);
        s.rb = create(config(static_cast<uint32_t>(me), 2), &s.ops);
        ASSERT_NE(s.rb, nullptr);
        DNetRbEpisode ep{};
        ep.epoch_id = 42;
        ep.load_tick = load;
        ep.target_tick = target;
        // Both sides use epoch 42 and the same range, without which each would refuse the other's
        // rows.
        dnet_rb_begin_episode(s.rb, &ep);
        ASSERT_EQ(dnet_rb_seal_inputs(s.rb, load, target), 1);
        ASSERT_EQ(dnet_rb_all_peer_seal_rows_complete(s.rb), 0);
    }
    // Every side sends its own rows in chunks of 24 (the last one short).
    for (int me = 0; me < 2; ++me) {
        // 40 rows make two chunks: 24 from row 0 and 16 from row 24.
        for (uint32_t first = 0; first < target - load + 1; first += 24) {
            DNetInputFrame rows[24];
            uint32_t n = 0;
            ASSERT_EQ(dnet_rb_export_seal_rows_chunk(side[me].rb, me, first, 24, rows, &n), 1);
            // The message carries an absolute first tick, load + first, while the rollback calls
            // count rows from the base.
            ASSERT_EQ(dnet_session_send_rb_seal_rows(side[me].player.session, 42, load, target,
                                                     static_cast<uint8_t>(me), load + first,
                                                     reinterpret_cast<const uint8_t*>(rows), static_cast<int>(n)),
                      0);
        }
    }
    bool packing_checked = false;
    // Takes every chunk waiting at one side and applies it. The ASSERT inside returns from the
    // lambda alone, which works because the lambda returns nothing.
    auto drain = [&](int me) {
        uint32_t w1, w2, w3, first_tick;
        uint8_t b1;
        int count;
        DNetInputFrame rows[24];
        // A fill pattern that makes bytes the session does not write visible to the check below.
        std::memset(rows, 0xEE, sizeof rows);
        while (dnet_session_take_rb_seal_rows(side[me].player.session, &w1, &w2, &w3, &b1, &first_tick,
                                              reinterpret_cast<uint8_t*>(rows), &count)) {
            if (!packing_checked) {
                // 16 -> 9 -> 16 bytes: bytes 0..12 survive, 13..15 are left alone.
                DNetInputFrame sent{};
                // Both sides run in this process, so the received row can be compared with the one
                // its sender sealed. b1 is the seat and also the index of the sending side.
                ASSERT_EQ(dnet_rb_get_sealed_frame(side[b1].rb, b1, first_tick, &sent), 1);
                EXPECT_EQ(std::memcmp(&rows[0], &sent, 13), 0);
                EXPECT_EQ(rows[0].spare[0] & rows[0].spare[1] & rows[0].spare[2], 0xEE);
                packing_checked = true;
            }
            // The spare bytes still hold the fill pattern. The sender's own rows have zeros there,
            // and the comparison at the end covers whole frames.
            for (int i = 0; i < count; ++i) std::memset(rows[i].spare, 0, sizeof rows[i].spare);
            // Turns the absolute tick back into a row index: 124 - 100 = 24 for the second chunk.
            EXPECT_EQ(dnet_rb_apply_peer_seal_rows(side[me].rb, w1, w2, w3, b1, first_tick - w2, rows,
                                                   static_cast<uint32_t>(count)),
                      1);
            std::memset(rows, 0xEE, sizeof rows);
        }
    };
    ASSERT_TRUE(dnet_run(clock, {&side[0].player, &side[1].player}, [&] {
        // Draining comes first, so rows that have just arrived count in the same pass.
        drain(0), drain(1);
        return dnet_rb_all_peer_seal_rows_complete(side[0].rb) && dnet_rb_all_peer_seal_rows_complete(side[1].rb);
    }));
    // The check sits inside the receive loop; this shows that it really ran.
    EXPECT_TRUE(packing_checked);
    for (int seat = 0; seat < 2; ++seat) {
        for (uint32_t t = load; t <= target; ++t) {
            DNetInputFrame a{}, b{};
            ASSERT_EQ(dnet_rb_get_sealed_frame(side[0].rb, seat, t, &a), 1);
            ASSERT_EQ(dnet_rb_get_sealed_frame(side[1].rb, seat, t, &b), 1);
            // Each seat's rows come from the history on one side and over the wire on the other,
            // so equality covers export, transport and merge together.
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "seat " << seat << " tick " << t;
            EXPECT_EQ(dnet_rb_seat_row_authoritative(side[0].rb, seat, t), 1);
            EXPECT_EQ(dnet_rb_seat_row_authoritative(side[1].rb, seat, t), 1);
        }
    }
    for (Side& s : side) {
        // The sides live until the end of the test, so each history is still there when its
        // rollback object is destroyed.
        dnet_rb_destroy(s.rb);
        dnet_session_destroy(s.player.session);
    }
}

}  // namespace
