/*
 * Implements the callbacks in g_menu_host and holds the request words behind them. A setter checks
 * its value and then stores it in an atomic word or, for video and mod changes, in a record under
 * g_ovl_mu; the pause service later takes it and acts on it. Getters for window scale, volume and
 * port order prefer a pending request to the live value. Look settings prefer the last accepted
 * choice, so a menu sees its own change before it has been applied.
 */
#include "host/ingame/menu_host.h"

#include <SDL3/SDL.h>

#include <cstring>
#include <mutex>

#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/on_screen_display.h"
#include "host/frame/present_cadence.h"
#include "host/handoff/launcher_game_info.h"
#include "host/host_defaults.h"
#include "host/ingame/host_hooks.h"
#include "host/ingame/ingame_neighbours.h"
#include "host/input/device_assignment.h"
#include "host/input/pad_sampling.h"
#include "host/session/session_mods.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_tray.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/frame/frame_neighbours.h"
#include "runtime/render_gl/gl_renderer.h"

// Zero means idle in these words, which is why disc numbers start at 1 and exit codes are stored
// one higher. The pause word is a lasting wish, not a request that is used up.
std::atomic<int32_t> g_ovl_pause_wanted{0}, g_ovl_exit{0}, g_ovl_reload_binds{0}, g_ovl_disc_req{0};
// Words for which 0 is a real choice, such as volume 0 or ports not swapped, use -1 as idle
// instead.
std::atomic<int32_t> g_ovl_sess_scale{0}, g_ovl_sess_volume{-1}, g_ovl_sess_port{-1}, g_ovl_sess_reinsert{0};
std::atomic<int32_t> g_ovl_restart_cold{0}, g_ovl_sess_aa{-1}, g_ovl_sess_dither{-1}, g_ovl_sess_vsync{-1};
PsxHostVideoSettings g_ovl_video_current{}, g_ovl_video_boot{}, g_ovl_video_post{};
bool g_ovl_video_pending = false, g_ovl_netplay = false;

