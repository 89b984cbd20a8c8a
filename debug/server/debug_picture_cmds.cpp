/*
 * Answers picture requests by fetching pixels, packing them to RGB and writing a PNG. Native
 * screenshots and VRAM dumps go through write_display_png, which reads pixel by pixel from the
 * machine's VRAM or from a renderer's copy. The wide, high-resolution and panel commands receive
 * 32-bit words instead, convert them with argb_to_rgb and save them with debug_picture_save_rgb.
 * Errors travel as text pointers with null for success, and a handler ends by sending either that
 * text or one JSON result. The present shot is the exception: its handler only stages a request,
 * and the client asks for the outcome with a second command.
 */
#include "debug/server/debug_picture_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_out_path.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_server_neighbours.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/present_neighbours.h"
#include "runtime/gpu/vulkan/vk_renderer.h"
#include "runtime/render_gl/gl_png.h"
#include "runtime/render_gl/gl_renderer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// Larger display areas are cropped to 640 x 512, not scaled down: the columns on the right and the
// rows at the bottom are left out.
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
    // The reason is recognised by pointer, not by text, so debug_out_open has to hand back
    // kDebugPathRefused itself for a refusal to reach the client as one. Other failures share one
    // general text.
    if (fd < 0) {
        *error = why == kDebugPathRefused ? kDebugPathRefused : "cannot open file";
        return nullptr;
    }
    // On success the stream owns the descriptor, and the caller's fclose closes both. On failure
    // the descriptor still belongs to this function, which closes it and lets the null stream go
    // back with the error set.
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        *error = "cannot open file";
    }
    return file;
}

// Reads width x height pixels of the described area into packed RGB: from
// vram (a 1024 x 512 copy) when given, else from the machine's VRAM.
void read_display_rgb(const GpuDisplayInfo& info, int width, int height, uint8_t* rgb, const uint16_t* vram) {
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            // The index is worked out in size_t, three bytes per pixel with no row padding: at
            // width 640, row 2, column 5 starts at byte (1280 + 5) * 3 = 3855.
            uint8_t* p = rgb + (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)) * 3;
            if (vram)
                gpu_display_pixel_rgb_in(vram, &info, col, row, &p[0], &p[1], &p[2]);
            else
                gpu_display_pixel_rgb(&info, col, row, &p[0], &p[1], &p[2]);
        }
    }
}

// The OpenGL or Vulkan renderer's own copy of VRAM (what it drew for the
// window) into dst, 1024 x 512 words; false under the software renderer.
bool read_gpu_copy(uint16_t* dst) {
    // A failed read is passed on as false instead of trying another source, so
    // handle_screenshot_file answers with an error and does not encode a buffer nobody filled.
    if (gr_backend() == 1) return gl_renderer_fbo_peek(0, 0, 1024, 512, dst) != 0;
    if (gr_backend() == 2) return vk_renderer_peek_gpu_copy(dst) != 0;
    return false;
}

// Opens the file, then allocates and fills the picture and encodes it. The
// file keeps what was written when encoding fails, and stays empty when the
// picture cannot be allocated. Null on success, else the error text.
const char* write_display_png(const char* path, const GpuDisplayInfo& info, int width, int height,
                              const uint16_t* vram = nullptr) {
    const char* error = nullptr;
    std::FILE* file = open_picture(path, &error);
    if (!file) return error;
    auto* rgb = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 3));
    if (!rgb) {
        std::fclose(file);
        return "alloc failed";
    }
    read_display_rgb(info, width, height, rgb, vram);
    const int ok = png_write_channels(file, rgb, width, height, 3);
    std::free(rgb);
    // fclose stands first so that it runs whatever the encoder returned; with the operands
    // swapped, a failed encode would leave the file open. Its own result counts too, because
    // buffered data may only reach the disk, and fail to, at the close.
    return std::fclose(file) == 0 && ok ? nullptr : "png encode failed";
}

