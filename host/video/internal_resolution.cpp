/*
 * Turns a chosen picture height and a supersample factor into the whole-number scale given to the
 * renderer, and keeps records of what took effect. At session start the title's values, the
 * enhancement's request, the environment, the display height and the back end's limit are folded
 * into g_video_scale, which give_backend_scale passes on and then replaces with the scale it reads
 * back. An OpenGL window may have the scale worked out again once its display is known. Live
 * changes run through video_resolution_apply_live, which either gets a scale from the GL renderer
 * or puts the old one back and raises the failed flag. The first psx_video_current of a session
 * fixes the boot snapshot that restart decisions start from.
 */
#include "host/video/internal_resolution.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "config/runtime_config.h"
#include "config/settings_writer.h"
#include "config/user_settings.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/present_cadence.h"
#include "host/frame/renderer_calls.h"
#include "host/frame/software_present.h"
#include "host/ingame/host_hooks.h"
#include "host/video/dynamic_resolution.h"
#include "host/video/host_look.h"
#include "host/video/video_neighbours.h"
#include "host/video/window_services.h"
#include "platform/plat_env.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/gpu/vulkan/vk_renderer.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/frame/latency_ring.h"

extern "C" {
int32_t g_video_internal_res_env = 0;
int32_t g_video_dynres_env = -1;
int32_t g_video_dynres_min_env = 0;
// The scale asked for, kept apart from g_video_scale, which give_backend_scale overwrites with the
// back end's answer. The report and the high-density decision read this one.
int32_t g_video_requested_scale = 1;
// False while netplay pins drawing to scale 1; live changes and the measurement at window open
// then leave the scale alone.
bool g_video_scale_applies = true;
bool g_video_hidpi_window = false;
}

