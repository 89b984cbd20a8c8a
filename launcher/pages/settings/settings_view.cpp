/*
 * Draws the launcher's settings screens with ImGui, rebuilt from the model on every frame they are
 * shown. draw_settings sends the "psx" profile to a tabbed layout and other profiles to
 * generic_layout, which places the panels their profile lists in one or two columns. The display
 * rows come in a short and a long form, and draw_display_controls picks between them by what the
 * model offers. Rows read m->settings and hand clicks to model functions, so a row drawn later in
 * the same frame already sees the change. generic_layout must set g_settings_two_col before the
 * panels draw, because they size themselves by it.
 */
#include "launcher/pages/settings/settings_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/controller/hotkeys.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/pages/settings/audio_page.h"
#include "launcher/pages/settings/settings_rows.h"
#include "launcher/pages/settings/shader_presets.h"
#include "launcher/pages/settings/system_page.h"
#include "launcher/shell/launcher_dashboard.h"
#include "launcher/shell/launcher_widgets.h"

// Written by generic_layout on each draw and read by panel_video_draw and panel_audio_draw to
// decide whether their panel has a fixed height or grows with its content.
bool g_settings_two_col = true;

namespace {

// The ImGui frame in which each tab bar was last drawn. Starting at -2 keeps the first draw from
// looking like a continuation: frame 0 compares against -1, which -2 does not match.
int s_last_settings_frame = -2;
int s_last_display_tab_frame = -2;

constexpr const char* kPresetTip =
    "Faithful: native resolution, 4:3, original geometry, nearest filtering and PS1 dithering.\nBest: 4x resolution, "
    "corrected geometry/textures and higher-quality filtering. More GPU work; hardware may limit resolution.\nBoth use "
    "4:3 and keep original game timing and motion. Audio, bindings, cards and game-specific tuning are retained. "
    "Applies next launch; explicit command-line and environment overrides still win.";

// A model without a profile, or a profile without an id, counts as not PlayStation and so gets the
// generic layout.
bool is_psx(const LauncherModel* m) {
    return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;
}

// Works on the item drawn last, so it has to be called straight after the control it explains.
// ImGui reports a disabled item as not hovered unless `extra` carries
// ImGuiHoveredFlags_AllowWhenDisabled.
void tip(const char* text, ImGuiHoveredFlags extra = 0) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal | extra)) ImGui::SetTooltip("%s", launcher_i18n_text(text));
}

// The model function is a template argument, so each use yields a plain function pointer of its
// own that can be passed as a row's cycle callback without any captured state.
template <void (*Cycle)(LauncherModel*)>
void cycle_void(LauncherModel* m) {
    Cycle(m);
}
// The same for cycle functions that return a number. The result is dropped because the row asks
// its label function for the new text.
template <int32_t (*Cycle)(LauncherModel*)>
void cycle_int(LauncherModel* m) {
    (void)Cycle(m);
}

// The check box is only given the current value, and the change itself is made by `toggle`, so the
// model stays the one place that stores it. The tooltip comes after the row because tip looks at
// the last item.
void switch_row(LauncherModel* m, const LauncherTheme& t, const char* label, const char* id, int32_t value,
                void (*toggle)(LauncherModel*), const char* tooltip = nullptr) {
    if (settings_switch_row(label, id, value != 0, t)) toggle(m);
    if (tooltip) tip(tooltip);
}

// switch_row takes a function returning void, so this wrapper and the next drop the model
// function's result.
void toggle_skip_fmv(LauncherModel* m) {
    (void)launcher_model_toggle_skip_fmv(m);
}
void toggle_frame_interp(LauncherModel* m) {
    (void)launcher_model_toggle_frame_interp(m);
}

constexpr const char* kFrameBlendTip =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";
constexpr const char* kVsyncSwitchTip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run "
    "the game fast.";
constexpr const char* kVsyncComboTip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
    "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
    "fast.";

// A count of zero or less means there is no layout to choose, and the row is left out.
void screen_layout_row(LauncherModel* m, const LauncherTheme& t) {
    if (m->display_layout_count <= 0) return;
    settings_cycle_row(m, "Screen layout", "screen_layout", t, cycle_void<launcher_model_cycle_display_layout>,
                       launcher_model_display_layout_label);
}

