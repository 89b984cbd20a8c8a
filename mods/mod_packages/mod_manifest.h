// The manifest reader's sections, shared by the files that read them. Every
// check throws ModManifestFailure with its message; TOML lookups throw the
// library's own errors; ModPackageManager::read_manifest catches both.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "mods/mod_packages/mod_package.h"
#include "mods/mod_packages/mod_toml.h"

namespace QuelvaronV4 {

class ModManifestFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void mod_manifest_fail(const std::string& message);

// Key reads. Required: a missing key or another type is the library's
// error. Optional: a missing key gives the fallback, another type is the
// library's error. Lenient: a missing key or another type gives the fallback.
std::string mod_required_string(const ModToml& table, const std::string& key);
std::string mod_optional_string(const ModToml& table, const std::string& key, const std::string& fallback);
std::string mod_lenient_string(const ModToml& table, const std::string& key, const std::string& fallback);
int64_t mod_required_int(const ModToml& table, const std::string& key);
int64_t mod_lenient_int(const ModToml& table, const std::string& key, int64_t fallback);
bool mod_lenient_bool(const ModToml& table, const std::string& key);
bool mod_has(const ModToml& table, const std::string& key);
// The value of `key`, which must be an array (the library's error else).
const ModToml::array_type& mod_required_array(const ModToml& table, const std::string& key);

// Every key of `table` (which must be a table) is one of `known`; else fails
// with `message` followed by the first other key.
void mod_check_known_keys(const ModToml& table, std::initializer_list<const char*> known,
                          const std::string& message);
// 64 characters of 0-9 and a-f.
bool mod_lower_sha256(const std::string& text);

// A manifest with a top-level `feature` key, whatever its value.
bool mod_feature_style(const ModToml& root);

// The conditions of one entry (`when_option`/`when_value` and `when`) into
// `conditions`; `word` begins the messages ("resource", "requirement", ...).
void read_conditions(const ModToml& entry, const std::vector<ModOption>& options, const std::string& feature,
                     ModConditions& conditions, const std::string& word);

// Sections in reading order after the package's own keys.
void mod_read_features(const ModToml& root, ModPackage& package);
void mod_read_options(const ModToml& root, ModPackage& package);
void mod_read_resources(const ModToml& root, ModPackage& package);
void mod_read_constraints(const ModToml& root, ModPackage& package);
void mod_read_requirements(const ModToml& root, ModPackage& package);
void mod_read_patches(const ModToml& root, ModPackage& package);
// [[overlay]], [[plugin]], [[derived_disc]] and the netplay host_only rule.
void mod_read_overlays(const ModToml& root, ModPackage& package);
void mod_read_plugins(const ModToml& root, ModPackage& package);
void mod_read_derived_discs(const ModToml& root, ModPackage& package);
void mod_apply_host_only_rule(ModPackage& package);

}  // namespace QuelvaronV4