namespace {

// Ceiling for a supersampled target in lines. It bounds fixed line counts only; match display is
// bounded by the scale limits instead.
constexpr int32_t kMaxLines = 34560;
// Supersample factors are thousandths: 1000 is a factor of one, which counts as off, and 4000 is
// the largest accepted.
constexpr int32_t kSsOff = 1000, kSsMax = 4000;
constexpr int32_t kDefaultRef = 240;
// Bits tested in the mask from psx_host_video_live_changes; kRestartNetplay belongs to the other
// mask, the one psx_video_apply_live returns.
constexpr int32_t kLiveFullscreen = 0x01, kLiveFrameGen = 0x40, kLiveResolution = 0x80;
constexpr uint32_t kRestartNetplay = 0x08;

std::atomic<int32_t> g_video_res_live_capable{0}, g_video_res_live_failed{0};
std::mutex g_video_res_applied_mutex;
int32_t g_video_res_applied_ir = 0, g_video_res_applied_ss = kSsOff;
// The session's first snapshot, meaningful only while g_video_boot_valid is true.
PsxHostVideoSettings g_video_boot{};
bool g_video_boot_valid = false;

// Rounds up, for a from zero up and b above zero: 1080 over 240 is (1080 + 239) / 240 = 5, where
// plain division would give 4.
int32_t ceil_div(int64_t a, int64_t b) {
    return static_cast<int32_t>((a + b - 1) / b);
}

// The smallest whole scale that reaches the target, so the picture is not drawn below the wanted
// height unless max_scale cuts it: 1080 lines at reference 240 give 5, or 4 when the maximum is 4.
// A target at or below the reference, including 0 for an unmeasured display, gives 1.
int32_t scale_for(int64_t target, int32_t ref, int32_t max_scale) {
    if (target <= ref) return 1;
    return std::clamp<int32_t>(ceil_div(target, ref), 1, max_scale);
}

// The limit of 4 for the software and Vulkan back ends is the same one backend_limit enforces;
// change the two together.
int32_t max_scale_for_renderer() {
    return g_video_renderer == 1 ? 32 : 4;
}

int32_t ref_lines() {
    return g_video_ref_lines > 0 ? g_video_ref_lines : kDefaultRef;
}

// A cap of 0 or less means no cap. With a cap of 1440, a display of 2160 lines counts as 1440.
int32_t capped_display(int32_t d) {
    return g_video_match_max_lines > 0 ? std::min(d, g_video_match_max_lines) : d;
}

// The supersample factor, off on displays at least the disable threshold tall.
int32_t ss_for_display(int32_t display_height) {
    // The height passed in has to be the real one, not the capped one, or a display could slip
    // under the threshold. A threshold of 0 or less never matches, so the factor then holds on
    // every display.
    if (g_video_ss_disable_at_lines > 0 && g_video_ss_disable_at_lines <= display_height) return kSsOff;
    return g_video_ss_milli;
}

// Null when the value is not in the preset table; callers supply their own text then.
const char* preset_label(int32_t v) {
    for (const PsxIrPreset& p : k_psx_ir_presets) {
        if (p.value == v) return p.label;
    }
    return nullptr;
}

// Both values change under one lock, so a reader on another thread cannot pair a new resolution
// with an old factor.
void store_applied(int32_t ir, int32_t ss) {
    std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
    g_video_res_applied_ir = ir;
    g_video_res_applied_ss = ss;
}

// Asks afresh on every call, since the GL state and the netplay pin can change during a session,
// and leaves the answer in an atomic for readers on other threads.
bool refresh_live_capable() {
    const bool capable = g_gl_active && g_video_scale_applies && gl_renderer_internal_scale_live_capable() != 0;
    g_video_res_live_capable.store(capable ? 1 : 0);
    return capable;
}

// An internal-resolution word from the environment; reported and ignored
// when it does not parse.
void env_resolution_word(const char* name, int32_t* target) {
    const char* v = plat_env_cached(name);
    if (!v) return;
    if (!psx_ir_parse(v, target)) {
        std::printf(
            "quelvaron: %s=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or lines)\n", name,
            v);
    }
}

// Writes straight over g_video_ss_milli, so it has to run after session_internal_resolution, which
// reloads that value from the title.
void env_internal_resolution() {
    env_resolution_word("PSX_INTERNAL_RESOLUTION", &g_video_internal_res_env);
    if (const char* v = plat_env_cached("PSX_SUPERSAMPLE")) {
        int32_t ss = 0;
        if (psx_supersample_parse(v, &ss)) {
            g_video_ss_milli = ss;
        } else {
            std::printf("quelvaron: PSX_SUPERSAMPLE=%s not understood (1.0..4.0)\n", v);
        }
    }
    // With a disable threshold set, whether the factor holds depends on the display's height, so
    // it is announced here only when no threshold can switch it off.
    if (g_video_ss_disable_at_lines == 0 && g_video_ss_milli != kSsOff) {
        std::printf("quelvaron: supersample %.3gx on the internal-resolution target\n", g_video_ss_milli / 1000.0);
    }
}

void env_dynamic_resolution() {
    // An empty value or one beginning with 0 turns dynamic resolution off, any other turns it on.
    // Without the variable the -1 stays and the setting decides.
    if (const char* v = plat_env_cached("PSX_DYNRES")) g_video_dynres_env = (v[0] && v[0] != '0') ? 1 : 0;
    env_resolution_word("PSX_DYNRES_MIN", &g_video_dynres_min_env);
}

// The scale rule already keeps to the limit, but with no resolution set the title's own scale
// arrives here without having passed that rule.
void backend_limit() {
    if (g_video_renderer == 1 || g_video_scale <= 4) return;
    std::printf("quelvaron: supersampling %dx clamped to %dx (%s maximum)\n", g_video_scale, 4,
                g_video_renderer == 2 ? "vulkan" : "software");
    g_video_scale = 4;
}

bool netplay_dual_present() {
    return s_netplay_gl_present != 0 && gl_renderer_cpu_auth_dual() != 0;
}

// Offline and dual-raster netplay get the full scale, other netplay gets 1. Runs after
// backend_limit, so the requested scale it records is one within the back end's limit.
void give_backend_scale(bool netplay) {
    if (!netplay) {
        gr_set_scale(g_video_scale);
    } else if (netplay_dual_present()) {
        gr_set_scale(g_video_scale);
        if (g_video_scale > 1) {
            std::printf("quelvaron: netplay GL present supersampling %dx (SW authority stays 1x)\n", g_video_scale);
        }
    } else {
        gr_set_scale(1);
        if (g_video_scale > 1) {
            std::printf("quelvaron: netplay sim supersampling clamped to 1x (settings %dx kept for offline)\n",
                        g_video_scale);
        }
    }
    // Saved before g_video_scale is overwritten two lines on. In netplay without dual raster a
    // setting of 5 leaves 5 here, while g_video_scale becomes whatever the back end reports after
    // being set to 1.
    g_video_requested_scale = g_video_scale;
    g_video_scale_applies = netplay ? netplay_dual_present() : s_netplay_sim_native_scale == 0;
    g_video_scale = gr_scale();
}

// Digits of a supersample text: the integer part (refused above 100) and up
// to three counted fraction digits.
bool parse_ss_digits(const char*& p, int32_t* whole, int32_t* frac) {
    // Leaves p on the first character it did not use, so the caller can check for a suffix. The
    // outputs are written only on success. Refusing integers above 100 inside the loop also keeps
    // a long run of digits from overflowing.
    if (*p < '0' || *p > '9') return false;
    int32_t w = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        w = w * 10 + (*p - '0');
        if (w > 100) return false;
    }
    int32_t f = 0;
    if (*p == '.') {
        ++p;
        if (*p < '0' || *p > '9') return false;
        int32_t counted = 0;
        // Digits past the third are read but dropped, so "1.2345" gives a fraction of 234.
        for (; *p >= '0' && *p <= '9'; ++p) {
            if (counted < 3) {
                f = f * 10 + (*p - '0');
                ++counted;
            }
        }
        // Pads a short fraction to thousandths: the 5 of "1.5" becomes 500.
        for (; counted < 3; ++counted) f *= 10;
    }
    *whole = w;
    *frac = f;
    return true;
}

