// Untextured primitives: the flat batch, line geometry and batching policy.
#pragma once

#include <cstdint>

struct GlFlatVertex {
    float x, y, r, g, b, a;
};

struct GlBatchClass {
    int32_t cls;
    int32_t must_break;
};

// The six vertices (two triangles) covering a PS1 line's pixels.
void line_to_quad(const GlFlatVertex line[2], GlFlatVertex out[6]);
GlBatchClass gl_batch_policy_lle(int blend_class, int mask_check, int bank_batchable);
GlBatchClass gl_batch_policy_hle(int blend_class, int mask_check, int bank_batchable);
GlBatchClass gl_batch_classify(int blend_class, int mask_check, int bank_batchable);
const char* gl_batch_policy_name(void);

constexpr int kGlFlatMax = 8190;
// High-resolution lines a batch can hold: one per six-vertex quad.
constexpr int kGlFlatLines = kGlFlatMax / 6;

// Vertices now in the flat batch and draws of it so far (tests).
int gl_flat_batch_count(void);
// Primitive mode of the flat batch: 1 lines, 4 triangles.
int gl_flat_mode(void);
uint64_t gl_flat_flushes(void);

// Geometry entry points of the GPU path (the draw operations call them).
void gpu_geometry_triangle(const float xs[3], const float ys[3], const uint16_t colours[3], int blend_class);
void gpu_geometry_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int blend_class);
// Draws the flat batch when it is a line batch (mode 1); otherwise nothing.
void flush_line_batch(void);
// The batch's first `triangle_vertices` vertices with each recorded line
// drawn as a GL line in place of its quad, along the quad's middle from end
// to end; the line records follow them.
void flat_batch_draw_hr_lines(int triangle_vertices, int lines);
// Lines drawn as GL lines so far, and the lines now recorded (tests).
uint64_t gl_flat_hr_lines_drawn(void);
int gl_flat_hr_line_count(void);
// Draws at once a depth-only quad (depth written everywhere, test always
// passing, colour off) over x0..x1, y0..y1.
void gl_flat_depth_prime(float x0, float y0, float x1, float y1);
