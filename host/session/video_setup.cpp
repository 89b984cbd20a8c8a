/*
 * Brings up a session's picture in three stages: the renderer choice, the options, and the window
 * with its contexts. The choice settles g_video_renderer, which later decides the window flags and
 * the context to open, and the options stage reads values that the last stage passes on before a
 * context exists. What really started is kept in g_gl_active and g_vk_active; when both are false,
 * the software presenter draws. Steps that can stop the start return -1 to go on and otherwise an
 * exit code, which callers pass up unchanged.
 */
#include "host/session/video_setup.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/command_line.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/present_cadence.h"
#include "host/frame/renderer_calls.h"
#include "host/frame/software_present.h"
#include "host/host_neighbours.h"
#include "host/host_paths.h"
#include "host/host_refusal.h"
#include "host/ingame/ingame_menu.h"
#include "host/input/event_drain.h"
#include "host/input/input_config.h"
#include "host/process_state/process_state.h"
#include "host/session/mod_presentation.h"
#include "host/session/session_mods.h"
#include "host/session/window_icon.h"
#include "host/video/internal_resolution.h"
#include "host/video/window_services.h"
#include "platform/plat_env.h"
#include "platform/plat_file.h"
#include "runtime/frame/latency_ring.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_queue.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/machine/gte/pgxp_arming.h"
#include "runtime/textures/texture_image.h"

extern "C" {
// The same 3 and 2 come back when the environment gives a count below 1.
int32_t g_present_thread_slots = 3, g_render_thread_frames = 2;
int32_t g_render_thread_pref = 0, g_present_thread_pref = 0, g_frame_generation_pref = 0;
// Set only by the hidden OpenGL start, which destroys it again on failure; otherwise
// host_frontend_release does.
SDL_Window* s_headless_gl_window = nullptr;
}

