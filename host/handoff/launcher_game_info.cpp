/*
 * Fills the records that tell the launcher and the in-game menu what the host offers, and converts
 * settings and device choices between the two sides. A shared baseline is laid down first, then
 * the start-up filler or the in-game one overrides parts of it. The records borrow pointers into
 * globals and static tables, which must stay unmodified while in use. Sidecar paths have to be set
 * before the start-up filler runs, and that filler stores the netplay verdict the in-game one
 * reads.
 */
#include "host/handoff/launcher_game_info.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "host/config_layer/host_config_state.h"
#include "host/handoff/handoff_neighbours.h"
#include "host/handoff/runtime_settings.h"
#include "host/host_defaults.h"
#include "host/host_paths.h"
#include "host/ingame/menu_host.h"
#include "host/input/device_assignment.h"
#include "host/input/input_config.h"
#include "host/process_state/process_state.h"
#include "host/regional/regional_state.h"
#include "host/session/window_icon.h"
#include "host/video/internal_resolution.h"
#include "launcher/model/launcher_model.h"
#include "netplay/frontend/np_callbacks.h"
#include "netplay/frontend/np_room.h"
#include "runtime/devices/sio/memcard.h"
#include "setup/bios_registry.h"
#include "setup/bios_verify.h"
#include "setup/disc/disc_verify.h"

namespace {

const char* const kPsxRendererLabels[3] = {"Software", "OpenGL (Recommended)", "Vulkan"};
const char* const kOvlRenderers[3] = {"Software", "OpenGL", "Vulkan"};
const char* const kPsxHostShortcutLabels[4] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
constexpr int32_t kShortcutCount = 4;
constexpr int32_t kHostShortcutDefaults[kShortcutCount] = {1272, 2040, 1528, 0};
// The launcher reads up to eight codes per table; the four beyond the host's
// shortcuts stay 0.
int32_t s_key_defaults[8] = {};
int32_t s_pad_defaults[8] = {};
std::string s_regional_artwork;
bool s_regional_artwork_built = false;

// The pointer belongs to the passed string and dies when that string is changed or destroyed, so a
// temporary would leave it dangling.
const char* text_or_null(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

// The offers neither filler makes.
void clear_offers(DorvikLauncherCGameInfo* info) {
    info->offers_internal_resolution = 0;
    info->offers_texture_filter = 0;
    info->offers_video_extra = 0;
    info->offers_screen_kind = 0;
    info->offers_audio_freq = 0;
    info->offers_skip_fmv = 0;
    info->reserved_flag_a = 0;
    info->offers_msu1 = 0;
    info->has_expected_crc32 = 0;
    info->has_expected_sha256 = 0;
    info->has_expected_sha1 = 0;
    info->offers_adaptive_view = 0;
}

const char* regional_artwork() {
    // Built on the first call, even when the root is empty, and never rebuilt: a root set later
    // goes unnoticed, and a pointer already handed out stays valid.
    if (!s_regional_artwork_built) {
        s_regional_artwork_built = true;
        if (!QuelvaronV4::regional::root.empty())
            s_regional_artwork = (QuelvaronV4::regional::root / "artwork").string();
    }
    return text_or_null(s_regional_artwork);
}

void hand_shortcuts(DorvikLauncherCGameInfo* info) {
    info->offers_assist_tools = 1;
    info->assist_shortcut_labels = kPsxHostShortcutLabels;
    info->assist_shortcut_count = kShortcutCount;
    const LauncherShortcutDefaults d =
        launcher_shortcut_defaults(g_title_direct_shortcut, g_title_direct_button, g_title_select_shortcuts != 0);
    // Without a hand-over the table pointers and direct_shortcut keep what the record held before.
    if (!d.handed) return;
    for (int32_t i = 0; i < kShortcutCount; ++i) s_pad_defaults[i] = d.pad[i];
    info->assist_key_defaults = s_key_defaults;
    info->assist_pad_defaults = s_pad_defaults;
    info->direct_shortcut = d.direct;
}

std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string::npos) return {};
    const size_t end = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(begin, end - begin + 1);
}

