/*
 * Checks the room file through which a LAN room is kept on disk: its exact layout, how older or
 * damaged files are read, and when a room is listed or its file removed. Cases write the file with
 * the real writer or as raw text, then read it back through the lobby's own functions. The fixture
 * gives each case an empty folder, the game name "Lan Game" and cleared LAN roles, so globals
 * changed here need no restoring by hand.
 */
#include "netplay/lan/lan_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lan_test_support.h"

using namespace lan_test;

namespace {

using LanState = LanFolderTest;

TEST_F(LanState, TheFileHoldsOneCleanLinePerFieldTheKeyLastAndIsPrivate) {
    AeLanLobbyState s;
    s.room_name = "Den\nroom_name";  // a line break must not shift the lines after it
    s.game_name = "Lan Game";
    s.host_endpoint = "10.0.0.1:7800";
    // Control bytes are dropped, not replaced, so this is stored as "pw".
    s.password = "p\rw\x01";
    s.max_players = 3;
    s.host_slot = 0;
    s.session_id = 0;
    s.seat_names[0] = "Host";
    s.seat_ids[0] = "id-h";
    s.seat_names[2] = "Guest";
    s.seat_ids[2] = "id-g";
    s.match_key = std::string(64, 'a');
    ASSERT_TRUE(ae_np_write_lan_state(s));
    EXPECT_EQ(read_text(ae_np_lan_file()),
              "Denroom_name\nLan Game\n10.0.0.1:7800\nHost\nGuest\n0\n0\npw\n1\n3\nHost\n\nGuest\nid-h\n\nid-g\n\n\n" +
                  std::string(64, 'a') + "\n");
    struct stat st{};
    ASSERT_EQ(stat(ae_np_lan_file().c_str(), &st), 0);
    // The file holds the password and match key in plain text, so only its owner may open it. The
    // mask drops the file type bits of st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    AeLanLobbyState back;
    ASSERT_TRUE(ae_np_read_lan_state(&back));
    EXPECT_EQ(back.session_id, 1u);
    EXPECT_EQ(back.seat_ids[2], "id-g");
    EXPECT_EQ(back.match_key, s.match_key);
}

TEST_F(LanState, OlderAndOddFilesReadWithTheirDefaults) {
    struct Case {
        const char* name;
        const char* text;
        int32_t seats, host_slot;
        const char* seat0;
        const char* seat1;
        uint32_t session;
    };
    // The first file ends before any seat table, so seats are built from the two names: host slot
    // 1 puts HostName in seat 1 and GuestName in seat 0. A seat count outside 2 to 8 falls back to
    // 2 (nine is not cut to 8 as in a beacon), a host slot past the seats becomes 0, and session 0
    // reads as 1.
    const Case cases[] = {
        {"two-seat file, host second", "R\nLan Game\n1.2.3.4:7777\nHostName\nGuestName\n0\n1\n\n5\n", 2, 1,
         "GuestName", "HostName", 5},
        {"nine seats read as two", "R\nLan Game\n1.2.3.4:7777\nH\n\n0\n0\n\n0\n9\nH\nG\nid\nid2\n", 2, 0, "H", "G", 1},
        {"one seat read as two", "R\nLan Game\n1.2.3.4:7777\nH\n\n0\n0\n\n1\n1\nH\nG\nid\nid2\n", 2, 0, "H", "G", 1},
        {"host seat past the seats", "R\nLan Game\n1.2.3.4:7777\nH\n\n0\n5\n\n1\n2\nH\nG\nid\nid2\n", 2, 0, "H", "G",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(ae_np_lan_file(), c.text);
        AeLanLobbyState s;
        ASSERT_TRUE(ae_np_read_lan_state(&s));
        EXPECT_EQ(s.max_players, c.seats);
        EXPECT_EQ(s.host_slot, c.host_slot);
        EXPECT_EQ(s.seat_names[0], c.seat0);
        EXPECT_EQ(s.seat_names[1], c.seat1);
        EXPECT_EQ(s.session_id, c.session);
        EXPECT_EQ(s.match_key.size(), 64u) << "a file without a key gets a fresh one";
    }
}

TEST_F(LanState, GameIdentityIsPrintableCutAndNeverEmpty) {
    g_lnch_netplay_game_name = std::string(70, 'g');
    EXPECT_EQ(ae_np_lan_game_name(), std::string(63, 'g'));
    // In the game name a control byte becomes a space, where the room file's fields lose it.
    g_lnch_netplay_game_name = "A\tB";
    EXPECT_EQ(ae_np_lan_game_name(), "A B");
    g_lnch_netplay_game_name.clear();
    EXPECT_EQ(ae_np_lan_game_name(), "PSX");
}

TEST_F(LanState, ARoomOfAnotherGameIsNeitherListedNorReadable) {
    write_text(ae_np_lan_file(), "R\nOther Game\n1.2.3.4:7777\nH\n\n0\n0\n\n1\n2\nH\n\nid\n\n");
    AeLanLobbyState s;
    EXPECT_FALSE(ae_np_lan_list_visible());
    EXPECT_FALSE(ae_np_read_lan_file_state(&s));
    // Only the game line differs from the file above; it now equals the name the fixture set.
    write_text(ae_np_lan_file(), "R\nLan Game\n1.2.3.4:7777\nH\n\n0\n0\n\n1\n2\nH\n\nid\n\n");
    EXPECT_TRUE(ae_np_lan_list_visible());
    DorvikLauncherCNetplayLobby entry{};
    ASSERT_TRUE(ae_np_read_lan_lobby(&entry));
    EXPECT_STREQ(entry.id, "lan:1.2.3.4:7777");
    EXPECT_STREQ(entry.name, "LAN - R");
    // Only the first of the two seats has a name, so one player is counted.
    EXPECT_EQ(entry.players, 1);
}

TEST_F(LanState, PlayerIdIsRandomAndStaysForTheProcess) {
    // Clearing the stored id makes the next call draw a new one; otherwise the stored one is
    // returned.
    g_lnch_lan_player_id.clear();
    const std::string id = ae_np_lan_local_player_id();
    ASSERT_EQ(id.size(), 36u);
    for (const int dash : {8, 13, 18, 23}) EXPECT_EQ(id[static_cast<size_t>(dash)], '-');
    EXPECT_EQ(ae_np_lan_local_player_id(), id);
    g_lnch_lan_player_id.clear();
    EXPECT_NE(ae_np_lan_local_player_id(), id);
}

TEST_F(LanState, TheExitHandlerRemovesTheFileOfAHostedRoom) {
    write_text(ae_np_lan_file(), "R\nLan Game\n1.2.3.4:7777\n");
    ae_np_lan_atexit_cleanup();
    EXPECT_TRUE(std::filesystem::exists(ae_np_lan_file())) << "not hosting: not ours to remove";
    g_lnch_hosting_lan = 1;
    ae_np_lan_atexit_cleanup();
    EXPECT_FALSE(std::filesystem::exists(ae_np_lan_file()));
    // The flag is cleared with the file, so a further run of the handler leaves a later file
    // alone, as in the first call above.
    EXPECT_EQ(g_lnch_hosting_lan, 0);
}

}  // namespace