// Draws exactly one row. A scaling filter offer wins over a texture filter offer, and the plain
// on/off switch is what remains when neither is made.
void linear_filter_row(LauncherModel* m, const LauncherTheme& t) {
    if (m->offers_scaling_filter)
        settings_cycle_row(m, "Scaling filter", nullptr, t, cycle_void<launcher_model_cycle_scaling_filter>,
                           launcher_model_scaling_filter_label);
    else if (m->offers_texture_filter)
        settings_cycle_row(m, "Texture filtering", nullptr, t, cycle_int<launcher_model_toggle_texture_filter>,
                           launcher_model_texture_filter_label);
    else
        switch_row(m, t, "Linear filtering", "##filter", m->settings.LinearFiltering, launcher_model_toggle_filter);
}

void hdpack_basic(LauncherModel* m, const LauncherTheme& t) {
    // ImGui flips this local copy, while the stored setting changes through the toggle call.
    bool on = m->settings.HdPackEnabled != 0;
    if (ImGui::Checkbox(launcher_i18n_text("HD texture pack"), &on)) launcher_model_toggle_hdpack(m);
    settings_folder_line(m, t, m->settings.HdPackDir, "Select HD pack folder (contains hires.txt)",
                         launcher_model_set_hdpack_dir);
}

// Unlike hdpack_basic this form has no folder picker: it shows the last part of the folder's path,
// with the whole path as the tooltip.
void hdpack_full(LauncherModel* m, const LauncherTheme& t) {
    bool on = m->settings.HdPackEnabled != 0;
    if (ImGui::Checkbox(launcher_i18n_text("HD textures"), &on)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0.0f, 14.0f);
    const char* dir = m->settings.HdPackDir;
    const char* slash = std::strrchr(dir, '/');
    const char* back = std::strrchr(dir, '\\');
    // Takes the text after whichever separator comes last, so mixed paths work. In "C:\packs/hd"
    // the slash lies further on, which gives "hd"; with no separator both candidates are `dir` and
    // the whole text is used. The pointers may be compared because they all point into the same
    // string.
    const char* last = std::max(slash ? slash + 1 : dir, back ? back + 1 : dir);
    char shown[192];
    elide_left(*last ? last : launcher_i18n_text("(none selected)"), ImGui::GetContentRegionAvail().x, shown,
               sizeof shown);
    ImGui::TextColored(ruv(t.text_muted), "%s", shown);
    if (dir[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dir);
}

void vsync_switch(LauncherModel* m, const LauncherTheme& t) {
    // The order of the tests matters: the overridden row is drawn by the call itself, so it must
    // run only when VSync is offered, and a true result means the row is already on screen.
    if (!m->offers_vsync || draw_vsync_overridden_row(m, t)) return;
    // The stored value 2 is Off, so the other modes, Adaptive and VRR included, show as a ticked
    // box.
    switch_row(m, t, "VSync", "##vsync", m->settings.VSync != 2, launcher_model_toggle_vsync, kVsyncSwitchTip);
}

// The model stores VRR only through its cycle (PlayStation profile): from
// Adaptive one step on.
void choose_vsync(LauncherModel* m, int32_t mode) {
    if (mode != 4) return launcher_model_set_vsync(m, mode);
    launcher_model_set_vsync(m, 3);
    // Steps on only if Adaptive was really stored. If the model kept another mode, a step from
    // there would land on something the user did not pick.
    if (m->settings.VSync == 3) launcher_model_cycle_vsync(m);
}

void vsync_combo(LauncherModel* m, const LauncherTheme& t) {
    if (!m->offers_vsync || draw_vsync_overridden_row(m, t)) return;
    struct Mode {
        int32_t value;
        const char* label;
    };
    // The order here is the order in the list, while `value` is what the settings store, so the
    // two need not match. VRR has to stay last because the list is shortened from the end.
    static constexpr Mode kModes[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}, {4, "VRR"}};
    // Profiles other than PlayStation see the first three modes, without VRR.
    const int32_t n = is_psx(m) ? 4 : 3;
    float w = 0.0f;
    // Measures all four labels, also when VRR is not listed, so the width does not depend on the
    // profile.
    for (const Mode& mode : kModes) settings_measure_label(mode.label, &w);
    w = settings_fit_w("VSync", t, w, true);
    row_label_right("VSync", t, w);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##vsync_mode", launcher_i18n_text(launcher_model_vsync_label(m)))) {
        for (int32_t i = 0; i < n; ++i)
            if (ImGui::Selectable(launcher_i18n_text(kModes[i].label), m->settings.VSync == kModes[i].value))
                choose_vsync(m, kModes[i].value);
        ImGui::EndCombo();
    }
    tip(kVsyncComboTip);
}

