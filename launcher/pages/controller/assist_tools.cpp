// The Assist Tools view, the assist card and their shortcut table.
#include "launcher/pages/controller/assist_tools.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/input/launcher_hotkeys.h"
#include "imgui.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/controller/pad_labels.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/platform/launcher_gamepads.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

constexpr const char* kDefaultText =
    "This optional host mode enables game-specific convenience features. The game window should disclose when it "
    "is active.";
constexpr const char* kListening = "Listening... (Esc cancels, Backspace unbinds)";

const char* T(const char* text) {
    return launcher_i18n_text(text);
}

// False for a null model or profile id, so callers may use it before any other null check.
bool is_psx(const LauncherModel* m) {
    return m && m->profile_id && std::strcmp(m->profile_id, "psx") == 0;
}

const char* const* names(const LauncherModel* m) {
    return m->info ? m->info->assist_shortcut_labels : nullptr;
}

// Must hold before the table is drawn: shortcut_row indexes names(m) without a null check.
bool has_shortcuts(const LauncherModel* m) {
    return m->assist_shortcut_count > 0 && names(m);
}

// The shortcuts are the game's assist controls rather than the host's own.
bool controls_mode(const LauncherModel* m) {
    return m->settings.AssistShortcutMode != 0;
}

// With the launcher keeping the bindings in its files, the PlayStation
// host's keyboard shortcuts are its hotkeys (keybinds.ini):
// Rewind, Save states menu, Fast-forward and Fast-forward toggle. Their key
// buttons show and capture those hotkeys, as the Hotkeys tab does.
constexpr int32_t kPsxShortcutHotkeys[4] = {14, 15, 4, 17};

// Gives the launcher hotkey that stands in for row i, or -1 when the row uses its own AssistKeys
// entry. Row 2 gives 4 under the conditions tested here, while row 4 gives -1. Once settings_binds
// is set the answer is -1 for all rows.
int32_t shortcut_hotkey(const LauncherModel* m, int32_t i) {
    return is_psx(m) && !m->settings_binds && !controls_mode(m) && i >= 0 && i < 4 ? kPsxShortcutHotkeys[i] : -1;
}

// The hotkey's keys joined by ", " ("(unbound)" for none).
void hotkey_keys(LauncherModel* m, int32_t action, char* out, size_t size) {
    char keys[4][64];
    const int32_t n = launcher_binds_hotkey_slots(m, action, keys);
    out[0] = '\0';
    for (int32_t k = 0; k < n; ++k) {
        // Appends at the current end. snprintf terminates within the space given, so used stays
        // below size and the remainder is at least 1; a list that does not fit is cut. Keys A and
        // B come out as "A, B".
        const size_t used = std::strlen(out);
        std::snprintf(out + used, size - used, "%s%s", k ? ", " : "", keys[k]);
    }
    if (!out[0]) std::snprintf(out, size, "%s", T("(unbound)"));
}

// Capture state is one set of fields in the model, so the row, the device and assist_capture must
// all agree before a button shows that it is listening. Without the device test both buttons of a
// row would light up.
bool capturing(const LauncherModel* m, int32_t index, bool pad) {
    return m->capture_active && m->assist_capture && (m->capture_pad != 0) == pad && m->capture_button == index;
}

void muted(const LauncherTheme& t, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ruv(t.text_muted));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

void heading(const LauncherTheme& t, const char* text) {
    ImGui::TextColored(ruv(t.accent_text), "%s", text);
}

