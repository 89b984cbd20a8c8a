/*
 * Keeps the launcher's hotkeys both as display text in the model and as [KeyMap] lines of the
 * config file. Editing one combination splits the shown text at commas, changes one piece, joins
 * the rest again and hands the result to store_hotkey, which updates file and model together. A
 * reset works the other way round: it writes defaults to the file first and then rebuilds the
 * display from it, so the reload has to come after the writes. The name table, the default table,
 * the model's texts and the bits of a reset mask share one action index.
 */
#include "host/input/launcher_hotkeys.h"

#include <SDL3/SDL.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/input/binding_file.h"
#include "host/input/binding_names.h"
#include "host/input/launcher_ini.h"

namespace bf = psx::binding_file;

namespace {

constexpr const char* kHotkeyKey[kLauncherHotkeyCount] = {
    "Fullscreen",          "Reset",        "Pause",       "PauseDimmed",   "Turbo",          "WindowBigger",
    "WindowSmaller",       "VolumeUp",     "VolumeDown",  "DisplayPerf",   "ToggleRenderer", "SolarBrighter",
    "SolarDimmer",         "SolarLive",    "Rewind",      "SaveStateMenu", "OpenLauncher",   "TurboToggle",
    "QuickSave",           "QuickLoad",    "Scanlines",   "ReplayRecord",  "AnalogMode",     "RuntimeMenu",
    "SwapControllerPorts", "MouseCapture", "CaptureMark",
};

// Indexed like kHotkeyKey, so an action added to one table needs its entry at the same position in
// the other. An empty text means the action has no default key.
constexpr const char* kHotkeyDef[kLauncherHotkeyCount] = {
    "Alt+Return", "Ctrl+R",   "Shift+P", "P",   "Tab", "",   "",        "Keypad +", "Keypad -",
    "F",          "R",        "",        "",    "",    "F8", "F7",      "Ctrl+L",   "F9",
    "F5",         "Shift+F5", "F6",      "F12", "F3",  "F1", "Ctrl+F6", "Ctrl+F10", "Ctrl+M",
};

// Table positions of the two actions whose default depends on the profile. They must move with
// their entries, because default_for tests them before it reads kHotkeyDef.
constexpr int kFullscreen = 0;
constexpr int kOpenLauncher = 16;
constexpr const char* kBlank = " \t";

bool valid_action(int action) {
    return action >= 0 && action < kLauncherHotkeyCount;
}

const char* config_path() {
    return g_launcher_config_path && *g_launcher_config_path ? g_launcher_config_path : "config.ini";
}

const char* default_for(const LauncherModel* model, int action) {
    const bool psx = model->profile_id && std::string_view(model->profile_id) == "psx";
    if (action == kFullscreen) return psx ? "F11,Alt+Return,Ctrl+F" : "Alt+Return";
    if (action == kOpenLauncher) return psx ? "Ctrl+L,F10" : "Ctrl+L";
    return kHotkeyDef[action];
}

// Unbound has three spellings: an empty text, the "None" written to the file and the "(unbound)"
// shown in the model.
bool is_no_key(std::string_view text) {
    return text.empty() || bf::iequals(text, "None") || bf::iequals(text, "(unbound)");
}

std::string format_hotkey(uint32_t key, uint32_t mods) {
    if (key == 0) return {};
    const char* name = SDL_GetKeyName(key);
    if (!name || !*name) return {};
    return (psx::hotkey_modifier_prefix(mods) + name).substr(0, 63);
}

// Strips the modifier prefixes first, so that only the bare key name is left for SDL. A name SDL
// does not know gives key 0, which makes the result false.
bool hotkey_token(std::string_view text, uint32_t* key, uint32_t* mods) {
    text = bf::trim_left(text.substr(0, 63), kBlank);
    *mods = psx::take_hotkey_modifiers(&text);
    const std::string name(bf::trim_right(text, kBlank));
    *key = SDL_GetKeyFromName(name.c_str());
    return *key != 0;
}

// Unbound pieces are dropped, so slot numbers count only real combinations: "F11,None,F5" gives
// F11 as slot 0 and F5 as slot 1.
std::vector<std::string> slots_of(std::string_view text) {
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (pos <= text.size() && pieces.size() < 4) {
        size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view piece = bf::trim(text.substr(pos, comma - pos), kBlank);
        if (!is_no_key(piece)) pieces.emplace_back(piece.substr(0, 63));
        // After the last piece this is one past the text's size, which ends the loop; an empty
        // text passes through once and yields nothing.
        pos = comma + 1;
    }
    return pieces;
}

// Writes the action's line and shows the same text ("(unbound)" for none).
void store_hotkey(LauncherModel* model, int action, const std::string& text) {
    launcher_ini_kv_write(config_path(), "KeyMap", kHotkeyKey[action], text.empty() ? "None" : text.c_str());
    bf::copy_cut(model->hotkey_text[action], kLauncherHotkeyTextSize, text.empty() ? "(unbound)" : text);
}

}  // namespace

