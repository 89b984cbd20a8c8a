// Render-pass transaction: re-runs a span of guest render code once more to
// draw a picture the game never drew (an in-between image, the local
// player's view), then rolls the whole machine back so the game continues
// as if the span had never run. Main thread only; file-level state.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

extern "C" {

struct PSXModRenderPassRequest {
    uint32_t struct_size;  // at least 16
    uint32_t phase;        // Q16 sub-frame phase, 1..65535 for a plain pass
    uint16_t x, y, width, height;
};

// A render pose for the span's transforms; handed whole to the geometry
// coprocessor (the same layout as its render pose).
struct PSXModRenderView {
    uint32_t struct_size;  // at least 176
    int32_t rotation[9];   // 4.12, each -4096..4096
    int32_t view[3];       // each -65536..65536
    uint32_t projective;   // 0 or 1
    uint32_t h_divisor;    // below 65536
    int32_t focal_x, focal_y;  // positive when projective
    int32_t offset_x, offset_y;
    uint32_t float_pose;       // 0 or 1
    double rotation_f[9];      // finite, |x| <= 1.001 (checked with the float pose)
    double translation_f[3];   // finite, |x| <= 65536 (checked with the float pose)
};

typedef int32_t (*PSXModRenderPassSpan)(CPUState* cpu, void* user, uint32_t phase);
// Draws one eye of a pair (eye 0 left or first half, 1 right or second);
// non-zero when it drew.
typedef int32_t (*PSXModStereoEye)(CPUState* cpu, void* user, int32_t eye);

// What the renderer's begin found: where it stopped (stage, and the
// surface or pool step that failed), the kind's availability and the
// generation and capture geometry it was working with.
struct RenderPassBeginDiag {
    const char* stage;
    const char* sub_step;
    int32_t status;
    int32_t pass_active, open_generation, write_slot, slot_valid, slot_promoted;
    int32_t hr_scale, out_scale, source_path, wide;
    int32_t capture_w, capture_h, blend_w, blend_h;
    int32_t src_x, src_y, src_w, src_h;
    // GL error before and after the failed step, its framebuffer status.
    uint32_t gl_error_before, gl_error_after, fbo_status;
};

struct RenderPassAttempt {
    const char* stage;
    uint64_t attempt_serial;
    uint64_t plan_serial;
    uint64_t start_cycle;
    int32_t status;
    uint32_t phase;
    uint32_t struct_size;
    uint16_t rect[4];
    RenderPassBeginDiag begin;
};

struct RenderPassStats {
    uint64_t plans, passes_planned, phases_requested, plans_empty;
    uint64_t attempted, refused_arguments, refused_status, refused_renderer, refused_checkpoint;
    RenderPassAttempt last_refusal;
    uint64_t committed, local_views_committed, local_view_requests, faults, span_zero, watchdog_overruns,
        vram_leaks, device_read_faults;
    uint32_t device_fault_address, device_fault_size;
    uint64_t aborts_with_skipped_exits;
    char abort_detail[192];
    uint64_t verifications, verify_mismatches, guest_spans_run, guest_spans_failed;
    uint64_t dropped_stores[6];
    double last_ms, smoothed_ms, checkpoint_ms, span_ms, renderer_end_ms, restore_ms;
    uint64_t last_span_cycles;
    int32_t disabled;
    int32_t watchdog_fired;
};

// Eye passes: stereo eyes and local-pair halves, written by the eye
// transactions (start cycle, hash, view, checkpoint counts) and by the pair
// layer (the pair fields).
struct StereoPassStats {
    uint64_t pairs_attempted, pairs_published, pairs_refused, pairs_failed, pairs_shed;
    uint64_t last_published_serial, last_published_cycle;
    uint64_t eye_start_cycle[2];
    uint64_t eye_hash[2];
    int32_t eye_view[2][3];
    double last_pair_ms, avg_pair_ms;
    int32_t current_eye;
    const char* reason;
    uint64_t failed_serial, failed_published_serial;
    int32_t failed_eye;
    const char* failed_reason;
    uint64_t shed_streak, longest_shed_streak;
    uint32_t streak_ms;
    uint64_t pairs_not_published, budget_resets;
    double pair_budget_ms;
    uint32_t budget_source;
    uint64_t published_age_ms;
    uint32_t shedding_active;
    uint64_t eye_checkpoints_full, eye_baseline_reused, checkpoint_bytes;
};

enum {
    kRenderPassWatchdogCycles = 8000000,
    kRenderPassFaultLimit = 8,
};

int32_t psx_mod_render_pass(CPUState* cpu, const PSXModRenderPassRequest* request, PSXModRenderPassSpan span,
                            void* user);
int32_t psx_mod_render_local_view(CPUState* cpu, const PSXModRenderPassRequest* request, PSXModRenderPassSpan span,
                                  void* user);
int32_t psx_mod_render_pass_status(void);
// 6 while an eye pair runs, else the stereo eye's status.
int32_t psx_mod_render_stereo_status(void);
int32_t psx_mod_render_local_view_status(void);
uint32_t psx_mod_render_pass_plan(uint32_t period, uint32_t offset, uint32_t* phases, uint32_t capacity);
int32_t psx_mod_run_guest_span(CPUState* cpu, uint32_t start_pc, uint32_t end_pc);
int32_t psx_mod_render_view(const PSXModRenderView* view);
int32_t psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z);
int32_t psx_mod_set_render_pass_netplay(int32_t flag);
int32_t psx_mod_set_render_pass_flip(int32_t flip);
int32_t psx_mod_local_view_scope(void);
// A mod's timing of stage 0..28 inside the traced eye of a pass (nothing
// outside one), and a note on the open frame-trace record flagged "scene".
void psx_mod_frame_trace_stage_begin(int32_t stage);
void psx_mod_frame_trace_stage_end(int32_t stage);
void psx_mod_frame_trace_note(const char* text);
int32_t render_pass_netplay_enabled(void);
int32_t render_pass_verification_enabled(void);
int render_pass_mmio_read_allowed(uint32_t address, uint32_t size);
void render_pass_get_stats(RenderPassStats* out);
void render_stereo_get_stats(StereoPassStats* out);
void render_pass_reset_session(void);
// Eye pairs: two eye transactions of the same guest frame, published
// together (1), shed by the policy while pairs cost more than the budget
// (stereo only), or refused and rolled back (0; the reason in the stereo
// statistics). The request's second word is the pair's frame period (1..8).
int32_t psx_mod_render_stereo(CPUState* cpu, const PSXModRenderPassRequest* request, PSXModStereoEye eye,
                              void* user);
