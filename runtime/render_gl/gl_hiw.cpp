// The deferred draw queue (commands and a vertex pool), its replays into
// the window tiles and the native-wide targets, and the tiles themselves.
#include "runtime/render_gl/gl_hiw.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_neighbours.h"
#include "runtime/render_gl/gl_postfx.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_textured.h"
#include "runtime/render_gl/gl_wide.h"

// Live tiles fill the first s_hiw_n entries without gaps. hiw_alloc_tile moves entries when it
// merges, so a HiwTile pointer holds until the next allocation or reset.
HiwTile s_hiw_t[kHiwTiles] = {};
int32_t s_hiw_n = 0, s_hiw_refused_logged = 0;
uint64_t s_hiw_grows = 0;
int32_t s_hiw_last_x0 = 0, s_hiw_last_x1 = 0;
int32_t s_hq_n = 0, s_hq_depth_cur = 0;
uint64_t s_hq_cmds = 0, s_hq_flushes = 0;
int32_t s_hq_wide_queue = -1;

namespace {
// Grown with realloc, so a command pointer may dangle after the next hiw_enqueue. s_hq_n counts
// the entries in use, s_hq_cap those allocated.
HiwCmd* s_hq = nullptr;
int32_t s_hq_cap = 0;
// Vertex pool in 32-bit words, shared by the command kinds. A flush sets s_hq_vn back to 0 and
// keeps the memory for later batches.
uint32_t* s_hq_v = nullptr;
uint64_t s_hq_vn = 0, s_hq_vcap = 0;
// The high-resolution copy scratch.
GLuint s_hiw_scratch_tex = 0, s_hiw_scratch_fbo = 0;
int32_t s_hiw_scratch_w = 0, s_hiw_scratch_h = 0, s_hiw_scratch_warned = 0;

int out_scale() {
    return std::max(1, s_out_scale);
}

// Uniform locations of the two primitive programs, looked up once per
// program.
struct ReplayLocs {
    GLuint prog;
    GLint shift, xoff, xhalf, xscale, xcenter, vram, palette, maskset;
};
// Entry 0 belongs to the untextured program, entry 1 to the textured one.
ReplayLocs s_locs[2] = {};

const ReplayLocs& locs(int textured) {
    const GLuint prog = textured ? s_tex_prog : s_geo_prog;
    ReplayLocs& l = s_locs[textured ? 1 : 0];
    // A changed program name triggers a new lookup. GL may hand out an old name again for a new
    // program, which this test would not notice, so hiw_context_reset and hiw_free_tiles clear
    // both entries.
    if (l.prog != prog)
        l = {prog,
             gl_uniform(prog, "u_shift"),
             gl_uniform(prog, "u_xoff"),
             gl_uniform(prog, "u_xhalf"),
             gl_uniform(prog, "u_xscale"),
             gl_uniform(prog, "u_xcenter"),
             gl_uniform(prog, "u_vram"),
             gl_uniform(prog, "u_palette"),
             gl_uniform(prog, "u_maskset")};
    return l;
}

// Sets the placement uniforms in both programs (the current program is
// left as the last one set).
void set_both(float shift, float xoff, float xhalf) {
    // The textured program comes second and so stays current; enter_tile relies on that when it
    // sets the sampler uniform.
    for (int t = 0; t < 2; ++t) {
        const ReplayLocs& l = locs(t);
        p_glUseProgram(l.prog);
        p_glUniform1f(l.shift, shift);
        p_glUniform1f(l.xoff, xoff);
        p_glUniform1f(l.xhalf, xhalf);
    }
}

void set_stretch_both(float scale, float centre) {
    for (int t = 0; t < 2; ++t) {
        const ReplayLocs& l = locs(t);
        p_glUseProgram(l.prog);
        p_glUniform1f(l.xscale, scale);
        p_glUniform1f(l.xcenter, centre);
    }
}

// Names of 0 are skipped, so a half-built tile can be passed in after a failed allocation. The
// entry ends up empty, columns included.
void delete_tile(HiwTile* t) {
    if (t->fbo && p_glDeleteFramebuffers) p_glDeleteFramebuffers(1, &t->fbo);
    if (t->rb && p_glDeleteRenderbuffers) p_glDeleteRenderbuffers(1, &t->rb);
    if (t->tex) glDeleteTextures(1, &t->tex);
    *t = HiwTile{};
}

// Makes room for `need` words in total, not for that many more. Starting empty, 70,000 words give
// a capacity of 131,072; a later need of 300,000 doubles that twice to 524,288.
bool grow_pool(uint64_t need) {
    if (need <= s_hq_vcap) return true;
    uint64_t cap = s_hq_vcap;
    if (cap == 0) {
        cap = 65536;
        if (need > cap) {
            cap = 131072;
            while (cap < need) cap *= 2;
        }
    }
    while (cap < need) cap *= 2;
    // Tested before the multiplication, which could otherwise wrap where size_t is 32 bits wide.
    if (cap > SIZE_MAX / sizeof(uint32_t)) return false;
    void* p = std::realloc(s_hq_v, static_cast<size_t>(cap) * sizeof(uint32_t));
    // realloc leaves the old block valid on failure, and the pointer is stored after this test, so
    // the queued vertices survive.
    if (!p) return false;
    s_hq_v = static_cast<uint32_t*>(p);
    s_hq_vcap = cap;
    return true;
}

bool grow_commands() {
    if (s_hq_n < s_hq_cap) return true;
    // Capacity runs 256, 512, 1024 and so on, doubled in 64 bits so it can be checked against
    // INT32_MAX before it is stored.
    const int64_t cap = s_hq_cap ? int64_t{s_hq_cap} * 2 : 256;
    if (cap > INT32_MAX) return false;
    void* p = std::realloc(static_cast<void*>(s_hq), static_cast<size_t>(cap) * sizeof(HiwCmd));
    if (!p) return false;
    s_hq = static_cast<HiwCmd*>(p);
    s_hq_cap = static_cast<int32_t>(cap);
    return true;
}

// Rows y0..y1 (inclusive) as a scissor's y and height in native pixels.
void band_rows(int y0, int y1, int32_t* y, int32_t* h) {
    // Rows 400..600 give y 400 and height 112; rows -10..99 give y 0 and height 100. Reversed
    // ranges and ranges outside VRAM end with height 0, since glScissor rejects negative sizes.
    int rows = y1 - y0 + 1;
    if (y1 >= 512)
        rows = 512 - std::max(y0, 0);
    else if (y0 < 0)
        rows = y1 + 1;
    *y = std::max(y0, 0);
    *h = std::max(rows, 0);
}

// Replays one command into whatever target is bound; binds the program,
// vertex array and buffer of its kind when the previous command was of the
// other kind.
void replay_command(const HiwCmd& c, int* bound_kind) {
    const bool textured = c.kind == 1;
    const ReplayLocs& l = locs(textured ? 1 : 0);
    // A *bound_kind of 0 matches no kind and forces the binding; the flushes set it whenever they
    // enter another target.
    if (*bound_kind != c.kind) {
        p_glUseProgram(l.prog);
        p_glBindVertexArray(textured ? s_tex_vao : s_geo_vao);
        p_glBindBuffer(GL_ARRAY_BUFFER, textured ? s_tex_vbo : s_geo_vbo);
        *bound_kind = c.kind;
    }
    const void* v = s_hq_v + c.first;
    if (textured) {
        // Unit 2 takes the replacement image or, without one, s_up_tex; unit 1 takes the palette
        // and unit 0 VRAM. Ending on unit 0 leaves that one active.
        p_glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, c.tex_hd ? c.tex_hd : s_up_tex);
        p_glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, c.tex_palette);
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, c.tex_vram);
        p_glUniform1i(l.maskset, c.mask_set);
        // A textured vertex is 27 words of 4 bytes, hence 108. The upload goes to the array buffer
        // bound for this kind.
        p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(c.count) * 108, v, GL_STREAM_DRAW);
        depth_apply_ex(c.depth);
        tex_draw_passes(c.count, c.blend, c.mask_set, c.mask_check);
        bcls_mark_tex(c.count, c.blend);
        if (c.depth) depth_restore_ex(c.depth, 1, c.count);
        return;
    }
    if (c.blend < 0)
        glDisable(GL_BLEND);
    else
        apply_psx_blend(c.blend);
    gl_set_mask_write_state(c.mask_set, c.mask_check);
    // Six words of 4 bytes make the 24 bytes of an untextured vertex, for lines as for triangles.
    p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(c.count) * 24, v, GL_STREAM_DRAW);
    depth_apply_ex(c.depth);
    const GLenum primitive = c.kind == 3 ? GL_LINES : GL_TRIANGLES;
    // GL measures line width in framebuffer pixels, so a line one native pixel wide needs the
    // output scale as its width.
    if (c.kind == 3) glLineWidth(static_cast<float>(out_scale()));
    gl_draw_arrays(primitive, 0, c.count);
    bcls_mark_geo(primitive, c.count, c.blend, c.depth, c.mask_set, c.mask_check);
    if (c.depth) depth_restore_ex(c.depth, 0, c.count);
}

