// The ROM PATCH card of the Mods view (cartridge games that offer IPS/BPS
// patches): the switch, the patch file and the model's last patch error.
#include <cstdio>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/pick_request.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

const char* tr(const char* text) {
    return launcher_i18n_text(text);
}

}  // namespace

extern "C" void draw_rom_patch(LauncherModel* m, const LauncherTheme* theme) {
    // Leaves before BeginChild, so there is no open child to close on this path.
    if (!m->offers_rom_patch) return;
    const LauncherTheme& t = *theme;
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::BeginChild("##rom_patch", ImVec2(width, 170.0f), ImGuiChildFlags_Borders);
    eyebrow_tracked(tr("ROM PATCH"));
    // The checkbox flips this local copy; the stored setting changes through the toggle call
    // alone.
    bool on = m->settings.RomPatchEnabled != 0;
    if (ImGui::Checkbox(tr("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
    // 95 and 70 are the button widths and 8 the gap between them, so 400 units of room give an
    // offset of 227. In a narrow card the clamp yields 0, which ImGui takes as "right after the
    // previous item".
    ImGui::SameLine(std::max(0.0f, ImGui::GetContentRegionAvail().x - 95.0f - 70.0f - 8.0f));
    if (launcher_button(tr("Browse..."), ImVec2(95, 28)))
        ui_pick_file(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches", [m](const char* p) {
            // The callback keeps the model pointer, so the model must outlive the pick. A null
            // path, or one that does not fit the settings buffer, leaves the old patch in place.
            if (p && launcher_pick_path_fits(m, p, sizeof m->settings.RomPatch)) launcher_model_set_rom_patch(m, p);
        });
    ImGui::SameLine(0.0f, 8.0f);
    ImGui::BeginDisabled(m->settings.RomPatch[0] == '\0');
    if (launcher_button(tr("Clear"), ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
    ImGui::EndDisabled();
    char shown[384];
    elide_left(m->settings.RomPatch[0] ? m->settings.RomPatch : tr("No patch selected"),
               ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::TextColored(ruv(t.text_muted), "%s", shown);
    // Must directly follow the path text, because the hover test refers to the last item; it shows
    // the path without the shortening.
    if (m->settings.RomPatch[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m->settings.RomPatch);
    if (m->rom_patch_note && *m->rom_patch_note) ImGui::TextWrapped("%s", m->rom_patch_note);
    if (m->rom_patch_status[0]) ImGui::TextColored(ruv(t.accent), "%s", m->rom_patch_status);
    ImGui::EndChild();
}

