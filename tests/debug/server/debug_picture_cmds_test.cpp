/*
 * Checks the debug server's picture commands by decoding the PNG files they write and comparing
 * the pixels with patterns computed from position. The PNG encoder is tested by itself first; the
 * other tests set up a fake display, renderer, surfaces or overlay images through
 * debug_test_on_emu, send a command and read the file back from the test's output directory.
 * vram_picture gives the pixels expected from VRAM, surface_picture those expected from the fake
 * surfaces. TearDown restores the display and the presenting flag but not the renderer, surfaces
 * or images, so a test that changes those has to put them back itself.
 */
#include "debug/server/debug_picture_cmds.h"
#include "runtime/render_gl/gl_png.h"
#include "tests/debug/server/debug_test_fixture.h"
#include "tests/debug/server/debug_test_png.h"
#include "tests/fakes/debug/fake_debug_picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The pixels of a w x h picture whose (col,row) shows VRAM (x0+col, y0+row).
std::vector<uint8_t> vram_picture(int x0, int y0, int w, int h) {
    // Rows are tightly packed at three bytes per pixel. The helper does no wrapping of its own, so
    // a test that expects a wrapped picture joins two calls.
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            uint8_t* p = &rgb[(static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c)) * 3];
            fake_picture_vram_rgb(x0 + c, y0 + r, &p[0], &p[1], &p[2]);
        }
    return rgb;
}

// The raw data is 1 filter byte plus 3 * width bytes per row. The IDAT length adds 2 header bytes,
// 5 per stored block and 4 for the Adler checksum: a 1 x 1 picture has 4 raw bytes and gives 2 + 5
// + 4 + 4 = 15.
TEST(PngStoredBlocks, LayoutOfTheZlibStream) {
    struct Case {
        int width, height;
        // Length and final flag of the stored blocks, in order. A stored length has 16 bits, so
        // 65,536 bytes need a second block of 1 byte, and the final flag moves to that one.
        std::vector<std::pair<uint32_t, int>> blocks;
        size_t idat;
    };
    const Case cases[] = {
        {1, 1, {{4, 1}}, 15},
        {28, 771, {{65535, 1}}, 2 + 5 + 65535 + 4},            // 65,535 filtered bytes
        {21845, 1, {{65535, 0}, {1, 1}}, 2 + 10 + 65536 + 4},  // 65,536
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rgb(static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
        uint8_t* out = nullptr;
        const size_t size = png_encode_channels(rgb.data(), c.width, c.height, 3, &out);
        ASSERT_GT(size, 0u);
        const StoredPng png = parse_png(std::vector<uint8_t>(out, out + size));
        // The bytes are copied out before this, as the encoder hands over a heap buffer that the
        // caller has to release with free.
        std::free(out);
        EXPECT_EQ(png.idat.size(), c.idat) << c.width;
        EXPECT_EQ(png.idat[0], 0x78);
        EXPECT_EQ(png.idat[1], 0x01);
        EXPECT_EQ(png.blocks, c.blocks) << c.width;
        EXPECT_TRUE(png.adler_ok) << c.width;
        EXPECT_EQ(png.rgb, rgb) << c.width;
        // A zero length, the letters IEND and the fixed CRC of that empty chunk.
        EXPECT_EQ(png.iend,
                  (std::vector<uint8_t>{0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}));
    }
}

class PictureDiag : public ::testing::Test {
protected:
    void SetUp() override { debug_test_start_server(); }
    void TearDown() override {
        debug_test_on_emu([] {
            fake_picture_reset_display();
            fake_picture_set_presenting(1);
        });
    }
    void show(int x, int y, int w, int h, int depth24, int disabled = 0) {
        GpuDisplayInfo info{};
        info.x = x;
        info.y = y;
        info.width = w;
        info.picture_height = h;
        info.frame_height = h;
        info.depth24 = depth24;
        info.display_disabled = disabled;
        debug_test_on_emu([info] { fake_picture_set_display(info); });
    }
    StoredPng written(const std::string& name) { return parse_png(read_file(dir_ + "/" + name)); }
    // out_ has to be declared before dir_, which is bound to its path during construction.
    DebugTestOutDir out_;
    const std::string& dir_ = out_.path();
};

TEST_F(PictureDiag, ScreenshotFileCutsToTheLargestPictureInBothDepths) {
    for (int depth24 : {0, 1}) {
        // 700 x 600 exceeds the largest picture, so the file holds the top left 640 x 512 of the
        // display area, not a scaled copy.
        show(16, 8, 700, 600, depth24);
        EXPECT_EQ(debug_test_ask("\"cmd\":\"screenshot_file\",\"id\":1,\"path\":\"big.png\""),
                  "{\"id\":1,\"ok\":true,\"path\":\"big.png\",\"width\":640,\"height\":512}\n");
        const StoredPng png = written("big.png");
        EXPECT_EQ(png.width, 640u);
        EXPECT_EQ(png.height, 512u);
        EXPECT_TRUE(png.adler_ok);
        EXPECT_EQ(png.rgb, vram_picture(16, 8, 640, 512)) << depth24;
    }
    // With no path in the request, the file gets a default name, which the reply reports.
    show(0, 0, 320, 240, 0);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"screenshot_file\",\"id\":2"),
              "{\"id\":2,\"ok\":true,\"path\":\"psx_screenshot.png\",\"width\":320,\"height\":240}\n");
    EXPECT_EQ(written("psx_screenshot.png").rgb, vram_picture(0, 0, 320, 240));
    // The path is taken as sent (backslashes included) and echoed escaped.
    EXPECT_EQ(debug_test_ask(R"("cmd":"screenshot_file","id":3,"path":"a\\b.png")"),
              R"({"id":3,"ok":true,"path":"a\\\\b.png","width":320,"height":240})" "\n");
    // The request carries two backslashes, the file name keeps both, and the reply doubles them to
    // four.
    EXPECT_EQ(access((dir_ + R"(/a\\b.png)").c_str(), F_OK), 0);
}

