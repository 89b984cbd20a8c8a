// Netplay configuration defaults and environment overrides, pad
// normalisation and the road from a seat's pad to an emulated port.
#include "netplay/session/netplay_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fakes/device_harness/device_harness.h"
#include "runtime/devices/sio/sio_test_support.h"
#include "netplay/session/netplay_neighbours.h"
#include "platform/plat_env.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_pad.h"

namespace {

// The answer the callback below gives. Tests clear it to play a title without rollback, and
// TearDown puts it back to 1 for the next one.
int s_rollback_supported = 1;

}  // namespace

extern "C" int psx_mod_netplay_rollback_supported(void) {
    return s_rollback_supported;
}

namespace {

// clear() unsets exactly these names. A variable that a test sets but that is absent here would
// leak into later tests, and one set in the developer's shell would reach the defaults checks.
const char* const kVars[] = {"PSX_NETPLAY",        "PSX_NET_SLOT",          "PSX_NET_SLOTS",
                             "PSX_NET_INPUT_PLAYER", "PSX_NET_DELAY",       "PSX_NET_PREDICTION",
                             "PSX_NET_SESSION_ID", "PSX_NET_BIND",          "PSX_NET_PEER",
                             "PSX_NET_TRANSPORT",  "PSX_NET_FORCE_TURN",    "PSX_NET_MODE",
                             "PSX_NET_GUEST_MEMCARD", "PSX_NET_HOST_SPECTATES", "PSX_NET_KEY",
                             "PSX_NET_WIRE_PLAINTEXT"};

class NetplayEnv : public ::testing::Test {
  protected:
    void SetUp() override { clear(); }
    void TearDown() override {
        clear();
        s_rollback_supported = 1;
    }
    static void clear() {
        for (const char* v : kVars) unsetenv(v);
        plat_env_reset_cache();
    }
    // Builds a configuration the way the tests need it: a clean environment, then the given
    // variables, then defaults, then overrides. Defaults must come before the environment, because
    // a field whose variable is unset keeps what it already holds.
    static PsxNetplayConfig with_env(const std::vector<std::pair<const char*, std::string>>& env) {
        clear();
        for (const auto& [name, value] : env) setenv(name, value.c_str(), 1);
        // Reset again after the variables are set, so that the lookups below see the new values.
        plat_env_reset_cache();
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        psx_netplay_apply_env(&c);
        return c;
    }
};

TEST_F(NetplayEnv, DefaultsAndAnEmptyEnvironment) {
    PsxNetplayConfig c;
    // The fill shows that the defaults really write the fields checked below; a skipped one would
    // read 0x5A5A5A5A instead of, say, 2.
    std::memset(&c, 0x5A, sizeof c);
    psx_netplay_config_defaults(&c);
    // Applying an environment without any of the variables must leave the defaults alone, so both
    // configurations go through the same checks.
    const PsxNetplayConfig e = with_env({});
    const PsxNetplayConfig* both[] = {&c, &e};
    for (const PsxNetplayConfig* p : both) {
        EXPECT_EQ(p->enabled, 0);
        EXPECT_EQ(p->seats, 2);
        EXPECT_EQ(p->input_player, -1);
        EXPECT_EQ(p->input_delay, 2);
        EXPECT_EQ(p->prediction, 4);
        EXPECT_EQ(p->session_id, 1u);
        EXPECT_EQ(p->rollback, 0);
        EXPECT_STREQ(p->bind, "0.0.0.0:7777");
        EXPECT_STREQ(p->peer, "");
        EXPECT_EQ(p->port_of_slot[8], 0);
        EXPECT_EQ(p->has_match_key, 0);
        EXPECT_EQ(p->allow_plaintext, 0);
    }
    // Null is accepted by both calls; the test passes as long as they return.
    psx_netplay_config_defaults(nullptr);
    psx_netplay_apply_env(nullptr);
}

TEST_F(NetplayEnv, VariablesOverrideTheirFields) {
    // Sets each field to something other than its default where it can. The session id 4000000000
    // is above 2147483647, so it survives only if it is read as an unsigned number.
    const PsxNetplayConfig c = with_env({{"PSX_NETPLAY", "yes"},
                                         {"PSX_NET_SLOT", "1"},
                                         {"PSX_NET_SLOTS", "3"},
                                         {"PSX_NET_INPUT_PLAYER", "0"},
                                         {"PSX_NET_DELAY", "4"},
                                         {"PSX_NET_PREDICTION", "7"},
                                         {"PSX_NET_SESSION_ID", "4000000000"},
                                         {"PSX_NET_BIND", "127.0.0.1:9000"},
                                         {"PSX_NET_PEER", "127.0.0.1:9001"},
                                         {"PSX_NET_TRANSPORT", "LAN"},
                                         {"PSX_NET_FORCE_TURN", "1"},
                                         {"PSX_NET_MODE", "rollback"},
                                         {"PSX_NET_GUEST_MEMCARD", "1"},
                                         {"PSX_NET_HOST_SPECTATES", "yes"}});
    EXPECT_EQ(c.enabled, 1);
    EXPECT_EQ(c.local_slot, 1);
    EXPECT_EQ(c.seats, 3);
    EXPECT_EQ(c.input_player, 0);
    EXPECT_EQ(c.input_delay, 4);
    EXPECT_EQ(c.prediction, 7);
    EXPECT_EQ(c.session_id, 4000000000u);
    EXPECT_STREQ(c.bind, "127.0.0.1:9000");
    EXPECT_STREQ(c.peer, "127.0.0.1:9001");
    EXPECT_EQ(c.transport, 2);
    EXPECT_EQ(c.force_turn, 1);
    EXPECT_EQ(c.rollback, 1);
    EXPECT_EQ(c.guest_memcard, 1);
    EXPECT_EQ(c.host_spectates, 1);
}

TEST_F(NetplayEnv, SwitchAndChoiceRules) {
    struct Case {
        const char* name;
        const char* value;
        // A pointer to member lets each row name the field it checks, so one loop serves every
        // variable.
        int32_t PsxNetplayConfig::* field;
        int32_t want;
    };
    // The rules differ by variable. PSX_NET_GUEST_MEMCARD is on for "x", while
    // PSX_NET_WIRE_PLAINTEXT stays off for "yes". Transport takes "ice" and "ICE" but not the
    // mixed "Lan", and mode takes "rb" but not "RB". An empty delay keeps the default of 2.
    const Case cases[] = {
        {"PSX_NETPLAY", "0", &PsxNetplayConfig::enabled, 0},
        {"PSX_NETPLAY", "", &PsxNetplayConfig::enabled, 0},
        {"PSX_NET_TRANSPORT", "ice", &PsxNetplayConfig::transport, 1},
        {"PSX_NET_TRANSPORT", "ICE", &PsxNetplayConfig::transport, 1},
        {"PSX_NET_TRANSPORT", "Lan", &PsxNetplayConfig::transport, 0},
        {"PSX_NET_MODE", "rb", &PsxNetplayConfig::rollback, 1},
        {"PSX_NET_MODE", "RB", &PsxNetplayConfig::rollback, 0},
        {"PSX_NET_MODE", "delay-sync", &PsxNetplayConfig::rollback, 0},
        {"PSX_NET_FORCE_TURN", "0", &PsxNetplayConfig::force_turn, 0},
        {"PSX_NET_GUEST_MEMCARD", "0", &PsxNetplayConfig::guest_memcard, 0},
        {"PSX_NET_GUEST_MEMCARD", "x", &PsxNetplayConfig::guest_memcard, 1},
        {"PSX_NET_DELAY", "", &PsxNetplayConfig::input_delay, 2},
        {"PSX_NET_WIRE_PLAINTEXT", "1", &PsxNetplayConfig::allow_plaintext, 1},
        {"PSX_NET_WIRE_PLAINTEXT", "yes", &PsxNetplayConfig::allow_plaintext, 0},
    };
    for (const Case& k : cases) {
        const PsxNetplayConfig c = with_env({{k.name, k.value}});
        // Member access binds tighter than the pointer-to-member operator, so this reads
        // c.*(k.field).
        EXPECT_EQ(c.*k.field, k.want) << k.name << "=" << k.value;
    }
}

TEST_F(NetplayEnv, AddressesAreCutTo63Characters) {
    // Seventy characters, seven more than are kept. Reading the field back as a C string also
    // shows that the cut text is terminated.
    const std::string longest(70, '7');
    const PsxNetplayConfig c = with_env({{"PSX_NET_BIND", longest}, {"PSX_NET_PEER", longest}});
    EXPECT_EQ(std::string(c.bind), longest.substr(0, 63));
    EXPECT_EQ(std::string(c.peer), longest.substr(0, 63));
}

TEST_F(NetplayEnv, ATitleWithoutRollbackKeepsDelaySync) {
    // The title's answer wins over the environment: the same "rb" gives 0 here and 1 once the
    // title supports rollback.
    s_rollback_supported = 0;
    EXPECT_EQ(with_env({{"PSX_NET_MODE", "rb"}}).rollback, 0);
    s_rollback_supported = 1;
    EXPECT_EQ(with_env({{"PSX_NET_MODE", "rb"}}).rollback, 1);
}

TEST_F(NetplayEnv, MatchKeyIsTakenOnlyAsSixtyFourHexDigits) {
    std::string hex;
    // Puts an "f" after each of 32 digits, giving 64 characters in mixed case. Byte 0 is "0f",
    // byte 10 is "af" and byte 31 is "9f", which the checks below read back as 0x0F, 0xAF and
    // 0x9F.
    for (int i = 0; i < 32; ++i) hex += "0123456789abcdefABCDEF0123456789"[i] + std::string("f");
    PsxNetplayConfig c = with_env({{"PSX_NET_KEY", hex}});
    ASSERT_EQ(c.has_match_key, 1);
    EXPECT_EQ(c.match_key[0], 0x0F);
    EXPECT_EQ(c.match_key[10], 0xAF);
    EXPECT_EQ(c.match_key[31], 0x9F);
    // One digit too few, one too many, and the right length with a last character that is not hex.
    const std::string bad[] = {hex.substr(0, 63), hex + "0", hex.substr(0, 63) + "g"};
    for (const std::string& text : bad) {
        testing::internal::CaptureStderr();
        c = with_env({{"PSX_NET_KEY", text}});
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.has_match_key, 0) << text;
        // Searching for the first sixteen characters also catches a message that prints only part
        // of the text, provided it shows at least that many.
        EXPECT_EQ(err.find(text.substr(0, 16)), std::string::npos) << "the key text must never be printed";
    }
}

