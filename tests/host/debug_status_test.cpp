// Status the debug server reads from the host.
#include <gtest/gtest.h>

#include <string>

#include "host/config_layer/host_config_state.h"
#include "host/debug_status.h"
#include "host/host_startup.h"

namespace {

TEST(DebugStatus, FmvConfigCopiesSettingsAndNamesAMissingGameToml) {
    // The path is a global that outlives the test, so its earlier value is put back at the end.
    const char* const saved = g_active_config_path;
    g_auto_skip_fmv = 1;
    g_fmv_skip_total_table = 0x80012340u;
    g_fmv_skip_movie_id = 7;
    g_fmv_skip_no_xa_hold = 3;
    g_active_config_path = nullptr;
    uint32_t skip = 0, table = 0, movie = 0, hold = 0;
    const char* path = nullptr;
    debug_get_fmv_config(&skip, &table, &movie, &hold, &path);
    EXPECT_EQ(skip, 1u);
    EXPECT_EQ(table, 0x80012340u);
    EXPECT_EQ(movie, 7u);
    EXPECT_EQ(hold, 3u);
    EXPECT_STREQ(path, "(null)");
    g_active_config_path = "/games/x/game.toml";
    // A null output is skipped, so a caller can ask for the path alone.
    debug_get_fmv_config(nullptr, nullptr, nullptr, nullptr, &path);
    EXPECT_STREQ(path, "/games/x/game.toml");
    g_active_config_path = saved;
}

TEST(DebugStatus, ToggleKeyIsUnavailableAndShortensItsMessage) {
    char text[64] = "x";
    EXPECT_EQ(psx_debug_toggle_key(5, text, sizeof text), 0);
    EXPECT_STREQ(text, "unavailable (debug tools not built)");
    // Twelve bytes hold exactly the 11 letters of "unavailable" and the terminator, so the reason
    // in brackets falls away.
    char small[12] = {};
    EXPECT_EQ(psx_debug_toggle_key(5, small, sizeof small), 0);
    EXPECT_STREQ(small, "unavailable");
    // Without a buffer there is nowhere to write, and the answer is still 0.
    EXPECT_EQ(psx_debug_toggle_key(5, nullptr, 10), 0);
}

}  // namespace
