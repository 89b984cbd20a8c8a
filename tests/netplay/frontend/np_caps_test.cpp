/*
 * Checks that the launcher's match choices stay in range and reach the lobby in the right form.
 * The choices live in process-wide globals: the setters clamp on the way in and the getters clamp
 * again on the way out, and a room's capability record answers instead while it is marked present.
 * Other cases pack the same globals into a capability record, settle the session BIOS and publish
 * the memory-card and BIOS offers. Since this state outlives a test, the fixture sets it to known
 * values first, and tests write to it directly to get values the setters would not store.
 */
#include "netplay/frontend/np_caps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/config_layer/host_config_state.h"
#include "netplay/lobby/lobby_bios.h"
#include "netplay/lobby/lobby_state.h"

namespace {

class MatchChoices : public testing::Test {
  protected:
    void SetUp() override {
        std::memset(&g_lc, 0, sizeof g_lc);
        psx_lobby_match_caps_reset(psx_lobby_match_caps());
        // 6 and 10 lie inside the ranges 2 to 20 and 2 to 16, so clamping leaves them alone and a
        // later read of 6 shows that the launcher's own value answered.
        g_lnch_lobby_input_delay = 6;
        g_lnch_lobby_input_prediction = 10;
        g_lnch_multitap_analog = 1;
        g_force_digital_pads = 0;
        g_lnch_memcard_offer = PsxLobbyMemcardOffer{};
    }
    void TearDown() override {
        std::memset(&g_lc, 0, sizeof g_lc);
        psx_lobby_match_caps_reset(psx_lobby_match_caps());
        g_force_digital_pads = 0;
        // SetUp does not touch the session BIOS, so a token left by a test has to be cleared here.
        ae_np_set_session_bios_token("", 0);
    }
};

// Choices are kept within their ranges whatever the launcher passes.
TEST_F(MatchChoices, SettersClamp) {
    struct Case {
        int32_t (*set)(void*, int32_t);
        int32_t value;
        const int32_t* stored;
        int32_t want;
    } cases[] = {
        {ae_np_input_delay_set, 25, &g_lnch_lobby_input_delay, 20},
        {ae_np_input_delay_set, 0, &g_lnch_lobby_input_delay, 2},
        {ae_np_input_delay_set, 9, &g_lnch_lobby_input_delay, 9},
        {ae_np_input_prediction_set, 1, &g_lnch_lobby_input_prediction, 2},
        {ae_np_input_prediction_set, 99, &g_lnch_lobby_input_prediction, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.set(nullptr, c.value), 0);
        EXPECT_EQ(*c.stored, c.want);
    }
    // The last delay row of the table left 9 in the global, so the order of the rows matters here.
    EXPECT_EQ(ae_np_input_delay_get(nullptr), 9);
    // Forced digital pads win on both paths: the setter stores 0 when asked for 1, and the getter
    // gives 0 although 1 was written straight into the global.
    g_force_digital_pads = 1;
    ae_np_multitap_analog_set(nullptr, 1);
    EXPECT_EQ(g_lnch_multitap_analog, 0);
    g_lnch_multitap_analog = 1;
    EXPECT_EQ(ae_np_multitap_analog_get(nullptr), 0);
}

// In a lobby-server room the room's capabilities answer, still clamped.
TEST_F(MatchChoices, RoomCapabilitiesAnswer) {
    PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    caps->present = 1;
    caps->input_delay = 30;
    caps->input_prediction = 1;
    caps->multitap_analog = 0;
    EXPECT_EQ(ae_np_input_delay_get(nullptr), 20);
    EXPECT_EQ(ae_np_input_prediction_get(nullptr), 2);
    EXPECT_EQ(ae_np_multitap_analog_get(nullptr), 0);
    // Dropping the flag alone brings back the launcher's 6 and 1, while the room's 30 and 0 are
    // still in the record.
    caps->present = 0;
    EXPECT_EQ(ae_np_input_delay_get(nullptr), 6);
    EXPECT_EQ(ae_np_multitap_analog_get(nullptr), 1);
}

TEST_F(MatchChoices, CapabilitiesFromSettings) {
    DorvikLauncherCSettings s{};
    s.DisplayAspect = 2;
    s.MultitapAnalog = 0;
    s.SkipFmv = 1;
    // The delay comes from this global, 40 cut to 20, while multitap follows the settings' 0
    // although its global is 1.
    g_lnch_lobby_input_delay = 40;
    const PsxLobbyMatchCaps c = ae_netplay_caps_from_settings(&s);
    EXPECT_EQ(c.present, 1);
    EXPECT_EQ(c.aspect_num, 21);
    EXPECT_EQ(c.aspect_den, 9);
    EXPECT_EQ(c.input_delay, 20);
    EXPECT_EQ(c.multitap_analog, 0);
    EXPECT_EQ(c.auto_skip_fmv, 1);
    EXPECT_EQ(c.guest_memcard_active, 0);
    const PsxLobbyMatchCaps none = ae_netplay_caps_from_settings(nullptr);
    EXPECT_EQ(none.aspect_num, 4);
    EXPECT_EQ(none.aspect_den, 3);
    EXPECT_EQ(none.multitap_analog, 1);
}

// Only the two BIOS this program boots can be the session's; the CRC
// belongs to the retail image alone.
TEST_F(MatchChoices, SessionBiosToken) {
    struct Case {
        const char* token;
        const char* want;
        uint32_t crc;
    } cases[] = {{"scph1001", "scph1001", 0x37157331u}, {"openbios", "openbios", 0}, {"scph5501", "", 0},
                 {"", "", 0},                           {nullptr, "", 0},           {"SCPH1001", "", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token ? c.token : "(null)");
        // Starting from an accepted token with CRC 1 shows that a refused token clears both name
        // and CRC, and that an accepted one replaces the CRC.
        ae_np_set_session_bios_token("scph1001", 1);
        ae_np_set_session_bios_token(c.token, 0x37157331u);
        EXPECT_STREQ(g_lnch_session_bios, c.want);
        EXPECT_EQ(g_lnch_session_bios_crc, c.crc);
    }
    testing::internal::CaptureStdout();
    ae_np_set_session_bios_token("", 0);
    ae_np_log_settled_bios("lobby");
    ae_np_set_session_bios_token("scph1001", 0x37157331u);
    ae_np_log_settled_bios("LAN");
    const std::string out = testing::internal::GetCapturedStdout();
    // With an empty token the log still names openbios, the BIOS used when no other is settled.
    EXPECT_EQ(out.rfind("quelvaron: lobby settled session BIOS = openbios\n", 0), 0u) << out;
    EXPECT_NE(out.find("quelvaron: LAN settled session BIOS = scph1001 (retail "), std::string::npos) << out;
    EXPECT_NE(out.find(", crc 37157331)\n"), std::string::npos) << out;
}

// The ready op carries the memory-card offer: an unchanged offer sends
// nothing again.
TEST_F(MatchChoices, SameMemcardOfferSendsOnce) {
    g_lc.in_lobby = 1;
    EXPECT_EQ(ae_np_memcard_offer_set(nullptr, 1, 1), 0);
    const int32_t after_first = g_lc.send_count;
    EXPECT_GT(after_first, 0);
    // A share of -1 stands for the stored 1, so the offer is unchanged and the send counter stays;
    // the 0 below is a real change and sends.
    EXPECT_EQ(ae_np_memcard_offer_set(nullptr, 1, -1), 0);  // share kept
    EXPECT_EQ(g_lc.send_count, after_first);
    EXPECT_EQ(psx_lobby_memcard_offer()->share, 1);
    EXPECT_EQ(ae_np_memcard_offer_set(nullptr, 1, 0), 0);
    EXPECT_GT(g_lc.send_count, after_first);
}

// With no retail image anywhere, the shipped BIOS is offered and preferred.
TEST_F(MatchChoices, BiosOfferWithoutRetailImage) {
    ae_np_refresh_bios_offer(nullptr);
    const PsxLobbyBiosOffer* o = psx_lobby_bios_offer();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->present, 1);
    EXPECT_EQ(o->can_openbios, 1);
    EXPECT_EQ(o->has_scph1001, 0);
    EXPECT_EQ(o->prefers_openbios, 1);
    EXPECT_EQ(o->retail_crc, 0u);
}

}  // namespace
