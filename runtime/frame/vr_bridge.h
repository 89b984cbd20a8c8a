// The VR bridge: the one place that would talk to an OpenXR runtime. This
// build has none behind it: enabling reports the stage "not_compiled", no
// session runs and every frame operation reports nothing to do, while the
// status, input, hand and surface records keep their checks. Used from the
// main and the render thread without locks; the status record's words are
// atomics, so readers on other threads (readiness receipt, debug server)
// see whole values.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/frame/vr_pose.h"

struct PsxOpenxrInput {
    uint32_t size;  // 96
    uint32_t focused;
    uint32_t active[2];
    uint32_t synthetic;
    float stick[2][2];
    uint32_t reserved;
    uint64_t sequence;
    float trigger[2];
    float squeeze[2];
    uint32_t trigger_active[2];
    uint32_t squeeze_active[2];
    uint32_t buttons[2];
    uint32_t buttons_active[2];
};

struct PsxOpenxrHandPose {
    uint32_t active, flags;
    float position[3];
    float orientation[4];
};

struct PsxOpenxrHands {
    uint32_t size;  // 240
    uint32_t focused, synthetic, origin_valid;
    uint64_t sequence;
    uint64_t predicted_time;
    uint32_t age_ms;  // 0xFFFFFFFF: no sample
    uint32_t reserved;
    double origin_position[3];
    double origin_orientation[4];
    PsxOpenxrHandPose poses[4];
};

// A flat picture placed in the VR scene by a mod.
struct PsxOpenxrSurface {
    uint32_t size;  // 64
    uint32_t index; // 0 or 1
    uint32_t width, height;  // 1..1024
    uint32_t flag;           // bit 0: face the viewer
    float position[3];       // metres
    float orientation[4];    // x, y, z, w
    float scale_x, scale_y;  // metres, 0.001..2
    const uint8_t* pixels;   // width x height RGBA
};

// The bridge's status record (copied whole by psx_openxr_stats).
struct PsxOpenxrStats {
    uint32_t compiled, enabled, initialized, running, state, tracking, frame_open;
    int32_t result, last_failure_result;
    const char* last_failure;
    uint32_t view_flags;
    const char* stage;
    uint64_t waits, submitted, empty, failures, predicted_time, session_generation, submitted_session_generation;
    float ipd_m, origin_up_dot;
    uint32_t origin_inversion_streak, origin_ambiguous;
    double units_per_meter;
    uint64_t gl_version, min_gl_version, max_gl_version;
    int64_t swapchain_format;
    const char* runtime;
    // Views: per eye the pose (position x, y, z, orientation x, y, z, w),
    // the field of view (left, right, up, down) and the derived view; the
    // submitted pair's identity and predicted times.
    float eye_pose[2][7];
    float eye_fov[2][4];
    VrViewRecord views[2];
    uint64_t submitted_pair_serial, submitted_pair_cycle, submitted_predicted_time, previous_predicted_time;
    uint64_t views_reserved[14];
    uint32_t submitted_layer;
    uint64_t quad_submitted;
    double quad_distance_m, quad_width_m, quad_height_m;
    uint32_t submitted_source;
    uint64_t native_submitted, submitted_native_frame, losses;
    uint32_t submitted_surfaces;
    uint64_t surface_uploads, surface_failures;
};

static_assert(sizeof(PsxOpenxrInput) == 96, "the VR input record is 96 bytes");
static_assert(sizeof(PsxOpenxrHands) == 240, "the VR hand record is 240 bytes");
static_assert(sizeof(PsxOpenxrSurface) == 64, "the VR surface descriptor is 64 bytes");
static_assert(sizeof(PsxOpenxrStats) == 864, "the VR status record is 864 bytes");
static_assert(offsetof(PsxOpenxrStats, tracking) == 20 && offsetof(PsxOpenxrStats, frame_open) == 24,
              "session flags lead the status record");

extern "C" {

// Copies a published eye picture into a swapchain image (1 on success).
typedef int (*PsxOpenxrEyeCopy)(int32_t eye, uint32_t dst_tex, int32_t width, int32_t height);

int psx_openxr_enable(int on);
uint64_t psx_openxr_shutdown(void);
uint64_t psx_openxr_recenter(void);
int psx_openxr_session_active(void);
void psx_openxr_stats(PsxOpenxrStats* out);
int psx_openxr_input(PsxOpenxrInput* record);
void psx_openxr_input_snapshot(PsxOpenxrInput* out);
int psx_openxr_hands(PsxOpenxrHands* record);
int psx_openxr_surface_valid(const PsxOpenxrSurface* desc);
int psx_openxr_surface(const PsxOpenxrSurface* desc);
int psx_openxr_surface_get(int32_t index, PsxOpenxrSurface* out);
int psx_openxr_view(int32_t eye);
// A frame of width x height eye pictures at units_per_meter scene units
// (0: the bridge's own scale); a quad layer distance metres away, width x
// height metres (0: as last placed).
int psx_openxr_begin(int32_t width, int32_t height, double units_per_meter);
int psx_openxr_quad(double distance, double width, double height);
int psx_openxr_end(int32_t submit, PsxOpenxrEyeCopy copy_eye);
void psx_openxr_pair_metadata(uint64_t serial, uint64_t start_cycle, const int32_t* views);
void psx_openxr_native_metadata(uint64_t frame);
int psx_openxr_interp_gate(int a, int b, int c, int d);

}  // extern "C"
