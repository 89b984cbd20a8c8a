/*
 * Converts channels to and from their names, tests identifiers and finds records by linear search.
 * The reverse channel lookup tries each channel's own name, so both directions share one set of
 * spellings. The finders return pointers into the package's vectors, which become invalid when
 * those vectors reallocate or the package is destroyed.
 */
#include "mods/mod_packages/mod_package.h"

namespace QuelvaronV4 {

const char* mod_channel_name(ModChannel channel) {
    switch (channel) {
        case ModChannel::experimental:
            return "experimental";
        case ModChannel::developer:
            return "developer";
        // Covers stable as well as values outside the enumeration, so the result is never null.
        default:
            return "stable";
    }
}

bool mod_channel_from_name(const std::string& name, ModChannel& out) {
    for (const ModChannel channel : {ModChannel::stable, ModChannel::experimental, ModChannel::developer}) {
        if (name == mod_channel_name(channel)) {
            out = channel;
            return true;
        }
    }
    return false;
}

bool valid_id(const std::string& text) {
    if (text.empty() || text.size() > 96) return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    // front() and back() need a non-empty text, which the length test guarantees. "a.b" passes;
    // ".a" and "a." fail.
    return text.front() != '.' && text.back() != '.';
}

const ModFeature* find_feature(const ModPackage& package, const std::string& feature) {
    for (const ModFeature& f : package.features)
        if (f.id == feature) return &f;
    return nullptr;
}

const ModOption* find_option(const ModPackage& package, const std::string& feature, const std::string& option) {
    for (const ModOption& o : package.options)
        if (o.feature == feature && o.id == option) return &o;
    return nullptr;
}

const ModResource* find_resource(const ModPackage& package, const std::string& feature,
                                 const std::string& resource) {
    for (const ModResource& r : package.resources)
        if (r.feature == feature && r.id == resource) return &r;
    return nullptr;
}

}  // namespace QuelvaronV4
