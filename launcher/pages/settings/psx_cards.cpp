/*
 * Builds the PS1 settings cards from the mod provider's features and the launcher's own display
 * settings, and handles the two presets that set many of them together. Features and options are
 * fetched from the provider by index on each draw, so the structs here are short-lived snapshots.
 * Changes go back through the provider or launcher_model_* calls. psx_option_group and
 * psx_option_advanced decide which runtime options land in which card. The preset functions share
 * two tables: availability is checked against them, the current state is compared with them, and
 * applying writes them out.
 */
#include "launcher/pages/settings/psx_cards.h"

#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/mods/mod_options.h"
#include "launcher/pages/play.h"
#include "launcher/pages/settings/settings_rows.h"
#include "launcher/pages/settings/settings_view.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

constexpr const char* kRuntime = "psx.runtime.settings";
constexpr const char* kResolution = "psx.enhancement.internal-resolution";
constexpr const char* kFiltering = "psx.enhancement.image-filtering";
constexpr const char* kPgxp = "psx.enhancement.pgxp";
constexpr const char* kCrt = "psx.enhancement.crt-filter";
constexpr const char* kAudio = "psx.enhancement.enhanced-audio";

// One provider option with the value it takes in each preset. The texts are compared with the
// provider's value strings byte for byte, so they must be spelled as the provider spells them.
struct PresetOption {
    const char* package;
    const char* feature;
    const char* option;
    const char* faithful;
    const char* best;
};
// A row whose two values match, such as video.supersample, does not tell the presets apart, but it
// still has to hold for either to count as active. psx_preset_available requires the provider to
// offer every option listed here, so a new row can make both presets unavailable.
constexpr PresetOption kPresetOptions[] = {
    {kResolution, "internal-resolution", "resolution", "1x", "4x"},
    {kFiltering, "image-filtering", "smoothing", "sharp", "smooth"},
    {kFiltering, "image-filtering", "texture_filtering", "nearest", "bilinear"},
    {kFiltering, "image-filtering", "fmv_filtering", "nearest", "bicubic"},
    {kRuntime, "display", "video.geometry_correction", "false", "true"},
    {kRuntime, "display", "video.perspective_texturing", "false", "true"},
    {kRuntime, "display", "video.antialiasing_mode", "off", "fxaa_hq"},
    {kRuntime, "display", "video.dithering", "on", "fine"},
    {kRuntime, "display", "video.texture_lod", "off", "mipmap"},
    {kRuntime, "display", "video.anisotropic_filtering", "1", "16"},
    {kRuntime, "display", "video.fmv_chroma_smoothing", "false", "true"},
    {kRuntime, "display", "video.accurate_blending", "true", "true"},
    {kRuntime, "display", "video.bloom", "0", "0"},
    {kRuntime, "display", "video.post_shader", "", ""},
    {kRuntime, "display", "video.supersample", "1", "1"},
};

// A feature switch that has the same state in both presets.
struct PresetFeature {
    const char* package;
    const char* feature;
    uint32_t enabled;
};
constexpr PresetFeature kPresetFeatures[] = {
    {kResolution, "internal-resolution", 1},
    {kFiltering, "image-filtering", 1},
    {kPgxp, "pgxp", 0},
    {kCrt, "crt-filter", 0},
};