namespace {

constexpr int32_t kDefaultDeadzone = 3277;
constexpr int32_t kMaxDeadzone = 32767;
// Caps the staging buffer only, at 2560x2304 pixels; the render scale itself may be higher.
constexpr int32_t kStagingScaleMax = 4;
constexpr int32_t kBaseW = 640, kBaseH = 576, kLogicalH = 480;
constexpr const char* kVideoInit = "video_init";
constexpr const char* kWindowTitle = "Game window could not be opened";

// An empty value still counts as set, so the number readers test for it themselves.
bool env_set(const char* name, const char** out) {
    const char* v = plat_env_cached(name);
    if (!v) return false;
    *out = v;
    return true;
}

// Sets `*target` from an integer variable when it parses; true when set.
bool env_integer(const char* name, int32_t* target) {
    const char* v = nullptr;
    if (!env_set(name, &v) || !*v) return false;
    char* end = nullptr;
    // Trailing text is ignored: "3x" gives 3. Text with no leading number leaves the target as it
    // was.
    const long n = std::strtol(v, &end, 10);
    if (end == v) return false;
    *target = static_cast<int32_t>(n);
    return true;
}

// Unlike the number readers, this one writes the target for an empty value too, with whatever
// plat_env_text_is_on makes of it.
bool env_flag_into(const char* name, int32_t* target) {
    const char* v = nullptr;
    if (!env_set(name, &v)) return false;
    *target = plat_env_text_is_on(v) ? 1 : 0;
    return true;
}

bool env_decimal(const char* name, double* target) {
    const char* v = nullptr;
    if (!env_set(name, &v) || !*v) return false;
    char* end = nullptr;
    const double x = std::strtod(v, &end);
    // strtod also accepts "inf" and "nan"; turning them away here matters because the depth
    // threshold has no range check of its own.
    if (end == v || !std::isfinite(x)) return false;
    *target = x;
    return true;
}

// While this holds, the window code draws at scale 1 and leaves g_video_scale alone.
bool netplay_constraint() {
    return sw_present_override();
}

const char* renderer_name(int32_t r) {
    return r == 2 ? "vulkan" : r == 1 ? "opengl" : "software";
}

// The names must match exactly, in lower case. Any other text, empty included, prints the line and
// keeps the current mode.
void read_aa_mode() {
    const char* v = plat_env_cached("PSX_AA_MODE");
    if (!v) return;
    if (!std::strcmp(v, "off")) {
        g_video_post_aa = 0;
    } else if (!std::strcmp(v, "fxaa")) {
        g_video_post_aa = 1;
    } else if (!std::strcmp(v, "fxaa_hq")) {
        g_video_post_aa = 2;
    } else {
        std::printf("quelvaron: PSX_AA_MODE=%s not understood (off, fxaa, fxaa_hq)\n", v);
    }
}

// Collects the geometry settings into one request, lets the arming code decide, and stores its
// decisions back in the same globals, so the setters and the summary that run later see what is in
// force.
PgxpArmResult arm_pgxp(bool netplay) {
    PgxpArmSettings s{};
    s.geometry_correction = g_video_geometry_correction;
    s.perspective_texturing = g_video_perspective_texturing;
    s.cpu_mode = g_video_pgxp_cpu_mode;
    s.tolerance = g_video_pgxp_tolerance;
    s.position_fallback = g_video_pgxp_position_fallback;
    s.tolerance_given = g_video_pgxp_tolerance_set;
    s.position_fallback_given = g_video_pgxp_position_fallback_set;
    s.preserve_projection = g_video_pgxp_preserve_projection;
    s.mod_only = g_video_pgxp_mod_only;
    s.netplay = netplay ? 1 : 0;
    // A value the player chose stands over what a mod asks for.
    s.geometry_chosen = g_player_geometry_set;
    s.texture_chosen = g_player_texture_set;
    PgxpArmResult r{};
    PgxpArmReport report{};
    psx_pgxp_session_arm(&r, &s, &report);
    // A negative field means no decision, and the setting then keeps its value.
    if (r.geometry_correction >= 0) g_video_geometry_correction = r.geometry_correction;
    if (r.texture_correction >= 0) g_video_perspective_texturing = r.texture_correction;
    if (r.cpu_mode >= 0) g_video_pgxp_cpu_mode = r.cpu_mode;
    return r;
}

void thread_and_frame_options() {
    // Copied before the environment is read, so the _pref values keep the settings as they stood
    // without its overrides.
    g_render_thread_pref = g_render_thread;
    g_present_thread_pref = g_present_thread;
    g_frame_generation_pref = g_frame_generation;
    env_flag_into("PSX_RENDER_THREAD", &g_render_thread);
    env_flag_into("PSX_PRESENT_THREAD", &g_present_thread);
    // The range test runs only when the variable supplied a number: 0 becomes 3, and an unset
    // variable leaves the count alone.
    if (env_integer("PSX_PRESENT_THREAD_SLOTS", &g_present_thread_slots) && g_present_thread_slots < 1) {
        g_present_thread_slots = 3;
    }
    env_flag_into("PSX_FRAME_GEN", &g_frame_generation);
    if (const char* m = plat_env_cached("PSX_FRAME_GEN_METHOD")) {
        if (!std::strcmp(m, "reprojection")) {
            g_frame_generation_method = 1;
        } else if (!std::strcmp(m, "redraw")) {
            // An empty value falls through both names and the next test, so it changes nothing and
            // prints nothing.
            g_frame_generation_method = 0;
        } else if (*m) {
            std::fprintf(stderr, "quelvaron: PSX_FRAME_GEN_METHOD=%s ignored (redraw|reprojection)\n", m);
        }
    }
    if (env_integer("PSX_RENDER_THREAD_FRAMES", &g_render_thread_frames) && g_render_thread_frames < 1) {
        g_render_thread_frames = 2;
    }
    // The flag helper writes an int32_t, so the setting passes through a local one, which starts
    // at the current value.
    int32_t scan = g_video_scanlines ? 1 : 0;
    if (env_flag_into("PSX_SCANLINES", &scan)) g_video_scanlines = scan != 0;
    double strength = 0.0;
    // Out-of-range strengths are ignored, not clamped: 0.35 is taken, while 1.5 keeps the earlier
    // value.
    if (env_decimal("PSX_SCANLINE_STRENGTH", &strength) && strength >= 0.0 && strength <= 1.0) {
        g_video_scanline_strength = static_cast<float>(strength);
    }
    gl_renderer_set_scanlines(g_video_scanlines ? 1 : 0, g_video_scanline_strength);
}

// Each option ends as the title's value, the player's or the environment's,
// and its setter hands that value to the OpenGL rasteriser whichever layer
// set it.
void enhancement_options(bool netplay) {
    env_integer("PSX_TEXTURE_FILTER", &g_video_texfilter);
    // A mod's filter, 0 or above, goes to the renderer only. g_video_texfilter keeps the player's
    // choice, so the next session can use it once the mod's value is back at -1.
    gr_set_texture_filter(g_mod_texfilter >= 0 ? g_mod_texfilter : g_video_texfilter);
    // Comes after the player's and title's values are in the globals and before video_summary,
    // which prints the two corrections as arming left them.
    arm_pgxp(netplay);
    env_flag_into("PSX_PGXP_DEPTH", &g_video_pgxp_depth_buffer);
    gl_renderer_set_pgxp_depth(g_video_pgxp_depth_buffer);
    env_flag_into("PSX_PGXP_COLOR", &g_video_pgxp_color_correction);
    env_integer("PSX_PGXP_SEAM", &g_video_pgxp_seam);
    env_flag_into("PSX_FMV_CHROMA", &g_video_fmv_chroma);
    gl_renderer_set_fmv_chroma_smoothing(g_video_fmv_chroma);
    env_flag_into("PSX_FMV_CROP", &g_video_fmv_crop);
    gpu_set_depth24_crop_to_picture(g_video_fmv_crop);
    // The 0 is only a place to write to. Without the variable the setter is not called and the
    // current draw timing stands; texture-window batching below works the same way.
    int32_t timing = 0;
    if (env_flag_into("PSX_GPU_DRAW_TIMING", &timing)) gpu_set_draw_timing(timing);
    env_integer("PSX_TEXTURE_LOD", &g_video_texture_lod);
    env_integer("PSX_ANISO", &g_video_aniso);
    gl_renderer_set_texture_lod(g_video_texture_lod, g_video_aniso);
    env_flag_into("PSX_ACCURATE_BLENDING", &g_video_accurate_blending);
    gl_renderer_set_accurate_blending(g_video_accurate_blending);
    env_integer("PSX_DITHERING", &g_video_dithering);
    gl_renderer_set_dithering(g_video_dithering);
    gl_renderer_set_pgxp_color_perspective(g_video_pgxp_color_correction);
    gl_renderer_set_pgxp_seam(g_video_pgxp_seam);
    double threshold = 0.0;
    if (env_decimal("PSX_PGXP_DEPTH_THRESHOLD", &threshold))
        g_video_pgxp_depth_threshold = static_cast<float>(threshold);
    gl_renderer_set_pgxp_depth_threshold(g_video_pgxp_depth_threshold);
    int32_t batching = 0;
    if (env_flag_into("PSX_GL_TEXWIN_BATCH", &batching)) gl_renderer_set_texture_window_batching(batching);
    thread_and_frame_options();
}

// Does more than print: it also hands the display aspect to both hardware renderers and the
// screen-colour model to the GPU, so it has to run even when nobody reads the output.
void video_summary() {
    if (g_video_geometry_correction || g_video_perspective_texturing) {
        std::printf("quelvaron: geometry correction %s, perspective texturing %s%s%s%s\n",
                    g_video_geometry_correction ? "on" : "off", g_video_perspective_texturing ? "on" : "off",
                    g_video_perspective_texturing && gr_scale() < 2
                        ? " (needs an internal resolution of 2x or more to be visible)"
                        : "",
                    "", "");
    }
    gl_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    vk_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    // Compares the ratios without division. 16:9 gives 48 against 36 and counts as widescreen; 4:3
    // gives 12 against 12, and 8:6 gives 24 against 24, so neither does.
    if (g_video_aspect_num * 3 != g_video_aspect_den * 4) {
        // Starts disengaged, because widescreen takes effect only at game entry.
        g_ws_engaged = 0;
        std::printf("quelvaron: widescreen %d:%d (%s%s%s; engages at game entry)\n", g_video_aspect_num,
                    g_video_aspect_den,
                    g_ws_native_wide ? "native-wide, present 1:1" : "GTE X-squash + stretched present",
                    g_ws_anchor_addr ? " + sprite tags" : "", g_ws_hud_sprt ? " + HUD squash" : "");
    }
    gpu_set_screen_kind(g_video_screen);
    if (g_video_screen != 0) {
        std::printf("quelvaron: screen-colour model %s\n", g_video_screen == 1   ? "crt"
                                                           : g_video_screen == 2 ? "composite"
                                                                                 : "trinitron");
    }
    std::fflush(stdout);
}

// Without a display the run can go on headless: one line says how (not
// when a driver that needs no display was asked for).
void no_display_hint() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A std::string must not be built from a null pointer, so an unset variable becomes empty text
    // first.
    const std::string driver = std::getenv("SDL_VIDEO_DRIVER") ? std::getenv("SDL_VIDEO_DRIVER") : "";
    if ((display && *display) || (wayland && *wayland) || driver == "offscreen" || driver == "dummy") return;
    std::fprintf(stderr,
                 "quelvaron: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): add --headless to run "
                 "without a window, with SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy as scripts/run.sh "
                 "does\n");
}

