// The SDL software presenter's geometry, its slow-present guard, the
// screenshot handshake and the stored-deflate PNG writer.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <fstream>
#include <string>
#include <vector>

#include "host/config_layer/host_config_state.h"
#include "host/frame/present_cadence.h"
#include "host/frame/software_present.h"
#include "host/process_state/process_state.h"
#include "platform/plat_process.h"

namespace {

uint32_t be32(const uint8_t* p) {
    // PNG stores its chunk lengths with the high byte first.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The stored blocks of the PNG's single IDAT: {length, final flag} each.
std::vector<std::pair<uint32_t, int>> stored_blocks(const std::vector<uint8_t>& png) {
    std::vector<std::pair<uint32_t, int>> blocks;
    size_t at = 8;
    // A chunk header takes 8 bytes, 4 of length and 4 of type, so fewer left means the end. The
    // start value of 8 passes over the signature.
    while (at + 8 <= png.size()) {
        const uint32_t len = be32(&png[at]);
        const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        if (type == "IDAT") {
            // Passes over the chunk header and the two bytes of zlib header to reach the first
            // deflate block.
            size_t z = at + 8 + 2;
            for (;;) {
                // Bit 0 of a block's first byte marks the last one. A stored block is padded to a
                // whole byte, so its length begins at the next byte.
                const int final = png[z] & 1;
                // Unlike the chunk length, the deflate length has its low byte first. It is
                // followed by its complement: 14 is paired with 65521.
                const uint32_t n = png[z + 1] | (png[z + 2] << 8);
                const uint32_t nn = png[z + 3] | (png[z + 4] << 8);
                EXPECT_EQ(n ^ 0xFFFFu, nn);
                blocks.push_back({n, final});
                // One flag byte, two of length and two of complement come before the n data bytes.
                z += 5 + n;
                if (final) break;
            }
        }
        // Length, type and checksum are 4 bytes each around the data.
        at += 12 + len;
    }
    return blocks;
}

// python3's zlib decodes the IDAT and returns the raw rows' length and the
// first pixel.
std::string python_decode(const std::string& file) {
    // The script also checks the CRC of every chunk, which covers type and data. A bad one prints
    // an extra line, so the caller's exact comparison fails.
    const std::string script =
        "import sys,zlib,struct\n"
        "d=open(sys.argv[1],'rb').read();i=8;z=b''\n"
        "while i<len(d):\n"
        " n=struct.unpack('>I',d[i:i+4])[0];t=d[i+4:i+8]\n"
        " if t==b'IDAT': z+=d[i+8:i+8+n]\n"
        " if zlib.crc32(d[i+4:i+8+n])!=struct.unpack('>I',d[i+8+n:i+12+n])[0]: print('badcrc')\n"
        " i+=12+n\n"
        "r=zlib.decompress(z);print(len(r),r[0],r[1],r[2],r[3])\n";
    plat_spawn_options opts;
    // A Python traceback then lands in the returned text and shows up in the failed comparison.
    opts.merge_stderr = true;
    opts.stdin_null = true;
    plat_process proc;
    std::string err;
    if (!plat_spawn({"python3", "-c", script, file}, nullptr, "", opts, &proc, &err)) return "spawn: " + err;
    std::string line, out;
    while (plat_process_read_line(&proc, &line, 20000) == PLAT_READ_LINE) out += line + "\n";
    // The exit code is collected but not judged; the printed text decides.
    int32_t code = -1;
    plat_process_wait(&proc, &code, &err);
    plat_process_close(&proc);
    return out;
}

TEST(SoftwarePresent, PlainFramesKeepTheirProportionInTheLogicalArea) {
    // At scale 2 the logical area is 960 high. 224 lines become 224 * 2 * 2 = 896, and the
    // remaining 64 are split into 32 above and 32 below.
    const SwPresentRect d = sw_present_destination(320, 224, true, 2, 1280);
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 32);
    EXPECT_EQ(d.w, 1280);
    EXPECT_EQ(d.h, 896);
    // At scale 1 a plain frame is 640 x 480, centred in 854 with 107 units on either side.
    const SwPresentRect full = sw_present_destination(320, 240, true, 1, 854);
    EXPECT_EQ(full.x, (854 - 640) / 2);
    EXPECT_EQ(full.h, 480);
    // A frame that is not plain takes the full logical width.
    const SwPresentRect wide = sw_present_destination(426, 240, false, 1, 854);
    EXPECT_EQ(wide.x, 0);
    EXPECT_EQ(wide.w, 854);

    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    int32_t w = 0, h = 0;
    sw_present_logical_size(2, &w, &h);
    // 960 * 16 / 9 is 1706.67, and the fraction is dropped.
    EXPECT_EQ(w, 1706);
    EXPECT_EQ(h, 960);
    // The aspect is a global that other tests see, so 4:3 is put back.
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
}

// In window pixels the picture is fitted as the OpenGL and Vulkan presents
// fit theirs: a 16:9 picture fills a 16:9 window to its last column (the
// logical area, 853 units wide, left one black) and a 4:3 one in it starts
// where theirs does.
TEST(SoftwarePresent, WindowRectIsFittedAsTheOtherRenderersFit) {
    // A plain picture is 4:3 whatever the aspect: 720 lines give 960 columns, so x = (1280 - 960)
    // / 2 = 160. A 16:9 one in 1280 x 960 is 720 high and starts at 120. With 224 lines the height
    // is 960 * 224 / 240 = 896.
    struct Case {
        int32_t h;
        bool plain;
        int32_t num, den, W, H;
        SwPresentRect want;
    } cases[] = {
        {240, false, 16, 9, 1280, 720, {0, 0, 1280, 720}},
        {240, false, 16, 9, 1920, 1080, {0, 0, 1920, 1080}},
        {240, true, 16, 9, 1280, 720, {160, 0, 960, 720}},
        {240, false, 16, 9, 1280, 960, {0, 120, 1280, 720}},
        {224, true, 4, 3, 1280, 960, {0, 32, 1280, 896}},  // fewer than 240 lines: letterboxed
        {240, false, 0, 0, 1280, 960, {0, 0, 1280, 960}},  // no aspect: 4:3
    };
    for (const Case& c : cases) {
        const SwPresentRect r = sw_present_window_rect(c.h, c.plain, c.num, c.den, c.W, c.H);
        EXPECT_EQ(r.x, c.want.x) << c.W << "x" << c.H;
        EXPECT_EQ(r.y, c.want.y) << c.W << "x" << c.H;
        EXPECT_EQ(r.w, c.want.w) << c.W << "x" << c.H;
        EXPECT_EQ(r.h, c.want.h) << c.W << "x" << c.H;
    }
}

TEST(SoftwarePresent, PngIsStoredDeflateThatZlibDecodes) {
    // A row is one filter byte plus 200 * 3 colour bytes. The total passes 65,535, the most a
    // stored block can hold, so a second block of 6,585 bytes is needed.
    const uint32_t w = 200, h = 120;  // 120 x 601 = 72,120 raw bytes: two blocks
    std::vector<uint8_t> rgb(w * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
    rgb[0] = 0x12;
    rgb[1] = 0x34;
    rgb[2] = 0x56;
    const std::vector<uint8_t> png = png_encode_rgb(rgb.data(), w, h);
    EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
    const auto blocks = stored_blocks(png);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], (std::pair<uint32_t, int>{65535u, 0}));
    EXPECT_EQ(blocks[1], (std::pair<uint32_t, int>{72120u - 65535u, 1}));

    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Python opens it.
    std::ofstream("shot.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // The raw length, the first row's filter byte 0, then 0x12, 0x34 and 0x56 in decimal.
    EXPECT_EQ(python_decode("shot.png"), "72120 0 18 52 86\n");

    const std::vector<uint8_t> small = png_encode_rgb(rgb.data(), 2, 2);
    // Two rows of 1 + 6 bytes fit into a single final block.
    EXPECT_EQ(stored_blocks(small), (std::vector<std::pair<uint32_t, int>>{{14u, 1}}));
}

TEST(SoftwarePresent, ScreenshotRequestsTakeOnlyBareNames) {
    struct Case {
        const char* name;
        bool ok;
    };
    // A name needs something before the extension and may hold no separator, drive or double dot,
    // even where the dots could not leave the folder.
    const Case cases[] = {{"shot.png", true},   {"a.png", true},      {"../x.png", false},
                          {"dir/x.png", false}, {"c:\\x.png", false}, {"x..png", false},
                          {"shot.jpg", false},  {".png", false},      {"", false}};
    for (const Case& c : cases) EXPECT_EQ(screenshot_name_ok(c.name), c.ok) << c.name;
    // 304 characters: the form is right, but the length is refused.
    EXPECT_FALSE(screenshot_name_ok(std::string(300, 'a').append(".png").c_str()));

    // Requests are taken only with a window and without Vulkan, so both flags are set here; the
    // cases further down turn on one at a time.
    g_headless = 0;
    g_vk_active = false;
    ASSERT_EQ(present_shot_request("one.png"), 1);
    ASSERT_EQ(present_shot_request("two.png"), 1) << "a second request replaces the first";
    EXPECT_TRUE(std::filesystem::is_directory(screenshot_folder())) << "the presentation can write into it";
    char path[512];
    // Taking empties the single slot, so the second take finds nothing.
    ASSERT_EQ(present_shot_take(path, sizeof path), 1);
    EXPECT_EQ(std::string(path), screenshot_folder() + "/two.png");
    EXPECT_EQ(present_shot_take(path, sizeof path), 0);
    EXPECT_EQ(present_shot_request("/etc/passwd"), 0);
    g_headless = 1;
    EXPECT_EQ(present_shot_request("x.png"), 0);
    g_headless = 0;
    g_vk_active = true;
    EXPECT_EQ(present_shot_request("x.png"), 0);
    g_vk_active = false;

    const uint32_t seq = present_shot_seq();
    // A failed shot advances the sequence as well, so a waiting caller learns that it ended and
    // reads the result from present_shot_ok.
    present_shot_done(0);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 0);
}

