/*
 * Exercises mod_contribute_package, which turns one package and its selections into plan entries
 * (writes, overlays, resources, plugins and derived discs) or into error texts. The fixture builds
 * packages in memory, enters them in active_ and passes that map, the selections and the manager
 * along in a context. contribute() starts a new plan on each call, while active_ and selections_
 * carry over within a test, so later steps see earlier choices. Plugins and built-in resolvers are
 * registered outside the fixture, which therefore clears them before and after each test.
 */
#include "mods/mod_packages/plan/mod_contributions.h"

#include <gtest/gtest.h>

#include "mods/mod_packages/mod_package_manager.h"
#include "mods/mod_packages/plan/mod_plan_text.h"
#include "mods/mod_packages/store_fixture.h"
#include "mods/mod_plugins/mod_plugin_registry.h"
#include "platform/temp_dir.h"

namespace fs = std::filesystem;
using namespace QuelvaronV4;

namespace mod_contributions_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Makes the digest that resources and overlays declare for their content. The view is built with
// an explicit length, so a zero byte does not end it early.
std::string digest(const Bytes& bytes) {
    return fingerprint_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Builds a patch for feature f, with `expected` as its guard. Pass an empty `replace` when the new
// bytes are to come from sparse fields or from an option, as both are worked out over the guard.
ModPatch patch(const Bytes& expected, const Bytes& replace, int64_t order = 0, int64_t offset = 0x80010000) {
    ModPatch p;
    p.feature = "f";
    p.offset = offset;
    p.expected = expected;
    p.replace = replace;
    p.order = order;
    return p;
}

// The range includes -1 and 256, so these are legal option values, and the refusals in the tests
// come from the encoding and not from the range.
ModOption integer_option(const std::string& id, const std::string& default_value) {
    ModOption o;
    o.feature = "f";
    o.id = id;
    o.type = kModOptionInteger;
    o.default_value = default_value;
    o.min = -1000;
    o.max = 1000000;
    return o;
}

// package_ has the id p and one feature f, on by default, so it contributes without any selection.
// active_ holds plain pointers: a package entered there must stay alive until the last contribute
// call of the test.
class ModContributionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps googletest from running the test body, so no test works
        // without its folder.
        ASSERT_TRUE(dir_.ok());
        folder_ = fs::path(dir_.path()) / "p";
        fs::create_directories(folder_);
        package_ = make_package("p");
        mod_clear_plugins();
        mod_clear_builtin_resolvers();
    }
    void TearDown() override {
        mod_clear_plugins();
        mod_clear_builtin_resolvers();
    }
    // Packages made here differ only in their id. They share one folder, and each has its own
    // feature f.
    ModPackage make_package(const std::string& id) const {
        ModPackage p;
        p.id = id;
        p.version = "1.0.0";
        p.folder = folder_;
        p.features.push_back({});
        p.features.back().id = "f";
        p.features.back().default_enabled = true;
        return p;
    }
    void set(const std::string& option, const std::string& value) {
        selections_[package_.id].features["f"].values[option] = value;
    }
    ModResolution contribute(bool defer = false) {
        ModResolution plan;
        contribute_into(plan, package_, defer);
        return plan;
    }
    // Adds to the plan it is given, so several packages can go into one plan in the order of the
    // calls. The package is made active first, so that it is in the map handed over with the
    // context.
    void contribute_into(ModResolution& plan, const ModPackage& package, bool defer = false) {
        active_[package.id] = &package;
        const ModContributionContext context{manager_, active_, selections_, defer};
        mod_contribute_package(context, package, plan);
    }

    TempDir dir_;
    fs::path folder_;
    ModPackage package_;
    ModPackageManager manager_;
    std::map<std::string, const ModPackage*> active_;
    std::map<std::string, ModSelection> selections_;
};

}  // namespace

TEST_F(ModContributionsTest, WritesFollowOrderWithinAPackageAndPlanOrderAcrossPackages) {
    // Orders 5, 1, 1 come out as replacements 4, 6, 2: the lower order goes first, and equal
    // orders keep their listed sequence. Package a stays last in spite of its order of -9 and its
    // smaller id, because it is contributed after p.
    package_.patches = {patch({1}, {2}, 5), patch({3}, {4}, 1), patch({5}, {6}, 1)};
    ModPackage later = make_package("a");
    later.patches = {patch({7}, {8}, -9)};
    ModResolution plan;
    contribute_into(plan, package_);
    contribute_into(plan, later);
    ASSERT_EQ(plan.writes.size(), 4u);
    EXPECT_EQ(plan.writes[0].replacement, Bytes{4});
    EXPECT_EQ(plan.writes[1].replacement, Bytes{6});
    EXPECT_EQ(plan.writes[2].replacement, Bytes{2});
    EXPECT_EQ(plan.writes[3].package, "a");
    EXPECT_EQ(plan.writes[0].offset, 0x80010000u);
    EXPECT_EQ(plan.writes[0].feature, "f");
}

