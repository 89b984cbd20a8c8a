// The render thread in the renderer: start and stop, the private and
// published VRAM copies, frame boundaries, taking the context back to the
// main thread, present recording and the status fragment.
#include "runtime/render_gl/gl_render_thread.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/frame/render_ring.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu_ws_backdrop.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/render_gl/gl_neighbours.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_dyn_step.h"
#include "runtime/render_gl/gl_glb.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_present_neighbours.h"
#include "runtime/render_gl/gl_present_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/textures/session/hd_texture_session.h"
#include "runtime/frame/vr_bridge.h"

// Runs the renderer either directly on the calling thread or by recording commands into a ring
// that a render thread replays, and moves between the two. Start gives the render thread a private
// VRAM copy and the context. While it runs, draw and present calls ask `rth_recording` whether to
// record, and a sync takes the context back, copies private VRAM over the published one and
// rebinds it. The frame boundary reverses that once the state is eligible again, and stop ends the
// thread and returns to the published copy. The shared state is `s_rth_on`, the two VRAM pointers
// and the mirrors of drawing state that recording reads.
int32_t s_rth_on = 0;
// The mode values last sent to the render thread. Start resets them to -1, which the 0/1 flags
// never equal, so the first check with a wide target sends a command.
int32_t s_rthe_flat_bd = -1, s_rthe_vp_w = -1, s_rthe_bg_full = -1;
int32_t s_rths_flat_bd = 0, s_rths_vp_w = 0, s_rths_bg_full = 0;
// The published copy is the buffer that was `s_vram` before the start; the private one is
// allocated at start and freed at stop. `s_vram` points at the private copy while the render
// thread owns the context and at the published one while it is held.
uint16_t *s_rth_vram_pub = nullptr, *s_rth_vram_priv = nullptr;

namespace {
constexpr uint64_t kRingBytes = 32ull << 20;
// 1024 x 512 pixels of 16 bits: 1,048,576 bytes for each whole-VRAM copy.
constexpr size_t kVramBytes = 1024 * 512 * 2;
constexpr int32_t kSiteRthStart = 42;

bool depth24_shown() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.depth24 != 0;
}

// Switches all three holders of the VRAM pointer together; one left behind would go on using the
// other copy, or freed memory after a stop.
void use_vram(uint16_t* vram) {
    s_vram = vram;
    sw_renderer_rebind_vram(vram);
    gpu_hd_textures_bind_vram(vram);
}

// Reads live renderer state, so it runs only while the render thread is not executing: before
// `rt_start`, and before `rt_release` at a frame boundary.
void load_mirrors() {
    s_rthm_scale = s_out_scale;
    glb_get_draw_area(&s_rthm_area[0], &s_rthm_area[1], &s_rthm_area[2], &s_rthm_area[3]);
    rth_wide_mirror_load();
}

// Context callback handed to `rt_start`: attach makes the context current on the calling thread,
// detach releases it. The flush before detaching submits pending GL commands before another thread
// takes the context.
int gl_rth_ctx(void*, int32_t attach) {
    if (attach) return gl_make_render_context_current() ? 1 : 0;
    if (rt_on_render_thread() && s_fg_on) fg_context_lost();
    if (rt_on_render_thread()) rth_cost_taint();
    glFlush();
    SDL_GL_MakeCurrent(s_win, nullptr);
    return 1;
}

using PlaneFn = int (*)(const uint32_t**, int32_t*, int32_t*);

// While a wide target is recorded, a change of the widescreen mode the wide
// drawing reads goes to the render thread before the next command.
void record_mode() {
    if (s_rthm_wide_w <= 0) return;
    const int32_t flat = gpu_ws_nw_flat_backdrop_enabled() ? 1 : 0, vp = gpu_ws_netplay_local_viewport_width(),
                  full = gpu_ws_background_requires_full_composite() ? 1 : 0;
    if (flat == s_rthe_flat_bd && vp == s_rthe_vp_w && full == s_rthe_bg_full) return;
    void* p = rt_cmd_begin(RTH_MODE, 0, 12);
    // The sent values are updated only after the commit, so a failed reservation still shows a
    // difference next time.
    if (!p) return;  // sent again with the next command
    const int32_t words[3] = {flat, vp, full};
    std::memcpy(p, words, sizeof(words));
    rt_cmd_commit();
    s_rthe_flat_bd = flat;
    s_rthe_vp_w = vp;
    s_rthe_bg_full = full;
}
}  // namespace

// Tested at start and at each frame boundary, so a condition that appears while running takes the
// context back at the next boundary, and one that clears gives it up again.
int gl_rth_eligible(void) {
    return s_ctx && s_raster_ok && !s_cpu_auth_dual && !s_depth24_skip_up && !(s_hd_native_authority && s_rth_a0_open) &&
           !depth24_shown() && !gl_renderer_interpolation_enabled() && !s_pass_active && !psx_netplay_active() &&
           !psx_openxr_session_active() && gr_backend() == 1;
}

