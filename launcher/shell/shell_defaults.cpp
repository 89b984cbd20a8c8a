// The launcher pages' panels until the pages land: each panel draws its
// name and one control that reaches the model. Weak; the pages replace them.
#include <cstdio>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/lobby_launch.h"
#include "launcher/pages/controller/assist_tools.h"
#include "launcher/pages/controller/binding_card.h"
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

// Until the lobby room page lands, its footer still runs the lobby's
// per-frame work: errors read, a started match taken, the block list sent.
SHELL_DEFAULT void draw_lobby_footer(LauncherModel* m, float, float) {
    const DorvikLauncherCNetplayCallbacks* np = m->netplay_available ? m->netplay : nullptr;
    if (!np) return;
    if (np->pump) np->pump(np->user);
    np_ingest_last_error(m, np);
    if (np->launch_pending && np->launch_pending(np->user)) np_try_launch(m);
    np_push_blocks(m);
}

SHELL_DEFAULT void panel_controller_draw(LauncherModel* m, const LauncherTheme* t) {
    stub_panel("panel_controller", "CONTROLLER", t);
    if (ImGui::Button("Configure")) launcher_model_open_config(m, 0);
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
SHELL_DEFAULT void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* t) {
    stub_panel("panel_controller_config", "CONTROLLER", t);
    if (ImGui::Button("Player 1")) launcher_model_open_config(m, 0);
    cfg_card_binds(m, t, m->config_player);
    cfg_card_assist(m, t, m->config_player);
    end_panel();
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
