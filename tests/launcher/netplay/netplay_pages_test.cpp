// The netplay mode page, the lobby list and their helpers in renderer-less
// ImGui frames against a scripted netplay table; the texts a frame draws
// are read through ImGui's text capture.
#include "launcher/netplay/netplay_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_fixture.h"
#include "launcher/platform/udp_ports.h"
#include "launcher/shell/launcher_dialogs.h"

namespace {

// Draws the netplay pages one ImGui frame at a time and checks the captured text, the model and
// the calls that reached the scripted table `fake`. A test first sets the answers of `fake` and
// the model's view, then draws a frame or calls a page helper directly, then reads the result. The
// dialogs' state comes from launcher_net_dialogs(), which hands tests and pages the same object.
// Steps inside a test build on each other: what one step leaves in the model, in `fake` or in the
// dialogs is still there for the next.
class NetplayPages : public NetplayFrameTest {
protected:
    std::string mode_page() {
        return frame([&] { draw_netplay_mode_page(&model, theme); });
    }
    // A click on the Online card, over three frames.
    void click_online() {
        // The card is hit by position and not by an id, so the point is worked out from the
        // style's padding, spacing and text height. If something above or left of the card changes
        // size, the click lands elsewhere and the tests that use it fail on the view they expect.
        const ImGuiStyle& st = ImGui::GetStyle();
        const float line = ImGui::GetTextLineHeight() + st.ItemSpacing.y;
        const float top = st.WindowPadding.y + 2 * line + 18 + st.ItemSpacing.y;
        ImGuiIO& io = ImGui::GetIO();
        // ImGui acts on queued input when the next frame begins, and a button reports its click on
        // release over the item that was pressed. Hover, press and release therefore each get a
        // frame of their own.
        io.AddMousePosEvent(st.WindowPadding.x + 420 + 24 + 200, top + 120);
        mode_page();
        io.AddMouseButtonEvent(0, true);
        mode_page();
        io.AddMouseButtonEvent(0, false);
        mode_page();
        // Takes the mouse off the page, so that later frames do not draw the card as hovered. The
        // event is only queued here and counts from the next frame.
        io.AddMousePosEvent(-100, -100);
    }
};

TEST_F(NetplayPages, ASavedSignInBeingCheckedHoldsTheOnlineCardForFiveSeconds) {
    model.view = LAUNCHER_VIEW_NETPLAY_MODE;
    fake.account_available = 1;
    fake.account_state = 1;
    EXPECT_NE(mode_page().find("Checking your saved sign-in\xE2\x80\xA6"), std::string::npos);
    click_online();
    EXPECT_EQ(model.view, LAUNCHER_VIEW_NETPLAY_MODE);  // disabled while checking
    // Moves the test's clock past the five seconds without waiting. The account state stays 1, so
    // the elapsed time alone is what changes the text and frees the card.
    s_clock += 5.5;
    const std::string later = mode_page();
    EXPECT_NE(later.find("Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest."),
              std::string::npos);
    EXPECT_NE(later.find("Sign in with Discord so your name is yours across sessions."), std::string::npos);
    // The same click that was ignored above now gets through, and it leads to the sign-in view
    // because this server offers accounts and nobody is signed in yet.
    click_online();
    EXPECT_EQ(model.view, LAUNCHER_VIEW_SIGN_IN);
}

TEST_F(NetplayPages, TheSignInLineFollowsTheAccountAndAGuestGoesStraightOnline) {
    model.view = LAUNCHER_VIEW_NETPLAY_MODE;
    fake.account_available = 1;
    fake.account_state = 2;
    fake.handle = "Kai";
    std::string text = mode_page();
    EXPECT_NE(text.find("Signed in as"), std::string::npos);
    EXPECT_NE(text.find("Kai"), std::string::npos);
    fake.account_state = 3;
    fake.account_error = "Discord said no";
    EXPECT_NE(mode_page().find("Not signed in \xE2\x80\x94 Discord said no"), std::string::npos);
    fake.account_error.clear();
    text = mode_page();
    EXPECT_NE(text.find("Not signed in"), std::string::npos);
    // The text without a reason is also the start of the text with one, so the check above would
    // pass for both. This one shows that an empty error drops the dash as well.
    EXPECT_EQ(text.find("Not signed in \xE2\x80\x94"), std::string::npos);
    // A server without sign-in: the guest text, and the click connects.
    fake.account_available = 0;
    text = mode_page();
    EXPECT_NE(text.find("This server does not offer sign-in, so you will play as a guest."), std::string::npos);
    EXPECT_EQ(text.find("Signed in as"), std::string::npos);
    click_online();
    EXPECT_EQ(model.view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_STREQ(model.np_status, "Connecting to lobby server\xE2\x80\xA6");
    EXPECT_EQ(launcher_net_dialogs().network_mode, 0);
}

TEST_F(NetplayPages, TheFirstFrameReadsTheSettingsFileOpensThePlayerNameOnceAndReportsAFailedConnection) {
    std::filesystem::create_directories(dir / "saves/netplay");
    // Each line tries the reader in its own way. The CRLF ending must not become part of the URL,
    // the empty preferred_ip is followed by a filled one, and two values are longer than the model
    // keeps. LOBBY_URL in capitals must not replace the lower-case key's value, and the line
    // without an equals sign is passed over.
    std::ofstream(dir / "saves/netplay/network settings")
        << "lobby_url=wss://lobby.example:9000\r\n"
        << "preferred_ip=\n"
        << "preferred_port=" << std::string(40, '8') << "\n"
        << "LOBBY_URL=wss://ignored\nno equals sign\n"
        << "preferred_ip=" << std::string(100, '1') << "\n";
    // The empty name is what makes the page ask for one.
    model.np_player_name[0] = '\0';
    model.view = LAUNCHER_VIEW_NETPLAY;
    fake.connecting = 1;
    frame([&] { draw_netplay(&model, theme); });
    EXPECT_STREQ(model.np_server, "wss://lobby.example:9000");
    // Overlong values are cut and not refused: of 40 digits 15 are kept, and of 100 ones 63.
    EXPECT_EQ(std::string(model.np_port), std::string(15, '8'));
    EXPECT_EQ(std::string(model.preferred_ip), std::string(63, '1'));
    EXPECT_EQ(fake.urls, std::vector<std::string>{"wss://lobby.example:9000"});
    EXPECT_EQ(fake.relay_ice, 1);
    EXPECT_EQ(fake.relay_host, 1);
    EXPECT_TRUE(launcher_net_dialogs().player_open);
    EXPECT_EQ(model.player_modal_prompted, 1);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"list"}));  // already connecting: no second connect
    EXPECT_STREQ(model.np_status, "Connecting to lobby server\xE2\x80\xA6");
    // Closed without a name: it does not reopen by itself in this run.
    launcher_net_dialogs().player_open = false;
    // The attempt ends without `connected` ever having been set in this test, which the page
    // reports as a failed connection.
    fake.connecting = 0;
    frame([&] { draw_netplay(&model, theme); });
    EXPECT_FALSE(launcher_net_dialogs().player_open);
    EXPECT_STREQ(model.np_status, "Could not reach lobby server.");
    EXPECT_EQ(fake.urls.size(), 1u);  // the file is read once per run
}

