// Primitives of the Vulkan renderer: triangles, textured triangles and
// rectangles, flat rectangles, lines, fills and VRAM-to-VRAM copies.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/gpu/vulkan/vk_internal.h"

namespace vkr {

namespace {

// Most entry points first run the software rasteriser on the CPU copy and then hand the same
// primitive to the GPU side. Untextured shapes go into the geometry batch and textured ones into
// the textured batch, and adding to one flushes the other, which preserves drawing order. A fill
// reaches the GPU only as a queued upload, while a copy empties the queues and records its draws
// at once. The shared state in s_draw carries the drawing settings, the key of the open textured
// batch, the area not yet packed for sampling, and precise coordinates that are valid for a single
// triangle.
struct Rgb {
    float r, g, b;
};

// Five bits per channel with red lowest: 0x001F becomes (1, 0, 0) and 0x7FFF becomes (1, 1, 1).
// Bit 15 is ignored.
Rgb colour15(uint16_t c) {
    return Rgb{static_cast<float>(c & 31) / 31.0f, static_cast<float>((c >> 5) & 31) / 31.0f,
               static_cast<float>((c >> 10) & 31) / 31.0f};
}

// Eight bits per channel with red in the lowest byte; the top byte is ignored.
Rgb colour24(uint32_t c) {
    return Rgb{static_cast<float>(c & 255) / 255.0f, static_cast<float>((c >> 8) & 255) / 255.0f,
               static_cast<float>((c >> 16) & 255) / 255.0f};
}

Rgb modulation() {
    return Rgb{static_cast<float>(s_draw.mod_r) / 255.0f, static_cast<float>(s_draw.mod_g) / 255.0f,
               static_cast<float>(s_draw.mod_b) / 255.0f};
}

// Rectangles queued for upload leave the CPU copy before the software
// rasteriser draws a primitive into it, or the GPU would get the primitive
// with them and draw it a second time over it.
void before_software_draw() {
    flush_cpu_upload();
}

// Uploads and textured triangles queued earlier have to go out before new geometry is added, or
// they would end up on top of a primitive that was drawn after them.
void untextured_prelude() {
    flush_cpu_upload();
    flush_tex_batch();
    geo_key_check();
}

void colour_triangle(const int xs[3], const int ys[3], const Rgb c[3]) {
    untextured_prelude();
    if (s_ctx.ready && geo_make_room(3)) {
        for (int i = 0; i < 3; ++i) {
            // Precise positions, when present, take the place of the integer ones on the GPU side
            // only; the software rasteriser was already given the integers.
            const float x = s_draw.pc_valid ? s_draw.pc_x[i] : static_cast<float>(xs[i]);
            const float y = s_draw.pc_valid ? s_draw.pc_y[i] : static_cast<float>(ys[i]);
            geo_push(x, y, c[i].r, c[i].g, c[i].b);
        }
    }
    // The precise values belong to this one triangle. They are dropped even when nothing was
    // pushed, or a later triangle would be drawn at these coordinates.
    s_draw.pc_valid = 0;
    s_draw.pq_valid = 0;
}

// The texture page and palette a primitive may read, against the area drawn
// but not yet packed into the raw mirror it samples.
bool samples_dirty_area(int page_x, int page_y, int depth, int clut_x, int clut_y) {
    const Box& d = s_draw.pack_dirty;
    if (!d.valid) return false;
    auto overlaps = [&](int left, int top, int right, int bottom) {
        // Boxes include their last column and row. A page covering columns 0 to 63 overlaps a
        // dirty area starting at 63, but not one starting at 64.
        return d.x1 < right + 1 && d.x2 >= left && d.y1 <= bottom && d.y2 >= top;
    };
    // Width of a 256-texel page in 16-bit VRAM columns: 4-bit texels pack four to a column and
    // take 64, 8-bit texels take 128, and 16-bit texels the full 256.
    const int width = depth == 0 ? 64 : depth == 1 ? 128 : 256;
    if (overlaps(page_x, page_y, page_x + width - 1, page_y + 255)) return true;
    // Texels of 16 bits hold the colour themselves, so there is no palette to test.
    if (depth == 2) return false;
    // A palette lies on a single row, with one column per entry.
    const int entries = depth == 0 ? 16 : 256;
    return overlaps(clut_x, clut_y, clut_x + entries - 1, clut_y);
}

bool tex_key_matches(int blend) {
    // Only opaque triangles, with blend -1, can match. A blended triangle therefore never joins an
    // open batch, and nothing joins its batch either: the next triangle finds a different key and
    // flushes first.
    return blend == -1 && s_draw.tb_semi == blend && s_draw.tb_mask == s_draw.mask_set &&
           s_draw.tb_check == s_draw.mask_check && s_draw.tb_filter == s_draw.texfilter &&
           s_draw.tb_twin[0] == s_draw.tw_mask_x && s_draw.tb_twin[1] == s_draw.tw_mask_y &&
           s_draw.tb_twin[2] == s_draw.tw_off_x && s_draw.tb_twin[3] == s_draw.tw_off_y;
}

// Has to store the same fields that tex_key_matches compares. A setting added to only one of the
// two would split batches needlessly or draw triangles with the wrong state.
void take_tex_key(int blend) {
    s_draw.tb_semi = blend;
    s_draw.tb_mask = s_draw.mask_set;
    s_draw.tb_check = s_draw.mask_check;
    s_draw.tb_filter = s_draw.texfilter;
    s_draw.tb_twin[0] = s_draw.tw_mask_x;
    s_draw.tb_twin[1] = s_draw.tw_mask_y;
    s_draw.tb_twin[2] = s_draw.tw_off_x;
    s_draw.tb_twin[3] = s_draw.tw_off_y;
}

struct TexturedTriangle {
    int xs[3], ys[3], us[3], vs[3];
    Rgb colours[3];
    uint16_t texpage, clut_x, clut_y;
    int raw, blend;
    const int* limits;  // null: computed from the mapping
    bool per_triangle;  // precise positions and perspective apply (triangles, not rectangles)
};

void gpu_textured_triangle(TexturedTriangle t) {
    const bool precise = t.per_triangle && s_draw.pc_valid;
    const bool perspective = t.per_triangle && s_draw.pq_valid;
    int limits[4];
    if (t.limits) {
        std::memcpy(limits, t.limits, sizeof limits);
    } else {
        // Without given limits, the texel range is worked out from this triangle's own mapping,
        // with a flag for perspective.
        vkrules::triangle_texel_limits(t.xs, t.ys, t.us, t.vs, perspective ? 1 : 0, limits);
    }
    // Decodes the page word: 0x9A has 10 in its low four bits, giving column 640, bit 4 set,
    // giving row 256, and 1 in bits 7 and 8, giving 8-bit texels.
    const int page_x = (t.texpage & 15) * 64;
    const int page_y = ((t.texpage >> 4) & 1) * 256;
    int depth = (t.texpage >> 7) & 3;
    // The fourth depth code is treated like 16-bit texels.
    if (depth == 3) depth = 2;
    // Geometry and uploads queued earlier go first, because this triangle may cover them or sample
    // them.
    flush_geometry();
    flush_cpu_upload();
    // The texture is read from the packed mirror, not from the picture just drawn. If the page or
    // palette touches pixels not yet packed, the batch is flushed and the area packed; otherwise
    // the triangle would sample old contents.
    if (samples_dirty_area(page_x, page_y, depth, t.clut_x, t.clut_y)) {
        flush_tex_batch();
        if (s_ctx.ready && s_draw.pack_dirty.valid) pack_flush();
    }
    if (s_draw.tcount != 0 && !tex_key_matches(t.blend)) flush_tex_batch();
    if (!tex_make_room(3)) return;
    // The first triangle of a batch sets its key. The count is tested again here because a flush
    // above may have emptied the batch.
    if (s_draw.tcount == 0) take_tex_key(t.blend);
    for (int i = 0; i < 3; ++i) {
        // A vertex is 19 floats: position, texel, colour with alpha, page, palette, depth, raw
        // flag, four texel limits and the perspective value, which is 0 when unused. The order has
        // to match the vertex layout of the textured pipeline. With tbase 30 and tcount 6, the
        // first vertex is written at float 36 * 19 = 684.
        float* v = s_ctx.tmap + static_cast<size_t>(s_draw.tbase + s_draw.tcount + i) * 19;
        const float values[19] = {precise ? s_draw.pc_x[i] : static_cast<float>(t.xs[i]),
                                  precise ? s_draw.pc_y[i] : static_cast<float>(t.ys[i]),
                                  static_cast<float>(t.us[i]),
                                  static_cast<float>(t.vs[i]),
                                  t.colours[i].r,
                                  t.colours[i].g,
                                  t.colours[i].b,
                                  1.0f,
                                  static_cast<float>(page_x),
                                  static_cast<float>(page_y),
                                  static_cast<float>(t.clut_x),
                                  static_cast<float>(t.clut_y),
                                  static_cast<float>(depth),
                                  static_cast<float>(t.raw),
                                  static_cast<float>(limits[0]),
                                  static_cast<float>(limits[1]),
                                  static_cast<float>(limits[2]),
                                  static_cast<float>(limits[3]),
                                  perspective ? s_draw.pq[i] : 0.0f};
        std::memcpy(v, values, sizeof values);
    }
    s_draw.tcount += 3;
    // A precise position can lie a fraction beyond its integer one, so the touched box is widened
    // by one pixel to the right and bottom.
    const int extra = precise ? 1 : 0;
    merge_clipped_box(std::min({t.xs[0], t.xs[1], t.xs[2]}), std::min({t.ys[0], t.ys[1], t.ys[2]}),
                      std::max({t.xs[0], t.xs[1], t.xs[2]}) + extra,
                      std::max({t.ys[0], t.ys[1], t.ys[2]}) + extra);
    s_draw.gpu_dirty = 1;
}

void textured_triangle_slot(TexturedTriangle t) {
    // Replaces the -1 and null that the callers put in as placeholders, so blending follows the
    // state at the time of the draw.
    t.blend = current_blend();
    t.limits = nullptr;
    t.per_triangle = true;
    if (s_ctx.ready) gpu_textured_triangle(t);
    s_draw.pc_valid = 0;
    s_draw.pq_valid = 0;
}

void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                       uint16_t clut_y, uint16_t texpage) {
    int limits[4], a0, b0, a1, b1;
    // The limits come from the rectangle as a whole and are shared by both triangles, so the two
    // halves sample under the same bounds along their common diagonal.
    vkrules::rect_texel_limits(u0, v0, u1, v1, limits, &a0, &b0, &a1, &b1);
    if (!s_ctx.ready) return;
    const Rgb c = modulation();
    // Zeroing leaves per_triangle false, so precise positions or perspective values are not
    // applied to a rectangle.
    TexturedTriangle t{};
    t.colours[0] = t.colours[1] = t.colours[2] = c;
    t.texpage = texpage;
    t.clut_x = clut_x;
    t.clut_y = clut_y;
    t.raw = s_draw.mod_raw;
    t.blend = current_blend();
    t.limits = limits;
    // Each corner is x, y, u, v. A 16 by 16 rectangle at (10, 20) splits into (10, 20), (26, 20),
    // (10, 36) and (26, 20), (10, 36), (26, 36).
    const int first[12] = {x, y, a0, b0, x + w, y, a1, b0, x, y + h, a0, b1};
    const int second[12] = {x + w, y, a1, b0, x, y + h, a0, b1, x + w, y + h, a1, b1};
    for (const int* tri : {first, second}) {
        for (int i = 0; i < 3; ++i) {
            t.xs[i] = tri[i * 4];
            t.ys[i] = tri[i * 4 + 1];
            t.us[i] = tri[i * 4 + 2];
            t.vs[i] = tri[i * 4 + 3];
        }
        gpu_textured_triangle(t);
    }
}

void line_quad(int x0, int y0, int x1, int y1, Rgb start, Rgb end) {
    untextured_prelude();
    const float dx = static_cast<float>(x1 - x0), dy = static_cast<float>(y1 - y0);
    // This is the squared length; the root is taken only below, once it is known not to be zero.
    const float len = dx * dx + dy * dy;
    float ox = 0.5f, oy = 0.5f;
    if (len > 0.0001f) {
        // Gives an offset of half a pixel at right angles to the line, so the quad is one pixel
        // wide. From (0, 0) to (3, 4) the squared length is 25, k is 0.1 and the offset is (-0.4,
        // 0.3), whose length is 0.5.
        const float k = 0.5f / std::sqrt(len);
        ox = -dy * k;
        oy = dx * k;
    }
    if (!s_ctx.ready || !geo_make_room(6)) return;
    const float fx0 = static_cast<float>(x0), fy0 = static_cast<float>(y0);
    const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
    // The corners go round the quad as start, end, end, start, and the colours below follow the
    // same order.
    const float xy[8] = {fx0 + ox, fy0 + oy, fx1 + ox, fy1 + oy, fx1 - ox, fy1 - oy, fx0 - ox, fy0 - oy};
    const float rgb[12] = {start.r, start.g, start.b, end.r,   end.g,   end.b,
                           end.r,   end.g,   end.b,   start.r, start.g, start.b};
    geo_push_quad(xy, rgb);
}

// Rows top to bottom, pixels left to right, in place: an overlapping copy
// one row down repeats the first row, as the GPU copy's CPU side always has.
void copy_on_gpu(int sx, int sy, int dx, int dy, int w, int h) {
    const int s = s_ctx.scale;
    VkCommandBuffer cb = work_cb();
    if (!cb) return;
    // The source is first copied to the scratch image at the same coordinates. The draw below
    // writes VRAM and cannot sample it at the same time, and an overlapping copy thus reads pixels
    // it has not yet changed.
    copy_from_vram(cb, &s_ctx.scratch, sx, sy, sx, sy, w, h);
    s_perf_cur.blit += 1;
    s_ctx.work_pending = 1;
    VkDescriptorSet set = next_blit_set(s_ctx.scratch.view);
    cb = work_cb();  // the ring may have synchronised
    if (!cb) return;
    img_to(cb, s_ctx.scratch.img, &s_ctx.scratch.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    img_to(cb, s_ctx.vram.img, &s_ctx.vram.layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    begin_geo_pass(cb);
    full_viewport(cb);
    const VkRect2D scissor{{dx * s, dy * s}, {static_cast<uint32_t>(w * s), static_cast<uint32_t>(h * s)}};
    p_vkCmdSetScissor(cb, 0, 1, &scissor);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pipes.pl_blit, 0, 1, &set, 0, nullptr);
    BlitPush push{};
    push.bias = sub_pixel_bias();
    push.set_mask = s_draw.mask_set;
    push.divisor = 1;
    // Offset from a destination pixel back to its source in scaled pixels: with sx 100, dx 40 and
    // scale 2 it is 120.
    push.src_off[0] = (sx - dx) * s;
    push.src_off[1] = (sy - dy) * s;
    push.rect[0] = dx;
    push.rect[1] = dy;
    push.rect[2] = dx + w;
    push.rect[3] = dy + h;
    int modes[2];
    uint32_t refs[2];
    mask_rule(s_draw.mask_set, s_draw.mask_check, &modes[0], &refs[0]);
    forcing_rule(s_draw.mask_check, &modes[1], &refs[1]);
    const VkShaderStageFlags stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    // The rectangle is drawn twice, first under the mask rule and then under the forcing rule,
    // with the pass number telling the shader which one is running. If a pipeline is missing, only
    // its own pass is left out.
    for (int i = 0; i < 2; ++i) {
        VkPipeline pipe = get_pipeline(kKindBlit, 0, modes[i], 0);
        if (!pipe) continue;
        push.pass = i + 1;
        bind_with_reference(cb, pipe, refs[i]);
        p_vkCmdPushConstants(cb, s_pipes.pl_blit, stages, 0, sizeof push, &push);
        p_vkCmdDraw(cb, 6, 1, 0, 0);
    }
    p_vkCmdEndRenderPass(cb);
    img_to(cb, s_ctx.vram.img, &s_ctx.vram.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    // Set again because a synchronisation inside next_blit_set may have come after the first time.
    s_ctx.work_pending = 1;
    // The box includes its last pixel, hence the minus one. Marking it makes a later texture read
    // from this area pack it first.
    merge_pack_dirty(dx, dy, dx + w - 1, dy + h - 1);
    s_draw.gpu_dirty = 1;
    wide_mirror_vram(dx, dy, w, h);
}

}  // namespace

// Coordinates and sizes are in VRAM pixels and are scaled here. VRAM is left in TRANSFER_SRC and
// the target in TRANSFER_DST, so the caller must change layouts before sampling or drawing. Image
// copies are not allowed inside a render pass, so none may be open.
void copy_from_vram(VkCommandBuffer cb, Target* to, int sx, int sy, int dx, int dy, int w, int h) {
    const int s = s_ctx.scale;
    img_to(cb, s_ctx.vram.img, &s_ctx.vram.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    img_to(cb, to->img, &to->layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkImageCopy region{};
    region.srcSubresource = VkImageSubresourceLayers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = region.srcSubresource;
    region.srcOffset = VkOffset3D{sx * s, sy * s, 0};
    region.dstOffset = VkOffset3D{dx * s, dy * s, 0};
    region.extent = VkExtent3D{static_cast<uint32_t>(w * s), static_cast<uint32_t>(h * s), 1};
    p_vkCmdCopyImage(cb, s_ctx.vram.img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, to->img,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

}  // namespace vkr

using namespace vkr;

extern "C" {

// Each primitive is drawn twice: by the software rasteriser into the
// machine's VRAM (the CPU copy, which VRAM reads, states and digests see, as
// under the software renderer) and by the GPU for the picture.
void vkb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    before_software_draw();
    sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const Rgb c = colour15(colour);
    const Rgb cs[3] = {c, c, c};
    colour_triangle(xs, ys, cs);
}

void vkb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2) {
    before_software_draw();
    sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const Rgb cs[3] = {colour15(c0), colour15(c1), colour15(c2)};
    colour_triangle(xs, ys, cs);
}

void vkb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                                int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    before_software_draw();
    sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    const Rgb c = modulation();
    TexturedTriangle t{{x0, x1, x2}, {y0, y1, y2}, {u0, u1, u2},   {v0, v1, v2}, {c, c, c}, texpage,
                       clut_x,       clut_y,       s_draw.mod_raw, -1,           nullptr,   true};
    textured_triangle_slot(t);
}

void vkb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                       int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                       uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int raw) {
    before_software_draw();
    sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x,
                                     clut_y, texpage, raw);
    TexturedTriangle t{{x0, x1, x2},
                       {y0, y1, y2},
                       {u0, u1, u2},
                       {v0, v1, v2},
                       {colour24(c0), colour24(c1), colour24(c2)},
                       texpage,
                       clut_x,
                       clut_y,
                       raw != 0 ? 1 : 0,
                       -1,
                       nullptr,
                       true};
    textured_triangle_slot(t);
}

void vkb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                            uint16_t texpage) {
    before_software_draw();
    sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
    // The software call above is made even for an empty size; only the GPU side is skipped.
    if (w <= 0 || h <= 0) return;
    // The texture end is the start plus the size, which maps one texel to one pixel.
    gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage);
}