uint64_t s_fake_ms = 0;
uint64_t fake_ms() {
    const uint64_t t = s_fake_ms;
    // Advancing on every read makes any two successive readings 300 ms apart without real waiting.
    s_fake_ms += 300;  // every present takes 300 ms
    return t;
}

// On an offscreen SDL renderer: two slow presents keep vsync, the third
// switches it off.
TEST(SoftwarePresent, ThirdSlowPresentSwitchesVsyncOff) {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    // Clears presenter state left by earlier tests before the new window is made.
    software_present_reset_for_tests();
    sdl_window = SDL_CreateWindow("t", 640, 480, SDL_WINDOW_HIDDEN);
    ASSERT_NE(sdl_window, nullptr) << SDL_GetError();
    ASSERT_EQ(ensure_sw_sdl_present(), 0);
    g_present_vsync_disabled = 0;
    sw_present_set_clock(fake_ms);
    std::vector<uint32_t> image(320 * 240, 0xFF336699u);
    // Two slow presents must not be enough; the third, below, crosses the limit and brings the
    // swap interval to 0.
    for (int i = 0; i < 2; ++i) software_present_image(image.data(), 320, 240, true, false, 0, 0);
    EXPECT_EQ(g_present_vsync_disabled, 0);
    software_present_image(image.data(), 320, 240, true, false, 0, 0);
    EXPECT_EQ(g_present_vsync_disabled, 1);
    EXPECT_EQ(present_effective_swap_interval(), 0);
    software_present_reset_for_tests();
    SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
    // The switch is global and would keep vsync off for later tests.
    g_present_vsync_disabled = 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
