// The OpenGL side of the present thread: image slots the rendering thread
// draws into (framebuffer 0 is redirected to the current slot), the
// submission at each swap, and the present thread's own shared context that
// copies a finished slot into the window and swaps.
#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "runtime/frame/present_thread.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_present_thread.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_state.h"

// Moves the window swap off the rendering thread. Binding framebuffer 0 there lands in the current
// slot; gl_present_swap fences that slot and submits it, and the present thread waits on the
// fence, blits the slot into the window, swaps and answers with a fence of its own. Textures and
// fences are shared between the two contexts but framebuffers are not, so each side keeps its own
// framebuffer per slot. s_pt_on is 1 while the redirection is in force.
int32_t s_pt_on = 0;

namespace {
constexpr int kSlots = 4;

// The exit gate of the two GL threads. The driver's own state (Mesa's shader
// compiler among it) is torn down by the process's exit handlers, which run
// while these threads may still be drawing or presenting: a shader compiled
// then faults. Once exit has begun neither thread makes another GL call; the
// handler waits (a little, at most) for the call each may be inside.
constexpr int kGateRender = 0, kGatePresent = 1;
constexpr int kGateWaitMs = 2000;
std::atomic<int32_t> s_gate_inside[2] = {};
std::atomic<int32_t> s_gate_closed{0};
// Role of the calling thread, -1 if it never came to the gate. It keeps the exit handler from
// waiting 2000 rounds for its own thread's flag.
thread_local int32_t t_gate_role = -1;

void close_gl_gate_at_exit() {
    s_gate_closed.store(1);
    for (int role : {kGateRender, kGatePresent}) {
        if (role == t_gate_role) continue;  // exit from inside that thread's own call
        for (int waited = 0; waited < kGateWaitMs && s_gate_inside[role].load(); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Registered once a GL context exists: exit handlers run in the reverse of
// their registration, so this one runs before the driver's.
void register_gl_gate() {
    static const bool registered = std::atexit(close_gl_gate_at_exit) == 0;
    (void)registered;
}

// On false the flag is already down again, so the caller makes no GL call and needs no gate_leave.
bool gate_enter(int role) {
    t_gate_role = role;
    // The flag goes up before the closed check, while the exit handler closes first and reads the
    // flags second. With sequentially consistent atomics at least one side sees the other: the
    // thread backs out or the handler waits.
    s_gate_inside[role].store(1);
    if (!s_gate_closed.load()) return true;
    s_gate_inside[role].store(0);
    return false;
}

void gate_leave(int role) {
    s_gate_inside[role].store(0);
}

void* s_pt_ctx = nullptr;
// A hidden 1 x 1 window the renderer's context is current on while the
// present thread owns the real window's surface (EGL lets a surface be
// current on one thread only); the renderer draws into slots, never into it.
SDL_Window* s_pt_surface = nullptr;
GLenum s_pt_format = GL_RGBA8;
GLuint s_pts_fbo[kSlots] = {}, s_pts_rb[kSlots] = {}, s_pts_tex[kSlots] = {};
int32_t s_pts_w[kSlots] = {}, s_pts_h[kSlots] = {}, s_pts_gen[kSlots] = {};
// Framebuffers of the present thread's context wrapping the slot textures.
GLuint s_ptp_fbo[kSlots] = {};
int32_t s_ptp_gen[kSlots] = {};
int32_t s_ptp_interval_gen = -1;

// The queue carries fences as plain 64-bit tokens; a null fence travels as 0.
GLsync as_sync(uint64_t v) {
    return reinterpret_cast<GLsync>(static_cast<uintptr_t>(v));
}
uint64_t as_token(GLsync s) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(s));
}

// Takes ownership of the fence. glWaitSync holds back this context's later GPU commands, not the
// CPU, and GL allows the delete while that wait is pending.
void gpu_wait_and_delete(GLsync s) {
    if (!s) return;
    p_glWaitSync(s, 0, GL_TIMEOUT_IGNORED);
    p_glDeleteSync(s);
}

// Needs the renderer's context current, since s_pts_fbo lives in it. s_pts_gen is left alone: it
// must keep rising for the present thread to notice a new texture.
void delete_slot(int i) {
    if (s_pts_fbo[i]) p_glDeleteFramebuffers(1, &s_pts_fbo[i]);
    if (s_pts_rb[i]) p_glDeleteRenderbuffers(1, &s_pts_rb[i]);
    if (s_pts_tex[i]) glDeleteTextures(1, &s_pts_tex[i]);
    s_pts_fbo[i] = s_pts_rb[i] = s_pts_tex[i] = 0;
    s_pts_w[i] = s_pts_h[i] = 0;
}

int pt_cb_ctx(void*, int32_t attach) {
    if (attach) {
        if (!SDL_GL_MakeCurrent(s_win, static_cast<SDL_GLContext>(s_pt_ctx))) return 0;
        s_ptp_interval_gen = -1;
        return 1;
    }
    // Framebuffer objects are not shared between contexts, so these wrappers have to be deleted
    // while the shared context is still current.
    for (int i = 0; i < kSlots; ++i) {
        if (s_ptp_fbo[i]) p_glDeleteFramebuffers(1, &s_ptp_fbo[i]);
        s_ptp_fbo[i] = 0;
        s_ptp_gen[i] = 0;
    }
    glFinish();
    SDL_GL_MakeCurrent(s_win, nullptr);
    return 1;
}

uint64_t present_slot(int32_t s, uint64_t token) {
    // The interval is set through the context current on the calling thread, so a change is
    // signalled by s_pt_interval_gen and applied here. A negative interval asks for adaptive sync;
    // if refused, 1 is used.
    if (s_pt_interval_gen != s_ptp_interval_gen) {
        s_ptp_interval_gen = s_pt_interval_gen;
        if (!SDL_GL_SetSwapInterval(s_swap_interval) && s_swap_interval < 0) SDL_GL_SetSwapInterval(1);
    }
    gpu_wait_and_delete(as_sync(token));
    const bool fresh = s_ptp_fbo[s] == 0;
    if (fresh) p_glGenFramebuffers(1, &s_ptp_fbo[s]);
    // A resized slot has a new texture under the same index. The first build raises s_pts_gen from
    // 0 to 1 and the wrapper notes 1; a resize makes it 2, so the texture is attached again.
    if (fresh || s_ptp_gen[s] != s_pts_gen[s]) {
        p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_ptp_fbo[s]);
        p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[s], 0);
        s_ptp_gen[s] = s_pts_gen[s];
    }
    int32_t W = 1, H = 1;
    gl_window_size(&W, &H);
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_ptp_fbo[s]);
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    // Sizes differ when the window was resized after the slot was drawn: a 640 x 480 slot is then
    // stretched over a 1280 x 960 window.
    if (s_pts_w[s] == W && s_pts_h[s] == H) {
        p_glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        glViewport(0, 0, W, H);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        p_glBlitFramebuffer(0, 0, s_pts_w[s], s_pts_h[s], 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    // Placed after the blit, so it signals once the slot has been read and may be drawn into
    // again. The swap that follows flushes it to the GPU.
    GLsync done = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl_window_swap();
    return as_token(done);
}

uint64_t pt_cb_present(void*, int32_t s, uint64_t token) {
    if (!gate_enter(kGatePresent)) return 0;
    const uint64_t done = present_slot(s, token);
    gate_leave(kGatePresent);
    return done;
}

void pt_cb_dispose(void*, uint64_t result) {
    if (result) p_glDeleteSync(as_sync(result));
}

// Drops the shared context and the render surface; the renderer's context
// is current on the window again.
void end_shared(SDL_GLContext shared) {
    // Cleared first because gl_make_render_context_current and gl_bind_fb_redirect go by it. The
    // renderer's context then leaves the hidden window before that window is destroyed.
    s_pt_on = 0;
    SDL_GL_MakeCurrent(s_win, static_cast<SDL_GLContext>(s_ctx));
    if (shared) SDL_GL_DestroyContext(shared);
    s_pt_ctx = nullptr;
    if (s_pt_surface) SDL_DestroyWindow(s_pt_surface);
    s_pt_surface = nullptr;
}

bool have_syncs() {
    return p_glFenceSync && p_glWaitSync && p_glDeleteSync;
}

GLenum window_format() {
    GLint alpha = 8;
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
    // Drains old errors, so that the check at the end judges this query alone. Without the query
    // alpha stays 8 and gives GL_RGBA8; 0 alpha bits give GL_RGB8, whose alpha reads as 1.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (p_glGetFramebufferAttachmentParameteriv)
        p_glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                                                &alpha);
    return glGetError() == GL_NO_ERROR && alpha <= 0 ? GL_RGB8 : GL_RGBA8;
}
}  // namespace