// The result is an exit code that the window steps return as it is.
int refuse_video(const std::string& text) {
    return refuse_start(kVideoInit, kWindowTitle, text, host_player_message_seq());
}

// The post-processing settings reach the renderer before its context exists.
void post_settings() {
    gl_renderer_set_post_aa(g_video_post_aa);
    gl_renderer_set_bloom(g_video_bloom);
    gl_renderer_set_post_shader(g_video_post_shader.c_str());
}

// Opens a context on a window that is never shown. It has no software fallback: if the context,
// the backend or the hidden state is not as asked, the start fails with 1.
int headless_opengl() {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "quelvaron: hidden OpenGL SDL init failed: %s\n", SDL_GetError());
        return 1;
    }
    // Must be set before the window is created, since SDL picks the window's pixel format from the
    // OpenGL attributes.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    s_headless_gl_window = SDL_CreateWindow("quelvaron hidden OpenGL validation", 640, 480,
                                            SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!s_headless_gl_window) {
        std::fprintf(stderr, "quelvaron: hidden OpenGL window failed: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    gl_renderer_set_swap_interval(0);
    post_settings();
    g_gl_active = gl_renderer_init_context(s_headless_gl_window) != 0;
    const bool hidden = (SDL_GetWindowFlags(s_headless_gl_window) & SDL_WINDOW_HIDDEN) != 0;
    // A context alone is not enough: the active backend must also be OpenGL (1), and the window
    // must have stayed hidden.
    if (!g_gl_active || gr_backend() != 1 || !hidden) {
        std::fprintf(stderr, "quelvaron: hidden OpenGL validation unavailable; refusing fallback\n");
        // The renderer goes before the window its context belongs to. The pointer is then cleared,
        // so a later release does not destroy the window again.
        if (g_gl_active) gl_renderer_shutdown();
        g_gl_active = false;
        SDL_DestroyWindow(s_headless_gl_window);
        s_headless_gl_window = nullptr;
        SDL_Quit();
        return 1;
    }
    gl_renderer_set_interpolation(0, 0, 0, 59.94, 0);
    latency_ring_set_backend("opengl");
    latency_ring_set_present_mode(0);
    std::printf(
        "quelvaron: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n");
    return -1;
}

// Antialiased scaling is the software texture's own scale mode; SDL3 has no
// renderer-wide scale-quality hint.
void sdl_hints() {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
    // Override priority makes this hint win over an environment variable of the same name; the
    // plain calls around it give way to one.
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_ENHANCED_REPORTS, "1", SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX, "1");
}

