/*
 * Checks how two writes are found to clash, how the shared range is named, and how plans copy,
 * move and answer option values. A write guards all its expected bytes but owns only those it
 * replaces, either from its first byte on or in its listed fields. writes_overlap tells whether
 * owned bytes meet, write_overlap_mismatch whether they disagree and where first, and
 * overlap_resource names the shared range. The last test adds a package store, which supplies the
 * defaults that a plan's selections override.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mods/mod_packages/plan/mod_resolution.h"
#include "mods/mod_packages/store_fixture.h"

namespace {

using namespace QuelvaronV4;
using Write = ModResolution::Write;
using Bytes = std::vector<uint8_t>;

// Package and feature stay empty, since the overlap checks here are about target, offsets and
// bytes.
Write whole(ModPatchTarget target, uint64_t offset, Bytes expected, Bytes replacement) {
    Write w;
    w.target = target;
    w.offset = offset;
    w.expected = std::move(expected);
    w.replacement = std::move(replacement);
    return w;
}

Write sparse(ModPatchTarget target, uint64_t offset, Bytes expected, std::vector<Write::Field> fields) {
    Write w;
    w.target = target;
    w.offset = offset;
    w.expected = std::move(expected);
    w.fields = std::move(fields);
    return w;
}

constexpr ModPatchTarget kExe = ModPatchTarget::main_exe;

TEST(ModResolutionTest, OwnedSpansDecideOverlaps) {
    const Write four = whole(kExe, 0x100, {1, 2, 3, 4}, {5, 6, 7, 8});
    // Used at 0xFC, so its last four bytes cover 0x100 to 0x103 and repeat the guard of `four`.
    const Bytes guard8 = {9, 9, 9, 9, 1, 2, 3, 4};
    struct Case {
        const char* what;
        Write first, second;
        bool overlap;
    };
    // Ranges exclude their end: `four` runs from 0x100 up to 0x104, so a write at 0x104 only
    // touches it. In a write at 0xFC, a field at 4 begins at 0x100 and overlaps, while one at 0
    // owns just 0xFC and 0xFD. In the last case 0x100 and 0x103 are owned, which leaves 0x101 and
    // 0x102 free.
    const Case cases[] = {
        {"field at 4 covers 0x100", four, sparse(kExe, 0xFC, guard8, {{4, {5, 6}}}), true},
        {"field at 0 only shares the guard", four, sparse(kExe, 0xFC, guard8, {{0, {5, 6}}}), false},
        {"touching spans", four, whole(kExe, 0x104, {0}, {1}), false},
        {"touching from below", whole(kExe, 0xFF, {0}, {1}), four, false},
        {"one byte shared", whole(kExe, 0x103, {4}, {1}), four, true},
        {"raw and user at one offset", whole(ModPatchTarget::disc_raw, 0x10, {0}, {1}),
         whole(ModPatchTarget::disc_user, 0x10, {0}, {1}), false},
        {"identical", four, four, true},
        {"between two fields", sparse(kExe, 0x100, {0, 0, 0, 0}, {{0, {1}}, {3, {1}}}),
         whole(kExe, 0x101, {0, 0}, {2, 2}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(writes_overlap(c.first, c.second), c.overlap) << c.what;
        // The answer must not depend on which write comes first.
        EXPECT_EQ(writes_overlap(c.second, c.first), c.overlap) << c.what;
    }

    std::vector<uint64_t> starts;
    // Records absolute start, length and first guard byte per span. Field 1 gives 0xFC + 1 = 0xFD
    // with guard 9, and field 4 gives 0x100 with guard 1, so span.guard begins at the span's first
    // byte, not at the write's.
    for_each_owned_span(sparse(kExe, 0xFC, guard8, {{1, {5}}, {4, {6, 7}}}), [&](const ModOwnedSpan& span) {
        starts.push_back(span.start);
        starts.push_back(span.length);
        starts.push_back(span.guard[0]);
    });
    EXPECT_EQ(starts, (std::vector<uint64_t>{0xFD, 1, 9, 0x100, 2, 1}));
}

TEST(ModResolutionTest, MismatchIsTheFirstDifferingByteInScanOrder) {
    const Write four = whole(kExe, 0x100, {1, 2, 3, 4}, {5, 6, 7, 8});
    // An arbitrary marker that shows the output is left alone when nothing differs.
    uint64_t at = 77;
    EXPECT_FALSE(write_overlap_mismatch(four, four, at));
    EXPECT_EQ(at, 77u);

    // Same new bytes, one guard byte different inside the intersection.
    EXPECT_TRUE(write_overlap_mismatch(four, whole(kExe, 0x102, {3, 0}, {7, 8}), at));
    // 0x102 agrees in guard (3) and new byte (7). At 0x103 both write 8, but the guards are 4 and
    // 0.
    EXPECT_EQ(at, 0x103u);

    // Several differences: the first write's second field is scanned after
    // its first, whatever their positions.
    const Write fields = sparse(kExe, 0x100, {1, 2, 3, 4}, {{3, {0}}, {0, {0}}});
    EXPECT_TRUE(write_overlap_mismatch(fields, four, at));
    // 0x100 differs as well, 0 against 5, but its field is listed second.
    EXPECT_EQ(at, 0x103u);
    // Spans of the second write in order, positions ascending within each.
    const Write other = sparse(kExe, 0x100, {1, 2, 3, 4}, {{2, {0, 0}}, {0, {0, 0}}});
    EXPECT_TRUE(write_overlap_mismatch(four, other, at));
    // Here too 0x100 differs; the span listed first starts at 0x102, where 7 meets 0.
    EXPECT_EQ(at, 0x102u);

    // A write that breaks the invariants (replacement longer than its guard)
    // owns only its guard's bytes: no reads past it.
    const Write broken = whole(kExe, 0x100, {1}, {5, 6, 7, 8});
    // Only 0x100 is compared, and there guard 1 and new byte 5 agree. The write on the next line
    // has no guard, so it owns nothing, although 0x101 lies inside `four`.
    EXPECT_FALSE(write_overlap_mismatch(broken, four, at));
    EXPECT_FALSE(writes_overlap(whole(kExe, 0x101, {}, {1}), four));
}

TEST(ModResolutionTest, OverlapResourceNamesTheIntersection) {
    EXPECT_EQ(overlap_resource(kExe, 0, 1, 0, 1), "main_exe:0x0-0x1");
    // A value outside the named targets is labelled disc_user.
    EXPECT_EQ(overlap_resource(ModPatchTarget(7), 0, 1, 0, 1), "disc_user:0x0-0x1");
    EXPECT_EQ(overlap_resource(ModPatchTarget::disc_user, 0x9c4, 1, 0x9c4, 1), "disc_user:0x9c4-0x9c5");
    // The later start and the earlier end: max(0x10, 0x28) = 0x28 and min(0x30, 0x128) = 0x30.
    EXPECT_EQ(overlap_resource(ModPatchTarget::disc_raw, 0x10, 0x20, 0x28, 0x100), "disc_raw:0x28-0x30");
}

TEST(ModResolutionTest, CopiedResourcesShareTheirPayload) {
    ModResolution::Resource original;
    original.payload = std::make_shared<const Bytes>(Bytes{1, 2, 3});
    {
        ModResolution::Resource copy = original;
        EXPECT_EQ(copy.payload.get(), original.payload.get());
        ModResolution plan;
        plan.resources.push_back(copy);
        ModResolution plan_copy = plan;
        EXPECT_EQ(plan_copy.resources[0].payload.get(), original.payload.get());
    }
    // The copies and both plans are gone by now, and the original still holds the payload.
    EXPECT_EQ(*original.payload, (Bytes{1, 2, 3}));

    ModResolution moved_from;
    moved_from.writes.push_back(whole(kExe, 0, {1}, {2}));
    moved_from.errors.push_back("x");
    ModResolution moved = std::move(moved_from);
    EXPECT_EQ(moved.writes.size(), 1u);
    // Holds only if the plan is really moved; were it copied instead, the source would keep its
    // write and its error.
    EXPECT_TRUE(moved_from.writes.empty());
    EXPECT_TRUE(moved_from.errors.empty());
}

TEST(ModResolutionTest, PlanOptionValuesComeFromThePlansSelections) {
    ModPackageManager store;
    mod_test::add_package(store, mod_test::package_of("fs", "1.0.0", mod_test::kFeatureSections));
    // The store's choice, y, differs from the default x and from the plan's z, so each answer
    // below shows where it came from.
    store.selections["fs"].features["e"].values["speed.mode"] = "y";

    ModResolution plan;
    EXPECT_EQ(store.feature_option_value(plan, "fs", "e", "speed.mode"), "x");  // no entry: the default
    plan.selections["fs"].features["e"].values["speed.mode"] = "z";
    EXPECT_EQ(store.feature_option_value(plan, "fs", "e", "speed.mode"), "z");
    // The plan has an entry for fs but none for this feature, so the default answers. An unknown
    // package gives an empty string.
    EXPECT_EQ(store.feature_option_value(plan, "fs", "b", "speed"), "1");
    EXPECT_EQ(store.feature_option_value(plan, "nope", "e", "speed.mode"), "");
    // The version in use is still the store's: a version it does not hold
    // answers nothing, whatever the plan says.
    store.selections["fs"].version = "9.0.0";
    EXPECT_EQ(store.feature_option_value(plan, "fs", "e", "speed.mode"), "");
}

}  // namespace
