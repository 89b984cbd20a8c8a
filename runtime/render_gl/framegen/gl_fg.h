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

// True for the opcodes a capture list keeps.
bool fg_kept_opcode(uint16_t op);
void fg_list_open(void);
void fg_rotate(void);
// The executor, before it runs a command while frame generation is on:
// appends it to the current list (command 38 only replaces the source).
void fg_capture(uint16_t op, const uint8_t* payload, uint32_t bytes);
// The executor, before it runs a real present (31 or 32) while frame
// generation is on: buffer table, flip or duplicate, rotation.
void fg_real_present(uint16_t op, const uint8_t* payload);
// Trips the breaker and lowers the ceiling; "g..." counts as guest late.
void fg_trip(const char* reason);
// Shows the held real picture.
void fg_present_real(void);
// Test seams: the clock in seconds, and what shows a held picture.
void gl_fg_test_clock(double (*now_s)(void));
void gl_fg_test_present_real(void (*fn)(void));
// Drops every list and counter (tests).
void gl_fg_reset(void);
