/*
 * Tests how object transforms in guest memory are captured in successive frames, paired, and
 * blended back into that memory. The guest accessors defined here work on a small shared array
 * that the fixture clears. A test stores a state, begins a frame and tracks the object, does the
 * same for a later frame, then calls prepare to pair the captures before it applies or reads a
 * blend. The matrix blend and the identity hash are tested directly, without a set.
 */
#include "runtime/frame/motion_set.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <array>

#include "runtime/frame/frame_neighbours.h"

namespace {

std::array<uint8_t, 4096> g_mem;

}  // namespace

// Guest memory as mod code sees it: a 4 KiB window.
extern "C" uint16_t psx_mod_read_half(uint32_t a) {
    // Little endian. Each byte address is masked on its own, so a half at 0xFFF takes its high
    // byte from offset 0 and never reads past the array.
    return (uint16_t)(g_mem[a & 0xFFF] | g_mem[(a + 1) & 0xFFF] << 8);
}
extern "C" uint32_t psx_mod_read_word(uint32_t a) {
    return psx_mod_read_half(a) | (uint32_t)psx_mod_read_half(a + 2) << 16;
}
extern "C" void psx_mod_write_half(uint32_t a, uint16_t v) {
    g_mem[a & 0xFFF] = (uint8_t)v;
    g_mem[(a + 1) & 0xFFF] = (uint8_t)(v >> 8);
}
extern "C" void psx_mod_write_word(uint32_t a, uint32_t v) {
    psx_mod_write_half(a, (uint16_t)v);
    psx_mod_write_half(a + 2, (uint16_t)(v >> 16));
}

namespace {

// Rotation about Z in row order with 4096 as 1.0, and an optional X translation. One radian gives
// 2213 for the cosine and 3447 for the sine.
MotionMatrix rot_z(double angle, int32_t tx = 0) {
    MotionMatrix m{};
    double c = cos(angle) * 4096.0, s = sin(angle) * 4096.0;
    int16_t r[9] = {(int16_t)lround(c), (int16_t)lround(-s), 0, (int16_t)lround(s), (int16_t)lround(c), 0, 0, 0, 4096};
    memcpy(m.r, r, sizeof r);
    m.t[0] = tx;
    return m;
}

// Holds one motion set per test. The helpers use a single object, identity 7 at address 0x100, so
// consecutive frames refer to the same thing.
class MotionSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_mem.fill(0);
        set = psx_motion_set_create(8);
        ASSERT_NE(set, nullptr);
    }
    void TearDown() override { psx_motion_set_destroy(set); }

    // Frame `frame` tracks `kind` at 0x100 after `write` stored its state.
    template <class Write>
    void frame(uint32_t number, uint8_t kind, Write write) {
        // Tracking captures the values found in memory at that moment, so the state has to be
        // stored first.
        write();
        psx_motion_begin(set, number);
        ASSERT_EQ(psx_motion_track(set, kind, 0x100, 7), 1);
    }
    // A limit of 0 selects the default. Prepare can be repeated on the same captures with other
    // limits, which several tests rely on.
    MotionPrepareStats prepare(MotionLimits limits = {0, 0}) {
        MotionPrepareStats s{};
        psx_motion_prepare(set, &limits, &s);
        return s;
    }
    static void put_angles(uint16_t a, uint16_t b, uint16_t c) {
        psx_mod_write_half(0x100, a);
        psx_mod_write_half(0x102, b);
        psx_mod_write_half(0x104, c);
    }
    MotionSet* set = nullptr;
};

