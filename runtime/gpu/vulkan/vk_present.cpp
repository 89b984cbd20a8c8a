// Presentation: once per guest frame the finished picture (a VRAM
// rectangle, a wide surface, a 32-bit CPU picture or black) is letterboxed
// into the next swapchain image (by the present pass, else an image blit),
// the host's overlay images are copied on top, and the image is presented.
// Every present closes one record of the performance ring.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstring>

#include "runtime/gpu/vulkan/vk_internal.h"
#include "runtime/gpu/present_neighbours.h"

namespace vkr {

namespace {

// Four entry points share one path: queued drawing is flushed, acquire_present opens the command
// buffer of the current slot, the picture is recorded with the swapchain image left in
// TRANSFER_DST, and finish_present submits, presents and moves on to the next slot. The VRAM and
// wide paths try the present pass first and fall back to a black clear plus blit; the CPU and
// blank paths start from the clear. The slot's fence, waited on at acquire and signalled by the
// submit, keeps a command buffer from being reused while the GPU still runs it. A swapchain
// mismatch seen in one frame is kept in a flag and handled by the next acquire.
constexpr VkImageLayout kTransferDst = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
constexpr VkImageLayout kTransferSrc = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;

// One acquired swapchain image and the slot recording into it.
struct Frame {
    VkCommandBuffer cb;
    VkImage image;
    uint32_t index;
    int slot;
};

// The cached image of the CPU path and its staging buffer.
struct CpuPicture {
    int w = 0, h = 0;
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    void* map = nullptr;
    Target img;
};

// Overlay staging: one buffer that only grows.
struct OverlayStaging {
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    void* map = nullptr;
    uint64_t cap = 0;
};

CpuPicture s_cpres;
OverlayStaging s_osd;
// The last frame found the swapchain no longer matching the window: some
// drivers only ever say "suboptimal" after a resize, never "out of date".
// The next acquire rebuilds it and drops its frame.
bool s_sc_stale = false;

// The device has to be idle because earlier frames may still use what is destroyed here. The
// pass's framebuffers and views refer to swapchain images, so they go before the swapchain itself.
void recreate_swapchain() {
    p_vkDeviceWaitIdle(s_ctx.dev);
    pp_release_swapchain();
    if (s_ctx.swapchain) p_vkDestroySwapchainKHR(s_ctx.dev, s_ctx.swapchain, nullptr);
    s_ctx.swapchain = VK_NULL_HANDLE;
    // With the count at zero, pp_draw turns down every image index.
    s_ctx.sc_count = 0;
    create_swapchain();
}

// False when no image could be had: the frame is dropped. Without a
// swapchain (the window had no area when it was last rebuilt) one is made
// as soon as the window has an area again.
bool acquire_present(Frame* f) {
    if (!s_ctx.ctx_ok) return false;
    if (s_sc_stale) {
        // Cleared before the rebuild, so one mismatch costs one dropped frame and not a rebuild on
        // each acquire.
        s_sc_stale = false;
        recreate_swapchain();
        return false;
    }
    if (!s_ctx.swapchain && !create_swapchain()) return false;
    // The low bit of the frame counter alternates the slots: frame 6 uses slot 0, frame 7 slot 1.
    // A dropped frame does not advance the counter, so the next try takes the same slot.
    const int slot = static_cast<int>(s_ctx.frame_idx & 1u);
    // Until this fence signals, the GPU may still be using the slot's command buffer and
    // descriptor set.
    p_vkWaitForFences(s_ctx.dev, 1, &s_ctx.fence[slot], VK_TRUE, UINT64_MAX);
    uint32_t index = 0;
    const uint64_t start = SDL_GetPerformanceCounter();
    const VkResult r = p_vkAcquireNextImageKHR(s_ctx.dev, s_ctx.swapchain, UINT64_MAX, s_ctx.sem_acquire[slot],
                                               VK_NULL_HANDLE, &index);
    s_perf_cur.acquire_us += elapsed_us(start);
    // No image was acquired in this case and the semaphore stays unsignalled, so the slot can be
    // used again as it is.
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
        recreate_swapchain();
        return false;
    }
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) return false;
    if (r == VK_SUBOPTIMAL_KHR) s_sc_stale = true;  // this frame still goes to the old swapchain
    // Reset only once an image is in hand. The early returns above leave the fence signalled;
    // reset any earlier, it would make the next wait on this slot block for a submit that never
    // came.
    p_vkResetFences(s_ctx.dev, 1, &s_ctx.fence[slot]);
    p_vkResetCommandBuffer(s_ctx.cmd[slot], 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    p_vkBeginCommandBuffer(s_ctx.cmd[slot], &begin);
    *f = Frame{s_ctx.cmd[slot], s_ctx.sc_images[index], index, slot};
    return true;
}

using ImageSource = int (*)(const uint32_t**, int32_t*, int32_t*);

// The pixels are borrowed from their source; draw_overlays copies them into staging memory while
// it records the frame.
struct OverlayImage {
    const uint32_t* px;
    int32_t w, h;
    vkrules::Overlay kind;
};

// Forwarding wrapper whose type fits the source table in gather_overlays, as does menu_image
// below.
int rewind_image(const uint32_t** px, int32_t* w, int32_t* h) {
    return psx_rewind_overlay_image(px, w, h);
}
int menu_image(const uint32_t** px, int32_t* w, int32_t* h) {
    return psx_host_menu_overlay_image(px, w, h);
}

// The table order is the stacking order: the copies do not blend, so where two overlays overlap
// the later one wins, and the recording image ends up above the menu. Sources that answer zero or
// give null pixels are skipped and the rest are packed at the front of out, which must have room
// for as many entries as the table.
int gather_overlays(OverlayImage out[5]) {
    static const struct {
        ImageSource source;
        vkrules::Overlay kind;
    } kSources[5] = {
        {host_osd_image, vkrules::Overlay::kNotice},  {host_osd_volume_image, vkrules::Overlay::kVolume},
        {rewind_image, vkrules::Overlay::kRewind},    {menu_image, vkrules::Overlay::kMenu},
        {host_osd_rec_image, vkrules::Overlay::kRecording},
    };
    int n = 0;
    for (const auto& s : kSources) {
        OverlayImage img{nullptr, 0, 0, s.kind};
        if (s.source(&img.px, &img.w, &img.h) && img.px) out[n++] = img;
    }
    return n;
}

bool overlay_room(uint64_t total) {
    if (s_osd.cap >= total) return true;
    // An earlier submit may still be reading the old buffer, so the queue is drained before it is
    // destroyed.
    p_vkQueueWaitIdle(s_ctx.queue);
    if (s_osd.buf) staging_destroy(s_osd.buf, s_osd.mem);
    s_osd = OverlayStaging{};
    if (!make_staging(total, &s_osd.buf, &s_osd.mem, &s_osd.map)) {
        // An empty record has a capacity of zero, so the next frame with overlays tries the
        // allocation again.
        s_osd = OverlayStaging{};
        return false;
    }
    s_osd.cap = total;
    return true;
}

// Copies the visible part of one overlay; the image was laid in the buffer
// at offset. No blending: its bytes replace the picture's.
void copy_overlay(VkCommandBuffer cb, VkImage image, const OverlayImage& img, uint64_t offset) {
    const int W = static_cast<int>(s_ctx.sc_extent.width), H = static_cast<int>(s_ctx.sc_extent.height);
    int x = 0, y = 0;
    vkrules::overlay_position(img.kind, W, H, img.w, img.h, psx_rewind_slide(), &x, &y);
    vkrules::OverlayCopy c{};
    // A false result means that no pixel of the overlay falls inside the window.
    if (!vkrules::overlay_clip(x, y, img.w, img.h, W, H, &c)) return;
    VkBufferImageCopy region{};
    // Skips the rows and columns cut off at the top and left. For an image 100 pixels wide with 2
    // rows and 10 columns hidden, the copy starts (2 * 100 + 10) * 4 = 840 bytes after the image's
    // own offset.
    region.bufferOffset = offset + (uint64_t(c.src_y) * uint64_t(img.w) + uint64_t(c.src_x)) * 4u;
    // The row length is the whole image width, not the clipped width, so the copy steps over the
    // hidden pixels of each row.
    region.bufferRowLength = static_cast<uint32_t>(img.w);
    region.bufferImageHeight = static_cast<uint32_t>(img.h);
    region.imageSubresource = VkImageSubresourceLayers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = VkOffset3D{c.dst_x, c.dst_y, 0};
    region.imageExtent = VkExtent3D{static_cast<uint32_t>(c.w), static_cast<uint32_t>(c.h), 1};
    p_vkCmdCopyBufferToImage(cb, s_osd.buf, image, kTransferDst, 1, &region);
}

// Works in two rounds: the first adds up the sizes so that the buffer is grown at most once, the
// second lays the images end to end and records their copies. Both rounds must skip the same
// images, or the offsets would run past the total.
void draw_overlays(VkCommandBuffer cb, VkImage image) {
    OverlayImage imgs[5];
    int n = gather_overlays(imgs);
    // The four bytes of a pixel are copied without conversion, so overlays appear only on a
    // swapchain with BGRA byte order and are left out on other formats.
    const bool bgra = s_ctx.sc_format == VK_FORMAT_B8G8R8A8_UNORM || s_ctx.sc_format == VK_FORMAT_B8G8R8A8_SRGB;
    if (n == 0 || !bgra) return;
    uint64_t total = 0;
    for (int i = 0; i < n; ++i) {
        if (imgs[i].w < 1 || imgs[i].h < 1) continue;
        total += uint64_t(imgs[i].w) * uint64_t(imgs[i].h) * 4u;
    }
    if (total == 0 || !overlay_room(total)) return;
    uint64_t offset = 0;
    for (int i = 0; i < n; ++i) {
        const OverlayImage& img = imgs[i];
        if (img.w < 1 || img.h < 1) continue;
        const uint64_t bytes = uint64_t(img.w) * uint64_t(img.h) * 4u;
        std::memcpy(static_cast<uint8_t*>(s_osd.map) + offset, img.px, bytes);
        copy_overlay(cb, image, img, offset);
        offset += bytes;
    }
}

// Expects an open command buffer and the swapchain image in TRANSFER_DST with the picture already
// recorded; both the present pass and clear_black leave it so.
void finish_present(const Frame& f) {
    draw_overlays(f.cb, f.image);
    host_osd_present_done();
    image_barrier(f.cb, f.image, VK_IMAGE_ASPECT_COLOR_BIT, kTransferDst, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                  VK_ACCESS_TRANSFER_WRITE_BIT, 0);
    p_vkEndCommandBuffer(f.cb);
    // The first write to the image is either the clear, a transfer, or the present pass, a colour
    // output. The acquire semaphore therefore has to hold back both stages, or drawing could begin
    // while the image is still on display.
    const VkPipelineStageFlags wait_stage =
        VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &s_ctx.sem_acquire[f.slot];
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &f.cb;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &s_ctx.sem_render[f.slot];
    // The fence signals when this work is done, which is what acquire_present waits for when the
    // slot comes round again.
    p_vkQueueSubmit(s_ctx.queue, 1, &submit, s_ctx.fence[f.slot]);

    const uint64_t start = SDL_GetPerformanceCounter();
    psx_video_telemetry_compose(3, s_ctx.scale, 0, 0, static_cast<int32_t>(s_ctx.sc_extent.width),
                                static_cast<int32_t>(s_ctx.sc_extent.height), 0, 0);
    VkPresentInfoKHR present{};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &s_ctx.sem_render[f.slot];
    present.swapchainCount = 1;
    present.pSwapchains = &s_ctx.swapchain;
    present.pImageIndices = &f.index;
    const VkResult r = p_vkQueuePresentKHR(s_ctx.queue, &present);
    psx_video_telemetry_present(r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR ? 1 : 0);
    // Only noted here; the rebuild waits for the next acquire, after this frame has been closed
    // normally.
    if (r == VK_SUBOPTIMAL_KHR || r == VK_ERROR_OUT_OF_DATE_KHR) s_sc_stale = true;
    s_perf_cur.present_us += elapsed_us(start);
    // Advanced even when the present failed, because the slot's command buffer has been submitted
    // and the next frame should move to the other one.
    s_ctx.frame_idx += 1;
}

// Swapchain image to TRANSFER_DST, cleared black; later copies land on top.
void clear_black(VkCommandBuffer cb, VkImage image) {
    // An old layout of UNDEFINED discards the former contents, which the clear overwrites anyway.
    // The transfer source stage links this transition to the semaphore wait in finish_present.
    image_barrier(cb, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, kTransferDst,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
    const VkClearColorValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(cb, image, kTransferDst, &black, 1, &range);
    // The clear and the copies that follow are both transfer writes in the same layout. Without
    // this barrier their order is not guaranteed, and black could land on top of the picture.
    image_barrier(cb, image, VK_IMAGE_ASPECT_COLOR_BIT, kTransferDst, kTransferDst, VK_PIPELINE_STAGE_TRANSFER_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
}

// The source rectangle is left, top, right, bottom in image pixels, with right and bottom
// exclusive. The source must be in TRANSFER_SRC and the destination in TRANSFER_DST. An empty
// target rectangle records nothing and leaves the black clear.
void blit(VkCommandBuffer cb, VkImage src, const int from[4], VkImage dst, const vkrules::Rect& to, int linear) {
    if (to.x1 <= to.x0 || to.y1 <= to.y0) return;
    VkImageBlit region{};
    region.srcSubresource = VkImageSubresourceLayers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.srcOffsets[0] = VkOffset3D{from[0], from[1], 0};
    region.srcOffsets[1] = VkOffset3D{from[2], from[3], 1};
    region.dstSubresource = region.srcSubresource;
    region.dstOffsets[0] = VkOffset3D{to.x0, to.y0, 0};
    region.dstOffsets[1] = VkOffset3D{to.x1, to.y1, 1};
    p_vkCmdBlitImage(cb, src, kTransferSrc, dst, kTransferDst, 1, &region,
                     linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
}

vkrules::Rect window_box(int force_4_3) {
    const int num = force_4_3 ? 4 : s_aspect_num, den = force_4_3 ? 3 : s_aspect_den;
    return vkrules::letterbox(num, den, static_cast<int>(s_ctx.sc_extent.width),
                              static_cast<int>(s_ctx.sc_extent.height));
}

// Both batches are emptied before the sync, so primitives still queued are part of the picture
// being shown.
void flush_drawing() {
    flush_tex_batch();
    flush_geometry();
    vk_gpu_sync_internal();
}

// Copes with a half-built picture, since each handle is tested first. The reset also zeroes the
// size, which makes the next cpres_fit build anew. The GPU must have finished with both objects.
void cpres_free() {
    if (s_cpres.img.img) {
        p_vkDestroyImage(s_ctx.dev, s_cpres.img.img, nullptr);
        p_vkFreeMemory(s_ctx.dev, s_cpres.img.mem, nullptr);
    }
    if (s_cpres.buf) staging_destroy(s_cpres.buf, s_cpres.mem);
    s_cpres = CpuPicture{};
}

// Keeps the image and buffer while the size stays the same and rebuilds both on a change. A 640 by
// 480 picture needs 640 * 480 * 4 = 1,228,800 bytes of staging.
bool cpres_fit(int w, int h) {
    if (w == s_cpres.w && h == s_cpres.h && s_cpres.img.img) return true;
    p_vkQueueWaitIdle(s_ctx.queue);
    cpres_free();
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4u;
    if (!make_staging(bytes, &s_cpres.buf, &s_cpres.mem, &s_cpres.map) ||
        !make_image(VK_FORMAT_B8G8R8A8_UNORM, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, 0, &s_cpres.img.img,
                    &s_cpres.img.mem, nullptr)) {
        cpres_free();
        return false;
    }
    // The size is recorded only after both allocations succeeded, so a failed attempt cannot pass
    // for a fitting picture.
    s_cpres.w = w;
    s_cpres.h = h;
    return true;
}

}  // namespace

void present_release() {
    // Otherwise the first acquire after a restart would rebuild the swapchain and drop its frame.
    s_sc_stale = false;
    pp_release();
    cpres_free();
    if (s_osd.buf) staging_destroy(s_osd.buf, s_osd.mem);
    s_osd = OverlayStaging{};
}

}  // namespace vkr

using namespace vkr;

extern "C" {

// Returns 0 only when the renderer is not ready. A frame dropped by acquire_present still counts
// as handled and returns 1.
int vk_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3) {
    if (!s_ctx.ready) return 0;
    flush_cpu_upload();
    flush_drawing();
    Frame f;
    if (!acquire_present(&f)) return 1;
    const vkrules::Rect box = window_box(force_4_3);
    img_to(f.cb, s_ctx.vram.img, &s_ctx.vram.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // Fractions of the 1024 by 512 VRAM, so the internal scale plays no part: x 320 with w 320
    // gives 0.3125 to 0.625.
    const float uv[4] = {x / 1024.0f, y / 512.0f, (x + w) / 1024.0f, (y + h) / 512.0f};
    // When pp_draw returns false it has recorded nothing, so the blit below can use the same
    // command buffer.
    const bool drawn = pp_available() && pp_draw(f.cb, f.index, f.slot, s_ctx.vram.view, linear, box, uv);
    img_to(f.cb, s_ctx.vram.img, &s_ctx.vram.layout, kTransferSrc);
    if (drawn) {
        finish_present(f);
        perf_close();
        return 1;
    }
    clear_black(f.cb, f.image);
    const int s = s_ctx.scale;
    // The blit addresses real image pixels, so the scale does count here: at scale 2 a 320 by 240
    // picture at (0, 256) is read from (0, 512) to (640, 992).
    const int from[4] = {x * s, y * s, (x + w) * s, (y + h) * s};
    blit(f.cb, s_ctx.vram.img, from, f.image, box, linear);
    finish_present(f);
    perf_close();
    return 1;
}

int vk_renderer_present_wide(int base, int y, int h, int linear) {
    if (!s_ctx.ready || s_wide.w <= 0) return 0;
    // Looked up before anything is flushed or acquired, so a return of 0 leaves the frame
    // untouched and another present can still be made.
    const int slot = wide_existing(base);
    if (slot < 0) return 0;
    flush_cpu_upload();
    flush_drawing();
    Frame f;
    if (!acquire_present(&f)) return 1;
    // At the display aspect, as the other renderers (the surface's own aspect
    // falls short of it by less than a column: black edge columns).
    const int ws = s_wide.w;
    const vkrules::Rect box = window_box(0);
    Target& surface = s_wide.slot[slot].colour;
    constexpr VkImageLayout kColourAttachment = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    img_to(f.cb, surface.img, &surface.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    const float uv[4] = {0.0f, y / 512.0f, 1.0f, (y + h) / 512.0f};
    if (pp_available() && pp_draw(f.cb, f.index, f.slot, surface.view, linear, box, uv)) {
        // Both paths hand the surface back in the colour attachment layout.
        img_to(f.cb, surface.img, &surface.layout, kColourAttachment);
        finish_present(f);
        perf_close();
        return 1;
    }
    clear_black(f.cb, f.image);
    img_to(f.cb, surface.img, &surface.layout, kTransferSrc);
    const int s = s_ctx.scale;
    // A blit may not read outside its source image, so the rows are cut to the surface's 512
    // lines. At scale 2, y 400 with h 240 reads rows 800 to 1024 instead of 800 to 1280.
    const int from[4] = {0, std::max(0, y * s), ws * s, std::min(512 * s, (y + h) * s)};
    if (from[3] > from[1]) blit(f.cb, surface.img, from, f.image, box, linear);
    img_to(f.cb, surface.img, &surface.layout, kColourAttachment);
    finish_present(f);
    perf_close();
    return 1;
}

void vk_renderer_present_blank(void) {
    if (!s_ctx.ready) return;
    flush_drawing();
    Frame f;
    if (!acquire_present(&f)) return;
    clear_black(f.cb, f.image);
    finish_present(f);
    perf_close();
}

void vk_renderer_present_cpu(const uint32_t* pixels, int w, int h, int linear, int force_4_3) {
    // An unusable picture still gives a black frame, so the window does not keep showing the
    // previous one.
    if (!s_ctx.ready || !pixels || w <= 0 || h <= 0) {
        vk_renderer_present_blank();
        return;
    }
    flush_drawing();
    if (!cpres_fit(w, h)) {
        vk_renderer_present_blank();
        return;
    }
    // The previous CPU picture ended by draining the queue, so the GPU is no longer reading this
    // memory.
    std::memcpy(s_cpres.map, pixels, size_t(w) * size_t(h) * 4u);
    Frame f;
    if (!acquire_present(&f)) return;
    img_to(f.cb, s_cpres.img.img, &s_cpres.img.layout, kTransferDst);
    // The row length stays zero, which Vulkan takes as rows packed tightly at the copy's width,
    // just as the memcpy above laid them out.
    VkBufferImageCopy region{};
    region.imageSubresource = VkImageSubresourceLayers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = VkExtent3D{static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
    p_vkCmdCopyBufferToImage(f.cb, s_cpres.buf, s_cpres.img.img, kTransferDst, 1, &region);
    img_to(f.cb, s_cpres.img.img, &s_cpres.img.layout, kTransferSrc);
    clear_black(f.cb, f.image);
    const int from[4] = {0, 0, w, h};
    blit(f.cb, s_cpres.img.img, from, f.image, vkrules::cpu_picture_rect(window_box(force_4_3), h), linear);
    finish_present(f);
    // The staging buffer is rewritten by the next CPU picture.
    p_vkQueueWaitIdle(s_ctx.queue);
    perf_close();
}

}  // extern "C"
