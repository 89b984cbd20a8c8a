// Geometry of generated in-between pictures, free of any graphics
// interface: the captured triangles of a frame, the robust per-view camera
// fit between two frames (vertices matched by their guest source
// identifier, random sampling over Horn's absolute orientation), the
// placement of every vertex at a fraction t between the frames, the view
// transforms the depth reprojection uses, and the pairing of flat (HUD)
// triangles between frames. Everything runs on the render thread; apart from
// the lists, all memory is allocated and released within each call.
#pragma once

#include <stdint.h>

extern "C" {

// One captured triangle: 31 words, shared with the renderer's capture.
struct FgPrim {
    uint32_t cmd;      // command index in its capture list
    uint32_t key;      // fg_hash of the drawing area, seeded with the capture's hash of the triangle
    uint32_t view;     // fg_hash of the drawing area from the FNV offset basis
    float area[4];     // drawing area x0, y0, x1, y1 relative to the buffer origin
    uint32_t src[3];   // guest vertex identifiers, 0 = none (flat triangles have none)
    float sx[3];       // screen x relative to the buffer origin
    float sy[3];       // screen y
    float vs[9];       // view-space x, y, z per vertex
    float dist[3];     // projection distance: screen x = view x * dist / view z
    float depth[3];    // precise depth, 0 when none or below 1
};

struct FgPrimList {
    FgPrim* p;
    uint32_t len;
    uint32_t cap;
};

struct FgCamParams {
    int32_t iterations;
    float inlier_px;
    float min_inlier_ratio;
    int32_t min_count;
    float max_turn;
    float max_move_ratio;
    float object_motion_tol;
    int32_t allow_partial;
    uint32_t freeze_small_views;
};

struct FgViewFit {
    uint32_t view;
    uint32_t points;
    uint32_t pairs;
    uint32_t inliers;
    int32_t ok;
    float area[4];
    double q[4];  // unit rotation quaternion w, x, y, z with w >= 0
    double t[3];
    const char* reason;
};

enum { FG_VS_UNCHANGED = 0, FG_VS_CAMERA = 1, FG_VS_OBJECT = 2, FG_VS_NEIGHBOUR = 3 };

struct FgCamFit {
    int32_t ok;
    uint32_t freeze_small_views;
    const char* reason;
    uint32_t view_count;
    uint32_t prim_count;
    uint32_t counts[4];  // vertices by state
    uint32_t clamped;
    uint32_t guessed;
    FgViewFit views[4];
};

struct FgVertexState {
    uint8_t state;
    int8_t view;
    uint8_t matched;
    uint8_t pad;
    float older[3];  // older view-space position of an object vertex
};

// Per view: how far moved geometry drew back from the left, top, right and
// bottom edge of its drawing area.
struct FgViewBorders {
    float v[4][4];
};

void fg_prims_reset(FgPrimList* list);
void fg_prims_free(FgPrimList* list);
int fg_prims_add(FgPrimList* list, const FgPrim* prim);

uint32_t fg_hash(uint32_t seed, const uint32_t* words, uint32_t count);

void fg_cam_defaults(FgCamParams* params);
int fg_cam_fit(const FgPrimList* older, const FgPrimList* newer, const FgCamParams* params, FgCamFit* fit,
               FgVertexState* states);
void fg_cam_place(const FgPrimList* newer, FgCamFit* fit, const FgVertexState* states, float t, float* out_x,
                  float* out_y, FgViewBorders* borders);

void q_to_m(const double q[4], double m[9]);
int fg_view_affine(const FgCamFit* fit, int32_t view, float t, float matrix[9], float offset[3]);
int fg_view_affine_older(const FgCamFit* fit, int32_t view, float t, float matrix[9], float offset[3]);

void fg_hud_lerp(const FgPrimList* current, const FgPrimList* previous, float t, float* xs, float* ys,
                 float tolerance);
void fg_hud_match(const FgPrimList* current, const FgPrimList* previous, float tolerance, uint8_t* flags);
}
