// The harness command line on the bundled demo disc: its picture equals the
// image computed from the demo's colours and shapes, its VRAM dump is the
// whole 1024 x 512 frame buffer, the BIOS intro plays unless boot skip
// answers it, a run waits for the background compiler up to its settling
// time, and missing inputs and malformed pad steps are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "guest/demo/demo.h"
#include "guest/gpu_draw/gpu_draw.h"
#include "host/test_support.h"
#include "support/test_paths.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

ChildRun run_harness(const std::vector<std::string>& args, const std::vector<std::string>* env = nullptr) {
    std::vector<std::string> argv = {std::string(test_paths::binary_dir) + "/quelvaron-harness"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_child(argv, env, 60000);
}

bool inside(int x, int y, int left, int top, int w, int h) {
    return x >= left && x < left + w && y >= top && y < top + h;
}

// 5-bit channels of the demo's picture at (x, y), red first; -1 in the 3-D
// scene's band and the Gouraud triangle's box, whose colours are
// interpolated, around the compass's lines, and where the sprite, the movie
// and the status row are drawn over the background. The mask panel keeps
// its colour under the rectangle drawn over it with the mask checked.
int expected_channel(int x, int y, int c) {
    const int r = DEMO_COMPASS_R;
    if (y < DEMO_SCENE_H) return -1;
    if (x >= DEMO_TRI_X0 && x <= DEMO_TRI_X1 && y >= DEMO_TRI_Y0 && y <= DEMO_TRI_Y2) return -1;
    if (inside(x, y, DEMO_SPRITE_X, DEMO_SPRITE_Y, DEMO_TEX_SIZE, DEMO_TEX_SIZE) ||
        inside(x, y, DEMO_MOVIE_X, DEMO_MOVIE_Y, DEMO_MOVIE_W, DEMO_MOVIE_H) || y >= DEMO_STATUS_Y ||
        inside(x, y, DEMO_COMPASS_X - r, DEMO_COMPASS_Y - r, 2 * r + 1, 2 * r + 1))
        return -1;
    if (inside(x, y, DEMO_MASK_X, DEMO_MASK_Y, DEMO_MASK_W, DEMO_MASK_H))
        return int((DEMO_MASK_PANEL >> (8 * c) & 0xFF) >> 3);
    if (inside(x, y, DEMO_MASKED_X, DEMO_MASKED_Y, DEMO_MASKED_W, DEMO_MASKED_H))
        return int((DEMO_MASK_OVER >> (8 * c) & 0xFF) >> 3);
    if (x >= DEMO_TEX_X && x < DEMO_TEX_X + DEMO_TEX_SIZE && y >= DEMO_TEX_Y && y < DEMO_TEX_Y + DEMO_TEX_SIZE) {
        const uint32_t texel = (((x - DEMO_TEX_X) / 4 + (y - DEMO_TEX_Y) / 4) & 1) ? DEMO_TEX_B : DEMO_TEX_A;
        return int(texel >> (5 * c) & 31);
    }
    const bool flat =
        x >= DEMO_FLAT_X && x < DEMO_FLAT_X + DEMO_FLAT_W && y >= DEMO_FLAT_Y && y < DEMO_FLAT_Y + DEMO_FLAT_H;
    const uint32_t bgr = flat ? DEMO_FLAT : DEMO_BACKGROUND;
    return int((bgr >> (8 * c) & 0xFF) >> 3);
}

// The demo's picture where its colours are known.
void expect_demo_picture(const fs::path& screen) {
    int w = 0, h = 0, n = 0;
    unsigned char* png = stbi_load(screen.string().c_str(), &w, &h, &n, 3);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(w, DEMO_WIDTH);
    EXPECT_EQ(h, DEMO_HEIGHT);
    int wrong = 0;
    for (int y = 0; y < h && y < DEMO_HEIGHT; ++y) {
        for (int x = 0; x < w && x < DEMO_WIDTH; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int want = expected_channel(x, y, c);
                const int got = png[(y * w + x) * 3 + c] >> 3;
                if (want >= 0 && got != want && wrong++ < 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ") channel " << c << " is " << got << ", want " << want;
            }
        }
    }
    stbi_image_free(png);
    EXPECT_EQ(wrong, 0);
}

// Without a game.toml the game's entry is unknown, so boot skip cannot apply
// and the disc boots after the BIOS intro's 60 frames; the demo's checks
// (its disc audio takes most of a second) have passed 80 frames later.
TEST(Harness, DemoDiscPictureAndVramDump) {
    const fs::path out = fs::temp_directory_path() / ("qv_harness_" + std::to_string(getpid()));
    fs::remove_all(out);
    const ChildRun run = run_harness({"--disc", std::string(test_paths::binary_dir) + "/demo/demo.cue",
                                      "--out", out.string(), "--frames", "180"});
    ASSERT_EQ(run.code, 0) << testing::PrintToString(run.lines);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back().rfind("quelvaron-harness: marker=6 result=0x53534150 frames=180 fps=", 0), 0u)
        << run.lines.back();
    EXPECT_EQ(fs::file_size(out / "vram.raw"), 1048576u);
    EXPECT_EQ(fs::file_size(out / "ram.raw"), 2097152u);

    expect_demo_picture(out / "screen.png");
    fs::remove_all(out);
}

