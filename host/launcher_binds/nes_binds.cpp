/*
 * Holds the keyboard bindings of four players, the camera keys and two zapper switches in static
 * tables, and mirrors them in an ini file that uses key names instead of scancodes. Initialising
 * sets defaults, then either reads the file over them, adding camera keys it lacks, or creates a
 * missing file from a template. After that, getters answer from memory, while setters change
 * memory and write just the affected keys. Scancode 0 stands for "unbound" throughout and is
 * written as "None".
 */
#include "host/launcher_binds/nes_binds.h"

#include <SDL3/SDL.h>

#include <cstring>
#include <string>
#include <string_view>

#include "host/input/binding_file.h"
#include "host/input/launcher_ini.h"

namespace bf = psx::binding_file;

namespace {

constexpr int kPlayers = 4;
constexpr int kInputs = 8;
constexpr int kCameraActions = 12;

// This order is the input index for the defaults, the table and the callers.
constexpr const char* kNesKbKeyName[kInputs] = {"up", "down", "left", "right", "a", "b", "start", "select"};
constexpr int32_t kNesDefaultsP1[kInputs] = {82, 81, 80, 79, 29, 27, 40, 49};
constexpr int32_t kNesDefaultsP2[kInputs] = {26, 22, 4, 7, 14, 15, 49, 229};
// The order the template writes a player's keys in.
constexpr int kRunnerOrder[kInputs] = {4, 5, 7, 6, 0, 1, 2, 3};

constexpr const char* kNesCameraKeyName[kCameraActions] = {
    "look_up", "look_down", "look_left",      "look_right",    "roll_left", "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset",     "toggle"};
constexpr int32_t kNesCameraDefaults[kCameraActions] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

int32_t s_nes_binds[kPlayers][kInputs];
int32_t s_nes_camera_binds[kCameraActions];
// Marks the actions named in the file during a load; dui_nes_binds_init writes the defaults of the
// others back.
bool s_nes_camera_seen[kCameraActions];
int s_nes_zapper_mouse = 1;
int s_nes_zapper_crosshair = 1;
bool s_nes_binds_init = false;

// The inverse of nes_kb_name_to_scancode for bound keys. "None" isn't a key name there, so it
// reads back as 0 and an unbound key survives the round trip.
std::string key_name(int32_t code) {
    if (code <= 0 || code >= SDL_SCANCODE_COUNT) return "None";
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    return name && *name ? name : "None";
}

void set_defaults() {
    std::memcpy(s_nes_binds[0], kNesDefaultsP1, sizeof kNesDefaultsP1);
    std::memcpy(s_nes_binds[1], kNesDefaultsP2, sizeof kNesDefaultsP2);
    // Covers two rows, players 3 and 4, which start with nothing bound.
    std::memset(s_nes_binds[2], 0, sizeof s_nes_binds[2] * 2);
    std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof kNesCameraDefaults);
    // Must be cleared on each load, or a key seen in an earlier file would not be added to one
    // that lacks it.
    std::memset(s_nes_camera_seen, 0, sizeof s_nes_camera_seen);
    s_nes_zapper_mouse = 1;
    s_nes_zapper_crosshair = 1;
}

int index_of(const char* const* names, int count, std::string_view key) {
    for (int i = 0; i < count; ++i) {
        if (key == names[i]) return i;
    }
    return -1;
}

// Case is ignored, and any other text, "on" included, counts as false.
bool flag_on(std::string_view value) {
    const std::string v = bf::lower_ascii(value.substr(0, 15));
    return v == "true" || v == "1" || v == "yes";
}

