/*
 * Makes the renderer's choices as plain arithmetic on numbers and tables the caller passes in;
 * nothing here calls Vulkan or keeps state between calls. Results come back by value or through
 * out parameters, and the upload queue lives in the caller's struct. VRAM is treated as 1024 x 512
 * words, and its rectangles have inclusive ends, unlike window rectangles, whose ends are
 * exclusive. For uploads, transfer_pieces yields rectangles that fit upload_add, and
 * upload_collapse makes room when that reports kFull.
 */
#include "runtime/gpu/vulkan/vk_rules.h"

#include <algorithm>

namespace vkrules {

namespace {

constexpr uint32_t kFormatB8G8R8A8Unorm = 44;  // VK_FORMAT_B8G8R8A8_UNORM
constexpr uint32_t kColourSpaceSrgb = 0;       // VK_COLOR_SPACE_SRGB_NONLINEAR_KHR
// Values of VkPresentModeKHR, compared directly with the modes in the caller's table.
constexpr uint32_t kModeImmediate = 0;
constexpr uint32_t kModeMailbox = 1;
constexpr uint32_t kModeFifo = 2;

// Keeps a texel range inside one 256-texel page, or opens it to the whole
// page when it straddles two.
void reduce_to_page(int* mn, int* mx) {
    // 256..271 lies in one page and becomes 0..15; 250..260 straddles two and becomes 0..255.
    if ((*mn >> 8) == (*mx >> 8)) {
        *mn &= 255;
        *mx &= 255;
    } else {
        *mn = 0;
        *mx = 255;
    }
}

// gx and gy are area times the screen derivatives of the coordinate; only a
// mapping aligned with one screen axis is adjusted.
void adjust_axis(int gx, int gy, int area, int* mn, int* mx, int coords[3]) {
    // g stays 0 when the coordinate changes along both screen axes or neither, and then nothing is
    // adjusted. Dividing by area would give the true slope, but only its sign matters, so a
    // negative area just flips g and the winding order has no effect.
    int g = 0;
    if ((gx != 0) != (gy != 0)) g = gx != 0 ? gx : gy;
    if (area < 0) g = -g;
    if (*mn < *mx) {
        if (g > 0) *mx -= 1;
        if (g < 0) *mn += 1;
    }
    // A backward run from 16 to 0 gets limits 1..16 and coordinates 17 to 1; a forward run from 0
    // to 16 gets limits 0..15 and keeps its coordinates.
    if (g < 0) {
        for (int i = 0; i < 3; ++i) coords[i] += 1;
    }
}

bool contains(const UploadRect& outer, const UploadRect& inner) {
    return outer.x1 <= inner.x1 && outer.y1 <= inner.y1 && outer.x2 >= inner.x2 && outer.y2 >= inner.y2;
}

bool extend_entry(UploadRect* e, const UploadRect& r) {
    if (contains(*e, r)) return true;
    if (contains(r, *e)) {
        *e = r;
        return true;
    }
    // Same rows, and columns that overlap or touch: the 1 is there because ends are inclusive, so
    // 0..15 and 16..31 join into 0..31. The union is then exactly a rectangle, so no pixel outside
    // the two is added.
    if (r.y1 == e->y1 && r.y2 == e->y2 && r.x1 <= e->x2 + 1 && e->x1 - 1 <= r.x2) {
        e->x1 = std::min(e->x1, r.x1);
        e->x2 = std::max(e->x2, r.x2);
        return true;
    }
    if (r.x1 == e->x1 && r.x2 == e->x2 && r.y1 <= e->y2 + 1 && e->y1 - 1 <= r.y2) {
        e->y1 = std::min(e->y1, r.y1);
        e->y2 = std::max(e->y2, r.y2);
        return true;
    }
    return false;
}

}  // namespace

DevicePick choose_device(const DeviceCandidate* devices, uint32_t count) {
    DevicePick pick{-1, -1};
    int best = 0;
    for (uint32_t d = 0; d < std::min(count, kMaxDevices); ++d) {
        const DeviceCandidate& c = devices[d];
        // The cap also keeps the shifts below inside the 32-bit masks.
        const uint32_t families = std::min(c.family_count, kMaxQueueFamilies);
        for (uint32_t f = 0; f < families; ++f) {
            if (!((c.graphics_mask >> f) & 1u) || !((c.present_mask >> f) & 1u)) continue;
            const int score = c.discrete ? 2 : 1;
            // Strictly greater, so a later device of the same type never replaces an earlier one.
            if (score > best) {
                best = score;
                pick = DevicePick{static_cast<int>(d), static_cast<int>(f)};
            }
            // A device is judged by its lowest family that can both draw and present; later
            // families could not change its score.
            break;
        }
    }
    return pick;
}

int choose_surface_format(const uint32_t* formats, const uint32_t* colour_spaces, uint32_t count) {
    if (count == 0) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        if (formats[i] == kFormatB8G8R8A8Unorm && colour_spaces[i] == kColourSpaceSrgb)
            return static_cast<int>(i);
    }
    return 0;
}