// The x range a command's vertices span, in VRAM pixels.
void command_x_range(const HiwCmd& c, float* x0, float* x1) {
    // Words per vertex. x is the first float in either layout, so f[i * words] is the x of vertex
    // i.
    const int words = c.kind == 1 ? 27 : 6;
    const float* f = reinterpret_cast<const float*>(s_hq_v + c.first);
    *x0 = *x1 = c.count > 0 ? f[0] : 0.0f;
    for (int i = 1; i < c.count; ++i) {
        *x0 = std::min(*x0, f[i * words]);
        *x1 = std::max(*x1, f[i * words]);
    }
}

void enter_tile(const HiwTile& t) {
    const int S = out_scale();
    p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glViewport(0, 0, (t.x1 - t.x0) * S, 512 * S);
    glEnable(GL_SCISSOR_TEST);
    // A tile [320,640) gets xoff -320 and xhalf 160, so VRAM column 320 becomes the tile's column
    // 0.
    set_both(s_shift_hi, static_cast<float>(-t.x0), static_cast<float>(t.x1 - t.x0) * 0.5f);
    p_glUniform1i(locs(1).vram, 0);
    p_glActiveTexture(GL_TEXTURE0);
}

void log_refusal(int a, int b, int tiles) {
    if (s_hiw_refused_logged) return;
    std::printf("quelvaron: GL high-resolution window [%d,%d) at %dx does not fit beside %d tile%s (GPU limit %d, "
                "%llu MiB budget); that display presents at 1x\n",
                a, b, out_scale(), tiles, tiles == 1 ? "" : "s", s_gl_max_dim,
                static_cast<unsigned long long>(s_vram_budget >> 20));
    std::fflush(stdout);
    // hiw_alloc_tile's failure message shares this flag, so one message appears until
    // hiw_context_reset clears it.
    s_hiw_refused_logged = 1;
}
}  // namespace

