/*
 * Draws the Features page and the smaller Quick Mods list from the model's mod provider. On the
 * Features page mod_feature_list fetches, filters and sorts the features and corrects the
 * selection, list_panel draws the rows, and detail_panel fetches the selected feature again and
 * draws its sections. Selection, search text and status line live in the LauncherModel, so a click
 * in the list reaches the details through it. The selection is a provider index, not a row number.
 * Single switches go through change_mod_feature, while "Disable all" calls the provider directly
 * and rolls back on a refusal.
 */
#include "launcher/pages/mods/mod_features.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_artwork.h"
#include "launcher/pages/mods/mod_options.h"
#include "launcher/pages/mods/mod_packages.h"
#include "launcher/pages/mods/mod_resources.h"
#include "launcher/pages/mods/mod_visibility.h"
#include "launcher/pages/play.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

// Used both as the short badge's tooltip and as a paragraph in the detail panel, so the wording
// has to suit both places.
constexpr const char* kExperimentalText =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
constexpr const char* kDeveloperText =
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
    "seeing it because this is a local build.";
const ImVec4 kHdGreen(0.25f, 0.8f, 0.35f, 1.0f);

const char* T(const char* text) {
    return launcher_i18n_text(text);
}

std::string lowered(std::string s) {
    // std::tolower is undefined for negative values other than EOF, so a char with its high bit
    // set must become unsigned first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Joins the searchable fields with spaces and looks for the query as one substring, ignoring case.
// A query of several words therefore has to appear in exactly that order; it is not split into
// words.
bool search_matches(const char* query, const DorvikLauncherCModFeature& f) {
    std::string hay = std::string(f.name) + " " + f.id + " " + f.group + " " + f.author + " " + f.description + " " +
                      f.package_name + " " + f.package_id + " " + f.note;
    // The channel's full word is searchable too, so typing "exp" or "dev", as the badges read,
    // finds those features.
    if (f.channel == 1) hay += " EXPERIMENTAL";
    if (f.channel == 2) hay += " DEVELOPER";
    return lowered(hay).find(lowered(query)) != std::string::npos;
}

// Clears the record before asking, so a field the provider leaves alone reads as zero or empty
// instead of keeping old data. False means the provider gave no feature for this index.
bool fetch(const DorvikLauncherCModProvider* p, int32_t i, DorvikLauncherCModFeature* out) {
    *out = DorvikLauncherCModFeature{};
    return p->feature_get(p->user, i, out) != 0;
}

// The one visibility test for both the list and the detail panel. Keep them on the same test, or
// the details could show a feature that the list hides.
bool listed(const DorvikLauncherCModProvider* p, const DorvikLauncherCModFeature& f) {
    return launcher_mod_feature_listed(p, &f) && !launcher_mod_builtin_package(f.package_id);
}

// Wrap position 0 wraps at the window's right edge. The text goes in as an argument to "%s", so a
// percent sign in a mod's description is printed and not read as a format.
void wrapped(const ImVec4& colour, const char* text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(colour, "%s", T(text));
    ImGui::PopTextWrapPos();
}

// Channels other than 1 and 2 get no badge. The long form shows the full word without a tooltip,
// since the detail panel prints the explanation itself.
void channel_badge(const DorvikLauncherCModFeature& f, const LauncherTheme& t, bool long_form) {
    if (f.channel != 1 && f.channel != 2) return;
    const bool exp = f.channel == 1;
    const char* word = exp ? "EXPERIMENTAL" : "DEVELOPER";
    ImGui::TextColored(ruv(exp ? t.warning : t.text), "%s", long_form ? word : exp ? "EXP" : "DEV");
    if (!long_form && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s\n%s", word, T(exp ? kExperimentalText : kDeveloperText));
}

void list_row(LauncherModel* m, const ModFeatureListItem& item, const LauncherTheme& t) {
    const DorvikLauncherCModFeature& f = item.feature;
    // Every row uses the same "##enabled" label, so the ID scope tells the checkboxes apart.
    // Package and feature ids are used instead of the row number because a search or a sort can
    // move the row.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    // The checkbox edits a local copy. The provider holds the real state, so a refused change
    // shows the old state again when the list is next built.
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##enabled", &on)) change_mod_feature(m, &f, on);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s %s\n%s%s%s", T(f.enabled ? "Disable" : "Enable"), f.name, f.description,
                          f.note[0] ? "\n" : "", f.note);
    if (f.has_problem) {
        ImGui::SameLine();
        ImGui::TextColored(ruv(t.warning), "!");
        if (f.note[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.note);
    }
    if (f.channel == 1 || f.channel == 2) {
        ImGui::SameLine();
        channel_badge(f, t, false);
    }
    ImGui::SameLine();
    char label[320];
    // Builds a two-line label, such as "Widescreen" above "Demo Pack  1.2"; the package id stands
    // in for a missing package name. The 44-pixel row height below leaves room for both lines.
    std::snprintf(label, sizeof label, "%s\n%s%s%s", f.name, f.package_name[0] ? f.package_name : f.package_id,
                  f.package_version[0] ? "  " : "", f.package_version);
    // Stores the provider's index and not the position in the sorted list, because detail_panel
    // passes it straight to feature_get.
    if (ImGui::Selectable(label, item.index == m->mod_selected_feature, 0, ImVec2(0.0f, 44.0f)))
        m->mod_selected_feature = item.index;
    ImGui::PopID();
    ImGui::PopID();
}

void list_panel(LauncherModel* m, const std::vector<ModFeatureListItem>& items, bool any_listed,
                const LauncherTheme& t) {
    ImGui::BeginChild("##mod_feature_list", ImVec2(330.0f, 0.0f), ImGuiChildFlags_Borders);
    if (items.empty())
        ImGui::TextColored(ruv(t.text_muted), "%s",
                           T(any_listed ? "No matching features." : "No mod features installed."));
    // Walks runs of equal group names, which works because the items arrive sorted by group. With
    // groups A, A, B the first pass covers 0 to 1 and sets i to 2, and the second covers 2.
    // Unsorted items would repeat a header.
    for (size_t i = 0; i < items.size();) {
        const char* group = items[i].feature.group;
        size_t end = i;
        while (end < items.size() && std::strcmp(items[end].feature.group, group) == 0) ++end;
        ImGui::PushID(group[0] ? group : "##general");
        // While a search is active each group is forced open on every frame, so a match cannot
        // stay hidden under a header the player collapsed earlier.
        if (m->mod_search[0]) ImGui::SetNextItemOpen(true);
        if (ImGui::CollapsingHeader(group[0] ? group : T("General"), ImGuiTreeNodeFlags_DefaultOpen))
            for (size_t k = i; k < end; ++k) list_row(m, items[k], t);
        ImGui::PopID();
        i = end;
    }
    ImGui::EndChild();
}

// Turns the path into a URL and opens it; a failure in the first step skips the second. Either way
// the outcome ends on mod_status.
void open_folder(LauncherModel* m, const DorvikLauncherCModResource& r) {
    std::string url, error;
    if (launcher_directory_url(r.path, url, error) && launcher_open_url(url, error)) {
        std::snprintf(m->mod_status, sizeof m->mod_status, "%s opened.", r.label);
        return;
    }
    // Adds the prefix just once: rfind with position 0 tests the start of the text alone. An empty
    // error gets a complete sentence on the next line instead.
    if (error.rfind("Could not open folder: ", 0) != 0 && !error.empty()) error = "Could not open folder: " + error;
    if (error.empty()) error = "Could not open folder: The system folder opener failed.";
    std::snprintf(m->mod_status, sizeof m->mod_status, "%s", error.c_str());
}

// Draws one resource: label, description, coloured status, file name and buttons. It calls
// feature_resource_set_path without a check, so files_section has to test that callback first.
void resource_row(LauncherModel* m, const DorvikLauncherCModFeature& f, const DorvikLauncherCModResource& r,
                  const LauncherTheme& t) {
    const DorvikLauncherCModProvider* p = m->mods;
    ImGui::PushID(r.id);
    ImGui::Text("%s%s", r.label, r.required ? "" : T(" (optional)"));
    if (r.description[0]) wrapped(ImGui::GetStyleColorVec4(ImGuiCol_Text), r.description);
    const bool hd = std::strcmp(r.file_description, "HD texture pack") == 0;
    ImVec4 colour;
    // The order decides the colour. A resource that is ok comes first, then a plain "not
    // installed" status, which stays muted even when required. Any other status warns if the
    // resource is required or has a path; an optional one with no path stays muted.
    if (r.ok) colour = hd ? kHdGreen : ruv(t.text);
    else if (std::strncmp(r.status, "Not installed", 13) == 0 || std::strncmp(r.status, "No texture pack installed", 25) == 0)
        colour = ruv(t.text_muted);
    else colour = (r.required || r.path[0]) ? ruv(t.warning) : ruv(t.text_muted);
    wrapped(colour, r.status[0] ? r.status : "Not selected");
    if (r.path[0]) {
        const char* slash = std::strrchr(r.path, '/');
        const char* back = std::strrchr(r.path, '\\');
        // Takes the text after the later of the two separators, or the whole path when there is
        // none. For "C:\mods/tex.png" the candidates start at 8 and 3, so "tex.png" is shown; the
        // full path is in the tooltip.
        const char* base = std::max(slash ? slash + 1 : r.path, back ? back + 1 : r.path);
        ImGui::TextColored(ruv(t.text_muted), "%s", base);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
    }
    const bool folder = std::strcmp(r.format, "directory") == 0 || std::strcmp(r.format, "folder") == 0;
    const char* button = hd               ? "Select Texture Pack Folder"
                         : r.path[0]      ? (folder ? "Change folder" : "Change file")
                                          : (folder ? "Select folder" : "Select file");
    if (launcher_button(T(button))) pick_mod_feature_resource(m, f.package_id, f.id, r, nullptr);
    // A required resource can be changed but not cleared here. Clearing means storing an empty
    // path through the same callback.
    if (!r.required && r.path[0]) {
        ImGui::SameLine();
        if (launcher_button(T("Clear selection"))) {
            if (p->feature_resource_set_path(p->user, f.package_id, f.id, r.id, ""))
                std::snprintf(m->mod_status, sizeof m->mod_status, "%s selection cleared. Changes apply on PLAY.",
                              r.label);
            else mod_note_error(m);
        }
    }
    if (folder && r.path[0]) {
        ImGui::SameLine();
        if (launcher_button(T("Open folder"))) open_folder(m, r);
    }
    ImGui::PopID();
}

void files_section(LauncherModel* m, const DorvikLauncherCModFeature& f, const LauncherTheme& t) {
    const DorvikLauncherCModProvider* p = m->mods;
    // Resource support is optional in a provider. All three callbacks are tested together because
    // the rows below need each of them.
    if (!p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path) return;
    const int32_t n = p->feature_resource_count(p->user, f.package_id, f.id);
    if (n <= 0) return;
    ImGui::Separator();
    ImGui::TextColored(ruv(t.accent_text), "%s", T("Files"));
    for (int32_t i = 0; i < n; ++i) {
        DorvikLauncherCModResource r{};
        // An entry the provider cannot deliver is skipped and the others are still drawn.
        if (p->feature_resource_get(p->user, f.package_id, f.id, i, &r)) resource_row(m, f, r, t);
    }
}

void validation_section(LauncherModel* m, const DorvikLauncherCModFeature& f, const LauncherTheme& t) {
    const DorvikLauncherCModProvider* p = m->mods;
    // Diagnostics are optional as well; without both callbacks, or with no findings, not even the
    // heading appears.
    if (!p->diagnostic_count || !p->diagnostic_get) return;
    const int32_t n = p->diagnostic_count(p->user, f.package_id, f.id);
    if (n <= 0) return;
    ImGui::TextColored(ruv(t.accent_text), "%s", T("Validation"));
    ImGui::Separator();
    for (int32_t i = 0; i < n; ++i) {
        DorvikLauncherCModDiagnostic d{};
        if (!p->diagnostic_get(p->user, f.package_id, f.id, i, &d)) continue;
        ImGui::PushID(i);
        // Severity 2 is drawn in the warning colour and every other value is muted.
        wrapped(ruv(d.severity == 2 ? t.warning : t.text_muted), d.message);
        if (d.other_feature[0])
            ImGui::TextColored(ruv(t.text_muted), "Also involved: %s%s%s", d.other_package,
                               d.other_package[0] ? " / " : "", d.other_feature);
        ImGui::PopID();
    }
}

void options_section(LauncherModel* m, const DorvikLauncherCModFeature& f, const LauncherTheme& t) {
    if (f.option_count <= 0) return;
    const DorvikLauncherCModProvider* p = m->mods;
    ImGui::Separator();
    std::string previous;
    for (int32_t i = 0; i < f.option_count; ++i) {
        DorvikLauncherCModOption o{};
        if (!p->feature_option_get(p->user, f.package_id, f.id, i, &o)) continue;
        // A heading is drawn where the group differs from the previous option's, so the provider's
        // order matters: groups A, B, A give three headings. Options are not sorted here.
        if (previous != o.group) {
            ImGui::TextColored(ruv(t.accent_text), "%s", o.group[0] ? o.group : T("Configuration"));
            ImGui::Separator();
            previous = o.group;
        }
        draw_mod_feature_option(m, &f, &o);
    }
}

void camera_section(LauncherModel* m, const DorvikLauncherCModFeature& f, const LauncherTheme& t) {
    ImGui::Separator();
    ImGui::TextColored(ruv(t.accent_text), "%s", T("3D camera controls"));
    // A disabled feature gets an explanation in place of the button.
    if (!f.enabled) {
        wrapped(ruv(t.text_muted), "Enable this feature to expose its camera bindings on the Controller page.");
        return;
    }
    wrapped(ImGui::GetStyleColorVec4(ImGuiCol_Text),
            "This mod adds live camera input. Review the current right-stick and keyboard bindings before playing.");
    if (launcher_button(T("Review Camera Bindings"))) launcher_model_open_config(m, 0);
}

void detail_panel(LauncherModel* m, bool any_listed, const LauncherTheme& t) {
    const DorvikLauncherCModProvider* p = m->mods;
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders);
    DorvikLauncherCModFeature f{};
    // Fetches by the selected index instead of searching the list, because a search may hide the
    // selected row while its details stay open. The index is checked again here, since nothing
    // else guarantees that it still names a listed feature.
    if (!any_listed || !fetch(p, m->mod_selected_feature, &f) || !listed(p, f)) {
        ImGui::TextColored(ruv(t.text_muted), "%s", T("Install or select a feature to configure it."));
        // ImGui needs EndChild after each BeginChild, so this early return has to close the panel
        // too.
        ImGui::EndChild();
        return;
    }
    ImGui::TextColored(ruv(t.text), "%s", f.name);
    if (m->quick_controls && p->feature_set_quick) {
        bool quick = f.quick != 0;
        // The provider is called just on the frame of the click, because && stops at an unclicked
        // checkbox. A refusal goes to the status line.
        if (ImGui::Checkbox(T("Show in Quick Mods"), &quick) &&
            !p->feature_set_quick(p->user, f.package_id, f.id, quick ? 1 : 0))
            mod_note_error(m);
    }
    if (f.channel == 1 || f.channel == 2) {
        ImGui::SameLine();
        channel_badge(f, t, true);
    }
    if (f.group[0]) {
        ImGui::SameLine();
        ImGui::TextColored(ruv(t.text_muted), "%s", f.group);
    }
    ImGui::TextColored(ruv(t.text_muted), "%s %s%s%s", T("From"), f.package_name[0] ? f.package_name : f.package_id,
                       f.package_version[0] ? " " : "", f.package_version);
    draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, t, m);
    if (f.source_url[0]) {
        ImGui::TextColored(ruv(t.text_muted), "%s", T("Source: "));
        ImGui::SameLine(0.0f, 0.0f);
        draw_mod_link(m, f.source_name[0] ? f.source_name : T("Project page"), f.source_url, t);
    }
    if (f.channel == 1) wrapped(ruv(t.warning), kExperimentalText);
    if (f.channel == 2) wrapped(ruv(t.accent_text), kDeveloperText);
    if (f.description[0]) wrapped(ImGui::GetStyleColorVec4(ImGuiCol_Text), f.description);
    if (f.camera_controls) camera_section(m, f, t);
    files_section(m, f, t);
    if (f.note[0]) wrapped(ruv(f.has_problem ? t.warning : t.text_muted), f.note);
    validation_section(m, f, t);
    options_section(m, f, t);
    ImGui::EndChild();
}

