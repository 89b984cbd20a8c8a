// Drawing state, the untextured and textured batches, their render passes,
// the mask rules and the synchronisation point of the Vulkan renderer.
#include <SDL3/SDL.h>

#include <cmath>
#include <cstring>

#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/gpu/vulkan/vk_internal.h"

namespace vkr {

// Collects primitives in two mapped vertex buffers, one for plain coloured geometry and one for
// textured triangles, and records each open batch as a render pass on the scaled VRAM image,
// repeated on the current wide surface if there is one. s_draw holds the state and batch counters
// these steps share. A batch is a count of vertices starting at a base; a flush records it and
// moves the base past it, and vk_gpu_sync_internal submits, waits and moves the bases back to
// zero. State read only at flush time, such as the draw area, must not change while a batch is
// open.
Draw s_draw;

// Multiplying before dividing keeps the precision: 30,000 ticks at 10 MHz come out as 3,000
// microseconds. A zero frequency gives 0 rather than a division by zero.
uint32_t elapsed_us(uint64_t start) {
    const uint64_t freq = SDL_GetPerformanceFrequency();
    if (freq == 0) return 0;
    return static_cast<uint32_t>((SDL_GetPerformanceCounter() - start) * 1000000ull / freq);
}

namespace {

constexpr VkImageLayout kColourAttachment = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
constexpr VkImageLayout kTransferSrc = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;

// Copied byte for byte into the push constants. The five leading values take 20 bytes and the
// padding 12, which puts window at offset 32, a multiple of 16 as a four-component vector in a
// push block needs.
struct TexPush {
    float bias, x_offset, half_width;
    int32_t texel_pass, set_mask;
    int32_t pad[3];
    int32_t window[4];
};
static_assert(sizeof(TexPush) == 48, "textured push constants are 48 bytes");

// Rounds outwards to whole pixels, floor for the low edge and ceil for the high one: the point
// (10.25, 3.0) covers x 10 to 11 and y 3 to 3. An invalid box takes the point as its first extent
// instead of merging with stale corners.
void widen_box(Box* box, float x, float y) {
    const int fx = static_cast<int>(std::floor(x)), fy = static_cast<int>(std::floor(y));
    const int cx = static_cast<int>(std::ceil(x)), cy = static_cast<int>(std::ceil(y));
    if (std::isnan(x) || std::isnan(y) || cx < fx || cy < fy) return;
    if (!box->valid) {
        *box = Box{1, fx, fy, cx, cy};
        return;
    }
    box->x1 = std::min(box->x1, fx);
    box->y1 = std::min(box->y1, fy);
    box->x2 = std::max(box->x2, cx);
    box->y2 = std::max(box->y2, cy);
}

}  // namespace

// Half a scaled pixel, in VRAM pixels, less 1/64: 0.484375 at scale 1 and 0.109375 at scale 4.
float sub_pixel_bias() {
    return 0.5f / static_cast<float>(s_ctx.scale) - 0.015625f;
}

// Without the check the mode is 0 and the reference carries the bit to set. With the check the
// reference is 0 either way, so the set flag has to travel in the mode: 2 when setting, 1 when
// not.
void mask_rule(int set, int check, int* mode, uint32_t* reference) {
    if (!check) {
        *mode = 0;
        *reference = set ? 1u : 0u;
    } else {
        *mode = set ? 2 : 1;
        *reference = 0;
    }
}

// Gives the same pairs as mask_rule with set fixed at 1, for texels that carry the mask bit
// themselves.
void forcing_rule(int check, int* mode, uint32_t* reference) {
    *mode = check ? 2 : 0;
    *reference = check ? 0u : 1u;
}

// The reference is dynamic state, so it is set with each bind; otherwise a draw would inherit the
// value of the one recorded before it.
void bind_with_reference(VkCommandBuffer cb, VkPipeline pipe, uint32_t reference) {
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, reference);
}

