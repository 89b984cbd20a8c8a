/*
 * Shows a CPU image in the window through an SDL renderer: the image goes into a streaming texture
 * that grows but does not shrink until release, is placed in window pixels, drawn, covered by the
 * on-screen display and presented. Window, renderer, texture and pixel buffer are shared globals;
 * ensure_sw_sdl_present builds whatever of the last three is missing and software_present_release
 * drops them. Each image leaves its rectangles behind, so a pause can draw the same texture again
 * without new pixels. Screenshots are a handshake: a request stores a path, a present takes it,
 * writes the PNG and raises a sequence number.
 */
#include "host/frame/software_present.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/host_time.h"
#include "host/frame/on_screen_display.h"
#include "host/frame/present_cadence.h"
#include "host/frame/renderer_calls.h"
#include "host/host_paths.h"
#include "host/process_state/process_state.h"
#include "platform/plat_file.h"
#include "runtime/frame/latency_ring.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/render_gl/gl_png.h"
#include "runtime/render_gl/gl_present_neighbours.h"

extern "C" {
SDL_Window* sdl_window = nullptr;
SDL_Renderer* sdl_renderer = nullptr;
SDL_Texture* sdl_texture = nullptr;
int32_t sdl_texture_width = 0, sdl_texture_height = 0;
uint32_t* sdl_pixel_buf = nullptr;
// Counted in pixels, not bytes.
size_t sdl_pixel_buf_capacity = 0;
int32_t g_logical_w = 640;
int32_t s_netplay_sim_native_scale = 0, s_netplay_gl_present = 0, s_netplay_sw_gpu_locked = 0;
// Frames still to be painted black after a 24-bit cut-over; depth24_stage_scanout counts it down.
int32_t s_d24_cutover_blank = 0;
}