int hiw_wide_queue_on(void) {
    if (s_hq_wide_queue < 0) {
        const char* v = std::getenv("PSX_GL_WIDE_QUEUE");
        // An unset or empty variable means on.
        s_hq_wide_queue = v && v[0] == '0' ? 0 : 1;
    }
    return s_hq_wide_queue;
}

int hiw_tiles_on(void) {
    return s_hiw && s_hiw_n > 0 ? 1 : 0;
}

int hiw_area_hits_tile(int x1, int y1, int x2, int y2) {
    if (y2 < y1) return 0;
    // Tiles span all 512 rows, so the columns decide. x2 is inclusive and the tile's x1 is not:
    // for a tile [320,640), an area ending at 320 hits and one starting at 640 misses.
    for (int i = 0; i < s_hiw_n; ++i)
        if (x2 >= s_hiw_t[i].x0 && x1 < s_hiw_t[i].x1) return 1;
    return 0;
}

// Copies the vertices and the current drawing state, since both may change before the replay.
// Returns null for an empty batch or when memory runs out, leaving the commands already queued
// intact. Blend, mask_set and textures stay zero until the caller fills them in, which has to
// happen before the next enqueue.
HiwCmd* hiw_enqueue(int kind, const void* vertices, int count, int words_per_vertex) {
    if (count <= 0 || words_per_vertex <= 0 || !grow_commands()) return nullptr;
    const uint64_t need = s_hq_vn + static_cast<uint64_t>(count) * static_cast<uint64_t>(words_per_vertex);
    if (!grow_pool(need)) return nullptr;
    HiwCmd* c = &s_hq[s_hq_n++];
    *c = HiwCmd{};
    c->kind = static_cast<uint8_t>(kind);
    // An offset rather than a pointer, because the pool can move when it grows.
    c->first = s_hq_vn;
    c->count = count;
    std::memcpy(s_hq_v + s_hq_vn, vertices, static_cast<size_t>(need - s_hq_vn) * sizeof(uint32_t));
    s_hq_vn = need;
    c->mask_check = s_mask_check ? 1 : 0;
    c->area[0] = s_area_x1;
    c->area[1] = s_area_y1;
    c->area[2] = s_area_x2;
    c->area[3] = s_area_y2;
    // Neutral stretch. Together with the zeroed wide_fbo it makes a command for the tiles only,
    // until hiw_wide_set changes it.
    c->xscale = 1.0f;
    c->depth = static_cast<uint8_t>(s_hq_depth_cur);
    ++s_hq_cmds;
    return c;
}

