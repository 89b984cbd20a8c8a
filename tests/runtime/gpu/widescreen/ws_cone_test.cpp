/*
 * Checks the view cone that keeps objects a game would cull at the sides of a 4:3 picture when the
 * picture is wider. A result of 1 means culled and 0 kept, and the cone can only turn a 1 into a
 * 0. The fixture registers one compare instruction as a cull site, with a camera direction in
 * guest memory, and most tests then move an object sideways at depth 1000. Visibility remembered
 * per object and a queue count in guest memory also affect the verdict, so the order of calls
 * within a test matters. The last test covers the related widening of view angles.
 */
#include <gtest/gtest.h>

#include "host/config_layer/config_neighbours.h"
#include "runtime/gpu/widescreen/ws_sites_support.h"

namespace {

// Camera looking along +z: forward (0, 4096, 0) in X, Z, Y order at 0x2000.
// At depth 1000 a cosine of 900/1024 gives a half width of about 542.7; a
// margin of 53 widens it horizontally to about 722.5, 73 to about 790.3.
class WsConeTest : public WsSitesTest {
  protected:
    static constexpr uint32_t kSite = 0x80014000u;
    static constexpr uint32_t kSlt = 0x0085102Au;
    static constexpr uint32_t kObject = 0x3000u;
    static constexpr uint32_t kQueueCount = 0x2100u;

    void SetUp() override {
        WsSitesTest::SetUp();
        guest_write_word(0x2000, 0x10000000u);  // x 0, z 4096
        guest_write_word(0x2004, 0);            // y 0
        squeeze_16_9();
    }

    // Registers the site with the registers that hold the object (4), x (8), z (9) and y (10).
    // Queue 0 takes type 1 objects and holds 10 with 2 in reserve, so the cone may add objects
    // only while its count is below 8.
    static void configure(uint8_t queue_guard, uint32_t hysteresis) {
        const uint32_t pcs[] = {kSite}, words[] = {kSlt};
        const int32_t cos[] = {900}, obj[] = {4}, xr[] = {8}, zr[] = {9}, yr[] = {10};
        const uint8_t guard[] = {queue_guard};
        PsxWsAspectConeSettings s{};
        s.forward_addr = 0x2000;
        s.forward_offsets[0] = 0;
        s.forward_offsets[1] = 2;
        s.forward_offsets[2] = 4;
        s.object_type_offset = 0x10;
        s.hysteresis_pixels = hysteresis;
        s.queue_reserve = 2;
        s.queue_count_addrs[0] = kQueueCount;
        s.queue_capacities[0] = 10;
        s.queue_type_masks[0] = 1u << 1;
        gpu_ws_set_aspect_cone(pcs, words, cos, obj, xr, zr, yr, guard, 1, &s);
    }

    // Depth 1000 and y 0 are fixed, so x alone decides against the half widths given above the
    // class.
    static int32_t decide(int32_t fallback, uint32_t object, int32_t x) {
        return psx_ws_aspect_cone_result(kSite, fallback, object, x, 1000, 0);
    }
};

}  // namespace

// The bound at depth 1000 is about 542.7, so 500 passes and 600 fails on either axis. Margin 53
// scales only the horizontal bound, by 213 / 160 to about 722.5, which lets 600 in sideways but
// not vertically. Thresholds are in 1024ths: 1 and 1023 are accepted, 0 is not.
TEST(WsConeGeometry, ContainsTable) {
    struct Row {
        int32_t x, z, y, fx, fz, fy, cosine, margin, in;
    } rows[] = {
        {0, 1000, 0, 0, 4096, 0, 1, 0, 1},       // straight ahead at any threshold
        {0, 1000, 0, 0, 4096, 0, 1023, 0, 1},    //
        {500, 1000, 0, 0, 4096, 0, 900, 0, 1},   // margin 0: the same bound on both axes
        {0, 1000, 500, 0, 4096, 0, 900, 0, 1},   //
        {600, 1000, 0, 0, 4096, 0, 900, 0, 0},   //
        {0, 1000, 600, 0, 4096, 0, 900, 0, 0},   //
        {600, 1000, 0, 0, 4096, 0, 900, 53, 1},  // widened horizontally only
        {0, 1000, 600, 0, 4096, 0, 900, 53, 0},  //
        {0, 1000, 0, 0, 0, 4096, 900, 53, 0},    // forward straight up: L < 1
        {0, -1000, 0, 0, 4096, 0, 900, 53, 0},   // behind the camera
        {0, 1000, 0, 0, 4096, 0, 0, 53, 0},      // threshold out of range
        {0, 1000, 0, 0, 4096, 0, 900, -1, 0},    // negative margin
    };
    for (const Row& r : rows)
        EXPECT_EQ(psx_ws_aspect_cone_contains(r.x, r.z, r.y, r.fx, r.fz, r.fy, r.cosine, r.margin), r.in)
            << r.x << "," << r.z << "," << r.y << " cos " << r.cosine << " m " << r.margin;
}

