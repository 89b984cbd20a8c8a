// The launcher pages' panels until the pages land: each panel draws its
// name and one control that reaches the model. Weak; the pages replace them.
#include <cstdio>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_dialogs.h"
#include "launcher/shell/launcher_shell.h"
#include "launcher/shell/launcher_widgets.h"

#define SHELL_DEFAULT __attribute__((weak))

namespace {

void stub_panel(const char* id, const char* name, const LauncherTheme* t) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ruv(t->surface));
    ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    eyebrow_tracked(name);
}

void end_panel() {
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

}  // namespace

extern "C" {

SHELL_DEFAULT void np_connect_and_list(LauncherModel*) {}
SHELL_DEFAULT void np_host_lobby(LauncherModel*) {}
SHELL_DEFAULT void np_refresh_lobbies(LauncherModel*) {}
SHELL_DEFAULT void np_automatch_click(LauncherModel*, const LauncherAutomatch&) {}
SHELL_DEFAULT void draw_lobby_footer(LauncherModel*, float, float) {}
SHELL_DEFAULT void draw_netplay_host_modal(LauncherModel*, const LauncherTheme*) {}
SHELL_DEFAULT void draw_netplay_automatch_modal(LauncherModel*, const LauncherTheme*) {}
SHELL_DEFAULT void draw_netplay_report_modal(LauncherModel*, const LauncherTheme*) {}

SHELL_DEFAULT const char* np_effective_name(const LauncherModel* m) {
    const DorvikLauncherCNetplayCallbacks* np = m->netplay;
    if (m->netplay_available && np && np->account_state && np->account_state(np->user) == 2 && np->account_username) {
        const char* name = np->account_username(np->user);
        if (name && *name) return name;
    }
    return m->np_player_name;
}

// The player dialog: the name the lobby shows.
SHELL_DEFAULT void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme*) {
    LauncherNetDialogs& d = launcher_net_dialogs();
    if (d.player_open && !ImGui::IsPopupOpen("Player Name")) ImGui::OpenPopup("Player Name");
    if (!ImGui::BeginPopupModal("Player Name", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::SetNextItemWidth(320);
    ImGui::InputText("##player_name_edit", d.player_name, sizeof d.player_name);
    if (ImGui::Button("Save", ImVec2(120, 0))) {
        std::snprintf(m->np_player_name, sizeof m->np_player_name, "%s", d.player_name);
        std::snprintf(m->settings.PlayerName, sizeof m->settings.PlayerName, "%s", d.player_name);
        d.player_open = false;
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(120, 0))) d.player_open = false;
    if (!d.player_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

SHELL_DEFAULT void panel_controller_draw(LauncherModel* m, const LauncherTheme* t) {
    stub_panel("panel_controller", "CONTROLLER", t);
    if (ImGui::Button("Configure")) launcher_model_open_config(m, 0);
    end_panel();
}
SHELL_DEFAULT void panel_identity_draw(LauncherModel*, const LauncherTheme* t) {
    stub_panel("panel_identity", "IDENTITY", t);
    end_panel();
}
SHELL_DEFAULT void panel_tpak_draw(LauncherModel*, const LauncherTheme* t) {
    stub_panel("panel_tpak", "TRANSFER PAK", t);
    end_panel();
}
SHELL_DEFAULT void panel_input_draw(LauncherModel*, const LauncherTheme* t) {
    stub_panel("panel_input", "INPUT", t);
    end_panel();
}
SHELL_DEFAULT void panel_solar_draw(LauncherModel*, const LauncherTheme* t) {
    stub_panel("panel_solar", "SOLAR SENSOR", t);
    end_panel();
}
SHELL_DEFAULT void panel_hotkeys_draw(LauncherModel*, const LauncherTheme* t) {
    stub_panel("panel_hotkeys", "HOTKEYS", t);
    end_panel();
}
SHELL_DEFAULT void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* t) {
    stub_panel("panel_controller_config", "CONTROLLER", t);
    if (ImGui::Button("Player 1")) launcher_model_open_config(m, 0);
    end_panel();
}
SHELL_DEFAULT int32_t avail_identity(const LauncherModel*) {
    return 0;
}
SHELL_DEFAULT int32_t avail_tpak(const LauncherModel* m) {
    return m && m->pak_port_count > 0 ? 1 : 0;
}
SHELL_DEFAULT int32_t avail_input(const LauncherModel*) {
    return 1;
}
SHELL_DEFAULT int32_t avail_solar(const LauncherModel* m) {
    return m && m->offers_solar ? 1 : 0;
}

}  // extern "C"