void hiw_wide_set(HiwCmd* cmd, int gate) {
    using namespace glw;
    // Target, offset and stretch are captured now, because the globals they come from may describe
    // another target by the time the queue drains.
    cmd->wide_fbo = g_wide_cur;
    cmd->wide_xoff = g_wide_off + view_shift - g_wide_cur_base;
    wide_bd_scale(gate, &cmd->xscale, &cmd->xcenter);
    int y0 = s_area_y1, y1 = s_area_y2;
    if (s_hiw) {
        // In the window mode the scissor covers the whole wide width; otherwise the left and right
        // padding is kept out of it.
        cmd->wide_sc[0] = 0;
        cmd->wide_sc[2] = g_wide_w;
        y0 = cmd->area[1];
        y1 = cmd->area[3];
    } else {
        cmd->wide_sc[0] = view_pad_left;
        cmd->wide_sc[2] = g_wide_w - view_pad_left - view_pad_right;
    }
    band_rows(y0, y1, &cmd->wide_sc[1], &cmd->wide_sc[3]);
}

namespace {

bool enqueue_flat(int kind, const void* vertices, int count, int semi, int mask_set) {
    HiwCmd* c = hiw_enqueue(kind, vertices, count, 6);
    if (!c) return false;
    c->blend = static_cast<int8_t>(semi < 0 ? -1 : semi);
    c->mask_set = mask_set ? 1 : 0;
    return true;
}

// The batch in its order: the triangles between runs of adjacent line quads,
// each run as one command of GL lines.
bool enqueue_with_lines(const float* vertices, int count, int semi, int mask_set, const float* lines,
                        const int32_t* at, int n) {
    // `at` has to ascend. With 30 vertices and quads at 6, 12 and 24, this queues triangles 0..5,
    // one command with two lines, triangles 18..23, then one line; `next` ends at 30 and nothing
    // is left over. A line record is two vertices of six floats, hence j * 12.
    int next = 0;
    for (int j = 0; j < n;) {
        int k = j + 1;
        while (k < n && at[k] == at[k - 1] + 6) ++k;
        if (at[j] > next && !enqueue_flat(2, vertices + next * 6, at[j] - next, semi, mask_set)) return false;
        if (!enqueue_flat(3, lines + j * 12, 2 * (k - j), semi, mask_set)) return false;
        next = at[k - 1] + 6;
        j = k;
    }
    return count <= next || enqueue_flat(2, vertices + next * 6, count - next, semi, mask_set);
}

}  // namespace

// Returns 1 only when the batch was queued for the wide target. A batch queued for the tiles alone
// returns 0, the same as one that was not queued.
int hiw_enqueue_geo(const void* vertices, int count, int semi, int mask_set, int wide, int gate,
                    const void* lines, const int32_t* line_at, int line_count) {
    const bool as_wide = wide && glw::g_wide_cur && glw::s_ws_ablate == 0;
    if (!as_wide && !(s_hiw && hiw_area_hits_tile(s_area_x1, s_area_y1, s_area_x2, s_area_y2))) return 0;
    // Batches for the wide target skip this split and keep their lines as quads.
    if (!as_wide && line_count > 0 && lines && line_at) {
        if (!enqueue_with_lines(static_cast<const float*>(vertices), count, semi, mask_set,
                                static_cast<const float*>(lines), line_at, line_count))
            hiw_drain();
        return 0;
    }
    if (!enqueue_flat(2, vertices, count, semi, mask_set)) {
        // The batch did not fit, so what is waiting is replayed now, ahead of anything that comes
        // later.
        hiw_drain();
        return 0;
    }
    if (!as_wide) return 0;
    // enqueue_flat appended exactly one command, so the last entry is this batch.
    hiw_wide_set(s_hq + s_hq_n - 1, gate);
    return 1;
}

int hiw_queue_pending(void) {
    return s_hq_n > 0 ? 1 : 0;
}

void hiw_drain(void) {
    if (s_hq_n <= 0) return;
    if (hiw_tiles_on()) {
        hiw_flush_queue();
        return;
    }
    // hiw_flush_queue counts its own flushes; this covers the path that goes straight to the tail.
    ++s_hq_flushes;
    hiw_flush_tail();
}

