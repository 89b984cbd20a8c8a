// The netplay commits: every peer of a match runs the same content, or the
// vanilla game plus features that change only what one player sees.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "host/launch/launch_timing.h"
#include "mods/mod_plugins/mod_plugin_registry.h"
#include "mods/runtime/mod_derived_disc.h"
#include "mods/runtime/mod_disc_view.h"
#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_install.h"
#include "mods/runtime/mod_live_options.h"
#include "mods/runtime/mod_netplay.h"
#include "mods/runtime/mod_overrides.h"
#include "mods/runtime/mod_session.h"
#include "netplay/lobby/lobby_caps.h"
#include "setup/disc/disc_content.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

namespace {

// Returns false so that a caller can set the message and leave in one statement, as in "return
// fail(error, text)".
bool fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

// Missing caps and caps whose present flag is clear both come back as null, so the commits below
// test one pointer for "a host offer exists".
const PsxLobbyMatchCaps* valid_caps() {
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    return caps && caps->present ? caps : nullptr;
}

// The count comes from the lobby, so it is clamped before it bounds a loop over caps.mods: -1
// gives 0, and anything above LOBBY_MAX_MOD_PKGS gives that limit.
int offered_count(const PsxLobbyMatchCaps& caps) {
    return std::clamp(caps.mod_count, 0, LOBBY_MAX_MOD_PKGS);
}

// With duplicate ids the first entry wins. The result points into caps and is good only as long as
// caps is.
const PsxLobbyModPkg* offered_entry(const PsxLobbyMatchCaps& caps, const std::string& id) {
    for (int i = 0; i < offered_count(caps); ++i)
        if (id == caps.mods[i].id) return &caps.mods[i];
    return nullptr;
}

// Empty parts are kept: "a,,b" gives "a", "", "b", a trailing separator gives a last empty part,
// and empty text gives one empty part. Callers rely on this, so they test for an empty list first
// and treat an empty part as a case of its own.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// The catalogue, the selections and the session fingerprint before a commit.
struct NetplayBackup {
    // A whole copy, because apply_lobby_offer changes versions, switches and options in the live
    // catalogue step by step and may fail halfway.
    ModPackageManager manager;
    std::string session_fp;
};

// Moves out of the backup, so a backup can be restored once and must not be passed to
// keep_first_backup afterwards.
void restore(RuntimeMods& s, NetplayBackup& backup) {
    s.catalog = std::move(backup.manager);
    session_plan_fp() = std::move(backup.session_fp);
}

// Saves the player's own catalogue for the return to offline play. A second netplay commit finds
// saved.valid set and leaves it alone; otherwise the catalogue already changed to the host's
// choices would replace the player's own.
void keep_first_backup(NetplayBackup& backup) {
    ModSavedCatalog& saved = offline_manager_before_netplay();
    if (saved.valid) return;
    saved.manager = std::move(backup.manager);
    saved.valid = true;
}

// One of the four flags is enough for a single plug-in; mod_runtime_netplay_view_features then
// demands it of each plug-in a feature has.
bool has_netplay_role(const ModResolution::Plugin& p) {
    return p.local_view || p.input || p.host_output || p.host_only;
}

void print_kept(const std::vector<std::string>& kept) {
    for (const std::string& entry : kept)
        std::printf("quelvaron: netplay keeps %s for this player's own view only\n", entry.c_str());
    std::fflush(stdout);
}

// Starts from the cleared vanilla session and adds the player's own-view features on top, so each
// early return below simply leaves the vanilla game. With host_only_only set, just the features
// marked host-only survive. Nothing is reported as failure: callers return true whatever happens
// here.
void commit_netplay_own_features(const fs::path& disc, std::string& error, bool host_only_only) {
    std::string local;
    mod_runtime_clear_for_netplay(&local);
    RuntimeMods& s = state();
    if (!s.initialized) return;
    // The disc is hashed again only when the path changed or no digest is held. If hashing fails,
    // the digest stays empty and the resolve below runs with that.
    if (disc != s.stock_disc_path || s.stock_disc_sha256.empty()) {
        std::string digest, ignored;
        if (!disc_content_sha256(disc, digest, &ignored)) digest.clear();
        s.stock_disc_path = disc;
        s.stock_disc_sha256 = digest;
    }
    // Resolves the player's full selection first, because a feature's role shows only in the
    // plug-ins, writes, overlays and derived discs it resolves to.
    const ModResolution full = s.catalog.resolve(s.game_id, s.startup_disc_sha256, s.stock_disc_sha256, false);
    if (!full.ok) return;
    std::vector<std::string> kept = mod_runtime_netplay_view_features(full);
    if (host_only_only) {
        // Keys have the form "package/feature" and are cut at the first slash: "hud/scale" asks
        // about package "hud", feature "scale". remove_if keeps the remaining keys in order, which
        // the binary search below depends on.
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [](const std::string& key) {
                                      const size_t slash = key.find('/');
                                      return !mod_runtime_feature_host_only(key.substr(0, slash),
                                                                            key.substr(slash + 1));
                                  }),
                   kept.end());
    }
    if (kept.empty()) return;
    // The narrowing happens in a copy, so the player's stored choices are not altered by playing a
    // match.
    std::map<std::string, ModSelection> working = s.catalog.selections;
    for (const auto& entry : s.catalog.catalogue) {
        const ModPackage* package = s.catalog.selected_package(entry.first);
        if (!package) continue;
        for (const ModFeature& feature : package->features) {
            if (feature.legacy) continue;
            // Indexing creates an entry where the player has none, so a dropped feature is
            // switched off explicitly and not left to whatever applies without an entry.
            ModFeatureSelection& chosen = working[package->id].features[feature.id];
            // binary_search needs kept in ascending order; it comes from a std::map walked in key
            // order.
            if (!std::binary_search(kept.begin(), kept.end(), package->id + "/" + feature.id)) chosen.enabled = false;
        }
    }
    // The narrowed selections sit in the catalogue just for the resolve. The second swap puts the
    // player's own back, and both must stay paired around it.
    std::swap(s.catalog.selections, working);
    ModResolution plan = s.catalog.resolve(s.game_id, s.startup_disc_sha256, s.stock_disc_sha256, false);
    std::swap(s.catalog.selections, working);
    std::string install_error;
    // A plan that cannot be installed falls back to the vanilla session: the reason goes to
    // stderr, and the clear empties error along with any partial state it covers.
    if (!install_plan(s, std::move(plan), false, false, &install_error)) {
        std::fprintf(stderr, "quelvaron: netplay own-view mods unavailable (%s)\n", install_error.c_str());
        mod_runtime_clear_for_netplay(&error);
        return;
    }
    // Set after the install, since mod_runtime_clear_for_netplay resets this flag.
    s.netplay_view_mode = true;
    print_kept(kept);
    error.clear();
}

