/*
 * Decides from a feature's hidden and enabled marks and the provider's hide_hidden_features
 * whether the launcher shows it, and builds the package answer and the feature count on those
 * tests. Features are fetched from the provider on each call, and one that fails to fetch is left
 * out.
 */
#include "launcher/pages/mods/mod_visibility.h"

#include <cstring>

extern "C" {

bool launcher_mod_builtin_package(const char* id) {
    static const char* const kBuiltin[] = {
        "psx.enhancement.crt-filter", "psx.enhancement.image-filtering", "psx.enhancement.internal-resolution",
        "psx.enhancement.pgxp",       "psx.enhancement.enhanced-audio",  "psx.feature.rewind",
        "psx.runtime.settings"};
    if (!id) return false;
    for (const char* b : kBuiltin)
        if (std::strcmp(id, b) == 0) return true;
    return false;
}

bool launcher_mod_feature_concealed(const DorvikLauncherCModProvider* p, const DorvikLauncherCModFeature* f) {
    return p && f && f->hidden && p->hide_hidden_features;
}

// Once the provider hides hidden features, being switched on no longer helps. Without a provider,
// a hidden feature still shows when enabled.
bool launcher_mod_feature_listed(const DorvikLauncherCModProvider* p, const DorvikLauncherCModFeature* f) {
    if (!f) return false;
    if (!f->hidden) return true;
    if (p && p->hide_hidden_features) return false;
    return f->enabled != 0;
}

bool launcher_mod_package_listed(const DorvikLauncherCModProvider* p, const char* package_id) {
    // When the provider can't be asked, or hides nothing, the package stays listed.
    if (!p || !package_id || !p->feature_count || !p->feature_get || !p->hide_hidden_features) return true;
    const int32_t n = p->feature_count(p->user);
    bool had_concealed = false;
    for (int32_t i = 0; i < n; ++i) {
        DorvikLauncherCModFeature f{};
        if (!p->feature_get(p->user, i, &f) || std::strcmp(f.package_id, package_id) != 0) continue;
        if (!launcher_mod_feature_concealed(p, &f)) return true;
        had_concealed = true;
    }
    // A package with no fetched features is listed too; it takes at least one concealed feature
    // and no other kind to drop it.
    return !had_concealed;
}

// A total, not an index limit: listed features can sit anywhere among the provider's indices.
int32_t launcher_mod_listed_feature_count(const DorvikLauncherCModProvider* p) {
    if (!p || !p->feature_count || !p->feature_get) return 0;
    const int32_t n = p->feature_count(p->user);
    int32_t listed = 0;
    for (int32_t i = 0; i < n; ++i) {
        DorvikLauncherCModFeature f{};
        if (p->feature_get(p->user, i, &f) && launcher_mod_feature_listed(p, &f)) ++listed;
    }
    return listed;
}

}  // extern "C"
