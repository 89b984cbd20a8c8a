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

// Where a patch or an overlay writes; the enumeration's names are the
// manifest's spellings ("disc" is a second spelling of disc_raw).
enum class ModPatchTarget : int32_t {
    main_exe = 0,   // guest address of the main executable's bytes
    disc_raw = 1,   // byte offset in raw 2,352-byte sectors
    disc_user = 2,  // byte offset in 2,048-byte sectors of user data
};

// How an integer option value becomes bytes.
enum class ModValueEncoding : int32_t {
    u8 = 0,
    u16le = 1,
    u32le = 2,
    // lui rN, hi / ori rN, rN, lo: the value's halves go into the two
    // little-endian immediates, the other four bytes keep the guard's.
    mips_lui_ori_u32 = 3,
};

enum class ModIntegerPredicateOp : int32_t {
    eq = 0,
    ne = 1,
    lt = 2,
    le = 3,
    gt = 4,
    ge = 5,
};

// One field of a sparse patch: literal bytes, or an option value encoded.
struct ModPatchField {
    int64_t offset = 0;  // inside the guard
    std::vector<uint8_t> replace;
    std::string option;
    ModValueEncoding encoding = ModValueEncoding::u8;
    int64_t addend = 0;
};

// A guarded byte patch; exactly one of `replace`, `replace_from_option` and
// `fields` describes what it writes over `expected`.
struct ModPatch {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::main_exe;
    int64_t offset = 0;  // the address for main_exe
    std::vector<uint8_t> expected;
    std::vector<uint8_t> replace;
    std::string replace_from_option;
    ModValueEncoding replace_from_encoding = ModValueEncoding::u8;
    int64_t replace_from_offset = 0;
    int64_t replace_from_addend = 0;
    bool omit_when_default = false;
    std::string when_option;  // the condition with the smallest option id
    std::string when_value;
    ModConditions conditions;
    bool has_when_integer = false;
    std::string when_integer_option;
    ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
    int64_t when_integer_value = 0;
    std::vector<ModPatchField> fields;
    int64_t order = 0;
};

// A disc range replaced by a package file or a slice of a verified resource.
struct ModOverlay {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::disc_raw;  // never main_exe
    int64_t offset = 0;
    std::filesystem::path file;  // inside the package folder; empty for a resource slice
    std::string resource;
    int64_t resource_offset = 0;
    std::string sha256;           // of the payload
    std::string expected_sha256;  // of the stock range; empty: not checked
    int64_t size = 0;
    ModConditions conditions;
    bool has_when_feature = false;
    std::string when_feature_package;
    std::string when_feature_feature;
    bool when_feature_enabled = true;
    int64_t order = 0;
};

// A feature's binding to a trusted plug-in; at most one netplay role is set.
struct ModPlugin {
    std::string feature;
    std::string id;
    ModConditions conditions;
    int64_t order = 0;
    bool local_view = false;
    bool input = false;
    bool host_output = false;
    bool host_only = false;
};

// A whole disc image decoded from the user's disc by a VCDIFF patch file
// (legacy packages only).
struct ModDerivedDisc {
    std::string kind = "vcdiff";
    std::filesystem::path patch;
    std::string patch_sha256;
    int64_t output_size = 0;
    std::string output_sha256;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;  // options of the "legacy" feature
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
    std::vector<ModPatch> patches;
    std::vector<ModOverlay> overlays;
    std::vector<ModPlugin> plugins;
    std::vector<ModResource> resources;
    std::vector<ModDerivedDisc> derived_discs;
};

// First match in list order, or null.
const ModFeature* find_feature(const ModPackage& package, const std::string& feature);
const ModOption* find_option(const ModPackage& package, const std::string& feature, const std::string& option);
const ModResource* find_resource(const ModPackage& package, const std::string& feature,
                                 const std::string& resource);

}  // namespace QuelvaronV4