// Overlays the file on the values already in the tables, so keys it doesn't name keep their
// defaults. Section names are case-sensitive; key names are not.
void nes_kb_load_ini(const std::string& text) {
    enum { kNone, kPlayer, kZapper, kCamera } section = kNone;
    int player = 0;
    for (const std::string& raw : bf::buffered_lines(text, 256)) {
        const std::string_view line = bf::trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::string_view inner = line.substr(1);
            const std::string_view name = inner.substr(0, inner.find(']'));
            // Reset before matching, so an unknown heading switches its lines off. The template's
            // [gamepad1] needs this: its "a = a,b" would otherwise land in the player or camera
            // section before it.
            section = kNone;
            if (name.size() == 7 && name.substr(0, 6) == "player" && name[6] >= '1' && name[6] <= '4') {
                section = kPlayer;
                // "[player3]" gives index 2.
                player = name[6] - '1';
            } else if (name == "zapper") {
                section = kZapper;
            } else if (name == "camera") {
                section = kCamera;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || section == kNone) continue;
        const std::string key = bf::lower_ascii(bf::trim_right(line.substr(0, eq)));
        const std::string value(bf::trim(line.substr(eq + 1)));
        // Looked up for every section, though the zapper switches use only the text. A name that
        // isn't recognised gives 0, so naming one unbinds the key instead of keeping its default.
        const int32_t code = psx::launcher_binds::nes_kb_name_to_scancode(value.c_str());
        if (section == kPlayer) {
            const int i = index_of(kNesKbKeyName, kInputs, key);
            if (i >= 0) s_nes_binds[player][i] = code;
        } else if (section == kZapper) {
            if (key == "mouse") s_nes_zapper_mouse = flag_on(value);
            if (key == "crosshair") s_nes_zapper_crosshair = flag_on(value);
        } else {
            const int i = index_of(kNesCameraKeyName, kCameraActions, key);
            if (i >= 0) {
                s_nes_camera_binds[i] = code;
                // Set even when the value is "None", so an action unbound on purpose isn't given
                // its default again.
                s_nes_camera_seen[i] = true;
            }
        }
    }
}

// Builds the text from the current tables; its caller has just set the defaults, so these are what
// a new file contains. Scancode 29 for player 1's a, for example, becomes "a = Z".
std::string nes_template() {
    std::string out =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
        "\n";
    // Only the first two players get a section here.
    for (int p = 0; p < 2; ++p) {
        out += "[player" + std::to_string(p + 1) + "]\n";
        for (int i : kRunnerOrder)
            out += std::string(kNesKbKeyName[i]) + " = " + key_name(s_nes_binds[p][i]) + "\n";
        out += "\n";
    }
    out +=
        "[zapper]\n"
        "# Mouse as the Zapper light gun (default on for Zapper games):\n"
        "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    out += std::string("mouse = ") + (s_nes_zapper_mouse ? "true" : "false") + "\n";
    out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    out += std::string("crosshair = ") + (s_nes_zapper_crosshair ? "true" : "false") + "\n\n";
    out += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int i = 0; i < kCameraActions; ++i)
        out += std::string(kNesCameraKeyName[i]) + " = " + key_name(s_nes_camera_binds[i]) + "\n";
    out +=
        "\n"
        "# Gamepad bindings (SDL game-controller button names).\n"
        "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
        "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
        "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
        "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
        "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
        "\n";
    // Fixed text: nothing in these sections comes from the tables, and nes_kb_load_ini skips them
    // when reading.
    for (int p = 1; p <= 2; ++p) {
        out += "[gamepad" + std::to_string(p) +
               "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
               "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n";
    }
    return out;
}

void write_key(const char* path, const char* section, const char* key, int32_t code) {
    launcher_ini_kv_write(path, section, key, key_name(code).c_str());
}

// Writes the value now in the table, so the table must be updated first. Sections count from 1:
// player index 2 goes to "player3".
void write_player_key(const char* path, int player, int input) {
    const std::string section = "player" + std::to_string(player + 1);
    write_key(path, section.c_str(), kNesKbKeyName[input], s_nes_binds[player][input]);
}

void ensure_loaded(const char* path) {
    if (!s_nes_binds_init) dui_nes_binds_init(path);
}

}  // namespace

namespace psx::launcher_binds {

// SDL's own names are tried first, then the short aliases. "LShift" isn't an SDL name, so it's
// lowered to "lshift" and gives 225. Null, empty and unknown names give 0, the unbound value.
int32_t nes_kb_name_to_scancode(const char* name) {
    if (!name || !*name) return 0;
    const SDL_Scancode sc = SDL_GetScancodeFromName(name);
    if (sc != SDL_SCANCODE_UNKNOWN) return sc;
    static constexpr struct {
        const char* alias;
        int32_t code;
    } kAliases[] = {{"enter", 40},     {"return", 40},  {"tab", 43},    {"space", 44},
                    {"lshift", 225},   {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228},
                    {"backslash", 49}, {"escape", 41},  {"esc", 41},    {"backspace", 42}};
    const std::string lower = bf::lower_ascii(std::string_view(name).substr(0, 31));
    for (const auto& a : kAliases) {
        if (lower == a.alias) return a.code;
    }
    return 0;
}

}  // namespace psx::launcher_binds

