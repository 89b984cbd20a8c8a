/*
 * Exercises the GPU, OpenGL, timeline and capture commands of the debug server against fakes whose
 * pixels, counters and events follow simple formulas, so expected replies can be worked out by
 * hand. A test sets up the fakes through debug_test_on_emu, sends a command and compares the JSON.
 * The fakes and the frame counter are shared by the whole process, so tests that change them put
 * them back at the end. CaptureMark extends the plain fixture with an output directory and with
 * the reset and release of the rings.
 */
#include "debug/server/debug_gpu_cmds.h"
#include "tests/debug/server/debug_test_fixture.h"
#include "debug/server/debug_display_ring.h"
#include "runtime/frame/present_image_ring.h"
#include "tests/fakes/debug/fake_debug_gpu.h"
#include "tests/fakes/debug/fake_debug_picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

// Written directly by these tests to place the server at a chosen frame.
extern "C" uint64_t s_frame_count;

namespace {

class GpuDiag : public ::testing::Test {
protected:
    void SetUp() override { debug_test_start_server(); }
};

// Builds the expected pixel text row by row. A pixel inside VRAM is its index y * 1024 + x, cut to
// 16 bits, with the top bit set; one outside is 0. For x 1020, y 0 that is 0x3FC with 0x8000,
// printed 83fc. The top bit keeps every inside pixel different from the zeros outside.
std::string peek_hex(int x, int y, int w, int h) {
    std::string hex;
    char px[8];
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const int vx = x + c;
            const int vy = y + r;
            std::snprintf(px, sizeof px, "%04x", vx < 1024 && vy < 512 ? ((vy << 10 | vx) & 0xFFFF) | 0x8000 : 0);
            hex += px;
        }
    return hex;
}

TEST_F(GpuDiag, VramPeekClampsItsRectangleAndReadsZeroOutsideVram) {
    struct Case {
        const char* args;
        int x, y, w, h;
    };
    // In order: no arguments give 8 by 1 at the origin, a width of 0 is raised to 1, a width of
    // 500 is lowered to 128, and a rectangle that runs past the right edge keeps its width.
    const Case cases[] = {
        {"", 0, 0, 8, 1},
        {",\"x\":3,\"y\":2,\"w\":0,\"h\":2", 3, 2, 1, 2},
        {",\"x\":0,\"y\":7,\"w\":500", 0, 7, 128, 1},
        {",\"x\":1020,\"y\":511,\"w\":8", 1020, 511, 8, 1},
    };
    for (const Case& c : cases) {
        char head[128];
        std::snprintf(head, sizeof head, "{\"id\":1,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"", c.x, c.y,
                      c.w, c.h);
        // The reply must echo the adjusted rectangle, not the requested one, so that a client can
        // split the hex text into rows.
        EXPECT_EQ(debug_test_ask(std::string("\"cmd\":\"vram_peek\",\"id\":1") + c.args),
                  head + peek_hex(c.x, c.y, c.w, c.h) + "\"}\n")
            << c.args;
    }
    // Checked against literal digits as well, independent of peek_hex: x 1023 gives 83ff, and the
    // four pixels past the edge give sixteen zeros.
    EXPECT_NE(debug_test_ask("\"cmd\":\"vram_peek\",\"id\":1,\"x\":1020,\"w\":8").find("83ff0000000000000000\"}"),
              std::string::npos);
}

TEST_F(GpuDiag, CountersAndTheEmptyPacketRing) {
    // Opcodes with a count of zero are left out, so an untouched table prints as an empty object.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gpu_opcodes\",\"id\":1"), "{\"id\":1,\"ok\":true,\"opcodes\":{}}\n");
    debug_test_on_emu([] {
        fake_gpu_set_opcode_count(0x02, 3);
        fake_gpu_set_opcode_count(0xE1, 70000);
    });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gpu_opcodes\",\"id\":2"),
              "{\"id\":2,\"ok\":true,\"opcodes\":{\"0x02\":3,\"0xE1\":70000}}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gpu_ring_stats\",\"id\":3"),
              "{\"id\":3,\"ok\":true,\"total\":0,\"capacity\":0,\"max_words\":12,\"oldest_frame\":0,\"newest_frame\":0}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gpu_frame_dump\",\"id\":4,\"count\":5"),
              "{\"id\":4,\"ok\":false,\"error\":\"missing frame\"}\n");
    // A large count is no error; with an empty ring the reply still reports 0 entries.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gpu_frame_dump\",\"id\":5,\"frame\":7,\"count\":999999"),
              "{\"id\":5,\"ok\":true,\"frame\":7,\"count\":0,\"max_words\":12,\"entries\":[]}\n");
    // Puts the counts back to zero so they do not reach tests that run later in the same process.
    debug_test_on_emu([] {
        fake_gpu_set_opcode_count(0x02, 0);
        fake_gpu_set_opcode_count(0xE1, 0);
    });
}

