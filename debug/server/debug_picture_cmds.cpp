#include "debug/server/debug_picture_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_out_path.h"
#include "debug/server/debug_server.h"
#include "host/frame/software_present.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/present_neighbours.h"
#include "runtime/gpu/vulkan/vk_renderer.h"
#include "runtime/render_gl/gl_png.h"
#include "runtime/render_gl/gl_renderer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kShotMaxWidth = 640;
constexpr int kShotMaxHeight = 512;
constexpr int kDumpWidth = 512;
constexpr int kDumpHeight = 240;
constexpr const char* kPresentShotRefused =
    "present_shot unavailable (headless, or the Vulkan backend which has no present readback)";

// The "path" argument (at most 511 characters) or `fallback`.
void read_path(const char* line, const char* fallback, char* path, size_t size) {
    if (!json_get_str(line, "path", path, size)) std::snprintf(path, size, "%s", fallback);
}

// Opens a confined output file; null with the reply's error text.
std::FILE* open_picture(const char* path, const char** error) {
    const char* why = nullptr;
    const int fd = debug_out_open(path, &why);
    if (fd < 0) {
        *error = why == kDebugPathRefused ? kDebugPathRefused : "cannot open file";
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        *error = "cannot open file";
    }
    return file;
}

// Reads width x height pixels of the described area into packed RGB.
void read_display_rgb(const GpuDisplayInfo& info, int width, int height, uint8_t* rgb) {
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            uint8_t* p = rgb + (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)) * 3;
            gpu_display_pixel_rgb(&info, col, row, &p[0], &p[1], &p[2]);
        }
    }
}

// Opens the file, then allocates and fills the picture and encodes it. The
// file keeps what was written when encoding fails, and stays empty when the
// picture cannot be allocated. Null on success, else the error text.
const char* write_display_png(const char* path, const GpuDisplayInfo& info, int width, int height) {
    const char* error = nullptr;
    std::FILE* file = open_picture(path, &error);
    if (!file) return error;
    auto* rgb = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 3));
    if (!rgb) {
        std::fclose(file);
        return "alloc failed";
    }
    read_display_rgb(info, width, height, rgb);
    const int ok = png_write_channels(file, rgb, width, height, 3);
    std::free(rgb);
    return std::fclose(file) == 0 && ok ? nullptr : "png encode failed";
}

// 0xAARRGGBB words to packed RGB (the top byte dropped); null when short of
// memory. Freed by the caller.
uint8_t* argb_to_rgb(const uint32_t* pixels, int width, int height) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* rgb = static_cast<uint8_t*>(std::malloc(count * 3));
    if (!rgb) return nullptr;
    for (size_t i = 0; i < count; ++i) {
        rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
    }
    return rgb;
}

// Opens, encodes and closes; false when any of the three fails (the error
// text of a refused path in *refused, else null).
bool write_rgb_png(const char* path, const uint8_t* rgb, int width, int height, const char** refused) {
    const char* error = nullptr;
    *refused = nullptr;
    std::FILE* file = open_picture(path, &error);
    if (!file) {
        if (error == kDebugPathRefused) *refused = error;
        return false;
    }
    const int ok = png_write_channels(file, rgb, width, height, 3);
    return std::fclose(file) == 0 && ok;
}

bool display_unusable(const GpuDisplayInfo& info) {
    return info.display_disabled || info.width <= 0 || info.picture_height <= 0;
}

}  // namespace

extern "C" void handle_screenshot_file(int id, const char* line) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (display_unusable(info)) return debug_server_send_error(id, "display disabled");
    if (!info.depth24) {
        // A 24-bit scan-out (movie frames) is read as VRAM stands.
        gl_renderer_sync_cpu();
        vk_renderer_sync_cpu();
        gpu_get_display_info(&info);
        if (display_unusable(info)) return debug_server_send_error(id, "display disabled");
    }
    char path[512];
    read_path(line, "psx_screenshot.png", path, sizeof path);
    const int width = info.width < kShotMaxWidth ? info.width : kShotMaxWidth;
    const int height = info.picture_height < kShotMaxHeight ? info.picture_height : kShotMaxHeight;
    if (const char* error = write_display_png(path, info, width, height)) return debug_server_send_error(id, error);
    char escaped[1024];
    json_escape_string(escaped, sizeof escaped, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id, escaped,
                          static_cast<unsigned>(width), static_cast<unsigned>(height));
}

