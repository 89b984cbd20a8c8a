/*
 * Puts the player's runtime settings on launcher pages and keeps settings.toml in step with them.
 * player_settings_install wraps the mod runtime's callback table: calls for kPlayerSettingsPackage
 * are answered here, and calls for other packages go on to the original table.
 * player_settings_configure has to supply the file path and the shown values before a page is
 * used. A change then runs through player_settings_set, which checks it, rewrites the file and
 * updates the shown value, and player_settings_merge later carries the file's values into the
 * host's own settings. Both tables, the path, the values and the last error are shared static
 * state.
 */
#include "host/handoff/runtime_settings.h"

#include <cstdio>
#include <cstring>

#include "config/settings_writer.h"
#include "host/handoff/handoff_neighbours.h"
#include "host/host_defaults.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

// The row order is part of the code: named_setting casts a row's index to NamedSetting, and
// page_row treats row 0 as the projection scale. A row added or moved here needs the same change
// in the enum, in the count and in the switches over NamedSetting.
const PlayerSettingSpec kExistingPlayerSettings[kExistingPlayerSettingCount] = {
    {"video", "fov_scale", "Projection scale (0-8)", "Display", kPlayerSettingNumber, 0.000001, 8, ""},
    {"video", "fast_boot", "Skip BIOS boot animation", "General", kPlayerSettingBoolean, 0, 1, ""},
    {"video", "bios_hle", "Use BIOS kernel HLE", "General", kPlayerSettingBoolean, 0, 1, ""},
    {"video", "low_latency_input", "Resample input before present", "General", kPlayerSettingBoolean, 0, 1, ""},
    {"memcard", "dir", "Default memory-card folder", "General", kPlayerSettingPath, 0, 0, ""},
    {"controller", "mouse_sensitivity", "PS1 Mouse sensitivity (0.05-10)", "General", kPlayerSettingNumber, 0.05,
     10, ""},
    {"controller", "mouse_capture", "Capture PS1 Mouse pointer", "General", kPlayerSettingBoolean, 0, 1, ""},
};

// index must be below kPlayerSettingCount. The named rows take 0 to 6, so index 7 is the first row
// of kExtraPlayerSettings.
const PlayerSettingSpec& player_setting_at(size_t index) {
    return index < kExistingPlayerSettingCount ? kExistingPlayerSettings[index]
                                               : kExtraPlayerSettings[index - kExistingPlayerSettingCount];
}

// The returned pointer refers to a row of the constant tables, so callers may keep it and must not
// free it.
const PlayerSettingSpec* player_setting_named(const std::string& id) {
    for (size_t i = 0; i < kPlayerSettingCount; ++i) {
        if (player_setting_id(player_setting_at(i)) == id) return &player_setting_at(i);
    }
    return nullptr;
}

namespace {

// The named fields of UserSettings, in the order of kExistingPlayerSettings.
enum NamedSetting { kFov, kFastBoot, kBiosHle, kLowLatency, kMemcardDir, kMouseSensitivity, kMouseCapture, kNone };

// An id from the extra table gives kNone, which the callers take as the sign to use the
// settings.extra map.
NamedSetting named_setting(const std::string& id) {
    for (size_t i = 0; i < kExistingPlayerSettingCount; ++i) {
        if (player_setting_id(kExistingPlayerSettings[i]) == id) return static_cast<NamedSetting>(i);
    }
    return kNone;
}

// Pointers to members let one piece of code read or write whichever boolean setting was asked for,
// together with the flag that says it is set.
struct NamedFlag {
    bool UserSettings::*has;
    bool UserSettings::*value;
};

// The four boolean named settings; the others are null.
NamedFlag boolean_field(NamedSetting n) {
    switch (n) {
        case kFastBoot: return {&UserSettings::has_fast_boot, &UserSettings::fast_boot};
        case kBiosHle: return {&UserSettings::has_bios_hle, &UserSettings::bios_hle};
        case kLowLatency: return {&UserSettings::has_low_latency_input, &UserSettings::low_latency_input};
        case kMouseCapture: return {&UserSettings::has_mouse_capture, &UserSettings::mouse_capture};
        default: return {nullptr, nullptr};
    }
}

// Returns false and leaves out untouched when the record does not set the value, so a caller can
// tell an unset boolean from one set to false.
bool named_get(const UserSettings& s, NamedSetting n, std::string* out) {
    const NamedFlag flag = boolean_field(n);
    // A null has pointer means the setting is not boolean, and the switch below handles it.
    if (flag.has) {
        if (!(s.*flag.has)) return false;
        *out = s.*flag.value ? "true" : "false";
        return true;
    }
    switch (n) {
        case kFov:
            if (!s.has_fov_scale) return false;
            *out = player_setting_text(s.fov_scale);
            return true;
        case kMouseSensitivity:
            if (!s.has_mouse_sensitivity) return false;
            *out = player_setting_text(s.mouse_sensitivity);
            return true;
        case kMemcardDir:
            if (!s.has_memcard_dir) return false;
            *out = s.memcard_dir.string();
            return true;
        default: return false;
    }
}

}  // namespace

