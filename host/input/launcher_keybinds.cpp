/*
 * Holds the launcher's keyboard bindings in two static tables, first and second binding per input,
 * and mirrors them to the keybinds file. The accessors load the file on first use, and each
 * accepted change rewrites it from the tables, carrying over the sections that belong to others.
 * Loading only overwrites entries the file names, so the tables must hold defaults beforehand.
 * Importing a profile borrows the same tables for the foreign file and restores them before one
 * player's rows are copied in.
 */
#include "host/input/launcher_keybinds.h"

#include <SDL3/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/input/binding_file.h"
#include "host/input/binding_names.h"

namespace bf = psx::binding_file;

namespace {

typedef int32_t KbTable[kLauncherKbPlayers][kLauncherKbSlots];

// These are the key names in the file, and their order is the slot number used by the default
// table, counted_slot and both binding tables.
constexpr const char* kPsxKbKeyName[kLauncherKbSlots] = {
    "up",    "down",    "left",    "right",    "triangle", "circle",  "cross",   "square",
    "l1",    "l2",      "r1",      "r2",       "l3",       "r3",      "start",   "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",    "rs_down", "rs_left", "rs_right",
};

// Each key presses the same input as in the runtime's default map.
constexpr int32_t kPsxDefaults[kLauncherKbSlots] = {
    SDL_SCANCODE_UP,
    SDL_SCANCODE_DOWN,
    SDL_SCANCODE_LEFT,
    SDL_SCANCODE_RIGHT,
    SDL_SCANCODE_A,
    SDL_SCANCODE_S,
    SDL_SCANCODE_X,
    SDL_SCANCODE_Z,
    SDL_SCANCODE_Q,
    SDL_SCANCODE_E,
    SDL_SCANCODE_W,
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

// The entries that make a file count as holding usable bindings: the face
// buttons, L1, R1 and the stick directions.
bool counted_slot(int slot) {
    return (slot >= 4 && slot <= 8) || slot == 10 || slot >= 16;
}

KbTable s_psx_binds;
KbTable s_psx_binds_alt;
// Bit p is set when the last loaded file had a section for player p, counted from 0. Each load
// clears it, so read it before another load.
uint32_t s_psx_kb_seen_players;
bool s_initialised;

const char* kb_path(const char* path) {
    return path && *path ? path : "keybinds.ini";
}

// Players count from 0 here, while the file's sections count from 1.
bool valid(int player, int slot) {
    return player >= 0 && player < kLauncherKbPlayers && slot >= 0 && slot < kLauncherKbSlots;
}

void set_defaults() {
    for (int p = 0; p < kLauncherKbPlayers; ++p) {
        std::memcpy(s_psx_binds[p], kPsxDefaults, sizeof kPsxDefaults);
        std::memset(s_psx_binds_alt[p], 0, sizeof s_psx_binds_alt[p]);
    }
}

struct LoadResult {
    bf::ReadStatus status;
    int counted;
};

// Fills the tables in place and returns how many counted entries were read. Entries that the file
// leaves out keep their earlier values, which is why callers run set_defaults first.
LoadResult psx_kb_load_ini(const char* path) {
    std::string text;
    const bf::ReadStatus status = bf::read_whole(kb_path(path), &text);
    s_psx_kb_seen_players = 0;
    if (status != bf::ReadStatus::kOk) return {status, 0};
    int counted = 0;
    int player = -1;
    for (const std::string& raw : bf::buffered_lines(text, 256)) {
        const std::string_view line = bf::trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::string_view name = line.substr(1);
            // Cleared at every header, so lines under [guncon] or an out-of-range player number
            // are not stored in the previous player's rows.
            player = -1;
            if (name.substr(0, 6) == "player" && name.size() > 6 &&
                std::isdigit(static_cast<unsigned char>(name[6]))) {
                // Conversion stops at the bracket: "player2]" gives 2, which becomes index 1 and
                // sets bit value 2 in the mask.
                const int n = std::atoi(std::string(name.substr(6)).c_str());
                if (n >= 1 && n <= kLauncherKbPlayers) {
                    player = n - 1;
                    s_psx_kb_seen_players |= 1u << player;
                }
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (player < 0 || eq == std::string_view::npos) continue;
        const std::string key = bf::lower_ascii(bf::trim(line.substr(0, eq)));
        for (int s = 0; s < kLauncherKbSlots; ++s) {
            if (key != kPsxKbKeyName[s]) continue;
            const std::string_view value = bf::trim(line.substr(eq + 1));
            const size_t comma = value.find(',');
            const std::string first(bf::trim(value.substr(0, comma)));
            const std::string second(comma == std::string_view::npos ? ""
                                                                     : bf::trim(value.substr(comma + 1)));
            s_psx_binds[player][s] = psx_binding_code_from_name(first.c_str(), PSX_BIND_VOCAB_LAUNCHER);
            s_psx_binds_alt[player][s] = psx_binding_code_from_name(second.c_str(), PSX_BIND_VOCAB_LAUNCHER);
            // The line itself counts, whatever code its value gave.
            if (counted_slot(s)) ++counted;
        }
    }
    return {status, counted};
}

bool is_header(std::string_view line, bool* player) {
    line = bf::trim_left(line, " \t");
    if (line.empty() || line.front() != '[') return false;
    *player = line.substr(1, 6) == "player";
    return true;
}

// Everything that is not a player section ([guncon] above all) survives a
// launcher write, after the player sections.
std::string psx_kb_other_sections(const std::string& text) {
    // Lines ahead of the first header are not kept. The fixed heading that the writer puts there
    // would otherwise pile up with every write.
    std::string kept;
    bool keeping = false;
    for (const std::string& line : bf::buffered_lines(text, 0)) {
        bool player = false;
        if (is_header(line, &player)) keeping = !player;
        if (keeping) kept += line;
    }
    if (!kept.empty() && kept.back() != '\n') kept += '\n';
    return kept;
}

void psx_kb_write_ini(const char* path) {
    path = kb_path(path);
    // The old text has to be read before the file is replaced, since the foreign sections are
    // taken from it.
    std::string old;
    // A file that is there but unreadable may hold sections this write would lose.
    if (bf::read_whole(path, &old) == bf::ReadStatus::kUnreadable) return;
    std::string out =
        "# Quelvaron Keyboard Keybinds (keyboard -> DualShock).\n"
        "# Written by dorvik-ui's launcher (psx_keybinds-compatible format);\n"
        "# also read/regenerated by the game's own runtime. Edit values and\n"
        "# restart, or rebind live in the launcher's Controls page.\n"
        "# Use SDL key names, or \"None\" to leave an input unbound.\n"
        "\n";
    for (int p = 0; p < kLauncherKbPlayers; ++p) {
        out += "[player" + std::to_string(p + 1) + "]\n";
        for (int s = 0; s < kLauncherKbSlots; ++s) {
            char line[256];
            if (s_psx_binds_alt[p][s] != 0) {
                // The longest key names have 8 characters, so a width of 9 lines up the equals
                // signs.
                std::snprintf(line, sizeof line, "%-9s = %s, %s\n", kPsxKbKeyName[s],
                              psx_binding_code_file_name(s_psx_binds[p][s]),
                              psx_binding_code_file_name(s_psx_binds_alt[p][s]));
            } else {
                std::snprintf(line, sizeof line, "%-9s = %s\n", kPsxKbKeyName[s],
                              psx_binding_code_file_name(s_psx_binds[p][s]));
            }
            out += line;
        }
        out += "\n";
    }
    out += psx_kb_other_sections(old);
    bf::write_whole(path, out);
}

// A player counts as empty when all first bindings are 0; the second bindings are neither looked
// at nor changed.
void fill_empty_players() {
    for (int p = 0; p < kLauncherKbPlayers; ++p) {
        bool any = false;
        for (int32_t code : s_psx_binds[p]) any = any || code != 0;
        if (!any) std::memcpy(s_psx_binds[p], kPsxDefaults, sizeof kPsxDefaults);
    }
}

// Only the first call loads, so its path decides which file fills the tables. Later calls use
// their path for writing alone.
void ensure_init(const char* path) {
    if (!s_initialised) dui_psx_binds_init(path);
}

}  // namespace

extern "C" {

const char* dui_psx_binds_key_name(int slot) {
    return slot >= 0 && slot < kLauncherKbSlots ? kPsxKbKeyName[slot] : nullptr;
}

void dui_psx_binds_init(const char* path) {
    set_defaults();
    const LoadResult r = psx_kb_load_ini(path);
    if (r.status == bf::ReadStatus::kOk && r.counted > 0) {
        fill_empty_players();
    } else {
        // Needed a second time: a file without counted entries may still have changed others, such
        // as "start", before it was rejected.
        set_defaults();
        // An existing file that cannot be read keeps its bindings on disk.
        if (r.status != bf::ReadStatus::kUnreadable) psx_kb_write_ini(path);
    }
    s_initialised = true;
}

int32_t dui_psx_binds_get(const char* path, int player, int slot) {
    ensure_init(path);
    return valid(player, slot) ? s_psx_binds[player][slot] : 0;
}

int32_t dui_psx_binds_get_slot(const char* path, int player, int slot, int which) {
    ensure_init(path);
    if (!valid(player, slot)) return 0;
    return which == 1 ? s_psx_binds_alt[player][slot] : s_psx_binds[player][slot];
}

void dui_psx_binds_set(const char* path, int player, int slot, int32_t code) {
    ensure_init(path);
    if (!valid(player, slot)) return;
    // One code never fills both bindings of an input. Other inputs may still share it, as the
    // defaults do with the arrow keys for "up" and "ls_up".
    if (code != 0 && s_psx_binds_alt[player][slot] == code) s_psx_binds_alt[player][slot] = 0;
    s_psx_binds[player][slot] = code;
    psx_kb_write_ini(path);
}

void dui_psx_binds_set_slot(const char* path, int player, int slot, int which, int32_t code) {
    ensure_init(path);
    if (!valid(player, slot)) return;
    int32_t& target = which == 1 ? s_psx_binds_alt[player][slot] : s_psx_binds[player][slot];
    int32_t& other = which == 1 ? s_psx_binds[player][slot] : s_psx_binds_alt[player][slot];
    // Assigning the first binding's key as the second one moves it: the first becomes 0 and the
    // second takes the code. Any `which` other than 1 means the first binding.
    if (code != 0 && other == code) other = 0;
    target = code;
    psx_kb_write_ini(path);
}

void dui_psx_binds_save(const char* path) {
    ensure_init(path);
    psx_kb_write_ini(path);
}

void dui_psx_binds_reset(const char* path, int player) {
    ensure_init(path);
    if (player < 0 || player >= kLauncherKbPlayers) return;
    std::memcpy(s_psx_binds[player], kPsxDefaults, sizeof kPsxDefaults);
    std::memset(s_psx_binds_alt[player], 0, sizeof s_psx_binds_alt[player]);
    psx_kb_write_ini(path);
}

// Returns 1 when the player's rows were replaced and saved, 0 when nothing usable was found; in
// that case the tables are as before and no file is written.
int dui_psx_binds_load_profile(const char* path, int player, const char* other) {
    if (!other || !*other || player < 0 || player >= kLauncherKbPlayers) return 0;
    // Must precede the copy below, so that the rows put back later are the ones loaded from the
    // player's own file.
    ensure_init(path);
    KbTable saved, saved_alt;
    std::memcpy(saved, s_psx_binds, sizeof saved);
    std::memcpy(saved_alt, s_psx_binds_alt, sizeof saved_alt);
    set_defaults();
    const LoadResult r = psx_kb_load_ini(other);
    int from = -1;
    // The same player's section is preferred, with [player1] as the fallback. For player index 2
    // and a file holding just [player1], the mask is 1, bit value 4 is missing and row 0 is taken.
    if (s_psx_kb_seen_players & (1u << player)) {
        from = player;
    } else if (s_psx_kb_seen_players & 1u) {
        from = 0;
    }
    int32_t row[kLauncherKbSlots], row_alt[kLauncherKbSlots];
    if (from >= 0) {
        std::memcpy(row, s_psx_binds[from], sizeof row);
        std::memcpy(row_alt, s_psx_binds_alt[from], sizeof row_alt);
    }
    // Restored before the checks, so that a rejected profile leaves no trace and a good one
    // changes a single player.
    std::memcpy(s_psx_binds, saved, sizeof saved);
    std::memcpy(s_psx_binds_alt, saved_alt, sizeof saved_alt);
    if (from < 0 || r.counted == 0) return 0;
    std::memcpy(s_psx_binds[player], row, sizeof row);
    std::memcpy(s_psx_binds_alt[player], row_alt, sizeof row_alt);
    psx_kb_write_ini(path);
    return 1;
}

}  // extern "C"