TEST(NetplayPad, NormalisationTable) {
    struct Case {
        PsxNetPad in, want;
    };
    // The values sit on both sides of each edge: 104 and 152 pass unchanged, 105 and 151 become
    // 128. The last field goes from 0 to 1 in every row, and the unknown type 7 comes out as type
    // 0.
    const Case cases[] = {
        // dead zone 105..151 on every stick of an analog pad
        {{0x1234, {104, 105, 151, 152}, 1, 0}, {0x1234, {104, 128, 128, 152}, 1, 1}},
        {{0xFFFF, {0, 255, 128, 140}, 2, 0}, {0xFFFF, {0, 255, 128, 128}, 2, 1}},
        // neGcon: only the twist has a dead zone
        {{0xFFF7, {140, 200, 0, 0}, 3, 0}, {0xFFF7, {128, 200, 0, 0}, 3, 1}},
        // digital pads and unknown types centre every axis
        {{0xFFFF, {1, 2, 3, 4}, 0, 0}, {0xFFFF, {128, 128, 128, 128}, 0, 1}},
        {{0xFFFF, {1, 2, 3, 4}, 7, 0}, {0xFFFF, {128, 128, 128, 128}, 0, 1}},
    };
    for (const Case& k : cases) {
        // Normalisation works in place, so a copy is passed and k.in stays intact for the failure
        // message.
        PsxNetPad pad = k.in;
        psx_netplay_normalize_pad(&pad);
        EXPECT_EQ(std::memcmp(&pad, &k.want, sizeof pad), 0) << int(k.in.pad_type) << " " << int(k.in.sticks[0]);
    }
    psx_netplay_normalize_pad(nullptr);
}

