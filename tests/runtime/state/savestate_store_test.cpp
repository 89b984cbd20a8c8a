// The slot store: file names, scopes, the legacy migration, slot files and
// thumbnails.
#include <sys/stat.h>

#include "runtime/state/savestate_poll.h"
#include "runtime/state/savestate_store.h"
#include "state_machine_fixture.h"
#include "state_test_hooks.h"

namespace {

using namespace state_test;

// 64 lower-case hex characters pass as a content digest; the naming test spoils one character to
// get a refused digest.
const std::string kDigest(64, 'a');

class SlotStoreTest : public StateMachineTest {
  protected:
    // The store, the pending requests and the hooks keep their state between calls, so each test
    // begins by clearing them. CompatibilityReasons depends on this to find the store not
    // configured.
    void SetUp() override {
        savestate_store_reset_for_tests();
        savestate_requests_reset_for_tests();
        state_hooks::reset();
        StateMachineTest::SetUp();
    }
    // Turns a refused path into an empty string, so that a test can compare a refusal like any
    // other name.
    static std::string slot_path(int slot) {
        char path[600];
        return savestate_slot_path(slot, path, sizeof path) ? path : "";
    }
    static std::string read_text(const std::string& path) {
        std::ifstream f(path);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

TEST_F(SlotStoreTest, NamesCarryBiosFolderEntryDiscAndMods) {
    // The root is given with a trailing slash, and the expected names show that it is not doubled.
    savestate_configure("saves/", kBios, 0x80010000u, "scph5501", 0);
    struct {
        int slot, disc;
        const char* digest;
        std::string want;
    } cases[] = {
        {3, 0, "", "saves/scph5501/state_80010000_slot03.pst"},
        {12, 0, "", "saves/scph5501/state_80010000_quick.pst"},
        {0, 2, "", "saves/scph5501/state_80010000_disc2_slot00.pst"},
        {11, 2, kDigest.c_str(), "saves/scph5501/state_80010000_disc2_mods_" + kDigest + "_slot11.pst"},
        {13, 0, "", ""},
    };
    // Both scopes stick until they are set again, so every case sets the two of them. Slot 12 is
    // named quick instead of by number, and slot 13 has no path at all.
    for (const auto& c : cases) {
        savestate_set_disc_scope(c.disc);
        savestate_set_content_scope(c.digest);
        EXPECT_EQ(slot_path(c.slot), c.want) << c.slot;
    }
    // The BIOS folder is there although no slot has been written yet.
    struct stat st;
    EXPECT_EQ(stat("saves/scph5501", &st), 0);

    // One upper-case hex digit disables every file operation.
    std::string upper = kDigest;
    upper[10] = 'A';
    EXPECT_EQ(savestate_set_content_scope(upper.c_str()), 0);
    // A refused digest does not fall back to the empty scope left by the last case: slot 3 loses
    // its path until a valid scope is set.
    EXPECT_EQ(slot_path(3), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_write_slot(3, (const uint8_t*)"x", 1), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("savestate: write_slot=3 failed"),
              std::string::npos);
    // Null is a valid scope meaning no digest, so the name comes back without its mods part.
    EXPECT_EQ(savestate_set_content_scope(nullptr), 1);
    EXPECT_EQ(slot_path(3), "saves/scph5501/state_80010000_slot03.pst");
}

TEST_F(SlotStoreTest, LegacyStatesMoveOnceIntoTheirBiosFolder) {
    mkdir("root", 0777);
    Bytes openbios_header(36, 0);
    put_le32(&openbios_header[0], kBootStateMagic);
    put_le32(&openbios_header[4], 17);
    // This word equals the last argument of savestate_configure below, and the file ends up in
    // openbios. The file filled with 1s has no such header and goes to scph1001, not to the
    // configured scph5501.
    put_le32(&openbios_header[8], 0x5EED);
    write_file("root/state_1A2B3C4D_slot00.pst", openbios_header);
    write_file("root/state_80010000_slot01.pst", Bytes(40, 1));
    // XYZ is not a hex entry address, so this file stays put and is not counted as skipped either.
    write_file("root/state_XYZ_slot00.pst", Bytes(40, 2));
    mkdir("root/scph1001", 0777);
    write_file("root/scph1001/state_80010000_slot02.pst", Bytes(3, 9));
    write_file("root/state_80010000_slot02.pst", Bytes(40, 3));  // its twin is already there

    testing::internal::CaptureStdout();
    savestate_configure("root", kBios, kEntry, "scph5501", 0x5EED);
    // The two moved files are slot00 and slot01; the one skipped is slot02, whose target exists.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quelvaron: savestate BIOS isolate — migrated 2 legacy .pst (skipped 1) under root\n");
    EXPECT_EQ(access("root/openbios/state_1A2B3C4D_slot00.pst", F_OK), 0);
    EXPECT_EQ(access("root/scph1001/state_80010000_slot01.pst", F_OK), 0);
    EXPECT_EQ(access("root/state_XYZ_slot00.pst", F_OK), 0);
    // The three bytes of 9 show that the migration did not overwrite the existing file with the
    // 40-byte legacy one.
    EXPECT_EQ(file_bytes("root/scph1001/state_80010000_slot02.pst"), Bytes(3, 9));
    EXPECT_EQ(read_text("root/.pst_bios_isolated"), "quelvaron-pst-bios-isolated-v1\nmoved=2\nskipped=1\n");

    // With the marker written, a second configure of the same root leaves a late file where it is.
    write_file("root/state_80010000_slot05.pst", Bytes(40, 5));
    savestate_configure("root", kBios, kEntry, "scph5501", 0x5EED);
    EXPECT_EQ(access("root/state_80010000_slot05.pst", F_OK), 0);
}

TEST_F(SlotStoreTest, SlotFilesOfOtherDiscsAndSizes) {
    savestate_configure("s", kBios, kEntry, "t", 0);
    const int roster[] = {1, 0, 2, 3};
    savestate_set_disc_roster(roster, 4);
    savestate_set_disc_scope(3);
    ASSERT_EQ(savestate_write_slot(4, (const uint8_t*)"abc", 3), 1);
    // The slot was written under disc 3 only, so from disc 1 it has to be found through the other
    // discs of the roster.
    savestate_set_disc_scope(1);
    EXPECT_EQ(savestate_slot_disc(4), 3);
    EXPECT_EQ(savestate_slot_exists(4), 1);
    // During netplay a file of another disc is not reported.
    state_hooks::netplay = 1;
    EXPECT_EQ(savestate_slot_disc(4), 0);
    state_hooks::netplay = 0;

    // A file of zero length counts as an empty slot.
    write_file(slot_path(5), {});
    EXPECT_EQ(savestate_slot_exists(5), 0);
    // One byte above 16 MiB, that is 16,777,217 bytes, is already too large to read.
    write_file(slot_path(6), Bytes(16 * 1024 * 1024 + 1));
    uint8_t* blob = nullptr;
    size_t size = 0;
    EXPECT_EQ(savestate_read_slot(6, &blob, &size), 0);
    write_file(slot_path(6), Bytes(5, 7));
    // On success the buffer belongs to the caller, who releases it with free.
    ASSERT_EQ(savestate_read_slot(6, &blob, &size), 1);
    EXPECT_EQ(Bytes(blob, blob + size), Bytes(5, 7));
    free(blob);
}

// A write that fails keeps the previous save.
TEST_F(SlotStoreTest, FailedWriteKeepsTheOldSlotFile) {
    savestate_configure("s", kBios, kEntry, "t", 0);
    ASSERT_EQ(savestate_write_slot(2, (const uint8_t*)"old", 3), 1);
    // A directory under the temporary's name makes the open fail even for a privileged user, which
    // a change of permissions would not.
    mkdir((slot_path(2) + ".tmp").c_str(), 0777);  // the temporary cannot be created
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_write_slot(2, (const uint8_t*)"new!", 4), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(file_bytes(slot_path(2)), (Bytes{'o', 'l', 'd'}));
}

TEST_F(SlotStoreTest, CompatibilityReasons) {
    char reason[128];
    EXPECT_EQ(savestate_slot_compatible(1, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "not_configured");
    savestate_configure("s", kBios, kEntry, "t", 0);
    EXPECT_EQ(savestate_slot_compatible(1, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "missing");
    run_to(2);
    // Saved directly, because this call takes the BIOS checksum as an argument: kBios + 1 puts
    // 1234ABCE in the file while the store expects 1234ABCD.
    ASSERT_EQ(boot_state_save(&cpu, kBios + 1, kEntry, slot_path(1).c_str()), 1);
    EXPECT_EQ(savestate_slot_compatible(1, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "bios=1234ABCE(want 1234ABCD)");
}

TEST_F(SlotStoreTest, ThumbnailOfADisabledDisplayIsOpaqueBlack) {
    savestate_configure("s", kBios, kEntry, "t", 0);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_TRUE(info.display_disabled);
    ASSERT_EQ(savestate_capture_thumb(7), 1);
    // The pixels start at zero, so finding 0xFF000000 in each proves that the read filled the
    // whole buffer, alpha included.
    std::vector<uint32_t> pixels(128 * 96, 0);
    ASSERT_EQ(savestate_read_thumb(7, pixels.data(), 128, 96), 1);
    for (uint32_t p : pixels) ASSERT_EQ(p, 0xFF000000u);
    // The requested size must equal the stored 128 by 96; the thumbnail is not rescaled.
    EXPECT_EQ(savestate_read_thumb(7, pixels.data(), 160, 120), 0);
    char path[600];
    ASSERT_TRUE(savestate_slot_file_path(7, 0, "thumb", path, sizeof path));
    const Bytes file = file_bytes(path);
    // A 12-byte header and 12,288 pixels of 4 bytes make 49,164 bytes.
    ASSERT_EQ(file.size(), 12u + 128 * 96 * 4);
    EXPECT_EQ(le32(&file[0]), 0x48545350u);
    // Cutting off the last pixel leaves the header intact, so the refusal must come from the
    // missing data.
    write_file(path, Bytes(file.begin(), file.end() - 4));
    EXPECT_EQ(savestate_read_thumb(7, pixels.data(), 128, 96), 0);
}

}  // namespace