void full_viewport(VkCommandBuffer cb) {
    const VkViewport vp{0.0f, 0.0f, 1024.0f * s_ctx.scale, 512.0f * s_ctx.scale, 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
}

void set_vp_scissor(VkCommandBuffer cb) {
    full_viewport(cb);
    int r[4];
    // The rule yields x, y, width and height in VRAM pixels, and all four are scaled: 0, 0, 320,
    // 240 becomes 640 by 480 at scale 2.
    vkrules::draw_area_scissor(s_draw.da_x1, s_draw.da_y1, s_draw.da_x2, s_draw.da_y2, r);
    const int s = s_ctx.scale;
    const VkRect2D sc{{r[0] * s, r[1] * s},
                      {static_cast<uint32_t>(r[2] * s), static_cast<uint32_t>(r[3] * s)}};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
}

// The pass has no subpass dependencies of its own and img_to does nothing when the layout is
// unchanged, so these two barriers make the colour and stencil writes of the previous pass visible
// to this one's blending and tests. Both images must already be in their attachment layouts.
void begin_pass_on(VkCommandBuffer cb, VkImage colour, VkImage ds, VkFramebuffer fb, uint32_t w, uint32_t h) {
    image_barrier(cb, ds, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT,
                  VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                  VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                  VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                  VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                  VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
    image_barrier(cb, colour, VK_IMAGE_ASPECT_COLOR_BIT, kColourAttachment, kColourAttachment,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                  VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
    VkRenderPassBeginInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    info.renderPass = s_ctx.rpass;
    info.framebuffer = fb;
    info.renderArea = VkRect2D{{0, 0}, {w, h}};
    p_vkCmdBeginRenderPass(cb, &info, VK_SUBPASS_CONTENTS_INLINE);
}

void begin_geo_pass(VkCommandBuffer cb) {
    begin_pass_on(cb, s_ctx.vram.img, s_ctx.ds_img, s_ctx.fbo, 1024u * s_ctx.scale, 512u * s_ctx.scale);
}

void merge_pack_dirty(int x1, int y1, int x2, int y2) {
    Box& d = s_draw.pack_dirty;
    if (!d.valid) {
        d = Box{1, x1, y1, x2, y2};
        return;
    }
    d.x1 = std::min(d.x1, x1);
    d.y1 = std::min(d.y1, y1);
    d.x2 = std::max(d.x2, x2);
    d.y2 = std::max(d.y2, y2);
}

// Corners are inclusive, so an overlap one pixel wide still counts. A box from x 300 to 400
// against a draw area ending at 319 adds 300 to 319; no overlap adds nothing.
void merge_clipped_box(int x1, int y1, int x2, int y2) {
    const int left = std::max(x1, s_draw.da_x1), top = std::max(y1, s_draw.da_y1);
    const int right = std::min(x2, s_draw.da_x2), bottom = std::min(y2, s_draw.da_y2);
    if (left <= right && top <= bottom) merge_pack_dirty(left, top, right, bottom);
}

int current_blend() {
    return s_draw.semi_en ? s_draw.semi_mode : -1;
}

// A batch is drawn with one pipeline and reference, so a change of blending or mask state closes
// it. To be called before pushing. The key is taken only while the batch is empty, because a flush
// that got no command buffer leaves the old vertices waiting under their old key.
void geo_key_check() {
    const int blend = current_blend();
    if (s_draw.vcount != 0 && (s_draw.geo_semi != blend || s_draw.geo_mask != s_draw.mask_set ||
                               s_draw.geo_check != s_draw.mask_check)) {
        flush_geometry();
    }
    if (s_draw.vcount == 0) {
        s_draw.geo_semi = blend;
        s_draw.geo_mask = s_draw.mask_set;
        s_draw.geo_check = s_draw.mask_check;
    }
}

// Makes room in two steps. A flush closes the batch but its vertices stay in the buffer for the
// GPU to read, so the base only moves up; when even an empty batch would not fit after it, the
// sync waits for the GPU and rewinds the base to 0.
bool geo_make_room(uint32_t n) {
    if (s_draw.vbase + s_draw.vcount + n > kGeoVertices) flush_geometry();
    if (s_draw.vbase + n > kGeoVertices) vk_gpu_sync_internal();
    // Still full only when the batch could not be recorded.
    return s_draw.vbase + s_draw.vcount + n <= kGeoVertices;
}

bool tex_make_room(uint32_t n) {
    if (s_draw.tbase + s_draw.tcount + n > kTexVertices) flush_tex_batch();
    if (s_draw.tbase + n > kTexVertices) vk_gpu_sync_internal();
    return s_draw.tbase + s_draw.tcount + n <= kTexVertices;
}

// Writes without a bounds check, so geo_make_room must have granted the space, and geo_key_check
// must have run, since the last of the six floats comes from the batch's key and not from the
// current mask state.
void geo_push(float x, float y, float r, float g, float b) {
    float* v = s_ctx.vmap + static_cast<size_t>(s_draw.vbase + s_draw.vcount) * 6;
    v[0] = x;
    v[1] = y;
    v[2] = r;
    v[3] = g;
    v[4] = b;
    v[5] = s_draw.geo_mask ? 1.0f : 0.0f;
    s_draw.vcount += 1;
    widen_box(&s_draw.geo_bbox, x, y);
    // Open batches count as drawn: a read before the flush must read back.
    s_draw.gpu_dirty = 1;
}

void geo_push_quad(const float xy[8], const float rgb[12]) {
    // Two triangles sharing the edge from corner 0 to corner 2, so a quad needs room for six
    // vertices, not four.
    static const int kOrder[6] = {0, 1, 2, 0, 2, 3};
    for (int i : kOrder) geo_push(xy[i * 2], xy[i * 2 + 1], rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
}

void flush_geometry() {
    if (s_draw.vcount == 0 || !s_ctx.ready) return;
    VkCommandBuffer cb = work_cb();
    if (!cb) return;  // the batch stays open for the next attempt
    const uint32_t n = s_draw.vcount, first = s_draw.vbase;
    // The counters move only once a command buffer is in hand. The vertices themselves stay where
    // they are until the next sync has waited for the GPU.
    s_draw.vcount = 0;
    s_draw.vbase = first + n;
    s_perf_cur.geo += 1;
    // Shifts the blend key so that 0 means no blending: -1 becomes 0 and modes 0 to 3 become 1 to
    // 4.
    const int blend = s_draw.geo_semi >= 0 ? s_draw.geo_semi + 1 : 0;
    int mode;
    uint32_t reference;
    mask_rule(s_draw.geo_mask, s_draw.geo_check, &mode, &reference);
    VkPipeline pipe = get_pipeline(kKindGeo, blend, mode, 0);
    img_to(cb, s_ctx.vram.img, &s_ctx.vram.layout, kColourAttachment);
    begin_geo_pass(cb);
    set_vp_scissor(cb);
    // Without a pipeline the pass still begins and ends and the layouts still move; only the draw
    // is left out, and the batch counts as consumed.
    if (pipe) {
        bind_with_reference(cb, pipe, reference);
        const GeoPush push{sub_pixel_bias(), 0.0f, 512.0f};
        p_vkCmdPushConstants(cb, s_pipes.pl_geo, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof push, &push);
        const VkDeviceSize offset = 0;
        p_vkCmdBindVertexBuffers(cb, 0, 1, &s_ctx.vbuf, &offset);
        p_vkCmdDraw(cb, n, 1, first, 0);
    }
    p_vkCmdEndRenderPass(cb);
    // Between batches the VRAM image rests as a transfer source, the same layout it is given after
    // its first clear.
    img_to(cb, s_ctx.vram.img, &s_ctx.vram.layout, kTransferSrc);
    // The same vertices a second time into the current wide surface.
    if (s_wide.cur >= 0 && !s_draw.geo_mirror_suppress) {
        wide_pass_begin(cb);
        if (pipe) {
            bind_with_reference(cb, pipe, reference);
            const GeoPush wide{sub_pixel_bias(), wide_x_offset(), static_cast<float>(s_wide.w) * 0.5f};
            p_vkCmdPushConstants(cb, s_pipes.pl_geo, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof wide, &wide);
            const VkDeviceSize offset = 0;
            p_vkCmdBindVertexBuffers(cb, 0, 1, &s_ctx.vbuf, &offset);
            p_vkCmdDraw(cb, n, 1, first, 0);
        }
        p_vkCmdEndRenderPass(cb);
    }
    // Suppression lasts for one recorded flush; the next batch is mirrored again unless the flag
    // is set anew.
    s_draw.geo_mirror_suppress = 0;
    s_ctx.work_pending = 1;
    if (s_draw.geo_bbox.valid) {
        // Clipped to the draw area because the scissor kept pixels outside it from being written.
        merge_clipped_box(s_draw.geo_bbox.x1, s_draw.geo_bbox.y1, s_draw.geo_bbox.x2, s_draw.geo_bbox.y2);
        s_draw.geo_bbox.valid = 0;
    }
    s_draw.gpu_dirty = 1;
}

void flush_tex_batch() {
    if (s_draw.tcount == 0 || !s_ctx.ready) return;
    VkCommandBuffer cb = work_cb();
    if (!cb) return;
    const uint32_t n = s_draw.tcount, first = s_draw.tbase;
    s_draw.tcount = 0;
    s_draw.tbase = first + n;
    s_perf_cur.tex += 1;
    img_to(cb, s_ctx.raw.img, &s_ctx.raw.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    img_to(cb, s_ctx.vram.img, &s_ctx.vram.layout, kColourAttachment);
    begin_geo_pass(cb);
    set_vp_scissor(cb);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pipes.pl_tex, 0, 1, &s_pipes.ds_tex, 0,
                              nullptr);
    const VkDeviceSize offset = 0;
    p_vkCmdBindVertexBuffers(cb, 0, 1, &s_ctx.tbuf, &offset);
    TexPush push{};
    push.bias = sub_pixel_bias();
    push.half_width = 512.0f;
    push.set_mask = s_draw.tb_mask;
    std::memcpy(push.window, s_draw.tb_twin, sizeof push.window);

    int rule_mode, force_mode;
    uint32_t rule_ref, force_ref;
    // The first pass follows the ordinary mask rule. The second draws only texels with bit 15,
    // whose mask bit must end up set whatever the batch's own setting, hence the forcing rule.
    mask_rule(s_draw.tb_mask, s_draw.tb_check, &rule_mode, &rule_ref);
    forcing_rule(s_draw.tb_check, &force_mode, &force_ref);
    const bool semi = s_draw.tb_semi >= 0;
    // Opaque: every texel, then the stencil mask bit of texels with bit 15.
    // Semi-transparent: texels without bit 15 opaque, those with it blended.
    const int passes[2] = {semi ? 1 : 0, 2};
    const int kind = s_draw.tb_filter ? kKindTexFiltered : kKindTex;
    VkPipeline pipes[2] = {get_pipeline(kind, 0, rule_mode, 0),
                           get_pipeline(kind, semi ? s_draw.tb_semi + 1 : 0, force_mode, semi ? 0 : 1)};
    const uint32_t refs[2] = {rule_ref, force_ref};
    const VkShaderStageFlags stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    auto draw_passes = [&](const TexPush& base) {
        // Works on a copy, so the pass number written here does not leak into the caller's
        // constants, which are reused for the wide surface.
        TexPush p = base;
        for (int i = 0; i < 2; ++i) {
            if (!pipes[i]) continue;
            p.texel_pass = passes[i];
            bind_with_reference(cb, pipes[i], refs[i]);
            p_vkCmdPushConstants(cb, s_pipes.pl_tex, stages, 0, sizeof p, &p);
            p_vkCmdDraw(cb, n, 1, first, 0);
        }
    };
    draw_passes(push);
    p_vkCmdEndRenderPass(cb);
    img_to(cb, s_ctx.vram.img, &s_ctx.vram.layout, kTransferSrc);
    // Repeated into the current wide surface; the set and vertices stay bound.
    if (s_wide.cur >= 0) {
        wide_pass_begin(cb);
        push.x_offset = wide_x_offset();
        push.half_width = static_cast<float>(s_wide.w) * 0.5f;
        draw_passes(push);
        p_vkCmdEndRenderPass(cb);
    }
    s_ctx.work_pending = 1;
    s_draw.gpu_dirty = 1;
}

// Brings CPU and GPU together: submits the shared command buffer, waits if work is pending, then
// recycles buffers and vertex space. Open batches are not flushed; their vertices move to the
// front and stay open, so geo_make_room can call this in the middle of a batch.
void vk_gpu_sync_internal() {
    s_perf_cur.sync += 1;
    if (s_ctx.work_cb) {
        p_vkEndCommandBuffer(s_ctx.work_cb);
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &s_ctx.work_cb;
        (void)p_vkQueueSubmit(s_ctx.queue, 1, &submit, VK_NULL_HANDLE);
        s_perf_cur.submit += 1;
        // Submitted buffers are freed after the next idle wait; a full list
        // forces that wait now.
        s_ctx.submitted[s_ctx.submitted_n++] = s_ctx.work_cb;
        if (s_ctx.submitted_n == static_cast<int>(sizeof s_ctx.submitted / sizeof s_ctx.submitted[0])) {
            s_ctx.work_pending = 1;
        }
        s_ctx.work_cb = VK_NULL_HANDLE;
    }
    if (s_ctx.work_pending) {
        const uint64_t start = SDL_GetPerformanceCounter();
        (void)p_vkQueueWaitIdle(s_ctx.queue);
        s_perf_cur.wait_us += elapsed_us(start);
        // Each one-shot buffer is allocated afresh; freeing the finished ones
        // keeps the pool from growing for the whole session.
        if (s_ctx.submitted_n > 0) {
            p_vkFreeCommandBuffers(s_ctx.dev, s_ctx.work_pool, static_cast<uint32_t>(s_ctx.submitted_n),
                                   s_ctx.submitted);
            s_ctx.submitted_n = 0;
        }
        // Resetting the pool is allowed only when none of its buffers is still executing, so it
        // belongs after the idle wait.
        p_vkResetCommandPool(s_ctx.dev, s_ctx.work_pool, VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT);
        s_ctx.work_pending = 0;
    }
    // Staging memory goes back after the wait, because recorded copies read or write it until
    // then.
    release_pending_staging();
    s_pipes.ds_blit_idx = 0;
    if (s_ctx.vmap) {
        if (s_draw.vcount && s_draw.vbase > 0) {
            // The ranges can overlap, hence memmove: with a base of 10 and 20 open vertices, 10 to
            // 29 move to 0 to 19. The offset counts floats, six to a vertex, while the length
            // counts bytes.
            std::memmove(s_ctx.vmap, s_ctx.vmap + static_cast<size_t>(s_draw.vbase) * 6,
                         static_cast<size_t>(s_draw.vcount) * kGeoStride);
        }
        s_draw.vbase = 0;
    }
    if (s_ctx.tmap) {
        if (s_draw.tcount && s_draw.tbase > 0) {
            // The same move for textured vertices, which are 19 floats each.
            std::memmove(s_ctx.tmap, s_ctx.tmap + static_cast<size_t>(s_draw.tbase) * 19,
                         static_cast<size_t>(s_draw.tcount) * kTexStride);
        }
        s_draw.tbase = 0;
    }
}

// Wipes state, counters and dirty boxes but carries over the VRAM pointer and the filter choice,
// so both survive a renderer shutdown.
void reset_draw_state() {
    uint16_t* vram = s_draw.vram;
    const int filter = s_draw.texfilter;
    s_draw = Draw{};
    s_draw.vram = vram;
    s_draw.texfilter = filter;
}

}  // namespace vkr

using namespace vkr;

extern "C" {

// Only the software side starts here; the return value is its result. The Vulkan device comes up
// in vk_renderer_init_context.
int vkb_init(uint16_t* vram) {
    s_draw.vram = vram;
    return sw_renderer_init(vram);
}

// A value outside 1 to 4 leaves the scale as it was; the return value tells the caller which scale
// holds. Render targets take their size from it when they are created.
int vkb_set_scale(int scale) {
    if (scale >= 1 && scale <= 4) s_ctx.scale = scale;
    return s_ctx.scale;
}

int vkb_scale(void) {
    return s_ctx.scale;
}

// The software rasteriser draws the machine's VRAM (the CPU copy) beside the
// GPU's picture, so every draw state reaches it as well.
int vkb_set_texture_filter(int on) {
    s_draw.texfilter = on != 0;
    sw_set_texture_filter(on);
    return s_draw.texfilter;
}

int vkb_texture_filter(void) {
    return s_draw.texfilter;
}

// No flush is needed here: geo_key_check compares the batch's key with this state before more
// vertices go in.
void vkb_set_semi_transparency(int enabled, int mode) {
    s_draw.semi_en = enabled != 0;
    s_draw.semi_mode = mode & 3;
    sw_set_semi_transparency(enabled, mode);
}

void vkb_set_mask_bits(int set, int check) {
    s_draw.mask_set = set != 0;
    s_draw.mask_check = check != 0;
    sw_set_mask_bits(set, check);
}

// Four 5-bit fields packed from bit 0 upwards; 0x8421 sets each of them to 1.
void vkb_set_texture_window(uint32_t word) {
    s_draw.tw_mask_x = static_cast<int>(word & 31u);
    s_draw.tw_mask_y = static_cast<int>((word >> 5) & 31u);
    s_draw.tw_off_x = static_cast<int>((word >> 10) & 31u);
    s_draw.tw_off_y = static_cast<int>((word >> 15) & 31u);
    sw_set_texture_window(word);
}

void vkb_set_color_modulation(int r, int g, int b, int raw) {
    s_draw.mod_r = r;
    s_draw.mod_g = g;
    s_draw.mod_b = b;
    s_draw.mod_raw = raw != 0;
    sw_set_color_modulation(r, g, b, raw);
}

int vkb_set_precise_triangle(int enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2) {
    s_draw.pc_valid = enable != 0;
    if (s_draw.pc_valid) {
        // The coordinates are 16.16 fixed point: 98304 becomes 1.5.
        const float k = 1.0f / 65536.0f;
        s_draw.pc_x[0] = static_cast<float>(x0) * k;
        s_draw.pc_y[0] = static_cast<float>(y0) * k;
        s_draw.pc_x[1] = static_cast<float>(x1) * k;
        s_draw.pc_y[1] = static_cast<float>(y1) * k;
        s_draw.pc_x[2] = static_cast<float>(x2) * k;
        s_draw.pc_y[2] = static_cast<float>(y2) * k;
    }
    sw_set_precise_triangle(enable, x0, y0, x1, y1, x2, y2);
    return 1;
}

int vkb_set_perspective_triangle(int enable, float q0, float q1, float q2) {
    // Valid only when all three values are above zero; the comparisons also turn a NaN away.
    s_draw.pq_valid = (enable != 0 && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f) ? 1 : 0;
    s_draw.pq[0] = q0;
    s_draw.pq[1] = q1;
    s_draw.pq[2] = q2;
    sw_set_perspective_triangle(enable, q0, q1, q2);
    return 1;
}

void vkb_set_draw_area(int x1, int y1, int x2, int y2) {
    if (x1 != s_draw.da_x1 || y1 != s_draw.da_y1 || x2 != s_draw.da_x2 || y2 != s_draw.da_y2) {
        // set_vp_scissor reads the draw area when a batch is flushed, so primitives queued under
        // the old area must be recorded before it changes.
        flush_tex_batch();
        flush_geometry();
    }
    s_draw.da_x1 = x1;
    s_draw.da_y1 = y1;
    s_draw.da_x2 = x2;
    s_draw.da_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}

void vkb_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    if (x1) *x1 = s_draw.da_x1;
    if (y1) *y1 = s_draw.da_y1;
    if (x2) *x2 = s_draw.da_x2;
    if (y2) *y2 = s_draw.da_y2;
}

void vkb_set_draw_offset(int, int) {}

// When the first entry is 0 the box is empty and the corners carry no meaning; otherwise they are
// inclusive.
void vk_inspect_pack_dirty(int box[5]) {
    const Box& d = s_draw.pack_dirty;
    box[0] = d.valid;
    box[1] = d.x1;
    box[2] = d.y1;
    box[3] = d.x2;
    box[4] = d.y2;
}

int vk_inspect_gpu_dirty(void) {
    return s_draw.gpu_dirty;
}

void vk_inspect_geo_batch(uint32_t* count, uint32_t* base) {
    *count = s_draw.vcount;
    *base = s_draw.vbase;
}

}  // extern "C"
