#include "host/replay/replay_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/config_layer/host_config_state.h"
#include "host/session/session_mods.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_pad.h"

namespace {

std::vector<std::string> keys_of(const std::string& text) {
    std::vector<std::string> keys;
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = text.find('\n', pos);
        keys.push_back(text.substr(pos, text.find('=', pos) - pos));
        pos = end + 1;
    }
    return keys;
}

std::string apply(const std::string& text) {
    char differences[256] = {};
    replay_settings_apply_text(text.c_str(), differences, sizeof differences);
    return differences;
}

class ReplayHostSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        sio_init();
        cdrom_set_speed(2);
        g_turbo_load_wall_multiplier = 4;
    }
};

TEST_F(ReplayHostSettingsTest, CaptureListsTheKeysInOrderAndApplyRestores) {
    char text[4096];
    replay_settings_capture_text(text, sizeof text);
    EXPECT_EQ(keys_of(text), (std::vector<std::string>{"cd_speed", "cd_instant_rate", "turbo_loads", "turbo_load_wall",
                                                       "p1_connected", "p1_config_capable", "mods", "cd_game_speed",
                                                       "auto_skip_fmv", "idle_skip", "p1_analog", "p2_connected",
                                                       "p2_config_capable", "p2_analog", "game_entry_low_ram",
                                                       "low_ram_stores"}));
    EXPECT_NE(std::string(text).find("mods=none\n"), std::string::npos);
    const std::string saved = text;
    EXPECT_EQ(apply("cd_speed=4\nturbo_load_wall=0\nnot a setting line\n"), "");
    EXPECT_EQ(cdrom_get_speed(), 4);
    EXPECT_EQ(g_turbo_load_wall_multiplier, 0);
    EXPECT_EQ(apply(saved), "");
    EXPECT_EQ(cdrom_get_speed(), 2);
    EXPECT_EQ(g_turbo_load_wall_multiplier, 4);
}

TEST_F(ReplayHostSettingsTest, UndocumentedValuesAreDifferencesAndChangeNothing) {
    const int analog = sio_get_pad_analog(0);
    EXPECT_EQ(apply("cd_speed=3\np1_analog=7\nturbo_load_wall=1e9\ncd_game_speed=02\nturbo_loads=2\n"
                    "mods=0123\nlow_ram_stores=some\nsecret=1\n"),
              "cd_speed, p1_analog, turbo_load_wall, cd_game_speed, turbo_loads, enabled mods, low_ram_stores, "
              "secret");
    EXPECT_EQ(cdrom_get_speed(), 2);
    EXPECT_EQ(sio_get_pad_analog(0), analog);
    EXPECT_EQ(g_turbo_load_wall_multiplier, 4);
}

TEST(ReplayTestInputTest, SeededGeneratorGivesAFixedSequenceHeldForEightFrames) {
    ReplayTestInput input;
    replay_test_input_seed(&input, 12345);
    std::vector<uint16_t> words;
    for (uint64_t frame = 0; frame < 48; ++frame) {
        const uint16_t w = replay_test_input_frame(&input, frame);
        if (frame % 8 == 0)
            words.push_back(w);
        else
            EXPECT_EQ(w, words.back()) << frame;
    }
    // 12345 x 1,664,525 + 1,013,904,223 = 0x05392A44: bit 20 set, bit 4 (bits 28-29 = 0) and bit 13
    // (bits 24-25 = 1) pressed.
    EXPECT_EQ(words, (std::vector<uint16_t>{0xDFEF, 0xEFEF, 0xFFFF, 0xFFFF, 0xEFBF, 0xFFFF}));
}

}  // namespace
