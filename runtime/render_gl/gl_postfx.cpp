/*
 * Draws post effects over the picture already in the window framebuffer: bloom, a user shader
 * chain, then one of two FXAA chains, each a list of fullscreen passes. For a frame,
 * postfx_note_source records which part of the VRAM surface is shown, then postfx_present runs the
 * active slots in order, loading chains and building programs on first use. While geometry is
 * drawn, the bcls_mark functions repeat batches with colour writes off to set stencil bit 1, which
 * later becomes the mask input. Settings live in file-scope state; their setters call sync first
 * and end in pfx_mask_wanted_update, which derives what the renderer must record. The live uniform
 * table has its own lock instead.
 */
#include "runtime/render_gl/gl_postfx.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/machine/gte/gte_hooks.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_pfx_preset.h"
#include "runtime/render_gl/gl_pgxp.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_state.h"

// Both are derived in pfx_mask_wanted_update. s_bcls_on gates the stencil marking draws, and
// either one being set lets postfx_note_source record the surface.
int32_t s_bcls_on = 0, s_pfx_depth_on = 0;

namespace {

// The order is the drawing order in postfx_present. Each slot reads the window as the slots before
// it left it, so FXAA smooths the bloomed picture and not the other way round.
enum : int32_t { kSlotBloom = 0, kSlotUser = 1, kSlotFxaa = 2, kSlotFxaaHq = 3, kSlots = 4 };
constexpr int32_t kMinSide = 7;  // a destination this narrow runs nothing
constexpr int32_t kLiveMax = 16;
constexpr size_t kStatusSize = 192;
constexpr size_t kPathSize = 1024;
constexpr float kMaxBloom = 2.0f;
// Put in front of each pass's shader by fragment_of. The version directive has to come first in a
// GLSL source, so a preset's body starts after it and must not declare v_uv, o or these uniforms
// again.
constexpr char kHead[] =
    "#version 330\nin vec2 v_uv; out vec4 o;\n"
    "uniform vec2 u_rcp; uniform vec2 u_size; uniform ivec2 u_org;\n"
    "uniform float u_time; uniform vec4 u_proj;\n";
// The user slot has no built-in name because slot_load reads its chain from s_pfx_user_path.
const char* const kSlotPreset[kSlots] = {"bloom", nullptr, "fxaa", "fxaa_hq"};

// The GL objects of one pass, index for index with the chain's passes. A prog of 0 means not built
// yet. The last pass draws straight to the window, so its out_tex and out_fbo stay 0 and just
// out_w and out_h are filled. down_* holds the window scaled to the pass's size, hist_* the pass's
// result from the last real frame.
struct PassGpu {
    GLuint prog;
    GLint u_rcp, u_size, u_org, u_uv_rect, u_time, u_proj;
    GLint u_in[PFX_MAX_INPUTS], u_user[PFX_MAX_UNIFORMS];
    GLuint out_tex, out_fbo;
    int32_t out_w, out_h;
    GLuint down_tex, down_fbo;
    int32_t down_w, down_h;
    GLuint hist_tex, hist_fbo;
    int32_t hist_w, hist_h, uses_history;
};

// One effect. loaded says the chain is parsed; failed stops both loading and running until
// slot_teardown clears it, so a broken shader is reported once and not on each frame. t0 is the
// counter value at the first run, 0 before that.
struct Slot {
    PfxChain chain;
    int32_t loaded, failed;
    uint64_t t0;
    PassGpu gpu[PFX_MAX_PASSES];
};

struct LiveUniform {
    char name[PFX_NAME_SIZE];
    float v[4];
};

Slot s_pfx[kSlots];
float s_bloom = 0.0f, s_bloom_thr = 0.55f;
int32_t s_post_aa = 0;
char s_pfx_user_path[kPathSize] = "";
int32_t s_pfx_user_env = 0;
char s_pfx_user_status[kStatusSize] = "";
// One window copy shared by all slots. That works because the slots run one after another and each
// takes a fresh copy when its first pass asks for the source.
GLuint s_post_copy_tex = 0;
int32_t s_post_copy_w = 0, s_post_copy_h = 0;
GLuint s_mask_tex = 0, s_mask_fbo = 0, s_depth_tex = 0, s_depth_fbo = 0;
int32_t s_mask_w = 0, s_mask_h = 0, s_mask_ok = 0, s_depth_w = 0, s_depth_h = 0, s_depth_ok = 0;
GLuint s_mask_prog = 0, s_mask_map_prog = 0, s_depth_map_prog = 0;
int32_t s_mask_progs_failed = 0;
GLint s_mask_uV = -1, s_mask_uUv = -1, s_mmap_uS = -1, s_mmap_uSrc = -1, s_mmap_uDst = -1, s_mmap_uUv = -1,
      s_dmap_uS = -1, s_dmap_uSrc = -1, s_dmap_uDst = -1, s_dmap_uUv = -1;
// The presented surface (slot 0 of the extracted mask and depth).
struct SurfaceInput {
    GLuint rb, tex, fbo;
    int32_t w, h;
};
SurfaceInput s_smask = {}, s_sdepth = {};
// Corners x0, y0, x1, y1 in texels of the surface, not a width and height. They hold for one
// present: postfx_present clears s_mask_src_valid on each way out.
int32_t s_mask_src[4] = {}, s_mask_src_tw = 0, s_mask_src_th = 0, s_mask_src_valid = 0;
GLuint s_mask_src_rb = 0, s_mask_src_fbo = 0;
LiveUniform s_pfx_live[kLiveMax];
int32_t s_pfx_live_count = 0;
std::atomic_flag s_pfx_live_lock = ATOMIC_FLAG_INIT;
GlPostfxStats s_stats = {};
uint64_t s_bloom_reported_reused = 0;

// Spin lock held for the life of the object. It is not recursive, so code that holds one must not
// call uniform_value or psx_host_set_post_uniform, which would spin forever.
struct LiveLock {
    LiveLock() {
        while (s_pfx_live_lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~LiveLock() { s_pfx_live_lock.clear(std::memory_order_release); }
};

void sync(const char* tag) {
    gl_renderer_render_thread_sync(tag);
}

const char* const kMaskFs =
    "#version 330 core\nuniform float u_v; out vec4 o;\nvoid main() { o = vec4(u_v, 0.0, 0.0, 1.0); }\n";
// Nearest fetch of the source rectangle, vertically flipped (the surface
// holds VRAM rows top first; the window's rows run bottom first).
const char* const kMapHead =
    "#version 330 core\nuniform sampler2D u_s; uniform ivec4 u_src; uniform vec4 u_dst; out vec4 o;\n"
    "ivec2 src_texel() {\n"
    "  vec2 f = gl_FragCoord.xy;\n"
    "  int x = u_src.x + int(floor((f.x - u_dst.x) * float(u_src.z - u_src.x) / u_dst.y));\n"
    "  int y = u_src.y + int(floor((u_dst.z - f.y) * float(u_src.w - u_src.y) / u_dst.z));\n"
    "  return ivec2(x, y);\n"
    "}\n";
const char* const kMaskMapBody = "void main() { o = vec4(texelFetch(u_s, src_texel(), 0).r, 0.0, 0.0, 1.0); }\n";
// Turns window depth back into a distance: d = 0.75 gives 256 / 0.25 - 256 = 768, and d = 0 gives
// 0. The far value and exactly 0.5 are both written as 0; by the formula 0.5 would have given 256.
// The max keeps the divisor above zero.
const char* const kDepthMapBody =
    "void main() {\n"
    "  float d = texelFetch(u_s, src_texel(), 0).r;\n"
    "  float sz = (d >= 0.999999 || abs(d - 0.5) < 0.000001) ? 0.0 : 256.0 / max(1.0 - d, 0.000001) - 256.0;\n"
    "  o = vec4(sz, 0.0, 0.0, 1.0);\n"
    "}\n";

void delete_tex_fbo(GLuint* tex, GLuint* fbo) {
    if (*tex) glDeleteTextures(1, tex);
    if (*fbo && p_glDeleteFramebuffers) p_glDeleteFramebuffers(1, fbo);
    *tex = *fbo = 0;
}

// Without a context the GL names are just dropped, since no GL call can be made for them. Either
// way the record is zeroed, so run_passes sees prog 0 and builds the pass again.
void slot_release_gpu(Slot* s) {
    for (PassGpu& g : s->gpu) {
        if (s_ctx) {
            if (g.prog && p_glDeleteProgram) p_glDeleteProgram(g.prog);
            delete_tex_fbo(&g.out_tex, &g.out_fbo);
            delete_tex_fbo(&g.down_tex, &g.down_fbo);
            delete_tex_fbo(&g.hist_tex, &g.hist_fbo);
        }
        g = PassGpu{};
    }
}

// Puts the slot back to its unloaded state. Clearing failed is what gives an effect that did not
// load or compile another try.
void slot_teardown(Slot* s) {
    slot_release_gpu(s);
    pfx_chain_free(&s->chain);
    s->loaded = s->failed = 0;
    s->t0 = 0;
}

void mark_history(Slot* s) {
    for (int32_t i = 0; i < s->chain.pass_count; ++i) {
        const PfxPass& p = s->chain.passes[i];
        s->gpu[i].uses_history = 0;
        for (int32_t k = 0; k < p.input_count; ++k) {
            if (p.inputs[k].source == PFX_SRC_HISTORY) s->gpu[i].uses_history = 1;
        }
    }
}

// Parses a slot's chain without touching GL; programs are built later by run_passes. On failure
// the slot is marked failed so that postfx_present does not read and report it again each frame.
// For the user slot the outcome is also kept as text for gl_renderer_post_shader_debug.
bool slot_load(int32_t index) {
    Slot* s = &s_pfx[index];
    char err[256] = "";
    int ok = 0;
    if (index == kSlotUser) {
        ok = pfx_chain_load_file(s_pfx_user_path, &s->chain, err, sizeof err);
        if (!ok) {
            std::fprintf(stderr, "quelvaron: post effect '%s' not loaded: %s\n", s_pfx_user_path, err);
            std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "not loaded: %s", err);
        }
    } else {
        ok = pfx_chain_builtin(kSlotPreset[index], &s->chain, err, sizeof err);
        if (!ok) std::fprintf(stderr, "quelvaron: post effect '%s' not loaded: %s\n", "built-in", err);
    }
    if (!ok) {
        s->failed = 1;
        return false;
    }
    s->loaded = 1;
    mark_history(s);
    if (index == kSlotUser) {
        std::printf("quelvaron: post shader '%s' (%d passes%s)\n", s_pfx_user_path, s->chain.pass_count,
                    s->chain.uses_mask ? ", mask" : "");
        std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "parsed: %d passes", s->chain.pass_count);
    }
    return true;
}

// Decides from the settings alone whether a slot is due. The FXAA slots are also left out on
// generated frames (real_frame 0), whereas bloom and the user chain run on those too.
bool slot_runs(int32_t index, int32_t real_frame) {
    switch (index) {
    case kSlotBloom:
        return s_bloom > 0.0f;
    case kSlotUser:
        return s_pfx_user_path[0] != '\0';
    case kSlotFxaa:
        return s_post_aa == 1 && real_frame;
    default:
        return s_post_aa == 2 && real_frame;
    }
}

const char* uniform_type(int32_t count) {
    static const char* const kTypes[] = {"float", "vec2", "vec3", "vec4"};
    return kTypes[std::clamp(count, 1, 4) - 1];
}

std::string fragment_of(const PfxPass& p) {
    std::string fs = kHead;
    for (int32_t k = 0; k < p.input_count; ++k) fs += "uniform sampler2D " + std::string(p.inputs[k].sampler) + ";\n";
    const std::string body = p.shader ? p.shader : "";
    for (int32_t u = 0; u < p.uniform_count; ++u) {
        const std::string decl = std::string(uniform_type(p.uniforms[u].count)) + " " + p.uniforms[u].name + ";";
        // A uniform the body already declares is not added again. The test looks for the exact
        // text, so a body with "uniform vec2 u_dir;" contains "vec2 u_dir;" and is found, while
        // one with two spaces after the type is not.
        if (body.find(decl) == std::string::npos) fs += "uniform " + decl + "\n";
    }
    return fs + body;
}

// Compiles a pass and looks up its locations. A uniform the shader does not use gets -1, as do the
// entries past the pass's own inputs and uniforms, and the setters skip those.
bool build_pass(Slot* s, int32_t i) {
    const PfxPass& p = s->chain.passes[i];
    PassGpu& g = s->gpu[i];
    g.prog = build_program_ex(gl_present_vertex_source(), fragment_of(p).c_str(), 0);
    if (!g.prog) return false;
    ++s_stats.builds;
    g.u_rcp = p_glGetUniformLocation(g.prog, "u_rcp");
    g.u_size = p_glGetUniformLocation(g.prog, "u_size");
    g.u_org = p_glGetUniformLocation(g.prog, "u_org");
    g.u_uv_rect = p_glGetUniformLocation(g.prog, "u_uv_rect");
    g.u_time = p_glGetUniformLocation(g.prog, "u_time");
    g.u_proj = p_glGetUniformLocation(g.prog, "u_proj");
    for (int32_t k = 0; k < PFX_MAX_INPUTS; ++k) {
        g.u_in[k] = k < p.input_count ? p_glGetUniformLocation(g.prog, p.inputs[k].sampler) : -1;
    }
    for (int32_t u = 0; u < PFX_MAX_UNIFORMS; ++u) {
        g.u_user[u] = u < p.uniform_count ? p_glGetUniformLocation(g.prog, p.uniforms[u].name) : -1;
    }
    return true;
}

void set_filter(GLint filter) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

// A texture with its framebuffer at w x h, (re)made when the size changed.
void ensure_target(GLuint* tex, GLuint* fbo, int32_t* tw, int32_t* th, int32_t w, int32_t h, int32_t kind,
                   int32_t nearest) {
    // Returning here keeps the picture of the previous frame in the target, which pass reuse and
    // history depend on. A new size gives storage with undefined contents.
    if (*tex && *tw == w && *th == h) return;
    pfx_tex_alloc(tex, w, h, kind, nearest);
    if (!*fbo) p_glGenFramebuffers(1, fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex, 0);
    // Leaves framebuffer 0 bound after a rebuild, so callers bind their draw target after calling
    // this, not before.
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    *tw = w;
    *th = h;
}

// The user value of a uniform: the live table's when it names it.
void uniform_value(const PfxUniform& u, float out[4]) {
    // Starts from the chain's value and lets the live table override it. The lookup is by name
    // alone, for all slots and passes, so a live entry called u_strength also replaces the bloom
    // setting. It runs for each draw, so a change shows on the next one.
    std::memcpy(out, u.v, sizeof u.v);
    LiveLock lock;
    for (int32_t i = 0; i < s_pfx_live_count; ++i) {
        if (std::strcmp(s_pfx_live[i].name, u.name) == 0) std::memcpy(out, s_pfx_live[i].v, sizeof u.v);
    }
}

void set_user_uniform(GLint loc, int32_t count, const float v[4]) {
    if (loc < 0) return;
    switch (count) {
    case 1:
        p_glUniform1f(loc, v[0]);
        break;
    case 2:
        p_glUniform2f(loc, v[0], v[1]);
        break;
    case 3:
        p_glUniform3f(loc, v[0], v[1], v[2]);
        break;
    default:
        p_glUniform4f(loc, v[0], v[1], v[2], v[3]);
    }
}

struct Dest {
    int32_t x, y, w, h;
};

GLuint input_texture(const Slot& s, const PassGpu& g, int32_t source) {
    switch (source) {
    case PFX_SRC_SOURCE:
        return s_post_copy_tex;
    case PFX_SRC_SOURCE_DOWN:
        return g.down_tex;
    case PFX_SRC_MASK:
        return s_mask_tex;
    case PFX_SRC_DEPTH:
        return s_depth_tex;
    case PFX_SRC_HISTORY:
        return g.hist_tex;
    default:
        // Any other source that is not negative is the index of a pass in the same chain, read
        // from its own target. The last pass has none and would give texture 0.
        return source >= 0 ? s.gpu[source].out_tex : 0;
    }
}

// Copies and blits the pass's picture inputs; the source copy once per slot.
void prepare_inputs(const PfxPass& p, PassGpu& g, const Dest& d, int32_t pw, int32_t ph, bool* copied) {
    for (int32_t k = 0; k < p.input_count; ++k) {
        const int32_t src = p.inputs[k].source;
        if (src == PFX_SRC_SOURCE && !*copied) {
            if (!s_post_copy_tex || s_post_copy_w != d.w || s_post_copy_h != d.h) {
                pfx_tex_alloc(&s_post_copy_tex, d.w, d.h, 0, 0);
                s_post_copy_w = d.w;
                s_post_copy_h = d.h;
            }
            // The copy is needed since a shader cannot sample the window it is drawing into. It is
            // taken once per slot, so a later pass of the chain still sees the picture as it was
            // before the slot drew.
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glBindTexture(GL_TEXTURE_2D, s_post_copy_tex);
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, d.x, d.y, d.w, d.h);
            glBindTexture(GL_TEXTURE_2D, 0);
            *copied = true;
        } else if (src == PFX_SRC_SOURCE_DOWN) {
            ensure_target(&g.down_tex, &g.down_fbo, &g.down_w, &g.down_h, pw, ph, 0, 0);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.down_fbo);
            // The blit does the scaling, with linear filtering, from the destination rectangle to
            // the pass's size. It is repeated for each pass that asks, because each has its own
            // size.
            p_glBlitFramebuffer(d.x, d.y, d.x + d.w, d.y + d.h, 0, 0, pw, ph, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        } else if (src == PFX_SRC_HISTORY && (!g.hist_tex || g.hist_w != pw || g.hist_h != ph)) {
            ensure_target(&g.hist_tex, &g.hist_fbo, &g.hist_w, &g.hist_h, pw, ph, p.format, p.nearest);
            GLfloat clear[4] = {0, 0, 0, 0};
            glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
            p_glBindFramebuffer(GL_FRAMEBUFFER, g.hist_fbo);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            glClearColor(clear[0], clear[1], clear[2], clear[3]);
        }
    }
}

