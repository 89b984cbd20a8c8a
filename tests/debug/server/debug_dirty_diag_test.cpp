/*
 * Checks the debug commands about guest code run from modified RAM: statistics, a one-shot break
 * range, freeze and watch settings, and logs that can be dumped to files. The fixture starts the
 * server, fakes plant counters and log records on the emulator side, and replies are compared as
 * text. Settings persist between commands, so many tests send one command and let the next show
 * what was kept. Addresses are hex strings without a prefix, and some commands reduce them to
 * physical addresses while others keep them as given.
 */
#include "debug/server/debug_dirty_diag.h"
#include "runtime/include/cpu_state.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_execution.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class DirtyDiag : public ::testing::Test {
  protected:
    void SetUp() override { debug_test_start_server(); }
};

// The text between "\"key\":[" and the next "]".
std::string list_of(const std::string& r, const std::string& key) {
    const size_t at = r.find("\"" + key + "\":[");
    // A missing key gives a text without any hex word, so the count in the caller comes to 0 and
    // the check fails there.
    if (at == std::string::npos) return "?";
    // The 4 covers the two quotes, the colon and the opening bracket around the key.
    const size_t from = at + key.size() + 4;
    return r.substr(from, r.find(']', from) - from);
}

TEST_F(DirtyDiag, StatsListEveryBitmapWordAndThePerPcWindow) {
    debug_test_on_emu([] {
        // The slot number comes back in occ_crc (slot 5 gives 0xC0DE0005), and insns is ten times
        // the hits, so each listed entry can be traced to its call here.
        fake_dirty_pc_entry(5, 0x80010000u, 4);
        fake_dirty_pc_entry(9, 0x80020000u, 1);
        fake_dirty_pc_entry(11, 0x80030000u, 0);  // never hit: not listed
    });
    // Two sizes show that the lists follow the current word count rather than a fixed length.
    for (uint32_t words : {16u, 64u}) {
        debug_test_on_emu([words] { fake_dirty_bitmap_words(words); });
        const std::string r = debug_test_cmd(1, "dirty_ram_stats");
        for (const char* key :
             {"dirty_bitmap_words", "text_modified_bitmap_words", "text_diverged_bitmap_words"})
            EXPECT_EQ(debug_test_count(list_of(r, key), "\"0x"), static_cast<int>(words)) << key;
        EXPECT_EQ(
            r.rfind(
                "{\"id\":1,\"ok\":true,\"blocks_run\":25,\"insns_run\":26,\"aborts\":27,\"guard_yields\":28,"
                "\"native_handoffs\":35,\"dirty_bitmap\":\"0x00000003\",\"per_pc\":[{\"pc\":\"0x80010000\","
                "\"hits\":4,\"insns\":40,\"entries\":4,\"occ_crc\":\"0xC0DE0005\",\"occ_ok\":1,"
                "\"ext_ra\":\"0x80010000\"},{\"pc\":\"0x80020000\",",
                0),
            0u);
        // The live and reference words are printed in decimal, unlike the addresses beside them.
        EXPECT_NE(r.find("\"text_native_blocked\":37,\"text_diverged_pages\":2,\"text_exact_mismatches\":1,"
                         "\"text_exact_last_range\":\"0x00010000\",\"text_exact_last_len\":2048,"
                         "\"text_exact_last_mismatch\":\"0x00010040\",\"text_exact_last_live\":18,"
                         "\"text_exact_last_ref\":52,"),
                  std::string::npos);
    }
    // The range is physical; a skip past the matches leaves an empty list.
    EXPECT_NE(
        debug_test_cmd(2, "dirty_ram_stats", ",\"lo\":\"80020000\",\"hi\":\"A0030000\"")
            .find("\"per_pc\":[{\"pc\":\"0x80020000\",\"hits\":1,\"insns\":10,\"entries\":1,\"occ_crc\":"
                  "\"0xC0DE0009\",\"occ_ok\":1,\"ext_ra\":\"0x80010000\"}],\"per_pc_matching\":1,"
                  "\"per_pc_skipped\":0,\"per_pc_emitted\":1,"),
        std::string::npos);
    // A skip of 5 is cut to the two matches, so skipped reads 2 and nothing is emitted. The entry
    // without hits is not counted as a match.
    EXPECT_NE(debug_test_cmd(3, "dirty_ram_stats", ",\"skip\":5")
                  .find("\"per_pc\":[],\"per_pc_matching\":2,\"per_pc_skipped\":2,\"per_pc_emitted\":0,"),
              std::string::npos);
}

