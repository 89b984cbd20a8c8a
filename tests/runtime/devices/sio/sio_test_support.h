// Shared fixture of the serial-port suite: the port on the device harness, the guest's way of
// sending a byte (write, wait for the byte and the /ACK, read, acknowledge) and whole
// select periods as byte lists.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "fakes/device_harness/device_harness.h"
#include "platform/plat_env.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_card.h"
#include "runtime/devices/sio/sio_pad.h"

namespace sio_test {

constexpr uint32_t kData = 0x1F801040;
constexpr uint32_t kStat = 0x1F801044;
constexpr uint32_t kCtrl = 0x1F80104A;
constexpr uint32_t kBaud = 0x1F80104E;

constexpr uint16_t kTxEnable = 0x0001;
constexpr uint16_t kSelect = 0x0002;
constexpr uint16_t kAcknowledge = 0x0010;
constexpr uint16_t kReset = 0x0040;
constexpr uint16_t kAckIrq = 0x1000;
constexpr uint16_t kPort2 = 0x2000;

constexpr uint16_t kStatAck = 0x0080;
constexpr uint16_t kStatIrq = 0x0200;

constexpr uint32_t kByteCycles = 1088;
constexpr int kIrq = 7;

inline const char* const kSwitches[] = {"PSX_INPUT_ROUTE_PAD_COMMAND_MODEL", "PSX_INPUT_ROUTE_MODE_MODEL",
                                        "PSX_INPUT_ROUTE_CARD_MODEL", "PSX_INPUT_ROUTE_PAD_ACK_MODEL",
                                        "PSX_SIO_PAD_SYNC_RX"};

inline void clear_switches() {
    for (const char* name : kSwitches) unsetenv(name);
    plat_env_reset_cache();
}

inline void set_switch(const char* name, const char* value) {
    setenv(name, value, 1);
    plat_env_reset_cache();
}

struct Byte {
    uint8_t rx;
    bool ack;  // the device pulled /ACK (interrupt 7 was raised for it)
};

inline std::vector<uint8_t> rx_of(const std::vector<Byte>& bytes) {
    std::vector<uint8_t> out;
    for (const Byte& b : bytes) out.push_back(b.rx);
    return out;
}

inline std::vector<bool> acks_of(const std::vector<Byte>& bytes) {
    std::vector<bool> out;
    for (const Byte& b : bytes) out.push_back(b.ack);
    return out;
}

// Every byte but the last acknowledged.
inline std::vector<bool> all_but_last(size_t n) {
    std::vector<bool> out(n, true);
    if (n) out.back() = false;
    return out;
}

// A card read of `sector`: address, 'R', the ID pair, the sector, then room for the replies.
inline std::vector<uint8_t> read_command(uint16_t sector) {
    std::vector<uint8_t> b = {0x81, 0x52, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector), 0x00, 0x00, 0x00, 0x00};
    b.insert(b.end(), 128 + 2, 0x00);
    return b;
}

class SioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clear_switches();
        device_harness::reset();
        sio_init();
        sio_set_pads_swapped(0);
        sio_set_legacy_cfg(0);
        for (int port = 0; port < 2; ++port) sio_set_port_device(port, kSioDeviceNone);
        memcard_replay_end();
        memcard_set_extension_codec(nullptr, nullptr);
        const MemcardSlotConfig none[2] = {{nullptr, 0}, {nullptr, 0}};
        memcard_init_slots(nullptr, none);  // no cards until a test inserts some
    }
    void TearDown() override {
        memcard_replay_end();
        clear_switches();
    }

    // The machine's catch-up, in its largest steps.
    static void run(uint64_t cycles) { device_harness::run(cycles, 16384, sio_advance); }

    static void select(int port) { sio_write(kCtrl, kTxEnable | kSelect | kAckIrq | (port ? kPort2 : 0)); }
    static void deselect() { sio_write(kCtrl, 0); }

    static Byte send(uint8_t byte) {
        const int before = device_harness::irq_count(kIrq);
        sio_write(kData, byte);
        run(kByteCycles + 400);
        const Byte b{uint8_t(sio_read(kData)), device_harness::irq_count(kIrq) > before};
        sio_write(kCtrl, uint16_t(sio_peek_ctrl() | kAcknowledge));
        return b;
    }

    static std::vector<Byte> exchange(int port, const std::vector<uint8_t>& bytes) {
        select(port);
        std::vector<Byte> out;
        for (uint8_t b : bytes) out.push_back(send(b));
        deselect();
        return out;
    }

    // Two in-memory cards: no file behind them.
    static void insert_memory_cards(const std::vector<uint8_t>& images, uint32_t mask) {
        ASSERT_EQ(images.size(), 2u * kMemcardBytes);
        ASSERT_EQ(memcard_replay_begin(images.data(), mask), 0);
    }

    static std::vector<uint8_t> formatted_cards() {
        std::vector<uint8_t> images(2 * kMemcardBytes);
        memcard_format(images.data());
        memcard_format(images.data() + kMemcardBytes);
        return images;
    }
};

}  // namespace sio_test
