// Mixing cost, as a multiple of real time: one emulated second with every voice busy and reverb
// on, beside chunks in which no voice is busy.
#include <benchmark/benchmark.h>

#include <cstring>

#include "fakes/device_harness/device_harness.h"
#include "runtime/devices/spu/spu.h"

namespace {

constexpr uint32_t kFramesPerSecond = 44100;

// Registers are 16 bits wide and two bytes apart, so value i goes to `first + 2 * i`.
void write_regs(uint32_t first, const uint16_t* values, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) spu_write(first + 2 * i, values[i]);
}

// 24 looping voices over 1 KiB of varied ADPCM, a medium-sized reverb and CD audio off.
void set_up_busy_spu() {
    device_harness::reset();
    spu_init();
    uint8_t* ram = spu_get_ram_ptr();
    for (uint32_t b = 0; b < 64; b++) {
        uint8_t* block = ram + 0x1000 + 16 * b;
        // The high half of the header byte is the filter, 0 to 4, and the low half the shift, 0 to
        // 8, so the decoder meets many combinations of both.
        block[0] = (uint8_t)((b % 5) << 4 | (b % 9));
        // Block 0 marks the loop start and block 63 ends with a jump back to it, so the voices
        // stay busy however long the benchmark runs.
        block[1] = b == 0 ? 0x04 : (b == 63 ? 0x03 : 0x00);
        for (uint32_t i = 2; i < 16; i++) block[i] = (uint8_t)(b * 31 + i * 17);
    }
    // A room-sized reverb: displacements, volumes and addresses of 0x1F801DC0-0x1F801DFE.
    static const uint16_t kRoom[32] = {0x007D, 0x005B, 0x6D80, 0x54B8, 0xBED0, 0x0000, 0x0000, 0xBA80,
                                       0x5800, 0x5300, 0x04D6, 0x0333, 0x03F0, 0x0227, 0x0374, 0x01EF,
                                       0x0334, 0x01B5, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
                                       0x0000, 0x0000, 0x01B4, 0x0136, 0x00B8, 0x005C, 0x8000, 0x8000};
    // Addresses are in units of 8 bytes. The work area takes the last 0x26C0 bytes of the 512 KiB
    // RAM, well clear of the samples at 0x1000.
    spu_write(0x1F801DA2, (0x80000 - 0x26C0) / 8);
    write_regs(0x1F801DC0, kRoom, 32);
    spu_write(0x1F801D84, 0x3000);
    spu_write(0x1F801D86, 0x3000);
    spu_write(0x1F801D80, 0x3FFF);
    spu_write(0x1F801D82, 0x3FFF);
    spu_write(0x1F801D98, 0xFFFF);
    spu_write(0x1F801D9A, 0x00FF);
    for (uint32_t v = 0; v < 24; v++) {
        // The right volume is a sweep, to include its cost. Pitches run from 0x0600 to 0x2025,
        // about 0.4 to 2 times the base rate. The sustain rate is 127, which never steps, so the
        // envelopes do not fade to silence.
        const uint16_t regs[8] = {0x0800,
                                  (uint16_t)(0x8000 | (v & 3)),
                                  (uint16_t)(0x0600 + 0x0123 * v),
                                  0x1000 / 8,
                                  0x80FF,
                                  0x5FC0,
                                  0,
                                  0x1000 / 8};
        write_regs(0x1F801C00 + 16 * v, regs, 8);
    }
    spu_write(0x1F801DAA, 0xC080);
    // Key-on comes last because it takes the start address from the registers written above.
    spu_write(0x1F801D88, 0xFFFF);
    spu_write(0x1F801D8A, 0x00FF);
}

void BM_SpuSecondWithEveryVoiceAndReverb(benchmark::State& state) {
    set_up_busy_spu();
    for (auto _ : state) {
        device_harness::advance_cycles(uint64_t(kFramesPerSecond) * 768);
        spu_catch_up();
        // Empties the output, so that each iteration starts with the same room in the ring.
        spu_output_drop(spu_output_available());
    }
    // Emulated seconds per second of host time.
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpuSecondWithEveryVoiceAndReverb)->Unit(benchmark::kMillisecond);

void BM_SpuChunkWithNoBusyVoice(benchmark::State& state) {
    device_harness::reset();
    spu_init();
    spu_write(0x1F801DAA, 0xC080);
    for (auto _ : state) {
        device_harness::advance_cycles(2048 * 768);
        spu_catch_up();
        spu_output_drop(spu_output_available());
    }
    // One iteration is 2048 / 44100 s, about 46 ms of emulated time, so the count is scaled before
    // it is divided by the elapsed time. Converting to double first avoids an integer division.
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * 2048 / kFramesPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpuChunkWithNoBusyVoice)->Unit(benchmark::kMicrosecond);

}  // namespace
