// The window is rebuilt from the model every frame; the only state kept
// between frames is ImGui's own (the id of the row last scrolled into view).
#include "host/menu/runtime_ui_imgui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/shell/launcher_theme.h"

namespace {

// Draws the menu model with ImGui, one call per frame. The exported render function loads the
// theme, works out a scale for touch layouts, pushes the window style and opens the main window;
// the body inside it lays out a section list, the rows of the current page and a footer. Theme,
// metrics and model travel together in one Frame value. Mouse and touch clicks first write the
// selection into the model and then call the model's functions, so later rows of the same frame
// may already see the changed state. With the menu closed, nothing but a visible toast is drawn.
ImVec4 col(const RuvColor& c, float alpha_scale = 1.0f) {
    return ImVec4(c.r, c.g, c.b, c.a * alpha_scale);
}

// The theme's metrics, scaled in touch layout.
struct Metrics {
    float item_spacing, row_pad, window_pad, frame_rounding, window_rounding, row_height;
};

// The initialiser is positional, so these values must stay in the order of the fields in Metrics:
// space_sm becomes item_spacing, gap becomes row_pad, space_lg becomes window_pad, and so on. A
// factor of 1 leaves the theme's sizes as they are.
Metrics metrics_for(const LauncherTheme& t, float k) {
    return Metrics{t.space_sm * k, t.gap * k,          t.space_lg * k,
                   t.rounding * k, t.panel_rounding * k, t.row_height * k};
}

// Built afresh in each render call and handed down by reference. The theme is held by reference
// and lives on the render function's stack, so a Frame must not be kept past that call.
struct Frame {
    DorvikRuntimeUi* ui;
    const LauncherTheme& th;
    Metrics m;
    bool touch;
};

// Scrolls a newly selected row into the middle of its pane once.
void keep_selection_visible(ImGuiID row_id) {
    // Call this straight after submitting the row, because SetScrollHereY aims at the item just
    // laid out. The storage belongs to the current window, so the section pane and the item pane
    // remember their rows separately. It holds ints, hence the casts of the unsigned id.
    ImGuiStorage* store = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID("##visible-selection");
    if (store->GetInt(key, 0) == static_cast<int>(row_id)) return;
    ImGui::SetScrollHereY(0.5f);
    store->SetInt(key, static_cast<int>(row_id));
}

void set_section(DorvikRuntimeUi* ui, size_t i) {
    // Without this early return, clicking the section already shown would throw the user out of
    // the folder they are in.
    if (ui->section == i) return;
    // Another section's page: the old folder and row mean nothing there.
    ui->section = i;
    // Row, path and depth are reset together, since a path left over from the old section would be
    // looked up in the new one. in_section is left alone: this changes which page is shown, not
    // whether the user has entered it.
    ui->row = 0;
    ui->folder_path[0] = '\0';
    ui->folder_depth = 0;
}

// With activate_on_click a click enters the section, which the one-pane layout needs to swap the
// list for the items. Without it a click merely switches the page in the pane beside the list.
// Hovering switches the section in both layouts.
void draw_sections(const Frame& f, bool activate_on_click) {
    DorvikRuntimeUi* ui = f.ui;
    for (size_t i = 0; i < ui->section_count; ++i) {
        ImGui::PushID(static_cast<int>(i));
        const bool selected = i == ui->section;
        const bool clicked = ImGui::Selectable(ui->sections[i], selected, 0, ImVec2(0.0f, f.m.row_height));
        if (selected) keep_selection_visible(ImGui::GetItemID());
        if (clicked) {
            if (activate_on_click) {
                dorvik_runtime_ui_enter_section(ui, i);
            } else {
                set_section(ui, i);
            }
        } else if (ImGui::IsItemHovered() && !selected) {
            set_section(ui, i);
        }
        ImGui::PopID();
    }
}

// Wording for this window, which differs from the model's own value text: actions read "OPEN"
// instead of ">", and an unreadable value reads "Unavailable" instead of "?". A choice without
// labels falls through to the plain number.
void value_text(const DorvikRuntimeUi* ui, const DorvikRuntimeUiItem* it, char* buf, size_t len) {
    if (it->kind == kRuntimeUiAction) {
        std::snprintf(buf, len, "OPEN");
        return;
    }
    if (it->kind == kRuntimeUiText) {
        dorvik_runtime_ui_current_text(ui, it, buf, len);
        if (!buf[0]) std::snprintf(buf, len, "(not set)");
        return;
    }
    int32_t v = 0;
    if (!dorvik_runtime_ui_current_value(ui, it, &v)) {
        std::snprintf(buf, len, "Unavailable");
    } else if (it->kind == kRuntimeUiToggle) {
        std::snprintf(buf, len, "%s", v ? "On" : "Off");
    } else if (it->kind == kRuntimeUiChoice && it->choice_labels) {
        dorvik_runtime_ui_value_text(ui, it, buf, len);
        // The model reports a value it cannot turn into text as "?", so that answer is translated
        // here to match the wording used above.
        if (std::strcmp(buf, "?") == 0) std::snprintf(buf, len, "Unavailable");
    } else if (it->id && std::strcmp(it->id, "input.gyro_sensitivity") == 0) {
        // The stored integer counts hundredths, so 125 is shown as "1.25x". Dividing by 100.0
        // keeps the fraction that an integer division would drop.
        std::snprintf(buf, len, "%.2fx", v / 100.0);
    } else {
        std::snprintf(buf, len, "%d", static_cast<int>(v));
    }
}

// Returns true when the folder was entered (the page changed).
bool folder_row(const Frame& f, size_t i, const char* name) {
    DorvikRuntimeUi* ui = f.ui;
    char label[128];
    std::snprintf(label, sizeof label, "%s  >", name);
    const bool selected = ui->in_section && i == ui->row;
    const bool clicked = ImGui::Selectable(label, selected, 0, ImVec2(0.0f, f.m.row_height));
    if (selected) keep_selection_visible(ImGui::GetID(name));
    if (clicked) {
        ui->row = i;
        ui->in_section = 1;
        // The row is stored before entering, so the model sees the clicked folder as the current
        // one. If entering fails, the function returns false and the caller goes on drawing the
        // same page.
        if (dorvik_runtime_ui_enter_folder(ui, i)) return true;
    } else if (ImGui::IsItemHovered()) {
        ui->row = i;
    }
    return false;
}

// The edit field of the text item being edited: Enter commits, Escape
// (ImGui restores the buffer) or another widget becoming active ends it.
void text_field(const Frame& f, const DorvikRuntimeUiItem* it, ImVec2 row_min, float row_w, float row_h) {
    DorvikRuntimeUi* ui = f.ui;
    // On touch the field takes 42% of the row within 240 to 520 pixels: a row 1000 wide gives 420,
    // a row 500 wide gives 240.
    const float w = f.touch ? std::clamp(0.42f * row_w, 240.0f, 520.0f) : 200.0f;
    ImGui::SetCursorScreenPos(
        ImVec2(row_min.x + row_w - f.m.row_pad - w, row_min.y + (row_h - ImGui::GetFrameHeight()) * 0.5f));
    ImGui::SetNextItemWidth(w);
    // Asks for focus while no widget is active, so the field can be typed in without a click on
    // it. Asking while something is active would take the focus away from that widget.
    if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
    const bool enter = ImGui::InputText("##edit", ui->text_buffer, sizeof ui->text_buffer,
                                        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (enter) {
        // The result of the commit is not looked at: editing ends whether or not the caller
        // accepted the text.
        dorvik_runtime_ui_commit_text(ui, it, ui->text_buffer);
        ui->text_editing = 0;
    } else if (ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        ui->text_editing = 0;
    } else if (g.ActiveId != 0 && g.ActiveId != ImGui::GetItemID() && g.ActiveIdIsJustActivated) {
        ui->text_editing = 0;
    }
}

// The "-" and "+" buttons of an enabled range at the row's right.
void range_buttons(const Frame& f, size_t i, ImVec2 row_max, ImVec2 row_min, float row_h) {
    // The width, gap and spacing used here are repeated in range_room, which reserves the space
    // for the value text. Change both together or the value will run under the buttons.
    const float w = f.touch ? std::max(76.0f, 0.9f * row_h) : 38.0f;
    const float g = f.touch ? 12.0f : 6.0f;
    const float h = f.touch ? std::max(ImGui::GetFrameHeight(), 0.72f * row_h) : ImGui::GetFrameHeight();
    ImGui::SetCursorScreenPos(
        ImVec2(row_max.x - f.m.item_spacing - 2.0f * w - g, row_min.y + (row_h - h) * 0.5f));
    if (ImGui::Button("-", ImVec2(w, h))) {
        // adjust_current takes no row argument, so the button's row has to be made current before
        // the call.
        f.ui->row = i;
        dorvik_runtime_ui_adjust_current(f.ui, -1, 1, 0);
    }
    ImGui::SameLine(0.0f, g);
    if (ImGui::Button("+", ImVec2(w, h))) {
        f.ui->row = i;
        dorvik_runtime_ui_adjust_current(f.ui, 1, 1, 0);
    }
}

// Space taken by the two buttons, their gap and the margin to the row's edge. With a spacing of 8
// outside touch layout this is 2 * 38 + 6 + 8 = 90, so the value text ends row_pad to the left of
// the "-" button.
float range_room(const Frame& f, float row_h) {
    const float w = f.touch ? std::max(76.0f, 0.9f * row_h) : 38.0f;
    return 2.0f * w + (f.touch ? 12.0f : 6.0f) + f.m.item_spacing;
}

// Submits one Selectable as the whole row, then paints label, value and help over it through the
// draw list, which does not move the layout cursor. Real widgets, the edit field and the range
// buttons, are placed on top afterwards and the cursor is put back at the end.
void item_row(const Frame& f, size_t i, const DorvikRuntimeUiItem* it) {
    DorvikRuntimeUi* ui = f.ui;
    const bool enabled = dorvik_runtime_ui_item_enabled(ui, it) != 0;
    const bool has_help = it->help && it->help[0];
    const float row_w = ImGui::GetContentRegionAvail().x;
    // Kept at 1 or more because ImGui treats a wrap width of zero as no wrapping.
    const float wrap = std::max(1.0f, row_w - 2.0f * f.m.row_pad);
    const float line_h = ImGui::GetTextLineHeight();
    float row_h = f.m.row_height;
    // The base height already counts one line of help, so only further lines add to it. With a row
    // height of 44, a spacing of 8 and lines of 16, help that wraps to three lines gives 44 + 8 +
    // (48 - 16) = 84.
    if (has_help) row_h += f.m.item_spacing + (ImGui::CalcTextSize(it->help, nullptr, false, wrap).y - line_h);
    const bool is_range = it->kind == kRuntimeUiRange;
    const bool selected = ui->in_section && i == ui->row;
    // Inside a disabled block the Selectable reports neither clicks nor hovering, so the mouse
    // cannot select or change such a row. The matching EndDisabled is at the end of the function.
    if (!enabled) ImGui::BeginDisabled();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // Range and text rows get widgets submitted over them later. Without the overlap flag the
    // Selectable underneath would keep the mouse to itself.
    const ImGuiSelectableFlags flags = (is_range || it->kind == kRuntimeUiText) ? ImGuiSelectableFlags_AllowOverlap : 0;
    const bool clicked = ImGui::Selectable("##setting", selected, flags, ImVec2(0.0f, row_h));
    const ImVec2 after = ImGui::GetCursorScreenPos();
    if (selected) keep_selection_visible(ImGui::GetID(it->id ? it->id : ""));
    if (clicked) {
        ui->row = i;
        ui->in_section = 1;
        // A click on a range row just selects it, as its value changes through the buttons. Other
        // kinds are activated at once, which relies on the row having been stored just before.
        if (!is_range) dorvik_runtime_ui_adjust_current(ui, 1, 1, 0);
    } else if (ImGui::IsItemHovered()) {
        ui->row = i;
    }
    const ImVec2 row_max(top.x + row_w, top.y + row_h);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // GetColorU32 multiplies in the style's alpha, which BeginDisabled lowers, so a disabled label
    // is dimmed by that as well as by the 0.65.
    const ImVec4 label_col = enabled ? col(f.th.text) : col(f.th.text_muted, 0.65f);
    dl->AddText(ImVec2(top.x + f.m.row_pad, top.y + f.m.item_spacing), ImGui::GetColorU32(label_col),
                it->label ? it->label : "");
    // Selection is part of the test because text_editing does not say which item it belongs to;
    // the selected row is the one that shows the field.
    const bool editing = selected && enabled && ui->text_editing && it->kind == kRuntimeUiText;
    bool overlays = false;
    if (editing) {
        text_field(f, it, top, row_w, row_h);
        overlays = true;
    } else {
        char value[128];
        value_text(ui, it, value, sizeof value);
        const float right = row_max.x - f.m.row_pad - (is_range && enabled ? range_room(f, row_h) : 0.0f);
        const ImVec4 vc = selected && enabled ? col(f.th.accent_text) : col(f.th.text_muted);
        dl->AddText(ImVec2(right - ImGui::CalcTextSize(value).x, top.y + f.m.item_spacing), ImGui::GetColorU32(vc),
                    value);
    }
    if (has_help) {
        dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                    ImVec2(top.x + f.m.row_pad, top.y + f.m.item_spacing + line_h + 2.0f),
                    ImGui::GetColorU32(col(f.th.text_muted)), it->help, nullptr, wrap);
    }
    if (is_range && enabled) {
        range_buttons(f, i, row_max, top, row_h);
        overlays = true;
    }
    if (overlays) {
        // Back to where the row left the cursor, through an empty item so
        // the pane's extent stays the rows' own.
        ImGui::SetCursorScreenPos(ImVec2(after.x, after.y - ImGui::GetStyle().ItemSpacing.y));
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
    }
    if (!enabled) ImGui::EndDisabled();
}

void draw_items(const Frame& f) {
    DorvikRuntimeUi* ui = f.ui;
    const size_t n = dorvik_runtime_ui_page_entry_count(ui);
    for (size_t i = 0; i < n; ++i) {
        char name[96];
        const DorvikRuntimeUiItem* it = dorvik_runtime_ui_page_entry(ui, i, name, sizeof name);
        // Rows reuse the same widget names, such as "##setting", "-" and "+", so the index is
        // needed to keep their ids apart.
        ImGui::PushID(static_cast<int>(i));
        // A non-null entry is an item; for a folder the model returns null and leaves its name in
        // the buffer. item_row returns nothing, so the comma expression supplies the false.
        const bool entered = it ? (item_row(f, i, it), false) : folder_row(f, i, name);
        ImGui::PopID();
        // Once a folder is entered, n and the remaining indices describe the page just left. The
        // id is popped before breaking out so the stack stays balanced.
        if (entered) break;
    }
}

void page_heading(const Frame& f) {
    char title[192];
    dorvik_runtime_ui_page_title(f.ui, title, sizeof title);
    ImGui::TextColored(col(f.th.accent_text), "%s", title);
    ImGui::Separator();
}

// Pushes its own style because it also runs with the menu closed, when no window style is in
// force. The window takes no input, so clicks reach whatever lies beneath it, and its pivot
// centres it at the top whatever its size.
void draw_toast(const DorvikRuntimeUi* ui, const LauncherTheme& th, const Metrics& m) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, m.window_pad), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowBgAlpha(0.92f * ui->backdrop_opacity);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, m.window_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m.window_pad, m.row_pad));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, col(th.surface));
    ImGui::PushStyleColor(ImGuiCol_Border, col(th.accent_text, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Text, col(th.text));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoInputs |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("##dorvik-runtime-ui-toast", nullptr, flags)) {
        if (ui->toast_title[0]) ImGui::TextColored(col(th.accent_text), "%s", ui->toast_title);
        if (ui->toast_title[0] && ui->toast_body[0]) ImGui::Separator();
        if (ui->toast_body[0]) ImGui::TextUnformatted(ui->toast_body);
    }
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
}