// Step 6 of the lobby commit: the host's versions, features and options.
bool apply_lobby_offer(ModPackageManager& catalog, const PsxLobbyMatchCaps& caps, std::string& error) {
    // Works in three stages whose order matters: versions, then switches, then checks and options.
    // Features are looked up in the selected version of a package, so the version must be right
    // before any feature is touched. The catalogue is changed in place, and on false the caller
    // has to restore its backup.
    const int count = offered_count(caps);
    for (int i = 0; i < count; ++i) {
        const PsxLobbyModPkg& entry = caps.mods[i];
        // An entry without a version leaves the version selected here as it is.
        if (!entry.id[0] || !entry.ver[0]) continue;
        std::string e;
        if (!catalog.select_version(entry.id, entry.ver, &e))
            return fail(error, e.empty() ? std::string(entry.id) + " " + entry.ver + " is not installed" : e);
    }
    // Passes repeat until one changes nothing, at most eight times. A switch-off that is refused
    // is no error and gets another try if the pass changed something else; a switch-on that is
    // refused ends the commit.
    for (int pass = 0; pass < 8; ++pass) {
        bool changed = false;
        for (const auto& listed : catalog.catalogue) {
            const ModPackage* package = catalog.selected_package(listed.first);
            if (!package) continue;
            // Null when the host does not offer the package; then a legacy package, or each
            // feature that is not host-only, is wanted off.
            const PsxLobbyModPkg* entry = offered_entry(caps, package->id);
            std::string e;
            // A legacy package is switched as a whole, so the host's feature list plays no part
            // for it.
            if (mod_is_legacy(*package)) {
                const bool want = entry != nullptr;
                if (mod_selection_of(catalog.selections, package->id).enabled == want) continue;
                if (catalog.set_enabled(package->id, want, &e)) changed = true;
                else if (want) return fail(error, e);
                continue;
            }
            for (const ModFeature& feature : package->features) {
                // Host-only features stay as this player set them; the host's offer decides the
                // rest.
                if (feature.host_only) continue;
                // The null test has to come first: an offered package with an empty list means all
                // its features are wanted, while a package that is not offered means none.
                const bool want = entry && feat_csv_wants(entry->feats, feature.id);
                if (catalog.feature_enabled(package->id, feature.id) == want) continue;
                if (catalog.set_feature_enabled(package->id, feature.id, want, &e)) changed = true;
                else if (want) return fail(error, e);
            }
        }
        if (!changed) break;
    }
    // Goes over the host's list again, now that the switches have settled. This is where an
    // offered package that is not installed is noticed, since the passes above walk only the local
    // catalogue.
    for (int i = 0; i < count; ++i) {
        const PsxLobbyModPkg& entry = caps.mods[i];
        if (!entry.id[0]) continue;
        const std::string id = entry.id;
        const ModPackage* package = catalog.selected_package(id);
        if (!package) return fail(error, id + " is not installed");
        std::string e;
        if (mod_is_legacy(*package)) {
            if (!catalog.set_enabled(id, true, &e)) return fail(error, e);
            continue;
        }
        // Skipped for an empty list, because split would return one empty token and that would be
        // refused as an unknown feature. For the same reason a stray comma, as in "hud,", makes
        // the offer fail.
        if (entry.feats[0]) {
            for (const std::string& token : split(entry.feats, ',')) {
                std::string feature, options;
                feat_token_split(token, feature, options);
                const bool known = std::any_of(package->features.begin(), package->features.end(),
                                               [&](const ModFeature& f) { return f.id == feature; });
                if (!known) return fail(error, id + ": unknown netplay feature " + feature);
            }
        }
        for (const ModFeature& feature : package->features) {
            if (feature.host_only) continue;
            const bool want = feat_csv_wants(entry.feats, feature.id);
            // A refusal matters only for a feature the host wants on; a refused switch-off is
            // passed over here as in the passes above.
            if (!catalog.set_feature_enabled(id, feature.id, want, &e) && want) return fail(error, e);
            // Options are set after the feature is on. feat_csv_apply_options fills error itself,
            // so there is no text to add.
            if (want && !feat_csv_apply_options(catalog, id, feature.id, entry.feats, &error)) return false;
        }
    }
    return true;
}