TEST(NetplayPad, ReleasedTemplates) {
    const PsxNetPad a = netplay_released_analog_pad();
    const PsxNetPad d = netplay_released_digital_pad();
    // Buttons are active low, so a released pad has all sixteen bits set, and both button bytes
    // are equal in either byte order. The two templates differ only in the type at byte 6.
    const uint8_t analog[8] = {0xFF, 0xFF, 128, 128, 128, 128, 1, 1};
    const uint8_t digital[8] = {0xFF, 0xFF, 128, 128, 128, 128, 0, 1};
    EXPECT_EQ(std::memcmp(&a, analog, 8), 0);
    EXPECT_EQ(std::memcmp(&d, digital, 8), 0);
}

class NetplayPorts : public ::testing::Test {
  protected:
    void SetUp() override {
        device_harness::reset();
        sio_init();
        // Both ports start empty, after sio_init, so a test sees only what its own samples put
        // there.
        for (int port = 0; port < 2; ++port) sio_set_port_device(port, kSioDeviceNone);
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        netplay_pads_bind(&c);
    }
    static std::vector<uint8_t> sticks(int port) {
        uint8_t s[4];
        sio_get_pad_sticks(port, s);
        return {s[0], s[1], s[2], s[3]};
    }
    static std::vector<uint8_t> negcon(int port) {
        uint8_t n[3];
        sio_get_pad_negcon(port, n);
        return {n[0], n[1], n[2]};
    }
};