TEST_F(PictureDiag, DumpBufferWrapsAtTheLastVramRow) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"dump_buffer\",\"id\":1,\"y\":400,\"path\":\"buf.png\""),
              "{\"id\":1,\"ok\":true,\"path\":\"buf.png\",\"y\":400}\n");
    const StoredPng png = written("buf.png");
    // 512 pixels make 1 + 1,536 bytes a row, and 240 rows make 368,880. That takes six stored
    // blocks: 2 + 6 * 5 + 368,880 + 4 = 368,916.
    EXPECT_EQ(png.idat.size(), 368916u);
    EXPECT_EQ(png.blocks.size(), 6u);
    EXPECT_TRUE(png.adler_ok);
    // Rows 400 to 511 are 112 rows, so the other 128 of the 240 come from row 0 on.
    const std::vector<uint8_t> top = vram_picture(0, 400, 512, 112);
    const std::vector<uint8_t> wrapped = vram_picture(0, 0, 512, 128);
    std::vector<uint8_t> expect(top);
    expect.insert(expect.end(), wrapped.begin(), wrapped.end());
    EXPECT_EQ(png.rgb, expect);
}

TEST_F(PictureDiag, RefusalsLeaveNoFile) {
    show(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"screenshot_file\",\"id\":1,\"path\":\"off.png\""),
              "{\"id\":1,\"ok\":false,\"error\":\"display disabled\"}\n");
    EXPECT_EQ(access((dir_ + "/off.png").c_str(), F_OK), -1);
    // Turned on again so that a disabled display cannot be the reason for the refusals that
    // follow.
    show(0, 0, 320, 240, 0);
    // An absolute path, a leading .. and a .. behind a subdirectory are refused by the three
    // commands alike.
    for (const char* path : {"/tmp/x.png", "../x.png", "sub/../../x.png"}) {
        for (const char* cmd : {"screenshot_file", "dump_buffer", "present_shot"}) {
            EXPECT_EQ(debug_test_ask(std::string("\"cmd\":\"") + cmd + "\",\"id\":2,\"path\":\"" + path + "\""),
                      "{\"id\":2,\"ok\":false,\"error\":\"path not allowed\"}\n")
                << cmd << " " << path;
        }
    }
    // This path is allowed, but its directory does not exist and the command does not create it.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"screenshot_file\",\"id\":3,\"path\":\"missing/x.png\""),
              "{\"id\":3,\"ok\":false,\"error\":\"cannot open file\"}\n");
}

