// State and services shared by the Vulkan renderer's files. Everything runs
// on the main thread; one renderer per process.
#pragma once

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <stdint.h>

#include "runtime/gpu/vulkan/vk_entry_points.h"
#include "runtime/gpu/vulkan/vk_renderer.h"
#include "runtime/gpu/vulkan/vk_rules.h"

struct SDL_Window;

#define VK_RENDERER_DECLARE_POINTER(name) extern PFN_##name p_##name;
VK_RENDERER_INSTANCE_FUNCS(VK_RENDERER_DECLARE_POINTER)
VK_RENDERER_DEVICE_FUNCS(VK_RENDERER_DECLARE_POINTER)
extern PFN_vkCreateInstance p_vkCreateInstance;
#undef VK_RENDERER_DECLARE_POINTER

namespace vkr {

constexpr int kFrames = 2;
constexpr uint32_t kGeoVertices = 65536;
constexpr uint32_t kTexVertices = 24576;
constexpr uint32_t kGeoStride = 24;  // six floats
constexpr uint32_t kTexStride = 76;  // nineteen floats
constexpr int kBlitSets = 64;
constexpr int kPendingMax = 1024;
constexpr int kPipelineKinds = 4;
constexpr int kPipelineSlots = kPipelineKinds * 60;
constexpr uint64_t kVramBytes = 1024ull * 512ull * 2ull;

// Textured pipelines come in two kinds, texels sampled or blended: the
// filter is the fragment shader's specialisation constant, since a software
// driver runs both sides of a branch on a push constant for every pixel.
enum PipelineKind { kKindGeo = 0, kKindTex = 1, kKindBlit = 2, kKindTexFiltered = 3 };

// One device-local image with its tracked layout.
struct Target {
    VkImage img = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
};

struct StagingEntry {
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    uint64_t size = 0;
    void* map = nullptr;
    int in_use = 0;
};

struct Box {
    int valid = 0;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Device layer: loader, device, swapchain, render targets, staging.
struct Context {
    SDL_Window* win = nullptr;
    VkInstance instance = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkPhysicalDevice phys = VK_NULL_HANDLE;
    uint32_t qfam = 0;
    VkDevice dev = VK_NULL_HANDLE;
    int device_functions = 0;  // every device-level entry point was fetched
    VkQueue queue = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memprops{};

    VkCommandPool cmd_pool = VK_NULL_HANDLE;
    VkCommandPool work_pool = VK_NULL_HANDLE;
    VkCommandBuffer cmd[kFrames]{};
    VkSemaphore sem_acquire[kFrames]{};
    VkSemaphore sem_render[kFrames]{};
    VkFence fence[kFrames]{};
    uint32_t frame_idx = 0;
    VkCommandBuffer work_cb = VK_NULL_HANDLE;
    int work_pending = 0;
    // Work buffers submitted since the last idle wait; freed after it.
    VkCommandBuffer submitted[8]{};
    int submitted_n = 0;
    int work_cb_failed_reported = 0;

    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    uint32_t sc_format = 0;
    VkExtent2D sc_extent{};
    uint32_t sc_count = 0;
    VkImage sc_images[vkrules::kMaxSwapchainImages]{};

    int scale = 1;
    int present_mode_req = 1;
    int ctx_ok = 0;
    int ready = 0;

    Target vram, raw, scratch, up;
    VkImage ds_img = VK_NULL_HANDLE;
    VkDeviceMemory ds_mem = VK_NULL_HANDLE;
    VkImageView ds_view = VK_NULL_HANDLE;
    VkFormat ds_format = VK_FORMAT_D24_UNORM_S8_UINT;
    VkRenderPass rpass = VK_NULL_HANDLE;
    VkFramebuffer fbo = VK_NULL_HANDLE;
    VkSampler samp = VK_NULL_HANDLE;

    VkBuffer vbuf = VK_NULL_HANDLE;
    VkDeviceMemory vbuf_mem = VK_NULL_HANDLE;
    float* vmap = nullptr;
    VkBuffer tbuf = VK_NULL_HANDLE;
    VkDeviceMemory tbuf_mem = VK_NULL_HANDLE;
    float* tmap = nullptr;

