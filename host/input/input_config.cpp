/*
 * Builds the gamepad mappings from built-in defaults and input.ini. A load first puts the defaults
 * back, then lays the file's sections over them in the order they appear, and last hands the
 * folder on so that the keyboard bindings reload too. A mapping value is split at commas, and each
 * piece is looked up in a local name table before the shared name lookups are tried. The results
 * live in globals rewritten in place, so a pointer into a per-device mapping does not survive a
 * reload.
 */
#include "host/input/input_config.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "host/host_paths.h"
#include "host/input/binding_file.h"
#include "host/input/binding_names.h"
#include "host/input/keybinds.h"

namespace bf = psx::binding_file;

PlayerInput g_players[2];

// Row order must match kDefaultSources, which is paired with it by index. The left-stick rows have
// no pad bit of their own and repeat the D-pad's bits in the last field: ls_up carries 0x0010, the
// mask of up.
PsxPadMapping controller_map = {{
    {0x0010, "up", {}, 0},      {0x0040, "down", {}, 0},     {0x0080, "left", {}, 0},
    {0x0020, "right", {}, 0},   {0x4000, "cross", {}, 0},    {0x2000, "circle", {}, 0},
    {0x8000, "square", {}, 0},  {0x1000, "triangle", {}, 0}, {0x0400, "l1", {}, 0},
    {0x0800, "r1", {}, 0},      {0x0100, "l2", {}, 0},       {0x0200, "r2", {}, 0},
    {0x0002, "l3", {}, 0},      {0x0004, "r3", {}, 0},       {0x0008, "start", {}, 0},
    {0x0001, "select", {}, 0},  {0, "ls_up", {}, 0x0010},    {0, "ls_down", {}, 0x0040},
    {0, "ls_left", {}, 0x0080}, {0, "ls_right", {}, 0x0020}, {0, "rs_up", {}, 0},
    {0, "rs_down", {}, 0},      {0, "rs_left", {}, 0},       {0, "rs_right", {}, 0},
}};

std::unordered_map<std::string, PsxPadMapping> controller_maps_by_guid;
int32_t controller_deadzone = 3277;
int32_t controller_anti_deadzone = 0;