void set_pass_uniforms(const Slot& s, const PfxPass& p, const PassGpu& g, const Dest& d, bool last, int32_t pw,
                       int32_t ph) {
    if (g.u_rcp >= 0) p_glUniform2f(g.u_rcp, 1.0f / static_cast<float>(pw), 1.0f / static_cast<float>(ph));
    if (g.u_size >= 0) p_glUniform2f(g.u_size, static_cast<float>(pw), static_cast<float>(ph));
    // The last pass covers a rectangle of the window, where gl_FragCoord starts at d.x, d.y; the
    // others start at 0, 0 in their own target. The origin lets one shader work in both places.
    if (g.u_org >= 0) p_glUniform2i(g.u_org, last ? d.x : 0, last ? d.y : 0);
    if (g.u_uv_rect >= 0) p_glUniform4f(g.u_uv_rect, 0.0f, 1.0f, 1.0f, 0.0f);
    const uint64_t f = SDL_GetPerformanceFrequency();
    if (g.u_time >= 0) {
        // Seconds since the slot first ran. The difference is taken in integers and divided as
        // double, since a raw counter value would lose its low digits in a float.
        p_glUniform1f(g.u_time, f ? static_cast<float>(static_cast<double>(SDL_GetPerformanceCounter() - s.t0) /
                                                      static_cast<double>(f))
                                  : 0.0f);
    }
    if (g.u_proj >= 0) {
        float proj[4];
        pfx_projection(static_cast<float>(d.w) / static_cast<float>(d.h), proj);
        p_glUniform4f(g.u_proj, proj[0], proj[1], proj[2], proj[3]);
    }
    // Values are sent for each draw and not just after building, so changed settings and live
    // values need no rebuild.
    for (int32_t u = 0; u < p.uniform_count; ++u) {
        float v[4];
        uniform_value(p.uniforms[u], v);
        set_user_uniform(g.u_user[u], p.uniforms[u].count, v);
    }
}