// Tests the callbacks this page cannot work without. After it passes, the functions below call
// these five unchecked; resources, diagnostics and the quick switch stay optional and are tested
// where used.
bool offers_features(const DorvikLauncherCModProvider* p) {
    return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
           p->feature_set_option;
}

}  // namespace

bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
    const DorvikLauncherCModFeature& x = a.feature;
    const DorvikLauncherCModFeature& y = b.feature;
    // Group has to be compared first, because list_panel relies on equal groups being neighbours.
    // strcmp orders by byte value, so "Zoom" comes before "audio". The two ids settle equal names,
    // which keeps such rows in a fixed order.
    if (int c = std::strcmp(x.group, y.group)) return c < 0;
    if (int c = std::strcmp(x.name, y.name)) return c < 0;
    if (int c = std::strcmp(x.package_id, y.package_id)) return c < 0;
    return std::strcmp(x.id, y.id) < 0;
}

// The model, its provider and the feature callbacks must be present; draw_mod_features checks that
// before calling.
std::vector<ModFeatureListItem> mod_feature_list(LauncherModel* m, bool* any_listed) {
    std::vector<ModFeatureListItem> items;
    *any_listed = false;
    const DorvikLauncherCModProvider* p = m->mods;
    const int32_t n = p->feature_count(p->user);
    if (n < 1) {
        m->mod_selected_feature = 0;
        return items;
    }
    // Pulls a selection past the end back to the last feature, for example 7 to 2 when three
    // remain after a removal.
    m->mod_selected_feature = std::min(m->mod_selected_feature, n - 1);
    int32_t first_listed = -1;
    bool selected_listed = false;
    for (int32_t i = 0; i < n; ++i) {
        ModFeatureListItem item{i, {}};
        if (!fetch(p, i, &item.feature) || !listed(p, item.feature)) continue;
        // Both facts are recorded before the search filter. That way typing in the search box does
        // not move a selection that is still listed, and an empty result can be told apart from
        // having no features.
        if (first_listed < 0) first_listed = i;
        selected_listed = selected_listed || i == m->mod_selected_feature;
        if (m->mod_search[0] && !search_matches(m->mod_search, item.feature)) continue;
        items.push_back(item);
    }
    std::stable_sort(items.begin(), items.end(), mod_feature_less);
    *any_listed = first_listed >= 0;
    // Replaces a selection that is no longer listed with the top sorted row. If the search hides
    // every row, the first listed feature in provider order is taken.
    if (*any_listed && !selected_listed) m->mod_selected_feature = items.empty() ? first_listed : items[0].index;
    return items;
}