    StagingEntry staging_cache[vkrules::kStagingSlots];
};

// Pipelines, descriptor sets and shader modules.
struct Pipelines {
    VkDescriptorSetLayout dsl_tex = VK_NULL_HANDLE, dsl_blit = VK_NULL_HANDLE, dsl_pack = VK_NULL_HANDLE;
    VkDescriptorPool dpool = VK_NULL_HANDLE;
    VkDescriptorSet ds_tex = VK_NULL_HANDLE, ds_pack = VK_NULL_HANDLE;
    VkDescriptorSet ds_blit_ring[kBlitSets]{};
    int ds_blit_idx = 0;
    VkPipelineLayout pl_geo = VK_NULL_HANDLE, pl_tex = VK_NULL_HANDLE, pl_blit = VK_NULL_HANDLE,
                     pl_pack = VK_NULL_HANDLE;
    VkShaderModule mod_geo_v = VK_NULL_HANDLE, mod_geo_f = VK_NULL_HANDLE, mod_tex_v = VK_NULL_HANDLE,
                   mod_tex_f = VK_NULL_HANDLE, mod_blit_v = VK_NULL_HANDLE, mod_blit_f = VK_NULL_HANDLE;
    VkPipeline pipe_cache[kPipelineSlots]{};
    VkPipeline pipe_pack = VK_NULL_HANDLE;
};

// Drawing state, the two batches and the GPU-side dirty tracking.
struct Draw {
    uint16_t* vram = nullptr;  // the GPU core's array: the CPU copy of VRAM
    int texfilter = 0;
    int semi_en = 0, semi_mode = 0;
    int mask_set = 0, mask_check = 0;
    int tw_mask_x = 0, tw_mask_y = 0, tw_off_x = 0, tw_off_y = 0;
    int mod_r = 128, mod_g = 128, mod_b = 128, mod_raw = 0;
    int da_x1 = 0, da_y1 = 0, da_x2 = 1023, da_y2 = 511;
    int pc_valid = 0;
    float pc_x[3]{}, pc_y[3]{};
    int pq_valid = 0;
    float pq[3]{};

    uint32_t vbase = 0, vcount = 0;
    int geo_semi = -2, geo_mask = 0, geo_check = 0;
    Box geo_bbox;

    uint32_t tbase = 0, tcount = 0;
    int tb_semi = -2, tb_mask = 0, tb_check = 0, tb_filter = 0;
    int tb_twin[4]{};

