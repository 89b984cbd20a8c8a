/*
 * Maps host actions to key combinations and answers whether a key event or the held keys match
 * one. host_keymap_load clears the table, reads the [KeyMap] section of a config file and fills in
 * defaults for actions the file did not set. The match, down and label functions then read that
 * shared table. Before the first load the table is empty, so nothing matches.
 */
#include "host/input/host_keymap.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "host/input/binding_file.h"
#include "host/input/binding_names.h"

namespace bf = psx::binding_file;

namespace {

// Keeps the key both as a keycode (what the layout produces) and as a scancode (its physical
// place), since events may match on either and held keys are looked up by scancode.
struct Combo {
    uint32_t key;
    int32_t scancode;
    uint32_t mods;
};

// explicitly_empty separates an action the file unbound from one it never mentioned. Both have
// count 0, but only the second receives defaults.
struct Action {
    Combo combos[4];
    int count;
    bool explicitly_empty;
};

struct ActionDef {
    const char* name;
    Combo defaults[3];
    int default_count;
};

constexpr uint32_t kCtrl = kHotkeyModCtrl;
constexpr uint32_t kAlt = kHotkeyModAlt;
constexpr uint32_t kShift = kHotkeyModShift;

// Indexed by the HOST_KEY action numbers, so the rows must stay in the order of that enumeration.
// Names are matched against the file without regard to case.
constexpr ActionDef kActions[HOST_KEY_ACTION_COUNT] = {
    {"Fullscreen",
     {{SDLK_F11, SDL_SCANCODE_F11, 0},
      {SDLK_RETURN, SDL_SCANCODE_RETURN, kAlt},
      {SDLK_F, SDL_SCANCODE_F, kCtrl}},
     3},
    {"Turbo", {{SDLK_TAB, SDL_SCANCODE_TAB, 0}}, 1},
    {"VolumeUp", {{SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0}}, 1},
    {"VolumeDown", {{SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 0}}, 1},
    {"DisplayPerf", {{SDLK_F, SDL_SCANCODE_F, 0}}, 1},
    {"Rewind", {{SDLK_F8, SDL_SCANCODE_F8, 0}}, 1},
    {"SaveStateMenu", {{SDLK_F7, SDL_SCANCODE_F7, 0}}, 1},
    {"Scanlines", {{SDLK_F6, SDL_SCANCODE_F6, 0}}, 1},
    {"TurboToggle", {{SDLK_F9, SDL_SCANCODE_F9, 0}}, 1},
    {"CaptureMark", {{SDLK_M, SDL_SCANCODE_M, kCtrl}}, 1},
    {"OpenLauncher", {{SDLK_L, SDL_SCANCODE_L, kCtrl}, {SDLK_F10, SDL_SCANCODE_F10, 0}}, 2},
    {"MouseCapture", {{SDLK_F10, SDL_SCANCODE_F10, kCtrl}}, 1},
    {"ReplayRecord", {{SDLK_F12, SDL_SCANCODE_F12, 0}}, 1},
    {"RuntimeMenu", {{SDLK_F1, SDL_SCANCODE_F1, 0}}, 1},
    {"SwapControllerPorts", {{SDLK_F6, SDL_SCANCODE_F6, kCtrl}}, 1},
    {"AnalogMode", {{SDLK_F3, SDL_SCANCODE_F3, 0}}, 1},
    {"QuickSave", {{SDLK_F5, SDL_SCANCODE_F5, 0}}, 1},
    {"QuickLoad", {{SDLK_F5, SDL_SCANCODE_F5, kShift}}, 1},
};

Action s_actions[HOST_KEY_ACTION_COUNT];

constexpr const char* kLineEdge = "\t\n\r ";

bool valid_action(int action) {
    return action >= 0 && action < HOST_KEY_ACTION_COUNT;
}

// Any bit of a mask yields the whole mask, so an event carrying part of Ctrl's bits equals a
// combination holding all of them. Bits outside the three masks are dropped and cannot spoil a
// match.
uint32_t fold_mods(uint32_t mods) {
    uint32_t folded = 0;
    if (mods & kCtrl) folded |= kCtrl;
    if (mods & kAlt) folded |= kAlt;
    if (mods & kShift) folded |= kShift;
    return folded;
}

void add_combo(Action* a, std::string_view item) {
    item = bf::trim(item, kLineEdge);
    // Adds nothing for these words, which leaves the action's count at 0 and so unbinds it.
    if (item.empty() || bf::iequals(item, "None") || bf::iequals(item, "(unbound)")) return;
    const uint32_t mods = psx::take_hotkey_modifiers(&item);
    if (item.empty()) return;
    const std::string name(item);
    const SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
    // An unknown name drops this one combination; the others in the same list still count.
    if (key == SDLK_UNKNOWN) {
        std::fprintf(stderr, "host_keymap: unknown key '%s'\n", name.c_str());
        return;
    }
    // The array holds four combinations, so further ones on the line are ignored.
    if (a->count >= 4) return;
    a->combos[a->count++] = {key, SDL_GetScancodeFromName(name.c_str()), mods};
}

void read_keymap_line(std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view name = bf::trim(line.substr(0, eq), kLineEdge);
    const std::string_view value = bf::trim(line.substr(eq + 1), kLineEdge).substr(0, 255);
    for (int i = 0; i < HOST_KEY_ACTION_COUNT; ++i) {
        if (!bf::iequals(name, kActions[i].name)) continue;
        Action& a = s_actions[i];
        // A line replaces the action's bindings, including those of an earlier line with the same
        // name. "Fullscreen = F11, Ctrl+F" leaves two combinations, and the default Alt+Return is
        // gone.
        a.count = 0;
        size_t pos = 0;
        for (;;) {
            const size_t comma = value.find(',', pos);
            add_combo(&a, value.substr(
                              pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
            if (comma == std::string_view::npos) break;
            pos = comma + 1;
        }
        // Also true when every name on the line was unknown: the defaults do not come back in that
        // case.
        a.explicitly_empty = a.count == 0;
        return;
    }
}

void read_config(const std::string& text) {
    bool in_keymap = false;
    for (const std::string& raw : bf::buffered_lines(text, 512)) {
        const std::string_view line = bf::trim_left(raw, " \t");
        if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '\n' ||
            line.front() == '\r')
            continue;
        if (line.front() == '[') {
            const std::string_view inner = line.substr(1);
            // Each header decides anew, so entries count only under KeyMap, and a second KeyMap
            // section later in the file is read as well.
            in_keymap = bf::iequals(inner.substr(0, inner.find(']')), "KeyMap");
            continue;
        }
        if (in_keymap) read_keymap_line(line);
    }
}

// One-character key names the 8x8 font cannot draw, spelled out.
const char* spelled_punctuation(char c) {
    // A key's plain and shifted characters share one word, so the label names the same key for
    // either.
    switch (c) {
        case '\'':
        case '"':
            return "APOS";
        case '+':
            return "PLUS";
        case ',':
        case '<':
            return "COMMA";
        case '-':
        case '_':
            return "MINUS";
        case '.':
        case '>':
            return "DOT";
        case '/':
        case '?':
            return "SLASH";
        case ';':
        case ':':
            return "SEMI";
        case '=':
            return "EQUAL";
        case '[':
        case '{':
            return "LBRK";
        case '\\':
        case '|':
            return "BSLH";
        case ']':
        case '}':
            return "RBRK";
        case '`':
        case '~':
            return "GRAVE";
        default:
            return nullptr;
    }
}

std::string combo_label(const Combo& c) {
    const std::string label = psx::hotkey_modifier_prefix(c.mods);
    const char* name = SDL_GetKeyName(c.key);
    std::string key = name && *name ? name : "?";
    // Must run before the loop below, which would turn characters past 'Z', such as '[' or '`',
    // into '?'.
    if (key.size() == 1) {
        if (const char* spelled = spelled_punctuation(key[0])) key = spelled;
    }
    // Upper-cases ASCII letters and replaces what lies outside space to 'Z'; "Tab" becomes "TAB".
    // The modifier prefix is kept apart and does not pass through this loop.
    for (char& ch : key) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (static_cast<unsigned char>(ch) < ' ' || static_cast<unsigned char>(ch) > 'Z') ch = '?';
    }
    return label + key;
}

}  // namespace

