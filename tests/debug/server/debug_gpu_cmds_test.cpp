#include "debug/server/debug_gpu_cmds.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_gpu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

extern "C" uint64_t s_frame_count;

namespace {

class GpuDiag : public ::testing::Test {
protected:
    void SetUp() override { debug_test_start_server(); }
};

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
        EXPECT_EQ(debug_test_ask(std::string("\"cmd\":\"vram_peek\",\"id\":1") + c.args),
                  head + peek_hex(c.x, c.y, c.w, c.h) + "\"}\n")
            << c.args;
    }
    EXPECT_NE(debug_test_ask("\"cmd\":\"vram_peek\",\"id\":1,\"x\":1020,\"w\":8").find("83ff0000000000000000\"}"),
              std::string::npos);
}

TEST_F(GpuDiag, CountersAndTheEmptyPacketRing) {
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
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gpu_frame_dump\",\"id\":5,\"frame\":7,\"count\":999999"),
              "{\"id\":5,\"ok\":true,\"frame\":7,\"count\":0,\"max_words\":12,\"entries\":[]}\n");
    debug_test_on_emu([] {
        fake_gpu_set_opcode_count(0x02, 0);
        fake_gpu_set_opcode_count(0xE1, 0);
    });
}

TEST_F(GpuDiag, ShadedQuadCaptureKeepsThirtyTwo) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"capture_quads\",\"id\":1"), "{\"id\":1,\"ok\":true}\n");
    debug_test_on_emu([] { fake_gpu_draw_shaded_quads(40); });
    const std::string reply = debug_test_ask("\"cmd\":\"get_quads\",\"id\":2");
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
    EXPECT_EQ(debug_test_count(debug_test_ask("\"cmd\":\"get_quads\",\"id\":3"), "{\"v\":"), 32);
}

TEST_F(GpuDiag, CaptureFreezeReportsWhetherTheFrameWasReached) {
    debug_test_on_emu([] { s_frame_count = 50; });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"capture_freeze\",\"id\":1,\"frame\":0"),
              "{\"id\":1,\"ok\":true,\"freeze_frame\":0,\"cur_frame\":50,\"frozen\":0}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"capture_freeze\",\"id\":2,\"frame\":60"),
              "{\"id\":2,\"ok\":true,\"freeze_frame\":60,\"cur_frame\":50,\"frozen\":0}\n");
    debug_test_on_emu([] { s_frame_count = 60; });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"capture_freeze\",\"id\":3"),
              "{\"id\":3,\"ok\":true,\"freeze_frame\":60,\"cur_frame\":60,\"frozen\":1}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"capture_freeze\",\"id\":4,\"frame\":0"),
              "{\"id\":4,\"ok\":true,\"freeze_frame\":0,\"cur_frame\":60,\"frozen\":0}\n");
    debug_test_on_emu([] { s_frame_count = 0; });
}

}  // namespace

namespace {

TEST_F(GpuDiag, TimelineListsTheNewestEightFramesByDefault) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gpu_timeline\",\"id\":1"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"frames\":[0,0],\"events\":[],\"truncated\":false}\n");
    debug_test_on_emu([] {
        for (uint32_t f = 1; f <= 20; ++f) fake_gpu_timeline_note(f, f == 20 ? 6 : 1, static_cast<int32_t>(f), -1);
    });
    const std::string reply = debug_test_ask("\"cmd\":\"gpu_timeline\",\"id\":2");
    EXPECT_EQ(reply.rfind("{\"id\":2,\"ok\":true,\"total\":20,\"frames\":[1,20],\"events\":[[12,1200,13,\"vblank\",13,"
                          "4294967295],",
                          0),
              0u)
        << reply;
    EXPECT_EQ(debug_test_count(reply, "\"vblank\""), 7);
    EXPECT_NE(reply.find("[19,1900,20,\"present\",20,4294967295]],\"truncated\":false}\n"), std::string::npos);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gpu_timeline\",\"id\":3,\"from\":10,\"to\":5"),
              "{\"id\":3,\"ok\":false,\"error\":\"to < from\"}\n");
    EXPECT_EQ(debug_test_count(debug_test_ask("\"cmd\":\"gpu_timeline\",\"id\":4,\"to\":3"), "\"vblank\""), 3);
}

TEST_F(GpuDiag, OpenGlSurfacePeekAndComparison) {
    debug_test_on_emu([] { fake_gpu_set_gl(0, 0); });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gl_fbo_peek\",\"id\":1"),
              "{\"id\":1,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gl_vram_diff\",\"id\":2"),
              "{\"id\":2,\"ok\":false,\"error\":\"GL pipeline inactive\"}\n");
    debug_test_on_emu([] { fake_gpu_set_gl(1, 0); });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gl_fbo_peek\",\"id\":3,\"x\":1020,\"w\":8"),
              "{\"id\":3,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gl_fbo_peek\",\"id\":4,\"x\":4,\"y\":5,\"w\":2,\"h\":2"),
              "{\"id\":4,\"ok\":true,\"x\":4,\"y\":5,\"w\":2,\"h\":2,\"gpu_dirty\":1,\"pending\":[0,1,2,3,4],"
              "\"pack\":[10,11,12,13,14],\"hex\":\"a000a001a002a003\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gl_vram_diff\",\"id\":5"),
              "{\"id\":5,\"ok\":true,\"mismatches\":0,\"bbox\":[1024,512,-1,-1],\"gpu_dirty\":1,"
              "\"samples_xy_fbo_cpu\":[]}\n");
    debug_test_on_emu([] { fake_gpu_set_gl(1, 2000); });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gl_vram_diff\",\"id\":6"),
              "{\"id\":6,\"ok\":true,\"mismatches\":2000,\"bbox\":[0,0,1023,1],\"gpu_dirty\":1,"
              "\"samples_xy_fbo_cpu\":[[0,0,\"0x0000\",\"0x1234\"],[977,0,\"0x03D1\",\"0x1234\"],"
              "[930,1,\"0x07A2\",\"0x1234\"]]}\n");
    debug_test_on_emu([] { fake_gpu_set_gl(0, 0); });
}

}  // namespace