// False means the caller does the work directly: the mode is off, this is the render thread
// itself, or the context is already held. A 24-bit display takes the context at once instead of
// waiting for the frame boundary.
bool rth_recording(void) {
    if (!s_rth_on || rt_on_render_thread() || rt_held()) return false;
    if (depth24_shown()) {
        gl_renderer_render_thread_sync("depth24");
        return false;
    }
    record_mode();
    return true;
}

// Packs a present into one command: a fixed head, then the pixels of each visible overlay plane
// back to back. The pixels are copied, so replay does not depend on the overlay buffers staying
// unchanged.
bool rth_record_present(uint16_t opcode, const int32_t* args, int32_t count) {
    static const PlaneFn kPlanes[kRthPlanes] = {host_osd_image, host_osd_volume_image, psx_rewind_overlay_image,
                                                psx_host_menu_overlay_image, host_osd_rec_image};
    const uint32_t* px[kRthPlanes] = {};
    int32_t w[kRthPlanes] = {}, h[kRthPlanes] = {};
    uint32_t mask = 0;
    uint64_t bytes = kRthPresentHead;
    for (int i = 0; i < kRthPlanes; ++i) {
        if (!kPlanes[i](&px[i], &w[i], &h[i]) || !px[i] || w[i] < 1 || h[i] < 1) {
            // A skipped plane has zero size and a clear mask bit, and adds no bytes.
            w[i] = h[i] = 0;
            continue;
        }
        mask |= 1u << i;
        // Four bytes a pixel, computed in 64 bits: a 320 x 240 plane adds 307,200. A total beyond
        // 32 bits is refused below, because the reservation takes a 32-bit size.
        bytes += 4ull * w[i] * h[i];
    }
    uint8_t* p = bytes <= 0xFFFFFFFFull ? static_cast<uint8_t*>(rt_cmd_begin(opcode, 0, static_cast<uint32_t>(bytes)))
                                        : nullptr;
    // Nothing has been counted or marked as presented yet, so the caller can still present another
    // way.
    if (!p) return false;
    int32_t head[22] = {};
    head[0] = host_osd_needs_present() ? 1 : 0;
    head[1] = static_cast<int32_t>(mask);
    std::copy(w, w + kRthPlanes, head + 2);
    std::copy(h, h + kRthPlanes, head + 7);
    const float slide = static_cast<float>(psx_rewind_slide());
    // The float travels as its raw bits in an integer slot.
    std::memcpy(&head[12], &slide, 4);
    std::copy(args, args + std::min(count, 6), head + 13);
    head[21] = count;
    std::memcpy(p, head, kRthPresentHead);
    uint8_t* plane = p + kRthPresentHead;
    for (int i = 0; i < kRthPlanes; ++i) {
        if (!(mask & (1u << i))) continue;
        const size_t n = 4ull * w[i] * h[i];
        std::memcpy(plane, px[i], n);
        plane += n;
    }
    rt_cmd_commit();
    ++s_rth_presents;
    host_osd_present_done();
    return true;
}

