/*
 * Arranges the dashboard's panels with ImGui. draw_dashboard resolves the panel names in the
 * profile through the registry, then picks a layout: stacked when narrow, otherwise one of three
 * column layouts depending on the save panel and the tabbed setting. Layouts signal to panels
 * through the global fill values, set just before a panel is drawn, so the order of assignment and
 * draw call matters.
 */
#include "launcher/shell/launcher_dashboard.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/controller/hotkeys.h"
#include "launcher/shell/launcher_widgets.h"

// Height of the enclosing window, taken anew at the start of each draw_dashboard call.
float g_game_visible_h = 0.0f;
// Nonzero only while wide_without_save draws the game panel.
int32_t g_game_fill_h = 0;
// Nonzero only while the save panel is drawn in the layout for three or more players.
int32_t g_save_fill_h = 0;

namespace {

constexpr float kLeftWidth = 400.0f;
constexpr float kRightMax = 608.0f;
constexpr float kStartFromMin = 300.0f;
constexpr float kStartFromMaxH = 330.0f;

// A null availability callback means the panel can be shown at any time. The entry with the null
// id ends the table and must stay last, since launcher_panel_find stops there.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

// The panels of one frame; null when the profile does not list a panel or it is unavailable.
struct Panels {
    const LauncherPanel *game, *controller, *save, *tpak, *identity;
};

void draw(const LauncherPanel* p, LauncherModel* m, const LauncherTheme& t) {
    if (p && p->draw) p->draw(m, &t);
}

// An item of zero width that adds the theme's gap as vertical space.
void gap_row(const LauncherTheme& t) {
    ImGui::Dummy(ImVec2(0.0f, t.gap));
}

// Closes what begin_container opened: the child window, then its pushed colour.
void end_container() {
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

// A positive height is used as given. With 0 the child grows with its content up to 330 and
// scrolls beyond that.
void start_from_child(LauncherModel* m, float width, float height) {
    const ImGuiChildFlags flags = ImGuiChildFlags_Borders | (height > 0.0f ? 0 : ImGuiChildFlags_AutoResizeY);
    if (height <= 0.0f) ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, kStartFromMaxH));
    ImGui::BeginChild("start_from", ImVec2(width, height), flags);
    launcher_start_from_draw(m);
    ImGui::EndChild();
}

// Returns the column's height, or 0 without a game panel. The closing SameLine puts whatever is
// drawn next to the right of it.
float left_column(const Panels& p, LauncherModel* m, const LauncherTheme& t) {
    if (!p.game) return 0.0f;
    g_game_fill_h = 0;
    begin_container("dash_l", ImVec2(kLeftWidth, 0));
    draw(p.game, m, t);
    // Read before the container ends, since afterwards the call would refer to the parent window.
    const float h = ImGui::GetWindowHeight();
    end_container();
    ImGui::SameLine(0.0f, t.gap);
    return h;
}

void wide_tabbed(const Panels& p, LauncherModel* m, const LauncherTheme& t) {
    const float left_h = left_column(p, m, t);
    // Measured after the left column, so it is the room to the right of it.
    const float remaining = ImGui::GetContentRegionAvail().x;
    const float r = std::min(remaining, kRightMax);
    const bool start_from = launcher_model_start_from_available(m) != 0;
    // With too little room for a third column the list goes to the bottom of the right one.
    const bool third = start_from && launcher_dashboard_third_column(remaining, t.gap);
    begin_container("dash_r", ImVec2(r, 0));
    // Places gaps only between panels that were really drawn, with none above the first.
    bool drawn = false;
    for (const LauncherPanel* e : {p.controller, p.tpak, p.identity, p.save}) {
        if (!e || (e == p.controller && m->hide_player_tabs)) continue;
        if (drawn) gap_row(t);
        draw(e, m, t);
        drawn = true;
    }
    if (start_from && !third) {
        if (drawn) gap_row(t);
        start_from_child(m, r, 0.0f);
    }
    const float right_h = ImGui::GetWindowHeight();
    end_container();
    if (!third) return;
    ImGui::SameLine(0.0f, t.gap);
    // Takes the rest of the row and the height of the taller neighbour, so the three columns end
    // level.
    start_from_child(m, ImGui::GetContentRegionAvail().x, std::max(left_h, right_h));
}