// An environment value of 0 or 1 wins over the setting; only -1 lets g_video_dynres decide.
bool dynres_off() {
    return g_video_dynres_env == 0 || (g_video_dynres_env < 0 && g_video_dynres == 0);
}

// Loads the file, changes the video fields and saves the whole record, so the user's other
// settings survive. Resolution and supersample factor are not among the fields set here.
void save_video_choice(const PsxHostVideoSettings* want) {
    if (g_overlay_settings_path.empty()) return;
    QuelvaronV4::UserSettings s = QuelvaronV4::load_user_settings(g_overlay_settings_path);
    if (s.parse_error) {  // never overwrite a file that could not be read
        std::fprintf(stderr,
                     "quelvaron: %s %s; the video choice was not saved and the file is left as it is\n",
                     g_overlay_settings_path.string().c_str(), s.parse_problem.c_str());
        return;
    }
    s.fullscreen = want->fullscreen;
    s.has_fullscreen = true;
    s.renderer = want->renderer;
    s.has_renderer = true;
    s.frame_generation = want->frame_gen != 0;
    s.has_frame_generation = true;
    s.render_thread = want->render_thread != 0;
    s.has_render_thread = true;
    s.present_thread = want->present_thread != 0;
    s.has_present_thread = true;
    QuelvaronV4::save_user_settings(g_overlay_settings_path, s);
}

int32_t dual_raster_scale() {
    return std::clamp(g_video_scale, 1, 32);
}

