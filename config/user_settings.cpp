/*
 * Reads the player's settings file into a UserSettings record, keeping what is usable and noting
 * the rest. load_user_settings parses the file, and read_document hands its tables to readers that
 * fill each field together with a has_ flag, which tells a value from the file from a default.
 * Values that break a rule are noted through thread-local pointers, which NoteScope sets for the
 * length of one document. settings_format has to be read before the video table, which depends on
 * it. A file that cannot be read or parsed as a whole gives a fresh record with parse_error and
 * its reason.
 */
#include "config/user_settings.h"

#include <cmath>
#include <cstdio>
#include <system_error>

#include "config/player_settings.h"
#include "config/runtime_config.h"
#include "config/toml_access.h"
#include "config/value_readers.h"
#include "platform/plat_file.h"

namespace QuelvaronV4 {

// Index p holds the key of player p + 1. The four key tables share this order, since
// read_controller uses one index for all of them.
const char* const kDevKeys[kSettingsPlayers] = {"p1_device", "p2_device", "p3_device", "p4_device",
                                                "p5_device"};
const char* const kAnalogKeys[kSettingsPlayers] = {"p1_analog", "p2_analog", "p3_analog", "p4_analog",
                                                   "p5_analog"};
const char* const kModeKeys[kSettingsPlayers] = {"p1_mode", "p2_mode", "p3_mode", "p4_mode", "p5_mode"};
const char* const kDzKeys[kSettingsPlayers] = {"p1_deadzone", "p2_deadzone", "p3_deadzone", "p4_deadzone",
                                               "p5_deadzone"};

namespace {

constexpr int32_t kFormatMax = 999;
constexpr int64_t kBuildJobsMax = 1024;
constexpr int64_t kWindowWidthMin = 640;
constexpr int64_t kWindowWidthMax = 7680;
constexpr int32_t kInterpolationFpsMin = 90;
constexpr int64_t kDeadzoneMax = 32767;
constexpr int64_t kTimingExtraMax = 60;

// Every read below is lenient: a missing key, a value of another type or one
// outside its rule leaves the field and its flag as they were. A value left
// out that way is noted in the record (ignored_values), so the player can be
// told its default stays.
const TomlValue* find(const TomlValue& table, const char* key) {
    // The pointer refers into the document and lasts only as long as it does. Null also covers a
    // `table` that is no table, because toml_has answers false for it.
    return toml_has(table, key) ? &toml_get(table, key) : nullptr;
}

// The record and table being read, for the notes.
thread_local UserSettings* t_record = nullptr;
// Null stands for the top level of the document; a note then carries no [table] prefix.
thread_local const char* t_table = nullptr;

std::string value_text(const TomlValue& v) {
    if (toml_is_string(v)) {
        std::string out = "\"";
        // Cut to 64 bytes to keep the note short. Quotes and backslashes get a backslash in front,
        // so the end of the quoted value stays recognisable.
        for (const char c : toml_as_string(v).substr(0, 64)) out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        return out + "\"";
    }
    if (toml_is_boolean(v)) return toml_as_bool(v) ? "true" : "false";
    if (toml_is_integer(v)) return std::to_string(toml_as_int(v));
    if (toml_is_floating(v)) return player_setting_text(toml_as_float(v));
    return toml_is_array(v) ? "an array" : "a table";
}

// A missing key is not an ignored value, so a null `v` adds nothing. A window width of 100 gives
// the note: [video] window_width = 100.
void note_ignored(const char* key, const TomlValue* v) {
    if (!t_record || !v) return;
    std::string where = t_table ? std::string("[") + t_table + "] " : std::string();
    t_record->ignored_values.push_back(where + key + " = " + value_text(*v));
}

// For values of the right type whose content fails a later check; the typed reader has already
// succeeded, so the key is looked up again.
void note_ignored(const TomlValue& t, const char* key) {
    note_ignored(key, find(t, key));
}

bool read_bool(const TomlValue& t, const char* key, bool& field, bool& flag) {
    const TomlValue* v = find(t, key);
    if (v && !toml_is_boolean(*v)) note_ignored(key, v);
    if (!v || !toml_is_boolean(*v)) return false;
    field = toml_as_bool(*v);
    flag = true;
    return true;
}

// Both bounds are inclusive, and `out` is written only on success. `quiet` holds back the note
// when the caller goes on to try another type for the same key, as fullscreen does.
bool read_int(const TomlValue& t, const char* key, int64_t lo, int64_t hi, int64_t* out, bool quiet = false) {
    const TomlValue* v = find(t, key);
    const bool fits = v && toml_is_integer(*v) && toml_as_int(*v) >= lo && toml_as_int(*v) <= hi;
    if (v && !fits && !quiet) note_ignored(key, v);
    if (!fits) return false;
    const int64_t value = toml_as_int(*v);
    *out = value;
    return true;
}

bool read_i32(const TomlValue& t, const char* key, int32_t* out, bool quiet = false) {
    int64_t value = 0;
    // The bounds make the cast below exact: 3000000000 is noted and refused instead of wrapping to
    // a negative number.
    if (!read_int(t, key, INT32_MIN, INT32_MAX, &value, quiet)) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

// An integer is welcome where a float is expected, so 2 reads as 2.0. No range is tested here, and
// TOML floats include inf and nan.
bool read_number(const TomlValue& t, const char* key, double* out) {
    const TomlValue* v = find(t, key);
    if (!v) return false;
    if (toml_is_integer(*v)) {
        *out = static_cast<double>(toml_as_int(*v));
        return true;
    }
    if (!toml_is_floating(*v)) {
        note_ignored(key, v);
        return false;
    }
    *out = toml_as_float(*v);
    return true;
}

bool read_text(const TomlValue& t, const char* key, std::string* out) {
    const TomlValue* v = find(t, key);
    if (v && !toml_is_string(*v)) note_ignored(key, v);
    if (!v || !toml_is_string(*v)) return false;
    *out = toml_as_string(*v);
    return true;
}

// Strings stored only when not empty (names, paths, language).
template <class Field>
void read_nonempty(const TomlValue& t, const char* key, Field& field, bool& flag) {
    std::string text;
    // An empty string is passed over without a note, as if the key were absent. The conversion
    // below lets one template fill any field type that can be built from a string.
    if (!read_text(t, key, &text) || text.empty()) return;
    field = Field(text);
    flag = true;
}

void read_pad_code(const TomlValue& t, const char* key, uint32_t& field, bool& flag) {
    int64_t value = 0;
    // 0 is in range and sets the flag, so it stays distinct from a missing key.
    if (!read_int(t, key, 0, kPadHotkeyCodeMax, &value)) return;
    field = static_cast<uint32_t>(value);
    flag = true;
}

void read_video(const TomlValue& t, UserSettings& s) {
    std::string text;
    if (read_text(t, "renderer", &text)) {
        // The match is exact, including case: "Vulkan" gives -1 and is noted.
        const int32_t r = text == "software" ? 0 : text == "opengl" ? 1 : text == "vulkan" ? 2 : -1;
        if (r >= 0) {
            s.renderer = r;
            s.has_renderer = true;
        } else {
            note_ignored(t, "renderer");
        }
    }
    int64_t value = 0;
    if (read_int(t, "window_width", kWindowWidthMin, kWindowWidthMax, &value)) {
        s.window_width = static_cast<int32_t>(value);
        s.has_window_width = true;
    }
    if (read_number(t, "fov_scale", &s.fov_scale)) s.has_fov_scale = true;
    read_bool(t, "auto_skip_fmv", s.auto_skip_fmv, s.has_auto_skip_fmv);
    read_bool(t, "turbo_loads", s.turbo_loads, s.has_turbo_loads);
    read_bool(t, "fast_boot", s.fast_boot, s.has_fast_boot);
    read_bool(t, "bios_hle", s.bios_hle, s.has_bios_hle);
    // Files from before the format number carried these two with another
    // meaning; dropping them keeps the title's own values in force.
    if (s.settings_format < 2 && (s.has_fast_boot || s.has_bios_hle)) {
        // Only the has_ flags are taken back; the two fields keep what was read, so users of the
        // record have to go by the flags. This must stay after both reads above.
        s.legacy_boot_keys_dropped = true;
        s.has_fast_boot = false;
        s.has_bios_hle = false;
    }
    int32_t fullscreen = 0;
    // The key may be an integer or a boolean. The integer attempt is quiet because true would
    // otherwise be noted as ignored before the boolean branch turns it into 1.
    bool has_fullscreen = read_i32(t, "fullscreen", &fullscreen, true);
    const TomlValue* fs = find(t, "fullscreen");
    if (!has_fullscreen && fs && toml_is_boolean(*fs)) {
        fullscreen = toml_as_bool(*fs) ? 1 : 0;
        has_fullscreen = true;
    }
    if (!has_fullscreen && fs) note_ignored("fullscreen", fs);
    if (has_fullscreen) {
        // An integer outside 0..2 becomes 0 and still sets the flag, without a note: 7 is stored
        // as 0.
        s.fullscreen = fullscreen < 0 || fullscreen > 2 ? 0 : fullscreen;
        s.has_fullscreen = true;
    }
    read_bool(t, "low_latency_input", s.low_latency_input, s.has_low_latency_input);
    read_bool(t, "render_thread", s.render_thread, s.has_render_thread);
    read_bool(t, "present_thread", s.present_thread, s.has_present_thread);
    read_bool(t, "frame_generation", s.frame_generation, s.has_frame_generation);
    if (read_text(t, "vsync", &text)) {
        // 99 marks an unknown word. -1 cannot do that here, as it is the value for "adaptive".
        int32_t v = 99;
        if (text == "on" || text == "vsync") v = 1;
        if (text == "off" || text == "immediate") v = 0;
        if (text == "adaptive") v = -1;
        if (text == "vrr") v = 2;
        if (v != 99) {
            s.vsync = v;
            s.has_vsync = true;
        } else {
            note_ignored(t, "vsync");
        }
    }
    read_bool(t, "frame_interpolation", s.frame_interpolation, s.has_frame_interpolation);
    int32_t fps = 0;
    if (read_i32(t, "frame_interpolation_fps", &fps)) {
        // 0 is accepted beside the range that starts at 90, so 0 and 120 are stored while 60 is
        // noted.
        if (fps == 0 || fps >= kInterpolationFpsMin) {
            s.frame_interpolation_fps = fps;
            s.has_frame_interpolation_fps = true;
        } else {
            note_ignored(t, "frame_interpolation_fps");
        }
    }
    if (read_text(t, "aspect_ratio", &text)) {
        if (parse_aspect_ratio(text, &s.aspect_w, &s.aspect_h)) s.has_aspect_ratio = true;
        else note_ignored(t, "aspect_ratio");
    }
    read_bool(t, "adaptive_view", s.adaptive_view, s.has_adaptive_view);
}

void read_hotkeys(const TomlValue& t, UserSettings& s) {
    read_pad_code(t, "rewind_pad", s.rewind_pad, s.has_rewind_pad);
    read_pad_code(t, "save_state_menu_pad", s.save_state_menu_pad, s.has_save_state_menu_pad);
    double speed = 0;
    if (read_number(t, "fast_forward_speed", &speed)) {
        if (std::isfinite(speed) && speed >= 1.0 && speed <= 5.0) {
            // Rounds to the nearest tenth: 1.26 gives floor(12.6 + 0.5) / 10 = 1.3. The range test
            // comes first and its limits are whole tenths, so rounding cannot leave 1.0..5.0.
            s.fast_forward_speed = std::floor(speed * 10 + 0.5) / 10;
            s.has_fast_forward_speed = true;
        } else {
            note_ignored(t, "fast_forward_speed");
        }
    }
    std::string mode;
    if (read_text(t, "fast_forward_mode", &mode)) {
        if (mode == "hold" || mode == "toggle") {
            s.fast_forward_toggle = mode == "toggle";
            s.has_fast_forward_mode = true;
        } else {
            note_ignored(t, "fast_forward_mode");
        }
    }
    read_pad_code(t, "fast_forward_pad", s.fast_forward_pad, s.has_fast_forward_pad);
    read_pad_code(t, "fast_forward_toggle_pad", s.fast_forward_toggle_pad, s.has_fast_forward_toggle_pad);
}

void read_disc(const TomlValue& t, UserSettings& s) {
    read_nonempty(t, "path", s.disc_path, s.has_disc_path);
    int32_t selected = 0;
    if (read_i32(t, "selected", &selected)) {
        // Numbers below 1 are raised to 1 instead of being ignored, so 0 and -3 both store 1 and
        // set the flag.
        s.disc_selected = selected < 1 ? 1 : selected;
        s.has_disc_selected = true;
    }
}

void read_memcard(const TomlValue& t, UserSettings& s) {
    read_nonempty(t, "dir", s.memcard_dir, s.has_memcard_dir);
    read_nonempty(t, "card1", s.card1, s.has_card1);
    read_nonempty(t, "card2", s.card2, s.has_card2);
    read_bool(t, "enable1", s.enable1, s.has_enable1);
    read_bool(t, "enable2", s.enable2, s.has_enable2);
}

void read_rondavi(const TomlValue& t, UserSettings& s) {
    std::string mode;
    if (read_text(t, "mode", &mode)) {
        // The text from lower_ascii is what gets compared and stored, not the spelling in the
        // file.
        mode = lower_ascii(mode);
        for (const char* word : {"stock", "off", "medium", "permissive", "easy", "custom"}) {
            if (mode != word) continue;
            s.rondavi_mode = mode;
            s.has_rondavi_mode = true;
        }
        // The flag doubles as the result of the search above, which relies on the record arriving
        // with it unset.
        if (!s.has_rondavi_mode) note_ignored(t, "mode");
    }
    int64_t value = 0;
    if (read_int(t, "extra_early", 0, kTimingExtraMax, &value)) {
        s.extra_early = static_cast<int32_t>(value);
        s.has_extra_early = true;
    }
    if (read_int(t, "extra_late", 0, kTimingExtraMax, &value)) {
        s.extra_late = static_cast<int32_t>(value);
        s.has_extra_late = true;
    }
}

void read_controller(const TomlValue& t, UserSettings& s) {
    for (int p = 0; p < kSettingsPlayers; ++p) {
        read_nonempty(t, kDevKeys[p], s.device[p], s.has_device[p]);
        // The analog switch is read before the mode word, so a file with both ends up with the
        // word's mode. `read` only satisfies read_bool; the outcome goes into has_mode.
        bool analog = true;
        bool read = false;
        if (read_bool(t, kAnalogKeys[p], analog, read)) {
            s.mode[p] = analog ? kPadModeAnalog : kPadModeDigital;
            s.has_mode[p] = true;
        }
        std::string word;
        if (read_text(t, kModeKeys[p], &word)) {
            // An unknown word still sets the mode, to analog. The second call, with -1 as its
            // fallback, only finds out whether the word was known, so that it can be noted.
            s.mode[p] = pad_mode_from_settings_string(word, kPadModeAnalog);
            s.has_mode[p] = true;
            if (pad_mode_from_settings_string(word, -1) < 0) note_ignored(t, kModeKeys[p]);
        }
        int64_t dz = 0;
        if (read_int(t, kDzKeys[p], 0, kDeadzoneMax, &dz)) {
            s.player_deadzone[p] = static_cast<int32_t>(dz);
            s.has_player_deadzone[p] = true;
        }
    }
    read_bool(t, "multitap", s.multitap, s.has_multitap);
    read_bool(t, "multitap_analog", s.multitap_analog, s.has_multitap_analog);
    read_bool(t, "jogcon_force_feedback", s.jogcon_force_feedback, s.has_jogcon_force_feedback);
    double sensitivity = 0;
    if (read_number(t, "mouse_sensitivity", &sensitivity)) {
        // nan fails the first comparison and positive infinity the second, so no separate finite
        // test is needed.
        if (sensitivity >= 0.05 && sensitivity <= 10.0) {
            s.mouse_sensitivity = sensitivity;
            s.has_mouse_sensitivity = true;
        } else {
            note_ignored(t, "mouse_sensitivity");
        }
    }
    read_bool(t, "mouse_capture", s.mouse_capture, s.has_mouse_capture);
    int64_t dz = 0;
    // Has to follow the player loop, whose flags show who has a value of their own. With deadzone
    // = 8000 and p2_deadzone = 4000, player 2 keeps 4000 and the others get 8000.
    if (read_int(t, "deadzone", 0, kDeadzoneMax, &dz)) {
        s.deadzone = static_cast<int32_t>(dz);
        s.has_deadzone = true;
        // The shared value stands in for every player without one of its own.
        for (int p = 0; p < kSettingsPlayers; ++p) {
            if (s.has_player_deadzone[p]) continue;
            s.player_deadzone[p] = s.deadzone;
            s.has_player_deadzone[p] = true;
        }
    }
}

// The value of one extra setting as the text its row validates, or false.
bool extra_text(const PlayerSettingSpec& spec, const TomlValue& v, std::string* out) {
    // False here means only that the type does not suit the kind; whether the content is allowed
    // is left to player_setting_valid.
    if (spec.kind == kPlayerSettingBoolean) {
        if (!toml_is_boolean(v)) return false;
        *out = toml_as_bool(v) ? "true" : "false";
        return true;
    }
    const bool text_kind = spec.kind == kPlayerSettingPath || spec.kind == kPlayerSettingChoice;
    // A resolution may be a string or a number. A string is copied here, while a number falls
    // through to the numeric branches below.
    if (text_kind || (spec.kind == kPlayerSettingResolution && toml_is_string(v))) {
        if (!toml_is_string(v)) return false;
        *out = toml_as_string(v);
        return true;
    }
    // The remaining kinds take integers and floats alike; nothing here tests whether a kind wants
    // a whole number.
    if (toml_is_integer(v)) {
        *out = std::to_string(toml_as_int(v));
        return true;
    }
    if (!toml_is_floating(v)) return false;
    *out = player_setting_text(toml_as_float(v));
    return true;
}

void read_extra(const TomlValue& doc, UserSettings& s) {
    // The rows of kExtraPlayerSettings drive this loop, so another row of a kind extra_text
    // handles needs no change here. A row may name a section that a fixed reader has already read.
    for (const PlayerSettingSpec& spec : kExtraPlayerSettings) {
        if (!toml_has(doc, spec.section)) continue;
        const TomlValue& table = toml_get(doc, spec.section);
        const TomlValue* v = find(table, spec.key);
        std::string text;
        if (!v) continue;
        if (!extra_text(spec, *v, &text) || !player_setting_valid(spec, text)) {
            // read_table has cleared the table name by now, so each note here sets its own. The
            // name left behind does not reach a later row's note, and NoteScope clears it at the
            // end.
            t_table = spec.section;
            note_ignored(spec.key, v);
            continue;
        }
        s.extra[player_setting_id(spec)] = text;
    }
}

// A listed table that is not a table is skipped like a mistyped key.
template <class Reader>
void read_table(const TomlValue& doc, const char* name, UserSettings& s, Reader reader) {
    if (!toml_has(doc, name)) return;
    const TomlValue& t = toml_get(doc, name);
    // Names the table for notes made inside the reader. If the reader throws, the reset below is
    // skipped and NoteScope's destructor does it.
    t_table = name;
    if (toml_is_table(t)) reader(t, s);
    t_table = nullptr;
}

// The notes' context for one document, cleared however the reading ends.
struct NoteScope {
    explicit NoteScope(UserSettings& s) { t_record = &s, t_table = nullptr; }
    // Sets null instead of restoring an earlier record, so two scopes must not overlap on one
    // thread.
    ~NoteScope() { t_record = nullptr, t_table = nullptr; }
};

void read_document(const TomlValue& doc, UserSettings& s) {
    const NoteScope notes(s);
    int64_t format = 0;
    // A missing number, or one outside 1..999, leaves the record's default, and that default then
    // decides whether read_video drops the boot keys.
    if (read_int(doc, "settings_format", 1, kFormatMax, &format))
        s.settings_format = static_cast<int32_t>(format);
    read_table(doc, "video", s, read_video);
    read_table(doc, "hotkeys", s, read_hotkeys);
    read_table(doc, "launcher", s, [](const TomlValue& t, UserSettings& u) {
        read_bool(t, "skip_launcher", u.skip_launcher, u.has_skip_launcher);
    });
    read_table(doc, "netplay", s, [](const TomlValue& t, UserSettings& u) {
        read_nonempty(t, "player_name", u.player_name, u.has_player_name);
        read_nonempty(t, "lobby_url", u.lobby_url, u.has_lobby_url);
        read_bool(t, "lobby_allow_plaintext", u.lobby_allow_plaintext, u.has_lobby_allow_plaintext);
        // Both reads share `frames`, but each uses it only after its own success, so a delay
        // cannot end up as the prediction.
        int64_t frames = 0;
        if (read_int(t, "input_delay", 2, 20, &frames)) {
            u.has_netplay_input_delay = true;
            u.netplay_input_delay = static_cast<int32_t>(frames);
        }
        if (read_int(t, "input_prediction", 2, 16, &frames)) {
            u.has_netplay_input_prediction = true;
            u.netplay_input_prediction = static_cast<int32_t>(frames);
        }
    });
    read_table(doc, "bios", s, [](const TomlValue& t, UserSettings& u) {
        read_nonempty(t, "path", u.bios_path, u.has_bios_path);
    });
    read_table(doc, "disc", s, read_disc);
    read_table(doc, "memcard", s, read_memcard);
    read_table(doc, "setup", s, [](const TomlValue& t, UserSettings& u) {
        int64_t jobs = 0;
        if (read_int(t, "build_jobs", 0, kBuildJobsMax, &jobs)) {
            u.build_jobs = static_cast<int32_t>(jobs);
            u.has_build_jobs = true;
        }
    });
    read_table(doc, "localization", s, [](const TomlValue& t, UserSettings& u) {
        read_nonempty(t, "language", u.language, u.has_language);
    });
    read_table(doc, "rondavi_timing", s, read_rondavi);
    read_table(doc, "controller", s, read_controller);
    read_extra(doc, s);
}

const char* fault_words(TomlFileFault fault) {
    // kUnreadable leaves the switch for the final return, which also serves values outside the
    // enum. With no default label, compilers can warn when a new fault has no case. The 1 MiB in
    // the text repeats kTomlFileMaxBytes and has to change with it.
    switch (fault) {
        case TomlFileFault::kNotRegularFile:
            return "is not a regular file";
        case TomlFileFault::kTooLarge:
            return "is too large (over 1 MiB)";
        case TomlFileFault::kTooDeep:
            return "is nested too deep";
        case TomlFileFault::kNotUtf8:
            return "is not UTF-8 text";
        case TomlFileFault::kUnreadable:
            break;
    }
    return "is unreadable";
}

// `detail` is the parser's description of a syntax error, and only that.
UserSettings refused(const char* problem, const std::string& detail = {}) {
    // Starts from a fresh record, so settings read before the failure are not mixed into the
    // refusal.
    UserSettings settings;
    settings.parse_error = true;
    settings.parse_problem = problem;
    settings.parse_detail = detail;
    return settings;
}

}  // namespace

UserSettings load_user_settings(const std::filesystem::path& path) {
    // An empty path, like a missing file below, gives a default record and not a refusal.
    if (path.empty()) return {};
    // A write killed in the middle left its temporary; the file itself is whole.
    plat_remove_stale_temps_of(path.string());
    std::error_code ec;
    // With an error_code, status() reports failures without throwing. Denied access, for instance,
    // is not not_found, so it goes on to the parse, which supplies the reason.
    if (std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found) return {};
    // Anything else that is there but cannot be used is refused with its
    // reason; the caller moves it aside.
    UserSettings read;
    // The order of the handlers matters: std::exception is a base of both types before it and
    // would catch them first, losing the specific reason.
    try {
        read_document(toml_parse_file(path), read);
    } catch (const TomlFileError& e) {
        return refused(fault_words(e.fault()));
    } catch (const TomlSyntaxError& e) {
        return refused("has a TOML syntax error", e.what());
    } catch (const std::exception&) {
        // Library errors other than syntax errors arrive here, as do failures such as running out
        // of memory.
        return refused("could not be read");
    }
    return read;
}

}  // namespace QuelvaronV4