TEST_F(DirtyDiag, BreakRangeFiresOnceAndCapturesTheRegisters) {
    // Equal bounds are refused as an empty range.
    EXPECT_EQ(debug_test_cmd(1, "dirty_break_range", ",\"lo\":\"100\",\"hi\":\"100\""),
              "{\"id\":1,\"ok\":false,\"error\":\"invalid range\"}\n");
    EXPECT_EQ(debug_test_cmd(2, "dirty_break_range", ",\"lo\":\"100\""),
              "{\"id\":2,\"ok\":false,\"error\":\"missing hi\"}\n");
    EXPECT_EQ(debug_test_cmd(3, "dirty_break_range", ",\"hi\":\"100\""),
              "{\"id\":3,\"ok\":false,\"error\":\"missing lo\"}\n");
    EXPECT_EQ(debug_test_cmd(4, "dirty_break_range", ",\"lo\":\"80010000\",\"hi\":\"80010100\""),
              "{\"id\":4,\"ok\":true,\"active\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010100\"}\n");
    // Static, so the lambda can fill it without capturing anything.
    static int results[3];
    debug_test_on_emu([] {
        CPUState cpu{};
        cpu.gpr[4] = 0xA0;
        cpu.gpr[29] = 0x801FFF00u;
        cpu.gpr[31] = 0x80012008u;
        // The same physical place as the next call, but the break compares full addresses, unlike
        // the range in dirty_ram_stats.
        results[0] = debug_server_dirty_break_maybe_pause(0x00010004u, &cpu);  // unmasked: outside
        results[1] = debug_server_dirty_break_maybe_pause(0x80010004u, &cpu);
        results[2] = debug_server_dirty_break_maybe_pause(0x80010008u, &cpu);  // fired once already
    });
    EXPECT_EQ(results[0], 0);
    // A return of 1 marks the call that hit; the calls outside the range and after the hit return
    // 0.
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(results[2], 0);
    // Values from the second call: registers 4, 29 and 31 are shown as a0, sp and ra, and
    // registers left at zero are shown too.
    const char* captured =
        "\"lo\":\"0x80010000\",\"hi\":\"0x80010100\",\"hits\":1,\"target\":\"0x80010004\","
        "\"ra\":\"0x80012008\",\"a0\":\"0x000000A0\",\"a1\":\"0x00000000\",\"a2\":\"0x00000000\","
        "\"a3\":\"0x00000000\",\"sp\":\"0x801FFF00\",\"frame\":0,\"paused\":false}\n";
    // The hit itself disarmed the break, so active is false without a clear, while the bounds
    // remain.
    EXPECT_EQ(debug_test_cmd(5, "dirty_break_state"),
              std::string("{\"id\":5,\"ok\":true,\"active\":false,") + captured);
    // Re-arming zeroes the capture but keeps the hits.
    debug_test_cmd(6, "dirty_break_range", ",\"lo\":\"80010000\",\"hi\":\"80010100\"");
    EXPECT_NE(debug_test_cmd(7, "dirty_break_state")
                  .find("\"active\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010100\","
                        "\"hits\":1,\"target\":\"0x00000000\",\"ra\":\"0x00000000\""),
              std::string::npos);
    // Clearing disarms the range that was armed again just above.
    EXPECT_EQ(debug_test_cmd(8, "dirty_break_clear"), "{\"id\":8,\"ok\":true}\n");
    EXPECT_NE(debug_test_cmd(9, "dirty_break_state").find("\"active\":false"), std::string::npos);
}

