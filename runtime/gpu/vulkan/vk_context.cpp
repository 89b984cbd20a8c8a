// Device layer of the Vulkan renderer: loading Vulkan through SDL, instance,
// device, swapchain, render targets, staging cache, layouts and shutdown.
#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>

#include <cstdio>
#include <cstring>

#include "runtime/gpu/vulkan/vk_internal.h"

// Brings a Vulkan device up for an SDL window and takes it down again, and supplies the image,
// staging and command-buffer helpers the drawing code builds on. start_up runs in a fixed order,
// from loader and instance through surface and device to swapchain and render targets, because
// later steps use handles that earlier ones stored in s_ctx. A failing step leaves what was made
// in place; vk_renderer_shutdown clears it, and a new attempt goes through that first. GPU work is
// recorded into the one command buffer work_cb hands out, and img_to tracks colour image layouts
// alongside it.
#define VK_RENDERER_DEFINE_POINTER(name) PFN_##name p_##name = nullptr;
VK_RENDERER_INSTANCE_FUNCS(VK_RENDERER_DEFINE_POINTER)
VK_RENDERER_DEVICE_FUNCS(VK_RENDERER_DEFINE_POINTER)
PFN_vkCreateInstance p_vkCreateInstance = nullptr;
#undef VK_RENDERER_DEFINE_POINTER