TEST_F(GpuDiag, ShadedQuadCaptureKeepsThirtyTwo) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"capture_quads\",\"id\":1"), "{\"id\":1,\"ok\":true}\n");
    // Eight more than the capture holds. Quad 0 starts at 0,0 and quad 1 at 1,10, so the start of
    // the reply shows that the first quads drawn are the ones kept.
    debug_test_on_emu([] { fake_gpu_draw_shaded_quads(40); });
    const std::string reply = debug_test_ask("\"cmd\":\"get_quads\",\"id\":2");
    // rfind with position 0 matches only at the very start, which makes this a prefix check.
    EXPECT_EQ(reply.rfind("{\"id\":2,\"ok\":true,\"count\":32,\"quads\":[{\"v\":[0,0,1,1,2,2,3,3],"
                          "\"c\":[\"0x000000\",\"0x000000\",\"0x000000\",\"0x000000\"]},{\"v\":[1,10,2,11,3,12,4,13],"
                          "\"c\":[\"0x010010\",",
                          0),
              0u)
        << reply;
    EXPECT_EQ(debug_test_count(reply, "{\"v\":"), 32);
    EXPECT_EQ(reply.substr(reply.size() - 3), "]}\n");
    // Disarmed by the read: later quads are not kept.
    debug_test_on_emu([] { fake_gpu_draw_shaded_quads(1); });
    // Reading does not empty the capture: the same 32 quads can be fetched again.
    EXPECT_EQ(debug_test_count(debug_test_ask("\"cmd\":\"get_quads\",\"id\":3"), "{\"v\":"), 32);
}

TEST_F(GpuDiag, CaptureFreezeReportsWhetherTheFrameWasReached) {
    debug_test_on_emu([] { s_frame_count = 50; });
    // Frame 0 means that no freeze is set, so frozen stays 0 although frame 50 is past it.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"capture_freeze\",\"id\":1,\"frame\":0"),
              "{\"id\":1,\"ok\":true,\"freeze_frame\":0,\"cur_frame\":50,\"frozen\":0}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"capture_freeze\",\"id\":2,\"frame\":60"),
              "{\"id\":2,\"ok\":true,\"freeze_frame\":60,\"cur_frame\":50,\"frozen\":0}\n");
    debug_test_on_emu([] { s_frame_count = 60; });
    // Without a frame argument the command only reports. The freeze holds from the named frame
    // itself: 60 of 60 already counts as frozen.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"capture_freeze\",\"id\":3"),
              "{\"id\":3,\"ok\":true,\"freeze_frame\":60,\"cur_frame\":60,\"frozen\":1}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"capture_freeze\",\"id\":4,\"frame\":0"),
              "{\"id\":4,\"ok\":true,\"freeze_frame\":0,\"cur_frame\":60,\"frozen\":0}\n");
    // The counter is global, so it goes back to 0 for the tests that follow.
    debug_test_on_emu([] { s_frame_count = 0; });
}

}  // namespace

