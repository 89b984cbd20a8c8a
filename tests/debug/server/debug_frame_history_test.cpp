/*
 * Drives the per-frame history and the single-frame read recorder of the debug server and compares
 * their JSON with fixed text. The fixture registers a CPU with known register values, the tests
 * record frames or report RAM reads through debug_test_on_emu, and then query the result by
 * command or by freeze dump. Everything hangs on the running frame counter: a record carries the
 * counter's value from before it advances, so the first frame is 0 and the counter names the next
 * frame to be recorded.
 */
#include "debug/server/debug_frame_history.h"
#include "debug/server/debug_mdec_cmds.h"
#include "debug/server/debug_server.h"
#include "runtime/include/cpu_state.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_server_host.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

// Read here to arm the recorder on the current frame and to check that the counter advances
// without a record.
extern "C" uint64_t s_frame_count;

namespace {

CPUState g_cpu{};

// Records all n frames inside one callback, so no command is answered between two of them through
// this helper.
void record_frames(int n) {
    debug_test_on_emu([n] {
        for (int i = 0; i < n; ++i) debug_server_record_frame();
    });
}

class FrameHistory : public ::testing::Test {
protected:
    void SetUp() override {
        debug_test_start_server();
        // Each register gets its own value, such as 0x1F000 for register 31, so a swapped or
        // shifted register in the reply shows up.
        for (int i = 0; i < 32; ++i) g_cpu.gpr[i] = 0x1000u * static_cast<uint32_t>(i);
        g_cpu.cop0[kCop0Sr] = 0x40000401;
        g_cpu.cop0[kCop0Cause] = 0x00000400;
        g_cpu.cop0[kCop0Epc] = 0x80012340;
        debug_test_on_emu([] { debug_server_set_cpu(&g_cpu); });
    }
};

TEST_F(FrameHistory, WindowKeepsTheLast36000Frames) {
    // One frame more than the window holds: frames 0 to 36000 are recorded, frame 0 is pushed out
    // and frame 1 becomes the oldest.
    record_frames(36001);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"frame\",\"id\":1"), "{\"id\":1,\"ok\":true,\"frame\":36001}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"get_frame\",\"id\":2,\"frame\":0"),
              "{\"id\":2,\"ok\":false,\"error\":\"frame not in buffer\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"get_frame\",\"id\":2"), "{\"id\":2,\"ok\":false,\"error\":\"missing frame\"}\n");
    // 36001 is the current counter value, a frame that has not been recorded yet, so it is refused
    // like the one that was pushed out.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"get_frame\",\"id\":2,\"frame\":36001"),
              "{\"id\":2,\"ok\":false,\"error\":\"frame not in buffer\"}\n");
    std::string want =
        "{\"id\":3,\"ok\":true,\"frame\":1,\"verify_pass\":-1,\"diff_count\":0,\"cop0_sr\":\"0x40000401\","
        "\"cop0_cause\":\"0x00000400\",\"cop0_epc\":\"0x80012340\",\"i_stat\":\"0x00000001\",\"i_mask\":\"0x0000000D\","
        "\"display\":{\"x\":16,\"y\":8,\"w\":320,\"h\":240,\"disabled\":0},\"pad_buttons\":\"0xFFEF\","
        "\"sio_stat\":\"0x0005\",\"sio_ctrl\":\"0x1003\",\"dispatch_count\":0,\"total_dispatches\":1,"
        "\"last_func\":\"(no tracking)\",\"gpr\":[";
    // Builds the register list as the server prints it, with a comma before every entry but the
    // first. The longest entry takes 13 characters and the terminator, which fits the 16 bytes.
    for (int i = 0; i < 32; ++i) {
        char w[16];
        std::snprintf(w, sizeof w, "%s\"0x%08X\"", i ? "," : "", 0x1000u * i);
        want += w;
    }
    want += "]}\n";
    EXPECT_EQ(debug_test_ask("\"cmd\":\"get_frame\",\"id\":3,\"frame\":1"), want);

    // Both ends are included, so 10 to 210 is 201 frames, one over the limit, and 10 to 209 below
    // is exactly the 200 allowed.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"frame_range\",\"id\":4,\"start\":10,\"end\":210"),
              "{\"id\":4,\"ok\":false,\"error\":\"max 200 frames per request\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"frame_timeseries\",\"id\":4,\"start\":10"),
              "{\"id\":4,\"ok\":false,\"error\":\"missing start/end\"}\n");
    const std::string range = debug_test_ask("\"cmd\":\"frame_range\",\"id\":4,\"start\":10,\"end\":209");
    EXPECT_EQ(debug_test_count(range, "{\"frame\":"), 200);
    const std::string last = ",{\"frame\":209,\"verify\":-1,\"sr\":\"0x40000401\",\"i_stat\":\"0x00000001\","
                             "\"pad\":\"0xFFEF\"}]}\n";
    EXPECT_EQ(range.substr(range.size() - last.size()), last);
    // Frames outside the window are unavailable, not errors; an end below
    // the start gives an empty list.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"frame_range\",\"id\":5,\"start\":0,\"end\":1"),
              "{\"id\":5,\"ok\":true,\"frames\":[{\"frame\":0,\"available\":false},{\"frame\":1,\"verify\":-1,"
              "\"sr\":\"0x40000401\",\"i_stat\":\"0x00000001\",\"pad\":\"0xFFEF\"}]}\n");
    // Frame 36000 is the newest record. The two after it become null, so each array position still
    // stands for start plus its index; frame_range marks such frames with an object instead.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"frame_timeseries\",\"id\":6,\"start\":36000,\"end\":36002"),
              "{\"id\":6,\"ok\":true,\"ts\":[{\"f\":36000,\"v\":-1,\"sr\":\"0x40000401\",\"ist\":\"0x00000001\","
              "\"imk\":\"0x0000000D\",\"pad\":\"0xFFEF\",\"dc\":0},null,null]}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"frame_timeseries\",\"id\":6,\"start\":5,\"end\":4"),
              "{\"id\":6,\"ok\":true,\"ts\":[]}\n");
}

