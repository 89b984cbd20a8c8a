/*
 * Draws the System panel: the BIOS in use, the ways to change it and, for the psx profile, the
 * build sections the host offers. panel_system_draw picks between two forms, the named one when
 * the host gives a bios_file_name and the general one otherwise. Both read the model afresh on
 * each draw and send changes back as launcher_model requests or through the BIOS picker, so the
 * new state shows once the model has taken it. The host's callbacks and texts hang off m->info,
 * which may be null, and the predicates test it before a section is drawn.
 */
#include "launcher/pages/settings/system_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/pages/setup_wizard.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

// Static storage, so the title stays valid after the draw call that hands it to the picker has
// returned.
char s_named_title[160];

bool is_profile(const LauncherModel* m, const char* id) {
    return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

bool pgo_offered(const LauncherModel* m) {
    return m->setup_group && m->info && m->info->pgo_optimize;
}

// Both the flag and the callback are required; the flag alone would give a button with nothing
// behind it.
bool rebuild_offered(const LauncherModel* m) {
    return m->setup_group && m->info && m->info->rebuild_offered && m->info->rebuild_game;
}

// The value column: a path cut from the left with the whole text on hover.
void value_text(const char* text, bool chosen, float width, const LauncherTheme& t) {
    char shown[192];
    elide_left(text, width, shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ruv(chosen ? t.text : t.text_muted), "%s", shown);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

void right_button_same_line(float width) {
    ImGui::SameLine();
    // Pushes the cursor to where a button of this width ends at the right edge. The max() keeps it
    // from moving left over the previous item when the space is too small.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - width));
}

// ImGui reports no hover on a disabled item unless the flag asks for it, and the flag lets a
// greyed-out button explain itself. Call it right after the item, since the test applies to the
// last one submitted.
void tooltip_any(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", launcher_i18n_text(text));
}

void use_openbios(LauncherModel* m, float indent) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
    // Read once before the button, because the click may clear the path and the disabled pair must
    // see one value throughout. The empty path in the request stands for the bundled BIOS.
    const bool chosen = m->settings.BiosPath[0] != '\0';
    if (!chosen) ImGui::BeginDisabled();
    if (launcher_button(launcher_i18n_text("Use OpenBIOS"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
    if (!chosen) ImGui::EndDisabled();
    tooltip_any(chosen ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
}

// A build section's opening: 14 pixels down, its note wrapped in the muted
// colour, 8 pixels down to its button.
void section_note(const LauncherTheme& t, const char* text) {
    ImGui::Dummy(ImVec2(0, 14));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ruv(t.text_muted), "%s", launcher_i18n_text(text));
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 8));
}

// The setup host's plain rebuild of the product from the project as it
// stands (its generated code, its CMakeLists.txt, the kit).
void rebuild_section(LauncherModel* m, const LauncherTheme& t) {
    section_note(t, "Build the game again from its project as it stands (after a change to its generated code, "
                    "its settings or the kit). This window closes; a window of its own follows the build and "
                    "starts the game when it is done, or shows why it failed.");
    // Shares the blocker of the optimisation, so a plain rebuild also waits for a loaded disc
    // image and for a running job to end.
    const char* blocker = system_pgo_blocker(m);
    if (blocker) ImGui::BeginDisabled();
    if (launcher_button(launcher_i18n_text("Rebuild"), ImVec2(0, 34))) launcher_model_start_rebuild(m);
    if (blocker) {
        ImGui::EndDisabled();
        tooltip_any(blocker);
    }
}

// A product's way back to the setup program of its project, whose System
// page has the rebuild and the optimisation.
void setup_program_section(LauncherModel* m, const LauncherTheme& t) {
    section_note(t, "This game was built from its project on this PC. The setup program builds it again or "
                    "optimizes FMV playback for your PC: this launcher closes and the setup program opens.");
    if (m->job_running) ImGui::BeginDisabled();
    if (launcher_button(launcher_i18n_text("Rebuild or optimize\xE2\x80\xA6"), ImVec2(0, 34)))
        launcher_model_open_setup_program(m);
    if (m->job_running) ImGui::EndDisabled();
    // m->info and the path need no test here: draw_system_controls checks both before it calls
    // this section.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", m->info->setup_program_path);
}

void pgo_section(LauncherModel* m, const LauncherTheme& t) {
    section_note(t, "Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for "
                    "rollback netplay \xE2\x80\x94 each peer may optimize independently.");
    const char* blocker = system_pgo_blocker(m);
    if (blocker) ImGui::BeginDisabled();
    if (launcher_button(launcher_i18n_text("Optimize FMV Playback"), ImVec2(0, 34)))
        launcher_model_request_pgo_optimize(m);
    if (blocker) {
        ImGui::EndDisabled();
        tooltip_any(blocker);
    } else if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip(
            "%s", launcher_i18n_text("Instrument \xE2\x86\x92 train on the disc without a window (~3 min) "
                                     "\xE2\x86\x92 rebuild with PGO. Uses existing generated C (no setup "
                                     "wizard)."));
    }
}

}  // namespace

// Gives the first reason that applies, untranslated, as tooltip_any does the translation. A size
// text of "--" counts as no disc even when a path is set.
const char* system_pgo_blocker(const LauncherModel* m) {
    if (m->job_running) return "A build job is already running.";
    if (!m->media_loaded || !m->media_path[0] || std::strcmp(m->media_size_text, "--") == 0)
        return "Select a disc image first.";
    return nullptr;
}