void hiw_flush_queue(void) {
    if (!hiw_tiles_on()) return;
    ++s_hq_flushes;
    const int S = out_scale();
    int bound = 0;
    // The stencil-validity flag speaks of the 1x surface, which these
    // batches have already been drawn into.
    const int32_t valid = s_stencil_valid;
    // Tiles are the outer loop, so each framebuffer is bound at most once while the commands keep
    // their order inside it. Commands with a wide target are replayed here as well, unstretched.
    for (int t = 0; t < s_hiw_n; ++t) {
        const HiwTile& tile = s_hiw_t[t];
        bool entered = false;
        for (int i = 0; i < s_hq_n; ++i) {
            const HiwCmd& c = s_hq[i];
            // The area's x2 is inclusive, hence the + 1. Tile [256,320) and area 300..400 give g
            // 300 and h 320; at scale 4 the scissor starts at 176 and is 80 wide.
            const int g = std::max(tile.x0, c.area[0]), h = std::min(tile.x1, c.area[2] + 1);
            const int top = std::max(c.area[1], 0), bottom = std::min(c.area[3], 511);
            if (g >= h || top > bottom) continue;
            // Entered on the first command that reaches it, so an untouched tile costs no state
            // changes.
            if (!entered) {
                enter_tile(tile);
                set_stretch_both(1.0f, 0.0f);
                bound = 0;
                entered = true;
            }
            glScissor((g - tile.x0) * S, top * S, (h - g) * S, (bottom + 1 - top) * S);
            replay_command(c, &bound);
        }
    }
    s_stencil_valid = valid;
    // Replays the wide commands, restores the GL state and empties the queue, so it has to run
    // even if no tile was touched.
    hiw_flush_tail();
}

void hiw_flush_tail(void) {
    const int S = out_scale();
    GLuint last = 0;
    int bound = 0;
    bool any = false;
    // Walks the queue once in order, switching target when the framebuffer changes. Commands
    // without a wide target are skipped, as the tiles have had them.
    for (int i = 0; i < s_hq_n; ++i) {
        const HiwCmd& c = s_hq[i];
        if (!c.wide_fbo) continue;
        if (c.wide_fbo != last) {
            if (glw::s_ws_ablate != 3) p_glBindFramebuffer(GL_FRAMEBUFFER, c.wide_fbo);
            glViewport(0, 0, glw::g_wide_w * S, 512 * S);
            glEnable(GL_SCISSOR_TEST);
            set_both(s_shift_hi, 0.0f, static_cast<float>(glw::g_wide_w) * 0.5f);
            // glUniform calls act on the current program, so the textured one must be current for
            // its samplers.
            p_glUseProgram(s_tex_prog);
            p_glUniform1i(locs(1).vram, 0);
            p_glUniform1i(locs(1).palette, 1);
            p_glActiveTexture(GL_TEXTURE0);
            last = c.wide_fbo;
            bound = 0;
        }
        glScissor(c.wide_sc[0] * S, c.wide_sc[1] * S, c.wide_sc[2] * S, c.wide_sc[3] * S);
        const ReplayLocs& l = locs(c.kind == 1 ? 1 : 0);
        // Offset and stretch belong to the command, not the target, so they are set again for each
        // one.
        p_glUseProgram(l.prog);
        p_glUniform1f(l.xoff, static_cast<float>(c.wide_xoff));
        p_glUniform1f(l.xscale, c.xscale);
        p_glUniform1f(l.xcenter, c.xcenter);
        bound = bound == c.kind ? bound : 0;
        const int32_t valid = s_stencil_valid;
        // Set to 1 so that a 0 after the replay can be blamed on this command. The value for the
        // 1x surface comes back below.
        s_stencil_valid = 1;
        replay_command(c, &bound);
        // A pass that wrote mask bits the stencil did not record leaves that
        // stretch of the wide surface stale.
        if (!s_stencil_valid) {
            const int slot = wide_slot_of_fbo(c.wide_fbo);
            float x0, x1;
            command_x_range(c, &x0, &x1);
            // With a stretch the vertex x no longer gives the final column, so the full width is
            // marked. Otherwise x 100.5 to 200 with an offset of 40 marks columns 140 to 242.
            if (c.xscale != 1.0f)
                wst_add(slot, 0, c.wide_sc[1], glw::g_wide_w, c.wide_sc[1] + c.wide_sc[3]);
            else
                wst_add(slot, static_cast<int>(x0) + c.wide_xoff, c.wide_sc[1], static_cast<int>(x1) + c.wide_xoff + 2,
                        c.wide_sc[1] + c.wide_sc[3]);
        }
        s_stencil_valid = valid;
        any = true;
    }
    if (s_geo_prog && s_tex_prog) {
        if (any) set_stretch_both(1.0f, 0.0f);
        // Puts back the placement for the 1024-column VRAM surface, whose half width is 512, so
        // draws outside the queue find it.
        set_both(s_shift_hr, 0.0f, 512.0f);
    }
    glDisable(GL_BLEND);
    if (p_glBlendEquationSeparate) p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (p_glBindVertexArray) p_glBindVertexArray(0);
    if (p_glUseProgram) p_glUseProgram(0);
    if (p_glBindFramebuffer) {
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Outside the window mode drawing continues on the VRAM surface, so it is bound again.
        if (!s_hiw) p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    }
    // Drops the commands and vertices but keeps both allocations.
    s_hq_n = 0;
    s_hq_vn = 0;
}

