// What the serial port's source files share: the register bits, the bus state the devices
// answer through, the input-route model switches and the internal entry points of the pad
// and memory-card machines. Nothing outside runtime/devices/sio/ (and its tests) includes it.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/devices/sio/sio_neighbours.h"

namespace sio {

// ---- registers ----
constexpr uint32_t kRegData = 0x1F801040;
constexpr uint32_t kRegStat = 0x1F801044;
constexpr uint32_t kRegMode = 0x1F801048;
constexpr uint32_t kRegCtrl = 0x1F80104A;
constexpr uint32_t kRegBaud = 0x1F80104E;
constexpr uint32_t kRegSio1Mode = 0x1F801058;
constexpr uint32_t kRegSio1Ctrl = 0x1F80105A;
constexpr uint32_t kRegSio1Baud = 0x1F80105E;

constexpr uint16_t kStatTxReady = 1u << 0;
constexpr uint16_t kStatRxReady = 1u << 1;
constexpr uint16_t kStatTxIdle = 1u << 2;
constexpr uint16_t kStatAck = 1u << 7;
constexpr uint16_t kStatIrq = 1u << 9;
constexpr uint16_t kStatReset = kStatTxReady | kStatTxIdle;
constexpr uint16_t kStatReplied = kStatTxReady | kStatRxReady | kStatTxIdle;

constexpr uint16_t kCtrlTxEnable = 1u << 0;
constexpr uint16_t kCtrlSelect = 1u << 1;
constexpr uint16_t kCtrlAcknowledge = 1u << 4;
constexpr uint16_t kCtrlReset = 1u << 6;
constexpr uint16_t kCtrlAckIrqEnable = 1u << 12;
constexpr uint16_t kCtrlPort2 = 1u << 13;

constexpr int kSioIrqLine = 7;

// ---- timing (guest cycles) ----
constexpr int32_t kByteCycles = 1088;  // 8 bits at the BIOS's baud reload of 0x88
constexpr int32_t kAckDelay = 170;
constexpr int32_t kAckDelayFast = 64;
constexpr int32_t kAckDelayCardModel = 256;
constexpr int32_t kAckPulse = 32;
constexpr int32_t kAckDelaySyncPad = 1258;
constexpr uint64_t kCardHoldCycles = 5644800;  // ten NTSC frames

enum Device : uint8_t { kDeviceNone = 0, kDevicePad = 1, kDeviceCard = 2 };
enum BusOwner : uint8_t { kOwnerNone = 0, kOwnerCard = 1, kOwnerPad = 2, kOwnerOther = 3 };

constexpr uint8_t kAddrPad = 0x01;
constexpr uint8_t kAddrCard = 0x81;

// A value the freeze watchdog reads from its own thread: the main thread is the only
// writer, so plain relaxed loads and stores are enough and a read-modify-write needs no
// locked instruction.
template <typename T>
class Watched {
  public:
    constexpr Watched(T v = T()) : v_(v) {}
    T get() const { return v_.load(std::memory_order_relaxed); }
    void set(T v) { v_.store(v, std::memory_order_relaxed); }
    operator T() const { return get(); }
    Watched& operator=(T v) {
        set(v);
        return *this;
    }
    void set_bits(T bits) { set(T(get() | bits)); }
    void clear_bits(T bits) { set(T(get() & T(~bits))); }
    void add(T n) { set(T(get() + n)); }

