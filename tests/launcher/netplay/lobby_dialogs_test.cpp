// The lobby room's dialogs: Lobby Settings with its ROOM block, Lobby Mods
// for the host and a guest, and "Game ROM needed".
#include "launcher/netplay/lobby_dialogs.h"

#include <algorithm>

#include "launcher/model/launcher_cards.h"

#include "launcher/netplay/lobby_room_fixture.h"

namespace {

class LobbyDialogs : public LobbyRoomTest {
protected:
    std::function<void()> settings_draw(bool host) {
        return [this, host] { draw_lobby_settings_popup(&model, theme, &table, host); };
    }
    std::function<void()> mods_draw(bool host) {
        return [this, host] { draw_lobby_mods_popup(&model, theme, &table, host); };
    }
    std::string settings(bool host = true) { return frame(settings_draw(host)); }
    std::string room() {
        return frame([&] { draw_lobby_room_panel(&model, theme, &table); });
    }
    std::string lobby_mods(bool host) { return frame(mods_draw(host)); }
    void direct_room(const char* address) {
        launcher_net_dialogs().lan_room = true;
        std::snprintf(launcher_net_dialogs().lan_address, sizeof launcher_net_dialogs().lan_address, "%s", address);
    }
};

TEST_F(LobbyDialogs, TheRoomBlockShowsTheRoomsAddressesAndAsksThePublicIpOnce) {
    fake.external_ip = "203.0.113.9";
    struct Case {
        const char* room;
        const char* address;
        const char* port;
    } cases[] = {{"192.168.1.5:7800", "{ 192.168.1.5 }", "{ 7800 }"}, {"10.0.0.2", "{ 10.0.0.2 }", "{ 7777 }"},
                 {"", "{ }", "{ 7777 }"}};
    for (const Case& c : cases) {
        direct_room(c.room);
        const std::string text = room();
        EXPECT_TRUE(has(text, "LAN IP Address")) << c.room;
        EXPECT_TRUE(has(text, c.address)) << c.room << "\n" << text;
        EXPECT_TRUE(has(text, c.port)) << c.room;
        EXPECT_TRUE(has(text, "{ 203.0.113.9 }")) << c.room;
    }
    EXPECT_EQ(fake.external_ip_asks, 1);
    // A failed or empty answer, or no slot: "Unavailable", asked once more
    // per run only after the flag is reset.
    for (int32_t variant = 0; variant < 3; ++variant) {
        model.public_ip_queried = 0;
        fake.external_ip_result = variant == 0 ? 0 : 1;
        fake.external_ip = variant == 1 ? "" : "198.51.100.7";
        DorvikLauncherCNetplayCallbacks t = table;
        if (variant == 2) t.external_ip = nullptr;
        frame([&] { draw_lobby_room_panel(&model, theme, &t); });
        EXPECT_STREQ(model.public_ip, "Unavailable") << variant;
    }
    // A lookup still under way: the field says so and every frame asks
    // again until the answer comes.
    model.public_ip_queried = 0;
    fake.external_ip_result = -1;
    const int32_t asks = fake.external_ip_asks;
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(has(room(), "{ Looking it up... }"));
    EXPECT_EQ(fake.external_ip_asks, asks + 2);
    fake.external_ip_result = 1;
    fake.external_ip = "192.0.2.44";
    EXPECT_TRUE(has(room(), "{ 192.0.2.44 }"));
    room();
    EXPECT_EQ(fake.external_ip_asks, asks + 3);
    // A server room: the server's address, else the stored one, else words.
    launcher_net_dialogs().lan_room = false;
    EXPECT_TRUE(has(room(), "{ lobby server }"));
    std::snprintf(model.np_server, sizeof model.np_server, "%s", "wss://stored.example");
    EXPECT_TRUE(has(room(), "{ wss://stored.example }"));
    fake.default_url = "wss://lobby.example/game";
    const std::string text = room();
    EXPECT_TRUE(has(text, "Lobby Server"));
    EXPECT_TRUE(has(text, "{ wss://lobby.example/game }"));
    EXPECT_FALSE(has(text, "Match Relay"));
}

TEST_F(LobbyDialogs, NoCredentialsReachTheRoomBlock) {
    fake.default_url = "wss://player:t0ken@lobby.example/game";
    fake.relay_result = 1;
    fake.relay_line = "Relayed via turn:alice:s3cret@relay.example.net:3478?transport=udp credential=pa55 (ok)";
    const std::string text = room();
    EXPECT_TRUE(has(text, "Match Relay"));
    EXPECT_TRUE(has(text, "Relayed via turn:***@relay.example.net:3478?transport=udp credential=*** (ok)"));
    EXPECT_TRUE(has(text, "{ wss://***@lobby.example/game }"));
    for (const char* secret : {"s3cret", "pa55", "t0ken"}) {
        EXPECT_FALSE(has(text, secret)) << secret;
        EXPECT_FALSE(has(model.relay_status, secret)) << secret;
    }
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"https://u:p@h.example/x?token=abc&y=1", "https://***@h.example/x?token=***&y=1"},
        {"TURNS:bob:pw@relay:5349", "TURNS:***@relay:5349"},
        {"mail bob@example.com about it", "mail bob@example.com about it"},
        {"Password=hunter2; next", "Password=***; next"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[200];
        lobby_hide_credentials(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

TEST_F(LobbyDialogs, TheHostLoadsTheMatchSettingsOnceAndAGuestEveryFrame) {
    model.open_lobby_settings = 1;
    fake.input_delay = 8;
    fake.input_prediction = 12;
    fake.rollback = 0;
    fake.force_relay = 1;
    settings();
    EXPECT_EQ(model.np_input_delay, 8);
    EXPECT_EQ(model.np_frames, 12);
    EXPECT_EQ(model.np_rollback, 0);
    EXPECT_EQ(model.np_force_relay, 1);
    fake.input_delay = 9;
    settings();
    EXPECT_EQ(model.np_input_delay, 8);  // loaded once per opening
    g_lobby_settings_synced = false;     // the footer's Settings button
    settings();
    EXPECT_EQ(model.np_input_delay, 9);
    // A guest follows the lobby, clamped, every frame.
    fake.input_delay = 30;
    fake.input_prediction = 1;
    std::string text = settings(false);
    EXPECT_TRUE(has(text, " (set by the host)"));
    EXPECT_EQ(model.np_input_delay, 20);
    EXPECT_EQ(model.np_frames, 2);
    fake.input_delay = 3;
    settings(false);
    EXPECT_EQ(model.np_input_delay, 3);
    // A direct room never forces the relay.
    direct_room("10.0.0.2:7777");
    fake.force_turn = 1;
    settings(false);
    EXPECT_EQ(model.np_force_relay, 0);
    EXPECT_EQ(model.np_force_turn, 0);
    click(settings_draw(false), "Lobby Settings", {"Close"});
    EXPECT_EQ(model.open_lobby_settings, 0);
    EXPECT_FALSE(has(settings(false), "MATCH SETTINGS"));
    // The title bar's close button clears the flag too, so it stays closed.
    model.open_lobby_settings = 1;
    settings();
    click(settings_draw(true), "Lobby Settings", {"#CLOSE"});
    EXPECT_EQ(model.open_lobby_settings, 0);
    EXPECT_FALSE(has(settings(), "MATCH SETTINGS"));
}

TEST_F(LobbyDialogs, TypedFrameCountsAreClampedStoredAndSent) {
    model.open_lobby_settings = 1;
    model.np_manual_delay = 1;
    model.np_manual_prediction = 1;
    auto host = settings_draw(true);
    settings();
    type(host, "Lobby Settings", {"##lobby_input_delay"}, "25");
    EXPECT_EQ(model.np_input_delay, 20);
    ASSERT_FALSE(fake.delays_sent.empty());
    EXPECT_EQ(fake.delays_sent.back(), 20);
    EXPECT_LE(*std::max_element(fake.delays_sent.begin(), fake.delays_sent.end()), 20);
    type(host, "Lobby Settings", {"##lobby_input_prediction"}, "1");
    EXPECT_EQ(model.np_frames, 2);
    ASSERT_FALSE(fake.predictions_sent.empty());
    EXPECT_EQ(fake.predictions_sent.back(), 2);
    // Rollback off: the prediction row is locked even with its switch on.
    fake.rollback = 0;
    g_lobby_settings_synced = false;
    settings();
    const size_t sent = fake.predictions_sent.size();
    type(host, "Lobby Settings", {"##lobby_input_prediction"}, "9");
    EXPECT_EQ(fake.predictions_sent.size(), sent);
    EXPECT_EQ(model.np_frames, 2) << "the host's own manual value stays";
    // A guest changes nothing; the delay without its switch neither.
    const size_t delays = fake.delays_sent.size();
    type(settings_draw(false), "Lobby Settings", {"##lobby_input_delay"}, "12");
    model.np_manual_delay = 0;
    type(host, "Lobby Settings", {"##lobby_input_delay"}, "12");
    EXPECT_EQ(fake.delays_sent.size(), delays);
}

TEST_F(LobbyDialogs, TheDelayHelpSaysWhatPlayApplies) {
    model.open_lobby_settings = 1;
    auto host = settings_draw(true);
    settings();
    const std::string tip = tooltip(host, "Lobby Settings", {"?##input_delay_help"});
    EXPECT_TRUE(has(tip, "0\xE2\x80\x93" "49 ms \xE2\x86\x92 4, 50\xE2\x80\x93" "79 \xE2\x86\x92 5")) << tip;
    EXPECT_TRUE(has(tip, "200+ \xE2\x86\x92 10."));
    EXPECT_TRUE(has(tip, "D = ceil(RTT_ms / 33) + 3  (min 4, max 20)"));
    EXPECT_FALSE(has(tip, "floors"));
    EXPECT_FALSE(has(tip, "min 3"));
}

// The serial port has no multitap: four players and an analog title still
// get no multitap choice in the room.
TEST_F(LobbyDialogs, NoMultitapChoiceInTheRoom) {
    model.open_lobby_settings = 1;
    model.profile = &kSystemProfilePsx;
    model.player_count = 4;
    model.offers_analog = 1;
    fake.multitap = 1;
    EXPECT_FALSE(launcher_model_multitap_analog_available(&model));
    EXPECT_FALSE(has(settings(), "Multitap analog (hack)"));
    EXPECT_TRUE(fake.multitap_sent.empty());
}

// The host's manual delay and prediction go to its settings record, so the
// next room (after the match, or after a restart) starts with them.
TEST_F(LobbyDialogs, TheHostsManualValuesAreKept) {
    model.open_lobby_settings = 1;
    model.np_manual_delay = 1;
    model.np_manual_prediction = 1;
    model.np_rollback = 0;
    auto host = settings_draw(true);
    settings();
    type(host, "Lobby Settings", {"##lobby_input_delay"}, "9");
    EXPECT_EQ(model.settings.NetplayInputDelay, 9);
    EXPECT_EQ(model.settings.NetplayInputPrediction, model.np_frames);
    model.np_manual_delay = 0;
    settings();
    EXPECT_EQ(model.settings.NetplayInputDelay, 0) << "automatic again";
    // A guest's view of the host's values stores nothing.
    model.settings.NetplayInputPrediction = 0;
    settings(false);
    EXPECT_EQ(model.settings.NetplayInputPrediction, 0);
}

TEST_F(LobbyDialogs, TheHostSwitchesFeaturesForEveryoneAndIsAskedForTheirFiles) {
    FakeModFeature& f = mods.add("pkg.a", "feat1", false);
    std::snprintf(f.feature.package_name, sizeof f.feature.package_name, "%s", "Alpha Pack");
    std::snprintf(f.feature.package_version, sizeof f.feature.package_version, "%s", "2.0");
    f.resource("disc", "Other disc", true);
    f.option("fast", 0, "true", "Fast mode");
    desktop.answers = {"/games/other.cue"};
    model.open_lobby_mods = 1;
    auto host = mods_draw(true);
    lobby_mods(true);
    std::string text = lobby_mods(true);
    EXPECT_TRUE(has(text, "Everyone in this lobby runs the mods you pick here."));
    EXPECT_TRUE(has(text, "(Alpha Pack 2.0)"));
    EXPECT_FALSE(has(text, "Fast mode"));  // options only while it is on
    click(host, "Lobby Mods/##lobby_mod_list", {"pkg.a", "feat1", "##en"});
    EXPECT_TRUE(has(lobby_mods(true), "Fast mode"));
    EXPECT_EQ(mods.calls[0], "enable pkg.a/feat1 1");
    EXPECT_EQ(fake.caps_pushes, 1);
    ASSERT_EQ(desktop.asked.size(), 1u);
    EXPECT_EQ(desktop.asked[0].title, "Other disc");
    EXPECT_EQ(mods.calls.back(), "path pkg.a/feat1/disc=/games/other.cue");
    // A refused switch: the provider's reason, nothing sent.
    mods.refuse_at["enable"] = 2;
    click(host, "Lobby Mods/##lobby_mod_list", {"pkg.a", "feat1", "##en"});
    EXPECT_EQ(fake.caps_pushes, 1);
    EXPECT_TRUE(has(model.mod_status, "provider says no")) << model.mod_status;
    EXPECT_TRUE(has(lobby_mods(true), "provider says no"));
    mods.features.clear();
    EXPECT_TRUE(has(lobby_mods(true), "No mod features installed."));
    click(host, "Lobby Mods", {"Close"});
    EXPECT_EQ(model.open_lobby_mods, 0);
}

TEST_F(LobbyDialogs, AGuestSeesTheHostsPlanAndWhatItLacks) {
    model.open_lobby_mods = 1;
    constexpr const char* kVanilla = "The host has not enabled any mods \xE2\x80\x94 vanilla match.";
    constexpr const char* kAllHere = "You have every mod this lobby needs.";
    constexpr const char* kNoDownload = "This build cannot download mods from the host yet.";
    constexpr const char* kOtherDump = "One or more mods target a different dump of this game than yours.";
    lobby_mods(false);
    std::string text = lobby_mods(false);
    EXPECT_TRUE(has(text, "The host picks this lobby's mods."));
    EXPECT_TRUE(has(text, kVanilla));
    EXPECT_FALSE(has(text, kAllHere));
    EXPECT_FALSE(has(text, kNoDownload));
    fake.plan_mod("pkg.a", "Alpha", true).builtin = 1;
    fake.plan_mod("pkg.b", "Beta", false);
    fake.mods_missing = 1;
    text = lobby_mods(false);
    EXPECT_TRUE(has(text, "OK"));
    EXPECT_TRUE(has(text, "1.0  [built-in]"));
    EXPECT_TRUE(has(text, "--"));
    EXPECT_TRUE(has(text, "1.0  \xE2\x80\x94 not installed"));
    EXPECT_TRUE(has(text, "1 mod(s) unavailable. The match cannot start until they are."));
    EXPECT_TRUE(has(text, kNoDownload));
    EXPECT_FALSE(has(text, kOtherDump));
    EXPECT_FALSE(has(text, "Download All"));
    std::snprintf(fake.plan[1].status, sizeof fake.plan[1].status, "%s", "made for another disc image");
    text = lobby_mods(false);
    EXPECT_TRUE(has(text, "1.0  \xE2\x80\x94 made for another disc image"));
    EXPECT_TRUE(has(text, kOtherDump));
    fake.plan[1].installed = 1;
    fake.plan[1].status[0] = '\0';
    fake.mods_missing = 0;
    text = lobby_mods(false);
    EXPECT_TRUE(has(text, kAllHere));
    EXPECT_FALSE(has(text, kNoDownload));
    EXPECT_FALSE(has(text, "unavailable"));
}

}  // namespace
