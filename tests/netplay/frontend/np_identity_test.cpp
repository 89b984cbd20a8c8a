#include "netplay/frontend/np_identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/config_layer/host_config_state.h"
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

TEST_F(Identity, UnreadableSettingsAreLeftAlone) {
    const std::string broken = "[netplay\nplayer_name = = \"x\"\n";
    std::ofstream(g_lnch_settings_path, std::ios::binary) << broken;
    ae_np_save_identity("Rin", "wss://lobby.example:443/ws");
    EXPECT_EQ(settings(), broken);
}

}  // namespace