void vkb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                   uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    before_software_draw();
    sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    if (w <= 0 || h <= 0) return;
    gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
}

void vkb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    before_software_draw();
    sw_draw_flat_rect(x, y, w, h, colour);
    // A rectangle over the whole 4:3 frame of the current wide surface is
    // drawn there as a band over the full surface width, margins included,
    // instead of being repeated.
    const int inner = s_wide.w - 2 * s_wide.offset;
    // True when the rectangle starts at or left of the surface's base and reaches the end of the
    // inner part. With a surface 428 wide and an offset of 54, inner is 320: a rectangle at the
    // base qualifies with width 320 but not with 319.
    const bool full_width =
        s_wide.cur >= 0 && x <= s_wide.cur_base && inner > 0 && x + w - s_wide.cur_base >= inner;
    if (full_width) {
        // Primitives already queued are sent before mirroring is suppressed, so they still reach
        // the wide surface as usual.
        flush_tex_batch();
        flush_geometry();
        s_draw.geo_mirror_suppress = 1;
    }
    untextured_prelude();
    if (!s_ctx.ready || !geo_make_room(6)) {
        // Nothing was queued, so the suppression must not stay on for the next primitive.
        if (full_width) s_draw.geo_mirror_suppress = 0;
        return;
    }
    const Rgb c = colour15(colour);
    const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
    const float x1 = static_cast<float>(x + w), y1 = static_cast<float>(y + h);
    const float xy[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    const float rgb[12] = {c.r, c.g, c.b, c.r, c.g, c.b, c.r, c.g, c.b, c.r, c.g, c.b};
    geo_push_quad(xy, rgb);
    if (!full_width) return;
    // The rectangle goes out by itself under the suppression, and the band then stands in for it
    // on the wide surface.
    flush_geometry();
    wide_band(y, h, c.r, c.g, c.b);
}

