/*
 * Turns the mod provider's table of callbacks into three things: the mod plan in a host's match
 * settings, the offer of installed packages, and the launcher's view of the room's plan. Building
 * a plan starts by emptying the old one, then lets the title's profile choose between listing
 * enabled features and listing one settings feature, and ends with a fingerprint. A failure
 * returns 0 and leaves its text in g_lnch_mod_plan_error, which the room code tests before it
 * creates or starts a lobby room. The launcher's calls read the room's capabilities afresh each
 * time and check them against the provider.
 */
#include "netplay/frontend/np_mods.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/config_layer/host_config_state.h"
#include "host/host_defaults.h"
#include "mods/mod_netplay_profile.h"
#include "mods/runtime/mod_install.h"
#include "mods/runtime/mod_netplay.h"
#include "mods/runtime/mod_provider.h"
#include "netplay/frontend/np_caps.h"
#include "setup/disc/disc_verify.h"

namespace {

// ae_append_feature_options gets a bare pointer and relies on this size, so a buffer passed to it
// must be at least this large.
constexpr size_t kFeatsSize = sizeof(PsxLobbyModPkg::feats);  // 384

// Borrowed, not copied: the table must outlive its use here.
const DorvikLauncherCModProvider* s_provider_override = nullptr;

// Looked up on every call, so a changed override counts from the next query. The result may be
// null, which has_features and has_packages check.
const DorvikLauncherCModProvider* provider() {
    return s_provider_override ? s_provider_override : QuelvaronV4::mod_runtime_launcher_provider();
}

bool named(const char* text) {
    return text && *text;
}

bool has_features(const DorvikLauncherCModProvider* p) {
    return p && p->feature_count && p->feature_get;
}

bool has_packages(const DorvikLauncherCModProvider* p) {
    return p && p->package_count && p->package_get;
}

// Lets a caller record the reason and leave with 0 in one statement.
int32_t fail(const char* text) {
    g_lnch_mod_plan_error = text;
    return 0;
}

// The room's capabilities with their plan, when the room has them.
const PsxLobbyMatchCaps* plan_caps() {
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    return caps && caps->present ? caps : nullptr;
}

// The count comes from the room, so it is held to the array: a negative one reads as 0, and one
// above LOBBY_MAX_MOD_PKGS as that limit. Null capabilities count as an empty plan.
int32_t plan_count(const PsxLobbyMatchCaps* caps) {
    if (!caps || caps->mod_count < 0) return 0;
    return caps->mod_count > LOBBY_MAX_MOD_PKGS ? LOBBY_MAX_MOD_PKGS : caps->mod_count;
}

// "feature=opt~value+..." as the plan lists a feature.
void feature_text(char (&text)[kFeatsSize], const DorvikLauncherCModProvider* p, const DorvikLauncherCModFeature& f) {
    // The id goes in first because the options are appended to it; when they do not fit, the id
    // stands alone.
    std::snprintf(text, sizeof text, "%s", f.id);
    ae_append_feature_options(text, p, &f);
}

// Joins features with commas: "a=x~1" followed by "b" gives "a=x~1,b".
void add_feature(PsxLobbyModPkg& entry, const char* text) {
    const size_t len = std::strlen(entry.feats);
    // Past 382 characters there is no room for a further character and the terminator, so the list
    // stays as it is.
    if (!*text || len > kFeatsSize - 2) return;
    std::snprintf(entry.feats + len, kFeatsSize - len, "%s%s", len ? "," : "", text);
}

// Needs non-null capabilities and a count within the array; the plan builder keeps both, since it
// starts from 0 and stops at the limit.
int32_t find_entry(const PsxLobbyMatchCaps* caps, const char* package) {
    for (int32_t i = 0; i < caps->mod_count; ++i)
        if (std::strcmp(caps->mods[i].id, package) == 0) return i;
    return -1;
}

// The enabled features the other players need, grouped by package; with
// `loading_only` only the title's loading features.
int32_t plan_from_features(PsxLobbyMatchCaps* caps, const DorvikLauncherCModProvider* p, bool loading_only) {
    const int32_t n = p->feature_count(p->user);
    for (int32_t i = 0; i < n; ++i) {
        DorvikLauncherCModFeature f{};
        if (!p->feature_get(p->user, i, &f) || !f.enabled) continue;
        if (loading_only && !psx_mod_netplay_loading_feature(f.package_id, f.id)) continue;
        // Features that only the host needs stay out of the plan, so they ask nothing of the
        // guests.
        if (QuelvaronV4::mod_runtime_feature_host_only(f.package_id, f.id)) continue;
        int32_t at = find_entry(caps, f.package_id);
        if (at < 0) {
            // Only a package not yet listed can hit the limit; further features of a listed
            // package still join its entry. Going over fails the whole plan instead of sending
            // part of it.
            if (caps->mod_count >= LOBBY_MAX_MOD_PKGS) return fail("too many enabled mods for lobby caps");
            DorvikLauncherCModPackage pkg{};
            // The lookup comes before the count is raised, so a feature whose package is not found
            // leaves no blank entry behind.
            if (!ae_mod_package_get_by_id(f.package_id, &pkg)) continue;
            at = caps->mod_count++;
            // Filling clears the entry, so its feature list is empty when the first feature is
            // added below.
            ae_fill_lobby_mod_pkg_from_package(&caps->mods[at], &pkg);
        }
        char text[kFeatsSize];
        feature_text(text, p, f);
        add_feature(caps->mods[at], text);
    }
    return 1;
}

int32_t generic_plan(PsxLobbyMatchCaps* caps, bool loading_only) {
    const DorvikLauncherCModProvider* p = provider();
    // With a feature table the enabled features decide what is listed. Without one, enabled
    // packages are listed whole and their feature lists stay empty.
    if (has_features(p)) {
        if (!plan_from_features(caps, p, loading_only)) return 0;
    } else if (has_packages(p)) {
        const int32_t n = p->package_count(p->user);
        for (int32_t i = 0; i < n && caps->mod_count < LOBBY_MAX_MOD_PKGS; ++i) {
            DorvikLauncherCModPackage pkg{};
            if (p->package_get(p->user, i, &pkg) && pkg.enabled)
                ae_fill_lobby_mod_pkg_from_package(&caps->mods[caps->mod_count++], &pkg);
        }
    }
    // An empty plan is a success with a blank fingerprint. Once something is listed, a fingerprint
    // is required, so a plan without one is refused.
    if (caps->mod_count > 0) {
        const std::string fp = QuelvaronV4::mod_runtime_plan_fingerprint_portable(g_launcher_disc_path, nullptr);
        if (fp.empty()) return fail("enabled mods did not produce a portable netplay fingerprint");
        std::snprintf(caps->mod_plan_fp, sizeof caps->mod_plan_fp, "%s", fp.c_str());
    }
    return 1;
}

// The title decides one settings feature for every player.
int32_t settings_plan(PsxLobbyMatchCaps* caps, const PSXModNetplayProfile& profile) {
    const DorvikLauncherCModProvider* p = provider();
    DorvikLauncherCModPackage pkg{};
    // Both tables are needed: the package fills the entry, and the feature supplies its options.
    if (!ae_mod_package_get_by_id(profile.settings_package, &pkg) || !has_features(p))
        return fail("Title netplay settings package is unavailable");
    // A profile without a feature name becomes an empty string so that strcmp has something to
    // read.
    const char* want = profile.settings_feature ? profile.settings_feature : "";
    const int32_t n = p->feature_count(p->user);
    for (int32_t i = 0; i < n; ++i) {
        DorvikLauncherCModFeature f{};
        if (!p->feature_get(p->user, i, &f)) continue;
        // Package and feature id must both match. The enabled flag is not looked at, so the
        // feature is listed even when it is switched off.
        if (std::strcmp(f.package_id, profile.settings_package) != 0 || std::strcmp(f.id, want) != 0) continue;
        // Order matters: filling clears the entry, so the feature text goes in afterwards, and
        // entry and count must both stand before the capabilities are handed over for the
        // fingerprint.
        ae_fill_lobby_mod_pkg_from_package(&caps->mods[0], &pkg);
        feature_text(caps->mods[0].feats, p, f);
        caps->mod_count = 1;
        std::string fp, error;
        if (!QuelvaronV4::mod_runtime_netplay_settings_fingerprint(caps, fp, &error)) {
            g_lnch_mod_plan_error = error;
            return 0;
        }
        std::snprintf(caps->mod_plan_fp, sizeof caps->mod_plan_fp, "%s", fp.c_str());
        return 1;
    }
    return fail("Title netplay settings feature is unavailable");
}

void set_status(char* status, size_t size, const char* text) {
    // Writes at most 95 characters and the terminator, or fewer in a smaller buffer; a null or
    // zero-sized one is skipped.
    if (status && size) std::snprintf(status, size < 96 ? size : 96, "%s", text);
}

}  // namespace

