#include "host/launcher_binds/snes_gamepad.h"

#include <cstring>
#include <string>
#include <string_view>

#include "host/input/binding_file.h"
#include "host/input/launcher_ini.h"
#include "host/launcher_binds/launcher_binds.h"

namespace bf = psx::binding_file;
using psx::launcher_binds::config_path;

namespace {

constexpr const char* kBlank = " \t";
constexpr const char* kTrailing = "\t\r ";

constexpr const char* kSnesGamepadDefaultControls[kSnesOrderEntries] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"};
// Launcher row r edits configuration position kSnesUiToGamepadConfig[r].
constexpr int kSnesUiToGamepadConfig[kSnesOrderEntries] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
constexpr const char* kButtonToken[] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                        "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

const char* player_key(int player) {
    return player == 1 ? "ControlsP2" : "Controls";
}

std::string_view clean(std::string_view line) {
    return bf::trim_right(bf::trim_left(line, kBlank), kTrailing);
}

void fill_from(std::string_view value, SnesGamepadOrder order) {
    value = value.substr(0, value.find('#'));
    int entry = 0;
    while (entry < kSnesOrderEntries) {
        const size_t comma = value.find(',');
        bf::copy_cut(order[entry++], kSnesTokenSize, clean(value.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        value = value.substr(comma + 1);
    }
}

const char* token_for(int kind, int code, int direction) {
    if (kind == 1) return code >= 0 && code < 15 ? kButtonToken[code] : nullptr;
    if (kind == 2 && direction >= 0) return code == 4 ? "L2" : code == 5 ? "R2" : nullptr;
    return nullptr;
}

}  // namespace

extern "C" {

void snes_gamepad_read_config_order(int player, SnesGamepadOrder order) {
    for (int i = 0; i < kSnesOrderEntries; ++i)
        bf::copy_cut(order[i], kSnesTokenSize, kSnesGamepadDefaultControls[i]);
    std::string text;
    if (bf::read_whole(config_path(), &text) != bf::ReadStatus::kOk) return;
    bool in_map = false;
    for (const std::string& raw : bf::split_lines(text)) {
        const std::string_view line = clean(raw);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            const std::string_view inner = line.substr(1);
            in_map = bf::iequals(inner.substr(0, inner.find(']')), "GamepadMap");
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_map || eq == std::string_view::npos) continue;
        if (!bf::iequals(bf::trim_right(line.substr(0, eq), kBlank), player_key(player))) continue;
        fill_from(line.substr(eq + 1), order);
        return;
    }
}

void snes_gamepad_write_config_order(int player, const SnesGamepadOrder order) {
    std::string value;
    for (int i = 0; i < kSnesOrderEntries; ++i) value += (i ? ", " : "") + std::string(order[i]);
    value = value.substr(0, 767);
    launcher_ini_kv_write(config_path(), "GamepadMap", player_key(player), value.c_str());
}

void snes_gamepad_reset_player(int player) {
    SnesGamepadOrder order;
    for (int i = 0; i < kSnesOrderEntries; ++i)
        bf::copy_cut(order[i], kSnesTokenSize, kSnesGamepadDefaultControls[i]);
    snes_gamepad_write_config_order(player, order);
}

void snes_gamepad_set_button(LauncherModel* model, int player, int row, int kind, int code, int direction) {
    if (!model || row < 0 || row >= kSnesOrderEntries) return;
    const int index = player == 1 ? 1 : 0;
    const char* token = kind == 0 ? "" : token_for(kind, code, direction);
    if (!token) return;
    SnesGamepadOrder order;
    snes_gamepad_read_config_order(player, order);
    bf::copy_cut(order[kSnesUiToGamepadConfig[row]], kSnesTokenSize, token);
    snes_gamepad_write_config_order(player, order);
    snes_gamepad_label(token, model->player[index].pad_row[row]);
}

void snes_gamepad_label(const char* token, char* text) {
    if (!text) return;
    static constexpr struct {
        const char* token;
        const char* label;
    } kLabels[] = {{"DpadUp", "D-Pad Up"},
                   {"DpadDown", "D-Pad Down"},
                   {"DpadLeft", "D-Pad Left"},
                   {"DpadRight", "D-Pad Right"},
                   {"Back", "Back"},
                   {"Guide", "Guide"},
                   {"Start", "Start"},
                   {"L1", "L1"},
                   {"Lb", "L1"},
                   {"R1", "R1"},
                   {"Rb", "R1"},
                   {"L2", "L2"},
                   {"L3", "L3"},
                   {"R2", "R2"},
                   {"R3", "R3"}};
    if (!token || !*token) {
        bf::copy_cut(text, kLauncherRowTextSize, "(unbound)");
        return;
    }
    for (const auto& l : kLabels) {
        if (bf::iequals(token, l.token)) {
            bf::copy_cut(text, kLauncherRowTextSize, l.label);
            return;
        }
    }
    bf::copy_cut(text, kLauncherRowTextSize, token);
}

}  // extern "C"
