// [[overlay]], [[plugin]] and [[derived_disc]], and the rule that a feature
// with a host-only plug-in contributes nothing else.
#include <system_error>
#include <utility>

#include "mods/mod_packages/mod_files.h"
#include "mods/mod_packages/mod_manifest.h"
#include "mods/mod_packages/plan/mod_plan_text.h"

namespace QuelvaronV4 {

namespace {

// Reads overlays, plug-ins and derived discs into the package, then enforces the host-only rule
// over whole features. Overlays and plug-ins are accepted only in feature-style manifests, derived
// discs only in the others. Entries refer to features, resources and options by id, so those
// sections must already be in the package. An overlay taken from a file has its bytes read and
// hashed here, while one cut from a resource is only checked against that resource's recorded
// size. mod_apply_host_only_rule compares several sections and therefore has to run after all of
// them.
void read_resource_slice(const ModToml& entry, const ModPackage& package, ModOverlay& overlay) {
    if (package.format_version < 10) mod_manifest_fail("resource overlays require format_version 10");
    overlay.resource = mod_required_string(entry, "resource");
    const ModResource* resource = find_resource(package, overlay.feature, overlay.resource);
    if (!resource || resource->input_only || resource->format != "file" || resource->size == 0 ||
        !mod_lower_sha256(resource->sha256))
        mod_manifest_fail("overlay requires a verified same-feature file resource");
    overlay.resource_offset = mod_lenient_int(entry, "resource_offset", 0);
    overlay.size = mod_required_int(entry, "size");
    if (overlay.resource_offset < 0 || overlay.size < 1 || overlay.resource_offset > resource->size ||
        overlay.size > resource->size - overlay.resource_offset)
        mod_manifest_fail("overlay resource slice is out of bounds");
}

// The payload file must be whole, non-empty and match its declared digest.
void verify_payload(ModOverlay& overlay) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_file(overlay.file, bytes, &error)) mod_manifest_fail(error);
    if (bytes.empty()) mod_manifest_fail("overlay payload is empty");
    // A view onto bytes, not a copy, so the vector must stay alive and unchanged until the digest
    // is compared.
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (fingerprint_text(content) != overlay.sha256) mod_manifest_fail("overlay payload checksum failed");
    // File overlays take their size from the bytes just read; a size key in the entry is not
    // consulted for them.
    overlay.size = int64_t(bytes.size());
}

// Makes the overlay depend on the state of a feature that may belong to another package. Only the
// form of the two ids is checked, since this reader has just its own package at hand and cannot
// tell whether the other one exists.
void read_when_feature(const ModToml& entry, const ModPackage& package, ModOverlay& overlay) {
    if (package.format_version < 4) mod_manifest_fail("overlay when_feature requires format_version 4");
    const ModToml& table = toml::find(entry, "when_feature");
    mod_check_known_keys(table, {"package", "feature", "enabled"},
                         "overlay when_feature has unknown field: ");
    overlay.has_when_feature = true;
    overlay.when_feature_package = mod_required_string(table, "package");
    overlay.when_feature_feature = mod_required_string(table, "feature");
    // Unlike the lenient reads, a missing or non-boolean value is an error here, so the wanted
    // state has to be spelled out.
    overlay.when_feature_enabled = toml::find<bool>(table, "enabled");
    if (!valid_id(overlay.when_feature_package) || !valid_id(overlay.when_feature_feature))
        mod_manifest_fail("overlay when_feature references an invalid id");
}

