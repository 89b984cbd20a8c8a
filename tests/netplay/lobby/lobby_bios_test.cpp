// BIOS settlement, CRC texts, the offers in the ready op and the host's start.
#include "netplay/lobby/lobby_bios.h"

#include "lobby_fixture.h"

#include <cstring>
#include <string>

using nlohmann::json;

namespace {

// Two dumps the client knows by name; an unknown one appears in its texts as BIOS and eight hex
// digits instead.
constexpr uint32_t kScph1001 = 0x37157331u;
constexpr uint32_t kScph5500 = 0xFF3EEB8Cu;
// The names follow the order of the entries, so this text fits a list with the SCPH1001 player
// first.
const char* const kDifferent =
    "Players use different BIOS images (SCPH1001 and SCPH5500), and not everyone has OpenBIOS. Use the same BIOS "
    "dump.";
const char* const kNoDump =
    "A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS.";

// present, can open, has retail, prefers open, crc, is host
NetplayBiosEntry offer(int can_open, int retail, int prefer, uint32_t crc, int host) {
    // The leading 1 marks the offer as present; a zeroed entry stands for a player who sent none.
    return NetplayBiosEntry{1, can_open, retail, prefer, crc, host};
}

struct SettleCase {
    const char* name;
    NetplayBiosEntry a, b;
    int32_t kind;
    uint32_t crc;
    const char* refusal;
};

}  // namespace

// The cases pin the order of choice. The retail dump wins when both players have one with the same
// CRC and the host does not prefer the open BIOS; the guest's preference does not count. Otherwise
// the open BIOS is taken if both can boot it, and failing that the start is refused. A player
// without an offer counts as able to boot the open BIOS but as having no retail dump, so the other
// player's abilities decide.
TEST(LobbyBios, SettlementPicksTheBiosEveryoneCanBoot) {
    const NetplayBiosEntry missing{};
    const SettleCase cases[] = {
        {"same dump, no preference", offer(1, 1, 0, kScph1001, 1), offer(1, 1, 0, kScph1001, 0), NETPLAY_BIOS_RETAIL,
         kScph1001, ""},
        {"guest prefers open, host keeps retail", offer(1, 1, 0, kScph1001, 1), offer(1, 1, 1, kScph1001, 0),
         NETPLAY_BIOS_RETAIL, kScph1001, ""},
        {"host prefers open", offer(1, 1, 1, kScph1001, 1), offer(1, 1, 0, kScph1001, 0), NETPLAY_BIOS_OPEN, 0, ""},
        {"different dumps, both can open", offer(1, 1, 0, kScph1001, 1), offer(1, 1, 0, kScph5500, 0),
         NETPLAY_BIOS_OPEN, 0, ""},
        {"different dumps, one cannot open", offer(1, 1, 0, kScph1001, 1), offer(0, 1, 0, kScph5500, 0),
         NETPLAY_BIOS_REFUSED, 0, kDifferent},
        {"no dump, cannot open", offer(1, 1, 0, kScph1001, 1), offer(0, 0, 0, 0, 0), NETPLAY_BIOS_REFUSED, 0, kNoDump},
        {"missing offer counts as able to open", offer(1, 1, 0, kScph1001, 1), missing, NETPLAY_BIOS_OPEN, 0, ""},
        {"missing offer breaks the retail agreement", offer(0, 1, 0, kScph1001, 1), missing, NETPLAY_BIOS_REFUSED, 0,
         kNoDump},
        {"unknown dump named by its CRC", offer(1, 1, 0, 0x12345678u, 1), offer(0, 1, 0, kScph1001, 0),
         NETPLAY_BIOS_REFUSED, 0,
         "Players use different BIOS images (BIOS 12345678 and SCPH1001), and not everyone has OpenBIOS. Use the same "
         "BIOS dump."},
    };
    for (const SettleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const NetplayBiosEntry entries[] = {c.a, c.b};
        NetplayBiosResult r;
        netplay_bios_settle(&r, entries, 2);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.crc, c.crc);
        // Filled beforehand, so the empty text of a settled case proves that the call clears the
        // buffer.
        char text[256] = "x";
        netplay_bios_describe_refusal(&r, entries, 2, text, sizeof text);
        EXPECT_STREQ(text, c.refusal);
    }
    NetplayBiosResult none;
    EXPECT_EQ(netplay_bios_settle(&none, nullptr, 0)->kind, NETPLAY_BIOS_OPEN);
    EXPECT_STREQ(netplay_bios_token(NETPLAY_BIOS_REFUSED), "");
}

