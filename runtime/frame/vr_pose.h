// Pose math: an OpenXR head or eye pose (metres, orientation quaternion,
// field of view) as the geometry coprocessor's fixed-point rotation,
// translation and projection. The VR space (y up, z backward) is flipped
// into the coprocessor's (y down, z forward).
#pragma once

#include <stdint.h>

// The view of one eye as the coprocessor takes it (176 bytes).
struct VrViewRecord {
    uint32_t size;             // 176
    int32_t rotation[9];       // row-major, x 4096
    int32_t translation[3];
    uint32_t transform_valid;  // 1
    uint32_t reserved;
    int32_t sx, sy, ox, oy;    // 16.16
    uint32_t projection_valid; // 1
    double rotation_f[9];
    double translation_f[3];
};
static_assert(sizeof(VrViewRecord) == 176, "a VR view record is 176 bytes");

extern "C" {

// Quaternions are (x, y, z, w); their squared norm must lie in 0.5..1.5.
// units_per_meter 1..65536. Nothing is written on failure (0).
int32_t vr_pose_to_transform(const double head_orientation[4], const double head_position[3],
                             const double origin_orientation[4], const double origin_position[3],
                             double units_per_meter, double rotation_out[9], double translation_out[3]);
// fov: left, right, up, down angles in radians; width 1..1024, height 1..512.
int32_t vr_pose_to_view(const double eye_orientation[4], const double eye_position[3],
                        const double origin_orientation[4], const double origin_position[3], const double fov[4],
                        double units_per_meter, int32_t width, int32_t height, VrViewRecord* out);

}  // extern "C"