uint32_t choose_present_mode(int request, const uint32_t* modes, uint32_t count) {
    const uint32_t wanted = request != 0 ? kModeMailbox : kModeImmediate;
    for (uint32_t i = 0; i < std::min(count, kMaxPresentModes); ++i) {
        if (modes[i] == wanted) return wanted;
    }
    // FIFO is the mode Vulkan requires of every surface, so it needs no lookup in the table.
    return kModeFifo;
}

void choose_extent(uint32_t current_w, uint32_t current_h, int window_w, int window_h, uint32_t* w,
                   uint32_t* h) {
    // Negative window sizes become 0 instead of wrapping to huge unsigned values. A zero extent is
    // passed on for the caller to handle.
    if (current_w == 0xFFFFFFFFu) {
        *w = static_cast<uint32_t>(std::max(window_w, 0));
        *h = static_cast<uint32_t>(std::max(window_h, 0));
    } else {
        *w = current_w;
        *h = current_h;
    }
}

uint32_t choose_image_count(uint32_t min_count, uint32_t max_count) {
    // One image above the minimum, unless the surface's maximum forbids it; a maximum of 0 means
    // no limit in Vulkan. Minimum 2 gives 3 with maximum 0, but 2 with maximum 2.
    const uint32_t n = min_count + 1;
    return (max_count != 0 && max_count < n) ? max_count : n;
}

uint32_t kept_image_count(uint32_t reported) {
    return std::min(reported, kMaxSwapchainImages);
}

uint32_t enabled_extension_count(uint32_t reported) {
    return std::min(reported, kMaxInstanceExtensions);
}

// Best fit, which leaves larger buffers for larger requests. The slots are read only, so marking
// the chosen one in use is up to the caller.
int staging_pick(const StagingSlot* slots, uint64_t size) {
    int best = -1;
    for (uint32_t i = 0; i < kStagingSlots; ++i) {
        const StagingSlot& s = slots[i];
        if (!s.has_buffer || s.in_use || s.size < size) continue;
        if (best < 0 || s.size < slots[best].size) best = static_cast<int>(i);
    }
    return best;
}

int staging_empty_slot(const StagingSlot* slots) {
    for (uint32_t i = 0; i < kStagingSlots; ++i) {
        if (!slots[i].has_buffer) return static_cast<int>(i);
    }
    return -1;
}