    Box pack_dirty;
    int gpu_dirty = 0;
    // The open geometry batch is not repeated into the current wide surface.
    int geo_mirror_suppress = 0;
};

// One wide surface: colour and depth-stencil images over VRAM rows 0..511,
// s_wide.w VRAM pixels wide, with the framebuffer of the drawing pass.
struct WideSlot {
    Target colour;
    VkImage ds_img = VK_NULL_HANDLE;
    VkDeviceMemory ds_mem = VK_NULL_HANDLE;
    VkImageView ds_view = VK_NULL_HANDLE;
    VkFramebuffer fb = VK_NULL_HANDLE;
    int base = -1;  // target key: the VRAM x of the frame buffer; -1 when free
};

// Wide surfaces for widescreen: every batch is drawn a second time into the
// current one, shifted so the 4:3 frame sits between two side margins.
struct Wide {
    int w = 0;       // surface width in VRAM pixels; 0 = off
    int offset = 0;  // width of each side margin
    WideSlot slot[4];
    int cur = -1;  // slot draws are repeated into, -1 for none
    int cur_base = 0;
    vkrules::WideView view{0, 0, 0, 0};
};

// CPU-to-GPU traffic: the upload queue and staging awaiting release.
struct Traffic {
    vkrules::UploadQueue up{};
    VkBuffer pending_buf[kPendingMax]{};
    VkDeviceMemory pending_mem[kPendingMax]{};
    int pending_n = 0;
    int depth24_skip_up = 0;
};

extern Context s_ctx;
extern Pipelines s_pipes;
extern Draw s_draw;
extern Traffic s_traffic;
extern Wide s_wide;
extern VkPerfRecord s_perf_cur;
// Display aspect of the VRAM and CPU present paths (4:3 until set).
extern int s_aspect_num, s_aspect_den;

// Push constants of the blit pipeline (copies and uploads).
struct BlitPush {
    float bias;
    int32_t pass, set_mask, divisor;
    int32_t src_off[2];
    int32_t pad[2];
    int32_t rect[4];  // destination x0, y0, x1, y1; right and bottom exclusive
};
static_assert(sizeof(BlitPush) == 48, "blit push constants are 48 bytes");

// Log line "quelvaron: vulkan: <text>" on standard error (nothing for null).
void log_line(const char* text);
// Start-up steps report a failure with its line and return 0.
inline int fail(const char* text) {
    log_line(text);
    return 0;
}
// Clears the handle of a failed creation and reports it.
template <typename T>
int made(VkResult result, T* handle, const char* failure) {
    if (result == VK_SUCCESS) return 1;
    *handle = VK_NULL_HANDLE;
    return fail(failure);
}

// Device layer (vk_context.cpp).
// Swapchain on the window's current size and the requested present mode.
int create_swapchain();
// quiet: a failure prints nothing.
int make_image(VkFormat format, uint32_t w, uint32_t h, VkImageUsageFlags usage, VkImageAspectFlags aspect,
               VkImage* img, VkDeviceMemory* mem, VkImageView* view, bool quiet = false);
// A depth-stencil image from UNDEFINED, cleared to depth 0 and stencil 0,
// into DEPTH_STENCIL_ATTACHMENT_OPTIMAL for the drawing pass.
void clear_depth_stencil(VkCommandBuffer cb, VkImage img);
// A framebuffer of the drawing render pass over a colour and a depth-stencil
// view, one layer.
VkResult create_framebuffer(VkImageView colour, VkImageView ds, uint32_t w, uint32_t h, VkFramebuffer* fb);
int create_buffer_mapped(VkDeviceSize size, VkBuffer* buf, VkDeviceMemory* mem, void** map);
int make_staging(uint64_t size, VkBuffer* buf, VkDeviceMemory* mem, void** map);
// Makes the next staging-buffer request fail (tests).
extern bool s_staging_fail_next;
void staging_release(VkBuffer buf, VkDeviceMemory mem);
void staging_destroy(VkBuffer buf, VkDeviceMemory mem);
void img_to(VkCommandBuffer cb, VkImage image, VkImageLayout* tracked, VkImageLayout new_layout);
// Copies a w x h VRAM rectangle at (sx, sy) to (dx, dy) of `to` (both in
// VRAM pixels; the images at the render scale), moving both into transfer
// layouts first.
void copy_from_vram(VkCommandBuffer cb, Target* to, int sx, int sy, int dx, int dy, int w, int h);
// One barrier over the whole image (one level, one layer).
void image_barrier(VkCommandBuffer cb, VkImage img, VkImageAspectFlags aspect, VkImageLayout from,
                   VkImageLayout to, VkPipelineStageFlags src, VkPipelineStageFlags dst,
                   VkAccessFlags src_access, VkAccessFlags dst_access);
// The open work command buffer, begun on demand; null (reported once) when
// none can be had, in which case the caller records nothing.
VkCommandBuffer work_cb();

// Pipelines (vk_pipelines.cpp).
// Fixed-function state every graphics pipeline here shares: triangle lists,
// one dynamic viewport and scissor, filled, unculled, one sample.
struct FixedState {
    VkPipelineInputAssemblyStateCreateInfo ia{};
    VkPipelineViewportStateCreateInfo vp{};
    VkPipelineRasterizationStateCreateInfo rs{};
    VkPipelineMultisampleStateCreateInfo ms{};
    FixedState();
    // A pipeline description pointing at this state (which must outlive
    // it), with the two stages and the vertex input.
    VkGraphicsPipelineCreateInfo pipeline(const VkPipelineShaderStageCreateInfo* stages,
                                          const VkPipelineVertexInputStateCreateInfo* vi) const;
};
// A fragment shader's on/off specialisation constant (constant_id 0): a
// software driver runs both sides of a branch on a push constant for every
// pixel, so a switch a pipeline keeps is a constant. Points into itself.
struct FragmentSwitch {
    explicit FragmentSwitch(bool value);
    FragmentSwitch(const FragmentSwitch&) = delete;
    FragmentSwitch& operator=(const FragmentSwitch&) = delete;
    VkBool32 on;
    VkSpecializationMapEntry entry;
    VkSpecializationInfo spec;
};
// Vertex and fragment stages, entry points "main".
void shader_stages(VkShaderModule vs, VkShaderModule fs, VkPipelineShaderStageCreateInfo out[2]);
// A shader module from SPIR-V words; null on failure.
VkShaderModule shader_module(const uint32_t* code, size_t bytes);
int create_pipeline_objects();
void destroy_pipeline_objects();
VkPipeline get_pipeline(int kind, int blend, int mask_mode, int colour_off);
VkDescriptorSet next_blit_set(VkImageView source);

// Push constants of the untextured pipeline.
struct GeoPush {
    float bias, x_offset, half_width;
};

// Batching (vk_batch.cpp).
void flush_geometry();
void flush_tex_batch();
void begin_geo_pass(VkCommandBuffer cb);
// Barriers on a colour and depth-stencil pair after earlier drawing, then
// the drawing render pass over w x h pixels of fb.
void begin_pass_on(VkCommandBuffer cb, VkImage colour, VkImage ds, VkFramebuffer fb, uint32_t w, uint32_t h);
void set_vp_scissor(VkCommandBuffer cb);
void full_viewport(VkCommandBuffer cb);
void vk_gpu_sync_internal();
// Microseconds since a performance-counter reading (0 without a counter).
uint32_t elapsed_us(uint64_t start);
float sub_pixel_bias();
// Mask rule and forcing rule: pipeline mask mode and stencil reference.
void mask_rule(int set, int check, int* mode, uint32_t* reference);
void forcing_rule(int check, int* mode, uint32_t* reference);
void bind_with_reference(VkCommandBuffer cb, VkPipeline pipe, uint32_t reference);
void merge_pack_dirty(int x1, int y1, int x2, int y2);
void merge_clipped_box(int x1, int y1, int x2, int y2);
int current_blend();
// Untextured primitives: key check, room, vertex writes.
void geo_key_check();
// False when the batch is full and cannot be recorded: skip the primitive.
bool geo_make_room(uint32_t n);
void geo_push(float x, float y, float r, float g, float b);
// A quad A, B, C, D as the triangles (A, B, C) and (A, C, D); xy holds the
// four corners, rgb their colours.
void geo_push_quad(const float xy[8], const float rgb[12]);
bool tex_make_room(uint32_t n);
void reset_draw_state();

// VRAM traffic (vk_vram.cpp).
void up_add(int x1, int y1, int x2, int y2);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload();
void pack_flush();
void park_staging(VkBuffer buf, VkDeviceMemory mem);
void release_pending_staging();
void reset_traffic();
// Whole-VRAM read-back into the CPU copy when the GPU drew since the last.
void read_back();

// Performance ring (vk_perf.cpp): numbers the current record, stamps it,
// keeps it in the ring and starts a new one. Called after each present.
void perf_close();

// Wide surfaces (vk_wide.cpp).
// The slot of a key, making its surface on first use; -1 when wide surfaces
// are off, all four slots are taken or the surface cannot be made.
int wide_surf_for(int key);
// The slot holding key's surface, without making one; -1 when none.
int wide_existing(int key);
// Finishes recorded work, then destroys every surface.
void wide_free_all();
// Opens the drawing pass on the current surface, with its viewport and the
// scissor of the view pads and the draw area's rows.
void wide_pass_begin(VkCommandBuffer cb);
// The vertex x shift of repeated draws.
float wide_x_offset();
// The full-width band of a flat rectangle in colour (r, g, b) on rows y..y+h.
void wide_band(int y, int h, float r, float g, float b);
// What an upload, fill or copy left in the VRAM image's rectangle (native
// pixels, inside VRAM) reaches the 4:3 centre of each wide surface whose
// frame buffer holds its columns; the margins are left alone.
void wide_mirror_vram(int x, int y, int w, int h);
// Makes the next surface creation fail (tests).
extern bool s_wide_fail_next_make;

// Presentation (vk_present.cpp): releases the present-side buffers and
// images before the device goes.
void present_release();

// The present pass (vk_present_pass.cpp). pp_available builds it on first
// use; a failed build switches every later present to blits until shutdown.
bool pp_available();
// Draws source (in SHADER_READ_ONLY) with the uv rectangle (u min, v min,
// u max, v max) into box of swapchain image index, which leaves the pass in
// TRANSFER_DST. False (nothing recorded) when the image cannot be drawn.
bool pp_draw(VkCommandBuffer cb, uint32_t index, int slot, VkImageView source, int linear,
             const vkrules::Rect& box, const float uv[4]);
void pp_release_swapchain();
void pp_release();
// Makes the next present-pass build fail (tests).
extern bool s_pp_fail_next_build;

}  // namespace vkr