namespace {

// Slots are indexed by the id itself, so 15 of them cover ids 0 to 14 and the first six stay
// unused.
constexpr int kLookFirst = 6, kLookLast = 14, kLookSlots = 15;

std::atomic<int32_t> s_look_posted[kLookSlots];
// Static atomics start at 0, which look_get would take for a posted "off". The flag makes sure the
// slots are set to -1 before they are first used.
std::atomic<bool> s_look_posted_init{false};

const char* const kOvlIres[] = {"1x", "2x", "3x", "4x", "5x", "6x", "8x"};
const char* const kOvlOnOff[] = {"off", "on"};
const char* const kOvlSmooth[] = {"default", "smooth", "sharp"};
const char* const kOvlTexture[] = {"default", "nearest", "bilinear", "xbr"};

// A mod setting as the menu shows it. With a null option the row switches the whole feature on or
// off; otherwise the value is an index into choices, and count is its upper bound.
struct LookRow {
    const char* package;
    const char* feature;
    const char* option;
    const char* const* choices;
    int count;
};

// Indexed by id - 6; row 9 (antialiasing) is a host value and carries only its count.
const LookRow kLookRows[] = {
    {"psx.enhancement.internal-resolution", "internal-resolution", "resolution", kOvlIres, 7},
    {"psx.enhancement.pgxp", "pgxp", nullptr, nullptr, 2},
    {"psx.enhancement.crt-filter", "crt-filter", nullptr, nullptr, 2},
    {nullptr, nullptr, nullptr, nullptr, 3},
    {"psx.enhancement.crt-filter", "crt-filter", "scanlines", kOvlOnOff, 2},
    {"psx.enhancement.image-filtering", "image-filtering", "smoothing", kOvlSmooth, 3},
    {"psx.enhancement.image-filtering", "image-filtering", "texture_filtering", kOvlTexture, 4},
};

const LookRow* look_row(int id) {
    // Returns null for antialiasing, vsync and dithering, which callers must deal with before they
    // dereference the result. Id 11 gives index 5, the smoothing row.
    if (id < kLookFirst || id > 12 || id == kMhAntialiasing) return nullptr;
    return &kLookRows[id - kLookFirst];
}

void look_posted_ensure() {
    if (!s_look_posted_init.load()) ovl_look_posted_reset();
}

bool window_usable() {
    return host_frontend_window() && s_window_fullscreen == 0;
}

bool port_swap_allowed() {
    return !psx_netplay_active() && !sio_get_multitap() && !psx_selfcheck_input_locked() &&
           !mod_controller_source_present(0) && !mod_controller_source_present(1);
}

int vsync_now() {
    // Once captured, the baseline takes precedence over g_video_vsync. Any nonzero mode is
    // reported as 1.
    const int32_t v = g_mod_owned_baseline.captured ? g_mod_owned_baseline.vsync : g_video_vsync;
    return v != 0 ? 1 : 0;
}

int window_scale_now() {
    if (const int32_t pending = g_ovl_sess_scale.load(); pending > 0) return pending;
    int32_t width = g_video_win_w;
    if (width <= 0) {
        int w = 0, h = 0;
        // With no window, or a size that cannot be read, the scale is reported as 1.
        if (SDL_Window* win = host_frontend_window(); !win || !SDL_GetWindowSize(win, &w, &h)) return 1;
        width = w;
    }
    if (width >= 1120) return 4;
    // Rounds to the nearest multiple of 320: 799 gives 959 / 320 = 2, and 800 gives 960 / 320 = 3.
    // Widths from 1120 up were already answered with 4.
    if (width >= 480) return (width + 160) / 320;
    return 1;
}

int row_value(const LookRow& row) {
    const int selected = psx_mod_feature_selected(row.package, row.feature);
    if (!row.option) return selected ? 1 : 0;
    // Value 0 also stands for a feature that is not selected, whatever option text it may have
    // stored. Text that matches no choice reads as 0 too.
    if (!selected) return 0;
    char text[64] = {};
    if (!psx_mod_option_value(row.package, row.feature, row.option, text, sizeof text)) return 0;
    for (int i = 0; i < row.count; ++i) {
        if (std::strcmp(text, row.choices[i]) == 0) return i;
    }
    return 0;
}

int look_get(int id) {
    look_posted_ensure();
    // The posted value keeps winning after the service has applied it, until ovl_look_posted_reset
    // or mh_reset_requests clears the slot.
    if (const int32_t posted = s_look_posted[id].load(); posted >= 0) return posted;
    if (id == kMhVsync) return vsync_now();
    if (id == kMhDithering) return gl_renderer_dithering();
    if (id == kMhAntialiasing) return g_video_post_aa;
    return row_value(*look_row(id));
}

int row_with_option_set(const LookRow& row, int value) {
    if (value < 0 || value >= row.count) return 0;
    const bool netplay = psx_netplay_active() != 0;
    const int active = psx_mod_feature_active(row.package, row.feature);
    if (!psx_mod_feature_selected(row.package, row.feature)) {
        // A feature that is not selected already reads as 0, so there is nothing to post.
        if (value == 0) return 1;
        if (netplay) return 0;
        // The feature is switched on before its option is set, and the service works through the
        // posts in that order. Choosing "2x" with the feature off queues "true" first and "2x"
        // second.
        mh_mod_set(row.package, row.feature, nullptr, "true");
    }
    const int r = mh_mod_set(row.package, row.feature, row.option, row.choices[value]);
    if (r == 0 && netplay) return 0;
    // Answers 1 when the option can change live and the feature is running now, and 2 when the
    // choice has to wait for a restart.
    return r != 0 && active ? 1 : 2;
}

int row_switch_set(const LookRow& row, int value) {
    if (value < 0 || value >= row.count) return 0;
    const int r = mh_mod_set(row.package, row.feature, nullptr, value ? "true" : "false");
    // For a whole feature mh_mod_set returns 0 even when it has queued the post, so 0 is read as a
    // refusal during netplay alone.
    if (r == 0 && psx_netplay_active()) return 0;
    // Compares the wish with what is running. Switching on a feature that is not running gives 2,
    // and switching it off again before a restart gives 1.
    return (value != 0) != (psx_mod_feature_active(row.package, row.feature) != 0) ? 2 : 1;
}

int look_set(int id, int value) {
    look_posted_ensure();
    int result = 0;
    if (id == kMhVsync) {
        if (value != 0 && value != 1) return 0;
        g_ovl_sess_vsync.store(value);
        result = value == vsync_now() ? 1 : 2;
    } else if (id == kMhAntialiasing || id == kMhDithering) {
        if (value < 0 || value > 2) return 0;
        (id == kMhAntialiasing ? g_ovl_sess_aa : g_ovl_sess_dither).store(value);
        result = 1;
    } else {
        const LookRow& row = *look_row(id);
        result = row.option ? row_with_option_set(row, value) : row_switch_set(row, value);
    }
    // Refused values are not recorded, so look_get goes on showing the setting in force.
    if (result) s_look_posted[id].store(value);
    return result;
}

}  // namespace

