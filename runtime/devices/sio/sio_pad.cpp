/*
 * Plays the controllers on the serial port, one byte at a time, and gives the host the calls that
 * configure them. An address byte picks a pad, the command byte builds a whole reply in a shared
 * buffer, and the data bytes send that buffer while applying what the guest writes. The host side
 * changes the same pad records directly, except for queued type requests, which wait for the next
 * address byte. One protocol state serves both ports, so transactions cannot overlap.
 */
#include "runtime/devices/sio/sio_pad.h"

#include <algorithm>
#include <cstring>

#include "runtime/devices/sio/sio_internal.h"

using namespace sio;

namespace {

// Larger than the type numbers, so apply_type_request lets it fall through both of its branches.
constexpr uint8_t kNoRequest = 0xFF;
constexpr uint8_t kToggleRequest = 0xFE;
// Neither 0 (small motor) nor 1 (large motor), so a poll byte mapped to it drives nothing.
constexpr uint8_t kNoMotor = 0xFF;

constexpr uint8_t kCmdPoll = 0x42;
constexpr uint8_t kCmdConfig = 0x43;
constexpr uint8_t kCmdSetMode = 0x44;
constexpr uint8_t kCmdGetMode = 0x45;
constexpr uint8_t kCmdActuatorInfo = 0x46;
constexpr uint8_t kCmdStatus = 0x47;
constexpr uint8_t kCmdActuatorMode = 0x4C;
constexpr uint8_t kCmdMotorMap = 0x4D;
constexpr uint8_t kCmdReplyFormat = 0x4F;

// The low digit of an ID counts the 16-bit words after 0x5A. 0x41 gives 2 + 2 = 4 reply bytes,
// 0x12 gives 2 + 4 = 6 and 0x73 gives 2 + 6 = 8; the lengths passed to open_data must agree.
constexpr uint8_t kIdDigital = 0x41;
constexpr uint8_t kIdAnalog = 0x73;
constexpr uint8_t kIdJogcon = 0xE3;
constexpr uint8_t kIdNegcon = 0x23;
constexpr uint8_t kIdConfig = 0xF3;
constexpr uint8_t kIdMouse = 0x12;
constexpr uint8_t kIdGuncon = 0x63;
constexpr uint8_t kIdHigh = 0x5A;

constexpr int kMouseRange = 1024;
constexpr uint8_t kNegconDefault[6] = {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00};
constexpr uint8_t kGunconDefault[6] = {0xFF, 0xFF, 0x01, 0x00, 0x0A, 0x00};  // X 1, Y 10: no light seen

// Bytes 2..7 of the fixed configuration replies (parameter 0).
constexpr uint8_t kRowActuatorInfo[6] = {0x00, 0x00, 0x01, 0x02, 0x00, 0x0A};
constexpr uint8_t kRowStatus[6] = {0x00, 0x00, 0x02, 0x00, 0x01, 0x00};
constexpr uint8_t kRowActuatorMode[6] = {0x00, 0x00, 0x00, 0x04, 0x00, 0x00};

// Two settings decide how a pad answers. device_kind is looked at first and selects the mouse,
// NeGcon or GunCon reports; only without one of those does type matter. The NeGcon exists in both,
// with separate data: negcon_data for the device, buttons, stick[0] and negcon_analog for the
// type.
struct Pad {
    uint8_t device_kind = kSioDeviceNone;
    uint8_t type = kSioPadDigital;
    uint8_t analog_device = kSioPadAnalog;
    uint8_t supports_config = 1;
    uint8_t in_config = 0;
    uint8_t locked = 0;
    // Holds no request, a toggle, or the number of the type wanted.
    uint8_t type_req = kNoRequest;
    // Entry i names the motor driven by poll byte i + 2.
    uint8_t rumble_map[6] = {kNoMotor, kNoMotor, kNoMotor, kNoMotor, kNoMotor, kNoMotor};
    uint8_t rumble_small = 0;
    uint8_t rumble_large = 0;
    uint8_t jog_command = 0;
    uint8_t jog_strength = 0;
    int8_t jog_last = 0;
    // Active low: a set bit is a released button, so 0xFFFF means nothing is pressed.
    uint16_t buttons = 0xFFFF;
    // Entries 2 and 3 are sent before entries 0 and 1 in the poll reply; 0x80 is the centre.
    uint8_t stick[4] = {0x80, 0x80, 0x80, 0x80};
    uint8_t negcon_analog[3] = {0, 0, 0};
    int16_t mouse_x = 0;
    int16_t mouse_y = 0;
    uint8_t mouse_buttons = 0;
    uint8_t negcon_data[6] = {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00};
    uint8_t guncon_data[6] = {0xFF, 0xFF, 0x01, 0x00, 0x0A, 0x00};
    uint8_t mode_button = 0;
    uint8_t mode_previous = 0;
    uint8_t power_on_first = 0;
    uint8_t select_first = 0;
    uint8_t select_mute = 0;
};

// One transaction at a time: only one port is addressed at once.
struct Protocol {
    uint8_t state = 0;  // 0 expects the address, 1 the command, 2 data phase
    uint8_t port = 0;
    // Index into s_pads after the swap setting is applied, fixed at the address byte. It can be
    // 0xFF after a snapshot load, meaning no pad.
    uint8_t logical = 0;
    uint8_t cmd = 0;
    uint8_t response[8] = {};
    // The response byte that goes out with the next data byte.
    uint8_t index = 0;
    uint8_t length = 0;
};

// Settings the host owns across game starts.
struct Switches {
    bool swapped = false;
    bool legacy_cfg = false;
    bool multitap_analog = false;
};

Pad s_pads[2];
// Bit n set means pad n is plugged in.
uint8_t s_connected = 0;
Protocol s_proto;
Switches s_switches;

bool valid(int port) {
    return port == 0 || port == 1;
}

// Does not check the range itself; callers pass 0 or 1.
bool connected(int pad) {
    return (s_connected >> pad) & 1;
}

uint8_t byte_arg(int v) {
    return uint8_t(v);
}

void clear_motors(Pad& p) {
    std::memset(p.rumble_map, kNoMotor, sizeof p.rumble_map);
    p.rumble_small = 0;
    p.rumble_large = 0;
}

void clear_jogcon(Pad& p) {
    p.jog_command = 0;
    p.jog_strength = 0;
    p.jog_last = 0;
}

void set_sticks(Pad& p, int s0, int s1, int s2, int s3) {
    p.stick[0] = byte_arg(s0);
    p.stick[1] = byte_arg(s1);
    p.stick[2] = byte_arg(s2);
    p.stick[3] = byte_arg(s3);
}

// Every type change the host or a queued request makes.
void commit_type(Pad& p, uint8_t type) {
    const uint8_t old = p.type;
    // A repeated commit of the same type leaves the JogCon's motor and last position alone.
    if (type != old) clear_jogcon(p);
    // True when moving to or from the NeGcon type in either direction. Configuration mode, lock
    // and motor map do not carry across; between the other types they are kept.
    if ((type == kSioPadNegconType) != (old == kSioPadNegconType)) {
        p.in_config = 0;
        p.locked = 0;
        clear_motors(p);
    }
    // Remembered so that the guest's set-mode command can return to the same analog type after a
    // spell in digital mode.
    if (type == kSioPadAnalog || type == kSioPadJogcon) p.analog_device = type;
    p.type = type;
}

void apply_type_request(Pad& p) {
    if (p.type_req == kToggleRequest) {
        // Flips between digital and analog. A toggle on a locked pad is discarded rather than left
        // waiting.
        if (!p.locked) commit_type(p, p.type ^ 1);
        p.type_req = kNoRequest;
    } else if (p.type_req <= kSioPadNegconType) {
        const bool crosses_negcon = (p.type_req == kSioPadNegconType) != (p.type == kSioPadNegconType);
        // A type request that cannot be applied yet stays queued and is tried again at each
        // address byte. The lock does not hold back a change to or from the NeGcon type, but
        // configuration mode holds back all of them.
        if (!p.in_config && (!p.locked || crosses_negcon)) {
            commit_type(p, p.type_req);
            p.type_req = kNoRequest;
        }
    }
}

// Leaves type, sticks, buttons and configuration support as they are.
void reset_special(Pad& p) {
    p.mouse_x = 0;
    p.mouse_y = 0;
    p.mouse_buttons = 0;
    std::memcpy(p.negcon_data, kNegconDefault, sizeof kNegconDefault);
    std::memcpy(p.guncon_data, kGunconDefault, sizeof kGunconDefault);
    p.in_config = 0;
    p.locked = 0;
    p.type_req = kNoRequest;
    clear_motors(p);
}

void set_device(Pad& p, int kind) {
    const uint8_t k =
        (kind >= kSioDeviceMouse && kind <= kSioDeviceGuncon) ? uint8_t(kind) : uint8_t(kSioDeviceNone);
    // Setting the same device again must not reset it, or a host that repeats the call would lose
    // unsent mouse motion.
    if (k == p.device_kind) return;
    reset_special(p);
    p.device_kind = k;
}

// ---- replies ----

uint16_t end_transaction(uint8_t reply) {
    // State 0 makes the next byte count as an address; with no acknowledge, the guest sees the
    // transaction end.
    s_proto.state = 0;
    s_proto.index = 0;
    s_proto.length = 0;
    s_proto.cmd = 0;
    return device_reply(reply, false);
}

// The length includes the ID sent here. command_byte has already set the index to 1, so data_byte
// goes on from response[1].
uint16_t open_data(uint8_t length) {
    s_proto.length = length;
    s_proto.state = 2;
    return device_reply(s_proto.response[0], true);
}

// Writes all eight bytes, so nothing from an earlier reply remains. A non-null tail must supply
// six.
void fill(uint8_t id, const uint8_t* tail) {
    s_proto.response[0] = id;
    s_proto.response[1] = kIdHigh;
    if (tail)
        std::memcpy(s_proto.response + 2, tail, 6);
    else
        std::memset(s_proto.response + 2, 0, 6);
}

uint8_t pad_id(const Pad& p) {
    // Configuration mode hides the real type: even a digital pad then answers 0xF3.
    if (p.in_config) return kIdConfig;
    if (p.type == kSioPadJogcon) return kIdJogcon;
    return p.type == kSioPadAnalog ? kIdAnalog : kIdDigital;
}

void fill_buttons(uint16_t word) {
    s_proto.response[2] = uint8_t(word);
    s_proto.response[3] = uint8_t(word >> 8);
}

void fill_jogcon(Pad& p) {
    // Turns the stick byte into a signed offset from the centre: 0x90 becomes 16, and 0x70 becomes
    // -16, sent as 0xF0 0xFF.
    const int8_t position = int8_t(uint8_t(p.stick[0] - 128));
    // Direction is relative to the previous poll: 1 when the position rose, 2 when it fell, 0 when
    // unchanged. Building a reply therefore changes jog_last, and each reply must be built once.
    const uint8_t direction = position > p.jog_last ? 1 : position < p.jog_last ? 2 : 0;
    s_proto.response[4] = uint8_t(position);
    s_proto.response[5] = position < 0 ? 0xFF : 0x00;
    s_proto.response[6] = uint8_t(p.jog_command << 4 | direction);
    s_proto.response[7] = 0;
    p.jog_last = position;
}

// The poll reply of types 0..2: 4 bytes for a digital pad, 8 otherwise.
uint8_t build_poll(int pad, Pad& p) {
    fill(pad_id(p), nullptr);
    // The hook may substitute its own button word; p.buttons itself is not changed.
    const int word = debug_server_update_poll(pad, p.buttons, p.type);
    fill_buttons(word < 0 ? 0xFFFF : uint16_t(word));
    if (p.type == kSioPadJogcon) {
        fill_jogcon(p);
        return 8;
    }
    // In configuration mode a digital pad also sends eight bytes, as its 0xF3 ID announces.
    if (p.type == kSioPadAnalog || p.in_config) {
        s_proto.response[4] = p.stick[2];
        s_proto.response[5] = p.stick[3];
        s_proto.response[6] = p.stick[0];
        s_proto.response[7] = p.stick[1];
        return 8;
    }
    return 4;
}

uint16_t mouse_command(Pad& p, uint8_t cmd) {
    if (cmd != kCmdPoll) return end_transaction(0xFF);
    // Sends what fits a signed byte and keeps the rest for later polls: a motion of 300 goes out
    // as 127, 127 and 46.
    const auto drain = [](int16_t& axis) {
        const int16_t step = int16_t(std::clamp<int>(axis, -128, 127));
        axis = int16_t(axis - step);
        return uint8_t(int8_t(step));
    };
    // Button bits are low while pressed: 0xFC with none, 0xF4 for left, 0xF8 for right, 0xF0 for
    // both.
    uint8_t b = (p.mouse_buttons & 2) ? 0xF0 : 0xF4;
    if (!(p.mouse_buttons & 1)) b |= 0x08;
    s_proto.response[0] = kIdMouse;
    s_proto.response[1] = kIdHigh;
    s_proto.response[2] = 0xFF;
    s_proto.response[3] = b;
    s_proto.response[4] = drain(p.mouse_x);
    s_proto.response[5] = drain(p.mouse_y);
    return open_data(6);
}

// The report holds the six bytes after the ID pair, already in the order they are sent.
uint16_t report_command(uint8_t id, const uint8_t* report, uint8_t cmd) {
    if (cmd != kCmdPoll) return end_transaction(0xFF);
    fill(id, report);
    return open_data(8);
}

uint16_t negcon_type_command(const Pad& p, uint8_t cmd) {
    // Unlike the NeGcon device, which answers 0xFF here, the NeGcon type ends an unsupported
    // command with its ID.
    if (cmd != kCmdPoll) return end_transaction(kIdNegcon);
    fill(kIdNegcon, nullptr);
    fill_buttons(p.buttons);
    s_proto.response[4] = p.stick[0];
    std::memcpy(s_proto.response + 5, p.negcon_analog, 3);
    return open_data(8);
}

void fill_led_state(const Pad& p) {
    // The third byte is the LED: 0 in digital mode, 1 otherwise.
    const uint8_t tail[6] = {0x01, 0x02, uint8_t(p.type != kSioPadDigital ? 1 : 0), 0x02, 0x01, 0x00};
    fill(kIdConfig, tail);
}

// Answers configuration commands from fixed rows without requiring configuration mode. data_byte
// skips mode_byte and parameter_variant under this setting, so these commands change neither the
// type nor the lock.
uint16_t legacy_config_command(const Pad& p, uint8_t cmd) {
    switch (cmd) {
        case kCmdGetMode:
            fill_led_state(p);
            break;
        case kCmdActuatorInfo:
            fill(kIdConfig, kRowActuatorInfo);
            break;
        case kCmdStatus:
            fill(kIdConfig, kRowStatus);
            break;
        case kCmdActuatorMode:
            fill(kIdConfig, kRowActuatorMode);
            break;
        case kCmdMotorMap:
            fill(kIdConfig, nullptr);
            break;
        default:
            return end_transaction(0xFF);
    }
    return open_data(8);
}

uint16_t config_mode_command(const Pad& p, uint8_t cmd) {
    const bool jogcon = p.type == kSioPadJogcon;
    switch (cmd) {
        case kCmdSetMode:
        case kCmdReplyFormat:
            fill(kIdConfig, nullptr);
            break;
        case kCmdGetMode:
            if (jogcon) {
                static constexpr uint8_t kJogconLed[6] = {0x01, 0x02, 0x01, 0x01, 0x01, 0x00};
                fill(kIdConfig, kJogconLed);
            } else {
                fill_led_state(p);
            }
            break;
        case kCmdActuatorInfo:
            // The JogCon starts from zeros because its answer depends on the parameter byte, which
            // jogcon_parameter handles when it arrives.
            fill(kIdConfig, jogcon ? nullptr : kRowActuatorInfo);
            break;
        case kCmdStatus:
            fill(kIdConfig, kRowStatus);
            break;
        case kCmdActuatorMode:
            fill(kIdConfig, jogcon ? nullptr : kRowActuatorMode);
            break;
        case kCmdMotorMap:
            // The map is copied before the guest's new entries arrive, so the reply reports the
            // old mapping while the new one is being written.
            fill(kIdConfig, p.rumble_map);
            break;
        default:
            return end_transaction(0xFF);
    }
    return open_data(8);
}

uint16_t standard_command(int pad, Pad& p, uint8_t cmd) {
    if (cmd == kCmdPoll) return open_data(build_poll(pad, p));
    if (cmd == kCmdConfig && p.supports_config) {
        if (s_switches.legacy_cfg || p.in_config) {
            fill(kIdConfig, nullptr);
            return open_data(8);
        }
        // Outside configuration mode this command answers like a poll. The mode changes when the
        // parameter arrives, after this reply was built, so the 0xF3 ID first shows in the next
        // transaction.
        return open_data(build_poll(pad, p));
    }
    if (!p.supports_config) {
        const Models& m = g_bus.models;
        // A digital pad without configuration support answers unknown commands with its ID, unless
        // one of these models is chosen; other types leave the line high.
        const bool floats = m.pin_f_commands || m.pad_ack != 0 || p.type != kSioPadDigital;
        return end_transaction(floats ? 0xFF : pad_id(p));
    }
    if (s_switches.legacy_cfg) return legacy_config_command(p, cmd);
    if (p.in_config) return config_mode_command(p, cmd);
    const bool config_only =
        (cmd >= kCmdSetMode && cmd <= kCmdStatus) || cmd == kCmdActuatorMode || cmd == kCmdMotorMap;
    // Commands that need configuration mode get the ID outside it, other unknown ones 0xFF.
    // Neither is acknowledged, so the guest must enter configuration mode first.
    return end_transaction(config_only ? pad_id(p) : 0xFF);
}

uint16_t address_byte(uint8_t byte) {
    // Requests for both pads are applied here, before a reply exists, so a queued type change
    // cannot alter the ID or length halfway through a transaction.
    apply_type_request(s_pads[0]);
    apply_type_request(s_pads[1]);
    if (byte != kAddrPad) return device_reply(0xFF, false);
    const int port = ctrl_port(g_bus.ctrl);
    // With the pads swapped, port 0 talks to pad 1 and port 1 to pad 0.
    const int pad = port ^ (s_switches.swapped ? 1 : 0);
    s_proto.port = uint8_t(port);
    s_proto.logical = uint8_t(pad);
    // The state stays 0, so a port without a pad never reaches the command step.
    if (!connected(pad)) return device_reply(0xFF, false);
    s_proto.state = 1;
    Pad& p = s_pads[pad];
    uint8_t reply = 0xFF;
    if (p.power_on_first) {
        reply = 0x00;
        // Cleared on use: only the first address answered after power-on gets 0x00.
        p.power_on_first = 0;
    }
    return device_reply(reply, true);
}

uint16_t command_byte(uint8_t cmd) {
    s_proto.cmd = cmd;
    s_proto.index = 1;
    const int pad = s_proto.logical;
    // Checked again because the host can unplug the pad between the address and the command.
    if (!valid(pad) || !connected(pad)) return end_transaction(0xFF);
    Pad& p = s_pads[pad];
    switch (p.device_kind) {
        case kSioDeviceMouse:
            return mouse_command(p, cmd);
        case kSioDeviceNegcon:
            return report_command(kIdNegcon, p.negcon_data, cmd);
        case kSioDeviceGuncon:
            return report_command(kIdGuncon, p.guncon_data, cmd);
        default:
            break;
    }
    if (p.type == kSioPadNegconType) return negcon_type_command(p, cmd);
    return standard_command(pad, p, cmd);
}

void motor_byte(Pad& p, uint8_t cmd, uint8_t e, uint8_t byte) {
    // Bytes 2 to 7 line up with the six map entries; the index is that of the reply byte going out
    // at the same time.
    if (e < 2 || e > 7) return;
    if (cmd == kCmdMotorMap) {
        p.rumble_map[e - 2] = byte;
        return;
    }
    if (cmd != kCmdPoll || p.type == kSioPadNegconType) return;
    // With a map starting 0x00, 0x01, poll byte 2 sets the small motor and byte 3 the large one.
    const uint8_t motor = p.rumble_map[e - 2];
    if (motor == 0) {
        if (p.type == kSioPadJogcon) {
            // One byte carries both values: 0x3A is command 3 with strength 10.
            p.jog_command = byte >> 4;
            p.jog_strength = byte & 0x0F;
        } else {
            p.rumble_small = byte;
        }
    } else if (motor == 1) {
        p.rumble_large = byte;
    }
}

// The JogCon fills its parameter-dependent replies once the parameter byte has arrived.
void jogcon_parameter(uint8_t cmd, uint8_t param) {
    // Runs when byte 2 is exchanged, so the entries from 4 up changed here have not been sent yet.
    uint8_t* r = s_proto.response;
    if (cmd == kCmdActuatorInfo && param == 0) {
        r[4] = 0x01, r[5] = 0x02, r[6] = 0x00, r[7] = 0x0A;
    } else if (cmd == kCmdActuatorInfo && param == 1) {
        r[4] = 0x01, r[5] = 0x01, r[6] = 0x01, r[7] = 0x14;
    } else if (cmd == kCmdStatus && param != 0) {
        std::memset(r + 4, 0, 4);
    } else if (cmd == kCmdActuatorMode && param == 0) {
        r[5] = 0x04;
    } else if (cmd == kCmdActuatorMode && param == 1) {
        r[4] = 0x03;
    }
}

void mode_byte(Pad& p, uint8_t cmd, uint8_t e, uint8_t byte) {
    // A parameter of 1 enters configuration mode and any other value leaves it.
    if (cmd == kCmdConfig && e == 2) p.in_config = byte == 0x01;
    if (cmd == kCmdSetMode && e == 2) {
        // The guest's own switch: no side effects of a host type change.
        p.type = byte == 0x01 ? p.analog_device : uint8_t(kSioPadDigital);
        // Drops a waiting host request, which would otherwise undo the guest's choice at the next
        // address byte.
        p.type_req = kNoRequest;
    }
    if (cmd == kCmdSetMode && e == 3) {
        // 3 locks and 2 unlocks; other values keep the present lock.
        if (byte == 0x03) p.locked = 1;
        if (byte == 0x02) p.locked = 0;
    }
}

void parameter_variant(const Pad& p, uint8_t cmd, uint8_t e, uint8_t byte) {
    // Parameter 0 needs no work, since the reply was built for it. The JogCon has its own version
    // in jogcon_parameter.
    if (e != 2 || byte == 0 || p.type > kSioPadAnalog) return;
    // response[2] goes out together with the parameter itself, so the answer can depend on it only
    // from byte 3. Actuator info with parameter 1 reads F3 5A 00 00 01 01 01 14.
    uint8_t* tail = s_proto.response + 3;
    static constexpr uint8_t kActuator1[5] = {0x00, 0x01, 0x01, 0x01, 0x14};
    static constexpr uint8_t kActuatorMode1[5] = {0x00, 0x00, 0x07, 0x00, 0x00};
    if (cmd == kCmdActuatorInfo) {
        if (byte == 0x01)
            std::memcpy(tail, kActuator1, 5);
        else
            std::memset(tail, 0, 5);
    } else if (cmd == kCmdActuatorMode) {
        if (byte == 0x01)
            std::memcpy(tail, kActuatorMode1, 5);
        else
            std::memset(tail, 0, 5);
    } else if (cmd == kCmdStatus) {
        std::memset(tail, 0, 5);
    }
}

uint16_t data_byte(uint8_t byte) {
    const uint8_t e = s_proto.index;
    const uint8_t cmd = s_proto.cmd;
    if (valid(s_proto.logical)) {
        Pad& p = s_pads[s_proto.logical];
        // The guest's byte is handled before the reply is read, and also on the last byte; a
        // digital poll ends at index 3, which can still drive a motor.
        motor_byte(p, cmd, e, byte);
        if (p.type == kSioPadJogcon && e == 2) jogcon_parameter(cmd, byte);
        if (!s_switches.legacy_cfg) {
            mode_byte(p, cmd, e, byte);
            parameter_variant(p, cmd, e, byte);
        }
    }
    // Keeps the index inside the reply, also when a loaded snapshot is in the data phase with a
    // length of 0.
    if (e >= s_proto.length) return end_transaction(0xFF);
    const uint8_t reply = s_proto.response[e];
    // For a digital pad of length 4, indices 1 and 2 are acknowledged and index 3 ends the
    // transaction.
    if (e + 1 == s_proto.length) return end_transaction(reply);  // the last byte is not acknowledged
    s_proto.index = uint8_t(e + 1);
    return device_reply(reply, true);
}

void flip_mode(Pad& p) {
    // Acts on the press alone: holding the button over several calls flips the mode once. A press
    // while locked is used up, because mode_previous is updated regardless.
    if (p.mode_button && !p.mode_previous && !p.locked && p.type <= kSioPadAnalog) p.type ^= 1;
    p.mode_previous = p.mode_button;
}

}  // namespace

