/*
 * Lets mods change presentation and loading settings while keeping out-of-range values from taking
 * effect. Each setter tests its arguments before its first write, so a call that answers 0 leaves
 * the earlier settings as they were. Accepted values go into shared globals, straight to the
 * renderer and GPU code, or both. Some settings overlap: the fixed and adaptive aspects write the
 * same flag, and native VBlank pacing and frame interpolation can both force vsync off, so the
 * order of calls matters.
 */
#include "host/session/mod_presentation.h"

#include <cstdio>

#include "host/config_layer/host_config_state.h"
#include "host/frame/present_cadence.h"
#include "host/frame/renderer_calls.h"
#include "host/session/session_mods.h"
#include "host/video/host_look.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_widescreen.h"

extern "C" {
// 0:0 stands for no upper limit, which is also the state before a mod calls the adaptive setter.
int32_t g_ws_adaptive_max_num = 0, g_ws_adaptive_max_den = 0;
// The zero defaults mean linear crossfade and a source frame at every guest VBlank.
int32_t g_frame_interpolation_blend = 0, g_frame_interpolation_source = 0;
}
std::string g_bezel_path;

namespace {

// Goes one way only: no setter here turns vsync back on, so a later call that picks 60 FPS does
// not undo it.
void vsync_forced_off(void) {
    g_present_vsync_disabled = 1;
    mod_runtime_note_vsync_forced_off();
}

}  // namespace

