/*
 * Carries out on the emulation thread what the in-game menu has asked for. While the overlay is
 * attached, a service run refreshes the snapshot, takes the request words, brings the pause in
 * line with the menu, applies the video, launcher and mod posts, and acts on an exit request last.
 * One-shot words are taken with an exchange that puts the idle value back, so a request is acted
 * on once. Records are moved out under g_ovl_mu and applied after it is released.
 */
#include "host/ingame/menu_service.h"

#include <SDL3/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "config/settings_writer.h"
#include "config/user_settings.h"
#include "debug/crash_trace.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/on_screen_display.h"
#include "host/frame/present_cadence.h"
#include "host/frame/renderer_calls.h"
#include "host/handoff/handoff_neighbours.h"
#include "host/host_defaults.h"
#include "host/host_paths.h"
#include "host/ingame/host_hooks.h"
#include "host/ingame/host_pause.h"
#include "host/ingame/ingame_menu.h"
#include "host/ingame/ingame_neighbours.h"
#include "host/ingame/menu_host.h"
#include "host/ingame/relaunch.h"
#include "host/input/device_assignment.h"
#include "host/input/event_drain.h"
#include "host/input/input_config.h"
#include "host/input/keybinds.h"
#include "host/input/pad_sampling.h"
#include "host/process_state/process_state.h"
#include "host/session/netplay_admission.h"
#include "host/session/session_end.h"
#include "host/session/session_end_neighbours.h"
#include "host/session/session_neighbours.h"
#include "host/session/session_rematch.h"
#include "netplay/frontend/np_callbacks.h"
#include "runtime/devices/cdrom/cdrom_tray.h"
#include "runtime/execution/scheduler.h"
#include "runtime/render_gl/gl_renderer.h"
#include "setup/disc/disc_verify.h"

// What the frontend loop reads after a return from the menu.
int32_t g_ovl_launch_to_start = 0;
// exit_to_launcher sets one of this pair and clears the other: the launch flag for a waiting lobby
// match, this one for a plain return.
int32_t g_ovl_frontend_from_local = 0;

