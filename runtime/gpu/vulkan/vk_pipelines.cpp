// Descriptor sets, pipeline layouts, the embedded shader programs and the
// lazily built pipeline cache of the Vulkan renderer.
#include <stdint.h>

#include "runtime/gpu/vulkan/vk_internal.h"
#include "runtime/gpu/vulkan/vk_shaders.h"

namespace vkr {

// Shared by all functions here: create_pipeline_objects fills it, get_pipeline adds graphics
// pipelines on first use, next_blit_set steps through its blit sets, and destroy_pipeline_objects
// empties it again. A null handle means "not built", which is what both the lazy cache and the
// teardown test for.
Pipelines s_pipes;

FixedState::FixedState() {
    ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    vp.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Only the counts are set, with no viewport or scissor rectangles, so a pipeline built from
    // this state must declare both as dynamic, as build_pipeline does.
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
}

// The returned struct points into this object as well as at stages and vi, so all three must
// outlive the pipeline creation call. Depth-stencil, blend, dynamic state, layout and render pass
// stay null for the caller to fill in.
VkGraphicsPipelineCreateInfo FixedState::pipeline(const VkPipelineShaderStageCreateInfo* stages,
                                                  const VkPipelineVertexInputStateCreateInfo* vi) const {
    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = vi;
    info.pInputAssemblyState = &ia;
    info.pViewportState = &vp;
    info.pRasterizationState = &rs;
    info.pMultisampleState = &ms;
    info.basePipelineIndex = -1;
    return info;
}

// One boolean specialization constant with id 0. spec points at this object's own entry and on
// members, so the object has to stay alive and in place until the pipeline is created.
FragmentSwitch::FragmentSwitch(bool value) : on(value ? VK_TRUE : VK_FALSE), entry{0, 0, sizeof(VkBool32)}, spec{} {
    spec.mapEntryCount = 1;
    spec.pMapEntries = &entry;
    spec.dataSize = sizeof on;
    spec.pData = &on;
}

// Fills exactly two entries, vertex first, matching the stageCount of 2 in FixedState::pipeline.
// Each entry is reset first, so pSpecializationInfo is null unless the caller sets it afterwards.
void shader_stages(VkShaderModule vs, VkShaderModule fs, VkPipelineShaderStageCreateInfo out[2]) {
    for (int i = 0; i < 2; ++i) {
        out[i] = VkPipelineShaderStageCreateInfo{};
        out[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        out[i].pName = "main";
    }
    out[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    out[0].module = vs;
    out[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    out[1].module = fs;
}

// The size is in bytes, not 32-bit words; callers get it from sizeof on the embedded array, which
// would give the wrong value for a pointer. Failure is reported as a null handle, without a log
// line from here.
VkShaderModule shader_module(const uint32_t* code, size_t bytes) {
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = bytes;
    info.pCode = code;
    VkShaderModule m = VK_NULL_HANDLE;
    if (p_vkCreateShaderModule(s_ctx.dev, &info, nullptr, &m) != VK_SUCCESS) return VK_NULL_HANDLE;
    return m;
}

namespace {

int set_layout(VkDescriptorSetLayout* out, const VkDescriptorSetLayoutBinding* bindings, uint32_t n,
               const char* name) {
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = n;
    info.pBindings = bindings;
    if (!made(p_vkCreateDescriptorSetLayout(s_ctx.dev, &info, nullptr, out), out, name)) return 0;
    return 1;
}

// Stops at the first failure. Layouts made before it stay in s_pipes, where
// destroy_pipeline_objects picks them up.
int create_set_layouts() {
    const VkDescriptorSetLayoutBinding sampled{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                               VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    const VkDescriptorSetLayoutBinding pack[2] = {
        {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}};
    return set_layout(&s_pipes.dsl_tex, &sampled, 1, "dsl tex") &&
           set_layout(&s_pipes.dsl_blit, &sampled, 1, "dsl blit") &&
           set_layout(&s_pipes.dsl_pack, pack, 2, "dsl pack");
}

int allocate_sets() {
    // One sampler descriptor goes to ds_tex, one to binding 0 of ds_pack and one to each blit set.
    // With 66 in total that leaves 64 for the ring, so raising kBlitSets above 64 means raising
    // both this count and maxSets.
    const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 66},
                                           {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1}};
    VkDescriptorPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool.maxSets = 66;
    pool.poolSizeCount = 2;
    pool.pPoolSizes = sizes;
    if (!made(p_vkCreateDescriptorPool(s_ctx.dev, &pool, nullptr, &s_pipes.dpool), &s_pipes.dpool,
              "desc pool"))
        return 0;
    VkDescriptorSetAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorPool = s_pipes.dpool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &s_pipes.dsl_tex;
    if (p_vkAllocateDescriptorSets(s_ctx.dev, &ai, &s_pipes.ds_tex) != VK_SUCCESS)
        return fail("desc set alloc");
    ai.pSetLayouts = &s_pipes.dsl_pack;
    if (p_vkAllocateDescriptorSets(s_ctx.dev, &ai, &s_pipes.ds_pack) != VK_SUCCESS)
        return fail("desc set alloc");
    VkDescriptorSetLayout blit_layouts[kBlitSets];
    // The allocation call reads one layout per set, so the same handle has to be repeated
    // kBlitSets times.
    for (auto& l : blit_layouts) l = s_pipes.dsl_blit;
    ai.descriptorSetCount = kBlitSets;
    ai.pSetLayouts = blit_layouts;
    if (p_vkAllocateDescriptorSets(s_ctx.dev, &ai, s_pipes.ds_blit_ring) != VK_SUCCESS) {
        return fail("blit set alloc");
    }
    return 1;
}

// Points the texture and pack sets at their images once; the blit sets are written per use in
// next_blit_set. The image views and the sampler in s_ctx must already exist, and if a view is
// recreated these sets have to be written again.
void write_fixed_sets() {
    const VkDescriptorImageInfo raw{s_ctx.samp, s_ctx.raw.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo vram{s_ctx.samp, s_ctx.vram.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    // The raw image appears twice: the pack shader writes it as a storage image in GENERAL layout,
    // while ds_tex samples it in SHADER_READ_ONLY_OPTIMAL. It has to be moved between the two
    // layouts around a pack. A storage image takes no sampler, hence the null handle.
    const VkDescriptorImageInfo storage{VK_NULL_HANDLE, s_ctx.raw.view, VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet w[3]{};
    for (auto& x : w) {
        x.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        x.descriptorCount = 1;
        x.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    }
    w[0].dstSet = s_pipes.ds_tex;
    w[0].pImageInfo = &raw;
    w[1].dstSet = s_pipes.ds_pack;
    w[1].pImageInfo = &vram;
    w[2].dstSet = s_pipes.ds_pack;
    w[2].dstBinding = 1;
    w[2].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    w[2].pImageInfo = &storage;
    p_vkUpdateDescriptorSets(s_ctx.dev, 3, w, 0, nullptr);
}

// A null set gives a layout without descriptor sets, as the geo pipeline uses. The push constant
// range starts at offset 0, and code that pushes constants must name the same stages as given
// here.
int pipeline_layout(VkPipelineLayout* out, const VkDescriptorSetLayout* set, uint32_t push_bytes,
                    VkShaderStageFlags stages, const char* name) {
    const VkPushConstantRange range{stages, 0, push_bytes};
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = set ? 1 : 0;
    info.pSetLayouts = set;
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &range;
    if (!made(p_vkCreatePipelineLayout(s_ctx.dev, &info, nullptr, out), out, name)) return 0;
    return 1;
}

int create_modules() {
    s_pipes.mod_geo_v = shader_module(spv_geo_vert, sizeof spv_geo_vert);
    s_pipes.mod_geo_f = shader_module(spv_geo_frag, sizeof spv_geo_frag);
    s_pipes.mod_tex_v = shader_module(spv_geo_tex_vert, sizeof spv_geo_tex_vert);
    s_pipes.mod_tex_f = shader_module(spv_geo_tex_frag, sizeof spv_geo_tex_frag);
    s_pipes.mod_blit_v = shader_module(spv_blit_vert, sizeof spv_blit_vert);
    s_pipes.mod_blit_f = shader_module(spv_blit_frag, sizeof spv_blit_frag);
    // The handles are tested together after all six attempts; on failure, the modules that did
    // succeed remain in s_pipes for the teardown.
    if (!s_pipes.mod_geo_v || !s_pipes.mod_geo_f || !s_pipes.mod_tex_v || !s_pipes.mod_tex_f ||
        !s_pipes.mod_blit_v || !s_pipes.mod_blit_f) {
        return fail("shader module failed");
    }
    return 1;
}

int create_pack_pipeline() {
    VkShaderModule pack = shader_module(spv_pack_comp, sizeof spv_pack_comp);
    if (!pack) return fail("pack module failed");
    VkComputePipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = pack;
    info.stage.pName = "main";
    info.layout = s_pipes.pl_pack;
    const VkResult r =
        p_vkCreateComputePipelines(s_ctx.dev, VK_NULL_HANDLE, 1, &info, nullptr, &s_pipes.pipe_pack);
    // The module is needed only while the pipeline is being created, so it is released before the
    // result is checked and neither path leaks it.
    p_vkDestroyShaderModule(s_ctx.dev, pack, nullptr);
    if (r != VK_SUCCESS) {
        // Leaves a null handle so that destroy_pipeline_objects skips it.
        s_pipes.pipe_pack = VK_NULL_HANDLE;
        return fail("pack pipeline failed");
    }
    return 1;
}

// Vertex input of one pipeline kind.
struct VertexLayout {
    VkVertexInputBindingDescription binding;
    VkVertexInputAttributeDescription attrs[9];
    // Number of attrs in use; 0 means the pipeline takes no vertex buffer.
    uint32_t count;
};

// Attribute locations and byte offsets must agree with the vertex shader inputs and with the
// structure the vertices are written in. Offsets are running sums: the geo position takes 8 bytes,
// so its four floats start at 8 and end at 24; the last textured attribute starts at 72 and ends
// at 76. Other kinds, such as blit, keep a count of 0.
VertexLayout vertex_layout(int kind) {
    VertexLayout l{};
    if (kind == kKindTexFiltered) kind = kKindTex;
    if (kind == kKindGeo) {
        l.binding = VkVertexInputBindingDescription{0, kGeoStride, VK_VERTEX_INPUT_RATE_VERTEX};
        l.attrs[0] = {0, 0, VK_FORMAT_R32G32_SFLOAT, 0};
        l.attrs[1] = {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8};
        l.count = 2;
    } else if (kind == kKindTex) {
        l.binding = VkVertexInputBindingDescription{0, kTexStride, VK_VERTEX_INPUT_RATE_VERTEX};
        l.attrs[0] = {0, 0, VK_FORMAT_R32G32_SFLOAT, 0};
        l.attrs[1] = {1, 0, VK_FORMAT_R32G32_SFLOAT, 8};
        l.attrs[2] = {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16};
        l.attrs[3] = {3, 0, VK_FORMAT_R32G32_SFLOAT, 32};
        l.attrs[4] = {4, 0, VK_FORMAT_R32G32_SFLOAT, 40};
        l.attrs[5] = {5, 0, VK_FORMAT_R32_SFLOAT, 48};
        l.attrs[6] = {6, 0, VK_FORMAT_R32_SFLOAT, 52};
        l.attrs[7] = {7, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 56};
        l.attrs[8] = {8, 0, VK_FORMAT_R32_SFLOAT, 72};
        l.count = 9;
    }
    return l;
}

// Mode 0 overwrites, 1 averages, 3 subtracts the source from the destination, 4 adds a quarter of
// the source, and other values add both in full. With source 0.4 and destination 0.6, modes 1, 2,
// 3 and 4 give 0.5, 1.0, 0.2 and 0.7. The factors for 1 and 4 come from blend_constant, so the two
// functions must change together.
VkPipelineColorBlendAttachmentState blend_state(int blend, int colour_off) {
    VkPipelineColorBlendAttachmentState a{};
    // With colour off nothing reaches the colour attachment, but the stencil operations still run.
    a.colorWriteMask = colour_off ? 0u
                                  : (VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                     VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT);
    if (blend == 0) return a;
    a.blendEnable = VK_TRUE;
    a.colorBlendOp = VK_BLEND_OP_ADD;
    a.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
    a.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
    if (blend == 1) {
        a.srcColorBlendFactor = VK_BLEND_FACTOR_CONSTANT_ALPHA;
        a.dstColorBlendFactor = VK_BLEND_FACTOR_CONSTANT_ALPHA;
    } else if (blend == 3) {
        // Reverse subtract computes destination minus source; the plain subtract operation would
        // swap them.
        a.colorBlendOp = VK_BLEND_OP_REVERSE_SUBTRACT;
    } else if (blend == 4) {
        a.srcColorBlendFactor = VK_BLEND_FACTOR_CONSTANT_ALPHA;
    }
    // The fragment's alpha (its mask bit) replaces the stored one.
    a.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    a.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    a.alphaBlendOp = VK_BLEND_OP_ADD;
    return a;
}

float blend_constant(int blend) {
    if (blend == 1) return 0.5f;
    if (blend == 4) return 0.25f;
    return 1.0f;
}

// Only bit 0 of the stencil takes part. Mode 0 draws everywhere and stores the reference bit; the
// others draw only where the stored bit equals the reference. Mode 1 then leaves the bit alone,
// and mode 2 flips it: with reference 0, a pixel holding 0 is drawn and becomes 1, so a later
// overlapping fragment fails there.
VkStencilOpState stencil_state(int mask_mode) {
    VkStencilOpState s{};
    s.failOp = VK_STENCIL_OP_KEEP;
    s.depthFailOp = VK_STENCIL_OP_KEEP;
    s.compareMask = 1;
    s.writeMask = 1;
    if (mask_mode == 0) {
        s.compareOp = VK_COMPARE_OP_ALWAYS;
        s.passOp = VK_STENCIL_OP_REPLACE;
    } else {
        s.compareOp = VK_COMPARE_OP_EQUAL;
        s.passOp = mask_mode == 1 ? VK_STENCIL_OP_KEEP : VK_STENCIL_OP_INVERT;
    }
    return s;
}

VkPipeline build_pipeline(int kind, int blend, int mask_mode, int colour_off) {
    // Has to read kind before the next line folds the filtered kind into the plain textured one.
    // Both share shaders, vertex layout and pipeline layout, and differ only in this constant.
    const FragmentSwitch filtered(kind == kKindTexFiltered);
    if (kind == kKindTexFiltered) kind = kKindTex;
    VkShaderModule vs = kind == kKindGeo   ? s_pipes.mod_geo_v
                        : kind == kKindTex ? s_pipes.mod_tex_v
                                           : s_pipes.mod_blit_v;
    VkShaderModule fs = kind == kKindGeo   ? s_pipes.mod_geo_f
                        : kind == kKindTex ? s_pipes.mod_tex_f
                                           : s_pipes.mod_blit_f;
    VkPipelineShaderStageCreateInfo stages[2];
    shader_stages(vs, fs, stages);
    if (kind == kKindTex) stages[1].pSpecializationInfo = &filtered.spec;

    // The create infos below hold pointers to this and the other locals, so these must all stay in
    // scope until the create call returns.
    const VertexLayout layout = vertex_layout(kind);
    VkPipelineVertexInputStateCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    if (layout.count) {
        vi.vertexBindingDescriptionCount = 1;
        vi.pVertexBindingDescriptions = &layout.binding;
        vi.vertexAttributeDescriptionCount = layout.count;
        vi.pVertexAttributeDescriptions = layout.attrs;
    }
    const FixedState fixed;
    VkPipelineDepthStencilStateCreateInfo ds{};
    ds.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    ds.stencilTestEnable = VK_TRUE;
    ds.front = stencil_state(mask_mode);
    // Nothing is culled, so triangles of either winding are drawn and both faces need the same
    // stencil behaviour.
    ds.back = ds.front;
    const VkPipelineColorBlendAttachmentState attachment = blend_state(blend, colour_off);
    VkPipelineColorBlendStateCreateInfo cb{};
    cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    cb.attachmentCount = 1;
    cb.pAttachments = &attachment;
    for (float& c : cb.blendConstants) c = blend_constant(blend);
    // The stencil reference is dynamic too, so whoever binds the pipeline must set viewport,
    // scissor and reference before drawing.
    const VkDynamicState dynamic[3] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                       VK_DYNAMIC_STATE_STENCIL_REFERENCE};
    VkPipelineDynamicStateCreateInfo dyn{};
    dyn.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dyn.dynamicStateCount = 3;
    dyn.pDynamicStates = dynamic;

    VkGraphicsPipelineCreateInfo info = fixed.pipeline(stages, &vi);
    info.pDepthStencilState = &ds;
    info.pColorBlendState = &cb;
    info.pDynamicState = &dyn;
    info.layout = kind == kKindGeo ? s_pipes.pl_geo : kind == kKindTex ? s_pipes.pl_tex : s_pipes.pl_blit;
    // Ties every cached pipeline to this render pass; if it is replaced by an incompatible one,
    // the cache must be emptied.
    info.renderPass = s_ctx.rpass;
    VkPipeline pipe = VK_NULL_HANDLE;
    if (p_vkCreateGraphicsPipelines(s_ctx.dev, VK_NULL_HANDLE, 1, &info, nullptr, &pipe) != VK_SUCCESS) {
        log_line("graphics pipeline create failed");
        return VK_NULL_HANDLE;
    }
    return pipe;
}

// Skips null handles and clears the handle afterwards, so teardown works after a partly failed
// creation and can be repeated.
template <typename T, typename F>
void destroy(T& handle, F fn) {
    if (handle) fn(s_ctx.dev, handle, nullptr);
    handle = VK_NULL_HANDLE;
}

}  // namespace

// The order matters: sets and pipeline layouts need the set layouts, and the pack pipeline needs
// pl_pack. On a 0 return, whatever was made so far stays in s_pipes until destroy_pipeline_objects
// runs. Graphics pipelines are not built here but on the first get_pipeline call.
int create_pipeline_objects() {
    if (!create_set_layouts() || !allocate_sets()) return 0;
    write_fixed_sets();
    const VkShaderStageFlags vf = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    if (!pipeline_layout(&s_pipes.pl_geo, nullptr, 12, VK_SHADER_STAGE_VERTEX_BIT, "pl geo") ||
        !pipeline_layout(&s_pipes.pl_tex, &s_pipes.dsl_tex, 48, vf, "pl tex") ||
        !pipeline_layout(&s_pipes.pl_blit, &s_pipes.dsl_blit, 48, vf, "pl blit") ||
        !pipeline_layout(&s_pipes.pl_pack, &s_pipes.dsl_pack, 12, VK_SHADER_STAGE_COMPUTE_BIT, "pl pack")) {
        return 0;
    }
    return create_modules() && create_pack_pipeline();
}

// The GPU must have finished with all of these objects before this runs.
void destroy_pipeline_objects() {
    for (VkPipeline& p : s_pipes.pipe_cache) destroy(p, p_vkDestroyPipeline);
    destroy(s_pipes.pipe_pack, p_vkDestroyPipeline);
    destroy(s_pipes.mod_geo_v, p_vkDestroyShaderModule);
    destroy(s_pipes.mod_geo_f, p_vkDestroyShaderModule);
    destroy(s_pipes.mod_tex_v, p_vkDestroyShaderModule);
    destroy(s_pipes.mod_tex_f, p_vkDestroyShaderModule);
    destroy(s_pipes.mod_blit_v, p_vkDestroyShaderModule);
    destroy(s_pipes.mod_blit_f, p_vkDestroyShaderModule);
    destroy(s_pipes.pl_geo, p_vkDestroyPipelineLayout);
    destroy(s_pipes.pl_tex, p_vkDestroyPipelineLayout);
    destroy(s_pipes.pl_blit, p_vkDestroyPipelineLayout);
    destroy(s_pipes.pl_pack, p_vkDestroyPipelineLayout);
    destroy(s_pipes.dpool, p_vkDestroyDescriptorPool);
    // Destroying the pool already freed its sets, so their handles are only cleared.
    s_pipes.ds_tex = s_pipes.ds_pack = VK_NULL_HANDLE;
    for (auto& s : s_pipes.ds_blit_ring) s = VK_NULL_HANDLE;
    s_pipes.ds_blit_idx = 0;
    destroy(s_pipes.dsl_tex, p_vkDestroyDescriptorSetLayout);
    destroy(s_pipes.dsl_blit, p_vkDestroyDescriptorSetLayout);
    destroy(s_pipes.dsl_pack, p_vkDestroyDescriptorSetLayout);
    // The sampler lives in s_ctx but is destroyed here, so it must be created again before another
    // create_pipeline_objects call, which writes it into the sets.
    destroy(s_ctx.samp, p_vkDestroySampler);
}

// Returns the cached pipeline, building it on first use. A failed build leaves the slot null, so
// the next call with the same arguments tries again; callers must handle a null result.
VkPipeline get_pipeline(int kind, int blend, int mask_mode, int colour_off) {
    // Each kind has 60 slots: 10 blends, times 3 mask modes, times 2 colour states. Kind 1, blend
    // 4, mask mode 2, colour off gives 60 + 24 + 4 + 1 = 89. The range check sees only the sum, so
    // arguments must keep to their own ranges: blend 0 with mask mode 3 would land on slot 6,
    // which belongs to blend 1 with mask mode 0.
    const int index = kind * 60 + blend * 6 + mask_mode * 2 + colour_off;
    if (index < 0 || index >= kPipelineSlots) return VK_NULL_HANDLE;
    if (!s_pipes.pipe_cache[index])
        s_pipes.pipe_cache[index] = build_pipeline(kind, blend, mask_mode, colour_off);
    return s_pipes.pipe_cache[index];
}

// Hands out a different set per call because a set that pending commands still use must not be
// rewritten. The source image has to be in SHADER_READ_ONLY_OPTIMAL when the blit samples it.
VkDescriptorSet next_blit_set(VkImageView source) {
    // Reached once every set in the ring has been handed out. The index must be below kBlitSets
    // again when the sync returns, since the next line uses it unchecked.
    if (s_pipes.ds_blit_idx > kBlitSets - 1) vk_gpu_sync_internal();
    VkDescriptorSet set = s_pipes.ds_blit_ring[s_pipes.ds_blit_idx++];
    const VkDescriptorImageInfo image{s_ctx.samp, source, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = set;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &image;
    p_vkUpdateDescriptorSets(s_ctx.dev, 1, &w, 0, nullptr);
    return set;
}

}  // namespace vkr

// Tells whether get_pipeline would find this combination ready, without building it. The index
// formula is a copy of the one there and must stay identical.
extern "C" int vk_pipeline_cached(int kind, int blend, int mask_mode, int colour_off) {
    const int index = kind * 60 + blend * 6 + mask_mode * 2 + colour_off;
    if (index < 0 || index >= vkr::kPipelineSlots) return 0;
    return vkr::s_pipes.pipe_cache[index] != VK_NULL_HANDLE;
}
