/*
 * Tests changing the disc for a save state: psx_frontend_savestate_mount_disc tries the swap and
 * gives a reason when it refuses, then psx_frontend_savestate_mount_result tells whether the load
 * was kept. The fixture writes small disc images and points the global roster, serial list and
 * session images at them. Disc numbers count from 1, so disc 2 is entry 1 of the roster and of the
 * serials, but key 2 of the session images.
 */
#include "host/savestate/state_disc_mount.h"

#include <gtest/gtest.h>

#include <string>

#include "host/replay/replay_host.h"
#include "host/savestate/savestate_fakes.h"
#include "host/session/session_states.h"
#include "runtime/devices/cdrom/cdrom_discs.h"
#include "runtime/replay/replay_identity.h"
#include "runtime/replay/replay_prefetch.h"
#include "setup/disc/disc_roster.h"
#include "tools/disckit/disc_fixtures.h"

namespace {

namespace df = disc_fixtures;

// A disc of the set: the standard layout booting `boot`.
std::string disc_image(const df::TempDir& dir, const std::string& stem, const std::string& boot) {
    df::IsoLayout layout = df::standard_iso_layout();
    for (df::IsoFile& f : layout.files) {
        if (f.name == "SYSTEM.CNF") {
            const std::string text = "BOOT = cdrom:\\" + boot + ";1\r\n";
            f.data.assign(text.begin(), text.end());
        }
    }
    return df::write_bin_cue(dir.path(), stem, layout, {}).string();
}

class StateDiscMount : public ::testing::Test {
  protected:
    void SetUp() override {
        savestate_fakes_reset();
        good_ = disc_image(dir_, "disc2", "SLUS_123.45");
        other_ = disc_image(dir_, "other", "SLUS_999.99");
        // disc1.cue is never written, so disc 1 has a configured path with no image behind it.
        g_disc_metadata_roster = {dir_ / "disc1.cue", good_};
        g_route_disc_serials = {"SLUS-00001", "SLUS-12345"};
        g_program_discs.clear();
        g_session_disc_images.clear();
    }
    void TearDown() override {
        // These globals outlive the fixture, while the paths in them lead into its temporary
        // folder.
        g_disc_metadata_roster.clear();
        g_route_disc_serials.clear();
        g_session_disc_images.clear();
    }
    std::string mount(int disc) {
        // The preset text would show up in a comparison if a refusal left the message unwritten.
        char message[160] = "unchanged";
        const int ok = psx_frontend_savestate_mount_disc(disc, message, sizeof message);
        return ok ? "mounted" : message;
    }
    df::TempDir dir_;
    std::string good_, other_;
};

}  // namespace

TEST_F(StateDiscMount, RefusalsNameTheReason) {
    EXPECT_EQ(mount(0), "it is not a disc of this game");
    EXPECT_EQ(mount(3), "it is not a disc of this game");
    // Disc 2 is still in the roster, but a program limited to disc 1 must refuse it. An empty list
    // sets no such limit, as the later mounts show.
    g_program_discs = {1};
    EXPECT_EQ(mount(2), "it is not a disc of this game");
    g_program_discs.clear();
    savestate_fakes().netplay = 1;
    EXPECT_EQ(mount(2), "the disc cannot change during netplay");
    // Each condition is undone before the next one, so that a refusal has a single cause.
    savestate_fakes().netplay = 0;
    savestate_fakes().replay_state = 4;
    EXPECT_EQ(mount(2), "the disc cannot change while a replay records or plays");
    savestate_fakes().replay_state = 0;
    EXPECT_EQ(mount(1), "its image (SLUS-00001) was not found");
    g_disc_metadata_roster[1] = other_;
    EXPECT_EQ(mount(2), "the image at its path is not that disc (SLUS-12345)");
    // Without a serial for disc 2 the message has none to name, unlike the one for disc 1 above.
    g_route_disc_serials.resize(1);
    g_disc_metadata_roster[1] = dir_ / "missing.cue";
    EXPECT_EQ(mount(2), "its image was not found");
}

// The image mounted for the disc earlier in the session comes before the
// configured path; the success is recorded for the rest of the session.
TEST_F(StateDiscMount, SessionImageFirstThenConfiguredPath) {
    // The configured path now holds the wrong disc, so the mount can succeed only through the
    // session image.
    g_disc_metadata_roster[1] = other_;
    g_session_disc_images[2] = good_;
    ASSERT_EQ(mount(2), "mounted");
    testing::internal::CaptureStdout();
    psx_frontend_savestate_mount_result(2, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("quelvaron: disc 2 mounted for a save state ("), std::string::npos) << out;
    // "disc2" without a space is the stem of the image file, so this checks the path in the line
    // and not the disc number.
    EXPECT_NE(out.find("disc2"), std::string::npos) << out;

    // Drops the image recorded so far, so the next mount has to use the configured path, and a
    // wrongly recorded refusal would leave an entry behind.
    g_session_disc_images.clear();
    g_disc_metadata_roster[1] = good_;
    ASSERT_EQ(mount(2), "mounted");
    psx_frontend_savestate_mount_result(2, 0);  // a refused load puts the old image back
    EXPECT_TRUE(g_session_disc_images.empty());
}

// A state of a disc of another region: the drive reports that disc's licence from the swap
// on, and the replay identity follows the disc (serial and digest) once the load is kept.
TEST_F(StateDiscMount, KeptMountGivesTheDrivesLicenceAndTheReplayIdentityTheDisc) {
    const std::string pal = disc_image(dir_, "pal", "SLES_123.45");
    g_disc_metadata_roster[1] = pal;
    g_route_disc_serials[1] = "SLES-12345";
    // The identity starts with another serial and image, so the values checked below can only come
    // from the swap.
    replay_identity_set_product("SLUS-00001", good_.c_str(), "bios.bin");
    ASSERT_EQ(mount(2), "mounted");
    // Read before the result is reported: the licence changes with the swap itself, the identity
    // only with the kept load.
    EXPECT_EQ(std::string(cdrom_licence(), 4), "SCEE");
    testing::internal::CaptureStdout();
    psx_frontend_savestate_mount_result(2, 1);
    testing::internal::GetCapturedStdout();
    int32_t kind = 0;
    uint8_t expected[32], seen[32];
    // A null return means success; this digest is taken straight from the file as the value to
    // compare with.
    ASSERT_EQ(disc_digest_file(pal.c_str(), &kind, expected, 0), nullptr);
    ReplayIdentity id{};
    char reason[160] = "";
    {
        // The identity is read under its mutex, and the inner block releases it before the digest
        // thread is joined below.
        std::lock_guard<std::mutex> lock(s_replay_identity_mutex);
        ASSERT_EQ(replay_identity_identity(&id, 0, 0, reason, sizeof reason), 1) << reason;
    }
    std::memcpy(seen, id.disc_digest, 32);
    EXPECT_STREQ(id.disc_serial, "SLES-12345");
    EXPECT_EQ(std::memcmp(seen, expected, 32), 0) << "the digest is the new disc's";
    replay_digest_thread_join();
    disc_digest_cache_cancel(0);
}