TEST_F(ModContributionsTest, IntegerConditionsAndLiteralWrites) {
    package_.options = {integer_option("level", "0")};
    ModPatch gated = patch({1}, {2});
    gated.has_when_integer = true;
    gated.when_integer_option = "level";
    gated.when_integer_op = ModIntegerPredicateOp::gt;
    gated.when_integer_value = 3;
    package_.patches = {gated, patch({9, 9}, {9, 9})};  // a literal equal to its guard is still written
    struct Case {
        const char* value;
        size_t writes;
    };
    // "4" is above 3 and lets both patches through, while "3" fails the strict comparison. "04"
    // and "x" do not meet the condition either, and they raise no error, so the ungated patch is
    // still written.
    for (const Case& c : {Case{"4", 2}, Case{"3", 1}, Case{"04", 1}, Case{"x", 1}}) {
        set("level", c.value);
        const ModResolution plan = contribute();
        EXPECT_EQ(plan.writes.size(), c.writes) << c.value;
        EXPECT_TRUE(plan.errors.empty());
    }
}

TEST_F(ModContributionsTest, SparseFieldsKeepOnlyChangedBytes) {
    package_.options = {integer_option("value", "0")};
    ModPatch sparse = patch({0, 0, 0x01, 0x3C, 0, 0, 0x21, 0x34}, {});
    ModPatchField field;
    field.option = "value";
    field.encoding = ModValueEncoding::mips_lui_ori_u32;
    sparse.fields = {field};
    package_.patches = {sparse};

    set("value", "65538");
    // 65538 is 0x00010002. Its upper half, 1, goes to offset 0 and its lower half, 2, to offset 4,
    // both little-endian. The bytes between them are not part of the write, and `replacement`
    // stays empty when fields are used.
    ModResolution plan = contribute();
    ASSERT_EQ(plan.writes.size(), 1u);
    ASSERT_EQ(plan.writes[0].fields.size(), 2u);
    EXPECT_EQ(plan.writes[0].fields[0].offset, 0u);
    EXPECT_EQ(plan.writes[0].fields[0].bytes, (Bytes{0x01, 0x00}));
    EXPECT_EQ(plan.writes[0].fields[1].offset, 4u);
    EXPECT_EQ(plan.writes[0].fields[1].bytes, (Bytes{0x02, 0x00}));
    EXPECT_TRUE(plan.writes[0].replacement.empty());

    set("value", "65536");
    plan = contribute();
    ASSERT_EQ(plan.writes.size(), 1u);
    // 65536 is 0x00010000. The lower half is zero, just as in the guard, so only the upper half
    // remains.
    EXPECT_EQ(plan.writes[0].fields.size(), 1u);

    set("value", "0");  // every field equals the guard: nothing to write
    EXPECT_TRUE(contribute().writes.empty());

    set("value", "-1");
    plan = contribute();
    EXPECT_TRUE(plan.writes.empty());
    // A negative number has no unsigned 32-bit form. The whole write is left out, and the error
    // names package and feature.
    EXPECT_EQ(plan.errors, std::vector<std::string>{"p/f: could not encode sparse field option value"});
}