// A combo over labels 0..n-1 (empty labels skipped); the chosen index or -1.
int32_t index_combo(const LauncherTheme& t, const char* label, const char* id, const char* preview, int32_t n,
                    int32_t current, const char* (*label_at)(const LauncherModel*, int32_t), const LauncherModel* m) {
    // The width comes from every label rather than the current one, so the box keeps its size when
    // the choice changes.
    float w = 0.0f;
    for (int32_t i = 0; i < n; ++i) settings_measure_label(label_at(m, i), &w);
    w = settings_fit_w(label, t, w, true);
    row_label_right(label, t, w);
    ImGui::SetNextItemWidth(w);
    // Stays -1 in frames without a pick. Callers test for >= 0 because index 0 is a valid choice.
    int32_t chosen = -1;
    if (ImGui::BeginCombo(id, launcher_i18n_text(preview))) {
        for (int32_t i = 0; i < n; ++i) {
            const char* text = label_at(m, i);
            // Skipped entries keep their number: with the labels "A", "" and "C", picking "C"
            // returns 2, the index the model knows it by.
            if (!text || !*text) continue;
            if (ImGui::Selectable(launcher_i18n_text(text), i == current)) chosen = i;
        }
        ImGui::EndCombo();
    }
    return chosen;
}

void muted_wrapped(const LauncherTheme& t, const char* text) {
    if (!text || !*text) return;
    // A wrap position of 0 makes ImGui break lines at the right edge of the window or column.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ruv(t.text_muted), "%s", launcher_i18n_text(text));
    ImGui::PopTextWrapPos();
}

