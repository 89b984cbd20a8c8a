// The renderer's pictures as the VR bridge takes them: the native picture
// and the published eye pictures copied into the bridge's swapchain images
// (with gamma and colour-space conversion), and the mods' floating surfaces
// drawn into an eye picture before it is copied. The bridge calls the
// copies at the end of its frame on the thread holding the GL context; each
// restores the GL state it changes. File-level state.
#pragma once

#include <cstdint>

// Draws src_tex over the whole bound draw framebuffer (viewport w x h),
// upside down when flip is set, raised to 1 / gamma and converted from sRGB
// to linear when linear is set; the GL state it touches is restored. 1.
int32_t openxr_color_draw(uint32_t src_tex, int32_t w, int32_t h, int32_t flip, float gamma, int32_t linear);
// Copies the native picture (where the last present drew it in the window,
// s_native_surface_rect) into dst_tex of w x h, not flipped: a blit into an
// sRGB swapchain, else a draw converted to linear. The first argument is
// not used. 1 when done without a GL error.
int openxr_copy_native(int32_t context, uint32_t dst_tex, int32_t w, int32_t h);
// Copies the published pair's eye picture (stored upside down relative to
// a swapchain image) into dst_tex of w x h after drawing the floating
// surfaces into it: a flipped blit into an sRGB swapchain at gamma 1, else
// a draw with gamma and colour-space conversion. 1 on success.
int openxr_copy_eye(int32_t eye, uint32_t dst_tex, int32_t w, int32_t h);
// Draws the bridge's floating surfaces (0 and 1) into the published eye
// picture as seen from that eye; 0 only when the program cannot be built.
int32_t openxr_surface_draw(int32_t eye);
// Context shutdown: the programs, buffers and textures of this module go.
void xr_delete_objects(void);
