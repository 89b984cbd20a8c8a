/*
 * Draws the rows of a settings view with ImGui: a label on the left and a combo, button or
 * checkbox on the right. A row first works out its control width, often through settings_fit_w,
 * then row_label_right draws the label and moves the cursor to where the control goes, and only
 * then is the control drawn. One shared flag switches both helpers between a wide and a compact
 * layout. Clicks go back to the model through its setters, through a cycle function, or, in the
 * pipeline rows, straight into a settings field.
 */
#include "launcher/pages/settings/settings_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/pick_request.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/shell/launcher_widgets.h"

// Read by both row_label_right and settings_fit_w, so it must not change between the two calls of
// one row, or width and position would come from different layouts.
bool g_psx_compact_settings = false;

namespace {

struct LabelTip {
    const char* label;
    const char* tip;
};

// Keyed by the untranslated label, exactly as a row passes it. Rewording a label at its row
// without changing it here silently drops its tooltip.
constexpr LabelTip kLabelTips[] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync",
     "Synchronize presentation with the display to reduce tearing. This does not increase game simulation speed."},
    {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
    {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
    {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
};

struct Choice {
    int32_t value;
    const char* label;
};

constexpr Choice kFullscreen[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
// Kept in order without gaps: settings_scale_preview takes entry scale - 1.
constexpr Choice kScales[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
// Each value equals its index, which row_run_ahead relies on to pick the preview text.
constexpr Choice kRunAhead[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};

constexpr const char* kRunAheadTip =
    "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of depth\n"
    "costs one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during netplay,\nwhere a "
    "peer's input cannot be predicted.";

// Label column of the compact layout: 300 available gives 144, 500 would give 240 and is capped at
// 190.
float compact_label_w(float avail) {
    return std::min(0.48f * avail, 190.0f);
}

template <size_t N>
float widest(const Choice (&choices)[N]) {
    float w = 0.0f;
    for (const Choice& c : choices) w = std::max(w, ImGui::CalcTextSize(launcher_i18n_text(c.label)).x);
    return w;
}

// A combo over `choices`; the chosen value, or `none` when nothing was chosen.
template <size_t N>
int32_t choice_combo(const char* label, const char* id, const char* preview, int32_t current,
                     const Choice (&choices)[N], const LauncherTheme& t, int32_t none) {
    // The width has to be known before the label is drawn, because row_label_right uses it to
    // place the combo against the right edge.
    const float w = settings_fit_w(label, t, widest(choices), true);
    row_label_right(label, t, w);
    ImGui::SetNextItemWidth(w);
    // `none` must lie outside the values in `choices`. Clicking the entry that is already current
    // also returns its value, so a result means "clicked", not "changed".
    int32_t chosen = none;
    if (ImGui::BeginCombo(id, preview)) {
        for (const Choice& c : choices)
            if (ImGui::Selectable(launcher_i18n_text(c.label), c.value == current)) chosen = c.value;
        ImGui::EndCombo();
    }
    return chosen;
}

// Adapts settings_measure_label to the callback shape of launcher_model_each_cycle_label; the
// integer is ignored.
void sink_label(const char* text, void* context, int32_t) {
    settings_measure_label(text, context);
}

// Tests the item submitted last, so call it right after the control and before drawing anything
// else.
void delayed_tip(const char* text, ImGuiHoveredFlags extra = 0) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal | extra)) ImGui::SetTooltip("%s", text);
}

// Any nonzero field shows as checked. The field is written only on a click, and then as exactly 0
// or 1.
bool pipeline_row(const LauncherTheme& t, const char* label, const char* id, int32_t* field, const char* tip,
                  bool tip_disabled) {
    row_label_right(label, t, 150.0f);
    bool on = *field != 0;
    const bool changed = ImGui::Checkbox(id, &on);
    if (changed) *field = on ? 1 : 0;
    // ImGui reports a disabled item as not hovered unless this flag is set; without it a greyed
    // row could not explain what it needs.
    delayed_tip(tip, tip_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0);
    return changed;
}

}  // namespace