// First switch to the netplay renderer. With GL up, OpenGL presents at the chosen scale while the
// software rasteriser stays authoritative at scale 1; without it, the software back end does both.
void netplay_lock_first() {
    // The syncs come before any back-end switch, and Vulkan's before its shutdown, because the
    // software side carries on from the CPU copy. Dual raster already has the CPU as authority and
    // needs no sync.
    if (g_gl_active && gr_backend() == 1 && !gl_renderer_cpu_auth_dual()) gl_renderer_sync_cpu();
    if (g_vk_active) {
        vk_renderer_sync_cpu();
        vk_renderer_shutdown();
        g_vk_active = false;
    }
    if (g_gl_active) {
        gr_set_backend(1);
        gl_renderer_set_cpu_auth_dual(1);
        gr_set_scale(dual_raster_scale());
        g_gl_fbo_present = 1;
        s_netplay_gl_present = 1;
        s_netplay_sim_native_scale = 1;
        gl_renderer_restage_vram_after_savestate();
        gl_renderer_invalidate_present();
        s_netplay_sw_gpu_locked = 1;
        latency_ring_set_backend("opengl");
        std::fprintf(stderr,
                     "quelvaron: netplay dual-raster (SW@1x CPU-auth + OpenGL@%dx present; no FBO readback)\n",
                     gr_scale());
        std::fflush(stderr);
        return;
    }
    gr_set_backend(0);
    gr_set_scale(1);
    gl_renderer_set_cpu_auth_dual(0);
    s_netplay_sim_native_scale = 1;
    s_netplay_gl_present = 0;
    // The lock is set only when the present path came up. After a failure it stays 0, so the next
    // psx_frontend_netplay_force_sw_gpu runs this whole path again.
    if (ensure_sw_sdl_present() == 0) {
        s_netplay_sw_gpu_locked = 1;
        latency_ring_set_backend("software");
        std::fprintf(stderr, "quelvaron: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
    } else {
        std::fprintf(stderr,
                     "quelvaron: netplay SW GPU forced but present path failed (expect black/empty window — will "
                     "retry)\n");
    }
    std::fflush(stderr);
}

}  // namespace

