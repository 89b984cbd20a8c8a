// Idle cost of the catch-up entry points: with nothing due they must stay flag tests.
#include <benchmark/benchmark.h>

#include "fakes/device_harness/device_harness.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_internal.h"
#include "tools/disckit/disc_fixtures.h"
#include "runtime/devices/spu/spu.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void BM_CdromAdvanceIdle(benchmark::State& state) {
    device_harness::reset();
    cdrom_init(nullptr);
    for (auto _ : state) {
        device_harness::advance_cycles(64);
        cdrom_advance(64);
    }
}
BENCHMARK(BM_CdromAdvanceIdle);

void BM_CdromCyclesToIrqIdle(benchmark::State& state) {
    device_harness::reset();
    cdrom_init(nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(cdrom_cycles_to_irq(0xFF));
}
BENCHMARK(BM_CdromCyclesToIrqIdle);

// One trace append: the record stores and the counter, no allocation, lock or formatting.
// Compare with BM_CdromAdvanceIdle; the append should cost no more.
void BM_CdromTraceAppend(benchmark::State& state) {
    device_harness::reset();
    cdrom_init(nullptr);
    uint32_t i = 0;
    for (auto _ : state) {
        trace_cdrom('R', 0x1F801800, i++, 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CdromTraceAppend);

// The same idle entry points with the clock and the drive model on (a 4,096-word tape).
void boot_reference_models(const disc_fixtures::TempDir& dir) {
    std::vector<uint8_t> tape = {'P', 'S', 'X', '-', 'C', 'D', '-', 'R', 'N', 'G', '1', 0, 0, 0, 0, 0, 0, 16, 0, 0};
    tape.resize(20 + 4 * 4096, 7);
    disc_fixtures::write_file(dir / "tape.bin", tape);
    setenv("PSX_CD_EXPLICIT_SEEK_MODEL", "octoshock-2.2.2", 1);
    setenv("PSX_CD_TOC_SEEK_MODEL", "octoshock-2.2.2", 1);
    setenv("PSX_CD_READ_START_MODEL", "octoshock-2.2.2-pipeline", 1);
    setenv("PSX_CD_SOURCE_CLOCK_TAPE", (dir / "tape.bin").string().c_str(), 1);
    setenv("PSX_CD_DRIVE_MODEL", "octoshock-2.7", 1);
    device_harness::reset();
    cdrom_init(nullptr);
    for (const char* name : {"PSX_CD_EXPLICIT_SEEK_MODEL", "PSX_CD_TOC_SEEK_MODEL", "PSX_CD_READ_START_MODEL",
                             "PSX_CD_SOURCE_CLOCK_TAPE", "PSX_CD_DRIVE_MODEL"})
        unsetenv(name);
}

void BM_CdromAdvanceIdleModelsOn(benchmark::State& state) {
    disc_fixtures::TempDir dir;
    boot_reference_models(dir);
    for (auto _ : state) {
        device_harness::advance_cycles(64);
        cdrom_advance(64);
    }
    cdrom_init(nullptr);
}
BENCHMARK(BM_CdromAdvanceIdleModelsOn);

void BM_CdromCyclesToIrqIdleModelsOn(benchmark::State& state) {
    disc_fixtures::TempDir dir;
    boot_reference_models(dir);
    for (auto _ : state) benchmark::DoNotOptimize(cdrom_cycles_to_irq(0xFF));
    cdrom_init(nullptr);
}
BENCHMARK(BM_CdromCyclesToIrqIdleModelsOn);

}  // namespace

// ---- XA-ADPCM: one sector decoded and resampled, and the volume matrix -------------------

namespace {

std::vector<uint8_t> bench_xa_sector(uint8_t coding) {
    std::vector<uint8_t> adpcm(disc_fixtures::kXaAdpcmBytes);
    uint32_t x = 0x9E3779B9u;
    for (uint8_t& b : adpcm) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    // Realistic headers: shifts 0-12, any filter.
    for (uint32_t g = 0; g < 18; ++g)
        for (uint32_t u = 0; u < 8; ++u) {
            uint8_t& h = adpcm[g * 128 + 4 + u];
            h = uint8_t((h & 0x30) | ((h & 0x0F) % 13));
        }
    return disc_fixtures::xa_form2_sector(100, 1, 0, disc_fixtures::kXaAudioSubmode, coding, adpcm);
}

// Decode and resample of one sector, as the drive does it per sector; reports microseconds per
// sector and how many seconds of audio one second of host time decodes.
void BM_XaSectorDecodeResample(benchmark::State& state) {
    const uint8_t coding = uint8_t(state.range(0));
    const bool stereo = coding & 1;
    const int32_t rate = (coding & 4) ? 18900 : 37800;
    const auto raw = bench_xa_sector(coding);
    static int16_t decoded[kXaDecodedFrames * 2];
    static int16_t output[kXaOutputFrames * 2];
    device_harness::reset();
    cdrom_init(nullptr);
    int32_t n = 0;
    for (auto _ : state) {
        n = xa_decode_sector(raw.data(), stereo, decoded);
        benchmark::DoNotOptimize(xa_resample(decoded, n, rate, output));
        benchmark::ClobberMemory();
    }
    // Seconds of audio per host second: the multiple of real time.
    state.counters["x_realtime"] =
        benchmark::Counter(double(n) / rate * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_XaSectorDecodeResample)
    ->Arg(0x01)
    ->Arg(0x00)
    ->Arg(0x05)
    ->Arg(0x04)
    ->Unit(benchmark::kMicrosecond);

// The whole hand-off of a sector: selection, decode, resample, volume and the SPU's CD ring.
void BM_XaSectorDelivered(benchmark::State& state) {
    const auto raw = bench_xa_sector(0x01);
    const uint8_t header[5] = {raw[15], raw[16], raw[17], raw[18], raw[19]};
    device_harness::reset();
    cdrom_init(nullptr);
    g_cd.mode_reg = kModeXaAdpcm;
    for (auto _ : state) {
        benchmark::DoNotOptimize(maybe_deliver_xa_audio(raw.data(), 100, header));
        spu_cd_audio_reset();
    }
    state.counters["x_realtime"] =
        benchmark::Counter(2016.0 / 37800.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_XaSectorDelivered)->Unit(benchmark::kMicrosecond);

// The matrix over one CD-DA sector: at identity it must cost nothing.
void BM_CdVolume(benchmark::State& state) {
    const uint8_t identity[4] = {0x80, 0, 0, 0x80};
    const uint8_t mixed[4] = {200, 30, 60, 100};
    std::memcpy(g_cd.cd_decode_vol, state.range(0) ? mixed : identity, 4);
    static int16_t frames[kCddaSectorFrames * 2];
    for (int32_t i = 0; i < kCddaSectorFrames * 2; ++i) frames[i] = int16_t(i * 97);
    for (auto _ : state) {
        cd_apply_decode_volume(frames);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CdVolume)->Arg(0)->Arg(1);

}  // namespace
