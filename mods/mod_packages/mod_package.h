// One version of a mod package as its manifest describes it, the records it
// holds and the identifier rule the whole mod system shares. Every record is
// a plain value: copies are deep and share nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace QuelvaronV4 {

// Release channel of a package or a feature.
enum class ModChannel : int32_t {
    stable = 0,
    experimental = 1,
    developer = 2,
};

enum class ModPackageOrigin : int32_t {
    bundled = 0,    // shipped with the game; cannot be removed
    installed = 1,  // installed by the user
};

// "stable", "experimental" or "developer"; "stable" for any unknown value.
const char* mod_channel_name(ModChannel channel);
// Exact, case-sensitive names only; `out` is left alone on false.
bool mod_channel_from_name(const std::string& name, ModChannel& out);

// 1 to 96 bytes of a-z, 0-9, "-", "." and "_", neither starting nor ending in ".".
bool valid_id(const std::string& text);

// Option id -> required value; an entry applies only under these values of
// options of its own feature.
using ModConditions = std::map<std::string, std::string>;

struct ModAuthorLink {
    std::string name;
    std::string url;
};

struct ModTarget {
    std::string game_id;
    std::string exe_sha256;
    std::string disc_sha256;
};

// A package this one needs, with a version requirement ("*" for any).
struct ModRequirement {
    std::string id;
    std::string version = "*";
};

struct ModFeature {
    std::string id;
    std::string name;
    std::string author;
    std::string description;
    std::string group = "General";
    ModChannel channel = ModChannel::stable;
    bool default_enabled = false;
    bool hidden = false;
    bool legacy = false;  // the implicit feature of a manifest without [[feature]]
    bool quick = false;
    bool host_only = false;
    bool vsync_off = false;
};

struct ModChoice {
    std::string value;
    std::string label;
};

enum : int32_t {
    kModOptionBoolean = 0,
    kModOptionChoice = 1,
    kModOptionInteger = 2,
};

struct ModOption {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group = "General";
    int32_t type = kModOptionBoolean;
    std::string default_value;  // "true"/"false", a choice value, or a canonical integer
    int64_t min = 0;
    int64_t max = 0;
    int64_t step = 1;
    std::vector<ModChoice> choices;
    std::string disabled_by;  // a boolean option of the same feature
};

struct ModResource {
    std::string feature;
    ModConditions conditions;
    std::string id;
    std::string label;
    std::string description;
    std::string file_patterns;
    std::string file_description;
    std::string texture_game_id;
    std::string format = "file";
    bool required = false;
    int64_t size = 0;    // verified media only
    std::string sha256;  // verified media only: 64 lower-case hex digits
    std::string shared_source;
    bool input_only = false;
    bool hidden = false;
    std::string default_path;  // package-relative, "/" separated
};

enum : int32_t {
    kModConstraintOrderedInteger = 0,
    kModConstraintRequiresFeature = 1,
};
enum : int32_t {
    kModDirectionNondecreasing = 0,
    kModDirectionNonincreasing = 1,
};

struct ModConstraint {
    std::string feature;
    int32_t kind = kModConstraintOrderedInteger;
    int32_t direction = kModDirectionNondecreasing;
    std::vector<std::string> options;
    std::string requires_feature;
    std::string requires_option;
    std::string requires_value;
};

// A feature of this package requiring a feature of another package.
struct ModFeatureRequirement {
    std::string feature;
    std::string package;
    std::string version = "*";
    std::string requires_feature;
    ModConditions conditions;
};

struct ModPackage {
    int32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::vector<ModAuthorLink> author_links;
    std::string description;
    std::string license;
    std::string source_name;
    std::string source_url;
    std::string resolver = "declarative";
    std::string prepare;
    std::string save_compatibility = "shared";
    ModChannel channel = ModChannel::stable;
    ModPackageOrigin origin = ModPackageOrigin::installed;
    bool has_bundled_version = false;
    std::filesystem::path folder;
    std::vector<ModTarget> targets;
    std::vector<ModRequirement> dependencies;
    std::vector<std::string> conflicts;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModConstraint> constraints;
    std::vector<ModFeatureRequirement> requirements;
    std::vector<ModResource> resources;
};

// First match in list order, or null.
const ModFeature* find_feature(const ModPackage& package, const std::string& feature);
const ModOption* find_option(const ModPackage& package, const std::string& feature, const std::string& option);
const ModResource* find_resource(const ModPackage& package, const std::string& feature,
                                 const std::string& resource);

}  // namespace QuelvaronV4
