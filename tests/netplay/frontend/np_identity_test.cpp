#include "netplay/frontend/np_identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/config_layer/host_config_state.h"
#include "net/lobby/dnet_account.h"
#include "netplay/frontend/np_callbacks.h"
#include "netplay/frontend/np_room.h"
#include "netplay/lobby/lobby_client.h"
#include "netplay/lobby/lobby_room.h"
#include "netplay/lobby/lobby_state.h"
#include "netplay/fake_lobby/fake_lobby.h"

namespace {

namespace fs = std::filesystem;

class Identity : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qv_np_identity_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        g_lnch_settings_path = dir_ / "settings.toml";
    }
    void TearDown() override {
        g_lnch_settings_path.clear();
        fs::remove_all(dir_);
    }
    std::string settings() const {
        std::ifstream in(g_lnch_settings_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_;
};

TEST_F(Identity, NameIsStoredInSettings) {
    ae_np_set_player_name(nullptr, "Rin");
    EXPECT_STREQ(psx_lobby_display_name(), "Rin");
    EXPECT_NE(settings().find("player_name = \"Rin\""), std::string::npos) << settings();
    // No name: the lobby shows "Player", the stored one stays.
    ae_np_set_player_name(nullptr, "");
    EXPECT_STREQ(psx_lobby_display_name(), "Player");
    EXPECT_NE(settings().find("player_name = \"Rin\""), std::string::npos) << settings();
}

// The sign-in goes where the saved lobby URL points, at once (before any
// pump of the launcher's frame), and in the clear exactly when the lobby
// connection may be.
TEST_F(Identity, SignInTakesTheSavedLobbyUrlAndItsPlaintextSetting) {
    dnet_account_reset_for_test();
    ae_np_fill_callback_slots(0);
    g_lnch_lobby_url = "ws://lobby.example:9100/lobby";
    psx_lobby_set_allow_plaintext(1);
    ae_np_account_sync_now();
    EXPECT_EQ(dnet_account_allows_plaintext(), 1);
    // Not allowed: the sign-in, begun before any pump, goes to the saved
    // lobby and stops short of sending in the clear.
    psx_lobby_set_allow_plaintext(0);
    testing::internal::CaptureStderr();
    g_lnch_netplay_callbacks.account_login_begin(nullptr);
    EXPECT_EQ(dnet_account_allows_plaintext(), 0);
    char host[128];
    int port = 0;
    EXPECT_EQ(dnet_account_endpoint(host, sizeof host, &port), 0);
    EXPECT_STREQ(host, "lobby.example");
    EXPECT_EQ(port, 9100);
    for (int i = 0; i < 500 && dnet_account_state() == 1; ++i) usleep(10000);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not sending sign-in requests unencrypted"),
              std::string::npos);
    g_lnch_lobby_url.clear();
    dnet_account_reset_for_test();
}

// A lobby address saved while connected to another lobby moves the
// connection there at once, not at the next start.
TEST_F(Identity, AChangedLobbyUrlIsConnectedAtOnce) {
    FakeLobby first, second;
    ASSERT_TRUE(first.ok() && second.ok());
    const auto url_of = [](const FakeLobby& f) { return "ws://127.0.0.1:" + std::to_string(f.port()) + "/lobby"; };
    const auto settled = [](FakeLobby& f) {
        for (int i = 0; i < 1000; ++i) {
            psx_lobby_pump();
            if (f.clients() >= 1 && g_lc.ws_open && g_lc.player_id[0]) return true;
            usleep(5000);
        }
        return false;
    };
    psx_lobby_set_allow_plaintext(1);
    testing::internal::CaptureStderr();
    g_lnch_lobby_url = url_of(first);
    ASSERT_EQ(ae_np_connect(nullptr), 0);
    ASSERT_TRUE(settled(first));
    ae_np_set_lobby_url(nullptr, url_of(second).c_str());
    EXPECT_TRUE(settled(second)) << "the client stayed on the old lobby";
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("psx_lobby: the lobby address changed; reconnecting"), std::string::npos) << log;
    EXPECT_NE(settings().find(url_of(second)), std::string::npos) << settings();
    // The same address again leaves the connection as it is.
    const int clients = second.clients();
    ae_np_set_lobby_url(nullptr, url_of(second).c_str());
    for (int i = 0; i < 20; ++i) psx_lobby_pump();
    EXPECT_EQ(second.clients(), clients);
    EXPECT_TRUE(psx_lobby_connected());
    psx_lobby_disconnect();
    for (int i = 0; i < 1000 && psx_lobby_connecting(); ++i) {
        psx_lobby_pump();
        usleep(5000);
    }
    psx_lobby_set_allow_plaintext(0);
    g_lnch_lobby_url.clear();
    dnet_account_reset_for_test();
}

// The test lobby has no accounts and says so as such a lobby does: a
// sign-in there ends with "no sign-in here", the launcher offers none, and
// the player goes on to the room list as a guest.
TEST_F(Identity, TheTestLobbyAnswersSignInAsALobbyWithoutAccounts) {
    FakeLobby lobby;
    ASSERT_TRUE(lobby.ok());
    dnet_account_reset_for_test();
    ae_np_fill_callback_slots(0);
    g_lnch_lobby_url = "ws://127.0.0.1:" + std::to_string(lobby.port()) + "/lobby";
    psx_lobby_set_allow_plaintext(1);
    ae_np_account_sync_now();
    testing::internal::CaptureStderr();
    g_lnch_netplay_callbacks.account_login_begin(nullptr);
    for (int i = 0; i < 500 && dnet_account_state() == 1; ++i) usleep(10000);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(dnet_account_error(), "This lobby server does not offer Discord sign-in.");
    EXPECT_EQ(g_lnch_netplay_callbacks.account_available(nullptr), 0);
    EXPECT_NE(lobby.upgrade_request(0).find("POST /auth/discord/start"), std::string::npos);
    EXPECT_EQ(lobby.protocol_errors(), 0);
    psx_lobby_set_allow_plaintext(0);
    g_lnch_lobby_url.clear();
    dnet_account_reset_for_test();
}

TEST_F(Identity, UnreadableSettingsAreLeftAlone) {
    const std::string broken = "[netplay\nplayer_name = = \"x\"\n";
    std::ofstream(g_lnch_settings_path, std::ios::binary) << broken;
    ae_np_save_identity("Rin", "wss://lobby.example:443/ws");
    EXPECT_EQ(settings(), broken);
}

}  // namespace
