/*
 * Turns the host's live options into what the launcher window shows. launcher_settings_snapshot
 * starts from settings.toml through player_settings_merge, lays the startup configuration and the
 * live globals over it and looks up the BIOS path. launcher_fill_settings then converts that
 * snapshot, plus some values read straight from the globals and the configuration, into the
 * launcher's plain C record. player_settings_merge reads the file path that
 * host_player_settings_handoff passes on, so the handoff has to come before the snapshot. Taking a
 * snapshot can write to disk, because the BIOS lookup may create bios.cfg.
 */
#include "host/handoff/launcher_records.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "host/command_line.h"
#include "host/config_layer/config_neighbours.h"
#include "host/config_layer/host_config_state.h"
#include "host/config_layer/player_settings_apply.h"
#include "host/frame/on_screen_display.h"
#include "host/handoff/handoff_neighbours.h"
#include "host/handoff/launcher_game_info.h"
#include "host/handoff/runtime_settings.h"
#include "host/host_neighbours.h"
#include "host/host_paths.h"
#include "host/input/pad_sampling.h"
#include "host/process_state/process_state.h"
#include "netplay/lobby/lobby_client.h"
#include "setup/bios_acquire.h"
#include "setup/bios_image.h"
#include "setup/bios_registry.h"
#include "setup/disc/disc_launch_path.h"
#include "setup/path_caches.h"

namespace fs = std::filesystem;

bool g_launcher_record_replay = false;