void read_overlay_entry(const ModToml& entry, int64_t position, ModPackage& package) {
    ModOverlay overlay;
    overlay.feature = mod_required_string(entry, "feature");
    if (!find_feature(package, overlay.feature)) mod_manifest_fail("overlay references unknown feature");
    const std::string target = mod_required_string(entry, "target");
    if (target == "disc_raw") {
        overlay.target = ModPatchTarget::disc_raw;
    } else if (target == "disc_user") {
        overlay.target = ModPatchTarget::disc_user;
    } else {
        mod_manifest_fail("overlay target must be disc_raw or disc_user");
    }
    overlay.offset = mod_required_int(entry, "offset");
    if (overlay.offset < 0) mod_manifest_fail("overlay offset is negative");
    const bool from_resource = mod_has(entry, "resource");
    // The flags are equal when both keys are present or both are missing, and either case is
    // refused.
    if (from_resource == mod_has(entry, "file"))
        mod_manifest_fail("overlay requires exactly one file or resource");
    if (from_resource) {
        read_resource_slice(entry, package, overlay);
    } else {
        const std::string file = mod_relative_name(mod_required_string(entry, "file"));
        // This has to come before the join below, because the path operator / drops the folder
        // when its right side is an absolute path.
        if (!safe_archive_name(file)) mod_manifest_fail("overlay file path is unsafe");
        overlay.file = package.folder / file;
    }
    overlay.sha256 = mod_required_string(entry, "sha256");
    overlay.expected_sha256 = mod_optional_string(entry, "expected_sha256", "");
    // The form is checked before verify_payload compares digests as text, where an uppercase
    // digest would never match.
    if (!mod_lower_sha256(overlay.sha256) ||
        (!overlay.expected_sha256.empty() && !mod_lower_sha256(overlay.expected_sha256)))
        mod_manifest_fail("overlay hashes must be lowercase SHA-256");
    // A resource slice must also state the digest in expected_sha256; for a file overlay that key
    // stays optional.
    if (from_resource && overlay.expected_sha256.empty())
        mod_manifest_fail("resource overlay requires expected_sha256");
    if (!from_resource) verify_payload(overlay);
    // Without an order key the entry's index is used, so the third overlay gets 2. An explicit
    // order may equal another entry's index, as nothing here requires the numbers to differ.
    overlay.order = mod_lenient_int(entry, "order", position);
    read_conditions(entry, package.options, overlay.feature, overlay.conditions, "overlay");
    if (mod_has(entry, "when_feature")) read_when_feature(entry, package, overlay);
    package.overlays.push_back(std::move(overlay));
}

void read_plugin_entry(const ModToml& entry, int64_t position, ModPackage& package) {
    ModPlugin plugin;
    plugin.feature = mod_required_string(entry, "feature");
    if (!find_feature(package, plugin.feature)) mod_manifest_fail("plugin references unknown feature");
    plugin.id = mod_required_string(entry, "id");
    if (!valid_id(plugin.id)) mod_manifest_fail("invalid plugin id");
    plugin.order = mod_lenient_int(entry, "order", position);
    // A missing netplay key gives the empty string, which passes the checks below and leaves all
    // four flags false.
    const std::string netplay = mod_lenient_string(entry, "netplay", "");
    if (netplay == "host_only" && package.format_version < 11)
        mod_manifest_fail("plugin netplay = \"host_only\" requires format_version 11");
    if (!netplay.empty() && netplay != "local_view" && netplay != "input" && netplay != "host_output" &&
        netplay != "host_only")
        mod_manifest_fail(
            "plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\"");
    // The four flags come from one string, so at most one of them is true.
    plugin.local_view = netplay == "local_view";
    plugin.input = netplay == "input";
    plugin.host_output = netplay == "host_output";
    plugin.host_only = netplay == "host_only";
    read_conditions(entry, package.options, plugin.feature, plugin.conditions, "plugin");
    package.plugins.push_back(std::move(plugin));
}