// Eight bytes a pixel: four of RGBA8 colour and four of depth and stencil. 320 columns at scale 4
// take 1280 x 2048 x 8 bytes, which is 20 MiB. A reversed range counts as 0.
uint64_t hiw_tile_bytes(int x0, int x1, int scale) {
    const uint64_t S = static_cast<uint64_t>(std::max(1, scale));
    const uint64_t w = x1 > x0 ? static_cast<uint64_t>(x1 - x0) : 0;
    return w * S * 512 * S * 8;
}

// Bit i of `merge` marks tile i for replacement by the new one. A null return leaves the existing
// tiles as they were, because they are deleted after the new tile is complete and filled.
HiwTile* hiw_alloc_tile(int x0, int x1, unsigned merge) {
    const int S = out_scale();
    // Budgeted as the new tile plus the survivors; merged tiles are gone by the time this returns
    // the new one.
    uint64_t mem = hiw_tile_bytes(x0, x1, S);
    int survivors = 0;
    for (int i = 0; i < s_hiw_n; ++i)
        if (!(merge & (1u << i))) {
            mem += hiw_tile_bytes(s_hiw_t[i].x0, s_hiw_t[i].x1, S);
            ++survivors;
        }
    if (survivors >= kHiwTiles) return nullptr;
    const int64_t pw = int64_t{x1 - x0} * S, ph = int64_t{512} * S;
    // A limit of 0 skips this test, and a budget of 0 skips the one below.
    if (s_gl_max_dim > 0 && s_gl_max_dim < std::max(pw, ph)) return nullptr;
    if (pw > INT32_MAX || ph > INT32_MAX) return nullptr;
    if (s_vram_budget != 0 && mem > s_vram_budget) return nullptr;
    // Clears errors left by earlier calls, so the test after the allocation speaks of this tile
    // only.
    while (glGetError() != GL_NO_ERROR) {
    }
    HiwTile t{x0, x1, 0, 0, 0};
    const int w = static_cast<int>(pw), h = static_cast<int>(ph);
    t.tex = gl_make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    p_glGenRenderbuffers(1, &t.rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, t.rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    const bool error = glGetError() != GL_NO_ERROR;
    if (error || !make_fbo(&t.fbo, t.tex, t.rb)) {
        delete_tile(&t);
        if (!s_hiw_refused_logged) {
            std::printf("quelvaron: GL high-resolution window %dx%d failed to allocate; that display presents at 1x\n",
                        w, h);
            std::fflush(stdout);
            s_hiw_refused_logged = 1;
        }
        return nullptr;
    }
    // Start from the 1x surface, then carry over what existing tiles hold at
    // full scale.
    glDisable(GL_SCISSOR_TEST);
    const int H = s_hr_scale;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
    p_glBlitFramebuffer(x0 * H, 0, x1 * H, 512 * H, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Runs after the 1x copy so that full-scale pixels replace the coarse ones. For a new tile
    // [256,640) over an old [320,512) at scale 2, source columns 0..384 land at 128..512.
    for (int i = 0; i < s_hiw_n; ++i) {
        const HiwTile& o = s_hiw_t[i];
        const int a = std::max(x0, o.x0), b = std::min(x1, o.x1);
        if (a >= b) continue;
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, o.fbo);
        p_glBlitFramebuffer((a - o.x0) * S, 0, (b - o.x0) * S, h, (a - x0) * S, 0, (b - x0) * S, h,
                            GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    int n = 0;
    // Survivors slide down over the merged entries; n does not pass i, so no unread entry is
    // overwritten.
    for (int i = 0; i < s_hiw_n; ++i) {
        if (merge & (1u << i))
            delete_tile(&s_hiw_t[i]);
        else
            s_hiw_t[n++] = s_hiw_t[i];
    }
    // Clears the slots left behind by the move, which would otherwise name the same GL objects as
    // the moved entries.
    for (int i = n; i < kHiwTiles; ++i) s_hiw_t[i] = HiwTile{};
    s_hiw_t[n] = t;
    s_hiw_n = n + 1;
    ++s_hiw_grows;
    // The blits copied colour alone, so the stencil is rebuilt after the last of them.
    rebuild_target_stencil_tiled(t.fbo, w, h, 0, 0, w, h);
    std::printf("quelvaron: GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d tile%s)\n", x0, x1, S, w,
                h, static_cast<unsigned long long>(hiw_tile_bytes(x0, x1, S) >> 20), s_hiw_n,
                s_hiw_n == 1 ? "" : "s");
    std::fflush(stdout);
    return &s_hiw_t[n];
}

// The range has to fit in one tile; a range split over two adjacent tiles gives null.
HiwTile* hiw_tile_covering(int x0, int x1) {
    for (int i = 0; i < s_hiw_n; ++i)
        if (s_hiw_t[i].x0 <= x0 && x1 <= s_hiw_t[i].x1) return &s_hiw_t[i];
    return nullptr;
}

HiwTile* hiw_ensure(int x0, int x1) {
    x0 = std::max(x0, 0);
    x1 = std::min(x1, 1024);
    if (x0 >= x1) return nullptr;
    s_hiw_last_x0 = x0;
    s_hiw_last_x1 = x1;
    // Queued draws have to reach the present tiles before these are returned or copied into a
    // larger one.
    if (s_hq_n > 0) hiw_drain();
    if (HiwTile* t = hiw_tile_covering(x0, x1)) return t;
    // Widens to multiples of 64: columns 100..420 become 64..448.
    const int a = x0 & ~63, b = std::min((x1 + 63) & ~63, 1024);
    const int tiles = s_hiw_n;
    HiwTile* made = nullptr;
    if (tiles == 0) {
        made = hiw_alloc_tile(a, b, 0);
    } else {
        const unsigned all = (1u << tiles) - 1;
        // Two candidate ranges: the union with all tiles, and the union with the overlapping ones.
        // For tiles [0,320) and [640,960) and a request [256,576), these are [0,960) and [0,576).
        int ua = a, ub = b, oa = a, ob = b;
        unsigned overlap = 0;
        for (int i = 0; i < tiles; ++i) {
            const HiwTile& t = s_hiw_t[i];
            ua = std::min(ua, t.x0);
            ub = std::max(ub, t.x1);
            if (t.x1 > a && t.x0 < b) {
                overlap |= 1u << i;
                oa = std::min(oa, t.x0);
                ob = std::max(ob, t.x1);
            }
        }
        made = hiw_alloc_tile(ua, ub, all);
        // Tried when the full union is refused. With no overlap it would equal the attempt below,
        // and with every tile overlapping it would equal the one above.
        if (!made && overlap != 0 && overlap != all) made = hiw_alloc_tile(oa, ob, overlap);
        if (!made) made = hiw_alloc_tile(a, b, 0);
    }
    if (!made) log_refusal(a, b, tiles);
    return made;
}

void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b, int mask) {
    if (!s_hiw || s_hiw_n <= 0 || w < 1 || h < 1) return;
    // Draws queued before the fill must land before it, or the replay would paint over the cleared
    // area.
    if (s_hq_n > 0) hiw_flush_queue();
    const int S = out_scale();
    for (int i = 0; i < s_hiw_n; ++i) {
        const HiwTile& t = s_hiw_t[i];
        const int a = std::max(x, t.x0), e = std::min(t.x1, x + w);
        if (a >= e) continue;
        p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glViewport(0, 0, (t.x1 - t.x0) * S, 512 * S);
        glEnable(GL_SCISSOR_TEST);
        glScissor((a - t.x0) * S, y * S, (e - a) * S, h * S);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(r, g, b, mask ? 1.0f : 0.0f);
        // glClear obeys the stencil mask and the colour mask, so both are opened first.
        glStencilMask(255);
        glClearStencil(mask ? 1 : 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void hiw_blit_begin(const HiwTile* tile, GLuint src_tex, int src_div, int src_off_x, int src_off_y, int maskset) {
    const int S = out_scale();
    p_glBindFramebuffer(GL_FRAMEBUFFER, tile->fbo);
    glViewport(0, 0, (tile->x1 - tile->x0) * S, 512 * S);
    // Enables the scissor test without setting a rectangle; the caller sets one, then uploads its
    // vertices to the buffer left bound here and draws.
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    p_glUseProgram(s_blit_hi_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, src_tex);
    p_glUniform1i(gl_uniform(s_blit_hi_prog, "u_src"), 0);
    p_glUniform1i(gl_uniform(s_blit_hi_prog, "u_maskset"), maskset);
    p_glUniform1i(gl_uniform(s_blit_hi_prog, "u_src_div"), src_div);
    p_glUniform2i(gl_uniform(s_blit_hi_prog, "u_src_off"), src_off_x, src_off_y);
    p_glUniform1f(gl_uniform(s_blit_hi_prog, "u_shift"), s_shift_hi);
    p_glUniform1f(gl_uniform(s_blit_hi_prog, "u_xoff"), static_cast<float>(-tile->x0));
    p_glUniform1f(gl_uniform(s_blit_hi_prog, "u_xhalf"), static_cast<float>(tile->x1 - tile->x0) * 0.5f);
    p_glBindVertexArray(s_blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
}

GLuint hiw_scratch_ensure(int w, int h) {
    // Remembered so that the texture is attached again only if growing changed its name or size.
    const GLuint before = s_hiw_scratch_tex;
    const int32_t bw = s_hiw_scratch_w, bh = s_hiw_scratch_h;
    if (!stage_tex_grow(&s_hiw_scratch_tex, &s_hiw_scratch_w, &s_hiw_scratch_h, w, h, "high-resolution copy scratch",
                        &s_hiw_scratch_warned))
        return 0;
    if (s_hiw_scratch_fbo && before == s_hiw_scratch_tex && bw == s_hiw_scratch_w && bh == s_hiw_scratch_h)
        return s_hiw_scratch_fbo;
    if (!s_hiw_scratch_fbo) p_glGenFramebuffers(1, &s_hiw_scratch_fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hiw_scratch_fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_hiw_scratch_tex, 0);
    const bool ok = p_glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return ok ? s_hiw_scratch_fbo : 0;
}

GLuint hiw_scratch_texture(void) {
    return s_hiw_scratch_tex;
}

void hiw_context_reset(void) {
    // Forgets the names without deleting them, unlike hiw_free_tiles.
    for (HiwTile& t : s_hiw_t) t = HiwTile{};
    s_hiw_n = 0;
    s_hiw_refused_logged = 0;
    s_hq_n = 0;
    s_hq_vn = 0;
    s_locs[0] = s_locs[1] = ReplayLocs{};
}

void hiw_free_tiles(void) {
    for (int i = 0; i < s_hiw_n; ++i) delete_tile(&s_hiw_t[i]);
    // Wrapped as a tile so delete_tile can free the scratch texture and framebuffer too.
    HiwTile scratch{0, 0, s_hiw_scratch_tex, s_hiw_scratch_fbo, 0};
    delete_tile(&scratch);
    s_hiw_scratch_tex = s_hiw_scratch_fbo = 0;
    s_hiw_scratch_w = s_hiw_scratch_h = s_hiw_scratch_warned = 0;
    s_hiw_n = 0;
    s_hq_n = 0;
    s_hq_vn = 0;
    s_locs[0] = s_locs[1] = ReplayLocs{};
}

void hiw_capture_size(int w, int h, int four_three, int* out_w, int* out_h) {
    *out_w = w;
    *out_h = h;
    int32_t W = 0, H = 0;
    if (!s_hiw || !gl_window_size(&W, &H)) return;
    const int64_t num = four_three ? 4 : s_aspect_num, den = four_three ? 3 : s_aspect_den;
    if (num <= 0 || den <= 0) return;
    int64_t fw, fh;
    // A 1920x1080 window with a 4:3 picture is too wide, since 1080 < 1440, so the fit is
    // 1440x1080.
    if (H < W * den / num) {
        fw = H * num / den;
        fh = H;
    } else {
        fw = W;
        fh = W * den / num;
    }
    // Compared by area, so the size can shrink but not grow: a 2560x1920 capture becomes
    // 1440x1080, while a 640x480 one stays.
    if (fw > 0 && fh > 0 && fw * fh < int64_t{w} * h) {
        *out_w = static_cast<int>(fw);
        *out_h = static_cast<int>(fh);
    }
}
