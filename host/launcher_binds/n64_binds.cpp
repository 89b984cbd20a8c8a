/*
 * Keeps the bindings in one static table, starts it from built-in defaults and lays the lines of a
 * text file over them. The exported calls check their indices, load the table if that hasn't
 * happened yet, then read it or change it and write it back. Parsing and saving share the same
 * name tables, so an array index stands for a device, input or type on both sides. The path is
 * used for the first load and for each save; a read after loading answers from memory, whatever
 * path it's given.
 */
#include "host/launcher_binds/n64_binds.h"

#include <SDL3/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/input/binding_file.h"

namespace bf = psx::binding_file;

namespace {

constexpr int kDevices = 2;
constexpr int kInputs = 18;
constexpr int kBindings = 2;

// The meaning of code depends on kind: a scancode for a key, otherwise a button or axis number.
// For axes the direction is part of kind, so code never carries a sign.
struct Binding {
    int32_t kind;
    int32_t code;
};

constexpr Binding kEmpty = {N64_BIND_NONE, -1};

constexpr const char* kDeviceName[kDevices] = {"kb", "pad"};
// The order is the input index used by s_binds, both default tables and the callers, so moving a
// name here reassigns its defaults.
constexpr const char* kN64InputKey[kInputs] = {
    "A", "B",    "Z",      "START",  "DPAD_UP", "DPAD_DOWN", "DPAD_LEFT",  "DPAD_RIGHT", "L",
    "R", "C_UP", "C_DOWN", "C_LEFT", "C_RIGHT", "STICK_UP",  "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
// Field type names by kind 1..7.
constexpr const char* kTypeName[] = {"key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// Rows follow kN64InputKey, each pair being {kind, code}. The third row, Z, has two keys: scancode
// 225 first and 44 second.
constexpr Binding kN64DefaultsKb[kInputs][kBindings] = {
    {{1, 27}, kEmpty}, {{1, 29}, kEmpty}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, kEmpty},
    {{1, 81}, kEmpty}, {{1, 80}, kEmpty}, {{1, 79}, kEmpty},   {{1, 20}, kEmpty},  {{1, 8}, kEmpty},
    {{1, 12}, kEmpty}, {{1, 14}, kEmpty}, {{1, 13}, kEmpty},   {{1, 15}, kEmpty},  {{1, 26}, kEmpty},
    {{1, 22}, kEmpty}, {{1, 4}, kEmpty},  {{1, 7}, kEmpty}};
// Same row order, with gamepad kinds. C_UP is {4, 3}, axis 3 in the negative direction, which
// axis_label shows as "R-Stick Up"; Z takes axes 4 and 5, the two triggers.
constexpr Binding kN64DefaultsPad[kInputs][kBindings] = {
    {{2, 0}, kEmpty},  {{2, 1}, kEmpty},  {{3, 4}, {3, 5}},  {{2, 6}, kEmpty}, {{2, 11}, kEmpty},
    {{2, 12}, kEmpty}, {{2, 13}, kEmpty}, {{2, 14}, kEmpty}, {{2, 9}, kEmpty}, {{2, 10}, kEmpty},
    {{4, 3}, kEmpty},  {{3, 3}, kEmpty},  {{4, 2}, kEmpty},  {{3, 2}, kEmpty}, {{4, 1}, kEmpty},
    {{3, 1}, kEmpty},  {{4, 0}, kEmpty},  {{3, 0}, kEmpty}};

Binding s_binds[kDevices][kInputs][kBindings];
// Set after the first load even if the file couldn't be read, so the defaults then stay in use
// without another attempt.
bool s_init = false;

std::string file_of(const char* path) {
    return path && *path ? path : "input.cfg";
}

// Device 0 gets the keyboard table and any other value the pad table. Both have the shape of one
// s_binds row, which the copy size depends on.
void set_defaults(int device) {
    std::memcpy(s_binds[device], device == 0 ? kN64DefaultsKb : kN64DefaultsPad, sizeof s_binds[device]);
}

// Exact, case-sensitive match; -1 means the name is unknown, and callers then drop the line.
int index_of(const char* const* names, int count, std::string_view name) {
    for (int i = 0; i < count; ++i) {
        if (name == names[i]) return i;
    }
    return -1;
}

// "<type>:<number>", white space allowed before the number.
bool parse_field(std::string_view value, Binding* out) {
    if (value == "none") {
        *out = kEmpty;
        return true;
    }
    const size_t colon = value.find(':');
    if (colon == std::string_view::npos) return false;
    // The position in kTypeName plus one is the kind: "axis+:3" matches index 2 and becomes {3,
    // 3}.
    const int type = index_of(kTypeName, 7, value.substr(0, colon));
    if (type < 0) return false;
    const std::string number(value.substr(colon + 1));
    char* end = nullptr;
    errno = 0;
    const long code = std::strtol(number.c_str(), &end, 10);
    // Fails when no digits follow the colon or the number overflows a long. Text after the digits
    // is ignored.
    if (end == number.c_str() || errno != 0) return false;
    *out = {type + 1, static_cast<int32_t>(code)};
    return true;
}

void load_line(std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view key = line.substr(0, eq);
    const size_t first = key.find('.'), last = key.rfind('.');
    // The key needs two separate dots. In "kb.DPAD_UP.1" they're at 2 and 10, so the input name is
    // the 7 characters from position 3.
    if (first == std::string_view::npos || first == last) return;
    const int device = index_of(kDeviceName, kDevices, key.substr(0, first));
    const int input = index_of(kN64InputKey, kInputs, key.substr(first + 1, last - first - 1));
    const long binding = std::strtol(std::string(key.substr(last + 1)).c_str(), nullptr, 10);
    Binding b;
    // The value has to parse before the table is touched, so a bad line leaves the earlier binding
    // in place. A blank straight after '=' makes the type name unknown and fails here too.
    if (device < 0 || input < 0 || binding < 0 || binding >= kBindings ||
        !parse_field(line.substr(eq + 1), &b))
        return;
    s_binds[device][input][binding] = b;
    // save_file writes no line for an empty second binding, so a primary line has to clear it;
    // otherwise "kb.Z.0=key:29" alone would leave the default second key 44 active. A second
    // binding therefore counts only if its line comes after the primary's.
    if (binding == 0) s_binds[device][input][1] = kEmpty;
}

void load_file(const char* path) {
    // Defaults go in first, so inputs the file doesn't mention, or a file that can't be read,
    // still end up with bindings.
    set_defaults(0);
    set_defaults(1);
    std::string text;
    if (bf::read_whole(file_of(path), &text) != bf::ReadStatus::kOk) return;
    for (const std::string& raw : bf::buffered_lines(text, 256)) {
        const std::string_view line = bf::trim_right(raw, "\r\n");
        if (line.empty() || line.front() == '#') continue;
        load_line(line);
    }
}

void save_file(const char* path) {
    std::string out =
        "# BrackenfoldDorvik input bindings - managed by the launcher's\n"
        "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
        "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
        "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
    for (int d = 0; d < kDevices; ++d) {
        for (int i = 0; i < kInputs; ++i) {
            // Primary before second: load_line clears the second binding whenever it meets a
            // primary one.
            for (int b = 0; b < kBindings; ++b) {
                const Binding& bind = s_binds[d][i][b];
                if (bind.kind == N64_BIND_NONE) continue;
                std::string field = "none";
                // A kind outside 1..7 has no type name and is written as "none", which reads back
                // as an empty binding.
                if (bind.kind >= 1 && bind.kind <= 7)
                    field = std::string(kTypeName[bind.kind - 1]) + ":" + std::to_string(bind.code);
                out += std::string(kDeviceName[d]) + "." + kN64InputKey[i] + "." + std::to_string(b) + "=" +
                       field + "\n";
            }
        }
    }
    bf::write_whole(file_of(path), out);
}

void ensure_loaded(const char* path) {
    if (!s_init) dui_n64_binds_init(path);
}

bool in_range(int device, int input, int binding) {
    return device >= 0 && device < kDevices && input >= 0 && input < kInputs && binding >= 0 &&
           binding < kBindings;
}

const char* button_label(int32_t code) {
    static constexpr const char* kNames[] = {"A",     "B",        "X",          "Y",          "Back",
                                             "Guide", "Start",    "L3",         "R3",         "LB",
                                             "RB",    "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    return code >= 0 && code < 15 ? kNames[code] : "Button";
}

// Codes 4 and 5 are triggers and give the same text for both directions. Codes outside 0..5 fall
// back to a generic label that keeps only the direction.
const char* axis_label(int32_t code, bool positive) {
    static constexpr const char* kPos[] = {"L-Stick Right", "L-Stick Down", "R-Stick Right",
                                           "R-Stick Down",  "LT",           "RT"};
    static constexpr const char* kNeg[] = {"L-Stick Left", "L-Stick Up", "R-Stick Left",
                                           "R-Stick Up",   "LT",         "RT"};
    if (code < 0 || code > 5) return positive ? "Axis+" : "Axis-";
    return positive ? kPos[code] : kNeg[code];
}

}  // namespace

extern "C" {

// Calling this directly reloads the table from the file even if it was loaded before;
// ensure_loaded calls it only once.
void dui_n64_binds_init(const char* path) {
    load_file(path);
    s_init = true;
}

void dui_n64_binds_get(const char* path, int device, int input, int binding, int32_t* kind, int32_t* code) {
    // Outputs are filled before the range check so that a rejected call still leaves defined
    // values. Either pointer may be null.
    if (kind) *kind = 0;
    if (code) *code = -1;
    if (!in_range(device, input, binding)) return;
    ensure_loaded(path);
    if (kind) *kind = s_binds[device][input][binding].kind;
    if (code) *code = s_binds[device][input][binding].code;
}

void dui_n64_binds_set(const char* path, int device, int input, int binding, int32_t kind, int32_t code) {
    // Checked before loading, so an out-of-range call neither reads nor writes the file.
    if (!in_range(device, input, binding)) return;
    ensure_loaded(path);
    s_binds[device][input][binding] = {kind, code};
    save_file(path);
}

void dui_n64_binds_reset_device(const char* path, int device) {
    if (device < 0 || device >= kDevices) return;
    // Load first: the save below writes both devices, and the other one must hold its own bindings
    // by then.
    ensure_loaded(path);
    set_defaults(device);
    save_file(path);
}

void dui_n64_binds_label(int32_t kind, int32_t code, char* text, size_t size) {
    if (!text || size == 0) return;
    std::string label;
    switch (kind) {
        case 1: {
            // Scancode 0, codes outside SDL's range and keys SDL has no name for become "Key
            // <code>", so the label is never blank.
            const char* name = code > 0 && code < SDL_SCANCODE_COUNT
                                   ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code))
                                   : nullptr;
            label = name && *name ? name : "Key " + std::to_string(code);
            break;
        }
        case 2:
            label = button_label(code);
            break;
        case 3:
            label = axis_label(code, true);
            break;
        case 4:
            label = axis_label(code, false);
            break;
        case 5:
            label = "Btn " + std::to_string(code);
            break;
        case 6:
            label = "Axis " + std::to_string(code) + "+";
            break;
        case 7:
            label = "Axis " + std::to_string(code) + "-";
            break;
        // No binding, or an unknown kind, shows as a dash.
        default:
            label = "\u2014";
            break;
    }
    bf::copy_cut(text, size, label);
}

}  // extern "C"