int32_t psx_mod_render_local_pair(CPUState* cpu, const PSXModRenderPassRequest* request, PSXModStereoEye eye,
                                  void* user);
// Runs span twice as capture-only eyes and reads both pictures back into
// out (width x 2 height RGBA, eye 0 first); 1 when both were read.
int32_t psx_mod_render_capture_rgba_pair(CPUState* cpu, const PSXModRenderPassRequest* request,
                                         PSXModRenderPassSpan span, void* user_left, void* user_right, uint8_t* out,
                                         uint32_t out_bytes);
int32_t psx_mod_set_stereo_presentation(uint32_t mode);
int32_t psx_mod_set_local_pair_presentation(uint32_t mode);
void psx_mod_stereo_set_budget_ms(double ms);
void psx_mod_stereo_reset_budget(void);
// The digest the verification compares before and after a pass.
uint64_t render_pass_state_hash(const CPUState* cpu);

}  // extern "C"

static_assert(sizeof(StereoPassStats) == 272, "the stereo statistics record is 272 bytes");

// One eye of a pair: eye code 0 and 1 are the stereo eyes, 2 and 3 the
// local-pair halves (the eye index is the code's low bit). The pair layer
// runs eye 0 and then eye 1 from the same state; the second eye starts
// from the first eye's checkpoint when nothing ran in between. A failed eye
// names its reason in the stereo statistics ("eye_capture",
// "restore_verify"). 1 when the eye drew and was kept.
// Test seam: PSX_STEREO_SHED_BUDGET_MS is read again at the next pair.
void render_pass_pair_env_reset(void);
int32_t render_pass_eye(CPUState* cpu, const PSXModRenderPassRequest* request, PSXModRenderPassSpan span, void* user,
                        int32_t eye_code);
