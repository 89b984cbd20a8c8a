/*
 * Loads settings.toml once and spreads its values over the start-up options, the host
 * configuration and a set of globals. A has_ flag marks a key the file really holds, so an absent
 * key leaves the value already there. The order decides who wins: the player's settings go in
 * first, title locks overwrite some of them, and the environment overrides come last. Refused
 * values gather in one list along the way and become the launcher's notice at the end.
 */
#include "host/config_layer/user_settings_apply.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "config/user_settings.h"
#include "host/command_line.h"
#include "host/config_layer/config_neighbours.h"
#include "host/config_layer/host_config_state.h"
#include "host/config_layer/pad_hotkeys.h"
#include "host/config_layer/player_settings_apply.h"
#include "host/frame/present_cadence.h"
#include "host/host_paths.h"
#include "host/host_refusal.h"
#include "host/input/device_assignment.h"
#include "host/input/pad_sampling.h"
#include "host/process_state/process_state.h"
#include "netplay/lobby/lobby_client.h"
#include "netplay/lobby/lobby_room.h"
#include "platform/plat_env.h"
#include "platform/plat_file.h"
#include "runtime/devices/sio/sio_pad.h"
#include "setup/disc/disc_launch_path.h"
#include "setup/disc/disc_roster.h"

namespace fs = std::filesystem;
using QuelvaronV4::UserSettings;

namespace {

// Handed to the crash trace beside the file's own settings_format, so a trace can show both
// numbers.
constexpr int32_t kSettingsFormat = 2;
// The lowest rate other than 0 that PSX_FRAME_INTERPOLATION_FPS may set. The same value from
// settings.toml is not checked against it in this code.
constexpr int32_t kInterpolationFpsMin = 90;

// Numbered names an older broken file moves to (".bad.1" on), so that no
// broken file the player may still want is ever deleted.
constexpr int32_t kOlderBadFilesKept = 99;

// An older ".bad" moves to the first free numbered name; false when none is
// free or the move failed (it then stays where it is).
bool keep_older_bad_file(const fs::path& bad) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link named ".bad" still counts as
    // present and gets moved. A status that cannot be read is not not_found either, and goes on to
    // the move attempts.
    if (fs::symlink_status(bad, ec).type() == fs::file_type::not_found) return true;
    for (int32_t n = 1; n <= kOlderBadFilesKept; ++n) {
        const int32_t moved = plat_move_noreplace(bad.string(), bad.string() + "." + std::to_string(n), nullptr);
        // Only a taken name leads to the next number: with ".bad.1" and ".bad.2" present the file
        // lands on ".bad.3". Another kind of failure ends the search at once, since a new number
        // would not cure it.
        if (moved != PLAT_MOVE_EXISTS) return moved == PLAT_MOVE_OK;
    }
    return false;
}

// The broken file is kept for the player to mend.
// The values of settings.toml the host did not take, for the launcher.
std::vector<std::string> s_refused_values;

void set_broken_file_aside(const fs::path& path, const UserSettings& s) {
    // Must be spelled as in host_set_broken_file_aside, because the warning tells the player this
    // name.
    const fs::path bad = path.string() + ".bad";
    const bool moved = host_set_broken_file_aside(path);
    const std::string detail = moved ? "The broken file was preserved as:\n" + bad.string()
                                     : "The broken file was left at:\n" + path.string();
    // Parser detail is present only for a syntax error; without it the text speaks of a "problem"
    // and leaves the detail paragraph out.
    const bool syntax = !s.parse_detail.empty();
    launcher_warning("Settings file ignored",
                     "settings.toml " + s.parse_problem +
                         ", so ALL settings in it were ignored this run (renderer, BIOS/disc paths, "
                         "everything).\n\n" +
                         (syntax ? s.parse_detail + "\n\n" : std::string()) + detail + "\n\nFix the " +
                         (syntax ? "syntax error" : "problem") +
                         " and restore the file, or set your options again from the launcher (a fresh "
                         "settings.toml will be written).");
}

}  // namespace

