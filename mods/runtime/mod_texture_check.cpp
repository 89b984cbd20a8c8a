/*
 * Runs the texture installer on folders and remembers each outcome in one map shared by the
 * feature check and the single-folder query. Both reach the installer through
 * texture_folder_validate, which by itself neither reads nor fills the map. Failures are
 * remembered like successes, so a repaired folder keeps failing until a revalidating check or a
 * clear.
 */
#include "mods/runtime/mod_texture_check.h"

#include <map>
#include <vector>

#include "mods/runtime/mod_session.h"
#include "runtime/textures/session/hd_texture_install.h"

namespace QuelvaronV4 {

namespace {

struct Verdict {
    bool ok = false;
    std::string message;
};

// texture game id + "\n" + folder -> verdict.
std::map<std::string, Verdict>& texture_install_status() {
    static std::map<std::string, Verdict> status;
    return status;
}

ModTextureInstallFn s_installer = nullptr;

Verdict validate(const std::string& folder, const std::string& game_id) {
    Verdict verdict;
    std::string target;
    verdict.ok = texture_folder_validate(folder, game_id, target, verdict.message);
    return verdict;
}

}  // namespace

bool texture_folder_validate(const std::string& folder, const std::string& game_id, std::string& target,
                             std::string& message) {
    // The buffers start zeroed and their last byte is zeroed again after the call, so an installer
    // that fills one completely still leaves a terminated string.
    std::vector<char> summary(4096, '\0'), text(1024, '\0');
    const ModTextureInstallFn installer = s_installer ? s_installer : gpu_hd_textures_validate_install;
    const int ok =
        installer(folder.c_str(), game_id.c_str(), summary.data(), summary.size(), text.data(), text.size());
    summary.back() = '\0';
    text.back() = '\0';
    target = summary.data();
    message = text.data();
    return ok != 0;
}

bool texture_install_verdict(const std::string& game_id, const std::string& folder, std::string& message) {
    auto& status = texture_install_status();
    // The separator keeps pairs apart: "ab" with "c" and "a" with "bc" would otherwise share a
    // key.
    const std::string key = game_id + "\n" + folder;
    auto cached = status.find(key);
    if (cached == status.end()) cached = status.emplace(key, validate(folder, game_id)).first;
    message = cached->second.message;
    return cached->second.ok;
}

bool texture_install_check(const ModPackage& package, const std::string& feature, std::string& error,
                           bool revalidate) {
    const ModPackageManager& catalog = state().catalog;
    // A feature whose replacements are switched off passes without its folders being looked at.
    if (catalog.feature_option_value(package.id, feature, "replacements") == "false") return true;
    for (const ModResource& resource : package.resources) {
        if (resource.feature != feature || resource.texture_game_id.empty()) continue;
        const std::string folder = catalog.feature_resource_path(package.id, feature, resource.id).string();
        const std::string key = resource.texture_game_id + "\n" + folder;
        auto& status = texture_install_status();
        auto cached = status.find(key);
        if (cached == status.end() || revalidate)
            cached = status.insert_or_assign(key, validate(folder, resource.texture_game_id)).first;
        // The first failure ends the walk, so later resources get no new verdict from this call.
        if (!cached->second.ok) {
            error = cached->second.message;
            return false;
        }
    }
    return true;
}

void texture_install_status_clear() {
    texture_install_status().clear();
}

// Verdicts already cached survive a change of installer; clear them to have the new one asked.
void texture_install_set_seam(ModTextureInstallFn installer) {
    s_installer = installer;
}

}  // namespace QuelvaronV4