extern "C" {

void gl_renderer_render_thread_sync(const char* reason) {
    if (!s_rth_on || rt_on_render_thread() || rt_held()) return;
    rt_acquire(reason);
    // The render thread's CPU-side VRAM (uploads, software draws) becomes the
    // GPU's own copy, not only under HD native authority.
    if (!s_rth_vram_priv || !s_rth_vram_pub) return;
    // Copied only after `rt_acquire`, since until then the render thread may still be writing to
    // the private copy.
    std::memcpy(s_rth_vram_pub, s_rth_vram_priv, kVramBytes);
    use_vram(s_rth_vram_pub);
}

int gl_renderer_render_thread_running(void) {
    return s_rth_on;
}

int gl_renderer_render_thread_active(void) {
    return s_rth_on;
}

// Returns 1 when already running, without applying the new `frames_ahead`. On 0 the renderer stays
// in direct mode on its original VRAM.
int gl_renderer_render_thread_start(int32_t frames_ahead) {
    if (s_rth_on) return 1;
    if (!s_ctx || !s_raster_ok || !s_vram || !gl_rth_eligible()) return 0;
    uint16_t* priv = static_cast<uint16_t*>(std::malloc(kVramBytes));
    if (!priv) return 0;
    // Lets macOS context updates from the render thread go to the main thread without blocking;
    // the main thread may itself be waiting for the render thread.
    SDL_SetHint("SDL_MAC_OPENGL_ASYNC_DISPATCH", "1");
    // Pending batches and uploads are finished while this thread still has the context, before the
    // VRAM is copied.
    gl_end_batches(kSiteRthStart);
    if (s_up_nrects > 0) flush_cpu_upload();
    std::memcpy(priv, s_vram, kVramBytes);
    hiw_drain();
    load_mirrors();
    s_rthe_flat_bd = s_rthe_vp_w = s_rthe_bg_full = -1;
    s_rth_vram_pub = s_vram;
    s_rth_vram_priv = priv;
    use_vram(priv);
    s_rth_on = 1;
    gl_present_thread_begin();
    // The frames ahead are clamped to 1..8: 0 becomes 1 and 20 becomes 8.
    const RtConfig cfg{kRingBytes, std::max(1, std::min(8, frames_ahead)), gl_rth_exec, gl_rth_ctx, nullptr,
                       fg_tick};
    if (rt_start(&cfg)) {
        gr_refresh_backend();
        return 1;
    }
    // Undoes the steps above; VRAM is rebound before the private copy is freed.
    pt_end();
    s_rth_on = 0;
    use_vram(s_rth_vram_pub);
    std::free(priv);
    s_rth_vram_priv = nullptr;
    return 0;
}

void gl_renderer_render_thread_stop(void) {
    if (!s_rth_on) return;
    rt_stop();
    rth_cost_context_lost();
    pt_end();
    // The render thread's CPU-side copy is the newest whether or not the
    // context was held (a take already copied it).
    if (s_rth_vram_pub && s_vram == s_rth_vram_priv) std::memcpy(s_rth_vram_pub, s_rth_vram_priv, kVramBytes);
    use_vram(s_rth_vram_pub);
    s_rth_on = 0;
    std::free(s_rth_vram_priv);
    s_rth_vram_priv = nullptr;
    gr_refresh_backend();
}

void gl_renderer_render_thread_frame_boundary(void) {
    if (!s_rth_on) return;
    fg_pace_frame();
    if (rt_held()) {
        if (gl_rth_eligible()) {
            // The main thread worked on the published copy while it held the context, so the
            // private copy and mirrors are brought up to date before the release lets the render
            // thread run.
            std::memcpy(s_rth_vram_priv, s_rth_vram_pub, kVramBytes);
            use_vram(s_rth_vram_priv);
            load_mirrors();
            rt_release();
        }
    } else if (!rt_on_render_thread() && !gl_rth_eligible()) {
        gl_renderer_render_thread_sync("ineligible");
    }
    dyn_mirror_refresh();
    // The mark is recorded only when the context is not held, and only if frame costs are wanted
    // or frame generation is on.
    if (!rt_held() && (s_rthf_want || s_fg_on)) {
        if (void* p = rt_cmd_begin(RTH_FRAME_MARK, 0, 4)) {
            std::memset(p, 0, 4);
            rt_cmd_commit();
        }
    }
    rt_frame_end();
}

// Writes members without enclosing braces. `snprintf` returns the length it needed, so each append
// first checks that `len` is below `size`; a result of `size` or more means the text was cut off.
int gl_renderer_render_thread_json(char* buf, size_t size) {
    RtStats st{};
    rt_get_stats(&st);
    RtAcquireEvent ev[16];
    const int n = rt_acquire_events(ev, 16);
    // Nanoseconds to milliseconds: 2,500,000 ns prints as 2.500.
    const double ms = 1e-6;
    int len = std::snprintf(
        buf, size,
        "\"active\":%d,\"held\":%d,\"max_frames\":%d,\"records\":%llu,\"bytes\":%llu,\"frames_produced\":%llu,"
        "\"frames_consumed\":%llu,\"presents\":%llu,\"presents_stale\":%llu,\"acquires\":%llu,\"releases\":%llu,"
        "\"oversize\":%llu,\"backpressure_waits\":%llu,\"backpressure_ms\":%.3f,\"ring_full_waits\":%llu,"
        "\"ring_full_ms\":%.3f,\"acquire_ms\":%.3f,\"render_busy_ms\":%.3f,\"render_idle_ms\":%.3f,"
        "\"ring_high_water\":%llu,\"recent_acquires\":[",
        s_rth_on, st.held, st.max_frames_ahead, (unsigned long long)st.commands, (unsigned long long)st.bytes,
        (unsigned long long)st.frames_submitted, (unsigned long long)st.frames_done,
        (unsigned long long)s_rth_presents, (unsigned long long)s_rth_presents_stale,
        (unsigned long long)st.acquires, (unsigned long long)st.releases,
        (unsigned long long)st.oversize_rejections, (unsigned long long)st.frame_waits, st.frame_wait_ns * ms,
        (unsigned long long)st.space_waits, st.space_wait_ns * ms, st.acquire_wait_ns * ms,
        st.render_busy_ns * ms, st.render_idle_ns * ms, (unsigned long long)st.max_occupancy_bytes);
    for (int i = 0; i < n && len > 0 && static_cast<size_t>(len) < size; ++i) {
        len += std::snprintf(buf + len, size - len, "%s{\"frame\":%llu,\"wait_us\":%.1f,\"reason\":\"%s\"}",
                             i ? "," : "", (unsigned long long)ev[i].frame, ev[i].wait_ns / 1000.0, ev[i].reason);
    }
    if (len > 0 && static_cast<size_t>(len) < size) {
        len += std::snprintf(buf + len, size - len, "],");
        if (len > 0 && static_cast<size_t>(len) < size) len += gl_renderer_present_thread_json(buf + len, size - len);
    }
    return len;
}

}  // extern "C"
