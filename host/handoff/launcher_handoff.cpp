/*
 * Runs the launcher window and turns the record it leaves into the session the host starts. On
 * play the record passes through three steps in a fixed order: readback into the user settings,
 * the match into the netplay configuration, then the settings into the live globals and options,
 * which also saves them. When the window is closed or the setup program takes over, only the
 * readback runs, followed by a merge and a save. The session BIOS and the adaptive-view answer
 * travel from the readback to the later steps in file-level variables, so the readback has to come
 * first. A result of -1 lets the session start, while the leaving paths first join the startup
 * worker.
 */
#include "host/handoff/launcher_handoff.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "config/game_toml_rewrite.h"
#include "config/settings_writer.h"
#include "host/command_line.h"
#include "host/config_layer/config_neighbours.h"
#include "host/config_layer/host_config_state.h"
#include "host/config_layer/player_settings_apply.h"
#include "host/frame/on_screen_display.h"
#include "host/frame/present_cadence.h"
#include "host/handoff/handoff_neighbours.h"
#include "host/handoff/launcher_game_info.h"
#include "host/handoff/launcher_records.h"
#include "host/handoff/runtime_settings.h"
#include "host/handoff/session_bios.h"
#include "host/handoff/setup_checks.h"
#include "host/host_paths.h"
#include "host/host_refusal.h"
#include "host/process_state/process_state.h"
#include "host/session/netplay_admission.h"
#include "host/session/session_mods.h"
#include "host/startup_worker.h"
#include "netplay/frontend/np_caps.h"
#include "netplay/frontend/np_launch.h"
#include "runtime/devices/sio/sio_pad.h"
#include "setup/bios_image.h"
#include "setup/disc/disc_launch_path.h"
#include "setup/path_caches.h"

namespace fs = std::filesystem;
using QuelvaronV4::UserSettings;

// Filled at the top of host_launcher_handoff from the display name, or "PSX" when that is empty,
// and used there as the stem of the window title.
std::string g_lnch_netplay_game_name;

