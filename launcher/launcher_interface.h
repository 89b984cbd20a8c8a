// The launcher's C interface as the host sees it: the records the host fills
// before the launcher window opens and reads back after it closes, and the
// window call itself. The layouts are provisional until the launcher is
// built; both sides compile against this one header.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The BIOS check the launcher shows.
typedef struct DorvikLauncherCBiosVerify {
    int32_t usable;
    int32_t checksum_warning;
    char message[160];
    int32_t needs_preparation;
    int32_t not_needed;  // this host never sets it
} DorvikLauncherCBiosVerify;
#ifdef __cplusplus
static_assert(sizeof(DorvikLauncherCBiosVerify) == 176, "the launcher's BIOS status record");
#endif

// The launcher's disc check result; the host zeroes it before filling. Texts are cut to their
// field and NUL-terminated.
typedef struct DorvikLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int32_t iso;
    int32_t verdict;  // 1 verified, 2 verified with warnings, 3 refused
    int32_t tracks;
    int32_t netplay_ok;
    char toc_fingerprint[65];
    char note[160];
    int32_t handoff;       // the regional catalogue hands this disc to another executable
    int32_t serial_state;  // 0 not judged, 1 expected or listed serial carried, 2 another disc
    char expected[96];
} DorvikLauncherCDiscVerify;

// One disc of a multi-disc set as the launcher lists it.
typedef struct DorvikLauncherCDisc {
    int32_t number;            // 0 or less: the position in the list plus one
    const char* label;         // null or empty: the launcher's own label
    const char* default_path;  // null ends the usable list
} DorvikLauncherCDisc;

// A match the launcher's lobby negotiated.
typedef struct DorvikLauncherCNetplayLaunch {
    int32_t active;
    int32_t slot;        // the local slot, from 0
    int32_t slot_count;  // 0 or less: none given
    int32_t player_count;
    int32_t host_spectates;
    uint32_t slot_mask;
    char bind[64];
    char peer[64];
    uint32_t session;
    char session_bios[32];  // empty: the match names no BIOS
    uint32_t session_bios_crc;
} DorvikLauncherCNetplayLaunch;

typedef struct DorvikLauncherCSettings {
    int32_t version;  // 2
    int32_t window_scale;
    int32_t fullscreen;
    int32_t widescreen;
    int32_t widescreen_copy;
    int32_t audio_enabled;
    int32_t audio_rate;
    int32_t volume;
    int32_t input_source[2];  // per player: 0 none, 1 keyboard, 2 gamepad, 3 mouse, 4 GunCon
    int32_t deadzone_pct[2];
    int32_t skip_launcher;
    int32_t pad_mode[2];
    int32_t aspect;  // 0 4:3, 1 16:9, 2 21:9
    int32_t window_width;
    int32_t renderer;  // 0 software, 1 OpenGL, 2 Vulkan
    int32_t frame_interpolation;
    int32_t frame_interpolation_fps;
    int32_t auto_skip_fmv;
    int32_t turbo_loads;
    int32_t language_index;
    char bios_path[512];
    char card_path[2][512];
    int32_t card_enabled[2];  // 1 on, -1 off
    char player_name[64];
    char gamepad_name[2][40];
    int32_t gamepad_index[2];  // 1-based, 0 none
    int32_t multitap;
    int32_t multitap_analog;
    int32_t fast_forward_tenths;
    int32_t rewind_pad;
    int32_t save_state_menu_pad;
    int32_t fast_forward_pad;
    int32_t fast_forward_toggle_pad;
    int32_t vsync;  // 1 on, 2 immediate, 3 adaptive, 4 variable refresh
    int32_t offered_disc;
    int32_t selected_disc;
    int32_t render_thread;
    int32_t present_thread;
    int32_t frame_generation;
    int32_t fast_forward_toggle;
    int32_t record_replay;
    DorvikLauncherCNetplayLaunch netplay;
} DorvikLauncherCSettings;

typedef int (*DorvikLauncherPrepareDiscFn)(const char* source, char* out, size_t out_size, char* err,
                                           size_t err_size);