// Counts in sixtieths of a second whatever the real frame rate, carrying the fraction over. At 144
// Hz a frame is worth about 0.42, so the first whole unit goes on the third frame, with 0.25 left.
// It is called from the footer, so a status does not run down while the menu is closed.
void count_status_down(DorvikRuntimeUi* ui) {
    const float f = 60.0f * ImGui::GetIO().DeltaTime;
    // A zero frame time makes no progress.
    if (f <= 0.0f) return;
    const float sum = ui->status_frac + f;
    // Ending here also guards the subtraction below: past this test the whole part is smaller than
    // status_frames, so the unsigned count cannot wrap.
    if (sum >= static_cast<float>(ui->status_frames)) {
        ui->status_frames = 0;
        ui->status_frac = 0.0f;
        return;
    }
    const float whole = std::floor(sum);
    ui->status_frames -= static_cast<uint32_t>(whole);
    ui->status_frac = sum - whole;
}

// The text size, footer height and button size come from draw_body, which needed them first to
// decide how much height the panes may take.
void draw_footer(const Frame& f, const char* text, float u, float footer_h, float d, float button_h) {
    DorvikRuntimeUi* ui = f.ui;
    ImGui::Separator();
    ImGui::BeginChild("##footer", ImVec2(u, footer_h), 0,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("%s", text);
    if (ui->status_frames != 0) {
        ImGui::TextColored(col(f.th.accent_text), "%s", ui->status_text);
        count_status_down(ui);
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    ImGui::SameLine();
    if (ImGui::Button("Resume", ImVec2(d, button_h))) dorvik_runtime_ui_close(ui);
}

void draw_body(const Frame& f) {
    DorvikRuntimeUi* ui = f.ui;
    const ImVec2 win = ImGui::GetWindowSize();
    const char* title = ui->spec.title ? ui->spec.title : "Settings";
    ImGui::TextColored(col(f.th.accent_text), "%s", title);
    if (ui->spec.subtitle && ui->spec.subtitle[0]) {
        // The offset counts from the window's left edge, so the subtitle ends window_pad short of
        // the right edge.
        ImGui::SameLine(win.x - f.m.window_pad - ImGui::CalcTextSize(ui->spec.subtitle).x);
        ImGui::TextDisabled("%s", ui->spec.subtitle);
    }
    ImGui::Separator();

    const float cw = ImGui::GetContentRegionAvail().x;
    const float spacing = f.m.item_spacing;
    float resume_w = 2.0f * f.m.window_pad + ImGui::CalcTextSize("Resume").x;
    if (f.touch) resume_w = std::max(resume_w, 320.0f);
    // Resume gets at most 40% of the width and the hint text takes the rest. On touch with 600
    // pixels and a spacing of 8, the button is min(240, 320) = 240 and the text gets 352.
    const float d = std::min(0.4f * cw, resume_w);
    const float button_h =
        f.touch ? std::max(ImGui::GetFrameHeight(), 0.82f * f.m.row_height) : ImGui::GetFrameHeight();
    const float u = std::max(1.0f, cw - d - spacing);
    char footer[256];
    if (f.touch) {
        std::snprintf(footer, sizeof footer, "Tap a section or setting");
    } else {
        std::snprintf(footer, sizeof footer, "%s  Select    %s  Back    D-pad / Arrows  Navigate",
                      ui->spec.accept_hint ? ui->spec.accept_hint : "Select",
                      ui->spec.back_hint ? ui->spec.back_hint : "Back");
    }
    // Measured at the width the footer will have, so hints and status that wrap get their full
    // height reserved before the panes are sized.
    float footer_h = ImGui::CalcTextSize(footer, nullptr, false, u).y;
    if (ui->status_frames != 0) footer_h += spacing + ImGui::CalcTextSize(ui->status_text, nullptr, false, u).y;
    footer_h = std::max(footer_h, f.touch ? button_h : ImGui::GetFrameHeight());
    // The floor of 1 matters because BeginChild reads a height of zero or less as an instruction
    // to fill the remaining space, not as a small pane.
    const float m = std::max(1.0f, ImGui::GetContentRegionAvail().y - (f.m.window_pad + footer_h + 2.0f));

    // Wide windows show sections and items side by side; narrower ones show one at a time, chosen
    // by in_section. Outside touch layout, a display 640 wide gives a window of 592 and so a
    // single pane.
    if (win.x >= (f.touch ? 900.0f : 640.0f)) {
        const float sw = f.touch ? std::clamp(0.2f * win.x, 280.0f, 520.0f) : 190.0f;
        ImGui::BeginChild("##sections", ImVec2(sw, m), ImGuiChildFlags_Borders);
        draw_sections(f, false);
        ImGui::EndChild();
        ImGui::SameLine();
        ImGui::BeginChild("##items", ImVec2(0.0f, m), ImGuiChildFlags_Borders);
        // Handled before the heading and rows, so the parent page is drawn in this same frame.
        if (ui->folder_path[0] && ImGui::SmallButton("< Back")) dorvik_runtime_ui_leave_folder(ui);
        page_heading(f);
        draw_items(f);
        ImGui::EndChild();
    } else {
        ImGui::BeginChild("##content", ImVec2(0.0f, m), ImGuiChildFlags_Borders);
        if (ui->in_section) {
            // Back climbs one folder at a time. When there is no folder to leave, the call returns
            // zero and the section itself is left, which brings back the section list on the next
            // frame.
            if (ImGui::SmallButton("< Back") && !dorvik_runtime_ui_leave_folder(ui)) {
                dorvik_runtime_ui_leave_section(ui);
            }
            page_heading(f);
            draw_items(f);
        } else {
            draw_sections(f, true);
        }
        ImGui::EndChild();
    }
    draw_footer(f, footer, u, footer_h, d, button_h);
}

void push_window_style(const Frame& f) {
    const float op = f.ui->backdrop_opacity;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, f.m.window_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, f.m.frame_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, f.m.frame_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(f.m.window_pad, f.m.window_pad));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(f.m.item_spacing, f.m.item_spacing));
    const float bar = std::max(30.0f, 1.5f * f.m.window_pad);
    // In non-touch layout the current size is pushed unchanged, so the number of pushes is the
    // same in both layouts and a fixed count can pop them.
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, f.touch ? bar : ImGui::GetStyle().ScrollbarSize);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, f.touch ? bar : ImGui::GetStyle().GrabMinSize);
    const LauncherTheme& t = f.th;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, col(t.background, 0.98f * op));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, col(t.surface, 0.96f * op));
    ImGui::PushStyleColor(ImGuiCol_Border, col(t.border));
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, col(t.text_muted));
    ImGui::PushStyleColor(ImGuiCol_Header, col(t.control_hover));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, col(t.surface_raised));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, col(t.accent_dark));
    ImGui::PushStyleColor(ImGuiCol_Button, col(t.control));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(t.control_hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, col(t.accent_dark));
}