// The internal resolution list takes the place of the supersampling row, so the two are not shown
// together.
void renderer_rows(LauncherModel* m, const LauncherTheme& t) {
    settings_renderer_row(m, t, true);
    if (launcher_model_internal_resolution_offered(m)) {
        const int32_t v = index_combo(t, "Internal resolution", "##internal_resolution",
                                      launcher_model_internal_resolution_label(m),
                                      launcher_model_internal_resolution_count(m),
                                      launcher_model_internal_resolution_index(m),
                                      launcher_model_internal_resolution_label_at, m);
        // Has to come before the note below, since the note's text would otherwise be the last
        // item and take over the tooltip.
        tip("Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch display "
            "uses your monitor's full resolution.\nApplies when the game starts.\nAuto renders at your monitor's "
            "resolution and steps down\nwhen the game would miss frames, then back up.\nNetplay: your view only; "
            "other players are unaffected.");
        // The pick is stored before the note is fetched, so the note is asked for with the new
        // resolution already set.
        if (v >= 0) launcher_model_set_internal_resolution(m, v);
        muted_wrapped(t, launcher_model_internal_resolution_note(m));
    } else if (settings_aa_offered(m)) {
        settings_cycle_row(m, "Supersampling", "supersampling", t, cycle_int<launcher_model_cycle_supersampling>,
                           launcher_model_supersampling_label);
        tip("Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality "
            "via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
    }
}

void fmv_filter_row(LauncherModel* m, const LauncherTheme& t) {
    if (!m->offers_fmv_filter) return;
    const bool aa_offered = settings_aa_offered(m);
    // The normal row is drawn when antialiasing is not offered or is switched on. With
    // antialiasing offered and set to 0, a greyed button reading "Nearest" takes its place, and
    // the stored FMV filter is left as it was.
    if (!(aa_offered && m->settings.AntiAliasing == 0)) {
        settings_cycle_row(m, "FMV filtering", "fmv_filter", t, cycle_void<launcher_model_cycle_fmv_filter>,
                           launcher_model_fmv_filter_label);
        return;
    }
    const float w = settings_fit_w("FMV filtering", t, ImGui::CalcTextSize(launcher_i18n_text("Nearest")).x, false);
    row_label_right("FMV filtering", t, w);
    ImGui::PushID("fmv_filter");
    ImGui::BeginDisabled();
    launcher_button(launcher_i18n_text("Nearest"), ImVec2(w, 30.0f));
    ImGui::EndDisabled();
    ImGui::PopID();
    // The button above is disabled, so without this flag the explanation would not appear.
    tip("Antialiasing is off, so video is presented with hard pixels.", ImGuiHoveredFlags_AllowWhenDisabled);
}

void scanline_rows(LauncherModel* m, const LauncherTheme& t) {
    if (!m->offers_scanlines) return;
    row_label("Scanlines", t);
    bool on = m->settings.Scanlines != 0;
    if (ImGui::Checkbox("##scanlines", &on)) launcher_model_toggle_scanlines(m);
    tip("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; cleanest "
        "when the\nwindow is at least twice the console's line count tall.");
    // Reads the setting again instead of using `on`, so the strength slider follows what the model
    // stored, in the same frame as the click.
    if (!m->settings.Scanlines) return;
    row_label_right("Scanline strength", t, 150.0f);
    ImGui::PushID("scanline_strength");
    int32_t pct = launcher_model_scanline_strength_pct(m);
    ImGui::SetNextItemWidth(150.0f);
    // The slider starts at 1 because turning the effect off is the check box's job.
    if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%")) launcher_model_set_scanline_strength_pct(m, pct);
    ImGui::PopID();
}

void rewind_rows(LauncherModel* m, const LauncherTheme& t) {
    if (!m->offers_rewind) return;
    switch_row(m, t, "Rewind", "##rewind_enabled", m->settings.RewindEnabled, launcher_model_toggle_rewind_enabled,
               "Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the "
               "stored history.");
    // Read after the switch, so the rows below grey out in the frame of the click. Keeping it in a
    // local also makes BeginDisabled and EndDisabled match whatever the cycle rows do to the model
    // in between.
    const bool off = !m->settings.RewindEnabled;
    if (off) ImGui::BeginDisabled();
    settings_cycle_row(m, "Rewind buffer", nullptr, t, cycle_void<launcher_model_cycle_rewind_depth>,
                       launcher_model_rewind_depth_label);
    tip("How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more "
        "memory.\nTakes effect on the next launch.");
    settings_cycle_row(m, "Rewind interval", nullptr, t, cycle_void<launcher_model_cycle_rewind_interval>,
                       launcher_model_rewind_interval_label);
    tip("Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nSmaller intervals give finer control when choosing a "
        "moment.\nTakes effect on the next launch.");
    if (off) ImGui::EndDisabled();
}

// The short form, used while settings_video_full is false. Optional rows are tested one by one
// here, or inside the row functions they call.
void basic_form(LauncherModel* m, const LauncherTheme& t) {
    row_window_scale(m, t);
    if (launcher_model_render_pipeline_offered(m)) draw_render_pipeline(m, t);
    row_fullscreen(m, t);
    screen_layout_row(m, t);
    draw_aspect_row(m, t);
    if (m->offers_integer_scale)
        switch_row(m, t, "Integer scaling", "##intscale", m->settings.IntegerScale, launcher_model_toggle_integer_scale);
    linear_filter_row(m, t);
    if (m->offers_affine_filter)
        switch_row(m, t, "Affine background smoothing", "##affine_filter", m->settings.AffineFilter,
                   launcher_model_toggle_affine_filter);
    if (m->offers_frame_blend)
        switch_row(m, t, "Frame blending", "##frame_blend", m->settings.FrameBlend, launcher_model_toggle_frame_blend,
                   kFrameBlendTip);
    if (m->offers_run_ahead) row_run_ahead(m, t);
    vsync_switch(m, t);
    draw_shader_row(m, t);
    if (m->offers_hdpack) hdpack_basic(m, t);
}

// The long form. It shares many rows with basic_form, so a row meant for both has to be added in
// both places.
void full_form(LauncherModel* m, const LauncherTheme& t) {
    // A model that offers window sizes gets that row instead of the window scale, not both.
    if (m->offers_window_size)
        settings_cycle_row(m, "Window size", nullptr, t, cycle_int<launcher_model_cycle_window_size>,
                           launcher_model_window_size_label);
    else row_window_scale(m, t);
    if (m->offers_integer_scale)
        switch_row(m, t, "Integer scaling", "##intscale", m->settings.IntegerScale, launcher_model_toggle_integer_scale);
    renderer_rows(m, t);
    row_fullscreen(m, t);
    screen_layout_row(m, t);
    draw_aspect_row(m, t);
    linear_filter_row(m, t);
    if (m->offers_frame_blend)
        switch_row(m, t, "Frame blending", "##frame_blend", m->settings.FrameBlend, launcher_model_toggle_frame_blend,
                   kFrameBlendTip);
    if (settings_aa_offered(m))
        settings_cycle_row(m, "Antialiasing", "antialiasing", t, cycle_int<launcher_model_cycle_aa>,
                           launcher_model_aa_label);
    fmv_filter_row(m, t);
    if (m->offers_affine_filter)
        switch_row(m, t, "Affine background smoothing", "##affine_filter", m->settings.AffineFilter,
                   launcher_model_toggle_affine_filter);
    draw_shader_row(m, t);
    if (m->offers_screen_kind)
        settings_cycle_row(m, "Screen model", nullptr, t, cycle_int<launcher_model_cycle_screen_kind>,
                           launcher_model_screen_kind_label);
    scanline_rows(m, t);
    // Here the pipeline switches are limited to the PlayStation profile, while basic_form shows
    // them wherever the model offers them.
    if (is_psx(m) && launcher_model_render_pipeline_offered(m)) draw_render_pipeline(m, t);
    settings_interp_rows(m, t);
    vsync_combo(m, t);
    settings_skip_fmv_row(m, t);
    rewind_rows(m, t);
    if (m->offers_run_ahead) row_run_ahead(m, t);
    if (m->offers_hdpack) hdpack_full(m, t);
}

void psx_general_tab(LauncherModel* m, const LauncherTheme& t) {
    // Shared state that changes how the row helpers lay out labels. It must be cleared again at
    // the end, or rows drawn afterwards would keep the narrow column, so no early return may be
    // added in between.
    g_psx_compact_settings = true;
    const bool input_card = launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
                            launcher_model_virtual_stylus_available(m);
    // There are three cards, plus the input card when the model has something for it. With fewer
    // columns than cards TableNextColumn wraps: four cards in two columns make two rows.
    const int32_t columns = settings_general_columns(ImGui::GetContentRegionAvail().x, input_card);
    if (ImGui::BeginTable("psx_general_groups", columns, ImGuiTableFlags_SizingStretchSame)) {
        ImGui::TableNextColumn();
        ImGui::BeginChild("System", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
        eyebrow_tracked(launcher_i18n_text("SYSTEM"));
        // When the game info names a BIOS file, the row for that file replaces the general system
        // controls. The wider padding is pushed for that one call and popped right after it.
        if (m->info && m->info->bios_file_name) {
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
            draw_named_system_file(m, t);
            ImGui::PopStyleVar();
        } else {
            draw_system_controls(m, t);
        }
        psx_runtime_rows(m, "general", "System", false);
        psx_advanced_section(m, "general", "System");
        // ImGui wants EndChild after every BeginChild, whatever BeginChild returned, so the result
        // is not tested.
        ImGui::EndChild();
        ImGui::TableNextColumn();
        ImGui::BeginChild("Audio", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
        draw_audio_controls(m, t);
        psx_runtime_rows(m, "general", "Audio", false);
        psx_package_switch_row(m);
        psx_advanced_section(m, "general", "Audio");
        ImGui::EndChild();
        ImGui::TableNextColumn();
        psx_feature_card(m, t, "REWIND", "psx.feature.rewind");
        if (input_card) {
            ImGui::TableNextColumn();
            ImGui::BeginChild("Input card", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
            draw_input_controls(m, t);
            ImGui::EndChild();
        }
        ImGui::EndTable();
    }
    g_psx_compact_settings = false;
}

void psx_display_page(LauncherModel* m, const LauncherTheme& t) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(launcher_i18n_text("Picture preset"));
    ImGui::SameLine();
    const int32_t preset = psx_current_preset(m);
    // A negative preset number means the current settings match neither preset; 0 is Faithful and
    // anything above is Best.
    ImGui::TextDisabled("%s", launcher_i18n_text(preset < 0 ? "Custom" : preset == 0 ? "Faithful" : "Best"));
    // Asked once and kept, so the disabled block is closed exactly when it was opened, even if a
    // click in between applies a preset.
    const bool available = psx_preset_available(m);
    if (!available) ImGui::BeginDisabled();
    if (launcher_button(launcher_i18n_text("Faithful")) && psx_preset_available(m)) psx_apply_preset(m, false);
    ImGui::SameLine();
    if (launcher_button(launcher_i18n_text("Best")) && psx_preset_available(m)) psx_apply_preset(m, true);
    if (!available) ImGui::EndDisabled();
    // EndDisabled adds no item, so this still looks at the Best button, and the flag lets the text
    // appear while that button is greyed out.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(360.0f);
        ImGui::TextUnformatted(launcher_i18n_text(kPresetTip));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    ImGui::Spacing();
    // Set after the preset line, so that only the tabs below use the narrow label column.
    g_psx_compact_settings = true;
    const int frame = ImGui::GetFrameCount();
    // True when this page was not drawn in the previous frame. Last drawn in frame 101 and opened
    // again in 150, 101 differs from 149 and the Display tab is forced; in 151 the stamp is 150
    // and the user's own tab choice holds. Visiting General or Hotkeys also breaks the run, so
    // coming back starts at Display.
    const bool reselect = s_last_display_tab_frame != frame - 1;
    s_last_display_tab_frame = frame;
    if (ImGui::BeginTabBar("PSX display tabs")) {
        if (ImGui::BeginTabItem(launcher_i18n_text("Display"), nullptr, reselect ? ImGuiTabItemFlags_SetSelected : 0)) {
            psx_card_row(m, t, "psxdisp", psx_display_card, psx_image_quality_card);
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem(launcher_i18n_text("PGXP"))) {
            psx_card_row(m, t, "psxpgxp", psx_pgxp_card, psx_pgxp_cpu_card);
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem(launcher_i18n_text("Presentation"))) {
            psx_card_row(m, t, "psxpres", psx_presentation_card, psx_crt_card);
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    g_psx_compact_settings = false;
}

void psx_layout(LauncherModel* m, const LauncherTheme& t) {
    const int frame = ImGui::GetFrameCount();
    // The same test for the outer tabs: reopening the settings starts at General, while staying on
    // the page leaves the chosen tab alone. The stamp is written before the early return below, so
    // it is current even when the tab bar is not drawn.
    const bool reselect = s_last_settings_frame != frame - 1;
    s_last_settings_frame = frame;
    if (!ImGui::BeginTabBar("Settings tabs")) return;
    if (ImGui::BeginTabItem(launcher_i18n_text("General"), nullptr, reselect ? ImGuiTabItemFlags_SetSelected : 0)) {
        psx_general_tab(m, t);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem(launcher_i18n_text("Display"))) {
        psx_display_page(m, t);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem(launcher_i18n_text("Hotkeys"))) {
        panel_hotkeys_draw(m, &t);
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}

// Callers pass a panel that is not null. The child's own background is made transparent, and a
// `fixed_h` of 0 lets the height follow the content.
void column_child(const char* id, float width, float fixed_h, const LauncherPanel* p, LauncherModel* m,
                  const LauncherTheme& t) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (fixed_h > 0.0f) ImGui::BeginChild(id, ImVec2(width, fixed_h));
    else ImGui::BeginChild(id, ImVec2(width, 0), ImGuiChildFlags_AutoResizeY);
    p->draw(m, &t);
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void generic_layout(LauncherModel* m, const LauncherTheme& t) {
    const float gap = t.gap;
    const float avail = ImGui::GetContentRegionAvail().x;
    // Must be settled before any panel draws, since the panels read it to choose their height.
    g_settings_two_col = settings_two_columns(avail, gap);
    const char* const* list = m->profile ? m->profile->settings_panels : nullptr;
    if (!list) return;
    // Two columns share what is left after one gap: 1000 wide with a gap of 20 gives 490 each. A
    // single column takes the full width.
    const float col = g_settings_two_col ? (avail - gap) * 0.5f : avail;
    const LauncherPanel* video = find_composed(list, "video", m);
    const LauncherPanel* audio = find_composed(list, "audio", m);
    const LauncherPanel* hotkeys = find_composed(list, "hotkeys", m);
    // Remembered so that the audio column can start at the same height as the video column after
    // that one has moved the cursor down.
    const ImVec2 top = ImGui::GetCursorPos();
    float left_bottom = top.y;
    if (video) {
        // A simple panel in two columns gets a fixed height of 240, the same as a simple audio
        // panel, so the two boxes line up. Otherwise 0 lets it grow.
        column_child("set_l", col, g_settings_two_col && settings_video_simple(m) ? 240.0f : 0.0f, video, m, t);
        left_bottom = ImGui::GetCursorPosY();
    }
    float right_bottom = left_bottom;
    if (audio) {
        if (video && g_settings_two_col) ImGui::SetCursorPos(ImVec2(top.x + col + gap, top.y));
        else if (video) ImGui::Dummy(ImVec2(0, gap));
        // Taken before the child is drawn, because ImGui then returns the cursor to the start of a
        // new line. The further panels use it to stay below the audio panel.
        const float x = ImGui::GetCursorPosX();
        column_child("set_r", col, g_settings_two_col && settings_audio_simple(m) ? 240.0f : 0.0f, audio, m, t);
        right_bottom = ImGui::GetCursorPosY();
        bool further = false;
        // The list ends with a null pointer. The three ids with a place of their own are skipped,
        // and of the rest only panels marked for column 1 are stacked here, in list order.
        for (const char* const* id = list; *id; ++id) {
            if (!std::strcmp(*id, "video") || !std::strcmp(*id, "audio") || !std::strcmp(*id, "hotkeys")) continue;
            const LauncherPanel* p = find_composed(list, *id, m);
            if (!p || p->column != 1) continue;
            char name[48];
            // The panel id goes into the child's name so that each stacked child has its own ImGui
            // identity.
            std::snprintf(name, sizeof name, "set_r_%s", *id);
            ImGui::SetCursorPos(ImVec2(x, right_bottom + gap));
            column_child(name, col, 0.0f, p, m, t);
            right_bottom = ImGui::GetCursorPosY();
            further = true;
        }
        if (further) ImGui::SetCursorPos(ImVec2(top.x, std::max(left_bottom, right_bottom) + gap));
    } else {
        // Without an audio panel there is no right column to stack under, so the column 1 panels
        // draw straight into the page at the cursor.
        for (const char* const* id = list; *id; ++id) {
            if (!std::strcmp(*id, "video") || !std::strcmp(*id, "audio") || !std::strcmp(*id, "hotkeys")) continue;
            const LauncherPanel* p = find_composed(list, *id, m);
            if (p && p->column == 1) p->draw(m, &t);
        }
    }
    if (hotkeys) hotkeys->draw(m, &t);
}

}  // namespace

void settings_renderer_row(LauncherModel* m, const LauncherTheme& t, bool with_tip) {
    if (!launcher_model_renderer_offered(m)) return;
    const int32_t v = index_combo(t, "Renderer", "##renderer", launcher_model_renderer_label(m),
                                  launcher_model_renderer_count(m), m->settings.RendererIndex,
                                  launcher_model_renderer_label_at, m);
    // Shows the current renderer's name as the tooltip, and comes before the note so that it still
    // refers to the combo.
    if (with_tip) tip(launcher_model_renderer_label(m));
    if (v >= 0) launcher_model_set_renderer(m, v);
    muted_wrapped(t, launcher_model_renderer_note(m));
}

void settings_interp_rows(LauncherModel* m, const LauncherTheme& t) {
    // Nothing is drawn while the renderer index is 0, even if the model offers interpolation.
    if (!m->offers_frame_interp || m->settings.RendererIndex == 0) return;
    switch_row(m, t, "Frame interpolation", "##fi", m->settings.FrameInterp, toggle_frame_interp);
    // Checked after the switch, so the target row appears or goes in the same frame as the click.
    if (m->settings.FrameInterp)
        settings_cycle_row(m, "Presentation target", nullptr, t, cycle_void<launcher_model_cycle_interp_fps>,
                           launcher_model_interp_fps_label);
}

void settings_skip_fmv_row(LauncherModel* m, const LauncherTheme& t) {
    if (m->offers_skip_fmv) switch_row(m, t, "Skip FMVs", "##skipfmv", m->settings.SkipFmv, toggle_skip_fmv);
}

// From 1180 wide each card gets its own column, three or four of them. From 760 up to that there
// are two, and below 760 one.
int32_t settings_general_columns(float width, bool input_card) {
    if (width >= 1180.0f) return input_card ? 4 : 3;
    return width >= 760.0f ? 2 : 1;
}

// Two columns are used when half the width holds a long label, 150 for a control and three gaps.
// If the label measures 200 and the gap is 20, a half needs 410, so the page must be at least 840
// wide. The text is measured in the current font, so the limit moves with the font size.
bool settings_two_columns(float width, float gap) {
    const float half = (width - gap) * 0.5f;
    return half >= ImGui::CalcTextSize("Affine background smoothing").x + 150.0f + 3.0f * gap;
}

// One of these offers is enough to switch draw_display_controls to full_form.
bool settings_video_full(const LauncherModel* m) {
    const bool extra = settings_aa_offered(m);
    return m->offers_window_size || launcher_model_renderer_offered(m) || extra || m->offers_texture_filter ||
           m->offers_screen_kind || m->offers_scanlines || m->offers_fmv_filter || m->offers_frame_interp ||
           m->offers_skip_fmv || m->offers_rewind;
}

// True when none of the listed offers is made, which allows the fixed height of 240. An optional
// row that is not tested here could be cut off, since a panel of fixed size does not scroll.
bool settings_video_simple(const LauncherModel* m) {
    return !(settings_video_full(m) || m->aspect_label_count > 0 || m->aspect_offers != 0 || m->offers_shader ||
             m->offers_scaling_filter || m->offers_affine_filter || m->offers_frame_blend || m->offers_vsync ||
             m->offers_run_ahead || m->display_layout_count > 0 || m->offers_integer_scale || m->offers_hdpack);
}

// The audio counterpart: a high-quality SPU offer, a language list or a device list makes the
// panel grow with its content.
bool settings_audio_simple(const LauncherModel* m) {
    const bool spu_hq = settings_spu_hq_offered(m);
    return !(spu_hq || m->language_count > 0 || m->audio_device_count > 0);
}

void draw_settings(LauncherModel* m, const LauncherTheme& t) {
    // The one null check on this path; the layouts and rows below it use the model without testing
    // it.
    if (!m) return;
    if (is_psx(m)) psx_layout(m, t);
    else generic_layout(m, t);
}

void draw_display_controls(LauncherModel* m, const LauncherTheme& t) {
    eyebrow_tracked(launcher_i18n_text("DISPLAY"));
    if (settings_video_full(m)) full_form(m, t);
    else basic_form(m, t);
}

extern "C" void panel_video_draw(LauncherModel* m, const LauncherTheme* t) {
    // The exact opposite of the condition under which generic_layout gives the column a height of
    // 240, so the panel fits its content just when the column does. Change both together, or panel
    // and column would disagree about the height.
    const bool fits = !settings_video_simple(m) || !g_settings_two_col;
    settings_begin_panel("disp", fits);
    draw_display_controls(m, *t);
    // Closes the child that settings_begin_panel opened.
    ImGui::EndChild();
}

extern "C" void panel_audio_draw(LauncherModel* m, const LauncherTheme* t) {
    // Has to mirror the height choice for the audio column in generic_layout, as the video panel
    // does for its own.
    const bool fits = !settings_audio_simple(m) || !g_settings_two_col;
    settings_begin_panel("audio", fits);
    draw_audio_controls(m, *t);
    ImGui::EndChild();
}