// A negative deadzone means not configured. With the title at -1 and two players at -1 and 40000,
// the title value becomes 3277, the first player takes 3277 and the second is clamped to 32767.
void deadzones(const HostStartupOptions* o) {
    const int32_t configured = o->config.title_deadzone;
    controller_deadzone = configured < 0 ? kDefaultDeadzone : std::clamp(configured, 0, kMaxDeadzone);
    for (PlayerInput& p : g_players) {
        p.deadzone = p.deadzone < 0 ? controller_deadzone : std::clamp(p.deadzone, 0, kMaxDeadzone);
    }
    // The shared value follows the first player from here on, so this has to wait until the loop
    // has filled in that player's own.
    controller_deadzone = g_players[0].deadzone;
    refresh_player_devices();
}

// The session draws with the software renderer instead of Vulkan.
void vulkan_fallback() {
    // Both must change: g_video_renderer keeps window_flags and open_contexts off Vulkan, and the
    // backend call switches the drawing itself.
    g_video_renderer = 0;
    gr_set_backend(0);
}

// Depends on the current g_video_renderer, so it has to be called again after a fallback.
SDL_WindowFlags window_flags() {
    SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE;
    if (g_video_renderer == 1) {
        // The context attributes must be in place before SDL creates an OpenGL window.
        configure_core_gl_context_attributes();
        flags |= SDL_WINDOW_OPENGL;
    } else if (g_video_renderer == 2) {
        flags |= SDL_WINDOW_VULKAN;
    }
    if (host_resolution_wants_hidpi()) flags |= SDL_WINDOW_HIGH_PIXEL_DENSITY;
    if (g_hidden_window) {
        flags |= SDL_WINDOW_HIDDEN;
        // open_window applies g_fullscreen after creating the window, so it is cleared here to
        // keep a hidden window from going fullscreen.
        g_fullscreen = 0;
    }
    return flags;
}