TEST_F(DirtyDiag, FreezeLatchAndWatchesKeepWhatTheyWereGiven) {
    // The freeze address loses its segment bits: 80012340 is kept as 0x00012340.
    EXPECT_EQ(debug_test_cmd(1, "insn_freeze", ",\"addr\":\"80012340\",\"nth\":3"),
              "{\"id\":1,\"ok\":true,\"freeze_addr\":\"0x00012340\",\"nth\":3}\n");
    // Sent without arguments, the command keeps the address but puts nth back to 1 instead of
    // keeping 3.
    EXPECT_EQ(debug_test_cmd(2, "insn_freeze"),
              "{\"id\":2,\"ok\":true,\"freeze_addr\":\"0x00012340\",\"nth\":1}\n");
    EXPECT_EQ(debug_test_cmd(3, "insn_freeze_status"),
              "{\"id\":3,\"ok\":true,\"freeze_addr\":\"0x00012340\",\"nth\":1,\"count\":0,\"frozen\":0,"
              "\"insn_log_seq\":0}\n");
    // Unlike the freeze address, the target is kept in full.
    EXPECT_EQ(debug_test_cmd(4, "insn_freeze_target", ",\"target\":\"80050000\""),
              "{\"id\":4,\"ok\":true,\"freeze_on_target\":\"0x80050000\"}\n");
    // Nothing has frozen yet, so valid is 0 and the registers are zero, but the target set just
    // before already shows.
    const std::string snap = debug_test_cmd(5, "insn_freeze_snapshot");
    EXPECT_EQ(
        snap.rfind("{\"id\":5,\"ok\":true,\"valid\":0,\"pc\":\"0x00000000\",\"insn\":\"0x00000000\","
                   "\"tcb\":\"0x00000000\",\"target\":\"0x80050000\",\"regs\":{\"zero\":\"0x00000000\",",
                   0),
        0u);
    EXPECT_NE(snap.find(",\"fp\":\"0x00000000\",\"ra\":\"0x00000000\"}}\n"), std::string::npos);
    // Four words (pc, insn, tcb and target) plus 32 registers make 36.
    EXPECT_EQ(debug_test_count(snap, "\":\"0x"), 36);
    EXPECT_NE(debug_test_cmd(6, "ra_load_watch", ",\"value\":\"80012008\"")
                  .find("{\"id\":6,\"ok\":true,\"watch\":\"0x80012008\",\"valid\":0,"),
              std::string::npos);
    // Giving only lo stores it but does not arm the watch, since hi is still 0.
    EXPECT_EQ(debug_test_cmd(7, "s3_smear_watch", ",\"lo\":\"80100000\""),
              "{\"id\":7,\"ok\":true,\"armed\":false,\"lo\":\"0x80100000\",\"hi\":\"0x00000000\",\"excl\":"
              "\"0x00000000\","
              "\"valid\":0,\"pc\":\"0x00000000\",\"insn\":\"0x00000000\",\"s3_old\":\"0x00000000\","
              "\"s3_new\":\"0x00000000\",\"call_target\":\"0x00000000\",\"frame\":0}\n");
    // The bound that was not given stays at 0 in the reply.
    EXPECT_EQ(debug_test_cmd(8, "dirty_insn_gate", ",\"hi\":\"80020000\""),
              "{\"id\":8,\"ok\":true,\"gate_lo\":\"0x00000000\",\"gate_hi\":\"0x80020000\"}\n");
    // The reason contains quotes, which must be escaped. The last pc is one instruction, four
    // bytes, past the entry.
    EXPECT_EQ(debug_test_cmd(9, "dirty_ram_unsupported"),
              "{\"id\":9,\"ok\":true,\"aborts\":27,\"midblock\":36,\"entry\":\"0x80010700\",\"entry_ra\":"
              "\"0x00000000\","
              "\"entry_sp\":\"0x00000000\",\"entry_insns\":0,\"last_pc\":\"0x80010704\",\"last_insn\":"
              "\"0x4A000000\","
              "\"reason\":\"cop2 \\\"move\\\"\"}\n");
}