const char* settings_label_tooltip(const char* label) {
    if (!label) return nullptr;
    for (const LabelTip& e : kLabelTips)
        if (std::strcmp(e.label, label) == 0) return e.tip;
    return nullptr;
}

void row_label_right(const char* label, const LauncherTheme& t, float control_width) {
    const float avail = ImGui::GetContentRegionAvail().x;
    const char* text = launcher_i18n_text(label);
    if (g_psx_compact_settings) {
        // Same column as in settings_fit_w, so label and control widths add up to no more than the
        // row.
        const float column = compact_label_w(avail);
        const float x0 = ImGui::GetCursorPosX();
        const float y0 = ImGui::GetCursorPosY();
        ImGui::AlignTextToFramePadding();
        // The wrap position is in window coordinates, hence x0 is added; a long label wraps short
        // of the control.
        ImGui::PushTextWrapPos(x0 + column - t.space_sm);
        ImGui::TextColored(ruv(t.text_muted), "%s", text);
        ImGui::PopTextWrapPos();
        ImGui::SameLine(0.0f, 0.0f);
        ImGui::SetCursorPosX(x0 + column);
        // A wrapped label is several lines high; going back to y0 keeps the control level with its
        // first line.
        ImGui::SetCursorPosY(y0);
        return;
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ruv(t.text_muted), "%s", text);
    // Looks up the raw label, not the translated `text`, which would miss the table in other
    // languages. The compact layout has returned by now and shows no such tooltip.
    if (const char* tip = settings_label_tooltip(label))
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text(tip));
    ImGui::SameLine(0.0f, 0.0f);
    // After SameLine the available width is what remains right of the label. With 400 left and a
    // control of 150 the cursor moves 250; with too little left it still moves by t.gap.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(t.gap, ImGui::GetContentRegionAvail().x - control_width));
}

// Call this before drawing the label, since it takes the available width as that of the whole row.
float settings_fit_w(const char* label, const LauncherTheme& t, float content_width, bool has_arrow) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // 300 available leaves 156 beside the label; 500 would leave 310 and is capped at 230.
    if (g_psx_compact_settings) return std::min(230.0f, avail - compact_label_w(avail));
    const ImGuiStyle& s = ImGui::GetStyle();
    const float w = std::max(150.0f, content_width + 2.0f * s.FramePadding.x + (has_arrow ? ImGui::GetFrameHeight() : 0.0f));
    const float room = avail - ImGui::CalcTextSize(launcher_i18n_text(label)).x - t.gap;
    // A wanted width of 260 with room for 200 gives 200. With room for 120 it gives 150, the
    // floor, and the row runs over.
    return w <= room ? w : std::max(room, 150.0f);
}

// Keeps a running maximum, so the caller starts the float at 0 and passes the same one for every
// label.
void settings_measure_label(const char* text, void* widest_out) {
    float* w = static_cast<float*>(widest_out);
    if (w && text) *w = std::max(*w, ImGui::CalcTextSize(launcher_i18n_text(text)).x);
}

// Measures the labels of the whole cycle rather than the current one, so the button keeps its
// width as it steps.
float settings_cycle_w(const LauncherModel* m, const char* label, const LauncherTheme& t, LauncherCycleFn cycle,
                       LauncherLabelFn label_of) {
    float w = 0.0f;
    launcher_model_each_cycle_label(m, cycle, label_of, sink_label, &w);
    return settings_fit_w(label, t, w, false);
}

bool settings_cycle_row(LauncherModel* m, const char* label, const char* scope, const LauncherTheme& t,
                        LauncherCycleFn cycle, LauncherLabelFn label_of) {
    const float w = settings_cycle_w(m, label, t, cycle, label_of);
    row_label_right(label, t, w);
    // Two rows can show the same button text, so the id is scoped per row. Pass `scope` where two
    // rows share a label.
    ImGui::PushID(scope ? scope : label);
    const bool clicked = launcher_button(launcher_i18n_text(label_of(m)), ImVec2(w, 30.0f));
    ImGui::PopID();
    if (clicked) cycle(m);
    return clicked;
}

