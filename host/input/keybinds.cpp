/*
 * Maps keyboard keys and mouse buttons to PlayStation pad inputs for each player, plus one shared
 * set for the GunCon, and keeps them in keybinds.ini. Initialising settles the file path, then
 * reads the file or has it written from the current tables. Queries take the caller's keyboard
 * state and run each binding through control_held, which also applies suppression. Bindings set
 * for a session override a player's own while active and are never written to the file. The tables
 * are plain shared statics without locking.
 */
#include "host/input/keybinds.h"

#include <SDL3/SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/input/binding_file.h"
#include "host/input/binding_names.h"

namespace bf = psx::binding_file;

namespace {

// `key` is the spelling used in the file and `label` the text for display. A zero `pad_bit` marks
// a stick direction, which has no bit in the pad word.
struct ButtonRow {
    const char* key;
    const char* label;
    uint16_t pad_bit;
};

// A row's position is its slot number, so the order must agree with Slot and s_default_binds. The
// first 16 rows are the ones that psx_keybinds_pad_word reads.
constexpr ButtonRow s_buttons[kPsxKeybindSlots] = {
    {"up", "Up", 0x0010},           {"down", "Down", 0x0040},
    {"left", "Left", 0x0080},       {"right", "Right", 0x0020},
    {"cross", "Cross (X)", 0x4000}, {"circle", "Circle (O)", 0x2000},
    {"square", "Square", 0x8000},   {"triangle", "Triangle", 0x1000},
    {"l1", "L1", 0x0400},           {"r1", "R1", 0x0800},
    {"l2", "L2", 0x0100},           {"r2", "R2", 0x0200},
    {"l3", "L3 (stick)", 0x0002},   {"r3", "R3 (stick)", 0x0004},
    {"start", "Start", 0x0008},     {"select", "Select", 0x0001},
    {"ls_up", "L-Stick Up", 0},     {"ls_down", "L-Stick Down", 0},
    {"ls_left", "L-Stick Left", 0}, {"ls_right", "L-Stick Right", 0},
    {"rs_up", "R-Stick Up", 0},     {"rs_down", "R-Stick Down", 0},
    {"rs_left", "R-Stick Left", 0}, {"rs_right", "R-Stick Right", 0},
};

// Names only the slots the code refers to directly; the jump to 16 passes over the buttons between
// the D-pad and the sticks.
enum Slot {
    kUp = 0,
    kDown,
    kLeft,
    kRight,
    kLsUp = 16,
    kLsDown,
    kLsLeft,
    kLsRight,
    kRsUp,
    kRsDown,
    kRsLeft,
    kRsRight
};

// The arrow keys appear twice, for the D-pad and for the left stick, so one key drives both until
// it is rebound. The right stick starts unbound.
constexpr PsxKeybindRow s_default_binds = {
    SDL_SCANCODE_UP,
    SDL_SCANCODE_DOWN,
    SDL_SCANCODE_LEFT,
    SDL_SCANCODE_RIGHT,
    SDL_SCANCODE_X,
    SDL_SCANCODE_S,
    SDL_SCANCODE_Z,
    SDL_SCANCODE_A,
    SDL_SCANCODE_Q,
    SDL_SCANCODE_W,
    SDL_SCANCODE_E,
    SDL_SCANCODE_R,
    SDL_SCANCODE_T,
    SDL_SCANCODE_Y,
    SDL_SCANCODE_RETURN,
    SDL_SCANCODE_RSHIFT,
    SDL_SCANCODE_UP,
    SDL_SCANCODE_DOWN,
    SDL_SCANCODE_LEFT,
    SDL_SCANCODE_RIGHT,
    0,
    0,
    0,
    0,
};

// Each field is a scancode or a mouse code, with 0 for unbound; either one triggers the input.
struct GunconBinding {
    int32_t primary;
    int32_t second;
};

constexpr const char* s_guncon_names[kPsxGunconInputs] = {"trigger", "a", "b", "no_light", "offscreen_shot"};
// Row order follows s_guncon_names. As shipped, the left mouse button is the trigger, the right
// button or A is "a", and the middle button or D is "b".
constexpr GunconBinding s_guncon_defaults[kPsxGunconInputs] = {
    {PSX_BIND_MOUSE_FIRST, 0},
    {PSX_BIND_MOUSE_FIRST + 2, SDL_SCANCODE_A},
    {PSX_BIND_MOUSE_FIRST + 1, SDL_SCANCODE_D},
    {PSX_BIND_MOUSE_FIRST + 3, 0},
    {SDL_SCANCODE_W, 0},
};

PsxKeybindRow s_binds[kPsxKeybindPlayers];
PsxKeybindRow s_alt_binds[kPsxKeybindPlayers];
// While a player's flag below is set, this row stands in for both the primary and the second
// bindings of that player.
PsxKeybindRow s_session_binds[kPsxKeybindPlayers];
bool s_session_active[kPsxKeybindPlayers];
// Kept per player, so a control blocked for one player still works for another who has it bound.
uint8_t s_suppressed[kPsxKeybindPlayers][PSX_BIND_CODE_LIMIT];
GunconBinding s_guncon[kPsxGunconInputs];
std::string s_ini_path;

// Every player starts on the default map before any file is read.
[[maybe_unused]] const bool s_tables_ready = [] {
    for (PsxKeybindRow& row : s_binds) std::memcpy(row, s_default_binds, sizeof row);
    std::memcpy(s_guncon, s_guncon_defaults, sizeof s_guncon);
    return true;
}();

// Players count from 1 in the public functions and from 0 in the tables, hence the `player - 1`
// after each check.
bool valid_player(int player) {
    return player >= 1 && player <= kPsxKeybindPlayers;
}
bool valid_slot(int slot) {
    return slot >= 0 && slot < kPsxKeybindSlots;
}

// Mouse codes map to SDL's button mask by their offset: PSX_BIND_MOUSE_FIRST + 2 tests bit 2, the
// right button. The mouse state comes from SDL itself, not from `keys`.
bool control_down(const bool* keys, int32_t code) {
    if (code >= PSX_BIND_MOUSE_FIRST && code <= PSX_BIND_MOUSE_LAST) {
        const SDL_MouseButtonFlags buttons = SDL_GetMouseState(nullptr, nullptr);
        return (buttons & (1u << (code - PSX_BIND_MOUSE_FIRST))) != 0;
    }
    return code >= 1 && code <= PSX_BIND_SCANCODE_LAST && keys[code];
}

// Player index 0..4. A suppressed control stays off until it is seen up.
bool control_held(const bool* keys, int p, int32_t code) {
    if (code <= 0 || code >= PSX_BIND_CODE_LIMIT) return false;
    const bool down = control_down(keys, code);
    // Asking has a side effect: the first query that finds the control up lifts the suppression,
    // and the next press counts again. A control that no query reaches stays suppressed.
    if (s_suppressed[p][code]) {
        if (!down) s_suppressed[p][code] = 0;
        return false;
    }
    return down;
}

bool slot_held(const bool* keys, int p, int slot) {
    // There is no fallback to the player's own bindings, so a 0 in the session row leaves that
    // slot dead.
    if (s_session_active[p]) return control_held(keys, p, s_session_binds[p][slot]);
    return control_held(keys, p, s_binds[p][slot]) || control_held(keys, p, s_alt_binds[p][slot]);
}

// A path ending in a separator, or naming an existing directory, is the folder itself; otherwise
// the part up to the last separator is used. "bin/game" gives "bin/keybinds.ini" if it is not a
// directory, and "game" or null gives plain "keybinds.ini".
void derive_path(const char* path) {
    std::string folder;
    if (path && *path) {
        const std::string_view text = path;
        struct stat st;
        if (text.back() == '/' || text.back() == '\\') {
            folder = text;
        } else if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
            folder = std::string(text) + "/";
        } else {
            const size_t sep = text.find_last_of("/\\");
            if (sep != std::string_view::npos) folder = text.substr(0, sep + 1);
        }
    }
    s_ini_path = (folder + "keybinds.ini").substr(0, 1023);
}

