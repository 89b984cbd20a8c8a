// Stand-ins for the PlayStation enhancement cards and the input block the
// Settings view calls, until those pages are built. Weak; each is empty
// but the display card, which shows the video page's rows so the display
// settings stay reachable meanwhile, and the card row, which lays out its
// two cards.
#include <cstdio>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/pages/settings/settings_view.h"

#define SETTINGS_DEFAULT __attribute__((weak))

extern "C" {

SETTINGS_DEFAULT void psx_runtime_rows(LauncherModel*, const char*, const char*, bool) {}
SETTINGS_DEFAULT void psx_advanced_section(LauncherModel*, const char*, const char*) {}
SETTINGS_DEFAULT void psx_feature_card(LauncherModel*, const LauncherTheme&, const char*, const char*) {}
SETTINGS_DEFAULT void psx_package_switch_row(LauncherModel*) {}
SETTINGS_DEFAULT bool psx_preset_available(LauncherModel*) {
    return false;
}
SETTINGS_DEFAULT int32_t psx_current_preset(LauncherModel*) {
    return -1;
}
SETTINGS_DEFAULT void psx_apply_preset(LauncherModel*, bool) {}
SETTINGS_DEFAULT void psx_card_row(LauncherModel* m, const LauncherTheme& t, const char* row_id, PsxCardFn left,
                                   PsxCardFn right) {
    char name[48];
    std::snprintf(name, sizeof name, "%s_l", row_id);
    ImGui::BeginChild(name, ImVec2(0, 0), ImGuiChildFlags_AutoResizeY);
    left(m, t);
    ImGui::EndChild();
    right(m, t);
}
SETTINGS_DEFAULT void psx_display_card(LauncherModel* m, const LauncherTheme& t) {
    draw_display_controls(m, t);
}
SETTINGS_DEFAULT void psx_image_quality_card(LauncherModel*, const LauncherTheme&) {}
SETTINGS_DEFAULT void psx_pgxp_card(LauncherModel*, const LauncherTheme&) {}
SETTINGS_DEFAULT void psx_pgxp_cpu_card(LauncherModel*, const LauncherTheme&) {}
SETTINGS_DEFAULT void psx_presentation_card(LauncherModel*, const LauncherTheme&) {}
SETTINGS_DEFAULT void psx_crt_card(LauncherModel*, const LauncherTheme&) {}
SETTINGS_DEFAULT void draw_input_controls(LauncherModel*, const LauncherTheme&) {}

}  // extern "C"