  private:
    std::atomic<T> v_;
};

// Input-route reference models, chosen from the environment by sio_init.
struct Models {
    int pad_ack = 0;  // 0 none, 1 digital model, 2 DualShock/gamepad models
    bool pad_plain = false;
    bool pin_f_commands = false;
    bool pad_mode = false;
    bool pad_mode_on_input = false;
    bool card = false;
    bool any_reference() const { return pad_ack != 0 || card; }
};

// The lines every device on the port answers through.
struct Bus {
    uint8_t rx_data = 0xFF;
    Watched<uint16_t> stat{kStatReset};
    Watched<uint16_t> ctrl{0};
    uint8_t active_device = kDeviceNone;
    uint8_t selected_slot = 0;
    Models models;
};
extern Bus g_bus;

inline int ctrl_port(uint16_t ctrl) {
    return (ctrl & kCtrlPort2) ? 1 : 0;
}

// A device's answer to one byte: the reply byte, STAT bits 0..2 set and bit 7 when it
// acknowledges. Returns the new STAT.
inline uint16_t device_reply(uint8_t reply, bool ack) {
    g_bus.rx_data = reply;
    uint16_t stat = uint16_t((g_bus.stat.get() & ~kStatAck) | kStatReplied | (ack ? kStatAck : 0));
    g_bus.stat = stat;
    return stat;
}

// Nobody answers: the line floats high and nothing pulls /ACK.
inline uint16_t no_reply() {
    g_bus.rx_data = 0xFF;
    uint16_t stat = uint16_t((g_bus.stat.get() & ~kStatAck) | kStatReset);
    g_bus.stat = stat;
    return stat;
}

// ---- snapshots (sio_snapshot.cpp) ----

// One card protocol context as snapshots carry it.
struct CardSnap {
    uint32_t state;
    uint8_t cmd;
    uint16_t sector;
    uint8_t msb;
    uint8_t lsb;
    uint8_t data[128];
    uint32_t data_idx;
    uint8_t checksum;
    uint8_t flag;
};

// Everything a snapshot carries, in the modules' own terms. Each module copies its part out
// and back; a snapshot is parsed into one of these and committed only once it is whole.
struct SioSnap {
    // Registers.
    uint8_t tx_data, rx_data;
    uint16_t stat, mode, ctrl, baud;
    // Controllers.
    uint8_t pad_type[2];
    uint8_t connected;
    uint32_t pad_state;
    uint32_t selected_slot;
    uint8_t response[8];
    uint8_t response_len, response_idx, current_cmd;
    uint8_t in_config[2];
    uint8_t type_req[2];
    uint8_t rumble_map[2][6];
    uint8_t rumble_small[2], rumble_large[2];
    uint16_t buttons[2];
    uint8_t stick[2][4];
    uint8_t locked[2], supports_config[2], select_first[2], select_mute[2], power_on_first[2];
    uint8_t mode_button[2], mode_previous[2];
    int8_t jog_last[2];
    uint8_t jog_command[2];
    uint8_t analog_device[2];
    // Memory cards.
    CardSnap live;
    uint32_t card_slot;
    CardSnap saved[2];
    // Port pacing and interrupt diagnostics.
    uint32_t active_device;
    uint32_t timing_active, shift_active;
    uint8_t shift_byte;
    uint32_t shift_remaining, tx_buffered;
    uint8_t tx_buffer;
    uint32_t shift_ack_irq_en, tx_buffer_ack_irq_en, pending_ack, ack_remaining, pending_ack_irq_en;
    uint32_t bus_owner, bus_byte_index, irq_pending, irq_countdown, ack_visible_reads;
    uint8_t irq_source, irq_slot, irq_delay, irq_card_state;
    uint32_t irq_byte_seq, irq_seq;
    uint32_t ack_pulse_remaining, pending_ack_timed;
};

void port_snap_save(SioSnap& s);
void port_snap_load(const SioSnap& s);
void pad_snap_save(SioSnap& s);
void pad_snap_load(const SioSnap& s);
void card_snap_save(SioSnap& s);
void card_snap_load(const SioSnap& s);

// ---- controllers (sio_pad.cpp) ----
void pad_power_on(bool power_on_first);
void pad_protocol_idle();
uint16_t pad_process_byte(uint8_t byte);
// Select-period bookkeeping of the reference pad-acknowledge models.
void pad_select_fresh(int port);
void pad_select_end(int port);
// Consults and updates the port's select-period flags; true when the pad must stay mute.
bool pad_select_muted(int port, uint8_t byte);
// The ANALOG button of a port whose select period just ended (mode-button models).
void pad_apply_mode_button(int port);
int32_t pad_ack_delay();

// ---- memory cards (sio_card.cpp) ----
void card_power_on();
uint32_t card_state();
uint16_t mc_process_byte(uint8_t byte);
// 0x81 with no device active: loads the slot's context, closes what it left open and starts.
uint16_t card_select(int slot);
// 0x01 with no device active while a card transaction is open: set it aside for the pad.
void card_set_aside();
// Any other byte with no device active: resumes the slot's open transaction if it is the
// card last talked to. False when no card answers.
bool card_try_resume(int slot, uint8_t byte, uint16_t* stat);
void card_select_period_end(bool card_active);
void card_port_reset();
void card_note_tx_byte(uint8_t byte, uint16_t ctrl);
// A data-register read while the card sends sector data arms the store watch.
void card_note_data_read(uint8_t byte);
void card_note_ack_irq();
uint32_t card_txn_aborted_count();
// The state of a slot's set-aside protocol context (0 idle).
uint32_t card_saved_state(int slot);

}  // namespace sio
