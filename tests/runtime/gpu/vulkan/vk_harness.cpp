/*
 * Brings up the Vulkan renderer on lavapipe once per process, in one shared window, and gives
 * tests a cleared GPU and VRAM read-backs. vk_harness_start must succeed before the other calls
 * that reach the renderer; its outcome, window and log stay in file-level state. A test then
 * resets, draws and reads the GPU copy back.
 */
#include "vk_harness.h"

#include <SDL3/SDL.h>
#include <glob.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fakes/gpu/gpu_fakes.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_renderer.h"

namespace {

bool s_started = false;
SDL_Window* s_window = nullptr;
// Set before the attempt, so a failure is not retried and later callers get the same stored
// reason.
bool s_tried = false;
std::string s_reason;
std::string s_log;

bool lavapipe_installed() {
    // Zeroed so that globfree is valid even when nothing matched.
    glob_t g{};
    const bool found = glob("/usr/share/vulkan/icd.d/lvp_icd*.json", 0, nullptr, &g) == 0 && g.gl_pathc > 0;
    globfree(&g);
    return found;
}

// Runs start-up with standard error captured.
int start_captured(SDL_Window* window) {
    // Text already buffered must reach the real stderr before descriptor 2 is redirected.
    // Redirecting the descriptor, not the stream, also catches libraries that write to it
    // directly.
    std::fflush(stderr);
    char path[] = "/tmp/quelvaron_vk_startXXXXXX";
    const int fd = mkstemp(path);
    const int saved = dup(2);
    dup2(fd, 2);
    const int ok = vk_renderer_init_context(window);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // dup2 made both descriptors share one file offset, which now stands after the captured text;
    // without the rewind the read would return nothing.
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s_log.append(buf, static_cast<size_t>(n));
    close(fd);
    unlink(path);
    // Replayed so the captured messages still show in the test output.
    std::fputs(s_log.c_str(), stderr);
    return ok;
}

}  // namespace

bool vk_harness_start(std::string* reason) {
    if (!s_tried) {
        s_tried = true;
        if (!lavapipe_installed()) {
            s_reason = "no lavapipe ICD json under /usr/share/vulkan/icd.d";
        } else if (!std::getenv("DISPLAY")) {
            s_reason = "no X display (run under xvfb-run)";
        } else if (!SDL_Init(SDL_INIT_VIDEO)) {
            s_reason = std::string("SDL video: ") + SDL_GetError();
        } else {
            SDL_Window* window = SDL_CreateWindow("quelvaron vulkan test", 320, 240, SDL_WINDOW_VULKAN);
            s_window = window;
            if (!window) {
                s_reason = std::string("SDL window: ") + SDL_GetError();
            } else {
                gpu_fakes_reset();
                vk_renderer_set_present_mode(0);
                vkb_set_scale(1);
                if (start_captured(window)) {
                    s_started = true;
                } else {
                    s_reason = "start-up failed: " + s_log;
                }
            }
        }
    }
    // After a failed restart this hands out "restart failed", since vk_harness_restart overwrites
    // both values.
    if (!s_started && reason) *reason = s_reason;
    return s_started;
}

// Reuses the window from vk_harness_start, so that must have run first. The scale changes between
// shutdown and start-up, while no context exists.
bool vk_harness_restart(int scale) {
    vk_renderer_shutdown();
    vkb_set_scale(scale);
    s_started = vk_renderer_init_context(s_window) == 1;
    if (!s_started) s_reason = "restart failed";
    return s_started;
}

SDL_Window* vk_harness_window() {
    return s_window;
}

const std::string& vk_harness_startup_log() {
    return s_log;
}

// Leaves both the CPU array and the GPU copies zero, with drawing state at neutral values: no
// masking, blending or texture window, and the full 1024 x 512 draw area (its corners are
// inclusive).
void vk_harness_reset_gpu() {
    vkb_wide_disable_target();
    gpu_fakes_reset();
    gr_set_backend(2);
    gpu_set_power_on_video_mode(0);
    gpu_init();
    uint16_t* vram = gpu_get_vram();
    std::memset(vram, 0, 1024 * 512 * sizeof(uint16_t));
    vkb_set_mask_bits(0, 0);
    vkb_set_semi_transparency(0, 0);
    vkb_set_texture_window(0);
    vkb_set_color_modulation(128, 128, 128, 0);
    vkb_set_texture_filter(0);
    vkb_set_draw_area(0, 0, 1023, 511);
    vk_harness_reset_gpu_copies();
}

// Leaves the CPU array and the drawing state alone, so a test can clear just the GPU side.
void vk_harness_reset_gpu_copies() {
    vkb_wide_disable_target();
    vkb_wide_configure(0, 0);
    vkb_wide_set_view(0, 0, 0, 0);
    // The whole array goes up to both GPU copies; a one-pixel copy onto
    // itself makes the read that follows flush, wait and leave both vertex
    // buffers empty.
    static const std::vector<uint16_t> zeros(1024 * 512, 0);
    vkb_vram_transfer_in(0, 0, 1024, 512, zeros.data());
    vkb_copy_rect(0, 0, 0, 0, 1, 1);
    vkb_vram_read(0, 0);
}

// Returns 1024 x 512 words row by row, pixel (x, y) at y * 1024 + x, without touching the CPU
// array.
std::vector<uint16_t> vk_harness_read_vram() {
    std::vector<uint16_t> out(1024 * 512);
    vk_renderer_peek_gpu_copy(out.data());
    return out;
}

// Overwrites the whole CPU array with the GPU's picture; anything held only on the CPU side is
// lost.
void vk_harness_take_gpu_copy() {
    vk_renderer_peek_gpu_copy(gpu_get_vram());
}