namespace {

TEST_F(GpuDiag, TimelineListsTheNewestEightFramesByDefault) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gpu_timeline\",\"id\":1"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"frames\":[0,0],\"events\":[],\"truncated\":false}\n");
    debug_test_on_emu([] {
        // One event per frame from 1 to 20. The last uses kind 6, which prints as present, while
        // kind 1 prints as vblank.
        for (uint32_t f = 1; f <= 20; ++f) fake_gpu_timeline_note(f, f == 20 ? 6 : 1, static_cast<int32_t>(f), -1);
    });
    const std::string reply = debug_test_ask("\"cmd\":\"gpu_timeline\",\"id\":2");
    // The newest eight of frames 1 to 20 are 13 to 20, so the list opens with event index 12. The
    // final argument, -1, is printed as an unsigned 32-bit number, 4294967295.
    EXPECT_EQ(reply.rfind("{\"id\":2,\"ok\":true,\"total\":20,\"frames\":[1,20],\"events\":[[12,1200,13,\"vblank\",13,"
                          "4294967295],",
                          0),
              0u)
        << reply;
    // Eight frames are listed, but frame 20 holds the present event, which leaves seven.
    EXPECT_EQ(debug_test_count(reply, "\"vblank\""), 7);
    EXPECT_NE(reply.find("[19,1900,20,\"present\",20,4294967295]],\"truncated\":false}\n"), std::string::npos);
    // A reversed range is an error here, whereas frame_timeseries answers one with an empty list.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gpu_timeline\",\"id\":3,\"from\":10,\"to\":5"),
              "{\"id\":3,\"ok\":false,\"error\":\"to < from\"}\n");
    // With only an upper bound the list reaches back to the first event, giving frames 1, 2 and 3.
    EXPECT_EQ(debug_test_count(debug_test_ask("\"cmd\":\"gpu_timeline\",\"id\":4,\"to\":3"), "\"vblank\""), 3);
}

TEST_F(GpuDiag, OpenGlSurfacePeekAndComparison) {
    debug_test_on_emu([] { fake_gpu_set_gl(0, 0); });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gl_fbo_peek\",\"id\":1"),
              "{\"id\":1,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gl_vram_diff\",\"id\":2"),
              "{\"id\":2,\"ok\":false,\"error\":\"GL pipeline inactive\"}\n");
    debug_test_on_emu([] { fake_gpu_set_gl(1, 0); });
    // 1020 + 8 passes the VRAM width of 1024. This command refuses such a rectangle as a whole,
    // while vram_peek fills the outside part with zeros.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gl_fbo_peek\",\"id\":3,\"x\":1020,\"w\":8"),
              "{\"id\":3,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gl_fbo_peek\",\"id\":4,\"x\":4,\"y\":5,\"w\":2,\"h\":2"),
              "{\"id\":4,\"ok\":true,\"x\":4,\"y\":5,\"w\":2,\"h\":2,\"gpu_dirty\":1,\"pending\":[0,1,2,3,4],"
              "\"pack\":[10,11,12,13,14],\"hex\":\"a000a001a002a003\"}\n");
    // With no mismatch the box stays inverted: its minimum is the VRAM size and its maximum is -1.
    // A client has to look at mismatches before using bbox.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gl_vram_diff\",\"id\":5"),
              "{\"id\":5,\"ok\":true,\"mismatches\":0,\"bbox\":[1024,512,-1,-1],\"gpu_dirty\":1,"
              "\"samples_xy_fbo_cpu\":[]}\n");
    debug_test_on_emu([] { fake_gpu_set_gl(1, 2000); });
    // The 2000 differing pixels fill row 0 and part of row 1, hence the box down to y 1. Samples
    // are taken at every 977th mismatch: 0, 977 and 1954, and 1954 is 1024 + 930, so x 930 in row
    // 1.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gl_vram_diff\",\"id\":6"),
              "{\"id\":6,\"ok\":true,\"mismatches\":2000,\"bbox\":[0,0,1023,1],\"gpu_dirty\":1,"
              "\"samples_xy_fbo_cpu\":[[0,0,\"0x0000\",\"0x1234\"],[977,0,\"0x03D1\",\"0x1234\"],"
              "[930,1,\"0x07A2\",\"0x1234\"]]}\n");
    debug_test_on_emu([] { fake_gpu_set_gl(0, 0); });
}

}  // namespace