// The initialisers are positional and must follow the field order of PsxMenuHost. The null and the
// 0 after the launcher calls are assets_dir and default_selection, which dorvik_overlay_setup
// fills in.
PsxMenuHost g_menu_host = {
    1,
    mh_set_paused,
    mh_netplay_active,
    mh_video_get,
    mh_video_apply,
    mh_mod_set,
    mh_reload_bindings,
    mh_request_exit,
    mh_disc_count,
    mh_disc_mounted,
    mh_disc_path,
    mh_disc_insert,
    mh_launcher_game_info,
    mh_launcher_settings_get,
    mh_launcher_settings_apply,
    nullptr,
    0,
    mh_session_get,
    mh_session_set,
    mh_session_enabled,
};

extern "C" {

void mh_refresh_snapshot(void) {
    PsxHostVideoSettings snap{};
    psx_video_current(&snap);  // also takes the session's boot snapshot on its first call
    PsxHostVideoSettings boot{};
    psx_video_boot_settings(&boot);
    const bool netplay = psx_netplay_active() != 0;
    // The host is asked before the lock is taken, so g_ovl_mu covers just the three copies.
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    g_ovl_video_current = snap;
    g_ovl_video_boot = boot;
    g_ovl_netplay = netplay;
}

void mh_video_get(PsxHostVideoSettings* out) {
    if (!out) return;
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    *out = g_ovl_video_current;
}

int32_t mh_video_apply(const PsxHostVideoSettings* wanted) {
    if (!wanted) return 0;
    {
        // The inner scope releases the mutex before mh_restart_bits locks it again; a std::mutex
        // cannot be locked twice by one thread. There is one slot, so a newer post replaces one
        // not yet taken.
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        g_ovl_video_post = *wanted;
        g_ovl_video_pending = true;
    }
    return mh_restart_bits(wanted);
}

int32_t mh_restart_bits(const PsxHostVideoSettings* wanted) {
    if (!wanted) return 0;
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    const PsxHostVideoSettings current = g_ovl_video_current;
    PsxHostVideoSettings applied = g_ovl_video_boot;
    psx_video_resolution_applied(&applied.internal_res, &applied.ss_milli, nullptr, nullptr);
    // A restart bit has to come up against both the applied and the current settings. A change
    // that differs from just one of them does not raise it here.
    uint32_t r = psx_host_video_restart_bits_backend(&applied, wanted, 0) &
                 psx_host_video_restart_bits(&current, wanted);
    if (current.internal_res != wanted->internal_res || current.ss_milli != wanted->ss_milli) {
        // For a resolution change, the bit of value 2 is decided by the applied settings alone,
        // even if the comparison with the current ones lacks it.
        r |= psx_host_video_restart_bits_backend(&applied, wanted, 0) & 2u;
    }
    // The top bit makes the returned int32_t negative, so a caller can tell this netplay case from
    // ordinary restart bits.
    if (g_ovl_netplay && psx_host_video_live_changes(&current, wanted) > 1) r |= 0x80000000u;
    return static_cast<int32_t>(r);
}

int mh_set_paused(int on) {
    if (on) {
        {
            std::lock_guard<std::mutex> lock(g_ovl_mu);
            // Uses the flag from the last snapshot, so it follows the netplay state as of the
            // latest refresh.
            if (g_ovl_netplay) return 0;
        }
        g_ovl_pause_wanted.store(1);
        return 1;
    }
    g_ovl_pause_wanted.store(0);
    return 1;
}

int mh_netplay_active(void) {
    return psx_netplay_active();
}

void mh_request_exit(int code) {
    // Codes 0, 1 and 2 become quit, launcher and relaunch; adding one keeps 0 free for no request.
    // Any other code quits.
    g_ovl_exit.store(code >= 0 && code <= 2 ? code + 1 : kOvlExitQuit);
}

void mh_reload_bindings(void) {
    g_ovl_reload_binds.store(1);
}

int mh_disc_count(void) {
    return psx_disc_tray_disc_count();
}

int mh_disc_mounted(void) {
    return psx_disc_tray_mounted_disc();
}

const char* mh_disc_path(int disc) {
    return psx_disc_tray_disc_path(disc);
}

int mh_disc_insert(int disc) {
    // Answers -1 for a number outside 1 to the disc count, 3 during netplay and 0 once queued. A
    // queued disc may still fail when the service tries to insert it.
    if (disc < 1 || disc > psx_disc_tray_disc_count()) return -1;
    if (psx_netplay_active()) return 3;
    g_ovl_disc_req.store(disc);
    return 0;
}

int mh_mod_set(const char* package, const char* feature, const char* option, const char* value) {
    if (!package || !feature || !value) return 0;
    // During netplay a post passes only if it names an option and that feature is reported as
    // host-only.
    if (psx_netplay_active() && !(option && psx_mod_option_live_host_only(package, feature))) return 0;
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    // A missing option is stored as an empty string, which the service reads as switching the
    // whole feature.
    g_ovl_mod_posts.push_back(HostModPost{package, feature, option ? option : "", value});
    return option ? psx_mod_option_live_capable(package, feature) : 0;
}

int mh_session_enabled(int id) {
    switch (id) {
    case kMhWindowScale:
        return window_usable() ? 1 : 0;
    case kMhPortSwap:
        return port_swap_allowed() ? 1 : 0;
    case kMhReinsert:
        return !psx_netplay_active() && cdrom_has_disc() ? 1 : 0;
    case kMhRestartCold:
    case kMhPgxp:
    case kMhCrtFilter:
    case kMhVsync:
        return psx_netplay_active() ? 0 : 1;
    case kMhVolume:
    case kMhInternalResolution:
    case kMhAntialiasing:
    case kMhScanlines:
    case kMhSmoothing:
    case kMhTextureFiltering:
    case kMhDithering:
        return 1;
    default:
        return 0;
    }
}

int mh_session_get(int id, int* out) {
    if (!out) return 0;
    switch (id) {
    case kMhWindowScale:
        *out = window_scale_now();
        return 1;
    case kMhVolume: {
        const int32_t pending = g_ovl_sess_volume.load();
        *out = pending >= 0 ? pending : host_volume_get();
        return 1;
    }
    case kMhPortSwap: {
        const int32_t pending = g_ovl_sess_port.load();
        *out = pending >= 0 ? pending : g_controller_ports_swapped;
        return 1;
    }
    default:
        // Reinsert and cold restart are one-shot actions with no value to read, so they are
        // answered with 0 here.
        if (id < kLookFirst || id > kLookLast) return 0;
        *out = look_get(id);
        return 1;
    }
}

int mh_session_set(int id, int value) {
    if (id < 1 || id > kLookLast) return 0;
    const bool netplay = psx_netplay_active() != 0;
    if (netplay && (id == kMhRestartCold || id == kMhPgxp || id == kMhCrtFilter || id == kMhVsync)) return 0;
    switch (id) {
    case kMhWindowScale:
        if (!window_usable() || value < 1 || value > 4) return 0;
        g_ovl_sess_scale.store(value);
        return 1;
    case kMhVolume:
        if (value < 0 || value > 100) return 0;
        g_ovl_sess_volume.store(value);
        return 1;
    case kMhPortSwap:
        if (!port_swap_allowed() || (value != 0 && value != 1)) return 0;
        g_ovl_sess_port.store(value);
        return 1;
    case kMhReinsert:
        if (netplay || !cdrom_has_disc() || value != 1) return 0;
        g_ovl_sess_reinsert.store(1);
        return 1;
    case kMhRestartCold:
        if (value != 1) return 0;
        // Setting this starts nothing by itself. It waits until a relaunch request is carried out
        // and changes how that relaunch is done.
        g_ovl_restart_cold.store(1);
        return 1;
    default:
        // Ids 1 to 5 have their own cases, so just the look settings 6 to 14 get here, the range
        // that look_set relies on.
        return look_set(id, value);
    }
}

void ovl_look_posted_reset(void) {
    for (std::atomic<int32_t>& v : s_look_posted) v.store(-1);
    s_look_posted_init.store(true);
}

void mh_reset_requests(void) {
    g_ovl_pause_wanted = 0;
    g_ovl_exit = 0;
    g_ovl_reload_binds = 0;
    g_ovl_disc_req = 0;
    g_ovl_sess_scale = 0;
    g_ovl_sess_volume = -1;
    g_ovl_sess_port = -1;
    g_ovl_sess_reinsert = 0;
    g_ovl_restart_cold = 0;
    g_ovl_sess_aa = g_ovl_sess_dither = g_ovl_sess_vsync = -1;
    for (std::atomic<int32_t>& v : s_look_posted) v.store(-1);
    s_look_posted_init.store(false);
    // The atomics above need no lock; the plain records from here on do.
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    g_ovl_video_current = g_ovl_video_boot = g_ovl_video_post = PsxHostVideoSettings{};
    g_ovl_video_pending = g_ovl_netplay = false;
    g_ovl_mod_posts.clear();
    g_ovl_ls_pending = false;
}

}  // extern "C"
