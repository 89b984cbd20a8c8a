// [[resource]], [[constraint]] and [[requirement]]: what a feature needs
// beyond its own changes.
#include <set>
#include <utility>

#include "mods/mod_packages/mod_files.h"
#include "mods/mod_packages/mod_manifest.h"
#include "mods/mod_packages/mod_option_values.h"

namespace QuelvaronV4 {

namespace {

// 512 MiB for a file; 450,000 sectors of 2,336 bytes for a Mode 2 image.
constexpr int64_t kVerifiedMaxBytes = 536870912;
// Both limits are inclusive: the size test in read_verified_media accepts exactly this many bytes
// and refuses one more.
constexpr int64_t kVerifiedMode2MaxBytes = 1051200000;

// Exact, case-sensitive comparison, so "File" does not match "file"; an empty text matches none of
// the lists used here.
bool is_one_of(const std::string& text, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (text == name) return true;
    return false;
}

// Needs resource.format to be set already, because the format decides both whether the entry
// counts as verified and which size limit applies.
void read_verified_media(const ModToml& entry, int32_t format_version, ModResource& resource) {
    // Either key alone makes the entry verified, and the three image formats do so without any
    // key. A "file" with neither key stays unverified and keeps size 0 and an empty sha256.
    const bool verified = mod_has(entry, "size") || mod_has(entry, "sha256") ||
                          is_one_of(resource.format, {"n64-rom", "psx-disc", "psx-mode2"});
    if (!verified) return;
    if (format_version < 8) mod_manifest_fail("verified media requires format_version 8");
    // Once an entry counts as verified, both keys are mandatory: giving only sha256 fails here for
    // want of size.
    const int64_t size = mod_required_int(entry, "size");
    const std::string sha256 = mod_required_string(entry, "sha256");
    const int64_t max = resource.format == "psx-mode2" ? kVerifiedMode2MaxBytes : kVerifiedMaxBytes;
    // This list is narrower than the one in read_resource_entry: a "directory" or "folder" that
    // carries a size or hash is refused, since a single hash identifies one file. The lower bound
    // of 1 keeps 0 free to mean unverified.
    const bool ok = size >= 1 && size <= max && mod_lower_sha256(sha256) &&
                    is_one_of(resource.format, {"file", "n64-rom", "psx-disc", "psx-mode2"});
    if (!ok) mod_manifest_fail("invalid verified media identity or format");
    resource.size = size;
    resource.sha256 = sha256;
}

// Sorts the resource into one of three cases: it has a package default, it is an input for the
// preparer, or it is neither. The default is tested first, so an entry with both a default and
// input_only fails in the first branch.
void check_source_binding(const ModPackage& package, const ModResource& resource) {
    const bool before_bindings = package.format_version < 9;
    if (!resource.default_path.empty()) {
        // A default stands for a plain file or folder from the package, so it excludes input_only,
        // shared_source and the disc and ROM formats.
        const bool ok = safe_archive_name(resource.default_path) && !resource.input_only &&
                        resource.shared_source.empty() && is_one_of(resource.format, {"file", "directory", "folder"});
        if (!ok) mod_manifest_fail("resource default must be a safe package-relative file or folder");
        if (resource.hidden && before_bindings) mod_manifest_fail("source bindings require format_version 9");
    } else if (resource.input_only) {
        if (before_bindings) mod_manifest_fail("source bindings require format_version 9");
        if (!resource.shared_source.empty() && !valid_id(resource.shared_source))
            mod_manifest_fail("shared_source requires an input resource and valid id");
        // An input_only resource is accepted only when the package names a preparer in its prepare
        // field, which therefore has to be read before the resources.
        if (package.prepare.empty()) mod_manifest_fail("source inputs require a trusted preparer");
    } else {
        // Older manifests get the version message first. From version 9 on, hidden alone is
        // accepted here, while shared_source still fails on the next check because it belongs to
        // input_only resources.
        if (before_bindings && (resource.hidden || !resource.shared_source.empty()))
            mod_manifest_fail("source bindings require format_version 9");
        if (!resource.shared_source.empty()) mod_manifest_fail("shared_source requires an input resource and valid id");
    }
}

// Features and options must already be in the package, as the entry is checked against both. The
// resource is appended only after the last check, so a refused entry never reaches the list.
void read_resource_entry(const ModToml& entry, ModPackage& package, bool feature_style,
                         std::set<std::pair<std::string, std::string>>& seen) {
    ModResource resource;
    // A manifest without explicit features has no owner to name, so its resources go to the
    // implicit "legacy" feature, which must itself be in package.features to pass the lookup
    // below.
    resource.feature = feature_style ? mod_required_string(entry, "feature") : "legacy";
    resource.id = mod_required_string(entry, "id");
    resource.label = mod_required_string(entry, "label");
    resource.description = mod_lenient_string(entry, "description", "");
    resource.file_patterns = mod_lenient_string(entry, "file_patterns", "");
    resource.file_description = mod_lenient_string(entry, "file_description", "");
    resource.texture_game_id = mod_lenient_string(entry, "texture_game_id", "");
    resource.format = mod_lenient_string(entry, "format", "file");
    resource.required = mod_lenient_bool(entry, "required");
    read_conditions(entry, package.options, resource.feature, resource.conditions, "resource");
    if (!resource.conditions.empty() && package.format_version < 10)
        mod_manifest_fail("conditional resources require format_version 10");
    read_verified_media(entry, package.format_version, resource);
    resource.shared_source = mod_lenient_string(entry, "shared_source", "");
    resource.input_only = mod_lenient_bool(entry, "input_only");
    resource.hidden = mod_lenient_bool(entry, "hidden");
    resource.default_path = mod_relative_name(mod_lenient_string(entry, "default", ""));
    check_source_binding(package, resource);
    if (!find_feature(package, resource.feature)) mod_manifest_fail("resource references unknown feature");
    // Uniqueness is per feature: "textures" may appear under two features but not twice under one.
    // The insert runs only for a valid id and reports a repeat through its bool.
    if (!valid_id(resource.id) || !seen.insert({resource.feature, resource.id}).second)
        mod_manifest_fail("invalid or duplicate resource id");
    if (resource.label.empty()) mod_manifest_fail("resource label is empty");
    if (!is_one_of(resource.format, {"file", "directory", "folder", "n64-rom", "psx-disc", "psx-mode2"}))
        mod_manifest_fail("unsupported resource format");
    package.resources.push_back(std::move(resource));
}

// Leaves constraint.kind alone, because a new ModConstraint already starts as
// kModConstraintOrderedInteger. constraint.feature must be set before the call, since every option
// is looked up under it.
void read_ordered_integer(const ModToml& entry, const ModPackage& package, ModConstraint& constraint) {
    const std::string direction = mod_required_string(entry, "direction");
    constraint.options = toml::find<std::vector<std::string>>(entry, "options");
    if (direction == "nondecreasing") {
        constraint.direction = kModDirectionNondecreasing;
    } else if (direction == "nonincreasing") {
        constraint.direction = kModDirectionNonincreasing;
    } else {
        mod_manifest_fail("ordered_integer direction must be nondecreasing or nonincreasing");
    }
    // With fewer than two options there is no pair to compare, and constraint_satisfied would hold
    // for any values.
    if (constraint.options.size() < 2) mod_manifest_fail("ordered_integer requires at least two options");
    std::set<std::string> listed;
    for (const std::string& id : constraint.options) {
        const ModOption* option = find_option(package, constraint.feature, id);
        if (!option || option->type != kModOptionInteger)
            mod_manifest_fail("ordered_integer must reference same-feature integer options");
        // A repeated id would turn the order into an equality: a, b, a under nondecreasing means a
        // <= b <= a.
        if (!listed.insert(id).second) mod_manifest_fail("ordered_integer contains a duplicate option");
    }
    // The pointer is used without a null test because the loop above has already found each listed
    // id in this feature.
    const ModOptionValueLookup defaults = [&](const std::string& id) {
        return find_option(package, constraint.feature, id)->default_value;
    };
    std::string why;
    // The defaults must satisfy the constraint themselves. With nondecreasing options whose
    // defaults are 5 and 3, 5 <= 3 is false and the manifest is refused with both option labels in
    // the message.
    if (!constraint_satisfied(package, constraint, defaults, &why))
        mod_manifest_fail("constraint defaults are invalid: " + why);
}

void read_requires_feature(const ModToml& entry, const ModPackage& package, ModConstraint& constraint) {
    constraint.kind = kModConstraintRequiresFeature;
    if (package.format_version < 4) mod_manifest_fail("requires_feature constraints require format_version 4");
    constraint.requires_feature = mod_required_string(entry, "requires_feature");
    if (!find_feature(package, constraint.requires_feature))
        mod_manifest_fail("requires_feature references unknown feature");
    constraint.requires_option = mod_lenient_string(entry, "requires_option", "");
    constraint.requires_value = mod_lenient_string(entry, "requires_value", "");
    // The two keys come as a pair, and an empty text counts as absent. Without them the constraint
    // asks only for the feature.
    if (constraint.requires_option.empty() != constraint.requires_value.empty())
        mod_manifest_fail("requires_feature option constraint requires both requires_option and requires_value");
    if (constraint.requires_option.empty()) return;
    // The option is sought in the required feature, not in the feature that owns the constraint.
    const ModOption* option = find_option(package, constraint.requires_feature, constraint.requires_option);
    if (!option) mod_manifest_fail("requires_feature references unknown option");
    // Uses the same rule as the user's selections, so a value no selection could hold, such as
    // "True" for a boolean or "05" for an integer, is refused.
    if (!valid_option_value(*option, constraint.requires_value))
        mod_manifest_fail("requires_feature references invalid option value");
}

void read_constraint_entry(const ModToml& entry, ModPackage& package) {
    ModConstraint constraint;
    constraint.feature = mod_required_string(entry, "feature");
    const std::string kind = mod_required_string(entry, "kind");
    if (!find_feature(package, constraint.feature)) mod_manifest_fail("constraint references unknown feature");
    if (kind == "ordered_integer") {
        read_ordered_integer(entry, package, constraint);
    } else if (kind == "requires_feature") {
        read_requires_feature(entry, package, constraint);
    } else {
        mod_manifest_fail("unknown constraint kind");
    }
    package.constraints.push_back(std::move(constraint));
}

void read_requirement_entry(const ModToml& entry, ModPackage& package) {
    // A misspelled condition key would otherwise go unnoticed and leave the requirement broader
    // than intended, so unknown keys are an error.
    mod_check_known_keys(
        entry, {"feature", "package", "version", "requires_feature", "when", "when_option", "when_value"},
        "requirement has unknown field: ");
    ModFeatureRequirement requirement;
    requirement.feature = mod_required_string(entry, "feature");
    if (!find_feature(package, requirement.feature)) mod_manifest_fail("requirement references unknown feature");
    requirement.package = mod_required_string(entry, "package");
    requirement.requires_feature = mod_required_string(entry, "requires_feature");
    requirement.version = mod_lenient_string(entry, "version", "*");
    // Only the form of these ids is tested; the other package is not looked up here.
    if (!valid_id(requirement.package) || !valid_id(requirement.requires_feature))
        mod_manifest_fail("requirement references an invalid id");
    if (requirement.package == package.id)
        mod_manifest_fail("requirement names its own package; use a requires_feature [[constraint]] instead");
    // "*" is the spelling for any version, so an empty text is refused instead of being taken as
    // that.
    if (requirement.version.empty()) mod_manifest_fail("requirement version is empty");
    read_conditions(entry, package.options, requirement.feature, requirement.conditions, "requirement");
    package.requirements.push_back(std::move(requirement));
}

}  // namespace

// Call after features, options and the prepare field are in the package. Without a [[resource]]
// key the package is left untouched, whatever its format version.
void mod_read_resources(const ModToml& root, ModPackage& package) {
    if (!mod_has(root, "resource")) return;
    if (package.format_version < 5) mod_manifest_fail("resources require format_version 5");
    const bool feature_style = mod_feature_style(root);
    // Shared by all entries of this call, so duplicates are found even when other resources stand
    // between them.
    std::set<std::pair<std::string, std::string>> seen;
    for (const ModToml& entry : mod_required_array(root, "resource"))
        read_resource_entry(entry, package, feature_style, seen);
}

// Version 3 admits the table as a whole; read_requires_feature raises the minimum to 4 for its own
// kind. Features and options must be loaded first.
void mod_read_constraints(const ModToml& root, ModPackage& package) {
    if (!mod_has(root, "constraint")) return;
    if (package.format_version < 3) mod_manifest_fail("constraints require format_version 3");
    for (const ModToml& entry : mod_required_array(root, "constraint")) read_constraint_entry(entry, package);
}

void mod_read_requirements(const ModToml& root, ModPackage& package) {
    if (!mod_has(root, "requirement")) return;
    // Tested before the version, so a manifest without explicit features gets this message even
    // when its version is also too low.
    if (!mod_feature_style(root)) mod_manifest_fail("requirements require explicit [[feature]] ownership");
    if (package.format_version < 7) mod_manifest_fail("requirements require format_version 7");
    for (const ModToml& entry : mod_required_array(root, "requirement")) read_requirement_entry(entry, package);
}

}  // namespace QuelvaronV4