QueueResult upload_add(UploadQueue* q, int x1, int y1, int x2, int y2) {
    // Only the right and bottom ends are cut to VRAM; x1 and y1 are stored as given.
    x2 = std::min(x2, 1023);
    y2 = std::min(y2, 511);
    if (x1 > x2 || y1 > y2) return QueueResult::kIgnored;
    const UploadRect r{x1, y1, x2, y2};
    // The first entry that can take the rectangle ends the search. The grown entry is not compared
    // with the others again, so entries may come to overlap.
    for (int i = 0; i < q->count; ++i) {
        if (extend_entry(&q->rects[i], r)) return QueueResult::kMerged;
    }
    // A full queue is left unchanged and the rectangle is not stored; upload_collapse, given the
    // same rectangle, takes it in.
    if (q->count >= kUploadSlots) return QueueResult::kFull;
    q->rects[q->count++] = r;
    return QueueResult::kAppended;
}

void upload_collapse(UploadQueue* q, int x1, int y1, int x2, int y2) {
    // Starting from the new rectangle keeps it in the result and makes an empty queue work too.
    // The box may cover pixels that no entry held.
    UploadRect box{x1, y1, std::min(x2, 1023), std::min(y2, 511)};
    for (int i = 0; i < q->count; ++i) {
        box.x1 = std::min(box.x1, q->rects[i].x1);
        box.y1 = std::min(box.y1, q->rects[i].y1);
        box.x2 = std::max(box.x2, q->rects[i].x2);
        box.y2 = std::max(box.y2, q->rects[i].y2);
    }
    q->rects[0] = box;
    q->count = 1;
}

int transfer_pieces(int x, int y, int w, int h, UploadRect out[4]) {
    if (w <= 0 || h <= 0) return 0;
    // Masking wraps the start into VRAM, also for negative values: x = -8 becomes 1016. Capping
    // the size at one full VRAM keeps the wrapped pieces from overlapping the first.
    x &= 1023;
    y &= 511;
    w = std::min(w, 1024);
    h = std::min(h, 512);
    const bool wraps_x = x + w > 1024;
    const bool wraps_y = y + h > 512;
    int n = 0;
    const int right = std::min(x + w, 1024) - 1;
    const int bottom = std::min(y + h, 512) - 1;
    out[n++] = UploadRect{x, y, right, bottom};
    // With x = 1000 and w = 100 the first piece takes columns 1000..1023 and this one 0..75,
    // together 100 columns.
    if (wraps_x) out[n++] = UploadRect{0, y, x + w - 1025, bottom};
    if (wraps_y) {
        out[n++] = UploadRect{x, 0, right, y + h - 513};
        if (wraps_x) out[n++] = UploadRect{0, 0, x + w - 1025, y + h - 513};
    }
    return n;
}

void triangle_texel_limits(const int xs[3], const int ys[3], int us[3], int vs[3], int perspective,
                           int limits[4]) {
    int umin = std::min({us[0], us[1], us[2]}), umax = std::max({us[0], us[1], us[2]});
    int vmin = std::min({vs[0], vs[1], vs[2]}), vmax = std::max({vs[0], vs[1], vs[2]});
    if (!perspective) {
        // Twice the signed area. Zero means the corners lie on one line and the slopes are
        // undefined, so the plain range stays.
        const int area = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
        if (area != 0) {
            // Each sum is area times the change of u or v per pixel in x or y. For corners (0,0),
            // (16,0), (0,16) with u 0, 16, 0, area is 256, ux 256 and uy 0, so umax drops from 16
            // to 15.
            const int ux = us[0] * (ys[1] - ys[2]) + us[1] * (ys[2] - ys[0]) + us[2] * (ys[0] - ys[1]);
            const int uy = us[0] * (xs[2] - xs[1]) + us[1] * (xs[0] - xs[2]) + us[2] * (xs[1] - xs[0]);
            const int vx = vs[0] * (ys[1] - ys[2]) + vs[1] * (ys[2] - ys[0]) + vs[2] * (ys[0] - ys[1]);
            const int vy = vs[0] * (xs[2] - xs[1]) + vs[1] * (xs[0] - xs[2]) + vs[2] * (xs[1] - xs[0]);
            adjust_axis(ux, uy, area, &umin, &umax, us);
            adjust_axis(vx, vy, area, &vmin, &vmax, vs);
        }
    }
    // Must follow the adjustment: 240..256 is first trimmed to 240..255 and stays in its page,
    // whereas untrimmed it would open to 0..255.
    reduce_to_page(&umin, &umax);
    reduce_to_page(&vmin, &vmax);
    limits[0] = umin;
    limits[1] = vmin;
    limits[2] = umax;
    limits[3] = vmax;
}

