/*
 * Supplies the SNES and N64 tables for one shared gamepad binding store and wraps that store's
 * functions once per console. Each wrapper adds its console's spec and passes the other arguments
 * through, so reading and writing of bindings happens in the shared code. Input numbers are
 * positions in the console's key-name table, which makes them meaningful only together with the
 * right spec. Two SNES helpers translate launcher rows and older button tokens into the terms used
 * here.
 */
#include "host/launcher_binds/family_pad_stores.h"

#include <cstring>
#include <string>

#include "host/input/binding_file.h"

namespace {

// The position in this list is the input number, and the defaults below pair with it by position:
// input 6 is "a" with default "b". A change to the order must be made in both lists and in the row
// map.
constexpr const char* kSnesPadKeyName[] = {"up", "down", "left", "right", "select", "start",
                                           "a",  "b",    "x",    "y",     "l",      "r"};
// Positional: the SNES "a" (right face button) is the pad's east button "b".
constexpr const char* kSnesPadDefaults[] = {
    "dpup", "dpdown", "dpleft", "dpright", "back",         "start",
    "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};

// Has its own numbering: input 4 is "dpad_up" here but "select" in the SNES list.
constexpr const char* kN64PadKeyName[] = {
    "a", "b",    "z",      "start",  "dpad_up", "dpad_down", "dpad_left",  "dpad_right", "l",
    "r", "c_up", "c_down", "c_left", "c_right", "stick_up",  "stick_down", "stick_left", "stick_right"};
// A trailing sign names the axis direction. SDL's vertical stick axes are negative upwards, so
// "c_up" is "righty-" and "stick_down" is "lefty+". Unlike the SNES list, "a" and "b" map to the
// pad buttons of the same name.
constexpr const char* kN64PadDefaults[] = {
    "a",       "b",       "lefttrigger+", "start",         "dpup",    "dpdown",
    "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
    "rightx-", "rightx+", "lefty-",       "lefty+",        "leftx-",  "leftx+"};

constexpr const char* kSnesSeed =
    "; snesdorvik input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";
constexpr const char* kN64Seed =
    "; tessgrove input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \u2014 they stay in the runners' own input.cfg.\n"
    "\n";

// Launcher row r shows store input kUiToStore[r]: Up, Down, Left, Right, A,
// B, X, Y, L, R, Start, Select.
constexpr unsigned char kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

// Several tokens may lead to one source, as "l1" and "lb" both do to "leftshoulder". Tokens must
// be lower case here, because the lookup lowers its input before comparing.
constexpr struct {
    const char* token;
    const char* source;
} kLegacyToken[] = {{"dpadup", "dpup"},
                    {"dpaddown", "dpdown"},
                    {"dpadleft", "dpleft"},
                    {"dpadright", "dpright"},
                    {"a", "a"},
                    {"b", "b"},
                    {"x", "x"},
                    {"y", "y"},
                    {"back", "back"},
                    {"start", "start"},
                    {"guide", "guide"},
                    {"l1", "leftshoulder"},
                    {"lb", "leftshoulder"},
                    {"r1", "rightshoulder"},
                    {"rb", "rightshoulder"},
                    {"l2", "lefttrigger"},
                    {"r2", "righttrigger"},
                    {"l3", "leftstick"},
                    {"r3", "rightstick"}};

}  // namespace

extern "C" {

// The count of 12 must match the length of both SNES tables; an entry added to one needs the other
// table and this number changed as well.
const PadBindsSpec kSnesPadSpec = {kSnesPadKeyName, kSnesPadDefaults, 12, 4, 10, 0, kSnesSeed, nullptr, 0};
// Same rule with 18 inputs. The specs hold pointers to tables with static storage, so they remain
// valid for the whole run.
const PadBindsSpec kN64PadSpec = {kN64PadKeyName, kN64PadDefaults, 18, 4, 15, 0, kN64Seed, nullptr, 4};

void dui_snes_pad_binds_init(const char* path) {
    dui_pad_binds_init(&kSnesPadSpec, path);
}

void dui_snes_pad_binds_label(const char* path, const char* guid, int input, char* buf, int size) {
    dui_pad_binds_label(&kSnesPadSpec, path, guid, input, buf, size);
}

// Kind, code and direction are all plain ints, so swapped arguments would compile without
// complaint; keep the order the same here and in the shared call.
void dui_snes_pad_binds_set(const char* path, const char* guid, int input, int kind, int code,
                            int direction) {
    dui_pad_binds_set(&kSnesPadSpec, path, guid, input, kind, code, direction);
}

void dui_snes_pad_binds_reset(const char* path, const char* guid) {
    dui_pad_binds_reset(&kSnesPadSpec, path, guid);
}

void dui_snes_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone) {
    dui_pad_binds_remember(&kSnesPadSpec, path, guid, name, deadzone);
}

// Takes the custom flag before the deadzone, whereas the remember call has the deadzone straight
// after the name.
void dui_snes_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom,
                                     int deadzone) {
    dui_pad_binds_save_profile(&kSnesPadSpec, path, guid, name, custom, deadzone);
}

