// Wide surfaces for native-wide widescreen: up to four off-screen surfaces,
// one per frame buffer (keyed by its VRAM x), that every batch is drawn into
// a second time, shifted so the 4:3 frame sits between two side margins;
// their row and margin clears, the full-width band and the read-back.
#include <algorithm>

#include "runtime/gpu/vulkan/vk_internal.h"

namespace vkr {

// State shared by the whole wide path. w and offset (the width of one side margin) are in unscaled
// pixels, and w of 0 turns the feature off. cur is the slot being drawn into, or -1 for none, and
// cur_base is the key last asked for, kept even when no surface could be made for it.
Wide s_wide;
// One-shot switch: the next make_surface call clears it and reports failure before creating
// anything.
bool s_wide_fail_next_make = false;

namespace {

constexpr VkImageLayout kColourAttachment = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;

// Surface width in image pixels. It follows the current width and scale, so a slot's image matches
// it only while both stay as they were when the image was made.
uint32_t surface_w() {
    return static_cast<uint32_t>(s_wide.w) * static_cast<uint32_t>(s_ctx.scale);
}

// Covers all 512 VRAM rows, so a row has the same y on a surface as in VRAM and needs no vertical
// offset.
uint32_t surface_h() {
    return 512u * static_cast<uint32_t>(s_ctx.scale);
}

// Each handle is tested, so a half-built slot can be passed too. Views and framebuffer go before
// the images they refer to, and memory goes after its image. The GPU must be finished with the
// slot beforehand. The final reset clears the image handle, which is what marks a slot as free.
void destroy_slot(WideSlot& w) {
    if (w.fb) p_vkDestroyFramebuffer(s_ctx.dev, w.fb, nullptr);
    if (w.colour.view) p_vkDestroyImageView(s_ctx.dev, w.colour.view, nullptr);
    if (w.colour.img) p_vkDestroyImage(s_ctx.dev, w.colour.img, nullptr);
    if (w.colour.mem) p_vkFreeMemory(s_ctx.dev, w.colour.mem, nullptr);
    if (w.ds_view) p_vkDestroyImageView(s_ctx.dev, w.ds_view, nullptr);
    if (w.ds_img) p_vkDestroyImage(s_ctx.dev, w.ds_img, nullptr);
    if (w.ds_mem) p_vkFreeMemory(s_ctx.dev, w.ds_mem, nullptr);
    w = WideSlot{};
}

// Images, views and framebuffer of a new surface; nothing is printed.
bool make_surface(WideSlot& w) {
    if (s_wide_fail_next_make) {
        s_wide_fail_next_make = false;
        return false;
    }
    const uint32_t sw = surface_w(), sh = surface_h();
    const VkImageUsageFlags colour_usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                           VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    // On failure, whatever was already created stays in the slot; the caller hands it to
    // destroy_slot.
    if (!make_image(VK_FORMAT_R8G8B8A8_UNORM, sw, sh, colour_usage, VK_IMAGE_ASPECT_COLOR_BIT, &w.colour.img,
                    &w.colour.mem, &w.colour.view, true) ||
        !make_image(s_ctx.ds_format, sw, sh,
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, &w.ds_img, &w.ds_mem, &w.ds_view,
                    true)) {
        return false;
    }
    if (create_framebuffer(w.colour.view, w.ds_view, sw, sh, &w.fb) != VK_SUCCESS) {
        // A null handle keeps destroy_slot from destroying a framebuffer that was never made.
        w.fb = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// Transparent black colour, depth 0 and stencil 0, left ready for drawing.
bool clear_new_surface(WideSlot& w) {
    VkCommandBuffer cb = work_cb();
    if (!cb) return false;
    // A clear outside a render pass needs the transfer layout; the image then moves to the
    // attachment layout that drawing expects.
    img_to(cb, w.colour.img, &w.colour.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue zero{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(cb, w.colour.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    img_to(cb, w.colour.img, &w.colour.layout, kColourAttachment);
    clear_depth_stencil(cb, w.ds_img);
    s_ctx.work_pending = 1;
    return true;
}

// wide_pass_begin reads the width, view and target when a pass is recorded, so callers flush
// queued batches before changing any of them, and before clears or read-backs that must come after
// earlier drawing.
void flush_batches() {
    flush_tex_batch();
    flush_geometry();
}

// One pass on a surface clearing the given rectangles (x, y, w, h) to
// colour15, the stencil to its mask bit.
void clear_rects(WideSlot& w, uint16_t colour15, const int (*rects)[4], int n) {
    // Without a command buffer the clear is dropped, not queued.
    VkCommandBuffer cb = work_cb();
    if (!cb) return;
    img_to(cb, w.colour.img, &w.colour.layout, kColourAttachment);
    begin_pass_on(cb, w.colour.img, w.ds_img, w.fb, surface_w(), surface_h());
    // Bit 15 becomes both the alpha and the stencil value, so the two agree on the mask. For
    // example, 0x801F clears to red 31/31 = 1.0, green and blue 0, alpha 1 and stencil 1.
    const uint32_t mask = (colour15 & 0x8000u) ? 1u : 0u;
    VkClearAttachment clears[2]{};
    clears[0].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    clears[0].colorAttachment = 0;
    clears[0].clearValue.color = VkClearColorValue{
        {static_cast<float>(colour15 & 31) / 31.0f, static_cast<float>((colour15 >> 5) & 31) / 31.0f,
         static_cast<float>((colour15 >> 10) & 31) / 31.0f, static_cast<float>(mask)}};
    clears[1].aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT;
    // Only the stencil aspect is selected, so the 0.0 depth is ignored and the stored depth
    // survives.
    clears[1].clearValue.depthStencil = VkClearDepthStencilValue{0.0f, mask};
    // Room for two rectangles, one per margin; n must not exceed that.
    VkClearRect list[2]{};
    for (int i = 0; i < n; ++i) {
        list[i].rect = VkRect2D{{rects[i][0], rects[i][1]},
                                {static_cast<uint32_t>(rects[i][2]), static_cast<uint32_t>(rects[i][3])}};
        list[i].baseArrayLayer = 0;
        list[i].layerCount = 1;
    }
    // Vulkan does not accept a clear with zero rectangles, hence the test. The rectangles are in
    // image pixels and are not cut by the scissor, so they must already lie inside the surface.
    if (n > 0) p_vkCmdClearAttachments(cb, 2, clears, static_cast<uint32_t>(n), list);
    p_vkCmdEndRenderPass(cb);
    s_ctx.work_pending = 1;
}

}  // namespace

// Looks up a surface without creating one. A slot counts as used only if it has an image; its base
// alone proves nothing.
int wide_existing(int key) {
    if (s_wide.w <= 0) return -1;
    for (int i = 0; i < 4; ++i)
        if (s_wide.slot[i].colour.img && s_wide.slot[i].base == key) return i;
    return -1;
}

int wide_surf_for(int key) {
    // Keys are VRAM columns; a negative one could not be told from a free slot.
    if (s_wide.w <= 0 || !s_ctx.ready || key < 0) return -1;
    int keys[4];
    // Free slots are presented as -1, which no valid key can equal.
    for (int i = 0; i < 4; ++i) keys[i] = s_wide.slot[i].colour.img ? s_wide.slot[i].base : -1;
    const int i = vkrules::wide_slot_for(keys, key);
    if (i < 0) return -1;
    WideSlot& w = s_wide.slot[i];
    if (w.colour.img) return i;
    // What a failed creation made goes at once, so the slot stays free.
    if (!make_surface(w) || !clear_new_surface(w)) {
        destroy_slot(w);
        return -1;
    }
    // The key is stored only once the surface is complete and its clear is recorded.
    w.base = key;
    return i;
}

// Waits for the GPU before destroying, since Vulkan forbids destroying objects that pending
// commands use. The target is dropped too, so cur cannot point at an emptied slot. The width and
// offset are left for the caller to update.
void wide_free_all() {
    bool any = false;
    for (const WideSlot& w : s_wide.slot) any = any || w.colour.img || w.ds_img || w.fb;
    if (any && s_ctx.dev) {
        // Recorded batches and presents may still use the surfaces.
        s_ctx.work_pending = 1;
        vk_gpu_sync_internal();
        for (WideSlot& w : s_wide.slot) destroy_slot(w);
    }
    s_wide.cur = -1;
}

// Distance from a VRAM x to a surface x, in unscaled pixels. With base 320, margin 54 and no shift
// it is -266, so column 320 lands at 54, just right of the left margin.
float wide_x_offset() {
    return static_cast<float>(s_wide.view.shift + s_wide.offset - s_wide.cur_base);
}

// Needs cur to be a valid slot, which is not checked here. The layout change comes before the pass
// opens, and the caller ends the pass.
void wide_pass_begin(VkCommandBuffer cb) {
    s_perf_cur.wide += 1;
    WideSlot& w = s_wide.slot[s_wide.cur];
    img_to(cb, w.colour.img, &w.colour.layout, kColourAttachment);
    begin_pass_on(cb, w.colour.img, w.ds_img, w.fb, surface_w(), surface_h());
    const VkViewport vp{0.0f, 0.0f, static_cast<float>(surface_w()), static_cast<float>(surface_h()),
                        0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    int r[4];
    // Only the rows of the drawing area limit the scissor. Its columns come from the surface width
    // and the view's padding, so drawing can reach into the margins.
    vkrules::wide_scissor(s_wide.w, s_wide.view.pad_left, s_wide.view.pad_right, s_draw.da_y1, s_draw.da_y2,
                          s_ctx.scale, r);
    const VkRect2D sc{{r[0], r[1]}, {static_cast<uint32_t>(r[2]), static_cast<uint32_t>(r[3])}};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
}

void wide_mirror_vram(int x, int y, int w, int h) {
    // Width of the centre frame between the margins: 428 - 2 * 54 = 320.
    const int cw = s_wide.w - 2 * s_wide.offset;
    if (s_wide.w <= 0 || cw <= 0 || w <= 0 || h <= 0 || !s_ctx.ready) return;
    VkCommandBuffer cb = nullptr;
    for (WideSlot& slot : s_wide.slot) {
        if (!slot.colour.img) continue;
        // Clips the rectangle to this slot's frame, leaving the margins untouched. With base 320,
        // width 320 and margin 54, a write at x 300 of width 100 is cut to columns 320 to 399 and
        // copied to x 54.
        const int from = std::max(x, slot.base), to = std::min(x + w, slot.base + cw);
        if (from >= to) continue;
        // Fetched on the first overlap, so a write that touches no surface records nothing.
        if (!cb && !(cb = work_cb())) return;
        copy_from_vram(cb, &slot.colour, from, y, from - slot.base + s_wide.offset, y, to - from, h);
        img_to(cb, slot.colour.img, &slot.colour.layout, kColourAttachment);
        s_ctx.work_pending = 1;
    }
}

// Draws a rectangle across the full surface width, margins included, into the current wide surface
// only. Room for its six vertices is secured before the write position is read.
void wide_band(int y, int h, float r, float g, float b) {
    if (s_wide.cur < 0 || !s_ctx.ready || !geo_make_room(6)) return;
    VkCommandBuffer cb = work_cb();
    if (!cb) return;
    const uint32_t first = s_draw.vbase + s_draw.vcount;
    const float W = static_cast<float>(s_wide.w), top = static_cast<float>(y),
                bottom = static_cast<float>(y + h);
    const float mask = s_draw.geo_mask ? 1.0f : 0.0f;
    const float corners[6][2] = {{0, top}, {W, top}, {W, bottom}, {0, top}, {W, bottom}, {0, bottom}};
    float* v = s_ctx.vmap + static_cast<size_t>(first) * 6;
    for (const auto& c : corners) {
        const float vertex[6] = {c[0], c[1], r, g, b, mask};
        std::copy(vertex, vertex + 6, v);
        v += 6;
    }
    // Moves past the six vertices so later batches do not overwrite them before the GPU has read
    // them.
    s_draw.vbase = first + 6;
    const int blend = current_blend();
    int mode;
    uint32_t reference;
    mask_rule(s_draw.mask_set, s_draw.mask_check, &mode, &reference);
    // Variant 0 means no blending, so blend mode 2 selects variant 3.
    VkPipeline pipe = get_pipeline(kKindGeo, blend >= 0 ? blend + 1 : 0, mode, 0);
    wide_pass_begin(cb);
    if (pipe) {
        bind_with_reference(cb, pipe, reference);
        // The x offset is 0 because the corners already count from the surface's left edge, not
        // from a VRAM column.
        const GeoPush push{sub_pixel_bias(), 0.0f, W * 0.5f};
        p_vkCmdPushConstants(cb, s_pipes.pl_geo, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof push, &push);
        const VkDeviceSize offset = 0;
        p_vkCmdBindVertexBuffers(cb, 0, 1, &s_ctx.vbuf, &offset);
        p_vkCmdDraw(cb, 6, 1, first, 0);
    }
    p_vkCmdEndRenderPass(cb);
    s_ctx.work_pending = 1;
}

}  // namespace vkr

using namespace vkr;

extern "C" {

void vkb_wide_configure(int width, int margin) {
    if (!s_ctx.ready) return;
    const vkrules::WideChange change = vkrules::wide_configure_change(s_wide.w, s_wide.offset, width, margin);
    if (change == vkrules::WideChange::kNothing) return;
    // Queued batches belong to the old size, so they are recorded before surfaces are freed or the
    // width changes.
    flush_batches();
    if (change == vkrules::WideChange::kDrop) wide_free_all();
    s_wide.w = width > 0 ? width : 0;
    s_wide.offset = width > 0 ? margin : 0;
}

int vkb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    const vkrules::WideView v = vkrules::wide_view(enabled, shift, pad_left, pad_right);
    // An unchanged view returns early and does not break up the current batch.
    if (v == s_wide.view) return v.shift;
    flush_batches();
    s_wide.view = v;
    return v.shift;
}

int vkb_wide_set_target(int key) {
    s_wide.cur_base = key;
    if (!s_ctx.ready) {
        s_wide.cur = -1;
        return 0;
    }
    // A target that could not be made leaves cur at -1, so the next call tries again even with the
    // same key.
    if (s_wide.cur < 0 || s_wide.slot[s_wide.cur].base != key) {
        flush_batches();
        s_wide.cur = wide_surf_for(key);
    }
    return s_wide.cur;
}

void vkb_wide_disable_target(void) {
    if (s_wide.cur < 0) return;
    flush_batches();
    s_wide.cur = -1;
}

int vkb_wide_clear(int key, int first_row, int row_count, uint16_t colour15) {
    if (!s_ctx.ready || s_wide.w <= 0) return 0;
    flush_batches();
    const int slot = wide_surf_for(key);
    if (slot < 0) return 0;
    s_perf_cur.wclr += 1;
    int top = 0, bottom = 0;
    // An empty row range still counts as success; the surface has been found or created by then.
    if (!vkrules::wide_clear_rows(first_row, row_count, s_ctx.scale, &top, &bottom)) return 1;
    const int rect[1][4] = {{0, top, static_cast<int>(surface_w()), bottom - top}};
    clear_rects(s_wide.slot[slot], colour15, rect, 1);
    return 1;
}

void vkb_wide_clear_margins(int key, int first_row, int row_count, uint16_t colour15, int sides) {
    if (!s_ctx.ready || s_wide.w <= 0 || s_wide.offset <= 0) return;
    flush_batches();
    const int slot = wide_surf_for(key);
    if (slot < 0) return;
    s_perf_cur.wclr += 1;
    int top = 0, bottom = 0;
    if (!vkrules::wide_clear_rows(first_row, row_count, s_ctx.scale, &top, &bottom)) return;
    int rects[2][4];
    // The rectangles come back in image pixels, as clear_rects expects; sides selects which
    // margins are included.
    const int n = vkrules::wide_margin_rects(s_wide.offset, s_wide.w, s_ctx.scale, top, bottom, sides, rects);
    if (n < 0) return;
    clear_rects(s_wide.slot[slot], colour15, rects, n);
}

int vkb_render_wide_display(uint32_t* dst, int pitch, int base, int y, int h) {
    if (!s_ctx.ready || !dst || s_wide.w <= 0) return 0;
    const int slot = wide_existing(base);
    if (slot < 0) return 0;
    // Uploads go first because they also copy into the wide surfaces through wide_mirror_vram.
    flush_cpu_upload();
    flush_batches();
    int first = 0, rows = 0;
    if (!vkrules::wide_read_rows(y, h, s_ctx.scale, &first, &rows)) return 0;
    const int wp = static_cast<int>(surface_w());
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    void* map = nullptr;
    if (!make_staging(uint64_t(rows) * uint64_t(wp) * 4u, &buf, &mem, &map)) return 0;
    VkCommandBuffer cb = work_cb();
    if (!cb) {
        staging_release(buf, mem);
        return 0;
    }
    WideSlot& w = s_wide.slot[slot];
    img_to(cb, w.colour.img, &w.colour.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy region{};
    region.imageSubresource = VkImageSubresourceLayers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = VkOffset3D{0, first, 0};
    region.imageExtent = VkExtent3D{static_cast<uint32_t>(wp), static_cast<uint32_t>(rows), 1};
    p_vkCmdCopyImageToBuffer(cb, w.colour.img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &region);
    img_to(cb, w.colour.img, &w.colour.layout, kColourAttachment);
    s_ctx.work_pending = 1;
    // The mapped memory holds the picture only after this wait.
    vk_gpu_sync_internal();
    const uint8_t* src = static_cast<const uint8_t*>(map);
    for (int r = 0; r < rows; ++r) {
        // pitch is in bytes, while the staging rows are packed without gaps.
        uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + int64_t{r} * pitch);
        // Reorders R, G, B bytes into 0xAARRGGBB: 8, 16, 24 gives 0xFF081018. The stored alpha
        // carries the mask bit, so it is replaced by full opacity.
        for (int x = 0; x < wp; ++x, src += 4)
            out[x] = 0xFF000000u | (uint32_t{src[0]} << 16) | (uint32_t{src[1]} << 8) | src[2];
    }
    staging_release(buf, mem);
    return rows * wp;
}

}  // extern "C"