namespace {

// Texture and pixel buffer are sized for 576 lines a scale step, while the logical area is 480
// units high.
constexpr int32_t kBaseW = 640, kBaseH = 576, kLogicalH = 480;
constexpr size_t kBasePixels = static_cast<size_t>(kBaseW) * kBaseH;
constexpr uint64_t kSlowPresentMs = 250;
constexpr uint32_t kSlowPresentsBeforeVsyncOff = 2;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr size_t kShotPathMax = 512;
constexpr size_t kShotNameMax = 256;

// Guards the path and the pending flag. The result and the sequence number are atomics and are
// read without it.
std::mutex s_present_shot_mtx;
char s_present_shot_path[kShotPathMax] = {};
bool s_present_shot_pending = false;
std::atomic<int32_t> s_present_shot_ok{0};
std::atomic<uint32_t> s_present_shot_seq{0};
// The filter last set on the texture: 1 nearest, 0 linear, -1 not known, which makes the next
// set_scale_mode call reach SDL.
int32_t s_sw_scale_nearest = -1;
// Kept between frames so that its allocation is reused; holds the padding row and its corner
// texel.
std::vector<uint32_t> s_edge_row;
// The part of sdl_texture filled by the last image. It means something only while the texture
// lives, so release clears the valid flag.
SwPresentRect s_sw_hold_src{};
bool s_sw_hold_valid = false;
SwPresentClockFn s_clock = psx_host_mono_ms;

int32_t present_scale() {
    return sw_present_override() ? 1 : std::max<int32_t>(1, g_video_scale);
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The folder's error is not looked at: if the folder is missing, the open below fails and
    // reports it.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FILE* f = plat_fopen_regular_mode(path, "wb");
    if (!f) return false;
    const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool error = std::ferror(f) != 0;
    // fclose stands first so that the file is closed even after a short write; buffered bytes may
    // also fail to reach the disk only at this point.
    return std::fclose(f) == 0 && wrote && !error;
}

bool capture_png(SDL_Renderer* renderer, const std::string& path) {
    // Reads what has been drawn so far, so it must run before the present, after which the back
    // buffer's content is undefined.
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    if (!shot) return false;
    SDL_Surface* rgb = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_RGB24);
    SDL_DestroySurface(shot);
    if (!rgb) return false;
    const uint32_t w = static_cast<uint32_t>(rgb->w), h = static_cast<uint32_t>(rgb->h);
    std::vector<uint8_t> tight(static_cast<size_t>(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y) {
        // SDL may pad its rows to pitch bytes, while the encoder takes rows of w * 3 bytes with no
        // gaps; hence one copy a row.
        std::memcpy(tight.data() + static_cast<size_t>(y) * w * 3,
                    static_cast<const uint8_t*>(rgb->pixels) + static_cast<size_t>(y) * rgb->pitch, w * 3);
    }
    SDL_DestroySurface(rgb);
    return write_file(path, png_encode_rgb(tight.data(), w, h));
}

void set_scale_mode(bool nearest) {
    if (s_sw_scale_nearest == (nearest ? 1 : 0)) return;
    // The remembered mode changes only when SDL accepts the new one, so a refused change is tried
    // again with the next picture.
    if (SDL_SetTextureScaleMode(sdl_texture, nearest ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR)) {
        s_sw_scale_nearest = nearest ? 1 : 0;
    }
}

// The texels past the picture's right and bottom edges repeat its last
// column and row, so that a smoothed picture's edges blend with themselves,
// not with black or an earlier picture's texels.
void pad_edges(const uint32_t* pixels, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    const uint32_t* last_row = pixels + static_cast<size_t>(h - 1) * static_cast<size_t>(w);
    if (w < sdl_texture_width) {
        const SDL_Rect column{w, 0, 1, h};
        // With the pointer on the first row's last pixel and a pitch of one image row, SDL reads
        // one texel from each row: the last column.
        SDL_UpdateTexture(sdl_texture, &column, pixels + (w - 1), w * 4);
    }
    if (h < sdl_texture_height) {
        // One texel wider than the picture to fill the corner too, unless the texture ends there.
        // A 320 x 240 picture in a 640 x 576 texture gets a column at x 320 and a row of 321
        // texels at y 240.
        const SDL_Rect row{0, h, std::min(w + 1, sdl_texture_width), 1};
        s_edge_row.assign(last_row, last_row + w);
        s_edge_row.push_back(last_row[w - 1]);
        SDL_UpdateTexture(sdl_texture, &row, s_edge_row.data(), (w + 1) * 4);
    }
}

// The logical presentation switched off for a while: drawing in window
// pixels, and the present, at which SDL paints the logical area's letterbox
// borders over what lies past it.
class LogicalAreaOff {
  public:
    LogicalAreaOff() {
        SDL_GetRenderLogicalPresentation(sdl_renderer, &w_, &h_, &mode_);
        SDL_SetRenderLogicalPresentation(sdl_renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    }
    // Puts back the size and mode read at construction, so an object of this class must live
    // exactly as long as the drawing that needs window pixels.
    ~LogicalAreaOff() { SDL_SetRenderLogicalPresentation(sdl_renderer, w_, h_, mode_); }
    LogicalAreaOff(const LogicalAreaOff&) = delete;
    LogicalAreaOff& operator=(const LogicalAreaOff&) = delete;

  private:
    int w_ = 0, h_ = 0;
    SDL_RendererLogicalPresentation mode_ = SDL_LOGICAL_PRESENTATION_DISABLED;
};

void present_with_telemetry() {
    // Covers the screenshot as well as the present, since the capture runs inside the call below.
    const LogicalAreaOff off;
    software_present_with_telemetry(sdl_renderer);
}

void present_and_guard() {
    latency_ring_mark(2);
    const uint64_t start = s_clock();
    present_with_telemetry();
    const uint64_t took = s_clock() - start;
    latency_ring_mark(3);
    netplay_note_present();
    if (took <= kSlowPresentMs || g_present_vsync_disabled) return;
    // Only slow presents get here and quick ones do not reset the count, so the third slow one
    // turns vertical sync off. If SDL refuses, the flag stays clear and the next slow present
    // tries again.
    if (++g_present_slow_count > kSlowPresentsBeforeVsyncOff && SDL_SetRenderVSync(sdl_renderer, 0)) {
        g_present_vsync_disabled = 1;
    }
}

// The picture in whole window pixels (sw_present_window_rect), drawn past
// the logical area, which clips to its own letterbox; in the logical area
// when the renderer does not tell its output size.
struct SwPlacement {
    SDL_FRect rect;
    // True: rect is in window pixels and the logical area must be off while drawing. False: rect
    // is in logical units.
    bool window;
};
SwPlacement s_sw_hold_dst{};

SwPlacement place_picture(int32_t w, int32_t h, bool plain_43, int32_t s) {
    int win_w = 0, win_h = 0;
    if (SDL_GetRenderOutputSize(sdl_renderer, &win_w, &win_h) && win_w > 0 && win_h > 0) {
        const SwPresentRect r =
            sw_present_window_rect(h, plain_43, g_video_aspect_num, g_video_aspect_den, win_w, win_h);
        return {{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.w),
                 static_cast<float>(r.h)},
                true};
    }
    const SwPresentRect d = sw_present_destination(w, h, plain_43, s, g_logical_w);
    return {
        {static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.w), static_cast<float>(d.h)},
        false};
}

