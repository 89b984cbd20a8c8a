#include "host/session/mod_presentation.h"

#include <cstdio>

#include "host/config_layer/host_config_state.h"
#include "host/frame/present_cadence.h"
#include "host/session/session_mods.h"

namespace {

void vsync_forced_off(void) {
    g_present_vsync_disabled = 1;
    mod_runtime_note_vsync_forced_off();
}

}  // namespace

extern "C" {

int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den) {
    if (num < 1 || den < 1 || num > 99 || den > 99 || 3 * num < 4 * den) {
        std::fprintf(stderr, "quelvaron: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    g_video_aspect_num = static_cast<int32_t>(num);
    g_video_aspect_den = static_cast<int32_t>(den);
    std::printf("quelvaron: mod selected fixed display aspect %u:%u\n", num, den);
    return 1;
}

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
}
