/*
 * Collects the plug-in ids declared by manifests below the given folders into one set, then lists
 * the registered ids absent from it. Problems are recorded as text: a manifest that cannot be read
 * is passed over, while a directory error ends the walk of that folder only.
 */
#include "mods/mod_plugins/mod_plugin_audit.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "mods/mod_packages/mod_package_manager.h"
#include "mods/mod_plugins/mod_plugin_registry.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

namespace {

// A link is judged by what it leads to, so a linked manifest file counts. A failed query answers
// false.
bool regular_file(const fs::directory_entry& entry) {
    std::error_code ec;
    if (entry.is_symlink(ec)) return fs::is_regular_file(fs::status(entry.path(), ec));
    return entry.is_regular_file(ec);
}

void read_one(const fs::path& manifest, ModPluginAudit& audit, std::set<std::string>& declared) {
    ModPackage package;
    std::string error;
    // A failed manifest contributes no ids, so plug-ins named only there also appear as
    // undeclared.
    if (!ModPackageManager::read_manifest(manifest, package, &error)) {
        audit.manifest_errors.push_back(manifest.string() + ": " + error);
        return;
    }
    ++audit.manifest_count;
    for (const ModPlugin& plugin : package.plugins) declared.insert(plugin.id);
}

void walk(const fs::path& folder, ModPluginAudit& audit, std::set<std::string>& declared) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    // increment with an error code does not throw on a directory error as ++ would; manifests read
    // before the error still count.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename() == "manifest.toml" && regular_file(*it)) read_one(it->path(), audit, declared);
    if (ec) audit.manifest_errors.push_back(folder.string() + ": " + ec.message());
}

}  // namespace

ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& paths) {
    ModPluginAudit audit;
    std::set<std::string> declared;
    for (const std::string& path : paths) {
        std::error_code ec;
        if (!fs::is_directory(path, ec)) {
            audit.manifest_errors.push_back(path + ": not a directory");
            continue;
        }
        walk(path, audit, declared);
    }
    audit.declared_ids.assign(declared.begin(), declared.end());
    // Plug-ins that registered only the function override marker are not in this list, so they are
    // not reported.
    for (const std::string& id : mod_registered_plugin_ids())
        if (!declared.count(id)) audit.undeclared_ids.push_back(id);
    return audit;
}

}  // namespace QuelvaronV4