TEST_F(PictureDiag, PresentShotIsStagedUntilThePresentationWritesIt) {
    debug_test_on_emu([] { fake_picture_set_presenting(0); });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"present_shot\",\"id\":1"),
              "{\"id\":1,\"ok\":false,\"error\":\"present_shot unavailable (headless, or the Vulkan backend which "
              "has no present readback)\"}\n");
    debug_test_on_emu([] { fake_picture_set_presenting(1); });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"present_shot\",\"id\":2,\"path\":\"\""),
              "{\"id\":2,\"ok\":false,\"error\":\"present_shot unavailable (headless, or the Vulkan backend which "
              "has no present readback)\"}\n");
    const std::string seq0 = debug_test_ask("\"cmd\":\"present_shot_seq\",\"id\":3");
    // The fixture does not reset the sequence number, so the later checks are relative to the
    // value read here.
    const int before = std::atoi(seq0.c_str() + seq0.find("\"seq\":") + 6);
    // Staging leaves the number alone; it goes up by one when the presentation is done. A client
    // can therefore wait for a value above the one in this reply before it opens the file.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"present_shot\",\"id\":4"),
              "{\"id\":4,\"ok\":true,\"path\":\"psx_present_shot.png\",\"staged\":true,\"seq\":" +
                  std::to_string(before) + "}\n");
    std::string staged;
    debug_test_on_emu([&staged] {
        staged = fake_picture_staged_path();
        fake_picture_present_done(1);
    });
    EXPECT_EQ(staged, "psx_present_shot.png");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"present_shot_seq\",\"id\":5"),
              "{\"id\":5,\"ok\":true,\"seq\":" + std::to_string(before + 1) + ",\"wrote\":1}\n");
}

}  // namespace

namespace {

TEST_F(PictureDiag, OsdAndPanelImagesDropTheTopByte) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"host_osd_shot\",\"id\":1"),
              "{\"id\":1,\"ok\":false,\"error\":\"need path\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"host_osd_shot\",\"id\":2,\"path\":\"osd.png\""),
              "{\"id\":2,\"ok\":false,\"error\":\"no host OSD text image\"}\n");
    debug_test_on_emu([] { fake_picture_set_image("osd", 7, 3); });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"host_osd_shot\",\"id\":3,\"path\":\"osd.png\""),
              "{\"id\":3,\"ok\":true,\"width\":7,\"height\":3}\n");
    std::vector<uint8_t> expect;
    for (uint32_t i = 0; i < 21; ++i) {
        // Pixel 1 is 0x9E3779 after the shift: red 0x9E, green 0x37, blue 0x79.
        const uint32_t argb = static_cast<uint32_t>(i * 2654435761u >> 8);
        expect.insert(expect.end(), {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                                     static_cast<uint8_t>(argb)});
    }
    EXPECT_EQ(written("osd.png").rgb, expect);

    struct Case {
        const char* args;
        const char* reply;
    };
    debug_test_on_emu([] {
        fake_picture_set_image("save_states", 2048, 2);
        // A width of 2049 is one over the limit, so the rewind panel is answered as not open
        // although an image is set; 2048 still passes.
        fake_picture_set_image("rewind", 2049, 2);
    });
    const Case cases[] = {
        {"\"panel\":\"rewind\"", "{\"id\":4,\"ok\":false,\"error\":\"panel and path required\"}\n"},
        {"\"panel\":\"menu\",\"path\":\"p.png\"",
         "{\"id\":4,\"ok\":false,\"error\":\"panel must be save_states or rewind\"}\n"},
        {"\"panel\":\"rewind\",\"path\":\"p.png\"", "{\"id\":4,\"ok\":false,\"error\":\"overlay is not open\"}\n"},
        {"\"panel\":\"save_states\",\"path\":\"../p.png\"", "{\"id\":4,\"ok\":false,\"error\":\"path not allowed\"}\n"},
        {"\"panel\":\"save_states\",\"path\":\"p.png\"", "{\"id\":4,\"ok\":true,\"width\":2048,\"height\":2}\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(debug_test_ask(std::string("\"cmd\":\"overlay_image\",\"id\":4,") + c.args), c.reply) << c.args;
    EXPECT_EQ(written("p.png").width, 2048u);
    debug_test_on_emu([] {
        // TearDown does not touch the images, so they are emptied here.
        fake_picture_set_image("osd", 0, 0);
        fake_picture_set_image("save_states", 0, 0);
        fake_picture_set_image("rewind", 0, 0);
    });
}

}  // namespace