bool gl_render_thread_gate_enter(void) {
    return gate_enter(kGateRender);
}

void gl_render_thread_gate_leave(void) {
    gate_leave(kGateRender);
}

bool gl_make_render_context_current(void) {
    SDL_Window* surface = s_pt_on && s_pt_surface ? s_pt_surface : s_win;
    return SDL_GL_MakeCurrent(surface, static_cast<SDL_GLContext>(s_ctx));
}

// Reuses the slot while its size matches the window and rebuilds it otherwise. A rebuild leaves
// the new framebuffer bound, reuse binds nothing, so a caller that wants to draw binds the result
// itself.
int pt_target_fbo(void) {
    const int s = pt_current();
    if (s < 0) return 0;
    int32_t W = 1, H = 1;
    gl_window_size(&W, &H);
    if (s_pts_fbo[s] && s_pts_w[s] == W && s_pts_h[s] == H) return static_cast<int>(s_pts_fbo[s]);
    // A rebuild can happen inside a plain bind of framebuffer 0, so the caller's texture and
    // renderbuffer bindings are put back at the end.
    GLint tex = 0, rb = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &rb);
    delete_slot(s);
    glGenTextures(1, &s_pts_tex[s]);
    glBindTexture(GL_TEXTURE_2D, s_pts_tex[s]);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(s_pt_format), W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glGenRenderbuffers(1, &s_pts_rb[s]);
    p_glBindRenderbuffer(GL_RENDERBUFFER, s_pts_rb[s]);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W, H);
    p_glGenFramebuffers(1, &s_pts_fbo[s]);
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, s_pts_fbo[s]);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[s], 0);
    p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s_pts_rb[s]);
    if (p_glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        std::fprintf(stderr, "quelvaron: present thread: slot FBO incomplete\n");
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
    p_glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(rb));
    s_pts_w[s] = W;
    s_pts_h[s] = H;
    ++s_pts_gen[s];
    return static_cast<int>(s_pts_fbo[s]);
}

