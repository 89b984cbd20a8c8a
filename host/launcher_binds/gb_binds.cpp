/*
 * Keeps the Game Boy key table in memory and mirrors it to the preference file. The first access
 * loads it: defaults are laid down, the file's lines override them, and keys held twice are
 * settled. Reads then come from the table alone, while a change updates the table and, given a
 * path, rewrites its lines in the file. There is one table for the process, so the path of the
 * first call decides what is loaded until dui_gb_binds_init runs again.
 */
#include "host/launcher_binds/gb_binds.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/input/binding_file.h"

namespace bf = psx::binding_file;

namespace {

constexpr int kActions = 8;
constexpr int kSlots = 2;
constexpr int32_t kScancodeLimit = 512;
constexpr const char* kBlank = " \t";

constexpr const char* kGbActionName[kActions] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Rows follow kGbActionName and columns are the slots; 0 means no key. No other code appears
// twice, so the defaults need no conflict pass.
constexpr int32_t kGbDefaults[kActions][kSlots] = {{82, 26}, {81, 22}, {80, 4}, {79, 7},
                                                   {29, 13}, {27, 14}, {40, 0}, {42, 229}};

int32_t s_gb_binds[kActions][kSlots];
bool s_gb_binds_init = false;

std::string slot_key(int action, int slot) {
    return std::string("keyboard.") + kGbActionName[action] + "." + std::to_string(slot);
}

// A slot changes only on a "key:" value or on "none"; any other value leaves what the slot already
// held.
void gb_load_prefs(const std::string& text) {
    for (const std::string& raw : bf::buffered_lines(text, 256)) {
        const std::string_view line = bf::trim_left(raw, kBlank);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = bf::trim_right(line.substr(0, eq));
        const std::string_view value = bf::trim_right(bf::trim_left(line.substr(eq + 1), kBlank));
        for (int a = 0; a < kActions; ++a) {
            for (int s = 0; s < kSlots; ++s) {
                if (key != slot_key(a, s)) continue;
                if (value.substr(0, 4) == "key:") {
                    s_gb_binds[a][s] =
                        static_cast<int32_t>(std::strtol(std::string(value.substr(4)).c_str(), nullptr, 10));
                } else if (value == "none") {
                    s_gb_binds[a][s] = 0;
                }
            }
        }
    }
}

// Rank of a holder of a shared key: a chosen key before a default, slot 0
// before slot 1, the lower action first.
int keep_rank(int action, int slot) {
    const bool chosen = s_gb_binds[action][slot] != kGbDefaults[action][slot];
    // Chosen keys rank 0..15 and defaults 32..47, so a chosen key in select's slot 1 (8 + 7 = 15)
    // still beats the default in up's slot 0 (32).
    return (chosen ? 0 : 2 * kSlots * kActions) + slot * kActions + action;
}

// For a key in use, finds the best-ranked holder and empties the others. With
// "keyboard.a.0=key:82" in the file, a ranks 4 and up's default 82 ranks 32, so a keeps the key
// and up's slot 0 becomes 0.
void resolve_conflicts() {
    for (int a = 0; a < kActions; ++a) {
        for (int s = 0; s < kSlots; ++s) {
            const int32_t code = s_gb_binds[a][s];
            if (code == 0) continue;
            int best_a = a, best_s = s;
            for (int b = 0; b < kActions; ++b) {
                for (int t = 0; t < kSlots; ++t) {
                    if (s_gb_binds[b][t] == code && keep_rank(b, t) < keep_rank(best_a, best_s)) {
                        best_a = b;
                        best_s = t;
                    }
                }
            }
            for (int b = 0; b < kActions; ++b) {
                for (int t = 0; t < kSlots; ++t) {
                    if (s_gb_binds[b][t] == code && (b != best_a || t != best_s)) s_gb_binds[b][t] = 0;
                }
            }
        }
    }
}

// The '=' after the key is required so that a longer key with the same start, such as
// "keyboard.a.01", is not taken for "keyboard.a.0".
bool begins_with_key(std::string_view line, const std::string& key) {
    line = bf::trim_left(line, kBlank);
    if (line.substr(0, key.size()) != key) return false;
    line = bf::trim_left(line.substr(key.size()), kBlank);
    return !line.empty() && line.front() == '=';
}

void gb_write_prefs(const char* path) {
    std::string old;
    // An existing file that cannot be read keeps the runtime's options on disk.
    if (bf::read_whole(path, &old) == bf::ReadStatus::kUnreadable) return;
    std::vector<std::string> lines = bf::split_lines(old);
    for (int a = 0; a < kActions; ++a) {
        for (int s = 0; s < kSlots; ++s) {
            const std::string key = slot_key(a, s);
            const int32_t code = s_gb_binds[a][s];
            const std::string line = code ? key + "=key:" + std::to_string(code) : key + "=none";
            bool replaced = false;
            for (std::string& existing : lines) {
                if (!begins_with_key(existing, key)) continue;
                existing = line;
                replaced = true;
                break;
            }
            // A slot without a line in the file gets one at the end, so after a write the file
            // names all sixteen slots.
            if (!replaced) lines.push_back(line);
        }
    }
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    bf::write_whole(path, out);
}

void ensure_loaded(const char* path) {
    if (!s_gb_binds_init) dui_gb_binds_init(path);
}

}  // namespace

extern "C" {

void dui_gb_binds_init(const char* path) {
    // Defaults go in first because the file may name only some of the slots.
    std::memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
    std::string text;
    if (path && bf::read_whole(path, &text) == bf::ReadStatus::kOk) gb_load_prefs(text);
    resolve_conflicts();
    s_gb_binds_init = true;
}

int32_t dui_gb_binds_get_slot(const char* path, int action, int slot) {
    ensure_loaded(path);
    if (action < 0 || action >= kActions || slot < 0 || slot >= kSlots) return 0;
    return s_gb_binds[action][slot];
}

int32_t dui_gb_binds_get(const char* path, int action) {
    return dui_gb_binds_get_slot(path, action, 0);
}

void dui_gb_binds_set_slot(const char* path, int action, int slot, int32_t scancode) {
    if (action < 0 || action >= kActions || slot < 0 || slot >= kSlots) return;
    if (scancode < 0 || scancode >= kScancodeLimit) return;
    ensure_loaded(path);
    // Old holders are emptied before the assignment below, which also covers a target slot that
    // already has this key. Code 0 skips the search, since several slots may be empty at once.
    if (scancode != 0) {
        for (auto& row : s_gb_binds) {
            for (int32_t& code : row) {
                if (code == scancode) code = 0;
            }
        }
    }
    s_gb_binds[action][slot] = scancode;
    if (path) gb_write_prefs(path);
}

void dui_gb_binds_set(const char* path, int action, int32_t scancode) {
    dui_gb_binds_set_slot(path, action, 0, scancode);
}

void dui_gb_binds_reset(const char* path) {
    ensure_loaded(path);
    std::memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
    if (path) gb_write_prefs(path);
}

}  // extern "C"
