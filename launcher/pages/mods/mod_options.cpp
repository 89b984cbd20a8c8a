/*
 * Provides the option editors and the switch action that the mod pages draw with.
 * draw_mod_feature_option picks an editor by type, the editor writes a new value as text into a
 * 128-byte buffer, and the result goes to the provider. Integer and text fields keep unfinished
 * input in static maps keyed by ImGui ID, so a caller must push a distinct ID for each option.
 * Those maps have no lock and belong to the main thread.
 */
#include "launcher/pages/mods/mod_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "imgui.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/mods/mod_resources.h"
#include "launcher/pages/mods/mod_visibility.h"
#include "launcher/pages/play.h"
#include "launcher/pages/settings/settings_rows.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

constexpr float kControlX = 260.0f;
constexpr float kControlW = 230.0f;

const LauncherTheme& theme() {
    // Stands in while g_th is null; being static, it outlives the returned reference.
    static const LauncherTheme none{};
    return g_th ? *g_th : none;
}

// The option's label, leaving the cursor where its control of the returned
// width starts.
float option_label(const DorvikLauncherCModOption& o, float content_w, bool arrow) {
    // The compact layout fits the control to its content and places it through row_label_right.
    // The normal layout starts each control at a fixed column with a fixed width, so content_w has
    // no effect there.
    if (g_psx_compact_settings) {
        const float w = settings_fit_w(o.label, theme(), content_w, arrow);
        row_label_right(o.label, theme(), w);
        return w;
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(launcher_i18n_text(o.label));
    ImGui::SameLine(kControlX);
    return kControlW;
}

bool draw_boolean(const DorvikLauncherCModOption& o, char* out) {
    // Exactly "true" counts as on; any other text, including "True" or "1", reads as off. `out` is
    // written just when the box is clicked.
    bool on = std::strcmp(o.value, "true") == 0;
    bool clicked;
    if (g_psx_compact_settings) {
        row_label_right(o.label, theme(), ImGui::GetFrameHeight());
        clicked = ImGui::Checkbox("##boolean", &on);
    } else {
        clicked = ImGui::Checkbox(launcher_i18n_text(o.label), &on);
    }
    if (clicked) std::snprintf(out, 128, "%s", on ? "true" : "false");
    return clicked;
}

const char* shown(const DorvikLauncherCModChoice& c) {
    return c.label[0] ? c.label : c.value;
}

// Goes through the choices twice: first to find the widest label and the preview, which are needed
// before the combo opens, then to fill the open list. A stored value that matches no choice is
// previewed as raw text.
bool draw_choice(const DorvikLauncherCModProvider* p, const DorvikLauncherCModFeature& f,
                 const DorvikLauncherCModOption& o, char* out) {
    char preview[128];
    std::snprintf(preview, sizeof preview, "%s", o.value);
    float widest = 0.0f;
    for (int32_t i = 0; p->feature_choice_get && i < o.choice_count; ++i) {
        DorvikLauncherCModChoice c{};
        if (!p->feature_choice_get(p->user, f.package_id, f.id, o.id, i, &c)) continue;
        settings_measure_label(shown(c), &widest);
        if (std::strcmp(c.value, o.value) == 0 && std::strcmp(preview, o.value) == 0)
            std::snprintf(preview, sizeof preview, "%s", shown(c));
    }
    ImGui::SetNextItemWidth(option_label(o, widest, true));
    bool picked = false;
    if (ImGui::BeginCombo("##choice", preview)) {
        for (int32_t i = 0; p->feature_choice_get && i < o.choice_count; ++i) {
            DorvikLauncherCModChoice c{};
            if (!p->feature_choice_get(p->user, f.package_id, f.id, o.id, i, &c)) continue;
            const bool current = std::strcmp(c.value, o.value) == 0;
            ImGui::PushID(i);
            if (ImGui::Selectable(c.label, current)) {
                std::snprintf(out, 128, "%s", c.value);
                picked = true;
            }
            if (current) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return picked;
}

struct IntegerEdit {
    int64_t value;
    std::string text;  // the option value the entry last took
};

}  // namespace

extern "C" {

int64_t mod_integer_parse(const char* value, int64_t min) {
    if (!value || !*value) return 0;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(value, &end, 10);
    // The whole text has to be a number: "12" gives 12, while "12x" or a value beyond 64 bits
    // gives min.
    if (errno == ERANGE || *end != '\0') return min;
    return v;
}

int64_t mod_integer_snap(int64_t value, int64_t min, int64_t max, int64_t step) {
    // Wide arithmetic: value - min and the clamp overflow 64 bits at the
    // extremes.
    const __int128 lo = min;
    const __int128 hi = max < min ? lo : static_cast<__int128>(max);
    const __int128 s = step > 0 ? step : 1;
    __int128 v = value < lo ? lo : (value > hi ? hi : static_cast<__int128>(value));
    // Rounds down to the grid that starts at lo. With min 5, max 100 and step 10, 28 lies 23 above
    // lo, loses 3 and becomes 25; 100 becomes 95, so max itself is reached just when it lies on
    // the grid.
    v -= (v - lo) % s;
    return static_cast<int64_t>(v);
}

bool draw_mod_integer_option(const DorvikLauncherCModOption* o, char* out) {
    static std::unordered_map<ImGuiID, IntegerEdit> edits;
    const float w = option_label(*o, ImGui::CalcTextSize("-000000000").x, false);
    const ImGuiID id = ImGui::GetID("##integer");
    IntegerEdit& e = edits[id];
    // Reloads the edit when the stored text differs from the text last taken. Between changes the
    // typed number survives from frame to frame; if the provider refuses a value, the stored text
    // differs again and the old number returns.
    if (e.text != o->value) {
        // Loading uses step 1, so a stored value off the grid is shown as it is inside the range.
        // The real step applies on commit.
        e.value = mod_integer_snap(mod_integer_parse(o->value, o->min), o->min, o->max, 1);
        e.text = o->value;
    }
    int64_t step = o->step > 0 ? o->step : 1;
    ImGui::SetNextItemWidth(w);
    const bool changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &e.value, &step, nullptr, "%lld");
    // Commits when the field is left after an edit, or when a change arrives with no active item.
    // Snapping on each keystroke would disturb typing: with min 10, the "1" of "15" would at once
    // become 10.
    const bool commit = ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive());
    if (!commit) return false;
    const int64_t v = mod_integer_snap(e.value, o->min, o->max, o->step);
    std::snprintf(out, 128, "%lld", static_cast<long long>(v));
    e.value = v;
    e.text = out;
    return true;
}

bool draw_mod_text_option(const DorvikLauncherCModOption* o, char* out) {
    static ImGuiID owner = 0;
    static std::unordered_map<ImGuiID, std::string> edit;
    const float w = option_label(*o, 0.0f, false);
    const ImGuiID id = ImGui::GetID("##text");
    std::string& buffer = edit[id];
    // Until this field owns the edit, its buffer follows the stored value; afterwards the typed
    // text is kept.
    if (owner != id) buffer = o->value;
    char field[128];
    std::snprintf(field, sizeof field, "%s", buffer.c_str());
    ImGui::SetNextItemWidth(w);
    ImGui::InputText("##text", field, sizeof field);
    buffer = field;
    if (ImGui::IsItemActivated()) owner = id;
    bool wrote = false;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        std::snprintf(out, 128, "%s", field);
        wrote = true;
    }
    // The owner test matters when focus jumps straight to another text field: if that one has
    // already claimed ownership this frame, it must not be cleared here.
    if (ImGui::IsItemDeactivated() && owner == id) owner = 0;
    return wrote;
}