// 0xAARRGGBB words to packed RGB (the top byte dropped); null when short of
// memory. Freed by the caller.
uint8_t* argb_to_rgb(const uint32_t* pixels, int width, int height) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* rgb = static_cast<uint8_t*>(std::malloc(count * 3));
    if (!rgb) return nullptr;
    for (size_t i = 0; i < count; ++i) {
        // 0x80112233 becomes the bytes 0x11, 0x22, 0x33.
        rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
    }
    return rgb;
}

// The OSD and panel commands answer one text for every write failure but a
// refused path.
const char* write_failure(const char* error, const char* text) {
    // This also compares pointers, so the refusal text must be passed through unchanged from
    // open_picture and never copied.
    return error == kDebugPathRefused ? error : text;
}

// Zero and negative sizes have to stop here, since later code casts them to size_t and multiplies
// them into allocation sizes.
bool display_unusable(const GpuDisplayInfo& info) {
    return info.display_disabled || info.width <= 0 || info.picture_height <= 0;
}

}  // namespace

// The pixels stay the caller's property. The callers here free them straight after the call,
// before they look at the error, so no error path has to remember it.
extern "C" const char* debug_picture_save_rgb(const char* path, const uint8_t* rgb, int width, int height) {
    const char* error = nullptr;
    std::FILE* file = open_picture(path, &error);
    if (!file) return error;
    const int ok = png_write_channels(file, rgb, width, height, 3);
    return std::fclose(file) == 0 && ok ? nullptr : "png encode failed";
}

// Works out the wide view in display pixels, has the renderer draw it at its own scale, then
// converts and saves it. The reported sizes are in scaled pixels and are written only on success.
// No renderer sync happens here; handle_wide_shot does that before it calls.
extern "C" const char* write_wide_png(const char* path, int* out_width, int* out_height) {
    const int extra = ws_nw_extra();
    if (extra <= 0) return "native-wide not engaged (extra=0; need a wide game frame)";
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (display_unusable(info)) return "display disabled";
    const int scale = gr_scale() < 1 ? 1 : gr_scale();
    // The extra columns widen the picture before scaling: 320 plus 106 at scale 2 gives 852
    // pixels.
    int width = info.width + extra;
    int base_x = info.x;
    // A positive netplay viewport width replaces the width and the left edge together, because the
    // two describe one view and mixing them with the display's own values would shift the picture.
    if (gpu_ws_netplay_local_viewport_width() > 0) {
        width = gpu_ws_netplay_local_viewport_width();
        base_x = gpu_ws_netplay_local_viewport_base_x();
    }
    const int w = width * scale;
    const int h = info.picture_height * scale;
    auto* pixels = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(w) * static_cast<size_t>(h) * 4));
    if (!pixels) return "alloc failed";
    // The second argument is the row pitch in bytes, hence four times the width. Any result below
    // 1 means there is no picture, and the buffer must be freed before leaving.
    if (gr_render_wide_display(pixels, w * 4, base_x, info.y, info.picture_height) < 1) {
        std::free(pixels);
        return "no wide surface for displayed buffer";
    }
    uint8_t* rgb = argb_to_rgb(pixels, w, h);
    // Freed before encoding, so the two large buffers exist side by side only during the
    // conversion.
    std::free(pixels);
    if (!rgb) return "alloc failed";
    const char* error = debug_picture_save_rgb(path, rgb, w, h);
    std::free(rgb);
    if (error) return error;
    if (out_width) *out_width = w;
    if (out_height) *out_height = h;
    return nullptr;
}

