// The netplay dialogs and the player menu in renderer-less ImGui frames
// against a scripted netplay table.
#include "launcher/netplay/netplay_dialogs.h"

#include "launcher/netplay/chat_panel.h"
#include "launcher/netplay/netplay_fixture.h"

// This is the name the GNU linker's --wrap option gives to the original of a wrapped function.
// Calling it reaches the menu itself, not a replacement linked into the test program.
extern "C" void __real_np_player_menu(LauncherModel*, const char*, const char*, const char*);

namespace {

class NetplayDialogs : public NetplayFrameTest {
protected:
    // Draws a single frame. After opening the dialog a test draws once, drops that text and checks
    // the next frame, because ImGui can keep a new popup hidden while it measures its size.
    std::string host_dialog() {
        return frame([&] { draw_netplay_host_modal(&model, &theme); });
    }
};

TEST_F(NetplayDialogs, CreateLobbyNeedsAPortAnAddressAndAUsableDisc) {
    std::snprintf(model.np_public_ip, sizeof model.np_public_ip, "192.168.1.4");
    // The ports sit on both sides of the upper limit, 65535 and 65536, and "77a7" shows that
    // digits before a letter are not enough. The two words are status texts that can stand in the
    // address field, which the fixture itself fills with "Detecting...".
    struct Case {
        const char* port;
        const char* address;
        bool enabled;
    } cases[] = {{"0", "192.168.1.4", false},     {"65536", "192.168.1.4", false}, {"77a7", "192.168.1.4", false},
                 {"", "192.168.1.4", false},      {"7777", "Unavailable", false},  {"7777", "Detecting...", false},
                 {"7777", "192.168.1.4", true},   {"65535", "10.0.0.1", true}};
    for (const Case& c : cases) {
        std::snprintf(model.np_port, sizeof model.np_port, "%s", c.port);
        std::snprintf(model.np_public_ip, sizeof model.np_public_ip, "%s", c.address);
        EXPECT_EQ(np_host_can_create(&model), c.enabled) << c.port << " " << c.address;
    }
    // The last row left a valid port and address behind, so the disc flag alone turns the answer
    // to false.
    model.is_disc_profile = 1;  // a disc without a verified fingerprint
    EXPECT_FALSE(np_host_can_create(&model));
    model.is_disc_profile = 0;
    // The disabled button says why under it.
    model.open_host_modal = 1;
    std::snprintf(model.np_port, sizeof model.np_port, "%s", "7777");
    std::snprintf(model.np_public_ip, sizeof model.np_public_ip, "%s", "Unavailable");
    host_dialog();
    EXPECT_TRUE(has(host_dialog(), "No network address was found on this PC, so other players could not reach the "
                                   "lobby. Connect to a network, then open Host Lobby again."));
    // The address is still "Unavailable" here, so both fields are wrong and the port reason must
    // show all the same.
    std::snprintf(model.np_port, sizeof model.np_port, "%s", "0");
    EXPECT_TRUE(has(host_dialog(), "Enter a port from 1 to 65535."));
    std::snprintf(model.np_public_ip, sizeof model.np_public_ip, "%s", "10.0.0.1");
    std::snprintf(model.np_port, sizeof model.np_port, "%s", "7777");
    EXPECT_FALSE(has(host_dialog(), "Enter a port")) << "an enabled Create Lobby needs no reason";
}

TEST_F(NetplayDialogs, MaxPlayersFollowsTheRoomKind) {
    model.open_host_modal = 1;
    std::string text = host_dialog();
    text = host_dialog();
    EXPECT_TRUE(has(text, "(this game is 2-player)"));
    // With 4 players online and the LAN box set, the dialog has to give the LAN limit of 2 and
    // still tell what an online room would allow.
    fake.room_online = 4;
    model.host_lan = 1;
    text = host_dialog();
    EXPECT_TRUE(has(text, "(LAN / Direct IP rooms are 2-player)"));
    EXPECT_TRUE(has(text, "Host online for up to 4 players."));
    EXPECT_FALSE(has(text, "(this game is 2-player)"));
}

TEST_F(NetplayDialogs, CreatingALobby) {
    launcher_udp_set_probe_for_test([](uint16_t) { return true; });
    std::snprintf(model.np_public_ip, sizeof model.np_public_ip, "192.168.1.4");
    model.open_host_modal = 1;
    model.host_lan = 1;
    // The probe reports every port as free, so this failure comes from the scripted create call.
    // The same code -4 gives two messages: a LAN host is told to choose another port, an online
    // host that none was free near it.
    fake.create_result = -4;
    EXPECT_FALSE(np_host_create(&model));
    EXPECT_STREQ(np_host_create_status(), "Port 7777 is already in use. Choose a different port for this LAN lobby.");
    model.host_lan = 0;
    EXPECT_FALSE(np_host_create(&model));
    EXPECT_STREQ(np_host_create_status(), "No free UDP port near 7777. Try again.");
    fake.create_result = 1;
    EXPECT_FALSE(np_host_create(&model));
    EXPECT_STREQ(np_host_create_status(), "Could not create lobby.");
    // The fixture sets no room name, so the call goes out with this default.
    EXPECT_EQ(fake.create_name, "Netplay Lobby");
    // The host bound another port: it becomes the preferred one and is saved.
    fake.create_result = 0;
    // The port after the colon replaces 7777 in the model and in the saved settings, while the
    // whole endpoint is kept as the LAN address.
    fake.create_endpoint = "192.168.1.4:7781";
    fake.connected = 1;
    EXPECT_TRUE(np_host_create(&model));
    EXPECT_STREQ(np_host_create_status(), "");
    EXPECT_STREQ(model.np_port, "7781");
    EXPECT_EQ(model.open_host_modal, 0);
    EXPECT_FALSE(launcher_net_dialogs().lan_room);
    EXPECT_STREQ(launcher_net_dialogs().lan_address, "192.168.1.4:7781");
    EXPECT_EQ(read_file(dir / "saves/netplay/network settings"),
              "lobby_url=\npreferred_ip=192.168.1.4\npreferred_port=7781\n");
    // No free port near the one asked.
    launcher_udp_set_probe_for_test([](uint16_t) { return false; });
    // create_result is still 0, so only the probe can make this fail. The message names 7781
    // because the earlier success moved the preferred port.
    EXPECT_FALSE(np_host_create(&model));
    EXPECT_STREQ(np_host_create_status(), "No free UDP port near 7781. Try again.");
}

TEST_F(NetplayDialogs, MatchFoundFollowsTheAutomatchState) {
    fake.automatch_state = 2;
    fake.found_result = 1;
    std::snprintf(fake.found.handle, sizeof fake.found.handle, "Rival");
    // A negative estimate means no measurement and is shown as "unknown", not as a number.
    fake.found.est_rtt_ms = -1;
    fake.found.seconds_left = 9;
    auto draw = [&] { return frame([&] { draw_netplay_automatch_modal(&model, &theme); }); };
    draw();
    std::string text = draw();
    EXPECT_TRUE(has(text, "Rival"));
    EXPECT_TRUE(has(text, "Estimated latency: unknown"));
    EXPECT_TRUE(has(text, "Auto-declines in 9s"));
    EXPECT_TRUE(has(text, "Accept"));
    fake.automatch_state = 3;
    text = draw();
    EXPECT_TRUE(has(text, "Waiting for Rival to accept..."));
    // The search is case-sensitive: "to accept..." in the waiting text does not match, so this
    // checks that the Accept button is gone.
    EXPECT_FALSE(has(text, "Accept"));
    fake.automatch_state = 0;
    // The first frame lets the dialog notice the new state and close; the one after it must be
    // free of the old offer.
    draw();
    text = draw();
    EXPECT_FALSE(has(text, "Rival"));
    EXPECT_EQ(model.match_offer_shown, 0);
}

TEST_F(NetplayDialogs, PlayerNameRenamesTheDefaultLobbyAndCancelWithoutANameGoesHome) {
    LauncherNetDialogs& d = launcher_net_dialogs();
    // This is the default built from the fixture's name "Ann", so it follows the rename to "Bea".
    // "Friday fights" below does not have that form and must survive a rename.
    std::snprintf(model.np_room_name, sizeof model.np_room_name, "Ann's Lobby");
    std::snprintf(d.player_name, sizeof d.player_name, "Bea");
    d.player_open = true;
    EXPECT_TRUE(np_player_name_save(&model));
    EXPECT_STREQ(model.np_player_name, "Bea");
    EXPECT_STREQ(model.np_room_name, "Bea's Lobby");
    EXPECT_EQ(fake.names, std::vector<std::string>{"Bea"});
    std::snprintf(model.np_room_name, sizeof model.np_room_name, "Friday fights");
    std::snprintf(d.player_name, sizeof d.player_name, "Cy");
    EXPECT_TRUE(np_player_name_save(&model));
    EXPECT_STREQ(model.np_room_name, "Friday fights");
    // Signed in: a handle the server refuses keeps the dialog open.
    fake.account_state = 2;
    fake.set_handle_result = 1;
    EXPECT_FALSE(np_player_name_save(&model));
    EXPECT_STREQ(model.player_name_error, "That name can't be used. Please pick another one.");
    fake.account_state = 0;
    // Cancel of the automatic prompt without any name: the dashboard, and the prompt comes back.
    model.np_player_name[0] = '\0';
    model.player_modal_prompted = 1;
    model.view = LAUNCHER_VIEW_NETPLAY;
    np_player_name_cancel(&model);
    EXPECT_EQ(model.view, LAUNCHER_VIEW_DASHBOARD);
    EXPECT_EQ(model.player_modal_prompted, 0);
    EXPECT_FALSE(d.player_open);
    EXPECT_STREQ(model.player_name_error, "");
}

TEST_F(NetplayDialogs, AReportSendsTheReasonCode) {
    std::snprintf(model.report_message_id, sizeof model.report_message_id, "m-42");
    std::snprintf(model.report_note, sizeof model.report_note, "spam");
    model.report_reason = 9;
    model.open_report = 1;
    std::string text = frame([&] { draw_netplay_report_modal(&model, &theme); });
    text = frame([&] { draw_netplay_report_modal(&model, &theme); });
    EXPECT_TRUE(has(text, "Harassment"));
    fake.report_result = -1;
    // A failed send keeps the dialog open with its error, so the same report can be sent again.
    EXPECT_FALSE(np_report_send(&model));
    EXPECT_STREQ(model.report_error, "Could not send the report. Are you still connected?");
    EXPECT_EQ(model.open_report, 1);
    fake.report_result = 0;
    EXPECT_TRUE(np_report_send(&model));
    // The fake records the failed attempt too, hence two equal entries. Each holds the message id,
    // the lower-case reason code and the note; the dialog shows the capitalised label instead.
    EXPECT_EQ(fake.reports, (std::vector<std::string>{"m-42|harassment|spam", "m-42|harassment|spam"}));
    EXPECT_STREQ(model.np_status, "Report sent to the moderation queue.");
    EXPECT_EQ(model.open_report, 0);
}

TEST_F(NetplayDialogs, ThePlayerMenuOffersIgnoreAndBlockOnlyForAnAccount) {
    dorvik_moderation_set("acct", "Dee", 2);
    // Right-clicks the button and returns the text of the frame after the release, when the menu
    // is open. Each input change gets its own frame because ImGui takes in queued events at
    // NewFrame.
    auto menu = [&](const char* account, const char* message) {
        ImGuiIO& io = ImGui::GetIO();
        // The page window sits at 0,0 without a title bar, so its content starts at the padding;
        // 10 right and 5 down lands inside the button.
        const ImVec2 at(ImGui::GetStyle().WindowPadding.x + 10, ImGui::GetStyle().WindowPadding.y + 5);
        auto body = [&] {
            ImGui::Button("Dee##name");
            __real_np_player_menu(&model, account, "Dee", message);
        };
        io.AddMousePosEvent(at.x, at.y);
        frame(body);
        io.AddMouseButtonEvent(1, true);
        frame(body);
        io.AddMouseButtonEvent(1, false);
        frame(body);
        const std::string text = frame(body);
        // A left click away from the page closes the popup. Without it the menu would stay open
        // into the next call, which shares this ImGui context.
        io.AddMousePosEvent(-100, -100);
        io.AddMouseButtonEvent(0, true);  // closes the menu
        frame(body);
        io.AddMouseButtonEvent(0, false);
        frame(body);
        return text;
    };
    std::string text = menu("", nullptr);
    EXPECT_TRUE(has(text, "Signed-out players cannot be ignored:"));
    EXPECT_FALSE(has(text, "Ignore Player"));
    text = menu("acct", "msg-1");
    EXPECT_TRUE(has(text, "Ignore Player"));
    EXPECT_TRUE(has(text, "Block Player"));
    EXPECT_TRUE(has(text, "Report Message..."));
    EXPECT_TRUE(has(text, "Moderation list..."));
    // Without a message id there is nothing to report, so that one item goes.
    text = menu("acct", nullptr);
    EXPECT_FALSE(has(text, "Report Message..."));
    // Only in online mode.
    launcher_net_dialogs().network_mode = 1;
    EXPECT_FALSE(has(menu("acct", "msg-1"), "Ignore Player"));
}

}  // namespace