void mod_refresh_bios(LauncherModel* m) {
    // change_mod_feature and draw_mod_feature_option call this after a refusal too, not just after
    // a success.
    if (m && launcher_model_bios_applies(m) && m->verify_bios) launcher_model_refresh_bios_status(m);
}

void draw_mod_feature_option(LauncherModel* m, const DorvikLauncherCModFeature* f, const DorvikLauncherCModOption* o) {
    if (!m || !m->mods || !f || !o) return;
    const DorvikLauncherCModProvider* p = m->mods;
    ImGui::PushID(o->id);
    char value[128];
    // Starts from the current value, so the buffer holds valid text even if the editor writes
    // nothing.
    std::snprintf(value, sizeof value, "%s", o->value);
    if (o->disabled) ImGui::BeginDisabled();
    bool changed;
    switch (o->type) {
    case 0: changed = draw_boolean(*o, value); break;
    case 1: changed = draw_choice(p, *f, *o, value); break;
    case 3: changed = draw_mod_text_option(o, value); break;
    // Types other than 0, 1 and 3 are edited as integers.
    default: changed = draw_mod_integer_option(o, value); break;
    }
    if (o->description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(420.0f);
        ImGui::TextUnformatted(launcher_i18n_text(o->description));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    if (o->disabled) ImGui::EndDisabled();
    if (changed && !o->disabled) {
        if (!p->feature_set_option || !p->feature_set_option(p->user, f->package_id, f->id, o->id, value))
            mod_note_error(m);
        mod_refresh_bios(m);
    }
    ImGui::PopID();
}

bool change_mod_feature(LauncherModel* m, const DorvikLauncherCModFeature* f, bool enable) {
    if (!m) return false;
    const DorvikLauncherCModProvider* p = m->mods;
    bool ok = false;
    // A missing provider, feature or callback counts as a refusal, just like a locked or unlisted
    // feature, and is reported the same way.
    if (p && f && p->feature_enable && launcher_model_can_open_mods(m) && launcher_mod_feature_listed(p, f))
        ok = p->feature_enable(p->user, f->package_id, f->id, enable ? 1 : 0) != 0;
    if (!ok) mod_note_error(m);
    else if (enable) prompt_missing_mod_resources(m, f->package_id, f->id, 0);
    mod_refresh_bios(m);
    return ok;
}

}  // extern "C"