namespace {

TEST_F(GpuDiag, StateReportsEveryFigureUnderItsKey) {
    // The whole reply is compared, so renaming, moving or adding a key breaks this test. The
    // values 5000000000 and 6000000000 do not fit in 32 bits and would show a truncated counter,
    // and the right_age of -1 has to print as signed.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gpu_state\",\"id\":1"),
              "{\"id\":1,\"ok\":true,\"display_x\":16,\"display_y\":8,\"width\":320,\"height\":240,"
              "\"screen_offset_y\":0,\"screen_height\":0,\"screen_origin_y\":0,\"d24_crop\":1,\"d24_rgb_limit\":160,"
              "\"depth\":15,\"depth24\":0,\"disabled\":0,\"h_display\":[608,3168],\"v_display\":[16,256],"
              "\"hres1\":1,\"hres2\":0,\"gpustat\":\"0x1C802000\",\"gp0_writes\":5000000000,\"gp0_nop\":1,"
              "\"gp0_fill\":2,\"gp0_draw\":3,\"gp0_env\":4,\"gp0_copy\":5,\"draw_area\":[0,0,319,239],"
              "\"draw_offset\":[8,-4],\"vertical_split\":{\"active\":1,\"left_age\":2,\"right_age\":-1},"
              "\"ws\":{\"configured\":1,\"active\":0,\"game_mode\":0,\"present_native_43\":0,\"x_margin\":0,"
              "\"activation_margin\":0,\"squash\":[3,4],\"mode\":0,\"nw_extra\":0,\"view_anchor\":0,\"view_left\":0,"
              "\"view_right\":0,\"view_shift\":0,\"view_padding\":[0,0],\"bg2d_generations\":0,"
              "\"cur_frame\":6000000000,\"last_tag_frame\":0,\"last_3d_frame\":0,\"gte_verts\":0,"
              "\"last_world3d_frame\":0,\"ovh_prims\":0,\"last_ovh_frame\":0,\"auto_ui\":{\"configured\":0,"
              "\"in_place\":0,\"dense\":0,\"ot_rank\":0,\"candidates\":7,\"transforms\":0},\"aspect_cone\":{"
              "\"calls\":0,\"identity_43\":0,\"vanilla_keep\":0,\"visible_keep\":0,\"guard_keep\":0,"
              "\"hysteresis_keep\":0,\"outside_reject\":0,\"queue_reject\":0,\"queue_highwater\":[0,0,9]},"
              "\"terrain_angle\":{\"calls\":0,\"identity_43\":0,\"max_vanilla\":0,\"max_widened\":11},"
              "\"backdrop\":{\"veto\":1,\"eval_frame\":40,\"rects\":12,\"full\":1,\"short\":1,\"x\":[-8,300],"
              "\"reveal\":52,\"canon_pct\":97,\"left_pct\":10,\"right_pct\":100,\"last_short\":39,"
              "\"evaluations\":20,\"short_frames\":6}}}\n");
}

TEST_F(GpuDiag, EmptyGp1TraceAndItsBounds) {
    // An empty trace gives the same reply for no arguments, a zero count, a huge count and a
    // reversed frame range; none of them is an error.
    for (const char* args : {"", ",\"count\":0", ",\"count\":9999999,\"newest\":1", ",\"frame_lo\":5,\"frame_hi\":2"})
        EXPECT_EQ(debug_test_ask(std::string("\"cmd\":\"gp1_dump\",\"id\":1") + args),
                  "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n")
            << args;
}

class CaptureMark : public GpuDiag {
protected:
    void SetUp() override {
        // The override replaces the base version, so the server start has to be called explicitly,
        // and it comes before the rings are reset.
        GpuDiag::SetUp();
        debug_test_on_emu([] {
            debug_display_ring_reset();
            present_image_ring_reset();
        });
    }
    void TearDown() override {
        // Released first, because a mark left in place would keep the rings frozen for later
        // tests. GoogleTest also runs TearDown after a failed check, so this holds when a test
        // stops early.
        debug_test_ask("\"cmd\":\"capture_mark\",\"op\":\"release\"");
        debug_test_on_emu([] {
            s_frame_count = 0;
            fake_picture_set_renderer(0, 1, 0, 0);
            fake_picture_set_surfaces(0, 0, 0, 0);
            debug_display_ring_reset();
        });
    }
    // Records frames first..last as the frame recorder does.
    static void record(uint64_t first, uint64_t last) {
        debug_test_on_emu([first, last] {
            // The fill takes no frame number; it goes by s_frame_count, which is why the global is
            // the loop variable. The loop ends one past last, so the line after it sets the
            // counter back to the last recorded frame.
            for (s_frame_count = first; s_frame_count <= last; ++s_frame_count) debug_server_display_ring_fill();
            s_frame_count = last;
        });
    }
    DebugTestOutDir out_;
    // Refers to a string held by out_, so it has to stay declared after out_: members are
    // initialized in declaration order.
    const std::string& dir_ = out_.path();
};