void dui_snes_pad_binds_rename(const char* path, const char* guid, const char* name) {
    dui_pad_binds_rename(&kSnesPadSpec, path, guid, name);
}

void dui_snes_pad_binds_delete(const char* path, const char* guid) {
    dui_pad_binds_delete(&kSnesPadSpec, path, guid);
}

int dui_snes_pad_binds_known_count(const char* path) {
    return dui_pad_binds_known_count(&kSnesPadSpec, path);
}

// The two output buffers each travel with their own size, GUID first and name second.
int dui_snes_pad_binds_known_at(const char* path, int n, char* guid, int guid_size, char* name,
                                int name_size) {
    return dui_pad_binds_known_at(&kSnesPadSpec, path, n, guid, guid_size, name, name_size);
}

void dui_snes_pad_binds_name(const char* path, const char* guid, char* buf, int size) {
    dui_pad_binds_name(&kSnesPadSpec, path, guid, buf, size);
}

int dui_snes_pad_binds_name_is_custom(const char* path, const char* guid) {
    return dui_pad_binds_name_is_custom(&kSnesPadSpec, path, guid);
}

int dui_snes_pad_binds_deadzone(const char* path, const char* guid) {
    return dui_pad_binds_deadzone(&kSnesPadSpec, path, guid);
}

// From here the wrappers repeat the SNES set with the N64 spec. Both consoles have keys such as
// "a", "b" and "start", so path and spec must belong to the same console.
void dui_n64_pad_binds_init(const char* path) {
    dui_pad_binds_init(&kN64PadSpec, path);
}

// The shared label function under another name: what the SNES side calls a label is called a
// source here.
void dui_n64_pad_binds_source(const char* path, const char* guid, int input, char* buf, int size) {
    dui_pad_binds_label(&kN64PadSpec, path, guid, input, buf, size);
}

void dui_n64_pad_binds_set(const char* path, const char* guid, int input, int kind, int code, int direction) {
    dui_pad_binds_set(&kN64PadSpec, path, guid, input, kind, code, direction);
}

void dui_n64_pad_binds_reset(const char* path, const char* guid) {
    dui_pad_binds_reset(&kN64PadSpec, path, guid);
}

void dui_n64_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone) {
    dui_pad_binds_remember(&kN64PadSpec, path, guid, name, deadzone);
}

void dui_n64_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom,
                                    int deadzone) {
    dui_pad_binds_save_profile(&kN64PadSpec, path, guid, name, custom, deadzone);
}

void dui_n64_pad_binds_rename(const char* path, const char* guid, const char* name) {
    dui_pad_binds_rename(&kN64PadSpec, path, guid, name);
}

void dui_n64_pad_binds_delete(const char* path, const char* guid) {
    dui_pad_binds_delete(&kN64PadSpec, path, guid);
}

int dui_n64_pad_binds_known_count(const char* path) {
    return dui_pad_binds_known_count(&kN64PadSpec, path);
}

int dui_n64_pad_binds_known_at(const char* path, int n, char* guid, int guid_size, char* name,
                               int name_size) {
    return dui_pad_binds_known_at(&kN64PadSpec, path, n, guid, guid_size, name, name_size);
}

void dui_n64_pad_binds_name(const char* path, const char* guid, char* buf, int size) {
    dui_pad_binds_name(&kN64PadSpec, path, guid, buf, size);
}

int dui_n64_pad_binds_name_is_custom(const char* path, const char* guid) {
    return dui_pad_binds_name_is_custom(&kN64PadSpec, path, guid);
}

int dui_n64_pad_binds_deadzone(const char* path, const char* guid) {
    return dui_pad_binds_deadzone(&kN64PadSpec, path, guid);
}

// The file name is fixed here, so a caller gives only the base path and a buffer for the result.
void dui_n64_pad_binds_path(const char* base, char* buf, int size) {
    dui_pad_binds_sibling_path(base, "input.ini", buf, size);
}

int dui_snes_pad_binds_index_from_ui(int row) {
    // Row 4 (A) gives input 6 and row 10 (Start) gives input 5. Any row outside 0 to 11 gives -1,
    // which callers must check before using it as an input number.
    return row >= 0 && row < 12 ? kUiToStore[row] : -1;
}

// Returns a string literal from the table, which the caller must not free, or null when the token
// is unknown.
const char* dui_snes_pad_binds_legacy_token(const char* token) {
    // The null test has to come before strlen. The longest token in the table, "dpadright", has 9
    // characters, so the limit of 23 turns away no entry.
    if (!token || !*token || std::strlen(token) > 23) return nullptr;
    // Makes the match independent of case: "LB" becomes "lb" and yields "leftshoulder".
    const std::string lower = psx::binding_file::lower_ascii(token);
    for (const auto& entry : kLegacyToken) {
        if (lower == entry.token) return entry.source;
    }
    return nullptr;
}

}  // extern "C"
