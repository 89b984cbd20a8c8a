// Committing the mod set for a netplay match: the title profile's trusted
// plan, the lobby's negotiated packages, this player's own selection for
// direct play, or vanilla plus the features that change only this player's
// view; and the feature token lists ("hud=scale~2+font~big,music") the host
// offers per package in the lobby's match capabilities.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_netplay_profile.h"
#include "mods/mod_packages/mod_package_manager.h"

struct PsxLobbyMatchCaps;

namespace QuelvaronV4 {

// Every `error` may be null and receives the first failure's text.
bool mod_runtime_commit_netplay(const std::filesystem::path& disc, std::string& error);
bool mod_runtime_commit_for_netplay(const std::filesystem::path& disc, std::string& error);
bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path& disc, std::string& error);
bool mod_runtime_commit_netplay_view(const std::filesystem::path& disc, std::string& error);
// Back to the vanilla game; always true, `error` emptied.
bool mod_runtime_clear_for_netplay(std::string* error);
// "<package>/<feature>" of each feature that may stay on one player's
// screen only, ascending.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& plan);
// The launcher's netplay commit slot: 1, or 0 with the session's last error.
int provider_commit_netplay(void* user, const char* disc);

// Token list readers.
void feat_token_split(const std::string& token, std::string& id, std::string& options);
bool feat_csv_wants(const char* list, const std::string& feature);
bool feat_csv_apply_options(ModPackageManager& manager, const std::string& package, const std::string& feature,
                            const char* list, std::string* error);

// The title profile's settings feature: fills `plan`'s selection and the
// fingerprint (empty without a settings package). `caps` may be null.
bool prepare_profile_settings(const PSXModNetplayProfile& profile, const PsxLobbyMatchCaps* caps,
                              ModResolution& plan, std::string& fingerprint, std::string* error);
// The host's offer fingerprint for the lobby.
bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps* caps, std::string& fingerprint,
                                              std::string* error);

// Profile state changed by the commits: inactive, loading 0, no identity.
void netplay_profile_clear_session();
// Test seam: forgets the registered profile and its state.
void netplay_profile_forget_for_tests();

}  // namespace QuelvaronV4
