/*
 * Merges the title's look with the enhancement requests into shared video, audio and rewind
 * globals, and keeps the display aspect, GTE projection and widescreen GPU setup in step.
 * session_host_look fills the globals and calls no renderer; host_look_apply_live redoes the
 * picture part and pushes it to the renderers. Aspect changes go through set_display_aspect to
 * refresh_widescreen_projection, which picks a projection mode and hands it to send_projection.
 * That function drops repeats by comparing against the last values sent, so code that needs a
 * resend first sets g_ws_projection_mode to -1.
 */
#include "host/video/host_look.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <numeric>

#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/present_cadence.h"
#include "host/frame/renderer_calls.h"
#include "host/frame/software_present.h"
#include "host/session/mod_presentation.h"
#include "host/session/session_mods.h"
#include "host/session/session_states.h"
#include "host/video/video_neighbours.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/include/gpu_backend.h"
#include "runtime/machine/gte/gte_hooks.h"

extern "C" int fntrace_is_game_started(void);


extern "C" {
int32_t g_ws_engaged = 0;
// -1 matches no real mode (0, 1 or 2), so the next send_projection call always goes through.
int32_t g_ws_projection_mode = -1;
int32_t g_ws_projection_num = 0, g_ws_projection_den = 0;
int32_t g_ws_adaptive_view = 0;
}