TEST_F(WsConeTest, ConeKeepsWidenedObjectsAndTheInterpreterReachesIt) {
    configure(0, 0);
    // Each check uses its own object address, so visibility remembered for one cannot affect the
    // next.
    EXPECT_EQ(decide(1, 0x3100, 0), 0);
    EXPECT_EQ(decide(1, 0x3104, 600), 0) << "inside the widened cone";
    EXPECT_EQ(decide(1, 0x3108, 800), 1);
    EXPECT_EQ(decide(0, 0x310C, 5000), 0) << "the game kept it";

    // The interpreter's route takes its inputs from the configured registers; y in register 10
    // stays 0. The output starts at 9, so the 0 must have been written by the call.
    CPUState cpu{};
    cpu.gpr[4] = 0x3110;
    cpu.gpr[8] = 600;
    cpu.gpr[9] = 1000;
    uint32_t out = 9;
    EXPECT_TRUE(psx_ws_aspect_cone_site(&cpu, kSite, kSlt, 1, &out));
    EXPECT_EQ(out, 0u);
    // The instruction word must match as well as the address, so other code loaded at the same
    // place is left alone.
    EXPECT_FALSE(psx_ws_aspect_cone_site(&cpu, kSite, kSlt + 1, 1, &out));

    uint32_t debug[17] = {};
    ASSERT_TRUE(gpu_ws_get_aspect_cone_site_debug(kSite, debug));
    EXPECT_EQ(debug[0], 0x00014000u | 0x80000000u);
    // Four direct decisions and one through the interpreter; the mismatched word is not counted.
    EXPECT_EQ(debug[1], 5u) << "calls (low word)";

    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(decide(1, 0x3104, 600), 1) << "4:3: the game's result";
}

// Hysteresis 20 raises the margin to 73 for an object already seen, and so the bound to about
// 790.3. At 760 the answer therefore depends on history: kept after 600, culled for a new object,
// and culled again once 800 has ended the visibility.
TEST_F(WsConeTest, VisibleObjectDriftingOutStaysWithinHysteresis) {
    configure(0, 20);
    EXPECT_EQ(decide(1, kObject, 600), 0);
    EXPECT_EQ(decide(1, kObject, 760), 0) << "outside 722, inside 790";
    EXPECT_EQ(decide(1, 0x3200, 760), 1) << "never visible";
    EXPECT_EQ(decide(1, kObject, 800), 1) << "past the hysteresis";
    EXPECT_EQ(decide(1, kObject, 760), 1) << "no longer visible";
}

TEST_F(WsConeTest, FullQueueRejectsGuardBandObjectsOnly) {
    gpu_ws_set_cull_guard_pixels(20);  // M 73; inner cone at 53
    configure(1, 0);
    guest_write_word(kObject + 0x10, 1);  // type 1 goes to queue 0
    guest_write_word(kQueueCount, 8);     // capacity 10 - reserve 2
    // 750 lies between the inner bound of 722.5 and the outer one of 790.3, so the object is kept
    // only if its queue has room; 8 used of 10 - 2 does not.
    EXPECT_EQ(decide(1, kObject, 750), 1) << "guard band, queue full";
    EXPECT_EQ(decide(1, kObject, 600), 0) << "inner cone needs no queue room";
    EXPECT_EQ(decide(0, kObject, 750), 0) << "the game's keep is never refused";
    guest_write_word(kQueueCount, 7);
    EXPECT_EQ(decide(1, kObject, 750), 0);
    // Address 0 gives no type to look up a queue with, so the guard band refuses it even though
    // queue 0 has room.
    EXPECT_EQ(decide(1, 0, 750), 1) << "no object";

    WsConeCounters c{};
    gpu_ws_cone_counters(&c);
    // The full queue and the missing object; neither the inner-cone keep nor the game's own keep
    // adds to the count.
    EXPECT_EQ(c.queue_reject, 2u);
    EXPECT_EQ(c.queue_highwater[0], 8u);
}

TEST_F(WsConeTest, AngleWidening) {
    // 4096 units make a full turn, so 512 is 45 degrees. The tangent is scaled, not the angle:
    // atan(1 x 213 / 160) is about 53.1 degrees, or 604.
    EXPECT_EQ(psx_ws_widen_angle_q12(512, 53), 604);
    // The result stops at 1023, just below the quarter turn where the tangent has no value.
    EXPECT_EQ(psx_ws_widen_angle_q12(2000, 53), 1023);
    EXPECT_EQ(psx_ws_widen_angle_q12(512, 0), 512);
    EXPECT_EQ(psx_ws_widen_angle_q12(0, 53), 0);

    const uint32_t pcs[] = {0x80015000u}, words[] = {0x24040200u};  // addiu $4, $zero, 512
    gpu_ws_set_angle_sites(pcs, words, 1);
    uint32_t out = 0;
    EXPECT_TRUE(psx_ws_angle_site(0x00015000u, 0x24040200u, &out));
    EXPECT_EQ(out, 604u);
    EXPECT_FALSE(psx_ws_angle_site(0x00015000u, 0x24040201u, &out));
    EXPECT_EQ(psx_ws_angle_widen(512), 604);
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(psx_ws_angle_widen(512), 512);

    WsConeCounters c{};
    gpu_ws_cone_counters(&c);
    // One call through the site and two through psx_ws_angle_widen, the last at 4:3; the wrong
    // word and the plain psx_ws_widen_angle_q12 calls are not counted.
    EXPECT_EQ(c.angle_calls, 3u);
    EXPECT_EQ(c.angle_identity_43, 1u);
    EXPECT_EQ(c.angle_max_widened, 604u);
}
