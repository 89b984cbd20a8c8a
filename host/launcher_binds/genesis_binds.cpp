/*
 * Holds the keyboard and gamepad bindings of four Genesis players in two tables and keeps them in
 * step with an ini file. The first access fills both tables with defaults and then applies the
 * file's player sections. Getters answer from the tables. A setter or reset changes one player's
 * entries and then has gen_write_player merge that player's whole section back into the file.
 * Loading never writes, and the tables are shared by all callers, whatever path they pass later.
 */
#include "host/launcher_binds/genesis_binds.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/input/binding_file.h"

namespace bf = psx::binding_file;

namespace {

constexpr int kPlayers = 4;
constexpr int kInputs = 12;
constexpr const char* kBlank = " \t";

// For a button, index is the button number and sign is 0. For an axis, index is the axis number
// and sign is -1 or 1. An unbound input is all zero.
struct PadBind {
    int32_t kind;
    int32_t index;
    int32_t sign;
};

// The position is the input number used by the tables and by callers, and the text is the key's
// ending in the file, so reordering this list would shift both default tables against it.
constexpr const char* kGenKeyName[kInputs] = {"Up", "Down",  "Left", "Right", "A", "B",
                                              "C",  "Start", "X",    "Y",     "Z", "Mode"};
constexpr int32_t kGenDefaultKeyP1[kInputs] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
constexpr int32_t kGenDefaultKeyP2[kInputs] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
constexpr PadBind kGenDefaultPad[kInputs] = {{1, 11, 0}, {1, 12, 0}, {1, 13, 0}, {1, 14, 0},
                                             {1, 1, 0},  {1, 0, 0},  {1, 2, 0},  {1, 6, 0},
                                             {1, 3, 0},  {1, 9, 0},  {1, 10, 0}, {1, 4, 0}};

int32_t s_key[kPlayers][kInputs];
PadBind s_pad[kPlayers][kInputs];
bool s_init = false;

const char* file_of(const char* path) {
    // A null or empty path still means a real file here, so setters write to settings.ini in that
    // case.
    return path && *path ? path : "settings.ini";
}

void default_player(int player) {
    // Only the first two players have default keys; players 2 and 3 start with key 0 throughout.
    // The gamepad defaults are the same for all four.
    if (player < 2) {
        std::memcpy(s_key[player], player == 0 ? kGenDefaultKeyP1 : kGenDefaultKeyP2, sizeof s_key[player]);
    } else {
        std::memset(s_key[player], 0, sizeof s_key[player]);
    }
    std::memcpy(s_pad[player], kGenDefaultPad, sizeof s_pad[player]);
}

int input_of(std::string_view name) {
    for (int i = 0; i < kInputs; ++i) {
        if (name == kGenKeyName[i]) return i;
    }
    return -1;
}

int32_t number(std::string_view text) {
    return static_cast<int32_t>(std::strtol(std::string(text).c_str(), nullptr, 10));
}

PadBind parse_pad(std::string_view value) {
    if (value.substr(0, 7) == "button:") return {1, number(value.substr(7)), 0};
    if (value.substr(0, 5) == "axis:") {
        // The sign is the character after the last colon. In "axis:2:-" that colon is at 6 and
        // position 7 holds '-', giving {2, 2, -1}; strtol stops at the second colon, so the index
        // is 2. "axis:2" has no sign part and counts as positive.
        const size_t last = value.rfind(':');
        const bool negative = last + 1 < value.size() && value[last + 1] == '-';
        return {2, number(value.substr(5)), negative ? -1 : 1};
    }
    return {0, 0, 0};
}

void gen_load_ini(const std::string& text) {
    int player = -1;
    for (const std::string& raw : bf::buffered_lines(text, 512)) {
        const std::string_view line = bf::trim_right(bf::trim_left(raw, kBlank), " \t\r\n");
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            if (close == std::string_view::npos) continue;
            const std::string_view name = line.substr(1, close - 1);
            // Another section's header must end the current player, or its keys would be read as
            // that player's. "[input.p2]" selects index 1.
            player = -1;
            if (name.size() == 8 && name.substr(0, 7) == "input.p" && name[7] >= '1' && name[7] <= '4')
                player = name[7] - '1';
            continue;
        }
        const size_t eq = line.find('=');
        if (player < 0 || eq == std::string_view::npos) continue;
        const std::string_view key = bf::trim(line.substr(0, eq), kBlank);
        const std::string_view value = bf::trim(line.substr(eq + 1), kBlank);
        if (key.substr(0, 4) == "key.") {
            const int i = input_of(key.substr(4));
            if (i >= 0) s_key[player][i] = number(value);
        } else if (key.substr(0, 4) == "pad.") {
            const int i = input_of(key.substr(4));
            if (i >= 0) s_pad[player][i] = parse_pad(value);
        }
    }
}

std::string pad_value(const PadBind& b) {
    if (b.kind == 1) return "button:" + std::to_string(b.index);
    if (b.kind == 2) return "axis:" + std::to_string(b.index) + (b.sign < 0 ? ":-" : ":+");
    return "none";
}

// Blanks are allowed before the key and before '=', which matches the "key = value" lines written
// below. The '=' itself is required, so "key.Upper" does not pass for "key.Up".
bool begins_with_key(std::string_view line, const std::string& key) {
    line = bf::trim_left(line, kBlank);
    if (line.substr(0, key.size()) != key) return false;
    line = bf::trim_left(line.substr(key.size()), kBlank);
    return !line.empty() && line.front() == '=';
}

