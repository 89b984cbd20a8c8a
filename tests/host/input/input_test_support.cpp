#include "host/input/input_test_support.h"

namespace input_test {
uint32_t g_mouse_buttons = 0;
}

// The suite links with --wrap=SDL_GetMouseState: SDL offers no public way to
// press a mouse button on its offscreen driver.
extern "C" SDL_MouseButtonFlags __wrap_SDL_GetMouseState(float* x, float* y) {
    if (x) *x = 0;
    if (y) *y = 0;
    return input_test::g_mouse_buttons;
}
