/*
 * Checks two picture stores through the debug commands: the display ring, which keeps VRAM and
 * display settings per frame, and the ring of presented images. The fixture sets a fake display,
 * fills fake VRAM with the frame number and triggers a capture, so a stored frame can be told from
 * its neighbours by its pixel values. Commands then write PNG or raw files into the test's output
 * folder, which are read back and compared. Frame counter, fake display and both rings outlive a
 * test, so they are reset around each one.
 */
#include "debug/server/debug_display_ring.h"
#include "platform/plat_env.h"
#include "runtime/frame/present_image_ring.h"
#include "runtime/gpu/gpu_diag.h"
#include "tests/debug/server/debug_test_fixture.h"
#include "tests/debug/server/debug_test_png.h"
#include "tests/fakes/debug/fake_debug_gpu.h"
#include "tests/fakes/debug/fake_debug_picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" uint64_t s_frame_count;

namespace {

class DisplayRing : public DebugCommandTest {
protected:
    // The base fixture is set up first; the resets then run on the emulation thread, as all
    // recording here does.
    void SetUp() override {
        DebugCommandTest::SetUp();
        debug_test_on_emu([] {
            debug_display_ring_reset();
            present_image_ring_reset();
        });
    }
    // A display set by show() and the last frame number would otherwise carry over into the next
    // test.
    void TearDown() override {
        debug_test_on_emu([] {
            s_frame_count = 0;
            fake_picture_reset_display();
            debug_display_ring_reset();
            present_image_ring_reset();
        });
    }
    // Records frames first..last, VRAM filled with the frame number.
    static void record(uint32_t first, uint32_t last) {
        debug_test_on_emu([first, last] {
            // The capture takes whatever the frame counter and VRAM hold at that moment, so both
            // must be set before it. The cast keeps the low 16 bits of the frame number, one VRAM
            // word.
            for (uint32_t f = first; f <= last; ++f) {
                s_frame_count = f;
                fake_gpu_fill_vram(static_cast<uint16_t>(f));
                debug_server_display_ring_fill();
            }
        });
    }
    static void show(int w, int h, int depth24, int disabled = 0) {
        GpuDisplayInfo info{};
        info.x = 16;
        info.y = 8;
        info.width = w;
        info.picture_height = h;
        info.depth24 = depth24;
        info.display_disabled = disabled;
        debug_test_on_emu([info] { fake_picture_set_display(info); });
    }
    // dir_ refers to the path inside out_, so out_ must stay declared before it: members are
    // initialised in declaration order.
    DebugTestOutDir out_;
    const std::string& dir_ = out_.path();
};

TEST_F(DisplayRing, StoreIsAllocatedAtTheFirstRecordedFrameUnlessSwitchedOff) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"display_ring_stats\",\"id\":1"),
              "{\"id\":1,\"ok\":true,\"capacity\":64,\"valid\":0,\"oldest_frame\":0,\"newest_frame\":0}\n");
    // Before anything was recorded the error says that the ring has not started, which differs
    // from the answer for a frame that a running ring does not hold.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"display_ring_get\",\"id\":2,\"frame\":0,\"path\":\"a.png\""),
              "{\"id\":2,\"ok\":false,\"error\":\"display ring not started\"}\n");
    EXPECT_EQ(debug_display_ring_started(), 0);
    setenv("PSX_DISPLAY_RING", "0", 1);
    // Settings are cached, so the cache is dropped after each change of the variable; otherwise
    // the recording could go on using the earlier value.
    plat_env_reset_cache();
    record(0, 3);
    EXPECT_EQ(debug_display_ring_started(), 0);
    unsetenv("PSX_DISPLAY_RING");
    plat_env_reset_cache();
    debug_test_on_emu([] { debug_display_ring_reset(); });
    // A disabled display is not recorded, but the store now exists.
    show(320, 240, 0, 1);
    record(0, 0);
    EXPECT_EQ(debug_display_ring_started(), 1);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"display_ring_stats\",\"id\":3"),
              "{\"id\":3,\"ok\":true,\"capacity\":64,\"valid\":0,\"oldest_frame\":0,\"newest_frame\":0}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"display_ring_aux\",\"id\":4,\"frame\":0,\"path\":\"a.bin\""),
              "{\"id\":4,\"ok\":false,\"error\":\"frame not in display ring\"}\n");
}