void tooltip(const char* text) {
    // The flag keeps tooltips working on the card that cfg_card_assist disables for players other
    // than Player 1.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// What differs between the two places that draw the rows: the button width and the prompts shown
// while a key or a pad button is being captured. The prompts are translated when drawn.
struct RowLook {
    float button_width;  // 0: the column's width
    const char* key_capture;
    const char* pad_capture;
};

// Draws one row and starts a capture when a button is pressed. The key button has two sources: a
// launcher hotkey where shortcut_hotkey names one, else the scancode in AssistKeys. Label and
// click must choose the same source, or the button would show one binding and change another.
void shortcut_row(LauncherModel* m, int32_t i, bool pad_column, const RowLook& look) {
    ImGui::TableNextRow();
    ImGui::PushID(i);
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    const char* name = names(m)[i];
    ImGui::TextUnformatted(T(name ? name : ""));
    ImGui::TableNextColumn();
    // A width of -FLT_MIN makes ImGui stretch the button to the right edge of the column.
    const float w = look.button_width > 0.0f ? look.button_width : -FLT_MIN;
    const int32_t hotkey = shortcut_hotkey(m, i);
    char keys[160];
    if (hotkey >= 0) hotkey_keys(m, hotkey, keys, sizeof keys);
    const char* key = SDL_GetScancodeName(static_cast<SDL_Scancode>(m->settings.AssistKeys[i]));
    const bool hotkey_capturing = hotkey >= 0 && m->hotkey_capture && m->hotkey_action == hotkey;
    // The first case that holds wins: the capture prompt, the hotkey's keys, the SDL name of a
    // bound scancode, then "(unbound)". SDL returns an empty name for a scancode it has no name
    // for, so such a key also reads as unbound.
    const char* key_label = capturing(m, i, false) || hotkey_capturing ? T(look.key_capture)
                            : hotkey >= 0                               ? keys
                            : m->settings.AssistKeys[i] > 0 && key && *key ? key
                                                                       : T("(unbound)");
    char id[200];
    // ImGui takes the id from ### onward, so the button stays the same widget while its label
    // changes from a key name to the prompt. PushID(i) keeps the equal "###key" ids of different
    // rows apart.
    std::snprintf(id, sizeof id, "%s###key", key_label);
    if (launcher_button(id, ImVec2(w, 0))) {
        if (hotkey >= 0) {
            launcher_model_begin_hk_capture(m, hotkey);  // the first key of the hotkey
        } else {
            launcher_model_begin_assist_capture(m, i, 0);
        }
    }
    if (pad_column) {
        ImGui::TableNextColumn();
        char pad[128];
        if (capturing(m, i, true)) std::snprintf(pad, sizeof pad, "%s", T(look.pad_capture));
        else assist_pad_text(m, i, pad, sizeof pad);
        std::snprintf(id, sizeof id, "%s###pad", pad);
        if (launcher_button(id, ImVec2(w, 0))) launcher_model_begin_assist_capture(m, i, 1);
    }
    ImGui::PopID();
}

// The columns must be set up already, since TableHeadersRow takes its titles from them.
void shortcut_rows(LauncherModel* m, bool pad_column, const RowLook& look) {
    ImGui::TableHeadersRow();
    for (int32_t i = 0; i < m->assist_shortcut_count; ++i) shortcut_row(m, i, pad_column, look);
}

// Under the table: the chord hint, or why the Controller column is hidden.
void column_note(const LauncherModel* m, const LauncherTheme& t, bool pad_column) {
    if (pad_column) {
        draw_assist_pad_chord_hint(m, &t);
        return;
    }
    // Reached only when assist_pad_column_available said no. If the source is already a gamepad,
    // the remaining cause is that it is not connected.
    muted(t, T(m->settings.SourceP[0] == LAUNCHER_SOURCE_GAMEPAD
                   ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                   : "Controller shortcuts hidden: set Player 1's input source to a gamepad."));
}

// Column sizes for one table. The sizing flag decides what the numbers mean: with WidthFixed 150
// is a width in pixels, with WidthStretch 1.1 against 1.0 is a share of the free space.
struct TableLook {
    const char* id;
    ImGuiTableColumnFlags sizing;
    float action;  // the Action column's width or weight
    float other;   // the Keyboard and Controller columns'
};

// The shortcut table, then the chord hint or why the Controller column is
// hidden.
void shortcut_table(LauncherModel* m, const LauncherTheme& t, const TableLook& table, const RowLook& row) {
    // Asked once, so the column count, the headers, the cells of each row and the note below agree
    // within the frame even if a gamepad comes or goes.
    const bool pad_column = assist_pad_column_available(m);
    // EndTable belongs inside the branch: ImGui wants it only after a BeginTable that returned
    // true. The note is drawn either way.
    if (ImGui::BeginTable(table.id, pad_column ? 3 : 2)) {
        ImGui::TableSetupColumn(T("Action"), table.sizing, table.action);
        ImGui::TableSetupColumn(T("Keyboard"), table.sizing, table.other);
        if (pad_column) ImGui::TableSetupColumn(T("Controller"), table.sizing, table.other);
        shortcut_rows(m, pad_column, row);
        ImGui::EndTable();
    }
    column_note(m, t, pad_column);
}

void listening_line(const LauncherModel* m, const LauncherTheme& t) {
    if (m->capture_active && m->assist_capture) ImGui::TextColored(ruv(t.warning), "%s", T(kListening));
}

// A value that is not finite gives -1 and leaves the stored speed untouched.
void store_speed(LauncherModel* m, double value) {
    const int32_t units = assist_speed_units(m, value);
    if (units >= 0) m->settings.FastForwardSpeed = units;
}

// Speeds are stored as whole units of 1/fast_forward_scale. With a scale of 10, a stored 25 shows
// as 2.5x. The scale divides here, so it must not be 0; the caller draws this section only for
// scales above 1.
void fast_forward_settings(LauncherModel* m) {
    const float scale = static_cast<float>(m->fast_forward_scale);
    ImGui::SeparatorText(T("FAST FORWARD"));
    float speed = static_cast<float>(m->settings.FastForwardSpeed) / scale;
    ImGui::SetNextItemWidth(220.0f);
    if (ImGui::SliderFloat("##ff_slider", &speed, static_cast<float>(m->fast_forward_min) / scale,
                           static_cast<float>(m->fast_forward_max) / scale, "%.1fx"))
        store_speed(m, speed);
    tooltip(T("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the "
              "original speed."));
    ImGui::SameLine();
    // Read from the settings again, so a slider move earlier in this frame already shows in the
    // typed field.
    float typed = static_cast<float>(m->settings.FastForwardSpeed) / scale;
    ImGui::SetNextItemWidth(120.0f);
    if (ImGui::InputFloat(T("Speed"), &typed, 0.1f, 1.0f, "%.1f")) store_speed(m, typed);
    tooltip(T("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC."));
    for (int32_t n = 2; n <= 5; ++n) {
        char label[8];
        std::snprintf(label, sizeof label, "%dx", n);
        if (n > 2) ImGui::SameLine();
        // Presets are stored in the same units: with a scale of 10, 3x stores 30.
        if (launcher_button(label)) m->settings.FastForwardSpeed = n * m->fast_forward_scale;
        tooltip(T("Select this fast-forward speed preset."));
    }
    const char* modes[] = {T("Hold"), T("Toggle")};
    // The comparison reduces any nonzero setting to 1, so mode is a valid index into the two
    // names.
    int32_t mode = m->settings.FastForwardMode != 0;
    if (ImGui::BeginCombo(T("Shortcut mode"), modes[mode])) {
        for (int32_t i = 0; i < 2; ++i)
            if (ImGui::Selectable(modes[i], mode == i)) m->settings.FastForwardMode = i;
        ImGui::EndCombo();
    }
    tooltip(T("Hold: fast-forward while pressed. Toggle: press once to start and again to stop."));
    ImGui::TextWrapped("%s", T("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. "
                               "Fast-forward Toggle always switches on/off independently."));
}

// The shortcut section of the Assist Tools view. Its caller draws it only with settings_binds set,
// so shortcut_hotkey gives -1 here and the key buttons edit AssistKeys.
void view_shortcuts(LauncherModel* m, const LauncherTheme& t) {
    const bool assist = controls_mode(m);
    heading(t, T(assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
    muted(t, T(assist ? "Global controls; they only operate while Assist Tools is enabled."
                      : "Press a controller button or chord."));
    shortcut_table(m, t, {"assist_binds", ImGuiTableColumnFlags_WidthFixed, 150.0f, 180.0f},
                   {170.0f, "[ press a key... ]", "[ press a button... ]"});
    if (launcher_button(T(assist ? "Reset Assist Controls" : "Reset Host Shortcuts")))
        launcher_model_reset_assist_bindings(m);
    listening_line(m, t);
}

}  // namespace

// Clamps to the game's range, then converts to stored units; -1 means no usable value. With a
// scale of 10 and limits of 10 and 50, 2.54 becomes 25 and 9.0 is held to 50.
int32_t assist_speed_units(const LauncherModel* m, double value) {
    if (!m || !std::isfinite(value)) return -1;
    const double scale = m->fast_forward_scale;
    const double v = std::clamp(value, m->fast_forward_min / scale, m->fast_forward_max / scale);
    // Rounds rather than truncates, because the sliders pass floats: 2.3f is slightly below 2.3,
    // and times 10 it would be cut to 22 instead of 23.
    return static_cast<int32_t>(std::lround(v * scale));
}

void assist_pad_text(const LauncherModel* m, int32_t index, char* out, size_t size) {
    // An index outside the 8 stored pads is treated as code 0 instead of reading past the array.
    const int32_t code = index >= 0 && index < 8 ? m->settings.AssistPads[index] : 0;
    char label[96];
    settings_pad_label(code, label, sizeof label);
    // On the PlayStation host codes 1 to 999 are single buttons that fire with Select held, so the
    // label says so. Code 0 and codes above 999 show the plain label.
    if (is_psx(m) && code >= 1 && code <= 999) std::snprintf(out, size, "select + %s", label);
    else std::snprintf(out, size, "%s", label);
}

extern "C" {

bool assist_pad_column_available(const LauncherModel* m) {
    // Hosts other than the PlayStation one keep the column whatever is connected. For that host
    // the rest asks whether Player 1's chosen gamepad is present now.
    if (!m || !m->profile || !is_psx(m)) return true;
    if (m->settings.SourceP[0] != LAUNCHER_SOURCE_GAMEPAD) return false;
    const int32_t instance = m->player[0].pad_device_id;
    const char* guid = m->settings.GuidP[0];
    const LauncherGamepadInfo* pads = nullptr;
    const int32_t n = launcher_input_connected(&pads);
    // Either identity is enough. The instance id finds the exact device, with 0 meaning none; SDL
    // gives a new id after a reconnect, so the stored GUID finds the pad again.
    for (int32_t i = 0; i < n; ++i) {
        if (instance != 0 && pads[i].id == static_cast<uint32_t>(instance)) return true;
        if (guid[0] && std::strcmp(pads[i].guid, guid) == 0) return true;
    }
    return false;
}

// Shows the hint once, at the first row bound to a single button, and nothing if no row has one. A
// null model ends at the is_psx test.
void draw_assist_pad_chord_hint(const LauncherModel* m, const LauncherTheme* theme) {
    if (!is_psx(m)) return;
    for (int32_t i = 0; i < m->assist_shortcut_count && i < 8; ++i) {
        const int32_t code = m->settings.AssistPads[i];
        if (code < 1 || code > 999) continue;
        muted(theme ? *theme : *g_th, T("Single-button shortcuts fire with Select held; capture two buttons "
                                        "together for a chord without Select."));
        return;
    }
}

// The shortcut list with its heading, drawn into the current window. The caller must have checked
// that the model has shortcut labels, as cfg_card_assist does.
void draw_controller_assist_shortcuts(LauncherModel* m, const LauncherTheme* theme) {
    const LauncherTheme& t = theme ? *theme : *g_th;
    const bool assist = controls_mode(m);
    heading(t, T(assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
    ImGui::SameLine();
    ImGui::TextColored(ruv(t.text_muted), "%s",
                       T(assist ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
    // A scale above 1 means the speed has fractional steps and gets the full section. The
    // whole-number slider in draw_assist_tools covers the scales below 2, so a game sees one
    // control or the other.
    if (m->fast_forward_scale > 1) fast_forward_settings(m);
    shortcut_table(m, t, {"controller_assist_binds", ImGuiTableColumnFlags_WidthStretch, 1.1f, 1.0f},
                   {0.0f, "[ key... ]", "[ button... ]"});
    listening_line(m, t);
}

// Returns false before anything is drawn when there is nothing to show, so a caller can tell that
// no card was placed.
bool cfg_card_assist(LauncherModel* m, const LauncherTheme* theme, int32_t player) {
    if (!m || !has_shortcuts(m)) return false;
    const LauncherTheme& t = theme ? *theme : *g_th;
    ImGui::BeginChild("cfg_assist_binds", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    // Other players see the same card greyed out, because the bindings belong to Player 1.
    // BeginDisabled and EndDisabled hang on the same test and must stay paired.
    if (player != 0) {
        muted(t, T("Host shortcuts fire from Player 1's controller."));
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::BeginDisabled();
    }
    draw_controller_assist_shortcuts(m, &t);
    if (player != 0) ImGui::EndDisabled();
    ImGui::EndChild();
    return true;
}

// Draws the whole view into its own child window. Changes go straight into m->settings, with no
// separate apply step here.
void draw_assist_tools(LauncherModel* m, const LauncherTheme* theme) {
    const LauncherTheme& t = theme ? *theme : *g_th;
    ImGui::BeginChild("assist_tools_page", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    eyebrow_tracked(T("ASSIST TOOLS / CHEATS"));
    bool on = m->settings.AssistToolsState != 0;
    if (ImGui::Checkbox(T("Enable Assist Tools / Cheats"), &on)) m->settings.AssistToolsState = on ? 1 : 0;
    ImGui::Dummy(ImVec2(0, 6));
    const char* text = m->info ? m->info->assist_text : nullptr;
    // The game's own text is shown as given; only the default text goes through translation.
    muted(t, text && *text ? text : T(kDefaultText));
    // Whole multiples only: the setting is edited in place and the stored number is shown as it
    // is, 3 as 3x. A range with equal limits leaves nothing to choose, so the slider is omitted.
    // AlwaysClamp also holds values typed into the slider within the limits.
    if (m->fast_forward_scale < 2 && m->fast_forward_min < m->fast_forward_max) {
        ImGui::Dummy(ImVec2(0, 8));
        heading(t, T("FAST-FORWARD SPEED"));
        muted(t, T("Target emulation speed while Fast-forward is held or latched."));
        ImGui::SetNextItemWidth(360.0f);
        ImGui::SliderInt("##assist_fast_forward_speed", &m->settings.FastForwardSpeed, m->fast_forward_min,
                         m->fast_forward_max, "%dx", ImGuiSliderFlags_AlwaysClamp);
    }
    // The bindings are edited here only when settings_binds is set. has_shortcuts guards the label
    // array that the rows index.
    if (m->settings_binds) {
        ImGui::Dummy(ImVec2(0, 8));
        if (has_shortcuts(m)) view_shortcuts(m, t);
    }
    ImGui::EndChild();
}

}  // extern "C"