int32_t render_scale() {
    return netplay_constraint() ? 1 : std::max(1, gr_scale());
}

void scale_follows_backend() {
    if (!netplay_constraint()) g_video_scale = std::max(1, gr_scale());
}

// The artwork a mod chose, decoded as replacement images are, becomes the
// OpenGL renderer's bezel; a file that cannot be used leaves the bars black,
// and so does another renderer, which draws no bezel: the line says which.
void load_bezel(const HostStartupOptions* o) {
    if (g_bezel_path.empty()) return;
    // Relies on open_contexts having tried the context already; before that, g_gl_active says
    // nothing about this session.
    if (!g_gl_active) {
        std::printf("quelvaron: bezel artwork not loaded: only the OpenGL renderer draws a bezel, and this session "
                    "uses the %s renderer\n",
                    g_vk_active ? "Vulkan" : "software");
        return;
    }
    const std::string path = QuelvaronV4::host_resolve(o->config.exe_dir, g_bezel_path).string();
    std::string bytes;
    std::string error;
    DecodedTextureImage image;
    // Each test runs only if the one before passed, and each failure leaves its reason in the
    // error text. Only the full chain returns early; the rest reach the last line, and the session
    // goes on without a bezel.
    if (!plat_read_regular_file(path, kTextureImageMaxBytes, &bytes, &error)) {
        error = path + ": " + error;
    } else if (bytes.empty()) {
        error = path + ": empty file";
    } else if (!texture_image_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                     kTextureImageMaxBytes, image, error)) {
        error = path + ": " + error;
    } else if (!gl_renderer_set_bezel(image.rgba.data(), int32_t(image.width), int32_t(image.height))) {
        error = path + ": the renderer could not take it";
    } else {
        std::printf("quelvaron: bezel artwork %ux%u from %s\n", image.width, image.height, path.c_str());
        return;
    }
    std::printf("quelvaron: bezel artwork not loaded: %s\n", error.c_str());
}