const char* system_empty_bios_text(const LauncherModel* m) {
    if (is_profile(m, "gba")) return "Retail GBA BIOS required";
    return launcher_model_bundled_bios_offered(m) ? "OpenBIOS" : "(none selected)";
}

// The model's own status text wins; otherwise the line is built from the file name, such as
// "boot.rom OK" or "boot.rom required". bios_refused makes it a warning even while a BIOS is
// usable. warning may be null.
void system_named_status(const LauncherModel* m, char* out, size_t size, bool* warning) {
    const char* name = m->info && m->info->bios_file_name ? m->info->bios_file_name : "";
    if (m->bios_status_text[0]) std::snprintf(out, size, "%s", m->bios_status_text);
    else std::snprintf(out, size, "%s %s", name, m->bios_usable ? "OK" : "required");
    if (warning) *warning = !m->bios_usable || m->bios_refused;
}

void draw_system_controls(LauncherModel* m, const LauncherTheme& t) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    const bool gba = is_profile(m, "gba");
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ruv(t.text_muted), "%s", launcher_i18n_text("BIOS"));
    // The label's width plus the gap, so that the buttons on the rows below line up with the value
    // and not with the label.
    const float indent = ImGui::CalcTextSize(launcher_i18n_text("BIOS")).x + t.gap;
    ImGui::SameLine(0.0f, t.gap);
    const bool chosen = m->settings.BiosPath[0] != '\0';
    // The 96 is the Browse button's width and has to agree with the two uses below. With 400
    // available and a space_sm of 8 the value gets 296; it never gets less than 50.
    const float width = std::max(50.0f, ImGui::GetContentRegionAvail().x - 96.0f - t.space_sm);
    value_text(chosen ? m->settings.BiosPath : launcher_i18n_text(system_empty_bios_text(m)), chosen, width, t);
    right_button_same_line(96.0f);
    if (launcher_button(launcher_i18n_text("Browse"), ImVec2(96, 34)))
        request_bios_picker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);
    if (is_profile(m, "psx")) {
        if (launcher_model_bundled_bios_offered(m)) use_openbios(m, indent);
        if (rebuild_offered(m)) rebuild_section(m, t);
        if (pgo_offered(m)) pgo_section(m, t);
        // Shown only where this host cannot rebuild by itself, so the two rebuild buttons never
        // appear together.
        if (m->info && m->info->setup_program_path && !rebuild_offered(m)) setup_program_section(m, t);
    } else if (chosen) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
        if (launcher_button(launcher_i18n_text("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", launcher_i18n_text(
                                        gba ? "Remove this selection. A retail GBA BIOS is required before the game "
                                              "can launch."
                                            : "Stop using this BIOS and go back to the one included with this build."));
    }
    ImGui::PopStyleVar();
}

// Does not push a frame padding of its own as draw_system_controls does; panel_system_draw sets it
// around the call.
void draw_named_system_file(LauncherModel* m, const LauncherTheme& t) {
    const char* name = m->info && m->info->bios_file_name ? m->info->bios_file_name : "";
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ruv(t.text_muted), "%s", launcher_i18n_text("BIOS"));
    ImGui::SameLine(0.0f, t.gap);
    const bool chosen = m->settings.BiosPath[0] != '\0';
    const char* empty = m->bios_usable ? "Found automatically" : "Not selected";
    value_text(chosen ? m->settings.BiosPath : launcher_i18n_text(empty), chosen,
               std::max(50.0f, ImGui::GetContentRegionAvail().x - 120.0f - t.space_sm), t);
    right_button_same_line(120.0f);
    if (launcher_button(launcher_i18n_text("Select BIOS..."), ImVec2(120, 34))) {
        std::snprintf(s_named_title, sizeof s_named_title, "Select %s", name);
        request_bios_picker(m, s_named_title, false);
    }
    char status[320];
    bool warning = false;
    system_named_status(m, status, sizeof status, &warning);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ruv(warning ? t.warning : t.good), "%s", status);
    ImGui::PopTextWrapPos();
    // Without a chosen file the automatic search is already in force, so there is nothing to
    // clear.
    if (!chosen) return;
    if (launcher_button(launcher_i18n_text("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
    if (ImGui::IsItemHovered()) {
        char tip[320];
        std::snprintf(tip, sizeof tip,
                      "Forget this file and look for %s automatically (beside the game, then in bios/).", name);
        ImGui::SetTooltip("%s", launcher_i18n_text(tip));
    }
}

extern "C" int32_t avail_system(const LauncherModel* m) {
    return launcher_model_bios_applies(m);
}

extern "C" void panel_system_draw(LauncherModel* m, const LauncherTheme* t) {
    // With AutoResizeY the height of 0 follows the content; without the flag the child would take
    // all the space left in the window.
    ImGui::BeginChild("system", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    eyebrow_tracked(launcher_i18n_text("SYSTEM"));
    if (m->info && m->info->bios_file_name) {
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
        draw_named_system_file(m, *t);
        ImGui::PopStyleVar();
    } else {
        draw_system_controls(m, *t);
    }
    ImGui::EndChild();
}