// Runs one slot's passes; false when a pass did not build (the slot failed).
bool run_passes(int32_t index, int32_t real_frame, const Dest& d) {
    Slot& s = s_pfx[index];
    const int32_t n = s.chain.pass_count;
    bool copied = false;
    for (int32_t i = 0; i < n; ++i) {
        const PfxPass& p = s.chain.passes[i];
        PassGpu& g = s.gpu[i];
        // Programs are built the first time a pass runs. When one fails the whole slot is given
        // up: earlier passes may have drawn into their own targets, but the window is untouched,
        // as only the last pass writes to it.
        if (!g.prog && !build_pass(&s, i)) {
            std::fprintf(stderr, "quelvaron: post effect '%s' pass '%s' did not compile; effect off\n", s.chain.name,
                         p.name);
            s.failed = 1;
            if (index == kSlotUser) {
                std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "pass '%s' did not compile", p.name);
            }
            return false;
        }
        const bool last = i == n - 1;
        // Inner passes are scaled and truncated: a width of 1279 at scale 0.5 becomes 639, and the
        // max keeps a tiny scale from giving a size of 0. The last pass ignores its scale and
        // fills the destination.
        const int32_t pw = last ? d.w : std::max(1, static_cast<int32_t>(static_cast<float>(d.w) * p.scale));
        const int32_t ph = last ? d.h : std::max(1, static_cast<int32_t>(static_cast<float>(d.h) * p.scale));
        // On a generated frame a pass that allows it keeps the target it drew earlier, provided
        // the size still matches. The last pass has no out_tex and so is drawn each time.
        if (!real_frame && p.gen_reuse && g.out_tex && g.out_w == pw && g.out_h == ph) {
            ++s_stats.reused;
            continue;
        }
        if (!last) ensure_target(&g.out_tex, &g.out_fbo, &g.out_w, &g.out_h, pw, ph, p.format, p.nearest);
        // The last pass has no target to take a size from, so it is noted here for
        // gl_postfx_pass_size.
        if (last) {
            g.out_w = pw;
            g.out_h = ph;
        }
        prepare_inputs(p, g, d, pw, ph, &copied);
        p_glBindFramebuffer(GL_FRAMEBUFFER, last ? 0 : g.out_fbo);
        if (last) {
            glViewport(d.x, d.y, d.w, d.h);
        } else {
            glViewport(0, 0, pw, ph);
        }
        p_glUseProgram(g.prog);
        for (int32_t k = 0; k < p.input_count; ++k) {
            p_glActiveTexture(GL_TEXTURE0 + k);
            glBindTexture(GL_TEXTURE_2D, input_texture(s, g, p.inputs[k].source));
            if (g.u_in[k] >= 0) p_glUniform1i(g.u_in[k], k);
        }
        set_pass_uniforms(s, p, g, d, last, pw, ph);
        if (p.blend) {
            // Screen blending: source plus destination times one minus source, so 0.5 over 0.5
            // gives 0.5 + 0.5 * 0.5 = 0.75 and the result never passes 1 for inputs from 0 to 1.
            // The alpha factors leave the destination's alpha as it was.
            glEnable(GL_BLEND);
            p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            p_glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
        }
        // A core profile context draws nothing without a vertex array bound, even when the draw
        // uses no vertex attributes.
        p_glBindVertexArray(s_empty_vao);
        gl_draw_arrays(GL_TRIANGLES, 0, 3);
        // Turned off at once, since the following passes and slots count on blending being off.
        if (p.blend) glDisable(GL_BLEND);
        // Done after the draw, so the pass read the older picture while making this one. Generated
        // frames read the history but do not advance it.
        if (real_frame && g.uses_history) {
            ensure_target(&g.hist_tex, &g.hist_fbo, &g.hist_w, &g.hist_h, pw, ph, p.format, p.nearest);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, last ? 0 : g.out_fbo);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.hist_fbo);
            const int32_t sx = last ? d.x : 0, sy = last ? d.y : 0;
            p_glBlitFramebuffer(sx, sy, sx + pw, sy + ph, 0, 0, pw, ph, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
    return true;
}

