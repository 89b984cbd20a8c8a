// The present pass: one full-viewport triangle sampling the picture with
// nearest or linear filtering into the letterbox rectangle of a swapchain
// image. Device-wide objects live until shutdown; the render pass, pipeline,
// views and framebuffers follow the swapchain.
#include <cstdio>

#include "runtime/gpu/vulkan/vk_internal.h"
#include "runtime/gpu/vulkan/vk_shaders.h"

namespace vkr {

// Builds the present pass step by step on demand and records it into the caller's command buffer.
// pp_available creates whatever handles are still null, first the device objects and then those
// tied to the swapchain, so once all is built it only runs through checks. pp_draw relies on a
// true answer from it and adds the framebuffer of an image at its first use. pp_release_swapchain
// drops the swapchain part, which the next pp_available builds again. A failed build, or one
// forced to fail through this flag, is remembered until pp_release, and presentation uses the blit
// until then.
bool s_pp_fail_next_build = false;

namespace {

// A null handle means not built yet; the build steps and the release steps both go by that. The
// members from the render pass on are dropped with the swapchain, the ones before it only by
// pp_release.
struct PresentPass {
    VkShaderModule vs = VK_NULL_HANDLE, fs = VK_NULL_HANDLE;
    VkSampler near = VK_NULL_HANDLE, lin = VK_NULL_HANDLE;
    VkDescriptorSetLayout dsl = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    // One set per frame slot, so that rewriting the set for the new frame does not touch the one
    // the previous frame may still be using.
    VkDescriptorSet ds[kFrames]{};
    VkPipelineLayout pl = VK_NULL_HANDLE;