TEST_F(CaptureMark, MarkFreezesTheRingsUntilReleased) {
    // An unknown op is refused before anything is marked; the first successful mark below still
    // counts 1.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"capture_mark\",\"id\":1,\"op\":\"freeze\""),
              "{\"id\":1,\"ok\":false,\"error\":\"op must be status|mark|release\"}\n");
    debug_test_on_emu([] {
        fake_picture_set_renderer(1, 1, 1, 64);
        fake_picture_set_surfaces(0, 0, 0, 1);
    });
    record(10, 50);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"capture_mark\",\"id\":2,\"op\":\"mark\""),
              "{\"id\":2,\"ok\":true,\"frozen\":1,\"mark_frame\":50,\"count\":1,"
              "\"wide_path\":\"capture_mark_50_wide.png\",\"wide_ok\":1,\"display_ring\":[10,50],\"gp0_ring\":[0,0],"
              "\"frame\":50}\n");
    struct stat st{};
    // The reply names just the file, while the picture itself lies in the test's output directory.
    EXPECT_EQ(stat((dir_ + "/capture_mark_50_wide.png").c_str(), &st), 0);
    EXPECT_EQ(fake_gpu_timeline_frozen(), 1);
    EXPECT_EQ(present_image_ring_frozen(), 1);
    // Frozen: the display ring keeps the frames before the mark and a
    // second mark changes nothing.
    record(51, 60);
    // The counter has moved on to 60, yet the mark frame, the count and the ring bounds are still
    // those of frame 50.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"capture_mark\",\"id\":3,\"op\":\"mark\""),
              "{\"id\":3,\"ok\":true,\"frozen\":1,\"mark_frame\":50,\"count\":1,"
              "\"wide_path\":\"capture_mark_50_wide.png\",\"wide_ok\":1,\"display_ring\":[10,50],\"gp0_ring\":[0,0],"
              "\"frame\":60}\n");
    // Release clears frozen only; the figures of the last mark stay readable.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"capture_mark\",\"id\":4,\"op\":\"release\""),
              "{\"id\":4,\"ok\":true,\"frozen\":0,\"mark_frame\":50,\"count\":1,"
              "\"wide_path\":\"capture_mark_50_wide.png\",\"wide_ok\":1,\"display_ring\":[10,50],\"gp0_ring\":[0,0],"
              "\"frame\":60}\n");
    EXPECT_EQ(fake_gpu_timeline_frozen(), 0);
    EXPECT_EQ(present_image_ring_frozen(), 0);
    // Released: recording resumes; the next mark counts 2. Without a
    // native-wide frame its picture is not written.
    debug_test_on_emu([] { fake_picture_set_renderer(1, 1, 1, 0); });
    record(61, 70);
    // display_ring reports the oldest and newest frame, not a gapless run: 51 to 60 were skipped
    // while frozen, and the bounds still read 10 to 70.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"capture_mark\",\"id\":5,\"op\":\"mark\""),
              "{\"id\":5,\"ok\":true,\"frozen\":1,\"mark_frame\":70,\"count\":2,"
              "\"wide_path\":\"capture_mark_70_wide.png\",\"wide_ok\":0,\"display_ring\":[10,70],\"gp0_ring\":[0,0],"
              "\"frame\":70}\n");
    // wide_path is filled in even when no picture was written, so wide_ok is the field to rely on;
    // stat has to fail here.
    EXPECT_NE(stat((dir_ + "/capture_mark_70_wide.png").c_str(), &st), 0);
}

}  // namespace