// A PSXRTI2 input route of 600 frames with nothing pressed.
void write_idle_route(const fs::path& route) {
    std::vector<uint8_t> data = {'P', 'S', 'X', 'R', 'T', 'I', '2', 0};
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) data.push_back(uint8_t(v >> (8 * i)));
    };
    put32(2);
    put32(12);
    put32(600);
    put32(0);
    for (uint32_t i = 0; i < 600; ++i) {
        put32(i + 1);
        for (uint8_t b : {0xFF, 0xFF, 128, 128, 128, 128, 0, 0}) data.push_back(b);
    }
    std::ofstream(route, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

// The environment that selects the GPU timing model, without the caller's
// own PSX_ settings.
std::vector<std::string> model_env(const fs::path& route, const char* field_model) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("PSX_", 0) != 0) env.emplace_back(*e);
    env.push_back("PSX_GPU_DMA_MODEL=octoshock-2.2.2-bounded-quad");
    env.push_back(std::string("PSX_INPUT_ROUTE_FIELD_MODEL=") + field_model);
    env.push_back("PSX_INPUT_ROUTE_FILE=" + route.string());
    return env;
}

// With the GPU timing model selected (it needs an input route and the NTSC
// raster clock) every GP0 command reaches the GPU through the model, at the
// cycle the model runs it: the demo still passes its checks and draws the
// same picture.
TEST(Harness, DemoDiscRunsWithTheGpuTimingModel) {
    const fs::path out = fs::temp_directory_path() / ("qv_harness_model_" + std::to_string(getpid()));
    fs::remove_all(out);
    fs::create_directories(out);
    const fs::path route = out / "idle.route";
    write_idle_route(route);
    const std::vector<std::string> env = model_env(route, "octoshock-2.2.2-ntsc-raster");
    const ChildRun run = run_harness({"--disc", std::string(test_paths::binary_dir) + "/demo/demo.cue", "--out",
                                      (out / "dump").string(), "--frames", "180"},
                                     &env);
    ASSERT_EQ(run.code, 0) << testing::PrintToString(run.lines);
    EXPECT_EQ(run.lines.back().rfind("quelvaron-harness: marker=6 result=0x53534150 frames=180", 0), 0u)
        << run.lines.back();
    expect_demo_picture(out / "dump" / "screen.png");

    // Without the raster clock the model refuses to start.
    const std::vector<std::string> no_raster = model_env(route, "");
    const ChildRun refused = run_harness({"--disc", std::string(test_paths::binary_dir) + "/demo/demo.cue",
                                          "--out", (out / "dump2").string(), "--frames", "10"},
                                         &no_raster);
    EXPECT_NE(refused.code, 0);
    EXPECT_NE(testing::PrintToString(refused.lines).find("source GPU model requires the source NTSC raster selector"),
              std::string::npos)
        << testing::PrintToString(refused.lines);
    fs::remove_all(out);
}

uint16_t vram_at(const std::vector<char>& vram, int x, int y) {
    const size_t i = (size_t(y) * 1024 + size_t(x)) * 2;
    return uint16_t(uint8_t(vram[i]) | uint8_t(vram[i + 1]) << 8);
}

