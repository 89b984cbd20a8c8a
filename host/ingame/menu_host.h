// The record of host operations the in-game menu provider reaches the game
// through. Every operation only reads the snapshot the host refreshes each
// frame or leaves a request (an atomic word, or a record under g_ovl_mu)
// that the host pause service carries out on the emulation thread. Safe
// from any thread; numbered-setting writes answer 0 refused, 1 applied (now
// or at the next service run), 2 after a quick restart.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/video/internal_resolution.h"
#include "launcher/dorvik_launcher.h"

struct PsxMenuHost {
    uint32_t version;
    int (*set_paused)(int on);
    int (*netplay_active)(void);
    void (*video_get)(PsxHostVideoSettings* out);
    int32_t (*video_apply)(const PsxHostVideoSettings* wanted);
    int (*mod_set)(const char* package, const char* feature, const char* option, const char* value);
    void (*reload_bindings)(void);
    void (*request_exit)(int code);
    int (*disc_count)(void);
    int (*disc_mounted)(void);
    const char* (*disc_path)(int disc);
    int (*disc_insert)(int disc);
    void (*launcher_game_info)(DorvikLauncherCGameInfo* out);
    void (*launcher_settings_get)(DorvikLauncherCSettings* out);
    int32_t (*launcher_settings_apply)(const DorvikLauncherCSettings* in);
    const char* assets_dir;
    int32_t default_selection;
    int (*session_get)(int id, int* out);
    int (*session_set)(int id, int value);
    int (*session_enabled)(int id);
};

// Numbered settings of session_get/_set/_enabled.
enum : int {
    kMhWindowScale = 1,
    kMhVolume = 2,
    kMhPortSwap = 3,
    kMhReinsert = 4,
    kMhRestartCold = 5,
    kMhInternalResolution = 6,
    kMhPgxp = 7,
    kMhCrtFilter = 8,
    kMhAntialiasing = 9,
    kMhScanlines = 10,
    kMhSmoothing = 11,
    kMhTextureFiltering = 12,
    kMhVsync = 13,
    kMhDithering = 14,
};

// Exit requests in g_ovl_exit.
enum : int32_t { kOvlExitNone = 0, kOvlExitQuit = 1, kOvlExitLauncher = 2, kOvlExitRelaunch = 3 };

extern PsxMenuHost g_menu_host;

// Request state: atomic words taken with one exchange by the service;
// the video snapshot, video post and netplay flag under g_ovl_mu.
extern std::atomic<int32_t> g_ovl_pause_wanted, g_ovl_exit, g_ovl_reload_binds, g_ovl_disc_req;
extern std::atomic<int32_t> g_ovl_sess_scale, g_ovl_sess_volume, g_ovl_sess_port, g_ovl_sess_reinsert;
extern std::atomic<int32_t> g_ovl_restart_cold, g_ovl_sess_aa, g_ovl_sess_dither, g_ovl_sess_vsync;
extern PsxHostVideoSettings g_ovl_video_current, g_ovl_video_boot, g_ovl_video_post;
extern bool g_ovl_video_pending, g_ovl_netplay;

extern "C" {

void mh_refresh_snapshot(void);
void mh_video_get(PsxHostVideoSettings* out);
int32_t mh_video_apply(const PsxHostVideoSettings* wanted);
int32_t mh_restart_bits(const PsxHostVideoSettings* wanted);
int mh_set_paused(int on);
int mh_netplay_active(void);
void mh_request_exit(int code);
void mh_reload_bindings(void);
int mh_disc_count(void);
int mh_disc_mounted(void);
const char* mh_disc_path(int disc);
int mh_disc_insert(int disc);
int mh_mod_set(const char* package, const char* feature, const char* option, const char* value);
int mh_session_enabled(int id);
int mh_session_get(int id, int* out);
int mh_session_set(int id, int value);
// Every posted look value back to -1; called at each game session start.
void ovl_look_posted_reset(void);
// All request words, posts and snapshots back to idle (tests).
void mh_reset_requests(void);

}  // extern "C"