namespace {

constexpr int32_t kReinsertNoticeMs = 1800, kDiscFailNoticeMs = 5000;

struct TakenPosts {
    PsxHostVideoSettings video{};
    bool video_pending = false;
    DorvikLauncherCSettings launcher{};
    bool launcher_pending = false;
    std::vector<HostModPost> mods;
};

const char* aa_text(int32_t v) {
    return v == 0 ? "off" : v == 1 ? "fxaa" : "fxaa_hq";
}

const char* dither_text(int32_t v) {
    return v == 0 ? "off" : v == 1 ? "on" : "fine";
}

void window_scale(int32_t s) {
    SDL_Window* win = host_frontend_window();
    if (s == 0 || !win || s_window_fullscreen) return;
    const int32_t w = 320 * s;
    // Keeps the configured aspect: scale 3 at 4:3 gives 960 wide and 960 * 3 / 4 = 720 high. The
    // max prevents a division by zero.
    SDL_SetWindowSize(win, w, w * g_video_aspect_den / std::max(g_video_aspect_num, 1));
    // Recorded so that window_scale_now reads the same scale back: (960 + 160) / 320 = 3.
    g_video_win_w = w;
}

// Antialiasing and dithering apply now; all three are written to
// settings.toml once (vsync only takes effect at the next start).
void look_requests(int32_t aa, int32_t dither, int32_t vsync) {
    if (aa >= 0) {
        g_video_post_aa = aa;
        gl_renderer_set_post_aa(aa);
    }
    if (dither >= 0) {
        g_video_dithering = dither;
        gl_renderer_set_dithering(dither);
    }
    if ((aa < 0 && dither < 0 && vsync < 0) || g_overlay_settings_path.empty()) return;
    // The file is loaded, changed and saved as a whole, so settings not touched here are carried
    // over from it.
    QuelvaronV4::UserSettings s = QuelvaronV4::load_user_settings(g_overlay_settings_path);
    if (s.parse_error) return;  // never overwrite a file that could not be read
    if (aa >= 0) s.extra["video.antialiasing_mode"] = aa_text(aa);
    if (dither >= 0) s.extra["video.dithering"] = dither_text(dither);
    if (vsync >= 0) {
        s.vsync = vsync ? 1 : 0;
        s.has_vsync = true;
    }
    QuelvaronV4::save_user_settings(g_overlay_settings_path, s);
}

void disc_request(int32_t n) {
    if (n == 0) return;
    const int r = psx_disc_tray_cycle(static_cast<uint32_t>(n), 1);
    if (r != 0) {
        host_osd_push("Disc unavailable. Check files and choose again.", kDiscFailNoticeMs);
        // Brings the menu back so another disc can be chosen. The pause is updated after this in
        // the same run and so sees it open.
        if (g_ovl && g_ovl->set_open) g_ovl->set_open(g_ovl->user, 1);
    }
    std::printf("quelvaron: in-game menu disc %d -> %d\n", n, r);
    std::fflush(stdout);
}

void pause_follows_menu() {
    const bool open = g_ovl && g_ovl->is_open && g_ovl->is_open(g_ovl->user);
    psx_host_set_ui_capture(open ? 1 : 0);
    // Pausing needs both the wish and an open menu. The wish outlasts a close, so opening the menu
    // again pauses again without a new request.
    if (g_ovl_pause_wanted.load() && open) {
        // A push can be refused by the probe or by a full stack. The flag then stays false and the
        // next run tries again.
        if (!g_ovl_pause_held) g_ovl_pause_held = psx_host_pause_push("overlay") != 0;
    } else if (g_ovl_pause_held) {
        psx_host_pause_pop();
        g_ovl_pause_held = false;
    }
}

TakenPosts take_posts() {
    TakenPosts t;
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    t.video = g_ovl_video_post;
    t.video_pending = g_ovl_video_pending;
    g_ovl_video_pending = false;
    t.launcher = g_ovl_ls_post;
    t.launcher_pending = g_ovl_ls_pending;
    g_ovl_ls_pending = false;
    // The local list is empty, so the swap takes the queue and leaves an empty one behind.
    t.mods.swap(g_ovl_mod_posts);
    return t;
}

void launcher_video(const DorvikLauncherCSettings& ls) {
    PsxHostVideoSettings v{};
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        // Starts from the current settings, so fields that are not set below keep their values.
        v = g_ovl_video_current;
    }
    // The launcher gives just on or off, so an existing fullscreen mode is kept: 2 stays 2, and 0
    // becomes 1.
    v.fullscreen = ls.Fullscreen == 0 ? 0 : (v.fullscreen ? v.fullscreen : 1);
    v.frame_gen = ls.FrameGeneration ? 1 : 0;
    v.render_thread = ls.RenderThread ? 1 : 0;
    v.present_thread = ls.PresentThread ? 1 : 0;
    v.renderer = ls.RendererIndex;
    psx_video_apply_live(&v);
}

void apply_mod_posts(const std::vector<HostModPost>& posts) {
    for (const HostModPost& p : posts) {
        if (!p.option.empty()) {
            // The selection is changed first and the running feature second. The selection is
            // saved once, after the whole batch.
            psx_mod_feature_set_option(p.package.c_str(), p.feature.c_str(), p.option.c_str(), p.value.c_str());
            psx_mod_set_option_live(p.package.c_str(), p.feature.c_str(), p.option.c_str(), p.value.c_str());
        } else {
            psx_mod_feature_enable(p.package.c_str(), p.feature.c_str(), p.value == "true" ? 1 : 0);
        }
    }
    if (!posts.empty()) psx_mod_save_selection();
}

bool lobby_launch_pending() {
    const DorvikLauncherCNetplayCallbacks& cb = g_lnch_netplay_callbacks;
    return g_lnch_netplay_available && cb.launch_pending && cb.launch_pending(cb.user) != 0;
}

void lobby_watch() {
    if (!g_lnch_netplay_available || psx_netplay_active() || g_ovl_launch_to_start) return;
    const DorvikLauncherCNetplayCallbacks& cb = g_lnch_netplay_callbacks;
    if (cb.launch_pending && cb.launch_pending(cb.user)) {
        // Code 1 is the launcher exit. It is posted only when no other exit is waiting, and the
        // same service run takes it.
        if (g_ovl_exit.load() == kOvlExitNone) mh_request_exit(1);
    } else if (cb.pump) {
        cb.pump(cb.user);
    }
}

void release_pause_and_close() {
    g_ovl_pause_wanted.store(0);
    if (g_ovl_pause_held) {
        // Popping here, without waiting for the next pause_follows_menu, lets the pause loop end
        // right after this run if no other reason is held.
        psx_host_pause_pop();
        g_ovl_pause_held = false;
    }
    if (g_ovl && g_ovl->set_open) g_ovl->set_open(g_ovl->user, 0);
}