// The drawing program through the GPU timing model: VRAM against values
// worked out by hand from the GPU's documented rules. Dithering adds the 4 x
// 4 offsets (-4 +0 -3 +1 / +2 -2 +3 -1 / -3 +1 -4 +0 / +3 -1 +2 -2) to the
// 8-bit colour, saturates and keeps the top five bits: red 131 gives 15 where
// the offset is -4, else 16; green 134 gives 17 at +2 and +3, else 16; blue
// 254 saturates to 31. Gouraud polygons and lines are dithered, flat
// polygons and rectangles are not. Semi-transparency over the background
// (20, 10, 4) with the front (20, 20, 2): B/2+F/2 = (20, 15, 3), B+F = (31,
// 30, 6) saturated, B-F = (0, 0, 2) clamped, B+F/4 = (25, 15, 4). A flipped
// rectangle counts its texture coordinates down from its corner's. The
// program starts after the BIOS intro's 60 frames.
TEST(Harness, DrawingRulesThroughTheGpuTimingModel) {
    const fs::path out = fs::temp_directory_path() / ("qv_harness_draw_" + std::to_string(getpid()));
    fs::remove_all(out);
    fs::create_directories(out);
    const fs::path route = out / "idle.route";
    write_idle_route(route);
    const std::vector<std::string> env = model_env(route, "octoshock-2.2.2-ntsc-raster");
    const ChildRun run = run_harness({"--exe", std::string(test_paths::guest_out) + "/gpu_draw.exe", "--out",
                                      (out / "dump").string(), "--frames", "100"},
                                     &env);
    ASSERT_EQ(run.code, 0) << testing::PrintToString(run.lines);
    EXPECT_NE(run.lines.back().find(" result=0x57415244 "), std::string::npos) << run.lines.back();
    std::ifstream dump(out / "dump" / "vram.raw", std::ios::binary);
    const std::vector<char> vram((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
    ASSERT_EQ(vram.size(), 1048576u);

    const uint16_t gouraud[4][4] = {{0x7E0F, 0x7E10, 0x7E10, 0x7E10},
                                    {0x7E30, 0x7E10, 0x7E30, 0x7E10},
                                    {0x7E10, 0x7E10, 0x7E0F, 0x7E10},
                                    {0x7E30, 0x7E10, 0x7E30, 0x7E10}};
    const uint16_t background = 0x1154, flat = 0x7E10;
    const uint16_t semi[4] = {0x0DF4, 0x1BDF, 0x0800, 0x11F9};
    int wrong = 0;
    auto expect = [&](int x, int y, uint16_t want, const char* what) {
        const uint16_t got = vram_at(vram, x, y);
        if (got != want && wrong++ < 8)
            ADD_FAILURE() << what << " (" << x << ", " << y << ") is " << std::hex << got << ", want " << want;
    };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            expect(GD_GOURAUD_X + x, y, gouraud[y & 3][x & 3], "Gouraud quad");
            expect(GD_FLAT_X + x, y, flat, "flat quad");
            expect(GD_LINE_X + x, y, y == 0 ? gouraud[0][x & 3] : background, "line");
        }
    for (int m = 0; m < 4; ++m)
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 8; ++x) expect(GD_SEMI_X + 8 * m + x, y, y < 8 ? semi[m] : background, "semi rect");
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            expect(GD_RECT_X + x, y, gd_plain_texel(x, y), "plain rect");
            expect(GD_RECT_X + 8 + x, y, gd_plain_texel(3 - x, y), "X-flipped rect");
            expect(GD_RECT_X + 16 + x, y, gd_plain_texel(3 - x, 3 - y), "X/Y-flipped rect");
            expect(GD_POLY_X + x, y, ((x + y) & 1) ? 0xFDBF : 0x24C3, "semi-transparent textured quad");
        }
    for (int x : {16, 48, 95, 100, 120, 132})  // around the primitives
        expect(x, x < 64 ? 16 : 8, background, "background");
    EXPECT_EQ(wrong, 0);
    fs::remove_all(out);
}