// Tries the chosen hardware renderer and falls back to software when its context fails. The caller
// reads g_gl_active and g_vk_active afterwards to see whether it still needs an SDL renderer.
void open_contexts(bool netplay, const HostStartupOptions* o) {
    if (g_video_renderer == 1) {
        gl_renderer_set_swap_interval(present_effective_swap_interval());
        post_settings();
        host_resolution_window_open(sdl_window);
        g_gl_active = gl_renderer_init_context(sdl_window) != 0;
        if (g_gl_active) host_resolution_context_ready();
        // Undoes what host_session_renderer_choice set up for OpenGL in a match, since no context
        // is there to present. The match itself goes on, with its simulation at scale 1.
        if (!g_gl_active) {
            gr_set_backend(0);
            gl_renderer_set_cpu_auth_dual(0);
            g_gl_fbo_present = 0;
            s_netplay_gl_present = 0;
            if (netplay) {
                gr_set_scale(1);
                s_netplay_sim_native_scale = 1;
            }
        }
        scale_follows_backend();
        gl_renderer_set_interpolation_source(g_frame_interpolation_source);
        // The source rate comes from the frame period: 20 ms gives 50 frames a second, and a
        // period of 0 or less gives 59.94.
        gl_renderer_set_interpolation(g_frame_interpolation, g_host_refresh_hz, g_frame_interpolation_fps,
                                      g_frame_period_ms > 0.0 ? 1000.0 / g_frame_period_ms : 59.94,
                                      g_frame_interpolation_blend);
    } else if (g_video_renderer == 2) {
        vk_renderer_set_present_mode(present_effective_swap_interval());
        g_vk_active = vk_renderer_init_context(sdl_window) != 0;
        if (!g_vk_active) {
            std::fprintf(stderr, "quelvaron: the Vulkan renderer could not start; falling back to the software "
                                 "renderer\n");
            vulkan_fallback();
        }
        scale_follows_backend();
    }
    // The software presenter draws the back end's picture at the back end's
    // scale, whichever renderer was asked for.
    if (!g_gl_active && !g_vk_active) scale_follows_backend();
    load_bezel(o);
    // Records the renderer that really started, which after a fallback differs from the one asked
    // for.
    latency_ring_set_backend(g_vk_active ? "vulkan" : g_gl_active ? "opengl" : "software");
    latency_ring_set_present_mode(present_effective_swap_interval());
}