// Builds the three programs together and succeeds only with all of them. A failure is remembered
// so it is not tried again on each frame; gl_postfx_objects_delete clears that along with the
// programs.
bool build_mask_programs() {
    if (s_mask_prog && s_mask_map_prog && s_depth_map_prog) return true;
    if (s_mask_progs_failed) return false;
    const std::string mask_map = std::string(kMapHead) + kMaskMapBody;
    const std::string depth_map = std::string(kMapHead) + kDepthMapBody;
    s_mask_prog = build_program_ex(gl_present_vertex_source(), kMaskFs, 0);
    s_mask_map_prog = build_program_ex(gl_present_vertex_source(), mask_map.c_str(), 0);
    s_depth_map_prog = build_program_ex(gl_present_vertex_source(), depth_map.c_str(), 0);
    if (!s_mask_prog || !s_mask_map_prog || !s_depth_map_prog) {
        s_mask_progs_failed = 1;
        return false;
    }
    s_mask_uV = p_glGetUniformLocation(s_mask_prog, "u_v");
    s_mask_uUv = p_glGetUniformLocation(s_mask_prog, "u_uv_rect");
    s_mmap_uS = p_glGetUniformLocation(s_mask_map_prog, "u_s");
    s_mmap_uSrc = p_glGetUniformLocation(s_mask_map_prog, "u_src");
    s_mmap_uDst = p_glGetUniformLocation(s_mask_map_prog, "u_dst");
    s_mmap_uUv = p_glGetUniformLocation(s_mask_map_prog, "u_uv_rect");
    s_dmap_uS = p_glGetUniformLocation(s_depth_map_prog, "u_s");
    s_dmap_uSrc = p_glGetUniformLocation(s_depth_map_prog, "u_src");
    s_dmap_uDst = p_glGetUniformLocation(s_depth_map_prog, "u_dst");
    s_dmap_uUv = p_glGetUniformLocation(s_depth_map_prog, "u_uv_rect");
    return true;
}

void draw_triangle() {
    p_glBindVertexArray(s_empty_vao);
    gl_draw_arrays(GL_TRIANGLES, 0, 3);
}

