// The hotkeys panel and its block.
#include "launcher/pages/controller/hotkeys.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/input/launcher_hotkeys.h"
#include "imgui.h"
#include "launcher/model/launcher_model.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

// A full cell adds up to exactly this: 240 units of chips and gaps, a gap of 4, then the two
// 26-wide buttons with 4 between them.
constexpr float kCellWidth = 300.0f;
constexpr float kChipHeight = 26.0f;
constexpr float kChipGap = 4.0f;
// Key chips keep small side paddings: three keys share 240 units.
constexpr float kChipPadX = 6.0f;
constexpr int32_t kMostKeys = 4;
constexpr uint32_t kOpenLauncher = 1u << 16;
constexpr uint32_t kSolarActions = 7u << 11;

// The PlayStation table's columns while the panel draws, 0 otherwise.
int32_t s_hotkey_cols = 0;

const char* T(const char* text) {
    return launcher_i18n_text(text);
}

bool is_psx(const LauncherModel* m) {
    return m->profile_id && std::strcmp(m->profile_id, "psx") == 0;
}

bool listed(uint32_t mask, int32_t action) {
    return action >= 0 && action < kLauncherHotkeyCount && (mask & (1u << action));
}

// Rounds down: 700 wide with cells of 300 gives 2. The floor of 1 matters because an ImGui table
// needs at least one column.
int32_t columns_for(float width, float cell) {
    return std::clamp(static_cast<int32_t>(width / cell), 1, 3);
}

bool capturing(const LauncherModel* m, int32_t action, int32_t slot) {
    return m->hotkey_capture && m->hotkey_action == action && m->hotkey_slot == slot;
}

void tooltip(const char* text) {
    // A disabled item normally reports no hover; the flag lets the greyed + and - buttons still
    // explain themselves. The text goes through %s so that a percent sign in it is not read as a
    // format.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// A button whose id stays `id` whatever text it shows.
bool labelled_button(const char* label, const char* id, ImVec2 size) {
    char full[160];
    std::snprintf(full, sizeof full, "%s###%s", label, id);
    return launcher_button(full, size);
}

void begin_capture(LauncherModel* m, int32_t action, int32_t slot) {
    launcher_model_begin_hk_capture(m, action);
    // Set after the model call, so this slot replaces whatever value that call leaves. The +
    // button passes the number of keys, one past the last slot, to append a key.
    m->hotkey_slot = slot;
}

const char* chip_label(const LauncherModel* m, int32_t action, int32_t slot, const char* key) {
    return capturing(m, action, slot) ? T("[ press... ]") : key ? key : T("(unbound)");
}

void draw_chip(LauncherModel* m, const LauncherTheme& t, int32_t action, int32_t slot, const char* key, float width) {
    const int32_t other = key ? hotkey_duplicate_of(m, action, key, false) : -1;
    const char* label = chip_label(m, action, slot, key);
    ImGui::PushID(slot);
    if (other >= 0) ImGui::PushStyleColor(ImGuiCol_Text, ruv(t.warning));
    // The label sits in the middle of the 26-high chip.
    const float pad_y = std::max(0.0f, (kChipHeight - ImGui::GetFontSize()) * 0.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(kChipPadX, pad_y));
    if (labelled_button(label, "chip", ImVec2(width, kChipHeight))) begin_capture(m, action, slot);
    launcher_fit_check(label);
    ImGui::PopStyleVar();
    if (other >= 0) {
        // The colour is dropped before the tooltip so that its text stays in the normal colour.
        // The tooltip must follow the chip directly, since it tests the last item drawn.
        ImGui::PopStyleColor();
        char tip[128];
        // The translated text is the format string, so a translation has to keep its one %s.
        std::snprintf(tip, sizeof tip, T("Also assigned to %s"), T(launcher_hotkey_name(other)));
        tooltip(tip);
    }
    ImGui::PopID();
}

void psx_cell(LauncherModel* m, const LauncherTheme& t, int32_t action) {
    char keys[4][64];
    const int32_t n = launcher_binds_hotkey_slots(m, action, keys);
    ImGui::PushID(action);
    ImGui::TextUnformatted(T(launcher_hotkey_name(action)));
    float needs[kMostKeys], widths[kMostKeys];
    const float pad = 2.0f * kChipPadX;
    // Runs once even without keys, so needs[0] then holds the width of the unbound or capture
    // text.
    for (int32_t i = 0; i < std::max<int32_t>(n, 1); ++i)
        needs[i] = ImGui::CalcTextSize(chip_label(m, action, i, n == 0 ? nullptr : keys[i])).x + pad;
    hotkey_chip_widths(n, needs, widths);
    if (n == 0) draw_chip(m, t, action, 0, nullptr, widths[0]);
    // The next control beside the last, or under it when the cell (fitted
    // to its content) would grow past its width: four long keys.
    float row = 0.0f;
    // row is the width used so far on the current line. Four chips of 57 with their gaps take 240;
    // the button pair adds 4 and 56, which makes 300, not more than the cell, so it stays on the
    // line.
    auto beside = [&row](float width) {
        if (row + kChipGap + width > kCellWidth) {
            row = width;
            return;
        }
        ImGui::SameLine(0, kChipGap);
        row += kChipGap + width;
    };
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0) beside(widths[i]);
        else row = widths[i];
        draw_chip(m, t, action, i, keys[i], widths[i]);
    }
    if (n == 0) row = widths[0];
    // Both buttons are placed as one block, so they move to the next line together.
    beside(2.0f * kChipHeight + kChipGap);
    ImGui::BeginDisabled(n >= kMostKeys);
    if (glyph_button("hk_add", "+", ImVec2(kChipHeight, kChipHeight))) begin_capture(m, action, n);
    ImGui::EndDisabled();
    if (n >= kMostKeys) tooltip(T("Up to four keys for this action."));
    ImGui::SameLine(0, kChipGap);
    ImGui::BeginDisabled(n < 2);
    if (glyph_button("hk_del", "-", ImVec2(kChipHeight, kChipHeight))) {
        // The button acts on the last key and is disabled below two keys, so slot 0 is not cleared
        // from here. Capture is cancelled because it may be aimed at a slot number from before the
        // removal.
        launcher_binds_set_hotkey_slot(m, action, n - 1, 0, 0);
        launcher_model_cancel_hk_capture(m);
    }
    ImGui::EndDisabled();
    if (n < 2) tooltip(T("The default binding can only be changed, not removed."));
    ImGui::PopID();
}