void read_derived_disc_entry(const ModToml& entry, ModPackage& package) {
    ModDerivedDisc disc;
    disc.kind = mod_lenient_string(entry, "kind", "vcdiff");
    const std::string patch = mod_required_string(entry, "patch");
    disc.patch_sha256 = mod_required_string(entry, "patch_sha256");
    disc.output_size = mod_required_int(entry, "output_size");
    disc.output_sha256 = mod_required_string(entry, "output_sha256");
    if (disc.kind != "vcdiff") mod_manifest_fail("derived_disc kind must be vcdiff");
    const std::string relative = mod_relative_name(patch);
    if (!safe_archive_name(relative)) mod_manifest_fail("derived_disc patch path is unsafe");
    // Only the form of the digests is checked at this point; the patch file's bytes are not read
    // or hashed here.
    if (!mod_lower_sha256(disc.patch_sha256) || !mod_lower_sha256(disc.output_sha256))
        mod_manifest_fail("derived_disc hashes must be lowercase SHA-256");
    if (disc.output_size < 1) mod_manifest_fail("derived_disc output_size must be positive");
    // Derived discs occur only in manifests without features, so their conditions are looked up
    // under the "legacy" id that such a package's options carry.
    read_conditions(entry, package.options, "legacy", disc.conditions, "derived_disc");
    // The first condition is repeated in the single pair of fields; the full set stays in
    // conditions, so code that reads just the pair sees one condition of possibly several.
    if (!disc.conditions.empty()) {
        disc.when_option = disc.conditions.begin()->first;
        disc.when_value = disc.conditions.begin()->second;
    }
    disc.patch = package.folder / relative;
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(disc.patch, ec);
    // A missing file or folder is let through on purpose of the next check, which names the patch
    // in its message. Other errors, such as denied access, are reported in the system's words.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        mod_manifest_fail(ec.message());
    // Also refuses a path that exists but is a directory. The status call follows symbolic links,
    // so a link to a regular file is accepted.
    if (!std::filesystem::is_regular_file(status))
        mod_manifest_fail("derived_disc patch asset is missing: " + patch);
    package.derived_discs.push_back(std::move(disc));
}

// Works for any record type with a feature member, which lets one search serve patches, overlays,
// resources and requirements.
template <typename Owned>
bool owns_any(const std::vector<Owned>& list, const std::string& feature) {
    for (const Owned& item : list)
        if (item.feature == feature) return true;
    return false;
}

}  // namespace

void mod_read_overlays(const ModToml& root, ModPackage& package) {
    if (!mod_has(root, "overlay")) return;
    if (!mod_feature_style(root)) mod_manifest_fail("disc overlays require explicit [[feature]] ownership");
    const ModToml::array_type& entries = mod_required_array(root, "overlay");
    for (size_t i = 0; i < entries.size(); ++i) read_overlay_entry(entries[i], int64_t(i), package);
    // An empty overlay array ends here, without asking the targets for a digest.
    if (package.overlays.empty()) return;
    // Needs package.targets to be filled already. One target without an exact digest is enough to
    // refuse the manifest.
    for (const ModTarget& target : package.targets)
        if (!mod_lower_sha256(target.disc_sha256))
            mod_manifest_fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
}

void mod_read_plugins(const ModToml& root, ModPackage& package) {
    if (!mod_has(root, "plugin")) return;
    if (!mod_feature_style(root)) mod_manifest_fail("plugins require explicit [[feature]] ownership");
    if (package.format_version < 5) mod_manifest_fail("plugins require format_version 5");
    const ModToml::array_type& entries = mod_required_array(root, "plugin");
    for (size_t i = 0; i < entries.size(); ++i) read_plugin_entry(entries[i], int64_t(i), package);
}

void mod_read_derived_discs(const ModToml& root, ModPackage& package) {
    if (!mod_has(root, "derived_disc")) return;
    if (mod_feature_style(root))
        mod_manifest_fail(
            "derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    for (const ModToml& entry : mod_required_array(root, "derived_disc"))
        read_derived_disc_entry(entry, package);
}

// A feature with two host_only plug-ins passes, while one with a host_only plug-in and a single
// patch fails. Options are not counted, so such a feature may still have settings. Features
// without a host_only plug-in are left untouched.
void mod_apply_host_only_rule(ModPackage& package) {
    for (ModFeature& feature : package.features) {
        bool host_only = false;
        bool other_plugin = false;
        for (const ModPlugin& plugin : package.plugins) {
            if (plugin.feature != feature.id) continue;
            host_only = host_only || plugin.host_only;
            other_plugin = other_plugin || !plugin.host_only;
        }
        if (!host_only) continue;
        if (other_plugin || owns_any(package.patches, feature.id) || owns_any(package.overlays, feature.id) ||
            owns_any(package.resources, feature.id) || owns_any(package.requirements, feature.id))
            mod_manifest_fail(
                "feature " + feature.id +
                ": a netplay = \"host_only\" plugin's feature may contribute nothing but host_only "
                "plugins");
        feature.host_only = true;
    }
}

}  // namespace QuelvaronV4