// `on` is a copy: true means the box was clicked, and the caller has to store the flipped value
// itself.
bool settings_switch_row(const char* label, const char* id, bool on, const LauncherTheme& t) {
    row_label_right(label, t, ImGui::GetFrameHeight());
    return ImGui::Checkbox(id, &on);
}

bool settings_aa_offered(const LauncherModel* m) {
    return m && m->info && m->info->offers_video_extra != 0;
}

bool settings_spu_hq_offered(const LauncherModel* m) {
    return m && m->info && m->info->offers_audio_freq != 0;
}

void settings_folder_line(LauncherModel* m, const LauncherTheme& t, const char* folder, const char* pick_title,
                          void (*set)(LauncherModel*, const char*)) {
    // Continues the line the caller has begun, so something must have been drawn on it already.
    ImGui::SameLine(0.0f, 14.0f);
    char shown[192];
    const char* dir = folder && folder[0] ? folder : launcher_i18n_text("(not set)");
    // Leaves 78 for the button plus a gap: with 400 available and a gap of 8 the path gets 314,
    // and never less than 50.
    elide_left(dir, std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - t.space_sm), shown, sizeof shown);
    ImGui::TextColored(ruv(t.text_muted), "%s", shown);
    ImGui::SameLine();
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - 78.0f));
    // The callback copies `m` and `set` and refers to no local of this call; the model must
    // outlive the request. A null path leaves the folder as it was.
    if (launcher_button(launcher_i18n_text("Browse"), ImVec2(78, 30)))
        ui_pick_folder(m, pick_title, [m, set](const char* path) {
            if (path) set(m, path);
        });
}

