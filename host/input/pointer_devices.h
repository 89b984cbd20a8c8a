// The two pointer devices a player can be instead of a pad: the PS1 Mouse,
// driven by SDL's relative mouse motion while the mouse is captured, and the
// GunCon, aimed with the host pointer over the picture.
#pragma once

#include <cstdint>

extern "C" {
extern uint8_t g_mouse_captured;  // SDL relative mouse mode is on
extern double g_mouse_frac[2];

// Puts SDL relative mouse mode in step with the wanted capture.
void mouse_capture_sync(void);
// Motion and buttons of every mouse player's port (port 1 first).
void sample_ps1_mouse(void);
// Aim and buttons of every GunCon player's port; needs a window.
void sample_guncon(void);
}

struct GunconAim {
    int32_t x, y;
};

// The picture's display timing as the GPU reports it.
struct GunconTiming {
    int32_t h_start, h_end, v_first, v_last;
    bool pal;
};

// Where pointer (mx, my) in a w x h window hits the picture of display
// aspect num:den; (1, 10) when it misses or `offscreen` is set.
GunconAim guncon_aim(double mx, double my, int32_t w, int32_t h, int32_t num, int32_t den,
                     const GunconTiming& timing, bool offscreen);
// The GunCon's button word and whether it sees no light, from keybinds.ini.
uint16_t guncon_buttons(const bool* keys, bool* offscreen);
