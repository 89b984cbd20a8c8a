// The lobby's error codes, the launch of a match the lobby started, and the
// block list the lobby server is told, against a scripted netplay table.
#include "launcher/netplay/lobby_launch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fakes/launcher/netplay_table_fake.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/moderation.h"
#include "launcher/shell/launcher_dialogs.h"

namespace {

double s_launch_clock = 0.0;
double fake_launch_now() {
    return s_launch_clock;
}

class LobbyLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        np_lobby_reset_for_test();
        np_lobby_set_clock(fake_launch_now);
        s_launch_clock = 100.0;
        table = fake.table();
        model.netplay_available = 1;
        model.netplay = &table;
        launcher_net_dialogs() = LauncherNetDialogs{};
    }
    void TearDown() override { np_lobby_set_clock(nullptr); }
    FakeNetplay fake;
    DorvikLauncherCNetplayCallbacks table{};
    LauncherModel model{};
};

TEST_F(LobbyLaunch, EveryCodeReadsAsItsLineAndIsClearedOnce) {
    const std::string relay_lan =
        "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. Check port "
        "forwarding/UPnP and remove any spectators.";
    const std::string relay_ice =
        "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to show connected "
        "and remove any spectators.";
    struct Case {
        const char* code;
        int32_t via_ice;
        const char* automatch;
        std::string status;
    } cases[] = {
        {"password_invalid", 0, "", "That password can't be used. Use a shorter one without control characters."},
        {"need_players", 0, "", "Need two players before starting."},
        {"missing_endpoints", 0, "", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
        {"relay_unavailable", 0, "", relay_lan},
        {"relay_unavailable", 1, "", relay_ice},
        {"host_slot_fixed", 0, "", "Host stays in seat 1. Rearrange guests among the other seats."},
        {"not_host", 0, "", "Only the host can start the match."},
        {"not_all_ready", 0, "", "Lobby server is outdated (ready gate). Retry Play, or redeploy dorvik-net-server main."},
        {"connect_timeout_ice", 0, "",
         "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
        {"connect_timeout_lan", 0, "",
         "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
        {"peer_disconnected", 0, "", "The other player stopped responding. Rejoin to retry."},
        {"transport_unavailable", 0, "", "Online transport could not start. This build must include ICE/NAT traversal."},
        {"netplay_start_failed", 0, "", "Netplay could not start. Check the log and retry."},
        {"disc_mismatch", 0, "", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
        {"version_mismatch", 0, "", "Game version does not match the lobby."},
        {"game_mismatch", 0, "", "This lobby is for a different game."},
        {"peer_needs_mods", 0, "",
         "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
        {"peer_not_ready", 0, "", "Cannot start yet: a player has not selected their copy of the game."},
        {"local_not_ready", 0, "", "Cannot start yet: select your copy of the game first."},
        {"peer_needs_files", 0, "",
         "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
        {"need_mods", 0, "", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
        {"mod_offer_too_large", 0, "", "Too many mods installed to announce to the lobby. Remove some and try again."},
        {"cooldown", 0, "Declined twice, wait 30 s", "Matchmaking: Declined twice, wait 30 s"},
        {"cooldown", 0, "", "Matchmaking: Cooldown For Declining"},
        {"Need_Players", 0, "", "Lobby error: Need_Players"},  // codes are case-sensitive
        {"weird %s code", 0, "", "Lobby error: weird %s code"},
    };
    int32_t cleared = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        model.np_status[0] = '\0';
        fake.last_error = c.code;
        fake.via_ice = c.via_ice;
        fake.automatch_error = c.automatch;
        np_ingest_last_error(&model, &table);
        EXPECT_EQ(std::string(model.np_status), c.status.substr(0, sizeof model.np_status - 1));
        EXPECT_EQ(fake.cleared_errors, ++cleared);
        model.np_status[0] = '\0';
        np_ingest_last_error(&model, &table);  // read once: nothing left to show
        EXPECT_STREQ(model.np_status, "");
        EXPECT_EQ(fake.cleared_errors, cleared);
    }
    // Without the automatch slot a cooldown still reads.
    table.automatch_error = nullptr;
    fake.last_error = "cooldown";
    np_ingest_last_error(&model, &table);
    EXPECT_STREQ(model.np_status, "Matchmaking: Cooldown For Declining");
}

TEST_F(LobbyLaunch, RejectedNamesReopenTheirDialogs) {
    std::snprintf(model.np_player_name, sizeof model.np_player_name, "Rude");
    fake.last_error = "name_rejected";
    np_ingest_last_error(&model, &table);
    EXPECT_STREQ(model.player_name_error, "That name can't be used. Please pick another one.");
    EXPECT_STREQ(model.np_player_name, "");
    EXPECT_TRUE(launcher_net_dialogs().player_open);
    EXPECT_EQ(model.player_modal_prompted, 1);
    fake.last_error = "lobby_name_rejected";
    np_ingest_last_error(&model, &table);
    EXPECT_STREQ(model.host_name_error, "That lobby name can't be used. Please rename the lobby.");
    EXPECT_EQ(model.open_host_modal, 1);
    EXPECT_STREQ(model.np_status, "");
    EXPECT_EQ(fake.cleared_errors, 2);
}

struct FakeMods {
    int32_t commits = 0;
    int32_t result = 0;
    std::string error = "Package 'hud' 1.2 is not installed.";
    DorvikLauncherCModProvider table() {
        DorvikLauncherCModProvider p{};
        p.user = this;
        p.commit_netplay = [](void* u, const char*) {
            ++static_cast<FakeMods*>(u)->commits;
            return static_cast<FakeMods*>(u)->result;
        };
        p.error = [](void* u) { return static_cast<FakeMods*>(u)->error.c_str(); };
        return p;
    }
};

TEST_F(LobbyLaunch, AMatchWithoutAVerifiedDiscIsRefusedAndCleared) {
    fake.launch.valid = 1;
    fake.launch_pending = 1;
    model.media_noun = "Disc";
    testing::internal::CaptureStderr();
    np_try_launch(&model);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "netplay: launch refused: no verified Disc selected\n");
    EXPECT_STREQ(model.np_status, "Cannot start: select your Disc first.");
    EXPECT_EQ(fake.cleared_launches, 1);
    EXPECT_EQ(model.exit_request, 0);
}

TEST_F(LobbyLaunch, ARefusedModCommitStaysPendingAndIsAskedAgainOnlyOnAChangeOrAfterASecond) {
    model.media_loaded = 1;
    std::snprintf(model.media_size_text, sizeof model.media_size_text, "700 MB");
    std::snprintf(model.media_path, sizeof model.media_path, "/games/disc.cue");
    FakeMods mods;
    const DorvikLauncherCModProvider provider = mods.table();
    model.mods = &provider;
    fake.launch.valid = 1;
    fake.launch.session_id = 7;
    fake.launch_pending = 1;
    for (int frame = 0; frame < 30; ++frame) np_try_launch(&model);  // half a second of frames
    EXPECT_EQ(mods.commits, 1);
    EXPECT_STREQ(model.np_status, "Cannot start: Package 'hud' 1.2 is not installed.");
    EXPECT_EQ(fake.launch_pending, 1);
    s_launch_clock += 1.0;
    np_try_launch(&model);
    EXPECT_EQ(mods.commits, 2);
    fake.launch.session_id = 8;  // the lobby changed the match: asked at once
    np_try_launch(&model);
    EXPECT_EQ(mods.commits, 3);
    mods.error.clear();
    s_launch_clock += 1.0;
    np_try_launch(&model);
    EXPECT_STREQ(model.np_status, "Cannot start: The mod operation failed.");
    // The commit succeeds: the whole record goes to the host with Play.
    mods.result = 1;
    fake.launch.slot_seats[7] = 3;
    fake.launch.session_bios_crc = 0xDEADBEEFu;
    np_try_launch(&model);
    EXPECT_EQ(mods.commits, 5);
    EXPECT_EQ(model.exit_request, 1);
    EXPECT_EQ(fake.cleared_launches, 1);
    EXPECT_EQ(std::memcmp(&model.settings.NetplayLaunch, &fake.launch, sizeof fake.launch), 0);
}

TEST_F(LobbyLaunch, NoRecordNoLaunch) {
    model.media_loaded = 1;
    std::snprintf(model.media_size_text, sizeof model.media_size_text, "700 MB");
    fake.launch.valid = 0;
    np_try_launch(&model);
    fake.launch.valid = 1;
    fake.fill_result = 0;
    np_try_launch(&model);
    EXPECT_EQ(model.exit_request, 0);
    EXPECT_EQ(fake.cleared_launches, 0);
}

TEST_F(LobbyLaunch, TheBlockListGoesOncePerConnectionAndChangeAndWhole) {
    const std::filesystem::path dir = std::filesystem::current_path() / "moderation";
    std::filesystem::create_directories(dir);
    ASSERT_GE(dorvik_moderation_load(dir.c_str()), 0);
    np_push_blocks(&model);  // not connected: nothing
    fake.connected = 1;
    np_push_blocks(&model);
    np_push_blocks(&model);
    EXPECT_EQ(fake.blocks, std::vector<std::string>{""});
    dorvik_moderation_set("acct-1", "One", 2);
    np_push_blocks(&model);
    np_push_blocks(&model);
    ASSERT_EQ(fake.blocks.size(), 2u);
    EXPECT_EQ(fake.blocks.back(), "acct-1");
    fake.connected = 0;
    np_push_blocks(&model);
    fake.connected = 1;
    np_push_blocks(&model);  // a new connection hears the same list again
    EXPECT_EQ(fake.blocks.size(), 3u);
    // 512 blocked ids of 39 characters are about 20 KB, twice the first buffer.
    std::string expected;
    for (int i = 0; i < 512; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "%039d", i);
        dorvik_moderation_set(id, "x", 2);
    }
    char one[kModerationIdBytes];
    char label[kModerationLabelBytes];
    for (int32_t i = 0; i < dorvik_moderation_count(); ++i) {
        int32_t level = 0;
        dorvik_moderation_get(i, one, sizeof one, label, sizeof label, &level);
        if (level != 2) continue;
        if (!expected.empty()) expected += ';';
        expected += one;
    }
    np_push_blocks(&model);
    ASSERT_EQ(fake.blocks.size(), 4u);
    EXPECT_GT(fake.blocks.back().size(), 10496u);
    EXPECT_EQ(fake.blocks.back(), expected);
}

}  // namespace