// The sync comes first so that the surface read afterwards includes drawing still pending in the
// OpenGL renderer. The backend is tested before any path is read or file opened, so an unsupported
// request leaves no file behind.
extern "C" void handle_wide_shot(int id, const char* line) {
    gl_renderer_sync_cpu();
    if (!gr_wide_supported()) return debug_server_send_error(id, "active backend has no wide compositor");
    char path[512];
    read_path(line, "psx_wide.png", path, sizeof path);
    int width = 0;
    int height = 0;
    if (const char* error = write_wide_png(path, &width, &height)) return debug_server_send_error(id, error);
    // Twice the size of the path buffer: 511 characters that each gain a backslash take 1022 bytes
    // and still leave room for the terminator.
    char escaped[1024];
    json_escape_string(escaped, sizeof escaped, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id, escaped,
                          width, height);
}

// Picks the wide picture only if the backend reports exactly 1 and there are extra columns at the
// moment. handle_wide_shot itself accepts any non-zero support value, so a client can still ask
// for it directly.
extern "C" void handle_screenshot(int id, const char* line) {
    if (gr_wide_supported() == 1 && ws_nw_extra() > 0) return handle_wide_shot(id, line);
    handle_screenshot_file(id, line);
}

// Takes the native-resolution picture whether or not the wide view is active, which makes it the
// way to get the plain display area in either case.
extern "C" void handle_screenshot_file(int id, const char* line) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (display_unusable(info)) return debug_server_send_error(id, "display disabled");
    if (!info.depth24) {
        // A 24-bit scan-out (movie frames) is read as VRAM stands.
        gl_renderer_sync_cpu();
        vk_renderer_sync_cpu();
        // Read again because the syncs come between the first reading and the picture. The new
        // values need their own check, since the earlier one says nothing about them.
        gpu_get_display_info(&info);
        if (display_unusable(info)) return debug_server_send_error(id, "display disabled");
    }
    char path[512];
    read_path(line, "psx_screenshot.png", path, sizeof path);
    // The reply carries the cropped size, so it matches the PNG and not necessarily the display
    // mode.
    const int width = info.width < kShotMaxWidth ? info.width : kShotMaxWidth;
    const int height = info.picture_height < kShotMaxHeight ? info.picture_height : kShotMaxHeight;
    // "gpu_copy": the picture the OpenGL or Vulkan renderer drew for the
    // window rather than the machine's VRAM (the software rasteriser's).
    std::unique_ptr<uint16_t[]> copy;
    // On a 24-bit display the request for the GPU copy is ignored without an error and VRAM is
    // used. Otherwise the pointer stays null unless the copy was asked for, and null is what makes
    // read_display_rgb choose the machine's VRAM.
    if (json_get_int(line, "gpu_copy", 0) && !info.depth24) {
        // Holds the full 1024 x 512 words, 1 MiB, whatever the picture size, because pixels are
        // looked up by their VRAM position. The smart pointer releases it on the error returns as
        // well.
        copy = std::make_unique<uint16_t[]>(static_cast<size_t>(1024) * 512);
        if (!read_gpu_copy(copy.get())) return debug_server_send_error(id, "no GPU copy under this renderer");
    }
    if (const char* error = write_display_png(path, info, width, height, copy.get()))
        return debug_server_send_error(id, error);
    char escaped[1024];
    json_escape_string(escaped, sizeof escaped, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id, escaped,
                          static_cast<unsigned>(width), static_cast<unsigned>(height));
}

// Describes a 512 x 240 area by hand, starting at column 0 and row `y`, and sends it down the same
// path as a screenshot. The display registers are not consulted, so a buffer that is not being
// shown, or a disabled display, can still be inspected.
extern "C" void handle_dump_buffer(int id, const char* line) {
    gl_renderer_sync_cpu();
    vk_renderer_sync_cpu();
    const int y = json_get_int(line, "y", 0);
    char path[512];
    read_path(line, "psx_buffer.png", path, sizeof path);
    // Value initialisation leaves depth24 and display_disabled at zero; only the area's position
    // and size are filled in below.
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

// Stages a capture and returns at once. An ok reply therefore means that the request was accepted,
// not that a picture exists.
extern "C" void handle_present_shot(int id, const char* line) {
    char path[512];
    read_path(line, "psx_present_shot.png", path, sizeof path);
    // The presentation opens the file itself; refuse here what the confined
    // helper would refuse there.
    if (path[0] && !debug_out_path_allowed(path)) return debug_server_send_error(id, kDebugPathRefused);
    // An empty path slips past the confinement test above and is caught here, with the same text
    // as a request the presentation turned down.
    if (!path[0] || !present_shot_request(path)) return debug_server_send_error(id, kPresentShotRefused);
    char escaped[1024];
    json_escape_string(escaped, sizeof escaped, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%d}", id, escaped,
                          static_cast<int>(present_shot_seq()));
}

