// Shared fixture of the SPU suite: a freshly reset SPU on the device harness clock, guest-style
// register access, sound RAM helpers and recorders of what the SPU reports.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fakes/device_harness/device_harness.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/devices/spu/spu_internal.h"
#include "runtime/devices/spu/spu_shadow.h"

namespace spu_test {

// What the SPU reported through its diagnostics hooks (recorded by spu_test_recorders.cpp).
struct Event {
    uint8_t kind;
    uint8_t voice;
    uint32_t address;
};
struct Handoff {
    std::string what;  // "tap0", "tap1", "tap3", "overlay"
    int32_t frames;
    uint32_t ring_available;  // spu_output_available() at that moment
};
struct Recorded {
    std::vector<Handoff> handoffs;
    bool record_handoffs = false;
};
Recorded& recorded();
// The newest events of the SPU's event ring (at most 256), oldest first.
std::vector<Event> events();

constexpr uint32_t kCtrl = 0x1F801DAA;
constexpr uint32_t kStat = 0x1F801DAE;
constexpr uint32_t kIrqAddr = 0x1F801DA4;
constexpr uint32_t kTransferAddr = 0x1F801DA6;
constexpr uint32_t kFifo = 0x1F801DA8;
constexpr uint32_t kMainVolL = 0x1F801D80;
constexpr uint32_t kMainVolR = 0x1F801D82;
constexpr uint32_t kKeyOn = 0x1F801D88;
constexpr uint32_t kKeyOff = 0x1F801D8C;
constexpr uint32_t kPmon = 0x1F801D90;
constexpr uint32_t kNon = 0x1F801D94;
constexpr uint32_t kEon = 0x1F801D98;
constexpr uint32_t kEndx = 0x1F801D9C;
constexpr uint32_t kRevStart = 0x1F801DA2;
constexpr uint32_t kCdVolL = 0x1F801DB0;
constexpr uint32_t kCdVolR = 0x1F801DB2;

constexpr uint16_t kEnable = 0x8000;
constexpr uint16_t kIrqOn = 0x0040;

inline uint32_t voice_reg(uint32_t v, uint32_t reg) {
    return 0x1F801C00 + 16 * v + 2 * reg;
}

// A 16-byte ADPCM block: header (shift | filter << 4), flags, then 28 nibbles.
struct Block {
    uint8_t bytes[16] = {};
};
inline Block block(uint8_t header, uint8_t flags, uint8_t fill = 0) {
    Block b;
    b.bytes[0] = header;
    b.bytes[1] = flags;
    for (int i = 2; i < 16; i++) b.bytes[i] = fill;
    return b;
}

class SpuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        device_harness::reset();
        spu_set_pcm_overlay(nullptr);
        spu_set_output_gate(nullptr);
        recorded() = Recorded{};
        spu_init();
    }
    void TearDown() override {
        spu_set_pcm_overlay(nullptr);
        spu_set_output_gate(nullptr);
    }

    static void write(uint32_t address, uint32_t value) { spu_write(address, value); }
    static uint16_t read(uint32_t address) { return spu_read(address); }

    // Moves the guest clock by whole sample periods (plus extra cycles) and catches up.
    static void run_frames(uint64_t frames, uint64_t extra_cycles = 0) {
        device_harness::advance_cycles(frames * 768 + extra_cycles);
        spu_catch_up();
    }

    static std::vector<int16_t> pop_all() {
        std::vector<int16_t> out(2 * spu_output_available());
        out.resize(2 * spu_output_pop(out.data(), (uint32_t)(out.size() / 2)));
        return out;
    }

    static uint8_t* ram() { return spu_get_ram_ptr(); }
    static void put_block(uint32_t address, const Block& b) { std::memcpy(ram() + address, b.bytes, 16); }
    static int16_t ram_half(uint32_t address) { return (int16_t)(ram()[address] | ram()[address + 1] << 8); }

    static spu::Voice& voice(uint32_t v) { return spu::g_spu.voices[v]; }

    // Voice v at `address` with pitch, fixed volumes and an ADSR that holds full level quickly.
    static void setup_voice(uint32_t v, uint32_t address, uint16_t pitch, uint16_t adsr_lo = 0x000F,
                            uint16_t adsr_hi = 0x0000, uint16_t vol_l = 0x3FFF, uint16_t vol_r = 0x3FFF) {
        write(voice_reg(v, spu::kVolL), vol_l);
        write(voice_reg(v, spu::kVolR), vol_r);
        write(voice_reg(v, spu::kPitch), pitch);
        write(voice_reg(v, spu::kStart), address / 8);
        write(voice_reg(v, spu::kAdsrLo), adsr_lo);
        write(voice_reg(v, spu::kAdsrHi), adsr_hi);
    }
    static void key_on(uint32_t mask) {
        write(kKeyOn, mask & 0xFFFF);
        if (mask >> 16) write(kKeyOn + 2, mask >> 16);
    }
    static void key_off(uint32_t mask) {
        write(kKeyOff, mask & 0xFFFF);
        if (mask >> 16) write(kKeyOff + 2, mask >> 16);
    }
};

}  // namespace spu_test
