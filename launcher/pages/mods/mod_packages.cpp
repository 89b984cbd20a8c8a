/*
 * Draws the Packages page: an install button and search box, the package list, and the selected
 * package's details with version, removal and options. The page has two forms. When the provider
 * offers the full set of feature callbacks, switches and options belong to features and are left
 * out here; otherwise packages carry them. package_list runs before package_detail because it
 * corrects the selected index that the details read. The link, author and install helpers are
 * shared with the Features page, and refusals and link errors end on mod_status.
 */
#include "launcher/pages/mods/mod_packages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_artwork.h"
#include "launcher/pages/mods/mod_options.h"
#include "launcher/pages/mods/mod_visibility.h"
#include "launcher/pages/pick_request.h"
#include "launcher/pages/play.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

const char* T(const char* text) {
    return launcher_i18n_text(text);
}

std::string lowered(std::string s) {
    // The cast keeps bytes above 127 from reaching std::tolower as negative values, for which it
    // is undefined.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The test is case-sensitive and looks at the start alone, so an upper-case scheme is refused like
// any other.
bool web_address(const char* url) {
    return std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0;
}

// Starts from an empty record, so the callers' uninitialised packages are filled even when the
// provider refuses.
bool fetch(const DorvikLauncherCModProvider* p, int32_t i, DorvikLauncherCModPackage* out) {
    *out = DorvikLauncherCModPackage{};
    return p->package_get(p->user, i, out) != 0;
}

// List and details share this test, so a package hidden in the list does not appear in the details
// either.
bool shown(const DorvikLauncherCModProvider* p, const DorvikLauncherCModPackage& pkg) {
    return launcher_mod_package_listed(p, pkg.id) && !launcher_mod_builtin_package(pkg.id);
}

// All five callbacks are needed to move switches and options to the features; if one is missing,
// the page falls back to package switches and options.
bool features_variant(const DorvikLauncherCModProvider* p) {
    return p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable && p->feature_set_option;
}

void package_list(LauncherModel* m, const LauncherTheme& t, bool features) {
    const DorvikLauncherCModProvider* p = m->mods;
    ImGui::BeginChild("##mod_list", ImVec2(300.0f, 0.0f), ImGuiChildFlags_Borders);
    const int32_t n = p->package_count(p->user);
    int32_t first = -1, drawn = 0;
    bool selected_shown = false;
    for (int32_t i = 0; i < n; ++i) {
        DorvikLauncherCModPackage pkg;
        if (!fetch(p, i, &pkg) || !shown(p, pkg)) continue;
        // Taken before the search filter, so a search narrows the rows without moving the
        // selection.
        if (first < 0) first = i;
        selected_shown = selected_shown || i == m->mod_selected_package;
        if (!mod_text_matches(m->mod_search, pkg)) continue;
        ImGui::PushID(i);
        char label[196];
        // The enabled tag is left out in the feature form, where the package has no switch of its
        // own on this page.
        std::snprintf(label, sizeof label, "%s\n%s%s", pkg.name, pkg.version,
                      features ? "" : pkg.enabled ? "  [enabled]" : "  [disabled]");
        if (ImGui::Selectable(label, i == m->mod_selected_package, 0, ImVec2(0.0f, 52.0f))) m->mod_selected_package = i;
        ImGui::PopID();
        ++drawn;
    }
    if (drawn == 0) ImGui::TextColored(ruv(t.text_muted), "%s", T("No matching packages."));
    // If the selected package is gone or hidden, the first shown one in provider order takes its
    // place, whether or not it matches the search. With none shown, the index stays and
    // package_detail prints its hint.
    if (first >= 0 && !selected_shown) m->mod_selected_package = first;
    ImGui::EndChild();
}

void version_combo(LauncherModel* m, const DorvikLauncherCModPackage& pkg) {
    const DorvikLauncherCModProvider* p = m->mods;
    // With a single installed version there is nothing to choose, so no combo is drawn; the same
    // goes for a provider that lacks one of the three callbacks.
    if (!p->version_count || !p->version_get || !p->select || p->version_count(p->user, pkg.id) <= 1) return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(170.0f);
    if (ImGui::BeginCombo("##mod_version", pkg.version)) {
        const int32_t n = p->version_count(p->user, pkg.id);
        for (int32_t i = 0; i < n; ++i) {
            DorvikLauncherCModVersion v{};
            if (!p->version_get(p->user, pkg.id, i, &v)) continue;
            ImGui::PushID(i);
            // select runs just on the click that picks a version. The highlight comes from the
            // provider's own mark, so a refused choice does not stay highlighted.
            if (ImGui::Selectable(v.version, v.selected != 0) && !p->select(p->user, pkg.id, v.version))
                mod_note_error(m);
            if (v.selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Select an installed version (rollback)"));
}

// Why a package the player sees cannot be removed now.
const char* kept_because(const DorvikLauncherCModPackage& pkg) {
    return pkg.enabled ? "Switch its features off to remove it."
                       : "It ships with the game, or a package in use needs it, so it cannot be removed.";
}

void remove_button(LauncherModel* m, const DorvikLauncherCModPackage& pkg) {
    const DorvikLauncherCModProvider* p = m->mods;
    if (!pkg.removable) {
        // Offered, greyed, with the reason under it.
        ImGui::SameLine();
        ImGui::BeginDisabled();
        launcher_button(T("Remove"));
        ImGui::EndDisabled();
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextDisabled("%s", T(kept_because(pkg)));
        ImGui::PopTextWrapPos();
        return;
    }
    ImGui::SameLine();
    // OpenPopup and BeginPopupModal must use the same text in the same ID scope, or the dialog
    // would not open. That is why this title is not passed through T.
    if (launcher_button(T("Remove"))) ImGui::OpenPopup("Remove mod package?");
    if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::PushTextWrapPos(420.0f);
    // The translated text is the format string, so each translation has to keep both "%s" in this
    // order, name then version.
    ImGui::Text(T("Remove %s %s from this installation?"), pkg.name, pkg.version);
    ImGui::PopTextWrapPos();
    if (launcher_button(T("Cancel"), ImVec2(110.0f, 0.0f))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (launcher_button(T("Remove"), ImVec2(110.0f, 0.0f))) {
        // A provider without a remove callback is treated like one that refuses.
        if (p->remove && p->remove(p->user, pkg.id, pkg.version)) {
            // Moves the selection to the entry before the removed one, for example from 3 to 2; at
            // 0 it stays. package_list then corrects it if that entry is not shown.
            if (m->mod_selected_package > 0) --m->mod_selected_package;
        } else {
            mod_note_error(m);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The package's own options (providers without per-feature slots).
void package_options(LauncherModel* m, const DorvikLauncherCModPackage& pkg, const LauncherTheme& t) {
    const DorvikLauncherCModProvider* p = m->mods;
    std::string previous;
    for (int32_t i = 0; p->option_get && i < pkg.option_count; ++i) {
        DorvikLauncherCModOption o{};
        if (!p->option_get(p->user, pkg.id, i, &o)) continue;
        // Reuses the package search for a single option: a copy of the package takes the option's
        // label as its name, and the option's description and group as its description. Id and
        // author stay, so a query that matches either of them keeps all the options visible.
        if (m->mod_search[0]) {
            DorvikLauncherCModPackage probe = pkg;
            std::snprintf(probe.name, sizeof probe.name, "%s", o.label);
            // The two limits cap the joined text at 400 + 1 + 95 = 496 characters.
            std::snprintf(probe.description, sizeof probe.description, "%.400s %.95s", o.description, o.group);
            if (!mod_text_matches(m->mod_search, probe)) continue;
        }
        // Headings follow changes of group in the provider's order, so a group that comes back
        // later gets a second heading.
        if (previous != o.group) {
            ImGui::TextColored(ruv(t.accent_text), "%s", o.group[0] ? o.group : T("General"));
            ImGui::Separator();
            previous = o.group;
        }
        // The editors use fixed labels such as "##choice", and the integer and text editors also
        // key their unfinished input by ID, so each option needs its own scope.
        ImGui::PushID(o.id);
        char value[128];
        std::snprintf(value, sizeof value, "%s", o.value);
        bool changed = false;
        if (o.type == 0) {
            bool on = std::strcmp(o.value, "true") == 0;
            changed = ImGui::Checkbox(o.label, &on);
            if (changed) std::snprintf(value, sizeof value, "%s", on ? "true" : "false");
        } else if (o.type == 1) {
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(o.label);
            ImGui::SameLine(260.0f);
            ImGui::SetNextItemWidth(230.0f);
            char preview[128];
            std::snprintf(preview, sizeof preview, "%s", o.value);
            // Finds the label for the stored value and stops at the first match. If no choice
            // matches, the raw value stays as the preview.
            for (int32_t c = 0; p->choice_get && c < o.choice_count; ++c) {
                DorvikLauncherCModChoice ch{};
                if (p->choice_get(p->user, pkg.id, o.id, c, &ch) && std::strcmp(ch.value, o.value) == 0) {
                    std::snprintf(preview, sizeof preview, "%s", ch.label[0] ? ch.label : ch.value);
                    break;
                }
            }
            if (ImGui::BeginCombo("##choice", preview)) {
                for (int32_t c = 0; p->choice_get && c < o.choice_count; ++c) {
                    DorvikLauncherCModChoice ch{};
                    if (!p->choice_get(p->user, pkg.id, o.id, c, &ch)) continue;
                    const bool current = std::strcmp(ch.value, o.value) == 0;
                    ImGui::PushID(c);
                    if (ImGui::Selectable(ch.label, current)) {
                        std::snprintf(value, sizeof value, "%s", ch.value);
                        changed = true;
                    }
                    if (current) ImGui::SetItemDefaultFocus();
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
        } else if (o.type == 3) {
            // These shared editors write up to 128 bytes, which is the size of `value`; the two
            // must stay equal.
            changed = draw_mod_text_option(&o, value);
        } else {
            changed = draw_mod_integer_option(&o, value);
        }
        if (o.description[0] && ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(420.0f);
            ImGui::TextUnformatted(o.description);
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
        // The value is stored at once, and the BIOS is rechecked even when the provider refuses
        // it. A missing set_option callback is reported as a refusal.
        if (changed) {
            if (!p->set_option || !p->set_option(p->user, pkg.id, o.id, value)) mod_note_error(m);
            mod_refresh_bios(m);
        }
        ImGui::PopID();
    }
}

void package_detail(LauncherModel* m, const LauncherTheme& t, bool features) {
    const DorvikLauncherCModProvider* p = m->mods;
    ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders);
    DorvikLauncherCModPackage pkg;
    // Checks the index again after the list has run, because it may still name no shown package.
    // The early return has to close the child window as well.
    if (!fetch(p, m->mod_selected_package, &pkg) || !shown(p, pkg)) {
        ImGui::TextColored(ruv(t.text_muted), "%s", T("Install or select a package to configure it."));
        ImGui::EndChild();
        return;
    }
    ImGui::TextColored(ruv(t.text), "%s", pkg.name);
    ImGui::SameLine();
    ImGui::TextColored(ruv(t.text_muted), "%s", pkg.version);
    draw_linkified_mod_author(pkg.author, pkg.author_links, pkg.author_link_count, t, m);
    if (pkg.description[0]) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(pkg.description);
        ImGui::PopTextWrapPos();
    }
    if (pkg.source_url[0]) {
        ImGui::TextColored(ruv(t.text_muted), "%s", T("Source: "));
        ImGui::SameLine(0.0f, 0.0f);
        draw_mod_link(m, pkg.source_name[0] ? pkg.source_name : T("Project page"), pkg.source_url, t);
    }
    // The translation serves as the format string, so it must keep its one "%s".
    if (pkg.license[0]) ImGui::TextColored(ruv(t.text_muted), T("License: %s"), pkg.license);
    if (!features) {
        bool on = pkg.enabled != 0;
        if (ImGui::Checkbox(T("Enabled"), &on)) {
            // The checkbox works on a local copy; if the provider refuses, the next fetch brings
            // back the old state.
            if (!p->enable || !p->enable(p->user, pkg.id, on ? 1 : 0)) mod_note_error(m);
            mod_refresh_bios(m);
        }
    }
    version_combo(m, pkg);
    remove_button(m, pkg);
    ImGui::Separator();
    if (!features) package_options(m, pkg, t);
    ImGui::EndChild();
}

}  // namespace

bool mod_text_matches(const char* query, const DorvikLauncherCModPackage& pkg) {
    // An empty or null query matches everything, so callers need no test of their own.
    if (!query || !*query) return true;
    const std::string hay = std::string(pkg.name) + " " + pkg.id + " " + pkg.author + " " + pkg.description;
    return lowered(hay).find(lowered(query)) != std::string::npos;
}

// Draws plain text that acts as a link: the hover and click tests refer to the text item just
// drawn, so nothing may be drawn between them.
void draw_mod_link(LauncherModel* m, const char* label, const char* url, const LauncherTheme& t) {
    ImGui::TextColored(ruv(t.accent_text), "%s", label);
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", url);
    }
    if (!ImGui::IsItemClicked()) return;
    std::string error;
    // The scheme is checked before anything is opened. An address other than http or https is not
    // passed on and ends as a message on the status line.
    if (!web_address(url)) error = std::string(T("Only web links open from a mod: ")) + url;
    else if (launcher_open_url(url, error)) return;
    // Reached after a rejected address or a failed opening; with a null model the message is
    // dropped.
    if (m) std::snprintf(m->mod_status, sizeof m->mod_status, "%s", error.c_str());
}

// Prints the author text and turns each link label found in it into a link. For "Red and Blue"
// with the label "Blue", the label is found at 8, so "Red and " is drawn plain, then the link, and
// `at` becomes 12, which ends the loop.
void draw_linkified_mod_author(const char* author, const DorvikLauncherCModAuthorLink* links, int32_t count,
                               const LauncherTheme& t, LauncherModel* m) {
    if (!author || !*author) return;
    ImGui::TextColored(ruv(t.text_muted), "%s", T("by: "));
    const std::string text = author;
    size_t at = 0;
    while (at < text.size()) {
        size_t best = std::string::npos;
        int32_t which = -1;
        // Looks at no more than eight links, even if `count` is larger.
        for (int32_t i = 0; links && i < std::min(count, 8); ++i) {
            // An empty label has to be skipped: it would be found at `at` itself and add no
            // length, so the outer loop would not move on.
            if (!links[i].label[0] || !links[i].url[0]) continue;
            const size_t found = text.find(links[i].label, at);
            // Keeps the label that occurs earliest. npos is the largest size_t, so a label that is
            // not found cannot win, and on a tie the earlier link stays.
            if (found < best) {
                best = found;
                which = i;
            }
        }
        ImGui::SameLine(0.0f, 0.0f);
        if (which < 0) {
            ImGui::TextColored(ruv(t.text_muted), "%s", text.substr(at).c_str());
            return;
        }
        if (best > at) {
            ImGui::TextColored(ruv(t.text_muted), "%s", text.substr(at, best - at).c_str());
            ImGui::SameLine(0.0f, 0.0f);
        }
        // The position in the text is unique for each link drawn, even when the same label occurs
        // twice.
        ImGui::PushID(static_cast<int>(best));
        draw_mod_link(m, links[which].label, links[which].url, t);
        ImGui::PopID();
        at = best + std::strlen(links[which].label);
    }
}

void draw_mod_install_button(LauncherModel* m) {
    const DorvikLauncherCModProvider* p = m->mods;
    // A null or empty extension falls back to the default. The same value builds both the button
    // label and the file pattern, for example "*.psxmod".
    const char* ext = p->package_extension && *p->package_extension ? p->package_extension : ".psxmod";
    const char* filter = p->package_description && *p->package_description ? p->package_description
                                                                            : "Quelvaron mod package (.psxmod)";
    char label[96];
    std::snprintf(label, sizeof label, "%s %s", T("Install"), ext);
    if (!launcher_button(label)) return;
    // The callback keeps copies of the two pointers and not of what they point to, so the model
    // and its provider must still exist when it runs. A null path changes nothing.
    ui_pick_file(m, T("Install Mod Package"), {std::string("*") + ext}, filter, [m, p](const char* path) {
        if (!path) return;
        if (p->install && p->install(p->user, path))
            std::snprintf(m->mod_status, sizeof m->mod_status, "%s",
                          "Package installed. Changes apply when you press PLAY.");
        else mod_note_error(m);
    });
}

// Checks the model, provider, theme and the two callbacks that the list and details call
// unchecked. The search text and status line are the same model fields the Features page uses, so
// a query carries over between them.
extern "C" void draw_mod_packages(LauncherModel* m, const LauncherTheme* theme) {
    const DorvikLauncherCModProvider* p = m ? m->mods : nullptr;
    if (!p || !p->package_count || !p->package_get || !theme) return;
    const LauncherTheme& t = *theme;
    const bool features = features_variant(p);
    draw_mod_install_button(m);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    ImGui::InputTextWithHint("##mod_search", T("Search mods and options..."), m->mod_search, sizeof m->mod_search);
    if (m->mod_status[0]) {
        ImGui::SameLine();
        ImGui::TextColored(ruv(t.warning), "%s", m->mod_status);
    }
    package_list(m, t, features);
    ImGui::SameLine();
    package_detail(m, t, features);
}