void vkb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    before_software_draw();
    sw_draw_line(x0, y0, x1, y1, colour);
    line_quad(x0, y0, x1, y1, colour15(colour), colour15(colour));
}

void vkb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    before_software_draw();
    sw_draw_shaded_line(x0, y0, c0, x1, y1, c1);
    line_quad(x0, y0, x1, y1, colour15(c0), colour15(c1));
}

void vkb_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    // The rasteriser writes only the CPU copy. The GPU gets the result through the upload queue,
    // which later primitives flush before they draw.
    sw_fill_rect(x, y, w, h, colour);
    // The CPU fill wraps at the VRAM edges; the upload takes the same pieces
    // so no wrapped column is left stale on the GPU.
    if (s_ctx.ctx_ok) up_add_transfer(x, y, w, h);
}

void vkb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    before_software_draw();
    sw_copy_rect(sx, sy, dx, dy, w, h);
    if (!s_ctx.ctx_ok || w <= 0 || h <= 0) return;
    // Corners inside VRAM, so the edge cut below keeps every access inside.
    sx &= 1023;
    // VRAM measures are powers of two, so a mask wraps the coordinate: column 1030 becomes 6, row
    // 600 becomes 88.
    dx &= 1023;
    sy &= 511;
    dy &= 511;
    // The copy reads VRAM as the GPU holds it, so uploads and drawing queued earlier must be in it
    // first.
    flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    // Can shorten the width and height; a false result means that nothing is left to copy.
    if (!vkrules::clip_copy(sx, sy, dx, dy, &w, &h)) return;
    s_perf_cur.copy += 1;
    copy_on_gpu(sx, sy, dx, dy, w, h);
}

}  // extern "C"