void draw_picture(const SDL_FRect& src, const SwPlacement& at) {
    if (!at.window) {
        SDL_RenderTexture(sdl_renderer, sdl_texture, &src, &at.rect);
        return;
    }
    // Ends with this function, so the on-screen display drawn afterwards is back in logical units.
    const LogicalAreaOff off;
    SDL_RenderTexture(sdl_renderer, sdl_texture, &src, &at.rect);
}

}  // namespace

bool sw_present_override(void) {
    return s_netplay_sim_native_scale || s_netplay_gl_present || s_netplay_sw_gpu_locked;
}

void sw_present_logical_size(int32_t s, int32_t* width, int32_t* height) {
    *height = s * kLogicalH;
    // At 16:9 and scale 1 this gives 480 * 16 / 9 = 853 units, rounded down. An unusable aspect
    // gives 0 and falls back to 640.
    const int32_t w = g_video_aspect_den > 0 ? s * kLogicalH * g_video_aspect_num / g_video_aspect_den : 0;
    *width = w > 0 ? w : kBaseW;
}

SwPresentRect sw_present_destination(int32_t w, int32_t h, bool plain_43, int32_t s, int32_t logical_w) {
    if (!plain_43) return {0, 0, logical_w, s * kLogicalH};
    const int32_t dw = s * kBaseW;
    const int32_t x = (logical_w - dw) / 2;
    // Fewer than 240 lines keep their line height and get black bars: 224 lines at scale 1 become
    // 224 * 480 / 240 = 448 units, starting at y 16.
    if (h < 240) {
        const int32_t dh = std::max(1, h * s * kLogicalH / 240);
        return {x, (s * kLogicalH - dh) / 2, dw, dh};
    }
    (void)w;
    return {x, 0, dw, s * kLogicalH};
}