bool is_header(std::string_view line) {
    line = bf::trim_left(line, kBlank);
    return !line.empty() && line.front() == '[';
}

// Merges one player's 24 entries into the file. A missing section is appended whole; in an
// existing one, a known key's line is replaced where it stands and an absent key is inserted, so
// comments and other sections stay in place.
void gen_write_player(const char* path, int player) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (int i = 0; i < kInputs; ++i)
        lines.emplace_back(std::string("key.") + kGenKeyName[i], std::to_string(s_key[player][i]));
    for (int i = 0; i < kInputs; ++i)
        lines.emplace_back(std::string("pad.") + kGenKeyName[i], pad_value(s_pad[player][i]));
    std::string old;
    // An existing file that cannot be read keeps its other sections on disk.
    if (bf::read_whole(path, &old) == bf::ReadStatus::kUnreadable) return;
    std::vector<std::string> file;
    for (const std::string& piece : bf::buffered_lines(old, 512)) {
        file.push_back(std::string(bf::trim_right(piece, "\r\n")));
    }
    const std::string header = "[input.p" + std::to_string(player + 1) + "]";
    size_t start = file.size();
    for (size_t i = 0; i < file.size(); ++i) {
        if (bf::trim_left(file[i], kBlank).substr(0, header.size()) == header) {
            start = i;
            break;
        }
    }
    if (start == file.size()) {
        // One blank line parts the new section from the text before it, unless the file is empty
        // or already ends in a blank line.
        if (!file.empty() && !file.back().empty()) file.emplace_back();
        file.push_back(header);
        for (const auto& [key, value] : lines) file.push_back(key + " = " + value);
    } else {
        for (const auto& [key, value] : lines) {
            // The section's end is looked up again for each entry because an insertion moves the
            // lines below it.
            size_t end = start + 1;
            while (end < file.size() && !is_header(file[end])) ++end;
            size_t at = end;
            for (size_t i = start + 1; i < end; ++i) {
                if (begins_with_key(file[i], key)) {
                    at = i;
                    break;
                }
            }
            if (at < end) {
                file[at] = key + " = " + value;
                continue;
            }
            // New lines go after the section's last non-blank line, which keeps the gap before the
            // next header. With the header at 0, an entry at 1, a blank at 2 and the next header
            // at 3, last is 1 and the insertion lands at 2.
            size_t last = start;
            for (size_t i = start + 1; i < end; ++i) {
                if (!bf::trim(file[i]).empty()) last = i;
            }
            file.insert(file.begin() + static_cast<std::ptrdiff_t>(last + 1), key + " = " + value);
        }
    }
    std::string out;
    for (const std::string& line : file) out += line + "\n";
    bf::write_whole(path, out);
}

void ensure_loaded(const char* path) {
    if (!s_init) dui_genesis_binds_init(path);
}

bool in_range(int player, int input) {
    return player >= 0 && player < kPlayers && input >= 0 && input < kInputs;
}

}  // namespace

extern "C" {

void dui_genesis_binds_init(const char* path) {
    // All players get defaults first, so a section that is absent or partial leaves the rest at
    // its default.
    for (int p = 0; p < kPlayers; ++p) default_player(p);
    std::string text;
    if (bf::read_whole(file_of(path), &text) == bf::ReadStatus::kOk) gen_load_ini(text);
    s_init = true;
}

int32_t dui_genesis_binds_get_key(const char* path, int player, int input) {
    ensure_loaded(path);
    return in_range(player, input) ? s_key[player][input] : 0;
}

int32_t dui_genesis_binds_get_pad(const char* path, int player, int input, int32_t* kind, int32_t* index,
                                  int32_t* sign) {
    ensure_loaded(path);
    // An input out of range reads as unbound, and the out pointers may each be null.
    const PadBind b = in_range(player, input) ? s_pad[player][input] : PadBind{0, 0, 0};
    if (kind) *kind = b.kind;
    if (index) *index = b.index;
    if (sign) *sign = b.sign;
    return b.sign;
}

int dui_genesis_binds_set_key(const char* path, int player, int input, int32_t scancode) {
    ensure_loaded(path);
    if (!in_range(player, input)) return 0;
    // Other inputs that hold the same key keep it; this store does not enforce one holder per key.
    // The result is 0 on every path and says nothing about success.
    s_key[player][input] = scancode;
    gen_write_player(file_of(path), player);
    return 0;
}

void dui_genesis_binds_set_pad(const char* path, int player, int input, int32_t kind, int32_t index,
                               int32_t direction) {
    ensure_loaded(path);
    if (!in_range(player, input)) return;
    // Only an axis has a sign, and direction 0 counts as positive. Normalising here keeps the
    // table equal to what parse_pad would read back from the written line.
    const int32_t sign = kind == 2 ? (direction < 0 ? -1 : 1) : 0;
    s_pad[player][input] = {kind, index, sign};
    gen_write_player(file_of(path), player);
}

int dui_genesis_binds_reset(const char* path, int player) {
    ensure_loaded(path);
    if (player < 0 || player >= kPlayers) return 0;
    // Both the keys and the gamepad bindings of this player return to their defaults; other
    // players are untouched.
    default_player(player);
    gen_write_player(file_of(path), player);
    return 0;
}

}  // extern "C"