namespace {

// The pixels the fake surfaces draw, w x h.
std::vector<uint8_t> surface_picture(int w, int h) {
    std::vector<uint8_t> rgb;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            // Row and column get 12 bits each, so no two pixels of a surface up to 4096 on a side
            // are alike. Row 300, column 5 is 0x12C005: red 0x12, green 0xC0, blue 0x05.
            const uint32_t v = static_cast<uint32_t>(row) << 12 | static_cast<uint32_t>(col);
            rgb.insert(rgb.end(), {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                                   static_cast<uint8_t>(v)});
        }
    return rgb;
}

TEST_F(PictureDiag, HiresShotsUseTheFirstSurfaceThatAnswers) {
    struct Case {
        int backend, gl_read, hires, native;
        const char* reply;  // after the id
    };
    const Case cases[] = {
        {1, 1, 0, 0, "\"width\":1280,\"height\":1024,\"scale\":2}\n"},
        {0, 1, 1, 0, "\"width\":1280,\"height\":1024,\"scale\":2}\n"},
        {1, 0, 0, 1, "\"width\":640,\"height\":512,\"scale\":1}\n"},
    };
    // The 700 x 600 display is cut to 640 x 512 before scaling, so scale 2 gives 1280 x 1024, and
    // the native surface at scale 1 gives 640 x 512.
    show(0, 0, 700, 600, 0);
    for (const Case& c : cases) {
        debug_test_on_emu([c] {
            fake_picture_set_renderer(c.backend, 2, 0, 0);
            fake_picture_set_surfaces(c.gl_read, c.hires, c.native, 0);
        });
        const std::string reply = debug_test_ask("\"cmd\":\"screenshot_hires\",\"id\":1,\"path\":\"h.png\"");
        EXPECT_EQ(reply, std::string("{\"id\":1,\"ok\":true,\"path\":\"h.png\",") + c.reply);
        const StoredPng png = written("h.png");
        EXPECT_EQ(png.rgb, surface_picture(static_cast<int>(png.width), static_cast<int>(png.height))) << reply;
    }
    debug_test_on_emu([] { fake_picture_set_surfaces(0, 0, 0, 0); });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"screenshot_hires\",\"id\":2"),
              "{\"id\":2,\"ok\":false,\"error\":\"no display surface\"}\n");
    // No surface is available here either, so the reply shows that the 24-bit check comes first.
    show(0, 0, 320, 240, 1);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"screenshot_hires\",\"id\":3"),
              "{\"id\":3,\"ok\":false,\"error\":\"24bpp scanout (unsupported)\"}\n");
    debug_test_on_emu([] { fake_picture_set_renderer(0, 1, 0, 0); });
}

TEST_F(PictureDiag, ScreenshotTakesTheWideSurfaceOnlyWhenEngaged) {
    show(0, 0, 320, 240, 0);
    // A wide surface exists and extra is 64, but without a wide compositor screenshot still falls
    // back to the plain picture.
    debug_test_on_emu([] {
        fake_picture_set_renderer(1, 1, 0, 64);
        fake_picture_set_surfaces(0, 0, 0, 1);
    });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"screenshot\",\"id\":1,\"path\":\"s.png\""),
              "{\"id\":1,\"ok\":true,\"path\":\"s.png\",\"width\":320,\"height\":240}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"wide_shot\",\"id\":2"),
              "{\"id\":2,\"ok\":false,\"error\":\"active backend has no wide compositor\"}\n");
    // With the compositor on, an extra of 0 is enough to keep native-wide off.
    debug_test_on_emu([] { fake_picture_set_renderer(1, 2, 1, 0); });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"screenshot\",\"id\":3,\"path\":\"s.png\""),
              "{\"id\":3,\"ok\":true,\"path\":\"s.png\",\"width\":320,\"height\":240}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"wide_shot\",\"id\":4"),
              "{\"id\":4,\"ok\":false,\"error\":\"native-wide not engaged (extra=0; need a wide game frame)\"}\n");
    // Now (320 + 64) * 2 = 768 by 240 * 2 = 480, and screenshot picks the wide surface by itself.
    debug_test_on_emu([] { fake_picture_set_renderer(1, 2, 1, 64); });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"screenshot\",\"id\":5,\"path\":\"w.png\""),
              "{\"id\":5,\"ok\":true,\"path\":\"w.png\",\"width\":768,\"height\":480}\n");
    EXPECT_EQ(written("w.png").rgb, surface_picture(768, 480));
    debug_test_on_emu([] { fake_picture_set_surfaces(0, 0, 0, 0); });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"wide_shot\",\"id\":6"),
              "{\"id\":6,\"ok\":false,\"error\":\"no wide surface for displayed buffer\"}\n");
    debug_test_on_emu([] { fake_picture_set_renderer(0, 1, 0, 0); });
}

}  // namespace