// Gaps of 1 and 8 pair up; 9 is too far, and a repeated or earlier frame number does not pair
// either. An unpaired entry counts as unmatched, not as rejected, which is kept for pairs that
// exceed a limit.
TEST_F(MotionSetTest, OnlyAGapOfOneToEightFramesPairsCaptures) {
    struct Case {
        uint32_t first, second;
        uint32_t matched;
    } cases[] = {{10, 11, 1}, {10, 18, 1}, {10, 19, 0}, {10, 10, 0}, {10, 9, 0}};
    for (const Case& c : cases) {
        // Without this, a capture from the case before could pair with this case's first frame.
        psx_motion_invalidate(set);
        frame(c.first, kMotionScalar, [] { psx_mod_write_word(0x100, 5); });
        frame(c.second, kMotionScalar, [] { psx_mod_write_word(0x100, 6); });
        MotionPrepareStats s = prepare();
        EXPECT_EQ(s.matched, c.matched) << c.second;
        if (!c.matched) {
            EXPECT_EQ(s.entries, 1u);
            EXPECT_EQ(s.rejected, 0u);
            EXPECT_EQ(s.unmatched, 1u);
            EXPECT_EQ(s.gap, 0u);
        }
    }
    psx_motion_invalidate(set);
    frame(1, kMotionScalar, [] {});
    // Kinds 0 and 8 are outside the accepted range and are refused.
    EXPECT_EQ(psx_motion_track(set, 0, 0x100, 7), 0);
    EXPECT_EQ(psx_motion_track(set, 8, 0x100, 7), 0);
    psx_motion_begin(set, 2);
    psx_mod_write_word(0x100, 0);
    psx_motion_track(set, kMotionScalar, 0x100, 99);  // another object at the same address
    EXPECT_EQ(prepare().unmatched, 1u);
}

// The object is tracked twice in frame 2, first as 999 and then as 200. Only the second record is
// kept, so the midpoint with 100 is 150 and there is one entry.
TEST_F(MotionSetTest, TheLaterRecordOfAnObjectWinsAndBlendsApply) {
    frame(1, kMotionVector32, [] { psx_mod_write_word(0x100, 100); });
    frame(2, kMotionVector32, [] { psx_mod_write_word(0x100, 999); });
    psx_mod_write_word(0x100, 200);
    psx_mod_write_word(0x108, (uint32_t)-7);
    ASSERT_EQ(psx_motion_track(set, kMotionVector32, 0x100, 7), 1);
    int32_t out[3] = {};
    EXPECT_EQ(psx_motion_blend_at(set, kMotionVector32, 0x100, 0.5, out), 0) << "unsorted: own values";
    EXPECT_EQ(out[0], 200);
    MotionPrepareStats s = prepare();
    EXPECT_EQ(s.entries, 1u);
    EXPECT_EQ(s.matched, 1u);
    ASSERT_EQ(psx_motion_blend_at(set, kMotionVector32, 0x100, 0.5, out), 1);
    EXPECT_EQ(out[0], 150);
    EXPECT_EQ(out[2], -4) << "-3.5 rounds away from zero";
    // The address is tracked, but as a vector; asking for another kind finds nothing and returns
    // -1.
    EXPECT_EQ(psx_motion_blend_at(set, kMotionScalar, 0x100, 0.5, out), -1);
    for (double t : {0.0, 1.0}) {
        // Blends come from the captured values, not from memory. The pass at 0.0 overwrites the
        // address with 100, and the pass at 1.0 still restores 200.
        psx_motion_apply(set, t);
        EXPECT_EQ((int32_t)psx_mod_read_word(0x100), t == 0.0 ? 100 : 200);
        EXPECT_EQ((int32_t)psx_mod_read_word(0x108), t == 0.0 ? 0 : -7);
    }

    MotionLimits tight{40.0, 0};
    EXPECT_EQ(prepare(tight).rejected, 1u) << "moved 100 with 40 allowed per frame";
}

// A full turn is 4096 units. From 4090 to 10 the short way is 16 units forward, so half way is
// 4098, stored as 2, and a quarter of the way is 4094. The plain average of 2050 would point the
// opposite way.
TEST_F(MotionSetTest, AnglesBlendTheShortWayAndAreWrittenAsTwelveBits) {
    frame(1, kMotionAngles, [] { put_angles(4090, 100, 2000); });
    frame(2, kMotionAngles, [] { put_angles(10, 50, 2100); });
    ASSERT_EQ(prepare().matched, 1u);
    psx_motion_apply(set, 0.5);
    EXPECT_EQ(psx_mod_read_half(0x100), 2) << "4090 + 16 / 2 wraps past 0";
    EXPECT_EQ(psx_mod_read_half(0x102), 75);
    EXPECT_EQ(psx_mod_read_half(0x104), 2050);
    psx_motion_apply(set, 0.25);
    EXPECT_EQ(psx_mod_read_half(0x100), 4094);
    // 0.05 rad is about 32.6 units: a 100-unit turn is rejected.
    EXPECT_EQ(prepare({0, 0.05}).rejected, 1u);
}