// A named setting whose flag is off is still looked up in extra before the answer is false.
bool player_setting_typed_get(const UserSettings& settings, const std::string& id, std::string* out) {
    const NamedSetting n = named_setting(id);
    if (n != kNone && named_get(settings, n, out)) return true;
    const auto it = settings.extra.find(id);
    if (it == settings.extra.end()) return false;
    *out = it->second;
    return true;
}

// The inverse of player_setting_typed_get. Text other than exactly "true" stores false, and
// numbers are taken from the leading part of the text, so text from outside has to pass
// player_setting_valid first, as player_settings_set makes sure.
void player_setting_typed_set(UserSettings& settings, const std::string& id, const std::string& text) {
    const NamedSetting n = named_setting(id);
    const NamedFlag flag = boolean_field(n);
    if (flag.has) {
        settings.*flag.has = true;
        settings.*flag.value = text == "true";
        return;
    }
    switch (n) {
        case kFov:
            settings.has_fov_scale = true;
            settings.fov_scale = player_setting_leading_number(text);
            return;
        case kMouseSensitivity:
            settings.has_mouse_sensitivity = true;
            settings.mouse_sensitivity = player_setting_leading_number(text);
            return;
        case kMemcardDir:
            settings.has_memcard_dir = true;
            settings.memcard_dir = fs::path(text);
            return;
        // Extra settings are kept as their raw text under the full id.
        default: settings.extra[id] = text;
    }
}

}  // namespace QuelvaronV4

using namespace QuelvaronV4;