std::string lowered(std::string text) {
    // tolower accepts only unsigned char values or EOF, so a negative char from a non-ASCII name
    // must be cast first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Works out the pad codes and the 1-based direct shortcut from a 0-based index. A negative index
// hands nothing over when select shortcuts are on. Example: index 2, button 4 and select shortcuts
// on copies {1272, 2040, 1528, 0}, then replaces entry 2 with 16 + 1000 = 1016 and sets direct to
// 3.
LauncherShortcutDefaults launcher_shortcut_defaults(int32_t direct_shortcut, int32_t button, bool select_shortcuts) {
    LauncherShortcutDefaults d;
    if (direct_shortcut < 0 && select_shortcuts) return d;
    d.handed = true;
    if (direct_shortcut < 0 || direct_shortcut >= kShortcutCount) return d;
    if (select_shortcuts) std::memcpy(d.pad, kHostShortcutDefaults, sizeof d.pad);
    // The limit keeps the shift inside a signed 32-bit int: button 30 gives 1073741824 + 1000,
    // which still fits. Other values leave the entry as it was.
    if (button >= 0 && button < 31) d.pad[direct_shortcut] = (1 << button) + 1000;
    d.direct = direct_shortcut + 1;
    return d;
}

extern "C" {

void launcher_profile_apply(DorvikLauncherCGameInfo* info) {
    if (!info) return;
    info->system_name = "PLAYSTATION";
    info->system_id = "psx";
    info->media_noun = "Disc";
    info->offers_pad_modes = 1;
    info->offers_analog = 1;
    info->offers_bindings_card = 1;
    info->aspect_offers = 0;
    info->offers_window_size = 1;
    info->offers_renderer = 1;
    clear_offers(info);
    info->offers_frame_interp = 0;
    info->offers_bios_choice = 1;
    info->offers_fmv_filter = 0;
    info->offers_scanlines = 0;
    info->offers_rewind = 0;
    info->offers_vsync = 1;
    info->launcher_binds = 1;
    info->offers_widescreen = 0;
    // Has to follow clear_offers, which sets this same flag to 0.
    info->reserved_flag_a = 1;
    info->reserved_flag_b = 1;
}

void ae_fill_psx_launcher_game_info(DorvikLauncherCGameInfo* info, const char* title, const char* region,
                                    int32_t players, int32_t vulkan_allowed, int32_t pad_mode_locked,
                                    int32_t single_controller, int32_t pad_mode, const char* const* languages,
                                    int32_t language_count, int32_t open_lan_lobby) {
    if (!info) return;
    // Must run before the assignments below because it resets some of the same fields:
    // aspect_offers becomes 0 here and 7 afterwards, and a later call would wipe the adaptive view
    // offer.
    launcher_profile_apply(info);
    info->title = title && *title ? title : nullptr;
    info->region_text = region && *region ? region : nullptr;
    info->player_count = players;
    info->settings_file_path = text_or_null(g_dui_config_ini_path);
    info->settings_notice = text_or_null(g_lnch_settings_notice);
    info->keybinds_path = text_or_null(g_dui_keybinds_path);
    info->aspect_offers = 7;
    info->offers_analog = pad_mode_locked ? 0 : 1;
    info->default_pad_mode = pad_mode;
    info->hide_player_tabs = single_controller ? 1 : 0;
    info->offers_frame_interp = g_offer_frame_interpolation;
    info->offers_bios_choice = psx_bios_has_selectable();
    // A null list or a count of zero or less yields null and 0, so the list and its count can't
    // disagree.
    info->languages = languages && language_count > 0 ? languages : nullptr;
    info->language_count = info->languages ? language_count : 0;
    info->verify_disc = ae_disc_verify;
    info->inspect_memcard = ae_memcard_inspect;
    info->verify_bios = ae_bios_verify;
    info->renderer_labels = kPsxRendererLabels;
    info->renderer_label_count = vulkan_allowed ? 3 : 2;
    // Netplay is offered for two-player games only.
    const bool two_players = players == 2;
    // Kept in a global for mh_launcher_game_info, which gets no player count and offers netplay by
    // this value.
    g_lnch_netplay_available = two_players;
    g_lnch_game_players = players;
    ae_np_fill_callback_slots(g_netplay_content_negotiation);
    info->netplay_available = two_players ? 1 : 0;
    info->netplay = two_players ? &g_lnch_netplay_callbacks : nullptr;
    info->open_in_lobby = open_lan_lobby;
    if (open_lan_lobby) info->lobby_join_text = text_or_null(g_lnch_lan_endpoint);
    info->mods = player_settings_install();
    hand_shortcuts(info);
    // The view mode's Adaptive choice where the title's game.toml allows it.
    info->offers_adaptive_view = g_ws_adaptive_offered;
    info->fast_forward_min = 10;
    info->fast_forward_max = 50;
    info->fast_forward_scale = 10;
    info->icon_path = psx_window_icon_path(host_program_path());
    info->offers_render_pipeline = g_offer_render_pipeline;
    info->offers_render_pipeline_children = g_offer_render_pipeline;
    info->media_locked = QuelvaronV4::regional::disc_selection_locked ? 1 : 0;
    info->artwork_folder = regional_artwork();
    info->quick_controls = g_launcher_quick_controls;
    info->offers_record_replay = 1;
}

void mh_launcher_game_info(DorvikLauncherCGameInfo* info) {
    if (!info) return;
    launcher_profile_apply(info);
    info->title = g_ovl_name.c_str();
    info->player_count = 2;
    info->renderer_labels = kOvlRenderers;
    info->renderer_label_count = 2;
    info->offers_render_pipeline = 1;
    info->offers_vsync = 0;
    info->settings_file_path = g_ovl_config.c_str();
    info->keybinds_path = g_ovl_keybinds.c_str();
    info->mods = player_settings_install();
    info->netplay_available = g_lnch_netplay_available ? 1 : 0;
    info->netplay = g_lnch_netplay_available ? &g_lnch_netplay_callbacks : nullptr;
}

// Overwrites only the video choices, sources and pad modes assigned below; other fields keep the
// caller's values.
void mh_launcher_settings_get(DorvikLauncherCSettings* settings) {
    if (!settings) return;
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    PsxHostVideoSettings v{};
    psx_video_current(&v);
    settings->Fullscreen = v.fullscreen;
    settings->RendererIndex = v.renderer;
    settings->RenderThread = v.render_thread;
    settings->PresentThread = v.present_thread;
    settings->FrameGeneration = v.frame_gen;
    for (int p = 0; p < 2; ++p) {
        settings->SourceP[p] = g_players[p].kind;
        settings->PadModeP[p] = 1;
    }
}

int32_t mh_launcher_settings_apply(const DorvikLauncherCSettings* settings) {
    if (!settings) return 0;
    PsxHostVideoSettings want{};
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        psx_video_current(&want);
        // A nonzero request means only on, so a fullscreen mode already active is kept: with 2
        // current, a request of 1 leaves 2; with 0 current it gives 1.
        want.fullscreen = settings->Fullscreen == 0 ? 0 : want.fullscreen != 0 ? want.fullscreen : 1;
        want.frame_gen = settings->FrameGeneration != 0;
        want.render_thread = settings->RenderThread != 0;
        want.present_thread = settings->PresentThread != 0;
        want.renderer = settings->RendererIndex;
        // The record as the in-game menu knows it: its first 11,188 bytes.
        constexpr size_t kRecordBytes = offsetof(DorvikLauncherCSettings, FastForwardMode);
        // Clears the whole record first, so fields from FastForwardMode on read as 0 instead of
        // keeping data from an earlier post.
        std::memset(&g_ovl_ls_post, 0, sizeof g_ovl_ls_post);
        std::memcpy(&g_ovl_ls_post, settings, kRecordBytes);
        // Raised under the same lock as the copy, so a reader holding g_ovl_mu never sees the flag
        // with half a record. A second post before the first is taken replaces it.
        g_ovl_ls_pending = true;
    }
    return mh_restart_bits(&want);
}

void ae_dui_set_sidecar_paths(const char* argv0) {
    (void)argv0;
    const std::filesystem::path dir = host_user_dir(HostUserKind::Config);
    g_dui_keybinds_path = (dir / "keybinds.ini").string();
    g_dui_config_ini_path = (dir / "config.ini").string();
    lm_set_user_state_dir(dir.c_str());
}

int ae_memcard_inspect(const char* path, DorvikLauncherCMemcard* out) {
    if (!path || !*path || !out) return 0;
    MemcardSummary summary;
    // Failure returns before the output is touched. A summary with an invalid header still returns
    // 1, with the count and all 15 blocks at 0.
    if (memcard_summary_path(path, &summary) != 0) return 0;
    *out = DorvikLauncherCMemcard{};
    out->count = summary.header_valid ? summary.used_entries : 0;
    for (int i = 0; i < 15; ++i) out->blocks[i] = summary.header_valid ? summary.used[i] : 0;
    return 1;
}

}  // extern "C"