// The bloom mark (stencil bit 1) of the presented surface as an R8 mask of
// the surface's size.
void pfx_surf_mask(GLuint rb, int32_t w, int32_t h, const int32_t rect[4]) {
    if (s_smask.rb != rb || s_smask.w != w || s_smask.h != h) {
        pfx_tex_alloc(&s_smask.tex, w, h, -1, 1);
        if (!s_smask.fbo) p_glGenFramebuffers(1, &s_smask.fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_smask.fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_smask.tex, 0);
        // The surface's own depth-stencil buffer is attached next to the mask texture, so the
        // stencil test can read the marks directly. This is why the texture must have the
        // surface's full size and not just the size of the shown part.
        p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
        s_smask = {rb, s_smask.tex, s_smask.fbo, w, h};
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_smask.fbo);
    glViewport(rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]);
    p_glUseProgram(s_mask_prog);
    p_glUniform4f(s_mask_uUv, 0.0f, 1.0f, 1.0f, 0.0f);
    // Two draws fill the mask: 0 over the whole rectangle, then 1 where the stencil test passes.
    // The first also wipes what an earlier frame left there.
    p_glUniform1f(s_mask_uV, 0.0f);
    draw_triangle();
    glEnable(GL_STENCIL_TEST);
    // Reference and mask are both 2, so just bit 1 is compared: stencil values 2 and 3 pass, 0 and
    // 1 do not. The KEEP operations leave the marks in place for the next frames.
    glStencilFunc(GL_EQUAL, 2, 2);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    p_glUniform1f(s_mask_uV, 1.0f);
    draw_triangle();
    glDisable(GL_STENCIL_TEST);
}

// The depth of the presented surface copied into a depth texture.
void pfx_surf_depth(GLuint fbo, GLuint rb, int32_t w, int32_t h) {
    if (s_sdepth.rb != rb || s_sdepth.w != w || s_sdepth.h != h) {
        if (!s_sdepth.tex) glGenTextures(1, &s_sdepth.tex);
        glBindTexture(GL_TEXTURE_2D, s_sdepth.tex);
        // A depth blit needs the same depth format on both sides, and it may not filter, hence
        // GL_NEAREST and equal rectangles below. The copy makes the depth readable as a texture.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, w, h, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr);
        set_filter(GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        if (!s_sdepth.fbo) p_glGenFramebuffers(1, &s_sdepth.fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_sdepth.fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, s_sdepth.tex, 0);
        s_sdepth = {rb, s_sdepth.tex, s_sdepth.fbo, w, h};
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_sdepth.fbo);
    p_glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
}

// Resamples a surface input into a destination-sized pass input.
void map_into(GLuint prog, GLint u_s, GLint u_src, GLint u_dst, GLint u_uv, GLuint src_tex, GLuint dst_fbo,
              int32_t w, int32_t h) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, dst_fbo);
    glViewport(0, 0, w, h);
    p_glUseProgram(prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, src_tex);
    p_glUniform1i(u_s, 0);
    p_glUniform4i(u_src, s_mask_src[0], s_mask_src[1], s_mask_src[2], s_mask_src[3]);
    p_glUniform4f(u_dst, 0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f);
    p_glUniform4f(u_uv, 0.0f, 1.0f, 1.0f, 0.0f);
    draw_triangle();
}

void prepare_mask(int32_t native, const Dest& d) {
    ensure_target(&s_mask_tex, &s_mask_fbo, &s_mask_w, &s_mask_h, d.w, d.h, -1, 1);
    // The early return leaves s_mask_ok as it is. As long as no mask has been drawn it stays 0,
    // and postfx_present passes over the slots that need one; prepare_depth works the same way.
    if (!native || !s_mask_src_valid) return;
    pfx_surf_mask(s_mask_src_rb, s_mask_src_tw, s_mask_src_th, s_mask_src);
    map_into(s_mask_map_prog, s_mmap_uS, s_mmap_uSrc, s_mmap_uDst, s_mmap_uUv, s_smask.tex, s_mask_fbo, d.w, d.h);
    s_mask_ok = 1;
}

void prepare_depth(int32_t native, const Dest& d) {
    ensure_target(&s_depth_tex, &s_depth_fbo, &s_depth_w, &s_depth_h, d.w, d.h, -2, 1);
    if (!native || !s_mask_src_valid) return;
    pfx_surf_depth(s_mask_src_fbo, s_mask_src_rb, s_mask_src_tw, s_mask_src_th);
    map_into(s_depth_map_prog, s_dmap_uS, s_dmap_uSrc, s_dmap_uDst, s_dmap_uUv, s_sdepth.tex, s_depth_fbo, d.w,
             d.h);
    s_depth_ok = 1;
}

// Cuts the rectangle to the window. With x = -10 and w = 100 it becomes x = 0 and w = 90. A
// rectangle wholly outside ends with a width or height of 0 or less, which the last test turns
// down, so callers never divide by a zero size.
bool clip_to_window(int32_t x, int32_t y, int32_t w, int32_t h, Dest* d) {
    int32_t W = 0, H = 0;
    if (!gl_window_size(&W, &H)) return false;
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    w = std::min(w, W - x);
    h = std::min(h, H - y);
    *d = {x, y, w, h};
    return w > kMinSide && h > kMinSide;
}

// Writes the current settings into the chain just before it runs, so a chain loaded after a setter
// was called gets them as well.
void bloom_settings_into_chain() {
    pfx_chain_set_uniform(&s_pfx[kSlotBloom].chain, "u_strength", 1, s_bloom, 0, 0, 0);
    pfx_chain_set_uniform(&s_pfx[kSlotBloom].chain, "u_thr", 1, s_bloom_thr, 0, 0, 0);
}

void json_string(std::string* out, const char* s) {
    *out += '"';
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            *out += '\\';
            *out += static_cast<char>(*p);
        } else if (*p < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", *p);
            *out += buf;
        } else {
            *out += static_cast<char>(*p);
        }
    }
    *out += '"';
}

bool chain_loaded_with(int32_t index, int32_t PfxChain::*flag) {
    return s_pfx[index].loaded && s_pfx[index].chain.*flag;
}

}  // namespace

// Allocates or resizes a texture with undefined contents. kind 1 is half-float RGBA, -1 one 8-bit
// channel, -2 one 32-bit float channel, and anything else 8-bit RGBA. It leaves no texture bound
// on the active unit.
void pfx_tex_alloc(GLuint* tex, int32_t w, int32_t h, int32_t kind, int32_t nearest) {
    if (!*tex) glGenTextures(1, tex);
    glBindTexture(GL_TEXTURE_2D, *tex);
    if (kind == 1) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
    } else if (kind == -2) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, w, h, 0, GL_RED, GL_FLOAT, nullptr);
    } else if (kind == -1) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    set_filter(nearest ? GL_NEAREST : GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
}