extern "C" {

void ae_np_mods_use_provider(const DorvikLauncherCModProvider* p) {
    s_provider_override = p;
}

// For id "speed" with options mode=fast and cap=60 the text becomes "speed=mode~fast+cap~60". A
// provider without the option callback leaves the id alone.
void ae_append_feature_options(char* text, const DorvikLauncherCModProvider* p,
                               const DorvikLauncherCModFeature* feature) {
    if (!text || !p || !feature || !p->feature_option_get) return;
    // Where the id ends, so that a failed append can be cut back to it.
    const size_t base = std::strlen(text);
    // Cleared only after an option was written, so a skipped option cannot make "+" the first
    // separator.
    bool first = true;
    for (int32_t i = 0; i < feature->option_count; ++i) {
        DorvikLauncherCModOption o{};
        if (!p->feature_option_get(p->user, feature->package_id, feature->id, i, &o) || !o.id[0]) continue;
        const size_t len = std::strlen(text);
        const int n = std::snprintf(text + len, kFeatsSize - len, "%s%s~%s", first ? "=" : "+", o.id, o.value);
        // snprintf returns the length it wanted to write; one equal to the space left already
        // means the last character was lost to the terminator.
        if (n < 0 || size_t(n) >= kFeatsSize - len) {
            text[base] = '\0';  // a feature's options go whole or not at all
            return;
        }
        first = false;
    }
}

// The entry is cleared even when there is no package. The builtin flag is the reverse of
// removable: removable 0 gives builtin 1.
int32_t ae_fill_lobby_mod_pkg_from_package(PsxLobbyModPkg* out, const DorvikLauncherCModPackage* pkg) {
    if (!out) return 0;
    *out = PsxLobbyModPkg{};
    if (!pkg) return 0;
    std::snprintf(out->id, sizeof out->id, "%s", pkg->id);
    std::snprintf(out->ver, sizeof out->ver, "%s", pkg->version);
    std::snprintf(out->name, sizeof out->name, "%s", pkg->name);
    out->builtin = pkg->removable == 0 ? 1 : 0;
    return out->builtin;
}

// The first package with the id wins. `out` may be null for a plain presence test and is left
// untouched on a miss.
int32_t ae_mod_package_get_by_id(const char* id, DorvikLauncherCModPackage* out) {
    const DorvikLauncherCModProvider* p = provider();
    if (!has_packages(p) || !named(id)) return 0;
    const int32_t n = p->package_count(p->user);
    for (int32_t i = 0; i < n; ++i) {
        DorvikLauncherCModPackage pkg{};
        if (!p->package_get(p->user, i, &pkg) || std::strcmp(pkg.id, id) != 0) continue;
        if (out) *out = pkg;
        return 1;
    }
    return 0;
}

// The launcher's package record carries no warning for a package that does
// not suit the game image, so a package found in the entry's version counts
// as installed.
int32_t ae_mod_pkg_installed(const PsxLobbyModPkg* entry, char* status, size_t size) {
    // Emptied first, so a package that counts as installed leaves no reason behind.
    if (status && size) status[0] = '\0';
    if (!entry || !entry->id[0]) return 0;
    DorvikLauncherCModPackage pkg{};
    if (!ae_mod_package_get_by_id(entry->id, &pkg)) {
        set_status(status, size, "not installed");
        return 0;
    }
    // An entry without a version accepts whichever version is installed.
    if (!entry->ver[0] || std::strcmp(entry->ver, pkg.version) == 0) return 1;
    const DorvikLauncherCModProvider* p = provider();
    // The provider cannot be null here, because the lookup above succeeded through it. The version
    // callbacks are optional; without them only the package's current version can match.
    if (p->version_count && p->version_get) {
        const int32_t n = p->version_count(p->user, pkg.id);
        for (int32_t i = 0; i < n; ++i) {
            DorvikLauncherCModVersion v{};
            if (p->version_get(p->user, pkg.id, i, &v) && std::strcmp(v.version, entry->ver) == 0) return 1;
        }
    }
    set_status(status, size, "version mismatch");
    return 0;
}

int32_t ae_np_fill_caps_mod_plan(PsxLobbyMatchCaps* caps) {
    // Cleared before anything else, because a leftover text would make the room code refuse a
    // later, good plan.
    g_lnch_mod_plan_error.clear();
    if (!caps) return fail("no match capabilities");
    std::memset(caps->mod_plan_fp, 0, sizeof caps->mod_plan_fp);
    std::memset(caps->mods, 0, sizeof caps->mods);
    caps->mod_count = 0;
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    // Without a title profile the enabled features make the plan, and the disc's mod resources
    // must be prepared before its fingerprint is taken.
    if (!profile) {
        std::string error;
        if (!QuelvaronV4::mod_runtime_prepare_resources(g_launcher_disc_path, error)) {
            g_lnch_mod_plan_error = error;
            return 0;
        }
        return generic_plan(caps, false);
    }
    // Loading names take precedence over a settings package. A profile with neither gives an empty
    // plan, which is a success.
    if (named(profile->loading_package) || named(profile->loading_feature)) return generic_plan(caps, true);
    if (!named(profile->settings_package)) return 1;
    return settings_plan(caps, *profile);
}

void ae_np_refresh_mod_offer(void) {
    // With negotiation off, the offer already set is left as it is.
    if (!g_netplay_content_negotiation) return;
    const DorvikLauncherCModProvider* p = provider();
    if (!has_packages(p)) {
        psx_lobby_set_mod_offer(nullptr);
        return;
    }
    // Starts from an empty value, because the room code compares whole offers byte by byte and
    // unused entries must not differ between refreshes.
    PsxLobbyModOffer offer{};
    offer.present = 1;
    const bool versions = p->version_count && p->version_get;
    const int32_t n = p->package_count(p->user);
    for (int32_t i = 0; i < n && offer.count < LOBBY_MAX_MOD_PKGS; ++i) {
        DorvikLauncherCModPackage pkg{};
        if (!p->package_get(p->user, i, &pkg) || !pkg.id[0]) continue;
        if (!versions) {
            ae_fill_lobby_mod_pkg_from_package(&offer.pkgs[offer.count++], &pkg);
            continue;
        }
        // Each version takes an entry of its own: a package with versions 1.0 and 1.1 uses two.
        // One that reports no versions adds none, and the list simply ends at the limit.
        const int32_t vn = p->version_count(p->user, pkg.id);
        for (int32_t j = 0; j < vn && offer.count < LOBBY_MAX_MOD_PKGS; ++j) {
            DorvikLauncherCModVersion v{};
            if (!p->version_get(p->user, pkg.id, j, &v) || !v.version[0]) continue;
            PsxLobbyModPkg& e = offer.pkgs[offer.count++];
            ae_fill_lobby_mod_pkg_from_package(&e, &pkg);
            // The version's own number and removable flag replace those just copied from the
            // package.
            std::snprintf(e.ver, sizeof e.ver, "%s", v.version);
            e.builtin = v.removable == 0 ? 1 : 0;
        }
    }
    psx_lobby_set_mod_offer(&offer);
}

int32_t ae_np_lobby_mods_count(void*) {
    return plan_count(plan_caps());
}

int32_t ae_np_lobby_mods_get(void*, int32_t index, DorvikLauncherCNetplayLobbyMod* out) {
    const PsxLobbyMatchCaps* caps = plan_caps();
    // A missing plan counts as 0, so this range test also keeps the null capabilities from being
    // read below.
    if (!out || index < 0 || index >= plan_count(caps)) return 0;
    *out = DorvikLauncherCNetplayLobbyMod{};
    const PsxLobbyModPkg& e = caps->mods[index];
    std::snprintf(out->id, sizeof out->id, "%s", e.id);
    std::snprintf(out->version, sizeof out->version, "%s", e.ver);
    std::snprintf(out->name, sizeof out->name, "%s", e.name);
    out->builtin = e.builtin;
    out->size = e.size;
    out->installed = ae_mod_pkg_installed(&e, out->status, sizeof out->status);
    // At most 191 characters are copied, while the entry itself can hold 383.
    std::snprintf(out->features, 192, "%s", e.feats);
    return 1;
}

// Uses the same test as the installed flag above, so both agree; without a plan the result is 0.
int32_t ae_np_lobby_mods_missing(void*) {
    const PsxLobbyMatchCaps* caps = plan_caps();
    int32_t missing = 0;
    for (int32_t i = 0; i < plan_count(caps); ++i)
        if (!ae_mod_pkg_installed(&caps->mods[i], nullptr, 0)) ++missing;
    return missing;
}

}  // extern "C"
