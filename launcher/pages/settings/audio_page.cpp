/*
 * Draws the audio controls and, when the game lists at least one language, a localization block
 * below them. draw_audio_controls runs the rows from top to bottom and leaves out those the model
 * does not offer. The rows read m->settings for display and hand changes to launcher_model_*
 * calls, so no state is kept here. Width helpers size each control before its label, because the
 * right-aligned rows need the width up front.
 */
#include "launcher/pages/settings/audio_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/pages/settings/settings_rows.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

// Drops the model call's result, so the function has the shape settings_cycle_w expects.
void cycle_freq(LauncherModel* m) {
    (void)launcher_model_cycle_freq(m);
}

bool fixed_sample_rate(const LauncherModel* m) {
    return m->profile && m->profile->audio_page_flag != 0;
}

void volume_row(LauncherModel* m, const LauncherTheme& t) {
    // The whole control: two 32-wide buttons, two 6-pixel gaps and the field.
    const float w = g_psx_compact_settings ? settings_fit_w("Volume", t, 0.0f, true) : 58.0f + 64.0f + 12.0f;
    row_label_right("Volume", t, w);
    ImGui::PushID("vol");
    // Clicks are noted now and applied at the end of the row, so the number drawn in this frame is
    // the one the click started from.
    const bool minus = glyph_button("minus", "-", ImVec2(32, 30));
    ImGui::SameLine(0.0f, 6.0f);
    char value[16];
    std::snprintf(value, sizeof value, "%d%s", m->settings.Volume, "%");
    // The width left for the number once both buttons and gaps are taken out.
    const float field = audio_volume_field_w(w);
    const float x = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    // Centres the text: a number 30 wide in a field of 58 starts 14 in. The clamp stops a wide
    // number from sliding under the minus button.
    ImGui::SetCursorPosX(x + std::max(0.0f, (field - ImGui::CalcTextSize(value).x) * 0.5f));
    ImGui::TextUnformatted(value);
    ImGui::SameLine(0.0f, 0.0f);
    // Placed from the field's start and not from the text's end, so the plus button stays put when
    // 95% becomes 100%.
    ImGui::SetCursorPosX(x + field + 6.0f);
    const bool plus = glyph_button("plus", "+", ImVec2(32, 30));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text("Adjust the game's output volume."));
    ImGui::PopID();
    if (plus) launcher_model_volume_delta(m, +5);
    else if (minus) launcher_model_volume_delta(m, -5);
}

void device_row(LauncherModel* m, const LauncherTheme& t) {
    // Without a device list there is nothing to choose, so the row is left out.
    if (m->audio_device_count <= 0) return;
    row_label("Output device", t);
    ImGui::SetNextItemWidth(-1.0f);
    const char* chosen = m->settings.AudioDevice;
    // EndCombo may be called only when BeginCombo returned true, hence the early return.
    if (!ImGui::BeginCombo("##audiodev", launcher_model_audio_device_label(m))) return;
    // An empty stored name stands for the system default, and a null name selects it.
    if (ImGui::Selectable(launcher_i18n_text("(system default)"), chosen[0] == '\0'))
        launcher_model_set_audio_device(m, nullptr);
    for (int32_t i = 0; i < m->audio_device_count; ++i) {
        const char* name = m->audio_devices[i];
        if (!name || !*name) continue;
        // Two devices can share a name; the index keeps their ImGui IDs apart.
        ImGui::PushID(i);
        if (ImGui::Selectable(name, std::strcmp(name, chosen) == 0)) launcher_model_set_audio_device(m, name);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void msu1_row(LauncherModel* m, const LauncherTheme& t) {
    bool on = m->settings.Msu1Enabled != 0;
    if (ImGui::Checkbox(launcher_i18n_text("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
    if (m->msu1_folder_hint && *m->msu1_folder_hint) {
        ImGui::SameLine(0.0f, 6.0f);
        ImGui::TextColored(ruv(t.accent_text), "(?)");
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(360.0f);
            ImGui::TextUnformatted(launcher_i18n_text(m->msu1_folder_hint));
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
    // The folder line is drawn even while the switch is off, so the folder can be set first.
    settings_folder_line(m, t, m->settings.Msu1Dir, "Select MSU-1 music folder", launcher_model_set_msu1_dir);
}

}  // namespace

// Subtracts two 32-wide buttons and two 6-unit gaps: a control of 200 leaves 124, one of 134
// leaves 58. 58 is also the floor, used for a zero or negative width.
float audio_volume_field_w(float w) {
    return w <= 0.0f ? 58.0f : std::max(58.0f, w - 64.0f - 12.0f);
}

void draw_audio_controls(LauncherModel* m, const LauncherTheme& t) {
    eyebrow_tracked(launcher_i18n_text("AUDIO"));
    // Profiles with a fixed rate get no row at all, not a disabled one.
    if (!fixed_sample_rate(m)) {
        const float w = settings_cycle_w(m, "Sample rate", t, cycle_freq, launcher_model_freq_label);
        row_label_right("Sample rate", t, w);
        if (launcher_button(launcher_model_freq_label(m), ImVec2(w, 30))) cycle_freq(m);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", launcher_i18n_text("Choose the host audio output sample rate. Game and music speed "
                                                       "stay unchanged."));
    }
    volume_row(m, t);
    device_row(m, t);
    if (settings_spu_hq_offered(m)) {
        // The box is as wide as a frame is high, because an ImGui checkbox without visible text is
        // a square.
        row_label_right("High-quality SPU", t, ImGui::GetFrameHeight());
        bool on = m->settings.SpuHighQuality != 0;
        if (ImGui::Checkbox("##spuhq", &on)) launcher_model_toggle_spu_hq(m);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", launcher_i18n_text(
                                        "Enhance supported SPU voices after verification. CD/XA movie audio "
                                        "immediately uses the full original mix; other unsupported mixes fall back "
                                        "after verification. No extra delay is added."));
    }
    if (m->offers_msu1) msu1_row(m, t);
    if (m->language_count >= 1) {
        ImGui::Dummy(ImVec2(0, 6));
        eyebrow_tracked(launcher_i18n_text("LOCALIZATION"));
        auto cycle = [](LauncherModel* x) { launcher_model_cycle_language(x); };
        const float w = settings_cycle_w(m, "Language", t, cycle, launcher_model_language_label);
        row_label_right("Language", t, w);
        // The button's text, and with it its ID, changes with the language; the scope also
        // separates it from another button showing the same text.
        ImGui::PushID("language");
        if (launcher_button(launcher_model_language_label(m), ImVec2(w, 30))) launcher_model_cycle_language(m);
        ImGui::PopID();
    }
}
