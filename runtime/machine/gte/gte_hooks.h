// The host's additions to RTPS/RTPT: widescreen X scale, field-of-view scale
// of H, dome expansion at chosen call sites, depth statistics and a site
// probe, the stereo/VR render pose, the post-processing projection record
// (read by the present thread) and the frame-generation source table.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GteRenderPose {
    int32_t enabled;
    int32_t rotation[9];  // R11..R33, 4.12
    int32_t view[3];
    int32_t projective;
    int32_t h_divisor;
    int32_t focal_x;
    int32_t focal_y;
    int32_t offset_x;  // 16.16 screen units
    int32_t offset_y;
    int32_t double_rotation;
    double rotation_f[9];  // row-major
    double translation_f[3];
} GteRenderPose;

typedef struct GtePostfxProjection {
    uint32_t h;
    int32_t ofx;
    int32_t ofy;
} GtePostfxProjection;

typedef struct GteFgSource {
    uint32_t hash;
    uint32_t address;
    int32_t camera[3];
    int32_t h;
} GteFgSource;

void gte_set_display_aspect(int num, int den);
void gte_set_fov_scale(int num, int den);
// "fov_scale" of table "video"; 1.0 with a message for anything unusable.
double psx_projection_scale_load_config(const char* path);

int gte_ws_set_dome_expand(int on, int num, int den);
void gte_ws_configure_dome_sites(const uint32_t* sites, int n);
int gte_ws_set_suppress(int on);
void gte_ws_set_far_threshold(int value);
int gte_ws_get_far_threshold(void);
void gte_ws_get_sz_stats(int* min, int* max, int* n, int* far);
void gte_dome_probe(int on, int threshold);
int gte_dome_probe_dump(uint32_t* site, uint32_t* count, int32_t* sz, int n);

void gte_render_pose_set(const GteRenderPose* pose);
void gte_render_pose_get(GteRenderPose* pose);
void gte_render_view_set(const int32_t view[3]);
void gte_render_view_get(int32_t view[3]);

uint32_t gte_postfx_projection_enable(int on);
int gte_postfx_projection_read(GtePostfxProjection* out);

void gte_fg_source_set(int on);
int gte_fg_source_enabled(void);
int gte_fg_source_lookup(uint32_t sxy, GteFgSource out[2]);

// Diagnostics the debug service asks for; nothing is recorded here.
uint32_t gte_rtp_ring_total(void);
uint32_t gte_latch_total(void);
uint32_t gte_intpl_ring_total(void);
uint32_t gte_get_exec_count(void);
int gte_intpl_ring_dump_json(char* out, uint32_t capacity);
int gte_fstat_dump_json(char* out, uint32_t capacity);
int gte_latch_dump_json(char* out, uint32_t capacity);
int gte_rtp_ring_dump_json(char* out, uint32_t capacity);

#ifdef __cplusplus
}

namespace Quelvaron::GTE {

// H after the field-of-view ratio (H' of the projection).
uint32_t effective_h(uint32_t h);

// Camera-space step of one vertex. Adds the view offset to tr when the pose
// leaves the sums alone; otherwise replaces the three row sums and returns 1.
struct CameraStep {
    bool projective_active;  // pose projective mode and GPU projective rendering
};
CameraStep camera_step_begin();
void camera_step_translation(const CameraStep& step, int64_t tr[3]);
bool camera_step_replace(const CameraStep& step, int64_t sum[3]);

// Horizontal scale of P = IR1 * q; num/den receive the ratio applied.
int64_t scale_screen_x(int64_t p, uint16_t sz3, int64_t* num, int64_t* den);
void dome_probe_note(uint16_t sz3);

// Pose projection of step 5; false when the pose does not project.
struct PoseProjection {
    int64_t nx;
    int64_t ny;
    bool has_projection;
    float projection[4];
};
bool pose_project(const CameraStep& step, const int64_t sum[3], int32_t ir1, int32_t ir2, uint16_t sz3,
                  uint32_t h_eff, int32_t ofx, int32_t ofy, uint32_t cmd, PoseProjection* out);

void postfx_publish(uint32_t h, int32_t ofx, int32_t ofy);
void fgsrc_note(uint32_t sxy, uint32_t guest_address, const int16_t v[3], const int32_t camera[3],
                uint32_t h_eff);
// The frame-generation table and ring exist.
bool fgsrc_active();

// Every setting back to its start value, tables freed (tests only).
void hooks_test_reset();

}  // namespace Quelvaron::GTE
#endif
