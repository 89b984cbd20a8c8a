// Reads a window back from the X server it is shown on.
#pragma once

#include <cstdint>
#include <vector>

struct SDL_Window;

// The window's pixels as 0xRRGGBB, rows top to bottom; empty (w = h = 0)
// when the window is not an X11 window or cannot be read.
std::vector<uint32_t> capture_x11_window(SDL_Window* window, int* w, int* h);
