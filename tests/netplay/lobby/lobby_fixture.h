// Resets the lobby client's record around each case and reads what it queued.
#pragma once

#include "netplay/lobby/lobby_automatch.h"
#include "netplay/lobby/lobby_client.h"
#include "netplay/lobby/lobby_state.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// A monotonic clock the tests move by hand: lobby_set_mono_clock(lobby_test_clock).
inline int64_t g_lobby_test_ms;
inline int64_t lobby_test_clock(void) { return g_lobby_test_ms; }

class LobbyRecordTest : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        psx_lobby_disconnect();
        std::memset(g_lc.display_name, 0, sizeof g_lc.display_name);
        psx_lobby_set_game_identity("", "");
        g_lc.disc_fp[0] = 0;
        lobby_client_reset_keep_identity();
        g_am.error[0] = 0;
    }
    // Pretends to be connected (no socket: texts stay in the queue).
    static void fake_connected() { g_lc.connected = 1; }
    static void dispatch(const nlohmann::json& m) { handle_server_json(m.dump().c_str()); }
    static std::vector<nlohmann::json> queued() {
        std::vector<nlohmann::json> out;
        for (int i = 0; i < g_lc.send_count; ++i) out.push_back(nlohmann::json::parse(g_lc.send_queue[i]));
        g_lc.send_count = 0;
        return out;
    }
};