namespace {

constexpr int32_t kPageCount = 3;
// The three arrays run in parallel, indexed by page: kIds holds the feature ids the launcher hands
// back, kNames the titles, and kPages the group names that the setting rows are matched against.
constexpr const char* kIds[kPageCount] = {"general", "display", "advanced"};
constexpr const char* kNames[kPageCount] = {"Startup and input preferences", "Advanced graphics", "Advanced"};
constexpr const char* kPages[kPageCount] = {"General", "Display", "Advanced"};
constexpr const char* kInvalid = "That setting value is not valid.";
constexpr const char* kFileInvalid = "Settings file changed and is invalid. Fix it before saving.";
constexpr const char* kSaveFailed = "Could not save settings.toml.";

// Static because the launcher is given its address; the table has to outlive
// player_settings_install.
DorvikLauncherCModProvider s_player_settings_provider{};
// Null until player_settings_install has found a table with feature pages. The callbacks that
// forward to it without a test are reachable only through the table built after that.
const DorvikLauncherCModProvider* s_player_settings_original = nullptr;

// The size comes from the array type, so longer text is cut to N - 1 bytes and terminated. It does
// not accept a plain pointer, whose size would be unknown.
template <size_t N>
void copy_text(char (&dst)[N], const std::string& text) {
    std::snprintf(dst, N, "%s", text.c_str());
}

// A null package is not ours, so such a call goes to the mod runtime.
bool is_ours(const char* package) {
    return package && std::strcmp(package, kPlayerSettingsPackage) == 0;
}

// The page index of a feature id, -1 for none.
int32_t page_of(const char* feature) {
    // A null feature ends the loop before strcmp can see it.
    for (int32_t p = 0; feature && p < kPageCount; ++p) {
        if (std::strcmp(feature, kIds[p]) == 0) return p;
    }
    return -1;
}

bool in_group(const PlayerSettingSpec& spec, const char* group) {
    return std::strcmp(spec.group, group) == 0;
}

// The index-th row of a page: "general" starts with the named General rows,
// "display" with the projection scale, then the extra rows of the group.
const PlayerSettingSpec* page_row(int32_t page, int32_t index) {
    // Accepts the -1 of page_of, so an unknown feature simply has no rows. A page above 2 is not
    // expected: kPages is indexed without a check.
    if (page < 0 || index < 0) return nullptr;
    const char* group = kPages[page];
    int32_t seen = 0;
    for (size_t i = 0; i < kPlayerSettingCount; ++i) {
        const PlayerSettingSpec& spec = player_setting_at(i);
        const bool named = i < kExistingPlayerSettingCount;
        const bool on_page = named ? (page == 0 && in_group(spec, group)) || (page == 1 && i == 0)
                                   : in_group(spec, group);
        // seen advances only for rows on the page, because && skips the increment otherwise. On
        // "general", index 2 passes over the projection scale, counts fast_boot as 0 and bios_hle
        // as 1, and returns low_latency_input.
        if (on_page && seen++ == index) return &spec;
    }
    return nullptr;
}

// Counts by asking page_row until it runs out, so the option count shown for a page always agrees
// with the rows that can be fetched.
int32_t page_size(int32_t page) {
    int32_t n = 0;
    while (page_row(page, n)) ++n;
    return n;
}

// Each text starts with a space because fill_option appends it directly after a finished sentence.
const char* help_suffix(const PlayerSettingSpec& spec) {
    const std::string id = player_setting_id(spec);
    if (id == "video.fast_boot")
        return " Skips the boot animation only; kernel initialization and executable loading still run.";
    if (id == "video.bios_hle")
        return " Computes supported BIOS kernel services in the host; this is separate from skipping the animation.";
    if (id == "memcard.dir") return " Explicit per-card paths still take precedence.";
    if (spec.kind == kPlayerSettingResolution) return " Use native,720p,1080p,4k,display,1x-32x or a fixed height.";
    return "";
}

int32_t mod_feature_count(void* user) {
    return s_player_settings_original->feature_count(user);
}

// An error from these pages hides the mod runtime's own, which is why player_settings_set clears
// it before every change. The returned pointer is good only until s_player_settings_error changes
// again.
const char* player_settings_error(void* user) {
    if (!s_player_settings_error.empty()) return s_player_settings_error.c_str();
    const DorvikLauncherCModProvider* o = s_player_settings_original;
    if (o && o->error) return o->error(user);
    return "";
}

int32_t player_settings_count(void* user) {
    return mod_feature_count(user) + kPageCount;
}

// The mod runtime's features keep their indexes and the three pages follow them. With 4 mod
// features, indexes 4, 5 and 6 are the pages and 7 returns 0.
int32_t player_settings_feature(void* user, int32_t index, DorvikLauncherCModFeature* out) {
    const int32_t n = mod_feature_count(user);
    if (index < n) return s_player_settings_original->feature_get(user, index, out);
    if (!out || index > n + kPageCount - 1) return 0;
    const int32_t p = index - n;
    std::memset(out, 0, sizeof *out);
    copy_text(out->id, kIds[p]);
    copy_text(out->package_id, kPlayerSettingsPackage);
    copy_text(out->name, kNames[p]);
    copy_text(out->group, kPages[p]);
    copy_text(out->note, kPlayerSettingsNote);
    out->enabled = 1;
    out->option_count = page_size(p);
    return 1;
}

// The shown value comes from s_player_setting_values, not from the file. Indexing the map adds an
// empty entry for an id it lacks, so such a row shows an empty value.
void fill_option(const PlayerSettingSpec& spec, DorvikLauncherCModOption* out) {
    const std::string id = player_setting_id(spec);
    std::memset(out, 0, sizeof *out);
    copy_text(out->id, id);
    copy_text(out->label, spec.label);
    copy_text(out->group, spec.group);
    copy_text(out->value, s_player_setting_values[id]);
    std::snprintf(out->description, sizeof out->description,
                  "Saved to [%s] %s. Applies next launch. Explicit command-line/environment overrides win.%s",
                  spec.section, spec.key, help_suffix(spec));
    switch (spec.kind) {
        case kPlayerSettingBoolean: out->type = 0; break;
        case kPlayerSettingChoice:
            out->type = 1;
            // Choices are separated by commas, so there is one more choice than commas: "a,b,c"
            // counts 1 + 2 = 3.
            out->choice_count = 1;
            for (const char* c = spec.choices; *c; ++c) out->choice_count += *c == ',' ? 1 : 0;
            break;
        case kPlayerSettingInteger:
            out->type = 2;
            out->min = static_cast<int64_t>(spec.min);
            out->max = static_cast<int64_t>(spec.max);
            out->step = 1;
            break;
        // Numbers, paths and resolutions are sent as type 3 with no limits filled in;
        // player_setting_valid judges the text when it is set.
        default: out->type = 3;
    }
}

int32_t player_settings_option(void* user, const char* package, const char* feature, int32_t index,
                               DorvikLauncherCModOption* out) {
    if (!is_ours(package)) return s_player_settings_original->feature_option_get(user, package, feature, index, out);
    // An unknown feature or an index past the last row both end up as a null row, and the call
    // returns 0.
    const PlayerSettingSpec* spec = page_row(page_of(feature), index);
    if (!spec || !out) return 0;
    fill_option(*spec, out);
    return 1;
}

int32_t player_settings_choice(void* user, const char* package, const char* feature, const char* option,
                               int32_t index, DorvikLauncherCModChoice* out) {
    const DorvikLauncherCModProvider* o = s_player_settings_original;
    // feature_choice_get is not among the callbacks that offers_feature_pages demands, so it is
    // tested before the call.
    if (!is_ours(package)) return o->feature_choice_get ? o->feature_choice_get(user, package, feature, option, index, out) : 0;
    const PlayerSettingSpec* spec = option ? player_setting_named(option) : nullptr;
    if (!spec || spec->kind != kPlayerSettingChoice || index < 0 || !out) return 0;
    const std::string choices = spec->choices;
    size_t begin = 0;
    // Steps over one comma per index. For "a,b,c" and index 1, begin moves from 0 to 2, the next
    // comma is at 3, and the choice is "b". Index 3 finds no third comma and returns 0.
    for (int32_t i = 0; i < index; ++i) {
        begin = choices.find(',', begin);
        if (begin == std::string::npos) return 0;
        ++begin;
    }
    const size_t end = choices.find(',', begin);
    std::memset(out, 0, sizeof *out);
    copy_text(out->value, choices.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    // Copies as many bytes as label holds, so value must be at least as large as label. Both then
    // show the same text.
    std::memcpy(out->label, out->value, sizeof out->label);
    return 1;
}

// The pages cannot be switched off: enabling reports success, disabling reports 0, and nothing is
// stored either way.
int32_t player_settings_enable(void* user, const char* package, const char* feature, int32_t on) {
    if (!is_ours(package)) return s_player_settings_original->feature_enable(user, package, feature, on);
    return on ? 1 : 0;
}

// Returns 0 so that a caller can record the message and fail in one statement.
int32_t refuse(const char* text) {
    s_player_settings_error = text;
    return 0;
}

// Nothing is changed in the file or in the shown values unless every check passes.
int32_t player_settings_set(void* user, const char* package, const char* feature, const char* option,
                            const char* value) {
    s_player_settings_error.clear();
    if (!is_ours(package))
        return s_player_settings_original->feature_set_option(user, package, feature, option, value);
    const PlayerSettingSpec* spec = option ? player_setting_named(option) : nullptr;
    const int32_t page = page_of(feature);
    // The setting must belong to the page it is sent for: video.fov_scale is accepted on "display"
    // and refused on "general".
    if (!spec || !value || page < 0 || !in_group(*spec, kPages[page]) || !player_setting_valid(*spec, value))
        return refuse(kInvalid);
    // The file is read again for each change, so settings written by others since the last read
    // are kept when it is saved.
    UserSettings file = load_user_settings(s_player_settings_path);
    // A file the reader could not take is left for the player to mend:
    // writing over it would lose every other setting in it.
    if (file.parse_error) return refuse(kFileInvalid);
    player_setting_typed_set(file, option, value);
    if (!save_user_settings(s_player_settings_path, file)) return refuse(kSaveFailed);
    // Updated only after the save has succeeded, so a failed save leaves the page showing the
    // previous value.
    s_player_setting_values[option] = value;
    return 1;
}

// These five callbacks are the ones forwarded to without a null test. Dropping one from this check
// would let a null pointer be called.
bool offers_feature_pages(const DorvikLauncherCModProvider* p) {
    return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
           p->feature_set_option;
}

}  // namespace

const DorvikLauncherCModProvider* player_settings_install(void) {
    const DorvikLauncherCModProvider* mods = QuelvaronV4::mod_runtime_launcher_provider();
    if (!offers_feature_pages(mods)) return mods;
    s_player_settings_original = mods;
    // The whole table is copied first, so entries not replaced below keep working as the mod
    // runtime set them. A repeated call refreshes the same static table.
    s_player_settings_provider = *mods;
    s_player_settings_provider.error = player_settings_error;
    s_player_settings_provider.feature_count = player_settings_count;
    s_player_settings_provider.feature_get = player_settings_feature;
    s_player_settings_provider.feature_option_get = player_settings_option;
    s_player_settings_provider.feature_choice_get = player_settings_choice;
    s_player_settings_provider.feature_enable = player_settings_enable;
    s_player_settings_provider.feature_set_option = player_settings_set;
    return &s_player_settings_provider;
}

// The file is laid over the baseline, so an id missing from the file keeps its baseline value. An
// error left from earlier is cleared.
void player_settings_configure(const fs::path& settings_path, const std::map<std::string, std::string>& baseline) {
    s_player_settings_path = settings_path;
    s_player_setting_values = baseline;
    const UserSettings file = load_user_settings(settings_path);
    for (size_t i = 0; i < kPlayerSettingCount; ++i) {
        const std::string id = player_setting_id(player_setting_at(i));
        std::string text;
        if (player_setting_typed_get(file, id, &text)) s_player_setting_values[id] = text;
    }
    s_player_settings_error.clear();
}

void player_settings_merge(UserSettings& settings) {
    // Read afresh because the pages write to the file directly, and values loaded before the
    // launcher opened could be out of date.
    const UserSettings file = load_user_settings(s_player_settings_path);
    // These four pairs are copied together with their flags, so a value the file does not set
    // becomes unset in settings too.
    settings.has_adaptive_view = file.has_adaptive_view;
    settings.adaptive_view = file.adaptive_view;
    settings.has_rondavi_mode = file.has_rondavi_mode;
    settings.rondavi_mode = file.rondavi_mode;
    settings.has_extra_early = file.has_extra_early;
    settings.extra_early = file.extra_early;
    settings.has_extra_late = file.has_extra_late;
    settings.extra_late = file.extra_late;
    for (size_t i = 0; i < kPlayerSettingCount; ++i) {
        const std::string id = player_setting_id(player_setting_at(i));
        std::string text;
        // Unlike the pairs above, a setting that the file lacks leaves the caller's value as it
        // was.
        if (player_setting_typed_get(file, id, &text)) player_setting_typed_set(settings, id, text);
    }
}