TEST_F(ModContributionsTest, ReplaceFromOptionEncodesOverTheGuard) {
    package_.options = {integer_option("value", "7")};
    ModPatch from = patch({0xAA, 0xBB, 0xCC, 0xDD}, {});
    from.replace_from_option = "value";
    from.replace_from_encoding = ModValueEncoding::u16le;
    from.replace_from_offset = 2;
    package_.patches = {from};
    set("value", std::to_string(0x1234));
    ModResolution plan = contribute();
    ASSERT_EQ(plan.writes.size(), 1u);
    EXPECT_EQ(plan.writes[0].replacement, (Bytes{0xAA, 0xBB, 0x34, 0x12}));

    package_.patches[0].replace_from_encoding = ModValueEncoding::u8;
    // A u8 holds 0 to 255, so these two values lie just outside at either end.
    for (const char* value : {"256", "-1"}) {
        set("value", value);
        plan = contribute();
        EXPECT_TRUE(plan.writes.empty());
        EXPECT_EQ(plan.errors, std::vector<std::string>{"p/f: could not encode replace_from option value"});
    }

    // 0xCC encodes to the guard's own byte: kept only with omit_when_default.
    set("value", std::to_string(0xCC));
    EXPECT_TRUE(contribute().writes.empty());
    // With this flag the option's value decides, not the resulting bytes. 0xCC differs from the
    // default 7, so the write stays although it equals its guard; 7 is left out although its byte
    // would differ from the guard.
    package_.patches[0].omit_when_default = true;
    plan = contribute();
    ASSERT_EQ(plan.writes.size(), 1u);
    EXPECT_EQ(plan.writes[0].replacement, plan.writes[0].expected);
    set("value", "7");
    EXPECT_TRUE(contribute().writes.empty());
}

TEST_F(ModContributionsTest, DerivedDiscsOnlyFromASwitchedOnLegacyPackage) {
    ModDerivedDisc disc;
    disc.patch = "disc.vcdiff";
    disc.output_size = 4096;
    package_.derived_discs = {disc};
    EXPECT_TRUE(contribute().derived_discs.empty());

    package_.features[0].id = "legacy";
    package_.features[0].legacy = true;
    // default_enabled is still true, but a legacy feature follows the package switch, which is off
    // until the next line sets it.
    EXPECT_TRUE(contribute().derived_discs.empty());
    selections_["p"].enabled = true;
    const ModResolution plan = contribute();
    ASSERT_EQ(plan.derived_discs.size(), 1u);
    EXPECT_EQ(plan.derived_discs[0].package, "p");
    EXPECT_EQ(plan.derived_discs[0].output_size, 4096u);
}

TEST_F(ModContributionsTest, OverlaysAreCheckedAgainstTheirDigests) {
    const Bytes donor = {1, 2, 3, 4, 5, 6, 7, 8};
    mod_test::write_text(folder_ / "donor.bin", std::string(donor.begin(), donor.end()));
    mod_test::write_text(folder_ / "patch.bin", "abc");
    ModResource resource;
    resource.feature = "f";
    resource.id = "donor";
    resource.size = 8;
    resource.sha256 = digest(donor);
    resource.default_path = "donor.bin";
    package_.resources = {resource};

    // Describes `size` bytes of the donor from `offset` on. slice(5, 4) would end at 9, beyond the
    // 8 bytes, so min keeps the iterator within the vector for the digest, while o.size keeps the
    // full 4 for the contribution to refuse.
    auto slice = [&](int64_t offset, int64_t size) {
        ModOverlay o;
        o.feature = "f";
        o.offset = 0x9300;
        o.resource = "donor";
        o.resource_offset = offset;
        o.size = size;
        o.sha256 = digest(Bytes(donor.begin() + offset, donor.begin() + std::min<int64_t>(8, offset + size)));
        return o;
    };
    ModOverlay file;
    file.feature = "f";
    file.file = "patch.bin";
    file.size = 3;
    file.sha256 = digest({'a', 'b', 'c'});
    package_.overlays = {slice(2, 4), slice(0, 8), file, slice(5, 4)};
    ModResolution plan = contribute();
    // Only slice(5, 4) is refused. An overlay that fails does not hold back the others, so three
    // remain, and slice(2, 4) yields the bytes 3 to 6.
    EXPECT_EQ(plan.errors, std::vector<std::string>{"p/f: overlay resource is unavailable or out of bounds"});
    ASSERT_EQ(plan.overlays.size(), 3u);
    EXPECT_EQ(plan.overlays[0].payload, (Bytes{3, 4, 5, 6}));
    EXPECT_EQ(plan.overlays[2].payload, (Bytes{'a', 'b', 'c'}));
    ASSERT_EQ(plan.resources.size(), 1u);
    EXPECT_EQ(*plan.resources[0].payload, donor);

    // The length stays 3, so only the digest can reveal the change. The errors follow the order of
    // the overlays, with the file ahead of the bad slice.
    mod_test::write_text(folder_ / "patch.bin", "abd");
    plan = contribute();
    EXPECT_EQ(plan.errors, (std::vector<std::string>{"p/f: overlay payload changed after installation",
                                                     "p/f: overlay resource is unavailable or out of bounds"}));

    // Deferred: the resource and its slices wait for the preparer; the file
    // overlay does not.
    package_.prepare = "media";
    // Even the slice that runs past the end reports nothing now, because resource overlays are not
    // examined while they are deferred.
    plan = contribute(true);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"p/f: overlay payload changed after installation"});
    EXPECT_TRUE(plan.resources.empty());
    EXPECT_TRUE(plan.overlays.empty());
}