    VkRenderPass rp = VK_NULL_HANDLE;
    VkPipeline pipe[2]{};  // nearest, blended
    VkImageView views[vkrules::kMaxSwapchainImages]{};
    VkFramebuffer fbs[vkrules::kMaxSwapchainImages]{};
};

PresentPass s_pp;

// The present stage's push constants: the source rectangle.
struct PresentPush {
    // Left, top, right and bottom as fractions of the source image.
    float source[4];
};
// A swapchain rebuild does not clear this; only pp_release does.
bool s_pp_failed = false;

bool sampler(VkFilter filter, VkSampler* out) {
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = filter;
    info.minFilter = filter;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    // Clamping keeps a linear lookup at the border of the source image from blending in texels of
    // the opposite side.
    info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    return p_vkCreateSampler(s_ctx.dev, &info, nullptr, out) == VK_SUCCESS;
}

bool init_device_objects() {
    // The pipeline layout is made last, so its handle alone shows that all the steps below have
    // succeeded.
    if (s_pp.pl) return true;
    if (!s_pp.vs && !(s_pp.vs = shader_module(spv_present_vert, sizeof spv_present_vert))) return false;
    if (!s_pp.fs && !(s_pp.fs = shader_module(spv_present_frag, sizeof spv_present_frag))) return false;
    if (!s_pp.near && !sampler(VK_FILTER_NEAREST, &s_pp.near)) return false;
    if (!s_pp.lin && !sampler(VK_FILTER_LINEAR, &s_pp.lin)) return false;
    if (!s_pp.dsl) {
        VkDescriptorSetLayoutBinding binding{};
        binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        binding.descriptorCount = 1;
        binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
        VkDescriptorSetLayoutCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        info.bindingCount = 1;
        info.pBindings = &binding;
        if (p_vkCreateDescriptorSetLayout(s_ctx.dev, &info, nullptr, &s_pp.dsl) != VK_SUCCESS) return false;
    }
    if (!s_pp.pool) {
        // Sized exactly: one combined image sampler for each of the kFrames sets. No further set
        // can be allocated from this pool.
        const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kFrames};
        VkDescriptorPoolCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        info.maxSets = kFrames;
        info.poolSizeCount = 1;
        info.pPoolSizes = &size;
        if (p_vkCreateDescriptorPool(s_ctx.dev, &info, nullptr, &s_pp.pool) != VK_SUCCESS) return false;
        // Two layouts are written out, which fits kFrames being 2. A larger kFrames would leave
        // null layouts at the end of the list.
        const VkDescriptorSetLayout layouts[kFrames] = {s_pp.dsl, s_pp.dsl};
        VkDescriptorSetAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        ai.descriptorPool = s_pp.pool;
        ai.descriptorSetCount = kFrames;
        ai.pSetLayouts = layouts;
        if (p_vkAllocateDescriptorSets(s_ctx.dev, &ai, s_pp.ds) != VK_SUCCESS) return false;
    }
    // The push range is visible to the fragment stage alone, and the stage flags given in pp_draw
    // have to match it.
    const VkPushConstantRange push{VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(PresentPush)};
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = 1;
    info.pSetLayouts = &s_pp.dsl;
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &push;
    return p_vkCreatePipelineLayout(s_ctx.dev, &info, nullptr, &s_pp.pl) == VK_SUCCESS;
}

bool create_render_pass() {
    VkAttachmentDescription colour{};
    colour.format = static_cast<VkFormat>(s_ctx.sc_format);
    colour.samples = VK_SAMPLE_COUNT_1_BIT;
    // The clear covers the whole render area, not just the letterbox rectangle, and so paints the
    // black bars.
    colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    colour.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The same layout clear_black leaves behind, so finish_present need not know which path drew
    // the picture.
    colour.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    const VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &ref;
    VkSubpassDependency deps[2]{};
    // Ties the layout change at the start of the pass to the colour output stage, which the submit
    // holds back until the acquire semaphore signals. Otherwise the transition could run before
    // the image is available.
    deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    deps[0].dstSubpass = 0;
    deps[0].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    // Makes the finished picture visible to transfers, so that the overlay copies recorded next
    // land on top of it.
    deps[1].srcSubpass = 0;
    deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[1].dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    deps[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[1].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 1;
    info.pAttachments = &colour;
    info.subpassCount = 1;
    info.pSubpasses = &sub;
    info.dependencyCount = 2;
    info.pDependencies = deps;
    return p_vkCreateRenderPass(s_ctx.dev, &info, nullptr, &s_pp.rp) == VK_SUCCESS;
}

// The pipeline of one filter: whether texels are blended is the fragment
// shader's specialisation constant.
bool create_pipeline(int linear) {
    // The parameter is also the index into the pipeline pair, so it must be exactly 0 or 1.
    VkPipelineShaderStageCreateInfo stages[2];
    shader_stages(s_pp.vs, s_pp.fs, stages);
    // The stage info only points into this object, so it must stay alive until the pipeline has
    // been created.
    const FragmentSwitch blend(linear != 0);
    stages[1].pSpecializationInfo = &blend.spec;
    // Left empty: the pass binds no vertex buffer.
    VkPipelineVertexInputStateCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    const FixedState fixed;
    // Blending stays disabled, so the picture replaces the cleared pixels.
    VkPipelineColorBlendAttachmentState attachment{};
    attachment.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo cb{};
    cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    cb.attachmentCount = 1;
    cb.pAttachments = &attachment;
    // Viewport and scissor are set while recording, so a new letterbox rectangle needs no new
    // pipeline.
    const VkDynamicState dynamic[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dyn{};
    dyn.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dyn.dynamicStateCount = 2;
    dyn.pDynamicStates = dynamic;
    VkGraphicsPipelineCreateInfo info = fixed.pipeline(stages, &vi);
    info.pColorBlendState = &cb;
    info.pDynamicState = &dyn;
    info.layout = s_pp.pl;
    info.renderPass = s_pp.rp;
    return p_vkCreateGraphicsPipelines(s_ctx.dev, VK_NULL_HANDLE, 1, &info, nullptr, &s_pp.pipe[linear]) ==
           VK_SUCCESS;
}

// Must run after init_device_objects, as the pipelines are built from its shaders and layout. The
// render pass comes first because both pipelines are created against it.
bool init_swapchain_objects() {
    if (!s_pp.rp && !create_render_pass()) return false;
    return (s_pp.pipe[0] || create_pipeline(0)) && (s_pp.pipe[1] || create_pipeline(1));
}

// Nulling the handle makes a repeated release harmless and marks the object as due for rebuilding.
template <typename T, typename F>
void destroy(T& handle, F fn) {
    if (handle) fn(s_ctx.dev, handle, nullptr);
    handle = VK_NULL_HANDLE;
}

// Makes the view and framebuffer of one swapchain image when that image is first drawn to. If only
// the framebuffer fails, the view is kept and a later attempt goes on from there.
bool frame_target(uint32_t index) {
    if (s_pp.fbs[index]) return true;
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = s_ctx.sc_images[index];
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = static_cast<VkFormat>(s_ctx.sc_format);
    vi.subresourceRange = VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (!s_pp.views[index] && p_vkCreateImageView(s_ctx.dev, &vi, nullptr, &s_pp.views[index]) != VK_SUCCESS) {
        // The output handle is not to be relied on after a failed create call, and a stray value
        // would later pass for a finished view.
        s_pp.views[index] = VK_NULL_HANDLE;
        return false;
    }
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb.renderPass = s_pp.rp;
    fb.attachmentCount = 1;
    fb.pAttachments = &s_pp.views[index];
    fb.width = s_ctx.sc_extent.width;
    fb.height = s_ctx.sc_extent.height;
    fb.layers = 1;
    if (p_vkCreateFramebuffer(s_ctx.dev, &fb, nullptr, &s_pp.fbs[index]) != VK_SUCCESS) {
        s_pp.fbs[index] = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

}  // namespace

bool pp_available() {
    if (s_pp_failed) return false;
    const bool forced = s_pp_fail_next_build;
    // Taken back at once, so it spoils one build only. That refusal still lasts, through
    // s_pp_failed, even if the pass was already complete.
    s_pp_fail_next_build = false;
    if (!forced && init_device_objects() && init_swapchain_objects()) return true;
    s_pp_failed = true;
    // Later calls return at the top of the method, so the message appears once per failure and not
    // once per frame.
    std::fputs("quelvaron: vulkan: present pass unavailable, using blit\n", stderr);
    return false;
}

bool pp_draw(VkCommandBuffer cb, uint32_t index, int slot, VkImageView source, int linear,
             const vkrules::Rect& box, const float uv[4]) {
    // The view and framebuffer arrays have a fixed size, so an index beyond them is refused and
    // the caller blits instead.
    if (index >= vkrules::kMaxSwapchainImages || index >= s_ctx.sc_count) return false;
    // Vulkan requires a viewport width above zero, so an empty box cannot be drawn.
    if (box.x1 <= box.x0 || box.y1 <= box.y0) return false;
    if (!frame_target(index)) return false;
    VkDescriptorImageInfo image{linear ? s_pp.lin : s_pp.near, source, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = s_pp.ds[slot];
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    // The source can change from frame to frame, between VRAM and a wide surface, so the set is
    // written for each draw. This relies on acquire_present having waited for the slot's fence, as
    // a set in use by the GPU must not be updated.
    p_vkUpdateDescriptorSets(s_ctx.dev, 1, &write, 0, nullptr);

    const VkClearValue black{{{0.0f, 0.0f, 0.0f, 1.0f}}};
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = s_pp.rp;
    begin.framebuffer = s_pp.fbs[index];
    begin.renderArea.extent = s_ctx.sc_extent;
    begin.clearValueCount = 1;
    begin.pClearValues = &black;
    p_vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
    // The viewport maps the triangle onto the letterbox rectangle: x0 240 and x1 1680 give an
    // origin of 240 and a width of 1440. The scissor repeats the rectangle, so nothing is drawn
    // over the black bars.
    const VkViewport viewport{static_cast<float>(box.x0), static_cast<float>(box.y0),
                              static_cast<float>(box.x1 - box.x0), static_cast<float>(box.y1 - box.y0), 0.0f, 1.0f};
    const VkRect2D scissor{{box.x0, box.y0},
                           {static_cast<uint32_t>(box.x1 - box.x0), static_cast<uint32_t>(box.y1 - box.y0)}};
    p_vkCmdSetViewport(cb, 0, 1, &viewport);
    p_vkCmdSetScissor(cb, 0, 1, &scissor);
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pp.pipe[linear ? 1 : 0]);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pp.pl, 0, 1, &s_pp.ds[slot], 0, nullptr);
    const PresentPush push{{uv[0], uv[1], uv[2], uv[3]}};
    p_vkCmdPushConstants(cb, s_pp.pl, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(push), &push);
    p_vkCmdDraw(cb, 3, 1, 0, 0);
    p_vkCmdEndRenderPass(cb);
    return true;
}

// Framebuffers go before the views and render pass they were made from. The loop covers the full
// arrays, as unused entries are null and skipped. The GPU must have finished with these objects;
// recreate_swapchain waits for the device first.
void pp_release_swapchain() {
    for (uint32_t i = 0; i < vkrules::kMaxSwapchainImages; ++i) {
        destroy(s_pp.fbs[i], p_vkDestroyFramebuffer);
        destroy(s_pp.views[i], p_vkDestroyImageView);
    }
    for (VkPipeline& pipe : s_pp.pipe) destroy(pipe, p_vkDestroyPipeline);
    destroy(s_pp.rp, p_vkDestroyRenderPass);
}

void pp_release() {
    pp_release_swapchain();
    destroy(s_pp.pl, p_vkDestroyPipelineLayout);
    destroy(s_pp.pool, p_vkDestroyDescriptorPool);
    // The sets were freed together with their pool, so the handles only have to be forgotten.
    for (VkDescriptorSet& ds : s_pp.ds) ds = VK_NULL_HANDLE;
    destroy(s_pp.dsl, p_vkDestroyDescriptorSetLayout);
    destroy(s_pp.near, p_vkDestroySampler);
    destroy(s_pp.lin, p_vkDestroySampler);
    destroy(s_pp.vs, p_vkDestroyShaderModule);
    destroy(s_pp.fs, p_vkDestroyShaderModule);
    // Lets a restarted renderer try the pass again after an earlier failure.
    s_pp_failed = false;
    s_pp_fail_next_build = false;
}

}  // namespace vkr