namespace {

constexpr const char* kBiosCache = "bios.cfg";

// Text that does not fit is cut to size - 1 bytes and still ends in a zero byte. The "%s" format
// keeps percent signs in a path or name from being read as conversions.
void copy_text(char* dst, size_t size, const std::string& text) {
    std::snprintf(dst, size, "%s", text.c_str());
}

// weakly_canonical accepts a path whose last parts do not exist; when it fails all the same, the
// path is only made absolute.
fs::path canonical_or_absolute(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    if (!ec) return c;
    return QuelvaronV4::host_absolute(p, ec);
}

// A check that ends in an error counts as not present, because this overload of exists() returns
// false then.
bool present(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

// Code 0 is valid, so a hotkey that was switched off stays off. Only a code outside the accepted
// ranges, such as 50, is replaced by the default.
uint32_t record_pad(uint32_t live, int32_t hotkey) {
    return launcher_pad_code_valid(live) ? live : launcher_pad_default(hotkey);
}

}  // namespace

// Counts whole 320-pixel widths, held between 1 and 4: 1000 gives 3, and 200 divides to 0 and is
// raised to 1.
int32_t launcher_window_scale(int32_t window_width) {
    if (window_width >= 1280) return 4;
    const int32_t scale = window_width / 320;
    return scale < 1 ? 1 : scale;
}

int32_t launcher_deadzone_percent(int32_t deadzone) {
    return (deadzone * 100 + 16383) / 32767;
}

// Cross-multiplying recognises multiples without a division: 42:18 gives 378 on both sides. 16:9
// is compared literally, so 32:18 yields 0.
int32_t launcher_aspect_choice(int32_t w, int32_t h) {
    if (9 * w == 21 * h) return 2;
    return w == 16 && h == 9 ? 1 : 0;
}

// The highest index accepted is 2 with Vulkan offered and 1 without, so a saved 2 becomes 1 in a
// game that does not offer it.
int32_t launcher_renderer_field(int32_t renderer, bool offer_vulkan, bool renderer_from_settings) {
    if (renderer < 0 || renderer > 1 + (offer_vulkan ? 1 : 0)) return 1;
    if (renderer == 0 && !renderer_from_settings) return 1;
    return renderer;
}

int32_t launcher_vsync_choice(int32_t vsync) {
    switch (vsync) {
        case -1: return 3;
        case 0: return 2;
        case 2: return 4;
        default: return 1;
    }
}

// The parameter is 64 bits wide so that an unsigned 32-bit code above 2147483647 stays positive
// and passes the last test. 1000 itself is refused.
bool launcher_pad_code_valid(int64_t code) {
    return code == 0 || (code >= 1 && code <= 26) || (code >= 100 && code <= 111) || code > 1000;
}

// hotkey indexes a three-entry table and must be 0, 1 or 2. The title's direct shortcut is tested
// first, so it wins over the combination for the same hotkey.
uint32_t launcher_pad_default(int32_t hotkey) {
    static const uint32_t kCombinations[3] = {1272, 2040, 1528};
    if (g_title_direct_shortcut == hotkey) return title_pad_default(hotkey);
    return g_title_select_shortcuts ? kCombinations[hotkey] : 0;
}

// The generic device words name no particular gamepad and give an empty name, as does any source
// other than 2. Longer names are cut to 39 bytes.
std::string launcher_gamepad_name(int32_t source, const std::string& device) {
    if (source != 2 || device.empty() || device == "auto" || device == "gamepad" || device == "controller") return {};
    return device.substr(0, 39);
}

// The module check runs only when nothing is selectable although the registry has entries; an
// empty registry answers true at once.
bool launcher_bios_step(const char* exe_dir) {
    if (psx_bios_has_selectable() != 0 || psx_bios_registry_count_acquire() == 0) return true;
    return psx_bios_module_supported(exe_dir) != 0;
}

// A path chosen for this start wins over the one remembered in bios.cfg. With bios_step false
// nothing is looked up or written.
fs::path launcher_bios_path(const HostStartupOptions& o, bool bios_step) {
    if (!bios_step) return {};
    const char* argv0 = host_program_path();
    fs::path bios;
    if (o.bios_chosen && o.bios_path && *o.bios_path) {
        bios = o.bios_path;
    } else {
        bios = read_cached_path(argv0, kBiosCache);
    }
    // A path whose file is gone becomes empty here, which opens the way to the adoption below. An
    // existing bios.cfg still blocks that, even when the image it names is missing.
    if (!bios.empty()) {
        const fs::path r = resolve_bios_path(bios.string().c_str(), argv0);
        bios = present(r) ? canonical_or_absolute(r) : fs::path();
    }
    // A first run (no bios.cfg yet) adopts a retail image near the program,
    // once: from then on bios.cfg exists.
    if (bios.empty() && !present(sidecar_cfg_path(argv0, kBiosCache))) {
        // When the search finds nothing, bios.cfg is not written, so the next start searches
        // again.
        const fs::path found = discover_retail_bios_near(argv0);
        if (!found.empty()) {
            write_cached_path(argv0, kBiosCache, found);
            std::fprintf(stderr, "quelvaron: setup adopted retail BIOS %s\n", found.string().c_str());
            bios = found;
        }
    }
    return bios;
}

QuelvaronV4::UserSettings launcher_settings_snapshot(const HostStartupOptions& o, bool bios_step) {
    const HostStartupConfig& c = o.config;
    QuelvaronV4::UserSettings s;
    // Has to come first: the assignments below replace fields it may have filled, such as
    // fast_boot and memcard_dir, while fov_scale, low_latency_input and the extra settings keep
    // the file's values.
    player_settings_merge(s);
    s.has_vsync = true;
    s.vsync = g_video_vsync;
    s.render_thread = g_render_thread != 0;
    s.present_thread = g_present_thread != 0;
    s.frame_generation = g_frame_generation != 0;
    s.has_renderer = true;
    s.renderer = g_video_renderer;
    s.has_fast_boot = c.has_fast_boot_setting;
    s.fast_boot = c.fast_boot;
    s.has_bios_hle = c.has_bios_hle_setting;
    s.bios_hle = c.bios_hle;
    s.auto_skip_fmv = g_auto_skip_fmv != 0;
    s.turbo_loads = g_turbo_loads_enabled != 0;
    s.has_fullscreen = true;
    s.fullscreen = g_fullscreen;
    s.has_frame_interpolation = s.has_frame_interpolation_fps = true;
    s.frame_interpolation = g_frame_interpolation != 0;
    s.frame_interpolation_fps = g_frame_interpolation_fps;
    s.has_aspect_ratio = true;
    s.aspect_w = g_video_aspect_num;
    s.aspect_h = g_video_aspect_den;
    s.has_rewind_pad = s.has_save_state_menu_pad = s.has_fast_forward_pad = s.has_fast_forward_toggle_pad = true;
    s.rewind_pad = g_hotkey_pad_rewind;
    s.save_state_menu_pad = g_hotkey_pad_save_state_menu;
    s.fast_forward_pad = g_hotkey_pad_fast_forward;
    s.fast_forward_toggle_pad = g_hotkey_pad_fast_forward_toggle;
    s.has_fast_forward_speed = s.has_fast_forward_mode = true;
    s.fast_forward_speed = g_fast_forward_preference;
    s.fast_forward_toggle = g_fast_forward_toggle_mode != 0;
    s.has_skip_launcher = true;
    s.skip_launcher = o.skip_launcher_setting;
    s.has_player_name = c.has_player_name;
    s.player_name = c.player_name;
    s.has_lobby_url = !g_lnch_lobby_url.empty();
    s.lobby_url = g_lnch_lobby_url;
    // The setting has three states: negative means not set, 1 means allowed, and other values mean
    // set but not allowed.
    s.has_lobby_allow_plaintext = psx_lobby_allow_plaintext_setting() >= 0;
    s.lobby_allow_plaintext = psx_lobby_allow_plaintext_setting() == 1;
    s.has_netplay_input_delay = c.settings.has_netplay_input_delay;
    s.netplay_input_delay = c.settings.netplay_input_delay;
    s.has_netplay_input_prediction = c.settings.has_netplay_input_prediction;
    s.netplay_input_prediction = c.settings.netplay_input_prediction;
    // The flag on the next line is derived from this path, so the lookup has to run before it.
    s.bios_path = launcher_bios_path(o, bios_step);
    s.has_bios_path = !s.bios_path.empty();
    s.has_disc_path = !o.remembered_disc.empty();
    s.disc_path = o.remembered_disc;
    s.has_enable1 = s.has_enable2 = true;
    s.enable1 = c.card1_enabled;
    s.enable2 = c.card2_enabled;
    s.has_multitap = s.has_multitap_analog = true;
    s.multitap = c.multitap_offered;
    s.multitap_analog = c.multitap_analog;
    s.has_memcard_dir = true;
    s.memcard_dir = c.memcard_dir;
    s.has_mouse_sensitivity = g_mouse_sensitivity_set != 0;
    s.mouse_sensitivity = g_mouse_sensitivity;
    s.has_mouse_capture = g_mouse_capture_set != 0;
    s.mouse_capture = g_mouse_capture_wanted != 0;
    // An empty card path counts as not set; launcher_fill_settings then shows a default file name
    // in the memory-card folder.
    s.has_card1 = !c.card1.empty();
    s.card1 = c.card1;
    s.has_card2 = !c.card2.empty();
    s.card2 = c.card2;
    s.has_language = true;
    s.language = c.language;
    for (size_t p = 0; p < 2; ++p) {
        s.has_device[p] = s.has_mode[p] = s.has_player_deadzone[p] = true;
        s.device[p] = c.pads[p].device;
        s.mode[p] = c.pads[p].mode;
        s.player_deadzone[p] = c.pads[p].deadzone;
    }
    // The single deadzone repeats the first pad's value beside the two per-player ones.
    s.has_deadzone = true;
    s.deadzone = c.pads[0].deadzone;
    s.has_window_width = true;
    s.window_width = g_video_win_w;
    return s;
}

// Besides the record this also sets g_lnch_multitap_analog. The snapshot should come from the same
// options, since languages, player name and offered disc are read from o.config.
void launcher_fill_settings(const HostStartupOptions& o, const QuelvaronV4::UserSettings& s,
                            DorvikLauncherCSettings* r) {
    const HostStartupConfig& c = o.config;
    // Fields left unwritten below rely on this: PlayerName stays empty without a name, and
    // Language stays 0 when no offered code matches.
    std::memset(r, 0, sizeof *r);
    r->OutputMethod = 2;
    r->WindowScale = launcher_window_scale(g_video_win_w);
    r->Fullscreen = s.fullscreen;
    // Both fields are 1 only for exactly 16:9; 21:9 leaves them 0 and is carried by DisplayAspect.
    r->Widescreen = r->reserved_a = s.aspect_w == 16 && s.aspect_h == 9 ? 1 : 0;
    r->AdaptiveView = g_ws_adaptive_offered && g_ws_adaptive_chosen ? 1 : 0;
    r->EnableAudio = 1;
    r->AudioFreq = 44100;
    r->Volume = host_volume_get();
    for (size_t p = 0; p < 2; ++p) {
        r->SourceP[p] = QuelvaronV4::launcher_source_from_device(s.device[p], true, true);
        r->Deadzone[p] = launcher_deadzone_percent(s.player_deadzone[p]);
        r->PadModeP[p] = s.mode[p];
        // SourceP of this player must already be filled, because it decides whether a gamepad name
        // is written.
        copy_text(r->GuidP[p], sizeof r->GuidP[p], launcher_gamepad_name(r->SourceP[p], s.device[p]));
    }
    r->SkipLauncher = s.skip_launcher;
    r->DisplayAspect = launcher_aspect_choice(s.aspect_w, s.aspect_h);
    r->WindowWidth = s.window_width;
    // The flag comes from the loaded settings, not from the snapshot, where has_renderer is always
    // true and would let renderer 0 through unasked.
    r->RendererIndex = launcher_renderer_field(s.renderer, c.offer_vulkan, c.settings.has_renderer);
    r->FrameInterp = s.frame_interpolation;
    r->InterpFps = s.frame_interpolation_fps;
    r->SkipFmv = s.auto_skip_fmv;
    r->TurboLoads = s.turbo_loads;
    for (size_t i = 0; i < c.languages.size(); ++i) {
        if (c.languages[i].code == s.language) {
            r->Language = static_cast<int32_t>(i);
            break;
        }
    }
    copy_text(r->BiosPath, sizeof r->BiosPath, s.bios_path.string());
    copy_text(r->MemcardPath[0], sizeof r->MemcardPath[0],
              (s.has_card1 ? s.card1 : c.memcard_dir / "card1.mcd").string());
    copy_text(r->MemcardPath[1], sizeof r->MemcardPath[1],
              (s.has_card2 ? s.card2 : c.memcard_dir / "card2.mcd").string());
    r->MemcardEnabled[0] = s.enable1 ? 1 : -1;
    r->MemcardEnabled[1] = s.enable2 ? 1 : -1;
    if (c.has_player_name) copy_text(r->PlayerName, sizeof r->PlayerName, c.player_name);
    r->NetplayInputDelay = s.has_netplay_input_delay ? s.netplay_input_delay : 0;
    r->NetplayInputPrediction = s.has_netplay_input_prediction ? s.netplay_input_prediction : 0;
    r->Multitap = s.multitap;
    r->MultitapAnalog = s.multitap_analog;
    g_lnch_multitap_analog = s.multitap_analog;
    // The record holds the speed in tenths: 2.5 becomes 25. Rounding keeps a product just below a
    // whole number from losing a step.
    r->FastForwardSpeed = static_cast<int32_t>(std::lround(10.0 * s.fast_forward_speed));
    r->AssistPads[kAssistRewind] = static_cast<int32_t>(record_pad(g_hotkey_pad_rewind, 0));
    r->AssistPads[kAssistSaveStateMenu] = static_cast<int32_t>(record_pad(g_hotkey_pad_save_state_menu, 1));
    r->AssistPads[kAssistFastForward] = static_cast<int32_t>(record_pad(g_hotkey_pad_fast_forward, 2));
    // launcher_pad_default has no entry for the toggle, so an invalid code becomes 0 instead of
    // going through record_pad.
    r->AssistPads[kAssistFastForwardToggle] =
        launcher_pad_code_valid(g_hotkey_pad_fast_forward_toggle) ? static_cast<int32_t>(g_hotkey_pad_fast_forward_toggle) : 0;
    r->VSync = launcher_vsync_choice(g_video_vsync);
    r->DiscNumber = c.offered_disc;
    r->RenderThread = s.render_thread;
    r->PresentThread = s.present_thread;
    r->FrameGeneration = s.frame_generation;
    r->FastForwardMode = s.fast_forward_toggle;
    r->RecordReplay = g_launcher_record_replay;
}

// The baseline is built from the startup configuration, so the pages can show a value for settings
// the file leaves out.
void host_player_settings_handoff(const HostStartupOptions* o) {
    const HostStartupConfig& c = o->config;
    player_settings_configure(c.settings_path, player_settings_baseline(c.fast_boot, c.bios_hle, c.keep_intro,
                                                                        c.audio_buffer_ms, c.memcard_dir));
}