namespace {
// The same rule as adjust_axis for one side of a rectangle, where the direction is simply the
// order of a0 and a1. Only the limits are reduced to a page; the coordinates sent keep their full
// value. Equal ends give a single texel and no shift.
void rect_axis(int a0, int a1, int* mn, int* mx, int* a0_out, int* a1_out) {
    *mn = std::min(a0, a1);
    *mx = std::max(a0, a1);
    if (*mn < *mx) {
        if (a1 > a0) *mx -= 1;
        if (a1 < a0) *mn += 1;
    }
    reduce_to_page(mn, mx);
    const int shift = a1 < a0 ? 1 : 0;
    *a0_out = a0 + shift;
    *a1_out = a1 + shift;
}
}  // namespace

void rect_texel_limits(int u0, int v0, int u1, int v1, int limits[4], int* u0_out, int* v0_out, int* u1_out,
                       int* v1_out) {
    rect_axis(u0, u1, &limits[0], &limits[2], u0_out, u1_out);
    rect_axis(v0, v1, &limits[1], &limits[3], v0_out, v1_out);
}

bool clip_copy(int sx, int sy, int dx, int dy, int* w, int* h) {
    // Source and destination share one size, so each edge may only shrink what the previous test
    // left. A start beyond an edge makes the size zero or negative, which the return value
    // reports.
    if (sx + *w > 1024) *w = 1024 - sx;
    if (dx + *w > 1024) *w = 1024 - dx;
    if (sy + *h > 512) *h = 512 - sy;
    if (dy + *h > 512) *h = 512 - dy;
    return *w >= 1 && *h >= 1;
}

void draw_area_scissor(int x1, int y1, int x2, int y2, int out[4]) {
    const int left = std::max(x1, 0), top = std::max(y1, 0);
    out[0] = left;
    out[1] = top;
    // Measured from the clamped left edge: x1 = -10 and x2 = 319 give left 0 and width 320. An
    // inverted area gives 0, not a negative size.
    out[2] = std::max(0, std::min(x2, 1023) - left + 1);
    out[3] = std::max(0, std::min(y2, 511) - top + 1);
}

bool is_movie_frame(int display_x, int display_y, int display_width, int picture_height, int x, int y, int w,
                    int h) {
    // Something must exceed 256 in at least one direction; a 24 x 240 strip, for example, is never
    // taken for a movie frame.
    if (w <= 0 || h <= 0 || (w <= 256 && h <= 256)) return false;
    // A 24-bit pixel takes one and a half 16-bit words, rounded up here, so 320 pixels span 480
    // words of VRAM.
    const int span = std::max(8, (3 * display_width + 1) / 2);
    const int dx = display_x & 1023, dy = display_y & 511;
    const int dh = std::max(1, picture_height);
    const int tx = x & 1023, ty = y & 511;
    const bool overlaps = dx < tx + w && tx < dx + span && dy < ty + h && ty < dy + dh;
    if (!overlaps) return false;
    // Accepts a block of about the picture's height and at least three quarters of its span, or
    // any block with half its area. For 320 x 240 that is 232..256 rows and 360 words or more, or
    // 57600 words in total.
    return (h >= dh - 8 && h <= dh + 16 && w >= 3 * span / 4) || w * h >= span * dh / 2;
}