int software_renderer() {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    sdl_renderer = SDL_CreateRenderer(sdl_window, nullptr);
    if (!sdl_renderer) sdl_renderer = SDL_CreateRenderer(sdl_window, nullptr);
    if (!sdl_renderer) {
        // The text is copied at once, because a later SDL call may replace what SDL_GetError
        // points to.
        const std::string err = SDL_GetError();
        std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", err.c_str());
        return refuse_video(
            "The picture output could not be created, so the game cannot start.\n\nSDL_CreateRenderer: " +
            err);
    }
    // Any non-zero interval, a negative one included, becomes a plain vsync of 1 here.
    if (present_effective_swap_interval() != 0) SDL_SetRenderVSync(sdl_renderer, 1);
    int32_t lw = 0, lh = 0;
    sw_present_logical_size(render_scale(), &lw, &lh);
    g_logical_w = lw;
    SDL_SetRenderLogicalPresentation(sdl_renderer, lw, lh, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    return -1;
}

int picture_surfaces() {
    // Keeps the staging scale between 1 and 4: a render scale of 8 gives 4, and 0 gives 1. A match
    // under the presentation constraint uses 1.
    const int32_t sb = netplay_constraint() ? 1 : std::min(std::max(1, gr_scale()), kStagingScaleMax);
    if (!ensure_sdl_pixel_buf_capacity(static_cast<size_t>(sb * kBaseW) * static_cast<size_t>(sb * kBaseH))) {
        std::fprintf(stderr, "failed to allocate %dx staging buffer\n", sb);
        return refuse_video("There was not enough memory for the picture at " + std::to_string(sb) +
                            "x internal resolution, so the game cannot start. Choose a lower resolution.");
    }
    // Only the software presenter draws through an SDL texture, which needs the renderer made just
    // before.
    if (!g_gl_active && !g_vk_active) {
        const int32_t s = render_scale();
        if (ensure_sdl_present_texture(s * kBaseW, s * kBaseH) != 0) {
            const std::string err = SDL_GetError();
            std::fprintf(stderr, "SDL_CreateTexture failed: %s\n", err.c_str());
            return refuse_video(
                "The picture surface could not be created, so the game cannot start.\n\nSDL_CreateTexture: " +
                err);
        }
    }
    log_present_cadence();
    return -1;
}

int open_window(HostStartupOptions* o) {
    // Only the width is a setting; the height starts at 0 and is worked out from the aspect.
    int32_t w = g_video_win_w, h = 0;
    clamp_window_aspect(&w, &h, g_video_aspect_num, g_video_aspect_den);
    sdl_window = SDL_CreateWindow(o->config.window_title.c_str(), w, h, window_flags());
    if (!sdl_window && g_video_renderer == 2) {
        // A Vulkan without a window surface cannot draw the game; a plain
        // window can, with the software renderer.
        std::fprintf(stderr, "quelvaron: Vulkan cannot draw into a window here (%s); falling back to the software "
                             "renderer\n", SDL_GetError());
        vulkan_fallback();
        // The flags are asked for again because the fallback changed the renderer; the first set
        // would still request Vulkan.
        sdl_window = SDL_CreateWindow(o->config.window_title.c_str(), w, h, window_flags());
    }
    if (!sdl_window) {
        const std::string err = SDL_GetError();
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", err.c_str());
        return refuse_video(
            "The game window could not be created, so the game cannot start.\n\nSDL_CreateWindow: " + err);
    }
    psx_apply_window_icon(sdl_window, host_program_path());
    psx_window_fullscreen_init();
    // A failure here is only reported, and the game goes on in the window it has.
    if (psx_window_fullscreen_set(sdl_window, g_fullscreen) != 0) {
        std::fprintf(stderr, "Fullscreen setup failed: %s\n", SDL_GetError());
    }
    refresh_host_display_cadence(1, 1);
    return -1;
}

}  // namespace

