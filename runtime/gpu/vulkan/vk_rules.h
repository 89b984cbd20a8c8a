// The Vulkan renderer's decisions that need no device: device, swapchain and
// staging choices, the upload queue, texel limits and block clipping. The
// renderer calls them with what the driver reports; tests call them with
// tables of cases.
#pragma once

#include <stdint.h>

#include "runtime/gpu/gpu_wide_rules.h"

namespace vkrules {

constexpr uint32_t kMaxDevices = 8;
constexpr uint32_t kMaxQueueFamilies = 16;
constexpr uint32_t kMaxInstanceExtensions = 16;
constexpr uint32_t kMaxSwapchainImages = 8;
constexpr uint32_t kMaxPresentModes = 8;
constexpr uint32_t kStagingSlots = 16;
constexpr int kUploadSlots = 64;

// What start-up learns of one physical device: its type and, for its first
// 16 queue families, which can draw and which can present to the surface.
struct DeviceCandidate {
    int discrete;
    uint32_t family_count;
    uint32_t graphics_mask;  // bit i: family i has the graphics flag
    uint32_t present_mask;   // bit i: family i can present
};

struct DevicePick {
    int device;  // -1 when no device has a graphics family that can present
    int family;
};

// The first discrete device wins; among equals the earliest. Only the first
// 8 devices count.
DevicePick choose_device(const DeviceCandidate* devices, uint32_t count);

// Index of B8G8R8A8_UNORM / SRGB_NONLINEAR, else 0; -1 when there is none.
int choose_surface_format(const uint32_t* formats, const uint32_t* colour_spaces, uint32_t count);

// MAILBOX for a non-zero request, IMMEDIATE for 0, when among the first 8
// modes; FIFO otherwise.
uint32_t choose_present_mode(int request, const uint32_t* modes, uint32_t count);

// The surface's extent, or the window's pixel size when the surface leaves
// it to the application (width 0xFFFFFFFF).
void choose_extent(uint32_t current_w, uint32_t current_h, int window_w, int window_h, uint32_t* w,
                   uint32_t* h);

uint32_t choose_image_count(uint32_t min_count, uint32_t max_count);
uint32_t kept_image_count(uint32_t reported);
uint32_t enabled_extension_count(uint32_t reported);

// One staging-cache slot as the choice sees it.
struct StagingSlot {
    int has_buffer;
    int in_use;
    uint64_t size;
};
// The smallest free cached buffer of at least size bytes (lowest slot on a
// tie), or -1.
int staging_pick(const StagingSlot* slots, uint64_t size);
// The lowest empty slot, or -1 when all 16 hold buffers.
int staging_empty_slot(const StagingSlot* slots);

// The CPU-to-GPU upload queue: inclusive VRAM rectangles.
struct UploadRect {
    int x1, y1, x2, y2;
    bool operator==(const UploadRect&) const = default;
};
struct UploadQueue {
    UploadRect rects[kUploadSlots];
    int count;
};
enum class QueueResult { kIgnored, kMerged, kAppended, kFull };
// Merges the rectangle into the first entry that contains it, is contained
// by it or extends it along a shared edge, else appends it; kFull when all
// 64 entries are taken and nothing fits.
QueueResult upload_add(UploadQueue* q, int x1, int y1, int x2, int y2);
// Replaces every entry by the bounding box of all of them and the rectangle.
void upload_collapse(UploadQueue* q, int x1, int y1, int x2, int y2);
// Splits a transfer rectangle at the VRAM edges into up to four inclusive
// pieces, in queue order. Returns how many.
int transfer_pieces(int x, int y, int w, int h, UploadRect out[4]);

// Texel limits of a textured triangle (u min, v min, u max, v max) and the
// u, v to send: a mapping that runs backwards along one screen axis samples
// from its first texel, and the texel the rasteriser never reaches is left
// out of the limits. Perspective triangles take the plain minimum and maximum.
void triangle_texel_limits(const int xs[3], const int ys[3], int us[3], int vs[3], int perspective,
                           int limits[4]);
// Texel limits and vertex coordinates of a textured rectangle.
void rect_texel_limits(int u0, int v0, int u1, int v1, int limits[4], int* u0_out, int* v0_out, int* u1_out,
                       int* v1_out);

// Cuts a VRAM copy at the right and bottom edges (no wrap-around). Returns
// false when nothing is left.
bool clip_copy(int sx, int sy, int dx, int dy, int* w, int* h);

// The draw-area scissor in VRAM pixels (before scaling): left, top, width,
// height.
void draw_area_scissor(int x1, int y1, int x2, int y2, int out[4]);

// Whether a 16-bit transfer is a movie frame for a 24-bit display showing
// width x picture_height pixels at (dx, dy): such frames stay on the CPU.
bool is_movie_frame(int display_x, int display_y, int display_width, int picture_height, int x, int y, int w,
                    int h);

// A picture's place in the window: inclusive-exclusive x0..x1, y0..y1.
struct Rect {
    int x0, y0, x1, y1;
    bool operator==(const Rect&) const = default;
};
// The aspect num:den fitted into a W x H window and centred: pillarboxed when
// the window is too short, else letterboxed. Non-positive aspects count as 4:3.
Rect letterbox(int num, int den, int W, int H);
// The rows a CPU picture of h rows takes inside its letterbox rectangle:
// fewer than 240 rows keep the proportion of a 240-row frame and are centred.
Rect cpu_picture_rect(const Rect& box, int h);

// The host's on-screen images, in the order they are laid over the picture.
enum class Overlay { kNotice, kVolume, kRewind, kMenu, kRecording };
// Top-left corner of a w x h overlay in a W x H swapchain image; slide is the
// rewind overlay's share slid in (0..1).
void overlay_position(Overlay kind, int W, int H, int w, int h, double slide, int* x, int* y);
// The part of a w x h overlay at (x, y) that lies inside W x H: source
// column/row to start from, destination corner and copied extent. Returns
// false when nothing is visible.
struct OverlayCopy {
    int src_x, src_y, dst_x, dst_y, w, h;
    bool operator==(const OverlayCopy&) const = default;
};
bool overlay_clip(int x, int y, int w, int h, int W, int H, OverlayCopy* out);

// Wide surfaces: the rules shared with the other back ends.
using widerules::wide_clear_rows;
using widerules::wide_configure_change;
using widerules::wide_margin_rects;
using widerules::wide_read_rows;
using widerules::wide_slot_for;
using widerules::wide_view;
using widerules::WideChange;
using widerules::WideView;

// Scissor (x, y, w, h, scaled pixels) of draws repeated into a surface of
// width VRAM pixels: the columns between the view pads (kept inside the
// surface; pads that meet leave width 0) and the draw area's rows.
void wide_scissor(int width, int pad_left, int pad_right, int da_y1, int da_y2, int scale, int out[4]);

}  // namespace vkrules
