/*
 * Feeds hand-written TOML manifests to the manifest reader and checks how it treats [[resource]],
 * [[constraint]] and [[requirement]] tables. The helpers each build one table as text; tables of
 * cases then add it to a fixture manifest and compare the resulting message, and a case that
 * breaks two rules also fixes the order of the checks. Other tests read a manifest into a
 * ModPackage and look at the stored values, including what absent or mistyped keys turn into.
 */
#include <gtest/gtest.h>

#include <string>

#include "mods/mod_packages/manifest_fixture.h"

namespace {

using namespace QuelvaronV4;
using mod_test::Manifest;
using mod_test::ManifestReader;
using mod_test::add;

// Exactly 64 lower-case hex digits, the length of a SHA-256 digest. The case that drops the first
// digit leaves 63 and must fail.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Feature and id have defaults, so two plain calls produce a duplicate, and changing the feature
// alone makes the same id acceptable again.
std::string resource(const std::string& rest, const std::string& feature = "main", const std::string& id = "r") {
    return "[[resource]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"R\"\n" + rest;
}

// The size is written unquoted, so 0 and -1 parse as integers and fail on their value, not on
// their type.
std::string media(const std::string& format, const std::string& size, const std::string& digest = kDigest) {
    return resource("format = \"" + format + "\"\nsize = " + size + "\nsha256 = \"" + digest + "\"");
}

// options is the text of a TOML array, brackets and quotes included.
std::string ordered(const std::string& direction, const std::string& options, const std::string& feature = "main") {
    return "[[constraint]]\nfeature = \"" + feature + "\"\nkind = \"ordered_integer\"\ndirection = \"" +
           direction + "\"\noptions = " + options;
}

std::string requires_feature(const std::string& rest) {
    return "[[constraint]]\nfeature = \"main\"\nkind = \"requires_feature\"\n" + rest;
}

// Sets no feature, unlike the other helpers, so a requirement case must spell out its owner.
std::string requirement(const std::string& rest) {
    return "[[requirement]]\n" + rest;
}

// Integer options a = 3 and b = 1 in "extra".
const std::string kThreeOne =
    "[[option]]\nfeature = \"extra\"\nid = \"a\"\nlabel = \"First\"\ntype = \"integer\"\nmin = 0\nmax = 9\n"
    "default = 3\n\n[[option]]\nfeature = \"extra\"\nid = \"b\"\nlabel = \"Second\"\ntype = \"integer\"\n"
    "min = 0\nmax = 9\ndefault = 1\n";

// Size limits are inclusive and depend on the format: file stops at 536870912 bytes, which is 512
// * 1024 * 1024, and psx-mode2 at 1051200000. Zero and negative sizes fail, and so does a folder
// with a size and digest. Once sha256 is present size is required, so leaving it out is a TOML
// error.
TEST(ModManifestResourcesTest, ResourceChecks) {
    // Sets the prepare key, which input_only resources need; the inner quotes make the value a
    // TOML string.
    const auto with_prepare = [](const std::string& text) {
        return [text](Manifest& m) { m.set("prepare", "\"prep\"").add(text); };
    };
    // A default together with shared_source expects the default message, so that check runs before
    // the one on shared_source. The version 8 case likewise expects the version message, although
    // shared_source on a plain resource is refused in its own right. Ids have to be unique within
    // a feature, not across the package.
    mod_test::expect_outcomes({
        {"512 MiB", add(media("file", "536870912")), "ok"},
        {"512 MiB + 1", add(media("file", "536870913")), "invalid verified media identity or format"},
        {"mode 2 image at its limit", add(media("psx-mode2", "1051200000")), "ok"},
        {"mode 2 image above it", add(media("psx-mode2", "1051200001")), "invalid verified media identity or format"},
        {"size 0", add(media("file", "0")), "invalid verified media identity or format"},
        {"negative size", add(media("n64-rom", "-1")), "invalid verified media identity or format"},
        {"upper-case digest", add(media("file", "10", "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef")),
         "invalid verified media identity or format"},
        {"63 digits", add(media("file", "10", kDigest.substr(1))), "invalid verified media identity or format"},
        {"verified folder", add(media("folder", "10")), "invalid verified media identity or format"},
        {"digest without size", add(resource("sha256 = \"" + kDigest + "\"")), mod_test::kTomlError},
        {"default leaves the package", add(resource("default = \"../x.png\"")),
         "resource default must be a safe package-relative file or folder"},
        {"absolute default", add(resource("default = \"/etc/passwd\"")),
         "resource default must be a safe package-relative file or folder"},
        {"default on an input", with_prepare(resource("input_only = true\ndefault = \"a.bin\"")),
         "resource default must be a safe package-relative file or folder"},
        {"default with a shared source", add(resource("default = \"a.bin\"\nshared_source = \"disc\"")),
         "resource default must be a safe package-relative file or folder"},
        {"default folder", add(resource("format = \"folder\"\ndefault = \"tex\"")), "ok"},
        {"input without preparer", add(resource("input_only = true")), "source inputs require a trusted preparer"},
        {"input with preparer", with_prepare(resource("input_only = true\nshared_source = \"disc\"")), "ok"},
        {"input with a bad shared source", with_prepare(resource("input_only = true\nshared_source = \"Disc\"")),
         "shared_source requires an input resource and valid id"},
        {"shared source on a plain resource", add(resource("shared_source = \"disc\"")),
         "shared_source requires an input resource and valid id"},
        {"shared source before bindings",
         [](Manifest& m) { m.set("format_version", "8").add(resource("shared_source = \"disc\"")); },
         "source bindings require format_version 9"},
        {"hidden with default before bindings",
         [](Manifest& m) { m.set("format_version", "8").add(resource("hidden = true\ndefault = \"a\"")); },
         "source bindings require format_version 9"},
        {"unknown feature", add(resource("", "nope")), "resource references unknown feature"},
        {"same id in one feature", add(resource("") + "\n" + resource("")), "invalid or duplicate resource id"},
        {"same id in two features", add(resource("") + "\n" + resource("", "extra")), "ok"},
        {"invalid id", add(resource("", "main", "R")), "invalid or duplicate resource id"},
        {"empty label", add("[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"\""), "resource label is empty"},
        {"zip", add(resource("format = \"zip\"")), "unsupported resource format"},
        // The format is looked at last.
        {"zip of an unknown feature", add(resource("format = \"zip\"", "nope")), "resource references unknown feature"},
        {"zip with a bad id", add(resource("format = \"zip\"", "main", "R")), "invalid or duplicate resource id"},
        {"zip without a label", add("[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"\"\nformat = \"zip\""),
         "resource label is empty"},
    });
}

TEST(ModManifestResourcesTest, ResourceFields) {
    ManifestReader reader;
    Manifest m;
    // The second resource is input_only and would be refused if prepare were not set.
    m.set("prepare", "\"prep\"")
        .add(resource("description = \"D\"\nfile_patterns = \"*.bin\"\nrequired = true\nformat = \"psx-disc\"\n"
                      "size = 123456\nsha256 = \"" + kDigest + "\"\nwhen = { on = \"true\" }\n"
                      "texture_game_id = 7"))
        .add(resource("input_only = true\nhidden = true\nshared_source = \"disc\"", "main", "in"))
        // Written on Windows: "\" separates folders.
        .add(resource("default = 'tex\\a.png'", "extra"));
    ModPackage p;
    ASSERT_EQ(reader.read(m, &p), "ok");
    ASSERT_EQ(p.resources.size(), 3u);
    const ModResource& disc = p.resources[0];
    EXPECT_EQ(disc.description, "D");
    EXPECT_EQ(disc.file_patterns, "*.bin");
    EXPECT_EQ(disc.texture_game_id, "");  // another type counts as absent
    EXPECT_TRUE(disc.required);
    EXPECT_EQ(disc.size, 123456);
    EXPECT_EQ(disc.sha256, kDigest);
    EXPECT_EQ(disc.conditions, (ModConditions{{"on", "true"}}));
    const ModResource* in = find_resource(p, "main", "in");
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(in->input_only && in->hidden);
    EXPECT_EQ(in->shared_source, "disc");
    // No size was written for this resource, and 0 stands for that; with a digest, a written size
    // of 0 is refused.
    EXPECT_EQ(in->size, 0);
    // The manifest holds 'tex\a.png' in single quotes, which TOML reads without escapes, so the
    // backslash reaches the reader and is stored as a forward slash. The id r also exists in main,
    // so the lookup has to go by feature as well.
    EXPECT_EQ(find_resource(p, "extra", "r")->default_path, "tex/a.png");
}

TEST(ModManifestResourcesTest, LegacyResourcesBelongToTheImplicitFeature) {
    ManifestReader reader;
    Manifest m;
    // The feature named here is declared nowhere, yet no unknown-feature message follows, because
    // without [[feature]] tables the reader assigns legacy itself.
    m.sections = std::string(mod_test::kTargetOnly) + resource("", "ignored");
    ModPackage p;
    ASSERT_EQ(reader.read(m, &p), "ok");
    EXPECT_NE(find_resource(p, "legacy", "r"), nullptr);
}

// Defaults must already satisfy an ordering. With a = 3 and b = 1, nondecreasing fails since 3 <=
// 1 is false, and nonincreasing holds. The message uses the labels First and Second, not the ids.
TEST(ModManifestResourcesTest, ConstraintChecks) {
    // The unknown-feature case has neither direction nor options and still expects the feature
    // message, so the owner is checked before them. requires_option is looked up in the required
    // feature: mode belongs to main, so asking extra for it gives an unknown option. Option and
    // value must come together, and c is refused because it is not a value of mode. A feature may
    // require itself.
    mod_test::expect_outcomes({
        {"low before high", add(ordered("nondecreasing", "[\"low\", \"high\"]")), "ok"},
        {"defaults out of order", add(kThreeOne + "\n" + ordered("nondecreasing", "[\"a\", \"b\"]", "extra")),
         "constraint defaults are invalid: First must be less than or equal to Second"},
        {"defaults in order", add(kThreeOne + "\n" + ordered("nonincreasing", "[\"a\", \"b\"]", "extra")),
         "ok"},
        {"bad direction", add(ordered("upwards", "[\"low\", \"high\"]")),
         "ordered_integer direction must be nondecreasing or nonincreasing"},
        {"one option", add(ordered("nondecreasing", "[\"low\"]")), "ordered_integer requires at least two options"},
        {"listed twice", add(ordered("nondecreasing", "[\"low\", \"high\", \"low\"]")),
         "ordered_integer contains a duplicate option"},
        {"a boolean", add(ordered("nondecreasing", "[\"low\", \"on\"]")),
         "ordered_integer must reference same-feature integer options"},
        {"another feature's option", add(kThreeOne + "\n" + ordered("nondecreasing", "[\"low\", \"a\"]")),
         "ordered_integer must reference same-feature integer options"},
        {"unknown feature", add("[[constraint]]\nfeature = \"nope\"\nkind = \"ordered_integer\""),
         "constraint references unknown feature"},
        {"unknown kind", add("[[constraint]]\nfeature = \"main\"\nkind = \"excludes\""), "unknown constraint kind"},
        {"requires itself", add(requires_feature("requires_feature = \"main\"")), "ok"},
        {"requires an option value", add(requires_feature("requires_feature = \"main\"\nrequires_option = \"mode\"\n"
                                                          "requires_value = \"b\"")),
         "ok"},
        {"requires an unknown feature", add(requires_feature("requires_feature = \"nope\"")),
         "requires_feature references unknown feature"},
        {"option without value", add(requires_feature("requires_feature = \"main\"\nrequires_option = \"mode\"")),
         "requires_feature option constraint requires both requires_option and requires_value"},
        {"value without option", add(requires_feature("requires_feature = \"main\"\nrequires_value = \"b\"")),
         "requires_feature option constraint requires both requires_option and requires_value"},
        {"unknown option", add(requires_feature("requires_feature = \"extra\"\nrequires_option = \"mode\"\n"
                                                "requires_value = \"b\"")),
         "requires_feature references unknown option"},
        {"invalid value", add(requires_feature("requires_feature = \"main\"\nrequires_option = \"mode\"\n"
                                               "requires_value = \"c\"")),
         "requires_feature references invalid option value"},
    });
}

TEST(ModManifestResourcesTest, RequirementChecks) {
    // Ends with a newline so that cases can append further keys to a complete requirement.
    const std::string valid = "feature = \"main\"\npackage = \"other\"\nrequires_feature = \"x\"\n";
    // demo.mod is the id of the package being read, so naming it counts as a reference to itself.
    // Upper case makes the id Other invalid. An empty version is refused, whereas a version of
    // another type counts as absent, as RequirementFields shows.
    mod_test::expect_outcomes({
        {"valid", add(requirement(valid + "version = \"^1.0.0\"\nwhen = { on = \"true\" }")), "ok"},
        // Misspelt keys are named before anything else is looked at; the first
        // in byte order wins.
        {"misspelt key", add(requirement("feature = \"nope\"\npakage = \"other\"")),
         "requirement has unknown field: pakage"},
        {"two unknown keys", add(requirement(valid + "zeta = 1\nalpha = 2")), "requirement has unknown field: alpha"},
        {"unknown feature", add(requirement("feature = \"nope\"\npackage = \"other\"\nrequires_feature = \"x\"")),
         "requirement references unknown feature"},
        {"invalid package id", add(requirement("feature = \"main\"\npackage = \"Other\"\nrequires_feature = \"x\"")),
         "requirement references an invalid id"},
        {"own package", add(requirement("feature = \"main\"\npackage = \"demo.mod\"\nrequires_feature = \"x\"")),
         "requirement names its own package; use a requires_feature [[constraint]] instead"},
        {"empty version", add(requirement(valid + "version = \"\"")), "requirement version is empty"},
        {"legacy package",
         [valid](Manifest& m) {
             // Version 1 and sections without a [[feature]] table make a legacy package. The
             // reader refuses the requirement there and does not assign it to the legacy feature,
             // as it does with resources.
             m.set("format_version", "1");
             m.sections = std::string(mod_test::kTargetOnly) + requirement(valid);
         },
         "requirements require explicit [[feature]] ownership"},
    });
}

TEST(ModManifestResourcesTest, RequirementFields) {
    ManifestReader reader;
    ModPackage p;
    ASSERT_EQ(reader.read(Manifest().add(requirement(
                              "feature = \"main\"\npackage = \"other\"\nrequires_feature = \"x\"\nversion = 2\n"
                              "when_option = \"mode\"\nwhen_value = \"b\"")),
                          &p),
              "ok");
    ASSERT_EQ(p.requirements.size(), 1u);
    EXPECT_EQ(p.requirements[0].version, "*");  // another type counts as absent
    EXPECT_EQ(p.requirements[0].package, "other");
    // The when_option and when_value pair ends up in the same conditions member that a when table
    // fills.
    EXPECT_EQ(p.requirements[0].conditions, (ModConditions{{"mode", "b"}}));
}

}  // namespace