extern "C" {

// May be called repeatedly. The first call does the full switch, later ones only reassert back end
// and scale, unless what presents the picture has gone.
void psx_frontend_netplay_force_sw_gpu(void) {
    sw_set_faithful_authority(1);
    if (!s_netplay_sw_gpu_locked) {
        netplay_lock_first();
        return;
    }
    // Tells which of the two netplay modes was locked. If its presenter is gone (GL inactive for
    // dual raster, SDL renderer or texture missing for software), the lock is dropped and the
    // switch made anew.
    const bool dual = s_netplay_gl_present && gl_renderer_cpu_auth_dual();
    if ((dual && !g_gl_active) || (!dual && (!sdl_renderer || !sdl_texture))) {
        s_netplay_sw_gpu_locked = 0;
        netplay_lock_first();
        return;
    }
    if (dual) {
        gr_set_backend(1);
        gr_set_scale(dual_raster_scale());
    } else {
        gr_set_scale(1);
        s_netplay_sim_native_scale = 1;
    }
}

// "1.5x" parses to whole 1 and fraction 500, hence 1500. "0.9" gives 900 and "4.001" gives 4001,
// both refused. milli may be null to test a text, and is left alone on failure.
bool psx_supersample_parse(const char* text, int32_t* milli) {
    if (!text || !*text) return false;
    const char* p = text;
    int32_t whole = 0, frac = 0;
    if (!parse_ss_digits(p, &whole, &frac)) return false;
    if (*p == 'x' || *p == 'X') ++p;
    if (*p) return false;
    const int32_t v = whole * 1000 + frac;
    if (v < kSsOff || v > kSsMax) return false;
    if (milli) *milli = v;
    return true;
}

// For 1080 lines at reference 240 and factor 1500, the target is 1620 lines and 1620 / 240 rounds
// up to 7, or to 4 where the maximum is 4. Pure arithmetic on its arguments apart from the fixed
// default reference, so it can be tested without a window.
int32_t psx_resolve_internal_scale_ss_cap(int32_t ir, int32_t ref, int32_t display_lines, int32_t max_scale,
                                          int32_t ss_milli, int32_t match_max_lines) {
    if (ir == -2) ir = -1;
    if (ref <= 0) ref = kDefaultRef;
    // These values are direct multipliers, -104 meaning 4. They ignore the supersample factor and
    // the match-display cap, but not the back end's maximum.
    if (ir >= -132 && ir <= -101) return std::min(-100 - ir, max_scale);
    // What is left below 2 lines, such as 0 or 1, means native and gives scale 1.
    if (ir < 2 && ir != -1) return 1;
    int32_t scale;
    if (ss_milli <= kSsOff) {
        scale = scale_for(ir == -1 ? display_lines : ir, ref, max_scale);
    } else {
        const int64_t s = std::min(ss_milli, kSsMax);
        if (ir == -1 && display_lines <= 0) return 1;
        const int64_t lines = ir == -1 ? display_lines : ir;
        // Adding 999 rounds up to a whole line: 721 lines at 1500 make 1081.5, taken as 1082. The
        // 64-bit type keeps the product from overflowing for large line counts.
        int64_t target = (lines * s + 999) / 1000;
        if (ir != -1) target = std::min<int64_t>(target, kMaxLines);
        scale = scale_for(target, ref, max_scale);
    }
    // Limits the result after supersampling: on a 2160-line display at factor 1500 the scale would
    // be 14 with reference 240, and a cap of 1440 lines brings it down to 6.
    if (ir == -1 && match_max_lines > 0) {
        const int32_t cap = match_max_lines <= ref ? 1 : scale_for(match_max_lines, ref, max_scale);
        scale = std::min(scale, cap);
    }
    return scale;
}

int32_t effective_internal_resolution(void) {
    int32_t r = g_video_internal_res_env;
    if (r == 0) r = psx_mod_internal_resolution_request();
    if (r == 0) r = g_video_internal_res;
    return r == -2 ? -1 : r;
}

// With nothing set, g_video_scale is left as it stands, so callers put the title's scale there
// beforehand.
void apply_internal_resolution(int32_t display_lines) {
    const int32_t r = effective_internal_resolution();
    if (r == 0) return;
    // Judged on the primary display's real height, since display_lines may already be capped.
    const int32_t ss = ss_for_display(psx_sdl_display_pixel_height(nullptr));
    g_video_scale = psx_resolve_internal_scale_ss_cap(r, g_video_ref_lines, display_lines, max_scale_for_renderer(),
                                                      ss, g_video_match_max_lines);
}

// Starts from the title's values so that live changes made in an earlier session do not carry
// over. An unrequested resolution becomes 1, which the scale rule reads as native; a request of 0
// takes the title's own pair.
void session_internal_resolution(void) {
    g_video_scale = g_title_scale;
    g_video_ss_milli = g_title_ss_milli;
    PsxHostEnhRequests req{};
    psx_host_enh_requests(&req);
    if (!req.resolution.requested) {
        g_video_internal_res = 1;
        g_video_dynres = 0;
    } else if (req.resolution.value == 0) {
        g_video_internal_res = g_title_resolution[0];
        g_video_dynres = g_title_resolution[1];
    } else {
        const int32_t v = req.resolution.value;
        g_video_internal_res = v;
        g_video_dynres = v == -2 ? 1 : 0;
        const char* label = preset_label(v);
        std::printf("quelvaron: host enhancements: Internal Resolution %s\n", label ? label : "?");
    }
}

// Returns 1 when the renderer took a new scale, 0 when a relaunch is needed. The new resolution,
// dynamic flag and factor stay in the globals either way; on failure only the scale goes back.
int video_resolution_apply_live(int32_t ir, int32_t dynamic, int32_t ss) {
    const int32_t old_dynres = g_video_dynres;
    const int32_t old_scale = g_video_scale;
    g_video_internal_res = ir;
    g_video_dynres = dynamic;
    // A factor outside 1000..4000, such as the 0 that host_resolution_apply_live passes, keeps the
    // current one.
    if (ss >= kSsOff && ss <= kSsMax) g_video_ss_milli = ss;
    // Dynamic resolution is recorded as -2, the same form psx_video_current reports, so the two
    // records can be compared.
    const int32_t applied_ir = dynamic ? -2 : ir;
    int result = 0;
    if (refresh_live_capable()) {
        // With no resolution set, apply_internal_resolution changes nothing, and the scale of the
        // previous choice would remain without this line.
        if (g_video_internal_res_env == 0 && g_video_internal_res == 0 && psx_mod_internal_resolution_request() == 0) {
            g_video_scale = g_title_scale;
        }
        apply_internal_resolution(capped_display(psx_sdl_display_pixel_height(sdl_window)));
        const int32_t got = gl_renderer_set_internal_scale_live(g_video_scale);
        if (got != 0) {
            std::printf("quelvaron: internal scale %dx (live)\n", got);
            // The renderer may settle on another scale than the one asked for; its answer is the
            // one kept. An answer of 0 means no change was made.
            g_video_scale = got;
            store_applied(applied_ir, g_video_ss_milli);
            g_video_res_live_failed.store(0);
            dynres_setup();
            result = 1;
        }
    }
    if (!result) {
        g_video_scale = old_scale;
        g_video_res_live_failed.store(1);
        std::printf("quelvaron: internal resolution change needs a relaunch (live change unavailable)\n");
    }
    // Runs even when the scale change failed. Dynamic resolution that was on and is still running
    // is left alone; otherwise it is set up, and switched on explicitly if setup did not do so and
    // the renderer's ceiling is above 1.
    if (dynres_off()) {
        dynres_set_enabled(0);
    } else if (!(old_dynres && dynres_enabled())) {
        dynres_setup();
        if (!dynres_enabled() && gl_renderer_dynamic_resolution_ceiling() > 1) dynres_set_enabled(1);
    }
    std::fflush(stdout);
    return result;
}

// Leaves before touching any setting in netplay or when the renderer cannot change scale live, so
// such a call does not raise the failed flag as video_resolution_apply_live would.
int host_resolution_apply_live(void) {
    if (psx_netplay_active()) return 0;
    if (!refresh_live_capable()) return 0;
    PsxHostEnhRequests req{};
    psx_host_enh_requests(&req);
    if (!req.resolution.requested) return video_resolution_apply_live(1, 0, 0);
    if (req.resolution.value == 0) return video_resolution_apply_live(g_title_resolution[0], g_title_resolution[1], 0);
    const int32_t v = req.resolution.value;
    return video_resolution_apply_live(v, v == -2 ? 1 : 0, 0);
}

void psx_video_current(PsxHostVideoSettings* out) {
    if (!out) return;
    out->fullscreen = s_window_fullscreen;
    out->frame_gen = g_frame_generation ? 1 : 0;
    out->renderer = g_video_renderer;
    out->internal_res = g_video_dynres ? -2 : g_video_internal_res;
    // Once the boot snapshot exists its scale is reported, so a live change of scale does not show
    // up as a changed setting.
    out->scale = g_video_boot_valid ? g_video_boot.scale : g_video_scale;
    out->render_thread = g_render_thread ? 1 : 0;
    out->present_thread = g_present_thread ? 1 : 0;
    out->ss_milli = g_video_ss_milli;
    refresh_live_capable();
    // The first call after a reset fixes the session's boot snapshot and the applied pair; later
    // calls leave both alone.
    if (!g_video_boot_valid) {
        g_video_boot = *out;
        g_video_boot_valid = true;
        store_applied(out->internal_res, out->ss_milli);
    }
}

uint32_t psx_video_apply_live(const PsxHostVideoSettings* want) {
    if (!want) return 0;
    PsxHostVideoSettings cur{};
    // Taken before anything changes, both to find the differences and to make sure the boot
    // snapshot used below exists.
    psx_video_current(&cur);
    const uint32_t live = psx_host_video_live_changes(&cur, want);
    uint32_t extra = 0;
    // In netplay only fullscreen changes at once; any other live change is left undone and
    // answered with the netplay restart bit.
    if (psx_netplay_active()) {
        if (live & kLiveFullscreen) psx_window_fullscreen_set(sdl_window, want->fullscreen);
        if (live & ~static_cast<uint32_t>(kLiveFullscreen)) extra = kRestartNetplay;
    } else {
        if ((live & kLiveFullscreen) && psx_window_fullscreen_set(sdl_window, want->fullscreen) == 0) {
            refresh_host_display_cadence(1, 1);
        }
        if (live & kLiveResolution) {
            int32_t ir = want->internal_res;
            int32_t dyn = ir == -2 ? 1 : 0;
            // An unchanged resolution keeps the stored pair, as when only the factor moved. A
            // stored 1080 with dynamic on is reported as -2; using that -2 here would lose the
            // 1080.
            if (ir == 0 || ir == cur.internal_res) {
                ir = g_video_internal_res;
                dyn = g_video_dynres;
            }
            video_resolution_apply_live(ir, dyn, want->ss_milli);
        }
        if ((live & kLiveFrameGen) && g_gl_active) {
            g_frame_generation = want->frame_gen ? 1 : 0;
            gl_renderer_set_frame_generation(g_frame_generation);
        }
    }
    save_video_choice(want);
    // Compares against the boot settings with the resolution replaced by what was really applied.
    // A resolution changed live thus stops counting as a difference, while one that failed still
    // does.
    PsxHostVideoSettings boot = g_video_boot;
    {
        std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
        boot.internal_res = g_video_res_applied_ir;
        boot.ss_milli = g_video_res_applied_ss;
    }
    return psx_host_video_restart_bits_backend(&boot, want, 0) | extra;
}

void psx_video_session_boot_reset(void) {
    store_applied(0, kSsOff);
    g_video_res_live_capable.store(0);
    g_video_boot = PsxHostVideoSettings{};
    g_video_boot_valid = false;
}

void psx_video_boot_settings(PsxHostVideoSettings* out) {
    if (out) *out = g_video_boot;
}

// Each output may be null. The lock covers only the pair; the two flags are read on their own
// afterwards, so the four values are not one snapshot.
void psx_video_resolution_applied(int32_t* out_ir, int32_t* out_ss, int32_t* out_live_capable,
                                  int32_t* out_live_failed) {
    {
        std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
        if (out_ir) *out_ir = g_video_res_applied_ir;
        if (out_ss) *out_ss = g_video_res_applied_ss;
    }
    if (out_live_capable) *out_live_capable = g_video_res_live_capable.load();
    if (out_live_failed) *out_live_failed = g_video_res_live_failed.load();
}

void psx_video_resolution_info(int32_t* out_ir, int32_t* out_ref_lines, int32_t* out_requested_scale,
                               int32_t* out_hidpi, int32_t* out_win_w, int32_t* out_win_h, int32_t* out_px_w,
                               int32_t* out_px_h) {
    if (out_ir) *out_ir = effective_internal_resolution();
    if (out_ref_lines) *out_ref_lines = g_video_ref_lines;
    if (out_requested_scale) *out_requested_scale = g_video_requested_scale;
    if (out_hidpi) *out_hidpi = g_video_hidpi_window ? 1 : 0;
    // Sizes stay 0 without a window. On a high-density display the pixel size is larger than the
    // window size.
    int w = 0, h = 0, pw = 0, ph = 0;
    if (sdl_window) {
        SDL_GetWindowSize(sdl_window, &w, &h);
        SDL_GetWindowSizeInPixels(sdl_window, &pw, &ph);
    }
    if (out_win_w) *out_win_w = w;
    if (out_win_h) *out_win_h = h;
    if (out_px_w) *out_px_w = pw;
    if (out_px_h) *out_px_h = ph;
}

}  // extern "C"