bool host_set_broken_file_aside(const fs::path& path) {
    const fs::path bad = path.string() + ".bad";
    // The older ".bad" has to be out of the way first. If it cannot be moved, the && stops here
    // and the newly broken file stays under its own name, so neither file is overwritten.
    return keep_older_bad_file(bad) &&
           plat_move_noreplace(path.string(), bad.string(), nullptr) == PLAT_MOVE_OK;
}

namespace {

void apply_video(const UserSettings& s, HostStartupConfig& c) {
    if (s.has_renderer) {
        g_video_renderer = s.renderer;
        // Renderer 2 is Vulkan and 1 is OpenGL. The fallback changes the global alone; c.settings
        // still holds the player's 2.
        if (s.renderer == 2 && !c.offer_vulkan) {
            g_video_renderer = 1;
            std::printf(
                "quelvaron: settings requested Vulkan, but this game does not offer Vulkan in the launcher; "
                "using "
                "OpenGL.\n");
        }
    }
    // An empty name counts as no name, so has_player_name stays as it was.
    if (s.has_player_name && !s.player_name.empty()) {
        c.player_name = s.player_name;
        c.has_player_name = true;
        // The stored name is the one the rooms show, LAN rooms too.
        psx_lobby_set_display_name(s.player_name.c_str());
    }
    if (s.has_lobby_url && !s.lobby_url.empty()) g_lnch_lobby_url = s.lobby_url;
    if (s.has_lobby_allow_plaintext) psx_lobby_set_allow_plaintext(s.lobby_allow_plaintext ? 1 : 0);
    if (s.has_window_width) g_video_win_w = s.window_width;
    if (s.has_fov_scale) {
        // isfinite turns away NaN and infinity, which TOML can express. The range is open at 0 and
        // closed at 8: 8 is taken, while 0 and 8.5 are refused and leave g_fov_scale unchanged.
        if (std::isfinite(s.fov_scale) && s.fov_scale > 0 && s.fov_scale <= 8) {
            g_fov_scale = s.fov_scale;
        } else {
            std::fprintf(stderr,
                         "quelvaron: settings.toml [video] fov_scale %g ignored (must be > 0 and <= 8)\n",
                         s.fov_scale);
            char value[64];
            // Worded as key and value because the notice joins these strings unchanged; a stored
            // 12 gives "[video] fov_scale = 12".
            std::snprintf(value, sizeof value, "[video] fov_scale = %g", s.fov_scale);
            s_refused_values.push_back(value);
        }
    }
    // Read after the settings value so that it wins over it. Text that does not parse keeps
    // whatever scale is set by now.
    if (const char* env = plat_env_cached("PSX_GTE_FOV_SCALE")) {
        double scale = 0;
        if (psx_projection_scale_parse(env, &scale)) {
            g_fov_scale = scale;
        } else {
            std::fprintf(
                stderr, "quelvaron: PSX_GTE_FOV_SCALE=\"%s\" ignored (must be a number > 0 and <= 8)\n", env);
        }
    }
    if (s.has_auto_skip_fmv) g_auto_skip_fmv = s.auto_skip_fmv;
    // Only the message is produced; no global is touched, so the key has no effect on loading.
    if (s.has_turbo_loads && s.turbo_loads) {
        std::printf(
            "quelvaron: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the "
            "\"Fast "
            "Loading (host pacing)\" mod instead. The stale key is dropped on the next settings save.\n");
    }
    if (s.legacy_boot_keys_dropped) {
        std::printf(
            "quelvaron: settings.toml has fast_boot or bios_hle lines but no settings_format = 2 line. The "
            "two "
            "lines are ignored and the game's own values are used. To choose a value yourself, save the "
            "settings "
            "once in the launcher and add the line again.\n");
    }
    psx_crash_trace_note_settings(s.settings_format, kSettingsFormat, s.legacy_boot_keys_dropped);
    if (s.has_fast_boot) c.fast_boot = s.fast_boot;
    // Written even when the key is absent, unlike fast_boot itself, so that later code can tell a
    // player's choice from the title's default. The bios_hle pair works the same way.
    c.has_fast_boot_setting = s.has_fast_boot;
    if (s.has_bios_hle) c.bios_hle = s.bios_hle;
    c.has_bios_hle_setting = s.has_bios_hle;
    if (s.has_fullscreen) g_fullscreen = s.fullscreen;
    if (s.has_adaptive_view) g_ws_adaptive_chosen = s.adaptive_view ? 1 : 0;
    // One flag covers both halves of the ratio, so numerator and denominator change together.
    if (s.has_aspect_ratio) {
        g_video_aspect_num = s.aspect_w;
        g_video_aspect_den = s.aspect_h;
    }
}

void apply_hotkeys(const UserSettings& s) {
    if (s.has_rewind_pad) g_hotkey_pad_rewind = pad_hotkey_validated(kPadHotkeyRewind, s.rewind_pad);
    if (s.has_save_state_menu_pad) {
        g_hotkey_pad_save_state_menu = pad_hotkey_validated(kPadHotkeySaveStateMenu, s.save_state_menu_pad);
    }
    if (s.has_fast_forward_speed) {
        const double v = s.fast_forward_speed;
        // NaN and infinity never reach psx_fast_forward_preference; they become a speed of 4.0.
        g_fast_forward_preference = std::isfinite(v) ? psx_fast_forward_preference(v) : 4.0;
    }
    if (s.has_fast_forward_mode) g_fast_forward_toggle_mode = s.fast_forward_toggle;
    if (s.has_fast_forward_pad) {
        g_hotkey_pad_fast_forward = pad_hotkey_validated(kPadHotkeyFastForward, s.fast_forward_pad);
    }
    if (s.has_fast_forward_toggle_pad) {
        g_hotkey_pad_fast_forward_toggle =
            pad_hotkey_validated(kPadHotkeyFastForwardToggle, s.fast_forward_toggle_pad);
    }
}

void apply_paths(const UserSettings& s, HostStartupOptions* o) {
    HostStartupConfig& c = o->config;
    // A BIOS already chosen when the settings are applied keeps its place, and an empty path in
    // the file counts as none.
    if (s.has_bios_path && !o->bios_chosen && !s.bios_path.empty()) {
        // bios_path is a bare pointer, so the text needs an owner that outlives this function;
        // arg_strings is that owner. Pointing at the temporary would leave bios_path dangling.
        o->arg_strings.push_back(anchor_on_exe_dir(host_program_path(), s.bios_path).string());
        o->bios_path = o->arg_strings.back().c_str();
        o->bios_chosen = true;
    }
    // The stored disc goes to remembered_disc, not disc_path, so code that tests disc_path still
    // sees that no disc was given at start.
    if (s.has_disc_path && !o->disc_path) {
        o->remembered_disc = resolve_persisted_disc_path(s.disc_path, c.exe_dir).string();
    }
    if (s.has_disc_selected && !c.launcher_discs.empty()) {
        const int32_t last = static_cast<int32_t>(c.launcher_discs.size());
        // Disc numbers start at 1 and are clamped to the roster: with three discs, 0 becomes 1 and
        // 5 becomes 3.
        c.offered_disc = s.disc_selected < 1 ? 1 : s.disc_selected > last ? last : s.disc_selected;
    }
    if (s.has_memcard_dir) c.memcard_dir = anchor_card_path(host_program_path(), s.memcard_dir);
    if (s.has_card1) c.card1 = anchor_card_path(host_program_path(), s.card1);
    if (s.has_card2) c.card2 = anchor_card_path(host_program_path(), s.card2);
    if (s.has_enable1) c.card1_enabled = s.enable1;
    if (s.has_enable2) c.card2_enabled = s.enable2;
}

void apply_controller(const UserSettings& s, HostStartupConfig& c) {
    if (s.has_multitap) c.multitap_offered = s.multitap;
    if (s.has_jogcon_force_feedback) psx_jogcon_ffb_set_player_enabled(s.jogcon_force_feedback);
    if (s.has_multitap_analog) {
        // The analog multitap choice lives in three places: the pad device, the launcher's global
        // and the configuration. They must change together, here and in apply_title_locks.
        sio_set_multitap_analog(s.multitap_analog);
        g_lnch_multitap_analog = s.multitap_analog;
        c.multitap_analog = s.multitap_analog;
    }
    if (s.has_language) c.language = s.language;
    // settings.toml keeps five players; this host plays two.
    for (size_t p = 0; p < c.pads.size(); ++p) {
        if (s.has_device[p]) c.pads[p].device = s.device[p];
        if (s.has_mode[p]) c.pads[p].mode = s.mode[p];
        if (s.has_player_deadzone[p]) c.pads[p].deadzone = s.player_deadzone[p];
    }
    if (s.has_deadzone) c.title_deadzone = s.deadzone;
    if (s.has_mouse_sensitivity) {
        g_mouse_sensitivity = s.mouse_sensitivity;
        // Records that the player gave a value, which the number alone cannot show. Mouse capture
        // has the same kind of flag.
        g_mouse_sensitivity_set = 1;
    }
    if (s.has_mouse_capture) {
        g_mouse_capture_wanted = s.mouse_capture;
        g_mouse_capture_set = 1;
    }
    // Runs whatever the file holds, since the count comes from the configuration: 0 gives 1 pad
    // and 5 gives 2.
    g_offline_pad_count = c.players < 1 ? 1 : c.players > 2 ? 2 : c.players;
}

void apply_frame(const UserSettings& s) {
    if (s.has_low_latency_input) g_low_latency_input = s.low_latency_input;
    if (s.has_render_thread) g_render_thread = s.render_thread;
    if (s.has_present_thread) g_present_thread = s.present_thread;
    if (s.has_frame_generation) g_frame_generation = s.frame_generation;
    if (s.has_vsync) g_video_vsync = s.vsync;
    if (s.has_frame_interpolation) g_frame_interpolation = s.frame_interpolation;
    if (s.has_frame_interpolation_fps) g_frame_interpolation_fps = s.frame_interpolation_fps;
}

// Which disc of a multi-disc set the launcher offers first.
void settle_offered_disc(const UserSettings& s, HostStartupOptions* o) {
    HostStartupConfig& c = o->config;
    // A disc path that came from the regional choice does not count as the player's own, so the
    // stored selection still applies to it.
    const bool disc_from_command_line = o->disc_path && !o->disc_from_regional;
    if (c.launcher_discs.size() < 2 || disc_from_command_line) return;
    if (!s.has_disc_selected) {
        const int32_t index = roster_index_for_disc(c.launcher_discs, o->remembered_disc);
        // The roster index starts at 0 and offered_disc at 1, so index 1 offers disc 2. A negative
        // index means the remembered disc is not in the set, and the offer stays.
        if (index >= 0) c.offered_disc = index + 1;
        return;
    }
    const fs::path chosen = normalize_disc_path_for_launch(
        resolve_selected_disc(c.launcher_discs, c.offered_disc, o->remembered_disc));
    // An empty result keeps the earlier remembered path instead of wiping it.
    if (!chosen.empty()) o->remembered_disc = chosen.string();
}

// Values the title forbids the player to change, and the legacy switches
// that mods now own.
void apply_title_locks(HostStartupConfig& c) {
    // Cleared first, so the flag stands only when this call finds both locked modes digital. One
    // digital and one other mode leave it 0 and the multitap choice untouched.
    g_force_digital_pads = 0;
    g_controller_mode_locked = c.lock_mode ? 1 : 0;
    if (c.lock_mode) {
        // Overwrites the modes apply_controller took from the file, which is why the locks must
        // run after it.
        c.pads[0].mode = c.title_modes[0];
        c.pads[1].mode = c.title_modes[1];
        if (c.title_modes[0] == QuelvaronV4::kPadModeDigital &&
            c.title_modes[1] == QuelvaronV4::kPadModeDigital) {
            g_force_digital_pads = 1;
            sio_set_multitap_analog(0);
            g_lnch_multitap_analog = 0;
            c.multitap_analog = false;
        }
    }
    // apply_video may just have set this from settings.toml; clearing it here makes the stored key
    // ineffective.
    if (g_auto_skip_fmv) {
        std::printf("quelvaron: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
        g_auto_skip_fmv = 0;
    }
    if (g_turbo_loads_enabled) {
        std::printf("quelvaron: Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
        g_turbo_loads_enabled = 0;
    }
}

}  // namespace

void host_apply_environment_overrides(void) {
    // atoi turns text that is not a number into 0, so "true" switches these flags off; use 1 to
    // switch one on.
    if (const char* v = plat_env_cached("PSX_LOW_LATENCY_INPUT")) g_low_latency_input = std::atoi(v) != 0;
    if (const char* v = plat_env_cached("PSX_VSYNC")) g_video_vsync = std::atoi(v);
    if (const char* v = plat_env_cached("PSX_SMOOTH_60FPS")) g_smooth_60fps = std::atoi(v) != 0;
    if (const char* v = plat_env_cached("PSX_FRAME_INTERPOLATION")) g_frame_interpolation = std::atoi(v) != 0;
    if (const char* v = plat_env_cached("PSX_FRAME_INTERPOLATION_FPS")) {
        const int fps = std::atoi(v);
        // 0 passes as a value of its own, 1 to 89 and negative rates are dropped, and 90 upward is
        // stored. With 60 the earlier rate stays.
        if (fps == 0 || fps >= kInterpolationFpsMin) g_frame_interpolation_fps = fps;
    }
}

void host_apply_user_settings(HostStartupOptions* o) {
    HostStartupConfig& c = o->config;
    // The list outlives the call, so a second load would otherwise repeat the first one's
    // refusals.
    s_refused_values.clear();
    // Must be known before the settings path, the stored disc path and, later, the mods folder are
    // worked out from it.
    if (c.exe_dir.empty()) c.exe_dir = exe_dir_from_argv(host_program_path());
    host_user_dirs_settle();
    c.settings_path = host_user_dir_for(c.exe_dir, HostUserKind::Config) / "settings.toml";
    g_lnch_settings_path = c.settings_path;
    g_overlay_settings_path = c.settings_path;
    {
        const UserSettings s = QuelvaronV4::load_user_settings(c.settings_path);
        c.settings = s;
        g_player_title_select_allowed = g_title_select_shortcuts;
        apply_extra_player_settings(s, c.keep_intro, c.audio_buffer_ms);
        if (s.parse_error) set_broken_file_aside(c.settings_path, s);
        for (const std::string& value : s.ignored_values) {
            std::fprintf(stderr, "quelvaron: settings.toml %s is not a value this key takes; its default stays\n",
                         value.c_str());
            s_refused_values.push_back(value);
        }
        o->skip_launcher_setting = s.has_skip_launcher && s.skip_launcher;
        // The player may have switched the launcher off, which decides
        // whether a refusal from here on may show a box.
        host_set_start_interactive(
            start_is_interactive(o->launcher_requested, o->no_launcher, o->skip_launcher_setting));
        apply_video(s, c);
        apply_hotkeys(s);
        apply_paths(s, o);
        apply_controller(s, c);
        apply_frame(s);
        settle_offered_disc(s, o);
    }
    apply_title_locks(c);
    host_apply_environment_overrides();
    // Built last, since apply_video can still add to the list after the loader's refusals were
    // copied.
    g_lnch_settings_notice = refused_values_notice(s_refused_values);
}

std::string refused_values_notice(const std::vector<std::string>& values) {
    if (values.empty()) return {};
    std::string text = "settings.toml: ";
    // The separator goes before each value but the first. Two values read "a; b: values their keys
    // do not take", while a single one gets the singular ending.
    for (size_t i = 0; i < values.size(); ++i) text += (i ? "; " : "") + values[i];
    return text + (values.size() == 1 ? " is not a value its key takes; the default is used."
                                      : ": values their keys do not take; the defaults are used.");
}