// The copy of the catalogue with only the title's loading feature left
// switchable.
ModPackageManager title_loading_selection(const ModPackageManager& catalog, const PSXModNetplayProfile& p) {
    // Reads the catalogue and edits the copy. Other packages go off together with each of their
    // features; in the loading package only the other features go off, so the loading feature
    // keeps the player's own setting until title_loading_plan applies the host's.
    ModPackageManager copy = catalog;
    for (const auto& listed : catalog.catalogue) {
        const ModPackage* package = catalog.selected_package(listed.first);
        if (!package) continue;
        const bool loading_package = package->id == p.loading_package;
        ModSelection& selection = copy.selections[package->id];
        if (!loading_package) selection.enabled = false;
        for (const ModFeature& feature : package->features)
            if (!loading_package || feature.id != p.loading_feature) selection.features[feature.id].enabled = false;
    }
    return copy;
}

// Guards the promise that the loading option changes nothing but one plug-in. Any write, overlay,
// derived disc or resource refuses the plan. Switched off, it must hold no plug-in; switched on,
// exactly the registered loading plug-in.
bool plan_is_loading_plugin_only(const ModResolution& plan, const PSXModNetplayProfile& p, bool loading_on) {
    if (!plan.ok || !plan.writes.empty() || !plan.overlays.empty() || !plan.derived_discs.empty() ||
        !plan.resources.empty())
        return false;
    if (!loading_on) return plan.plugins.empty();
    return plan.plugins.size() == 1 && plan.plugins[0].plugin == p.loading_plugin_id &&
           mod_plugin_registered(p.loading_plugin_id);
}

