/*
 * Checks how a room's match settings are written to JSON and read back, and which records are
 * turned away. The helpers build a record marked as present, since the writer refuses one that is
 * not, and either encode it or wrap a bare object in the envelope the decoder expects. The reader
 * pulls delay and prediction into range but refuses a whole record for one bad mod package. The
 * mod offer works differently: the client stores it, and a getter reads it back.
 */
#include "netplay/lobby/lobby_caps.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

PsxLobbyMatchCaps present_caps() {
    PsxLobbyMatchCaps c;
    psx_lobby_match_caps_reset(&c);
    c.present = 1;
    return c;
}

// The size is above 2,147,483,647, so a detour through a signed 32-bit integer would show in the
// round trip.
PsxLobbyModPkg pkg(const char* id, const char* name) {
    PsxLobbyModPkg p{};
    std::snprintf(p.id, sizeof p.id, "%s", id);
    std::snprintf(p.ver, sizeof p.ver, "1.2");
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.feats, sizeof p.feats, "hud+,widescreen=1");
    p.builtin = 1;
    p.size = 4000000000u;
    return p;
}

// A refused record becomes a null JSON value, so the caller's comparison fails without an attempt
// to parse an empty text.
nlohmann::json encode(const PsxLobbyMatchCaps& c) {
    char buf[17000];
    if (!psx_lobby_encode_match_caps(buf, sizeof buf, &c)) return nullptr;
    return nlohmann::json::parse(buf)["match_caps"];
}

int decode(const std::string& caps_object, PsxLobbyMatchCaps* out) {
    return psx_lobby_decode_match_caps(("{\"v\":1,\"match_caps\":" + caps_object + "}").c_str(), out);
}

TEST(LobbyMatchCaps, ResetGivesTheRoomDefaults) {
    PsxLobbyMatchCaps c;
    // Filled with a pattern first, so a checked field that the reset skipped would keep a wrong
    // value instead of a lucky 0.
    std::memset(&c, 0x5A, sizeof c);
    psx_lobby_match_caps_reset(&c);
    EXPECT_EQ(c.present, 0);
    EXPECT_EQ(c.aspect_num, 4);
    EXPECT_EQ(c.aspect_den, 3);
    EXPECT_EQ(c.input_delay, 6);
    EXPECT_EQ(c.input_prediction, 10);
    EXPECT_EQ(c.guest_memcard, 1);
    EXPECT_EQ(c.mod_count, 0);
    EXPECT_EQ(c.language[0], 0);
}

TEST(LobbyMatchCaps, ReadingClampsAndDefaults) {
    // Delay is held to 0 to 20 and prediction to 2 to 16, so 25 becomes 20 and 1 becomes 2. An
    // absent number takes the default, 6 or 10, but a delay sent as text counts as 0. An absent
    // bios_hle reads as true, although a freshly reset record is written with false.
    struct Case {
        const char* object;
        int delay, prediction, bios_hle, guest_memcard;
    } cases[] = {
        {R"({"input_delay":25,"input_prediction":1})", 20, 2, 1, 1},
        {R"({"input_delay":-3,"input_prediction":40})", 0, 16, 1, 1},
        {R"({"bios_hle":false,"guest_memcard":false})", 6, 10, 0, 0},
        {R"({"input_delay":"7"})", 0, 10, 1, 1},
    };
    for (const auto& c : cases) {
        PsxLobbyMatchCaps out{};
        ASSERT_NE(decode(c.object, &out), 0) << c.object;
        EXPECT_EQ(out.present, 1);
        EXPECT_EQ(out.input_delay, c.delay) << c.object;
        EXPECT_EQ(out.input_prediction, c.prediction) << c.object;
        EXPECT_EQ(out.bios_hle, c.bios_hle) << c.object;
        EXPECT_EQ(out.guest_memcard, c.guest_memcard) << c.object;
    }
}

TEST(LobbyMatchCaps, LanguageIsCutAtItsFirstStrangeCharacter) {
    // The hyphen passes, while a space or a quote ends the code there; if nothing is left, en is
    // written.
    const struct {
        const char* in;
        const char* written;
    } cases[] = {{"pt-BR", "pt-BR"}, {"pt BR", "pt"}, {"", "en"}, {"\"x", "en"}};
    for (const auto& c : cases) {
        PsxLobbyMatchCaps caps = present_caps();
        std::snprintf(caps.language, sizeof caps.language, "%s", c.in);
        EXPECT_EQ(encode(caps)["language"], c.written) << c.in;
    }
}