void wide_untabbed(const Panels& p, LauncherModel* m, const LauncherTheme& t) {
    left_column(p, m, t);
    if (!p.controller) return;
    // Up to two players fit in one container; from three on, the controller panel gets a scrolling
    // child of its own.
    if (launcher_model_visible_player_count(m) < 3) {
        begin_container("dash_r", ImVec2(ImGui::GetContentRegionAvail().x, 0));
        draw(p.controller, m, t);
        for (const LauncherPanel* e : {p.tpak, p.identity})
            if (e) gap_row(t), draw(e, m, t);
        gap_row(t);
        draw(p.save, m, t);
        end_container();
        return;
    }
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    const float h = std::max(80.0f, ImGui::GetContentRegionAvail().y);
    ImGui::BeginChild("dash_r", ImVec2(0, h), 0, ImGuiWindowFlags_NoScrollbar);
    // Keeps 300 plus the gap free for the panels below: with 900 available and a gap of 16 the
    // child is 584 high. It never goes below 100.
    ImGui::BeginChild("dash_ctrl", ImVec2(0, std::max(100.0f, ImGui::GetContentRegionAvail().y - 300.0f - t.gap)));
    draw(p.controller, m, t);
    ImGui::EndChild();
    for (const LauncherPanel* e : {p.tpak, p.identity})
        if (e) gap_row(t), draw(e, m, t);
    gap_row(t);
    // Set for this one draw call and reset at once, so the save panel sees 0 in the other layouts.
    g_save_fill_h = 1;
    draw(p.save, m, t);
    g_save_fill_h = 0;
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void wide_without_save(const Panels& p, LauncherModel* m, const LauncherTheme& t) {
    // One transparent background serves both columns, so it is popped only after the second.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (p.game) {
        g_game_fill_h = 1;
        ImGui::BeginChild("dash_l", ImVec2(kLeftWidth, 0));
        draw(p.game, m, t);
        ImGui::EndChild();
        g_game_fill_h = 0;
    }
    if (p.controller) {
        if (p.game) ImGui::SameLine(0.0f, t.gap);
        ImGui::BeginChild("dash_r", ImVec2(0, 0));
        draw(p.controller, m, t);
        for (const LauncherPanel* e : {p.tpak, p.identity})
            if (e) gap_row(t), draw(e, m, t);
        ImGui::EndChild();
    }
    ImGui::PopStyleColor();
}

// Stacks the panels directly in the current window; draw_dashboard adds the start-from list below
// them.
void narrow(const Panels& p, LauncherModel* m, const LauncherTheme& t) {
    g_game_fill_h = 0;
    draw(p.game, m, t);
    if (p.controller) {
        if (p.game) ImGui::Spacing();
        draw(p.controller, m, t);
    }
    for (const LauncherPanel* e : {p.tpak, p.identity, p.save})
        if (e) ImGui::Spacing(), draw(e, m, t);
}

}  // namespace

const LauncherPanel* launcher_panels_all(void) {
    return kPanelRegistry;
}

// Null for a null or unknown id.
const LauncherPanel* launcher_panel_find(const char* id) {
    if (!id) return nullptr;
    for (const LauncherPanel* p = kPanelRegistry; p->id; ++p)
        if (std::strcmp(p->id, id) == 0) return p;
    return nullptr;
}

int32_t launcher_panel_available(const LauncherPanel* entry, const LauncherModel* model) {
    if (!entry) return 0;
    return !entry->avail || entry->avail(model) ? 1 : 0;
}

// The list ends with a null pointer, and a null list finds nothing. A listed but unavailable panel
// also gives null, so layouts need only one test.
const LauncherPanel* find_composed(const char* const* list, const char* id, const LauncherModel* model) {
    for (const char* const* p = list; p && *p; ++p) {
        if (std::strcmp(*p, id) != 0) continue;
        const LauncherPanel* e = launcher_panel_find(id);
        return launcher_panel_available(e, model) ? e : nullptr;
    }
    return nullptr;
}

bool launcher_dashboard_wide(float width) {
    return width > 819.0f;
}

// Needs the full right column, a gap and the narrowest list: with a gap of 16 that is 608 + 16 +
// 300 = 924.
bool launcher_dashboard_third_column(float remaining, float gap) {
    return remaining >= kRightMax + gap + kStartFromMin;
}

void draw_dashboard(LauncherModel* m, const LauncherTheme& t, float width) {
    g_game_visible_h = ImGui::GetWindowHeight();
    const char* const* list = m->profile ? m->profile->dashboard_panels : nullptr;
    const bool wide = launcher_dashboard_wide(width);
    const bool start_from = launcher_model_start_from_available(m) != 0;
    // Without a panel list only the start-from list can appear, and only in a narrow window.
    if (!list) {
        if (!wide && start_from) ImGui::Spacing(), start_from_child(m, ImGui::GetContentRegionAvail().x, 0.0f);
        return;
    }
    const Panels p{find_composed(list, "game", m), find_composed(list, "controller", m), find_composed(list, "save", m),
                   find_composed(list, "tpak", m), find_composed(list, "identity", m)};
    if (wide) {
        // The tabbed setting matters only when a save panel is present.
        const bool tabbed = launcher_model_dashboard_tabbed(m) != 0;
        if (p.save && tabbed) wide_tabbed(p, m, t);
        else if (p.save) wide_untabbed(p, m, t);
        else wide_without_save(p, m, t);
        return;
    }
    narrow(p, m, t);
    // The comma keeps both calls under the condition, so no stray spacing appears without the
    // list.
    if (start_from) ImGui::Spacing(), start_from_child(m, ImGui::GetContentRegionAvail().x, 0.0f);
}