bool host_dynres_wanted(void) {
    return !dynres_off();
}

void host_resolution_session_start(bool netplay) {
    session_internal_resolution();
    env_internal_resolution();
    apply_internal_resolution(capped_display(psx_sdl_display_pixel_height(nullptr)));
    // A title scale of 0 or less gets this far when no resolution is set, and the back end needs
    // at least 1.
    if (g_video_scale <= 0) g_video_scale = 1;
    env_dynamic_resolution();
    backend_limit();
    give_backend_scale(netplay);
    session_host_look();
    // Both appliers are registered once the scale and the look are in place, as they change a
    // running session.
    psx_host_enh_set_live_applier(host_look_apply_live);
    psx_host_enh_set_resolution_applier(host_resolution_apply_live);
    std::fflush(stdout);
}

void host_resolution_report(void) {
    const int32_t r = effective_internal_resolution();
    if (r == 0) return;
    char lines[32];
    const char* label = preset_label(r);
    if (!label) {
        std::snprintf(lines, sizeof lines, "%d lines", r);
        label = lines;
    }
    // Match display with a scale of 1 or less is reported as not yet measured, since
    // host_resolution_window_open works it out again.
    if (r == -1 && g_video_requested_scale <= 1) {
        std::printf("quelvaron: internal resolution %s (reference %d lines): measured when the game window opens\n",
                    label, g_video_ref_lines);
    } else {
        std::printf("quelvaron: internal resolution %s (reference %d lines): %dx requested\n", label,
                    g_video_ref_lines, g_video_requested_scale);
    }
    if (g_video_requested_scale > 1) {
        std::printf("quelvaron: supersampling %dx (antialiasing %s, texture filter %s)\n", g_video_requested_scale,
                    g_video_aa ? "on" : "off", g_video_texfilter ? "bilinear" : "nearest");
    }
    std::fflush(stdout);
}