extern "C" {

// Accepts ratios from 4:3 upwards with both terms at most 99. The last test compares with 4:3 in
// whole numbers: 16:9 gives 48 against 36 and passes, 5:4 gives 15 against 16 and is rejected. The
// range tests come first, so the products cannot wrap.
int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den) {
    if (num < 1 || den < 1 || num > 99 || den > 99 || 3 * num < 4 * den) {
        std::fprintf(stderr, "quelvaron: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    g_video_aspect_num = static_cast<int32_t>(num);
    g_video_aspect_den = static_cast<int32_t>(den);
    // Without this an earlier adaptive choice would stay switched on beside the fixed ratio.
    g_ws_adaptive_view = 0;
    std::printf("quelvaron: mod selected fixed display aspect %u:%u\n", num, den);
    return 1;
}

// 0 means uncapped and is stored as a period of 0.0; 1 to 59 is rejected.
int psx_mod_set_native_vblank_rate(uint32_t fps) {
    if (fps != 0 && (fps < 60 || fps > 1000)) {
        std::fprintf(stderr, "quelvaron: mod rejected invalid native VBlank rate %u FPS\n", fps);
        return 0;
    }
    g_mod_native_vblank_rate = 1;
    if (fps == 0) {
        g_guest_frame_period_ms = 0.0;
        g_frame_period_ms = 0.0;
        vsync_forced_off();
        std::printf("quelvaron: mod selected uncapped native guest VBlank pacing\n");
        return 1;
    }
    // 1000.0 keeps the division in floating point: 144 FPS gives 6.9444 ms, where whole numbers
    // would give 6.
    const double period = 1000.0 / fps;
    g_guest_frame_period_ms = period;
    g_frame_period_ms = period;
    if (fps != 60) vsync_forced_off();
    std::printf("quelvaron: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps,
                period);
    return 1;
}

int psx_mod_set_auto_skip_fmv(int32_t on) {
    if (on != 0 && on != 1) {
        std::fprintf(stderr, "quelvaron: mod rejected invalid auto-skip-FMV value %d\n", on);
        return 0;
    }
    g_auto_skip_fmv = on;
    std::printf("quelvaron: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
    return 1;
}

int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames) {
    if (multiplier > 1024 || release_frames > 60) {
        std::fprintf(stderr, "quelvaron: mod rejected load acceleration (multiplier %u, release frames %u)\n",
                     multiplier, release_frames);
        return 0;
    }
    g_mod_load_wall_multiplier = static_cast<int32_t>(multiplier);
    g_mod_load_release_frames = static_cast<int32_t>(release_frames);
    return 1;
}

// Takes two forms. A divisor of 1 to 1024 ignores the budget, so (4, 9) stores divisor 4 and rate
// -1. Divisor 0 needs a budget of 1 to 256: (0, 8) stores 0 and 8, while (0, 0) is rejected.
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget) {
    if (divisor >= 1 && divisor <= 1024) {
        g_mod_disc_speed_divisor = static_cast<int32_t>(divisor);
        g_mod_disc_instant_rate = -1;  // 0xFFFFFFFF: no instant budget
        return 1;
    }
    if (divisor == 0 && instant_budget >= 1 && instant_budget <= 256) {
        g_mod_disc_speed_divisor = 0;
        g_mod_disc_instant_rate = static_cast<int32_t>(instant_budget);
        return 1;
    }
    std::fprintf(stderr, "quelvaron: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor,
                 instant_budget);
    return 0;
}

// Only 0:0 together means no limit; a single zero fails the range test. The current video aspect
// is left alone because it serves as the initial ratio.
int psx_mod_set_adaptive_display_aspect(uint32_t max_num, uint32_t max_den) {
    const bool none = max_num == 0 && max_den == 0;
    if (!none && (max_num < 1 || max_den < 1 || max_num > 99 || max_den > 99 || 3 * max_num < 4 * max_den)) {
        std::fprintf(stderr, "quelvaron: mod rejected invalid adaptive display aspect %u:%u\n", max_num, max_den);
        return 0;
    }
    g_ws_adaptive_view = 1;
    g_ws_adaptive_max_num = static_cast<int32_t>(max_num);
    g_ws_adaptive_max_den = static_cast<int32_t>(max_den);
    if (none) {
        std::printf(
            "quelvaron: mod selected adaptive display aspect (initial %d:%d, fit to window, no upper aspect "
            "limit)\n",
            g_video_aspect_num, g_video_aspect_den);
    } else {
        std::printf("quelvaron: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
                    g_video_aspect_num, g_video_aspect_den, max_num, max_den);
    }
    return 1;
}

int psx_mod_set_frame_interpolation(uint32_t fps) {
    if (fps != 0 && (fps < 60 || fps > 1000)) {
        std::fprintf(stderr, "quelvaron: mod rejected invalid interpolated frame rate %u FPS\n", fps);
        return 0;
    }
    g_video_renderer = 1;
    vsync_forced_off();
    g_frame_interpolation = 1;
    // The guest frame period is not touched here, so guest timing keeps its pace; 0 follows the
    // display refresh.
    g_frame_interpolation_fps = static_cast<int32_t>(fps);
    if (fps == 0) {
        std::printf(
            "quelvaron: mod selected display-refresh presentation-only temporal blending; guest timing remains "
            "stock (no motion vectors)\n");
    } else {
        std::printf(
            "quelvaron: mod selected presentation-only temporal blending at %u presents/s; guest timing remains "
            "stock (no motion vectors)\n",
            fps);
    }
    return 1;
}

int psx_mod_set_frame_interpolation_blend(uint32_t mode) {
    static const char* const kNames[] = {"linear crossfade", "motion-adaptive clarity",
                                         "hold (render passes supply in-between frames)"};
    // Keep this bound in step with kNames, which is indexed by mode below.
    if (mode > 2) {
        std::fprintf(stderr, "quelvaron: mod rejected invalid frame-interpolation blend %u\n", mode);
        return 0;
    }
    g_frame_interpolation_blend = static_cast<int32_t>(mode);
    gl_renderer_set_interpolation_blend(g_frame_interpolation_blend);
    std::printf("quelvaron: frame-interpolation blend = %s\n", kNames[mode]);
    return 1;
}

int psx_mod_set_frame_interpolation_source(uint32_t source) {
    if (source > 1) {
        std::fprintf(stderr, "quelvaron: mod rejected invalid frame-interpolation source %u\n", source);
        return 0;
    }
    g_frame_interpolation_source = static_cast<int32_t>(source);
    gl_renderer_set_interpolation_source(g_frame_interpolation_source);
    std::printf("quelvaron: frame-interpolation source = %s\n",
                source ? "guest frame flips" : "every guest VBlank");
    return 1;
}

// The path is only stored here; the renderer reads and decodes it.
int psx_mod_set_bezel_artwork(const char* path) {
    if (!path || !*path) {
        std::fprintf(stderr, "quelvaron: mod rejected empty bezel artwork path\n");
        return 0;
    }
    // The string takes its own copy, so the caller's buffer need not outlive the call.
    g_bezel_path = path;
    g_video_renderer = 1;
    std::printf("quelvaron: mod selected bezel artwork %s\n", path);
    return 1;
}

int psx_mod_set_widescreen_hud_size(int32_t mode) {
    if (mode != 0 && mode != 1) return 0;
    gpu_ws_set_auto_ui_proportional(mode);
    return 1;
}

int psx_mod_set_texture_filter(int32_t mode) {
    if (mode < 0 || mode > 2) return 0;
    g_mod_texfilter = mode;
    gr_set_texture_filter(mode);
    return 1;
}
}
