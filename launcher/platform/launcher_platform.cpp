/*
 * Opens the launcher's SDL window and OpenGL context, keeps its size metrics, and turns pictures
 * into textures. Opening fits the window twice: launcher_platform_fit_size picks a creation size
 * before the scale is known, then fit_window corrects it using the metrics of the real window.
 * Texture loading reads a file, probes it, decodes it, optionally clears a key colour, and uploads
 * it to the current context. Two settings outlive any window: whether closing quits SDL, and a
 * texture size limit for tests.
 */
#include "launcher/platform/launcher_platform.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_main.h>
#include <SDL3/SDL_opengl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "launcher/platform/boot_timing.h"
#include "launcher/platform/launcher_image.h"
#include "platform/plat_file.h"

namespace {

// Taken once from each dimension of the area, so it is the total for both sides together.
constexpr int32_t kScreenMargin = 64;

bool s_quit_sdl = true;
int32_t s_max_texture_for_test = 0;

void quit_sdl_if_asked() {
    if (s_quit_sdl) SDL_Quit();
}

// RUV_FORCE_USABLE_BOUNDS "WxH" with both above 0.
bool forced_area(SDL_Rect* area) {
    const char* v = std::getenv("RUV_FORCE_USABLE_BOUNDS");
    int w = 0, h = 0;
    // Both numbers must parse: "1280x" yields only one and is ignored.
    if (!v || std::sscanf(v, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return false;
    *area = SDL_Rect{0, 0, w, h};
    return true;
}

// The forced area wins over the real display. On false the caller has no usable area and must do
// without fitting.
bool display_area(SDL_DisplayID display, SDL_Rect* area) {
    if (forced_area(area)) return true;
    SDL_Rect r{};
    if (!display || !SDL_GetDisplayUsableBounds(display, &r) || r.w <= 0 || r.h <= 0) return false;
    *area = r;
    return true;
}

bool start_sdl() {
    // Tells SDL that the program has its own entry point; it must come before SDL is initialised.
    SDL_SetMainReady();
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    // The host may have started SDL already: only what is missing starts.
    const SDL_InitFlags wanted = SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_SENSOR;
    // With only video running in the host, missing is gamepad and sensor; with all three running
    // it is 0 and nothing is started.
    const SDL_InitFlags missing = wanted & ~SDL_WasInit(wanted);
    if (missing && !SDL_InitSubSystem(missing)) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    const int v = SDL_GetVersion();
    std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", SDL_VERSIONNUM_MAJOR(v), SDL_VERSIONNUM_MINOR(v),
                 SDL_VERSIONNUM_MICRO(v), SDL_GetRevision());
    return true;
}

// Step two of the fitting, in window coordinates once the scale is known.
void fit_window(LauncherPlatform* p, int32_t width, int32_t height) {
    float s = p->window_to_ui;
    if (s <= 0.0f) s = 1.0f;
    const int32_t tw = static_cast<int32_t>(static_cast<float>(width) * s);
    const int32_t th = static_cast<int32_t>(static_cast<float>(height) * s);
    SDL_Rect area{};
    if (!display_area(SDL_GetDisplayForWindow(p->window), &area)) {
        // Without a known area the window can only be rescaled and centred; at factor 1 it already
        // has the right size.
        if (s != 1.0f) {
            SDL_SetWindowSize(p->window, tw, th);
            SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            launcher_platform_refresh_metrics(p);
        }
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
    // 16 user-interface units on each side: at a factor of 1.5 that is 2 * 24 = 48 window units.
    const int margin = 2 * static_cast<int>(16.0f * s);
    const int free_w = area.w - left - right - margin;
    const int free_h = area.h - top - bottom - margin;
    int w = tw, h = th;
    bool maximise = false;
    // A window too large in either direction is cut to the free space and then maximised. If
    // borders and margin leave no space at all, the size is kept as asked.
    if (free_w > 0 && free_h > 0 && (tw > free_w || th > free_h)) {
        w = std::min(free_w, tw);
        h = std::min(free_h, th);
        maximise = true;
    }
    SDL_SetWindowSize(p->window, w, h);
    // Centres the window with its borders. The max keeps the left and top borders inside the area
    // when the window is larger than it: 1280 wide in 1920 without borders gives x = 320.
    const int x = std::max(area.x + left, area.x + left + (area.w - w - left - right) / 2);
    const int y = std::max(area.y + top, area.y + top + (area.h - h - top - bottom) / 2);
    SDL_SetWindowPosition(p->window, x, y);
    if (maximise) SDL_MaximizeWindow(p->window);
    // SDL may apply window changes asynchronously, so this waits for them before the metrics are
    // read again.
    SDL_SyncWindow(p->window);
    launcher_platform_refresh_metrics(p);
}

// Asks the driver, so a context must be current unless a test limit is set.
int32_t max_texture_size() {
    if (s_max_texture_for_test > 0) return s_max_texture_for_test;
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

LauncherTexture upload(const uint8_t* pixels, int32_t width, int32_t height) {
    LauncherTexture t{0, width, height};
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // Only level 0 is uploaded. OpenGL's default minifying filter expects mipmaps and would leave
    // the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    t.id = id;
    return t;
}

LauncherTexture load_file(const char* path, int32_t tolerance, bool colorkey) {
    LauncherTexture empty{0, 0, 0};
    if (!path || !*path) return empty;
    std::string bytes;
    if (!plat_read_regular_file(path, kLauncherImageMaxBytes, &bytes, nullptr)) return empty;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // Probing first keeps oversized images from being decoded at all.
    LauncherImageInfo info{};
    if (!launcher_image_probe_memory(data, bytes.size(), kLauncherImageMaxPixels, &info, nullptr)) return empty;
    // A side the GPU cannot take is refused here, while only the header has been read.
    if (std::max(info.width, info.height) > max_texture_size()) return empty;
    int32_t dw = 0, dh = 0;
    uint8_t* pixels = launcher_image_decode_memory(data, bytes.size(), kLauncherImageMaxPixels, &dw, &dh, nullptr);
    if (!pixels) return empty;
    // The key works on the decoded bytes, so it has to run before the upload.
    if (colorkey) launcher_image_apply_colorkey(pixels, dw, dh, tolerance);
    const LauncherTexture t = upload(pixels, dw, dh);
    launcher_image_free(pixels);
    return t;
}

}  // namespace

LauncherSize launcher_platform_fit_size(int32_t width, int32_t height, int32_t area_width, int32_t area_height) {
    const LauncherSize request{width, height};
    const int32_t avail_w = area_width - kScreenMargin;
    const int32_t avail_h = area_height - kScreenMargin;
    if (width <= 0 || height <= 0 || area_width <= 0 || area_height <= 0) return request;
    if (avail_w <= 0 || avail_h <= 0 || (width <= avail_w && height <= avail_h)) return request;
    // One factor for both sides, the smaller ratio. 1280 x 720 on a 1024 x 768 area has 960 x 704
    // available, so k is 0.75 and the scaled size is 960 x 540.
    const double k = std::min(static_cast<double>(avail_w) / width, static_cast<double>(avail_h) / height);
    const int32_t sw = static_cast<int32_t>(width * k);
    const int32_t sh = static_cast<int32_t>(height * k);
    LauncherSize out{std::min(sw, avail_w), std::min(sh, avail_h)};
    // A scaled side that falls below 820 or 600 is raised to that minimum if the area has room,
    // even though the proportions change: the 960 x 540 above becomes 960 x 600. Requests that
    // already fit returned earlier and may be smaller.
    if (sw <= 819 && avail_w > 819) out.width = 820;
    if (sh <= 599 && avail_h > 599) out.height = 600;
    // Truncation can bring a very thin request to 0. 10000 x 1 with 1000 x 500 available scales to
    // a height of 0, which falls back to 1.
    if (out.width == 0) out.width = width;
    if (out.height == 0) out.height = height;
    return out;
}

void launcher_image_apply_colorkey(uint8_t* rgba, int32_t width, int32_t height, int32_t tolerance) {
    if (!rgba || width < 1 || height < 1) return;
    const int32_t t = std::max(tolerance, 0);
    const uint8_t kr = rgba[0], kg = rgba[1], kb = rgba[2];
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* px = rgba + i * 4;
        // The largest difference of the three channels decides. With key 255, 0, 255 and tolerance
        // 8, the pixel 250, 6, 255 differs by 6 and becomes transparent; its colour bytes stay as
        // they are.
        const int d = std::max({std::abs(px[0] - kr), std::abs(px[1] - kg), std::abs(px[2] - kb)});
        if (d <= t) px[3] = 0;
    }
}

void launcher_texture_set_max_size_for_test(int32_t size) {
    s_max_texture_for_test = size;
}

extern "C" {

int32_t launcher_platform_open(LauncherPlatform* p, const char* title, int32_t width, int32_t height) {
    if (!p) return 0;
    // Wipes any handles already in the struct, so an open platform must be closed before it is
    // opened again.
    std::memset(p, 0, sizeof *p);
    launcher_boot_timing_mark("dui:platform_open:begin");
    if (!start_sdl()) return 0;
    // SDL reads these attributes when it creates the window and context, so they are set before
    // both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_WindowFlags flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
    // The window is hidden only when both variables are set.
    if (std::getenv("RUV_SCRIPT") && std::getenv("RUV_TEST_HIDDEN")) flags |= SDL_WINDOW_HIDDEN;
    LauncherSize size{width, height};
    if (width > 0 && height > 0) {
        SDL_Rect area{};
        if (display_area(SDL_GetPrimaryDisplay(), &area)) size = launcher_platform_fit_size(width, height, area.w, area.h);
    }
    p->window = SDL_CreateWindow(title ? title : "Launcher", size.width, size.height, flags);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_sdl_if_asked();
        return 0;
    }
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        quit_sdl_if_asked();
        return 0;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    SDL_GL_SetSwapInterval(1);
    // fit_window reads window_to_ui, so the metrics must be filled in first.
    launcher_platform_refresh_metrics(p);
    if (width > 0 && height > 0) fit_window(p, width, height);
    launcher_boot_timing_mark("dui:platform_open:window+gl_ready");
    return 1;
}

// Derives the user-interface size from the current window, so it has to run again after a change
// of size or scale.
void launcher_platform_refresh_metrics(LauncherPlatform* p) {
    if (!p || !p->window) return;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(p->window, &ww, &wh);
    SDL_GetWindowSizeInPixels(p->window, &p->pixel_width, &p->pixel_height);
    float scale = SDL_GetWindowDisplayScale(p->window);
    const char* forced = std::getenv("RUV_FORCE_SCALE");
    const bool has_forced = forced && *forced;
    if (scale <= 0.0f) scale = 1.0f;
    if (has_forced) {
        const float f = std::strtof(forced, nullptr);
        // Accepts only factors above 1 and up to 4; text that is not a number parses as 0 and
        // leaves SDL's scale in place.
        if (f > 1.0f && f <= 4.0f) scale = f;
    }
    p->display_scale = scale;
    p->window_to_ui = 1.0f;
    p->logical_width = ww;
    p->logical_height = wh;
    // Equal window and pixel widths mean that window coordinates are pixels, so the scale must be
    // divided out: 1920 at 1.5 gives 1280 logical units and a factor of 1.5. Where a 1280 window
    // already has 2560 pixels, its coordinates serve as logical units and the factor stays 1.
    if (ww > 0 && scale > 1.0f && ww == p->pixel_width) {
        p->logical_width = static_cast<int32_t>(static_cast<float>(p->pixel_width) / scale);
        p->logical_height = static_cast<int32_t>(static_cast<float>(p->pixel_height) / scale);
        if (p->logical_width > 0) p->window_to_ui = static_cast<float>(ww) / static_cast<float>(p->logical_width);
    }
}

void launcher_platform_present(LauncherPlatform* p) {
    if (p && p->window) SDL_GL_SwapWindow(p->window);
}

void launcher_platform_close(LauncherPlatform* p) {
    if (!p) return;
    // The context goes before the window it was made for. Cleared pointers make a second close
    // skip both, though SDL is still quit if the flag says so.
    if (p->gl_context) SDL_GL_DestroyContext(p->gl_context);
    p->gl_context = nullptr;
    if (p->window) SDL_DestroyWindow(p->window);
    p->window = nullptr;
    quit_sdl_if_asked();
}

void launcher_platform_set_icon(LauncherPlatform* p, const char* path) {
    if (!p || !p->window || !path || !*path) return;
    int32_t w = 0, h = 0;
    uint8_t* pixels = launcher_image_load_rgba(path, &w, &h);
    if (!pixels) return;
    // The surface only borrows the pixels, so it is destroyed before they are freed.
    if (SDL_Surface* s = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_RGBA32, pixels, w * 4)) {
        SDL_SetWindowIcon(p->window, s);
        SDL_DestroySurface(s);
    }
    launcher_image_free(pixels);
}

void launcher_platform_set_quit_sdl(int32_t quit) {
    s_quit_sdl = quit != 0;
}

void launcher_platform_logical_size(const LauncherPlatform* p, int32_t* width, int32_t* height) {
    if (width) *width = p ? p->logical_width : 0;
    if (height) *height = p ? p->logical_height : 0;
}

LauncherTexture launcher_texture_load(const char* path) {
    return load_file(path, 0, false);
}

LauncherTexture launcher_texture_load_colorkey(const char* path, int32_t tolerance) {
    return load_file(path, tolerance, true);
}

// The caller keeps its pixels, which must hold width * height * 4 bytes in tightly packed rows.
LauncherTexture launcher_texture_from_rgba(const uint8_t* pixels, int32_t width, int32_t height) {
    if (!pixels || width <= 0 || height <= 0) return LauncherTexture{0, 0, 0};
    return upload(pixels, width, height);
}

void launcher_texture_free(LauncherTexture* t) {
    if (!t || t->id == 0) return;
    const GLuint id = t->id;
    glDeleteTextures(1, &id);
    // Clearing the name makes a second free do nothing; copies of the struct still hold the
    // deleted name.
    t->id = 0;
}

}  // extern "C"