// The companion to present_shot: it reads the same sequence counter that the staging reply
// carries, and gives the write result as 0 or 1.
extern "C" void handle_present_shot_seq(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%d,\"wrote\":%d}", id, static_cast<int>(present_shot_seq()),
                          present_shot_ok() ? 1 : 0);
}

extern "C" void handle_host_osd_shot(int id, const char* line) {
    char path[512];
    // Unlike the screenshot commands there is no fallback name; a request without a path is
    // refused.
    if (!json_get_str(line, "path", path, sizeof path)) return debug_server_send_error(id, "need path");
    const uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    // The return value, the pointer and both sizes all have to hold before argb_to_rgb multiplies
    // the sizes and reads through the pointer. The image itself is only borrowed and is not freed
    // here.
    if (!host_osd_image(&pixels, &width, &height) || !pixels || width <= 0 || height <= 0)
        return debug_server_send_error(id, "no host OSD text image");
    uint8_t* rgb = argb_to_rgb(pixels, width, height);
    if (!rgb) return debug_server_send_error(id, "alloc failed");
    const char* error = debug_picture_save_rgb(path, rgb, width, height);
    std::free(rgb);
    if (error) return debug_server_send_error(id, write_failure(error, "png write failed"));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, width, height);
}

extern "C" void handle_overlay_image(int id, const char* line) {
    constexpr int32_t kPanelMax = 2048;
    char panel[32];
    char path[1024];
    if (!json_get_str(line, "panel", panel, sizeof panel) || !json_get_str(line, "path", path, sizeof path))
        return debug_server_send_error(id, "panel and path required");
    // Both panels offer an image function of the same shape, so choosing one is all that differs
    // between them. An unknown name leaves the pointer null and is refused before any call.
    int (*image)(const uint32_t**, int32_t*, int32_t*) = nullptr;
    if (std::strcmp(panel, "save_states") == 0) image = psx_savestate_menu_overlay_image;
    if (std::strcmp(panel, "rewind") == 0) image = psx_rewind_overlay_image;
    if (!image) return debug_server_send_error(id, "panel must be save_states or rewind");
    const uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    // The size limit keeps the conversion bounded: the largest panel accepted, 2048 x 2048, needs
    // 12 MiB of RGB.
    if (!image(&pixels, &width, &height) || !pixels || width < 1 || height < 1 || width > kPanelMax ||
        height > kPanelMax)
        return debug_server_send_error(id, "overlay is not open");
    uint8_t* rgb = argb_to_rgb(pixels, width, height);
    if (!rgb) return debug_server_send_error(id, "overlay allocation failed");
    const char* error = debug_picture_save_rgb(path, rgb, width, height);
    std::free(rgb);
    if (error) return debug_server_send_error(id, write_failure(error, "overlay PNG write failed"));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, width, height);
}