// In whole window pixels, fitted as the OpenGL and Vulkan presents fit
// theirs: the logical area is the display aspect rounded to whole logical
// units, whose letterbox left a black column at a 16:9 window's edge.
SwPresentRect sw_present_window_rect(int32_t h, bool plain_43, int32_t num, int32_t den, int32_t win_w,
                                     int32_t win_h) {
    if (plain_43 || num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    SwPresentRect r{0, 0, win_w, win_h};
    // The height the full window width would need. A 1920 x 1080 window at 4:3 needs 1440, too
    // much, so the width shrinks to 1440 and starts at x 240. The 64-bit products keep large
    // windows from overflowing.
    const int64_t fh = static_cast<int64_t>(win_w) * den / num;
    if (fh > win_h) {
        r.w = static_cast<int32_t>(static_cast<int64_t>(win_h) * num / den);
        r.x = (win_w - r.w) / 2;
    } else {
        r.h = static_cast<int32_t>(fh);
        r.y = (win_h - r.h) / 2;
    }
    // Applied to the fitted rectangle: 224 lines in one 1080 pixels high take 1008 and move down
    // by 36.
    if (plain_43 && h > 0 && h < 240) {
        const int32_t dh = std::max<int32_t>(1, static_cast<int32_t>(static_cast<int64_t>(h) * r.h / 240));
        r.y += (r.h - dh) / 2;
        r.h = dh;
    }
    return r;
}

void sw_present_set_clock(SwPresentClockFn clock) {
    s_clock = clock ? clock : psx_host_mono_ms;
}

bool screenshot_name_ok(const char* name) {
    if (!name) return false;
    const size_t n = std::strlen(name);
    // Five characters are the least that leaves a name before ".png". The suffix test is
    // case-sensitive, and separators and ".." are refused so that the file stays in the screenshot
    // folder.
    if (n < 5 || n >= kShotNameMax) return false;
    if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strstr(name, "..")) return false;
    return std::strcmp(name + n - 4, ".png") == 0;
}

std::string screenshot_folder(void) {
    return (host_user_dir(HostUserKind::Data) / "screenshots").string();
}

std::vector<uint8_t> png_encode_rgb(const uint8_t* rgb, uint32_t width, uint32_t height) {
    uint8_t* png = nullptr;
    const size_t n = png_encode_channels(rgb, static_cast<int32_t>(width), static_cast<int32_t>(height), 3, &png);
    std::vector<uint8_t> out(png, png + n);
    std::free(png);
    return out;
}

// The image must be tightly packed, w pixels a row. A frame is dropped without a word to the
// caller when renderer or texture cannot be made.
void software_present_image(const uint32_t* pixels, int32_t w, int32_t h, bool plain_43, bool depth24,
                            int32_t display_x, int32_t display_y) {
    if ((!sdl_renderer || !sdl_texture) && ensure_sw_sdl_present() != 0) return;
    if (ensure_sdl_present_texture(std::max(w, 1), std::max(h, 1)) != 0) return;
    const SDL_Rect area{0, 0, w, h};
    // Overwrites just the top left w x h texels; the texture may be larger and still hold an
    // earlier picture beyond them, which is why the edges are padded next.
    SDL_UpdateTexture(sdl_texture, &area, pixels, w * 4);
    gpu_timeline_note(6, 3, static_cast<int32_t>((static_cast<uint32_t>(display_y) << 16) | display_x));
    pad_edges(pixels, w, h);
    const int32_t s = present_scale();
    const SwPlacement at = place_picture(w, h, plain_43, s);
    // 24-bit pictures are drawn unsmoothed whatever the anti-aliasing setting says.
    set_scale_mode(depth24 || !g_video_aa);
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    const SDL_FRect src{0, 0, static_cast<float>(w), static_cast<float>(h)};
    draw_picture(src, at);
    host_osd_draw_sdl(sdl_renderer);
    s_sw_hold_src = {0, 0, w, h};
    s_sw_hold_dst = at;
    s_sw_hold_valid = true;
    present_and_guard();
}

// Leaves the held frame as it is and goes past the slow-present guard.
void software_present_blank(void) {
    if (!sdl_renderer && ensure_sw_sdl_present() != 0) return;
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    host_osd_draw_sdl(sdl_renderer);
    software_present_with_telemetry(sdl_renderer);
}