bool starts(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// The key list ends with a null pointer, and a list without one would be read past its end.
bool one_of(const char* key, const char* const* keys) {
    for (; *keys; ++keys)
        if (std::strcmp(key, *keys) == 0) return true;
    return false;
}

const DorvikLauncherCModProvider* provider(const LauncherModel* m) {
    return m ? m->mods : nullptr;
}

bool option_at(const DorvikLauncherCModProvider* p, const DorvikLauncherCModFeature& f, int32_t i,
               DorvikLauncherCModOption* out) {
    *out = DorvikLauncherCModOption{};
    // A provider without the getter counts as having no such option. The struct was reset just
    // above, so no fields from an earlier index remain.
    return p->feature_option_get && p->feature_option_get(p->user, f.package_id, f.id, i, out);
}

// The feature's option `key` (fetched by index).
bool find_option(const DorvikLauncherCModProvider* p, const DorvikLauncherCModFeature& f, const char* key,
                 DorvikLauncherCModOption* out) {
    // A linear search that stops at the first match. On false, *out holds whatever the last fetch
    // left, so callers must not use it.
    for (int32_t i = 0; i < f.option_count; ++i)
        if (option_at(p, f, i, out) && std::strcmp(out->id, key) == 0) return true;
    return false;
}

bool mods_open(LauncherModel* m) {
    return launcher_model_can_open_mods(m) != 0;
}

// Pushes the feature's ID scopes and, unless `enabled`, a disabled scope.
void begin_feature(const DorvikLauncherCModFeature& f, bool enabled) {
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    ImGui::BeginDisabled(!enabled);
}

// Undoes begin_feature: one disabled scope and two ID scopes, in reverse order. The calls have to
// be paired on every path.
void end_feature() {
    ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::PopID();
}

// Opens a child window that the caller must close with EndChild.
void begin_card(const char* name, const char* eyebrow) {
    ImGui::BeginChild(name, ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    eyebrow_tracked(launcher_i18n_text(eyebrow));
}

void feature_options(LauncherModel* m, const DorvikLauncherCModFeature& f) {
    for (int32_t i = 0; i < f.option_count; ++i) {
        DorvikLauncherCModOption o;
        // An option the provider fails to return is skipped, and the rest are still drawn.
        if (option_at(m->mods, f, i, &o)) draw_mod_feature_option(m, &f, &o);
    }
}

// A card of one package's feature: its switch, then its options.
void package_card(LauncherModel* m, const LauncherTheme& t, const char* child, const char* title,
                  const char* package_id, bool note) {
    const DorvikLauncherCModProvider* p = provider(m);
    DorvikLauncherCModFeature f{};
    // With no provider, no option getter or no such feature, the card is left out before a child
    // window is opened.
    if (!p || !p->feature_option_get || !psx_package_feature(m, package_id, &f)) return;
    begin_card(child, title);
    begin_feature(f, mods_open(m));
    psx_switch_row(m, t, "Enabled", f);
    // A second disabled scope inside the first: the options need both openable mods and the
    // feature switched on. f was read before the switch was drawn, so after a click this scope
    // follows on the next frame.
    ImGui::BeginDisabled(!f.enabled);
    feature_options(m, f);
    ImGui::EndDisabled();
    end_feature();
    // Drawn after end_feature, so the note stays readable when the controls are greyed out.
    if (note && f.note[0]) ImGui::TextColored(ruv(t.text_muted), "%s", launcher_i18n_text(f.note));
    ImGui::EndChild();
}

// The group names the options to show, and it need not match the card's title: the PGXP card
// passes "Display" and the Presentation card passes "Effects".
void runtime_card(LauncherModel* m, const char* name, const char* eyebrow, const char* group) {
    begin_card(name, eyebrow);
    psx_runtime_rows(m, "display", group, false);
    psx_advanced_section(m, "display", group);
    ImGui::EndChild();
}

// Refers to the item drawn last, so it has to follow its control directly.
void tip(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) ImGui::SetTooltip("%s", launcher_i18n_text(text));
}

struct Mode {
    int32_t value;
    const char* label;
};

// A labelled combo over `modes`; the chosen value or -1.
int32_t mode_combo(const LauncherTheme& t, const char* label, const char* scope, const char* id, const char* preview,
                   const Mode* modes, int32_t n, int32_t current) {
    // Measuring every entry keeps the width steady: the combo does not resize when a longer or
    // shorter mode is picked.
    float widest = 0.0f;
    for (int32_t i = 0; i < n; ++i) settings_measure_label(modes[i].label, &widest);
    const float w = settings_fit_w(label, t, widest, true);
    row_label_right(label, t, w);
    ImGui::PushID(scope);
    ImGui::SetNextItemWidth(w);
    // -1 can mean "no click" because the mode values in the tables here are zero or above.
    int32_t chosen = -1;
    if (ImGui::BeginCombo(id, launcher_i18n_text(preview))) {
        for (int32_t i = 0; i < n; ++i)
            if (ImGui::Selectable(launcher_i18n_text(modes[i].label), modes[i].value == current)) chosen = modes[i].value;
        ImGui::EndCombo();
    }
    ImGui::PopID();
    return chosen;
}

void display_mode_row(LauncherModel* m, const LauncherTheme& t) {
    // The order is that of the menu; the number is what the setting stores, so entries can be
    // moved without changing saved values.
    static constexpr Mode kMode[] = {{2, "Exclusive"}, {1, "Borderless"}, {0, "Windowed"}};
    const int32_t fs = m->settings.Fullscreen;
    // A value other than 2 or 1 is shown as "Windowed", though the menu marks an entry only on an
    // exact match.
    const char* preview = fs == 2 ? "Exclusive" : fs == 1 ? "Borderless" : "Windowed";
    const int32_t v = mode_combo(t, "Display Mode", "psx_display_mode", "##mode", preview, kMode, 3, fs);
    tip("How the game fills your screen.\nExclusive: a dedicated full-screen mode, lowest latency.\nBorderless: "
        "full-screen in a borderless window, fast to alt-tab.\nWindowed: a resizable window at the size you choose.");
    if (v >= 0) launcher_model_set_fullscreen(m, v);
}

void vsync_row(LauncherModel* m, const LauncherTheme& t) {
    // When the overridden row reports true, it replaces the combo.
    if (!m->offers_vsync || draw_vsync_overridden_row(m, t)) return;
    static constexpr Mode kVsync[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}, {4, "VRR"}};
    const int32_t v = mode_combo(t, "VSync", "psx_vsync", "##vsync", launcher_model_vsync_label(m), kVsync, 4,
                                 m->settings.VSync);
    tip("On: the swap waits for the panel — no tearing.\nOff: swap immediately — lowest display latency, may "
        "tear.\nAdaptive: vsync while the game keeps up, immediate when it drops.\nVRR: hand pacing to a "
        "variable-refresh display.");
    if (v >= 0) launcher_model_set_vsync(m, v);
}