namespace {

// The displayed w x h area at the renderer's scale into pixels (capacity
// s*w x s*h words, zeroed); the scale used, or 0 when no surface answers.
int read_hires(const GpuDisplayInfo& info, int scale, int w, int h, uint32_t* pixels) {
    // Tries the sources from best to plainest and returns the scale of the one that answered,
    // which tells the caller how the words are laid out in the buffer.
    const int32_t want_w = scale * w;
    const int32_t want_h = scale * h;
    // The direct OpenGL read is tried only when there is detail above native to gain. It must
    // deliver exactly the wanted size, because the caller derives the row length from the scale
    // and any other width would skew the rows.
    if (scale >= 2 && gr_backend() == 1) {
        int32_t rw = 0;
        int32_t rh = 0;
        if (gl_renderer_read_display_hires(info.x, info.y, w, h, pixels, want_w * want_h, &rw, &rh) > 0 &&
            rw == want_w && rh == want_h)
            return scale;
    }
    // For 320 x 240 at scale 2 this has to report at least 640 * 480 = 307200 pixels; anything
    // less counts as no answer.
    if (gr_render_display_hires(pixels, want_w * 4, info.x, info.y, w, h) >= want_w * want_h) return scale;
    // The last resort draws at native size with a native pitch, so the picture is packed at the
    // front of the larger buffer and the returned scale is 1.
    if (gr_render_display(pixels, w * 4, info.x, info.y, w, h) >= w * h) return 1;
    return 0;
}

}  // namespace

extern "C" void handle_screenshot_hires(int id, const char* line) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (display_unusable(info)) return debug_server_send_error(id, "display disabled");
    // Refused outright here, whereas handle_screenshot_file can still read such a frame from VRAM.
    if (info.depth24) return debug_server_send_error(id, "24bpp scanout (unsupported)");
    const int scale = gr_scale() < 1 ? 1 : gr_scale();
    const int w = info.width < kShotMaxWidth ? info.width : kShotMaxWidth;
    const int h = info.picture_height < kShotMaxHeight ? info.picture_height : kShotMaxHeight;
    // Sized for the full scale even though the fallback may use less. It is zeroed, so words no
    // source wrote come out black.
    auto* pixels = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(scale * w) * static_cast<size_t>(scale * h), 4));
    if (!pixels) return debug_server_send_error(id, "alloc failed");
    const int used = read_hires(info, scale, w, h, pixels);
    if (!used) {
        std::free(pixels);
        return debug_server_send_error(id, "no display surface");
    }
    // From here on the scale actually used counts, not the renderer's. With scale 4 and only the
    // native fallback answering, a 320 x 240 display gives a 320 x 240 file and the reply says
    // scale 1.
    uint8_t* rgb = argb_to_rgb(pixels, used * w, used * h);
    std::free(pixels);
    if (!rgb) return debug_server_send_error(id, "alloc failed");
    char path[512];
    read_path(line, "psx_screenshot_hires.png", path, sizeof path);
    const char* error = debug_picture_save_rgb(path, rgb, used * w, used * h);
    std::free(rgb);
    if (error) return debug_server_send_error(id, error);
    char escaped[1024];
    json_escape_string(escaped, sizeof escaped, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u,\"scale\":%d}", id,
                          escaped, static_cast<unsigned>(used * w), static_cast<unsigned>(used * h), used);
}

namespace {

constexpr int64_t kWideHiresFloor = 67108864;     // pixels (256 MiB)
constexpr int64_t kWideHiresCeiling = 268435455;  // pixels
constexpr int kWideFullPixels = 4194304;          // 16 MiB

// Encodes rows [first, first + rows) of a surface `width` words wide and
// replies path, width, height (and the scale when above 0).
void send_surface_band(int id, const char* path, const uint32_t* surface, int width, int first, int rows,
                       int scale) {
    // The start is counted in whole rows: row 32 of a surface 1708 wide begins 54656 words in. The
    // surface remains the caller's and is freed there.
    uint8_t* rgb = argb_to_rgb(surface + static_cast<size_t>(first) * static_cast<size_t>(width), width, rows);
    if (!rgb) return debug_server_send_error(id, "alloc failed");
    const char* error = debug_picture_save_rgb(path, rgb, width, rows);
    std::free(rgb);
    if (error) return debug_server_send_error(id, error);
    char escaped[1024];
    json_escape_string(escaped, sizeof escaped, path);
    // handle_wide_full passes 0 because its picture has no display band to scale, and the key is
    // then left out.
    if (scale > 0)
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"scale\":%d}",
                                     id, escaped, width, rows, scale);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id, escaped, width,
                          rows);
}

}  // namespace