// Builds nothing and uploads nothing: without a renderer it returns, and without a held frame it
// shows black under the on-screen display.
void software_present_held_frame(void) {
    if (!sdl_renderer) return;
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    // Under an opaque menu the held frame would be drawn only to be covered.
    if (s_sw_hold_valid && sdl_texture && !host_osd_menu_hides_picture(sdl_renderer)) {
        const SDL_FRect src{static_cast<float>(s_sw_hold_src.x), static_cast<float>(s_sw_hold_src.y),
                            static_cast<float>(s_sw_hold_src.w), static_cast<float>(s_sw_hold_src.h)};
        draw_picture(src, s_sw_hold_dst);
    }
    host_osd_draw_sdl(sdl_renderer);
    present_with_telemetry();
}

bool software_present_has_held_frame(void) {
    return s_sw_hold_valid && sdl_renderer && sdl_texture;
}

void software_present_release(void) {
    // The texture goes first, because destroying the renderer frees its textures and would leave
    // this pointer dangling.
    if (sdl_texture) SDL_DestroyTexture(sdl_texture);
    sdl_texture = nullptr;
    sdl_texture_width = sdl_texture_height = 0;
    if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);
    sdl_renderer = nullptr;
    std::free(sdl_pixel_buf);
    sdl_pixel_buf = nullptr;
    sdl_pixel_buf_capacity = 0;
    s_sw_scale_nearest = -1;
    s_sw_hold_valid = false;
}

void software_present_reset_for_tests(void) {
    software_present_release();
    g_present_slow_count = 0;
    g_logical_w = 640;
    s_present_shot_pending = false;
    s_clock = psx_host_mono_ms;
}

extern "C" {

// Can be called before every present: each piece is made only when missing. Returns 0 when all are
// ready and -1 otherwise, keeping what was already made for the next try.
int ensure_sw_sdl_present(void) {
    if (!sdl_window) return -1;
    const int32_t s = present_scale();
    if (!sdl_renderer) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        sdl_renderer = SDL_CreateRenderer(sdl_window, nullptr);
        if (!sdl_renderer) sdl_renderer = SDL_CreateRenderer(sdl_window, nullptr);
        if (!sdl_renderer) {
            std::fprintf(stderr, "quelvaron: netplay SW present: SDL_CreateRenderer failed: %s\n",
                         SDL_GetError());
            return -1;
        }
        if (present_effective_swap_interval() != 0) SDL_SetRenderVSync(sdl_renderer, 1);
        int32_t lw = 0, lh = 0;
        sw_present_logical_size(s, &lw, &lh);
        g_logical_w = lw;
        SDL_SetRenderLogicalPresentation(sdl_renderer, lw, lh, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    }
    if (!sdl_texture && ensure_sdl_present_texture(s * kBaseW, s * kBaseH) != 0) {
        std::fprintf(stderr, "quelvaron: netplay SW present: SDL_CreateTexture failed: %s\n", SDL_GetError());
        return -1;
    }
    // The buffer's scale stops at 4 while the texture's does not: at scale 8 the texture is 5120 x
    // 4608 and the buffer holds 2560 x 2304 pixels.
    const int32_t sb = std::min(s, 4);
    if (!sdl_pixel_buf && !ensure_sdl_pixel_buf_capacity(static_cast<size_t>(sb * sb) * kBasePixels)) {
        std::fprintf(stderr, "quelvaron: netplay SW present: staging alloc failed\n");
        return -1;
    }
    return 0;
}

int ensure_sdl_present_texture(int32_t w, int32_t h) {
    if (sdl_texture && sdl_texture_width >= w && sdl_texture_height >= h) return 0;
    if (!sdl_renderer) return -1;
    // Neither side shrinks, so pictures of changing shape do not cause a new texture each time:
    // 640 x 480 asked for 320 x 512 becomes 640 x 512.
    const int32_t nw = std::max(w, sdl_texture_width), nh = std::max(h, sdl_texture_height);
    SDL_Texture* t =
        SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, nw, nh);
    if (!t) {
        std::fprintf(stderr, "quelvaron: SDL_CreateTexture %dx%d failed: %s\n", nw, nh, SDL_GetError());
        return -1;
    }
    SDL_SetTextureScaleMode(t, g_video_aa ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
    s_sw_scale_nearest = g_video_aa ? 0 : 1;
    // The old texture goes only once the new one exists, so a failed creation leaves it usable.
    // Its picture is not carried over.
    if (sdl_texture) SDL_DestroyTexture(sdl_texture);
    sdl_texture = t;
    sdl_texture_width = nw;
    sdl_texture_height = nh;
    return 0;
}

bool ensure_sdl_pixel_buf_capacity(size_t n) {
    if (sdl_pixel_buf && sdl_pixel_buf_capacity >= n) return true;
    // On failure realloc leaves the old block alone, so pointer and capacity still match and stay
    // unchanged.
    void* p = std::realloc(sdl_pixel_buf, n * sizeof(uint32_t));
    if (!p) {
        std::fprintf(stderr, "quelvaron: failed to allocate %zu present pixels\n", n);
        return false;
    }
    sdl_pixel_buf = static_cast<uint32_t*>(p);
    sdl_pixel_buf_capacity = n;
    return true;
}

void depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* pixels, int32_t width) {
    // Movie cropping drops the trailing margin, unless a margin was set explicitly, which then
    // wins.
    const int32_t margin =
        (g_video_fmv_crop && !g_video_depth24_trailing_margin_set) ? 0 : g_video_depth24_trailing_margin;
    const int staged = gpu_depth24_stage_scanout(info, pixels, width, margin);
    // Only a frame that staged something and is at least 8 pixels wide uses up a blank. With a
    // count of 2, the next two such frames are black and the third shows.
    if (staged > 0 && width >= 8 && s_d24_cutover_blank > 0) {
        --s_d24_cutover_blank;
        std::fill(pixels, pixels + static_cast<size_t>(width) * info->frame_height, kOpaqueBlack);
    }
}

