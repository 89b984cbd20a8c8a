// VRAM traffic of the Vulkan renderer: the upload queue that carries CPU
// writes to the GPU images, the pack-back into the raw mirror, read-backs
// into the CPU copy, the 24-bit movie-frame exception, and the table.
#include <algorithm>
#include <cstring>

#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/gpu/vulkan/vk_internal.h"

namespace vkr {

Traffic s_traffic;

namespace {

uint32_t even(uint32_t n) {
    return (n + 1u) & ~1u;
}

void stage_pixels(const vkrules::UploadRect* rects, int n, uint16_t* a, uint8_t* b,
                  VkBufferImageCopy* regions_a, VkBufferImageCopy* regions_b) {
    const uint16_t* vram = s_draw.vram;
    uint32_t d = 0;
    for (int i = 0; i < n; ++i) {
        const vkrules::UploadRect& r = rects[i];
        const uint32_t w = static_cast<uint32_t>(r.x2 - r.x1 + 1), h = static_cast<uint32_t>(r.y2 - r.y1 + 1);
        for (uint32_t row = 0; row < h; ++row) {
            const uint16_t* src = vram + (r.y1 + static_cast<int>(row)) * 1024 + r.x1;
            uint16_t* dst_a = a + d + row * w;
            uint8_t* dst_b = b + (size_t{d} + row * w) * 4;
            std::memcpy(dst_a, src, w * 2);
            for (uint32_t c = 0; c < w; ++c) {
                const uint16_t p = src[c];
                dst_b[c * 4 + 0] = static_cast<uint8_t>((p & 31) << 3);
                dst_b[c * 4 + 1] = static_cast<uint8_t>(((p >> 5) & 31) << 3);
                dst_b[c * 4 + 2] = static_cast<uint8_t>(((p >> 10) & 31) << 3);
                dst_b[c * 4 + 3] = (p & 0x8000) ? 255 : 0;
            }
        }
        VkBufferImageCopy region{};
        region.imageSubresource = VkImageSubresourceLayers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageOffset = VkOffset3D{r.x1, r.y1, 0};
        region.imageExtent = VkExtent3D{w, h, 1};
        region.bufferOffset = VkDeviceSize{d} * 2;
        regions_a[i] = region;
        region.bufferOffset = VkDeviceSize{d} * 4;
        regions_b[i] = region;
        d += even(w * h);
    }
}

void draw_uploads(VkCommandBuffer cb, VkDescriptorSet set, const vkrules::UploadRect* rects, int n) {
    const int s = s_ctx.scale;
    img_to(cb, s_ctx.up.img, &s_ctx.up.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    img_to(cb, s_ctx.vram.img, &s_ctx.vram.layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    begin_geo_pass(cb);
    full_viewport(cb);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pipes.pl_blit, 0, 1, &set, 0, nullptr);
    VkPipeline pipe = get_pipeline(kKindBlit, 0, 0, 0);
    const VkShaderStageFlags stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    for (int i = 0; pipe && i < n; ++i) {
        const vkrules::UploadRect& r = rects[i];
        const VkRect2D scissor{
            {r.x1 * s, r.y1 * s},
            {static_cast<uint32_t>((r.x2 - r.x1 + 1) * s), static_cast<uint32_t>((r.y2 - r.y1 + 1) * s)}};
        p_vkCmdSetScissor(cb, 0, 1, &scissor);
        s_perf_cur.blit += 1;
        BlitPush push{};
        push.bias = sub_pixel_bias();
        push.divisor = s;
        push.rect[0] = r.x1;
        push.rect[1] = r.y1;
        push.rect[2] = r.x2 + 1;
        push.rect[3] = r.y2 + 1;
        // Pixels without the mask bit clear the stencil, those with it set it.
        for (int pass = 1; pass <= 2; ++pass) {
            push.pass = pass;
            bind_with_reference(cb, pipe, pass == 1 ? 0u : 1u);
            p_vkCmdPushConstants(cb, s_pipes.pl_blit, stages, 0, sizeof push, &push);
            p_vkCmdDraw(cb, 6, 1, 0, 0);
        }
    }
    p_vkCmdEndRenderPass(cb);
    img_to(cb, s_ctx.vram.img, &s_ctx.vram.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
}

}  // namespace

void park_staging(VkBuffer buf, VkDeviceMemory mem) {
    if (s_traffic.pending_n >= kPendingMax) vk_gpu_sync_internal();
    s_traffic.pending_buf[s_traffic.pending_n] = buf;
    s_traffic.pending_mem[s_traffic.pending_n] = mem;
    s_traffic.pending_n += 1;
}

void release_pending_staging() {
    for (int i = 0; i < s_traffic.pending_n; ++i)
        staging_release(s_traffic.pending_buf[i], s_traffic.pending_mem[i]);
    s_traffic.pending_n = 0;
}

void reset_traffic() {
    s_traffic.up.count = 0;
    s_traffic.pending_n = 0;
    s_traffic.depth24_skip_up = 0;
}

void up_add(int x1, int y1, int x2, int y2) {
    const vkrules::QueueResult r = vkrules::upload_add(&s_traffic.up, x1, y1, x2, y2);
    if (r != vkrules::QueueResult::kFull) return;
    if (s_ctx.ready) {
        flush_cpu_upload();
        // Entries that could not be uploaded stay queued; collapse rather than lose the new one.
        if (vkrules::upload_add(&s_traffic.up, x1, y1, x2, y2) != vkrules::QueueResult::kFull) return;
    }
    vkrules::upload_collapse(&s_traffic.up, x1, y1, x2, y2);
}

void up_add_transfer(int x, int y, int w, int h) {
    vkrules::UploadRect pieces[4];
    const int n = vkrules::transfer_pieces(x, y, w, h, pieces);
    for (int i = 0; i < n; ++i) up_add(pieces[i].x1, pieces[i].y1, pieces[i].x2, pieces[i].y2);
}

void flush_cpu_upload() {
    if (s_traffic.up.count == 0 || !s_ctx.ready || !s_draw.vram) return;
    const int n = s_traffic.up.count;
    vkrules::UploadRect rects[vkrules::kUploadSlots];
    std::memcpy(rects, s_traffic.up.rects, sizeof(rects[0]) * static_cast<size_t>(n));
    flush_tex_batch();
    flush_geometry();
    uint32_t total = 0;
    for (int i = 0; i < n; ++i)
        total +=
            even(static_cast<uint32_t>((rects[i].x2 - rects[i].x1 + 1) * (rects[i].y2 - rects[i].y1 + 1)));
    if (total == 0) {
        s_traffic.up.count = 0;
        return;
    }
    // Staging or command-buffer shortages keep the rectangles queued for the
    // next flush point: dropping them would leave stale pixels on the GPU
    // that a later read-back copies over the CPU copy.
    VkBuffer buf_a, buf_b;
    VkDeviceMemory mem_a, mem_b;
    void* map_a;
    void* map_b;
    if (!make_staging(uint64_t{total} * 2, &buf_a, &mem_a, &map_a)) return;
    if (!make_staging(uint64_t{total} * 4, &buf_b, &mem_b, &map_b)) {
        park_staging(buf_a, mem_a);
        return;
    }
    VkCommandBuffer cb = work_cb();
    if (!cb) {
        staging_release(buf_a, mem_a);
        staging_release(buf_b, mem_b);
        return;
    }
    s_traffic.up.count = 0;
    s_perf_cur.upload += 1;
    VkBufferImageCopy regions_a[vkrules::kUploadSlots], regions_b[vkrules::kUploadSlots];
    stage_pixels(rects, n, static_cast<uint16_t*>(map_a), static_cast<uint8_t*>(map_b), regions_a, regions_b);
    img_to(cb, s_ctx.raw.img, &s_ctx.raw.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    p_vkCmdCopyBufferToImage(cb, buf_a, s_ctx.raw.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                             static_cast<uint32_t>(n), regions_a);
    img_to(cb, s_ctx.raw.img, &s_ctx.raw.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    img_to(cb, s_ctx.up.img, &s_ctx.up.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    p_vkCmdCopyBufferToImage(cb, buf_b, s_ctx.up.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                             static_cast<uint32_t>(n), regions_b);
    s_ctx.work_pending = 1;
    park_staging(buf_a, mem_a);
    park_staging(buf_b, mem_b);
    VkDescriptorSet set = next_blit_set(s_ctx.up.view);
    cb = work_cb();  // the ring may have synchronised
    if (!cb) return;
    draw_uploads(cb, set, rects, n);
    s_ctx.work_pending = 1;
    s_draw.gpu_dirty = 1;
    for (int i = 0; i < n; ++i)
        wide_mirror_vram(rects[i].x1, rects[i].y1, rects[i].x2 - rects[i].x1 + 1, rects[i].y2 - rects[i].y1 + 1);
}

void pack_flush() {
    VkCommandBuffer cb = work_cb();
    if (!cb) return;  // the area stays dirty for the next attempt
    const Box d = s_draw.pack_dirty;
    s_draw.pack_dirty.valid = 0;
    s_perf_cur.pack += 1;
    img_to(cb, s_ctx.vram.img, &s_ctx.vram.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    img_to(cb, s_ctx.raw.img, &s_ctx.raw.layout, VK_IMAGE_LAYOUT_GENERAL);
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s_pipes.pipe_pack);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s_pipes.pl_pack, 0, 1, &s_pipes.ds_pack, 0,
                              nullptr);
    const int32_t push[3] = {s_ctx.scale, d.x1, d.y1};
    p_vkCmdPushConstants(cb, s_pipes.pl_pack, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, push);
    p_vkCmdDispatch(cb, static_cast<uint32_t>((d.x2 - d.x1 + 8) / 8),
                    static_cast<uint32_t>((d.y2 - d.y1 + 8) / 8), 1);
    img_to(cb, s_ctx.raw.img, &s_ctx.raw.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    img_to(cb, s_ctx.vram.img, &s_ctx.vram.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    s_ctx.work_pending = 1;
}

namespace {

// The GPU's work so far finished, its picture packed into the native image.
void finish_gpu_work() {
    flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    s_draw.pack_dirty = Box{1, 0, 0, 1023, 511};
    pack_flush();
}

// The native image into dst (1024 x 512 words).
bool download(uint16_t* dst) {
    VkBuffer buf;
    VkDeviceMemory mem;
    void* map;
    if (!make_staging(kVramBytes, &buf, &mem, &map)) return false;
    VkCommandBuffer cb = work_cb();
    if (!cb) {
        staging_release(buf, mem);
        return false;
    }
    img_to(cb, s_ctx.raw.img, &s_ctx.raw.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy region{};
    region.imageSubresource = VkImageSubresourceLayers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = VkExtent3D{1024, 512, 1};
    p_vkCmdCopyImageToBuffer(cb, s_ctx.raw.img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &region);
    img_to(cb, s_ctx.raw.img, &s_ctx.raw.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    s_ctx.work_pending = 1;
    vk_gpu_sync_internal();
    std::memcpy(dst, map, kVramBytes);
    staging_release(buf, mem);
    return true;
}

}  // namespace

// The CPU copy is the machine's VRAM: the software rasteriser draws every
// primitive into it beside the GPU (vk_prims), so what the GPU drew differs
// from it only as the picture does and is never read back into it. A read
// waits for the GPU's queued work, as the picture's next use would.
void read_back() {
    if (!s_ctx.ready || !s_draw.gpu_dirty) return;
    finish_gpu_work();
    s_ctx.work_pending = 1;
    vk_gpu_sync_internal();
    s_draw.gpu_dirty = 0;
}

namespace {

// The 24-bit flag as a CPU write sees it; leaving 24-bit mode restarts the
// display's upload span. Rectangles queued before a switch are uploaded at
// once so none is left behind with stale GPU pixels.
void track_depth24() {
    if (!s_ctx.ctx_ok) return;
    const int now = gpu_display_is_depth24();
    if (now != s_traffic.depth24_skip_up) {
        flush_cpu_upload();
        if (!now) gpu_depth24_upload_span_reset();
    }
    s_traffic.depth24_skip_up = now;
}

}  // namespace

}  // namespace vkr

using namespace vkr;

extern "C" {

void vkb_vram_write(int x, int y, uint16_t pixel) {
    sw_vram_write(x, y, pixel);
    track_depth24();
    if (s_ctx.ctx_ok) up_add(x & 1023, y & 511, x & 1023, y & 511);
}

void vkb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    sw_vram_transfer_in(x, y, w, h, src);
    track_depth24();
    if (!s_ctx.ctx_ok) return;
    if (gpu_display_is_depth24() && w > 0 && h > 0 && (w > 256 || h > 256)) {
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        if (vkrules::is_movie_frame(info.x, info.y, info.width, info.picture_height, x, y, w, h)) {
            if (w >= 1024 && h >= 512) up_add_transfer(x, y, w, h);
            return;
        }
    }
    up_add_transfer(x, y, w, h);
}

uint16_t vkb_vram_read(int x, int y) {
    read_back();
    if (!s_draw.vram) return 0;
    return s_draw.vram[(y & 511) * 1024 + (x & 1023)];
}

void vkb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    if (w <= 0 || h <= 0) return;
    read_back();
    if (!s_draw.vram) {
        std::memset(dst, 0, sizeof(uint16_t) * static_cast<size_t>(w) * static_cast<size_t>(h));
        return;
    }
    // Wraps at the VRAM edges like the software renderer's transfer.
    sw_vram_transfer_out(x, y, w, h, dst);
}

int vkb_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    read_back();
    return sw_render_display(dst, pitch, x, y, w, h);
}

int vkb_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    read_back();
    return sw_render_display_hires(dst, pitch, x, y, w, h);
}

int vk_inspect_upload_queue(int (*out)[4], int capacity) {
    const int n = std::min(capacity, s_traffic.up.count);
    for (int i = 0; i < n; ++i) {
        out[i][0] = s_traffic.up.rects[i].x1;
        out[i][1] = s_traffic.up.rects[i].y1;
        out[i][2] = s_traffic.up.rects[i].x2;
        out[i][3] = s_traffic.up.rects[i].y2;
    }
    return s_traffic.up.count;
}

// Slots 12 (dither), 13 (field skip) and 41 to 46 stay empty: the back end
// draws every row without dithering.
static const GpuRenderBackend kVkBackend = {
    "vulkan",
    vkb_init,
    vkb_set_scale,
    vkb_scale,
    vkb_set_texture_filter,
    vkb_texture_filter,
    vkb_set_semi_transparency,
    vkb_set_mask_bits,
    vkb_set_texture_window,
    vkb_set_color_modulation,
    vkb_set_precise_triangle,
    vkb_set_perspective_triangle,
    nullptr,
    nullptr,
    vkb_fill_rect,
    vkb_copy_rect,
    vkb_draw_flat_triangle,
    vkb_draw_gouraud_triangle,
    vkb_draw_textured_triangle,
    vkb_draw_shaded_textured_triangle,
    vkb_draw_flat_rect,
    vkb_draw_textured_rect,
    vkb_draw_textured_rect_scaled,
    vkb_draw_line,
    vkb_draw_shaded_line,
    vkb_render_display,
    vkb_render_display_hires,
    vkb_vram_write,
    vkb_vram_read,
    vkb_vram_transfer_in,
    vkb_vram_transfer_out,
    vkb_set_draw_area,
    vkb_get_draw_area,
    vkb_set_draw_offset,
    vkb_wide_configure,
    vkb_wide_set_view,
    vkb_wide_set_target,
    vkb_wide_disable_target,
    vkb_wide_clear,
    vkb_wide_clear_margins,
    vkb_render_wide_display,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

void vk_renderer_sync_cpu(void) {
    if (s_ctx.ctx_ok) read_back();
}

int vk_renderer_peek_gpu_copy(uint16_t* dst) {
    if (!s_ctx.ready || !dst) return 0;
    finish_gpu_work();
    return download(dst) ? 1 : 0;
}

int vk_renderer_restage_vram_after_savestate(void) {
    if (!s_ctx.ctx_ok || !s_draw.vram) return 0;
    s_traffic.up.count = 0;
    s_traffic.depth24_skip_up = 0;
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    // The loaded display's 24-bit mode counts as already seen, so the next
    // CPU write does not take it for a switch.
    if (gpu_display_is_depth24()) s_traffic.depth24_skip_up = 1;
    return 1;
}

const GpuRenderBackend* vk_backend_get(void) {
    return &kVkBackend;
}

}  // extern "C"