Rect letterbox(int num, int den, int W, int H) {
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    // The 64-bit product cannot overflow. At 4:3 a 1920 x 1080 window would need 1440 rows, so the
    // height limits instead and the picture takes columns 240..1680; an 800 x 800 window gets rows
    // 100..700.
    const int fitted_h = static_cast<int>(int64_t{W} * den / num);
    if (H < fitted_h) {
        const int fitted_w = static_cast<int>(int64_t{H} * num / den);
        const int x0 = (W - fitted_w) / 2;
        return Rect{x0, 0, x0 + fitted_w, H};
    }
    const int y0 = (H - fitted_h) / 2;
    return Rect{0, y0, W, y0 + fitted_h};
}

Rect cpu_picture_rect(const Rect& box, int h) {
    if (h >= 240 || h < 1) return box;
    const int fitted_h = box.y1 - box.y0;
    // For 224 rows in a box 1080 high this gives 1008 rows, starting 36 below the top of the box.
    const int drawn_h = std::max(1, h * fitted_h / 240);
    const int top = box.y0 + (fitted_h - drawn_h) / 2;
    return Rect{box.x0, top, box.x1, top + drawn_h};
}

namespace {

// Keeps 8 pixels free at the right edge; an image too wide for that starts at column 8, and
// overlay_clip cuts the rest.
int right_of(int W, int w) {
    return w + 8 < W ? W - w - 8 : 8;
}
int centred(int outer, int inner, int otherwise) {
    return inner < outer ? (outer - inner) / 2 : otherwise;
}

}  // namespace

void overlay_position(Overlay kind, int W, int H, int w, int h, double slide, int* x, int* y) {
    switch (kind) {
    case Overlay::kNotice:
        *x = 8;
        *y = 8;
        return;
    case Overlay::kVolume:
        *x = right_of(W, w);
        *y = centred(H, h, 8);
        return;
    // Slides up from the bottom edge: slide 0 puts it just below the window, 1 shows it whole. H =
    // 720, h = 100 and slide 0.5 give y = 670.
    case Overlay::kRewind:
        *x = centred(W, w, 0);
        *y = H - static_cast<int>(h * slide + 0.5);
        return;
    case Overlay::kMenu:
        *x = centred(W, w, 0);
        *y = centred(H, h, 0);
        return;
    case Overlay::kRecording:
        *x = right_of(W, w);
        *y = 8;
        return;
    }
}

bool overlay_clip(int x, int y, int w, int h, int W, int H, OverlayCopy* out) {
    // Negative corners (a rewind overlay taller than the window) start the
    // copy further into the image: image offsets cannot be negative.
    OverlayCopy c{0, 0, x, y, w, h};
    if (c.dst_x < 0) {
        c.src_x = -c.dst_x;
        // Shrink before dst_x is zeroed, since the hidden width is read from it: x = -20 with w =
        // 100 copies 80 columns from source column 20.
        c.w += c.dst_x;
        c.dst_x = 0;
    }
    if (c.dst_y < 0) {
        c.src_y = -c.dst_y;
        c.h += c.dst_y;
        c.dst_y = 0;
    }
    if (c.dst_x + c.w > W) c.w = W - c.dst_x;
    if (c.dst_y + c.h > H) c.h = H - c.dst_y;
    // out is left untouched when nothing is visible.
    if (c.w < 1 || c.h < 1) return false;
    *out = c;
    return true;
}

void wide_scissor(int width, int pad_left, int pad_right, int da_y1, int da_y2, int scale, int out[4]) {
    const int full = width * scale;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    const int x0 = std::clamp(pad_left * scale, 0, std::max(full, 0));
    // Bounded below by x0, so pads that meet give width 0. Width 400 with pads of 8 at scale 2
    // gives x0 = 16, x1 = 784 and a scissor 768 wide.
    const int x1 = std::clamp((width - pad_right) * scale, x0, std::max(full, x0));
    const int top = std::max(da_y1, 0);
    const int height = std::max(0, std::min(da_y2, 511) - top + 1);
    out[0] = x0;
    out[1] = top * scale;
    out[2] = x1 - x0;
    out[3] = height * scale;
}

}  // namespace vkrules
