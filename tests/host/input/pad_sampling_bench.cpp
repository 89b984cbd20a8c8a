// Speed of the frame's pad sampling: both ports from two SDL virtual
// gamepads into the real serial port, reported as a share of a 60 Hz frame,
// with the C++ allocations per frame counted alongside.
// (Google Benchmark prints an inverted rate with a time suffix: read
// share_of_frame as a plain ratio, e.g. "0.001s" is 0.1 % of a frame.)
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "host/input/input_config.h"
#include "host/input/pad_mapping.h"
#include "runtime/devices/sio/sio_pad.h"
#include "host/counting_new.h"
#include "host/input/virtual_pad.h"

extern "C" void sample_pad_into_sio(int32_t route_word);

namespace {
constexpr double kFrameSeconds = 1.0 / 60.0;
}  // namespace

namespace {

void BM_SamplePadIntoSioTwoGamepads(benchmark::State& state) {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    if (!SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_VIDEO)) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    char folder[] = "/tmp/quelvaron-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string ini = std::string(folder) + "/input.ini";
    load_input_config_file(ini);
    {
        VirtualPad a("Pad A");
        VirtualPad b("Pad B");
        const VirtualPad* pads[2] = {&a, &b};
        for (int i = 0; i < 2; ++i) {
            g_players[i] = PlayerInput{};
            g_players[i].kind = 2;
            g_players[i].gamepad = pads[i]->gamepad();
            sio_connect_pad(i);
        }
        a.axis(SDL_GAMEPAD_AXIS_LEFTX, 20000);
        b.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
        sample_pad_into_sio(-1);
        g_allocations = 0;
        g_count_allocations = true;
        for (auto _ : state) sample_pad_into_sio(-1);
        g_count_allocations = false;
        state.counters["share_of_frame"] =
            benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["allocations_per_frame"] =
            static_cast<double>(g_allocations.load()) / static_cast<double>(state.iterations());
        for (PlayerInput& p : g_players) p = PlayerInput{};
    }
    SDL_Quit();
    unlink(ini.c_str());
    unlink((std::string(folder) + "/keybinds.ini").c_str());
    rmdir(folder);
}
BENCHMARK(BM_SamplePadIntoSioTwoGamepads);

}  // namespace

BENCHMARK_MAIN();
