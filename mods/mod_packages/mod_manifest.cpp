// The manifest file as a whole: parsing, failure reporting, the package's
// own keys, [[target]], [[dependency]] and `conflicts`; the sections after
// them live in mod_manifest_features.cpp, mod_manifest_resources.cpp,
// mod_manifest_patches.cpp and mod_manifest_overlays.cpp.
#include "mods/mod_packages/mod_manifest.h"

#include <exception>

#include "mods/mod_packages/mod_package_manager.h"
#include "mods/mod_packages/mod_semver.h"

namespace QuelvaronV4 {

// Throws, so the code after a failed check does not run; read_manifest catches the exception and
// puts the file's path before the message.
void mod_manifest_fail(const std::string& message) {
    throw ModManifestFailure(message);
}

// A value that is not a table answers false, so the optional and lenient readers take their
// fallback for it.
bool mod_has(const ModToml& table, const std::string& key) {
    return table.is_table() && table.contains(key);
}

// toml::find throws when the key is missing or holds another type; the readers built on it leave
// that to the catch in read_manifest.
std::string mod_required_string(const ModToml& table, const std::string& key) {
    return toml::find<std::string>(table, key);
}

// Forgives an absent key but not a wrong type: "author = 5" fails the manifest, whereas "prepare =
// 5", read through mod_lenient_string, counts as an empty text.
std::string mod_optional_string(const ModToml& table, const std::string& key, const std::string& fallback) {
    return mod_has(table, key) ? toml::find<std::string>(table, key) : fallback;
}

std::string mod_lenient_string(const ModToml& table, const std::string& key, const std::string& fallback) {
    if (!mod_has(table, key)) return fallback;
    const ModToml& v = table.at(key);
    return v.is_string() ? v.as_string().str : fallback;
}

int64_t mod_required_int(const ModToml& table, const std::string& key) {
    return toml::find<int64_t>(table, key);
}

// No conversion takes place: a float, or a string such as "3", gives the fallback.
int64_t mod_lenient_int(const ModToml& table, const std::string& key, int64_t fallback) {
    if (!mod_has(table, key)) return fallback;
    const ModToml& v = table.at(key);
    return v.is_integer() ? v.as_integer() : fallback;
}

bool mod_lenient_bool(const ModToml& table, const std::string& key) {
    if (!mod_has(table, key)) return false;
    const ModToml& v = table.at(key);
    return v.is_boolean() && v.as_boolean();
}

// Returns a reference into table, so table must outlive a loop over the result. A value that is
// not an array throws.
const ModToml::array_type& mod_required_array(const ModToml& table, const std::string& key) {
    return toml::find(table, key).as_array();
}

// Stops at the first unlisted key and appends its name to message, so message has to be worded as
// a prefix. key is a std::string, so == compares text and not pointers.
void mod_check_known_keys(const ModToml& table, std::initializer_list<const char*> known,
                          const std::string& message) {
    for (const auto& [key, value] : table.as_table()) {
        (void)value;
        bool listed = false;
        for (const char* name : known) listed = listed || key == name;
        if (!listed) mod_manifest_fail(message + key);
    }
}

// Capital digits are refused, which leaves a digest one accepted spelling.
bool mod_lower_sha256(const std::string& text) {
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool mod_feature_style(const ModToml& root) {
    return mod_has(root, "feature");
}

namespace {

bool web_url(const std::string& url) {
    return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
}

void read_author_links(const ModToml& root, ModPackage& package) {
    if (!mod_has(root, "author_link")) return;
    for (const ModToml& entry : mod_required_array(root, "author_link")) {
        ModAuthorLink link;
        link.name = mod_required_string(entry, "name");
        link.url = mod_required_string(entry, "url");
        // Compared with the links already stored, so of two equal names the second is the one that
        // fails.
        bool duplicate = false;
        for (const ModAuthorLink& earlier : package.author_links) duplicate = duplicate || earlier.name == link.name;
        if (link.name.empty() || duplicate) mod_manifest_fail("empty or duplicate author link name");
        if (!web_url(link.url)) mod_manifest_fail("author link URL must use http or https");
        package.author_links.push_back(std::move(link));
    }
}

// The package's own keys, in the order the file format lists them; returns
// `format_version` as written (range-checked later, then narrowed).
int64_t read_package_keys(const ModToml& root, ModPackage& package) {
    const int64_t format_version = mod_required_int(root, "format_version");
    package.id = mod_required_string(root, "id");
    package.version = mod_required_string(root, "version");
    package.name = mod_required_string(root, "name");
    package.author = mod_optional_string(root, "author", "");
    read_author_links(root, package);
    package.description = mod_optional_string(root, "description", "");
    package.license = mod_optional_string(root, "license", "");
    package.source_name = mod_optional_string(root, "source_name", "");
    package.source_url = mod_optional_string(root, "source_url", "");
    // A source name without a URL is kept as written; the default name is filled in just when a
    // URL is given.
    if (!package.source_url.empty()) {
        if (!web_url(package.source_url)) mod_manifest_fail("source URL must use http or https");
        if (package.source_name.empty()) package.source_name = "Project page";
    }
    package.resolver = mod_optional_string(root, "resolver", "declarative");
    package.save_compatibility = mod_optional_string(root, "save_compatibility", "shared");
    const std::string channel = mod_optional_string(root, "channel", "stable");
    if (!mod_channel_from_name(channel, package.channel))
        mod_manifest_fail("channel must be stable, experimental or developer");
    return format_version;
}

void check_package(int64_t format_version, ModPackage& package) {
    // Checked while still 64 bits wide: 4294967297 narrowed to int32_t first would become 1 and
    // pass.
    if (format_version < 1 || format_version > 11) mod_manifest_fail("unsupported format_version");
    package.format_version = int32_t(format_version);
    if (!valid_id(package.id)) mod_manifest_fail("invalid package id");
    if (!parse_semver(package.version).valid) mod_manifest_fail("invalid semantic version");
    if (package.name.empty()) mod_manifest_fail("package name is empty");
    // The prefix test accepts "builtin:" at the start of the text, so "my-builtin:x" is refused.
    if (package.resolver != "declarative" && package.resolver.rfind("builtin:", 0) != 0)
        mod_manifest_fail("resolver must be declarative or builtin:<id>");
    if (package.save_compatibility != "shared" && package.save_compatibility != "isolated")
        mod_manifest_fail("save_compatibility must be shared or isolated");
}

void read_prepare(const ModToml& root, ModPackage& package) {
    package.prepare = mod_lenient_string(root, "prepare", "");
    // The key is optional, but once given it needs both conditions: with format_version 8 even a
    // valid id fails. This reads package.format_version, so check_package must have stored it
    // before.
    if (!package.prepare.empty() && (package.format_version < 9 || !valid_id(package.prepare)))
        mod_manifest_fail("media preparation requires format_version 9 and a valid provider id");
}

void read_targets(const ModToml& root, ModPackage& package) {
    if (mod_has(root, "target")) {
        for (const ModToml& entry : mod_required_array(root, "target")) {
            ModTarget target;
            target.game_id = mod_required_string(entry, "game_id");
            target.exe_sha256 = mod_optional_string(entry, "exe_sha256", "");
            target.disc_sha256 = mod_optional_string(entry, "disc_sha256", "");
            if (target.game_id.empty()) mod_manifest_fail("target game_id is empty");
            package.targets.push_back(std::move(target));
        }
    }
    // Standing outside the if, this catches a missing key and an empty array alike.
    if (package.targets.empty()) mod_manifest_fail("package has no [[target]] entries");
}

void read_dependencies(const ModToml& root, ModPackage& package) {
    if (!mod_has(root, "dependency")) return;
    for (const ModToml& entry : mod_required_array(root, "dependency")) {
        ModRequirement dependency;
        dependency.id = mod_required_string(entry, "id");
        // A dependency without a version key is stored with "*" as its range text.
        dependency.version = mod_optional_string(entry, "version", "*");
        if (!valid_id(dependency.id)) mod_manifest_fail("invalid dependency id");
        package.dependencies.push_back(std::move(dependency));
    }
}

void read_conflicts(const ModToml& root, ModPackage& package) {
    if (!mod_has(root, "conflicts")) return;
    package.conflicts = toml::find<std::vector<std::string>>(root, "conflicts");
    // Entries that are not strings have already made toml::find throw, so the loop has just the id
    // syntax left to judge.
    for (const std::string& id : package.conflicts)
        if (!valid_id(id)) mod_manifest_fail("invalid conflict id");
}

// Fills package section by section and stops at the first throw. read_package_keys returns
// format_version, check_package stores it in package and read_prepare tests the stored one, so
// these three keep their order. The host-only rule comes last, after the other sections have been
// read.
void read_sections(const std::filesystem::path& manifest, ModPackage& package) {
    const ModToml root = mod_toml_parse_file(manifest);
    const int64_t format_version = read_package_keys(root, package);
    package.folder = manifest.parent_path();
    check_package(format_version, package);
    read_prepare(root, package);
    read_targets(root, package);
    read_dependencies(root, package);
    read_conflicts(root, package);
    mod_read_features(root, package);
    mod_read_options(root, package);
    mod_read_resources(root, package);
    mod_read_constraints(root, package);
    mod_read_requirements(root, package);
    mod_read_patches(root, package);
    mod_read_overlays(root, package);
    mod_read_plugins(root, package);
    mod_read_derived_discs(root, package);
    mod_apply_host_only_rule(package);
}

}  // namespace

// package is reset first, so nothing of an earlier read survives. After a failure it may be partly
// filled, so a caller uses it on true alone. The error then reads like "mods/hud/manifest.toml:
// invalid package id".
bool ModPackageManager::read_manifest(const std::filesystem::path& manifest, ModPackage& package,
                                      std::string* error) {
    package = ModPackage();
    // The readers report by throwing, the TOML library included, and the exceptions end here: the
    // caller sees a bool and a message.
    try {
        read_sections(manifest, package);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = manifest.string() + ": " + e.what();
    }
    return false;
}

}  // namespace QuelvaronV4
