/*
 * Checks a store of input frames per seat, indexed by tick modulo 128. Frames enter as received
 * input or are invented to fill a gap, and a lookup succeeds when the slot holds the very tick
 * asked for. The fixture resets the store to two seats before each test, and the tests look at its
 * counters and arrays directly as well as through the calls. The last test covers the conversion
 * of a frame to a stick sample, which needs no store.
 */
#include "net/rollback/dnet_input_history.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

// The right stick bytes are nonzero so that a test can tell a copied frame (0x90) from a neutral
// one (0).
DNetInputFrame hframe(uint32_t tick, uint16_t buttons, int8_t x = 0, int8_t y = 0, uint8_t pad_type = 0) {
    DNetInputFrame f{};
    f.tick = tick;
    f.buttons = buttons;
    f.stick_x = x;
    f.stick_y = y;
    f.pad_type = pad_type;
    f.right_x = 0x90;
    f.right_y = 0x70;
    f.valid = 1;
    return f;
}

int put(DNetInputHistory* h, int seat, DNetInputFrame f) { return dnet_ih_put(h, seat, &f); }

struct History : testing::Test {
    DNetInputHistory h;
    void SetUp() override { ASSERT_EQ(dnet_ih_reset(&h, 2), 1); }
};

TEST_F(History, ResetClampsTheSeatCountAndReleasesEveryNeutralFrame) {
    // The comma runs the reset before the count is read; requests outside 1..8 end at the nearer
    // limit.
    EXPECT_EQ((dnet_ih_reset(&h, 0), h.seat_count), 1);
    EXPECT_EQ((dnet_ih_reset(&h, 12), h.seat_count), 8);
    EXPECT_EQ((dnet_ih_reset(&h, -3), h.seat_count), 1);
    for (const DNetInputFrame& n : h.neutral) {
        EXPECT_EQ(n.buttons, 0xFFFF);
        EXPECT_EQ(n.stick_x | n.stick_y | n.right_x | n.right_y | n.pad_type | n.valid, 0);
    }
}

TEST_F(History, SlotsAnswerOnlyForTheTickTheyHold) {
    ASSERT_EQ(put(&h, 1, hframe(2, 0xFFEF, 20)), 1);
    DNetInputFrame out{};
    EXPECT_EQ(dnet_ih_get(&h, 1, 2, &out), 1);
    EXPECT_EQ(out.stick_x, 20);
    EXPECT_EQ(dnet_ih_get(&h, 1, 130, &out), 0);  // same slot, other tick
    EXPECT_EQ(dnet_ih_get(&h, 0, 2, &out), 0);    // other seat
}

TEST_F(History, RefusesBadInputAndChangesNothing) {
    const DNetInputHistory before = h;
    DNetInputFrame f = hframe(5, 0);
    DNetInputFrame out{};
    EXPECT_EQ(dnet_ih_put(nullptr, 0, &f), 0);
    EXPECT_EQ(dnet_ih_put(&h, 2, &f), 0);  // seat count 2
    EXPECT_EQ(dnet_ih_put(&h, -1, &f), 0);
    EXPECT_EQ(dnet_ih_get(&h, 0, 5, nullptr), 0);
    EXPECT_EQ(dnet_ih_invent_hold_last(&h, 2, 5, &out), 0);
    EXPECT_EQ(dnet_ih_invent_idle(nullptr, 0, 5, &out), 0);
    EXPECT_EQ(dnet_ih_set_neutral(&h, 8, &f), 0);
    f.valid = 0;
    EXPECT_EQ(dnet_ih_put(&h, 0, &f), 0);
    EXPECT_EQ(dnet_ih_promote(&h, 0, &f), 0);
    EXPECT_EQ(std::memcmp(&before, &h, sizeof h), 0);
}

TEST_F(History, HoldLastScansAtMost127TicksBack) {
    DNetInputFrame out{};
    ASSERT_EQ(dnet_ih_invent_hold_last(&h, 0, 0, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFFF);
    EXPECT_EQ(out.invented, 1);
    EXPECT_EQ(out.valid, 1);

    // 200 - 72 = 128 is one tick out of reach. Both ticks map to slot 72, so the frame invented
    // for 200 also replaces this one.
    ASSERT_EQ(put(&h, 0, hframe(72, 0x1234, 30, -5, 1)), 1);
    ASSERT_EQ(dnet_ih_invent_hold_last(&h, 0, 200, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFFF) << "tick 72 lies 128 ticks back";
    EXPECT_EQ(out.stick_x, 0);

    // 200 - 73 = 127 is the farthest distance still found. The neutral frame already invented for
    // 200 does not serve as a source.
    ASSERT_EQ(put(&h, 0, hframe(73, 0x1234, 30, -5, 1)), 1);
    ASSERT_EQ(dnet_ih_invent_hold_last(&h, 0, 200, &out), 1);
    EXPECT_EQ(out.tick, 200u);
    EXPECT_EQ(out.buttons, 0x1234);
    EXPECT_EQ(out.stick_x, 30);
    EXPECT_EQ(out.stick_y, -5);
    EXPECT_EQ(out.pad_type, 1);
    EXPECT_EQ(out.right_x, 0x90);
    DNetInputFrame stored{};
    ASSERT_EQ(dnet_ih_get(&h, 0, 200, &stored), 1);
    EXPECT_EQ(std::memcmp(&stored, &out, sizeof out), 0);
    // Tick 0 once and tick 200 twice: inventing a tick again counts again.
    EXPECT_EQ(h.invented_count, 3u);
}

TEST_F(History, IdleKeepsOnlyThePadTypeAndPromoteClearsTheInventedByte) {
    ASSERT_EQ(put(&h, 1, hframe(9, 0x0FFF, 60, 60, 3)), 1);
    DNetInputFrame out{};
    ASSERT_EQ(dnet_ih_invent_idle(&h, 1, 10, &out), 1);
    EXPECT_EQ(out.pad_type, 3);
    EXPECT_EQ(out.buttons, 0xFFFF);
    EXPECT_EQ(out.stick_x | out.stick_y | out.right_x | out.right_y, 0);
    EXPECT_EQ(out.invented, 1);

    DNetInputFrame real = hframe(10, 0xFFFE, 4, 0, 3);
    real.invented = 1;  // the received frame's own flag does not matter
    ASSERT_EQ(dnet_ih_promote(&h, 1, &real), 1);
    ASSERT_EQ(dnet_ih_get(&h, 1, 10, &out), 1);
    EXPECT_EQ(out.invented, 0);
    EXPECT_EQ(out.buttons, 0xFFFE);
    EXPECT_EQ(h.promoted_count, 1u);
}

TEST(HistoryContract, FrameToContractCopiesTheStickView) {
    DNetInputFrame f = hframe(7, 0xABCD, -128, 127);
    // The sample's flag is 0 or 1, so 5 must come out as 1.
    f.invented = 5;
    DNetStickSample s;
    ASSERT_EQ(dnet_ih_frame_to_contract(&f, &s), 1);
    EXPECT_EQ(s.tick, 7u);
    EXPECT_EQ(s.buttons, 0xABCD);
    EXPECT_EQ(s.stick_x, -128);
    EXPECT_EQ(s.stick_y, 127);
    EXPECT_EQ(s.invented, 1);
    // A null frame also clears the sample, which still held tick 7.
    EXPECT_EQ(dnet_ih_frame_to_contract(nullptr, &s), 0);
    EXPECT_EQ(s.tick | s.buttons | s.invented, 0u);
}

}  // namespace