extern "C" {

void dui_nes_binds_init(const char* path) {
    // Has to come before the file is read: it supplies the values for missing keys and for the
    // template.
    set_defaults();
    const std::string file = path ? path : "";
    std::string text;
    // A null path counts as unreadable, not missing, so the defaults are used and no file is
    // created.
    const bf::ReadStatus status = path ? bf::read_whole(file, &text) : bf::ReadStatus::kUnreadable;
    if (status == bf::ReadStatus::kOk) {
        nes_kb_load_ini(text);
        for (int i = 0; i < kCameraActions; ++i) {
            // Adds the default of each camera action the file didn't name, so the entry is there
            // to edit. Actions it did name are left as they are.
            if (!s_nes_camera_seen[i]) write_key(path, "camera", kNesCameraKeyName[i], s_nes_camera_binds[i]);
        }
    } else if (status == bf::ReadStatus::kMissing) {
        bf::write_whole(file, nes_template());
    }
    // Set whatever the outcome, so later calls don't retry a failed read.
    s_nes_binds_init = true;
}

// The first call may create or extend the file, even if the indices turn out to be out of range. A
// result of 0 means unbound or out of range.
int32_t dui_nes_binds_get(const char* path, int player, int input) {
    ensure_loaded(path);
    if (player < 0 || player >= kPlayers || input < 0 || input >= kInputs) return 0;
    return s_nes_binds[player][input];
}

void dui_nes_binds_set(const char* path, int player, int input, int32_t scancode) {
    if (player < 0 || player >= kPlayers || input < 0 || input >= kInputs) return;
    ensure_loaded(path);
    // The table changes first because write_player_key takes its value from there.
    s_nes_binds[player][input] = scancode;
    write_player_key(path, player, input);
}

void dui_nes_binds_reset(const char* path, int player) {
    if (player < 0 || player >= kPlayers) return;
    ensure_loaded(path);
    // Only players 1 and 2 have default keys; resetting 3 or 4 unbinds all eight inputs and writes
    // them as "None".
    if (player < 2) {
        std::memcpy(s_nes_binds[player], player == 0 ? kNesDefaultsP1 : kNesDefaultsP2,
                    sizeof kNesDefaultsP1);
    } else {
        std::memset(s_nes_binds[player], 0, sizeof s_nes_binds[player]);
    }
    for (int i = 0; i < kInputs; ++i) write_player_key(path, player, i);
}

// Either output may be null and is then skipped.
void dui_nes_zapper_get(const char* path, int* mouse, int* crosshair) {
    ensure_loaded(path);
    if (mouse) *mouse = s_nes_zapper_mouse;
    if (crosshair) *crosshair = s_nes_zapper_crosshair;
}

void dui_nes_zapper_set(const char* path, int mouse, int crosshair) {
    // Any non-zero argument is stored as 1, so the getter returns just 0 or 1.
    s_nes_zapper_mouse = mouse != 0;
    s_nes_zapper_crosshair = crosshair != 0;
    launcher_ini_kv_write(path, "zapper", "mouse", s_nes_zapper_mouse ? "true" : "false");
    launcher_ini_kv_write(path, "zapper", "crosshair", s_nes_zapper_crosshair ? "true" : "false");
}

// Returns 0 both for an unbound action and for an index outside the table.
int32_t dui_nes_camera_bind_get(const char* path, int action) {
    ensure_loaded(path);
    return action >= 0 && action < kCameraActions ? s_nes_camera_binds[action] : 0;
}

void dui_nes_camera_bind_set(const char* path, int action, int32_t scancode) {
    ensure_loaded(path);
    if (action < 0 || action >= kCameraActions) return;
    s_nes_camera_binds[action] = scancode;
    write_key(path, "camera", kNesCameraKeyName[action], scancode);
}

// Restores all twelve actions and writes each one, including those that already had their default.
void dui_nes_camera_bind_reset(const char* path) {
    ensure_loaded(path);
    std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof kNesCameraDefaults);
    for (int i = 0; i < kCameraActions; ++i)
        write_key(path, "camera", kNesCameraKeyName[i], s_nes_camera_binds[i]);
}

}  // extern "C"