void mod_disable_all(LauncherModel* m) {
    const DorvikLauncherCModProvider* p = m ? m->mods : nullptr;
    if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
    const int32_t n = p->feature_count(p->user);
    std::vector<DorvikLauncherCModFeature> all(n > 0 ? n : 0);
    // Reads all features before switching any, so a failed read ends the call with nothing
    // changed.
    for (int32_t i = 0; i < n; ++i)
        if (!fetch(p, i, &all[i])) return mod_note_error(m);
    // Holds pointers into `all`, which must not grow or shrink from here on or they would dangle.
    std::vector<const DorvikLauncherCModFeature*> done;
    for (const DorvikLauncherCModFeature& f : all) {
        // Built-in and concealed features are left as they are, and those already off are skipped
        // so that a rollback does not switch them on.
        if (launcher_mod_builtin_package(f.package_id) || launcher_mod_feature_concealed(p, &f) || !f.enabled)
            continue;
        if (p->feature_enable(p->user, f.package_id, f.id, 0)) {
            done.push_back(&f);
            continue;
        }
        const char* e = p->error ? p->error(p->user) : nullptr;
        char error[256];
        // The message is copied before the rollback, because the provider calls below may replace
        // or free the text it points to.
        std::snprintf(error, sizeof error, "%s", e ? e : "");
        // Switches the features back on, last one first. If A and B went off and C was refused, B
        // is enabled and then A.
        for (auto it = done.rbegin(); it != done.rend(); ++it)
            p->feature_enable(p->user, (*it)->package_id, (*it)->id, 1);
        if (error[0]) std::snprintf(m->mod_status, sizeof m->mod_status, "%s", error);
        else mod_note_error(m);
        return;
    }
    mod_refresh_bios(m);
    std::snprintf(m->mod_status, sizeof m->mod_status, "%s", "All mod features disabled. Changes apply on PLAY.");
}