TEST_F(ModContributionsTest, OverlaysGatedOnAnotherPackagesFeature) {
    mod_test::write_text(folder_ / "patch.bin", "abc");
    ModOverlay file;
    file.feature = "f";
    file.file = "patch.bin";
    file.size = 3;
    file.sha256 = digest({'a', 'b', 'c'});
    file.has_when_feature = true;
    file.when_feature_package = "other";
    file.when_feature_feature = "f";
    file.when_feature_enabled = false;
    package_.overlays = {file};
    // The package "other" is not active yet, which counts as its feature being off: a condition
    // asking for false holds and one asking for true does not. Once it is active, its f is on by
    // default and the second condition holds.
    EXPECT_EQ(contribute().overlays.size(), 1u);
    package_.overlays[0].when_feature_enabled = true;
    EXPECT_TRUE(contribute().overlays.empty());
    const ModPackage other = make_package("other");
    active_["other"] = &other;
    EXPECT_EQ(contribute().overlays.size(), 1u);
}

TEST_F(ModContributionsTest, PluginsResourcesAndResolvers) {
    ModPlugin binding;
    binding.feature = "f";
    binding.id = "psx.pgxp";
    binding.input = true;
    package_.plugins = {binding};
    ModResource required;
    required.feature = "f";
    required.id = "disc";
    required.required = true;
    // The copies show the two ways in which a missing resource is no error: `extra` is not
    // required, and `input` is required but marked input_only.
    ModResource optional = required;
    optional.id = "extra";
    optional.required = false;
    ModResource input = required;
    input.id = "input";
    input.input_only = true;
    package_.resources = {required, optional, input};

    ModResolution plan = contribute();
    EXPECT_EQ(plan.errors, (std::vector<std::string>{"p/f: trusted plugin is unavailable: psx.pgxp",
                                                     "p/f: required resource not selected: disc"}));
    EXPECT_TRUE(plan.plugins.empty());
    EXPECT_TRUE(plan.resources.empty());

    // Registering an activation under the same id makes the plugin available, which removes the
    // first error. The resource chosen on the next line removes the second.
    ASSERT_EQ(psx_mod_register_activation_plugin("psx.pgxp", [] {}), 1);
    selections_["p"].features["f"].resources["disc"] = "/discs/game.cue";
    plan = contribute();
    EXPECT_TRUE(plan.errors.empty());
    ASSERT_EQ(plan.plugins.size(), 1u);
    EXPECT_TRUE(plan.plugins[0].input);
    ASSERT_EQ(plan.resources.size(), 1u);
    EXPECT_EQ(plan.resources[0].path, fs::path("/discs/game.cue"));
    // This resource declares neither size nor digest and is planned by its path alone, with no
    // bytes loaded, unlike the donor in the overlay test.
    EXPECT_EQ(plan.resources[0].payload, nullptr);

    // static, so that the lambda below can count its calls without capturing anything.
    static int calls = 0;
    ASSERT_TRUE(mod_register_builtin_resolver(
        "title.fix", [](const ModPackage&, const ModSelection&, const ModBuiltinResolverContext& context,
                        std::vector<ModResolution::Write>&, std::vector<std::string>&) {
            ++calls;
            return context.packages.count("p") == 0;  // fails while p is active
        }));
    package_.resolver = "builtin:title.fix";
    package_.patches = {patch({1}, {2})};
    plan = contribute();
    // The resolver ran once and returned false without a message of its own, so a general one is
    // added. The package's patch does not reach the plan either.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(plan.writes.empty());
    EXPECT_EQ(plan.errors, std::vector<std::string>{"p: built-in resolver failed"});
    // With an error already in the plan, the failing resolver adds no general message, so the
    // earlier text stays the only one.
    plan.errors = {"earlier"};
    contribute_into(plan, package_);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"earlier"});
}

}  // namespace mod_contributions_test