TEST_F(DisplayRing, KeepsTheLastSixtyFourFramesAsTheyWereShown) {
    // The timeline total keeps growing across tests, so only the difference is compared. It is 65,
    // one more than the ring holds, because the frame later pushed out was captured too.
    const uint64_t events = gpu_timeline_total();
    // Frames 100 to 164 are 65 captures for 64 places, so frame 100 is dropped and 101 becomes the
    // oldest.
    record(100, 164);
    EXPECT_EQ(gpu_timeline_total() - events, 65u);  // a "disp_capture" per frame
    EXPECT_EQ(debug_test_ask("\"cmd\":\"display_ring_stats\",\"id\":1"),
              "{\"id\":1,\"ok\":true,\"capacity\":64,\"valid\":64,\"oldest_frame\":101,\"newest_frame\":164}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"display_ring_get\",\"id\":2,\"frame\":100,\"path\":\"a.png\""),
              "{\"id\":2,\"ok\":false,\"error\":\"frame not in display ring\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"display_ring_get\",\"id\":3,\"frame\":101,\"path\":\"f101.png\""),
              "{\"id\":3,\"ok\":true,\"frame\":101,\"path\":\"f101.png\",\"width\":320,\"height\":240,\"depth24\":0}\n");
    const StoredPng png = parse_png(read_file(dir_ + "/f101.png"));
    ASSERT_EQ(png.rgb.size(), 320u * 240u * 3u);
    EXPECT_TRUE(png.adler_ok);
    // VRAM holds 164 by now. Reading 101 in the first and last pixel's red byte shows that the
    // picture comes from the stored copy and not from live VRAM.
    EXPECT_EQ(png.rgb[0], 101);
    EXPECT_EQ(png.rgb[png.rgb.size() - 3], 101);

    // A 24-bit movie frame wider and taller than the largest picture.
    show(700, 600, 1);
    record(165, 165);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"display_ring_get\",\"id\":4,\"frame\":165,\"path\":\"m.png\""),
              "{\"id\":4,\"ok\":true,\"frame\":165,\"path\":\"m.png\",\"width\":640,\"height\":512,\"depth24\":1}\n");
    EXPECT_EQ(parse_png(read_file(dir_ + "/m.png")).rgb[2], 0xFF);

    // Frame 164 is requested after 165 was recorded, so its own VRAM copy must be the one written.
    // 524288 words of two bytes give 1048576 bytes, low byte first: 164 is stored as 164, 0.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"display_ring_aux\",\"id\":5,\"frame\":164,\"path\":\"v.bin\""),
              "{\"id\":5,\"ok\":true,\"frame\":164,\"path\":\"v.bin\",\"vram_words\":524288}\n");
    const std::vector<uint8_t> raw = read_file(dir_ + "/v.bin");
    ASSERT_EQ(raw.size(), 1048576u);
    EXPECT_EQ(raw[0], 164);
    EXPECT_EQ(raw[1], 0);
    EXPECT_EQ(raw[raw.size() - 2], 164);
}

TEST_F(DisplayRing, RefusalsInTheirOrder) {
    record(5, 5);
    struct Case {
        const char* cmd;
        const char* args;
        const char* error;
    };
    // Every row is wrong in one respect, so its error can have only one cause. Frame 5 is the one
    // recorded: a negative frame counts as missing, and 69 is 5 + 64, which a lookup by frame
    // modulo capacity alone would mistake for frame 5. Nothing is pushed to the presented-image
    // ring, so its last row finds no image.
    const Case cases[] = {
        {"display_ring_get", ",\"path\":\"a.png\"", "missing frame"},
        {"display_ring_get", ",\"frame\":-3,\"path\":\"a.png\"", "missing frame"},
        {"display_ring_aux", ",\"frame\":5", "missing path"},
        {"display_ring_get", ",\"frame\":69,\"path\":\"a.png\"", "frame not in display ring"},
        {"display_ring_get", ",\"frame\":5,\"path\":\"../a.png\"", "path not allowed"},
        {"display_ring_aux", ",\"frame\":5,\"path\":\"/tmp/a.bin\"", "path not allowed"},
        {"display_ring_aux", ",\"frame\":5,\"path\":\"nodir/a.bin\"", "cannot open file"},
        {"present_image_ring_get", ",\"path\":\"t.png\"", "need frame or sequence and path"},
        {"present_image_ring_get", ",\"frame\":3", "need frame or sequence and path"},
        {"present_image_ring_get", ",\"frame\":3,\"path\":\"t.png\"", "image not in presented-image ring"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(debug_test_ask(std::string("\"cmd\":\"") + c.cmd + "\",\"id\":1" + c.args),
                  std::string("{\"id\":1,\"ok\":false,\"error\":\"") + c.error + "\"}\n")
            << c.cmd << c.args;
}

TEST_F(DisplayRing, PresentedImagesAreFoundBySequenceBeforeFrame) {
    std::vector<uint32_t> pixels(160 * 120);
    debug_test_on_emu([&pixels] {
        for (int32_t frame : {40, 41, 42}) {
            // Only frame 42 is red, the others are black, so the pixels show which image was
            // fetched.
            const uint32_t red = frame == 42 ? 0xFF : 0;
            for (uint32_t& p : pixels) p = 0xFF000000u | red << 16;
            present_image_ring_push_argb(frame, pixels.data(), 160, 120, 160);
        }
    });
    int32_t lo = 0, hi = 0;
    // The sequence numbers are read from the ring instead of assumed, so the test does not depend
    // on where numbering starts.
    present_image_ring_sequence_span(&lo, &hi);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"present_image_ring_stats\",\"id\":1"),
              "{\"id\":1,\"ok\":true,\"oldest\":40,\"newest\":42,\"count\":3,\"oldest_sequence\":" +
                  std::to_string(lo) + ",\"newest_sequence\":" + std::to_string(hi) +
                  ",\"frozen\":0,\"capacity\":600,\"height\":120}\n");
    // Frame and sequence disagree on purpose: frame 40 is the oldest image, hi belongs to frame
    // 42, and the reply must name 42.
    const std::string by_seq = "\"cmd\":\"present_image_ring_get\",\"id\":2,\"frame\":40,\"sequence\":" +
                               std::to_string(hi) + ",\"path\":\"s.png\"";
    EXPECT_EQ(debug_test_ask(by_seq), "{\"id\":2,\"ok\":true,\"frame\":42,\"sequence\":" + std::to_string(hi) +
                                          ",\"width\":160,\"height\":120}\n");
    // The bound leaves room for colour stored with five bits per channel, where 0xFF becomes 0xF8.
    EXPECT_GE(parse_png(read_file(dir_ + "/s.png")).rgb[0], 0xF8);
    // Found by frame alone, the image is reported with sequence -1, since the request gave none.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"present_image_ring_get\",\"id\":3,\"frame\":41,\"path\":\"f.png\""),
              "{\"id\":3,\"ok\":true,\"frame\":41,\"sequence\":-1,\"width\":160,\"height\":120}\n");
}

}  // namespace
