#include "video_fakes.h"

#include <cmath>
#include <cstdlib>

#include "host/frame/renderer_calls.h"

// The one object is built on first use and never moves, so references to it stay valid across a
// reset, which assigns new contents in place.
VideoFakes& video_fakes() {
    static VideoFakes f;
    return f;
}

void video_fakes_reset() {
    VideoFakes& f = video_fakes();
    f = VideoFakes{};
    f.desktop.w = 1920;
    f.desktop.h = 1080;
    f.desktop.refresh_rate = 60.0f;
    f.desktop.pixel_density = 1.0f;
    // A copy of the desktop mode: changing the desktop afterwards does not change what is offered.
    f.modes = {f.desktop};
    // Requests a resolution without naming one, so the title's or the environment's value gets
    // through. A leading 0 would force native.
    f.enh.resolution = {1, 0};
    f.enh.crt = {0, -1, -1, 50};
    f.enh.image = {0, -1, -1, -1};
    f.enh.rewind = {0, 50, 15};
}

extern "C" {

int32_t __wrap_psx_sdl_display_pixel_height(SDL_Window*) {
    return video_fakes().display_px;
}

bool __wrap_SDL_GetDisplayUsableBounds(SDL_DisplayID, SDL_Rect* rect) {
    // On failure the rectangle is left as it was, as there is nothing to report.
    if (!video_fakes().usable_ok) return false;
    *rect = video_fakes().usable;
    return true;
}

const SDL_DisplayMode* __wrap_SDL_GetDesktopDisplayMode(SDL_DisplayID) {
    return &video_fakes().desktop;
}

// The mode of the given size nearest the refresh rate, as SDL chooses.
bool __wrap_SDL_GetClosestFullscreenDisplayMode(SDL_DisplayID, int w, int h, float hz, bool, SDL_DisplayMode* out) {
    const SDL_DisplayMode* best = nullptr;
    for (const SDL_DisplayMode& m : video_fakes().modes) {
        if (m.w != w || m.h != h) continue;
        // A tie keeps the earlier mode. Asked for 144 among 60, 143.9 and 30, the distances are
        // 84, 0.1 and 114, so 143.9 wins.
        if (!best || std::fabs(m.refresh_rate - hz) < std::fabs(best->refresh_rate - hz)) best = &m;
    }
    if (!best) return false;
    *out = *best;
    return true;
}

bool __wrap_SDL_SetWindowFullscreenMode(SDL_Window*, const SDL_DisplayMode* mode) {
    // SDL takes null as borderless desktop fullscreen. It is not recorded, so modes_set holds
    // exclusive modes only.
    if (mode) video_fakes().modes_set.push_back(*mode);
    return true;
}

SDL_WindowFlags __real_SDL_GetWindowFlags(SDL_Window* window);
SDL_WindowFlags __wrap_SDL_GetWindowFlags(SDL_Window* window) {
    // The flag can only be added: the other bits, and a real maximized state, come from SDL
    // unchanged.
    return __real_SDL_GetWindowFlags(window) | (video_fakes().maximized ? SDL_WINDOW_MAXIMIZED : 0);
}

bool __wrap_SDL_MaximizeWindow(SDL_Window*) {
    ++video_fakes().maximize_requests;
    return true;
}

int __wrap_psx_netplay_active(void) {
    return video_fakes().netplay;
}

int __wrap_fntrace_is_game_started(void) {
    return video_fakes().game_started;
}

void __wrap_gte_set_display_aspect(int num, int den) {
    video_fakes().gte.push_back("aspect " + std::to_string(num) + "/" + std::to_string(den));
}

void __wrap_gte_set_fov_scale(int num, int den) {
    video_fakes().gte.push_back("fov " + std::to_string(num) + "/" + std::to_string(den));
}

void __wrap_gpu_ws_configure(int32_t num, int32_t den, uint32_t, int32_t, int32_t mode) {
    video_fakes().ws.push_back(std::to_string(num) + ":" + std::to_string(den) + " mode " + std::to_string(mode));
}

// The builtin enhancements' request block, and the OpenGL
// renderer's scale calls through the linker (they are built).
void __wrap_psx_host_enh_requests(PsxHostEnhRequests* out) {
    *out = video_fakes().enh;
}

int __wrap_gl_renderer_internal_scale_live_capable(void) {
    return video_fakes().live_capable;
}

int32_t __wrap_gl_renderer_set_internal_scale_live(int32_t scale) {
    // Recorded before the limit is applied, so a test can see both numbers: 7 asked, 4 granted.
    video_fakes().live_requests.push_back(scale);
    const int32_t limit = video_fakes().live_limit;
    return limit == 0 ? 0 : (scale < limit ? scale : limit);
}

int32_t __wrap_gl_renderer_dynamic_resolution_ceiling(void) {
    return video_fakes().dynres_ceiling;
}

void __wrap_gl_renderer_dynres_stats(GlDynresStats* out) {
    *out = GlDynresStats{};
    out->level = video_fakes().level;
    out->ceiling = video_fakes().dynres_ceiling;
}

int __wrap_gl_renderer_step_internal_scale_now(int32_t step) {
    video_fakes().steps.push_back(step);
    // A step takes effect at once, so the next statistics call reports it as the level.
    video_fakes().level = step;
    return 1;
}

void __wrap_gl_renderer_host_ledger(uint64_t out[6]) {
    for (int i = 0; i < 6; ++i) out[i] = video_fakes().ledger[i];
}

// The renderer's own answer is replaced through the linker (it is built).
int __wrap_gl_renderer_render_thread_active(void) {
    return video_fakes().rt_active;
}

}  // extern "C"