bool postfx_wanted(void) {
    return s_bloom > 0.0f || s_pfx_user_path[0] || s_post_aa == 1 || s_post_aa == 2;
}

// Must be called before the postfx_present it belongs to. Each early return leaves the source
// invalid, so an unusable surface means no new mask or depth, never one from an older rectangle.
void postfx_note_source(GLuint fbo, GLuint tex, int32_t native_w, int32_t native_h, int32_t x, int32_t y, int32_t w,
                        int32_t h) {
    s_mask_src_valid = 0;
    if (!(s_bcls_on || s_pfx_depth_on) || !fbo || !tex || native_w <= 0 || native_h <= 0) return;
    if (fbo != s_hr_fbo) return;  // only the VRAM surface has its depth-stencil buffer here
    s_mask_src_rb = s_hr_rb;
    if (!s_mask_src_rb) return;
    GLint tw = 0, th = 0;
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Native coordinates are scaled to the texture's real size: a texture 4096 wide for a native
    // width of 1024 gives 4, so x = 320 becomes 1280. The far edges are scaled as x + w and not as
    // a width, so rounding gives neighbouring rectangles the same edge.
    const double sx = static_cast<double>(tw) / native_w, sy = static_cast<double>(th) / native_h;
    s_mask_src[0] = static_cast<int32_t>(std::nearbyint(x * sx));
    s_mask_src[1] = static_cast<int32_t>(std::nearbyint(y * sy));
    s_mask_src[2] = static_cast<int32_t>(std::nearbyint((x + w) * sx));
    s_mask_src[3] = static_cast<int32_t>(std::nearbyint((y + h) * sy));
    s_mask_src_tw = tw;
    s_mask_src_th = th;
    s_mask_src_fbo = fbo;
    s_mask_src_valid = 1;
}

void postfx_present(int32_t native, int32_t real_frame, int32_t x, int32_t y, int32_t w, int32_t h) {
    Dest d{};
    if (!s_ctx || !clip_to_window(x, y, w, h, &d)) {
        // Also dropped when nothing is drawn, so that the next present does not work from this
        // frame's rectangle.
        s_mask_src_valid = 0;
        return;
    }
    // These switches and the viewport are read first and put back at the end. The passes assume
    // all four tests are off: a leftover scissor box, for instance, would cut draws, blits and
    // clears alike.
    const GLboolean blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST),
                    scissor = glIsEnabled(GL_SCISSOR_TEST), stencil = glIsEnabled(GL_STENCIL_TEST);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    bool mask_done = false, depth_done = false;
    for (int32_t i = 0; i < kSlots; ++i) {
        Slot& s = s_pfx[i];
        if (!slot_runs(i, real_frame) || s.failed) continue;
        if (!s.loaded && !slot_load(i)) continue;
        if (s.chain.uses_mask || s.chain.uses_depth) {
            // A slot is skipped here but not marked failed, and slots that need neither mask nor
            // depth still run.
            if (!build_mask_programs()) continue;
        }
        // The mask and depth are made at most once per present and shared by the slots, since the
        // surface does not change while the effects run.
        if (s.chain.uses_mask && !mask_done) {
            prepare_mask(native, d);
            mask_done = true;
        }
        if (s.chain.uses_depth && !depth_done) {
            prepare_depth(native, d);
            depth_done = true;
        }
        if ((s.chain.uses_mask && !s_mask_ok) || (s.chain.uses_depth && !s_depth_ok)) continue;
        if (i == kSlotBloom) bloom_settings_into_chain();
        if (!s.t0) s.t0 = SDL_GetPerformanceCounter();
        const bool ran = run_passes(i, real_frame, d);
        // Units are released from 3 down to 0 so that unit 0 is the active one when the next slot
        // allocates or copies textures.
        for (int unit = 3; unit >= 0; --unit) {
            p_glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        p_glBindVertexArray(0);
        p_glUseProgram(0);
        if (!ran) continue;
        if (i == kSlotBloom) ++s_stats.bloom_runs;
        if (i == kSlotFxaa || i == kSlotFxaaHq) ++s_stats.aa_runs;
    }
    if (blend) glEnable(GL_BLEND);
    if (depth) glEnable(GL_DEPTH_TEST);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (stencil) glEnable(GL_STENCIL_TEST);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glActiveTexture(GL_TEXTURE0);
    s_mask_src_valid = 0;
}

// Has to be called after any setting changes. Bloom asks for the mask as soon as it is on, before
// its chain is parsed; depth, and the mask for the other slots, are asked for only when a loaded
// chain declares them.
int32_t pfx_mask_wanted_update(void) {
    const bool user = s_pfx_user_path[0] != '\0';
    const bool projection = s_bloom > 0.0f || user || s_post_aa == 1 || s_post_aa == 2;
    gte_postfx_projection_enable(projection ? 1 : 0);
    const int32_t aa_slot = s_post_aa == 1 ? kSlotFxaa : s_post_aa == 2 ? kSlotFxaaHq : -1;
    bool m = s_bloom > 0.0f;
    if (user && s_pfx[kSlotUser].loaded) m = s_pfx[kSlotUser].chain.uses_mask || s_bloom > 0.0f;
    if (aa_slot >= 0 && chain_loaded_with(aa_slot, &PfxChain::uses_mask)) m = true;
    s_pfx_depth_on = (s_bloom > 0.0f && chain_loaded_with(kSlotBloom, &PfxChain::uses_depth)) ||
                             (user && chain_loaded_with(kSlotUser, &PfxChain::uses_depth)) ||
                             (aa_slot >= 0 && chain_loaded_with(aa_slot, &PfxChain::uses_depth))
                         ? 1
                         : 0;
    const int32_t mask = m ? 1 : 0;
    // The renderer's flag is worked out again only when the mask state flips. Turning the mask off
    // does not clear it while one of the other three settings still needs it.
    if (mask != s_bcls_on) {
        s_bcls_on = mask;
        s_pgxp_render_wanted = (mask || s_pgxp_depth || s_pgxp_cpersp || s_pgxp_seam > 0) ? 1 : 0;
    }
    return mask;
}

namespace {

bool marking_wanted() {
    return s_bcls_on && !s_fg_drawing;
}

// Prepares draws that touch nothing but stencil bit 1. The write mask of 2 protects the other
// bits, and REPLACE acts only where the depth test passes too, so hidden pixels keep their old
// mark.
void begin_marking() {
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_BLEND);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(2);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
}