// The loading path of the title commit: the selection fingerprint, or false.
bool title_loading_plan(RuntimeMods& s, const PSXModNetplayProfile& p, const fs::path& disc,
                        const PsxLobbyMatchCaps* caps, ModPackageManager& copy, bool& loading_on,
                        std::string& selection_fp, std::string& error) {
    // Without a host offer the player's own loading setting stands. With one the host decides: one
    // entry switches loading on, no entry switches it off, two or more are refused.
    copy = title_loading_selection(s.catalog, p);
    if (caps) {
        const int count = offered_count(*caps);
        if (count >= 2) return fail(error, "Unsupported mod in the title netplay loading plan");
        if (count == 1) {
            const PsxLobbyModPkg& entry = caps->mods[0];
            // Compares the whole list text, so a token with options, such as "feature=a~1", is
            // refused along with any other feature.
            if (std::strcmp(entry.id, p.loading_package) != 0 || std::strcmp(entry.feats, p.loading_feature) != 0)
                return fail(error, "Unsupported mod in the title netplay loading plan");
            if (!copy.select_version(entry.id, entry.ver, &error)) return false;
            if (!copy.set_feature_enabled(p.loading_package, p.loading_feature, true, &error)) return false;
        } else if (!copy.set_feature_enabled(p.loading_package, p.loading_feature, false, &error)) {
            return false;
        }
    }
    // Read back from the copy, as the value may come from the player's setting or from the host.
    loading_on = copy.feature_enabled(p.loading_package, p.loading_feature);
    s.stock_disc_path = disc;
    // Emptied before measuring, so a failed measurement cannot leave the previous disc's digest
    // next to the new path.
    s.stock_disc_sha256.clear();
    std::string digest;
    if (!measured_disc_digest(disc, digest, &error)) return false;
    s.stock_disc_sha256 = digest;
    const ModResolution plan = copy.resolve(s.game_id, s.startup_disc_sha256, s.stock_disc_sha256, false);
    if (!plan_is_loading_plugin_only(plan, p, loading_on))
        return fail(error, "Title loading option must resolve to its native plugin");
    // Compared only when the host offers the loading package; with loading off there is no offered
    // plan to match.
    if (caps && offered_count(*caps) == 1 && plan.fingerprint != caps->mod_plan_fp)
        return fail(error, "Title loading option differs from the host's verified plan");
    selection_fp = plan.fingerprint;
    return true;
}

// Looks in the plan's selections, which prepare_profile_settings has filled, so the host's value
// counts when there is an offer. settings_package can be used unchecked because valid_profile
// refuses a renderer option without it.
bool renderer_option_on(const PSXModNetplayProfile& p, const ModResolution& plan) {
    if (!p.renderer_option) return false;
    const ModSelection& selection = mod_selection_of(plan.selections, p.settings_package);
    const auto feature = selection.features.find(p.settings_feature);
    if (feature == selection.features.end()) return false;
    const auto value = feature->second.values.find(p.renderer_option);
    return value != feature->second.values.end() && value->second == p.renderer_option_value;
}