// Frames 0 and 1 are recorded, frame 2 passes in quiet mode and frame 3 is recorded again. The
// range therefore has a gap at 2 rather than renumbered frames.
TEST_F(FrameHistory, MovieQuietAdvancesTheCounterWithoutARecord) {
    record_frames(2);
    debug_server_set_fmv_quiet(1);
    record_frames(1);
    debug_server_set_fmv_quiet(0);
    record_frames(1);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"frame_range\",\"id\":1,\"start\":1,\"end\":3"),
              "{\"id\":1,\"ok\":true,\"frames\":[{\"frame\":1,\"verify\":-1,\"sr\":\"0x40000401\","
              "\"i_stat\":\"0x00000001\",\"pad\":\"0xFFEF\"},{\"frame\":2,\"available\":false},{\"frame\":3,"
              "\"verify\":-1,\"sr\":\"0x40000401\",\"i_stat\":\"0x00000001\",\"pad\":\"0xFFEF\"}]}\n");
    // The quiet frame counts too: 2 + 1 + 1 = 4.
    EXPECT_EQ(s_frame_count, 4u);
}

// A snapshot slot on an I/O register is copied without a guest load.
TEST_F(FrameHistory, SnapshotSlotsReadWithoutSideEffects) {
    // One slot points at the fake's I/O address and one at RAM. Loading an I/O register can change
    // device state, so recording must leave the fake's load counter at 0.
    frame_history_set_snapshot(0, kFakeIoAddr, 1);
    frame_history_set_snapshot(1, 0x80000100, 1);
    record_frames(3);
    EXPECT_EQ(fake_guest_io_loads(), 0);
}

TEST_F(FrameHistory, RecorderKeepsTheArmedFramesReads) {
    // A negative frame is answered as -1, the disarmed state, which the first reported read below
    // depends on.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"record_frame\",\"id\":1,\"frame\":-5"),
              "{\"id\":1,\"ok\":true,\"armed_frame\":-1,\"cur_frame\":0}\n");
    debug_test_on_emu([] {
        frame_history_set_read_watch(0x100, 0x200);
        debug_server_trace_ram_read_watch(0x180, 7);  // not armed: nothing
    });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"record_frame\",\"id\":2,\"frame\":1"),
              "{\"id\":2,\"ok\":true,\"armed_frame\":1,\"cur_frame\":0}\n");
    debug_test_on_emu([] {
        debug_server_trace_ram_read_watch(0x180, 7);  // frame 0: not the armed one
        debug_server_record_frame();
        fake_guest_set_cycle(99);
        // The address cycles through 0xFF, 0x100 and 0x101. More reads are kept than one dump
        // returns, which the 4000 limit checked below needs.
        for (uint32_t i = 0; i < 6100; ++i) debug_server_trace_ram_read_watch(0xFF + (i % 3), i);
        debug_server_record_frame();
        debug_server_trace_ram_read_watch(0x180, 7);  // frame 2: after the armed one
    });
    // Offsets 0xFF (outside), 0x100, 0x101 repeat: 2 of every 3 are kept.
    const std::string one = debug_test_ask("\"cmd\":\"record_frame_dump\",\"id\":3,\"count\":0");
    // 6100 reads are 2033 full cycles and one more read at 0xFF, so 2033 * 2 = 4066 are kept. The
    // first kept read is i = 1 at 0x100, hence the value 1. The reads made in frames 0 and 2 do
    // not add to the total, and a count of 0 is raised to 1.
    EXPECT_EQ(one,
              "{\"id\":3,\"ok\":true,\"frame\":1,\"total\":4066,\"overflow\":0,\"offset\":0,\"entries\":[{\"i\":0,"
              "\"kind\":\"ramr\",\"addr\":\"0x00000100\",\"val\":\"0x00000001\",\"pc\":\"0x00000000\","
              "\"ra\":\"0x00000000\",\"cyc\":99}]}\n");
    // A reply is capped at 4000 entries although 4066 are stored; the rest has to be fetched with
    // an offset.
    EXPECT_EQ(debug_test_count(debug_test_ask("\"cmd\":\"record_frame_dump\",\"id\":3,\"count\":10000"), "{\"i\":"), 4000);
    // A negative offset is treated as 0.
    const std::string big = debug_test_ask("\"cmd\":\"record_frame_dump\",\"id\":3,\"count\":10000,\"offset\":-4");
    EXPECT_NE(big.find("\"offset\":0,"), std::string::npos);
    const std::string kind = debug_test_ask("\"cmd\":\"record_frame_dump\",\"id\":4,\"kind\":4,\"offset\":2,\"count\":2");
    EXPECT_NE(kind.find("\"entries\":[{\"i\":2,"), std::string::npos) << kind;
    EXPECT_EQ(debug_test_count(kind, "{\"i\":"), 2);
    // The kind filter narrows the entries only: total still counts the whole recording. The reads
    // stored here answer to kind 4, so kind 3 lists none.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"record_frame_dump\",\"id\":5,\"kind\":3"),
              "{\"id\":5,\"ok\":true,\"frame\":1,\"total\":4066,\"overflow\":0,\"offset\":0,\"entries\":[]}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"record_reads_dump\",\"id\":6"),
              "{\"id\":6,\"ok\":true,\"frame\":1,\"total\":4066,\"offset\":0,\"entries\":[]}\n");
}