// The launcher's preparation jobs (generate, rebuild, PGO): disc path, output
// buffer and size, error buffer and size, progress callback and its user
// pointer; 1 on success, 0 with a message in the error buffer. The progress
// fraction is -1 when there is none; the text may be null.
typedef void (*DorvikLauncherProgressFn)(void* user, float fraction, const char* text);
typedef int (*DorvikLauncherJobFn)(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                                   DorvikLauncherProgressFn progress, void* user);
typedef int (*DorvikLauncherDiscCheckFn)(const char* path, DorvikLauncherCDiscVerify* result);
typedef int (*DorvikLauncherPersistFn)(void* user, const char* disc, const char* bios);
typedef int (*DorvikLauncherPersistDiscsFn)(void* user, const char* const* discs, int count, const char* bios);
typedef int (*DorvikLauncherToolchainEnsureFn)(int32_t mode, const char* zip, char* err, size_t err_size,
                                               DorvikLauncherProgressFn progress, void* user);
typedef int (*DorvikLauncherToolchainReadyFn)(void);
typedef int (*DorvikLauncherToolchainUpdateFn)(char* local, size_t local_size, char* remote, size_t remote_size);
typedef const char* (*DorvikLauncherToolchainNoteFn)(void);
typedef int (*DorvikLauncherBiosPrepareFn)(const char* name, char* err, size_t err_size,
                                           void (*progress)(void* user, float fraction, const char* text), void* user);

typedef struct DorvikLauncherCGameInfo {
    // The title's profile.
    const char* title;
    const char* region;
    int32_t players;
    int32_t offer_vulkan;
    int32_t lock_mode;
    int32_t lock_device;
    int32_t title_pad_mode;
    const char* const* language_names;
    int32_t language_count;
    // What the start-up sets.
    int32_t bios_prepare_offered;
    int32_t setup_needed;  // the launcher opens on its setup page
    DorvikLauncherPrepareDiscFn prepare_disc;
    const char* prepare_disc_label;
    const char* prepare_disc_hint;
    DorvikLauncherJobFn generate;
    const DorvikLauncherCDisc* discs;  // the disc roster
    int32_t disc_count;
    DorvikLauncherBiosPrepareFn bios_prepare;
    const char* bios_prepare_texts[5];
    DorvikLauncherDiscCheckFn disc_check;
    // What the first-run setup host registers (flags: non-zero = on).
    int32_t setup_offered;
    int32_t setup_required;
    int32_t sources_missing;
    int32_t generate_available;
    int32_t toolchain_offered;
    int32_t chain_rebuild_after_generate;
    int32_t restart_after_build;
    DorvikLauncherPersistFn persist;
    void* persist_user;
    DorvikLauncherPersistDiscsFn persist_discs;
    DorvikLauncherJobFn rebuild;
    DorvikLauncherJobFn pgo;
    DorvikLauncherToolchainReadyFn toolchain_is_ready;
    DorvikLauncherToolchainEnsureFn toolchain_ensure;
    DorvikLauncherToolchainUpdateFn toolchain_update_available;
    DorvikLauncherToolchainNoteFn toolchain_repair_note;
    const char* setup_action_label;
    const char* setup_action_description;
    const char* generate_button;
    const char* generate_busy;
    const char* generate_done;
    const char* rebuild_scheduling;
    const char* rebuild_exiting;
    const char* pgo_scheduling;
    const char* pgo_exiting;
} DorvikLauncherCGameInfo;

// The path recorded for a relaunch (the output of the last successful
// rebuild or PGO job), at most 511 characters; 0 when there is none.
int dorvik_launcher_relaunch_exe(char* buffer, size_t size);

// Runs the launcher window on the calling thread; 0 play, 1 quit, 2 the
// window could not be used, 3 relaunch after a rebuild, 4 regional hand-off.
int dorvik_launcher_run_window(const char* title, DorvikLauncherCSettings* settings,
                               const DorvikLauncherCGameInfo* info, const char* exe_dir, const char* disc,
                               char* path_out, int32_t path_out_size);

#ifdef __cplusplus
}
#endif