void software_present_with_telemetry(SDL_Renderer* renderer) {
    software_present_capture(renderer);
    int w = 0, h = 0;
    SDL_GetCurrentRenderOutputSize(renderer, &w, &h);
    psx_video_telemetry_compose(1, gr_scale(), 0, 0, w, h, 0, 0);
    psx_video_telemetry_present(SDL_RenderPresent(renderer) ? 1 : 0);
    host_osd_present_done();
}

void software_present_capture(SDL_Renderer* renderer) {
    char path[kShotPathMax];
    // The path is copied out, so the lock is not held while the PNG is written. Each path taken
    // here is answered by present_shot_done, also on failure.
    if (!present_shot_take(path, sizeof path)) return;
    present_shot_done(capture_png(renderer, path) ? 1 : 0);
}

int present_shot_request(const char* name) {
    if (!name || !*name || g_headless || g_vk_active) return 0;
    if (!screenshot_name_ok(name)) return 0;
    const std::string path = screenshot_folder() + "/" + name;
    // A longer path would be cut by the copy below and name another file.
    if (path.size() >= kShotPathMax) return 0;
    // The presentation writes into the folder; it may not exist yet.
    std::error_code ignored;
    std::filesystem::create_directories(screenshot_folder(), ignored);
    // A second request before a present takes the first one replaces it.
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    std::snprintf(s_present_shot_path, sizeof s_present_shot_path, "%s", path.c_str());
    s_present_shot_pending = true;
    return 1;
}

int present_shot_take(char* buffer, int32_t size) {
    if (!buffer || size <= 0) return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    if (!s_present_shot_pending) return 0;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", s_present_shot_path);
    s_present_shot_pending = false;
    return 1;
}

void present_shot_done(int ok) {
    // Stored before the number rises, so a reader that sees the new number also sees this shot's
    // result.
    s_present_shot_ok.store(ok != 0 ? 1 : 0);
    s_present_shot_seq.fetch_add(1);
}

uint32_t present_shot_seq(void) {
    return s_present_shot_seq.load();
}

int32_t present_shot_ok(void) {
    return s_present_shot_ok.load();
}

}  // extern "C"
