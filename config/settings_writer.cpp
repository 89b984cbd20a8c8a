/*
 * Turns a UserSettings record into TOML text and saves it. save_user_settings first loads what is
 * already at the path and gives up if that does not parse, then has a Writer build the complete
 * text and puts it in place atomically. The Writer appends to one string, table by table; a field
 * is considered when its has_ flag is set, an extra setting when its id is in the map. Saved paths
 * go through relative_to_folder and then toml_quoted, and memory-card paths also depend on the
 * installation root kept in this module.
 */
#include "config/settings_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "config/player_settings.h"
#include "config/runtime_config.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

namespace {

// Shared by the whole process and read when memory-card paths are written, so it has to be set
// before a save that should use it. While it is empty, relative_to_folder does not climb out of
// the settings folder.
fs::path s_install_root;

std::string bool_text(bool v) {
    return v ? "true" : "false";
}

std::string int_text(int64_t v) {
    return std::to_string(v);
}

// The stream's default form: six significant digits, trailing zeros
// dropped; never the locale's decimal comma.
std::string general_text(double v) {
    // 64 bytes are ample for six significant digits with sign and exponent, so the error code is
    // not consulted. 1.7777778 becomes 1.77778 and 4.0 becomes 4.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

// Keeps three decimals even when they are zero, so 1.5 becomes 1.500. The longest finite double
// takes a sign, 309 digits, a point and three decimals, 314 characters, which fits the buffer.
std::string fixed3_text(double v) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : general_text(v);
}

// parent_path() of /q/config/ is /q/config and not /q, so a trailing separator would upset the
// parent comparison in relative_to_folder. A bare root such as / has no relative part and is left
// alone.
fs::path without_trailing_separator(fs::path p) {
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

// weakly_canonical resolves links and dots in the part of the path that exists and accepts a tail
// that does not, so a file not yet created can be handled. Failure comes back as false instead of
// an exception, and *out is then not to be used.
bool canonical_form(const fs::path& p, fs::path* out) {
    std::error_code ec;
    *out = without_trailing_separator(fs::weakly_canonical(p, ec));
    return !ec;
}

// Compares the first component, not the first two characters, so a folder named ..saves does not
// count as a climb.
bool starts_with_parent(const fs::path& rel) {
    return !rel.empty() && *rel.begin() == "..";
}

std::string path_text(const fs::path& path, const fs::path& folder, const fs::path& root) {
    std::string text = relative_to_folder(path, folder, root).string();
    // Done before quoting, because toml_quoted would double each backslash.
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return toml_quoted(text);
}

// Good for one call of text(): out_ is appended to and not cleared, so a second call would repeat
// the document. The record is held by reference and must outlive the Writer. folder_ is empty when
// the settings path is a bare file name, and paths are then written unchanged.
class Writer {
  public:
    Writer(const fs::path& path, const UserSettings& s) : s_(s), folder_(path.parent_path()) {}

    std::string text() {
        out_ += "# quelvaron user settings - written by the launcher. Safe to hand-edit.\n";
        out_ += "# Overrides the bundled game.toml; the command line overrides this file.\n\n";
        out_ += "settings_format = 2\n\n";
        // The [video] header is written even when no video value is flagged; the tables after it
        // appear when something in them is set.
        video();
        if (has_extra_of("runtime")) write_extra_table("runtime", true);
        if (has_extra_of("audio")) write_extra_table("audio", true);
        hotkeys();
        if (s_.has_skip_launcher)
            out_ += "\n[launcher]\nskip_launcher = " + bool_text(s_.skip_launcher) + "\n";
        netplay();
        if (s_.has_bios_path) out_ += "\n[bios]\npath = " + path_text(s_.bios_path, folder_, {}) + "\n";
        disc();
        memcard();
        if (s_.has_build_jobs) out_ += "\n[setup]\nbuild_jobs = " + int_text(s_.build_jobs) + "\n";
        controller();
        if (s_.has_language) out_ += "\n[localization]\nlanguage = " + toml_quoted(s_.language) + "\n";
        rondavi();
        return out_;
    }

  private:
    // The caller builds value before flag is tested, so an expression passed here must be valid
    // for unset fields too. Calls to path_text, which look at the file system, sit behind their
    // own if instead.
    void line(bool flag, const char* key, const std::string& value) {
        if (flag) out_ += std::string(key) + value + "\n";
    }

    bool has_extra_of(const char* section) const {
        for (const PlayerSettingSpec& spec : kExtraPlayerSettings) {
            if (std::string(spec.section) == section && s_.extra.count(player_setting_id(spec))) return true;
        }
        return false;
    }

    // Only the presence of an id opens a table, so a table whose stored
    // texts are all invalid is written as a bare header.
    void write_extra_table(const char* name, bool header) {
        // header is false for video and controller, whose header is already out by then; TOML does
        // not allow the same table to be defined twice.
        if (header) out_ += std::string("\n[") + name + "]\n";
        // Walking the specification list, not the map, gives the keys the order of that list.
        for (const PlayerSettingSpec& spec : kExtraPlayerSettings) {
            if (std::string(spec.section) != name) continue;
            const auto it = s_.extra.find(player_setting_id(spec));
            if (it == s_.extra.end() || !player_setting_valid(spec, it->second)) continue;
            // These three kinds are written as quoted strings. Others go out bare, exactly as
            // stored, which is why the validity test has to come first.
            const bool quoted = spec.kind == kPlayerSettingPath || spec.kind == kPlayerSettingChoice ||
                                spec.kind == kPlayerSettingResolution;
            out_ += std::string(spec.key) + " = " + (quoted ? toml_quoted(it->second) : it->second) + "\n";
        }
    }

    void video() {
        static const char* const kRenderers[] = {"software", "opengl", "vulkan"};
        // A number outside 0..2 is written as software. The clamp matters even without
        // has_renderer, because the array is indexed while the argument for line() is built.
        const int32_t r = s_.renderer >= 0 && s_.renderer <= 2 ? s_.renderer : 0;
        // 0 gives immediate, any negative number adaptive, 2 vrr, and the rest, such as 1 or 3,
        // on.
        const char* vsync = s_.vsync == 0   ? "immediate"
                            : s_.vsync < 0  ? "adaptive"
                            : s_.vsync == 2 ? "vrr"
                                            : "on";
        out_ += "[video]\n";
        line(s_.has_renderer, "renderer          = ", toml_quoted(kRenderers[r]));
        line(s_.has_window_width, "window_width      = ", int_text(s_.window_width));
        line(s_.has_fov_scale, "fov_scale         = ", general_text(s_.fov_scale));
        line(s_.has_auto_skip_fmv, "auto_skip_fmv     = ", bool_text(s_.auto_skip_fmv));
        line(s_.has_fast_boot, "fast_boot         = ", bool_text(s_.fast_boot));
        line(s_.has_bios_hle, "bios_hle          = ", bool_text(s_.bios_hle));
        line(s_.has_fullscreen, "fullscreen        = ", int_text(s_.fullscreen));
        line(s_.has_low_latency_input, "low_latency_input = ", bool_text(s_.low_latency_input));
        line(s_.has_render_thread, "render_thread = ", bool_text(s_.render_thread));
        line(s_.has_present_thread, "present_thread = ", bool_text(s_.present_thread));
        line(s_.has_frame_generation, "frame_generation = ", bool_text(s_.frame_generation));
        line(s_.has_vsync, "vsync             = ", toml_quoted(vsync));
        line(s_.has_frame_interpolation, "frame_interpolation = ", bool_text(s_.frame_interpolation));
        line(s_.has_frame_interpolation_fps,
             "frame_interpolation_fps = ", int_text(s_.frame_interpolation_fps));
        line(s_.has_aspect_ratio,
             "aspect_ratio      = ", toml_quoted(int_text(s_.aspect_w) + ":" + int_text(s_.aspect_h)));
        line(s_.has_adaptive_view, "adaptive_view     = ", bool_text(s_.adaptive_view));
        // turbo_loads is never written: a stale value disappears on the next save.
        if (has_extra_of("video")) write_extra_table("video", false);
    }

    void hotkeys() {
        if (!(s_.has_rewind_pad || s_.has_save_state_menu_pad || s_.has_fast_forward_pad ||
              s_.has_fast_forward_toggle_pad || s_.has_fast_forward_speed || s_.has_fast_forward_mode)) {
            return;
        }
        const double v = s_.fast_forward_speed;
        // Writes a speed from 1 to 5 in steps of 0.1. For 2.36, 23.6 plus 0.5 is floored to 24 and
        // gives 2.4; 7 is capped to 5, and 0.2 or a negative number gives 1. NaN and the
        // infinities become 4, tested first so that infinity is not capped to 5.
        const double speed = !std::isfinite(v) ? 4 : v < 1 ? 1 : std::floor(std::fmin(v, 5) * 10 + 0.5) / 10;
        // Codes are written as signed 32-bit numbers, so 0xFFFFFFFF comes out as -1.
        auto code = [](uint32_t c) { return int_text(static_cast<int32_t>(c)); };
        out_ += "\n[hotkeys]\n";
        line(s_.has_rewind_pad, "rewind_pad = ", code(s_.rewind_pad));
        line(s_.has_save_state_menu_pad, "save_state_menu_pad = ", code(s_.save_state_menu_pad));
        line(s_.has_fast_forward_speed, "fast_forward_speed = ", general_text(speed));
        line(s_.has_fast_forward_mode,
             "fast_forward_mode = ", toml_quoted(s_.fast_forward_toggle ? "toggle" : "hold"));
        line(s_.has_fast_forward_pad, "fast_forward_pad = ", code(s_.fast_forward_pad));
        line(s_.has_fast_forward_toggle_pad, "fast_forward_toggle_pad = ", code(s_.fast_forward_toggle_pad));
    }

    void netplay() {
        // An empty name or lobby URL counts as unset and cannot open the table by itself.
        // lobby_allow_plaintext goes by its flag alone, so an explicit false is kept.
        const bool name = s_.has_player_name && !s_.player_name.empty();
        const bool lobby = s_.has_lobby_url && !s_.lobby_url.empty();
        const bool plaintext = s_.has_lobby_allow_plaintext;
        const bool delay = s_.has_netplay_input_delay, prediction = s_.has_netplay_input_prediction;
        if (!name && !lobby && !plaintext && !delay && !prediction) return;
        out_ += "\n[netplay]\n";
        line(name, "player_name = ", toml_quoted(s_.player_name));
        line(lobby, "lobby_url = ", toml_quoted(s_.lobby_url));
        line(plaintext, "lobby_allow_plaintext = ", bool_text(s_.lobby_allow_plaintext));
        line(delay, "input_delay = ", int_text(s_.netplay_input_delay));
        line(prediction, "input_prediction = ", int_text(s_.netplay_input_prediction));
    }

    void disc() {
        if (!s_.has_disc_path && !s_.has_disc_selected) return;
        out_ += "\n[disc]\n";
        // With an empty root the path becomes relative only if the disc lies inside the settings
        // folder.
        if (s_.has_disc_path) out_ += "path = " + path_text(s_.disc_path, folder_, {}) + "\n";
        line(s_.has_disc_selected, "selected = ", int_text(s_.disc_selected));
    }

    void memcard() {
        if (!(s_.has_memcard_dir || s_.has_card1 || s_.has_card2 || s_.has_enable1 || s_.has_enable2)) return;
        // Unlike the disc and BIOS paths, card paths are given the installation root, so a card
        // kept beside the settings folder can be written with a leading "../".
        const fs::path& root = s_install_root;
        out_ += "\n[memcard]\n";
        if (s_.has_memcard_dir) out_ += "dir     = " + path_text(s_.memcard_dir, folder_, root) + "\n";
        if (s_.has_card1) out_ += "card1   = " + path_text(s_.card1, folder_, root) + "\n";
        if (s_.has_card2) out_ += "card2   = " + path_text(s_.card2, folder_, root) + "\n";
        line(s_.has_enable1, "enable1 = ", bool_text(s_.enable1));
        line(s_.has_enable2, "enable2 = ", bool_text(s_.enable2));
    }

    // One flagged value for any player is enough to open [controller].
    bool any_player_flag() const {
        for (int p = 0; p < kSettingsPlayers; ++p) {
            if (s_.has_device[p] || s_.has_mode[p] || s_.has_player_deadzone[p]) return true;
        }
        return false;
    }

    void controller() {
        if (!(any_player_flag() || s_.has_deadzone || s_.has_multitap || s_.has_multitap_analog ||
              s_.has_jogcon_force_feedback || s_.has_mouse_sensitivity || s_.has_mouse_capture ||
              has_extra_of("controller"))) {
            return;
        }
        out_ += "\n[controller]\n";
        write_extra_table("controller", false);
        for (int p = 0; p < kSettingsPlayers; ++p) {
            if (s_.has_device[p]) out_ += std::string(kDevKeys[p]) + " = " + toml_quoted(s_.device[p]) + "\n";
            if (s_.has_mode[p]) {
                out_ +=
                    std::string(kModeKeys[p]) + "   = " + toml_quoted(pad_mode_to_string(s_.mode[p])) + "\n";
            }
            if (s_.has_player_deadzone[p]) {
                out_ += std::string(kDzKeys[p]) + " = " + int_text(s_.player_deadzone[p]) + "\n";
            }
        }
        const std::string sensitivity = fixed3_text(s_.mouse_sensitivity);
        line(s_.has_multitap, "multitap  = ", bool_text(s_.multitap));
        line(s_.has_multitap_analog, "multitap_analog = ", bool_text(s_.multitap_analog));
        line(s_.has_jogcon_force_feedback, "jogcon_force_feedback = ", bool_text(s_.jogcon_force_feedback));
        line(s_.has_mouse_sensitivity, "mouse_sensitivity = ", sensitivity);
        line(s_.has_mouse_capture, "mouse_capture = ", bool_text(s_.mouse_capture));
        // Player 1's own value is what the launcher edits as "the" deadzone.
        const int32_t dz = s_.has_player_deadzone[0] ? s_.player_deadzone[0] : s_.deadzone;
        // Written when either flag is set. With player 1 at 12 and the shared value at 8, the file
        // gets deadzone = 12 next to that player's own key.
        line(s_.has_deadzone || s_.has_player_deadzone[0], "deadzone  = ", int_text(dz));
    }

    void rondavi() {
        if (!s_.has_rondavi_mode && !s_.has_extra_early && !s_.has_extra_late) return;
        out_ += "\n[rondavi_timing]\n";
        line(s_.has_rondavi_mode, "mode = ", toml_quoted(s_.rondavi_mode));
        line(s_.has_extra_early, "extra_early = ", int_text(s_.extra_early));
        line(s_.has_extra_late, "extra_late = ", int_text(s_.extra_late));
    }

    const UserSettings& s_;
    fs::path folder_;
    std::string out_;
};

}  // namespace

void set_user_settings_install_root(const fs::path& path) {
    s_install_root = path;
}

fs::path user_settings_install_root() {
    return s_install_root;
}

std::string toml_quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // char may be signed. As unsigned values, UTF-8 bytes from 0x80 up lie above the control
        // range and are copied as they are.
        const unsigned char u = static_cast<unsigned char>(c);
        // The continue statements act on the for loop, so a character with a short escape skips
        // both the control-byte test and the plain copy below.
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\f':
                out += "\\f";
                continue;
            case '\r':
                out += "\\r";
                continue;
            default:
                break;
        }
        // A raw control byte is not allowed in a TOML string: it would make
        // the whole file unreadable, and every setting with it.
        if (u < 0x20 || u == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", u);
            out += esc;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Compares canonical copies but hands back the original path whenever no portable form applies.
// With root /q and folder /q/config, /q/config/a.mcd gives a.mcd, /q/cards/a.mcd gives
// ../cards/a.mcd, and /other/a.mcd stays absolute.
fs::path relative_to_folder(const fs::path& path, const fs::path& folder, const fs::path& root) {
    if (path.empty() || folder.empty() || !host_path_is_absolute(path)) return path;
    fs::path canon_folder;
    fs::path canon_path;
    if (!canonical_form(folder, &canon_folder) || !canonical_form(path, &canon_path)) return path;
    const fs::path rel = canon_path.lexically_relative(canon_folder);
    // rel is empty when the two paths have no common root, such as two different drives.
    if (rel.empty() || rel.is_absolute()) return path;
    if (!starts_with_parent(rel)) return rel;
    fs::path canon_root;
    // The climb is limited to one level: with folder /q/a/config the parent is /q/a, not /q, and
    // the path stays absolute.
    if (root.empty() || !canonical_form(root, &canon_root) || canon_folder.parent_path() != canon_root)
        return path;
    // rel starts with ".." for a file in root and for one beyond it alike. Measured from root,
    // only the second still starts with "..".
    const fs::path in_root = canon_path.lexically_relative(canon_root);
    if (in_root.empty() || in_root.is_absolute() || starts_with_parent(in_root)) return path;
    return rel;
}

std::string user_settings_text(const fs::path& path, const UserSettings& settings) {
    return Writer(path, settings).text();
}

// The existing file is loaded for its parse state alone. Its values are not merged, so the new
// text holds just what the given record holds.
bool save_user_settings(const fs::path& path, const UserSettings& settings) {
    // A file there that cannot be read is the player's to mend: writing over
    // it would lose every setting in it that this record never held.
    const UserSettings there = load_user_settings(path);
    if (there.parse_error) {
        std::fprintf(stderr, "quelvaron: %s %s; it is left as it is and the change was not saved\n",
                     path.string().c_str(), there.parse_problem.c_str());
        return false;
    }
    const fs::path parent = path.parent_path();
    std::error_code made;
    // An error here does not end the save. If the write below then fails, this error is reported
    // as the cause in preference to the one from the write.
    if (!parent.empty()) fs::create_directories(parent, made);
    std::string failed;
    if (psx::atomic_write_file(path, user_settings_text(path, settings), &failed)) return true;
    const std::string why = made ? made.message() : plat_write_refusal(path.string(), failed);
    std::fprintf(stderr, "quelvaron: cannot save the settings to %s: %s\n", path.c_str(), why.c_str());
    return false;
}

}  // namespace QuelvaronV4