// Both counts must equal the pushes in push_window_style; adding or removing one there without
// changing these unbalances ImGui's style stacks.
constexpr int kWindowStyleVars = 7;
constexpr int kWindowStyleColours = 11;

}  // namespace

extern "C" void dorvik_runtime_ui_render_imgui(DorvikRuntimeUi* ui) {
    if (!ui || !ImGui::GetCurrentContext()) return;
    LauncherTheme th{};
    // Looked up on every call, so a changed theme name shows from the next frame.
    launcher_theme_by_name(&th, ui->spec.theme);
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 disp = io.DisplaySize;
    if (!ui->open) {
        if (dorvik_runtime_ui_toast_visible(ui)) draw_toast(ui, th, metrics_for(th, 1.0f));
        return;
    }
    if (disp.x <= 0.0f || disp.y <= 0.0f) return;
    // Adding 0.5 rounds to the nearest step: a dim of 0.5 gives 128. IM_COL32 shifts the alpha
    // without masking it, so dim has to lie between 0 and 1.
    const int shade = static_cast<int>(255.0f * ui->backdrop_dim + 0.5f);
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0.0f, 0.0f), disp, IM_COL32(0, 0, 0, shade));
    const float l = std::min(disp.x, disp.y);
    const bool touch = (ui->spec.layout_flags & kRuntimeUiLayoutTouch) != 0;
    // Chosen so that a scaled row is 92 to 124 pixels high, depending on the display's shorter
    // side. A side of 1200 asks for 102, which with a theme row height of 44 scales all metrics by
    // about 2.32. The theme's row height must not be zero.
    const float k = touch ? std::clamp(0.085f * l, 92.0f, 124.0f) / th.row_height : 1.0f;
    const Frame f{ui, th, metrics_for(th, k), touch};
    // Leaves 24 pixels free on each side and caps the size, so a 1280 by 720 display gets a window
    // of 1040 by 672.
    ImVec2 size(std::min(disp.x - 48.0f, 1040.0f), std::min(disp.y - 48.0f, 680.0f));
    if (touch) {
        const float edge = 2.0f * std::max(20.0f, 0.025f * l);
        size = ImVec2(disp.x - edge, disp.y - edge);
    }
    ImGui::SetNextWindowPos(ImVec2(disp.x * 0.5f, disp.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    push_window_style(f);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    // Key moves come from the model's own row, so ImGui's navigation is kept off to avoid a
    // second, competing cursor. It is allowed during text editing, as the field's focus request
    // works through it.
    if (!ui->text_editing) flags |= ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##dorvik-runtime-ui", nullptr, flags)) {
        bool font_pushed = false;
        if (touch) {
            const float target = std::clamp(0.036f * l, 34.0f, 48.0f);
            // The lower limit of 1 means touch layout never shrinks the font. With a shorter side
            // of 1080 the target is 38.9 pixels, so a 16 pixel font is scaled by about 2.43.
            const float scale = std::clamp(target / ImGui::GetFontSize(), 1.0f, 4.0f);
            ImGui::PushFont(nullptr, ImGui::GetStyle().FontSizeBase * scale);
            font_pushed = true;
        }
        draw_body(f);
        if (font_pushed) ImGui::PopFont();
    }
    // ImGui requires End even when Begin returned false, so it stands outside the condition.
    ImGui::End();
    ImGui::PopStyleColor(kWindowStyleColours);
    ImGui::PopStyleVar(kWindowStyleVars);
    if (dorvik_runtime_ui_toast_visible(ui)) draw_toast(ui, th, f.m);
}
