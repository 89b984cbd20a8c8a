// The launcher pages' panels until the pages land: each panel draws its
// name and one control that reaches the model. Weak; the pages replace them.
#include <cstdio>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/lobby_dialogs.h"
#include "launcher/netplay/lobby_files.h"
#include "launcher/netplay/lobby_launch.h"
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
// per-frame work (errors read, a started match taken, the block list sent)
// and opens the room's dialogs.
SHELL_DEFAULT void draw_lobby_footer(LauncherModel* m, float row_top, float) {
    const DorvikLauncherCNetplayCallbacks* np = m->netplay_available ? m->netplay : nullptr;
    if (!np) return;
    if (np->pump) np->pump(np->user);
    np_ingest_last_error(m, np);
    if (np->launch_pending && np->launch_pending(np->user)) np_try_launch(m);
    np_push_blocks(m);
    // Where the room's footer has them: right of a 150-wide Leave Lobby.
    const bool host = np->is_host && np->is_host(np->user);
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 160.0f, row_top));
    if (ImGui::Button(host ? "Settings" : "Room Info", ImVec2(130, 46))) {
        g_lobby_settings_synced = false;
        m->open_lobby_settings = 1;
    }
    if (m->mods) {
        ImGui::SameLine(0.0f, 10.0f);
        if (ImGui::Button(host ? "Mods" : "View Mods", ImVec2(130, 46))) m->open_lobby_mods = 1;
    }
    const bool rom_missing = !launcher_model_can_launch(m);
    draw_lobby_settings_popup(m, *g_th, np, host);
    draw_lobby_rom_dialog(m, *g_th, rom_missing);
    draw_lobby_mods_popup(m, *g_th, np, host);
    if (!m->open_lobby_mods && !rom_missing) draw_lobby_mod_files_popup(m, *g_th, np, host);
}


}  // extern "C"
