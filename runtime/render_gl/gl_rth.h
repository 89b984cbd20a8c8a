// Render-thread state of the OpenGL renderer shared by the recording table
// (GL_RT_BACKEND), the executor on the render thread and the lifecycle.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/include/gpu_backend.h"

// Opcodes of the recorded renderer operations.
enum RthOpcode : uint16_t {
    RTH_SET_SEMI_TRANSPARENCY = 1,
    RTH_SET_MASK_BITS = 2,
    RTH_SET_TEXTURE_WINDOW = 3,
    RTH_SET_COLOR_MODULATION = 4,
    RTH_SET_PRECISE_TRIANGLE = 5,
    RTH_SET_PERSPECTIVE_TRIANGLE = 6,
    RTH_FILL_RECT = 7,
    RTH_COPY_RECT = 8,
    RTH_DRAW_FLAT_TRIANGLE = 9,
    RTH_DRAW_GOURAUD_TRIANGLE = 10,
    RTH_DRAW_TEXTURED_TRIANGLE = 11,
    RTH_DRAW_SHADED_TEXTURED_TRIANGLE = 12,
    RTH_DRAW_FLAT_RECT = 13,
    RTH_DRAW_TEXTURED_RECT = 14,
    RTH_DRAW_TEXTURED_RECT_SCALED = 15,
    RTH_DRAW_LINE = 16,
    RTH_DRAW_SHADED_LINE = 17,
    RTH_VRAM_WRITE = 18,
    RTH_VRAM_TRANSFER_IN = 19,
    RTH_SET_DRAW_AREA = 20,
    RTH_SET_DRAW_OFFSET = 21,
    RTH_WIDE_CONFIGURE = 22,
    RTH_WIDE_SET_VIEW = 23,
    RTH_WIDE_SET_TARGET = 24,
    RTH_WIDE_DISABLE_TARGET = 25,
    RTH_WIDE_CLEAR = 26,
    RTH_WIDE_CLEAR_MARGINS = 27,
    RTH_DRAW_PROJECTED_TRIANGLE = 28,
    RTH_NOTE_WIDE_TRIANGLE_RECOVERY = 29,
    RTH_SET_INTERPOLATION_SUSPENDED = 30,
    RTH_PRESENT_VRAM = 31,
    RTH_PRESENT_WIDE = 32,
    RTH_MODE = 33,
    RTH_FBO_PEEK = 34,
    RTH_INTERNAL_SCALE = 36,
    RTH_FRAME_MARK = 37,
    RTH_FG_SOURCE = 38,
    RTH_SET_DEPTH_TRIANGLE = 39,
    RTH_HD_TEXTURE_NOTE = 40,
    RTH_SET_DITHER = 41,
    RTH_WIDE_FEEDBACK_RECT = 42,
    RTH_SET_SKIP_FIELD = 43,
};

constexpr uint32_t kRthPresentHead = 88;
constexpr int kRthPlanes = 5;

extern "C" const GpuRenderBackend GL_RT_BACKEND;

extern int32_t s_rth_on, s_rth_a0_open, s_rthf_want;
// Swap time on the render thread (ns), and the frame-cost hooks: a frame
// opens at the first command when measuring, closes at the frame mark; a
// context hand-over during it drops that frame.
extern std::atomic<uint64_t> s_rthf_swap_ns;
void rth_cost_open(void);
void rth_cost_close(void);
void rth_cost_taint(void);
// Generated pictures drawn while a frame is measured: their time is left
// out of the frame's cost; its time query ends at the pause and another
// segment begins at the resume (at most four per frame, summed).
void rth_cost_pause(void);
void rth_cost_resume(void);
// Time-query segments of the open frame (tests).
int rth_cost_segments(void);
// The context the timer queries belong to is going away (or the render
// thread stopped): ends a running query, forgets the query objects.
void rth_cost_context_lost(void);
// The mirrored native-wide width (0: no wide target recorded).
extern int32_t s_rthm_wide_w;
// The widescreen mode last recorded with command 33 (flat backdrop, local
// viewport width, full background composite; -1 until the first), and the
// render thread's copies of it.
extern int32_t s_rthe_flat_bd, s_rthe_vp_w, s_rthe_bg_full;
extern int32_t s_rths_flat_bd, s_rths_vp_w, s_rths_bg_full;
// While recording: the render thread has (or will have) a wide surface for
// this framebuffer base.
int rth_wide_base_known(int base);
// Loads the main thread's wide mirrors from the surfaces as they are.
void rth_wide_mirror_load(void);
// The classification a draw command was recorded with, set by the executor
// before it runs the command: bit 0 classified, bit 1 tagged, bits 2-3 the
// backdrop class.
extern uint16_t s_rthx_flags;
// Runs a recorded projected triangle (216-byte payload).
void gl_projected_exec(const uint8_t* payload);
extern uint16_t *s_rth_vram_pub, *s_rth_vram_priv;
extern int32_t s_rthm_area[4], s_rthm_scale;
extern uint64_t s_rth_presents, s_rth_presents_stale;

// The overlay planes of the present being executed on the render thread.
struct RthOverlay {
    int32_t active, needs_present;
    const uint32_t* px[kRthPlanes];
    int32_t w[kRthPlanes], h[kRthPlanes];
    float slide;
};
extern RthOverlay s_rth_ov;

// The recording condition: render-thread mode, called from the main thread,
// the context not held, and no 24-bit display (which takes the render thread
// under "depth24" and answers false).
bool rth_recording(void);
// Records a present (opcode 31 or 32) with the host's overlay planes; true
// when it was queued.
bool rth_record_present(uint16_t opcode, const int32_t* args, int32_t count);
// The render thread's execute callback.
void gl_rth_exec(void* user, const void* header, const void* payload);
// Runs one recorded command (no capture, no frame-cost step); presents
// included.
void rth_dispatch(uint16_t op, const uint8_t* payload);
// Makes a recorded present's overlay planes the present overlays
// (s_rth_ov); returns its argument words.
const uint8_t* rth_overlay_load(const uint8_t* payload);
// A VRAM-write note for the texture-replacement session (the GPU core's
// hd_texture_note), applied in command order.
extern "C" void gl_hd_texture_note_apply(int kind, int x, int y, int width, int height, int a, int b);
// Test seam: called with each record's opcode before it is executed.
void gl_rth_test_exec_hook(void (*hook)(uint16_t opcode));
// The flag-bit rule of the recorded draw commands.
uint16_t rth_draw_flags(int32_t wide_w, int32_t stretch_on, int32_t phase_mode, int32_t tagged,
                        int32_t backdrop);
