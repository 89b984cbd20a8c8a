/*
 * Checks mod_merge_plan, which edits a plan in place: repeated or colliding entries are dropped
 * and collisions are recorded as errors. Small builders make writes, overlays and plug-ins whose
 * owners appear as package/feature in the messages. Each test fills a ModResolution, merges it,
 * then checks what is left and the exact error texts. Order matters within a list: the earlier
 * entry stays, and a later one that collides with it goes and is named first in the message.
 */
#include "mods/mod_packages/plan/mod_merge.h"

#include <gtest/gtest.h>

using namespace QuelvaronV4;

namespace mod_merge_test {

namespace {

using Bytes = std::vector<uint8_t>;

// `fields` stays empty, so the replacement applies from the first byte on. With the feature fixed
// at "f", a write of package "a" shows up as a/f in errors.
ModResolution::Write whole(const std::string& package, uint64_t offset, Bytes guard, Bytes replacement,
                           ModPatchTarget target = ModPatchTarget::main_exe) {
    ModResolution::Write w;
    w.target = target;
    w.offset = offset;
    w.expected = std::move(guard);
    w.replacement = std::move(replacement);
    w.package = package;
    w.feature = "f";
    return w;
}

ModResolution::Overlay overlay(const std::string& package, uint64_t offset, Bytes payload,
                               const std::string& expected_sha256 = {}) {
    ModResolution::Overlay o;
    o.target = ModPatchTarget::main_exe;
    o.offset = offset;
    o.payload = std::move(payload);
    o.expected_sha256 = expected_sha256;
    o.package = package;
    o.feature = "f";
    return o;
}

// The plug-in name is fixed, so two results can differ only in their owner.
ModResolution::Plugin plugin(const std::string& package, const std::string& feature) {
    ModResolution::Plugin p;
    p.plugin = "psx.pgxp";
    p.package = package;
    p.feature = feature;
    return p;
}

}  // namespace

TEST(ModMergeTest, PluginsBindOnceAndDerivedDiscsAreCounted) {
    ModResolution plan;
    plan.plugins = {plugin("a", "x"), plugin("a", "x"), plugin("b", "y"), plugin("a", "z")};
    plan.derived_discs.resize(2);
    plan.derived_discs[0].package = "a";
    plan.derived_discs[1].package = "b";
    mod_merge_plan(plan);
    ASSERT_EQ(plan.plugins.size(), 1u);
    // The second a/x has the same owner as the first and goes without an error. The derived-disc
    // error lists both packages, yet both discs stay in the plan.
    EXPECT_EQ(plan.errors, (std::vector<std::string>{"more than one derived-disc provider is active: a, b",
                                                     "b/y collides at plugin:psx.pgxp with a/x",
                                                     "a/z collides at plugin:psx.pgxp with a/x"}));
    // Three errors but two diagnostics, and the first of them is already a plug-in collision.
    ASSERT_EQ(plan.diagnostics.size(), 2u);
    EXPECT_EQ(plan.diagnostics[0].resource, "plugin:psx.pgxp");
    EXPECT_EQ(plan.diagnostics[0].package, "b");
    EXPECT_EQ(plan.diagnostics[0].other_package, "a");
    EXPECT_EQ(plan.derived_discs.size(), 2u);
}

TEST(ModMergeTest, WritesAgreeDuplicateOrConflict) {
    ModResolution plan;
    // Owns only 0x100 + 3 = 0x103; its other three bytes are guard alone.
    ModResolution::Write sparse = whole("e", 0x100, {1, 2, 3, 4}, {});
    sparse.fields = {{3, {9}}};
    ModResolution::Write short_write = whole("f", 0x200, {1, 2}, {3});
    plan.writes = {
        whole("a", 0x100, {1, 2, 3, 4}, {1, 7, 7, 4}),
        whole("b", 0x100, {1, 2, 3, 4}, {1, 7, 7, 4}),  // duplicate: dropped silently
        whole("c", 0x102, {3, 4, 5}, {7, 4, 6}),        // agrees where both write
        whole("d", 0x103, {5}, {5}),                    // guard differs at 0x103
        sparse,                                         // writes 9 where a writes 4
        short_write,
        whole("g", 0x100, {1, 2, 3, 4}, {9, 9, 9, 9}, ModPatchTarget::disc_raw),
    };
    mod_merge_plan(plan);
    // c stays although it overlaps a: at 0x102 and 0x103 both guards hold 3, 4 and both new values
    // are 7, 4, while 0x104 belongs to c alone. g shares a's offset but has another target.
    ASSERT_EQ(plan.writes.size(), 3u);
    EXPECT_EQ(plan.writes[0].package, "a");
    EXPECT_EQ(plan.writes[1].package, "c");
    EXPECT_EQ(plan.writes[2].package, "g");
    // d differs from a at 0x103 both in guard and in new byte (5 against 4 each time); the guard
    // is what gets reported.
    EXPECT_EQ(plan.errors,
              (std::vector<std::string>{"d/f has an incompatible guard at main_exe:0x103-0x104 with a/f",
                                        "e/f collides at main_exe:0x103-0x104 with a/f",
                                        "f/f: resolver emitted invalid write"}));
    ASSERT_EQ(plan.diagnostics.size(), 2u);
    EXPECT_EQ(plan.diagnostics[0].resource, "main_exe:0x103-0x104");
}

TEST(ModMergeTest, MalformedResolverWrites) {
    auto fields = [](std::vector<ModResolution::Write::Field> f) {
        ModResolution::Write w = whole("p", 0, {1, 2, 3, 4}, {});
        w.fields = std::move(f);
        return w;
    };
    // In order: no guard bytes; a replacement longer than its guard; a field without bytes; a
    // field starting at 4, just past the 4-byte guard; a field ending at 2 + 3 = 5; two fields
    // that both own byte 3.
    const ModResolution::Write malformed[] = {
        whole("p", 0, {}, {}),
        whole("p", 0, {1, 2}, {1, 2, 3}),
        fields({{0, {}}}),
        fields({{4, {1}}}),
        fields({{2, {1, 2, 3}}}),
        fields({{2, {1, 2}}, {3, {1}}}),
    };
    for (const ModResolution::Write& w : malformed) {
        ModResolution plan;
        plan.writes = {w};
        mod_merge_plan(plan);
        EXPECT_TRUE(plan.writes.empty());
        EXPECT_EQ(plan.errors, std::vector<std::string>{"p/f: resolver emitted invalid write"});
    }
    ModResolution plan;
    // Fields may touch: the first owns byte 0 and the second bytes 1 and 2, so no byte is owned
    // twice and the end, 3, is within the guard.
    plan.writes = {fields({{0, {1}}, {1, {5, 6}}})};
    mod_merge_plan(plan);
    EXPECT_TRUE(plan.errors.empty());
}

TEST(ModMergeTest, OverlaysAgainstWritesAndEachOther) {
    ModResolution plan;
    ModResolution::Write sparse = whole("a", 0x100, {1, 2, 3, 4}, {});
    // Only 0x101 is owned, so overlays are compared with the write there and not on its other
    // guarded bytes.
    sparse.fields = {{1, {8}}};
    plan.writes = {sparse};
    plan.overlays = {
        overlay("b", 0x100, {0, 8, 0}),         // repeats the write's byte, overwrites only guarded bytes
        overlay("c", 0x101, {9}),               // differs from the write's byte
        overlay("d", 0x100, {0, 8, 0}),         // duplicate of b
        overlay("e", 0x100, {0, 8, 0}, "aa"),   // same bytes, other stock check: kept
        overlay("f", 0x102, {1}),               // differs from b at 0x102
    };
    mod_merge_plan(plan);
    ASSERT_EQ(plan.overlays.size(), 2u);
    EXPECT_EQ(plan.overlays[0].package, "b");
    EXPECT_EQ(plan.overlays[1].package, "e");
    // c also differs from b at 0x101 but is reported once, against the write. For f only the
    // overlays count, because a merely guards 0x102.
    EXPECT_EQ(plan.errors, (std::vector<std::string>{"c/f collides at main_exe:0x101-0x102 with a/f",
                                                     "f/f collides at main_exe:0x102-0x103 with b/f"}));
}

}  // namespace mod_merge_test
