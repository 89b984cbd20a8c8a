// Frame generation on the render thread: while it is on, the executor
// records every drawing command of a guest frame into one of four capture
// lists with the projected triangles' guest sources, and the real presents
// rotate the lists (newer and older frame) and keep the flip cadence and
// counters. State is file-level in gl_fg.cpp; the executor and the tests
// reach it through the functions below.
#pragma once

#include <cstdint>

#include "runtime/frame/fg_cam.h"
#include "runtime/frame/fg_plan.h"

// One capture list: the commands of one real frame and its triangles.
struct FgList {
    uint8_t* bytes;
    uint64_t used, cap;
    uint32_t* offsets;
    uint32_t count, offsets_cap;
    FgPrimList prims;
    int32_t* prim_of;  // primitive index of each command, -1 for none
    uint32_t prim_of_cap;
    int32_t state[27];  // raster state at the list's start
    int32_t valid;
    int32_t buf[4];  // display buffer x, y, width, height
    int32_t wide_w, wide_off, scale;
    int32_t wide, smooth, fit_4_3;
};

// One triangle seen while capturing; turned into an FgPrim when the list is
// finished.
struct FgRaw {
    uint32_t cmd;
    uint32_t hash;
    float sx[3], sy[3];
    int32_t area[4];
    uint32_t src[3];
    float vs[9];
    float dist[3];
    float depth[3];
};

constexpr int kFgLists = 4;
constexpr uint32_t kFgSourceBytes = 84;

extern int32_t s_fg_on, s_fg_force, s_fg_reproject, s_fg_partial;
extern FgList s_fg_l[kFgLists];
extern int32_t s_fg_cur, s_fg_newer, s_fg_older;
extern int32_t s_fg_buf[4][4], s_fg_nbuf, s_fg_cur_buf;
extern int32_t s_fg_pending, s_fg_n, s_fg_k, s_fg_last_n, s_fg_pa, s_fg_pb, s_fg_real_kept;
extern int32_t s_fg_vblanks, s_fg_flip_vb, s_fg_have_last;
extern uint32_t s_fg_nraw;
extern FgRaw* s_fg_raw;
extern uint64_t s_fg_flushed, s_fg_flips, s_fg_dups, s_fg_trip_late, s_fg_trip_bp;
extern FgBreaker s_fg_brk;
extern FgCeiling s_fg_ceil;
extern FgCost s_fg_cost;

// The planned interval: its start, the step between pictures, its length
// and the next due time (nanoseconds), and whether the older list of the
// pair is the one replayed.
extern uint64_t s_fg_t0, s_fg_step_ns, s_fg_flip_ns, s_fg_due;
extern int32_t s_fg_src_older;
// The camera fit of the planned pair, one state per vertex of the source
// list, and the placed positions with the views' borders.
extern FgCamFit s_fg_fit;
extern FgVertexState* s_fg_verts;
extern float *s_fg_px, *s_fg_py;
extern uint32_t s_fg_pcap;
extern FgViewBorders s_fg_margin;
// Counters the generation tick keeps.
extern uint64_t s_fg_trip_behind, s_fg_skip_unplaced, s_fg_end_ahead, s_fg_end_bp, s_fg_end_phase;
// Smoothed swap and real-frame costs (seconds); time of the last generated
// picture (seconds, 0 none) and its CPU and GPU milliseconds.
extern double s_fg_swap_ema, s_fg_real_ema, s_fg_last_gen_s, s_fg_gen_cpu_ms, s_fg_gen_gpu_ms;

// What the executor does with a real present after frame generation saw it.
enum FgPresentAction {
    FG_PRESENT_NORMAL = 0,  // execute it as usual
    FG_PRESENT_DROP = 1,    // a duplicate during a pending generation
    FG_PRESENT_HOLD = 2,    // execute it held back (fg_hold_begin), then fg_hold_end
};

// Reserve and cost-model budget of one guest interval (seconds): the real
// frame's cadence x real cost + swap, and 0.85 x interval less the reserve
// and one more swap.
void fg_present_budget(double interval, int32_t cadence, double real_cost, double swap_cost, double* reserve,
                       double* budget);
// Pictures to plan for one interval: forced, max(slots, 2) - 1; otherwise
// fg_plan over the cost estimate (0 = none yet).
int fg_present_count(double interval, double refresh_hz, int32_t cadence, double real_cost, double swap_cost,
                     double cost, int32_t ceiling, int32_t forced);
// Why the latest pair of lists cannot be planned ("" when it can); fills
// the 96-byte buffer for a size change.
const char* fg_noplan_reason(const FgList* older, const FgList* newer, char buf[96]);

// True for the opcodes a capture list keeps.
bool fg_kept_opcode(uint16_t op);
void fg_list_open(void);
void fg_rotate(void);
// The executor, before it runs a command while frame generation is on:
// appends it to the current list (command 38 only replaces the source).
void fg_capture(uint16_t op, const uint8_t* payload, uint32_t bytes, uint16_t flags = 0);
// The executor, before it runs a real present (31 or 32) while frame
// generation is on: buffer table, flip or duplicate, rotation, and the plan
// of generated pictures; returns an FgPresentAction. stale_before: the
// previous present was skipped as stale.
int fg_real_present(uint16_t op, const uint8_t* payload, int stale_before = 0);
// Around the execution of a held present: the swap keeps the picture
// instead (fg_hold_begin), then the interval is scheduled and its first
// tick runs (fg_hold_end, with the present's bytes for its overlays).
void fg_hold_begin(void);
void fg_hold_end(const uint8_t* payload, uint32_t bytes);
// The held present's bytes (overlay planes), valid while one is kept.
const uint8_t* fg_held_present(void);
// Counts one generated picture shown; the ceiling (made when needed)
// tripped at a count; the cost model made when needed.
void fg_count_generated(void);
void fg_ceiling_trip_at(int32_t count, double now);
void fg_cost_ensure(void);
// Grows the placed-position arrays to a list of prims primitives.
bool fg_positions_grow(uint32_t prims);
// The main thread at each guest frame boundary: notes the guest's pace and
// marks a late frame for the next real present.
void fg_pace_frame(void);
// Trips the breaker and lowers the ceiling; "g..." counts as guest late.
void fg_trip(const char* reason);
// Shows the held real picture.
void fg_present_real(void);
// Test seams: the clock in seconds (the tick's clock too), and what shows
// a held picture.
void gl_fg_test_clock(double (*now_s)(void));
uint64_t fg_now_ns(void);
void gl_fg_test_present_real(void (*fn)(void));
// Drops every list and counter (tests).
void gl_fg_reset(void);