namespace {

TEST_F(PictureDiag, WholeWideSurfaceAndItsDisplayedBand) {
    show(0, 100, 320, 240, 0);
    debug_test_on_emu([] { fake_picture_set_renderer(1, 2, 1, 64); });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"wide_full\",\"id\":1"),
              "{\"id\":1,\"ok\":false,\"error\":\"no wide surface (SW backend? native-wide engaged?)\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"screenshot_wide_hires\",\"id\":2"),
              "{\"id\":2,\"ok\":false,\"error\":\"no wide surface (native-wide not engaged?)\"}\n");
    debug_test_on_emu([] { fake_picture_set_surfaces(0, 0, 0, 1); });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"wide_full\",\"id\":3,\"path\":\"f.png\""),
              "{\"id\":3,\"ok\":true,\"path\":\"f.png\",\"width\":768,\"height\":1024}\n");
    // The whole surface is 512 VRAM rows at scale 2, so it has 1024 rows and does not depend on
    // the display starting at row 100.
    EXPECT_EQ(written("f.png").rgb, surface_picture(768, 1024));
    EXPECT_EQ(debug_test_ask("\"cmd\":\"wide_full\",\"id\":4,\"alpha\":1,\"path\":\"a.png\""),
              "{\"id\":4,\"ok\":true,\"path\":\"a.png\",\"width\":768,\"height\":1024}\n");
    const StoredPng alpha = written("a.png");
    // With alpha set, red and blue both carry the alpha value. At row 300 that is 300 & 0xFF = 44,
    // while the colour picture has red 0x12 = 18 there, so the two cannot be confused.
    EXPECT_EQ(alpha.rgb[(300 * 768 + 5) * 3], 300 & 0xFF);
    EXPECT_EQ(alpha.rgb[(300 * 768 + 5) * 3 + 2], 300 & 0xFF);
    // Rows 200..679 of the doubled surface; a display low in VRAM is cut at the last row.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"screenshot_wide_hires\",\"id\":5,\"path\":\"b.png\""),
              "{\"id\":5,\"ok\":true,\"path\":\"b.png\",\"width\":768,\"height\":480,\"scale\":2}\n");
    const std::vector<uint8_t> all = surface_picture(768, 1024);
    EXPECT_EQ(written("b.png").rgb, std::vector<uint8_t>(all.begin() + 200 * 768 * 3, all.begin() + 680 * 768 * 3));
    // The band starts at 400 * 2 = 800, and 1024 - 800 leaves 224 rows.
    show(0, 400, 320, 240, 0);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"screenshot_wide_hires\",\"id\":6,\"path\":\"b.png\""),
              "{\"id\":6,\"ok\":true,\"path\":\"b.png\",\"width\":768,\"height\":224,\"scale\":2}\n");
    // 600 * 2 = 1200 is past the last row, so nothing of the band is left.
    show(0, 600, 320, 240, 0);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"screenshot_wide_hires\",\"id\":7"),
              "{\"id\":7,\"ok\":false,\"error\":\"display band outside the surface\"}\n");
    debug_test_on_emu([] {
        fake_picture_set_renderer(0, 1, 0, 0);
        fake_picture_set_surfaces(0, 0, 0, 0);
    });
}

}  // namespace