TEST(LobbyBios, CrcTextsAreExactlyEightHexDigits) {
    // Blanks around the digits and the case of the letters do not matter, but a text without
    // exactly eight hex digits gives 0; nine digits are refused, not cut to eight. So 0 serves as
    // no CRC, which is why it is formatted as an empty text below.
    const struct {
        const char* text;
        uint32_t crc;
    } reads[] = {
        {" 37157331\n", kScph1001}, {"\tFF3EEB8C \r\n", kScph5500}, {"3715733", 0},     {"371573310", 0},
        {"0x37157331", 0},          {"3715733g", 0},                {"37157331 x", 0}, {"", 0},
    };
    for (const auto& r : reads) EXPECT_EQ(netplay_bios_parse_crc(r.text), r.crc) << '"' << r.text << '"';
    EXPECT_EQ(netplay_bios_parse_crc(nullptr), 0u);

    char text[32];
    netplay_bios_format_crc(kScph5500, text, sizeof text);
    EXPECT_STREQ(text, "ff3eeb8c");
    netplay_bios_format_crc(0, text, sizeof text);
    EXPECT_STREQ(text, "");
    netplay_bios_describe_crc(kScph5500, text, sizeof text);
    // This form has a hyphen, unlike the SCPH5500 in the refusal texts, so a search for one does
    // not find the other.
    EXPECT_STREQ(text, "SCPH-5500");
    netplay_bios_describe_crc(0xABCu, text, sizeof text);
    EXPECT_STREQ(text, "BIOS 00000abc");
}

// The offers set here are client state that outlives a test, so TearDown withdraws both before the
// base fixture cleans up.
class LobbyBiosRoom : public LobbyRecordTest {
  protected:
    void TearDown() override {
        psx_lobby_set_bios_offer(nullptr);
        psx_lobby_set_memcard_offer(nullptr);
        LobbyRecordTest::TearDown();
    }
    // The seat object the server echoes for a player whose ready op carried
    // `ready` (so the offers read back exactly as they were sent).
    static json seat_from_ready(int slot, const char* id, const json& ready) {
        json s = {{"slot", slot}, {"player_id", id}, {"display_name", id}, {"ready", true}};
        // Copied only when present: a missing offer has to stay missing in the echo, since the
        // settlement treats it as a case of its own.
        if (ready.contains("bios_offer")) s["bios_offer"] = ready["bios_offer"];
        if (ready.contains("memcard_offer")) s["memcard_offer"] = ready["memcard_offer"];
        return s;
    }
    // Besides returning the parsed op, this leaves bios set as the local offer, so a test that
    // wants the echoed offers alone has to clear it afterwards.
    static json ready_with(const PsxLobbyBiosOffer& bios) {
        psx_lobby_set_bios_offer(&bios);
        char text[512];
        EXPECT_EQ(psx_lobby_ready_message(1, text, sizeof text), 0);
        return json::parse(text);
    }
};

TEST_F(LobbyBiosRoom, OffersTravelInTheReadyOpAndSettleFromTheEcho) {
    // The fields are, in order: present, can boot the open BIOS, has a retail dump, prefers the
    // open BIOS, CRC of the dump.
    const PsxLobbyBiosOffer neither{1, 0, 0, 0, 0};
    psx_lobby_set_bios_offer(&neither);
    EXPECT_EQ(psx_lobby_bios_offer()->can_openbios, 1) << "an offer that can boot nothing can still boot the open BIOS";

    const PsxLobbyMemcardOffer card{1, 1, 0};
    psx_lobby_set_memcard_offer(&card);
    const json host_ready = ready_with(PsxLobbyBiosOffer{1, 1, 1, 0, kScph1001});
    EXPECT_EQ(host_ready,
              json::parse(R"({"op":"set_ready","ready":true,"bios_offer":{"v":1,"prefer":"scph1001",)"
                          R"("can_openbios":true,"can_scph1001":true,"retail_crc":"37157331"},)"
                          R"("memcard_offer":{"v":1,"has_card":true,"share":false}})"));
    psx_lobby_set_memcard_offer(nullptr);
    const json guest_ready = ready_with(PsxLobbyBiosOffer{1, 1, 1, 1, kScph1001});
    EXPECT_FALSE(guest_ready.contains("memcard_offer"));
    // An op that does not fit is not cut: the call fails and empties the buffer, so no
    // half-written JSON is left in it.
    char small[16] = "x";
    EXPECT_EQ(psx_lobby_ready_message(1, small, sizeof small), -1);
    EXPECT_STREQ(small, "");

    // Without a local offer every member's echoed offer counts, our own too.
    psx_lobby_set_bios_offer(nullptr);
    std::strcpy(g_lc.player_id, "g");
    dispatch({{"op", "joined"},
              {"host_player_id", "h"},
              {"slots", {seat_from_ready(0, "h", host_ready), seat_from_ready(1, "g", guest_ready)}}});
    ASSERT_EQ(psx_lobby_member_count(), 2);
    EXPECT_EQ(g_lc.members[0].memcard_offer.has_card, 1);
    char token[16];
    uint32_t crc = 1;
    char refusal[200] = "x";
    // The token scph1001 needs nine bytes with its terminator, so a size of eight fails.
    EXPECT_EQ(psx_lobby_settle_session_bios(token, 8, &crc, refusal, sizeof refusal), -1);
    // The result is 0 for a settled BIOS and 1 for a refusal with its text, apart from the -1 for
    // a buffer that is too small.
    ASSERT_EQ(psx_lobby_settle_session_bios(token, sizeof token, &crc, refusal, sizeof refusal), 0);
    EXPECT_STREQ(token, "scph1001") << "the host keeps its retail dump though the guest prefers the open BIOS";
    EXPECT_EQ(crc, kScph1001);

    // A local offer replaces our own echoed record: a guest unable to boot
    // the open BIOS with another dump refuses.
    const PsxLobbyBiosOffer other{1, 0, 1, 0, kScph5500};
    psx_lobby_set_bios_offer(&other);
    EXPECT_EQ(psx_lobby_settle_session_bios(token, sizeof token, &crc, refusal, sizeof refusal), 1);
    EXPECT_STREQ(token, "");
    EXPECT_STREQ(refusal, kDifferent);
}

