// Replay costs against their floors: a recording boundary against a plain 2 MiB copy, a
// playback boundary without a digest, and the end checkpoint against SHA-256 of 2 MiB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fakes/replay/fake_replay_host.h"
#include "runtime/devices/digest.h"
#include "runtime/replay/replay_file.h"

namespace {

const uint8_t kCentre[4] = {128, 128, 128, 128};

void BM_PlainCopy2MiB(benchmark::State& state) {
    std::vector<uint8_t> src(kReplayRamBytes, 1), dst(kReplayRamBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainCopy2MiB);

void BM_RecordingBoundary(benchmark::State& state) {
    fake_replay_host_install();
    g_fake_replay.ram.assign(kReplayRamBytes, 1);
    // Digests are off here and in the playback benchmark, so their cost stays out of both boundary
    // figures.
    g_fake_replay.digests_on = false;
    char dir[] = "/tmp/replay_bench_XXXXXX";
    if (!mkdtemp(dir)) return;
    const std::string path = std::string(dir) + "/r.psxrpl";
    replay_session_record_to(path.c_str());
    uint16_t out;
    uint8_t sticks[4];
    int frame = 0;
    for (auto _ : state) {
        // The input flips bit 4 every 256 boundaries: frame 255 gives 0xFFFF and frame 256 gives
        // 0xFFEF. The recording therefore holds long equal runs with some changes.
        if (!replay_session_boundary((uint16_t)(0xFFFF ^ (++frame >> 4 & 0x10)), kCentre, &out, sticks)) {
            state.SkipWithError("recording stopped");
            break;
        }
    }
    fake_replay_host_install();
    ::unlink(path.c_str());
    ::rmdir(dir);
}
// A fixed count bounds the length of the recording, which grows with each boundary.
BENCHMARK(BM_RecordingBoundary)->Iterations(20000);

void BM_PlaybackBoundary(benchmark::State& state) {
    fake_replay_host_install();
    g_fake_replay.ram.assign(kReplayRamBytes, 1);
    g_fake_replay.digests_on = false;
    char dir[] = "/tmp/replay_bench_XXXXXX";
    if (!mkdtemp(dir)) return;
    const std::string path = std::string(dir) + "/r.psxrpl";
    uint16_t out;
    uint8_t sticks[4];
    replay_session_record_to(path.c_str());
    // Records 100000 frames for a loop of 90000, so playback does not reach its end while it is
    // being timed. Raise both numbers together.
    for (int i = 0; i < 100000; ++i) replay_session_boundary((uint16_t)(0xFFFF ^ (i >> 4 & 0x10)), kCentre, &out, sticks);
    replay_session_toggle_record();
    // One boundary follows the stop and one follows the start of playback, both ahead of the timed
    // loop, so the loop measures steady playback.
    replay_session_boundary(0xFFFF, kCentre, &out, sticks);
    replay_session_play_file(path.c_str());
    replay_session_boundary(0xFFFF, kCentre, &out, sticks);
    for (auto _ : state) benchmark::DoNotOptimize(replay_session_boundary(0xFFFF, kCentre, &out, sticks));
    fake_replay_host_install();
    ::unlink(path.c_str());
    ::rmdir(dir);
}
BENCHMARK(BM_PlaybackBoundary)->Iterations(90000);

void BM_Sha256_2MiB(benchmark::State& state) {
    // The same size and fill as in BM_EndCheckpoint, so the gap between the two results is what
    // the checkpoint costs beyond this hash.
    std::vector<uint8_t> ram(kReplayRamBytes, 7);
    uint8_t out[32];
    for (auto _ : state) {
        psx_sha256_compute(ram.data(), ram.size(), out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Sha256_2MiB);

void BM_EndCheckpoint(benchmark::State& state) {
    std::vector<uint8_t> ram(kReplayRamBytes, 7);
    uint8_t sha[32];
    // One 64-bit hash per RAM page, filled by the checkpoint together with the SHA-256.
    std::vector<uint64_t> pages(kReplayRamPages);
    for (auto _ : state) {
        replay_ram_checkpoint(ram.data(), sha, pages.data());
        benchmark::DoNotOptimize(pages.data());
    }
}
BENCHMARK(BM_EndCheckpoint);

}  // namespace

BENCHMARK_MAIN();
