// The stereo pair store: eye passes (stereo eyes and local-pair halves) end
// here, keeping each eye's picture in the staging half of a double-buffered
// pair; a complete pair is published for presentation (side by side, a
// local pair, a VR desktop mirror) and can be dumped as PNG files or read
// back. Also the OpenXR functions offered to mods, which guard the VR bridge
// against render passes. Main thread (or the render thread's context);
// file-level state.
#pragma once

#include <cstdint>

// The diagnostics record of the store.
struct GlStereoDiag {
    uint64_t serial, start_cycle, presents;
    uint32_t valid, staging_mask, mode, width, height;
};

// A dumped pair: its serial, start cycle, eye size and eye views.
struct GlStereoCapture {
    uint64_t serial, start_cycle;
    int32_t w, h;
    int32_t views[2][3];
};
static_assert(sizeof(GlStereoCapture) == 48, "a capture record is 48 bytes");

struct PsxOpenxrSurface;
struct PsxOpenxrInput;
struct PsxOpenxrHands;

// Presentation of the published pair inside the VRAM present: true when a
// pair was drawn into the window (fit returned in *x..*h, GL rows from the
// bottom; the pair's VRAM rectangle in src).
bool stereo_present_pair(int32_t x, int32_t y, int32_t w, int32_t h, int32_t smooth, int32_t out_fit[4],
                         int32_t src[4]);
// Layout of a local pair of two 4:3 halves in a W x H window (8:3 in all):
// (x0, y0, width, height) from the bottom.
void local_pair_layout(int32_t W, int32_t H, int32_t out[4]);
// Shows a single picture drawn at (x, y, w, h) in the back buffer twice as
// a local pair (mode 2) and writes the pair rectangle back.
void local_pair_present_shared(int32_t* x, int32_t* y, int32_t* w, int32_t* h);
// The VR desktop mirror: 1 when it is on and a session runs; the mode
// (0 off, 1 left, 2 both, 3 right).
int32_t xr_mirror_active(void);
int32_t xr_mirror_mode(void);
// Test seam: the mirror variable is read again.
void xr_mirror_env_reset(void);
// The published pair's eye picture: its framebuffer and colour texture (0
// when none was captured) and its size.
struct StereoEyeImage {
    uint32_t fbo, tex;
    int32_t w, h;
};
StereoEyeImage stereo_published_eye(int32_t eye);
// Context shutdown: the pair textures and framebuffers go.
void stereo_delete_objects(void);
// Counters of pairs whose eye sizes differ and were not dumped.
uint64_t stereo_dump_skipped(void);

extern "C" {
int32_t gl_renderer_stereo_unavailable(void);
int32_t gl_renderer_stereo_end(int32_t eye, int32_t capture);
void gl_renderer_stereo_stage_reset(void);
int32_t gl_renderer_stereo_publish(uint64_t serial, uint64_t start_cycle, const int32_t views[6]);
int32_t gl_renderer_stereo_stage_readback_pair(int32_t width, int32_t height, uint8_t* out);
void gl_renderer_stereo_reset(void);
int32_t gl_renderer_stereo_set_presentation(int32_t mode);
int32_t gl_renderer_local_pair_set_presentation(int32_t on);
void gl_renderer_stereo_diag(GlStereoDiag* out);
void gl_renderer_stereo_dump_arm(const char* folder, int32_t count);
int32_t gl_renderer_stereo_capture_records(GlStereoCapture* dst, int32_t max);

int32_t psx_mod_openxr_enable(int32_t on);
uint64_t psx_mod_openxr_recenter(void);
int32_t psx_mod_openxr_quad(void);
int32_t psx_mod_openxr_surface(const PsxOpenxrSurface* desc);
int32_t psx_mod_openxr_native_surface(double distance, double width, double units);
int32_t psx_mod_openxr_begin(int32_t width, int32_t height);
int32_t psx_mod_openxr_view(int32_t eye);
int32_t psx_mod_openxr_input(PsxOpenxrInput* record);
int32_t psx_mod_openxr_hands(PsxOpenxrHands* record);
int32_t psx_mod_openxr_end(int32_t submit);
}
