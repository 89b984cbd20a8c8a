/*
 * Fills the launcher's fixed-size records from the mod catalogue and carries the player's changes
 * back into it. Reads look the package up afresh on each call, and the feature and resource counts
 * share one walk with their getters, so an index names the same entry in both. Edits other than
 * quick visibility go through mutate, which applies them, saves the catalogue and resolves a new
 * offered plan; the diagnostic slots read that plan. A change the catalogue refuses returns 0 and
 * leaves its text in last_error, where provider_error finds it. An index is good only until the
 * next change.
 */
#include "mods/runtime/mod_provider.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "mods/runtime/mod_derived_disc.h"
#include "mods/runtime/mod_netplay.h"
#include "mods/runtime/mod_session.h"
#include "mods/runtime/mod_texture_check.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

namespace {

constexpr int32_t kMaxAuthorLinks = 8;
constexpr int32_t kSeverityError = 2;

// Text that does not fit is cut to N - 1 bytes and the terminating zero is written in either case:
// with N = 8, "texture-pack" is stored as "texture". N is deduced from the destination array, so
// passing a plain pointer does not compile.
template <size_t N>
void put(char (&to)[N], const std::string& from) {
    const size_t n = std::min(from.size(), N - 1);
    std::memcpy(to, from.data(), n);
    to[n] = 0;
}

// The getters call this first in their argument check, so a call that fails later, on a bad index
// or an unknown package, still leaves a zeroed record and not the caller's old contents. It also
// lets them skip fields that stay zero. The record must be plain data, as it is wiped with memset.
template <typename Record>
bool cleared(Record* record) {
    if (!record) return false;
    std::memset(record, 0, sizeof *record);
    return true;
}

ModPackageManager& catalog() {
    return state().catalog;
}

// A feature counts as in use when the player enabled it or when the catalogue holds it enabled by
// implication. Removal is decided on this wider test, while provider_feature_get reports only the
// explicit switch.
bool enabled_or_implied(const std::string& package, const std::string& feature) {
    return catalog().feature_enabled(package, feature) || catalog().feature_implicitly_enabled(package, feature);
}

bool any_feature_in_use(const ModPackage& p) {
    for (const ModFeature& f : p.features)
        if (enabled_or_implied(p.id, f.id)) return true;
    return false;
}

// Indexes run over the catalogue's entries in map order, the same entries provider_package_count
// counts. An entry without a selected version keeps its index and gives null, so the packages
// after it do not shift.
const ModPackage* selected_at(int32_t index) {
    if (index < 0 || size_t(index) >= catalog().catalogue.size()) return nullptr;
    auto it = catalog().catalogue.begin();
    std::advance(it, index);
    return catalog().selected_package(it->first);
}

// Copies at most kMaxAuthorLinks links and reports the number copied, not the number the package
// has: with 10 links, the first 8 are written and author_link_count is 8. The bound protects the
// record's fixed array.
template <typename Record>
void put_links(Record* record, const ModPackage& p) {
    const int32_t n = std::min<int32_t>(int32_t(p.author_links.size()), kMaxAuthorLinks);
    for (int32_t i = 0; i < n; ++i) {
        put(record->author_links[i].label, p.author_links[size_t(i)].name);
        put(record->author_links[i].url, p.author_links[size_t(i)].url);
    }
    record->author_link_count = n;
}

// The features the pages list, in order: packages by id, features in
// manifest order; during a lobby view of a title with a loading feature,
// that feature alone.
struct FeatureRef {
    const ModPackage* package = nullptr;
    const ModFeature* feature = nullptr;
};

// The visitor returns true to go on and false to end the whole walk, not just the current package.
// provider_feature_count and provider_feature_get both use this walk, so a filter added here
// changes both alike; a filter added to one of them would break the launcher's indexes.
template <typename Visit>
void for_each_listed_feature(Visit&& visit) {
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    // All three conditions must hold before the list narrows: the lobby view is on, the title has
    // a netplay profile, and that profile names a loading feature. Otherwise the lobby shows the
    // full list.
    const bool loading_only = mod_runtime_netplay_lobby_view() && profile && profile->loading_feature;
    for (const auto& entry : catalog().catalogue) {
        const ModPackage* p = catalog().selected_package(entry.first);
        if (!p) continue;
        for (const ModFeature& f : p->features) {
            if (loading_only && !psx_mod_netplay_loading_feature(p->id.c_str(), f.id.c_str())) continue;
            if (!visit(FeatureRef{p, &f})) return;
        }
    }
}

// A diagnostic can concern two features, and it belongs to both: a conflict recorded as A against
// B is found when asking for A and when asking for B. Package and feature must match on the same
// side.
bool names(const ModResolution::Diagnostic& d, const std::string& package, const std::string& feature) {
    return (d.package == package && d.feature == feature) || (d.other_package == package && d.other_feature == feature);
}

// With any_feature set, the owner is ignored and the first option with this id wins, which is how
// the package-level choice slot looks options up. The feature-level slot passes false, so two
// features may use the same option id without mixing their choices.
const ModOption* option_of(const ModPackage& p, const std::string& feature, const std::string& id, bool any_feature) {
    for (const ModOption& o : p.options)
        if (o.id == id && (any_feature || o.feature == feature)) return &o;
    return nullptr;
}

void fill_option(DorvikLauncherCModOption* out, const ModPackage& p, const ModOption& o, const std::string& value,
                 const std::string& disabling_value) {
    put(out->id, o.id);
    put(out->label, o.label);
    put(out->description, o.description);
    put(out->group, o.group);
    put(out->value, value);
    put(out->default_value, o.default_value);
    out->type = o.type;
    out->min = o.min;
    out->max = o.max;
    out->step = o.step;
    out->choice_count = int32_t(o.choices.size());
    // An option is greyed out only while the option named by its disabled_by holds exactly "true".
    // The callers pass an empty disabling_value when there is no such option, and the first test
    // keeps that case enabled.
    out->disabled = !o.disabled_by.empty() && disabling_value == "true";
    (void)p;
}

bool fill_choice(DorvikLauncherCModChoice* out, const ModOption* o, int32_t index) {
    if (!o || index < 0 || size_t(index) >= o->choices.size()) return false;
    put(out->value, o->choices[size_t(index)].value);
    put(out->label, o->choices[size_t(index)].label);
    return true;
}

// The change pattern: apply, save the choices, offer a fresh plan; on
// failure keep the message for provider_error.
template <typename Change>
int32_t mutate(Change&& change) {
    RuntimeMods& s = state();
    std::string error;
    if (!change(s.catalog, error) || !s.catalog.save_state(&error)) {
        s.last_error = error;
        return 0;
    }
    // Without a stock disc path there is nothing to resolve against, so the offer becomes an empty
    // plan and diagnostics from an earlier one disappear with it. Otherwise the new plan already
    // reflects the change just applied, because the resolve comes after it.
    s.offered_plan = s.stock_disc_path.empty()
                         ? ModResolution()
                         : s.catalog.resolve(s.game_id, s.startup_disc_sha256, s.stock_disc_sha256, true);
    s.last_error.clear();
    return 1;
}

// True for a legacy package whose single feature is the one asked for. Its switch and options are
// kept on the package, so the feature slots send changes for it to the package-level calls of the
// catalogue.
bool is_synthetic(const ModPackage* p, const std::string& feature) {
    return p && mod_is_legacy(*p) && p->features.size() == 1 && p->features[0].id == feature;
}

int32_t feature_enable(const char* package, const char* feature, bool on) {
    if (!package || !feature) return 0;
    return mutate([&](ModPackageManager& c, std::string& error) {
        const ModPackage* p = c.selected_package(package);
        // The texture check runs only when switching on: a feature whose texture folder has gone
        // bad can still be switched off. Its message ends up in last_error through mutate.
        if (on && p && !texture_install_check(*p, feature, error, false)) return false;
        if (is_synthetic(p, feature)) return c.set_enabled(package, on, &error);
        return c.set_feature_enabled(package, feature, on, &error);
    });
}

int32_t feature_set_option(const char* package, const char* feature, const char* option, const char* value) {
    if (!package || !feature || !option || !value) return 0;
    return mutate([&](ModPackageManager& c, std::string& error) {
        const ModPackage* p = c.selected_package(package);
        if (is_synthetic(p, feature)) return c.set_option(package, option, value, &error);
        // Turning "replacements" on is refused if one of the feature's texture folders does not
        // validate, so the option is not saved as on with a folder that cannot be used. Other
        // options and other values skip the check. The target found by the validation is not used
        // here; provider_feature_resource_set_path is where it replaces the chosen path.
        if (p && std::strcmp(option, "replacements") == 0 && std::strcmp(value, "true") == 0) {
            for (const ModResource& r : p->resources) {
                if (r.feature != feature || r.texture_game_id.empty()) continue;
                std::string target;
                const std::string folder = c.feature_resource_path(package, feature, r.id).string();
                if (!texture_folder_validate(folder, r.texture_game_id, target, error)) return false;
            }
        }
        return c.set_feature_option(package, feature, option, value, &error);
    });
}

// What to change in an archive for the store's refusals, by a piece of
// their text.
struct RefusalFix {
    const char* text;
    const char* fix;
};
// Searched from the top and the first match wins, so specific texts must stand before general
// ones. "ZIP" is last because it is short and may occur in a message that an earlier entry
// explains better. The comparison is case-sensitive, so an entry must repeat the store's wording
// exactly.
constexpr RefusalFix kRefusalFixes[] = {
    {"derived_disc is a legacy conversion artifact",
     "A package with [[feature]] tables cannot carry a [[derived_disc]]: put the derived disc in a package "
     "of its "
     "own, without [[feature]] tables."},
    {"explicit [[feature]] ownership",
     "Give each such table a feature key naming one of the package's [[feature]] ids."},
    {"format_version", "Set format_version in manifest.toml to the version the message names (1 to 11)."},
    {"[[target]]", "Add a [[target]] table whose game_id is the game's id, or \"*\" for every game."},
    {"[[feature]] entries", "Add a [[feature]] table, or leave the package without the feature key."},
    {"invalid package id",
     "Use an id of lower-case letters, digits, '-', '_' and '.', not starting or ending with '.'."},
    {"already installed", "Remove the installed version first, or give this one another version."},
    {"does not contain manifest.toml", "Put manifest.toml at the top of the archive, not in a folder."},
    {"ZIP",
     "Make the archive again with a ZIP tool: stored or deflated entries, no encryption, every path "
     "inside the archive."},
};

}  // namespace

