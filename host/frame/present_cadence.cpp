/*
 * Decides how fast guest frames are paced on the host and whether driver vsync takes part. A
 * change of video standard sets the guest period; a display probe then adopts a panel rate within
 * 2 % of it or keeps the guest rate, and ends by handing the resulting swap interval to the active
 * presenters. These choices live in shared globals, so the guest period has to be set before the
 * probe runs. Fast-forward shortens the pacer wait and skips presents, while smoothing averages a
 * new picture with the one before it once the game has been seen repeating frames.
 */
#include "host/frame/present_cadence.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/host_time.h"
#include "host/frame/on_screen_display.h"
#include "host/frame/renderer_calls.h"
#include "host/host_neighbours.h"
#include "host/session/mod_presentation.h"
#include "platform/plat_env.h"
#include "runtime/frame/latency_ring.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/machine/vblank.h"
#include "runtime/render_gl/gl_present_neighbours.h"

extern "C" {
double g_guest_frame_period_ms = kNtscFramePeriodMs;
double g_frame_period_ms = kNtscFramePeriodMs;
double g_host_refresh_hz = 0.0, g_host_refresh_max_hz = 0.0;
// Starts at -2 because 0 is what the probe reports without a window; the first probe then counts
// as a change of display and is not cut short.
int32_t g_host_refresh_display_idx = -2;
uint64_t g_host_refresh_last_probe_ms = 0;
int32_t g_video_timing_generation_seen = -1;
int32_t g_netplay_vsync_forced_off = 0;
int32_t s_window_fullscreen = 0;
uint64_t s_frame_pacer = 0;
int32_t g_manual_turbo_latched = 0;
int32_t s_presentation_fast_forward = 0;
bool g_gl_active = false, g_vk_active = false;
}