// The clearing draw (reference 0, class 2) and the marking draw (reference
// 2, class 1); which of them a batch needs depends on its transparency.
void draw_as_given(GLenum primitive, int32_t count) {
    gl_draw_arrays(primitive, 0, count);
}

void marking_draws(GLuint prog, GLenum primitive, int32_t count, bool clear, bool mark,
                   GlGeoDraw draw = draw_as_given) {
    // Uniforms go to the bound program, so prog must already be current here. With a write mask of
    // 2, reference 0 clears bit 1 and reference 2 sets it. Clearing comes first, as the other
    // order would erase the new marks.
    const GLint cls = gl_uniform(prog, "u_bcls");
    if (clear) {
        glStencilFunc(GL_ALWAYS, 0, 255);
        p_glUniform1i(cls, 2);
        draw(primitive, count);
    }
    if (mark) {
        glStencilFunc(GL_ALWAYS, 2, 255);
        p_glUniform1i(cls, 1);
        draw(primitive, count);
    }
}

}  // namespace

void bcls_mark_geo(GLenum primitive, int32_t count, int32_t semi, int32_t depth_mode, int32_t mask_set,
                   int32_t mask_check, GlGeoDraw draw) {
    if (!marking_wanted() || depth_mode == 2) return;
    begin_marking();
    // Without a per-batch record of its 3D vertices an opaque batch counts
    // as mixed: cleared, then marked where the program finds 3D vertices.
    const bool additive = semi == 1 || semi == 3;
    p_glUniform1i(gl_uniform(s_geo_prog, "u_badd"), semi >= 0 && additive ? 1 : 0);
    // A batch with semi below 0 covers what was there, so old marks under it are cleared first.
    // With semi 0 or more it only adds marks and leaves existing ones alone; for semi 1 and 3 the
    // shader is also told through u_badd.
    marking_draws(s_geo_prog, primitive, count, semi < 0, true, draw ? draw : draw_as_given);
    bcls_end_geo(semi, mask_set, mask_check);
}

// Needs s_tex_prog bound. On return u_bcls is 0 and colour writes are on again, but blending is
// still off and the stencil test still on; the write mask of 1 keeps later draws from changing the
// marks.
void bcls_mark_tex(int32_t count, int32_t semi) {
    if (!marking_wanted()) return;
    begin_marking();
    marking_draws(s_tex_prog, GL_TRIANGLES, count, semi < 0, true);
    p_glUniform1i(gl_uniform(s_tex_prog, "u_bcls"), 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(1);
}

// Undoes the marking state for the geometry program. It binds that program itself because the
// uniform calls act on the current one; u_bcls has to be back at 0 before ordinary drawing goes
// on.
void bcls_end_geo(int blend_mode, int mask_set, int mask_check) {
    p_glUseProgram(s_geo_prog);
    p_glUniform1i(gl_uniform(s_geo_prog, "u_bcls"), 0);
    p_glUniform1i(gl_uniform(s_geo_prog, "u_badd"), 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (blend_mode < 0) {
        glDisable(GL_BLEND);
    } else {
        apply_psx_blend(blend_mode);
    }
    gl_set_mask_write_state(mask_set, mask_check);
}

// Describes the projection for u_proj. The offsets are 16.16 fixed point, hence the division by
// 65536. With the defaults (h 256, centre 160, 120) the results are 240 / 256 = 0.9375, 0.5, 1 -
// 120 / 240 = 0.5 and the aspect. An h or vertical offset of 0 or less falls back to those same
// values.
void pfx_projection(float aspect, float out[4]) {
    GtePostfxProjection p{256, 160 << 16, 120 << 16};
    GtePostfxProjection read{};
    if (gte_postfx_projection_read(&read)) p = read;
    const double ofx = p.ofx / 65536.0, ofy = p.ofy / 65536.0;
    out[0] = p.h > 0 ? static_cast<float>(240.0 / p.h) : 0.9375f;
    out[1] = static_cast<float>(0.5 + (ofx - 160.0) / (240.0 * aspect));
    out[2] = ofy > 0.0 ? static_cast<float>(1.0 - ofy / 240.0) : 0.5f;
    out[3] = aspect;
}

void gl_postfx_objects_delete(void) {
    // Parsed chains stay; their programs and targets are made again on use.
    for (Slot& s : s_pfx) slot_release_gpu(&s);
    // The window copy has no framebuffer of its own, so a zero stands in for one and is skipped by
    // the delete.
    GLuint no_fbo = 0;
    delete_tex_fbo(&s_post_copy_tex, &no_fbo);
    delete_tex_fbo(&s_mask_tex, &s_mask_fbo);
    delete_tex_fbo(&s_depth_tex, &s_depth_fbo);
    delete_tex_fbo(&s_smask.tex, &s_smask.fbo);
    delete_tex_fbo(&s_sdepth.tex, &s_sdepth.fbo);
    for (GLuint* p : {&s_mask_prog, &s_mask_map_prog, &s_depth_map_prog}) {
        if (*p && p_glDeleteProgram) p_glDeleteProgram(*p);
        *p = 0;
    }
    // Sizes and cached names must go back to zero too, or a later size check would match and use a
    // deleted texture.
    s_smask = s_sdepth = SurfaceInput{};
    s_post_copy_w = s_post_copy_h = s_mask_w = s_mask_h = s_depth_w = s_depth_h = 0;
    s_mask_ok = s_depth_ok = s_mask_progs_failed = s_mask_src_valid = 0;
}

void gl_postfx_stats(GlPostfxStats* out) {
    if (out) *out = s_stats;
}

// Returns 1 for any pass of a parsed chain, but the sizes are 0 until that pass has run. w and h
// must not be null.
int gl_postfx_pass_size(int32_t slot, int32_t pass, int32_t* w, int32_t* h) {
    if (slot < 0 || slot >= kSlots || pass < 0 || pass >= s_pfx[slot].chain.pass_count) return 0;
    *w = s_pfx[slot].gpu[pass].out_w;
    *h = s_pfx[slot].gpu[pass].out_h;
    return 1;
}

std::string pfx_pass_fragment_source(int32_t slot, int32_t pass) {
    if (slot < 0 || slot >= kSlots || pass < 0 || pass >= s_pfx[slot].chain.pass_count) return {};
    return fragment_of(s_pfx[slot].chain.passes[pass]);
}

namespace {

// The VRAM surface's bloom marks (stencil bit 1), which a GPU reset keeps as
// an upload does, cleared without touching the rest of the drawing state.
void clear_bloom_marks() {
    if (!s_hr_fbo) return;
    sync("bloom_marks");
    GLint fbo = 0, write_mask = 0, clear_value = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &write_mask);
    glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &clear_value);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hr_fbo);
    // A clear obeys both the scissor box and the stencil write mask. The box is turned off to
    // reach the whole surface, and the mask of 2 limits the clear to bit 1. All of it is put back
    // afterwards, including the draw framebuffer.
    glDisable(GL_SCISSOR_TEST);
    glStencilMask(2);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glStencilMask(static_cast<GLuint>(write_mask));
    glClearStencil(clear_value);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(fbo));
}

}  // namespace