TEST_F(MotionSetTest, RotationsAreRejectedBeyondTheAngleLimitOnly) {
    // The matrix is captured by value because the writer runs later, inside frame, when the
    // temporary passed in may be gone.
    auto with = [](MotionMatrix m) { return [m] { psx_motion_write_matrix(0x100, &m, 1); }; };
    frame(1, kMotionMatrix, with(rot_z(0.0)));
    frame(2, kMotionMatrix, with(rot_z(0.6, 40)));
    // The turn is 0.6 rad, so only the limit decides: 0.5 rejects the pair and 0.7 accepts it.
    EXPECT_EQ(prepare({0, 0.5}).rejected, 1u);
    EXPECT_EQ(prepare({0, 0.7}).matched, 1u);
    frame(3, kMotionMatrix, with(rot_z(3.1)));
    EXPECT_EQ(prepare().matched, 1u) << "the default limit takes every proper rotation";

    frame(4, kMotionRotation, with(rot_z(0.0)));
    frame(5, kMotionRotation, with(rot_z(1.0)));
    ASSERT_EQ(prepare().matched, 1u);
    for (double t : {0.0, 1.0}) {
        psx_motion_apply(set, t);
        // The endpoints must reproduce the captured rotations. One unit of tolerance allows for
        // rounding to fixed point.
        MotionMatrix got{}, want = rot_z(t);
        psx_motion_read_matrix(0x100, &got);
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(got.r[i], want.r[i], 1) << t << " element " << i;
    }
}

TEST(MotionBlendMatrixTest, NearOppositeQuaternionsBlendTheShortWay) {
    // +179 and -179 degrees about Z: the short way passes 180, not 0.
    const double deg = M_PI / 180.0;
    // The two are 2 degrees apart through 180, so the midpoint has a cosine of -1, or -4096.
    // Translation blends on its own, from 0 to 100, giving 50.
    MotionMatrix a = rot_z(179 * deg, 0), b = rot_z(-179 * deg, 100), out{};
    ASSERT_EQ(psx_motion_blend_matrix(&a, &b, 0.5, 0, &out), 1);
    EXPECT_NEAR(out.r[0], -4096, 2);
    EXPECT_NEAR(out.r[1], 0, 2);
    EXPECT_NEAR(out.r[8], 4096, 2);
    EXPECT_EQ(out.t[0], 50);

    // When a blend is refused the output still receives the second matrix whole, translation
    // included, so it holds a usable pose.
    MotionMatrix far = rot_z(90 * deg, 100);
    EXPECT_EQ(psx_motion_blend_matrix(&a, &far, 0.5, 1.2, &out), 0) << "89 degrees apart is over 1.2 rad doubled";
    EXPECT_EQ(memcmp(out.r, far.r, sizeof out.r), 0);
    EXPECT_EQ(out.t[0], 100);

    MotionMatrix skew = rot_z(0), skew2 = rot_z(0);
    skew.r[0] = 1000;  // not orthonormal: element-wise within 4096 blends linearly
    skew2.r[0] = 3000;
    ASSERT_EQ(psx_motion_blend_matrix(&skew, &skew2, 0.5, 0, &out), 1);
    EXPECT_EQ(out.r[0], 2000);
    // Now the element differs by 5000, more than 4096, so the linear fallback refuses it. The pair
    // before differed by 2000 and gave the midpoint 2000.
    skew2.r[0] = -4000;
    EXPECT_EQ(psx_motion_blend_matrix(&skew, &skew2, 0.5, 0, &out), 0);
}

TEST(MotionIdentityTest, HashesTwelveLittleEndianBytes) {
    // FNV-1a 32 of 12 zero bytes, worked out by hand from the offset basis and prime.
    uint32_t h = 2166136261u;
    // FNV-1a XORs in a byte and then multiplies. XOR with zero changes nothing, so 12 zero bytes
    // leave 12 multiplications, with unsigned wraparound.
    for (int i = 0; i < 12; ++i) h *= 16777619u;
    EXPECT_EQ(psx_motion_identity(0, 0, 0), h);
    EXPECT_NE(psx_motion_identity(1, 0, 0), psx_motion_identity(0, 1, 0));
    EXPECT_EQ(psx_motion_set_create(0), nullptr);
}

}  // namespace