// Builds the plan in local variables and installs it near the end, so a refusal leaves the
// installed plan and the player's catalogue as they were. The caller must have cleared the session
// before.
bool commit_title(const PSXModNetplayProfile& p, const fs::path& disc, std::string& error) {
    RuntimeMods& s = state();
    if (!s.initialized || !mod_plugin_registered(p.plugin_id))
        return fail(error, "Title netplay simulation plugin is not registered");
    const PsxLobbyMatchCaps* caps = valid_caps();
    ModResolution plan;
    ModPackageManager loading_copy;
    bool loading_on = false;
    std::string selection_fp;
    // A profile has a loading plug-in or a settings package or neither; valid_profile refuses both
    // at once, so the two paths cannot compete.
    if (p.loading_plugin_id) {
        if (!title_loading_plan(s, p, disc, caps, loading_copy, loading_on, selection_fp, error)) return false;
    } else {
        if (!prepare_profile_settings(p, caps, plan, selection_fp, &error)) return false;
        // The settings were rebuilt from the host's options, so an equal fingerprint shows that
        // both sides hold the same package, version, feature and values.
        if (p.settings_package && caps && caps->mod_count > 0 && selection_fp != caps->mod_plan_fp)
            return fail(error, "Title netplay settings fingerprint does not match the host offer");
    }
    // A non-zero aspect choice or the renderer option asks for the renderer plug-in. A profile
    // that names none simply runs without it.
    const bool renderer = psx_mod_netplay_aspect() != 0 || renderer_option_on(p, plan);
    const bool with_renderer = renderer && p.renderer_plugin_id;
    if (with_renderer && !mod_plugin_registered(p.renderer_plugin_id))
        return fail(error, "Title netplay renderer plugin is not registered");
    if (!p.settings_package && !p.loading_plugin_id && caps && caps->mod_count > 0)
        return fail(error, "Title netplay profile does not accept package mod plans");
    // Must come before the content identity is computed below, as must the loading flag, because
    // both are hashed into it. An empty fingerprint clears the stored identity.
    if (!psx_mod_netplay_set_options_identity(selection_fp.c_str()))
        return fail(error, "Title netplay settings identity is invalid");
    // Loading travels as this flag: the plan installed below lists the simulation plug-in and
    // perhaps the renderer, not the loading plug-in.
    if (p.loading_plugin_id) psx_mod_netplay_set_loading(loading_on ? 1 : 0);
    plan.ok = true;
    // The version text serves as fingerprint when there are no options to tell apart; otherwise
    // the 64-digit content identity replaces it.
    plan.fingerprint = p.version;
    if (!selection_fp.empty()) {
        char identity[65];
        if (psx_mod_netplay_content_identity("", identity)) plan.fingerprint = identity;
    }
    ModResolution::Plugin simulation;
    simulation.plugin = p.plugin_id;
    simulation.package = p.settings_package ? p.settings_package : "";
    simulation.feature = p.settings_feature ? p.settings_feature : "";
    plan.plugins.push_back(simulation);
    if (with_renderer) {
        ModResolution::Plugin view;
        view.plugin = p.renderer_plugin_id;
        plan.plugins.push_back(view);
    }
    s.stock_disc_path = disc;
    s.plan = std::move(plan);
    s.plan_committed = true;
    reset_live_option_overrides();
    if (p.loading_plugin_id) {
        ModSavedCatalog& saved = offline_manager_before_netplay();
        // Copied before the next step overwrites the catalogue, and only if no earlier netplay
        // commit has saved one already.
        if (!saved.valid) {
            saved.manager = s.catalog;
            saved.valid = true;
        }
        s.catalog = std::move(loading_copy);
        session_plan_fp() = selection_fp;
        std::printf("quelvaron: title netplay loading = %s\n",
                    loading_on ? "resident assets" : "original disc loader");
    } else {
        session_plan_fp().clear();
    }
    // Comes after each possible refusal, so the profile counts as active only once its plan is in
    // place.
    psx_mod_netplay_set_active(1);
    std::printf("quelvaron: title netplay profile %s (%s)\n", p.version, p.plugin_id);
    std::fflush(stdout);
    return true;
}

}  // namespace

// Plug-in sessions and profile state are reset even when the mod runtime is not initialised. The
// catalogue and the player's selections are not touched, so a later commit can resolve them again.
bool mod_runtime_clear_for_netplay(std::string* error) {
    mod_reset_plugin_sessions();
    netplay_profile_clear_session();
    RuntimeMods& s = state();
    if (s.initialized) {
        clear_function_entry_hooks();
        clear_disc_additions(s);
        s.plan = ModResolution();
        // The empty plan counts as committed: vanilla is a decided session, not one still waiting
        // for a plan.
        s.plan_committed = true;
        reset_live_option_overrides();
        psx_mod_clear_function_replacements();
        s.offered_plan = ModResolution();
        build_disc_indexes(s);  // of the empty plan: all four emptied
        s.private_disc_path.clear();
        s.main_writes_decided = false;
        note_dispatch_armed(s);
        s.disc_patches_enabled = false;
        s.plan_rejected = false;
        s.netplay_view_mode = false;
        s.last_error.clear();
        arm_package_overrides(ModResolution());
        std::printf("quelvaron: mods cleared for netplay (vanilla session)\n");
        std::fflush(stdout);
    }
    if (error) error->clear();
    return true;
}

