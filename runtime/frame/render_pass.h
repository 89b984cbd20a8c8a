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

// What the renderer's begin reported about a refusal.
struct RenderPassBeginDiag {
    const char* stage;
    uint64_t serial;
    int32_t status;
    int32_t detail;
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

enum {
    kRenderPassWatchdogCycles = 8000000,
    kRenderPassFaultLimit = 8,
};

int32_t psx_mod_render_pass(CPUState* cpu, const PSXModRenderPassRequest* request, PSXModRenderPassSpan span,
                            void* user);
int32_t psx_mod_render_local_view(CPUState* cpu, const PSXModRenderPassRequest* request, PSXModRenderPassSpan span,
                                  void* user);
int32_t psx_mod_render_pass_status(void);
int32_t psx_mod_render_local_view_status(void);
uint32_t psx_mod_render_pass_plan(uint32_t period, uint32_t offset, uint32_t* phases, uint32_t capacity);
int32_t psx_mod_run_guest_span(CPUState* cpu, uint32_t start_pc, uint32_t end_pc);
int32_t psx_mod_render_view(const PSXModRenderView* view);
int32_t psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z);
int32_t psx_mod_set_render_pass_netplay(int32_t flag);
int32_t psx_mod_set_render_pass_flip(int32_t flip);
int32_t psx_mod_local_view_scope(void);
int32_t render_pass_netplay_enabled(void);
int32_t render_pass_verification_enabled(void);
int render_pass_mmio_read_allowed(uint32_t address, uint32_t size);
void render_pass_get_stats(RenderPassStats* out);
void render_pass_reset_session(void);
// The digest the verification compares before and after a pass.
uint64_t render_pass_state_hash(const CPUState* cpu);

}  // extern "C"
