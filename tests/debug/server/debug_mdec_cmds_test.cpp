/*
 * Checks the movie diagnostics: the quiet flag with its environment setting, the decoder trace
 * ring and the state report. The flag is driven by direct calls, the rest by text commands over
 * records from fakes. The flag tests depend on process-wide state, so the environment and its
 * cache must be set up before the first call that sets the flag.
 */
#include "debug/server/debug_mdec_cmds.h"
#include "debug/server/debug_server_neighbours.h"
#include "platform/plat_env.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_machine_diag.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

class MovieDiag : public ::testing::Test {
protected:
    void SetUp() override { debug_test_start_server(); }
};

// Each test runs in its own process, so the permission is decided here.
TEST_F(MovieDiag, QuietFlagRefusedByTheSettingReadOnce) {
    setenv("PSX_DEBUG_FMV_QUIET", "0", 1);
    plat_env_reset_cache();
    debug_server_set_fmv_quiet(1);
    EXPECT_EQ(debug_server_fmv_quiet(), 0);
    // Resetting the cache makes the new value visible to the environment layer, yet the flag stays
    // refused: the answer from the first call is kept for the life of the process.
    setenv("PSX_DEBUG_FMV_QUIET", "1", 1);
    plat_env_reset_cache();
    debug_server_set_fmv_quiet(1);
    EXPECT_EQ(debug_server_fmv_quiet(), 0);
    unsetenv("PSX_DEBUG_FMV_QUIET");
    plat_env_reset_cache();
}

TEST_F(MovieDiag, QuietFlagSetsAndClearsWhenPermitted) {
    // Leaving the variable unset counts as permission.
    unsetenv("PSX_DEBUG_FMV_QUIET");
    plat_env_reset_cache();
    debug_server_set_fmv_quiet(1);
    EXPECT_EQ(debug_server_fmv_quiet(), 1);
    debug_server_set_fmv_quiet(0);
    EXPECT_EQ(debug_server_fmv_quiet(), 0);
}

TEST_F(MovieDiag, TraceWindowIsClampedToTheRing) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"mdec_trace\",\"id\":1"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n");
    debug_test_on_emu([] {
        // The kind is the index modulo 13, so the expected names follow from seq: 100 gives 9, 116
        // gives 12, which has no name, and 261 gives 1.
        for (uint32_t i = 0; i < 4096 + 100; ++i) fake_mdec_event_add(i % 13);
    });
    const std::string big = debug_test_ask("\"cmd\":\"mdec_trace\",\"id\":2,\"count\":5000,\"seq_lo\":\"0\",\"seq_hi\":\"99999\"");
    // The lower bound rises to the oldest held record, 4196 - 4096 = 100. The upper bound falls to
    // 4196, one past the last record.
    EXPECT_EQ(big.rfind("{\"id\":2,\"ok\":true,\"total\":4196,\"oldest\":100,\"seq_lo\":100,\"seq_hi\":4196,"
                        "\"entries\":[{\"seq\":100,\"frame\":0,\"kind\":\"dma_out_end\",",
                        0),
              0u);
    EXPECT_NE(big.find("],\"emitted\":4096}\n"), std::string::npos);
    EXPECT_NE(big.find("{\"seq\":116,\"frame\":0,\"kind\":\"unknown\","), std::string::npos);
    // "0x105" is 261. The count of 0 becomes 1 and picks the first record of the window, not the
    // newest.
    const std::string one = debug_test_ask("\"cmd\":\"mdec_trace\",\"id\":3,\"count\":0,\"seq_lo\":\"0x105\"");
    EXPECT_NE(one.find("\"seq_lo\":261,\"seq_hi\":4196,\"entries\":[{\"seq\":261,\"frame\":0,\"kind\":\"reset\","),
              std::string::npos);
    EXPECT_NE(one.find("],\"emitted\":1}\n"), std::string::npos);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"mdec_trace_clear\",\"id\":4"), "{\"id\":4,\"ok\":true}\n");
    EXPECT_NE(debug_test_ask("\"cmd\":\"mdec_state\",\"id\":5").find("\"trace_total\":0}"), std::string::npos);
}

TEST_F(MovieDiag, FmvStateEscapesTheConfigPath) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"fmv_state\",\"id\":1"),
              "{\"id\":1,\"ok\":true,\"config_path\":\"(null)\",\"auto_skip_fmv\":1,\"fmv_skip_no_xa_hold\":0,"
              "\"fmv_skip_total_table\":\"0x80012000\",\"fmv_skip_movie_id\":\"0x80012004\",\"mdec_decode_count\":3,"
              "\"mdec_decode_macroblocks\":6,\"mdec_dma_out_words\":0,\"xa_stream_active\":0,\"cd_dataready_fires\":11,"
              "\"cd_irq_delivered\":0,\"pad1\":\"0xFFEF\"}\n");
    fake_set_config_path("games/a\"b\\c\n.toml");
    const std::string reply = debug_test_ask("\"cmd\":\"fmv_state\",\"id\":2");
    EXPECT_NE(reply.find("\"config_path\":\"games/a\\\"b\\\\c\\u000A.toml\","), std::string::npos);
}

}  // namespace
