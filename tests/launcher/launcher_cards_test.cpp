// Memory cards, the multitap, player and card tabs and the netplay room
// size of the launcher model.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"

namespace fs = std::filesystem;

namespace {

// Records each path the host was asked about, so a test can also prove that no question was asked.
std::vector<std::string> s_inspected;
int32_t s_answer = 1;
int inspect(const char* path, DorvikLauncherCMemcard* out) {
    s_inspected.push_back(path);
    // Comes after the recording, so a refused card still counts as inspected by the host.
    if (!s_answer) return 0;
    out->count = 2;
    out->blocks[0] = 1;
    // Any non-zero value marks a block as used; the 7 shows that the value itself does not get
    // into the flags.
    out->blocks[1] = 7;
    out->blocks[14] = 1;
    return 1;
}

class LauncherCardsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_inspected.clear();
        s_answer = 1;
        // The model is not run through launcher_model_init; the tests set the few fields they need
        // on a zeroed one.
        m_.reset(new LauncherModel());
        m_->profile = &kSystemProfilePsx;
        m_->inspect_memcard = inspect;
        // The test's name keeps the directories apart, and removing it first clears what an
        // aborted run left behind.
        dir_ = fs::temp_directory_path() /
               ("launcher_cards_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    LauncherModel* m() { return m_.get(); }
    DorvikLauncherCSettings& s() { return m_->settings; }
    std::unique_ptr<LauncherModel> m_;
    fs::path dir_;
};

TEST_F(LauncherCardsTest, CardPathIsInspectedByTheHost) {
    // Only slots 0 and 1 exist; 2 and -1 have to be ignored before the host is asked.
    launcher_model_set_memcard_path(m(), 2, "x.mcd");
    launcher_model_set_memcard_path(m(), -1, "x.mcd");
    EXPECT_TRUE(s_inspected.empty());
    EXPECT_STREQ(s().MemcardPath[0], "");

    launcher_model_set_memcard_path(m(), 1, "cards/two.mcd");
    EXPECT_EQ(s_inspected, std::vector<std::string>{"cards/two.mcd"});
    // One bit for each used block: blocks 0, 1 and 14 give 1 + 2 + 0x4000 = 0x4003.
    EXPECT_EQ(m()->memcard_flags[1], 0x4003);
    EXPECT_EQ(m()->memcard_inspected[1], 1);
    EXPECT_EQ(m()->memcard_has_data[1], 1);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m(), 1), 0x4003);

    launcher_model_set_memcard_path(m(), 1, "");
    EXPECT_EQ(s_inspected.size(), 1u) << "an empty path does not ask the host";
    // The sum checks three fields at once for having been cleared.
    EXPECT_EQ(m()->memcard_flags[1] + m()->memcard_inspected[1] + m()->memcard_has_data[1], 0);
    s_answer = 0;
    launcher_model_set_memcard_path(m(), 1, "cards/bad.mcd");
    EXPECT_EQ(m()->memcard_inspected[1], 0) << "a refused card leaves the summary cleared";

    // Slot 0 goes from 0 to 1, and slot 5 is out of range and changes nothing.
    launcher_model_toggle_memcard(m(), 0);
    launcher_model_toggle_memcard(m(), 5);
    EXPECT_EQ(s().MemcardEnabled[0], 1);
}

TEST_F(LauncherCardsTest, NewCardIsFormattedButNeverOverAnExistingFile) {
    const std::string card = (dir_ / "new.mcd").string();
    launcher_model_new_memcard(m(), 0, card.c_str());
    // A new card is 128 KiB, that is 131072 bytes.
    EXPECT_EQ(fs::file_size(card), 131072u);
    EXPECT_STREQ(s().MemcardPath[0], card.c_str());
    EXPECT_EQ(m()->memcard_created[0], 1);
    // The new file goes through the same host inspection as a card that was picked.
    EXPECT_EQ(s_inspected.size(), 1u);

    const std::string kept = (dir_ / "kept.mcd").string();
    // Nine bytes; the size check below would notice if the file had been formatted over.
    std::ofstream(kept) << "save data";
    launcher_model_new_memcard(m(), 1, kept.c_str());
    EXPECT_STREQ(s().MemcardPath[1], "");
    EXPECT_EQ(m()->memcard_created[1], 0);
    EXPECT_EQ(fs::file_size(kept), 9u);
    // An empty path and a slot outside 0 and 1 are both ignored, and no file is created for the
    // latter.
    launcher_model_new_memcard(m(), 1, "");
    launcher_model_new_memcard(m(), 3, (dir_ / "other.mcd").c_str());
    EXPECT_FALSE(fs::exists(dir_ / "other.mcd"));
}