TEST_F(FrameHistory, RecorderCapsAt400000AndCountsTheOverflow) {
    debug_test_on_emu([] {
        frame_history_set_read_watch(0, 0x10);
        // Arming the frame that is already running makes the reads below count at once, without
        // recording a frame first.
        frame_history_arm_recorder(static_cast<int64_t>(s_frame_count));
        // Five reads more than fit. They are dropped and counted as overflow, and the stored ones
        // stay, so index 399999 is the last valid entry.
        for (uint32_t i = 0; i < kFrameRecorderMax + 5; ++i) debug_server_trace_ram_read_watch(4, i);
    });
    const std::string head = debug_test_ask("\"cmd\":\"record_frame_dump\",\"id\":1,\"count\":1,\"offset\":399999");
    EXPECT_NE(head.find("\"total\":400000,\"overflow\":5,\"offset\":399999,\"entries\":[{\"i\":399999,"), std::string::npos)
        << head;
}

TEST_F(FrameHistory, FreezeDumpExportsTheValidRecords) {
    char* text = nullptr;
    size_t size = 0;
    // The stream allocates and grows the buffer itself; text and size are only dependable after a
    // flush or close, and the buffer is the caller's to free.
    FILE* f = open_memstream(&text, &size);
    debug_test_on_emu([f] { debug_server_freeze_dump_frame_history_json(f, 3600); });
    // Without this flush, text might not yet hold what the dump wrote.
    std::fflush(f);
    EXPECT_STREQ(text, "[]");  // nothing recorded yet
    record_frames(2);
    debug_test_on_emu([f] { debug_server_freeze_dump_frame_history_json(f, 3600); });
    std::fclose(f);
    // Copied after fclose has completed the text and before the buffer is freed.
    const std::string out(text);
    std::free(text);
    // The stream is not rewound between the dumps, so the leading [] is the first, empty one. A
    // limit of 3600 with two recorded frames exports just those two, oldest first.
    EXPECT_EQ(out,
              "[][{\"frame\":0,\"verify\":-1,\"sr\":\"0x40000401\",\"cause\":\"0x00000400\",\"epc\":\"0x80012340\","
              "\"i_stat\":\"0x00000001\",\"i_mask\":\"0x0000000D\",\"pad\":\"0xFFEF\",\"sio_stat\":\"0x0005\","
              "\"sio_ctrl\":\"0x1003\",\"dispatch_count\":0,\"total_dispatches\":0,\"disp\":{\"x\":16,\"y\":8,"
              "\"w\":320,\"h\":240,\"off\":0},\"last_func\":\"(no tracking)\"},{\"frame\":1,\"verify\":-1,"
              "\"sr\":\"0x40000401\",\"cause\":\"0x00000400\",\"epc\":\"0x80012340\",\"i_stat\":\"0x00000001\","
              "\"i_mask\":\"0x0000000D\",\"pad\":\"0xFFEF\",\"sio_stat\":\"0x0005\",\"sio_ctrl\":\"0x1003\","
              "\"dispatch_count\":0,\"total_dispatches\":1,\"disp\":{\"x\":16,\"y\":8,\"w\":320,\"h\":240,\"off\":0},"
              "\"last_func\":\"(no tracking)\"}]");
}

}  // namespace