namespace {

constexpr int32_t kPathBufferBytes = 1024;
// Static storage keeps the pointer given to the window valid until the next assignment.
std::string s_window_title;
std::string s_session_bios;  // a netplay match's own BIOS; empty: the player's
// Tells two empty cases apart: with this set, an empty s_session_bios selects the bundled OpenBIOS
// for the match; with it clear, the player's own BIOS stays in use.
bool s_session_bios_chosen = false;

// The error_code form keeps exists from throwing, so a path that cannot be examined counts as
// absent.
bool present(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

// weakly_canonical also accepts a path whose last parts do not exist; only when it reports an
// error does the plain absolute form step in.
fs::path canonical_or_absolute(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    if (!ec) return c;
    return QuelvaronV4::host_absolute(p, ec);
}

// Record fields are fixed arrays that may be full to the last byte without a terminator. The
// bounded length stops at the field's end, so eight characters in an eight-byte field all come
// through.
std::string text_of(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

// Turns one player's source number back into a device name. The current name is copied first
// because both the source mapping and the gamepad fallback may need it before the setting is
// overwritten.
void readback_player(HostStartupOptions* o, const DorvikLauncherCSettings& r, size_t p, UserSettings& s) {
    const int32_t kind = r.SourceP[p];
    const std::string current = s.device[p];
    std::string device;
    if (kind == 1) {
        device = "keyboard";
    } else if (kind == 0 || kind == 3 || kind == 4) {
        device = QuelvaronV4::launcher_device_from_source(kind, current, true, true);
    } else {
        // A gamepad (and any kind the host does not know, without the index).
        if (kind == 2) o->config.pads[p].gamepad_index = r.GamepadIndexP[p];
        // The GUID from the window wins. Without one, a stored name of a specific gamepad is kept,
        // and anything else becomes the general "gamepad".
        const std::string name = text_of(r.GuidP[p], sizeof r.GuidP[p]);
        // Both tests are needed to keep the stored name: a player who moves from "keyboard" to a
        // gamepad without a GUID must end up with "gamepad", not with the old keyboard entry.
        const bool specific = !launcher_gamepad_name(2, current).empty() &&
                              QuelvaronV4::launcher_source_from_device(current, true, true) == 2;
        device = !name.empty() ? name : specific ? current : "gamepad";
    }
    s.has_device[p] = s.has_mode[p] = s.has_player_deadzone[p] = true;
    s.device[p] = device;
    // An override of 0 or more from a mod beats the launcher's pad mode and is what the settings
    // then hold; a negative one means there is no override.
    s.mode[p] = g_mod_controller_mode_override[p] >= 0 ? g_mod_controller_mode_override[p] : r.PadModeP[p];
    s.player_deadzone[p] = launcher_readback_deadzone(r.Deadzone[p]);
}

// An empty field drops the player's BIOS, which makes launcher_apply_settings fall back to
// OpenBIOS. A path that resolves to an existing file is stored in its full form; one that does not
// is stored as it was given, so the choice is not lost.
void readback_bios(const DorvikLauncherCSettings& r, UserSettings& s) {
    const std::string text = text_of(r.BiosPath, sizeof r.BiosPath);
    if (text.empty()) {
        s.has_bios_path = false;
        s.bios_path.clear();
        return;
    }
    const fs::path resolved = resolve_bios_path(text.c_str(), host_program_path());
    s.has_bios_path = true;
    s.bios_path = present(resolved) ? canonical_or_absolute(resolved) : fs::path(text);
}

// Forced digital pads turn the analog multitap off for this run only as far as the title's
// configuration goes: that file is then not written, so its own value survives.
void readback_multitap(HostStartupOptions* o, const DorvikLauncherCSettings& r, UserSettings& s) {
    s.has_multitap = s.has_multitap_analog = true;
    s.multitap = r.Multitap != 0;
    s.multitap_analog = r.MultitapAnalog != 0 && !g_force_digital_pads;
    // Reaches the pad device at once, on closing as well as on play; launcher_apply_settings does
    // not set it again.
    sio_set_multitap_analog(s.multitap_analog ? 1 : 0);
    // The mended rewrite leaves an unchanged key alone and replaces the file
    // whole, so a Play never truncates the title's configuration.
    if (!o->config.game_config.empty() && !g_force_digital_pads)
        QuelvaronV4::upsert_game_toml_controller_bool(o->config.game_config, "multitap_analog", s.multitap_analog);
}

const char* session_bios_token(int32_t choice) {
    return choice == DORVIK_SESSION_BIOS_OPENBIOS ? "openbios" : choice == DORVIK_SESSION_BIOS_RETAIL ? "scph1001" : "";
}

// A netplay match that names its own BIOS: found, OpenBIOS, or refused.
bool session_bios(HostStartupOptions* o, const DorvikLauncherCSettings& r) {
    const DorvikLauncherCNetplayLaunch& n = r.NetplayLaunch;
    // Cleared before the early return, so a BIOS picked for an earlier match does not carry over
    // into a launch that names none.
    s_session_bios_chosen = false;
    if (!n.valid || n.session_bios == DORVIK_SESSION_BIOS_OWN) return true;
    ae_np_set_session_bios_token(session_bios_token(n.session_bios), n.session_bios_crc);
    fs::path found;
    const char* label = nullptr;
    // readback_bios has already run, so this is the BIOS the player has just left in the launcher.
    // The startup path goes along as a second candidate.
    const fs::path chosen = o->config.settings.has_bios_path ? o->config.settings.bios_path : fs::path();
    const std::string exe_dir = o->config.exe_dir.string();
    if (!resolve_match_session_bios_path(g_lnch_session_bios, g_lnch_session_bios_crc, chosen, o->bios_path,
                                         exe_dir.c_str(), &found, &label))
        return true;  // a choice this program cannot boot: the player's own BIOS
    if (std::strcmp(g_lnch_session_bios, "openbios") == 0) {
        std::printf("quelvaron: netplay session BIOS = OpenBIOS (match only; preference unchanged)\n");
        s_session_bios.clear();
        s_session_bios_chosen = true;
        return true;
    }
    if (!found.empty()) {
        std::printf("quelvaron: netplay session BIOS = %s (%s; match only; preference unchanged)\n",
                    found.string().c_str(), label && *label ? label : "retail");
        s_session_bios = found.string();
        s_session_bios_chosen = true;
        return true;
    }
    // Reached when the lookup took the request but found no matching file. Starting with another
    // image would let the players drift apart, so the launch is refused instead.
    const uint32_t crc = g_lnch_session_bios_crc;
    std::fprintf(stderr,
                 "quelvaron: session BIOS scph1001 (crc %08x) required but no validated dump found — aborting launch "
                 "(mixed BIOS images would desync)\n",
                 crc);
    // The finished message is about 190 characters with its eight CRC digits. A longer wording has
    // to stay below 240, or snprintf cuts it off.
    char text[240];
    std::snprintf(text, sizeof text,
                  "This match uses a retail PlayStation BIOS (CRC32 %08X), and no such BIOS file was found on this "
                  "computer, so the match cannot start. Players on different BIOS images do not stay in step.",
                  crc);
    refuse_start("netplay_session_bios", "Match could not start", text, host_player_message_seq());
    ae_np_set_session_bios_token("", 0);
    return false;
}

}  // namespace

void host_netplay_take_launch(HostStartupOptions* o, const DorvikLauncherCSettings& r, bool fresh) {
    const DorvikLauncherCNetplayLaunch& n = r.NetplayLaunch;
    PsxNetplayConfig& c = o->netplay;
    if (fresh) {
        // Set aside because the defaults call rewrites the configuration; the permission for
        // plaintext belongs to the run, not to the last match.
        const int32_t plaintext = c.allow_plaintext;
        psx_netplay_config_defaults(&c);
        c.allow_plaintext = plaintext;
    }
    // Only the lobby flag drops here. Unless a fresh start was asked for, the configuration itself
    // stays as it came in.
    if (!n.valid) {
        g_netplay_from_lobby = 0;
        return;
    }
    host_netplay_from_launch_record(&c, n, o->config.players);
    // The match's key, handed on in memory only: it signs every datagram.
    if (ae_np_launch_match_key(c.match_key, sizeof c.match_key)) c.has_match_key = 1;
    g_netplay_from_lobby = 1;
    std::printf("quelvaron: launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s session=%u\n", c.local_slot,
                c.match_slots, n.slot_mask, c.bind, c.peer, n.session_id);
    std::fflush(stdout);
}

namespace {

// Writes whatever the settings hold at this moment, so merges must come before it. Without a known
// settings path the file goes into the user's configuration folder.
void save_settings(const HostStartupOptions& o) {
    const UserSettings copy = o.config.settings;
    const fs::path& path = o.config.settings_path;
    QuelvaronV4::save_user_settings(
        path.empty() ? host_user_dir_for(o.config.exe_dir, HostUserKind::Config) / "settings.toml" : path,
        copy);
}

// The live choices the launcher was shown but hands no answer for (the
// language without a list to pick from, the memory-card folder) complete a
// loaded record that lacks them, so settings.toml keeps those lines of the
// snapshot. A folder named by --memcard-dir stays
// this run's own.
void complete_from_snapshot(const HostStartupOptions& o, UserSettings& s) {
    const UserSettings& shown = host_launcher_records().snapshot;
    if (!s.has_language && shown.has_language) {
        s.has_language = true;
        s.language = shown.language;
    }
    if (!s.has_memcard_dir && shown.has_memcard_dir && !o.memcard_dir) {
        s.has_memcard_dir = true;
        s.memcard_dir = shown.memcard_dir;
    }
}

// The launcher's view-mode answer on the adaptive view (-1 none): newer
// than the [video] adaptive_view the merge of the runtime pages' settings
// brings back from the file, so it is put back after every merge.
int32_t s_adaptive_answer = -1;

// A negative answer changes nothing, so a title that does not offer the adaptive view keeps the
// merged value.
void keep_adaptive_answer(UserSettings& s) {
    if (s_adaptive_answer < 0) return;
    s.has_adaptive_view = true;
    s.adaptive_view = s_adaptive_answer != 0;
}

// Joins the startup worker before SDL goes down, so no startup work is still running at that
// point, then hands the exit code through unchanged.
int quit_process(int code) {
    host_startup_worker_join_quietly();
    SDL_Quit();
    return code;
}

}  // namespace

void host_netplay_from_launch_record(PsxNetplayConfig* c, const DorvikLauncherCNetplayLaunch& n,
                                     int32_t game_players) {
    c->enabled = 1;
    c->local_slot = n.local_slot;
    c->input_player = n.input_player;
    // text_of bounds the read from the record, and snprintf bounds the write: a text too long for
    // the target is cut and still terminated.
    std::snprintf(c->bind, sizeof c->bind, "%s", text_of(n.bind, sizeof n.bind).c_str());
    std::snprintf(c->peer, sizeof c->peer, "%s", text_of(n.peer, sizeof n.peer).c_str());
    c->session_id = n.session_id;
    c->input_delay = n.input_delay;
    c->prediction = n.input_prediction;
    c->player_count = n.players;
    c->occupied_mask = n.slot_mask;
    c->force_input_relay = n.force_input_relay;
    c->force_turn = n.force_turn;
    c->rollback = n.rollback;
    c->spectator = n.spectator;
    c->relay_slot = n.spectator_wire_slot;
    c->guest_memcard = n.guest_memcard;
    c->host_relay_lan = n.host_relay;
    c->ice_host_relay = ae_np_launch_is_ice_hub(n.host_relay);
    c->port_map_valid = n.plan_present;
    // Slot 0 takes the host's seat, and slots 1 to 8 take slot_seats[0] to slot_seats[7], so
    // slot_seats[2] = 1 gives port_of_slot[3] = 1. Without a plan all nine entries are -1.
    c->port_of_slot[0] = n.plan_present ? n.host_seat : -1;
    for (int32_t k = 1; k < 9; ++k) c->port_of_slot[k] = n.plan_present ? n.slot_seats[k - 1] : -1;
    host_netplay_seats_from_launch(c, n.session_seats, n.local_slot, n.players, n.host_spectates != 0,
                                   game_players);
}

uint32_t launcher_readback_pad(int32_t code, int32_t hotkey) {
    return launcher_pad_code_valid(code) ? static_cast<uint32_t>(code) : launcher_pad_default(hotkey);
}

// Unlike launcher_readback_pad, an invalid code does not fall back to a default: it becomes 0, the
// same as no button.
uint32_t launcher_readback_toggle_pad(int32_t code) {
    return code != 0 && launcher_pad_code_valid(code) ? static_cast<uint32_t>(code) : 0;
}

// Multiplying before dividing keeps the integer result useful, as percent / 100 alone would be 0
// for anything below 100. For example, 15 gives 491505 / 100 = 4915, and 100 gives 32767.
int32_t launcher_readback_deadzone(int32_t percent) {
    return percent * 32767 / 100;
}

bool launcher_readback_vsync(int32_t choice, UserSettings* s) {
    // Indexed by the launcher's choice, which starts at 1, so entry 0 is only a filler: 1 gives 1,
    // 2 gives 0, 3 gives -1 and 4 gives 2.
    static const int32_t kVsync[5] = {0, 1, 0, -1, 2};
    if (choice < 1 || choice > 4) return false;
    s->has_vsync = true;
    s->vsync = kVsync[choice];
    g_video_vsync = s->vsync;
    return true;
}

// Only with `play` set are the chosen disc and disc number taken over, so closing the window keeps
// the earlier ones. The settings are already changed in memory when the session BIOS check at the
// end returns false.
bool launcher_readback_settings(HostStartupOptions* o, const DorvikLauncherCSettings& r, const char* chosen_disc,
                                bool play) {
    UserSettings& s = o->config.settings;
    // Runs before the fields are read, so a language picked from the list further down still
    // replaces the one from the snapshot.
    complete_from_snapshot(*o, s);
    s.has_player_name = true;
    s.player_name = text_of(r.PlayerName, sizeof r.PlayerName);
    // The host's manual delay and prediction; 0 (automatic) drops the line.
    s.has_netplay_input_delay = r.NetplayInputDelay >= 2 && r.NetplayInputDelay <= 20;
    // Any value outside 2 to 20 counts as automatic: 1 or 21 is stored as 0 with the flag down.
    // The prediction below follows the same rule with 16 as its upper end.
    s.netplay_input_delay = s.has_netplay_input_delay ? r.NetplayInputDelay : 0;
    s.has_netplay_input_prediction = r.NetplayInputPrediction >= 2 && r.NetplayInputPrediction <= 16;
    s.netplay_input_prediction = s.has_netplay_input_prediction ? r.NetplayInputPrediction : 0;
    if (play && chosen_disc && chosen_disc[0]) {
        s.has_disc_path = true;
        s.disc_path = chosen_disc;
    }
    // A title with one disc has nothing to select, and a number of 0 or less is no pick; in both
    // cases the earlier selection stands.
    if (play && o->config.launcher_discs.size() > 1 && r.DiscNumber > 0) {
        s.has_disc_selected = true;
        s.disc_selected = r.DiscNumber;
        o->selected_disc = r.DiscNumber;
    }
    s.has_fullscreen = s.has_skip_launcher = s.has_aspect_ratio = true;
    s.fullscreen = r.Fullscreen;
    s.skip_launcher = r.SkipLauncher != 0;
    // Choice 1 gives 16:9 and 2 gives 21:9. Every other value gives 4:3, so an unknown choice
    // still yields a usable aspect ratio.
    s.aspect_w = r.DisplayAspect == 1 ? 16 : r.DisplayAspect == 2 ? 21 : 4;
    s.aspect_h = r.DisplayAspect == 1 || r.DisplayAspect == 2 ? 9 : 3;
    s_adaptive_answer = g_ws_adaptive_offered ? (r.AdaptiveView != 0 ? 1 : 0) : -1;
    keep_adaptive_answer(s);
    for (size_t p = 0; p < 2; ++p) readback_player(o, r, p, s);
    s.has_render_thread = s.has_present_thread = s.has_frame_generation = true;
    s.render_thread = r.RenderThread != 0;
    s.present_thread = r.PresentThread != 0;
    s.frame_generation = r.FrameGeneration != 0;
    s.has_window_width = true;
    s.window_width = r.WindowWidth;
    // Only a renderer the game info listed is taken; any other index leaves
    // the previous choice.
    if (r.RendererIndex >= 0 && r.RendererIndex <= (o->config.offer_vulkan ? 2 : 1)) {
        s.has_renderer = true;
        s.renderer = r.RendererIndex;
    }
    // The result is ignored on purpose of the rule above it: a choice the table does not know
    // leaves the previous vsync setting in place.
    launcher_readback_vsync(r.VSync, &s);
    s.has_frame_interpolation = s.has_frame_interpolation_fps = true;
    s.frame_interpolation = r.FrameInterp != 0;
    s.frame_interpolation_fps = r.InterpFps;
    s.has_rewind_pad = s.has_save_state_menu_pad = s.has_fast_forward_pad = s.has_fast_forward_toggle_pad = true;
    s.rewind_pad = launcher_readback_pad(r.AssistPads[kAssistRewind], kAssistRewind);
    s.save_state_menu_pad = launcher_readback_pad(r.AssistPads[kAssistSaveStateMenu], kAssistSaveStateMenu);
    s.fast_forward_pad = launcher_readback_pad(r.AssistPads[kAssistFastForward], kAssistFastForward);
    s.fast_forward_toggle_pad = launcher_readback_toggle_pad(r.AssistPads[kAssistFastForwardToggle]);
    s.has_fast_forward_speed = s.has_fast_forward_mode = true;
    // The speed arrives in tenths, so 25 becomes 2.5; dividing by 10.0 instead of 10 keeps the
    // fraction.
    s.fast_forward_speed = psx_fast_forward_preference(r.FastForwardSpeed / 10.0);
    s.fast_forward_toggle = r.FastForwardMode != 0;
    // Both belong to mods on this console: kept in the record, never written.
    s.auto_skip_fmv = r.SkipFmv != 0;
    s.turbo_loads = r.TurboLoads != 0;
    // The volume goes straight to the host here and is not put into the settings record by this
    // function.
    host_volume_set(r.Volume);
    readback_bios(r, s);
    s.has_enable1 = s.has_enable2 = true;
    // Only a positive value switches a card slot on; 0 and negative values both read as off.
    s.enable1 = r.MemcardEnabled[0] > 0;
    s.enable2 = r.MemcardEnabled[1] > 0;
    readback_multitap(o, r, s);
    const std::string card1 = text_of(r.MemcardPath[0], sizeof r.MemcardPath[0]);
    const std::string card2 = text_of(r.MemcardPath[1], sizeof r.MemcardPath[1]);
    // An empty path keeps the card chosen before. The comma joins both assignments under the one
    // condition, so the flag never rises without a path.
    if (!card1.empty()) s.has_card1 = true, s.card1 = card1;
    if (!card2.empty()) s.has_card2 = true, s.card2 = card2;
    // The index is checked for a negative value before the cast, which would otherwise turn -1
    // into a huge number. An index outside the list, or an empty list, leaves the language as it
    // was.
    if (r.Language >= 0 && static_cast<size_t>(r.Language) < o->config.languages.size()) {
        s.has_language = true;
        s.language = o->config.languages[static_cast<size_t>(r.Language)].code;
    }
    return session_bios(o, r);
}

// Merges first, then copies the settings into globals and options, and saves last, so
// settings.toml receives the same merged values the session runs with.
void launcher_apply_settings(HostStartupOptions* o) {
    HostStartupConfig& c = o->config;
    UserSettings& s = c.settings;
    player_settings_merge(s);
    keep_adaptive_answer(s);
    apply_extra_player_settings(s, c.keep_intro, c.audio_buffer_ms);
    if (!o->memcard_dir && s.has_memcard_dir) c.memcard_dir = anchor_card_path(host_program_path(), s.memcard_dir);
    // Both start cleared for the session, whatever the launcher's switches said.
    g_auto_skip_fmv = 0;
    g_turbo_loads_enabled = 0;
    g_video_renderer = s.renderer;
    g_render_thread = s.render_thread;
    g_present_thread = s.present_thread;
    g_frame_generation = s.frame_generation;
    // Without a stored vsync choice the live option keeps the value it already had.
    if (s.has_vsync) g_video_vsync = s.vsync;
    g_fullscreen = s.fullscreen;
    g_frame_interpolation = s.frame_interpolation;
    g_frame_interpolation_fps = s.frame_interpolation_fps;
    g_video_aspect_num = s.aspect_w;
    g_video_aspect_den = s.aspect_h;
    if (s.has_adaptive_view) g_ws_adaptive_chosen = s.adaptive_view ? 1 : 0;
    g_hotkey_pad_rewind = s.has_rewind_pad ? s.rewind_pad : launcher_pad_default(0);
    g_hotkey_pad_save_state_menu = s.has_save_state_menu_pad ? s.save_state_menu_pad : launcher_pad_default(1);
    g_hotkey_pad_fast_forward = s.has_fast_forward_pad ? s.fast_forward_pad : launcher_pad_default(2);
    // The toggle has no default to fall back on, unlike the three hotkeys above, so 0 is passed on
    // as it is.
    g_hotkey_pad_fast_forward_toggle = s.fast_forward_toggle_pad;
    // An infinite or not-a-number speed is replaced by 4.0 before it reaches the live preference.
    g_fast_forward_preference = std::isfinite(s.fast_forward_speed) ? s.fast_forward_speed : 4.0;
    g_fast_forward_toggle_mode = s.fast_forward_toggle;
    g_video_win_w = s.window_width;
    const char* argv0 = host_program_path();
    // Cached before the match's BIOS is put in place below, so bios.cfg follows the player's
    // choice and not that of one match.
    write_cached_path(argv0, "bios.cfg", s.has_bios_path ? s.bios_path : fs::path());
    if (s.has_bios_path) {
        // The option is a bare character pointer, so the text is parked in arg_strings, which has
        // to keep it alive for as long as the options are used.
        o->arg_strings.push_back(s.bios_path.string());
        o->bios_path = o->arg_strings.back().c_str();
        o->bios_chosen = true;
    } else {
        o->bios_path = "bios/openbios.bin";
        o->bios_chosen = true;
    }
    // Comes after the player's own choice in order to override it. Only the live path changes; the
    // settings, and with them settings.toml, keep the player's BIOS.
    if (s_session_bios_chosen) {
        o->arg_strings.push_back(s_session_bios.empty() ? "bios/openbios.bin" : s_session_bios);
        o->bios_path = o->arg_strings.back().c_str();
    }
    // The normalized path serves the session and disc.cfg, while the settings keep the path as it
    // was chosen.
    if (s.has_disc_path) {
        const fs::path disc = normalize_disc_path_for_launch(s.disc_path);
        o->session_disc = disc.string();
        write_cached_path(argv0, "disc.cfg", disc);
    }
    c.card1_enabled = s.enable1;
    c.card2_enabled = s.enable2;
    // A slot without a stored path keeps the card the startup configuration already has.
    if (s.has_card1) c.card1 = anchor_card_path(argv0, s.card1);
    if (s.has_card2) c.card2 = anchor_card_path(argv0, s.card2);
    c.language = s.language;
    for (size_t p = 0; p < 2; ++p) {
        c.pads[p].device = s.device[p];
        c.pads[p].mode = s.mode[p];
        c.pads[p].deadzone = s.player_deadzone[p];
    }
    save_settings(*o);
}

// Order matters: the title's name is set before it is used for the window title, and a netplay
// query is answered and ended before any window could open.
int host_launcher_handoff(HostStartupOptions* o) {
    HostLauncherRecords& r = host_launcher_records();
    const HostStartupConfig& c = o->config;
    g_lnch_netplay_game_name = c.display_name.empty() ? "PSX" : c.display_name;
    psx_lobby_set_max_slots(c.players);
    if (o->netplay_query_path) {
        const int rc = ae_np_answer_query(o->netplay_query_path, &r.settings, r.current_disc.c_str());
        return quit_process(rc);
    }
    // A headless or hidden-window run has no window to show the launcher
    // in: the session starts as without one. A negotiated match still goes
    // through the entry, whose hand-off needs no window.
    const char* match = std::getenv("DORVIK_NETPLAY_LAUNCH");
    if ((g_headless || g_hidden_window) && !(match && *match)) return -1;
    s_window_title = g_lnch_netplay_game_name + " - Launcher";
    // Zero-filled, so a window that writes no path leaves an empty string, which the readback on
    // play takes as no new disc.
    char path[kPathBufferBytes] = {};
    launcher_boot_timing_mark("host:before_run_window");
    const int code = dorvik_launcher_run_window(s_window_title.c_str(), &r.settings, &r.info, r.exe_dir.c_str(),
                                                r.current_disc.c_str(), path, kPathBufferBytes);
    launcher_boot_timing_mark("host:after_run_window");
    switch (code) {
        case 0:
            g_launcher_record_replay = r.settings.RecordReplay != 0;
            // A refused session BIOS ends the process with 1 before the match is taken or the
            // settings are applied and saved.
            if (!launcher_readback_settings(o, r.settings, path, true)) return quit_process(1);
            host_netplay_take_launch(o, r.settings, false);
            launcher_apply_settings(o);
            return -1;
        case 1:
            launcher_readback_settings(o, r.settings, path, false);
            // launcher_apply_settings does not run on this path, so the merge, the adaptive answer
            // and the save are done here in the same order.
            player_settings_merge(o->config.settings);
            keep_adaptive_answer(o->config.settings);
            save_settings(*o);
            std::printf("quelvaron: launcher closed; exiting.\n");
            psx_crash_trace_set_exit_origin("launcher_closed");
            return quit_process(0);
        case 3:
            // When the setup program opens, this process saves and ends. Otherwise the case goes
            // on to relaunch the game itself.
            if (host_open_setup_program(r)) {
                // The player's choices are kept as when the window is closed.
                launcher_readback_settings(o, r.settings, path, false);
                player_settings_merge(o->config.settings);
                keep_adaptive_answer(o->config.settings);
                save_settings(*o);
                psx_crash_trace_set_exit_origin("setup_program");
                return quit_process(0);
            }
            std::printf("quelvaron: relaunch after generate/rebuild\n");
            // Flushed now, because buffered text could be lost if the relaunch replaces or ends
            // the process.
            std::fflush(stdout);
            psx_crash_trace_set_exit_origin("setup_relaunch");
            host_startup_worker_join_quietly();
            // The disc chosen in the window goes to the relaunched game; with no choice it is the
            // current one. The lines below matter only if the call returns.
            psx_game_codegen_relaunch_or_exit(path[0] ? path : r.current_disc.c_str());
            SDL_Quit();
            return 1;
        case 4:
            host_startup_worker_join_quietly();
            SDL_Quit();
            // Called once the worker has been joined and SDL is down, and its result becomes the
            // result of the whole hand-off.
            return QuelvaronV4::regional::handoff();
        default:
            return -1;  // an unusable window: the session starts as without a launcher
    }
}