namespace {

constexpr double kPanelMatchShare = 0.02;
constexpr double kSwapRateShare = 0.98;
constexpr double kRateChangeHz = 0.05;
constexpr uint64_t kProbeEveryMs = 1000;
constexpr uint32_t kFastForwardNoticeMs = 900;
constexpr uint32_t kSmoothSamples = 4096;
constexpr uint64_t kSmoothBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kSmoothPrime = 0x100000001B3ull;
constexpr int32_t kCutDelta = 320;

// Holds the last distinct picture as the game drew it, not the blended result. repeat_seen is set
// when that picture arrives again unchanged, the sign of a game drawing at half rate.
struct SmoothState {
    std::vector<uint32_t> prev;
    uint64_t fingerprint = 0;
    uint32_t width = 0, height = 0;
    bool valid = false, repeat_seen = false;
};

SmoothState s_smooth;
bool s_smooth_announced = false;
int32_t s_turbo_skip = 0;
int32_t s_turbo_was_down = 0;

// Returns zeros without a window. The display field keeps SDL's answer for the window, even when
// that is 0 and the rates come from the primary display instead.
HostDisplayRates sdl_display_rates() {
    HostDisplayRates r{};
    SDL_Window* w = host_frontend_window();
    if (!w) return r;
    SDL_DisplayID d = SDL_GetDisplayForWindow(w);
    r.display = static_cast<int32_t>(d);
    if (d == 0) d = SDL_GetPrimaryDisplay();
    const SDL_DisplayMode* cur = SDL_GetCurrentDisplayMode(d);
    if (!cur) return r;
    r.refresh_hz = cur->refresh_rate > 0.0f ? cur->refresh_rate : 0.0;
    r.max_hz = r.refresh_hz;
    int count = 0;
    SDL_DisplayMode** modes = SDL_GetFullscreenDisplayModes(d, &count);
    for (int i = 0; modes && i < count; ++i) {
        // Only modes of the current resolution count: a 60 Hz desktop with a 144 Hz mode of the
        // same size gives 144, but a faster mode at a smaller size changes nothing.
        if (modes[i]->w == cur->w && modes[i]->h == cur->h)
            r.max_hz = std::max<double>(r.max_hz, modes[i]->refresh_rate);
    }
    // SDL returns the list as one allocation, so a single free releases the array and its modes.
    // The current mode belongs to SDL and is not freed.
    SDL_free(modes);
    return r;
}

HostDisplayProbeFn s_probe = sdl_display_rates;

// Returns 0 for unset, unparsable, non-finite or non-positive values, and the caller then keeps
// the probed rate. Trailing text is accepted, so "75Hz" gives 75.
double env_positive(const char* name) {
    const char* v = plat_env_cached(name);
    if (!v || !*v) return 0.0;
    char* end = nullptr;
    const double x = std::strtod(v, &end);
    return end != v && std::isfinite(x) && x > 0.0 ? x : 0.0;
}

double guest_rate() {
    return g_guest_frame_period_ms > 0.0 ? 1000.0 / g_guest_frame_period_ms : 0.0;
}

// Compares with the guest rate, not the adopted pacing rate. At 59.94 Hz the tolerance is about
// 1.2 Hz either way: 60 Hz matches, 50 and 75 Hz do not.
bool panel_matches_guest() {
    const double g = guest_rate();
    return g_host_refresh_hz > 0.0 && g > 0.0 && std::fabs(g_host_refresh_hz - g) <= kPanelMatchShare * g;
}

// A PSX_TRUST_DRIVER_VSYNC value that does not begin with 0 overrides the test. Otherwise all the
// conditions must hold together, so exclusive fullscreen alone is enough to keep driver vsync
// usable.
bool driver_vsync_unreliable() {
    const char* trust = plat_env_cached("PSX_TRUST_DRIVER_VSYNC");
    if (trust && *trust && *trust != '0') return false;
    return g_video_renderer == 1 && g_gl_active && s_window_fullscreen != 2 &&
           gl_renderer_render_thread_running() && gl_renderer_vendor_is_nvidia();
}

bool vsync_on_mode() {
    return g_video_vsync == 1 || g_video_vsync == -1;
}

double round_tenth(double x) {
    return std::trunc(x * 10.0 + 0.5) / 10.0;
}

// Hashes evenly spaced samples and the pixel count. A 320 x 240 picture has 76800 pixels, so every
// 18th is read. Different values prove a change, but equal ones do not prove a repeat, as pixels
// between the samples are not seen.
uint64_t smooth_fingerprint(const uint32_t* px, uint32_t n) {
    const uint32_t step = n < kSmoothSamples ? 1 : n / kSmoothSamples;
    uint64_t h = kSmoothBasis;
    for (uint32_t i = 0; i < n; i += step) {
        h ^= px[i];
        h *= kSmoothPrime;
    }
    return (h ^ n) * kSmoothPrime;
}

int32_t channel_delta(uint32_t a, uint32_t b, int shift) {
    return std::abs(static_cast<int32_t>((a >> shift) & 0xFF) - static_cast<int32_t>((b >> shift) & 0xFF));
}

// A cut needs both more than three quarters of the samples changed by over 320 (of a possible 765)
// and a mean change above 360. With 4000 samples that is over 3000 big changes and a sum above
// 1440000. The strict comparisons also answer false for an empty picture.
bool scene_cut(const uint32_t* px, const uint32_t* prev, uint32_t n) {
    const uint32_t step = n < kSmoothSamples ? 1 : n / kSmoothSamples;
    uint64_t s = 0, sum = 0, big = 0;
    for (uint32_t i = 0; i < n; i += step, ++s) {
        const int32_t d = channel_delta(px[i], prev[i], 8) + channel_delta(px[i], prev[i], 16) +
                          channel_delta(px[i], prev[i], 0);
        sum += static_cast<uint64_t>(d);
        if (d > kCutDelta) ++big;
    }
    return 3 * s < 4 * big && 360 * s < sum;
}

// Halves before adding so that no channel carries into its neighbour; the mask removes the bit
// each channel's shift pushes into the one below. The lost low bits darken slightly: FF with FF
// gives FE. Alpha is forced to opaque.
uint32_t average_pixel(uint32_t a, uint32_t b) {
    return 0xFF000000u | (((a >> 1) & 0x7F7F7Fu) + ((b >> 1) & 0x7F7F7Fu));
}

void smooth_reset() {
    if (!s_smooth.valid) return;
    s_smooth.prev.clear();
    s_smooth.fingerprint = 0;
    s_smooth.width = s_smooth.height = 0;
    s_smooth.valid = s_smooth.repeat_seen = false;
}

void store_previous(const uint32_t* px, uint32_t n, uint32_t w, uint32_t h, uint64_t fp) {
    s_smooth.prev.assign(px, px + n);
    s_smooth.width = w;
    s_smooth.height = h;
    s_smooth.fingerprint = fp;
    s_smooth.valid = true;
}

}  // namespace

void host_cadence_set_display_probe(HostDisplayProbeFn probe) {
    s_probe = probe ? probe : sdl_display_rates;
}

