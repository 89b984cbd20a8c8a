// Render-pass generations of the OpenGL renderer: the pictures plain passes
// render for one guest frame interval (the displayed picture at phase 0
// plus in-between pictures at sub-frame phases), their texture pools, the
// planner that decides how many fit the frame budget, the promotion of a
// filled generation at the next interval and the present of generated
// pictures in place of temporal blends. Main thread; file-level state.
#pragma once

#include <SDL3/SDL_opengl.h>

#include <cstdint>

#include "runtime/frame/render_pass_plan.h"
#include "runtime/render_gl/passes/gl_pass.h"

constexpr int32_t kPassGenSlots = 3;
// Textures per pool: the displayed picture plus 15 in-between pictures.
constexpr int32_t kPassGenTextures = 16;
// All generated pictures of the three slots stay within 256 MiB.
constexpr uint64_t kPassGenBudgetBytes = 268435456ull;

struct PassGeneration {
    int32_t valid, promoted;
    uint64_t order, cycle;
    int32_t src_x, src_y, src_w, src_h;
    int32_t rect_x, rect_y, rect_w, rect_h;
    int32_t cap_w, cap_h;
    int32_t source_path;
    uint32_t count;
    uint32_t phases[kPassGenTextures];
    int32_t period, flip_shown;
    double display_start, display_period;
};

extern PassGeneration s_pgen[kPassGenSlots];
extern GLuint s_pgen_tex[kPassGenSlots][kPassGenTextures];
extern int32_t s_pgen_cur, s_pgen_write, s_pgen_promote;
extern uint64_t s_pgen_order;
extern int32_t s_pass_flip_shown;
// Textures made for passes (a pass that made one is cold).
extern uint64_t s_pass_allocs;
// The reason of the last pool failure ("generation_slot_cap",
// "generation_texture") for the begin diagnostics.
extern const char* s_pgen_reason;

// Pictures a pool of w x h pictures may hold (at most kPassGenTextures).
int32_t pass_gen_pool_limit(int64_t w, int64_t h);
// 1 when pool holds at least count textures of w x h.
int pass_gen_reserve(int32_t pool, int32_t count, int32_t w, int32_t h);
// Copies a picture of the internal-resolution surface (source 0) or of the
// wide surface based at x (source 1) into tex.
void pass_capture_into(GLuint tex, int32_t x, int32_t y, int32_t w, int32_t h, int32_t source);
// Writes a slot's pictures as PNG files while dumping is armed.
void pass_dump_generation(int32_t slot);
// Valid-slot mask and order stamps, for the slot choosers.
uint32_t pass_gen_valid_mask(uint64_t stamps[kPassGenSlots]);
// Forgets every generation (valid words and the promotion mark).
void pass_gen_invalidate(void);
// Deletes the pools (context shutdown).
void pass_gen_delete(void);

// Temporal blending's hooks: a fresh guest picture was captured from the
// displayed rectangle; a guest frame interval starts.
void pass_gen_note_capture(int32_t x, int32_t y, int32_t w, int32_t h, int32_t source_path);
void pass_gen_interval_start(void);

int pass_gen_present(uint64_t tick);

// The plan and generation diagnostics (PassPlanDiag, gl_renderer_pass_plan,
// gl_renderer_pass_diag, ...) are declared in gl_pass.h.