TEST_F(LauncherCardsTest, TheTwoPortsDecidePlayersTabsAndRooms) {
    // Four players on a console without a multitap: two shown, two tabs,
    // two seats, and no multitap choices, whatever the stored settings say.
    m()->player_count = 4;
    // Stored as switched on, to show that the console's ports overrule the settings.
    s().Multitap = 1;
    s().MultitapAnalog = 1;
    m()->offers_analog = 1;
    EXPECT_EQ(launcher_model_multitap_available(m()), 0);
    EXPECT_EQ(launcher_model_multitap_enabled(m()), 0);
    EXPECT_EQ(launcher_model_multitap_analog_available(m()), 0);
    EXPECT_EQ(launcher_model_multitap_analog_enabled(m()), 0);
    EXPECT_EQ(launcher_model_visible_player_count(m()), 2);
    EXPECT_EQ(launcher_model_player_tabs(m()), 2);
    EXPECT_EQ(launcher_model_netplay_room_max_players(m(), 0), 2);
    launcher_model_toggle_multitap(m());
    launcher_model_toggle_multitap_analog(m());
    EXPECT_EQ(s().Multitap, 1) << "not offered: the toggles change nothing";
    EXPECT_EQ(s().MultitapAnalog, 1);
    // An out-of-range tab is limited on reading: with two tabs, 6 reads as 1.
    m()->player_tab = 6;
    EXPECT_EQ(launcher_model_player_tab(m()), 1);

    m()->player_count = 2;
    EXPECT_EQ(launcher_model_player_tabs(m()), 2);
    // A single player needs no tabs, so the count is 0 and not 1.
    m()->player_count = 1;
    EXPECT_EQ(launcher_model_player_tabs(m()), 0);
    m()->player_count = 4;
    m()->hide_player_tabs = 1;
    EXPECT_EQ(launcher_model_player_tabs(m()), 0);
    m()->hide_player_tabs = 0;
    // Only the profile changes; the player count of 4 stays, so the differing answers come from
    // the console.
    m()->profile = &kSystemProfileN64;
    EXPECT_EQ(launcher_model_player_tabs(m()), 0) << "not a tabbed dashboard";
    EXPECT_EQ(launcher_model_visible_player_count(m()), 4) << "another console's four ports";
    EXPECT_EQ(launcher_model_netplay_room_max_players(m(), 0), 4);
    EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);

    m()->profile = &kSystemProfilePsx;
    EXPECT_EQ(launcher_model_card_tabs(m()), 2);
    // Limited to the last of the two tabs, as with the player tabs.
    launcher_model_set_card_tab(m(), 5);
    EXPECT_EQ(launcher_model_card_tab(m()), 1);
    m()->profile = &kSystemProfileSnes;
    // A console without card tabs reports tab 0, even though 5 was asked for before.
    EXPECT_EQ(launcher_model_card_tabs(m()), 0);
    EXPECT_EQ(launcher_model_card_tab(m()), 0);
}

TEST_F(LauncherCardsTest, VirtualStylus) {
    launcher_model_toggle_virtual_stylus(m());
    EXPECT_EQ(s().VirtualStylus, 0) << "not offered";
    // The setting has three values: 0 is unset and reads as on, -1 is off and 1 is on. The first
    // toggle therefore goes from 0 to -1 and the next to 1, never back to 0.
    m()->offers_virtual_stylus = 1;
    EXPECT_EQ(launcher_model_virtual_stylus_enabled(m()), 1) << "0 reads as on";
    launcher_model_toggle_virtual_stylus(m());
    EXPECT_EQ(s().VirtualStylus, -1);
    launcher_model_toggle_virtual_stylus(m());
    EXPECT_EQ(s().VirtualStylus, 1);
}