TEST_F(NetplayPorts, NegconSampleReachesThePortInTheSerialPortsOrder) {
    PsxNetPad pad{0xFFF7, {140, 200, 0, 0}, 3, 0};
    psx_netplay_normalize_pad(&pad);
    psx_pad_update_input(1, &pad);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFF7);
    EXPECT_EQ(sticks(1), (std::vector<uint8_t>{128, 128, 128, 128}));
    // The sample's second axis, 200, comes back as the third neGcon value. The centred twist does
    // not show here; it is the stick readout above that reports 128 throughout.
    EXPECT_EQ(negcon(1), (std::vector<uint8_t>{0, 0, 200}));
    // An analog sample afterwards clears the neGcon values.
    const PsxNetPad analog{0xFFFE, {10, 20, 30, 40}, 1, 1};
    psx_pad_update_input(1, &analog);
    EXPECT_EQ(sticks(1), (std::vector<uint8_t>{10, 20, 30, 40}));
    EXPECT_EQ(negcon(1), (std::vector<uint8_t>{0, 0, 0}));
    psx_pad_update_input(2, &analog);  // no such port: nothing happens
    psx_pad_apply_to_sio(-1, &analog);
}

TEST_F(NetplayPorts, SlotsDriveThePortsTheirSessionMapsThemTo) {
    struct Case {
        int32_t host_spectates, port_map_valid;
        int32_t map[3];
        int32_t want[3];  // port of slots 0..2
    };
    // Without a valid map, slots take ports in order, and a spectating host shifts the others down
    // by one, so slot 1 drives port 0. A valid map is used as it stands, with no shift, and an
    // entry naming no port, such as 2, becomes -1.
    const Case cases[] = {
        {0, 0, {0, 0, 0}, {0, 1, -1}},
        {1, 0, {0, 0, 0}, {-1, 0, 1}},
        {0, 1, {1, 2, -1}, {1, -1, -1}},
        {1, 1, {-1, 1, 0}, {-1, 1, 0}},
    };
    for (const Case& k : cases) {
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        c.host_spectates = k.host_spectates;
        c.port_map_valid = k.port_map_valid;
        // The map is filled even where it is not valid. In the first row it says port 0 for slot
        // 1, yet port 1 is expected, so the zeros must have been ignored.
        for (int s = 0; s < 3; ++s) c.port_of_slot[s] = k.map[s];
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(netplay_port_of_slot(&c, s), k.want[s]) << "case " << (&k - cases) << " slot " << s;
        }
    }
}

TEST_F(NetplayPorts, ApplyingASeatConnectsItsPortAndDropsUnmappedSeats) {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    c.host_spectates = 1;
    // Binds again, because SetUp bound a configuration in which the host plays and slot 0 would
    // drive port 0.
    netplay_pads_bind(&c);
    // Both ports begin disconnected with nothing pressed, so any effect of a seat's sample stands
    // out.
    sio_set_pad_connected(0, 0);
    sio_set_pad_connected(1, 0);
    sio_set_pad_state_slot(0, 0xFFFF);
    sio_set_pad_state_slot(1, 0xFFFF);
    // Every button is held, so even one bit of the host's sample reaching a port would show.
    const PsxNetPad host{0x0000, {128, 128, 128, 128}, 0, 1};
    const PsxNetPad p1{0xFFF7, {128, 128, 128, 128}, 0, 1};
    apply_pad_slot(0, &host);  // the spectating host drives nothing
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    EXPECT_EQ(sio_get_pad_connected(0), 0);
    apply_pad_slot(1, &p1);
    // With the host spectating, slot 1 lands on port 0. Applying its sample also connects the
    // port, which was disconnected above.
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFF7);
    EXPECT_EQ(sio_get_pad_connected(0), 1);
    EXPECT_EQ(sio_get_pad_config_capable(0), 1);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFF);
    // Slots outside the session map to no port, so neither call may connect port 1.
    apply_pad_slot(9, &p1);
    apply_pad_slot(-1, &p1);
    EXPECT_EQ(sio_get_pad_connected(1), 0);
}