// Also stores its answer for psx_video_resolution_info. Match display asks for high density even
// at scale 1, because the final scale is known only after the window opens.
bool host_resolution_wants_hidpi(void) {
    g_video_hidpi_window =
        g_video_scale_applies && (g_video_requested_scale > 1 || effective_internal_resolution() == -1);
    return g_video_hidpi_window;
}

void host_resolution_window_open(SDL_Window* window) {
    const int32_t r = effective_internal_resolution();
    // Measured again only when the result depends on the display: match display, or a threshold
    // that may switch supersampling off.
    if (g_video_scale_applies && r != 0 && (r == -1 || g_video_ss_disable_at_lines > 0)) {
        const int32_t height = psx_sdl_display_pixel_height(window);
        const int32_t d = capped_display(height);
        // Uses the full height while the scale uses the capped one. On a 2160-line display with
        // cap 1440 and threshold 2160, the factor drops to 1000 and reference 240 gives scale 6.
        const int32_t ss = ss_for_display(height);
        const int32_t scale = psx_resolve_internal_scale_ss_cap(r, g_video_ref_lines, d, 32, ss,
                                                                g_video_match_max_lines);
        gr_set_scale(scale);
        g_video_requested_scale = scale;
        const char* label = preset_label(r);
        std::printf("quelvaron: internal resolution %s: %d px -> %dx requested (supersample %.3gx)\n",
                    label ? label : "custom", d, scale, ss / 1000.0);
    }
    gl_renderer_set_dynamic_resolution(host_dynres_wanted() && g_video_scale_applies ? 1 : 0);
    std::fflush(stdout);
}

void host_resolution_context_ready(void) {
    dynres_setup();
    PsxHostVideoSettings boot{};
    // The record itself is dropped; the call is made because the session's first one fixes the
    // boot snapshot.
    psx_video_current(&boot);
}

void host_resolution_reset(void) {
    g_video_internal_res_env = 0;
    g_video_dynres_env = -1;
    g_video_dynres_min_env = 0;
    g_video_requested_scale = 1;
    g_video_scale_applies = true;
    g_video_hidpi_window = false;
    g_video_res_live_capable.store(0);
    g_video_res_live_failed.store(0);
    store_applied(0, kSsOff);
    g_video_boot = PsxHostVideoSettings{};
    g_video_boot_valid = false;
}
