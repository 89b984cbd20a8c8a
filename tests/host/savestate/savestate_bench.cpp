// Speed of the paused panels: a save-state panel redraw (forced dirty; it
// reads every slot's thumbnail through the slot store, here unconfigured, so
// no files) against one software present of a 640 x 480 image; one pass of
// the save-state pause loop without its 8 ms sleep (events, pads, the
// software renderer's paused present) as a share of the 8 ms; and the rewind
// image handed out during a slide, and redrawn, against a 640 x 176 memcpy.
// Both presents end by waiting for the drawing they queued: an offscreen
// window's present does not, and Mesa's rasteriser would otherwise leave a
// picture nobody shows undrawn.
// (Google Benchmark prints share_of_pass as an inverted rate with a time
// suffix: "0.05s" is 5 % of the pass.)
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "host/frame/software_present.h"
#include "host/savestate/rewind_panel.h"
#include "host/savestate/savestate_menu.h"
#include "host/savestate/savestate_panel.h"
#include "runtime/state/rewind.h"

namespace {

// Waits until the renderer has drawn everything queued so far (SDL's
// OpenGL renderer here; other renderers draw at once).
void finish_drawing() {
    using FinishFn = void (*)(void);
    static const auto gl_finish = reinterpret_cast<FinishFn>(SDL_GL_GetProcAddress("glFinish"));
    SDL_FlushRenderer(sdl_renderer);
    if (gl_finish && SDL_GL_GetCurrentContext()) gl_finish();
}

bool open_presenter(benchmark::State& state) {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        state.SkipWithError(SDL_GetError());
        return false;
    }
    software_present_reset_for_tests();
    sdl_window = SDL_CreateWindow("bench", 640, 480, SDL_WINDOW_HIDDEN);
    if (!sdl_window || ensure_sw_sdl_present() != 0) {
        state.SkipWithError("no SDL presenter");
        return false;
    }
    return true;
}

void close_presenter() {
    software_present_reset_for_tests();
    SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void BM_SavestatePanelRedraw(benchmark::State& state) {
    psx_savestate_menu_set_state(1, 4);
    for (auto _ : state) {
        psx_savestate_menu_note_slots_changed();
        const uint32_t* px = nullptr;
        psx_savestate_menu_overlay_image(&px, nullptr, nullptr);
        benchmark::DoNotOptimize(px);
    }
    psx_savestate_menu_set_state(0, 0);
}
BENCHMARK(BM_SavestatePanelRedraw);

void BM_SoftwarePresent640x480(benchmark::State& state) {
    if (!open_presenter(state)) return;
    std::vector<uint32_t> image(640 * 480, 0xFF336699u);
    for (auto _ : state) {
        software_present_image(image.data(), 640, 480, true, false, 0, 0);
        finish_drawing();
    }
    close_presenter();
}
BENCHMARK(BM_SoftwarePresent640x480);

void BM_SavestatePausedPass(benchmark::State& state) {
    if (!open_presenter(state)) return;
    std::vector<uint32_t> image(320 * 240, 0xFF336699u);
    software_present_image(image.data(), 320, 240, true, false, 0, 0);  // the held frame
    savestate_menu_toggle(0);
    for (auto _ : state) {
        paused_drain_events(nullptr);
        const uint64_t now = savestate_menu_now();
        savestate_menu_poll_pads(now);
        paused_present(now);
        finish_drawing();
    }
    savestate_menu_close();
    state.counters["share_of_pass"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.008,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    close_presenter();
}
BENCHMARK(BM_SavestatePausedPass)->UseRealTime();

void BM_RewindOverlayDuringSlide(benchmark::State& state) {
    const bool redraw = state.range(0) != 0;
    RewindPanelLink* link = psx_rewind_panel_link();
    link->slide = 0.5f;
    for (auto _ : state) {
        link->dirty = redraw ? 1 : 0;
        const uint32_t* px = nullptr;
        psx_rewind_overlay_image(&px, nullptr, nullptr);
        benchmark::DoNotOptimize(px);
    }
    link->slide = 0.0f;
}
BENCHMARK(BM_RewindOverlayDuringSlide)->Arg(0)->Arg(1);

void BM_Memcpy640x176(benchmark::State& state) {
    std::vector<uint32_t> from(640 * 176, 1), to(640 * 176);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy640x176);

}  // namespace