extern "C" void handle_screenshot_wide_hires(int id, const char* line) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // The display width is not tested, since the width of the picture comes from the wide surface
    // itself.
    if (info.display_disabled || info.picture_height <= 0) return debug_server_send_error(id, "display disabled");
    const int scale = gr_scale() < 1 ? 1 : gr_scale();
    const int base_x = json_get_int(line, "base_x", info.x);
    char path[512];
    read_path(line, "psx_screenshot_wide_hires.png", path, sizeof path);
    // Worked out in 64 bits because the product can exceed an int. Scale 4, y 16, height 240 and a
    // present width of 426 need 16 * 256 * 426 = 1744896 pixels, so the floor applies. A need
    // above the ceiling also gets the floor, which keeps the later cast to int in range.
    const int64_t needed = int64_t{scale} * scale * (int64_t{info.y} + info.picture_height) * ws_nw_present_width();
    const int64_t capacity = needed > kWideHiresFloor && needed <= kWideHiresCeiling ? needed : kWideHiresFloor;
    auto* surface = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(capacity) * 4));
    if (!surface) return debug_server_send_error(id, "alloc failed");
    int sw = 0;
    int sh = 0;
    if (gr_wide_dump_full(surface, static_cast<int>(capacity), &sw, &sh, base_x) <= 0) {
        std::free(surface);
        return debug_server_send_error(id, "no wide surface (native-wide not engaged?)");
    }
    // The surface is dumped from its top row, so the displayed band starts at the scaled y; a
    // negative start is moved to 0.
    const int first = scale * info.y > 0 ? scale * info.y : 0;
    int rows = scale * info.picture_height;
    // Trims the band to the surface: with scale 2, y 16, height 240 and a surface 480 rows high,
    // the band starts at row 32 and shrinks from 480 to 448 rows. A start at or past the end
    // leaves nothing, and the next test catches that.
    if (first + rows > sh) rows = sh - first;
    if (rows <= 0) {
        std::free(surface);
        return debug_server_send_error(id, "display band outside the surface");
    }
    send_surface_band(id, path, surface, sw, first, rows, scale);
    std::free(surface);
}

// Writes the entire surface instead of the displayed band. Its buffer has a fixed size, enough for
// 2048 x 2048 pixels, and that capacity is passed along with it.
extern "C" void handle_wide_full(int id, const char* line) {
    gl_renderer_sync_cpu();
    const int base_x = json_get_int(line, "base_x", 0);
    const int alpha = json_get_int(line, "alpha", 0);
    char path[512];
    read_path(line, "psx_wide_full.png", path, sizeof path);
    auto* surface = static_cast<uint32_t*>(std::malloc(size_t{kWideFullPixels} * 4));
    if (!surface) return debug_server_send_error(id, "alloc failed");
    int width = 0;
    int height = 0;
    if (gr_wide_dump_full(surface, kWideFullPixels, &width, &height, base_x) <= 0) {
        std::free(surface);
        return debug_server_send_error(id, "no wide surface (SW backend? native-wide engaged?)");
    }
    if (alpha) {
        // The alpha channel as grey.
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        for (size_t i = 0; i < count; ++i) {
            // Rewritten in place so that the normal encoder can be used: an alpha of 0x80 becomes
            // 0x00808080, a mid grey.
            const uint32_t a = surface[i] >> 24;
            surface[i] = a << 16 | a << 8 | a;
        }
    }
    send_surface_band(id, path, surface, width, 0, height, 0);
    std::free(surface);
}