int32_t s_room_answer = 0;
int32_t s_room_mode = -1;
// Returns the scripted limit and records the mode it was asked with, so the test can see what the
// model passed on.
int32_t room_limit(void*, int32_t mode, int32_t) {
    s_room_mode = mode;
    return s_room_answer;
}

TEST_F(LauncherCardsTest, RoomSize) {
    // Two seats are the minimum, for a null model as well as for a game with one player.
    EXPECT_EQ(launcher_model_netplay_room_max_players(nullptr, 0), 2);
    m()->player_count = 1;
    EXPECT_EQ(launcher_model_netplay_room_max_players(m(), 0), 2);
    DorvikLauncherCNetplayCallbacks np{};
    np.room_max_players = room_limit;
    m()->netplay = &np;
    m()->netplay_available = 1;
    // (host's answer, the game's players, seats on a four-port console, on
    // the PlayStation's two ports)
    const int32_t cases[][4] = {{12, 3, 8, 2}, {1, 3, 3, 2}, {5, 3, 5, 2}, {0, 12, 8, 2}, {0, 0, 2, 2}};
    // On four ports, 12 is cut to 8 and 5 is taken as it is. An answer of 1 is below the minimum,
    // so the game's 3 players count instead. With an answer of 0, 12 players are cut to 8 and 0
    // players are raised to 2. The PlayStation profile gives 2 each time.
    for (const auto& c : cases) {
        s_room_answer = c[0];
        m()->player_count = c[1];
        m()->profile = &kSystemProfileN64;
        EXPECT_EQ(launcher_model_netplay_room_max_players(m(), 3), c[2]) << c[0] << " " << c[1];
        // The model was called with mode 3, yet the host is asked with 1.
        EXPECT_EQ(s_room_mode, 1);
        m()->profile = &kSystemProfilePsx;
        EXPECT_EQ(launcher_model_netplay_room_max_players(m(), 3), c[3]) << c[0] << " " << c[1];
    }
}

TEST_F(LauncherCardsTest, StartRefusalTexts) {
    // `via_ice` changes the text only for "relay_unavailable", which is why that code appears
    // twice.
    struct Case {
        const char* code;
        int32_t via_ice;
        const char* start;
    } cases[] = {
        {"ice_not_connected", 0, "Couldn't start: not every player has a connection to the host yet."},
        {"host_relay_unproven", 1, "Couldn't start through the host: a guest hasn't proven it can reach you."},
        {"host_relay_spectators", 0, "A match carried by the host can't include spectators."},
        {"relay_unavailable", 1, "Couldn't start through the host. A guest has no connection to you yet."},
        {"relay_unavailable", 0, "Couldn't start through the host. A guest can't reach your port"},
    };
    for (const Case& c : cases) {
        const char* text = launcher_model_relay_error_text(c.code, c.via_ice);
        // Stops the test on null, from which the std::string below could not be built.
        ASSERT_NE(text, nullptr) << c.code;
        // rfind limited to position 0 is a test for the beginning, so the table needs only the
        // opening words of each text.
        EXPECT_EQ(std::string(text).rfind(c.start, 0), 0u) << text;
    }
    EXPECT_STREQ(launcher_model_relay_error_text("relay_unavailable", 0),
                 "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. "
                 "Check port forwarding/UPnP and remove any spectators.");
    // Unknown, empty and null codes give null and not a general text, so a caller has to check the
    // result.
    EXPECT_EQ(launcher_model_relay_error_text("other", 0), nullptr);
    EXPECT_EQ(launcher_model_relay_error_text("", 1), nullptr);
    EXPECT_EQ(launcher_model_relay_error_text(nullptr, 1), nullptr);
}

}  // namespace