void gl_postfx_reset_for_tests(void) {
    for (Slot& s : s_pfx) slot_teardown(&s);
    clear_bloom_marks();
    s_bloom = 0.0f;
    s_bloom_thr = 0.55f;
    s_post_aa = 0;
    s_pfx_user_path[0] = '\0';
    s_pfx_user_env = 0;
    s_pfx_user_status[0] = '\0';
    s_pfx_live_count = 0;
    s_stats = GlPostfxStats{};
    // Comes last because it derives the recording flags from the settings just reset.
    pfx_mask_wanted_update();
}

extern "C" {

void gl_renderer_set_post_shader(const char* path) {
    sync("post_shader");
    // PSX_POST_SHADER wins over the argument, and once it has been found all later paths are
    // ignored. Without it, each call tears the slot down, so passing the same path again reads the
    // file anew and gives a failed shader another try. A null path turns the effect off.
    if (!s_pfx_user_env) {
        const char* env = std::getenv("PSX_POST_SHADER");
        if (env) {
            s_pfx_user_env = 1;
            slot_teardown(&s_pfx[kSlotUser]);
            std::snprintf(s_pfx_user_path, sizeof s_pfx_user_path, "%s", env);
        } else {
            slot_teardown(&s_pfx[kSlotUser]);
            std::snprintf(s_pfx_user_path, sizeof s_pfx_user_path, "%s", path ? path : "");
        }
    }
    Slot& user = s_pfx[kSlotUser];
    // Loaded here and not at the next present, so that the update below already knows whether the
    // chain uses mask or depth, and gl_renderer_post_shader_loaded can answer at once.
    if (s_pfx_user_path[0] && !user.loaded && !user.failed) slot_load(kSlotUser);
    pfx_mask_wanted_update();
}

int gl_renderer_post_shader_loaded(void) {
    sync("post_shader");
    return s_pfx[kSlotUser].loaded && !s_pfx[kSlotUser].failed ? 1 : 0;
}

// Writes the members of a JSON object without the outer braces, for the caller to embed. It
// returns the length without the terminator, or 0 with an empty buffer when the text does not fit;
// nothing is cut short.
int gl_renderer_post_shader_debug(char* buffer, int32_t size) {
    sync("post_shader_debug");
    std::string out = "\"path\":";
    json_string(&out, s_pfx_user_path);
    out += ",\"status\":";
    json_string(&out, s_pfx_user_status);
    out += ",\"uniforms\":{";
    {
        LiveLock lock;
        for (int32_t i = 0; i < s_pfx_live_count; ++i) {
            if (i) out += ',';
            json_string(&out, s_pfx_live[i].name);
            char values[128];
            std::snprintf(values, sizeof values, ":[%.9g,%.9g,%.9g,%.9g]", s_pfx_live[i].v[0], s_pfx_live[i].v[1],
                          s_pfx_live[i].v[2], s_pfx_live[i].v[3]);
            out += values;
        }
    }
    out += '}';
    if (!buffer || size <= 0) return 0;
    if (out.size() + 1 > static_cast<size_t>(size)) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return static_cast<int>(out.size());
}

// May be called without sync, as the table is under LiveLock. Empty or overlong names and values
// that are not finite are dropped silently. With 16 names stored a new one is ignored, but known
// names can still be changed.
void psx_host_set_post_uniform(const char* name, float x, float y, float z, float w) {
    if (!name || !name[0] || std::strlen(name) >= PFX_NAME_SIZE) return;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(w)) return;
    const float v[4] = {x, y, z, w};
    LiveLock lock;
    for (int32_t i = 0; i < s_pfx_live_count; ++i) {
        if (std::strcmp(s_pfx_live[i].name, name) == 0) {
            std::memcpy(s_pfx_live[i].v, v, sizeof v);
            return;
        }
    }
    if (s_pfx_live_count >= kLiveMax) return;
    LiveUniform& u = s_pfx_live[s_pfx_live_count++];
    std::snprintf(u.name, sizeof u.name, "%s", name);
    std::memcpy(u.v, v, sizeof v);
}

void gl_renderer_set_bloom(float strength) {
    sync("set_bloom");
    if (const char* env = std::getenv("PSX_BLOOM"); env && env[0]) strength = std::strtof(env, nullptr);
    // Limits the strength to 0 to 2: 3.5 becomes 2 and -1 becomes 0. NaN needs its own test
    // because it fails every comparison and std::min would pass it through. A PSX_BLOOM text that
    // is not a number reads as 0.
    s_bloom = std::isnan(strength) || strength < 0.0f ? 0.0f : std::min(strength, kMaxBloom);
    pfx_mask_wanted_update();
}

float gl_renderer_get_bloom(void) {
    return s_bloom;
}

void gl_renderer_bloom_debug(float strength, float threshold, int32_t, GlBloomDebug* out) {
    sync("bloom_debug");
    // Values out of range leave the setting alone, so a caller can pass -1 for strength and 0 for
    // threshold just to read the state. Unlike gl_renderer_set_bloom this does not look at
    // PSX_BLOOM.
    if (strength >= 0.0f && strength <= kMaxBloom) {
        s_bloom = strength;
        pfx_mask_wanted_update();
    }
    if (threshold > 0.0f) s_bloom_thr = threshold;
    if (out) {
        *out = GlBloomDebug{};
        out->strength = s_bloom;
        out->threshold = s_bloom_thr;
        out->runs = s_stats.bloom_runs;
        out->reused_passes = s_stats.reused - s_bloom_reported_reused;
        s_bloom_reported_reused = s_stats.reused;
    }
}

int gl_renderer_set_post_aa(int32_t mode) {
    sync("post_aa");
    // Unknown modes turn antialiasing off and are not refused, which is why the result is 1 in
    // either case.
    s_post_aa = mode >= 0 && mode <= 2 ? mode : 0;
    pfx_mask_wanted_update();
    return 1;
}

int32_t gl_renderer_post_aa(void) {
    sync("post_aa");
    return s_post_aa;
}

uint64_t gl_renderer_post_aa_passes(void) {
    sync("post_aa_stats");
    return s_stats.aa_runs;
}

uint64_t gl_renderer_post_aa_gpu_us(void) {
    return 0;
}
}