// Returns 1 when the title's netplay profile rejects the renderer, else -1.
int host_session_renderer_choice(HostStartupOptions* o) {
    const bool netplay = o->netplay.enabled != 0;
    // Comes before the netplay check, so the check sees the renderer the session will really use.
    if (g_headless_opengl) g_video_renderer = 1;
    if (netplay && !psx_mod_netplay_renderer_allowed(g_video_renderer)) {
        std::fprintf(
            stderr,
            "quelvaron: this title's netplay profile requires OpenGL retained textures; select the OpenGL "
            "renderer\n");
        return 1;
    }
    // Reset at every start, because a match before this one may have left them on and the next
    // session can be offline.
    s_netplay_gl_present = 0;
    s_netplay_sim_native_scale = 0;
    gl_renderer_set_cpu_auth_dual(0);
    if (netplay) {
        s_netplay_sim_native_scale = 1;
        // The simulation reads the software raster at scale 1, while OpenGL draws only what the
        // player sees, so the local renderer does not feed back into the match.
        if (g_video_renderer == 1) {
            s_netplay_gl_present = 1;
            g_gl_fbo_present = 1;
            gl_renderer_set_cpu_auth_dual(1);
            gr_set_backend(1);
            std::printf(
                "quelvaron: netplay — dual-raster (SW@1x CPU-auth + OpenGL present quality; no FBO "
                "readback)\n");
            std::printf("quelvaron: renderer backend requested: opengl (netplay dual-raster)\n");
            return -1;
        }
        if (g_video_renderer == 2) {
            std::printf(
                "quelvaron: netplay — Vulkan present not yet CPU-auth; using software window (was "
                "vulkan)\n");
            // Changed before the window opens, so that it is created without the Vulkan flag.
            g_video_renderer = 0;
        }
        gr_set_backend(0);
        std::printf("quelvaron: renderer backend requested: software (netplay sim)\n");
        return -1;
    }
    // Plain headless runs draw in software whatever was chosen; the printed line still names the
    // chosen renderer, marked as headless.
    const bool headless_plain = g_headless && !g_headless_opengl;
    gr_set_backend(headless_plain ? 0 : (g_video_renderer == 2 ? 2 : g_video_renderer == 1 ? 1 : 0));
    const char* suffix = g_headless_opengl                       ? " (hidden context)"
                         : (g_headless && g_video_renderer != 0) ? " (headless)"
                                                                 : "";
    std::printf("quelvaron: renderer backend requested: %s%s\n", renderer_name(g_video_renderer), suffix);
    return -1;
}

void host_session_video_options(HostStartupOptions* o) {
    // Comes first because the summary further down reads the render scale.
    host_resolution_session_start(o->netplay.enabled != 0);
    read_aa_mode();
    enhancement_options(o->netplay.enabled != 0);
    video_summary();
    host_resolution_report();
}

// Plain headless returns before any SDL call, and the hidden OpenGL run takes its own path.
// Otherwise the window comes first, then the contexts, then the SDL renderer if neither context
// started, and last the surfaces that depend on all of these.
int host_session_front_end(HostStartupOptions* o) {
    const bool netplay = o->netplay.enabled != 0;
    if (g_headless && !g_headless_opengl) {
        std::printf("quelvaron: headless frontend enabled\n");
        std::fflush(stdout);
        return -1;
    }
    if (g_headless_opengl) return headless_opengl();
    // SDL reads the joystick hints when the gamepad system starts, so they go before SDL_Init.
    sdl_hints();
    // SDL may still be up, as after a rematch whose launcher kept it, and then it is not started
    // again.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_WasInit(SDL_INIT_GAMEPAD) &&
        !SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
        const std::string err = SDL_GetError();
        std::fprintf(stderr, "SDL_Init failed: %s\n", err.c_str());
        no_display_hint();
        return refuse_video("The video system could not be started, so the game cannot start.\n\nSDL_Init: " +
                            err);
    }
    o->sdl_started = true;
    load_input_config(host_program_path());
    load_host_keymap(host_program_path());
    // Follows the input files, since it fills in the deadzones that are still negative after
    // loading.
    deadzones(o);
    int rc;
    if ((rc = open_window(o)) != -1) return rc;
    open_contexts(netplay, o);
    if (g_gl_active) dorvik_overlay_setup(host_program_path());
    if (!g_gl_active && !g_vk_active && (rc = software_renderer()) != -1) return rc;
    return picture_surfaces();
}

// The software presenter's objects go before the window they draw into. Both pointers are cleared,
// so a second call finds no window to destroy.
void host_frontend_release(void) {
    software_present_release();
    if (sdl_window) SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
    if (s_headless_gl_window) SDL_DestroyWindow(s_headless_gl_window);
    s_headless_gl_window = nullptr;
}

extern "C" {

// Null until a window opens and again after release; the hidden OpenGL window is not returned
// here.
SDL_Window* host_frontend_window(void) {
    return sdl_window;
}
SDL_Renderer* host_frontend_renderer(void) {
    return sdl_renderer;
}
int host_frontend_headless(void) {
    return g_headless ? 1 : 0;
}

}  // extern "C"