TEST_F(DirtyDiag, LogsAnswerTheirNewestRecordOrNothing) {
    // Without bounds the filter spans the whole address range, 0 to 0xFFFFFFFF.
    EXPECT_EQ(
        debug_test_cmd(1, "dirty_insn_log"),
        "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x00000000\",\"pc_hi\":\"0xFFFFFFFF\","
        "\"changed_only\":0,\"entries\":[],\"emitted\":0}\n");
    // The bound is read as hex, so "10" comes back as 0x00000010, and the missing upper bound
    // defaults to the top.
    EXPECT_EQ(debug_test_cmd(2, "dirty_flow_log", ",\"target_lo\":\"10\""),
              "{\"id\":2,\"ok\":true,\"total\":0,\"available\":0,\"target_lo\":\"0x00000010\","
              "\"target_hi\":\"0xFFFFFFFF\",\"entries\":[],\"emitted\":0}\n");
    EXPECT_EQ(debug_test_cmd(3, "dirty_block_log"),
              "{\"id\":3,\"ok\":true,\"total\":0,\"available\":0,\"target_lo\":\"0x00000000\","
              "\"target_hi\":\"0xFFFFFFFF\",\"entries\":[],\"emitted\":0}\n");
    debug_test_on_emu([] {
        fake_insn_log_marker(0x80010000u, 0x80020000u, 1);
        fake_insn_log_marker(0x80010010u, 0x80030000u, 2);
    });
    // Total counts both markers, but available is 1: just the newest record, seq 1, can be read
    // back.
    EXPECT_NE(debug_test_cmd(4, "dirty_insn_log", ",\"pc_lo\":\"80010010\"")
                  .find("\"total\":2,\"available\":1,\"pc_lo\":\"0x80010010\",\"pc_hi\":\"0xFFFFFFFF\","
                        "\"changed_only\":0,"
                        "\"entries\":[{\"seq\":1,\"pc\":\"0x80010010\",\"insn\":\"0x00000000\",\"next_pc\":"
                        "\"0x00000000\","
                        "\"target\":\"0x80030000\","),
              std::string::npos);
    // Any nonzero value such as 7 is reported as 1. The marker does not count as a change, so the
    // list is empty.
    EXPECT_NE(debug_test_cmd(5, "dirty_insn_log", ",\"changed_only\":7")
                  .find("\"changed_only\":1,\"entries\":[],"
                        "\"emitted\":0}"),
              std::string::npos);

    // The exporter writes an empty list without a newline; the dump file below has one after it.
    EXPECT_EQ(debug_test_exported([](FILE* f) { debug_server_freeze_dump_dirty_block_json(f, 262144); }),
              "[]");
}

TEST_F(DirtyDiag, DumpFilesGoThroughTheConfinedOutputFolder) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/qv-dirtydump-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Relative output paths resolve against the working directory, so the dumps land in the new
    // folder. The change lasts for the rest of the process.
    ASSERT_EQ(chdir(dir), 0);
    // Without a path the command picks its own file name, and an empty log still produces a file.
    EXPECT_EQ(debug_test_cmd(1, "dirty_block_dump_file"),
              "{\"id\":1,\"ok\":true,\"file\":\"dirty_block_log.json\",\"entries\":0}\n");
    // Opened by its full path, to show that the file landed in the new folder.
    std::ifstream in(std::string(dir) + "/dirty_block_log.json");
    std::stringstream body;
    body << in.rdbuf();
    EXPECT_EQ(body.str(), "[]\n");
    debug_test_on_emu([] { fake_insn_log_marker(0x80010000u, 0x80020000u, 3); });
    EXPECT_EQ(debug_test_cmd(2, "dirty_insn_dump_file", ",\"path\":\"insn.json\""),
              "{\"id\":2,\"ok\":true,\"file\":\"insn.json\",\"entries\":1}\n");
    // Climbing out, an absolute path, and a climb hidden behind a first folder are each refused
    // before any file is opened.
    for (const char* path : {"../escape.json", "/tmp/abs.json", "a/../../b.json"})
        EXPECT_EQ(debug_test_cmd(3, "dirty_block_dump_file", std::string(",\"path\":\"") + path + "\""),
                  "{\"id\":3,\"ok\":false,\"error\":\"path not allowed\"}\n")
            << path;
    // This path stays inside the folder, so it passes the path check and fails on opening instead,
    // with a different error. The missing folder is not created.
    EXPECT_EQ(debug_test_cmd(4, "dirty_insn_dump_file", ",\"path\":\"no/such/folder.json\""),
              "{\"id\":4,\"ok\":false,\"error\":\"open failed\"}\n");
}

}  // namespace