namespace QuelvaronV4 {

// Gives the source code for a device name: 0 none, 1 keyboard, 2 gamepad, 3 mouse, 4 guncon. Case
// and outer blanks are ignored, so " Mouse " gives 3 when a mouse is allowed and 0 when not. Any
// unrecognised name counts as a gamepad.
int32_t launcher_source_from_device(const std::string& name, bool mouse_allowed, bool guncon_allowed) {
    const std::string n = lowered(trimmed(name));
    if (n.empty() || n == "none") return 0;
    if (n == "keyboard") return 1;
    if (n == "mouse") return mouse_allowed ? 3 : 0;
    if (n == "guncon") return guncon_allowed ? 4 : 0;
    return 2;
}

std::string launcher_device_from_source(int32_t source, const std::string& name, bool mouse_allowed,
                                        bool guncon_allowed) {
    if (source == 3 && mouse_allowed) return "mouse";
    if (source == 4 && guncon_allowed) return "guncon";
    if (source <= 0 || source == 3 || source == 4) {
        const std::string n = lowered(trimmed(name));
        // A device that isn't allowed maps to source 0, so its saved name is put back here instead
        // of being lost to none. With mice allowed, source 0 gives none even if the old name was
        // mouse.
        if (!mouse_allowed && n == "mouse") return "mouse";
        if (!guncon_allowed && n == "guncon") return "guncon";
        return "none";
    }
    if (source == 1) return "keyboard";
    // Passing false twice makes mouse and guncon names yield 0, so only a pad's name is kept,
    // trimmed but in its own case. Source 2 with the name keyboard gives gamepad.
    return launcher_source_from_device(name, false, false) == 2 ? trimmed(name) : "gamepad";
}

}  // namespace QuelvaronV4
