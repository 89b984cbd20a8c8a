/*
 * Drives replay slots through the session's free functions, with a fake host behind them and real
 * files under the working directory. The fixture points the fake at a states folder and shuts the
 * session down after each test. Most tests record a short replay into the next free slot, then
 * rename, delete or export it, and read the outcome from the file system or the fake's last
 * notice. Tests that go on to use slot 0 need a folder with no replay in it at the start.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fakes/replay/fake_replay_host.h"
#include "runtime/replay/replay_file.h"
#include "runtime/replay/replay_session.h"

namespace {

const uint8_t kCentre[4] = {128, 128, 128, 128};

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Folds a refused slot index into an empty result, so range checks and names can be compared in
// the same way.
std::string slot_path(int slot) {
    char path[1024] = {};
    return replay_session_slot_path(slot, path, sizeof path) ? path : "";
}

class ReplaySlotsTest : public ::testing::Test {
protected:
    // The fake must be installed before its folder is set. The mkdir result is ignored, so a
    // folder that already exists is fine.
    void SetUp() override {
        fake_replay_host_install();
        g_fake_replay.folder = "states";
        ::mkdir("states", 0755);
    }
    void TearDown() override { replay_session_shutdown(); }

    // A two-frame recording into the next free slot through the menu's toggle.
    void record_slot() {
        // An ASSERT in a helper returns from the helper only; the calling test runs on and fails
        // at its own checks.
        ASSERT_EQ(replay_session_toggle_record(), 1);
        uint16_t out;
        uint8_t sticks[4];
        replay_session_boundary(0xFFFF, kCentre, &out, sticks);
        // 0xFFEF differs from 0xFFFF in bit 4 alone, so the two frames carry different button
        // words.
        replay_session_boundary(0xFFEF, kCentre, &out, sticks);
        // The second toggle asks for the stop, and one more boundary follows before a test looks
        // at the slot.
        replay_session_toggle_record();
        replay_session_boundary(0xFFFF, kCentre, &out, sticks);
    }
};

TEST_F(ReplaySlotsTest, SlotNamesComeFromTheSaveStateSlotPath) {
    char folder[256], stem[256];
    ASSERT_EQ(replay_slot_base_from_state_path("saves/state_SLUS_00001_ab12_slot01.pst", folder, sizeof folder, stem,
                                               sizeof stem),
              1);
    EXPECT_STREQ(folder, "saves");
    EXPECT_STREQ(stem, "replay_SLUS_00001_ab12");
    // This path has the slot suffix but not the state_ prefix; the next has the prefix but no slot
    // suffix. Both parts are required.
    EXPECT_EQ(replay_slot_base_from_state_path("saves/quick_slot01.pst", folder, sizeof folder, stem, sizeof stem), 0);
    EXPECT_EQ(replay_slot_base_from_state_path("state_x.pst", folder, sizeof folder, stem, sizeof stem), 0);

    // Slot indexes start at 0 and file numbers at 01, so index 11 is slot12 and index 12 is
    // already out of range.
    EXPECT_EQ(slot_path(0), "states/replay_demo_slot01.psxrpl");
    EXPECT_EQ(slot_path(11), "states/replay_demo_slot12.psxrpl");
    EXPECT_EQ(slot_path(12), "");
    EXPECT_EQ(slot_path(-1), "");
}

TEST_F(ReplaySlotsTest, TwelveSlotsFillDeleteAndRefuseTheThirteenth) {
    // Empty files are enough here: a slot counts as taken because its file exists, not because it
    // holds a replay.
    for (int i = 0; i < 12; ++i) std::fclose(std::fopen(slot_path(i).c_str(), "wb"));
    ASSERT_TRUE(::unlink(slot_path(4).c_str()) == 0);
    EXPECT_EQ(replay_session_next_free_slot(), 4);
    record_slot();
    // The notice counts from 1, so index 4 is reported as slot 5.
    EXPECT_EQ(fake_replay_last_notice(), "Replay saved: slot 5");
    EXPECT_EQ(replay_session_toggle_record(), 0);
    EXPECT_EQ(fake_replay_last_notice(), "No free replay slots");
    EXPECT_EQ(replay_session_delete_slot(0), 1);
    EXPECT_EQ(replay_session_next_free_slot(), 0);
    EXPECT_EQ(replay_session_delete_slot(0), 0);
}

TEST_F(ReplaySlotsTest, RenameKeepsTheFileValidWithTheNameLast) {
    record_slot();
    char name[128];
    ASSERT_EQ(replay_session_slot_info(0, name, sizeof name, nullptr), 1);
    // rfind with position 0 is a starts-with test; the rest of the default name is left open. C2
    // B7 is a middle dot in UTF-8.
    EXPECT_EQ(std::string(name).rfind("Demo \xC2\xB7 0:00 \xC2\xB7 ", 0), 0u) << name;

    // Both refusals, one for length and one for a control character, must leave the old name in
    // place.
    EXPECT_EQ(replay_session_rename_slot(0, std::string(97, 'n').c_str()), 0);
    EXPECT_EQ(replay_session_rename_slot(0, "tab\there"), 0);
    ASSERT_EQ(replay_session_slot_info(0, name, sizeof name, nullptr), 1);
    EXPECT_EQ(std::string(name).rfind("Demo", 0), 0u);

    ASSERT_EQ(replay_session_rename_slot(0, "Boss run"), 1);
    std::vector<uint32_t> thumb(128 * 96);
    ASSERT_EQ(replay_session_slot_info(0, name, sizeof name, thumb.data()), 1);
    EXPECT_STREQ(name, "Boss run");
    // Read after the rename, so this shows that the thumbnail survived the rewrite of the file.
    EXPECT_EQ(thumb[5], 0xFF000005u);
    EXPECT_FALSE(exists(slot_path(0) + ".rename"));
    // The name entry is the last of the block: it ends where the records begin.
    std::FILE* f = std::fopen(slot_path(0).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t h[28];
    ASSERT_EQ(std::fread(h, 1, 28, f), 28u);
    // Little-endian length of the block that follows the 28-byte header. The cast keeps a high top
    // byte from being shifted into the sign bit of an int.
    const uint32_t ext = h[24] | h[25] << 8 | h[26] << 16 | (uint32_t)h[27] << 24;
    // 28 + ext is the end of the block; 16 bytes back is an 8-byte entry head plus the 8 letters
    // of the name.
    std::fseek(f, 28 + ext - 16, SEEK_SET);
    char tail[16];
    ASSERT_EQ(std::fread(tail, 1, 16, f), 16u);
    std::fclose(f);
    // The explicit length is needed because the zero bytes would otherwise end the string early.
    // 08 00 00 00 is the name's length, 8.
    EXPECT_EQ(std::string(tail, 16), std::string("\x05\x03\x00\x80\x08\0\0\0Boss run", 16));
}

TEST_F(ReplaySlotsTest, ExportTurnsTheNameIntoAFileNameAndNeverOverwrites) {
    record_slot();
    ASSERT_EQ(replay_session_rename_slot(0, "Run \xC2\xB7 1:05 \xC2\xB7 caf\xC3\xA9?"), 1);
    char out[1024];
    ASSERT_EQ(replay_session_export_slot(0, out, sizeof out), 1);
    // Middle dots become hyphens, while the colon, the accented letter and the question mark
    // become one underscore each, even though the accented letter is two bytes.
    EXPECT_STREQ(out, "replays/Run - 1_05 - caf__.psxrpl");
    ASSERT_EQ(replay_session_export_slot(0, out, sizeof out), 1);
    EXPECT_STREQ(out, "replays/Run - 1_05 - caf__-1.psxrpl");

    // A name that cleans to nothing takes the serial and time form, never "replays/.psxrpl".
    setenv("TZ", "UTC", 1);
    // Makes the new zone take effect, so that time 0 formats as 19700101-000000 on a machine in
    // any zone.
    tzset();
    g_fake_replay.now = 0;
    ASSERT_EQ(replay_session_rename_slot(0, " . . "), 1);
    ASSERT_EQ(replay_session_export_slot(0, out, sizeof out), 1);
    EXPECT_STREQ(out, "replays/SLUS-00001-19700101-000000.psxrpl");
    EXPECT_FALSE(exists("replays/.psxrpl"));
}

TEST_F(ReplaySlotsTest, BootRecordingNames) {
    const struct {
        const char* serial;
        const char* path;
    } cases[] = {
        {"SLUS-00001", "boot/SLUS-00001-boot-19700101T000100Z.psxrpl"},
        {"?!*", "boot/replay-boot-19700101T000100Z.psxrpl"},
        {"Big  Game", "boot/Big_Game-boot-19700101T000100Z.psxrpl"},
        {".hidden.", "boot/hidden-boot-19700101T000100Z.psxrpl"},
    };
    char out[1024];
    for (const auto& c : cases) {
        // Time 60 is one minute past the epoch, hence 000100Z. Runs of spaces shrink to one
        // underscore, outer dots go, and a serial with nothing usable becomes "replay".
        ASSERT_EQ(replay_session_boot_path("boot", c.serial, 60, out, sizeof out), 1) << c.serial;
        EXPECT_STREQ(out, c.path) << c.serial;
    }
    ::mkdir("boot", 0755);
    std::fclose(std::fopen("boot/replay-boot-19700101T000100Z.psxrpl", "wb"));
    // A partial file also holds its number, so the next free name is -3 and not -2.
    std::fclose(std::fopen("boot/replay-boot-19700101T000100Z-2.partial.psxrpl", "wb"));
    ASSERT_EQ(replay_session_boot_path("boot", "", 60, out, sizeof out), 1);
    EXPECT_STREQ(out, "boot/replay-boot-19700101T000100Z-3.psxrpl");
    // With 3 to 99 filled as well, no suffix is left and the call must fail instead of reusing a
    // name.
    for (int i = 3; i <= 99; ++i)
        std::fclose(std::fopen(("boot/replay-boot-19700101T000100Z-" + std::to_string(i) + ".psxrpl").c_str(), "wb"));
    EXPECT_EQ(replay_session_boot_path("boot", "", 60, out, sizeof out), 0);
    EXPECT_EQ(replay_session_boot_path("", "x", 60, out, sizeof out), 0);
}

}  // namespace