void window_size_row(LauncherModel* m, const LauncherTheme& t) {
    if (!m->offers_window_size) return;
    const bool windowed = m->settings.Fullscreen == 0;
    // The size stays visible in the full-screen modes but cannot be changed there, and the tooltip
    // below says why.
    ImGui::BeginDisabled(!windowed);
    settings_cycle_row(m, "Window size", nullptr, t, [](LauncherModel* x) { (void)launcher_model_cycle_window_size(x); },
                       launcher_model_window_size_label);
    ImGui::EndDisabled();
    // ImGui reports no hover on a disabled item by default; without this flag the explanation
    // would not appear when it is needed.
    if (!windowed && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", launcher_i18n_text("Only used in Windowed mode."));
}

// The internal resolution as a combo over the provider's choices.
bool resolution_combo(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCModFeature& f,
                      const DorvikLauncherCModOption& o) {
    const DorvikLauncherCModProvider* p = m->mods;
    // False means nothing was drawn, and the caller then draws the general option row. Type 1 is
    // treated as the kind that has a choice list.
    if (o.type != 1 || !p->feature_choice_get || o.choice_count <= 0) return false;
    char preview[128];
    // Starts with the raw value, so a value that matches none of the choices is still shown as it
    // is.
    std::snprintf(preview, sizeof preview, "%s", o.value);
    bool previewed = false;
    float widest = 0.0f;
    for (int32_t i = 0; i < o.choice_count; ++i) {
        DorvikLauncherCModChoice c{};
        if (!p->feature_choice_get(p->user, f.package_id, f.id, o.id, i, &c)) continue;
        // A choice without a label is shown by its value.
        const char* shown = c.label[0] ? c.label : c.value;
        settings_measure_label(launcher_i18n_text(shown), &widest);
        // The first matching choice supplies the preview; later duplicates are ignored.
        if (!previewed && std::strcmp(c.value, o.value) == 0) {
            std::snprintf(preview, sizeof preview, "%s", shown);
            previewed = true;
        }
    }
    const float w = settings_fit_w("Internal resolution", t, widest, true);
    row_label_right("Internal resolution", t, w);
    ImGui::PushID(o.id);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##choice", preview)) {
        for (int32_t i = 0; i < o.choice_count; ++i) {
            DorvikLauncherCModChoice c{};
            if (!p->feature_choice_get(p->user, f.package_id, f.id, o.id, i, &c)) continue;
            const bool current = std::strcmp(c.value, o.value) == 0;
            // Scopes by index, so choices with equal labels still have separate IDs.
            ImGui::PushID(i);
            // The setter runs only on a click. A provider without a setter is reported like one
            // that refused, through mod_status.
            if (ImGui::Selectable(c.label, current) &&
                (!p->feature_set_option || !p->feature_set_option(p->user, f.package_id, f.id, o.id, c.value)))
                mod_note_error(m);
            if (current) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
    return true;
}

// Image filtering has no switch: the card turns it back on, once each time
// the mods become openable, so a locked launcher shows no failure nobody
// caused and a refusal is reported once.
void keep_filtering_on(LauncherModel* m) {
    // The model that has had its try since the mods last became openable. The check runs on every
    // draw, so this pointer is what stops a refused change from repeating each frame.
    static const LauncherModel* s_tried = nullptr;
    if (!mods_open(m)) {
        if (s_tried == m) s_tried = nullptr;
        return;
    }
    DorvikLauncherCModFeature f{};
    // A feature that is missing or already on does not use up the try: if it is found off later,
    // it is still switched on once.
    if (s_tried == m || !psx_package_feature(m, kFiltering, &f) || f.enabled) return;
    // Marked before the change, so the try counts whether or not the provider accepts it.
    s_tried = m;
    change_mod_feature(m, &f, true);
}

}  // namespace

extern "C" {

// Scans the provider's list for the first feature of the package, or for one exact feature when
// feature_id is given. On false, *out may hold an unrelated feature from the scan and must not be
// used.
bool psx_feature(LauncherModel* m, const char* package_id, const char* feature_id, DorvikLauncherCModFeature* out) {
    const DorvikLauncherCModProvider* p = provider(m);
    if (!p || !p->feature_count || !p->feature_get || !package_id || !out) return false;
    const int32_t n = p->feature_count(p->user);
    for (int32_t i = 0; i < n; ++i) {
        *out = DorvikLauncherCModFeature{};
        if (!p->feature_get(p->user, i, out) || std::strcmp(out->package_id, package_id) != 0) continue;
        if (!feature_id || std::strcmp(out->id, feature_id) == 0) return true;
    }
    return false;
}

// A null feature id makes the search take the package's first feature, so this suits packages that
// are addressed as a whole.
bool psx_package_feature(LauncherModel* m, const char* package_id, DorvikLauncherCModFeature* out) {
    return psx_feature(m, package_id, nullptr, out);
}

// Sorts an option key into a card group, and the first matching rule wins. "audio.x" gives
// "Audio", "video.pgxp_x" gives "Display", "memcard.x" gives "System" and "video.dithering" gives
// "Image". Keys that match no rule, such as "video.bloom", end in "Effects", so a new option
// appears there until it is listed. Callers compare the returned text with strcmp, so a renamed
// group must be renamed in them too.
const char* psx_option_group(const char* key) {
    static const char* const kPicture[] = {"video.geometry_correction", "video.perspective_texturing", nullptr};
    static const char* const kSystem[] = {"video.fast_boot", "video.bios_hle", "video.low_latency_input", nullptr};
    static const char* const kImage[] = {"video.fov_scale",           "video.texture_lod",
                                         "video.anisotropic_filtering", "video.fmv_chroma_smoothing",
                                         "video.accurate_blending",   "video.dithering",
                                         nullptr};
    if (!key) return "Effects";
    if (starts(key, "audio.")) return "Audio";
    if (starts(key, "controller.")) return "Input";
    if (one_of(key, kPicture)) return "Picture";
    if (starts(key, "video.pgxp_")) return "Display";
    if (one_of(key, kSystem) || starts(key, "runtime.") || starts(key, "memcard.")) return "System";
    if (one_of(key, kImage)) return "Image";
    return "Effects";
}

// Marks the options that belong under the folded Advanced header. This is separate from the group:
// "video.dithering" and "video.texture_lod" are both "Image", but only the second is advanced.
bool psx_option_advanced(const char* key) {
    static const char* const kAdvanced[] = {"video.bios_hle",
                                            "runtime.bios_hle_keep_intro",
                                            "video.low_latency_input",
                                            "video.fov_scale",
                                            "video.texture_lod",
                                            "video.anisotropic_filtering",
                                            "video.fmv_chroma_smoothing",
                                            "video.accurate_blending",
                                            nullptr};
    return key && one_of(key, kAdvanced);
}

// Draws the options of a runtime feature that match both the group and the advanced flag. A card
// calls it with false for its plain rows, and psx_advanced_section calls it with true, so an
// option shows up in one of the two places.
void psx_runtime_rows(LauncherModel* m, const char* feature_id, const char* group, bool advanced) {
    DorvikLauncherCModFeature f{};
    if (!psx_feature(m, kRuntime, feature_id, &f)) return;
    begin_feature(f, mods_open(m));
    for (int32_t i = 0; i < f.option_count; ++i) {
        DorvikLauncherCModOption o;
        if (!option_at(m->mods, f, i, &o) || std::strcmp(psx_option_group(o.id), group) != 0 ||
            psx_option_advanced(o.id) != advanced)
            continue;
        // Changes the label in the local copy alone; the id, which the provider goes by, stays as
        // it was.
        if (std::strcmp(o.id, "video.fast_boot") == 0) std::snprintf(o.label, sizeof o.label, "%s", "Skip BIOS");
        draw_mod_feature_option(m, &f, &o);
    }
    end_feature();
}

// Counts first with the same test the rows use, so that a group without advanced options gets no
// empty header.
void psx_advanced_section(LauncherModel* m, const char* feature_id, const char* group) {
    DorvikLauncherCModFeature f{};
    if (!psx_feature(m, kRuntime, feature_id, &f)) return;
    int32_t advanced = 0;
    for (int32_t i = 0; i < f.option_count; ++i) {
        DorvikLauncherCModOption o;
        if (option_at(m->mods, f, i, &o) && std::strcmp(psx_option_group(o.id), group) == 0 &&
            psx_option_advanced(o.id))
            ++advanced;
    }
    if (advanced == 0) return;
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    if (ImGui::CollapsingHeader(launcher_i18n_text("Advanced"))) psx_runtime_rows(m, feature_id, group, true);
}

// The checkbox ID is the same for each feature, so callers wrap this row in begin_feature to keep
// the switches apart.
void psx_switch_row(LauncherModel* m, const LauncherTheme& t, const char* label, const DorvikLauncherCModFeature& f) {
    row_label_right(label, t, ImGui::GetFrameHeight());
    // In the compact layout the box is moved to the right edge: a content edge at 400 and a frame
    // height of 24 put it at 376.
    if (g_psx_compact_settings)
        ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - ImGui::GetFrameHeight());
    bool on = f.enabled != 0;
    // The local bool carries the wanted state; f itself stays unchanged until it is fetched again
    // on the next draw.
    if (ImGui::Checkbox("##switch", &on)) change_mod_feature(m, &f, on);
    if (f.note[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text(f.note));
}

void psx_feature_card(LauncherModel* m, const LauncherTheme& t, const char* title, const char* package_id) {
    package_card(m, t, package_id, title, package_id, true);
}

void psx_pgxp_cpu_card(LauncherModel* m, const LauncherTheme& t) {
    psx_feature_card(m, t, "PGXP CPU / CULLING", kPgxp);
}

// Unlike the cards from psx_feature_card, this one passes false for the note line, so the note
// shows up only as the switch's tooltip.
void psx_crt_card(LauncherModel* m, const LauncherTheme& t) {
    package_card(m, t, "CRT Filter", "CRT FILTER", kCrt, false);
}

void psx_package_switch_row(LauncherModel* m) {
    const DorvikLauncherCModProvider* p = provider(m);
    DorvikLauncherCModFeature f{};
    if (!p || !p->feature_enable || !psx_package_feature(m, kAudio, &f)) return;
    // g_th can be null; a default-made theme then stands in, because the row takes a reference.
    static const LauncherTheme none{};
    begin_feature(f, mods_open(m));
    psx_switch_row(m, g_th ? *g_th : none, "Enhanced Audio", f);
    end_feature();
}

// Shows the internal resolution inside the display card, away from its own package. If the
// provider lacks the feature or the option, the row is left out.
void psx_package_option_row(LauncherModel* m, const LauncherTheme& t) {
    const DorvikLauncherCModProvider* p = provider(m);
    DorvikLauncherCModFeature f{};
    if (!p || !p->feature_option_get || !psx_package_feature(m, kResolution, &f)) return;
    DorvikLauncherCModOption o;
    if (!find_option(p, f, "resolution", &o)) return;
    // Greyed out when the provider disables the option itself or when its feature is off.
    ImGui::BeginDisabled(o.disabled || !f.enabled);
    if (!resolution_combo(m, t, f, o)) {
        // The fallback row gets the same name as the combo, so the setting reads alike in both
        // forms.
        std::snprintf(o.label, sizeof o.label, "%s", "Internal resolution");
        draw_mod_feature_option(m, &f, &o);
    }
    ImGui::EndDisabled();
}

// Joins two sources in one card: the filtering package's options and the runtime options of the
// "Image" group. The runtime rows are drawn even when the filtering package is missing.
void psx_image_quality_card(LauncherModel* m, const LauncherTheme&) {
    // Runs before the feature is fetched below, so a successful switch-on can already show in this
    // frame.
    keep_filtering_on(m);
    begin_card("Image Quality", "IMAGE QUALITY");
    const DorvikLauncherCModProvider* p = provider(m);
    DorvikLauncherCModFeature f{};
    if (p && p->feature_option_get && psx_package_feature(m, kFiltering, &f)) {
        // The card has no switch, so a feature that could not be turned on leaves its options
        // disabled instead of hidden.
        begin_feature(f, mods_open(m) && f.enabled);
        feature_options(m, f);
        end_feature();
    }
    psx_runtime_rows(m, "display", "Image", false);
    psx_advanced_section(m, "display", "Image");
    ImGui::EndChild();
}

void psx_pgxp_card(LauncherModel* m, const LauncherTheme&) {
    runtime_card(m, "PGXP", "PGXP", "Display");
}

void psx_presentation_card(LauncherModel* m, const LauncherTheme&) {
    runtime_card(m, "Presentation", "PRESENTATION", "Effects");
}

// Mixes launcher settings with one provider option. The rows that depend on an offer leave
// themselves out, while the mode and the Advanced header are drawn in any case.
void psx_display_card(LauncherModel* m, const LauncherTheme& t) {
    begin_card("Display", "DISPLAY");
    display_mode_row(m, t);
    draw_aspect_row(m, t);
    window_size_row(m, t);
    psx_package_option_row(m, t);
    vsync_row(m, t);
    if (ImGui::CollapsingHeader(launcher_i18n_text("Advanced"))) {
        settings_renderer_row(m, t, false);
        settings_interp_rows(m, t);
        settings_skip_fmv_row(m, t);
    }
    ImGui::EndChild();
}

// Places two cards side by side, or one above the other when less than 760 units are available.
// The row id names the two column children, so rows in the same window need different ids.
void psx_card_row(LauncherModel* m, const LauncherTheme& t, const char* row_id, PsxCardFn left, PsxCardFn right) {
    const float avail = ImGui::GetContentRegionAvail().x;
    if (avail < 760.0f) {
        left(m, t);
        ImGui::Dummy(ImVec2(0.0f, t.gap));
        right(m, t);
        return;
    }
    // The gap is taken off before halving: 1000 units with a gap of 12 make two columns of 494.
    const float w = 0.5f * (avail - t.gap);
    char name[48];
    // Makes the column wrappers transparent, but the colour stays pushed while the cards are
    // drawn, so it covers their background too.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    std::snprintf(name, sizeof name, "%s_l", row_id);
    ImGui::BeginChild(name, ImVec2(w, 0), ImGuiChildFlags_AutoResizeY);
    left(m, t);
    ImGui::EndChild();
    ImGui::SameLine(0.0f, t.gap);
    std::snprintf(name, sizeof name, "%s_r", row_id);
    ImGui::BeginChild(name, ImVec2(w, 0), ImGuiChildFlags_AutoResizeY);
    right(m, t);
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

// True only if every step of a preset could be carried out, so that the choice is not offered for
// a part of the settings. It asks the provider for each table row again on each call.
bool psx_preset_available(LauncherModel* m) {
    const DorvikLauncherCModProvider* p = provider(m);
    if (!p || !p->feature_option_get || !p->feature_set_option || !p->feature_enable) return false;
    if (!mods_open(m)) return false;
    if (!m->offers_renderer || !m->offers_frame_interp) return false;
    for (const PresetOption& row : kPresetOptions) {
        DorvikLauncherCModFeature f{};
        DorvikLauncherCModOption o;
        if (!psx_feature(m, row.package, row.feature, &f) || f.option_count < 1) return false;
        // A disabled option rules out both presets, since its value could not be set.
        if (!find_option(p, f, row.option, &o) || o.disabled) return false;
        // Other option types have no choice list to check, so being present and not disabled is
        // enough for them.
        if (o.type != 1) continue;
        if (!p->feature_choice_get || o.choice_count < 1) return false;
        bool faithful = false, best = false;
        for (int32_t i = 0; i < o.choice_count; ++i) {
            DorvikLauncherCModChoice c{};
            if (!p->feature_choice_get(p->user, f.package_id, f.id, o.id, i, &c)) return false;
            faithful = faithful || std::strcmp(c.value, row.faithful) == 0;
            best = best || std::strcmp(c.value, row.best) == 0;
        }
        // Both values must be on offer, even for a user who wants just one preset: a resolution
        // list with "1x" but no "4x" makes both unavailable.
        if (!faithful || !best) return false;
    }
    for (const PresetFeature& row : kPresetFeatures) {
        DorvikLauncherCModFeature f{};
        if (!psx_feature(m, row.package, row.feature, &f)) return false;
    }
    return true;
}

// Returns 0 for faithful, 1 for best and -1 when the presets are unavailable or the settings match
// neither. The answer is worked out from the live values, so changing one option by hand turns it
// to -1.
int32_t psx_current_preset(LauncherModel* m) {
    if (!psx_preset_available(m)) return -1;
    bool faithful = true, best = true;
    for (const PresetOption& row : kPresetOptions) {
        DorvikLauncherCModFeature f{};
        if (!psx_feature(m, row.package, row.feature, &f)) continue;
        for (int32_t i = 0; i < f.option_count; ++i) {
            DorvikLauncherCModOption o;
            if (!option_at(m->mods, f, i, &o) || std::strcmp(o.id, row.option) != 0) continue;
            // Both flags start true and can only fall. With dithering at "fine", faithful drops
            // out while best stays; with "off" both are gone.
            faithful = faithful && std::strcmp(o.value, row.faithful) == 0;
            best = best && std::strcmp(o.value, row.best) == 0;
        }
    }
    for (const PresetFeature& row : kPresetFeatures) {
        DorvikLauncherCModFeature f{};
        // A feature that cannot be found counts as different, so it rules out both presets.
        const bool same = psx_feature(m, row.package, row.feature, &f) && f.enabled == row.enabled;
        faithful = faithful && same;
        best = best && same;
    }
    const DorvikLauncherCSettings& s = m->settings;
    // These are the same values psx_apply_preset writes at its end. The two places must change
    // together, or a preset just applied would not be recognised.
    if (s.RendererIndex != 1 || s.DisplayAspect != 0 || s.Widescreen || s.FrameInterp || s.FrameGeneration) return -1;
    // Faithful is tested first, so it would win if the tables ever stopped telling the two apart.
    return faithful ? 0 : best ? 1 : -1;
}

// Writes the option values, then the feature switches, then the launcher's own settings. It checks
// just the callbacks it uses; whether the provider offers the rows is for psx_preset_available to
// answer beforehand.
void psx_apply_preset(LauncherModel* m, bool best) {
    const DorvikLauncherCModProvider* p = provider(m);
    if (!p || !p->feature_set_option || !p->feature_enable) return;
    // The first refusal ends the run with the provider's reason on mod_status, so the launcher's
    // own settings below change only after every row has been accepted.
    for (const PresetOption& row : kPresetOptions)
        if (!p->feature_set_option(p->user, row.package, row.feature, row.option, best ? row.best : row.faithful))
            return mod_note_error(m);
    for (const PresetFeature& row : kPresetFeatures)
        if (!p->feature_enable(p->user, row.package, row.feature, static_cast<int32_t>(row.enabled)))
            return mod_note_error(m);
    launcher_model_set_renderer(m, 1);
    m->settings.DisplayAspect = 0;
    m->settings.Widescreen = 0;
    m->settings.FrameInterp = 0;
    m->settings.FrameGeneration = 0;
    // Comes last, so it runs with the provider options and the renderer already in place.
    mod_refresh_bios(m);
}

}  // extern "C"