void psx_table(LauncherModel* m, const LauncherTheme& t, uint32_t mask) {
    // The panel fixes the count before it opens its child; a caller that draws the block directly
    // gets it from the width available here.
    const int32_t cols = s_hotkey_cols > 0 ? s_hotkey_cols : columns_for(ImGui::GetContentRegionAvail().x, kCellWidth);
    if (!ImGui::BeginTable("psx_hotkeys", cols)) return;
    for (int32_t action = 0; action < kLauncherHotkeyCount; ++action) {
        if (!listed(mask, action)) continue;
        ImGui::TableNextColumn();
        psx_cell(m, t, action);
    }
    ImGui::EndTable();
}

// Other profiles: one button per action with its whole key list.
void generic_table(LauncherModel* m, const LauncherTheme& t, uint32_t mask) {
    // Measured over the listed actions first so that the buttons line up. With a widest name of
    // 120, a name of 80 is followed by a gap of 56 and its button starts at 136, as it does after
    // the widest name.
    float widest = 0.0f;
    for (int32_t a = 0; a < kLauncherHotkeyCount; ++a)
        if (listed(mask, a)) widest = std::max(widest, ImGui::CalcTextSize(T(launcher_hotkey_name(a))).x);
    if (!ImGui::BeginTable("hk", columns_for(ImGui::GetContentRegionAvail().x, 280.0f))) return;
    for (int32_t action = 0; action < kLauncherHotkeyCount; ++action) {
        if (!listed(mask, action)) continue;
        ImGui::TableNextColumn();
        ImGui::PushID(action);
        const char* name = T(launcher_hotkey_name(action));
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(ruv(t.text_muted), "%s", name);
        ImGui::SameLine(0.0f, widest + 16.0f - ImGui::CalcTextSize(name).x);
        const char* text = m->hotkey_text[action];
        const bool live = m->hotkey_capture && m->hotkey_action == action;
        int32_t other = -1;
        // Finds the first other listed action with the same text. Whole key lists are compared, so
        // sharing one key out of several does not count, and unbound actions do not mark each
        // other.
        for (int32_t a = 0; a < kLauncherHotkeyCount && other < 0 && !live; ++a)
            if (a != action && listed(mask, a) && text[0] && std::strcmp(m->hotkey_text[a], text) == 0 &&
                std::strcmp(text, "(unbound)") != 0)
                other = a;
        const bool coloured = live || other >= 0;
        if (coloured) ImGui::PushStyleColor(ImGuiCol_Text, ruv(live ? t.accent : t.warning));
        const char* label = live ? T("[ press... ]") : text[0] ? text : T("(unbound)");
        if (labelled_button(label, "bind", ImVec2(130, kChipHeight))) launcher_model_begin_hk_capture(m, action);
        if (coloured) ImGui::PopStyleColor();
        if (other >= 0) {
            char tip[128];
            std::snprintf(tip, sizeof tip, T("Also assigned to %s"), T(launcher_hotkey_name(other)));
            tooltip(tip);
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

}  // namespace

// Bits are only added to the profile's own. Without a profile, the launcher action alone gives
// 0x107FF, and the solar ones as well give 0x13FFF.
uint32_t hotkey_mask(const LauncherModel* m) {
    uint32_t mask = m && m->profile ? m->profile->hotkey_mask : 0x7FFu;
    if (m && m->info && m->info->offers_hotkey_extra) mask |= kOpenLauncher;
    if (m && m->offers_solar) mask |= kSolarActions;
    return mask;
}

// Gives 150 for no key or one, 104 for two (the cap, as 118 would fit), about 77 for three and 57
// for four.
float hotkey_chip_width(int32_t n) {
    if (n < 2) return 150.0f;
    return std::min(104.0f, (240.0f - kChipGap * static_cast<float>(n - 1)) / static_cast<float>(n));
}

// needs must hold at least one value, as a count of 0 is treated as 1. Four labels needing 80, 40,
// 40 and 40 do not all fit 57: the row is 228, 28 is left over, so they get 87, 47, 47 and 47.
// Needs beyond the row leave no spare, and the chips then outgrow it.
void hotkey_chip_widths(int32_t n, const float* needs, float* widths) {
    const int32_t count = std::clamp<int32_t>(n, 1, kMostKeys);
    const float even = hotkey_chip_width(n);
    float sum = 0.0f;
    bool all_fit = true;
    for (int32_t i = 0; i < count; ++i) {
        sum += needs[i];
        all_fit = all_fit && needs[i] <= even;
    }
    // The row's width shared out: what each label needs, and the rest evenly.
    const float spare = all_fit ? 0.0f : std::max(0.0f, even * static_cast<float>(count) - sum) / static_cast<float>(count);
    for (int32_t i = 0; i < count; ++i) widths[i] = all_fit ? even : needs[i] + spare;
}

int32_t hotkey_duplicate_of(const LauncherModel* m, int32_t action, const char* key, bool first) {
    const uint32_t mask = hotkey_mask(m);
    int32_t found = -1;
    for (int32_t a = 0; a < kLauncherHotkeyCount; ++a) {
        if (a == action || !listed(mask, a)) continue;
        char keys[4][64];
        const int32_t n = launcher_binds_hotkey_slots(m, a, keys);
        for (int32_t i = 0; i < n; ++i) {
            if (!launcher_binds_hotkeys_equal(key, keys[i])) continue;
            if (first) return a;
            found = a;
            break;
        }
    }
    return found;
}

extern "C" {

void draw_hotkeys_controls(LauncherModel* m, const LauncherTheme* theme) {
    const LauncherTheme& t = theme ? *theme : *g_th;
    const uint32_t mask = hotkey_mask(m);
    eyebrow_tracked(T("HOTKEYS"));
    if (launcher_button(T("Reset hotkeys to defaults"))) launcher_binds_reset_hotkeys(m, mask);
    if (is_psx(m)) psx_table(m, t, mask);
    else generic_table(m, t, mask);
}

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* theme) {
    float width = 0.0f;
    if (is_psx(m)) {
        // Each column holds a whole cell, its table paddings beside it, and
        // the panel its own padding around them: a narrower cell cut the
        // last button of a row its width was made for.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float column = kCellWidth + 2.0f * style.CellPadding.x, frame = 2.0f * style.WindowPadding.x;
        // With cell padding 4 and window padding 8, a column is 308 and the frame 16: 700
        // available gives 2 columns and a panel 632 wide.
        s_hotkey_cols = columns_for(ImGui::GetContentRegionAvail().x - frame, column);
        width = static_cast<float>(s_hotkey_cols) * column + frame;
    }
    ImGui::BeginChild("hotkeys", ImVec2(width, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    draw_hotkeys_controls(m, theme);
    ImGui::EndChild();
    // Cleared so that a later direct call of draw_hotkeys_controls measures its own width and does
    // not reuse this panel's count.
    s_hotkey_cols = 0;
}

}  // extern "C"
