/*
 * Feeds the controller ports from the host mouse, as relative motion for players of kind 3 and as
 * an aim point for players of kind 4. The mouse sampler first brings the capture state up to date,
 * then reads motion and passes it on only while captured. The light-gun sampler reads the pointer,
 * window size and display timing, and has them turned into console coordinates. Capture wins over
 * aiming: while it is on, the gun reports a miss with no buttons.
 */
#include "host/input/pad_sampling.h"
#include "host/input/pointer_devices.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>

#include "host/config_layer/config_neighbours.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/input/input_config.h"
#include "host/input/keybinds.h"
#include "host/input/pad_ext/pad_capture.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/machine/vblank.h"

extern "C" {
uint8_t g_mouse_captured = 0;
// Part of a count left over from earlier motion, x then y, in the range -1 to 1 exclusive.
double g_mouse_frac[2] = {0.0, 0.0};
}

namespace {

constexpr int32_t kMissX = 1, kMissY = 10;
constexpr uint16_t kTrigger = 0x2000, kButtonA = 0x0008, kButtonB = 0x4000;

SDL_Cursor* g_guncon_cursor = nullptr;
bool g_guncon_cursor_on = false;

bool kind_is(int kind) {
    return g_players[0].kind == kind || g_players[1].kind == kind;
}

bool window_focused(SDL_Window* w) {
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// While one of these is open, capture is released and the gun stops aiming.
bool menus_take_pointer() {
    return savestate_menu_open || psx_host_ui_capture_active() || psx_rewind_is_open();
}

int32_t aim_x(double u, const GunconTiming& t) {
    const bool have = t.h_start < t.h_end;
    const double start = have ? t.h_start : (t.pal ? 624 : 600);
    const double end = have ? t.h_end : (t.pal ? 3184 : 3160);
    const double d = t.pal ? 53.203425 : 53.693175;
    // Without a reported range on NTSC, u = 0.5 gives 0.5 * 2560 + 600 = 1880, then 1880 * 8 /
    // 53.693175 rounds to 280, and the result is 269. The lower clamp of 2 keeps a hit apart from
    // the miss value 1.
    const double x = std::round((u * (end - start) + start) * 8.0 / d) - 11.0;
    return static_cast<int32_t>(std::clamp(x, 2.0, 65535.0));
}

int32_t aim_y(double v, const GunconTiming& t) {
    const int32_t lo = t.pal ? 20 : 16, hi = t.pal ? 308 : 256;
    const int32_t default_first = lo, default_lines = t.pal ? 288 : 240;
    const int32_t lines = std::min(t.v_last, hi) - std::max(t.v_first, lo);
    if (t.v_first < t.v_last && lines > 0) {
        return t.v_first + std::min(static_cast<int32_t>(std::floor(lines * v)), lines - 1);
    }
    return default_first + std::min(static_cast<int32_t>(std::floor(default_lines * v)), default_lines - 1);
}

void cursor_default() {
    if (!g_guncon_cursor_on) return;
    SDL_SetCursor(SDL_GetDefaultCursor());
    g_guncon_cursor_on = false;
}

// The flag spares an SDL call on every sample, and the cursor object is created once and kept for
// later switches.
void cursor_crosshair() {
    if (g_guncon_cursor_on) return;
    if (!g_guncon_cursor) g_guncon_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    if (g_guncon_cursor) SDL_SetCursor(g_guncon_cursor);
    g_guncon_cursor_on = true;
}

}  // namespace

GunconAim guncon_aim(double mx, double my, int32_t w, int32_t h, int32_t num, int32_t den, const GunconTiming& timing,
                     bool offscreen) {
    if (num <= 0 || den <= 0) num = 4, den = 3;
    int64_t pw = w, ph = h, left = 0, top = 0;
    // Height the picture needs at full window width. A 1920 x 1080 window at 4:3 would need 1440,
    // so the other branch applies: width 1440 with 240 pixels of border on each side, and pointer
    // x 960 becomes u = 0.5.
    const int64_t ch = static_cast<int64_t>(w) * den / num;
    if (h >= ch) {
        ph = ch;
        top = (h - ch) / 2;
    } else {
        pw = static_cast<int64_t>(h) * num / den;
        left = (w - pw) / 2;
    }
    if (pw <= 0 || ph <= 0 || offscreen) return {kMissX, kMissY};
    const double u = (mx - static_cast<double>(left)) / static_cast<double>(pw);
    const double v = (my - static_cast<double>(top)) / static_cast<double>(ph);
    // Written as a negated test so that a NaN coordinate also counts as a miss.
    if (!(u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0)) return {kMissX, kMissY};
    return {aim_x(u, timing), aim_y(v, timing)};
}

uint16_t guncon_buttons(const bool* keys, bool* offscreen) {
    bool held[kPsxGunconInputs];
    for (int i = 0; i < kPsxGunconInputs; ++i) held[i] = psx_keybinds_guncon_held(keys, i) != 0;
    // The word is active low: all bits set means nothing pressed, and each held input clears its
    // bit. Input 4 pulls the trigger and blocks the light in one action, while input 3 only blocks
    // the light.
    uint16_t buttons = 0xFFFF;
    if (held[0] || held[4]) buttons &= static_cast<uint16_t>(~kTrigger);
    if (held[1]) buttons &= static_cast<uint16_t>(~kButtonA);
    if (held[2]) buttons &= static_cast<uint16_t>(~kButtonB);
    *offscreen = held[3] || held[4];
    return buttons;
}

extern "C" {

void mouse_capture_sync(void) {
    SDL_Window* w = host_frontend_window();
    if (host_frontend_headless() || !kind_is(3)) {
        if (g_mouse_captured && w) {
            SDL_SetWindowRelativeMouseMode(w, false);
            g_mouse_captured = 0;
        }
        return;
    }
    bool target = g_mouse_capture_wanted != 0;
    if (menus_take_pointer()) {
        target = false;
    } else if (w && !window_focused(w)) {
        target = false;
    }
    if (!w) return;
    // SDL is called on a change only, so this can run every frame.
    if (target != (g_mouse_captured != 0)) {
        SDL_SetWindowRelativeMouseMode(w, target);
        g_mouse_captured = target ? 1 : 0;
    }
}

void sample_ps1_mouse(void) {
    if (!kind_is(3)) return;
    mouse_capture_sync();
    float dx = 0, dy = 0;
    // SDL reports motion since the previous call, so it is read even while uncaptured; otherwise
    // motion piled up meanwhile would arrive as a jump on capture.
    const SDL_MouseButtonFlags mask = SDL_GetRelativeMouseState(&dx, &dy);
    int32_t ix = 0, iy = 0;
    if (g_mouse_captured) {
        // Slow motion isn't lost to rounding: at sensitivity 0.25 a move of 6 gives 1.5, sends 1
        // and carries 0.5, and the next 6 makes 2.0 and sends 2. Truncation towards zero treats
        // negative motion alike.
        const double fx = dx * g_mouse_sensitivity + g_mouse_frac[0];
        const double fy = dy * g_mouse_sensitivity + g_mouse_frac[1];
        ix = static_cast<int32_t>(std::trunc(fx));
        iy = static_cast<int32_t>(std::trunc(fy));
        g_mouse_frac[0] = fx - ix;
        g_mouse_frac[1] = fy - iy;
    } else {
        g_mouse_frac[0] = g_mouse_frac[1] = 0.0;
    }
    for (int port = 0; port < 2; ++port) {
        if (g_players[port].kind != 3) continue;
        if (g_mouse_captured) {
            sio_mouse_add_motion(port, ix, iy);
            sio_set_mouse_buttons(port, (mask & SDL_BUTTON_LMASK) ? 1 : 0, (mask & SDL_BUTTON_RMASK) ? 1 : 0);
        } else {
            // Clears motion and releases both buttons, so nothing stays held on the port after
            // capture ends.
            sio_mouse_clear_motion(port);
            sio_set_mouse_buttons(port, 0, 0);
        }
    }
}

void sample_guncon(void) {
    SDL_Window* w = host_frontend_window();
    if (!kind_is(4) || !w) return;
    uint16_t buttons = 0xFFFF;
    GunconAim aim{kMissX, kMissY};
    if (menus_take_pointer() || !window_focused(w) || g_mouse_captured) {
        cursor_default();
    } else {
        cursor_crosshair();
        float mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        bool offscreen = false;
        buttons = guncon_buttons(SDL_GetKeyboardState(nullptr), &offscreen);
        int ww = 0, wh = 0;
        SDL_GetWindowSize(w, &ww, &wh);
        GunconTiming t{};
        int hres1 = 0, hres2 = 0;
        gpu_get_crtc_debug(&t.h_start, &t.h_end, &t.v_first, &t.v_last, &hres1, &hres2);
        t.pal = psx_video_timing_is_pal() != 0;
        aim = guncon_aim(mx, my, ww, wh, g_video_aspect_num, g_video_aspect_den, t, offscreen);
    }
    for (int port = 0; port < 2; ++port) {
        if (g_players[port].kind == 4) sio_set_guncon_state(port, buttons, aim.x, aim.y);
    }
}

}  // extern "C"