namespace {

constexpr int32_t kRewindDepth = 50, kRewindInterval = 15;
constexpr int32_t kCrtScreen = 1;  // the "crt" screen model

// The CRT and image parts of the enhancements' requests over the title's look.
struct LookMerge {
    int32_t screen, scanlines, strength_pct, aa, texfilter, fmv_filter;
};

LookMerge merge_look(const PsxHostEnhRequests& r) {
    LookMerge m{g_title_look.crt_filter,        g_title_look.scanlines,         g_title_look.scanline_strength_pct,
                g_title_look.antialiasing,      g_title_look.texture_filtering, g_title_look.fmv_filter};
    if (r.crt.requested) {
        // "Game default" keeps the title's look; a title without one gets
        // the filter's own (a CRT screen with scanlines), so that switching
        // the filter on always shows it.
        if (r.crt.screen != -1) m.screen = r.crt.screen;
        else if (m.screen == 0)
            m.screen = kCrtScreen;
        // 0 turns scanlines off. -1 keeps the title's scanlines and their strength if it has them;
        // in every other case they go on at the requested strength.
        if (r.crt.scanlines == 0) {
            m.scanlines = 0;
        } else if (r.crt.scanlines != -1 || !m.scanlines) {
            m.scanlines = 1;
            m.strength_pct = r.crt.strength;
        }
    }
    if (r.image.requested) {
        // -1 in an image field means "keep the title's value"; any other smoothing value collapses
        // to 0 or 1.
        if (r.image.smoothing != -1) m.aa = r.image.smoothing != 0;
        if (r.image.texfilter != -1) m.texfilter = r.image.texfilter;
        if (r.image.fmv_filter != -1) m.fmv_filter = r.image.fmv_filter;
    }
    return m;
}

bool netplay_local_viewport_split() {
    return g_netplay_local_viewport == 1 && psx_netplay_active() && gpu_last_frame_vertical_split_screen();
}

// False for 24-bit frames, a disabled display or an empty picture size, so the doubled
// split-screen aspect is not used for them.
bool normal_display() {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return !d.depth24 && !d.display_disabled && d.width > 1 && d.frame_height != 0;
}

// Mode 1 is the only one that gives the GTE the wide aspect; modes 0 and 2 leave it at 4:3, while
// the GPU side gets the real aspect and the mode in every case. The anchor address and HUD setting
// are not part of the comparison, so a change to them alone is not sent.
void send_projection(int32_t mode, int32_t num, int32_t den) {
    if (mode == g_ws_projection_mode && num == g_ws_projection_num && den == g_ws_projection_den) return;
    g_ws_projection_mode = mode;
    g_ws_projection_num = num;
    g_ws_projection_den = den;
    if (mode == 1) {
        gte_set_display_aspect(num, den);
    } else {
        gte_set_display_aspect(4, 3);
    }
    gpu_ws_configure(num, den, g_ws_anchor_addr, g_ws_hud_sprt, mode);
}

// The projection distance is divided by the scale (H x 1000 / (scale x
// 1000)): a larger scale shortens it and widens the view.
void send_fov() {
    if (g_fov_scale > 0.0 && g_fov_scale != 1.0) {
        // Rounds to thousandths: 1.25 sends 1000/1250, which is H x 0.8. The floor of 1 keeps the
        // divisor from reaching zero for tiny scales such as 0.0004.
        const long d = static_cast<long>(g_fov_scale * 1000.0 + 0.5);
        gte_set_fov_scale(1000, static_cast<int>(d < 1 ? 1 : d));
    } else {
        gte_set_fov_scale(1, 1);
    }
}

// The globals are stored first because the refresh at the end reads them back. den must not be
// zero.
void set_display_aspect(int32_t num, int32_t den) {
    g_video_aspect_num = num;
    g_video_aspect_den = den;
    gl_renderer_set_display_aspect(num, den);
    vk_renderer_set_display_aspect(num, den);
    if (sdl_renderer) {
        const int32_t s = g_video_scale > 0 ? g_video_scale : 1;
        // The logical height is 480 per scale step and the width follows the aspect, truncated:
        // 16:9 at scale 2 gives 16 * 2 * 480 / 9 = 1706 by 960.
        g_logical_w = num * s * 480 / den;
        SDL_SetRenderLogicalPresentation(sdl_renderer, g_logical_w, s * 480, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    }
    refresh_widescreen_projection();
}

}  // namespace

extern "C" {

void session_host_look(void) {
    PsxHostEnhRequests r{};
    psx_host_enh_requests(&r);
    const LookMerge m = merge_look(r);
    g_video_screen = m.screen;
    g_video_scanlines = m.scanlines != 0;
    g_video_scanline_strength = static_cast<float>(m.strength_pct) / 100.0f;
    g_video_aa = m.aa != 0;
    g_video_texfilter = m.texfilter;
    g_video_fmv_filter = m.fmv_filter;
    // A request can only add high-quality audio; it never turns off what the title's look asks
    // for.
    g_audio_spu_hq = (r.audio.requested || g_title_look.spu_hq) ? 1 : 0;
    if (r.rewind.requested) {
        g_rewind_enabled = 1;
        g_rewind_depth = r.rewind.depth;
        g_rewind_interval = r.rewind.interval;
    } else {
        g_rewind_enabled = 0;
        g_rewind_depth = kRewindDepth;
        g_rewind_interval = kRewindInterval;
    }
    if (r.crt.requested || r.image.requested || r.audio.requested || r.rewind.requested) {
        std::printf("quelvaron: host enhancements:%s%s%s%s\n", r.crt.requested ? " CRT Filter" : "",
                    r.image.requested ? " Image Filtering" : "", r.audio.requested ? " Enhanced Audio" : "",
                    r.rewind.requested ? " Rewind" : "");
    }
    if (r.crt.requested) {
        static const char* const kScreens[] = {"raw", "crt", "composite", "trinitron"};
        // The mask keeps the index inside the four names whatever the screen value is.
        std::printf("quelvaron: CRT look: %s screen, scanlines %s", kScreens[g_video_screen & 3],
                    g_video_scanlines ? "on" : "off");
        if (g_video_scanlines) std::printf(" at %d%%", m.strength_pct);
        // What each renderer shows of it: the screen model colours the
        // pictures made on the CPU, scanlines are the OpenGL present's.
        static const char* const kShown[] = {" (the software renderer draws no scanlines)",
                                             " (the OpenGL renderer colours only 24-bit movie frames)",
                                             " (the Vulkan renderer shows neither)"};
        std::printf("%s\n", g_video_renderer >= 0 && g_video_renderer <= 2 ? kShown[g_video_renderer] : "");
    }
}

// Applies the picture settings to a running session. Audio and rewind settings are not touched
// here; session_host_look sets those.
int host_look_apply_live(void) {
    PsxHostEnhRequests r{};
    psx_host_enh_requests(&r);
    const LookMerge m = merge_look(r);
    g_video_scanlines = m.scanlines != 0;
    const float strength = static_cast<float>(m.strength_pct) / 100.0f;
    // A strength outside 0 to 1 is ignored and the previous one stays in force.
    if (strength >= 0.0f && strength <= 1.0f) g_video_scanline_strength = strength;
    gl_renderer_set_scanlines(g_video_scanlines ? 1 : 0, g_video_scanline_strength);
    g_video_screen = m.screen;
    gpu_set_screen_kind(g_video_screen);
    g_video_texfilter = m.texfilter;
    g_video_aa = m.aa != 0;
    // A non-negative g_mod_texfilter takes precedence: the merged choice is still recorded, but
    // not sent to the renderer.
    if (g_mod_texfilter < 0) gr_set_texture_filter(g_video_texfilter);
    g_video_fmv_filter = m.fmv_filter;
    if (g_gl_active) gl_renderer_set_fmv_filter(g_video_fmv_filter);
    return 1;
}

void refresh_widescreen_projection(void) {
    // Once the game is no longer started, 4:3 is sent directly, past the repeat check, and the
    // mode is invalidated so that the next engagement sends its projection afresh.
    if (g_ws_engaged && !fntrace_is_game_started()) {
        g_ws_engaged = 0;
        g_ws_projection_mode = -1;
        gte_set_display_aspect(4, 3);
        gpu_ws_configure(4, 3, g_ws_anchor_addr, 0, 0);
    }
    // Sent even when widescreen is not engaged, so the view scale does not depend on it.
    send_fov();
    if (!g_ws_engaged) return;
    const int32_t num = g_video_aspect_num, den = g_video_aspect_den;
    const bool lv_split = g_netplay_local_viewport == 1 && psx_netplay_active();
    // With the netplay viewport active and its projection option off, the native mode follows
    // whether the last frame was split, not g_ws_native_wide.
    const bool native = (lv_split && !g_netplay_local_viewport_projection) ? gpu_last_frame_vertical_split_screen() != 0
                                                                          : g_ws_native_wide != 0;
    // Cross-multiplied to avoid division, so unreduced forms of 4:3 such as 16:12 match too. The
    // order of the branches matters: native wide wins over the local-view and split cases.
    if (3 * num == 4 * den) {
        send_projection(0, num, den);
    } else if (native) {
        send_projection(2, num, den);
    } else if (gpu_ws_local_view_only()) {
        send_projection(0, num, den);
    } else if (netplay_local_viewport_split() && 3 * num > 4 * den && normal_display()) {
        // In a vertical split the projection gets twice the display aspect, reduced: 21:9 becomes
        // 42:9, then 14:3.
        const int32_t g = std::gcd(2 * num, den);
        send_projection(1, 2 * num / g, den / g);
    } else {
        send_projection(1, num, den);
    }
}

void apply_netplay_local_viewport_aspect(int on) {
    // Any condition that rules the viewport out also clears it on the GPU side, so calling this
    // with 0 is the way to switch it off.
    if (!on || g_netplay_local_viewport != 1 || g_netplay_local_viewport_aspect == 0) {
        gpu_ws_set_netplay_local_viewport(0, 0);
        return;
    }
    const int32_t port = psx_netplay_local_port();
    gpu_ws_set_netplay_local_viewport(1, port);
    static const char* const kAspects[] = {"", "16:9", "21:9", "16:9 (21:9 adaptive)", "the display's"};
    const int32_t a = g_netplay_local_viewport_aspect;
    if (port == 0 || port == 1)
        std::printf("quelvaron: netplay local viewport on: vertical split, port %d's half, %s aspect\n", port + 1,
                    kAspects[a >= 1 && a <= 4 ? a : 4]);
    switch (g_netplay_local_viewport_aspect) {
        case 1:
            psx_mod_set_fixed_display_aspect(16, 9);
            break;
        case 2:
            psx_mod_set_fixed_display_aspect(21, 9);
            break;
        case 3:
            psx_mod_set_fixed_display_aspect(16, 9);
            psx_mod_set_adaptive_display_aspect(21, 9);
            break;
        default:
            // Keeps a display that is already 21:9, in any form (7:3 gives 63 == 63), and
            // otherwise falls back to 16:9.
            if (g_video_aspect_num * 9 == g_video_aspect_den * 21) {
                psx_mod_set_fixed_display_aspect(21, 9);
            } else {
                psx_mod_set_fixed_display_aspect(16, 9);
            }
            break;
    }
}

int psx_debug_display_aspect(uint32_t num, uint32_t den, int adaptive) {
    if (adaptive) return psx_mod_set_adaptive_display_aspect(num, den);
    if (!psx_mod_set_fixed_display_aspect(num, den)) return 0;
    // On success the aspect is pushed from the globals, not from the arguments, and the cleared
    // mode forces a resend even when the aspect is unchanged. A refused aspect returns 0 before
    // this point.
    g_ws_projection_mode = -1;
    set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    return 1;
}

void psx_video_set_scanlines(int32_t on, float strength) {
    g_video_scanlines = on != 0;
    if (strength >= 0.0f && strength <= 1.0f) g_video_scanline_strength = strength;
    gl_renderer_set_scanlines(on, strength);
}

int32_t psx_video_get_scanlines(float* strength) {
    if (strength) *strength = g_video_scanline_strength;
    return g_video_scanlines ? 1 : 0;
}

void psx_ws_set_native_wide(int32_t on) {
    g_ws_native_wide = on != 0;
    // Forces a resend if widescreen is engaged; if not, the new setting is picked up at
    // engagement.
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
}

int32_t psx_ws_get_native_wide(void) {
    return g_ws_native_wide;
}

}  // extern "C"


// Follows a w by h area between 4:3 and the configured maximum; the 64-bit products cannot
// overflow.
void adaptive_display_aspect_step(int32_t w, int32_t h) {
    if (!g_ws_adaptive_view || w <= 0 || h <= 0) return;
    int32_t num, den;
    const int64_t mn = g_ws_adaptive_max_num, md = g_ws_adaptive_max_den;
    // The one-pixel allowance makes 641x480 still count as 4:3 (1920 <= 1920), while 642x480 does
    // not.
    if (3 * (static_cast<int64_t>(w) - 1) <= 4 * static_cast<int64_t>(h)) {
        num = 4, den = 3;
    } else if (mn > 0 && md > 0 && w * md >= h * mn) {
        num = static_cast<int32_t>(mn), den = static_cast<int32_t>(md);
    } else {
        // In between, the size is reduced to lowest terms: 1440x900 becomes 8:5.
        const int32_t g = std::gcd(w, h);
        num = w / g, den = h / g;
    }
    if (g_ws_native_wide && 3 * num > 4 * den) gl_renderer_fit_wide_aspect(gpu_ws_display_width(), &num, &den);
    // Compared after the fit, so an unchanged result costs no renderer calls.
    if (num == g_video_aspect_num && den == g_video_aspect_den) return;
    set_display_aspect(num, den);
}

void widescreen_engagement_step(void) {
    if (!g_ws_engaged) {
        if (!fntrace_is_game_started()) return;
        g_ws_engaged = 1;
        g_ws_projection_mode = -1;
    }
    // Runs on every call once engaged, because the split state and the game's started state can
    // change without an aspect change; send_projection filters out repeats.
    refresh_widescreen_projection();
}

void host_look_session_adaptive_view(bool netplay) {
    // Needs the view to be both offered and chosen, and is always off in netplay. The 16:9 maximum
    // is set only when it is on.
    g_ws_adaptive_view = g_ws_adaptive_offered && g_ws_adaptive_chosen && !netplay ? 1 : 0;
    if (!g_ws_adaptive_view) return;
    g_ws_adaptive_max_num = 16;
    g_ws_adaptive_max_den = 9;
}

// Forgets the last projection without sending anything. g_ws_engaged stays as it is;
// refresh_widescreen_projection drops it when no game is started.
void host_look_reset(void) {
    g_ws_projection_mode = -1;
    g_ws_projection_num = g_ws_projection_den = 0;
    g_ws_adaptive_view = 0;
}