std::string mod_install_refusal(const fs::path& archive, const fs::path& mods_root,
                                const std::string& message) {
    std::string text = message;
    const std::string staging = (mods_root / ".staging").string() + "/install-";
    // Cuts each staging prefix up to and including the slash after the install folder's name. With
    // mods_root "/m", "/m/.staging/install-42/manifest.toml: bad key" becomes "manifest.toml: bad
    // key". If no slash follows, the rest of the text goes. Every pass shortens the text, so the
    // loop ends.
    for (size_t at; (at = text.find(staging)) != std::string::npos;) {
        const size_t end = text.find('/', at + staging.size());
        text.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    // The advice used when no entry of the table matches, so the player gets a next step for an
    // unknown refusal too.
    std::string fix = "docs/mods.md describes an archive's layout and its manifest's keys.";
    for (const RefusalFix& f : kRefusalFixes) {
        if (text.find(f.text) == std::string::npos) continue;
        fix = f.fix;
        break;
    }
    return archive.filename().string() + ": " + text + ". " + fix;
}

namespace {

// ---- The slots ----------------------------------------------------------------

int32_t provider_package_count(void*) {
    return int32_t(catalog().catalogue.size());
}

int32_t provider_package_get(void*, int32_t index, DorvikLauncherCModPackage* out) {
    if (!cleared(out)) return 0;
    const ModPackage* p = selected_at(index);
    if (!p) return 0;
    put(out->id, p->id);
    put(out->version, p->version);
    put(out->name, p->name);
    put(out->author, p->author);
    put_links(out, *p);
    put(out->description, p->description);
    put(out->license, p->license);
    put(out->source_name, p->source_name);
    put(out->source_url, p->source_url);
    out->enabled = has_enabled_feature(*p, mod_selection_of(catalog().selections, p->id));
    out->option_count = int32_t(p->options.size());
    // Two conditions protect a package from removal: it did not come from an installation, or one
    // of its features is in use, implied ones included. That can make a package unremovable
    // although the player switched nothing on in it.
    out->removable = !any_feature_in_use(*p) && p->origin == ModPackageOrigin::installed;
    return 1;
}

int32_t provider_option_get(void*, const char* package, int32_t index, DorvikLauncherCModOption* out) {
    if (!cleared(out) || !package || index < 0) return 0;
    const ModPackage* p = catalog().selected_package(package);
    if (!p || size_t(index) >= p->options.size()) return 0;
    // The index runs over the options of the whole package, whichever feature owns them, matching
    // option_count from provider_package_get. The value is still worked out for the option's own
    // feature, and so is the value of the option that disables it.
    const ModOption& o = p->options[size_t(index)];
    const ModSelection& selection = mod_selection_of(catalog().selections, p->id);
    const std::string disabling =
        o.disabled_by.empty() ? std::string() : effective_option_value(*p, selection, o.feature, o.disabled_by);
    fill_option(out, *p, o, effective_option_value(*p, selection, o.feature, o.id), disabling);
    return 1;
}

int32_t provider_choice_get(void*, const char* package, const char* option, int32_t index,
                            DorvikLauncherCModChoice* out) {
    if (!cleared(out) || !package || !option) return 0;
    const ModPackage* p = catalog().selected_package(package);
    return p && fill_choice(out, option_of(*p, "", option, true), index) ? 1 : 0;
}

int32_t provider_version_count(void*, const char* package) {
    if (!package) return 0;
    const auto it = catalog().catalogue.find(package);
    return it == catalog().catalogue.end() ? 0 : int32_t(it->second.size());
}

int32_t provider_version_get(void*, const char* package, int32_t index, DorvikLauncherCModVersion* out) {
    if (!cleared(out) || !package || index < 0) return 0;
    const auto it = catalog().catalogue.find(package);
    if (it == catalog().catalogue.end() || size_t(index) >= it->second.size()) return 0;
    auto version = it->second.begin();
    std::advance(version, index);
    const ModPackage* selected = catalog().selected_package(package);
    // The selected package is dereferenced for the removable test only when this is true, which
    // implies it is not null. An installed version that is not selected can be removed even while
    // features of the selected one are in use.
    const bool is_selected = selected && selected->version == version->first;
    put(out->version, version->first);
    out->selected = is_selected;
    out->removable = version->second.origin == ModPackageOrigin::installed &&
                     (!is_selected || !any_feature_in_use(*selected));
    return 1;
}

// Three steps in a fixed order: unpack the archive into the store, scan so the catalogue knows the
// new version, then select it by the id and version the store returned. Only the store's refusal
// is reworded for the player; a failed scan or selection keeps its own message.
int32_t provider_install(void*, const char* archive) {
    if (!archive) return 0;
    return mutate([&](ModPackageManager& c, std::string& error) {
        std::string id, version;
        if (!c.install_archive(fs::u8path(archive), &id, &version, &error)) {
            error = mod_install_refusal(fs::u8path(archive), c.root, error);
            return false;
        }
        return c.scan(&error) && c.select_version(id, version, &error);
    });
}

int32_t provider_remove(void*, const char* package, const char* version) {
    if (!package || !version) return 0;
    const int32_t removed =
        mutate([&](ModPackageManager& c, std::string& e) { return c.remove_version(package, version, &e); });
    // Nothing of the version stays behind: the discs decoded from it go too.
    if (removed) forget_derived_discs(catalog().root, package, version);
    return removed;
}

int32_t provider_enable(void*, const char* package, int32_t on) {
    if (!package) return 0;
    return mutate([&](ModPackageManager& c, std::string& e) { return c.set_enabled(package, on != 0, &e); });
}

int32_t provider_select(void*, const char* package, const char* version) {
    if (!package || !version) return 0;
    return mutate([&](ModPackageManager& c, std::string& e) { return c.select_version(package, version, &e); });
}

int32_t provider_set_option(void*, const char* package, const char* option, const char* value) {
    if (!package || !option || !value) return 0;
    return mutate([&](ModPackageManager& c, std::string& e) { return c.set_option(package, option, value, &e); });
}

// The pointer leads into last_error itself and does not outlive the next change to that string,
// including the clearing after a successful change. A caller that needs the text longer must copy
// it first.
const char* provider_error(void*) {
    return state().last_error.c_str();
}

int32_t provider_feature_count(void*) {
    int32_t n = 0;
    for_each_listed_feature([&](const FeatureRef&) {
        ++n;
        return true;
    });
    return n;
}

int32_t provider_feature_get(void*, int32_t index, DorvikLauncherCModFeature* out) {
    if (!cleared(out) || index < 0) return 0;
    FeatureRef found;
    int32_t at = 0;
    for_each_listed_feature([&](const FeatureRef& ref) {
        // The counter advances on each visited feature until the wanted one is reached: for index
        // 2 the visitor returns true for 0 and 1, stores the third feature and stops. An index
        // past the end leaves found empty, and the caller gets 0.
        if (at++ != index) return true;
        found = ref;
        return false;
    });
    if (!found.feature) return 0;
    const ModPackage& p = *found.package;
    const ModFeature& f = *found.feature;
    put(out->id, f.id);
    put(out->package_id, p.id);
    put(out->package_version, p.version);
    put(out->package_name, p.name);
    put(out->name, f.name);
    // A feature without an author of its own shows the package's author. Links, source and version
    // come from the package in either case.
    put(out->author, f.author.empty() ? p.author : f.author);
    put_links(out, p);
    put(out->description, f.description);
    put(out->source_name, p.source_name);
    put(out->source_url, p.source_url);
    put(out->group, f.group);
    out->enabled = catalog().feature_enabled(p.id, f.id);
    out->option_count = int32_t(std::count_if(p.options.begin(), p.options.end(),
                                              [&](const ModOption& o) { return o.feature == f.id; }));
    out->hidden = f.hidden;
    out->channel = int32_t(f.channel);
    out->quick = catalog().quick_visible(p.id, f.id);
    out->vsync_off = f.vsync_off;
    // The record has room for one note, so the first diagnostic naming this feature is shown, on
    // whichever side it stands. The rest are reached through provider_diagnostic_get.
    for (const ModResolution::Diagnostic& d : state().offered_plan.diagnostics) {
        if (!names(d, p.id, f.id)) continue;
        out->has_problem = 1;
        put(out->note, d.message);
        break;
    }
    return 1;
}

int32_t provider_feature_option_get(void*, const char* package, const char* feature, int32_t index,
                                    DorvikLauncherCModOption* out) {
    if (!cleared(out) || !package || !feature || index < 0) return 0;
    const ModPackage* p = catalog().selected_package(package);
    if (!p) return 0;
    int32_t at = 0;
    for (const ModOption& o : p->options) {
        // The order of the two tests matters: the counter moves only for options of this feature.
        // With options owned by a, b, a, index 1 for feature a gives the third option. An index
        // past the feature's last option falls through to 0.
        if (o.feature != feature || at++ != index) continue;
        const std::string disabling =
            o.disabled_by.empty() ? std::string() : catalog().feature_option_value(package, feature, o.disabled_by);
        fill_option(out, *p, o, catalog().feature_option_value(package, feature, o.id), disabling);
        return 1;
    }
    return 0;
}

int32_t provider_feature_choice_get(void*, const char* package, const char* feature, const char* option,
                                    int32_t index, DorvikLauncherCModChoice* out) {
    if (!cleared(out) || !package || !feature || !option) return 0;
    const ModPackage* p = catalog().selected_package(package);
    return p && fill_choice(out, option_of(*p, feature, option, false), index) ? 1 : 0;
}

int32_t provider_feature_enable(void*, const char* package, const char* feature, int32_t on) {
    return feature_enable(package, feature, on != 0);
}

int32_t provider_feature_set_option(void*, const char* package, const char* feature, const char* option,
                                    const char* value) {
    return feature_set_option(package, feature, option, value);
}

int32_t provider_diagnostic_count(void*, const char* package, const char* feature) {
    if (!package || !feature) return 0;
    const auto& all = state().offered_plan.diagnostics;
    return int32_t(std::count_if(all.begin(), all.end(), [&](const auto& d) { return names(d, package, feature); }));
}

int32_t provider_diagnostic_get(void*, const char* package, const char* feature, int32_t index,
                                DorvikLauncherCModDiagnostic* out) {
    if (!cleared(out) || !package || !feature || index < 0) return 0;
    int32_t at = 0;
    for (const ModResolution::Diagnostic& d : state().offered_plan.diagnostics) {
        if (!names(d, package, feature) || at++ != index) continue;
        // The record names the opposite party as seen from the feature asked about. For a
        // diagnostic of A against B, asking for B reports A as the other one. If the feature
        // stands on both sides, the first side counts as its own.
        const bool first = d.package == package && d.feature == feature;
        out->severity = kSeverityError;
        put(out->code, d.resource);
        put(out->message, d.message);
        put(out->other_package, first ? d.other_package : d.package);
        put(out->other_feature, first ? d.other_feature : d.feature);
        return 1;
    }
    return 0;
}

// The resources the pages show for a feature: not hidden, conditions met.
template <typename Visit>
void for_each_resource(const char* package, const char* feature, Visit&& visit) {
    const ModPackage* p = catalog().selected_package(package);
    if (!p) return;
    for (const ModResource& r : p->resources) {
        if (r.feature != feature || r.hidden || !catalog().feature_resource_active(package, feature, r.id)) continue;
        if (!visit(r)) return;
    }
}

int32_t provider_feature_resource_count(void*, const char* package, const char* feature) {
    if (!package || !feature) return 0;
    int32_t n = 0;
    for_each_resource(package, feature, [&](const ModResource&) {
        ++n;
        return true;
    });
    return n;
}

int32_t provider_feature_resource_get(void*, const char* package, const char* feature, int32_t index,
                                      DorvikLauncherCModResource* out) {
    if (!cleared(out) || !package || !feature || index < 0) return 0;
    const ModResource* found = nullptr;
    int32_t at = 0;
    for_each_resource(package, feature, [&](const ModResource& r) {
        if (at++ != index) return true;
        found = &r;
        return false;
    });
    if (!found) return 0;
    const fs::path path = catalog().feature_resource_path(package, feature, found->id);
    put(out->id, found->id);
    put(out->label, found->label);
    put(out->description, found->description);
    // The launcher receives the path as UTF-8. The bytes are copied one by one because u8string
    // has its own character type and does not convert to std::string.
    const std::u8string utf8 = path.u8string();
    put(out->path, std::string(utf8.begin(), utf8.end()));
    put(out->file_patterns, found->file_patterns);
    put(out->file_description, found->file_description);
    put(out->format, found->format);
    out->required = found->required;
    std::string status;
    bool ok = false;
    // Three cases in order: a texture resource gets its verdict from the texture check even when
    // no path is set; then an unset path; then a plain test that the path exists and is of the
    // kind the format asks for. The error_code overloads turn a file system error into "missing"
    // instead of an exception.
    if (!found->texture_game_id.empty()) {
        ok = texture_install_verdict(found->texture_game_id, path.string(), status);  // the check's own key
    } else if (path.empty()) {
        status = "Not selected";
    } else {
        std::error_code ec;
        const bool folder = found->format == "directory" || found->format == "folder";
        ok = folder ? fs::is_directory(path, ec) : fs::is_regular_file(path, ec);
        status = ok ? "Selected" : "Selected path is missing";
    }
    put(out->status, status);
    out->ok = ok;
    return 1;
}

int32_t provider_feature_resource_set_path(void*, const char* package, const char* feature, const char* resource,
                                           const char* path) {
    if (!package || !feature || !resource || !path) return 0;
    return mutate([&](ModPackageManager& c, std::string& error) {
        std::string chosen = path;
        const ModPackage* p = c.selected_package(package);
        // The loop runs over a copy of the list, which is empty when the package has no selected
        // version; the catalogue call below then decides what happens to the request.
        for (const ModResource& r : p ? p->resources : std::vector<ModResource>{}) {
            if (r.feature != feature || r.id != resource || r.texture_game_id.empty()) continue;
            // The texture status is cleared before anything else, as the path it was found for is
            // about to change. With "replacements" set to "false" the folder is stored unchecked.
            // Otherwise a folder that fails validation refuses the change, and a target the
            // validation found is stored in place of the player's choice.
            texture_install_status_clear();
            if (c.feature_option_value(package, feature, "replacements") == "false") continue;
            std::string target;
            if (!texture_folder_validate(chosen, r.texture_game_id, target, error)) return false;
            if (!target.empty()) chosen = target;
        }
        return c.set_feature_resource_path(package, feature, resource, fs::u8path(chosen), &error);
    });
}

// Does not go through mutate: quick visibility has no part in the offered plan here, so nothing is
// resolved again. Success leaves an earlier last_error standing.
int32_t provider_feature_set_quick(void*, const char* package, const char* feature, int32_t visible) {
    if (!package || !feature) return 0;
    std::string error;
    if (catalog().set_quick_visible(package, feature, visible != 0, &error)) return 1;
    state().last_error = error;
    return 0;
}

}  // namespace

// The slots are filled once, on the first call, and the same table is returned from then on, so
// the launcher may keep the pointer. Only hide_hidden_features is refreshed on each call, which is
// why mod_runtime_set_hide_hidden_features calls this function after changing the flag.
const DorvikLauncherCModProvider* mod_runtime_launcher_provider() {
    static DorvikLauncherCModProvider table = [] {
        DorvikLauncherCModProvider t{};
        t.package_count = provider_package_count;
        t.package_get = provider_package_get;
        t.option_get = provider_option_get;
        t.choice_get = provider_choice_get;
        t.version_count = provider_version_count;
        t.version_get = provider_version_get;
        t.install = provider_install;
        t.remove = provider_remove;
        t.enable = provider_enable;
        t.select = provider_select;
        t.set_option = provider_set_option;
        t.commit = provider_commit;
        t.error = provider_error;
        t.feature_count = provider_feature_count;
        t.feature_get = provider_feature_get;
        t.feature_option_get = provider_feature_option_get;
        t.feature_choice_get = provider_feature_choice_get;
        t.feature_enable = provider_feature_enable;
        t.feature_set_option = provider_feature_set_option;
        t.diagnostic_count = provider_diagnostic_count;
        t.diagnostic_get = provider_diagnostic_get;
        t.commit_netplay = provider_commit_netplay;
        t.feature_resource_count = provider_feature_resource_count;
        t.feature_resource_get = provider_feature_resource_get;
        t.feature_resource_set_path = provider_feature_resource_set_path;
        t.feature_set_quick = provider_feature_set_quick;
        return t;
    }();
    table.hide_hidden_features = mod_runtime_hide_hidden_features() ? 1 : 0;
    return &table;
}

}  // namespace QuelvaronV4

extern "C" {

// The result is dropped because the pause menu's call has none; the text of a refusal still lands
// in last_error.
void psx_mod_feature_enable(const char* package, const char* feature, int on) {
    QuelvaronV4::feature_enable(package, feature, on != 0);
}

void psx_mod_feature_set_option(const char* package, const char* feature, const char* option, const char* value) {
    QuelvaronV4::feature_set_option(package, feature, option, value);
}

}  // extern "C"
