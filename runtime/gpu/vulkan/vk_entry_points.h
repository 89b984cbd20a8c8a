// The Vulkan entry points the renderer uses, fetched by name at start-up
// (instance-level through vkGetInstanceProcAddr, device-level through
// vkGetDeviceProcAddr), in the order they are fetched.
#pragma once

// Each list applies a caller-supplied macro X to one command name after another, so a single table
// can generate declarations and whatever else needs the same set. In vk_internal.h,
// X(vkCreateDevice) becomes extern PFN_vkCreateDevice p_vkCreateDevice; so a name must match a
// Vulkan command exactly or its PFN_ type does not exist. X supplies its own semicolon, as the
// entries have no separators. vkCreateInstance is declared apart because it must be had before any
// instance exists. vkGetDeviceProcAddr belongs in this list since the device-level fetches go
// through it, and the surface queries need VK_KHR_surface enabled on the instance.
#define VK_RENDERER_INSTANCE_FUNCS(X)            \
    X(vkDestroyInstance)                         \
    X(vkEnumeratePhysicalDevices)                \
    X(vkGetPhysicalDeviceProperties)             \
    X(vkGetPhysicalDeviceQueueFamilyProperties)  \
    X(vkGetPhysicalDeviceMemoryProperties)       \
    X(vkGetPhysicalDeviceFormatProperties)       \
    X(vkGetPhysicalDeviceSurfaceSupportKHR)      \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR)      \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR) \
    X(vkCreateDevice)                            \
    X(vkDestroySurfaceKHR)                       \
    X(vkGetDeviceProcAddr)

// These commands take a VkDevice, VkQueue or VkCommandBuffer first, which is what
// vkGetDeviceProcAddr can resolve; a physical-device query put here would come back null. The
// swapchain, acquire and present entries also need VK_KHR_swapchain enabled on the device.
// vkDestroyDevice leads, so its pointer is fetched before any later name can fail. With
// VK_NO_PROTOTYPES set there is no linked function to fall back on: a newly used command needs an
// entry here to get its p_ pointer. Each line but the last ends in a backslash, and a // comment
// between entries would swallow the rest of the list.
#define VK_RENDERER_DEVICE_FUNCS(X)  \
    X(vkDestroyDevice)               \
    X(vkGetDeviceQueue)              \
    X(vkDeviceWaitIdle)              \
    X(vkQueueWaitIdle)               \
    X(vkCreateSwapchainKHR)          \
    X(vkDestroySwapchainKHR)         \
    X(vkGetSwapchainImagesKHR)       \
    X(vkAcquireNextImageKHR)         \
    X(vkQueuePresentKHR)             \
    X(vkCreateImageView)             \
    X(vkDestroyImageView)            \
    X(vkCreateImage)                 \
    X(vkDestroyImage)                \
    X(vkGetImageMemoryRequirements)  \
    X(vkBindImageMemory)             \
    X(vkCreateBuffer)                \
    X(vkDestroyBuffer)               \
    X(vkGetBufferMemoryRequirements) \
    X(vkBindBufferMemory)            \
    X(vkAllocateMemory)              \
    X(vkFreeMemory)                  \
    X(vkMapMemory)                   \
    X(vkUnmapMemory)                 \
    X(vkCreateCommandPool)           \
    X(vkDestroyCommandPool)          \
    X(vkResetCommandPool)            \
    X(vkAllocateCommandBuffers)      \
    X(vkFreeCommandBuffers)          \
    X(vkBeginCommandBuffer)          \
    X(vkEndCommandBuffer)            \
    X(vkResetCommandBuffer)          \
    X(vkQueueSubmit)                 \
    X(vkCreateSemaphore)             \
    X(vkDestroySemaphore)            \
    X(vkCreateFence)                 \
    X(vkDestroyFence)                \
    X(vkWaitForFences)               \
    X(vkResetFences)                 \
    X(vkCmdPipelineBarrier)          \
    X(vkCmdClearColorImage)          \
    X(vkCmdClearDepthStencilImage)   \
    X(vkCmdCopyBufferToImage)        \
    X(vkCmdCopyImageToBuffer)        \
    X(vkCmdBlitImage)                \
    X(vkCmdCopyImage)                \
    X(vkCreateRenderPass)            \
    X(vkDestroyRenderPass)           \
    X(vkCreateFramebuffer)           \
    X(vkDestroyFramebuffer)          \
    X(vkCreateShaderModule)          \
    X(vkDestroyShaderModule)         \
    X(vkCreatePipelineLayout)        \
    X(vkDestroyPipelineLayout)       \
    X(vkCreateGraphicsPipelines)     \
    X(vkCreateComputePipelines)      \
    X(vkDestroyPipeline)             \
    X(vkCreateDescriptorSetLayout)   \
    X(vkDestroyDescriptorSetLayout)  \
    X(vkCreateDescriptorPool)        \
    X(vkDestroyDescriptorPool)       \
    X(vkAllocateDescriptorSets)      \
    X(vkUpdateDescriptorSets)        \
    X(vkCreateSampler)               \
    X(vkDestroySampler)              \
    X(vkCmdBeginRenderPass)          \
    X(vkCmdEndRenderPass)            \
    X(vkCmdBindPipeline)             \
    X(vkCmdBindVertexBuffers)        \
    X(vkCmdBindDescriptorSets)       \
    X(vkCmdPushConstants)            \
    X(vkCmdSetViewport)              \
    X(vkCmdSetScissor)               \
    X(vkCmdSetStencilReference)      \
    X(vkCmdDispatch)                 \
    X(vkCmdDraw)                     \
    X(vkCmdClearAttachments)
