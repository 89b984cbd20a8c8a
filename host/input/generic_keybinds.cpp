/*
 * Keeps one table of 16 scancodes per player, loads and saves both as keybinds.ini, and turns
 * SDL's keyboard state into a button word. The tables hold the defaults from static initialisation
 * on, so they are usable before any file is read. dorvikui_keybinds_init settles the path and then
 * reads the file or has it created through dorvikui_keybinds_save. Setters change the tables in
 * memory, and a save is needed to keep the change.
 */
#include "host/input/generic_keybinds.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "host/input/binding_file.h"
#include "host/input/binding_names.h"

namespace bf = psx::binding_file;

namespace {

// One button slot. The key text is both the name written to the file and the one shown to callers;
// it must be lower case, because read_file lowers a key before comparing it.
struct GenericButton {
    const char* key;
    int32_t default_code;
    int bit;  // in the button word; -1 for buttons the word does not carry
};

// The row index is the slot number used by the tables and the public functions, so reordering rows
// changes what callers address. Default 0 means unbound. Bits 0 to 11 each appear once; the last
// four buttons are stored but never enter the word.
constexpr GenericButton kButtons[kGenericKeybindSlots] = {
    {"a", SDL_SCANCODE_X, 3},
    {"b", SDL_SCANCODE_Z, 11},
    {"x", SDL_SCANCODE_S, 2},
    {"y", SDL_SCANCODE_A, 10},
    {"l", SDL_SCANCODE_C, 1},
    {"r", SDL_SCANCODE_V, 0},
    {"start", SDL_SCANCODE_RETURN, 8},
    {"select", SDL_SCANCODE_RSHIFT, 9},
    {"up", SDL_SCANCODE_UP, 7},
    {"down", SDL_SCANCODE_DOWN, 6},
    {"left", SDL_SCANCODE_LEFT, 5},
    {"right", SDL_SCANCODE_RIGHT, 4},
    {"l2", SDL_SCANCODE_Q, -1},
    {"r2", SDL_SCANCODE_E, -1},
    {"l3", 0, -1},
    {"r3", 0, -1},
};

GenericKeybindRow s_tables[2];
std::string s_path;

void reset_row(GenericKeybindRow& row) {
    for (int s = 0; s < kGenericKeybindSlots; ++s) row[s] = kButtons[s].default_code;
}

[[maybe_unused]] const bool s_tables_ready = [] {
    reset_row(s_tables[0]);
    reset_row(s_tables[1]);
    return true;
}();

GenericKeybindRow& table_of(int player) {
    return s_tables[player == 2 ? 1 : 0];
}

void read_file(const std::string& text) {
    // Null until a known section starts, so entries before it or under another section are
    // ignored. Buttons the file does not mention keep their present codes, and the last of several
    // duplicate entries wins.
    GenericKeybindRow* row = nullptr;
    for (const std::string& raw : bf::buffered_lines(text, 256)) {
        const std::string_view line = bf::trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::string_view inner = line.substr(1);
            const std::string_view name = inner.substr(0, inner.find(']'));
            // Section names must match exactly, unlike button names, whose case is folded.
            row = name == "player1" ? &s_tables[0] : name == "player2" ? &s_tables[1] : nullptr;
            continue;
        }
        const size_t eq = line.find('=');
        if (!row || eq == std::string_view::npos) continue;
        const std::string key = bf::lower_ascii(bf::trim(line.substr(0, eq)));
        const std::string value(bf::trim(line.substr(eq + 1)));
        for (int s = 0; s < kGenericKeybindSlots; ++s) {
            if (key == kButtons[s].key)
                (*row)[s] = psx_binding_code_from_name(value.c_str(), PSX_BIND_VOCAB_SCANCODES);
        }
    }
}

constexpr std::string_view kHeader =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

}  // namespace

extern "C" {

// Puts the file beside `path`: "C:/games/x.exe" gives "C:/games/keybinds.ini". A null path, one
// without a separator, or a folder part longer than 498 characters leaves the bare name, relative
// to the current folder.
void dorvikui_keybinds_init(const char* path) {
    s_path = "keybinds.ini";
    if (path) {
        const std::string_view text = path;
        const size_t sep = text.find_last_of("/\\");
        if (sep != std::string_view::npos && sep + 1 <= 498)
            s_path = std::string(text.substr(0, sep + 1)) + "keybinds.ini";
    }
    std::string text;
    // s_path must be set by now, since the save callback writes there. On false the tables stay as
    // they are.
    if (!bf::read_or_create(s_path, &text, dorvikui_keybinds_save)) return;
    read_file(text);
    std::printf("[Keybinds] Loaded %s\n", s_path.c_str());
    std::fflush(stdout);
}

void dorvikui_keybinds_save(void) {
    if (s_path.empty()) s_path = "keybinds.ini";
    // The text is rebuilt from the fixed header and the tables, so comments a user added are not
    // carried over.
    std::string out(kHeader);
    for (int p = 0; p < 2; ++p) {
        out += p == 0 ? "[player1]\n" : "[player2]\n";
        for (int s = 0; s < kGenericKeybindSlots; ++s) {
            char line[128];
            std::snprintf(line, sizeof line, "%-7s = %s\n", kButtons[s].key,
                          psx_binding_code_file_name(s_tables[p][s]));
            out += line;
        }
        out += "\n";
    }
    if (!bf::write_whole(s_path, out)) return;
    std::printf("[Keybinds] Wrote %s\n", s_path.c_str());
    std::fflush(stdout);
}

// Points at the first of two rows in the live tables, so later changes show through it.
const GenericKeybindRow* dorvikui_keybinds_get(void) {
    return s_tables;
}

int dorvikui_keybinds_button_count(void) {
    return kGenericKeybindSlots;
}

const char* dorvikui_keybinds_button_name(int slot) {
    return slot >= 0 && slot < kGenericKeybindSlots ? kButtons[slot].key : "?";
}

int32_t dorvikui_keybinds_get_button(int player, int slot) {
    // A slot out of range reads as 0, the same as unbound.
    return slot >= 0 && slot < kGenericKeybindSlots ? table_of(player)[slot] : 0;
}

void dorvikui_keybinds_set_button(int player, int slot, int32_t code) {
    if (slot >= 0 && slot < kGenericKeybindSlots) table_of(player)[slot] = code;
}

void dorvikui_keybinds_reset_player(int player) {
    reset_row(table_of(player));
}

uint32_t dorvikui_keybinds_read_player(const bool* keys, int player) {
    if (!keys) return 0;
    const GenericKeybindRow& row = table_of(player);
    uint32_t word = 0;
    for (int s = 0; s < kGenericKeybindSlots; ++s) {
        const int32_t code = row[s];
        // The range test comes before the array access, so an unbound or odd code never indexes
        // `keys`, which must reach PSX_BIND_SCANCODE_LAST. With the defaults, holding X and Return
        // sets bits 3 and 8, giving 0x108.
        if (kButtons[s].bit >= 0 && code > 0 && code <= PSX_BIND_SCANCODE_LAST && keys[code])
            word |= 1u << kButtons[s].bit;
    }
    return word;
}

}  // extern "C"