namespace {

// In controller_map order.
constexpr const char* kDefaultSources[kPsxMappingInputs] = {
    "dpup",      "dpdown",     "dpleft",       "dpright",       "a",           "b",
    "x",         "y",          "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger",
    "leftstick", "rightstick", "start",        "back",          "lefty-",      "lefty+",
    "leftx-",    "leftx+",     "righty-",      "righty+",       "rightx-",     "rightx+",
};

// Written byte for byte when input.ini is missing; the minus sign in the
// fifth line is U+2212 and every line ends with a single line feed.
constexpr std::string_view kDefaultInputIni =
    "; Quelvaron input mapping. PSX buttons are active when any listed source is pressed.\n"
    "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
    "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
    "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
    "; Axis capture may append +/\u2212; both forms are accepted. PSX slots are digital.\n"
    "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n"
    "[mapping]\n"
    "up = dpup\n"
    "down = dpdown\n"
    "left = dpleft\n"
    "right = dpright\n"
    "cross = a\n"
    "circle = b\n"
    "square = x\n"
    "triangle = y\n"
    "l1 = leftshoulder\n"
    "r1 = rightshoulder\n"
    "l2 = lefttrigger\n"
    "r2 = righttrigger\n"
    "l3 = leftstick\n"
    "r3 = rightstick\n"
    "start = start\n"
    "select = back\n"
    "ls_up = lefty-\n"
    "ls_down = lefty+\n"
    "ls_left = leftx-\n"
    "ls_right = leftx+\n"
    "rs_up = righty-\n"
    "rs_down = righty+\n"
    "rs_left = rightx-\n"
    "rs_right = rightx+\n";

// The names are matched in lower case and without a trailing sign.
struct NamedSource {
    const char* name;
    int32_t kind;  // PadSourceKind, or one of the two axis rules below
    int32_t index;
};

// A trigger without a sign means pulled; a stick axis without one means nothing.
constexpr int32_t kTriggerAxis = 10;
// Both rule values lie outside PadSourceKind (1 to 3) and must be turned into a real axis kind
// before they reach a PadSource.
constexpr int32_t kSignedAxis = 11;

// Several spellings may share one index: back, view and select all give button 4. Names such as
// "lsup" have their direction built in, so a sign typed after them is dropped without effect.
constexpr NamedSource kSourceNames[] = {
    {"a", PAD_SOURCE_BUTTON, 0},
    {"b", PAD_SOURCE_BUTTON, 1},
    {"x", PAD_SOURCE_BUTTON, 2},
    {"y", PAD_SOURCE_BUTTON, 3},
    {"back", PAD_SOURCE_BUTTON, 4},
    {"view", PAD_SOURCE_BUTTON, 4},
    {"select", PAD_SOURCE_BUTTON, 4},
    {"start", PAD_SOURCE_BUTTON, 6},
    {"menu", PAD_SOURCE_BUTTON, 6},
    {"guide", PAD_SOURCE_BUTTON, 5},
    {"leftstick", PAD_SOURCE_BUTTON, 7},
    {"rightstick", PAD_SOURCE_BUTTON, 8},
    {"leftshoulder", PAD_SOURCE_BUTTON, 9},
    {"lb", PAD_SOURCE_BUTTON, 9},
    {"l1", PAD_SOURCE_BUTTON, 9},
    {"rightshoulder", PAD_SOURCE_BUTTON, 10},
    {"rb", PAD_SOURCE_BUTTON, 10},
    {"r1", PAD_SOURCE_BUTTON, 10},
    {"dpup", PAD_SOURCE_BUTTON, 11},
    {"dpadup", PAD_SOURCE_BUTTON, 11},
    {"dpdown", PAD_SOURCE_BUTTON, 12},
    {"dpaddown", PAD_SOURCE_BUTTON, 12},
    {"dpleft", PAD_SOURCE_BUTTON, 13},
    {"dpadleft", PAD_SOURCE_BUTTON, 13},
    {"dpright", PAD_SOURCE_BUTTON, 14},
    {"dpadright", PAD_SOURCE_BUTTON, 14},
    {"lefttrigger", kTriggerAxis, 4},
    {"lt", kTriggerAxis, 4},
    {"l2", kTriggerAxis, 4},
    {"righttrigger", kTriggerAxis, 5},
    {"rt", kTriggerAxis, 5},
    {"r2", kTriggerAxis, 5},
    {"leftx", kSignedAxis, 0},
    {"lefty", kSignedAxis, 1},
    {"rightx", kSignedAxis, 2},
    {"righty", kSignedAxis, 3},
    {"lsright", PAD_SOURCE_AXIS_POSITIVE, 0},
    {"lsleft", PAD_SOURCE_AXIS_NEGATIVE, 0},
    {"lsdown", PAD_SOURCE_AXIS_POSITIVE, 1},
    {"lsup", PAD_SOURCE_AXIS_NEGATIVE, 1},
    {"rsright", PAD_SOURCE_AXIS_POSITIVE, 2},
    {"rsleft", PAD_SOURCE_AXIS_NEGATIVE, 2},
    {"rsdown", PAD_SOURCE_AXIS_POSITIVE, 3},
    {"rsup", PAD_SOURCE_AXIS_NEGATIVE, 3},
};

// Decides whether a trailing sign belongs to a name: "leftx-" qualifies, while "leftx--" does not,
// because the character before the last one is itself a sign.
bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Direction 0 counts as positive, which is what lets a bare "lefttrigger" mean pulled.
int32_t axis_kind(int direction) {
    return direction < 0 ? PAD_SOURCE_AXIS_NEGATIVE : PAD_SOURCE_AXIS_POSITIVE;
}

// Expects a trimmed, lower-case piece. On false, `out` has not been written, so the caller must
// not use it.
bool parse_source(std::string piece, PadSource* out) {
    if (piece.empty() || piece == "none" || piece == "disabled") return false;
    int direction = 0;
    // "lefty-" becomes the name "lefty" with direction -1 and ends as {PAD_SOURCE_AXIS_NEGATIVE,
    // 1}. The size test keeps a lone "+" or "-" from turning into an empty name.
    if (piece.size() > 1 && (piece.back() == '+' || piece.back() == '-') &&
        is_word_char(piece[piece.size() - 2])) {
        direction = piece.back() == '+' ? 1 : -1;
        piece.pop_back();
    }
    for (const NamedSource& n : kSourceNames) {
        if (piece != n.name) continue;
        if (n.kind == kTriggerAxis) {
            *out = {axis_kind(direction), n.index};
        } else if (n.kind == kSignedAxis) {
            // The search has to end here. Falling through to the axis lookup below could accept
            // the unsigned name as a positive direction.
            if (direction == 0) return false;
            *out = {axis_kind(direction), n.index};
        } else {
            *out = {n.kind, n.index};
        }
        return true;
    }
    // Names missing from the table get a second chance, buttons before axes. A sign has already
    // been removed by now; it matters for an axis and is ignored for a button.
    const int32_t button = psx_pad_button_from_name(piece.c_str());
    if (button >= 0) {
        *out = {PAD_SOURCE_BUTTON, button};
        return true;
    }
    const int32_t axis = psx_pad_axis_from_name(piece.c_str());
    if (axis >= 0) {
        *out = {axis_kind(direction), axis};
        return true;
    }
    return false;
}

// The match is exact, so callers lower the case of file keys first. The pointer leads into `map`
// itself, and writing through it changes the mapping.
PsxButtonMap* find_input(PsxPadMapping& map, std::string_view name) {
    for (PsxButtonMap& b : map) {
        if (name == b.name) return &b;
    }
    return nullptr;
}

// "1", "true", "yes", "on" and their opposites; any other word changes nothing.
void read_enabled(const std::string& word, bool* enabled) {
    if (word == "1" || word == "true" || word == "yes" || word == "on") *enabled = true;
    if (word == "0" || word == "false" || word == "no" || word == "off") *enabled = false;
}

// Clamps while the value is still 64 bits wide, so narrowing cannot wrap: "40000" gives 32767 and
// "-5" gives 0. Text that does not start with a number also gives 0.
int32_t read_deadzone(const std::string& text) {
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(v < 0 ? 0 : v > 32767 ? 32767 : v);
}

// Must run before the file is read, since read_input_ini replaces only the inputs it finds lines
// for.
void reset_mappings() {
    for (PsxButtonMap& b : controller_map) b.sources.clear();
    for (int i = 0; i < kPsxMappingInputs; ++i)
        apply_sources_to_map(controller_map[i].name, kDefaultSources[i]);
    controller_maps_by_guid.clear();
}

// One pass in file order, where a later line for the same input replaces an earlier one. Lines
// before the first header and in unknown sections have no effect.
void read_input_ini(const std::string& text) {
    bool enabled = true;
    std::string section;
    PsxPadMapping* device_map = nullptr;
    for (const std::string& raw : bf::split_lines(text)) {
        std::string_view line = raw;
        // A comment may start anywhere in the line, so neither ';' nor '#' can be part of a value.
        line = line.substr(0, line.find_first_of(";#"));
        line = bf::trim(line);
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            section = bf::lower_ascii(bf::trim(line.substr(1, line.size() - 2)));
            device_map = nullptr;
            constexpr std::string_view kPrefix = "mapping.";
            // The size test demands some text after the dot. "[mapping.]" selects no device and
            // does not count as "[mapping]" either, so its lines are ignored.
            if (section.size() > kPrefix.size() && section.compare(0, kPrefix.size(), kPrefix) == 0) {
                // A new device starts from the default mapping as read so far.
                auto it =
                    controller_maps_by_guid.try_emplace(section.substr(kPrefix.size()), controller_map).first;
                // A repeated section continues the map it created earlier, because try_emplace
                // leaves an existing entry alone. Lines under a later [mapping] change
                // controller_map but not the copies already taken. The pointer stays valid when
                // more devices are added, as unordered_map does not move its elements.
                device_map = &it->second;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key = bf::lower_ascii(bf::trim(line.substr(0, eq)));
        const std::string value(bf::trim(line.substr(eq + 1)));
        if (section == "controller") {
            if (key == "enabled") read_enabled(bf::lower_ascii(value), &enabled);
            if (key == "deadzone") controller_deadzone = read_deadzone(value);
        } else if (section == "mapping" || device_map) {
            PsxButtonMap* input = find_input(device_map ? *device_map : controller_map, key);
            // Replaces the whole list instead of adding to it: "cross = b" drops the default "a".
            // A value with no usable source, such as "none", leaves the input unbound.
            if (input) input->sources = parse_source_list(value);
        }
    }
    // Applied after the last line, so that mappings read after "enabled = false" are emptied as
    // well. The device entries themselves stay, and a lookup by GUID still finds a map, only
    // without sources.
    if (!enabled) {
        for (PsxButtonMap& b : controller_map) b.sources.clear();
        for (auto& [guid, map] : controller_maps_by_guid) {
            for (PsxButtonMap& b : map) b.sources.clear();
        }
    }
}

}  // namespace

// "dpup, lefty-" yields {PAD_SOURCE_BUTTON, 11} and {PAD_SOURCE_AXIS_NEGATIVE, 1}. Order and
// duplicates are kept.
std::vector<PadSource> parse_source_list(const std::string& text) {
    std::vector<PadSource> sources;
    size_t pos = 0;
    for (;;) {
        const size_t comma = text.find(',', pos);
        const std::string_view piece =
            std::string_view(text).substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        PadSource s;
        if (parse_source(bf::lower_ascii(bf::trim(piece)), &s)) sources.push_back(s);
        // The last piece has no comma after it, so the test comes after the piece is parsed. Empty
        // text or a trailing comma merely adds an empty piece, which parse_source rejects.
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return sources;
}

// Works on the default mapping only; device maps already copied from it are not touched. A null or
// unknown name does nothing.
void apply_sources_to_map(const char* name, const std::string& text) {
    if (!name) return;
    PsxButtonMap* input = find_input(controller_map, name);
    if (input) input->sources = parse_source_list(text);
}

void load_input_config_file(const std::string& ini_path) {
    // The defaults go in before the file is opened, so they stand if it yields no text, and a line
    // removed from the file falls back to its default on reload.
    reset_mappings();
    std::string text;
    if (bf::read_or_create(ini_path, &text, [&] { bf::write_whole(ini_path, kDefaultInputIni); }))
        read_input_ini(text);
    // keybinds.ini lives beside input.ini, so one call reloads both. The
    // folder is passed rather than the file so that the keyboard bindings
    // land beside input.ini even when input.ini is itself a folder.
    const std::filesystem::path folder = std::filesystem::path(ini_path).parent_path();
    // The trailing slash marks the text as a folder for psx_keybinds_init: "conf/input.ini" gives
    // "conf/". A bare "input.ini" has no parent and gives an empty string, which selects the
    // current directory.
    const std::string keybinds_folder = folder.empty() ? std::string() : folder.string() + "/";
    psx_keybinds_init(keybinds_folder.c_str());
}

// The folder comes from host_user_dir alone; argv0 plays no part in it.
void load_input_config(const char* argv0) {
    (void)argv0;
    load_input_config_file((host_user_dir(HostUserKind::Config) / "input.ini").string());
}