extern "C" void handle_dump_buffer(int id, const char* line) {
    gl_renderer_sync_cpu();
    vk_renderer_sync_cpu();
    const int y = json_get_int(line, "y", 0);
    char path[512];
    read_path(line, "psx_buffer.png", path, sizeof path);
    GpuDisplayInfo info{};
    info.x = 0;
    info.y = y;
    info.width = kDumpWidth;
    info.picture_height = kDumpHeight;
    info.frame_height = kDumpHeight;
    if (const char* error = write_display_png(path, info, kDumpWidth, kDumpHeight))
        return debug_server_send_error(id, error);
    char escaped[1024];
    json_escape_string(escaped, sizeof escaped, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id, escaped, y);
}

extern "C" void handle_present_shot(int id, const char* line) {
    char path[512];
    read_path(line, "psx_present_shot.png", path, sizeof path);
    // The presentation opens the file itself; refuse here what the confined
    // helper would refuse there.
    if (path[0] && !debug_out_path_allowed(path)) return debug_server_send_error(id, kDebugPathRefused);
    if (!path[0] || !present_shot_request(path)) return debug_server_send_error(id, kPresentShotRefused);
    char escaped[1024];
    json_escape_string(escaped, sizeof escaped, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%d}", id, escaped,
                          static_cast<int>(present_shot_seq()));
}

extern "C" void handle_present_shot_seq(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%d,\"wrote\":%d}", id, static_cast<int>(present_shot_seq()),
                          present_shot_ok() ? 1 : 0);
}

extern "C" void handle_host_osd_shot(int id, const char* line) {
    char path[512];
    if (!json_get_str(line, "path", path, sizeof path)) return debug_server_send_error(id, "need path");
    const uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    if (!host_osd_image(&pixels, &width, &height) || !pixels || width <= 0 || height <= 0)
        return debug_server_send_error(id, "no host OSD text image");
    uint8_t* rgb = argb_to_rgb(pixels, width, height);
    if (!rgb) return debug_server_send_error(id, "alloc failed");
    const char* refused = nullptr;
    const bool ok = write_rgb_png(path, rgb, width, height, &refused);
    std::free(rgb);
    if (!ok) return debug_server_send_error(id, refused ? refused : "png write failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, width, height);
}

extern "C" void handle_overlay_image(int id, const char* line) {
    constexpr int32_t kPanelMax = 2048;
    char panel[32];
    char path[1024];
    if (!json_get_str(line, "panel", panel, sizeof panel) || !json_get_str(line, "path", path, sizeof path))
        return debug_server_send_error(id, "panel and path required");
    int (*image)(const uint32_t**, int32_t*, int32_t*) = nullptr;
    if (std::strcmp(panel, "save_states") == 0) image = psx_savestate_menu_overlay_image;
    if (std::strcmp(panel, "rewind") == 0) image = psx_rewind_overlay_image;
    if (!image) return debug_server_send_error(id, "panel must be save_states or rewind");
    const uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    if (!image(&pixels, &width, &height) || !pixels || width < 1 || height < 1 || width > kPanelMax ||
        height > kPanelMax)
        return debug_server_send_error(id, "overlay is not open");
    uint8_t* rgb = argb_to_rgb(pixels, width, height);
    if (!rgb) return debug_server_send_error(id, "overlay allocation failed");
    const char* refused = nullptr;
    const bool ok = write_rgb_png(path, rgb, width, height, &refused);
    std::free(rgb);
    if (!ok) return debug_server_send_error(id, refused ? refused : "overlay PNG write failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, width, height);
}