extern "C" {

void host_keymap_load(const char* path) {
    // Starting from zero makes a repeated load independent of the one before. A null, empty or
    // unreadable path skips the reading, and every action then gets its defaults.
    std::memset(s_actions, 0, sizeof s_actions);
    std::string text;
    if (path && *path && bf::read_existing(path, &text)) read_config(text);
    for (int i = 0; i < HOST_KEY_ACTION_COUNT; ++i) {
        Action& a = s_actions[i];
        if (a.count > 0 || a.explicitly_empty) continue;
        for (int c = 0; c < kActions[i].default_count; ++c) a.combos[a.count++] = kActions[i].defaults[c];
    }
}

int host_keymap_match_event(int action, uint32_t key, int32_t scancode, uint32_t mods) {
    if (!valid_action(action)) return 0;
    const Action& a = s_actions[action];
    const uint32_t folded = fold_mods(mods);
    for (int i = 0; i < a.count; ++i) {
        const Combo& c = a.combos[i];
        // Modifiers must agree exactly, not just include the bound ones. That lets F show the
        // performance readout while Ctrl+F switches fullscreen.
        if (fold_mods(c.mods) != folded) continue;
        // Either identity is enough, so a binding still works when the layout gives the key
        // another code. Scancode 0 means unknown and is left out, or it would match combinations
        // that have none.
        if (c.key == key || (scancode >= 1 && c.scancode == scancode)) return 1;
    }
    return 0;
}

int host_keymap_match(int action, uint32_t key, uint32_t mods) {
    // Passing scancode 0 switches off the physical comparison, leaving the keycode alone to
    // decide.
    return host_keymap_match_event(action, key, 0, mods);
}

int host_keymap_down(int action, const bool* keys, uint32_t mods) {
    if (!keys || !valid_action(action)) return 0;
    const Action& a = s_actions[action];
    const uint32_t folded = fold_mods(mods);
    for (int i = 0; i < a.count; ++i) {
        const Combo& c = a.combos[i];
        // `keys` is indexed by scancode and must have 512 entries. A combination without a
        // scancode can match an event by keycode but never reads as held here.
        if (c.scancode >= 1 && c.scancode <= 511 && keys[c.scancode] && fold_mods(c.mods) == folded) return 1;
    }
    return 0;
}

const char* host_keymap_label(int action, char* buf, size_t size) {
    // Returned when there is no buffer to fill, so the caller gets a valid string and never null.
    static char empty[1] = "";
    if (!buf || size == 0) return empty;
    buf[0] = '\0';
    if (!valid_action(action)) return buf;
    const Action& a = s_actions[action];
    std::string label;
    if (a.count > 0) {
        // Only the first combination is shown, even if the action has several. An action the user
        // unbound ends with an empty label.
        label = combo_label(a.combos[0]);
    } else if (!a.explicitly_empty) {
        // Before the first load: what the defaults will show.
        if (action == HOST_KEY_REWIND) label = "F8";
        if (action == HOST_KEY_SAVE_STATE_MENU) label = "F7";
        if (action == HOST_KEY_MOUSE_CAPTURE) label = "Ctrl+F10";
    }
    bf::copy_cut(buf, size, label);
    return buf;
}

}  // extern "C"
