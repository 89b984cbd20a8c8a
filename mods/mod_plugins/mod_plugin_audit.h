// The plug-in audit behind --audit-mod-plugins: the plug-in ids the
// manifests below some folders declare, compared with the registered ones;
// a registered plug-in no manifest names can never run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QuelvaronV4 {

struct ModPluginAudit {
    std::vector<std::string> undeclared_ids;   // registered, named by no manifest read, ascending
    std::vector<std::string> declared_ids;     // distinct ids of the manifests' [[plugin]] entries, ascending
    std::vector<std::string> manifest_errors;  // in the order met
    uint64_t manifest_count = 0;               // manifests read successfully
};

// Walks every folder (links to folders not followed) for files named
// exactly "manifest.toml"; every problem becomes one manifest_errors text.
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& paths);

}  // namespace QuelvaronV4