// Leaves the display probe alone, so a replacement installed by a test stays until it is set back
// with null.
void present_cadence_reset_for_tests(void) {
    g_guest_frame_period_ms = g_frame_period_ms = kNtscFramePeriodMs;
    g_host_refresh_hz = g_host_refresh_max_hz = 0.0;
    g_host_refresh_display_idx = -2;
    g_host_refresh_last_probe_ms = 0;
    g_video_timing_generation_seen = -1;
    g_present_vsync_disabled = g_netplay_vsync_forced_off = 0;
    g_manual_turbo_latched = 0;
    s_presentation_fast_forward = 0;
    s_frame_pacer = 0;
    s_turbo_skip = s_turbo_was_down = 0;
    s_smooth = SmoothState{};
    s_smooth_announced = false;
}

// The counter starts at 0 and is advanced before it is tested, so a fresh press skips frames first
// and presents when the count wraps to 0.
bool fast_forward_vblank(bool held) {
    if (!held) {
        s_turbo_skip = 0;
        s_turbo_was_down = 0;
        return false;
    }
    const double m = manual_fast_forward_multiplier();
    s_presentation_fast_forward = 1;
    int32_t modulus = 4;
    if (m < 0.0) {
        // The notice appears only on the press edge. While latched it is left out, because
        // fast_forward_toggle_flip has already shown its own text.
        if (!s_turbo_was_down && !g_manual_turbo_latched)
            host_osd_push("Fast forward: max", kFastForwardNoticeMs);
    } else {
        // Rounding up keeps presents at or below the normal rate: 2.5x gives 3, so two frames are
        // skipped and the third is shown. At 1.0x the modulus is 1 and nothing is skipped.
        modulus = static_cast<int32_t>(std::ceil(m));
        if (!s_turbo_was_down && !g_manual_turbo_latched) {
            char text[40];
            std::snprintf(text, sizeof text, "Fast forward: %.1fx", m);
            host_osd_push(text, kFastForwardNoticeMs);
        }
        // Skipped frames are paced too, since the wait sets the game's speed: 2x on a 16.68 ms
        // period waits for 8.34 ms. The "max" setting does not wait here at all.
        if (m >= 1.0 && g_frame_period_ms > 0.0) {
            frame_pacer_wait(&s_frame_pacer, g_frame_period_ms / m);
            latency_ring_mark(1);
        }
    }
    s_turbo_was_down = 1;
    s_turbo_skip = (s_turbo_skip + 1) % std::max(modulus, 1);
    return s_turbo_skip != 0;
}

