/*
 * Feeds small TOML manifests to the reader and checks how features, options and conditions come
 * out. The shared fixture supplies a working base manifest with the features "main" and "extra"; a
 * test appends sections or sets top-level keys. The outcome is a string, "ok" or the error
 * message, so the tables pair a change with its expected text. Tests that look at the parsed
 * values read into a ModPackage instead.
 */
#include <gtest/gtest.h>

#include <string>

#include "mods/mod_packages/manifest_fixture.h"

namespace {

using namespace QuelvaronV4;
using mod_test::Manifest;
using mod_test::ManifestReader;
using mod_test::add;

// The caller's extra keys go last, so they still belong to this [[option]] table; a new table
// header in them would end it.
std::string option(const std::string& feature, const std::string& id, const std::string& rest) {
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"L\"\n" + rest;
}

std::string integer_option(const std::string& id, const std::string& bounds) {
    return option("main", id, "type = \"integer\"\n" + bounds);
}

// A resource of "main" carrying the given conditions.
std::string conditioned(const std::string& conditions) {
    return "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\n" + conditions;
}

// A manifest with no [[feature]] gets one made from the package's own fields: name, author,
// description and channel are taken over, and the group falls back to "General".
TEST(ModManifestFeaturesTest, LegacyPackageGetsOneImplicitFeature) {
    ManifestReader reader;
    Manifest m;
    m.set("author", "\"Ann\"").set("description", "\"Does things\"").set("channel", "\"experimental\"");
    // Without [[feature]] every option belongs to "legacy", whatever it names.
    m.sections = std::string(mod_test::kTargetOnly) + option("elsewhere", "on", "type = \"boolean\"");
    ModPackage p;
    ASSERT_EQ(reader.read(m, &p), "ok");
    ASSERT_EQ(p.features.size(), 1u);
    const ModFeature& f = p.features[0];
    EXPECT_EQ(f.id, "legacy");
    EXPECT_EQ(f.name, "Demo");
    EXPECT_EQ(f.author, "Ann");
    EXPECT_EQ(f.description, "Does things");
    EXPECT_EQ(f.group, "General");
    EXPECT_EQ(f.channel, ModChannel::experimental);
    EXPECT_TRUE(f.legacy);
    ASSERT_EQ(p.options.size(), 1u);
    EXPECT_EQ(p.options[0].feature, "legacy");
}

// The added feature comes third, after the two of the base manifest. It sets its own channel,
// whereas features[0] inherits the package's.
TEST(ModManifestFeaturesTest, FeatureFields) {
    ManifestReader reader;
    Manifest m;
    m.set("channel", "\"experimental\"")
        .add("[[feature]]\nid = \"legacy\"\nname = \"Named legacy\"\ngroup = \"Looks\"\ndefault_enabled = true\n"
             "hidden = \"yes\"\nquick = true\nvsync = \"off\"\nchannel = \"developer\"");
    ModPackage p;
    ASSERT_EQ(reader.read(m, &p), "ok");
    ASSERT_EQ(p.features.size(), 3u);
    EXPECT_EQ(p.features[0].channel, ModChannel::experimental);  // the package's
    EXPECT_EQ(p.features[0].group, "General");
    const ModFeature& f = p.features[2];
    // The id "legacy" alone does not make a feature legacy; the flag marks the one that the reader
    // creates itself.
    EXPECT_FALSE(f.legacy);
    EXPECT_EQ(f.group, "Looks");
    EXPECT_TRUE(f.default_enabled);
    EXPECT_FALSE(f.hidden);  // a string is not a boolean
    EXPECT_TRUE(f.quick);
    EXPECT_TRUE(f.vsync_off);
    EXPECT_EQ(f.channel, ModChannel::developer);
}

TEST(ModManifestFeaturesTest, FeatureAndOptionChecks) {
    // An integer default must lie on the grid that starts at min: with min 0 and step 3 the values
    // are 0, 3, 6 and 9, so 9 passes and 10 fails although it equals max. The full 64-bit range
    // must pass too, where max minus min does not fit a signed 64-bit integer. Option ids need to
    // be unique within a feature only. A disabled_by may name an option declared later, so it can
    // be resolved only once the options are known.
    mod_test::expect_outcomes({
        {"empty feature array",
         [](Manifest& m) {
             // Drops the base features first, since a key and [[feature]] tables of the same name
             // cannot stand together in TOML. An explicit empty array is an error, unlike a
             // manifest that never mentions features.
             m.sections = mod_test::kTargetOnly;
             m.set("feature", "[]");
         },
         "package has no [[feature]] entries"},
        {"duplicate feature", add("[[feature]]\nid = \"main\"\nname = \"Again\""), "invalid or duplicate feature id"},
        {"invalid feature id", add("[[feature]]\nid = \"Main\"\nname = \"M\""), "invalid or duplicate feature id"},
        {"empty feature name", add("[[feature]]\nid = \"x\"\nname = \"\""), "feature name is empty"},
        {"vsync on", add("[[feature]]\nid = \"x\"\nname = \"X\"\nvsync = \"on\""), "feature vsync must be \"off\""},
        {"feature channel", add("[[feature]]\nid = \"x\"\nname = \"X\"\nchannel = \"beta\""),
         "channel must be stable, experimental or developer"},
        {"option of unknown feature", add(option("nope", "x", "type = \"boolean\"")),
         "option references unknown feature"},
        {"option id twice in one feature", add(option("main", "on", "type = \"boolean\"")),
         "invalid or duplicate option id"},
        {"option id in two features", add(option("extra", "on", "type = \"boolean\"")), "ok"},
        {"invalid option id", add(option("main", "On", "type = \"boolean\"")), "invalid or duplicate option id"},
        {"unknown type", add(option("main", "x", "type = \"float\"")), "unknown option type"},
        {"boolean True", add(option("main", "x", "type = \"boolean\"\ndefault = \"True\"")),
         "boolean default must be true or false"},
        {"choice default matches a label",
         add(option("main", "x", "type = \"choice\"\ndefault = \"A\"\nchoice = [{ value = \"a\", label = \"A\" }]")),
         "choice default is not declared"},
        {"no choices", add(option("main", "x", "type = \"choice\"\ndefault = \"a\"\nchoice = []")),
         "choice default is not declared"},
        {"default 9 on grid 0..10 by 3", add(integer_option("x", "min = 0\nmax = 10\nstep = 3\ndefault = 9")), "ok"},
        {"default 10 off the grid", add(integer_option("x", "min = 0\nmax = 10\nstep = 3\ndefault = 10")),
         "invalid integer bounds/default"},
        {"step 0", add(integer_option("x", "min = 0\nmax = 10\nstep = 0\ndefault = 0")),
         "invalid integer bounds/default"},
        {"min above max", add(integer_option("x", "min = 5\nmax = 4\ndefault = 4")), "invalid integer bounds/default"},
        {"default below min", add(integer_option("x", "min = 0\nmax = 4\ndefault = -1")),
         "invalid integer bounds/default"},
        {"full range", add(integer_option("x", "min = -9223372036854775808\nmax = 9223372036854775807\ndefault = 0")),
         "ok"},
        {"disabled_by itself", add(option("main", "x", "type = \"boolean\"\ndisabled_by = \"x\"")),
         "option disabled_by references itself"},
        {"disabled_by a later integer",
         add(option("main", "x", "type = \"boolean\"\ndisabled_by = \"y\"") + "\n" +
             integer_option("y", "min = 0\nmax = 1\ndefault = 0")),
         "option disabled_by must name a boolean option in the same feature"},
        {"disabled_by another feature's boolean",
         add(option("extra", "b", "type = \"boolean\"") + "\n" +
             option("main", "x", "type = \"boolean\"\ndisabled_by = \"b\"")),
         "option disabled_by must name a boolean option in the same feature"},
        {"disabled_by a later boolean",
         add(option("main", "x", "type = \"boolean\"\ndisabled_by = \"y\"") + "\n" +
             option("main", "y", "type = \"boolean\"")),
         "ok"},
    });
}

// Values of the wrong TOML type fall back to the field's default instead of failing the read. For
// "neg" the grid starts at min, giving -5, -3, -1 and so on, so -3 is valid.
TEST(ModManifestFeaturesTest, OptionDefaults) {
    ManifestReader reader;
    Manifest m;
    m.add(option("extra", "t", "type = \"boolean\"\ndefault = true"))
        .add(option("extra", "s", "type = \"boolean\"\ndefault = \"true\"\ndisabled_by = \"t\""))
        .add(option("extra", "neg", "type = \"integer\"\nmin = -5\nmax = 5\nstep = 2\ndefault = -3"))
        .add(option("extra", "str", "type = \"integer\"\nmin = 0\nmax = 5\nstep = \"2\"\ndefault = 3"));
    ModPackage p;
    ASSERT_EQ(reader.read(m, &p), "ok");
    const auto find = [&](const char* id) { return find_option(p, "extra", id); };
    EXPECT_EQ(find("t")->default_value, "false");  // a TOML boolean counts as absent
    EXPECT_EQ(find("s")->default_value, "true");
    EXPECT_EQ(find("s")->disabled_by, "t");
    EXPECT_EQ(find("neg")->default_value, "-3");
    EXPECT_EQ(find("neg")->step, 2);
    // The string "2" is ignored and the step becomes 1. With a step of 2 from 0, the default 3
    // would be off the grid and the read would have failed.
    EXPECT_EQ(find("str")->step, 1);
    const ModOption* mode = find_option(p, "main", "mode");
    ASSERT_EQ(mode->choices.size(), 2u);
    EXPECT_EQ(mode->choices[1].value, "b");
    EXPECT_EQ(mode->type, kModOptionChoice);
}

TEST(ModManifestFeaturesTest, Conditions) {
    // A condition can be written as when_option with when_value, or as a when table. The value is
    // checked against the named option, which must belong to the same feature. The messages start
    // with the kind of section, hence the requirement row.
    mod_test::expect_outcomes({
        {"when_option alone", add(conditioned("when_option = \"on\"")),
         "resource condition requires both when_option and when_value"},
        {"when_value alone", add(conditioned("when_value = \"true\"")),
         "resource condition requires both when_option and when_value"},
        {"two ways, two values", add(conditioned("when_option = \"mode\"\nwhen_value = \"a\"\nwhen = { mode = \"b\" }")),
         "resource has conflicting conditions for mode"},
        {"option of another feature",
         add(option("extra", "e", "type = \"boolean\"") + "\n" + conditioned("when = { e = \"true\" }")),
         "resource references unknown option"},
        {"value the option refuses", add(conditioned("when = { low = \"11\" }")),
         "resource condition has invalid option value"},
        {"requirement word",
         add("[[requirement]]\nfeature = \"main\"\npackage = \"other\"\nrequires_feature = \"x\"\n"
             "when_option = \"on\""),
         "requirement condition requires both when_option and when_value"},
        {"a value that is not a string", add(conditioned("when = { on = true }")), mod_test::kTomlError},
    });
}

// Naming mode in both forms is accepted because the values agree; the result holds it once, next
// to the other two entries.
TEST(ModManifestFeaturesTest, ConditionsMergeIntoOneMap) {
    ManifestReader reader;
    ModPackage p;
    ASSERT_EQ(reader.read(Manifest().add(conditioned("when_option = \"mode\"\nwhen_value = \"b\"\n"
                                                     "when = { mode = \"b\", on = \"true\", high = \"7\" }")),
                          &p),
              "ok");
    ASSERT_EQ(p.resources.size(), 1u);
    const ModConditions expected = {{"high", "7"}, {"mode", "b"}, {"on", "true"}};
    EXPECT_EQ(p.resources[0].conditions, expected);
}

}  // namespace