// "X, Mouse1" puts X in the primary and Mouse1 in the second. Both are overwritten each time, so a
// line without a comma also replaces an earlier second binding. Only the first comma splits the
// value.
void store_binding(int32_t* primary, int32_t* second, std::string_view value) {
    const size_t comma = value.find(',');
    const std::string first(bf::trim(value.substr(0, comma)));
    const std::string rest(comma == std::string_view::npos ? std::string_view()
                                                           : bf::trim(value.substr(comma + 1)));
    *primary = psx_binding_code_from_name(first.c_str(), PSX_BIND_VOCAB_RUNTIME);
    *second = psx_binding_code_from_name(rest.c_str(), PSX_BIND_VOCAB_RUNTIME);
}

int find_key(std::string_view key, const char* const* names, int count) {
    for (int i = 0; i < count; ++i) {
        if (key == names[i]) return i;
    }
    return -1;
}

int find_button(std::string_view key) {
    for (int i = 0; i < kPsxKeybindSlots; ++i) {
        if (key == s_buttons[i].key) return i;
    }
    return -1;
}

// Only the GunCon table is put back to its defaults here; a player slot without a line keeps the
// binding it already has.
void read_keybinds(const std::string& text) {
    std::memcpy(s_guncon, s_guncon_defaults, sizeof s_guncon);
    enum { kNone, kPlayer, kGuncon } section = kNone;
    int player = 0;
    for (const std::string& raw : bf::buffered_lines(text, 256)) {
        std::string_view line = bf::trim(raw);
        // Comments are recognised only at the start of a line, so ';' and '#' can still appear in
        // a value.
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            std::string_view inner = line.substr(1);
            const std::string name(inner.substr(0, inner.find(']')));
            section = kNone;
            if (name == "guncon") {
                section = kGuncon;
            } else if (name.compare(0, 6, "player") == 0) {
                // atoi gives 0 when no digits follow, so "[player]" is refused just like
                // "[player0]", and the lines below a refused header are skipped. The section name
                // is matched in lower case only.
                player = std::atoi(name.c_str() + 6);
                if (valid_player(player)) section = kPlayer;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key = bf::lower_ascii(bf::trim(line.substr(0, eq)));
        const std::string_view value = bf::trim(line.substr(eq + 1));
        if (section == kPlayer) {
            const int slot = find_button(key);
            if (slot >= 0) store_binding(&s_binds[player - 1][slot], &s_alt_binds[player - 1][slot], value);
        } else if (section == kGuncon) {
            const int i = find_key(key, s_guncon_names, kPsxGunconInputs);
            if (i >= 0) store_binding(&s_guncon[i].primary, &s_guncon[i].second, value);
        }
    }
    // A player left with no key at all would be unplayable from the keyboard.
    for (PsxKeybindRow& row : s_binds) {
        bool any = false;
        // Only primary codes are counted. When the defaults are copied in, the second bindings
        // stay as they were read.
        for (int32_t code : row) any = any || code != 0;
        if (!any) std::memcpy(row, s_default_binds, sizeof row);
    }
}

// `width` pads the key so that the equals signs line up: 9 leaves room for "triangle", and 14 is
// exactly the length of "offscreen_shot".
void append_binding(std::string* out, const char* key, int width, int32_t primary, int32_t second) {
    char line[256];
    // A second binding is written even when the primary is unbound, which keeps it in second place
    // when the file is read back.
    if (second != 0) {
        std::snprintf(line, sizeof line, "%-*s = %s, %s\n", width, key, psx_binding_code_file_name(primary),
                      psx_binding_code_file_name(second));
    } else {
        std::snprintf(line, sizeof line, "%-*s = %s\n", width, key, psx_binding_code_file_name(primary));
    }
    *out += line;
}

constexpr std::string_view kHeader =
    "# Quelvaron Keyboard Keybinds (keyboard -> DualShock).\n"
    "# Edit values and restart, or rebind live in the launcher's Controls page.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
    "# Each input accepts an optional SECOND binding after a comma - both\n"
    "# assert the input:  cross = X, Mouse1\n"
    "#\n"
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
    "#\n"
    "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
    "\n";

constexpr std::string_view kGunconComment =
    "# GunCon light gun (a player whose device is \"guncon\"). The pointer\n"
    "# aims. a / b are the gun's side buttons (A left side, B right side).\n"
    "# no_light: held, the gun sees no light (aim off-screen, e.g. reload).\n"
    "# offscreen_shot: held, no light AND trigger (one key for games that reload on an off-screen shot).\n";

// The file is rebuilt entirely from the tables, so comments or unknown lines a user added to it
// are lost on the next save.
std::string keybinds_text() {
    std::string out(kHeader);
    for (int p = 0; p < kPsxKeybindPlayers; ++p) {
        out += "[player" + std::to_string(p + 1) + "]\n";
        for (int s = 0; s < kPsxKeybindSlots; ++s)
            append_binding(&out, s_buttons[s].key, 9, s_binds[p][s], s_alt_binds[p][s]);
        out += "\n";
    }
    out += "[guncon]\n";
    out += kGunconComment;
    for (int i = 0; i < kPsxGunconInputs; ++i)
        append_binding(&out, s_guncon_names[i], 14, s_guncon[i].primary, s_guncon[i].second);
    out += "\n";
    return out;
}

}  // namespace