// A feature qualifies only if all its plug-ins have a netplay role and it contributes no write or
// overlay. The std::map yields the keys in ascending order, which commit_netplay_own_features
// needs for its binary search.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& plan) {
    std::map<std::string, bool> keep;
    for (const ModResolution::Plugin& p : plan.plugins) {
        const std::string key = p.package + "/" + p.feature;
        const auto [it, added] = keep.emplace(key, has_netplay_role(p));
        // One plug-in without a role spoils the feature, whatever order the plug-ins come in.
        if (!added) it->second = it->second && has_netplay_role(p);
    }
    for (const ModResolution::Write& w : plan.writes) keep[w.package + "/" + w.feature] = false;
    for (const ModResolution::Overlay& o : plan.overlays) keep[o.package + "/" + o.feature] = false;
    for (const ModResolution::DerivedDisc& d : plan.derived_discs) keep[d.package + "/*"] = false;
    std::vector<std::string> features;
    for (const auto& [key, flag] : keep) {
        if (!flag) continue;
        if (keep.count(key.substr(0, key.find('/')) + "/*")) continue;
        features.push_back(key);
    }
    return features;
}

// Without a title profile the result is the vanilla session and true. With one, a failed title
// commit also ends in the vanilla session, but returns false with commit_title's message.
bool mod_runtime_commit_netplay(const fs::path& disc, std::string& error) {
    ModSessionUse use;
    mod_runtime_clear_for_netplay(&error);
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    if (!profile) return true;
    if (commit_title(*profile, disc, error)) return true;
    std::string message = error;
    mod_runtime_clear_for_netplay(nullptr);
    error = std::move(message);
    return false;
}

// Without a title profile this returns true even if no own-view feature could be installed, since
// the vanilla game can still be played.
bool mod_runtime_commit_netplay_view(const fs::path& disc, std::string& error) {
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, error);
    ModSessionUse use;
    commit_netplay_own_features(disc, error, false);
    return true;
}

// Picks the route in this order: title profile, direct play when there is no host offer, vanilla
// with host-only features when the host offers no packages, else the host's plan.
bool mod_runtime_commit_for_netplay(const fs::path& disc, std::string& error) {
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, error);
    const PsxLobbyMatchCaps* caps = valid_caps();
    if (!caps) return mod_runtime_commit_for_direct_netplay(disc, error);
    ModSessionUse use;
    if (offered_count(*caps) == 0) {
        session_plan_fp().clear();
        commit_netplay_own_features(disc, error, true);
        return true;
    }
    // Checked before the backup is taken and anything is changed, so no restore is needed here.
    if (!caps->mod_plan_fp[0]) return fail(error, "Netplay mod plan is missing its fingerprint.");
    RuntimeMods& s = state();
    NetplayBackup backup{s.catalog, session_plan_fp()};
    // Put in place before mod_runtime_commit runs, and taken back with the catalogue if the offer
    // or the commit fails.
    session_plan_fp() = caps->mod_plan_fp;
    if ((s.initialized && !apply_lobby_offer(s.catalog, *caps, error)) || !mod_runtime_commit(disc, error, false)) {
        restore(s, backup);
        return false;
    }
    keep_first_backup(backup);
    return true;
}