// ---- the serial port's side ----

namespace sio {

// Resets the pads but keeps the attached device kind and the host's switches. Both pads end up
// unplugged, so the host has to connect them again.
void pad_power_on(bool power_on_first) {
    for (Pad& p : s_pads) {
        const uint8_t kind = p.device_kind;
        p = Pad{};
        p.device_kind = kind;
        p.power_on_first = power_on_first ? 1 : 0;
    }
    s_connected = 0;
    s_proto = Protocol{};
}

// Abandons the transaction but keeps the port and pad last addressed, which pad_ack_delay still
// reads.
void pad_protocol_idle() {
    s_proto.state = 0;
    s_proto.index = 0;
    s_proto.length = 0;
    s_proto.cmd = 0;
}

uint16_t pad_process_byte(uint8_t byte) {
    switch (s_proto.state) {
        case 0:
            return address_byte(byte);
        case 1:
            return command_byte(byte);
        // Any state above 1 counts as the data phase, including one taken from a snapshot.
        default:
            return data_byte(byte);
    }
}

void pad_select_fresh(int port) {
    s_pads[port].select_first = 1;
    s_pads[port].select_mute = 0;
}

void pad_select_end(int port) {
    s_pads[port].select_first = 0;
    s_pads[port].select_mute = 0;
}

// The first byte of a select period decides. If it is 0x81, the pad stays mute until the period
// ends or a fresh one starts, even when 0x01 follows.
bool pad_select_muted(int port, uint8_t byte) {
    Pad& p = s_pads[port];
    if (p.select_first) {
        p.select_first = 0;
        if (byte != kAddrPad) p.select_mute = 1;
    }
    return p.select_mute != 0;
}

void pad_apply_mode_button(int port) {
    flip_mode(s_pads[port]);
}

// The device kind with its mouse, NeGcon and GunCon data, and the negcon_analog bytes, are not
// carried, so a load leaves the current ones in place.
void pad_snap_save(SioSnap& s) {
    for (int i = 0; i < 2; i++) {
        const Pad& p = s_pads[i];
        s.pad_type[i] = p.type;
        s.in_config[i] = p.in_config;
        s.type_req[i] = p.type_req;
        std::memcpy(s.rumble_map[i], p.rumble_map, 6);
        s.rumble_small[i] = p.rumble_small;
        s.rumble_large[i] = p.rumble_large;
        s.buttons[i] = p.buttons;
        std::memcpy(s.stick[i], p.stick, 4);
        s.locked[i] = p.locked;
        s.supports_config[i] = p.supports_config;
        s.select_first[i] = p.select_first;
        s.select_mute[i] = p.select_mute;
        s.power_on_first[i] = p.power_on_first;
        s.mode_button[i] = p.mode_button;
        s.mode_previous[i] = p.mode_previous;
        s.jog_last[i] = p.jog_last;
        s.jog_command[i] = p.jog_command;
        s.analog_device[i] = p.analog_device;
    }
    s.connected = s_connected;
    s.pad_state = s_proto.state;
    std::memcpy(s.response, s_proto.response, 8);
    s.response_len = s_proto.length;
    s.response_idx = s_proto.index;
    s.current_cmd = s_proto.cmd;
}

// The JogCon motor strength is not carried: it restarts at 0.
void pad_snap_load(const SioSnap& s) {
    for (int i = 0; i < 2; i++) {
        Pad& p = s_pads[i];
        p.type = s.pad_type[i];
        p.in_config = s.in_config[i];
        p.type_req = s.type_req[i];
        std::memcpy(p.rumble_map, s.rumble_map[i], 6);
        p.rumble_small = s.rumble_small[i];
        p.rumble_large = s.rumble_large[i];
        p.buttons = s.buttons[i];
        std::memcpy(p.stick, s.stick[i], 4);
        p.locked = s.locked[i];
        p.supports_config = s.supports_config[i];
        p.select_first = s.select_first[i];
        p.select_mute = s.select_mute[i];
        p.power_on_first = s.power_on_first[i];
        p.mode_button = s.mode_button[i];
        p.mode_previous = s.mode_previous[i];
        p.jog_last = s.jog_last[i];
        p.jog_command = s.jog_command[i];
        p.jog_strength = 0;
        p.analog_device = s.analog_device[i];
    }
    s_connected = s.connected;
    s_proto.state = uint8_t(s.pad_state);
    std::memcpy(s_proto.response, s.response, 8);
    s_proto.length = s.response_len;
    s_proto.index = s.response_idx;
    s_proto.cmd = s.current_cmd;
    // A reply longer than the buffer cannot be continued: the machine starts over.
    if (s_proto.length > sizeof s_proto.response) pad_protocol_idle();
    const uint32_t slot = s.selected_slot;
    s_proto.port = uint8_t(slot & 1);
    // The swap setting is the host's, not the snapshot's, so the pad index is worked out again
    // from the saved port. Slots above 1 become 0xFF, which the byte handlers treat as no pad.
    s_proto.logical = slot > 1 ? 0xFF : uint8_t(slot ^ (s_switches.swapped ? 1 : 0));
}

int32_t pad_ack_delay() {
    // The mask keeps an index of 0xFF inside the two-entry array.
    const Pad& p = s_pads[s_proto.logical & 1];
    switch (g_bus.models.pad_ack) {
        case 1:
            return p.type == kSioPadDigital ? kAckDelayFast : kAckDelay;
        case 2:
            // In this model the slow delay is left for pads without configuration support, unless
            // pad_plain is set.
            return (g_bus.models.pad_plain || p.supports_config) ? kAckDelayFast : kAckDelay;
        default:
            return kAckDelay;
    }
}

}  // namespace sio

