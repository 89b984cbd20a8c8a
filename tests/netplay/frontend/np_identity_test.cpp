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

TEST_F(Identity, UnreadableSettingsAreLeftAlone) {
    const std::string broken = "[netplay\nplayer_name = = \"x\"\n";
    std::ofstream(g_lnch_settings_path, std::ios::binary) << broken;
    ae_np_save_identity("Rin", "wss://lobby.example:443/ws");
    EXPECT_EQ(settings(), broken);
}

}  // namespace
