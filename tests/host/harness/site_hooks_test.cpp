// The site-hooks program (guest/sitehooks) booted through the product's
// session start by the harness, its game text first interpreted, then run by
// the game code generated from it at build time: at each site its game.toml
// configures (a draw-distance clamp, a 2D background streamer's six sites, a
// sprite-submission function, widescreen signed-x-bound sites) the hook
// reaches the runtime from either engine, and the program is left with the
// same values, the ones the hooks give on its 320-pixel display widened to
// 16:9 (53 pixels each side) with the clamp switched on. A game option's
// initial store (game_options.toml) takes the saved value from either
// engine.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/frame/present_cadence.h"
#include "host/harness/harness.h"
#include "mods/runtime/mod_game_options.h"
#include "runtime/execution/overlay/game_code.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/memory.h"
#include "support/test_paths.h"

// The host switches the clamp off at every session start; here it stays on,
// as the plug-in that offers it would switch it.
extern "C" int32_t __real_psx_mod_set_draw_distance_clamp(int32_t on);
extern "C" int32_t __wrap_psx_mod_set_draw_distance_clamp(int32_t) {
    return __real_psx_mod_set_draw_distance_clamp(1);
}

// The generated table linked in.
extern "C" const PsxGameCodeEntry psx_game_dispatch_table[];
extern "C" const uint32_t psx_game_dispatch_count;

namespace {

namespace fs = std::filesystem;

bool translated(uint32_t entry) {
    for (uint32_t i = 0; i < psx_game_dispatch_count; ++i)
        if (psx_game_dispatch_table[i].address == entry) return true;
    return false;
}

constexpr uint32_t kResults = 0x1FE000u;
constexpr uint32_t kPass = 0x53534150u;
constexpr uint32_t kFrames = 120;  // the test BIOS's intro and disc boot take about 100

struct Ran {
    std::array<uint32_t, 15> words{};
    uint32_t result = 0;
    uint32_t last_tag_frame = 0;
    uint64_t native_runs = 0;
};

std::string text_of(const fs::path& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The project's game.toml with the lowest overlay floor, which keeps every
// page of the game text dirty: the interpreter runs it.
fs::path interpreted_game_toml() {
    std::string toml = text_of(fs::path(test_paths::site_hooks_dir) / "game.toml");
    const std::string runtime = "[runtime]\n";
    toml.insert(toml.find(runtime) + runtime.size(), "overlay_region_floor = \"0x80010000\"\n");
    std::ofstream(fs::current_path() / "interpreted.toml") << toml;
    for (const char* file : {"seeds.txt", "SITEHOOK.EXE"})
        fs::copy_file(fs::path(test_paths::site_hooks_dir) / file, fs::current_path() / file,
                      fs::copy_options::overwrite_existing);
    return fs::current_path() / "interpreted.toml";
}

Ran run(bool native) {
    static const PsxGameCodeEntry kNone[1] = {};
    if (native) {
        psx_game_code_set_table(nullptr, 0, nullptr, nullptr);  // the linked table
    } else {
        psx_game_code_set_table(kNone, 0, nullptr, nullptr);
    }
    HarnessOptions o;
    o.program = std::string(test_paths::binary_dir) + "/quelvaron-harness";
    o.disc = std::string(test_paths::site_hooks_dir) + "/sitehooks.cue";
    o.game =
        native ? std::string(test_paths::site_hooks_dir) + "/game.toml" : interpreted_game_toml().string();
    o.out_dir = (fs::current_path() / (native ? "native" : "interpreted")).string();
    o.frames = kFrames;
    g_manual_turbo_latched = 1;  // unpaced
    const HarnessResult r = harness_run(o, false);
    g_manual_turbo_latched = 0;
    EXPECT_EQ(r.rc, 0) << r.error;
    Ran out;
    out.result = r.result;
    for (size_t i = 0; i < out.words.size(); ++i)
        out.words[i] = psx_le_load(memory_get_ram_ptr() + kResults + 4 * i, 4);
    WsDebugRecord d{};
    gpu_ws_get_debug(&d);
    out.last_tag_frame = d.last_tag_frame;
    out.native_runs = psx_game_code_runs();
    psx_game_code_set_table(nullptr, 0, nullptr, nullptr);
    return out;
}

TEST(SiteHooks, EveryHookReachesTheRuntimeFromEitherEngine) {
    // The functions with hooked sites are translated; the one with the
    // cull-bias site is not.
    for (uint32_t entry : {0x80010100u, 0x80010200u, 0x80010300u, 0x80010380u})
        EXPECT_TRUE(translated(entry)) << std::hex << entry;
    EXPECT_FALSE(translated(0x80010280u));
    // The player's saved options, armed as the product's start-up arms the
    // fields of game_options.toml (the harness's session start does not).
    std::ofstream("QVSITEHOOK.options") << "format_version=1\nlevel=7\n";
    const uint32_t addresses[] = {0x801FE038u};
    const uint8_t sizes[] = {1};
    const char* names[] = {"level"};
    game_options_configure("QVSITEHOOK.options", addresses, sizes, names, nullptr, nullptr, 1);
    const uint32_t store_sites[] = {0x80010384u};
    game_options_set_store_sites(store_sites, 1);
    const Ran interpreted = run(false);
    const Ran native = run(true);
    // The clamped read (500 held to 100); the column count 21 + 4 + 4; the
    // start column (10 - 4) AND 63; the start and left stream x 100 - 64 and
    // the right 100 + 64; the cap test 700 < 1000 (the streamer's packet cap
    // instead of the game's 500); t0 kept at 500 after its clamped read; no
    // clamp where the site's word is not the configured one; the cull-bias
    // site, whose function stays interpreted in both runs, 100 + 53; the
    // player bound (320 + 2 x 53) x (320 << 16) / 320; the screen edges
    // -160 - 53 and 160 + 53; no bound where the site's word is not the
    // configured one; the option's byte: the saved 7, not the game's 3.
    const std::array<uint32_t, 15> want = {
        100, 29, 6, 36, 36, 164, 1, 500, 500, 153, 426u << 16, (uint32_t)-213, 213, 160, 7};
    EXPECT_EQ(interpreted.result, kPass);
    EXPECT_EQ(native.result, kPass);
    EXPECT_EQ(interpreted.words, want);
    EXPECT_EQ(native.words, want);
    EXPECT_NE(interpreted.last_tag_frame, 0u) << "the sprite tag was written";
    EXPECT_EQ(native.last_tag_frame, interpreted.last_tag_frame);
    EXPECT_EQ(interpreted.native_runs, 0u);
    EXPECT_GT(native.native_runs, 0u) << "the game code ran natively";
}

}  // namespace