// ---- the host's configuration interface ----

extern "C" {

void sio_connect_pad(int port) {
    if (valid(port)) s_connected |= uint8_t(1u << port);
}

void sio_set_pad_connected(int port, int on) {
    if (!valid(port)) return;
    if (on) {
        s_connected |= uint8_t(1u << port);
        return;
    }
    // Unplugging also stops the motors; type, buttons and sticks are kept for the next connection.
    s_connected &= uint8_t(~(1u << port));
    s_pads[port].rumble_small = 0;
    s_pads[port].rumble_large = 0;
    clear_jogcon(s_pads[port]);
}

int sio_get_pad_connected(int port) {
    return valid(port) && connected(port) ? 1 : 0;
}

void sio_set_pad_state(int word) {
    sio_set_pad_state_slot(0, word);
}

void sio_set_pad_state_slot(int port, int word) {
    if (valid(port)) s_pads[port].buttons = uint16_t(word);
}

int sio_get_pad_buttons(void) {
    return s_pads[0].buttons;
}

// Answers -1 for a bad port, which no 16-bit button word can equal.
int sio_get_pad_buttons_slot(int port) {
    return valid(port) ? s_pads[port].buttons : -1;
}

void sio_set_pad_sticks(int port, int s0, int s1, int s2, int s3) {
    if (valid(port)) set_sticks(s_pads[port], s0, s1, s2, s3);
}

void sio_get_pad_sticks(int port, uint8_t out[4]) {
    if (!out) return;
    if (!valid(port)) {
        std::memset(out, 0x80, 4);
        return;
    }
    std::memcpy(out, s_pads[port].stick, 4);
}

void sio_set_pad_type(int port, int type, int s0, int s1, int s2, int s3) {
    if (!valid(port)) return;
    Pad& p = s_pads[port];
    const uint8_t t = (type >= 0 && type <= kSioPadNegconType) ? uint8_t(type) : uint8_t(kSioPadDigital);
    // The JogCon depends on configuration commands, so choosing it turns their support on.
    if (t == kSioPadJogcon) p.supports_config = 1;
    commit_type(p, t);
    set_sticks(p, s0, s1, s2, s3);
    // This change is immediate and ignores the lock; an older queued request must not override it
    // later.
    p.type_req = kNoRequest;
}

void sio_set_pad_analog(int port, int analog, int s0, int s1, int s2, int s3) {
    if (!valid(port)) return;
    Pad& p = s_pads[port];
    commit_type(p, analog ? kSioPadAnalog : kSioPadDigital);
    set_sticks(p, s0, s1, s2, s3);
    p.type_req = kNoRequest;
}

int sio_get_pad_analog(int port) {
    // Answers the type number rather than a yes or no, so other non-digital types are non-zero
    // too.
    return valid(port) ? s_pads[port].type : 0;
}

void sio_request_pad_type(int port, int type) {
    if (!valid(port)) return;
    Pad& p = s_pads[port];
    const uint8_t t = (type >= 0 && type <= kSioPadNegconType) ? uint8_t(type) : uint8_t(kSioPadDigital);
    if (t == kSioPadJogcon) p.supports_config = 1;
    // Asking for the type already in use cancels whatever was waiting.
    p.type_req = t == p.type ? kNoRequest : t;
}

int sio_toggle_pad_mode(int port) {
    if (!valid(port)) return 0;
    Pad& p = s_pads[port];
    // Refused, with 0, unless the pad can really switch between digital and analog: it must be
    // connected, unlocked, configurable and not a JogCon or NeGcon.
    if (!connected(port) || !p.supports_config || p.locked || p.analog_device != kSioPadAnalog ||
        p.type > kSioPadAnalog)
        return 0;
    // A second toggle before the next address byte cancels the first, and both calls answer 1.
    p.type_req = p.type_req == kToggleRequest ? kNoRequest : kToggleRequest;
    return 1;
}

void sio_set_pad_mode_button(int port, int pressed) {
    if (!valid(port)) return;
    Pad& p = s_pads[port];
    p.mode_button = pressed ? 1 : 0;
    if (!g_bus.models.pad_mode || !g_bus.models.pad_mode_on_input) return;
    const uint16_t ctrl = g_bus.ctrl;
    const bool addressed = (ctrl & kCtrlSelect) && ctrl_port(ctrl) == port;
    // While the port is selected, the change is left to pad_apply_mode_button at the end of the
    // select period, so the type does not change under a transaction. Releases come through here
    // too, which readies the next press.
    if (!addressed) flip_mode(p);
}

int sio_get_pad_mode_button(int port) {
    return valid(port) ? s_pads[port].mode_button : 0;
}

// Restores a digital pad with centred sticks and no buttons pressed. The connection and the
// attached device kind are not touched.
void sio_reset_dualshock(int port) {
    if (!valid(port)) return;
    Pad& p = s_pads[port];
    p.analog_device = kSioPadAnalog;
    p.in_config = 0;
    p.locked = 0;
    p.mode_button = 0;
    p.mode_previous = 0;
    clear_motors(p);
    std::memset(p.negcon_analog, 0, sizeof p.negcon_analog);
    clear_jogcon(p);
    p.buttons = 0xFFFF;
    p.supports_config = 1;
    commit_type(p, kSioPadDigital);
    p.type_req = kNoRequest;
    set_sticks(p, 0x80, 0x80, 0x80, 0x80);
}

int sio_get_pad_config_capable(int port) {
    return valid(port) ? s_pads[port].supports_config : 0;
}

void sio_set_pad_config_capable(int port, int on) {
    if (!valid(port)) return;
    Pad& p = s_pads[port];
    p.supports_config = on ? 1 : 0;
    if (on) return;
    // Must be cleared along with the support: the guest could no longer send the command that
    // leaves configuration mode, and the pad would go on identifying as 0xF3.
    p.in_config = 0;
    p.rumble_small = 0;
    p.rumble_large = 0;
}

int sio_get_pad_config_mode(int port) {
    return valid(port) ? s_pads[port].in_config : 0;
}

int sio_get_pad_mode_locked(int port) {
    return valid(port) ? s_pads[port].locked : 0;
}

int sio_get_pad_rumble(int port, int* small_motor, int* large_motor) {
    // An unplugged or invalid port reports both motors off, so the host need not check first.
    const bool on = valid(port) && connected(port);
    const int small = on ? s_pads[port].rumble_small : 0;
    const int large = on ? s_pads[port].rumble_large : 0;
    if (small_motor) *small_motor = small;
    if (large_motor) *large_motor = large;
    return large;
}

int sio_get_pad_jogcon_motor(int port, int* command, int* strength) {
    const bool on = valid(port) && connected(port) && s_pads[port].type == kSioPadJogcon;
    const int c = on ? s_pads[port].jog_command : 0;
    const int s = on ? s_pads[port].jog_strength : 0;
    if (command) *command = c;
    if (strength) *strength = s;
    return s;
}

void sio_set_pad_negcon(int port, int b0, int b1, int b2) {
    if (!valid(port)) return;
    // Sent as bytes 5 to 7 of the NeGcon type's reply, after stick[0].
    uint8_t* a = s_pads[port].negcon_analog;
    a[0] = byte_arg(b0);
    a[1] = byte_arg(b1);
    a[2] = byte_arg(b2);
}

void sio_get_pad_negcon(int port, uint8_t out[3]) {
    if (!out) return;
    if (!valid(port)) {
        std::memset(out, 0, 3);
        return;
    }
    std::memcpy(out, s_pads[port].negcon_analog, 3);
}

void sio_set_port_device(int port, int kind) {
    if (valid(port)) set_device(s_pads[port], kind);
}

int sio_get_port_device(int port) {
    return valid(port) ? s_pads[port].device_kind : 0;
}

void sio_mouse_add_motion(int port, int dx, int dy) {
    if (!valid(port) || s_pads[port].device_kind != kSioDeviceMouse) return;
    Pad& p = s_pads[port];
    // Motion not yet polled is capped at 1024 either way: 1000 plus 100 stays at 1024, so a guest
    // that polls rarely gets a limited backlog.
    p.mouse_x = int16_t(std::clamp<long>(long(p.mouse_x) + dx, -kMouseRange, kMouseRange));
    p.mouse_y = int16_t(std::clamp<long>(long(p.mouse_y) + dy, -kMouseRange, kMouseRange));
}

void sio_set_mouse_buttons(int port, int left, int right) {
    if (!valid(port) || s_pads[port].device_kind != kSioDeviceMouse) return;
    // Stored with set bits for pressed buttons; mouse_command inverts them for the reply.
    s_pads[port].mouse_buttons = uint8_t((left ? 1 : 0) | (right ? 2 : 0));
}

void sio_mouse_clear_motion(int port) {
    if (!valid(port)) return;
    s_pads[port].mouse_x = 0;
    s_pads[port].mouse_y = 0;
}

void sio_set_negcon_state(int port, int buttons, int a0, int a1, int a2, int a3) {
    if (!valid(port) || s_pads[port].device_kind != kSioDeviceNegcon) return;
    uint8_t* d = s_pads[port].negcon_data;
    const uint16_t word = uint16_t(buttons | 0xC707);  // bits the NeGcon has no buttons for read released
    d[0] = uint8_t(word);
    d[1] = uint8_t(word >> 8);
    d[2] = byte_arg(a0);
    d[3] = byte_arg(a1);
    d[4] = byte_arg(a2);
    d[5] = byte_arg(a3);
}

void sio_set_guncon_state(int port, int buttons, int x, int y) {
    if (!valid(port) || s_pads[port].device_kind != kSioDeviceGuncon) return;
    uint8_t* d = s_pads[port].guncon_data;
    // Leaves bits 3, 13 and 14 to the caller and forces the rest to 1, the released level.
    const uint16_t word = uint16_t(buttons | 0x9FF7);
    d[0] = uint8_t(word);
    d[1] = uint8_t(word >> 8);
    // Coordinates go out low byte first: an X of 300 is 0x2C, 0x01.
    d[2] = uint8_t(x);
    d[3] = uint8_t(uint32_t(x) >> 8);
    d[4] = uint8_t(y);
    d[5] = uint8_t(uint32_t(y) >> 8);
}

void sio_set_pads_swapped(int on) {
    // Takes effect at the next address byte; a running transaction keeps the pad it began with.
    s_switches.swapped = on != 0;
}
int sio_get_pads_swapped(void) {
    return s_switches.swapped ? 1 : 0;
}

int sio_get_legacy_cfg(void) {
    return s_switches.legacy_cfg ? 1 : 0;
}
void sio_set_legacy_cfg(int on) {
    s_switches.legacy_cfg = on != 0;
    // The legacy path never handles the leave command, so a pad still in configuration mode would
    // be stuck there.
    s_pads[0].in_config = 0;
    s_pads[1].in_config = 0;
}

void sio_set_multitap(int) {}
int sio_get_multitap(void) {
    return 0;
}
int sio_get_multitap_port(void) {
    return 0;
}
int sio_pad_on_multitap(int) {
    return 0;
}
void sio_set_multitap_port(int) {}
void sio_set_multitap_analog(int on) {
    s_switches.multitap_analog = on != 0;
}
int sio_get_multitap_analog(void) {
    return s_switches.multitap_analog ? 1 : 0;
}

// Puts both ports into one fixed state: plugged-in, unlocked digital pads with centred sticks, no
// buttons pressed and no swap.
void sio_netplay_canonicalize_session_pads(void) {
    s_switches.swapped = false;
    s_proto = Protocol{};
    // Frees the bus only if a pad holds it; a card transaction in progress keeps its claim.
    if (g_bus.active_device == kDevicePad) g_bus.active_device = kDeviceNone;
    for (int port = 0; port < 2; ++port) {
        Pad& p = s_pads[port];
        // Resets the special data only when the device kind changes, so the motor map,
        // configuration mode and lock are cleared separately below.
        set_device(p, kSioDeviceNone);
        s_connected |= uint8_t(1u << port);
        commit_type(p, kSioPadDigital);
        p.type_req = kNoRequest;
        set_sticks(p, 0x80, 0x80, 0x80, 0x80);
        p.buttons = 0xFFFF;
        p.supports_config = 1;
        clear_motors(p);
        p.in_config = 0;
        p.locked = 0;
        p.analog_device = kSioPadAnalog;
    }
}

}  // extern "C"