TEST(LobbyMatchCaps, WritesTheMemberInItsKeyOrder) {
    PsxLobbyMatchCaps caps = present_caps();
    caps.relay_host = 1;
    std::snprintf(caps.session_bios, sizeof caps.session_bios, "scph1001");
    caps.session_bios_crc = 0x37157331u;
    char buf[2048];
    ASSERT_EQ(psx_lobby_encode_match_caps(buf, sizeof buf, &caps), 1);
    // Compared as text, not as parsed JSON, so key order and spacing are part of the check. A
    // relaying host is written with ice although relay_via_ice was not set in the record.
    EXPECT_STREQ(buf,
                 R"({"v":1,"match_caps":{"v":1,"aspect_num":4,"aspect_den":3,"turbo_loads":false,"bios_hle":false,)"
                 R"("fast_boot":false,"auto_skip_fmv":false,"input_delay":6,"input_prediction":10,"relay":"host",)"
                 R"("relay_via":"ice","force_input_relay":false,"force_turn":false,"rollback":false,"multitap_analog":false,)"
                 R"("guest_memcard":true,"guest_memcard_active":false,"language":"en","session_bios":"scph1001",)"
                 R"("session_bios_crc":"37157331"}})");
    PsxLobbyMatchCaps back{};
    ASSERT_NE(psx_lobby_decode_match_caps(buf, &back), 0);
    EXPECT_EQ(back.session_bios_crc, 0x37157331u);
    EXPECT_EQ(back.relay_host, 1);
    EXPECT_EQ(back.relay_via_ice, 1) << "the preference, not the record's flag";

    caps.relay_host = 0;
    caps.relay_via_ice = 1;
    ASSERT_EQ(psx_lobby_encode_match_caps(buf, sizeof buf, &caps), 1);
    // The opening quote in the search matters: it finds relay and relay_via but not
    // force_input_relay, which is still written.
    EXPECT_EQ(std::strstr(buf, "\"relay"), nullptr) << "no relay members without a relaying host";
}

TEST(LobbyMatchCaps, ModsRoundTripWithAFullFingerprintOnly) {
    PsxLobbyMatchCaps caps = present_caps();
    caps.mod_count = 2;
    caps.mods[0] = pkg("org.example/hud", "HUD \"plus\"");
    caps.mods[1] = pkg("wide_1", "Wide");
    std::snprintf(caps.mod_plan_fp, sizeof caps.mod_plan_fp, "%s", std::string(64, 'a').c_str());
    char buf[17000];
    ASSERT_EQ(psx_lobby_encode_match_caps(buf, sizeof buf, &caps), 1);
    PsxLobbyMatchCaps back{};
    ASSERT_NE(psx_lobby_decode_match_caps(buf, &back), 0);
    ASSERT_EQ(back.mod_count, 2);
    EXPECT_STREQ(back.mods[0].id, "org.example/hud");
    EXPECT_STREQ(back.mods[0].name, "HUD \"plus\"");
    EXPECT_STREQ(back.mods[0].feats, "hud+,widescreen=1");
    EXPECT_EQ(back.mods[0].size, 4000000000u);
    EXPECT_EQ(back.mods[1].builtin, 1);

    // The writer accepts an empty fingerprint and sends it as it is; it is the reader that refuses
    // mods without one.
    caps.mod_plan_fp[0] = 0;
    ASSERT_EQ(psx_lobby_encode_match_caps(buf, sizeof buf, &caps), 1);
    EXPECT_EQ(nlohmann::json::parse(buf)["match_caps"]["mod_plan_fp"], "");
    PsxLobbyMatchCaps untouched{};
    // A marker that would be lost if the decoder reset or filled the struct before refusing.
    untouched.input_delay = 99;
    EXPECT_EQ(psx_lobby_decode_match_caps(buf, &untouched), 0);
    EXPECT_EQ(untouched.input_delay, 99) << "a refused record leaves out alone";
}