extern "C" {

// Runs its body once per timing generation. The generation is noted before the mod check, so a
// change seen while a mod owns the rate is not applied later.
void sync_guest_cadence_to_video_standard(void) {
    const int32_t gen = static_cast<int32_t>(psx_video_timing_generation());
    if (gen == g_video_timing_generation_seen) return;
    g_video_timing_generation_seen = gen;
    if (g_mod_native_vblank_rate) return;
    const bool pal = psx_video_timing_is_pal() != 0;
    const double period = pal ? kPalFramePeriodMs : kNtscFramePeriodMs;
    if (period == g_guest_frame_period_ms) return;
    g_guest_frame_period_ms = g_frame_period_ms = period;
    std::printf("quelvaron: guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC",
                pal ? 50.0 : 59.94);
    if (host_frontend_window()) {
        // Both flags are forced: neither the one second limit nor an unchanged panel rate may end
        // the call early, because the new guest period has to be matched against the panel again.
        refresh_host_display_cadence(1, 1);
        log_present_cadence();
    }
    if (g_frame_interpolation && g_gl_active) {
        gl_renderer_set_interpolation(g_frame_interpolation, g_host_refresh_hz, g_frame_interpolation_fps,
                                      1000.0 / g_frame_period_ms, g_frame_interpolation_blend);
    }
}

// The probe runs before the one second limit is checked, so moving the window to another display
// takes effect at once.
void refresh_host_display_cadence(int force_log, int force) {
    const uint64_t now = psx_host_mono_ms();
    const HostDisplayRates probe = s_probe();
    const bool same_display = probe.display == g_host_refresh_display_idx;
    if (!force && same_display && g_host_refresh_last_probe_ms != 0 &&
        now - g_host_refresh_last_probe_ms < kProbeEveryMs) {
        return;
    }
    // Zero means "not probed yet", so a clock reading of 0 is stored as 1.
    g_host_refresh_last_probe_ms = now ? now : 1;
    double rate = probe.refresh_hz;
    double max = probe.max_hz;
    if (const double v = env_positive("PSX_HOST_REFRESH_HZ"); v > 0.0) rate = v;
    if (const double v = env_positive("PSX_HOST_REFRESH_MAX_HZ"); v > 0.0) max = v;
    g_host_refresh_max_hz = std::max(rate, max);
    // Differences up to 0.05 Hz count as the same rate, which keeps small variations in the
    // reported value from changing the pacing and logging again.
    if (same_display && !force_log && std::fabs(rate - g_host_refresh_hz) <= kRateChangeHz) return;
    g_host_refresh_display_idx = probe.display;
    g_host_refresh_hz = rate;
    g_frame_period_ms = g_guest_frame_period_ms;
    const double g = guest_rate();
    if (rate <= 0.0) {
        std::printf("quelvaron: host refresh unknown; keeping %.2f Hz pacing\n", g);
    } else if (std::fabs(rate - g) <= kPanelMatchShare * g) {
        // On a 60 Hz panel the NTSC period of 16.6834 ms becomes 16.6667 ms, so the game runs
        // about 0.1 % fast but in step with the panel.
        g_frame_period_ms = 1000.0 / rate;
        std::printf("quelvaron: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", rate,
                    g_frame_period_ms);
    } else {
        std::printf("quelvaron: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n",
                    rate, g);
    }
    apply_present_cadence();
}

int32_t present_effective_swap_interval(void) {
    if (g_netplay_vsync_forced_off || psx_netplay_active() || g_frame_interpolation ||
        g_present_vsync_disabled || driver_vsync_unreliable() || !(g_frame_period_ms > 0.0) ||
        !vsync_on_mode() || g_host_refresh_hz <= 0.0) {
        return 0;
    }
    // A panel slower than the pacing rate would hold the game back, so it gets no vsync. For 59.94
    // Hz the limit is about 58.7 Hz: a 144 Hz panel keeps the setting, a 50 Hz one gets 0.
    return g_host_refresh_hz >= kSwapRateShare * (1000.0 / g_frame_period_ms) ? g_video_vsync : 0;
}

void apply_present_cadence(void) {
    const int32_t interval = present_effective_swap_interval();
    if (g_gl_active) gl_renderer_set_swap_interval(interval);
    if (g_vk_active) vk_renderer_set_present_mode(interval);
    if (SDL_Renderer* r = host_frontend_renderer()) SDL_SetRenderVSync(r, interval != 0 ? 1 : 0);
    latency_ring_set_present_mode(interval);
}

// Stricter than a non-zero swap interval: a 144 Hz panel may still get synchronized swaps, but
// only a panel matching the guest rate can time the frames.
bool psx_present_vsync_owns_cadence(void) {
    return vsync_on_mode() && !g_present_vsync_disabled && !driver_vsync_unreliable() &&
           g_frame_period_ms > 0.0 && !g_frame_interpolation && !g_netplay_vsync_forced_off &&
           !psx_netplay_active() && panel_matches_guest();
}

// The first matching branch wins, so their order matters. The driver vsync branch repeats the
// conditions of psx_present_vsync_owns_cadence; change both together or the log will contradict
// the behaviour.
void log_present_cadence(void) {
    const double p = g_frame_period_ms;
    if (p <= 0.0 && (g_video_vsync == 0 || vsync_on_mode() || g_video_vsync == 2)) {
        std::printf("quelvaron: present cadence: uncapped (no pacer, no vsync)\n");
    } else if (g_video_vsync == 0) {
        std::printf("quelvaron: present cadence: wall-clock pacer (%.4f ms/frame)\n", p);
    } else if (vsync_on_mode() && !g_present_vsync_disabled && !driver_vsync_unreliable() &&
               !g_frame_interpolation && !g_netplay_vsync_forced_off && !psx_netplay_active() &&
               panel_matches_guest()) {
        std::printf(
            "quelvaron: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n",
            g_host_refresh_hz, p);
    } else if (g_frame_interpolation || g_netplay_vsync_forced_off) {
        std::printf("quelvaron: present cadence: wall-clock pacer (%.4f ms/frame)\n", p);
    } else if (driver_vsync_unreliable()) {
        std::printf("quelvaron: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (%s)\n",
                    p, "Windows GL, NVIDIA render thread: DWM composes");
    } else if (present_effective_swap_interval() != 0) {
        std::printf(
            "quelvaron: present cadence: wall-clock pacer (%.4f ms/frame); synchronized swaps on %.0f Hz "
            "panel\n",
            p, g_host_refresh_hz);
    } else if (g_host_refresh_hz > 0.0) {
        std::printf(
            "quelvaron: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz "
            "panel\n",
            p, g_host_refresh_hz);
    } else {
        std::printf(
            "quelvaron: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh "
            "unknown)\n",
            p);
    }
    std::fflush(stdout);
}

double host_interpolation_display_fps(void) {
    return g_frame_interpolation && g_gl_active ? gl_renderer_interpolation_display_fps() : 0.0;
}

// Stays true when driver vsync times the frames, so the wall clock remains as an upper limit on
// speed.
bool present_should_wall_pace(void) {
    if (g_frame_interpolation && g_gl_active && gl_renderer_interpolation_owns_cadence()) return false;
    return g_frame_period_ms > 0.0;
}

double psx_fast_forward_preference(double x) {
    if (!std::isfinite(x)) return 4.0;
    if (x < 1.0) return 1.0;
    return round_tenth(std::min(x, 5.0));
}

// The environment variable wins and may go up to 16x, while the stored preference is capped at 5x.
// Unlike the refresh overrides it allows no trailing text: "2x" is ignored and the preference is
// used.
double manual_fast_forward_multiplier(void) {
    if (const char* v = plat_env_cached("PSX_FAST_FORWARD_SPEED"); v && *v) {
        if (!std::strcmp(v, "max") || !std::strcmp(v, "MAX") || !std::strcmp(v, "0")) return -1.0;
        char* end = nullptr;
        const double x = std::strtod(v, &end);
        if (end != v && *end == '\0' && std::isfinite(x) && x >= 1.0 && x <= 16.0) return round_tenth(x);
    }
    return psx_fast_forward_preference(g_fast_forward_preference);
}

void fast_forward_toggle_flip(void) {
    g_manual_turbo_latched = !g_manual_turbo_latched;
    char text[40];
    if (!g_manual_turbo_latched) {
        std::snprintf(text, sizeof text, "Fast forward: off");
    } else if (const double m = manual_fast_forward_multiplier(); m < 0.0) {
        std::snprintf(text, sizeof text, "Fast forward: max (locked)");
    } else {
        std::snprintf(text, sizeof text, "Fast forward: %.1fx (locked)", m);
    }
    host_osd_push(text, kFastForwardNoticeMs);
}

int32_t psx_presentation_fast_forward(void) {
    return s_presentation_fast_forward;
}

void psx_smooth_60fps_set(int on) {
    g_smooth_60fps = on != 0;
}

// Edits the picture in place. A game drawing A A B B is shown as A, A, the average of A and B,
// then B. Pictures that change every frame pass through untouched, as no repeat comes between
// them.
void smooth_60_present(uint32_t* px, uint32_t w, uint32_t h, int enabled) {
    if (!enabled || !px || !g_smooth_60fps) {
        smooth_reset();
        return;
    }
    const uint32_t n = w * h;
    const uint64_t fp = smooth_fingerprint(px, n);
    if (!s_smooth.valid || w != s_smooth.width || h != s_smooth.height) {
        store_previous(px, n, w, h, fp);
        return;
    }
    // The cheap fingerprint rules out most changed pictures; the full comparison then confirms a
    // real repeat.
    if (fp == s_smooth.fingerprint && std::equal(px, px + n, s_smooth.prev.begin())) {
        s_smooth.repeat_seen = true;
        return;
    }
    if (!s_smooth.repeat_seen || scene_cut(px, s_smooth.prev.data(), n)) {
        store_previous(px, n, w, h, fp);  // a cut or a new motion: shown as it is
        s_smooth.repeat_seen = false;
        return;
    }
    // Keeps the undrawn original in prev, not the average, so the repeat that follows still
    // compares equal and blends do not pile up.
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t cur = px[i];
        px[i] = average_pixel(s_smooth.prev[i], cur);
        s_smooth.prev[i] = cur;
    }
    if (!s_smooth_announced) {
        s_smooth_announced = true;
        std::printf("quelvaron: 60 FPS smoothing active (guest timing preserved)\n");
    }
    s_smooth.fingerprint = fp;
    s_smooth.repeat_seen = false;
}

// Clears what belongs to the running session. The panel rates, the pacing period and a latched
// fast-forward carry over to the next one.
void present_session_reset(void) {
    host_present_step_reset();
    s_frame_pacer = 0;
    s_turbo_skip = 0;
    gpu_vblank_clear_deferred_present();
    smooth_reset();
}

}  // extern "C"