void APIENTRY gl_bind_fb_redirect(GLenum target, GLuint fbo) {
    if (fbo == 0 && s_hold_composing && s_hold_fbo) {
        p_glBindFramebuffer_raw(target, s_hold_fbo);
        return;
    }
    if (fbo != 0 || !s_pt_on) {
        p_glBindFramebuffer_raw(target, fbo);
        return;
    }
    p_glBindFramebuffer_raw(target, static_cast<GLuint>(pt_target_fbo()));
}

void gl_present_swap(void) {
    if (!s_pt_on) {
        gl_window_swap();
        return;
    }
    // Makes sure the slot exists at the window's size even if nothing bound framebuffer 0 in this
    // frame.
    pt_target_fbo();
    GLsync fence = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Without the flush the fence could stay in this context's command buffer, and the present
    // thread's wait might not end.
    glFlush();
    uint64_t released = 0;
    pt_submit(as_token(fence), &released, nullptr);
    gpu_wait_and_delete(as_sync(released));
    // After the submit GL may still have the old slot's framebuffer bound. Binding 0 again
    // resolves to the slot now current; draw and read are checked apart since they may differ.
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    for (int i = 0; i < kSlots; ++i) {
        if (!s_pts_fbo[i]) continue;
        if (static_cast<GLuint>(draw) == s_pts_fbo[i]) gl_bind_fb_redirect(GL_DRAW_FRAMEBUFFER, 0);
        if (static_cast<GLuint>(read) == s_pts_fbo[i]) gl_bind_fb_redirect(GL_READ_FRAMEBUFFER, 0);
    }
}

