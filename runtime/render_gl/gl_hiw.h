// The deferred draw queue of the OpenGL renderer and the high-resolution
// window tiles. The queue holds the second, wide drawing of batches and,
// in the window mode, every batch that touches a tile; draining replays it
// in order into the tiles and the native-wide targets. In the window mode
// VRAM stays at 1x and only the displayed columns are drawn at the output
// scale, in up to four tiles aligned to 64 columns.
#pragma once

#include <SDL3/SDL_opengl.h>

#include <cstdint>

struct HiwTile {
    int32_t x0, x1;  // VRAM columns [x0, x1), multiples of 64
    GLuint tex, fbo, rb;
};

struct HiwCmd {
    uint8_t kind;  // 1 textured (27 words a vertex), 2 untextured (6), 3 untextured lines (6)
    int8_t blend;  // textured: class -1..4; untextured: mode 0..3, -1 opaque
    uint8_t mask_set, mask_check;
    uint32_t tex_vram, tex_palette, tex_hd;
    int32_t area[4];  // drawing area x1, y1, x2, y2 (inclusive) when queued
    uint64_t first;   // first word of the vertices in the pool
    int32_t count;
    uint32_t wide_fbo;  // 0: replayed into tiles only
    int32_t wide_xoff;
    float xscale, xcenter;
    int32_t wide_sc[4];  // x, y, w, h in native pixels
    uint8_t depth;
};

constexpr int kHiwTiles = 4;
extern HiwTile s_hiw_t[kHiwTiles];
extern int32_t s_hiw_n, s_hiw_refused_logged;
extern uint64_t s_hiw_grows;
// The column range last asked of hiw_ensure.
extern int32_t s_hiw_last_x0, s_hiw_last_x1;
extern int32_t s_hq_n, s_hq_depth_cur;
extern uint64_t s_hq_cmds, s_hq_flushes;
// Wide queueing from PSX_GL_WIDE_QUEUE (-1: not read yet).
extern int32_t s_hq_wide_queue;

// Queue.
HiwCmd* hiw_enqueue(int kind, const void* vertices, int count, int words_per_vertex);
// Queues a flat batch; with line records (two vertices each, the first
// vertex of each line's quad in `line_at`) a batch for the tiles only is
// queued in pieces, its lines as GL lines in place of their quads.
int hiw_enqueue_geo(const void* vertices, int count, int semi, int mask_set, int wide, int gate,
                    const void* lines = nullptr, const int32_t* line_at = nullptr, int line_count = 0);
void hiw_wide_set(HiwCmd* cmd, int gate);
// Whether the queue holds commands, and the drain every caller uses: the
// tile replay when tiles exist, else a counted tail replay.
int hiw_queue_pending(void);
void hiw_drain(void);
void hiw_flush_queue(void);
void hiw_flush_tail(void);
// PSX_GL_WIDE_QUEUE (read once): wide drawing is queued unless it starts
// with "0".
int hiw_wide_queue_on(void);
// The tile queue is on and holds tiles.
int hiw_tiles_on(void);
// A drawing area [x1, x2] reaches a tile's columns.
int hiw_area_hits_tile(int x1, int y1, int x2, int y2);

// Tiles.
HiwTile* hiw_ensure(int x0, int x1);
HiwTile* hiw_alloc_tile(int x0, int x1, unsigned merge);
// Colour r, g, b in 0..1; mask sets alpha and stencil bit 0 as the fill of
// the 1x surface does, so both agree for mask-testing draws.
void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b, int mask);
void hiw_blit_begin(const HiwTile* tile, GLuint src_tex, int src_div, int src_off_x, int src_off_y, int maskset);
// The tile that contains VRAM columns [x0, x1), or null (no tile is made).
HiwTile* hiw_tile_covering(int x0, int x1);
// The high-resolution copy scratch grown to at least w x h: its
// framebuffer, or 0 when refused; and its texture.
GLuint hiw_scratch_ensure(int w, int h);
GLuint hiw_scratch_texture(void);
// Context creation empties the tile array and the refusal flag; shutdown
// deletes the tiles and the copy scratch.
void hiw_context_reset(void);
void hiw_free_tiles(void);
// Bytes a tile [x0, x1) takes at scale S, computed in 64 bits.
uint64_t hiw_tile_bytes(int x0, int x1, int scale);

// The size of a capture of w x h pixels: in the window mode never larger
// than what the window shows (a 4:3 fit when four_three is set, else the
// presentation aspect); otherwise (w, h).
void hiw_capture_size(int w, int h, int four_three, int* out_w, int* out_h);
