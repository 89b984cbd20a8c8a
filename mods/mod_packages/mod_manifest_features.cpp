// [[feature]], [[option]] and the conditions later sections carry.
#include <set>
#include <utility>

#include "mods/mod_packages/mod_manifest.h"
#include "mods/mod_packages/mod_option_values.h"

namespace QuelvaronV4 {

namespace {

// Fills package.features and package.options from the manifest and resolves the conditions that
// later sections attach to their entries. Features have to be read first, because an option must
// name a feature already in the package, and options have to be complete before read_conditions
// checks anything against them. A manifest without a top-level feature key gets a single feature
// with the id "legacy", and its options are filed under that id. Failures leave by exception, so
// entries pushed before the failing one stay in the package.
void read_feature_entry(const ModToml& entry, ModPackage& package, std::set<std::string>& seen) {
    ModFeature feature;
    feature.id = mod_required_string(entry, "id");
    feature.name = mod_required_string(entry, "name");
    feature.author = mod_optional_string(entry, "author", "");
    feature.description = mod_optional_string(entry, "description", "");
    feature.group = mod_optional_string(entry, "group", "General");
    feature.default_enabled = mod_lenient_bool(entry, "default_enabled");
    feature.hidden = mod_lenient_bool(entry, "hidden");
    feature.quick = mod_lenient_bool(entry, "quick");
    // The only accepted value is "off"; leaving the key out is how a feature keeps the default.
    if (mod_has(entry, "vsync")) {
        if (package.format_version < 11) mod_manifest_fail("feature vsync requires format_version 11");
        if (mod_required_string(entry, "vsync") != "off") mod_manifest_fail("feature vsync must be \"off\"");
        feature.vsync_off = true;
    }
    // The package's channel is the starting value, so it must be read before the features; a
    // channel key of the feature's own then replaces it.
    feature.channel = package.channel;
    if (mod_has(entry, "channel")) {
        if (package.format_version < 6) mod_manifest_fail("per-feature channel requires format_version 6");
        if (!mod_channel_from_name(mod_required_string(entry, "channel"), feature.channel))
            mod_manifest_fail("channel must be stable, experimental or developer");
    }
    // The id is inserted only once it is valid. insert().second is false when the id is already in
    // the set, so a second feature with the id "hud" fails here.
    if (!valid_id(feature.id) || !seen.insert(feature.id).second)
        mod_manifest_fail("invalid or duplicate feature id");
    if (feature.name.empty()) mod_manifest_fail("feature name is empty");
    package.features.push_back(std::move(feature));
}

// Stands in for the feature list of a manifest without one. The texts and channel are copied from
// the package, so the package's own keys must be filled in before this runs.
void add_legacy_feature(ModPackage& package) {
    ModFeature feature;
    feature.id = "legacy";
    feature.name = package.name;
    feature.author = package.author;
    feature.description = package.description;
    feature.channel = package.channel;
    feature.legacy = true;
    package.features.push_back(std::move(feature));
}

void read_boolean_option(const ModToml& entry, ModOption& option) {
    option.type = kModOptionBoolean;
    // A missing default counts as "false", while a string such as "yes" is refused below.
    option.default_value = mod_lenient_string(entry, "default", "false");
    if (option.default_value != "true" && option.default_value != "false")
        mod_manifest_fail("boolean default must be true or false");
}

void read_choice_option(const ModToml& entry, ModOption& option) {
    option.type = kModOptionChoice;
    option.default_value = mod_required_string(entry, "default");
    // Turns true once some choice has the default as its value. An empty choice array leaves it
    // false and so fails too.
    bool declared = false;
    for (const ModToml& choice_entry : mod_required_array(entry, "choice")) {
        ModChoice choice;
        choice.value = mod_required_string(choice_entry, "value");
        choice.label = mod_required_string(choice_entry, "label");
        declared = declared || choice.value == option.default_value;
        option.choices.push_back(std::move(choice));
    }
    if (!declared) mod_manifest_fail("choice default is not declared");
}

void read_integer_option(const ModToml& entry, ModOption& option) {
    option.type = kModOptionInteger;
    option.min = mod_required_int(entry, "min");
    option.max = mod_required_int(entry, "max");
    option.step = mod_lenient_int(entry, "step", 1);
    const int64_t value = mod_required_int(entry, "default");
    // The order of the tests matters: step is known to be positive before the modulo divides by
    // it. The unsigned subtraction gives the right distance even where a signed one would
    // overflow. With min 10, max 50 and step 5, a default of 25 passes (15 % 5 is 0) and 27 fails
    // (17 % 5 is 2).
    const bool ok = option.min <= option.max && option.step > 0 && option.min <= value && value <= option.max &&
                    (uint64_t(value) - uint64_t(option.min)) % uint64_t(option.step) == 0;
    if (!ok) mod_manifest_fail("invalid integer bounds/default");
    // Kept as decimal text, because default_value is a string for every option type.
    option.default_value = std::to_string(value);
}

void read_option_entry(const ModToml& entry, ModPackage& package, bool feature_style,
                       std::set<std::pair<std::string, std::string>>& seen) {
    ModOption option;
    option.feature = feature_style ? mod_required_string(entry, "feature") : "legacy";
    option.id = mod_required_string(entry, "id");
    option.label = mod_required_string(entry, "label");
    option.description = mod_optional_string(entry, "description", "");
    option.group = mod_optional_string(entry, "group", "General");
    option.disabled_by = mod_optional_string(entry, "disabled_by", "");
    const std::string type = mod_required_string(entry, "type");
    if (!find_feature(package, option.feature)) mod_manifest_fail("option references unknown feature");
    // Uniqueness is per feature: two features may both have an option "speed", but one feature may
    // not have it twice.
    if (!valid_id(option.id) || !seen.insert({option.feature, option.id}).second)
        mod_manifest_fail("invalid or duplicate option id");
    if (type == "boolean") {
        read_boolean_option(entry, option);
    } else if (type == "choice") {
        read_choice_option(entry, option);
    } else if (type == "integer") {
        read_integer_option(entry, option);
    } else {
        mod_manifest_fail("unknown option type");
    }
    package.options.push_back(std::move(option));
}

// Runs after the whole option list is read, so an option may name one that is declared further
// down.
void check_disabled_by(const ModPackage& package) {
    for (const ModOption& option : package.options) {
        if (option.disabled_by.empty()) continue;
        if (option.disabled_by == option.id) mod_manifest_fail("option disabled_by references itself");
        const ModOption* by = find_option(package, option.feature, option.disabled_by);
        if (!by || by->type != kModOptionBoolean)
            mod_manifest_fail("option disabled_by must name a boolean option in the same feature");
    }
}

// Works on a bare option list because read_conditions is not given the package. The pointer leads
// into that vector and holds only while the vector is unchanged.
const ModOption* find_in(const std::vector<ModOption>& options, const std::string& feature,
                         const std::string& id) {
    for (const ModOption& option : options)
        if (option.feature == feature && option.id == id) return &option;
    return nullptr;
}

}  // namespace

void mod_read_features(const ModToml& root, ModPackage& package) {
    if (!mod_feature_style(root)) {
        add_legacy_feature(package);
        return;
    }
    std::set<std::string> seen;
    for (const ModToml& entry : mod_required_array(root, "feature")) read_feature_entry(entry, package, seen);
    // Reached by an empty feature array, which counts as feature style but adds no feature.
    if (package.features.empty()) mod_manifest_fail("package has no [[feature]] entries");
}

void mod_read_options(const ModToml& root, ModPackage& package) {
    if (!mod_has(root, "option")) return;
    const bool feature_style = mod_feature_style(root);
    std::set<std::pair<std::string, std::string>> seen;
    for (const ModToml& entry : mod_required_array(root, "option"))
        read_option_entry(entry, package, feature_style, seen);
    check_disabled_by(package);
}

void read_conditions(const ModToml& entry, const std::vector<ModOption>& options, const std::string& feature,
                     ModConditions& conditions, const std::string& word) {
    const std::string when_option = mod_optional_string(entry, "when_option", "");
    const std::string when_value = mod_optional_string(entry, "when_value", "");
    // An empty string counts as absent, so a when_option with an empty when_value fails just as
    // one without any.
    if (when_option.empty() != when_value.empty())
        mod_manifest_fail(word + " condition requires both when_option and when_value");
    if (!when_option.empty()) conditions[when_option] = when_value;
    if (mod_has(entry, "when")) {
        for (const auto& [key, value] : toml::find(entry, "when").as_table()) {
            // Values must be TOML strings, even for boolean and integer options: a bare true or 3
            // raises the library's type error.
            const std::string text = toml::get<std::string>(value);
            // Both spellings may name the same option if they agree. With when_option "mode" and
            // when_value "fast", a when entry mode = "fast" merges silently and mode = "slow"
            // fails.
            const auto it = conditions.find(key);
            if (it != conditions.end() && it->second != text)
                mod_manifest_fail(word + " has conflicting conditions for " + key);
            conditions[key] = text;
        }
    }
    // Checked after merging, so both spellings pass the same tests. The option must belong to the
    // entry's own feature.
    for (const auto& [key, value] : conditions) {
        const ModOption* option = find_in(options, feature, key);
        if (!option) mod_manifest_fail(word + " references unknown option");
        if (!valid_option_value(*option, value)) mod_manifest_fail(word + " condition has invalid option value");
    }
}

}  // namespace QuelvaronV4
