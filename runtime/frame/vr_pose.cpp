// Pose math for the VR bridge.
#include "runtime/frame/vr_pose.h"

#include <cmath>
#include <cstring>

namespace {

using Mat = double[9];

// Normalises q before building the row-major matrix, so an input that has drifted from unit length
// still gives a pure rotation: (0, 0, 0, 1.1) has n2 = 1.21 and n = 1.1, and yields the identity.
// out stays untouched on failure.
bool quat_matrix(const double q[4], Mat out) {
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(q[i])) return false;
    const double n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (!(n2 >= 0.5 && n2 <= 1.5)) return false;
    const double n = std::sqrt(n2);
    const double x = q[0] / n, y = q[1] / n, z = q[2] / n, w = q[3] / n;
    out[0] = 1 - 2 * (y * y + z * z);
    out[1] = 2 * (x * y - z * w);
    out[2] = 2 * (x * z + y * w);
    out[3] = 2 * (x * y + z * w);
    out[4] = 1 - 2 * (x * x + z * z);
    out[5] = 2 * (y * z - x * w);
    out[6] = 2 * (x * z - y * w);
    out[7] = 2 * (y * z + x * w);
    out[8] = 1 - 2 * (x * x + y * y);
    return true;
}

bool finite3(const double v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Callers pass this before scaling by u. The lower bound also rules out zero and negative scales.
bool units_ok(double u) {
    return std::isfinite(u) && u >= 1.0 && u <= 65536.0;
}

// out = a^T * b
void mul_transposed(const Mat a, const Mat b, Mat out) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r * 3 + c] = a[r] * b[c] + a[3 + r] * b[3 + c] + a[6 + r] * b[6 + c];
}

// S m S with S = diag(1, -1, -1): the sign of element (r, c) flips when
// exactly one of r and c is 1 or 2.
void flip_axes(const Mat m, Mat out) {
    // S is its own inverse, so S m S expresses the same rotation in the flipped axes. S is itself
    // a half turn about x, so the result stays a proper rotation.
    static constexpr double kS[3] = {1, -1, -1};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r * 3 + c] = kS[r] * m[r * 3 + c] * kS[c];
}

// units x S x m^T x d, each component within 65536.
bool flipped_translation(const Mat m, const double d[3], double units, double out[3]) {
    static constexpr double kS[3] = {1, -1, -1};
    double t[3];
    for (int r = 0; r < 3; ++r) {
        t[r] = units * kS[r] * (m[r] * d[0] + m[3 + r] * d[1] + m[6 + r] * d[2]);
        // The negated comparison also rejects NaN, which would pass a plain "greater than" test.
        if (!(std::fabs(t[r]) <= 65536.0)) return false;
    }
    std::memcpy(out, t, sizeof(t));
    return true;
}

// Halves round away from zero. The caller must keep v inside the int32_t range, since the cast
// does not saturate.
int32_t round_i32(double v) {
    return static_cast<int32_t>(std::round(v));
}

}  // namespace

extern "C" {

int32_t vr_pose_to_transform(const double head_orientation[4], const double head_position[3],
                             const double origin_orientation[4], const double origin_position[3],
                             double units_per_meter, double rotation_out[9], double translation_out[3]) {
    Mat rh, ro, rel, rot;
    if (!head_orientation || !head_position || !origin_orientation || !origin_position || !rotation_out ||
        !translation_out)
        return 0;
    if (!quat_matrix(head_orientation, rh) || !quat_matrix(origin_orientation, ro)) return 0;
    if (!finite3(head_position) || !finite3(origin_position) || !units_ok(units_per_meter)) return 0;
    const double d[3] = {head_position[0] - origin_position[0], head_position[1] - origin_position[1],
                         head_position[2] - origin_position[2]};
    double t[3];
    if (!flipped_translation(ro, d, units_per_meter, t)) return 0;
    // The inverse of a rotation is its transpose, so this takes head axes to origin axes. The view
    // function below uses the opposite direction, origin to eye, and therefore also subtracts its
    // positions the other way round.
    mul_transposed(ro, rh, rel);
    flip_axes(rel, rot);
    std::memcpy(rotation_out, rot, sizeof(rot));
    std::memcpy(translation_out, t, sizeof(t));
    return 1;
}

int32_t vr_pose_to_view(const double eye_orientation[4], const double eye_position[3],
                        const double origin_orientation[4], const double origin_position[3], const double fov[4],
                        double units_per_meter, int32_t width, int32_t height, VrViewRecord* out) {
    Mat re, ro, rel, rot;
    if (!eye_orientation || !eye_position || !origin_orientation || !origin_position || !fov || !out) return 0;
    if (!quat_matrix(eye_orientation, re) || !quat_matrix(origin_orientation, ro)) return 0;
    if (!finite3(eye_position) || !finite3(origin_position) || !units_ok(units_per_meter)) return 0;
    // The size limits also keep the fixed-point scales in range: 1024 / 0.05 = 20480, and 20480 x
    // 65536 still fits in int32_t.
    if (width < 1 || width > 1024 || height < 1 || height > 512) return 0;
    // 1.56 lies just below a quarter turn, so the tangents stay finite.
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(fov[i]) || !(std::fabs(fov[i]) < 1.56)) return 0;
    const double tl = std::tan(fov[0]), tr = std::tan(fov[1]), tu = std::tan(fov[2]), td = std::tan(fov[3]);
    // Besides very narrow views, this rejects swapped left and right or up and down angles.
    if (!(tr - tl > 0.05) || !(tu - td > 0.05)) return 0;
    const double d[3] = {origin_position[0] - eye_position[0], origin_position[1] - eye_position[1],
                         origin_position[2] - eye_position[2]};
    double t[3];
    if (!flipped_translation(re, d, units_per_meter, t)) return 0;
    // Pixels per unit of tangent. With tangents -1.5 and 0.5 and a width of 320, sx = 160 and ox =
    // 240 - 160 = 80; a symmetric view gives ox = 0.
    const double sx = width / (tr - tl), sy = height / (tu - td);
    const double ox = -tl * sx - width / 2.0, oy = tu * sy - height / 2.0;
    if (!(std::fabs(ox) <= 32767.0) || !(std::fabs(oy) <= 32767.0)) return 0;
    mul_transposed(re, ro, rel);
    flip_axes(rel, rot);
    // Filled locally and copied out at the end; the initialiser also zeroes the reserved field.
    VrViewRecord v{};
    v.size = sizeof(VrViewRecord);
    for (int i = 0; i < 9; ++i) {
        v.rotation_f[i] = rot[i];
        v.rotation[i] = round_i32(rot[i] * 4096.0);
    }
    for (int i = 0; i < 3; ++i) {
        v.translation_f[i] = t[i];
        v.translation[i] = round_i32(t[i]);
    }
    v.transform_valid = 1;
    v.sx = round_i32(sx * 65536.0);
    v.sy = round_i32(sy * 65536.0);
    v.ox = round_i32(ox * 65536.0);
    v.oy = round_i32(oy * 65536.0);
    v.projection_valid = 1;
    *out = v;
    return 1;
}

}  // extern "C"
