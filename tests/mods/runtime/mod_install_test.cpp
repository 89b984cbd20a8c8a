// Plan installation: all or nothing, the per-sector disc indexes, the stock
// overlay check and the executable writes.
#include <gtest/gtest.h>


#include <string>
#include <utility>
#include <vector>

#include "fakes/mods/fake_guest_memory.h"
#include "mods/runtime/mod_runtime_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace QuelvaronV4;
using mod_test::ModRuntimeTest;

// Expected and replacement bytes are one byte each, so a disc write touches exactly one sector.
// For main_exe the offset is a guest address instead.
ModResolution::Write disc_write(ModPatchTarget target, uint64_t offset) {
    ModResolution::Write w;
    w.target = target;
    w.offset = offset;
    w.expected = {0};
    w.replacement = {1};
    w.package = "p";
    w.feature = "f";
    return w;
}

// The payload's content is arbitrary; its size is what sets the range the overlay covers. Leaving
// out the digest gives an overlay that skips the stock check.
ModResolution::Overlay overlay(ModPatchTarget target, uint64_t offset, size_t size, std::string expected = "") {
    ModResolution::Overlay o;
    o.target = target;
    o.offset = offset;
    o.payload.assign(size, 0x5A);
    o.expected_sha256 = std::move(expected);
    o.package = "p";
    o.feature = "f";
    return o;
}

// Repeats one character 64 times, the length of a SHA-256 in hex, so plans made with different
// characters have different fingerprints.
ModResolution ok_plan(char fingerprint) {
    ModResolution plan;
    plan.ok = true;
    plan.fingerprint = std::string(64, fingerprint);
    return plan;
}

TEST_F(ModRuntimeTest, IndexesHoldEachWriteAndOverlayUnderTheSectorsItTouches) {
    ASSERT_TRUE(initialize());
    ModResolution plan = ok_plan('a');
    ModResolution::Write exe = disc_write(ModPatchTarget::main_exe, 0x80010000u);
    // Index entries are positions in plan.writes, counted over all targets. The executable write
    // takes position 0 and appears in neither disc index. Raw offset 2351 is the last byte of the
    // 2352-byte sector 0, and user offset 4096 is the first byte of the 2048-byte sector 2.
    plan.writes = {exe, disc_write(ModPatchTarget::disc_raw, 2351), disc_write(ModPatchTarget::disc_user, 4096)};
    // The user overlay covers bytes 2047 to 6144, the last byte of sector 0 through the first of
    // sector 3, so it is listed under four sectors. The last raw overlay covers bytes 4703 and
    // 4704, which lie on either side of the border between sectors 1 and 2.
    plan.overlays = {overlay(ModPatchTarget::disc_user, 2047, 4098), overlay(ModPatchTarget::disc_raw, 0, 0),
                     overlay(ModPatchTarget::disc_raw, 2352 * 2 - 1, 2)};
    std::string error;
    ASSERT_TRUE(install_plan(state(), plan, false, false, &error)) << error;
    const RuntimeMods& s = state();
    EXPECT_EQ(s.raw_write_index, (ModSectorIndex{{0, {1}}}));
    EXPECT_EQ(s.user_write_index, (ModSectorIndex{{2, {2}}}));
    EXPECT_EQ(s.user_overlay_index, (ModSectorIndex{{0, {0}}, {1, {0}}, {2, {0}}, {3, {0}}}));
    EXPECT_EQ(s.raw_overlay_index, (ModSectorIndex{{1, {2}}, {2, {2}}}));  // the empty overlay nowhere
    EXPECT_TRUE(s.plan_committed);
    EXPECT_EQ(s.plan.fingerprint, plan.fingerprint);
    EXPECT_EQ(s.private_disc_path, fs::path());
}