// The demo disc with the demo's game.toml, and with fast_boot on in a copy
// of it: after 50 frames the real intro holds the boot at the kernel stage
// with the shell's logo in VRAM (a red 64 x 48 box at (128, 96) with a white
// 32 x 24 box at (144, 108), 24-bit fill colours 0xC0 and 0xF0F0F0 kept to
// their top five bits: 0x0018 and 0x7BDE); with boot skip the runtime
// answers the shell and the demo has passed its checks by frame 120, before
// the intro would even have ended on the other.
TEST(Harness, IntroPlaysUnlessBootSkipAnswersTheShell) {
    const fs::path bin = test_paths::binary_dir;
    const fs::path work = fs::temp_directory_path() / ("qv_harness_intro_" + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    std::ifstream in(bin / "demo/game.toml");
    std::string toml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = toml.find("fast_boot = false");
    ASSERT_NE(at, std::string::npos);
    std::ofstream(work / "game.toml") << toml;
    std::ofstream(work / "fast.toml") << toml.replace(at, 17, "fast_boot = true");
    fs::copy_file(bin / "demo/seeds.txt", work / "seeds.txt");
    struct Case {
        const char* toml;
        const char* frames;
        const char* boot_line;
        const char* end_line;
        bool logo;
        bool entered;  // the game's entry came within the run: its frame rate from there is told
    };
    const Case cases[] = {
        {"game.toml", "50", "bios_boot=LLE (real intro)",
         "quelvaron-harness: marker=2 result=0x00000000 frames=50 ", true, false},
        {"fast.toml", "120", "bios_boot=HLE (shell skipped)",
         "quelvaron-harness: marker=6 result=0x53534150 frames=120 ", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toml);
        const fs::path out = work / (std::string(c.toml) + ".out");
        const ChildRun run =
            run_harness({"--disc", (bin / "demo/demo.cue").string(), "--game", (work / c.toml).string(),
                         "--out", out.string(), "--frames", c.frames});
        ASSERT_EQ(run.code, 0) << testing::PrintToString(run.lines);
        const std::string all = testing::PrintToString(run.lines);
        EXPECT_NE(all.find(c.boot_line), std::string::npos) << all;
        EXPECT_NE(all.find(c.end_line), std::string::npos) << all;
        // (before the result's line, which stays the last)
        const size_t entry = all.find("quelvaron-harness: game entry frame=");
        EXPECT_EQ(entry != std::string::npos, c.entered) << all;
        if (c.entered) {
            EXPECT_LT(entry, all.find(c.end_line)) << all;
            EXPECT_NE(all.find(" game_fps=", entry), std::string::npos) << all;
        }
        std::ifstream dump(out / "vram.raw", std::ios::binary);
        const std::vector<char> vram((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
        ASSERT_EQ(vram.size(), 1048576u);
        EXPECT_EQ(vram_at(vram, 130, 98) == 0x0018 && vram_at(vram, 150, 110) == 0x7BDE, c.logo)
            << std::hex << vram_at(vram, 130, 98) << " " << vram_at(vram, 150, 110);
    }
    fs::remove_all(work);
}

// Past its frames, a run of the self-modifying demo with the overlay cache on
// keeps the program going while the background compiler works, and ends when
// the settling time is spent with the compile still going. The compiler here
// is a shell that sleeps, then leaves a file: the run's exit takes down a
// compile still at work (its whole process group), so the file is there only
// when the run waited for the compile to finish. On a slow disk (every fsync
// a second and a half) the capture that starts the compile is still being
// written when the frames end: the settling waits for it too.
TEST(Harness, SettlingWaitsForTheCompilerWithinItsTime) {
    const fs::path bin = test_paths::binary_dir;
    const fs::path work = fs::temp_directory_path() / ("qv_harness_settle_" + std::to_string(getpid()));
    fs::remove_all(work);
    // A program folder of its own, and a cache folder of its own: the shard
    // cache is the user's, which other runs of the same game share.
    const fs::path program = work / "program";
    fs::create_directories(program);
    fs::create_symlink(bin / "quelvaron-harness", program / "quelvaron-harness");
    fs::create_directory_symlink(bin / "bios", program / "bios");
    fs::create_directory_symlink(bin / "overlay_toolchain", program / "overlay_toolchain");
    fs::copy(bin / "demo/smc", work / "game");
    std::ofstream(work / "game/game.toml", std::ios::app) << "overlay_cache = true\n";
    struct Case {
        const char* sleep_seconds;
        const char* settle_seconds;
        const char* line;
        bool compile_done;
        bool slow_disk;
    };
    const Case cases[] = {
        {"2", "240", "the background compiler is idle", true, false},
        {"600", "1", "the background compiler was still at work", false, false},
        {"2", "240", "the background compiler is idle", true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settle_seconds) + (c.slow_disk ? " on a slow disk" : ""));
        const std::string tag = std::to_string(n++);
        const fs::path done = work / ("done" + tag);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("PSX_", 0) != 0 && std::string(*e).rfind("XDG_CACHE_HOME=", 0) != 0 &&
                std::string(*e).rfind("LD_PRELOAD=", 0) != 0)
                env.emplace_back(*e);
        if (c.slow_disk) env.push_back(std::string("LD_PRELOAD=") + test_paths::slow_fsync);
        env.push_back("XDG_CACHE_HOME=" + (work / ("cache" + tag)).string());
        env.push_back("PSX_OVERLAY_CAPTURES=" + (work / ("captures" + tag + ".json")).string());
        env.push_back(std::string("PSX_OVERLAY_AUTOCOMPILE_CMD=sh -c \"sleep ") + c.sleep_seconds + "; : > " +
                      done.string() + "\"");
        const ChildRun run = run_child({(program / "quelvaron-harness").string(), "--disc",
                                        (work / "game/smcdemo.cue").string(), "--game",
                                        (work / "game/game.toml").string(), "--out", (work / ("out" + tag)).string(),
                                        "--frames", "600", "--settle-seconds", c.settle_seconds},
                                       &env, 60000);
        const std::string all = testing::PrintToString(run.lines);
        ASSERT_EQ(run.code, 0) << all;
        EXPECT_NE(all.find("overlay autocompile command overridden by environment"), std::string::npos) << all;
        EXPECT_NE(all.find("quelvaron-harness: settled "), std::string::npos) << all;
        EXPECT_NE(all.find(c.line), std::string::npos) << all;
        EXPECT_EQ(fs::exists(done), c.compile_done);
    }
    fs::remove_all(work);
}

TEST(Harness, RefusesMissingInputsWithOneLine) {
    const fs::path out = fs::temp_directory_path() / ("qv_harness_refusal_" + std::to_string(getpid()));
    const std::string disc = std::string(test_paths::binary_dir) + "/demo/demo.cue";
    struct Case {
        std::vector<std::string> args;
        const char* line;
    };
    const Case cases[] = {
        {{"--disc", "/nonexistent/disc.cue", "--out", out.string()}, "quelvaron-harness: cannot open "},
        {{"--exe", "/nonexistent/program.exe", "--out", out.string()}, "quelvaron-harness: cannot open "},
        {{"--out", out.string()}, "quelvaron-harness: cannot open "},
        // Pad steps: a frame, a colon and a 16-bit hexadecimal word, in frame order.
        {{"--disc", disc, "--out", out.string(), "--pad", "10"}, "usage: quelvaron-harness "},
        {{"--disc", disc, "--out", out.string(), "--pad", "10:1FFFF"}, "usage: quelvaron-harness "},
        {{"--disc", disc, "--out", out.string(), "--pad", "x:FFFF"}, "usage: quelvaron-harness "},
        {{"--disc", disc, "--out", out.string(), "--pad", "20:FFFF", "--pad", "10:FFFF"},
         "usage: quelvaron-harness "},
        // An empty card slot: 1 or 2.
        {{"--disc", disc, "--out", out.string(), "--no-card", "3"}, "usage: quelvaron-harness "},
        {{"--disc", disc, "--out", out.string(), "--no-card", "0"}, "usage: quelvaron-harness "},
    };
    for (const Case& c : cases) {
        const ChildRun run = run_harness(c.args);
        EXPECT_EQ(run.code, 1);
        ASSERT_EQ(run.lines.size(), 1u) << testing::PrintToString(run.lines);
        EXPECT_EQ(run.lines[0].rfind(c.line, 0), 0u) << run.lines[0];
    }
    fs::remove_all(out);
}

}  // namespace
