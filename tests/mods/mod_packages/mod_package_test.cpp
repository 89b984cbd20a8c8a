/*
 * Pins the rules of the package model: which ids pass, how channel names convert both ways, what a
 * fresh package holds, that copies share nothing, and which entry a lookup picks. Each test builds
 * its values in memory and needs no store or folder on disk.
 */
#include "mods/mod_packages/mod_package.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace QuelvaronV4;

TEST(ModPackageTest, ValidIdTable) {
    struct Case {
        std::string id;
        bool valid;
    };
    // The length bounds are 1 and 96 bytes. Lower-case letters, digits, '.', '_' and '-' pass. A
    // dot may neither begin nor end an id, though two may meet inside, as in "a..b". The last two
    // samples show bytes from 0x80 up refused, in valid UTF-8 or not.
    const Case cases[] = {
        {"a", true},           {std::string(96, 'a'), true}, {"", false},     {std::string(97, 'a'), false},
        {"mod.name", true},    {"a..b", true},                {"-a", true},    {"_", true},
        {"9", true},           {"a-", true},                  {".a", false},   {"a.", false},
        {".", false},          {"Mod", false},                {"a b", false},  {"a/b", false},
        {"a+b", false},        {"caf\xc3\xa9", false},        {"a\x80", false},
    };
    for (const Case& c : cases) EXPECT_EQ(valid_id(c.id), c.valid) << '"' << c.id << '"';
}

TEST(ModPackageTest, ChannelNames) {
    // Starts at a value that neither bad name spells, so a write on failure would show.
    ModChannel out = ModChannel::experimental;
    EXPECT_FALSE(mod_channel_from_name("Stable", out));
    EXPECT_FALSE(mod_channel_from_name(" stable", out));
    EXPECT_EQ(out, ModChannel::experimental);
    EXPECT_TRUE(mod_channel_from_name("developer", out));
    // Pins the number itself, so reordering the enumerators fails here.
    EXPECT_EQ(int32_t(out), 2);
    EXPECT_TRUE(mod_channel_from_name("stable", out));
    EXPECT_EQ(out, ModChannel::stable);
    EXPECT_STREQ(mod_channel_name(ModChannel::experimental), "experimental");
    // A value that names no channel still gives a printable name.
    EXPECT_STREQ(mod_channel_name(ModChannel(7)), "stable");
}

TEST(ModPackageTest, DefaultsAndDeepCopies) {
    const ModPackage fresh;
    EXPECT_EQ(fresh.resolver, "declarative");
    EXPECT_EQ(fresh.save_compatibility, "shared");
    EXPECT_EQ(fresh.origin, ModPackageOrigin::installed);
    EXPECT_EQ(fresh.format_version, 0);

    ModPackage source;
    source.origin = ModPackageOrigin::bundled;
    source.has_bundled_version = true;
    source.folder = "/mods/bundled/a/1.0.0";
    ModOption option;
    option.feature = "main";
    option.id = "mode";
    option.choices = {{"a", "A"}, {"b", "B"}};
    source.options.push_back(option);
    ModResource resource;
    resource.conditions = {{"mode", "b"}};
    source.resources.push_back(resource);

    // The edits reach a vector inside a vector and a map inside a vector; a copy sharing either
    // one would change source too.
    ModPackage copy = source;
    copy.options[0].choices[0].value = "changed";
    copy.resources[0].conditions["mode"] = "a";
    EXPECT_EQ(source.options[0].choices[0].value, "a");
    EXPECT_EQ(source.resources[0].conditions.at("mode"), "b");

    ModPackage moved;
    // Moves the edited copy, then copies out of the result, so the flags, folder and nested
    // options must survive both steps.
    moved = std::move(copy);
    const ModPackage back = moved;
    EXPECT_EQ(back.origin, ModPackageOrigin::bundled);
    EXPECT_TRUE(back.has_bundled_version);
    EXPECT_EQ(back.folder, source.folder);
    ASSERT_EQ(back.options[0].choices.size(), 2u);
    EXPECT_EQ(back.options[0].choices[1].label, "B");
}

TEST(ModPackageTest, LookupsMatchFeatureAndIdAndTakeTheFirst) {
    ModPackage package;
    for (const auto& [id, name] : {std::pair{"a", ""}, {"b", "first"}, {"b", "second"}}) {
        package.features.emplace_back();
        package.features.back().id = id;
        package.features.back().name = name;
    }
    // Both options have the id "x", so a lookup by id alone would stop at "a/x" when asked for b.
    for (const char* feature : {"a", "b"}) {
        package.options.emplace_back();
        package.options.back().feature = feature;
        package.options.back().id = "x";
        package.options.back().label = std::string(feature) + "/x";
    }
    package.resources.emplace_back();
    package.resources.back().feature = "b";
    package.resources.back().id = "r";
    // Fatal on null, because the next line dereferences the result.
    ASSERT_NE(find_feature(package, "b"), nullptr);
    EXPECT_EQ(find_feature(package, "b")->name, "first");
    EXPECT_EQ(find_feature(package, "c"), nullptr);
    EXPECT_EQ(find_option(package, "b", "x")->label, "b/x");
    EXPECT_EQ(find_option(package, "c", "x"), nullptr);
    EXPECT_NE(find_resource(package, "b", "r"), nullptr);
    EXPECT_EQ(find_resource(package, "a", "r"), nullptr);
}

}  // namespace