namespace vkr {

Context s_ctx;

void log_line(const char* text) {
    if (!text) return;  // quiet creations pass no text
    std::fprintf(stderr, "quelvaron: vulkan: %s\n", text);
}

namespace {

PFN_vkGetInstanceProcAddr s_gipa = nullptr;
PFN_vkEnumerateInstanceExtensionProperties s_enum_ext = nullptr;
PFN_vkEnumerateInstanceLayerProperties s_enum_layers = nullptr;

// Passes on the result of fail, so the loading macros can return it directly.
int missing(const char* name) {
    char text[128];
    std::snprintf(text, sizeof text, "missing %s", name);
    return fail(text);
}

// Needs a live instance. Loading stops at the first name not found, which leaves the pointers
// after it unset; shutdown therefore tests the instance-level pointers it calls.
int load_instance_functions() {
#define VK_RENDERER_LOAD(name)                                              \
    p_##name = reinterpret_cast<PFN_##name>(s_gipa(s_ctx.instance, #name)); \
    if (!p_##name) return missing(#name);
    VK_RENDERER_INSTANCE_FUNCS(VK_RENDERER_LOAD)
#undef VK_RENDERER_LOAD
    return 1;
}

// Resolved through the device rather than the instance, so calls go to this device's driver
// directly. If one is absent, device_functions stays 0 and the teardown takes its short path.
int load_device_functions() {
#define VK_RENDERER_LOAD(name)                                                        \
    p_##name = reinterpret_cast<PFN_##name>(p_vkGetDeviceProcAddr(s_ctx.dev, #name)); \
    if (!p_##name) return missing(#name);
    VK_RENDERER_DEVICE_FUNCS(VK_RENDERER_LOAD)
#undef VK_RENDERER_LOAD
    return 1;
}

// Returns the first type that the resource allows and that has all the wanted properties, or -1.
// With bits 0b0110 and only type 2 offering the properties, type 1 is passed over and 2 is
// returned. Callers must test for -1 before using the index.
int memory_type(uint32_t bits, VkMemoryPropertyFlags wanted) {
    for (uint32_t i = 0; i < s_ctx.memprops.memoryTypeCount; ++i) {
        if ((bits & (1u << i)) && (s_ctx.memprops.memoryTypes[i].propertyFlags & wanted) == wanted) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int create_instance() {
    Uint32 count = 0;
    // The list belongs to SDL and must not be freed here.
    const char* const* names = SDL_Vulkan_GetInstanceExtensions(&count);
    if (!names) return fail("SDL_Vulkan_GetInstanceExtensions failed");
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "quelvaron";
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = vkrules::enabled_extension_count(count);
    info.ppEnabledExtensionNames = names;
    if (!made(p_vkCreateInstance(&info, nullptr, &s_ctx.instance), &s_ctx.instance,
              "vkCreateInstance failed"))
        return 0;
    return 1;
}

// Reduces a physical device to plain facts that choose_device can weigh. Needs the surface,
// because present support is asked for each queue family against it.
vkrules::DeviceCandidate describe_device(VkPhysicalDevice phys) {
    VkPhysicalDeviceProperties props;
    p_vkGetPhysicalDeviceProperties(phys, &props);
    vkrules::DeviceCandidate c{};
    c.discrete = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    VkQueueFamilyProperties families[vkrules::kMaxQueueFamilies];
    uint32_t n = 0;
    p_vkGetPhysicalDeviceQueueFamilyProperties(phys, &n, nullptr);
    // The second query treats n as the capacity of the array, so it is cut to the array's size
    // first; families beyond that are not considered.
    if (n > vkrules::kMaxQueueFamilies) n = vkrules::kMaxQueueFamilies;
    p_vkGetPhysicalDeviceQueueFamilyProperties(phys, &n, families);
    c.family_count = n;
    for (uint32_t f = 0; f < n; ++f) {
        // Bit f stands for family f. Graphics on family 0 and presenting on 0 and 2 give masks 1
        // and 5.
        if (families[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) c.graphics_mask |= 1u << f;
        // Starts as false, so a query that fails without writing a result counts as no support.
        VkBool32 present = VK_FALSE;
        p_vkGetPhysicalDeviceSurfaceSupportKHR(phys, f, s_ctx.surface, &present);
        if (present) c.present_mask |= 1u << f;
    }
    return c;
}

}  // namespace

// Lets vkrules pick among the described devices and stores the device, its queue family and its
// memory properties in s_ctx. The surface must exist already. One family has to serve both
// graphics and present, since start_up creates a single queue.
int pick_device() {
    uint32_t n = 0;
    p_vkEnumeratePhysicalDevices(s_ctx.instance, &n, nullptr);
    if (n == 0) return fail("no Vulkan physical devices");
    VkPhysicalDevice devices[vkrules::kMaxDevices];
    // Devices beyond the fixed array are ignored rather than written past its end.
    if (n > vkrules::kMaxDevices) n = vkrules::kMaxDevices;
    p_vkEnumeratePhysicalDevices(s_ctx.instance, &n, devices);
    vkrules::DeviceCandidate candidates[vkrules::kMaxDevices];
    for (uint32_t i = 0; i < n; ++i) candidates[i] = describe_device(devices[i]);
    const vkrules::DevicePick pick = vkrules::choose_device(candidates, n);
    if (pick.device < 0) return fail("no graphics+present queue family");
    // The candidates were filled in the same order as the devices, so the pick indexes both
    // arrays.
    s_ctx.phys = devices[pick.device];
    s_ctx.qfam = static_cast<uint32_t>(pick.family);
    // memory_type searches this copy, so it has to be filled before an image or buffer is
    // allocated.
    p_vkGetPhysicalDeviceMemoryProperties(s_ctx.phys, &s_ctx.memprops);
    VkPhysicalDeviceProperties props;
    p_vkGetPhysicalDeviceProperties(s_ctx.phys, &props);
    std::fprintf(stderr, "quelvaron: vulkan: device = %s\n", props.deviceName);
    return 1;
}

// Runs at start-up and can run again once the window has an area. It overwrites the swapchain
// handle and passes no old swapchain, so the caller has to have dealt with a previous one.
int create_swapchain() {
    VkSurfaceCapabilitiesKHR caps;
    p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR(s_ctx.phys, s_ctx.surface, &caps);
    VkSurfaceFormatKHR formats[16];
    // Goes in as the capacity and comes back as the number of entries written.
    uint32_t nf = 16;
    p_vkGetPhysicalDeviceSurfaceFormatsKHR(s_ctx.phys, s_ctx.surface, &nf, formats);
    // The rules take plain integers, so formats and colour spaces are split into two arrays that
    // share an index.
    uint32_t fmt[16], spaces[16];
    for (uint32_t i = 0; i < nf; ++i) {
        fmt[i] = formats[i].format;
        spaces[i] = formats[i].colorSpace;
    }
    // A surface without formats cannot be presented to: stop here rather
    // than ask for whatever lies past the end of the list.
    const int chosen = vkrules::choose_surface_format(fmt, spaces, nf);
    if (chosen < 0) return fail("no surface formats");
    s_ctx.sc_format = fmt[chosen];

    int win_w = 0, win_h = 0;
    if (s_ctx.win) SDL_GetWindowSizeInPixels(s_ctx.win, &win_w, &win_h);
    uint32_t ew = 0, eh = 0;
    // Both the surface's extent and the window's pixel size go in, because Vulkan lets a surface
    // report 0xFFFFFFFF when the swapchain is what decides the size.
    vkrules::choose_extent(caps.currentExtent.width, caps.currentExtent.height, win_w, win_h, &ew, &eh);
    s_ctx.sc_extent = VkExtent2D{ew, eh};
    // A minimised window has no area and no swapchain can be made for it;
    // the present path asks again once the window has one.
    if (ew == 0 || eh == 0) return s_ctx.ctx_ok ? 0 : fail("window has no drawable area");

    VkPresentModeKHR modes[vkrules::kMaxPresentModes];
    uint32_t nm = vkrules::kMaxPresentModes;
    p_vkGetPhysicalDeviceSurfacePresentModesKHR(s_ctx.phys, s_ctx.surface, &nm, modes);
    uint32_t mode_values[vkrules::kMaxPresentModes];
    for (uint32_t i = 0; i < nm; ++i) mode_values[i] = modes[i];

    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = s_ctx.surface;
    // The surface's limits bound the choice; in Vulkan a maximum of 0 means there is no upper
    // limit.
    info.minImageCount = vkrules::choose_image_count(caps.minImageCount, caps.maxImageCount);
    info.imageFormat = static_cast<VkFormat>(s_ctx.sc_format);
    // Taken from the same index as the format, because the surface supports the two only as the
    // pairs it listed.
    info.imageColorSpace = static_cast<VkColorSpaceKHR>(spaces[chosen]);
    info.imageExtent = s_ctx.sc_extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // The requested mode is weighed against the modes the surface listed, so a request made
    // through vk_renderer_set_present_mode is a wish and not a demand.
    info.presentMode =
        static_cast<VkPresentModeKHR>(vkrules::choose_present_mode(s_ctx.present_mode_req, mode_values, nm));
    info.clipped = VK_TRUE;
    if (!made(p_vkCreateSwapchainKHR(s_ctx.dev, &info, nullptr, &s_ctx.swapchain), &s_ctx.swapchain,
              "vkCreateSwapchainKHR failed"))
        return 0;
    uint32_t count = 0;
    p_vkGetSwapchainImagesKHR(s_ctx.dev, s_ctx.swapchain, &count, nullptr);
    VkImage all[64];
    // Cut to the array's size before the second call, which reads count as the capacity.
    if (count > 64) count = 64;
    p_vkGetSwapchainImagesKHR(s_ctx.dev, s_ctx.swapchain, &count, all);
    // Only the kept images get a place in s_ctx.sc_images; sc_count is the bound for walking them.
    s_ctx.sc_count = vkrules::kept_image_count(count);
    for (uint32_t i = 0; i < s_ctx.sc_count; ++i) s_ctx.sc_images[i] = all[i];
    return 1;
}

namespace {

// What a failed image creation says at each step.
struct ImageTexts {
    const char* create;
    const char* no_memory_type;
    const char* alloc;
};

// A 2D optimal-tiling image in device-local memory, bound.
int image_with_memory(VkFormat format, uint32_t w, uint32_t h, VkImageUsageFlags usage,
                      const ImageTexts& texts, VkImage* img, VkDeviceMemory* mem) {
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = VkExtent3D{w, h, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // The contents start out undefined, so the first barrier has to come from this layout, the
    // value free_target also puts back into the tracked layout.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!made(p_vkCreateImage(s_ctx.dev, &info, nullptr, img), img, texts.create)) return 0;
    VkMemoryRequirements req;
    p_vkGetImageMemoryRequirements(s_ctx.dev, *img, &req);
    const int type = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // On this and later failures the image already created stays in *img; cleaning it up is left
    // to the caller.
    if (type < 0) return fail(texts.no_memory_type);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = static_cast<uint32_t>(type);
    if (!made(p_vkAllocateMemory(s_ctx.dev, &alloc, nullptr, mem), mem, texts.alloc)) return 0;
    // Binding comes before the image is used: a view may only be made of an image that has its
    // memory.
    p_vkBindImageMemory(s_ctx.dev, *img, *mem, 0);
    return 1;
}

}  // namespace

// Image, memory and, if asked for, a view over its single level and layer. A null view pointer
// stops after the memory. With quiet set the failure texts are null, which log_line ignores, so a
// caller can try and carry on without a message. Failures leave the parts already made in the
// output handles.
int make_image(VkFormat format, uint32_t w, uint32_t h, VkImageUsageFlags usage, VkImageAspectFlags aspect,
               VkImage* img, VkDeviceMemory* mem, VkImageView* view, bool quiet) {
    static const ImageTexts kTexts{"image create failed", "image memory alloc failed",
                                   "image memory alloc failed"};
    static const ImageTexts kQuiet{nullptr, nullptr, nullptr};
    if (!image_with_memory(format, w, h, usage, quiet ? kQuiet : kTexts, img, mem)) return 0;
    if (!view) return 1;
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = *img;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    vi.subresourceRange = VkImageSubresourceRange{aspect, 0, 1, 0, 1};
    if (!made(p_vkCreateImageView(s_ctx.dev, &vi, nullptr, view), view,
              quiet ? nullptr : "image view failed"))
        return 0;
    return 1;
}

namespace {

// A host-visible, host-coherent buffer mapped whole; no message on failure.
int host_buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer* buf, VkDeviceMemory* mem, void** map,
                const char* buffer_failed, const char* memory_failed) {
    *buf = VK_NULL_HANDLE;
    *mem = VK_NULL_HANDLE;
    *map = nullptr;
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (p_vkCreateBuffer(s_ctx.dev, &info, nullptr, buf) != VK_SUCCESS) {
        *buf = VK_NULL_HANDLE;
        // A null text keeps the failure silent. Vertex buffers pass texts; staging buffers pass
        // none.
        if (buffer_failed) log_line(buffer_failed);
        return 0;
    }
    VkMemoryRequirements req;
    p_vkGetBufferMemoryRequirements(s_ctx.dev, *buf, &req);
    // Host-coherent memory is required and not just preferred, because nothing here flushes mapped
    // ranges after writing them.
    const int type = memory_type(req.memoryTypeBits,
                                 VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = static_cast<uint32_t>(type);
    // The type is tested first, so the index cast from -1 never reaches the allocation.
    if (type < 0 || p_vkAllocateMemory(s_ctx.dev, &alloc, nullptr, mem) != VK_SUCCESS) {
        *mem = VK_NULL_HANDLE;
        // Undoes the buffer and resets the output handles, so a failed call leaves nothing for the
        // caller to release.
        p_vkDestroyBuffer(s_ctx.dev, *buf, nullptr);
        *buf = VK_NULL_HANDLE;
        if (memory_failed) log_line(memory_failed);
        return 0;
    }
    p_vkBindBufferMemory(s_ctx.dev, *buf, *mem, 0);
    // Mapped once for its whole life: the pointer stays valid until destroy_host_buffer unmaps it.
    if (p_vkMapMemory(s_ctx.dev, *mem, 0, VK_WHOLE_SIZE, 0, map) != VK_SUCCESS) {
        p_vkDestroyBuffer(s_ctx.dev, *buf, nullptr);
        p_vkFreeMemory(s_ctx.dev, *mem, nullptr);
        *buf = VK_NULL_HANDLE;
        *mem = VK_NULL_HANDLE;
        *map = nullptr;
        if (memory_failed) log_line(memory_failed);
        return 0;
    }
    return 1;
}

// Accepts null handles, so a buffer that was never made can be passed. Unmapping comes before
// freeing the memory it refers to.
void destroy_host_buffer(VkBuffer buf, VkDeviceMemory mem, bool mapped) {
    if (mapped && mem) p_vkUnmapMemory(s_ctx.dev, mem);
    if (buf) p_vkDestroyBuffer(s_ctx.dev, buf, nullptr);
    if (mem) p_vkFreeMemory(s_ctx.dev, mem, nullptr);
}

// Finds the cache slot that owns this buffer, or -1 for one made outside the cache. An empty slot
// has a null buffer and never matches, even when buf is null.
int cached_slot(VkBuffer buf, VkDeviceMemory mem) {
    for (uint32_t i = 0; i < vkrules::kStagingSlots; ++i) {
        const StagingEntry& e = s_ctx.staging_cache[i];
        if (e.buf && e.buf == buf && e.mem == mem) return static_cast<int>(i);
    }
    return -1;
}

// Copies used, in_use and size out of the cache so that vkrules can choose a slot without seeing
// Vulkan handles.
void staging_view(vkrules::StagingSlot out[vkrules::kStagingSlots]) {
    for (uint32_t i = 0; i < vkrules::kStagingSlots; ++i) {
        const StagingEntry& e = s_ctx.staging_cache[i];
        out[i] = vkrules::StagingSlot{e.buf != VK_NULL_HANDLE, e.in_use, e.size};
    }
}

}  // namespace

int create_buffer_mapped(VkDeviceSize size, VkBuffer* buf, VkDeviceMemory* mem, void** map) {
    return host_buffer(size, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, buf, mem, map, "vertex buffer failed",
                       "vertex buffer memory failed");
}

// When true, the next make_staging call fails as if memory had run out, then clears it, so exactly
// one request is refused.
bool s_staging_fail_next = false;

// Hands out a mapped transfer buffer, reusing a cached one when staging_pick finds a match and
// creating one otherwise. Returns 0 when none can be made, with no message. Each success must be
// paired with staging_release or staging_destroy, or its slot stays in use.
int make_staging(uint64_t size, VkBuffer* buf, VkDeviceMemory* mem, void** map) {
    if (s_staging_fail_next) {
        s_staging_fail_next = false;
        return 0;
    }
    vkrules::StagingSlot view[vkrules::kStagingSlots];
    staging_view(view);
    const int hit = vkrules::staging_pick(view, size);
    if (hit >= 0) {
        // A reused entry returns its existing mapping, with whatever the last user left in it.
        StagingEntry& e = s_ctx.staging_cache[hit];
        e.in_use = 1;
        *buf = e.buf;
        *mem = e.mem;
        *map = e.map;
        return 1;
    }
    if (!host_buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, buf, mem, map,
                     nullptr, nullptr)) {
        return 0;
    }
    s_perf_cur.alloc += 1;
    // Whole kilobytes, rounded down: a 1,000-byte buffer adds 0 and one of 4,096 bytes adds 4.
    s_perf_cur.alloc_kb += static_cast<uint32_t>(size / 1024);
    // The snapshot is still good here, as nothing since it was taken has touched the cache. With
    // no empty slot the buffer is handed out uncached, and staging_release will then destroy it.
    const int slot = vkrules::staging_empty_slot(view);
    if (slot >= 0) s_ctx.staging_cache[slot] = StagingEntry{*buf, *mem, size, *map, 1};
    return 1;
}

// To be called only after the GPU has finished with the buffer: a cached one can be handed out
// again by the next make_staging, and one outside the cache is destroyed on the spot, since there
// is no slot to keep it in.
void staging_release(VkBuffer buf, VkDeviceMemory mem) {
    const int slot = cached_slot(buf, mem);
    if (slot >= 0) {
        s_ctx.staging_cache[slot].in_use = 0;
        return;
    }
    destroy_host_buffer(buf, mem, true);
}

// Unlike staging_release this frees a cached buffer too, and empties its slot so that the handle
// cannot be found again.
void staging_destroy(VkBuffer buf, VkDeviceMemory mem) {
    const int slot = cached_slot(buf, mem);
    if (slot >= 0) {
        StagingEntry& e = s_ctx.staging_cache[slot];
        destroy_host_buffer(e.buf, e.mem, e.map != nullptr);
        e = StagingEntry{};
        return;
    }
    destroy_host_buffer(buf, mem, true);
}

namespace {

// Names the stages and accesses that use an image in a given layout; img_to applies it to both
// sides of a transition. GENERAL and SHADER_READ_ONLY map to all commands because the layout alone
// does not tell which shader stage reads.
void layout_scope(VkImageLayout layout, VkPipelineStageFlags* stage, VkAccessFlags* access) {
    switch (layout) {
        case VK_IMAGE_LAYOUT_GENERAL:
            *stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
            *access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
            return;
        case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
            *stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
            *access = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
            return;
        case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
            *stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
            *access = VK_ACCESS_SHADER_READ_BIT;
            return;
        case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
            *stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
            *access = VK_ACCESS_TRANSFER_READ_BIT;
            return;
        case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
            *stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
            *access = VK_ACCESS_TRANSFER_WRITE_BIT;
            return;
        // Nothing to wait for or make visible. That suits UNDEFINED, whose contents are dropped,
        // but gives no ordering for depth-stencil work, so that image goes through image_barrier
        // with its scopes spelled out.
        default:  // UNDEFINED and the depth-stencil layouts
            *stage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
            *access = 0;
            return;
    }
}

}  // namespace

// Covers one mip level and one layer, which is how the images here are created. A layout change
// must happen outside a render pass, so callers record it before beginning one.
void image_barrier(VkCommandBuffer cb, VkImage img, VkImageAspectFlags aspect, VkImageLayout from,
                   VkImageLayout to, VkPipelineStageFlags src, VkPipelineStageFlags dst,
                   VkAccessFlags src_access, VkAccessFlags dst_access) {
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = src_access;
    b.dstAccessMask = dst_access;
    b.oldLayout = from;
    b.newLayout = to;
    // No ownership transfer: the pools and the device's single queue share one family.
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = img;
    b.subresourceRange = VkImageSubresourceRange{aspect, 0, 1, 0, 1};
    p_vkCmdPipelineBarrier(cb, src, dst, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// Records a transition of a colour image and updates the tracked layout at once, while the GPU
// performs it later. The tracked value is therefore right only if recordings are submitted in the
// order they were made. An unchanged layout records nothing at all, so successive writes within
// one layout need a barrier of their own, as begin_pass_on provides.
void img_to(VkCommandBuffer cb, VkImage image, VkImageLayout* tracked, VkImageLayout new_layout) {
    if (*tracked == new_layout) return;
    VkPipelineStageFlags src_stage, dst_stage;
    VkAccessFlags src_access, dst_access;
    layout_scope(*tracked, &src_stage, &src_access);
    layout_scope(new_layout, &dst_stage, &dst_access);
    image_barrier(cb, image, VK_IMAGE_ASPECT_COLOR_BIT, *tracked, new_layout, src_stage, dst_stage,
                  src_access, dst_access);
    *tracked = new_layout;
}

void clear_depth_stencil(VkCommandBuffer cb, VkImage img) {
    const VkImageAspectFlags aspect = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    // Starting from UNDEFINED discards the old contents, which costs nothing as the clear
    // overwrites them, and it works whatever layout the image was in.
    image_barrier(cb, img, aspect, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                  VK_ACCESS_TRANSFER_WRITE_BIT);
    const VkImageSubresourceRange range{aspect, 0, 1, 0, 1};
    // A stencil of 0 means that no pixel carries the mask bit yet.
    VkClearDepthStencilValue zero{0.0f, 0};
    p_vkCmdClearDepthStencilImage(cb, img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    // Ends in the layout the render pass expects on entry. There is no tracked layout for this
    // image, so leaving it elsewhere would go unnoticed until a pass began.
    image_barrier(cb, img, aspect, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT,
                  VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
}

// The view order must match the attachment order in create_render_pass, colour then depth-stencil.
// Returns the raw result so that the caller decides how to report it.
VkResult create_framebuffer(VkImageView colour, VkImageView ds, uint32_t w, uint32_t h, VkFramebuffer* fb) {
    const VkImageView views[2] = {colour, ds};
    VkFramebufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    info.renderPass = s_ctx.rpass;
    info.attachmentCount = 2;
    info.pAttachments = views;
    info.width = w;
    info.height = h;
    info.layers = 1;
    return p_vkCreateFramebuffer(s_ctx.dev, &info, nullptr, fb);
}

// Returns the shared command buffer, starting one if none is open. It stays open across callers
// until vk_gpu_sync_internal submits it, so callers must neither end nor submit it themselves. A
// null return means the work cannot be recorded; flush_geometry answers by keeping its batch open.
VkCommandBuffer work_cb() {
    if (!s_ctx.dev || !s_ctx.work_pool) return VK_NULL_HANDLE;
    // Counts requests, including those answered with the buffer already open, and not allocations.
    s_perf_cur.oneshot += 1;
    if (s_ctx.work_cb) return s_ctx.work_cb;
    VkCommandBufferAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = s_ctx.work_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    if (p_vkAllocateCommandBuffers(s_ctx.dev, &ai, &cb) != VK_SUCCESS) {
        // Reported once per start-up, since a failing allocation would otherwise log on each draw;
        // vk_renderer_init_context clears the flag.
        if (!s_ctx.work_cb_failed_reported) {
            s_ctx.work_cb_failed_reported = 1;
            log_line("no work command buffer; GPU work skipped");
        }
        return VK_NULL_HANDLE;
    }
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    p_vkBeginCommandBuffer(cb, &bi);
    // Stored only after recording has begun, so a non-null work_cb is one that can be recorded
    // into.
    s_ctx.work_cb = cb;
    return cb;
}

namespace {

// Two pools because the buffers live differently: the per-frame ones are kept and reset one at a
// time, while the work buffers are used once, freed in groups and followed by a reset of their
// whole pool.
int create_pools() {
    VkCommandPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    info.queueFamilyIndex = s_ctx.qfam;
    info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    if (!made(p_vkCreateCommandPool(s_ctx.dev, &info, nullptr, &s_ctx.cmd_pool), &s_ctx.cmd_pool,
              "vkCreateCommandPool failed"))
        return 0;
    info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    if (p_vkCreateCommandPool(s_ctx.dev, &info, nullptr, &s_ctx.work_pool) != VK_SUCCESS) {
        s_ctx.work_pool = VK_NULL_HANDLE;
        return fail("vkCreateCommandPool(work) failed");
    }
    return 1;
}

int create_frames() {
    VkCommandBufferAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = s_ctx.cmd_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = kFrames;
    if (p_vkAllocateCommandBuffers(s_ctx.dev, &ai, s_ctx.cmd) != VK_SUCCESS) {
        return fail("vkAllocateCommandBuffers failed");
    }
    VkSemaphoreCreateInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkFenceCreateInfo fi{};
    fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // Fences start signalled, so the first wait on a frame that was never submitted returns at
    // once instead of hanging.
    fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    for (int i = 0; i < kFrames; ++i) {
        if (p_vkCreateSemaphore(s_ctx.dev, &si, nullptr, &s_ctx.sem_acquire[i]) != VK_SUCCESS ||
            p_vkCreateSemaphore(s_ctx.dev, &si, nullptr, &s_ctx.sem_render[i]) != VK_SUCCESS ||
            p_vkCreateFence(s_ctx.dev, &fi, nullptr, &s_ctx.fence[i]) != VK_SUCCESS) {
            // Objects made before the failure stay in s_ctx; the teardown skips the handles that
            // are still null.
            return fail("sync object creation failed");
        }
    }
    return 1;
}

// Clears to zero and leaves the image in the layout it should rest in. Clearing a colour image
// needs the transfer-destination layout, hence the two transitions around it.
void clear_colour(VkCommandBuffer cb, Target& t, VkImageLayout rest) {
    img_to(cb, t.img, &t.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkClearColorValue zero{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(cb, t.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    img_to(cb, t.img, &t.layout, rest);
}

// The VRAM picture is 1024 by 512 times the scale: 2048 by 1024 at scale 2. Its view is made
// later, in create_render_targets.
int create_vram_image() {
    static const ImageTexts kTexts{"vram image create failed", "no device-local memory",
                                   "vram memory alloc failed"};
    const uint32_t w = 1024u * static_cast<uint32_t>(s_ctx.scale);
    const uint32_t h = 512u * static_cast<uint32_t>(s_ctx.scale);
    const VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                    VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (!image_with_memory(VK_FORMAT_R8G8B8A8_UNORM, w, h, usage, kTexts, &s_ctx.vram.img, &s_ctx.vram.mem)) {
        return 0;
    }
    VkCommandBuffer cb = work_cb();
    if (cb) {
        clear_colour(cb, s_ctx.vram, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        // Makes the next sync wait for this clear. Without a command buffer the image stays
        // tracked as UNDEFINED, and the first img_to still transitions it properly.
        s_ctx.work_pending = 1;
    }
    return 1;
}

// Takes the first candidate usable as an optimally tiled depth-stencil attachment. Vulkan requires
// at least one of the two to be supported. Both carry the 8-bit stencil that holds the mask bits.
VkFormat choose_depth_format() {
    const VkFormat candidates[2] = {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT};
    for (VkFormat f : candidates) {
        VkFormatProperties props;
        p_vkGetPhysicalDeviceFormatProperties(s_ctx.phys, f, &props);
        if (props.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) return f;
    }
    return VK_FORMAT_D24_UNORM_S8_UINT;
}

int create_render_pass() {
    VkAttachmentDescription att[2]{};
    att[0].format = VK_FORMAT_R8G8B8A8_UNORM;
    att[0].samples = VK_SAMPLE_COUNT_1_BIT;
    // Batches draw on top of what is already in VRAM, so the colour is loaded and stored rather
    // than cleared.
    att[0].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Entry and exit layouts are the same, so a pass does not change the layout behind img_to's
    // back; the image has to be moved here before the pass begins.
    att[0].initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    att[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    att[1].format = s_ctx.ds_format;
    att[1].samples = VK_SAMPLE_COUNT_1_BIT;
    // Depth does not outlive a pass, but the stencil below must: it holds the mask bits that later
    // batches test, so it is loaded and stored.
    att[1].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    att[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
    att[1].initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    att[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    const VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &colour;
    sub.pDepthStencilAttachment = &depth;
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 2;
    info.pAttachments = att;
    info.subpassCount = 1;
    info.pSubpasses = &sub;
    if (!made(p_vkCreateRenderPass(s_ctx.dev, &info, nullptr, &s_ctx.rpass), &s_ctx.rpass,
              "render pass failed"))
        return 0;
    // The framebuffer has to match the size of the VRAM and depth-stencil images, which use the
    // same scale.
    const uint32_t w = 1024u * static_cast<uint32_t>(s_ctx.scale),
                   h = 512u * static_cast<uint32_t>(s_ctx.scale);
    if (!made(create_framebuffer(s_ctx.vram.view, s_ctx.ds_view, w, h, &s_ctx.fbo), &s_ctx.fbo,
              "framebuffer failed"))
        return 0;
    return 1;
}

// Nearest filtering with clamped edges, so sampling neither mixes neighbouring pixels nor wraps
// round at the border.
int create_sampler() {
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = VK_FILTER_NEAREST;
    info.minFilter = VK_FILTER_NEAREST;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    if (!made(p_vkCreateSampler(s_ctx.dev, &info, nullptr, &s_ctx.samp), &s_ctx.samp, "sampler failed"))
        return 0;
    return 1;
}

// Builds what drawing needs on top of the VRAM image, then submits the initial clears and queues a
// first upload. create_vram_image must have run, as its image gets a view here.
int create_render_targets() {
    const uint32_t sw = 1024u * static_cast<uint32_t>(s_ctx.scale);
    const uint32_t sh = 512u * static_cast<uint32_t>(s_ctx.scale);
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = s_ctx.vram.img;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = VK_FORMAT_R8G8B8A8_UNORM;
    vi.subresourceRange = VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (!made(p_vkCreateImageView(s_ctx.dev, &vi, nullptr, &s_ctx.vram.view), &s_ctx.vram.view,
              "vram image view failed"))
        return 0;
    const VkImageUsageFlags xfer = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // Stays at 1024 by 512 whatever the scale, with 16-bit integer texels that shaders read as raw
    // values.
    if (!make_image(VK_FORMAT_R16_UINT, 1024, 512,
                    xfer | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                    &s_ctx.raw.img, &s_ctx.raw.mem, &s_ctx.raw.view)) {
        return 0;
    }
    // Fixed before the render pass is made, which needs this format for its second attachment.
    s_ctx.ds_format = choose_depth_format();
    if (!make_image(s_ctx.ds_format, sw, sh,
                    VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                    VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, &s_ctx.ds_img, &s_ctx.ds_mem,
                    &s_ctx.ds_view)) {
        return 0;
    }
    if (!make_image(VK_FORMAT_R8G8B8A8_UNORM, sw, sh,
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                    &s_ctx.scratch.img, &s_ctx.scratch.mem, &s_ctx.scratch.view) ||
        !make_image(VK_FORMAT_R8G8B8A8_UNORM, 1024, 512,
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                    &s_ctx.up.img, &s_ctx.up.mem, &s_ctx.up.view)) {
        return 0;
    }
    VkCommandBuffer cb = work_cb();
    if (cb) {
        clear_colour(cb, s_ctx.raw, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        clear_depth_stencil(cb, s_ctx.ds_img);
        s_ctx.work_pending = 1;
    }
    // The order matters: the framebuffer made with the render pass uses the views created above,
    // and the pipeline objects come after the pass and sampler.
    if (!create_render_pass() || !create_sampler() || !create_pipeline_objects()) return 0;
    void* map = nullptr;
    // Sized for the fixed vertex limit that geo_make_room checks against; the buffer does not
    // grow.
    if (!create_buffer_mapped(VkDeviceSize{kGeoVertices} * kGeoStride, &s_ctx.vbuf, &s_ctx.vbuf_mem, &map))
        return 0;
    s_ctx.vmap = static_cast<float*>(map);
    if (!create_buffer_mapped(VkDeviceSize{kTexVertices} * kTexStride, &s_ctx.tbuf, &s_ctx.tbuf_mem, &map))
        return 0;
    s_ctx.tmap = static_cast<float*>(map);
    // Runs the clears recorded so far and waits for them before the renderer is declared ready.
    vk_gpu_sync_internal();
    // The batch flushes return early until this is set, so it follows the pipelines and vertex
    // buffers they use.
    s_ctx.ready = 1;
    // Corners are inclusive: 0 to 1023 and 0 to 511 take in the whole of VRAM, so the GPU side
    // starts from the CPU copy and not from the cleared images.
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    return 1;
}

int start_up(SDL_Window* window) {
    s_ctx.win = window;
    if (!SDL_Vulkan_LoadLibrary(nullptr)) return fail("SDL_Vulkan_LoadLibrary failed (no Vulkan ICD?)");
    s_gipa = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
    if (!s_gipa) return fail("no vkGetInstanceProcAddr from SDL");
    // Functions needed before an instance exists are looked up with a null instance.
    p_vkCreateInstance = reinterpret_cast<PFN_vkCreateInstance>(s_gipa(VK_NULL_HANDLE, "vkCreateInstance"));
    if (!p_vkCreateInstance) return missing("vkCreateInstance");
    s_enum_ext = reinterpret_cast<PFN_vkEnumerateInstanceExtensionProperties>(
        s_gipa(VK_NULL_HANDLE, "vkEnumerateInstanceExtensionProperties"));
    if (!s_enum_ext) return missing("vkEnumerateInstanceExtensionProperties");
    s_enum_layers = reinterpret_cast<PFN_vkEnumerateInstanceLayerProperties>(
        s_gipa(VK_NULL_HANDLE, "vkEnumerateInstanceLayerProperties"));
    if (!s_enum_layers) return missing("vkEnumerateInstanceLayerProperties");
    if (!create_instance() || !load_instance_functions()) return 0;
    // The surface is made before a device is picked, because the choice depends on which queue
    // families can present to it.
    if (!SDL_Vulkan_CreateSurface(window, s_ctx.instance, nullptr, &s_ctx.surface)) {
        s_ctx.surface = VK_NULL_HANDLE;
        return fail("SDL_Vulkan_CreateSurface failed");
    }
    if (!pick_device()) return 0;
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo qi{};
    qi.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    qi.queueFamilyIndex = s_ctx.qfam;
    qi.queueCount = 1;
    qi.pQueuePriorities = &priority;
    // The one device extension asked for; without it there are no swapchain functions to load.
    const char* const swapchain_ext = "VK_KHR_swapchain";
    VkDeviceCreateInfo di{};
    di.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    di.queueCreateInfoCount = 1;
    di.pQueueCreateInfos = &qi;
    di.enabledExtensionCount = 1;
    di.ppEnabledExtensionNames = &swapchain_ext;
    if (!made(p_vkCreateDevice(s_ctx.phys, &di, nullptr, &s_ctx.dev), &s_ctx.dev, "vkCreateDevice failed"))
        return 0;
    if (!load_device_functions()) return 0;
    // From here on the teardown may call device-level functions; before this point it may only
    // destroy the device.
    s_ctx.device_functions = 1;
    p_vkGetDeviceQueue(s_ctx.dev, s_ctx.qfam, 0, &s_ctx.queue);
    if (!create_pools() || !create_swapchain() || !create_frames() || !create_vram_image() ||
        !create_render_targets()) {
        return 0;
    }
    // Set last, so a start-up that stopped part-way is never taken for a working one and
    // vk_renderer_init_context will try again.
    s_ctx.ctx_ok = 1;
    log_line("instance/device/swapchain/VRAM + raw mirror/pipelines ready");
    return 1;
}

// Skips null handles and nulls the others, so tearing down a half-built renderer, or doing it
// twice, frees nothing twice. The function pointer is called only when there is a handle.
template <typename T, typename F>
void destroy(T& handle, F fn) {
    if (handle) fn(s_ctx.dev, handle, nullptr);
    handle = VK_NULL_HANDLE;
}

// Drops only the view. The image and memory follow in free_target, once the framebuffer and the
// views are gone.
void destroy_target(Target& t) {
    destroy(t.view, p_vkDestroyImageView);
}

void free_target(Target& t) {
    destroy(t.img, p_vkDestroyImage);
    destroy(t.mem, p_vkFreeMemory);
    // A new image starts out undefined; a stale tracked layout would make img_to skip or misstate
    // its first transition.
    t.layout = VK_IMAGE_LAYOUT_UNDEFINED;
}

// Tears down in the reverse of the order of use: views before images, images before their memory,
// pools after the last sync, and the device at the end. It also copes with a start-up that stopped
// half-way, as null handles are skipped.
void destroy_device_objects() {
    // A start-up that stopped while fetching device entry points leaves a
    // device and nothing else; only what was fetched can be called.
    if (!s_ctx.device_functions) {
        if (p_vkDestroyDevice) p_vkDestroyDevice(s_ctx.dev, nullptr);
        s_ctx.dev = VK_NULL_HANDLE;
        return;
    }
    p_vkDeviceWaitIdle(s_ctx.dev);
    // Submits what is still being recorded and waits for it, then frees the work buffers and
    // returns staging memory. It has to run while the pools, images and staging cache still exist.
    vk_gpu_sync_internal();
    present_release();
    wide_free_all();
    for (StagingEntry& e : s_ctx.staging_cache) {
        // staging_destroy frees the buffers and empties the slot, so the cache is clean for a
        // later start.
        if (e.buf) staging_destroy(e.buf, e.mem);
    }
    destroy_pipeline_objects();
    destroy(s_ctx.fbo, p_vkDestroyFramebuffer);
    destroy(s_ctx.rpass, p_vkDestroyRenderPass);
    destroy_target(s_ctx.vram);
    destroy_target(s_ctx.raw);
    destroy(s_ctx.ds_view, p_vkDestroyImageView);
    destroy_target(s_ctx.scratch);
    destroy_target(s_ctx.up);
    // The handles are passed by value here, so they and the mapped pointers are cleared by hand
    // below.
    destroy_host_buffer(s_ctx.vbuf, s_ctx.vbuf_mem, s_ctx.vmap != nullptr);
    destroy_host_buffer(s_ctx.tbuf, s_ctx.tbuf_mem, s_ctx.tmap != nullptr);
    s_ctx.vbuf = s_ctx.tbuf = VK_NULL_HANDLE;
    s_ctx.vbuf_mem = s_ctx.tbuf_mem = VK_NULL_HANDLE;
    s_ctx.vmap = s_ctx.tmap = nullptr;
    free_target(s_ctx.vram);
    free_target(s_ctx.raw);
    destroy(s_ctx.ds_img, p_vkDestroyImage);
    destroy(s_ctx.ds_mem, p_vkFreeMemory);
    free_target(s_ctx.scratch);
    free_target(s_ctx.up);
    for (int i = 0; i < kFrames; ++i) {
        destroy(s_ctx.sem_acquire[i], p_vkDestroySemaphore);
        destroy(s_ctx.sem_render[i], p_vkDestroySemaphore);
        destroy(s_ctx.fence[i], p_vkDestroyFence);
    }
    // After present_release and the idle wait, so no present work is still using the swapchain's
    // images. Those images belong to the swapchain and are not destroyed one by one.
    destroy(s_ctx.swapchain, p_vkDestroySwapchainKHR);
    destroy(s_ctx.work_pool, p_vkDestroyCommandPool);
    destroy(s_ctx.cmd_pool, p_vkDestroyCommandPool);
    p_vkDestroyDevice(s_ctx.dev, nullptr);
    s_ctx.dev = VK_NULL_HANDLE;
    s_ctx.device_functions = 0;
}

}  // namespace

}  // namespace vkr

using namespace vkr;

// Returns 1 when the renderer is already up, without looking at the window passed in. Otherwise it
// makes a full start, and a 0 leaves partial objects that the next call or vk_renderer_shutdown
// removes.
extern "C" int vk_renderer_init_context(SDL_Window* window) {
    if (s_ctx.ctx_ok) return 1;
    // What a failed attempt left behind goes before the next one starts.
    if (s_ctx.instance) vk_renderer_shutdown();
    s_ctx.ready = 0;
    s_ctx.work_cb_failed_reported = 0;
    return start_up(window);
}

// Can be called at any stage of start-up and more than once: each handle is tested before use and
// nulled after. The device goes first, then the surface, then the instance that owns both. The
// scale and the requested present mode are not touched here, so they carry over to the next start.
extern "C" void vk_renderer_shutdown(void) {
    if (s_ctx.dev) destroy_device_objects();
    if (s_ctx.surface && p_vkDestroySurfaceKHR) p_vkDestroySurfaceKHR(s_ctx.instance, s_ctx.surface, nullptr);
    s_ctx.surface = VK_NULL_HANDLE;
    if (s_ctx.instance && p_vkDestroyInstance) p_vkDestroyInstance(s_ctx.instance, nullptr);
    s_ctx.instance = VK_NULL_HANDLE;
    s_ctx.ctx_ok = 0;
    s_ctx.ready = 0;
    s_ctx.work_cb = VK_NULL_HANDLE;
    s_ctx.work_pending = 0;
    s_ctx.submitted_n = 0;
    s_ctx.sc_count = 0;
    s_ctx.phys = VK_NULL_HANDLE;
    s_ctx.queue = VK_NULL_HANDLE;
    // These buffers went away with their pool, so only the handles need clearing.
    for (auto& c : s_ctx.cmd) c = VK_NULL_HANDLE;
    reset_traffic();
    // Open batches and dirty boxes refer to buffers that no longer exist; resetting them stops the
    // next start from drawing stale vertices.
    reset_draw_state();
}

namespace vkr {
int s_aspect_num = 4, s_aspect_den = 3;
}  // namespace vkr

// The two values are judged as a pair: if either is zero or negative both fall back to 4:3, so 16
// over 0 does not become 16 over 3 and the divisor is never zero.
extern "C" void vk_renderer_set_display_aspect(int32_t num, int32_t den) {
    const bool valid = num > 0 && den > 0;
    s_aspect_num = valid ? num : 4;
    s_aspect_den = valid ? den : 3;
}

// Only stores the wish; create_swapchain reads it, so a running swapchain keeps its mode until it
// is made again.
extern "C" void vk_renderer_set_present_mode(int mode) {
    s_ctx.present_mode_req = mode;
}