extern "C" {

const char* launcher_hotkey_key(int action) {
    return valid_action(action) ? kHotkeyKey[action] : nullptr;
}

void launcher_binds_set_hotkey(LauncherModel* model, int action, uint32_t key, uint32_t mods) {
    if (!model || !valid_action(action)) return;
    store_hotkey(model, action, format_hotkey(key, mods));
}

int launcher_binds_hotkey_slots(const LauncherModel* model, int action, char out[4][64]) {
    if (!model || !valid_action(action)) return 0;
    const std::vector<std::string> pieces = slots_of(model->hotkey_text[action]);
    for (size_t i = 0; i < pieces.size(); ++i) {
        // A null `out` is allowed and just returns the count. Pieces are at most 63 characters,
        // which leaves room for the terminator.
        if (out) bf::copy_cut(out[i], 64, pieces[i]);
    }
    return static_cast<int>(pieces.size());
}

void launcher_binds_set_hotkey_slot(LauncherModel* model, int action, int slot, uint32_t key, uint32_t mods) {
    if (!model || !valid_action(action)) return;
    std::vector<std::string> pieces = slots_of(model->hotkey_text[action]);
    // A slot beyond the count would leave a gap. With two combinations in use, slots 0 and 1
    // replace, slot 2 appends and slot 3 is refused.
    if (slot < 0 || slot >= 4 || slot > static_cast<int>(pieces.size())) return;
    const std::string combo = format_hotkey(key, mods);
    if (slot == static_cast<int>(pieces.size())) {
        pieces.push_back(combo);
    } else {
        pieces[static_cast<size_t>(slot)] = combo;
    }
    std::string joined;
    for (const std::string& p : pieces) {
        // Key 0 formats to an empty text, and skipping it here is what removes a combination:
        // clearing slot 0 of "Ctrl+L,F10" leaves "F10".
        if (p.empty()) continue;
        if (!joined.empty()) joined += ",";
        joined += p;
    }
    // Four pieces of 63 characters and three commas make 255, so the cut at 259 does not split a
    // combination.
    store_hotkey(model, action, joined.substr(0, 259));
}

int launcher_binds_hotkeys_equal(const char* a, const char* b) {
    if (!a || !b) return 0;
    uint32_t key_a, mods_a, key_b, mods_b;
    // A text that does not parse equals nothing, not even an identical text.
    if (!hotkey_token(a, &key_a, &mods_a) || !hotkey_token(b, &key_b, &mods_b)) return 0;
    return key_a == key_b && mods_a == mods_b;
}

void launcher_binds_reset_hotkeys(LauncherModel* model, uint32_t mask) {
    if (!model) return;
    launcher_model_cancel_hk_capture(model);
    for (int action = 0; action < kLauncherHotkeyCount; ++action) {
        if (!(mask & (1u << action))) continue;
        const char* def = default_for(model, action);
        launcher_ini_kv_write(config_path(), "KeyMap", kHotkeyKey[action], *def ? def : "None");
    }
    reload_hotkey_display(model);
}

void reload_hotkey_display(LauncherModel* model) {
    if (!model) return;
    for (int action = 0; action < kLauncherHotkeyCount; ++action) {
        // Defaults go in before the file is read, so an action without a [KeyMap] line, or a file
        // that cannot be read, still shows its default.
        bf::copy_cut(model->hotkey_text[action], kLauncherHotkeyTextSize, default_for(model, action));
    }
    std::string text;
    if (bf::read_whole(config_path(), &text) != bf::ReadStatus::kOk) return;
    bool in_keymap = false;
    for (const std::string& raw : bf::split_lines(text)) {
        const std::string_view line = bf::trim_right(bf::trim_left(raw, kBlank), "\t\r ");
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            const std::string_view inner = line.substr(1);
            in_keymap = bf::iequals(inner.substr(0, inner.find(']')), "KeyMap");
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_keymap || eq == std::string_view::npos) continue;
        const std::string_view name = bf::trim_right(line.substr(0, eq), kBlank);
        std::string_view value = bf::trim_left(line.substr(eq + 1), kBlank);
        // The launcher takes a "#" after the value as a remark.
        value = bf::trim_right(value.substr(0, value.find('#')), kBlank);
        for (int action = 0; action < kLauncherHotkeyCount; ++action) {
            if (!bf::iequals(name, kHotkeyKey[action])) continue;
            // A repeated key overwrites the earlier text, so the last line in the file wins.
            bf::copy_cut(model->hotkey_text[action], kLauncherHotkeyTextSize,
                         is_no_key(value) ? std::string_view("(unbound)") : value.substr(0, 259));
        }
    }
}

}  // extern "C"