TEST_F(ModRuntimeTest, AFailedInstallationLeavesThePreviousPlan) {
    ASSERT_TRUE(initialize());
    ModResolution first = ok_plan('a');
    first.writes = {disc_write(ModPatchTarget::disc_raw, 0)};
    std::string error;
    ASSERT_TRUE(install_plan(state(), first, false, false, &error)) << error;
    // A marker set by hand: if the failed installation touched the path, the last check would see
    // another value.
    state().private_disc_path = "/cache/previous.bin";

    ModResolution failed;
    failed.errors = {"m1", "m2"};
    // The four names are a feature and the one that required it. The notice is printed even though
    // the plan is then refused.
    failed.implicit_features = {{"a", "b", "c", "d"}};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(install_plan(state(), failed, false, false, &error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quelvaron: mod feature a/b activated implicitly (required by c/d)\n");
    // Several errors are joined with a newline, and the same text goes to the caller and to
    // last_error.
    EXPECT_EQ(error, "m1\nm2");
    EXPECT_EQ(state().last_error, "m1\nm2");
    // The refused plan is still recorded as the offered one, while the installed plan, its index
    // and the disc path stay as they were.
    EXPECT_EQ(state().offered_plan.errors, failed.errors);
    EXPECT_EQ(state().plan.fingerprint, first.fingerprint);
    EXPECT_EQ(state().raw_write_index, (ModSectorIndex{{0, {0}}}));
    EXPECT_EQ(state().private_disc_path, fs::path("/cache/previous.bin"));
}

TEST_F(ModRuntimeTest, NetplayInstallationNeedsVerifiedResources) {
    ASSERT_TRUE(initialize());
    ModResolution plan = ok_plan('b');
    ModResolution::Resource verified{"p", "f", "good", disc_, "file", std::string(64, 'c'), nullptr, 12};
    // Differs from the resource above in its id and in a verified size of 0, which is what netplay
    // refuses.
    ModResolution::Resource unverified{"p", "f", "r", disc_, "file", std::string(64, 'c'), nullptr, 0};
    plan.resources = {verified, unverified};
    std::string error;
    EXPECT_FALSE(install_plan(state(), plan, false, true, &error));
    EXPECT_EQ(error, "p/f: netplay requires a verified size and SHA-256 for resource r");
    plan.resources[1].verified_size = 4;
    // The size is now present but the digest is one digit short of 64, so this refusal comes from
    // the digest alone.
    plan.resources[1].sha256 = std::string(63, 'c');
    EXPECT_FALSE(install_plan(state(), plan, false, true, &error));
    EXPECT_TRUE(install_plan(state(), plan, false, false, &error)) << error;  // offline: accepted
}

TEST_F(ModRuntimeTest, OverlaysWithAnExpectedDigestAreCheckedAgainstTheStockImage) {
    ASSERT_TRUE(initialize());
    state().stock_disc_path = disc_;
    // Digests are computed from the image the fixture supplies, so the expected values follow its
    // content.
    const std::string stock = mod_test::read_text(disc_);
    struct Case {
        ModResolution::Overlay overlay;
        bool ok;
        std::string error;
    } cases[] = {
        {overlay(ModPatchTarget::disc_raw, 100, 8, mod_test::sha256_hex(stock.substr(100, 8))), true, ""},
        {overlay(ModPatchTarget::disc_raw, 100, 8), true, ""},  // no digest: not checked
        {overlay(ModPatchTarget::disc_raw, 100, 8, std::string(64, '0')), false,
         "p/f: stock overlay range checksum failed"},
        {overlay(ModPatchTarget::disc_raw, stock.size() - 4, 8, std::string(64, '0')), false,
         "overlay expected range exceeds stock image"},
    };
    // Every row installs a new plan with an empty error string, so an accepted overlay must also
    // leave the string empty. The last row starts 4 bytes before the end and needs 8; its error
    // names the range, not the checksum.
    for (const Case& c : cases) {
        ModResolution plan = ok_plan('d');
        plan.overlays = {c.overlay};
        std::string error;
        EXPECT_EQ(install_plan(state(), plan, false, false, &error), c.ok) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(ModRuntimeTest, ExecutableWritesStoreTheirBytesAndMarkThemAsCode) {
    fake_guest_memory::reset();
    ModResolution::Write sparse = disc_write(ModPatchTarget::main_exe, 0x80010000u);
    // Guest address 0x80010000 lands at RAM offset 0x10000. The 0xFF replacement bytes are bait:
    // one showing up in RAM would mean the whole run was written instead of the two fields.
    sparse.expected.assign(12, 0);
    sparse.replacement.assign(12, 0xFF);  // a sparse write stores only its fields
    sparse.fields = {{0, {0xAA, 0xBB}}, {8, {0xCC}}};
    apply_main_write(sparse);
    const std::vector<uint8_t>& ram = fake_guest_memory::ram();
    const std::vector<uint8_t> stored(ram.begin() + 0x10000, ram.begin() + 0x1000C);
    EXPECT_EQ(stored, (std::vector<uint8_t>{0xAA, 0xBB, 0, 0, 0, 0, 0, 0, 0xCC, 0, 0, 0}));
    // Each field is marked separately, two bytes at offset 0 and one at offset 8, so the untouched
    // gap is not marked as code.
    const std::vector<std::pair<uint32_t, uint32_t>> sparse_marks{{0x10000, 2}, {0x10008, 1}};
    EXPECT_EQ(fake_guest_memory::marked(), sparse_marks);

    fake_guest_memory::reset();
    // This address is in the uncached segment; the segment bits are dropped, giving RAM offset
    // 0x20000 for both the bytes and the marks. With no fields given, the replacement is stored in
    // full.
    ModResolution::Write whole = disc_write(ModPatchTarget::main_exe, 0xA0020000u);
    whole.replacement = {1, 2, 3};
    apply_main_write(whole);
    EXPECT_EQ(ram[0x20000], 1);
    EXPECT_EQ(ram[0x20002], 3);
    whole.replacement.clear();
    apply_main_write(whole);  // an empty write still marks its place
    const std::vector<std::pair<uint32_t, uint32_t>> whole_marks{{0x20000, 3}, {0x20000, 0}};
    EXPECT_EQ(fake_guest_memory::marked(), whole_marks);
}

TEST_F(ModRuntimeTest, SnapshotParticipationFollowsTheInstalledPlansPackages) {
    // Asked before initialize(), with no name at all, the query must still answer 0.
    EXPECT_EQ(mod_runtime_snapshot_package_active(nullptr), 0);
    ASSERT_TRUE(initialize());
    ModPackage package;
    package.id = "p";
    ModResolution plan = ok_plan('e');
    // The plan holds only the address of this local package, so the installed plan must be emptied
    // before the package goes out of scope.
    plan.packages = {&package};
    std::string error;
    ASSERT_TRUE(install_plan(state(), plan, false, false, &error)) << error;
    EXPECT_EQ(mod_runtime_snapshot_package_active("p"), 1);
    EXPECT_EQ(mod_runtime_snapshot_package_active("q"), 0);
    EXPECT_EQ(mod_runtime_snapshot_package_active(nullptr), 0);
    // View mode alone turns the answer to 0; the package is still in the installed plan.
    state().netplay_view_mode = true;
    EXPECT_EQ(mod_runtime_snapshot_package_active("p"), 0);
    state().netplay_view_mode = false;
    state().plan = ModResolution();  // the plan pointed at this test's package
}

}  // namespace
