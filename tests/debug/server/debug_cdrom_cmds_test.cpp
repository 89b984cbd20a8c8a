#include "debug/server/debug_cdrom_cmds.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_disc.h"

#include <gtest/gtest.h>
#include <string>

namespace {

class DiscDiag : public ::testing::Test {
protected:
    void SetUp() override { debug_test_start_server(); }
};

TEST_F(DiscDiag, DiscSelectNeedsARosterAndEscapesItsPaths) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"disc_select\",\"id\":1,\"n\":2"),
              "{\"id\":1,\"ok\":false,\"error\":\"no multi-disc roster registered\"}\n");
    debug_test_on_emu([] { fake_set_disc_roster({"discs/one.cue", "discs/t\"w\\o\x01.cue"}); });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"disc_select\",\"id\":2"),
              "{\"id\":2,\"ok\":true,\"count\":2,\"selected\":1,\"discs\":[\"discs/one.cue\","
              "\"discs/t\\\"w\\\\o\\u0001.cue\"],\"has_disc\":true,\"sectors\":1000,\"tracks\":1}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"disc_select\",\"id\":3,\"n\":3").rfind(
                  "{\"id\":3,\"ok\":false,\"count\":2,\"selected\":1,", 0),
              0u);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"disc_select\",\"id\":4,\"n\":2").rfind(
                  "{\"id\":4,\"ok\":true,\"count\":2,\"selected\":2,", 0),
              0u);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"cd_reinsert\",\"id\":5"), "{\"id\":5,\"ok\":true,\"has_disc\":true}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"disc_tray_log\",\"id\":6"),
              "{\"id\":6,\"ok\":true,\"total\":3,\"events\":["
              "{\"seq\":0,\"cycle\":0,\"origin\":\"debug_select\",\"requested\":3,\"from\":1,\"to\":1,"
              "\"result\":\"out_of_range\",\"rewind_dropped\":0},"
              "{\"seq\":1,\"cycle\":0,\"origin\":\"debug_select\",\"requested\":2,\"from\":1,\"to\":2,\"result\":\"ok\","
              "\"rewind_dropped\":0},"
              "{\"seq\":2,\"cycle\":0,\"origin\":\"debug_reinsert\",\"requested\":0,\"from\":2,\"to\":2,\"result\":\"ok\","
              "\"rewind_dropped\":0}]}\n");
}

TEST_F(DiscDiag, LoadSwitches) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"cdrom_instant_rate\",\"id\":1,\"n\":100000"),
              "{\"id\":1,\"ok\":true,\"instant_max_per_frame\":4096}\n\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"cdrom_instant_rate\",\"id\":2,\"n\":-3"),
              "{\"id\":2,\"ok\":true,\"instant_max_per_frame\":4096}\n\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"turbo_loads\",\"id\":3,\"n\":1"),
              "{\"id\":3,\"ok\":true,\"enabled\":1,\"load_active\":0,\"game_started\":1,\"turbo_frames\":0}\n\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"turbo_audio_sink\",\"id\":4,\"n\":2"),
              "{\"id\":4,\"ok\":true,\"enabled\":0,\"active\":0,\"discarded_spu_frames\":0}\n\n");
}

}  // namespace