extern "C" {

void psx_keybinds_init(const char* path) {
    // The path must be settled first, because psx_keybinds_save, passed below to create the file,
    // writes to s_ini_path.
    derive_path(path);
    std::string text;
    if (!bf::read_or_create(s_ini_path, &text, psx_keybinds_save)) return;
    read_keybinds(text);
    std::printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
    std::fflush(stdout);
}

void psx_keybinds_save(void) {
    // A save before any init goes to the current directory.
    if (s_ini_path.empty()) s_ini_path = "keybinds.ini";
    if (!bf::write_whole(s_ini_path, keybinds_text())) return;
    std::printf("[Keybinds] Wrote %s\n", s_ini_path.c_str());
    std::fflush(stdout);
}

// Hands out the live table of primary bindings, not a copy; element 0 is player 1.
const PsxKeybindRow* psx_keybinds_get(void) {
    return s_binds;
}

int psx_keybinds_button_count(void) {
    return kPsxKeybindSlots;
}

const char* psx_keybinds_button_name(int slot) {
    return valid_slot(slot) ? s_buttons[slot].key : "?";
}

const char* psx_keybinds_button_label(int slot) {
    return valid_slot(slot) ? s_buttons[slot].label : "?";
}

// An invalid player or slot returns 0, the same as an unbound slot.
int32_t psx_keybinds_get_button(int player, int slot) {
    return valid_player(player) && valid_slot(slot) ? s_binds[player - 1][slot] : 0;
}

int32_t psx_keybinds_get_button_alt(int player, int slot) {
    return valid_player(player) && valid_slot(slot) ? s_alt_binds[player - 1][slot] : 0;
}

// Within one player a new code is taken away from every other place it was bound. On the default
// map, giving the Up arrow to cross clears both up and ls_up. Code 0 only empties this primary
// binding. The change stays in memory until psx_keybinds_save is called.
void psx_keybinds_set_button(int player, int slot, int32_t code) {
    if (!valid_player(player) || !valid_slot(slot)) return;
    PsxKeybindRow& primary = s_binds[player - 1];
    PsxKeybindRow& second = s_alt_binds[player - 1];
    if (code != 0) {
        for (int s = 0; s < kPsxKeybindSlots; ++s) {
            if (s != slot && primary[s] == code) primary[s] = 0;
            if (second[s] == code) second[s] = 0;
        }
    }
    primary[slot] = code;
}

void psx_keybinds_set_button_alt(int player, int slot, int32_t code) {
    if (!valid_player(player) || !valid_slot(slot)) return;
    PsxKeybindRow& primary = s_binds[player - 1];
    PsxKeybindRow& second = s_alt_binds[player - 1];
    if (code != 0) {
        for (int s = 0; s < kPsxKeybindSlots; ++s) {
            // This includes the slot's own primary, so setting a code as the second of the slot
            // where it is already primary moves it and leaves the primary empty.
            if (primary[s] == code) primary[s] = 0;
            if (s != slot && second[s] == code) second[s] = 0;
        }
    }
    second[slot] = code;
}

// Session bindings and suppressed controls are not affected.
void psx_keybinds_reset_player(int player) {
    if (!valid_player(player)) return;
    std::memcpy(s_binds[player - 1], s_default_binds, sizeof(PsxKeybindRow));
    std::memset(s_alt_binds[player - 1], 0, sizeof(PsxKeybindRow));
}

// The word is active low: it starts with all bits set and held buttons clear theirs. Up and cross
// together give 0xFFFFBFEF. The upper 16 bits stay set, and invalid arguments read as nothing
// pressed.
uint32_t psx_keybinds_pad_word(const bool* keys, int player) {
    uint32_t word = 0xFFFFFFFFu;
    if (!keys || !valid_player(player)) return word;
    for (int s = 0; s < 16; ++s) {
        if (slot_held(keys, player - 1, s)) word &= ~static_cast<uint32_t>(s_buttons[s].pad_bit);
    }
    return word;
}

// The bytes are left X, left Y, right X and right Y. An axis with no held direction keeps the
// caller's value, so the caller fills in the centre positions first.
void psx_keybinds_sticks(const bool* keys, int player, uint8_t sticks[4]) {
    if (!keys || !sticks || !valid_player(player)) return;
    struct Direction {
        int slot;
        int byte;
        uint8_t value;
    };
    // Later entries win when both directions of a pair are held.
    constexpr Direction kDirections[] = {
        {kLsLeft, 0, 0}, {kLsRight, 0, 255}, {kLsUp, 1, 0}, {kLsDown, 1, 255},
        {kRsLeft, 2, 0}, {kRsRight, 2, 255}, {kRsUp, 3, 0}, {kRsDown, 3, 255},
    };
    for (const Direction& d : kDirections) {
        if (slot_held(keys, player - 1, d.slot)) sticks[d.byte] = d.value;
    }
}

int psx_keybinds_dpad_active(const bool* keys, int player) {
    if (!keys || !valid_player(player)) return 0;
    int active = 0;
    // The loop does not stop at the first held slot; later ones are still queried, which gives
    // their suppressed controls a chance to be lifted.
    for (int s : {kUp, kDown, kLeft, kRight}) active |= slot_held(keys, player - 1, s) ? 1 : 0;
    return active;
}

int psx_keybinds_guncon_held(const bool* keys, int index) {
    if (!keys || index < 0 || index >= kPsxGunconInputs) return 0;
    // The GunCon bindings are not tied to a player, and suppression is always checked against
    // player 1's entries.
    return control_held(keys, 0, s_guncon[index].primary) || control_held(keys, 0, s_guncon[index].second);
}

int32_t psx_keybinds_guncon_get(int index, int second) {
    if (index < 0 || index >= kPsxGunconInputs) return 0;
    return second ? s_guncon[index].second : s_guncon[index].primary;
}

const char* psx_keybinds_guncon_name(int index) {
    return index >= 0 && index < kPsxGunconInputs ? s_guncon_names[index] : "?";
}

// Code 0 is refused because it means unbound. The block ends when control_held sees the control up
// or when psx_keybinds_release_control is called.
void psx_keybinds_suppress_control(int player, int32_t code) {
    if (valid_player(player) && code >= 1 && code < PSX_BIND_CODE_LIMIT) s_suppressed[player - 1][code] = 1;
}

void psx_keybinds_release_control(int player, int32_t code) {
    if (valid_player(player) && code >= 1 && code < PSX_BIND_CODE_LIMIT) s_suppressed[player - 1][code] = 0;
}

int psx_keybinds_control_suppressed(int player, int32_t code) {
    if (!valid_player(player) || code < 1 || code >= PSX_BIND_CODE_LIMIT) return 0;
    return s_suppressed[player - 1][code];
}

// Copies the keyboard state with player 1's suppressed keys shown as up. It only reads the flags
// and never lifts them. Both arrays need SDL_SCANCODE_COUNT entries and must not overlap; a null
// `src` reads as no key held.
void psx_keybinds_host_keys(const bool* src, bool* dst) {
    if (!dst) return;
    if (!src) {
        std::memset(dst, 0, sizeof(bool) * SDL_SCANCODE_COUNT);
        return;
    }
    std::memcpy(dst, src, sizeof(bool) * SDL_SCANCODE_COUNT);
    for (int code = 1; code <= PSX_BIND_SCANCODE_LAST; ++code) {
        if (s_suppressed[0][code]) dst[code] = false;
    }
}

// The codes are copied, so the caller's array may go away afterwards. They stay in force until
// psx_keybinds_clear_session_players is called.
int psx_keybinds_set_session_player(int player, const int32_t codes[kPsxKeybindSlots]) {
    if (!valid_player(player) || !codes) return 0;
    std::memcpy(s_session_binds[player - 1], codes, sizeof(PsxKeybindRow));
    s_session_active[player - 1] = true;
    return 1;
}

void psx_keybinds_clear_session_players(void) {
    // Dropping the flags is enough to bring the players' own bindings back, since the session rows
    // are read only while their flag is set.
    for (bool& active : s_session_active) active = false;
}

}  // extern "C"