// Commits the player's own selection with no host plan to match. The session fingerprint is
// emptied first, so one left from a lobby match does not apply, and is then set to the one
// computed from this plan.
bool mod_runtime_commit_for_direct_netplay(const fs::path& disc, std::string& error) {
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, error);
    ModSessionUse use;
    RuntimeMods& s = state();
    if (!s.initialized) {
        session_plan_fp().clear();
        return true;
    }
    NetplayBackup backup{s.catalog, session_plan_fp()};
    session_plan_fp().clear();
    const bool committed = mod_runtime_commit(disc, error, false);
    // A plan whose content is not verified fails inside the commit already;
    // the player is told why direct play cannot use it.
    const std::string portable = mod_runtime_plan_fingerprint_portable(disc, nullptr);
    if (portable.size() != 64) {
        restore(s, backup);
        return fail(error, "LAN mods did not produce a verified content fingerprint.");
    }
    // Reached when a fingerprint exists but the commit failed for another reason; the commit's own
    // text in error is left for the player.
    if (!committed) {
        restore(s, backup);
        return false;
    }
    session_plan_fp() = portable;
    keep_first_backup(backup);
    return true;
}

// The disc is checked before any commit runs, so a wrong disc leaves the current session as it is.
// A null disc becomes an empty path.
int provider_commit_netplay(void*, const char* disc) {
    HostLaunchTimingScope timing(HostLaunchStage::ProviderNetplayCommit, nullptr, nullptr, host_launch_timing_ring());
    const fs::path path = disc ? fs::path(disc) : fs::path();
    std::string error;
    if (!required_disc_content_matches(path, required_disc_sha256(), &error, required_disc_fps())) {
        state().last_error = error;
        return 0;
    }
    bool ok = true;
    if (psx_mod_netplay_profile()) {
        ok = mod_runtime_commit_netplay(path, error);
    } else if (!mod_runtime_netplay_content_negotiation()) {
        mod_runtime_clear_for_netplay(nullptr);
    } else {
        ok = mod_runtime_commit_for_netplay(path, error);
    }
    // Written after the commit, because clearing the session empties last_error on the way.
    state().last_error = ok ? std::string() : error;
    timing.set_ok(ok);
    return ok ? 1 : 0;
}

// "hud=scale~2+font~big" gives id "hud" and options "scale~2+font~big"; "music" gives "music" and
// no options. Only the first "=" cuts, so option values may contain one.
void feat_token_split(const std::string& token, std::string& id, std::string& options) {
    const size_t eq = token.find('=');
    id = token.substr(0, eq);
    options = eq == std::string::npos ? std::string() : token.substr(eq + 1);
}

// A null or empty list means every feature is wanted. Otherwise the id must match a token exactly:
// "hud=scale~2,music" wants "hud" and "music" but not "map".
bool feat_csv_wants(const char* list, const std::string& feature) {
    if (!list || !list[0]) return true;
    for (const std::string& token : split(list, ',')) {
        std::string id, options;
        feat_token_split(token, id, options);
        if (id == feature) return true;
    }
    return false;
}

// For "hud=scale~2+font~big" and feature "hud" this sets scale to "2" and font to "big". Options
// set before a failing one stay set, so callers pass a copy or keep a backup. A feature without
// options in the list succeeds unchanged.
bool feat_csv_apply_options(ModPackageManager& manager, const std::string& package, const std::string& feature,
                            const char* list, std::string* error) {
    if (!list || !list[0]) return true;
    for (const std::string& token : split(list, ',')) {
        std::string id, options;
        feat_token_split(token, id, options);
        if (id != feature || options.empty()) continue;
        for (const std::string& pair : split(options, '+')) {
            if (pair.empty()) break;  // a trailing "+" ends the list
            const size_t tilde = pair.find('~');
            // An option needs a name before the "~", so "scale" and "~2" are refused, while
            // "scale~" passes an empty value on. The first "~" cuts; later ones belong to the
            // value.
            if (tilde == std::string::npos || tilde == 0) {
                if (error) *error = package + "/" + feature + ": malformed option in netplay mod plan";
                return false;
            }
            const std::string option = pair.substr(0, tilde);
            std::string e;
            if (!manager.set_feature_option(package, feature, option, pair.substr(tilde + 1), &e)) {
                if (error)
                    *error = e.empty() ? package + "/" + feature + ": unsupported netplay option " + option : e;
                return false;
            }
        }
        // The first token that carries options for the feature settles it; later tokens for the
        // same feature are not read.
        return true;
    }
    return true;
}

}  // namespace QuelvaronV4
