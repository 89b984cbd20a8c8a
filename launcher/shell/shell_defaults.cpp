// The launcher pages' panels until the pages land: each panel draws its
// name and one control that reaches the model. Weak; the pages replace them.
#include <cstdio>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_shell.h"
#include "launcher/shell/launcher_widgets.h"

// The linker drops a weak definition when a strong one of the same name is linked in, so a page
// takes over its panel just by defining the function.
#define SHELL_DEFAULT __attribute__((weak))

namespace {

// Leaves one style colour pushed and one child window open, so each call needs a matching
// end_panel, or ImGui's stacks no longer balance. A width of 0 takes the space available, while
// the height follows the content.
void stub_panel(const char* id, const char* name, const LauncherTheme* t) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ruv(t->surface));
    ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    eyebrow_tracked(name);
}

// Undoes stub_panel in reverse order. ImGui requires EndChild whatever BeginChild returned, which
// is why stub_panel can ignore that result.
void end_panel() {
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

}  // namespace

extern "C" {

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
SHELL_DEFAULT void panel_hotkeys_draw(LauncherModel*, const LauncherTheme* t) {
    stub_panel("panel_hotkeys", "HOTKEYS", t);
    end_panel();
}
SHELL_DEFAULT void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* t) {
    stub_panel("panel_controller_config", "CONTROLLER", t);
    if (ImGui::Button("Player 1")) launcher_model_open_config(m, 0);
    end_panel();
}
// A null model reads as unavailable, as does a port count of 0.
SHELL_DEFAULT int32_t avail_tpak(const LauncherModel* m) {
    return m && m->pak_port_count > 0 ? 1 : 0;
}
SHELL_DEFAULT int32_t avail_input(const LauncherModel*) {
    return 1;
}
// A null model also gives 0 here.
SHELL_DEFAULT int32_t avail_solar(const LauncherModel* m) {
    return m && m->offers_solar ? 1 : 0;
}

}  // extern "C"