TEST_F(NetplayPages, LobbyRowsAndPlayersOnline) {
    auto lobby = [](const char* id, const char* name, int32_t kind, int32_t locked, int32_t latency, int32_t estimated) {
        // Starting from an all-zero record keeps the fields that the helper does not set defined,
        // and snprintf cuts long texts and always ends them.
        DorvikLauncherCNetplayLobby l{};
        std::snprintf(l.id, sizeof l.id, "%s", id);
        std::snprintf(l.name, sizeof l.name, "%s", name);
        l.kind = kind;
        l.locked = locked;
        l.latency_ms = latency;
        l.latency_estimated = estimated;
        l.players = 1;
        l.max_players = 2;
        return l;
    };
    // The first lobby brings out both tags and, with a latency of -1, a dash in place of a number.
    // The second has no name, so the page supplies one, and its estimated 40 ms is drawn with a
    // tilde.
    fake.lobbies = {lobby("a", "Ziv room", 1, 1, -1, 0), lobby("b", "", 0, 0, 40, 1)};
    auto player = [](const char* name, const char* account, int32_t self) {
        DorvikLauncherCNetplayOnlinePlayer p{};
        std::snprintf(p.name, sizeof p.name, "%s", name);
        std::snprintf(p.account, sizeof p.account, "%s", account);
        p.self = self;
        return p;
    };
    // The player's own row carries the same account as the blocked one. It must stay in the list
    // all the same, which the "(you)" check below proves.
    fake.online = {player("Blocked Bob", "bob", 0), player("Me", "bob", 1), player("Quiet Q", "q", 0)};
    // Level 2 takes the player's row out of the list and sends the account on to the netplay
    // table, while level 1 keeps the row and marks it as ignored. So `fake.blocks` holds "bob" and
    // not "q".
    dorvik_moderation_set("bob", "Bob", 2);
    dorvik_moderation_set("q", "Q", 1);
    fake.connected = 1;
    model.view = LAUNCHER_VIEW_NETPLAY;
    const std::string text = frame([&] { draw_netplay(&model, theme); });
    EXPECT_NE(text.find("Ziv room  [ZIV-Uzad] [locked]"), std::string::npos);
    EXPECT_NE(text.find("Unnamed lobby"), std::string::npos);
    EXPECT_NE(text.find("\xE2\x80\x94"), std::string::npos);
    EXPECT_NE(text.find("~40 ms"), std::string::npos);
    EXPECT_NE(text.find("No"), std::string::npos);
    EXPECT_EQ(text.find("Blocked Bob"), std::string::npos);
    EXPECT_NE(text.find("(you)"), std::string::npos);
    EXPECT_NE(text.find("(ignored)"), std::string::npos);
    EXPECT_EQ(fake.blocks, std::vector<std::string>{"bob"});
    EXPECT_EQ(fake.scope, 2);
}

