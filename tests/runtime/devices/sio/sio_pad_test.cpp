// Controllers through the port: polls of every device kind, the DualShock configuration
// commands, analog lock, motors, the special devices and the host's settings.
#include "sio_test_support.h"

namespace {

using namespace sio_test;
using Bytes = std::vector<uint8_t>;

// Port 0 starts with a connected pad, digital until a test picks another type. Tests that set a
// switch run sio_init() again to apply it and then repeat the connect.
class SioPad : public SioTest {
  protected:
    void SetUp() override {
        SioTest::SetUp();
        sio_connect_pad(0);
    }

    static Bytes rx(const Bytes& sent, int port = 0) { return rx_of(exchange(port, sent)); }
    // The fourth byte, 0x01, enters the mode. Five bytes are enough because the pad still answers
    // as it did before the command; leaving needs 0x00 in the same place and is sent at the
    // nine-byte length used inside the mode.
    static void enter_config() { exchange(0, {0x01, 0x43, 0x00, 0x01, 0x00}); }
    static void leave_config() { exchange(0, {0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}); }
};

// The number in the name counts the bytes after the address byte: kPoll4 sends five in total and
// kPoll8 nine.
const Bytes kPoll4 = {0x01, 0x42, 0x00, 0x00, 0x00};
const Bytes kPoll8 = {0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

TEST_F(SioPad, DigitalPollAnswersFourBytesAcknowledgingAllButTheLast) {
    sio_set_pad_state_slot(0, 0xBEEF);
    const std::vector<Byte> bytes = exchange(0, kPoll4);
    // The first reply arrives while the address is being sent, so it is 0xFF. Then come the id
    // 0x41, 0x5A and the button word with its low byte first: 0xBEEF gives EF BE.
    EXPECT_EQ(rx_of(bytes), (Bytes{0xFF, 0x41, 0x5A, 0xEF, 0xBE}));
    EXPECT_EQ(acks_of(bytes), (std::vector<bool>{true, true, true, true, false}));
}

TEST_F(SioPad, AnalogPollSendsTheRightStickFirst) {
    sio_set_pad_type(0, kSioPadAnalog, 0x11, 0x22, 0x33, 0x44);
    sio_set_pad_state_slot(0, 0x1234);
    const std::vector<Byte> bytes = exchange(0, kPoll8);
    // The last two stick arguments, 0x33 and 0x44, go out ahead of the first two. The id changes
    // to 0x73, and the button word 0x1234 keeps its low byte first.
    EXPECT_EQ(rx_of(bytes), (Bytes{0xFF, 0x73, 0x5A, 0x34, 0x12, 0x33, 0x44, 0x11, 0x22}));
    EXPECT_EQ(acks_of(bytes), all_but_last(9));
}

TEST_F(SioPad, ConfigCommandEntersAtTheFourthByteAndPollsBecomeEightBytes) {
    sio_set_pad_state_slot(0, 0xFFFE);
    // With 0x00 as the fourth byte the command acts as a plain poll and the mode stays off.
    EXPECT_EQ(rx({0x01, 0x43, 0x00, 0x00, 0x00}), (Bytes{0xFF, 0x41, 0x5A, 0xFE, 0xFF}));
    EXPECT_EQ(sio_get_pad_config_mode(0), 0);
    // The command that enters the mode is itself still answered with the old id, 0x41; 0xF3 first
    // shows in the next exchange.
    EXPECT_EQ(rx({0x01, 0x43, 0x00, 0x01, 0x00}), (Bytes{0xFF, 0x41, 0x5A, 0xFE, 0xFF}));
    EXPECT_EQ(sio_get_pad_config_mode(0), 1);
    const std::vector<Byte> poll = exchange(0, kPoll8);
    // Even a digital pad sends stick bytes in this mode, centred at 0x80. Its type does not
    // change, as the last check shows.
    EXPECT_EQ(rx_of(poll), (Bytes{0xFF, 0xF3, 0x5A, 0xFE, 0xFF, 0x80, 0x80, 0x80, 0x80}));
    EXPECT_EQ(acks_of(poll), all_but_last(9));
    EXPECT_EQ(sio_get_pad_analog(0), kSioPadDigital);
}

// Replies inside configuration mode, as the controller documentation lists them.
TEST_F(SioPad, ConfigurationModeReplies) {
    // The rows share one port with no sio_init() between them, so state carries over. The 0x4D row
    // expects the motor map still unset (all 0xFF) and itself writes zeros into it; a second such
    // row for the same pad would read those zeros back.
    const struct {
        int type;
        uint8_t cmd;
        uint8_t param;
        Bytes tail;  // reply bytes after F3 5A
    } cases[] = {
        {kSioPadAnalog, 0x45, 0x00, {0x01, 0x02, 0x01, 0x02, 0x01, 0x00}},
        {kSioPadDigital, 0x45, 0x00, {0x01, 0x02, 0x00, 0x02, 0x01, 0x00}},
        {kSioPadAnalog, 0x46, 0x00, {0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}},
        {kSioPadAnalog, 0x46, 0x01, {0x00, 0x00, 0x01, 0x01, 0x01, 0x14}},
        {kSioPadAnalog, 0x46, 0x02, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {kSioPadAnalog, 0x47, 0x00, {0x00, 0x00, 0x02, 0x00, 0x01, 0x00}},
        {kSioPadAnalog, 0x4C, 0x00, {0x00, 0x00, 0x00, 0x04, 0x00, 0x00}},
        {kSioPadAnalog, 0x4C, 0x01, {0x00, 0x00, 0x00, 0x07, 0x00, 0x00}},
        {kSioPadAnalog, 0x4D, 0x00, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {kSioPadAnalog, 0x4F, 0x00, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {kSioPadJogcon, 0x45, 0x00, {0x01, 0x02, 0x01, 0x01, 0x01, 0x00}},
        {kSioPadJogcon, 0x46, 0x01, {0x00, 0x00, 0x01, 0x01, 0x01, 0x14}},
        {kSioPadJogcon, 0x4C, 0x01, {0x00, 0x00, 0x03, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " cmd " << std::hex << int(c.cmd) << " param " << int(c.param));
        sio_set_pad_type(0, c.type, 0x80, 0x80, 0x80, 0x80);
        enter_config();
        Bytes want = {0xFF, 0xF3, 0x5A};
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(rx({0x01, c.cmd, 0x00, c.param, 0x00, 0x00, 0x00, 0x00, 0x00}), want);
        // Leaves the mode so that the next row's type change and enter command start from outside
        // it.
        leave_config();
    }
}

TEST_F(SioPad, ConfigurationCommandsOutsideConfigurationModeAnswerTheIdOnly) {
    const std::vector<Byte> bytes = exchange(0, {0x01, 0x45, 0x00, 0x00});
    // 0x45 is recognised far enough to get the id, but without an acknowledge, and the rest floats
    // high. 0x4E does not even get the id.
    EXPECT_EQ(rx_of(bytes), (Bytes{0xFF, 0x41, 0xFF, 0xFF}));
    EXPECT_EQ(acks_of(bytes), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(rx({0x01, 0x4E, 0x00}), (Bytes{0xFF, 0xFF, 0xFF}));
}

TEST_F(SioPad, AnalogLockHoldsAgainstTogglesAndTheAnalogButtonUntilUnlocked) {
    // Under this model a press of the analog button takes effect at once, which the last check
    // relies on. The switch is read by sio_init(), so it has to be set first.
    set_switch("PSX_INPUT_ROUTE_MODE_MODEL", "nymashock-1.29.0");
    sio_init();
    sio_connect_pad(0);
    enter_config();
    // The fourth byte, 0x01, selects analog and the fifth, 0x03, locks that choice. The unlocking
    // command further down sends 0x02 there instead.
    EXPECT_EQ(rx({0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00}),
              (Bytes{0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    leave_config();
    EXPECT_EQ(sio_get_pad_analog(0), kSioPadAnalog);
    EXPECT_EQ(sio_get_pad_mode_locked(0), 1);

    // The refused toggle returns 0. The button press and release are also ignored, so the poll
    // still shows the analog id 0x73.
    EXPECT_EQ(sio_toggle_pad_mode(0), 0);
    sio_set_pad_mode_button(0, 1);
    sio_set_pad_mode_button(0, 0);
    EXPECT_EQ(rx(kPoll4)[1], 0x73);

    enter_config();
    exchange(0, {0x01, 0x44, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00});
    leave_config();
    EXPECT_EQ(sio_get_pad_mode_locked(0), 0);
    EXPECT_EQ(sio_toggle_pad_mode(0), 1);
    EXPECT_EQ(rx(kPoll4)[1], 0x41);  // the toggle applies at the next address byte
    // No poll follows the press: the type is analog again immediately, unlike the toggle above,
    // which waited for an address byte.
    sio_set_pad_mode_button(0, 1);
    EXPECT_EQ(sio_get_pad_analog(0), kSioPadAnalog);
}

TEST_F(SioPad, MotorMapRoutesPollBytesToTheMotors) {
    enter_config();
    // The reply is the map as it was before this command, all 0xFF. The new map gives the first
    // poll data byte to the small motor (0x00) and the second to the large one (0x01), so 40 C0 in
    // the poll below sets small to 0x40 and large to 0xC0.
    EXPECT_EQ(rx({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}),
              (Bytes{0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    leave_config();
    exchange(0, {0x01, 0x42, 0x00, 0x40, 0xC0});
    int small = -1, large = -1;
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0xC0);
    EXPECT_EQ(small, 0x40);
    EXPECT_EQ(large, 0xC0);
    // Disconnecting stops the motors: the same query now gives 0. Passing null for a level that is
    // not wanted is allowed.
    sio_set_pad_connected(0, 0);
    EXPECT_EQ(sio_get_pad_rumble(0, &small, nullptr), 0);
    EXPECT_EQ(small, 0);
}

TEST_F(SioPad, PadWithoutConfigurationAnswersTheConfigCommandWithoutAck) {
    // reply is what the pad sends for the command byte. A plain digital pad still gives its id,
    // while the other rows leave the line at 0xFF; in none of them is the byte acknowledged.
    const struct {
        const char* name;
        int type;
        const char* variable;
        const char* value;
        uint8_t reply;
    } cases[] = {
        {"digital", kSioPadDigital, nullptr, nullptr, 0x41},
        {"pin-f", kSioPadDigital, "PSX_INPUT_ROUTE_PAD_COMMAND_MODEL", "pin-f", 0xFF},
        {"ack model", kSioPadDigital, "PSX_INPUT_ROUTE_PAD_ACK_MODEL", "octoshock-2.2.2-digital", 0xFF},
        {"analog", kSioPadAnalog, nullptr, nullptr, 0xFF},
        {"jogcon", kSioPadJogcon, nullptr, nullptr, 0xFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A switch from the previous row would otherwise stay set. The order matters: switches,
        // then sio_init(), which reads them, then the pad's own settings.
        clear_switches();
        if (c.variable) set_switch(c.variable, c.value);
        sio_init();
        sio_connect_pad(0);
        sio_set_pad_type(0, c.type, 0x80, 0x80, 0x80, 0x80);
        sio_set_pad_config_capable(0, 0);
        const std::vector<Byte> bytes = exchange(0, {0x01, 0x43, 0x00});
        EXPECT_EQ(bytes[1].rx, c.reply);
        EXPECT_EQ(acks_of(bytes), (std::vector<bool>{true, false, false}));
        EXPECT_EQ(bytes[2].rx, 0xFF);
    }
}

TEST_F(SioPad, TypeChangesKeepConfigurationExceptAcrossTheNegconType) {
    sio_set_pad_type(0, kSioPadAnalog, 0x80, 0x80, 0x80, 0x80);
    enter_config();
    exchange(0, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    sio_set_pad_type(0, kSioPadDigital, 0x80, 0x80, 0x80, 0x80);
    EXPECT_EQ(sio_get_pad_config_mode(0), 1);
    // A map command replies with the previous map, so it doubles as a way to read it. 0x00 is the
    // entry written while the pad was analog, which shows that the change to digital kept it.
    EXPECT_EQ(rx({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF})[3], 0x00);  // map kept
    sio_set_pad_type(0, kSioPadNegconType, 0x80, 0x80, 0x80, 0x80);
    EXPECT_EQ(sio_get_pad_config_mode(0), 0);
    sio_set_pad_type(0, kSioPadAnalog, 0x80, 0x80, 0x80, 0x80);
    enter_config();
    // The pass through the negcon type dropped both the mode and the map, so the first entry is
    // back at 0xFF.
    EXPECT_EQ(rx({0x01, 0x4D, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})[3], 0xFF);  // map cleared
    // 7 is not a known type here and is taken as digital.
    sio_set_pad_type(0, 7, 0x80, 0x80, 0x80, 0x80);
    EXPECT_EQ(sio_get_pad_analog(0), kSioPadDigital);
}

TEST_F(SioPad, RequestedTypeWaitsForConfigurationModeToEnd) {
    enter_config();
    sio_request_pad_type(0, kSioPadAnalog);
    // The request stays queued during the mode: the poll still shows 0xF3 and the type stays
    // digital. Once the mode is left, the next poll answers as analog.
    EXPECT_EQ(rx(kPoll4)[1], 0xF3);
    EXPECT_EQ(sio_get_pad_analog(0), kSioPadDigital);
    leave_config();
    EXPECT_EQ(rx(kPoll4)[1], 0x73);
    sio_request_pad_type(0, kSioPadAnalog);  // already that type: nothing queued
    sio_request_pad_type(0, 9);              // means digital
    EXPECT_EQ(rx(kPoll4)[1], 0x41);
}

TEST_F(SioPad, MouseReportsMotionInClampedSteps) {
    sio_set_port_device(0, kSioDeviceMouse);
    // A report carries one signed byte per axis, so 300 drains as 127 + 127 + 46 (7F, 7F, 2E) and
    // then 0. The -5 fits in one step as 0xFB.
    sio_mouse_add_motion(0, 300, -5);
    sio_set_mouse_buttons(0, 1, 0);
    const Bytes poll = {0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00};
    const std::vector<Byte> first = exchange(0, poll);
    // Buttons are active low within the fifth byte: the first button clears bit 3 (F4), the second
    // clears bit 2 (F8).
    EXPECT_EQ(rx_of(first), (Bytes{0xFF, 0x12, 0x5A, 0xFF, 0xF4, 0x7F, 0xFB}));
    EXPECT_EQ(acks_of(first), all_but_last(7));
    EXPECT_EQ(rx(poll)[5], 0x7F);
    EXPECT_EQ(rx(poll)[5], 0x2E);
    EXPECT_EQ(rx(poll)[5], 0x00);
    sio_set_mouse_buttons(0, 0, 1);
    EXPECT_EQ(rx(poll)[4], 0xF8);
    sio_mouse_add_motion(0, -5000, 0);
    EXPECT_EQ(rx(poll)[5], 0x80);  // -128; the rest of -1024 drains later
}

TEST_F(SioPad, SpecialDevicesAndOtherPadTypesReportTheirBytes) {
    const struct {
        const char* name;
        // A plain function pointer, so the setup lambdas cannot capture anything and work on the
        // global port state.
        void (*setup)();
        Bytes want;
    } cases[] = {
        {"negcon device",
         [] {
             // With 0x0000 every button is pressed, yet the reply is 07 C7, that is 0xC707: bits
             // without a button on this device stay high. The guncon does the same below, where
             // only three bits of 0x9FF7 go low.
             sio_set_port_device(0, kSioDeviceNegcon);
             sio_set_negcon_state(0, 0x0000, 0x10, 0x20, 0x30, 0x40);
         },
         {0xFF, 0x23, 0x5A, 0x07, 0xC7, 0x10, 0x20, 0x30, 0x40}},
        {"guncon at rest",
         [] { sio_set_port_device(0, kSioDeviceGuncon); },
         {0xFF, 0x63, 0x5A, 0xFF, 0xFF, 0x01, 0x00, 0x0A, 0x00}},
        {"guncon aimed",
         [] {
             sio_set_port_device(0, kSioDeviceGuncon);
             sio_set_guncon_state(0, 0x0000, 0x0123, 0x0045);
         },
         {0xFF, 0x63, 0x5A, 0xF7, 0x9F, 0x23, 0x01, 0x45, 0x00}},
        {"negcon-type pad",
         [] {
             // Unlike the negcon device, this pad type passes the button word through unmasked.
             // The first stick value is the fifth data position's 0x55, and the three separate
             // values follow it.
             sio_set_pad_type(0, kSioPadNegconType, 0x55, 0x80, 0x80, 0x80);
             sio_set_pad_negcon(0, 1, 2, 3);
             sio_set_pad_state_slot(0, 0xABCD);
         },
         {0xFF, 0x23, 0x5A, 0xCD, 0xAB, 0x55, 0x01, 0x02, 0x03}},
        {"jogcon turned right",
         [] {
             // The wheel is the first stick value minus 0x80, sent as a signed 16-bit number and
             // then a direction: 0x90 gives 10 00 with 1, 0x70 gives -16, so F0 FF with 2.
             sio_set_pad_type(0, kSioPadJogcon, 0x90, 0x80, 0x80, 0x80);
             sio_set_pad_state_slot(0, 0xBEEF);
         },
         {0xFF, 0xE3, 0x5A, 0xEF, 0xBE, 0x10, 0x00, 0x01, 0x00}},
        {"jogcon turned left",
         [] { sio_set_pad_type(0, kSioPadJogcon, 0x70, 0x80, 0x80, 0x80); },
         {0xFF, 0xE3, 0x5A, 0xFF, 0xFF, 0xF0, 0xFF, 0x02, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting over for each row keeps buttons from leaking: the last row sets none and
        // expects FF FF, although the row before pressed some. The port device is put back to none
        // for the pad-type rows.
        sio_init();
        sio_connect_pad(0);
        sio_set_port_device(0, kSioDeviceNone);
        c.setup();
        const std::vector<Byte> bytes = exchange(0, kPoll8);
        EXPECT_EQ(rx_of(bytes), c.want);
        EXPECT_EQ(acks_of(bytes), all_but_last(9));
        EXPECT_FALSE(exchange(0, {0x01, 0x4D, 0x00})[1].ack);  // no configuration on these
    }
}

TEST_F(SioPad, SwappedPortsAnswerWithTheOtherPad) {
    sio_connect_pad(1);
    sio_set_pad_state_slot(0, 0x1111);
    sio_set_pad_state_slot(1, 0x2222);
    sio_set_pads_swapped(1);
    EXPECT_EQ(rx(kPoll4, 0)[3], 0x22);
    EXPECT_EQ(rx(kPoll4, 1)[3], 0x11);
    // The host's number names the pad and not the port: with the swap on, disconnecting pad 1
    // silences port 0.
    sio_set_pad_connected(1, 0);
    EXPECT_FALSE(exchange(0, kPoll4)[0].ack);
}

TEST_F(SioPad, FirstAddressByteAfterPowerOnAnswersZeroUnderTheDigitalAckModel) {
    set_switch("PSX_INPUT_ROUTE_PAD_ACK_MODEL", "octoshock-2.2.2-digital");
    sio_init();
    sio_connect_pad(0);
    EXPECT_EQ(rx(kPoll4)[0], 0x00);
    EXPECT_EQ(rx(kPoll4)[0], 0xFF);
}

TEST_F(SioPad, DebugServerHookSuppliesThePolledButtons) {
    sio_set_pad_state_slot(0, 0xFFF7);
    EXPECT_EQ(rx(kPoll4)[3], 0xF7);  // the stand-in passes the word through
}

TEST_F(SioPad, HostSettersIgnoreBadPorts) {
    sio_set_pad_state_slot(2, 0);
    sio_set_pad_sticks(-1, 0, 0, 0, 0);
    sio_connect_pad(5);
    uint8_t sticks[4] = {};
    sio_get_pad_sticks(2, sticks);
    // Filled with 9 so that the 0 below proves the getter wrote its default for a bad port. The
    // stick array starts at zero for the same reason, as its default is 0x80.
    uint8_t negcon[3] = {9, 9, 9};
    sio_get_pad_negcon(3, negcon);
    EXPECT_EQ(sio_get_pad_buttons_slot(2), -1);
    EXPECT_EQ(sio_get_pad_connected(2), 0);
    EXPECT_EQ(sio_get_pad_analog(2), 0);
    EXPECT_EQ(sticks[0], 0x80);
    EXPECT_EQ(negcon[0], 0);
    EXPECT_EQ(sio_toggle_pad_mode(2), 0);
    // The write to slot 2 above must not reach the first pad, whose buttons still read as
    // released.
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF);
    EXPECT_EQ(sio_get_multitap(), 0);
    sio_set_multitap(1);
    EXPECT_EQ(sio_get_multitap(), 0);
    EXPECT_EQ(sio_pad_on_multitap(0), 0);
}

TEST_F(SioPad, NetplayCanonicalStateIsAConnectedDigitalPadOnEachPort) {
    // Makes the state differ from the expected one first: a mouse, an analog pad with buttons
    // held, and swapped ports. Pad 1 is not connected by this test, yet must be afterwards.
    sio_set_port_device(1, kSioDeviceMouse);
    sio_set_pad_type(0, kSioPadAnalog, 1, 2, 3, 4);
    sio_set_pad_state_slot(0, 0x0000);
    sio_set_pads_swapped(1);
    enter_config();
    sio_netplay_canonicalize_session_pads();
    for (int port = 0; port < 2; ++port) {
        SCOPED_TRACE(port);
        EXPECT_EQ(sio_get_pad_connected(port), 1);
        EXPECT_EQ(sio_get_port_device(port), kSioDeviceNone);
        EXPECT_EQ(sio_get_pad_analog(port), kSioPadDigital);
        EXPECT_EQ(sio_get_pad_config_mode(port), 0);
        EXPECT_EQ(rx(kPoll4, port), (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0xFF}));
    }
    // Checked apart from the polls, because two identical pads would answer the same with or
    // without a swap.
    EXPECT_EQ(sio_get_pads_swapped(), 0);
}

}  // namespace