void exit_to_launcher() {
    release_pause_and_close();
    const bool lobby = lobby_launch_pending();
    // A netplay session ends through its own soft exit, and the frontend flags below are left as
    // they were.
    if (psx_netplay_active()) {
        netplay_soft_exit("menu_to_frontend");
        return;
    }
    std::printf("quelvaron: in-game menu -> frontend loop%s\n", lobby ? " (lobby match)" : "");
    std::fflush(stdout);
    g_netplay_from_lobby = 1;
    g_ovl_frontend_from_local = lobby ? 0 : 1;
    g_ovl_launch_to_start = lobby ? 1 : 0;
    psx_request_return_to_lobby();
}

void relaunch() {
    std::printf("quelvaron: in-game menu -> relaunch into the game\n");
    std::fflush(stdout);
    psx_crash_trace_set_exit_origin("menu_relaunch");
    shutdown_runtime();
    std::fprintf(stderr, "quelvaron: relaunching\n");
    static const char* const kCleared[] = {"PSX_LOAD_SLOT", "PSX_REPLAY_FILE", nullptr};
    // A cold restart names the load-slot and replay variables to be cleared, so the new process
    // does not start from them.
    const bool cold = g_ovl_restart_cold.exchange(0) != 0;
    const char* mounted = psx_disc_tray_disc_path(psx_disc_tray_mounted_disc());
    // The disc in the tray wins over the one the session began with, so a disc change carries
    // over. With neither, "--no-launcher" is passed alone.
    const std::string disc = mounted && *mounted ? mounted : g_ovl_session_disc;
    const char* extra[3] = {"--no-launcher", "--disc", disc.c_str()};
    psx_relaunch_self_env(g_main_argc, g_main_argv, extra, disc.empty() ? 1 : 3, cold ? kCleared : nullptr);
    std::fprintf(stderr, "quelvaron: relaunch failed (%s)\n", std::strerror(errno));
    // A relaunch that never happened is a failure, not a clean quit.
    std::exit(1);
}

void quit() {
    if (psx_netplay_active()) {
        netplay_soft_exit("menu_quit");
        return;
    }
    psx_crash_trace_set_exit_origin("menu_quit");
    shutdown_runtime();
    std::exit(0);
}

}  // namespace

extern "C" {

void host_pause_service(void) {
    if (!g_ovl_on) return;
    mh_refresh_snapshot();
    window_scale(g_ovl_sess_scale.exchange(0));
    if (const int32_t v = g_ovl_sess_volume.exchange(-1); v >= 0) host_volume_set(v);
    // The swap call is a toggle, so it is made only when the wanted state differs. Asking for
    // swapped ports that are already swapped must not flip them back.
    if (const int32_t port = g_ovl_sess_port.exchange(-1); port >= 0 && (port != 0) != (g_controller_ports_swapped != 0)) {
        controller_port_swap_toggle();
    }
    if (g_ovl_sess_reinsert.exchange(0)) {
        // Zero asks the tray for the disc already mounted; disc_request passes numbers from 1 up.
        host_osd_push(psx_disc_tray_cycle(0, 1) == 0 ? "Current disc reinserted"
                                                      : "Disc changes are unavailable in this game mode.",
                      kReinsertNoticeMs);
    }
    look_requests(g_ovl_sess_aa.exchange(-1), g_ovl_sess_dither.exchange(-1), g_ovl_sess_vsync.exchange(-1));
    disc_request(g_ovl_disc_req.exchange(0));
    pause_follows_menu();
    TakenPosts posts = take_posts();
    if (posts.video_pending) psx_video_apply_live(&posts.video);
    if (posts.launcher_pending) launcher_video(posts.launcher);
    apply_mod_posts(posts.mods);
    if (g_ovl_reload_binds.exchange(0)) {
        const char* argv0 = g_ovl_argv0.c_str();
        psx_keybinds_init((host_user_dir(HostUserKind::Config).string() + "/").c_str());
        load_input_config(argv0);
        load_host_keymap(argv0);
    }
    lobby_watch();
    // Refreshed again so the menu reads the settings as they stand after the changes above.
    mh_refresh_snapshot();
    // Handled last because relaunch, and quit outside netplay, end the process. The posts taken
    // above have been applied and the mod selection saved by then.
    switch (g_ovl_exit.exchange(kOvlExitNone)) {
    case kOvlExitNone:
        break;
    case kOvlExitLauncher:
        exit_to_launcher();
        break;
    case kOvlExitRelaunch:
        relaunch();
        break;
    default:
        quit();
        break;
    }
}

}  // extern "C"
