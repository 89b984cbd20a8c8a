/*
 * Takes a finished match back to the launcher and turns the player's answer into an exit code or a
 * configured next session. The old session is shut down first, then the launcher window blocks
 * until it is answered, and the answer is read into the startup options before the mods are
 * committed against them. Each step reads what the one before left in the options and the global
 * settings, so the order matters. Every exit code returned here goes through one helper that shuts
 * SDL down.
 */
#include "host/session/session_rematch.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <string>

#include "config/user_settings.h"
#include "host/command_line.h"
#include "host/config_layer/host_config_state.h"
#include "host/handoff/handoff_neighbours.h"
#include "host/handoff/launcher_handoff.h"
#include "host/handoff/launcher_records.h"
#include "host/handoff/setup_checks.h"
#include "host/host_neighbours.h"
#include "host/host_paths.h"
#include "host/input/keybinds.h"
#include "host/launch/launch_timing.h"
#include "host/session/netplay_admission.h"
#include "host/session/session_end.h"
#include "host/session/session_end_neighbours.h"
#include "host/session/session_mods.h"
#include "host/session/session_neighbours.h"

namespace {

constexpr int32_t kPathBufferBytes = 1024;

int quit_with(int code) {
    SDL_Quit();
    return code;
}

// Runs last, because it reads the netplay flag, session disc and pad modes as the launcher's
// answer left them.
int commit_rematch_mods(HostStartupOptions* o) {
    std::string error;
    const bool netplay = o->netplay.enabled != 0;
    bool ok;
    {
        // The inner block ends the timing scope right after the commit, so the session set-up
        // below is not counted in this stage.
        QuelvaronV4::HostLaunchTimingScope timing(QuelvaronV4::HostLaunchStage::RuntimeCommit, nullptr, nullptr,
                                                  QuelvaronV4::host_launch_timing_ring());
        ok = netplay ? QuelvaronV4::netplay_commit_mods(o->session_disc, error)
                     : QuelvaronV4::mod_runtime_commit(o->session_disc, error, true);
    }
    if (!ok) {
        std::fprintf(stderr,
                     netplay ? "quelvaron: cannot apply netplay mods for rematch: %s\n"
                             : "quelvaron: cannot relaunch with selected mods: %s\n",
                     error.c_str());
        return quit_with(1);
    }
    // The set-up may replace the modes, so it works on copies; a failed set-up leaves the
    // configured modes as they were.
    std::array<int32_t, 2> modes{o->config.pads[0].mode, o->config.pads[1].mode};
    if (!host_session_mod_setup(netplay, &modes)) {
        host_session_mod_setup_notice();
        return quit_with(1);
    }
    o->config.pads[0].mode = modes[0];
    o->config.pads[1].mode = modes[1];
    std::printf("quelvaron: rematch from lobby (netplay=%d)\n", netplay ? 1 : 0);
    std::fflush(stdout);
    return -1;
}

// The files the launcher may have changed while it ran again: the keyboard
// bindings and settings.toml (a file that no longer parses is left alone).
void rematch_reload(HostStartupOptions* o) {
    const std::string folder = host_user_dir_for(o->config.exe_dir, HostUserKind::Config).string() + "/";
    psx_keybinds_init(folder.c_str());
    const QuelvaronV4::UserSettings fresh = QuelvaronV4::load_user_settings(o->config.settings_path);
    if (!fresh.parse_error) o->config.settings = fresh;
}

// The player's presentation just chosen is what the next sessions restore.
void rematch_baseline_follows() {
    ModOwnedBaseline& b = g_mod_owned_baseline;
    if (!b.captured) return;
    // The other captured fields, such as auto_skip_fmv and the frame periods, keep their first
    // values.
    b.vsync = g_video_vsync;
    b.frame_interpolation = g_frame_interpolation;
    b.frame_interpolation_fps = g_frame_interpolation_fps;
}

}  // namespace

int host_session_rematch(HostStartupOptions* o) {
    replay_session_shutdown_unpin();
    replay_digest_join();
    teardown_game_session_keep_lobby();
    QuelvaronV4::mod_runtime_end_netplay();
    // The flag is tested before it is cleared, so it skips the lobby preparation for one rematch
    // only.
    if (!g_ovl_launch_to_start) ae_np_prepare_lobby_rematch();
    g_ovl_launch_to_start = 0;
    psx_lobby_set_last_error(g_netplay_exit_reason_text.c_str());
    g_netplay_exit_reason_text.clear();
    if (psx_lobby_in_automatch_without_host()) {
        std::fprintf(stderr, "quelvaron: leaving the automatch room (no host to rematch with)\n");
        psx_lobby_leave();
    } else if (!g_ovl_frontend_from_local) {
        launcher_open_on_lobby();
    }
    g_ovl_frontend_from_local = 0;
    host_launcher_prepare(o);
    HostLauncherRecords& r = host_launcher_records();
    // Starts empty so that an answer without a path can be told apart; the relaunch below then
    // uses the current disc.
    char path[kPathBufferBytes] = {};
    dorvik_launcher_set_preserve_sdl(1);
    const std::string title = g_lnch_netplay_game_name + " - Launcher";
    const int code = dorvik_launcher_run_window(title.c_str(), &r.settings, &r.info, r.exe_dir.c_str(),
                                                r.current_disc.c_str(), path, kPathBufferBytes);
    // Code 1 leaves the room and ends, 3 asks for the set-up program or a rebuild, any other
    // non-zero code ends, and 0 plays on.
    if (code == 1) {
        psx_lobby_leave();
        psx_lobby_disconnect();
        return quit_with(0);
    }
    if (code == 3) {
        if (host_open_setup_program(r)) return quit_with(0);
        std::printf("quelvaron: relaunch after generate/rebuild\n");
        std::fflush(stdout);
        // The line after this is reached only if the relaunch comes back.
        psx_game_codegen_relaunch_or_exit(path[0] ? path : r.current_disc.c_str());
        return quit_with(1);
    }
    if (code != 0) {
        psx_lobby_disconnect();
        return quit_with(0);
    }
    g_launcher_record_replay = r.settings.RecordReplay != 0;
    // Replaces the settings whole, so it must come before the readback, or it would overwrite what
    // that stored there.
    rematch_reload(o);
    if (!launcher_readback_settings(o, r.settings, path, true)) return quit_with(1);
    // The new room's record whole, or an offline Play: nothing of the last
    // match carries over.
    host_netplay_take_launch(o, r.settings, true);
    launcher_apply_settings(o);
    // Needs the globals just applied, and must precede the mod set-up so that no mod's change
    // enters the baseline.
    rematch_baseline_follows();
    return commit_rematch_mods(o);
}