TEST(LobbyMatchCaps, WritersRefuseBadRecords) {
    char buf[17000];
    PsxLobbyMatchCaps absent = present_caps();
    absent.present = 0;
    EXPECT_EQ(psx_lobby_encode_match_caps(buf, sizeof buf, &absent), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(psx_lobby_set_match_caps(&absent), -1);

    PsxLobbyMatchCaps spaced = present_caps();
    spaced.mod_count = 1;
    spaced.mods[0] = pkg("bad id", "x");
    EXPECT_EQ(psx_lobby_encode_match_caps(buf, sizeof buf, &spaced), 0);

    PsxLobbyMatchCaps too_many = present_caps();
    // One more than the twelve packages the client stores in a mod offer.
    too_many.mod_count = 13;
    EXPECT_EQ(psx_lobby_encode_match_caps(buf, sizeof buf, &too_many), 0);

    PsxLobbyMatchCaps fine = present_caps();
    // 15 bytes are fewer than the 20 characters that open the envelope, while 200 hold the opening
    // but run out inside the member.
    EXPECT_EQ(psx_lobby_encode_match_caps(buf, 15, &fine), 0);
    EXPECT_EQ(psx_lobby_encode_match_caps(buf, 200, &fine), 0) << "the member does not fit";
}

TEST(LobbyMatchCaps, PackageReaderIsStrict) {
    const std::string fp = std::string(64, 'b');
    // One bad package refuses the whole record. The largest size is the top of an unsigned 32-bit
    // integer, so 4294967296 fails instead of wrapping to 0, and a name of 64 characters is
    // refused, not cut.
    const struct {
        const char* name;
        std::string mods;
        bool ok;
        uint32_t size;
    } cases[] = {
        {"missing size", R"([{"id":"a"}])", true, 0},
        {"largest size", R"([{"id":"a","size":4294967295}])", true, 4294967295u},
        {"size too large", R"([{"id":"a","size":4294967296}])", false, 0},
        {"size as text", R"([{"id":"a","size":"12"}])", false, 0},
        {"negative size", R"([{"id":"a","size":-1}])", false, 0},
        {"id with a space", R"([{"id":"a b"}])", false, 0},
        {"empty id", R"([{"id":""}])", false, 0},
        {"not an object", R"(["a"])", false, 0},
        {"bad feature char", R"([{"id":"a","feats":"x y"}])", false, 0},
        {"over-long name", R"([{"id":"a","name":")" + std::string(64, 'n') + R"("}])", false, 0},
        {"not an array", R"({"id":"a"})", false, 0},
    };
    for (const auto& c : cases) {
        PsxLobbyMatchCaps out{};
        const int rc = decode(R"({"mod_plan_fp":")" + fp + R"(","mods":)" + c.mods + "}", &out);
        EXPECT_EQ(rc != 0, c.ok) << c.name;
        if (c.ok && rc) {
            EXPECT_EQ(out.mods[0].size, c.size) << c.name;
        }
    }
    // The thirteen entries are well-formed, so the count alone causes the refusal.
    std::string thirteen = "[";
    for (int i = 0; i < 13; ++i) thirteen += std::string(i ? "," : "") + R"({"id":"m)" + std::to_string(i) + "\"}";
    PsxLobbyMatchCaps out{};
    EXPECT_EQ(decode(R"({"mod_plan_fp":")" + fp + R"(","mods":)" + thirteen + "]}", &out), 0);
}

TEST(LobbyMatchCaps, ModOfferStoresAtMostTwelve) {
    PsxLobbyModOffer offer{};
    offer.present = 1;
    offer.count = 20;
    // The return value is the count as offered, 20 or -4, while the stored count is held to 0 to
    // 12. A caller that needs the number kept has to read the stored offer.
    EXPECT_EQ(psx_lobby_set_mod_offer(&offer), 20);
    EXPECT_EQ(psx_lobby_mod_offer()->count, 12);
    offer.count = -4;
    EXPECT_EQ(psx_lobby_set_mod_offer(&offer), -4);
    EXPECT_EQ(psx_lobby_mod_offer()->count, 0);
    // Null withdraws the offer, so the stored one no longer counts as present.
    EXPECT_EQ(psx_lobby_set_mod_offer(nullptr), 0);
    EXPECT_EQ(psx_lobby_mod_offer()->present, 0);
}

}  // namespace