// The guest's side of the port: what a poll of the pad on port 0 answers.
class NetplayPadModes : public sio_test::SioTest {
  protected:
    using Bytes = std::vector<uint8_t>;
    void SetUp() override {
        SioTest::SetUp();
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        netplay_pads_bind(&c);
        // The fixed mode outlives a test, so it is cleared here and again in TearDown; left on, it
        // would let an analog sample set the mode by itself.
        netplay_pads_fix_mode(0);
        sio_netplay_canonicalize_session_pads();
    }
    void TearDown() override {
        netplay_pads_fix_mode(0);
        SioTest::TearDown();
    }
    // Address 0x01, read command 0x42, then padding to clock out the answer. Byte 1 of the reply
    // is the pad's ID, bytes 3 and 4 are the buttons, low byte first, and bytes 5 to 8 the sticks.
    static Bytes poll() { return sio_test::rx_of(exchange(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0})); }
    // The game's own switch to analog: configuration mode, 0x44 analog, out again.
    static void game_selects_analog() {
        // The order matters: a DualShock obeys 0x44 only in configuration mode, which 0x43 enters
        // with 0x01 and leaves with 0x00.
        exchange(0, {0x01, 0x43, 0x00, 0x01, 0x00});
        exchange(0, {0x01, 0x44, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
        exchange(0, {0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    }
};

// A standard pad on the wire drives the DualShock the port holds as it
// does offline: a digital pad (ID 0x41) at power-on whatever the player's
// analog setting, analog once the game switches it, which later samples
// of either type leave alone. A JogCon sample still makes a JogCon, and
// the next standard sample a digital pad again.
TEST_F(NetplayPadModes, AStandardPadAnswersAsOfflineWhateverItsSample) {
    const PsxNetPad analog{0xFFEF, {10, 20, 30, 40}, 1, 1};  // Up held, sticks pushed
    const PsxNetPad digital{0xFFDF, {128, 128, 128, 128}, 0, 1};
    apply_pad_slot(0, &analog);
    // The buttons 0xFFEF arrive as 0xEF, 0xFF. A digital pad has nothing to send after them, so
    // the pushed sticks do not appear and the rest reads 0xFF.
    EXPECT_EQ(poll(), (Bytes{0xFF, 0x41, 0x5A, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})) << "digital at power-on";
    apply_pad_slot(0, &analog);
    EXPECT_EQ(poll()[1], 0x41) << "a second analog sample changes nothing";
    game_selects_analog();
    apply_pad_slot(0, &analog);
    // The wire carries the right stick first, so the sample's 10, 20, 30, 40 comes out as 30, 40,
    // 10, 20.
    EXPECT_EQ(poll(), (Bytes{0xFF, 0x73, 0x5A, 0xEF, 0xFF, 30, 40, 10, 20}));
    apply_pad_slot(0, &digital);
    EXPECT_EQ(poll(), (Bytes{0xFF, 0x73, 0x5A, 0xDF, 0xFF, 128, 128, 128, 128})) << "the game's analog mode stays";

    const PsxNetPad wheel{0xFFFF, {160, 128, 128, 128}, 2, 1};
    apply_pad_slot(0, &wheel);
    // The type 2 sample replaces the pad on the port, which now answers with the JogCon ID.
    EXPECT_EQ(poll()[1], 0xE3);
    apply_pad_slot(0, &digital);
    // The analog mode chosen earlier is gone: the standard pad that comes back after the JogCon
    // starts out digital, as at power-on.
    EXPECT_EQ(poll()[1], 0x41);
}

// A title that fixes the pads' mode gets the sample's type, as a locked pad
// offline does.
TEST_F(NetplayPadModes, AFixedModeTakesTheSamplesType) {
    netplay_pads_fix_mode(1);
    const PsxNetPad analog{0xFFFF, {128, 128, 128, 128}, 1, 1};
    apply_pad_slot(0, &analog);
    // Analog at once, without game_selects_analog(); with the mode not fixed, the same type of
    // sample answers 0x41.
    EXPECT_EQ(poll()[1], 0x73);
}

}  // namespace
