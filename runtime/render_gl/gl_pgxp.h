// PGXP-aware rasterising: depth testing of opaque 3D triangles, the depth
// clears, seam widening and the triangle log.
#pragma once

#include <cstdint>
#include <cstdio>

extern int32_t s_pgxp_depth, s_pgxp_cpersp, s_pgxp_seam, s_pgxp_render_wanted;
extern float s_pgxp_depth_threshold;
extern int32_t s_depth_need_clear, s_depth_need_reason, s_depth_used;
extern float s_depth_last_avg;
extern uint64_t s_depth_clear_reason[5], s_depth_clears, s_depth_tris, s_seam_tris;
// Bloom-source marking wants PGXP data too; the post-processing chain owns it.
extern int32_t s_bcls_on;

// Asks for a depth clear before the next depth-tested triangle: reason 0
// always, the others (1 drawing area, 2 fill, 4 new frame) only once depth
// was used since the last clear.
void depth_request_clear(int reason);
void depth_before_tri(void);
// Vertex depth codes as the programs decode them: the fourth colour float.
float depth_code_textured(float z, int cp);
float depth_code_flat(float z, int cp, int mask, int dither);
float pgxp_seam_width(void);
// Widens the triangle by width; weights gets each moved vertex's barycentric
// weights (3 per vertex) in the original triangle. 0 when nothing moved.
int seam_expand(float xs[3], float ys[3], float width, float weights[9]);
// Re-derives count attributes per vertex (stride floats apart) at the moved
// vertices; q (per-vertex perspective factor) null means linear.
void seam_attr(const float weights[9], float* attrs, int stride, int count, const float* q);
void seam_sz(const float weights[9], float zs[3]);
// The triangle log while its ".on" marker exists, else null.
FILE* pgxp_tri_log(void);
// One log line for a triangle: 'T' textured, 'G' untextured.
void pgxp_log_triangle(char kind, int depth_mode, int semi, const float xs[3], const float ys[3]);
// Forgets the environment values read so far (tests).
void pgxp_reload_env(void);
float pgxp_depth_tolerance(void);
float pgxp_depth_near(void);