TEST_F(NetplayPages, JoiningTheSelectedLobby) {
    DorvikLauncherCNetplayLobby lan{};
    // The part after "lan:" is the address to join, and it is expected back in lan_address below.
    std::snprintf(lan.id, sizeof lan.id, "lan:10.0.0.5:7777");
    lan.max_players = 2;
    DorvikLauncherCNetplayLobby locked{};
    std::snprintf(locked.id, sizeof locked.id, "srv-1");
    locked.locked = 1;
    fake.lobbies = {lan, locked};
    LauncherNetDialogs& d = launcher_net_dialogs();
    // Replaces the real port check, so the outcome does not depend on which ports are in use on
    // the machine.
    launcher_udp_set_probe_for_test([](uint16_t) { return true; });
    // Index -1 means nothing is selected and 5 lies past the two lobbies, so both get their
    // message although the scripted join result is 0. The rows for lobby 0 go through the join
    // results -3, -1 and 0. The success comes last because the checks after the loop read the
    // state it leaves.
    struct Case {
        int32_t index;
        int32_t result;
        const char* status;
    } cases[] = {
        {-1, 0, "Select a lobby from the server list."},
        {5, 0, "Selected lobby is no longer available."},
        {0, -3, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list."},
        {0, -1, "Could not join lobby."},
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that a message left by the previous one cannot pass for this
        // one's. A successful join leaves it empty.
        model.np_status[0] = '\0';
        d.lobby_index = c.index;
        fake.join_result = c.result;
        np_join_selected(&model);
        EXPECT_STREQ(model.np_status, c.status) << c.index << " " << c.result;
    }
    EXPECT_TRUE(d.lan_room);
    EXPECT_STREQ(d.lan_address, "10.0.0.5:7777");
    EXPECT_EQ(model.np_room_limit, 2);
    // A LAN room that left the list since it was picked: the rooms are
    // looked for again, and the player is told so.
    d.network_mode = 1;
    // The same missing row as in the table above, but now in network mode 1: the message differs,
    // a new list is asked for and the selection is dropped.
    d.lobby_index = 5;
    fake.calls.clear();
    np_join_selected(&model);
    EXPECT_STREQ(model.np_status,
                 "That room was not heard from lately; looking for LAN rooms again. Join it once it shows up.");
    EXPECT_EQ(fake.calls, std::vector<std::string>{"list"});
    EXPECT_EQ(d.lobby_index, -1);
    d.network_mode = 0;
    // A locked lobby asks the password dialog for the password.
    std::snprintf(d.password, sizeof d.password, "old");
    d.lobby_index = 1;
    // Remembers how many joins have been sent. Neither the locked lobby nor the attempt without a
    // free port may add one.
    const size_t joins = fake.joins.size();
    np_join_selected(&model);
    EXPECT_TRUE(d.join_lobby_open);
    // A password left from an earlier use of the dialog must not be offered for this lobby.
    EXPECT_STREQ(d.password, "");
    EXPECT_EQ(fake.joins.size(), joins);
    // No free local port.
    launcher_udp_set_probe_for_test([](uint16_t) { return false; });
    d.lobby_index = 0;
    np_join_selected(&model);
    // The port search fails before the table is asked to join, so the player gets this message and
    // the number of joins stays as it was.
    EXPECT_STREQ(model.np_status, "No free UDP port near 7778. Try again.");
    EXPECT_EQ(fake.joins.size(), joins);
}

TEST_F(NetplayPages, HostingAddressesAndTheSettingsFile) {
    np_refresh_host_ip(&model);  // no addresses at all
    EXPECT_STREQ(model.np_public_ip, "Unavailable");
    // With no address to offer, the placeholder is also what the file gets as the preferred
    // address.
    EXPECT_EQ(np_save_network_settings(&model), 1);
    EXPECT_EQ(read_file(dir / "saves/netplay/network settings"),
              "lobby_url=\npreferred_ip=Unavailable\npreferred_port=7777\n");
    auto address = [](const char* a, const char* label) {
        DorvikLauncherCNetplayLocalAddress r{};
        std::snprintf(r.address, sizeof r.address, "%s", a);
        std::snprintf(r.adapter, sizeof r.adapter, "%s", label);
        return r;
    };
    fake.addresses = {address("192.168.1.4", "eth0"), address("192.168.1.4", "dup"), address("10.1.1.1", "wlan0")};
    std::snprintf(model.preferred_ip, sizeof model.preferred_ip, "10.1.1.1");
    np_refresh_host_ip(&model);
    EXPECT_EQ(model.local_address_count, 2);
    EXPECT_STREQ(model.np_public_ip, "10.1.1.1");
    std::snprintf(model.np_server, sizeof model.np_server, "wss://x");
    EXPECT_EQ(np_save_network_settings(&model), 1);
    EXPECT_EQ(read_file(dir / "saves/netplay/network settings"),
              "lobby_url=wss://x\npreferred_ip=10.1.1.1\npreferred_port=7777\n");
    // A folder that cannot hold the file: 0, and the old file stays whole.
    std::filesystem::create_directories(dir / "ro");
    // A plain file in the place of the folder makes creating the folder fail whatever rights the
    // test runs with, which a read-only folder would not do for a privileged user.
    std::ofstream(dir / "ro/saves") << "a file where the folder should be";
    lm_set_executable_dir((dir / "ro").c_str());
    EXPECT_EQ(np_save_network_settings(&model), 0);
    // Points the launcher back to the test's folder, so that the checks below look at the place
    // the earlier save went to.
    lm_set_executable_dir(dir.c_str());
    EXPECT_EQ(read_file(dir / "saves/netplay/network settings"),
              "lobby_url=wss://x\npreferred_ip=10.1.1.1\npreferred_port=7777\n");
    // The folder must hold one entry, the settings file itself. A leftover temporary would make it
    // two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "saves/netplay"),
                            std::filesystem::directory_iterator{}),
              1);  // no temporary left behind
}

}  // namespace