// With `fits` the panel grows to its content. Otherwise it fills the remaining space and neither
// scrolls nor shows a scrollbar. The caller owes an EndChild in both cases.
void settings_begin_panel(const char* id, bool fits) {
    if (fits) ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    else
        ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_Borders,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

// 0 and negative scales read as "1x", 3 picks entry 2, "3x", and anything above 6 gives an empty
// text.
const char* settings_scale_preview(int32_t scale) {
    if (scale < 2) return "1x";
    return scale > 6 ? "" : kScales[scale - 1].label;
}

void row_fullscreen(LauncherModel* m, const LauncherTheme& t) {
    const int32_t v = choice_combo("Fullscreen", "##fullscreen", launcher_i18n_text(launcher_model_fullscreen_label(m)),
                                   m->settings.Fullscreen, kFullscreen, t, -1);
    if (v >= 0) launcher_model_set_fullscreen(m, v);
}

void row_window_scale(LauncherModel* m, const LauncherTheme& t) {
    // Window scale has no use outside windowed mode, so either fullscreen mode greys the row.
    const bool disabled = m->settings.Fullscreen != 0;
    if (disabled) ImGui::BeginDisabled();
    const int32_t cur = m->settings.WindowScale;
    const int32_t v = choice_combo("Window scale", "##window_scale", launcher_i18n_text(settings_scale_preview(cur)),
                                   cur, kScales, t, -1);
    if (disabled) ImGui::EndDisabled();
    // Runs on every draw, clicked or not: a stored 0 or less becomes 1, while an 8 is handed back
    // unchanged.
    launcher_model_set_scale(m, v >= 0 ? v : cur <= 0 ? 1 : cur);
}

void row_run_ahead(LauncherModel* m, const LauncherTheme& t) {
    const int32_t cur = m->settings.RunAhead;
    // The range check guards the array index; a stored depth outside 0 to 4 shows no preview.
    const char* preview = cur >= 0 && cur <= 4 ? kRunAhead[cur].label : "";
    const int32_t v = choice_combo("Run-ahead", "##run_ahead", launcher_i18n_text(preview), cur, kRunAhead, t, -1);
    delayed_tip(launcher_i18n_text(kRunAheadTip));
    launcher_model_set_run_ahead(m, v >= 0 ? v : cur);
}

void draw_aspect_row(LauncherModel* m, const LauncherTheme& t) {
    if (m->aspect_label_count <= 0 && m->aspect_offers == 0) return;
    const DorvikLauncherCGameInfo* g = m->info;
    const char* own = g ? g->aspect_hint_texts[0] : nullptr;
    const char* tip = g ? g->aspect_hint_texts[1] : nullptr;
    const bool experimental = g && g->aspect_experimental;
    const char* label = own && *own ? own : "Aspect ratio";
    // Where the game offers the adaptive view, the button steps through the
    // view modes: the aspects, then Adaptive.
    const bool adaptive = m->offers_adaptive_view != 0;
    // Both functions are picked by the same flag, so the button text belongs to the cycle a click
    // advances.
    const LauncherCycleFn cycle = adaptive ? launcher_model_cycle_view_mode : launcher_model_cycle_aspect;
    const LauncherLabelFn label_of = adaptive ? launcher_model_view_mode_label : launcher_model_aspect_label;
    const float w = settings_cycle_w(m, label, t, cycle, label_of);
    const char* mark = launcher_i18n_text("EXPERIMENTAL");
    // The mark sits right of the button, so its width and the 8 gap are reserved too: a button of
    // 150 and a mark of 90 take 248.
    row_label_right(label, t, experimental ? w + ImGui::CalcTextSize(mark).x + 8.0f : w);
    ImGui::PushID("aspect_ratio");
    if (launcher_button(label_of(m), ImVec2(w, 30.0f))) cycle(m);
    ImGui::PopID();
    // Has to come before the mark is drawn, or the tooltip would attach to the mark instead of the
    // button.
    if (tip && *tip) delayed_tip(tip);
    if (experimental) {
        ImGui::SameLine(0.0f, 8.0f);
        ImGui::TextColored(ruv(t.warning), "%s", mark);
    }
}

// Returns true once it has drawn the locked row, and false with nothing drawn when no mod forces
// VSync off, so the caller knows whether the row is still needed.
bool draw_vsync_overridden_row(LauncherModel* m, const LauncherTheme& t) {
    const char* mod = launcher_model_vsync_forced_off_by(m);
    if (!mod) return false;
    float widest_mode = 0.0f;
    for (const char* s : {"Off", "On", "Adaptive", "VRR"}) settings_measure_label(s, &widest_mode);
    const float w = settings_fit_w("VSync", t, widest_mode, true);
    row_label_right("VSync", t, w);
    ImGui::SetNextItemWidth(w);
    ImGui::BeginDisabled();
    if (ImGui::BeginCombo("##vsync_overridden", launcher_i18n_text("Off"))) ImGui::EndCombo();
    ImGui::EndDisabled();
    char line[256];
    // snprintf cuts a long mod name to fit the buffer and still ends the text.
    std::snprintf(line, sizeof line, "%s %s", launcher_i18n_text("Off while this mod is on:"), mod);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ruv(t.text_muted), "%s", line);
    ImGui::PopTextWrapPos();
    return true;
}

void draw_render_pipeline(LauncherModel* m, const LauncherTheme& t) {
    DorvikLauncherCSettings& s = m->settings;
    pipeline_row(t, "Render thread", "##render_thread", &s.RenderThread,
                 launcher_i18n_text("Draws on a separate thread so the game keeps running while a frame renders.\n"
                                    "Turn off if you see stutter or glitches. Applies at next launch."),
                 false);
    // Asked after the Render thread row has stored its click, so the answer can reflect it in the
    // same frame. Held in a local so that BeginDisabled and EndDisabled stay paired.
    const bool children = launcher_model_render_pipeline_children_enabled(m) != 0;
    if (!children) ImGui::BeginDisabled();
    pipeline_row(t, "Present thread", "##present_thread", &s.PresentThread,
                 launcher_i18n_text("Shows finished frames from another thread so waiting for the display never "
                                    "stalls drawing.\nNeeds Render thread. Applies at next launch."),
                 true);
    pipeline_row(t, "Smooth motion", "##frame_generation", &s.FrameGeneration,
                 launcher_i18n_text("Adds extra in-between frames up to your display's refresh rate, made from the "
                                    "camera.\nAdds up to one frame of delay. Needs Render thread. Applies at next "
                                    "launch."),
                 true);
    if (!children) ImGui::EndDisabled();
}
