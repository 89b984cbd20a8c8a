/*
 * Copies a window's pixels with XGetImage over an X connection of its own, opened and closed
 * within the call.
 */
#include "vk_screen_capture.h"

#include <SDL3/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

std::vector<uint32_t> capture_x11_window(SDL_Window* window, int* w, int* h) {
    std::vector<uint32_t> px;
    *w = *h = 0;
    // The property's default of 0 stands for a window without an X11 id, and the check on xid
    // below then skips the read.
    const auto xid = static_cast<Window>(
        SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    Display* d = XOpenDisplay(nullptr);
    if (!d) return px;
    XSync(d, False);
    XWindowAttributes attr{};
    XImage* img = nullptr;
    if (xid && XGetWindowAttributes(d, xid, &attr))
        img = XGetImage(d, xid, 0, 0, static_cast<unsigned>(attr.width), static_cast<unsigned>(attr.height),
                        AllPlanes, ZPixmap);
    if (img) {
        *w = attr.width;
        *h = attr.height;
        // Pixel (x, y) ends up at index y * width + x.
        px.reserve(static_cast<size_t>(attr.width) * static_cast<size_t>(attr.height));
        for (int y = 0; y < attr.height; ++y)
            for (int x = 0; x < attr.width; ++x)
                px.push_back(static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFFu);
        XDestroyImage(img);
    }
    XCloseDisplay(d);
    return px;
}
