// Render passes on the OpenGL side: while the transaction re-runs guest
// render code, the span draws normally into the renderer's surfaces; the
// pass rectangle is backed up at begin, VRAM writes outside it are journaled
// or refused, the drawn picture is captured into the open generation and
// every surface is rolled back at the end, optionally verified exact.
// Main thread; file-level state.
#pragma once

#include <cstdint>

struct RenderPassBeginDiag;

extern int32_t s_pass_local, s_pass_x, s_pass_y, s_pass_w, s_pass_h;
extern int32_t s_pass_leaks;
extern uint64_t s_pj_total, s_pb_reused;
extern int32_t s_pb_valid;

// The gate of every VRAM write path ("upload", "fill", "copy", "poke"):
// 0 lets the write land (journaled first when it lies outside the pass
// rectangle), 1 refuses it.
int pass_refuse_write(const char* kind, int32_t x, int32_t y, int32_t w, int32_t h);
// Draws what is batched and uploads what is pending (before a capture or
// a rollback).
void pass_flush_pending(void);
// Rolls the GL side back at the end of a pass; keep 1 keeps the pass's
// colour in the internal-resolution surface (a committed local view).
void transaction_restore_ex(int32_t keep);
// The backups and journal framebuffers depend on the scale: a resolution
// step forgets them (and the generations).
void pass_forget_scaled_state(void);
// The last pass made surfaces or textures (its cost is not typical).
bool pass_last_was_cold(void);
// Context shutdown: every pass object goes.
void pass_delete_objects(void);
// Test seams: the environment switches are read again; journaling off
// makes every write outside the pass rectangle a refusal.
void pass_env_reset(void);
void pass_set_journaling(int32_t on);
// PSX_RENDER_PASS_REFUSE (read once, printed when set) or the test's switch.
int32_t pass_force_refused(void);

// The stereo pair store (its own part of the renderer): an eye or
// local-pair pass notes its rectangle in the pair being filled.
void stereo_note_pass_rect(int32_t x, int32_t y, int32_t w, int32_t h);

extern "C" {
int32_t gl_renderer_pass_unavailable(void);
int32_t gl_renderer_local_view_unavailable(void);
int32_t gl_renderer_local_pair_unavailable(void);
int32_t gl_renderer_pass_ready(void);
int32_t gl_renderer_pass_begin(int32_t x, int32_t y, int32_t w, int32_t h, int32_t open_generation, uint32_t period,
                               int32_t reuse);
int32_t gl_renderer_local_view_begin(int32_t x, int32_t y, int32_t w, int32_t h);
// An eye of a stereo pair or a half of a local pair; reuse as for plain
// passes. Their end is the stereo store's.
int32_t gl_renderer_stereo_begin(int32_t x, int32_t y, int32_t w, int32_t h, int32_t reuse);
int32_t gl_renderer_local_pair_begin(int32_t x, int32_t y, int32_t w, int32_t h, int32_t reuse);
int32_t gl_renderer_stereo_unavailable(void);
int32_t gl_renderer_stereo_end(int32_t eye, int32_t capture);
void gl_renderer_pass_end(uint32_t phase, int32_t success);
int32_t gl_renderer_local_view_end(int32_t commit);
void gl_renderer_pass_begin_diag(RenderPassBeginDiag* out);
uint64_t gl_renderer_pass_leaks(void);
int32_t gl_renderer_pass_verify_vram(void);
uint64_t gl_renderer_pass_journaled(void);
uint64_t gl_renderer_pass_backups_reused(void);
void gl_renderer_pass_force_refuse(int32_t flag);
struct PassPlanDiag {
    uint64_t plans, frame_at_plan, starved;
    double idle_ms, present_ms, pass_ms, present_cost2_ms, idle_for_passes_ms, period_ms, cost_ms, budget_ms;
    int32_t requested, planned;
};
uint32_t gl_renderer_pass_plan(uint32_t period, uint32_t offset, uint32_t* phases, uint32_t capacity,
                               uint32_t* requested);
void gl_renderer_pass_plan_diag(PassPlanDiag* out);
void gl_renderer_pass_note_cost(uint64_t ticks);
void gl_renderer_pass_service_presents(void);
// promotions, presents, blends, expired, unmatched, early, cost (us),
// picture count, late, re-warms.
void gl_renderer_pass_diag(uint64_t out[10]);
uint64_t gl_renderer_pass_image_textures(uint64_t* bytes);
void gl_renderer_pass_set_flip_shown(int32_t flag);
void gl_renderer_pass_dump_arm(const char* folder, int32_t count);
}