namespace {

TEST_F(NetplayPages, AfterAMatchTheNextRunOpensOnTheLobbyListOnce) {
    launcher_net_dialogs().network_mode = 1;
    model.lobby_list_shown = 1;
    launcher_open_on_lobby();
    // Without a LAN room the network mode falls back from 1 to 0, and the cleared lobby_list_shown
    // makes the page count as newly opened.
    np_take_open_on_lobby(&model);
    EXPECT_EQ(model.view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_EQ(model.lobby_list_shown, 0);
    EXPECT_EQ(launcher_net_dialogs().network_mode, 0);
    // The first take used up the request, so a second one must leave the view that the player has
    // moved to since.
    model.view = LAUNCHER_VIEW_DASHBOARD;
    np_take_open_on_lobby(&model);
    EXPECT_EQ(model.view, LAUNCHER_VIEW_DASHBOARD);

    // After a LAN room's match the list stays the LAN's, and the page it
    // opens (as after leaving the room) never connects to a lobby server.
    launcher_net_dialogs().network_mode = 1;
    launcher_net_dialogs().lan_room = true;
    launcher_open_on_lobby();
    np_take_open_on_lobby(&model);
    EXPECT_EQ(launcher_net_dialogs().network_mode, 1);
    launcher_net_dialogs().lan_room = false;
    // Emptied so that the count below covers the calls of this one frame.
    fake.calls.clear();
    frame([&] { draw_netplay(&model, theme); });
    // Counts connects instead of comparing the whole list, since the page is free to make other
    // calls such as asking for the rooms.
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "connect"), 0);
}

}  // namespace