extern "C" void draw_mod_features(LauncherModel* m, const LauncherTheme* theme) {
    const DorvikLauncherCModProvider* p = m ? m->mods : nullptr;
    if (!offers_features(p) || !theme) return;
    const LauncherTheme& t = *theme;
    draw_mod_install_button(m);
    ImGui::SameLine();
    // Handled before the list is built, so the rows drawn below already show the new state in this
    // frame. The search box comes first for the same reason.
    if (launcher_button(T("Disable all"))) mod_disable_all(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    ImGui::InputTextWithHint("##mod_search", T("Search features, groups, packages..."), m->mod_search,
                             sizeof m->mod_search);
    if (m->mod_status[0]) wrapped(ruv(t.warning), m->mod_status);
    bool any_listed = false;
    const std::vector<ModFeatureListItem> items = mod_feature_list(m, &any_listed);
    // The list is drawn before the details, so a row clicked now has its details shown in the same
    // frame.
    list_panel(m, items, any_listed, t);
    ImGui::SameLine();
    detail_panel(m, any_listed, t);
}

// Shows just the listed features marked as quick, in the same order as the Features page but
// without groups, search or selection. The heading appears even when the provider lacks the needed
// callbacks.
extern "C" void draw_quick_mods(LauncherModel* m, const LauncherTheme* theme) {
    eyebrow_tracked(T("Quick Mods"));
    const DorvikLauncherCModProvider* p = m ? m->mods : nullptr;
    if (!p || !p->feature_count || !p->feature_get || !p->feature_enable || !theme) return;
    std::vector<ModFeatureListItem> items;
    const int32_t n = p->feature_count(p->user);
    for (int32_t i = 0; i < n; ++i) {
        ModFeatureListItem item{i, {}};
        if (p->feature_get(p->user, i, &item.feature) && item.feature.quick &&
            !launcher_mod_builtin_package(item.feature.package_id) && launcher_mod_feature_listed(p, &item.feature))
            items.push_back(item);
    }
    std::stable_sort(items.begin(), items.end(), mod_feature_less);
    // While mods cannot be opened the rows stay visible but greyed out; change_mod_feature would
    // refuse the switch as well.
    const bool locked = !launcher_model_can_open_mods(m);
    ImGui::BeginChild("##quick_mod_list", ImVec2(0.0f, 0.0f));
    ImGui::BeginDisabled(locked);
    for (const ModFeatureListItem& item : items) {
        const DorvikLauncherCModFeature& f = item.feature;
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.id);
        bool on = f.enabled != 0;
        bool toggle = ImGui::Checkbox("##enabled", &on);
        // Read before the name is drawn, because IsItemHovered refers to the last item. The flag
        // keeps the tooltip working on greyed rows.
        bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
        ImGui::SameLine();
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(f.name);
        ImGui::PopTextWrapPos();
        hovered = hovered || ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
        if (!locked && ImGui::IsItemClicked()) {
            toggle = true;
            // Plain text has no state of its own, so a click on the name takes the opposite of the
            // feature's current state and then follows the checkbox's path.
            on = !f.enabled;
        }
        if (toggle) change_mod_feature(m, &f, on);
        // A feature with a problem explains itself with its note; the others show the latest
        // status message, if there is one.
        const char* tip = f.has_problem ? f.note : m->mod_status;
        if (hovered && tip[0]) ImGui::SetTooltip("%s", tip);
        ImGui::PopID();
        ImGui::PopID();
    }
    ImGui::EndDisabled();
    ImGui::EndChild();
}
