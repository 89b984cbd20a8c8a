/*
 * Asks the running debug server for sound data and compares its JSON replies with whole lines or
 * fragments. The fixture starts the server, debug_test_on_emu feeds events to the fakes on the
 * thread that polls, and debug_test_ask carries one command and brings back its reply. The server
 * outlives a single test, so the zero total expected at the start of the event test holds only
 * while nothing else in the process has added events.
 */
#include "debug/server/debug_sound_cmds.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_sound.h"

#include <gtest/gtest.h>
#include <string>

namespace {

class SoundDiag : public ::testing::Test {
protected:
    void SetUp() override { debug_test_start_server(); }
};

// The read is cut short at 0x80000 instead of being refused: from 0x7FFF0 only 0x10 = 16 of the 32
// bytes asked for remain. A start exactly at the end is still accepted and yields no bytes.
TEST_F(SoundDiag, SpuRamStopsAtTheEndOfSpuRam) {
    const std::string tail = debug_test_ask("\"cmd\":\"spu_ram\",\"id\":1,\"addr\":\"0x7FFF0\",\"len\":32");
    EXPECT_EQ(tail, "{\"id\":1,\"ok\":true,\"addr\":\"0x7FFF0\",\"len\":16,\"hex\":\"F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"spu_ram\",\"id\":2,\"addr\":\"0x80000\""),
              "{\"id\":2,\"ok\":true,\"addr\":\"0x80000\",\"len\":0,\"hex\":\"\"}\n");
}

TEST_F(SoundDiag, EventListsClampTheirCountAndNameUnknownKinds) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"spu_events\",\"id\":1"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"count\":0,\"events\":[]}\n");
    debug_test_on_emu([] {
        // 9000 exceeds what either list returns (4096 and 8192), so both limits are reached. The
        // modulo fixes the kinds of the newest entries: 8999 % 7 = 4 prints as END_LOOP, 8998 % 12
        // = 10 as SINK_DROP, and 8999 % 12 = 11 has no name and prints as "?".
        for (int i = 0; i < 9000; ++i) {
            fake_spu_event_add(static_cast<uint8_t>(i % 7));
            fake_audio_event_add(static_cast<uint16_t>(i % 12));
        }
    });
    // A count of 0 is raised to 1, and the one entry returned is the newest.
    const std::string one = debug_test_ask("\"cmd\":\"spu_events\",\"id\":2,\"count\":0");
    EXPECT_EQ(one, "{\"id\":2,\"ok\":true,\"total\":9000,\"count\":1,\"events\":[{\"seq\":8999,\"frame\":0,\"kind\":\"END_LOOP\","
                   "\"v\":3,\"pitch\":\"0x0000\",\"addr\":\"0x00000\",\"adsr_lo\":\"0x0000\",\"adsr_hi\":\"0x0000\","
                   "\"vol_l\":\"0x0000\",\"vol_r\":\"0x0000\"}]}\n");
    const std::string spu = debug_test_ask("\"cmd\":\"spu_events\",\"id\":3,\"count\":99999");
    EXPECT_EQ(debug_test_count(spu, "{\"seq\":"), 4096);
    EXPECT_NE(spu.find("{\"seq\":8994,\"frame\":0,\"kind\":\"?\","), std::string::npos);  // kind 6
    EXPECT_NE(spu.find("{\"seq\":8995,\"frame\":0,\"kind\":\"?\","), std::string::npos);  // kind 0
    const std::string audio = debug_test_ask("\"cmd\":\"audio_events\",\"id\":4,\"count\":99999");
    EXPECT_EQ(debug_test_count(audio, "{\"seq\":"), 8192);
    EXPECT_NE(audio.find("{\"seq\":8999,\"smp\":0,\"frame\":0,\"kind\":\"?\",\"a\":\"0x10\",\"b\":\"0x0\"}]}"),
              std::string::npos);
    EXPECT_NE(audio.find("{\"seq\":8998,\"smp\":0,\"frame\":0,\"kind\":\"SINK_DROP\","), std::string::npos);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"spu_events_reset\",\"id\":5"), "{\"id\":5,\"ok\":true}\n\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"spu_events\",\"id\":6"),
              "{\"id\":6,\"ok\":true,\"total\":0,\"count\":0,\"events\":[]}\n");
}

TEST_F(SoundDiag, AudioWavChecksItsPathThenReportsTheWriter) {
    // The first three cases fail on the path itself. The last has an acceptable relative path, so
    // it gets as far as the writer and returns the writer's own error text.
    const struct {
        const char* args;
        const char* err;
    } cases[] = {
        {"", "missing path"},
        {",\"path\":\"/tmp/out.wav\"", "path not allowed"},
        {",\"path\":\"a/../../out.wav\"", "path not allowed"},
        {",\"path\":\"out.wav\",\"tap\":1", "dump failed (bad tap/path or empty ring)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(debug_test_ask(std::string("\"cmd\":\"audio_wav\",\"id\":1") + c.args),
                  std::string("{\"id\":1,\"ok\":false,\"err\":\"") + c.err + "\"}\n")
            << c.args;
}

TEST_F(SoundDiag, RegistersAndVoices) {
    const std::string status = debug_test_ask("\"cmd\":\"spu_status\",\"id\":1");
    EXPECT_NE(status.find("\"cd_l\":-1,\"cd_r\":0,"), std::string::npos);
    EXPECT_NE(status.find("\"reverb_on\":1,"), std::string::npos);
    const std::string voices = debug_test_ask("\"cmd\":\"spu_voices\",\"id\":2");
    EXPECT_EQ(debug_test_count(voices, "{\"v\":"), 24);
    EXPECT_NE(voices.find("{\"v\":23,\"active\":0,\"vol_l\":\"0x0000\",\"vol_r\":\"0x0000\",\"pitch\":\"0x0000\","
                          "\"start\":\"0x010B8\","),
              std::string::npos);
    // A value of -2 shows that current volumes print as signed numbers, and the closing brackets
    // tie the match to the last voice in the list.
    EXPECT_NE(voices.find("\"vol_cur_l\":-2,\"vol_cur_r\":0}]}\n"), std::string::npos);
}

TEST_F(SoundDiag, AudioStatsBeforeTheFirstPump) {
    const std::string reply = debug_test_ask("\"cmd\":\"audio_stats\",\"id\":1");
    EXPECT_NE(reply.find("\"queue_hiwater\":0,\"queue_lowater\":0,"), std::string::npos);
    EXPECT_NE(reply.find("\"out\":{\"active\":0,\"mode\":\"bridge-pull\",\"host_rate\":48000,\"fill_ms\":0.0,"),
              std::string::npos);
    EXPECT_EQ(debug_test_count(reply, "\"rate\":44100}"), 3);
}

}  // namespace
