/*
 * Checks the conversion of a tracked pose into the game's coordinates, first as a plain transform
 * and then as a full view record. Both take a pose and an origin, express the pose relative to
 * that origin, scale it by units per metre and flip y and z. The transform places the head in the
 * world, while the view is the inverse, so its translation has the opposite sign. Invalid input
 * returns 0 and leaves the output as it was.
 */
#include "runtime/frame/vr_pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Quaternions are stored x, y, z, w, so identity has its 1 last.
const double kIdentity[4] = {0, 0, 0, 1};
const double kZero[3] = {0, 0, 0};
// A quaternion holds half the angle: sin 45 = cos 45 = sqrt(0.5).
const double kYaw90[4] = {0, std::sqrt(0.5), 0, std::sqrt(0.5)};  // +90 degrees about y (up)

TEST(VrPoseTest, TransformFlipsIntoTheCoprocessorAxes) {
    double rot[9], t[3];
    const double head[3] = {1, 2, 3};
    ASSERT_EQ(vr_pose_to_transform(kYaw90, head, kIdentity, kZero, 100.0, rot, t), 1);
    // S Rh S with Rh = [[0,0,1],[0,1,0],[-1,0,0]] and S = diag(1,-1,-1).
    const double want[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(rot[i], want[i], 1e-12) << i;
    EXPECT_NEAR(t[0], 100, 1e-9);
    EXPECT_NEAR(t[1], -200, 1e-9);
    EXPECT_NEAR(t[2], -300, 1e-9);
    // An origin turned by 90 degrees: (1,0,0) in the room is (0,0,1) in its
    // frame, z flipped.
    const double one_x[3] = {1, 0, 0};
    ASSERT_EQ(vr_pose_to_transform(kYaw90, one_x, kYaw90, kZero, 100.0, rot, t), 1);
    EXPECT_NEAR(t[0], 0, 1e-9);
    EXPECT_NEAR(t[1], 0, 1e-9);
    EXPECT_NEAR(t[2], -100, 1e-9);
    // Head and origin share the same turn, so the relative rotation is identity.
    EXPECT_NEAR(rot[0], 1, 1e-12);
    EXPECT_NEAR(rot[4], 1, 1e-12);
}

TEST(VrPoseTest, ViewOfASymmetricEye) {
    // Left, right, up, down in radians. 0.785398 is 45 degrees, whose tangent is 1.
    const double fov[4] = {-0.785398, 0.785398, 0.785398, -0.785398};
    const double eye[3] = {0.032, 0, 0};
    VrViewRecord v;
    ASSERT_EQ(vr_pose_to_view(kIdentity, eye, kIdentity, kZero, fov, 100.0, 640, 480, &v), 1);
    EXPECT_EQ(v.size, 176u);
    // Rotation entries are fixed point with 4096 as 1.0.
    const int32_t diag[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(v.rotation[i], diag[i]) << i;
    EXPECT_EQ(v.translation[0], -3);  // 100 x -0.032, rounded
    // The float copy keeps the fraction that the integer translation loses.
    EXPECT_NEAR(v.translation_f[0], -3.2, 1e-12);
    EXPECT_EQ(v.translation[1], 0);
    EXPECT_EQ(v.transform_valid, 1u);
    EXPECT_EQ(v.projection_valid, 1u);
    // 16.16 fixed point: 640 pixels over a tangent span of 1 - (-1) = 2 gives 320, and 480 / 2
    // gives 240. Equal angles on both sides leave the offsets at 0.
    EXPECT_NEAR(v.sx / 65536.0, 320.0, 0.001);
    EXPECT_NEAR(v.sy / 65536.0, 240.0, 0.001);
    EXPECT_NEAR(v.ox / 65536.0, 0.0, 0.001);
    EXPECT_NEAR(v.oy / 65536.0, 0.0, 0.001);
    ASSERT_EQ(vr_pose_to_view(kIdentity, kZero, kIdentity, kZero, fov, 1.0, 640, 480, &v), 1);
    for (int32_t t : v.translation) EXPECT_EQ(t, 0);
}

TEST(VrPoseTest, RefusalsWriteNothing) {
    const double bad_quat[4] = {0, 0, 0, std::sqrt(0.4)};
    const struct {
        const char* what;
        const double* q;
        double fov[4];
        double units;
        int32_t w, h;
    } cases[] = {
        {"norm 0.4", bad_quat, {-0.5, 0.5, 0.5, -0.5}, 100, 640, 480},
        {"narrow", kIdentity, {-0.02, 0.02, 0.5, -0.5}, 100, 640, 480},
        {"angle 1.56", kIdentity, {-1.56, 0.5, 0.5, -0.5}, 100, 640, 480},
        {"units", kIdentity, {-0.5, 0.5, 0.5, -0.5}, 0.5, 640, 480},
        {"height", kIdentity, {-0.5, 0.5, 0.5, -0.5}, 100, 640, 513},
    };
    for (const auto& c : cases) {
        VrViewRecord v;
        // Any write to the record would break this pattern, which the size check below looks for.
        std::memset(&v, 0x11, sizeof(v));
        EXPECT_EQ(vr_pose_to_view(c.q, kZero, kIdentity, kZero, c.fov, c.units, c.w, c.h, &v), 0) << c.what;
        EXPECT_EQ(v.size, 0x11111111u) << c.what;
    }
    // Only element 0 becomes 7 and the rest are 0, so the checks at the end look at element 0.
    double rot[9] = {7}, t[3] = {7};
    EXPECT_EQ(vr_pose_to_transform(bad_quat, kZero, kIdentity, kZero, 100.0, rot, t), 0);
    const double far[3] = {700, 0, 0};  // 70,000 units away
    EXPECT_EQ(vr_pose_to_transform(kIdentity, far, kIdentity, kZero, 100.0, rot, t), 0);
    EXPECT_EQ(rot[0], 7);
    EXPECT_EQ(t[0], 7);
}

}  // namespace