TEST_F(LobbyBiosRoom, StartSettlesTheSessionBiosOrRefusesWithoutSending) {
    PsxLobbyMatchCaps caps;
    psx_lobby_match_caps_reset(&caps);
    caps.present = 1;
    caps.relay_host = 1;
    EXPECT_EQ(psx_lobby_request_start(&caps), -1) << "not connected";
    fake_connected();
    // Has to match the host_player_id in the messages below, which is how this client comes to be
    // the host.
    std::strcpy(g_lc.player_id, "h");
    dispatch({{"op", "created"}, {"lobby_id", "L1"}, {"host_player_id", "h"}});
    queued();
    // The guest cannot boot the open BIOS, so its SCPH5500 dump is the one way to a start. The
    // host's own slot carries no offer; that side comes from the local offer set below.
    dispatch({{"op", "lobby_update"},
              {"host_player_id", "h"},
              {"slots",
               {{{"slot", 0}, {"player_id", "h"}},
                {{"slot", 1},
                 {"player_id", "g"},
                 {"bios_offer",
                  {{"v", 1}, {"prefer", "scph1001"}, {"can_openbios", false}, {"can_scph1001", true},
                   {"retail_crc", "ff3eeb8c"}}}}}}});
    ASSERT_TRUE(psx_lobby_is_host());

    const PsxLobbyBiosOffer mine{1, 1, 1, 0, kScph1001};
    psx_lobby_set_bios_offer(&mine);
    EXPECT_EQ(psx_lobby_request_start(&caps), -1);
    EXPECT_STREQ(psx_lobby_join_info()->last_error,
                 "Players use different BIOS images (SCPH5500 and SCPH1001), and not everyone has OpenBIOS. Use the "
                 "same BIOS dump.")
        << "members first, the local offer last";
    EXPECT_TRUE(queued().empty());

    const PsxLobbyBiosOffer same{1, 1, 1, 0, kScph5500};
    psx_lobby_set_bios_offer(&same);
    ASSERT_EQ(psx_lobby_request_start(&caps), 0);
    const auto sent = queued();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["op"], "start");
    // The token stands for the retail choice, whatever the model: the dump here is the SCPH5500,
    // and it is the CRC that tells them apart.
    EXPECT_EQ(sent[0]["match_caps"]["session_bios"], "scph1001");
    EXPECT_EQ(sent[0]["match_caps"]["session_bios_crc"], "ff3eeb8c");
    // The settled BIOS is also written to the local record, so the host holds the same choice that
    // it sent.
    EXPECT_STREQ(psx_lobby_match_caps()->session_bios, "scph1001");
    EXPECT_EQ(psx_lobby_match_caps()->relay_via_ice, 1) << "a relaying host carries the match over ICE by default";

    // Without caps the op goes out bare, with no BIOS members.
    ASSERT_EQ(psx_lobby_request_start(nullptr), 0);
    EXPECT_EQ(queued()[0], json::parse(R"({"op":"start"})"));
    char text[8];
    EXPECT_EQ(psx_lobby_start_message(&caps, text, sizeof text), -1);
}