void gl_present_thread_begin(void) {
    if (!s_pt_want || pt_running() || !s_win || !s_ctx) return;
    if (!have_syncs()) {
        std::printf("quelvaron: present thread: no sync objects; swaps stay on the render thread\n");
        return;
    }
    register_gl_gate();
    // Must run while the renderer's context is still current on the real window, whose alpha size
    // it reads.
    s_pt_format = window_format();
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_GLContext shared = SDL_GL_CreateContext(s_win);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!shared) {
        std::printf("quelvaron: present thread: shared context failed (%s); swaps stay on the render thread\n",
                    SDL_GetError());
        SDL_GL_MakeCurrent(s_win, static_cast<SDL_GLContext>(s_ctx));
        return;
    }
    s_pt_ctx = shared;
    // Releases the window's surface from this thread, so that the present thread can make it
    // current.
    SDL_GL_MakeCurrent(s_win, nullptr);
    s_pt_surface = SDL_CreateWindow("quelvaron render surface", 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    // Set before the call below, which picks the hidden window only when s_pt_on is set.
    s_pt_on = 1;
    if (!s_pt_surface || !gl_make_render_context_current()) {
        std::printf("quelvaron: present thread: start failed; swaps stay on the render thread\n");
        end_shared(shared);
        return;
    }
    for (int i = 0; i < kSlots; ++i) s_ptp_fbo[i] = 0, s_ptp_gen[i] = 0;
    const PtConfig cfg{s_pt_slots, pt_cb_ctx, pt_cb_present, pt_cb_dispose, nullptr};
    if (pt_start(&cfg)) {
        std::printf("quelvaron: present thread on (%d slots)\n", s_pt_slots);
        return;
    }
    std::printf("quelvaron: present thread: start failed; swaps stay on the render thread\n");
    end_shared(shared);
}

void pt_end(void) {
    if (!s_pt_ctx) return;
    glFlush();
    // The present thread must have stopped before the slot textures it reads are deleted, and the
    // slots go while the renderer's context is still on the hidden window.
    pt_stop();
    for (int i = 0; i < kSlots; ++i)
        if (s_pts_fbo[i]) delete_slot(i);
    end_shared(static_cast<SDL_GLContext>(s_pt_ctx));
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

extern "C" int gl_renderer_present_thread_active(void) {
    return pt_running();
}

// Writes one member without enclosing braces. The result is snprintf's count, which is size or
// more when the text was cut, and 0 without a buffer.
extern "C" int gl_renderer_present_thread_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    PtStats st{};
    pt_get_stats(&st);
    const double ms = 1e-6;
    return std::snprintf(buf, size,
                         "\"present_thread\":{\"active\":%d,\"slots\":%d,\"submits\":%llu,\"presents\":%llu,"
                         "\"waits\":%llu,\"wait_ms\":%.3f,\"swap_ms_avg\":%.3f,\"swap_ms_max\":%.3f,"
                         "\"queued_high\":%d}",
                         pt_running(), pt_running() ? st.images : s_pt_slots, (unsigned long long)st.submits, (unsigned long long)st.presents,
                         (unsigned long long)st.waits, st.wait_ns * ms,
                         st.presents ? st.present_ns_total * ms / static_cast<double>(st.presents) : 0.0,
                         st.present_ns_max * ms, st.max_queue);
}
