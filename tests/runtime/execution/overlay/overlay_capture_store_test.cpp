/*
 * Tests the overlay capture store byte by byte: the JSON windows written from marked RAM pages,
 * the commit of a finished file, the history lines and the path rules. Tests of the writer mark
 * pages through the fixture, call write_live and compare the text. Tests of the commit skip RAM:
 * commit_text writes a temporary file and hands it over with a sequence number, then the test
 * looks at the latest file, the signature-named copies and the history. One test passes a written
 * capture to the Python reader, so writer and reader must change together.
 */
#include "runtime/execution/overlay/overlay_capture_store.h"

#include <unistd.h>

#include <sstream>
#include <vector>

#include "platform/plat_process.h"
#include "runtime/execution/overlay/overlay_capture_support.h"
#include "support/test_paths.h"

namespace {

using capture_test::CaptureFixture;
using capture_test::count_files;
using capture_test::mark_dispatched;
using capture_test::mark_executed;
using capture_test::read_text;

class CaptureStoreTest : public CaptureFixture {
  protected:
    // The capture of every executed page, as the shutdown capture takes it.
    std::string write_live(const std::string& name) {
        uint32_t pages[kCapturePageSetWords];
        CaptureView view = capture_live_view(pages, 0, g_psx_ram_size, 0);
        const std::string path = (dir / name).string();
        EXPECT_TRUE(capture_write_json_snapshot(path.c_str(), view));
        return path;
    }
    uint64_t commit_text(const std::string& text, uint32_t sequence) {
        const std::string path = (dir / ("t" + std::to_string(sequence))).string();
        // The stream is a temporary object, so it is flushed and closed at the end of this
        // statement. The commit therefore sees the complete file.
        std::ofstream(path, std::ios::binary) << text;
        return capture_commit_temp(path.c_str(), "autocap", sequence);
    }
    std::vector<std::string> history_lines() {
        std::istringstream in(read_text(dir / "overlay_captures.addendum.jsonl"));
        std::vector<std::string> lines;
        // getline also returns a last line that lacks its newline, so a torn record shows up as an
        // entry of its own.
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

TEST_F(CaptureStoreTest, EmptyCaptureIsFiveBytes) {
    EXPECT_EQ(read_text(write_live("empty.json")), "[\n\n]\n");
}

// One executed page: every key in its order, lists in their segment forms,
// the guard word in the bytes but never listed.
TEST_F(CaptureStoreTest, WindowTextIsFixedToTheByte) {
    uint8_t* ram = memory_get_ram_ptr();
    ram[0x20000] = 1;
    ram[0x20001] = 2;
    ram[0x20002] = 3;
    // Executed marks are RAM offsets, while dispatch marks below are full addresses whose segment
    // is kept. 0x00020010 and 0xA0020010 name the same RAM word, so they merge into one 0x80020010
    // in dispatch_entry_pcs and seeds but stay apart in dispatch_entry_segments.
    mark_executed(0x20000);
    // The last word of the page: it must be listed, while the guard word right after it at 0x21000
    // must not.
    mark_executed(0x20FFC);
    mark_dispatched(0x80020000u);
    mark_dispatched(0x00020010u);
    mark_dispatched(0xA0020010u);
    // 4100 bytes: 1366 full groups, then two bytes with one fill character.
    const std::string b64 = "AQID" + std::string(5468 - 4 - 1, 'A') + "=";
    const std::string expected =
        "[\n"
        "  {\n"
        "    \"schema\": \"quelvaron overlay capture v3\",\n"
        "    \"load_addr\": \"0x80020000\",\n"
        "    \"size\": 4100,\n"
        "    \"guard_bytes\": 4,\n"
        "    \"bytes_b64\": \"" +
        b64 +
        "\",\n"
        "    \"executed_pcs\": [\"0x80020000\", \"0x80020FFC\"],\n"
        "    \"dispatch_entry_pcs\": [\"0x80020000\", \"0x80020010\"],\n"
        "    \"dispatch_entry_segments\": {\"kuseg\": [\"0x00020010\"], \"kseg0\": [\"0x80020000\"], "
        "\"kseg1\": [\"0xA0020010\"]},\n"
        "    \"function_entry_pcs\": [],\n"
        "    \"seeds\": [\"0x80020000\", \"0x80020010\"]\n"
        "  }\n"
        "]\n";
    EXPECT_EQ(read_text(write_live("one.json")), expected);
}

// Runs of executed pages: where windows split and how big they are.
TEST_F(CaptureStoreTest, WindowsSplitAtBandBordersAndGuardOnlyBeforeRamEnd) {
    struct Case {
        const char* name;
        std::vector<uint32_t> executed;
        std::vector<std::pair<std::string, uint32_t>> windows;  // load_addr, size
    };
    // Sizes are whole pages plus a 4-byte guard: two joined pages give 0x2000 + 4 = 0x2004, one
    // page gives 0x1004. At a split the guard of the lower window covers the first word of the
    // upper one, so 0x8000F000 with size 0x1004 reaches 4 bytes past 0x80010000.
    const Case cases[] = {
        {"adjacent pages join", {0x20000, 0x21000}, {{"0x80020000", 0x2004}}},
        {"split at 0x10000", {0xF000, 0x10000}, {{"0x8000F000", 0x1004}, {"0x80010000", 0x1004}}},
        {"split at the region floor", {0x97000, 0x98000}, {{"0x80097000", 0x1004}, {"0x80098000", 0x1004}}},
        {"last page of RAM has no guard", {0x1FF000}, {{"0x801FF000", 0x1000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks pile up within one test, so without this reset the pages of earlier cases would
        // appear as extra windows.
        dirty_ram_exec_bitmaps_reset();
        for (uint32_t offset : c.executed) mark_executed(offset);
        const std::string text = read_text(write_live("bands.json"));
        // The search resumes at the previous match, which also checks that windows come in
        // ascending order. The ASSERT stops the test before npos could be used as a start
        // position.
        size_t at = 0;
        for (const auto& [load_addr, size] : c.windows) {
            at = text.find(
                "\"load_addr\": \"" + load_addr + "\",\n    \"size\": " + std::to_string(size) + ",", at);
            ASSERT_NE(at, std::string::npos) << load_addr;
        }
        // Counts the schema keys, one per window, to catch windows the case does not list.
        size_t windows = 0;
        for (size_t p = text.find("\"schema\""); p != std::string::npos; p = text.find("\"schema\"", p + 1))
            windows++;
        EXPECT_EQ(windows, c.windows.size());
    }
}

// Pages in the set without a mark of either kind (only widened in) are not
// written.
TEST_F(CaptureStoreTest, RunWithoutMarksIsNotWritten) {
    uint32_t pages[kCapturePageSetWords];
    CaptureView view = capture_live_view(pages, 0, g_psx_ram_size, 0);
    // Sets page 0x30 directly in the set, as word 1, bit 16, without marking anything as executed
    // or dispatched.
    pages[0x30 >> 5] |= 1u << (0x30 & 31);
    const std::string path = (dir / "widened.json").string();
    ASSERT_TRUE(capture_write_json_snapshot(path.c_str(), view));
    EXPECT_EQ(read_text(path), "[\n\n]\n");
}

// The generator's own reader takes what the runtime writes.
TEST_F(CaptureStoreTest, GeneratorReaderAcceptsCapture) {
    uint8_t* ram = memory_get_ram_ptr();
    for (uint32_t i = 0; i < 16; i++) ram[0x40000 + i] = (uint8_t)(0xA0 + i);
    mark_executed(0x40000);
    // Pages 0x40000 and 0x41000 join into one window of 2 * 4096 + 4 = 8196 bytes. Its two
    // dispatch marks use different segments, so the reader must return one seed under 80000000 and
    // one under 00000000.
    mark_executed(0x41008);
    mark_dispatched(0x80040000u);
    mark_dispatched(0x00041008u);
    // The last page of RAM gives the second window, with size 4096 and guard 0.
    mark_executed(0x1FF000);
    mark_dispatched(0xA01FF000u);
    const std::string path = write_live("python.json");
    const char* script =
        "import sys\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "import capture\n"
        "for w in capture.read_capture(sys.argv[2]):\n"
        "    print('%08X %d %d %s %d %d' % (w.load_addr, w.size, w.guard_bytes, w.data[:4].hex(),\n"
        "          len(w.executed_pcs), len(w.seeds)),\n"
        "          ' '.join('%08X:%d' % (b, len(e)) for b, e in capture.window_seeds(w)))\n";
    plat_process proc;
    std::string err;
    // With -c, Python puts "-c" itself in sys.argv[0], so the module folder is sys.argv[1] and the
    // capture file sys.argv[2].
    const std::vector<std::string> argv = {"python3", "-c", script,
                                           std::string(test_paths::source_dir) + "/tools/codegen", path};
    plat_spawn_options options;
    // Puts a Python traceback into the same text as the output, where the exit code check below
    // can print it.
    options.merge_stderr = true;
    ASSERT_TRUE(plat_spawn(argv, nullptr, "", options, &proc, &err)) << err;
    std::string out, line;
    while (plat_process_read_line(&proc, &line, -1) == PLAT_READ_LINE) out += line + "\n";
    int32_t code = -1;
    ASSERT_TRUE(plat_process_wait(&proc, &code, &err)) << err;
    plat_process_close(&proc);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out,
              "80040000 8196 4 a0a1a2a3 2 2 80000000:1 00000000:1\n"
              "801FF000 4096 0 00000000 1 1 A0000000:1\n");
}

TEST_F(CaptureStoreTest, SignatureIsFnv1aWithTheStoreBasis) {
    const std::string path = write_live("empty.json");
    // Pins the hash of the five bytes of an empty capture. Copies are named after signatures, so a
    // different basis would give known content a new name.
    EXPECT_EQ(capture_content_signature(path.c_str()), 0x1FB050AE7A1AD4C3ull);
    // Zero is the result for a file that is not there, which is why the commit tests first check
    // that their signature is not zero.
    EXPECT_EQ(capture_content_signature((dir / "missing").c_str()), 0u);
}

TEST_F(CaptureStoreTest, CommitKeepsOneCopyPerContentAndNumbersCollisions) {
    const uint64_t sig = commit_text("[\n\n]\n", 1);
    ASSERT_NE(sig, 0u);
    char name[32];
    // Copy names use 16 upper-case hex digits, padded with zeros.
    snprintf(name, sizeof name, "%016llX", (unsigned long long)sig);
    const std::filesystem::path copies = dir / "overlay_captures.json.d";
    EXPECT_EQ(read_text(copies / (std::string(name) + ".json")), "[\n\n]\n");
    // A repeated commit still returns the signature, but adds no file.
    EXPECT_EQ(commit_text("[\n\n]\n", 2), sig);
    EXPECT_EQ(count_files(copies), 1u);
    // Another file already holds the name this content would get.
    std::filesystem::remove(copies / (std::string(name) + ".json"));
    std::ofstream(copies / (std::string(name) + ".json"), std::ios::binary) << "other";
    EXPECT_EQ(commit_text("[\n\n]\n", 3), sig);
    // The taken name is compared by content, not trusted: the foreign file stays and the new copy
    // gets the suffix -1.
    EXPECT_EQ(read_text(copies / (std::string(name) + "-1.json")), "[\n\n]\n");
    EXPECT_EQ(read_text(latest), "[\n\n]\n");
    EXPECT_EQ(count_files(dir), 1u);  // no temporary file left behind
}

TEST_F(CaptureStoreTest, OlderCaptureNeverReplacesNewerLatest) {
    ASSERT_NE(commit_text("[\n\n]\n", 5), 0u);
    // Sequence 4 arrives after 5. It still gets its own copy, so there are two, but the latest
    // file keeps the text of 5.
    ASSERT_NE(commit_text("[\n]\n", 4), 0u);
    EXPECT_EQ(read_text(latest), "[\n\n]\n");
    EXPECT_EQ(count_files(dir / "overlay_captures.json.d"), 2u);
    // Only the latest file is left at the top level; copies in the subfolder are not counted. A
    // history file would be, so this number holds only while history is off.
    EXPECT_EQ(count_files(dir), 1u);
}

TEST_F(CaptureStoreTest, HistoryAppendsOneCompactLinePerNewSignature) {
    // The dot and the space of the name become underscores and the hyphen stays, giving
    // SLUS-012_34_x.
    overlay_capture_configure_history(1, nullptr, "SLUS-012.34 x");
    const std::string text = "[\n  {\n    \"schema\": \"quelvaron overlay capture v3\"\n  }\n]\n";
    const uint64_t sig = commit_text(text, 1);
    ASSERT_NE(sig, 0u);
    commit_text(text, 2);  // same signature: no second line
    // A torn last line is closed before the next record.
    std::ofstream(dir / "overlay_captures.addendum.jsonl", std::ios::binary | std::ios::app) << "{\"torn";
    commit_text("[\n\n]\n", 3);
    const std::vector<std::string> lines = history_lines();
    // Three commits and one torn write give three lines: the first record, the torn text, and the
    // record of the third commit.
    ASSERT_EQ(lines.size(), 3u);
    char expected[512];
    snprintf(expected, sizeof expected,
             "\"sequence\":1,\"reason\":\"autocap\",\"fnv64\":\"%016llX\","
             "\"captures\":[{\"schema\":\"quelvaron overlay capture v3\"}]}",
             (unsigned long long)sig);
    EXPECT_EQ(
        lines[0].rfind("{\"schema\":\"quelvaron overlay capture addendum v1\",\"game\":\"SLUS-012_34_x\","
                       "\"session\":\"",
                       0),
        0u);
    EXPECT_NE(lines[0].find(std::string("-p") + std::to_string(getpid()) + "\","), std::string::npos);
    EXPECT_EQ(lines[0].substr(lines[0].size() - strlen(expected)), expected);
    EXPECT_EQ(lines[1], "{\"torn");
    // The number in a record counts history records, not commits: the commit with sequence 3 is
    // written as 2 because the duplicate before it added nothing.
    EXPECT_NE(lines[2].find("\"sequence\":2,"), std::string::npos);
}

// With a persist folder each record names its own copy (v2); a copy that
// cannot be made falls back to an inline record (v1), which does not count
// as recorded, so the same capture is tried again next time.
TEST_F(CaptureStoreTest, HistoryPersistsCopiesAndFallsBackInline) {
    // The quotes in the folder name force escaping when the copy's path is written into the
    // record.
    const std::filesystem::path keep = dir / "keep \"q\"";
    std::filesystem::create_directories(keep);
    overlay_capture_configure_history(1, keep.c_str(), nullptr);
    const uint64_t sig = commit_text("[\n\n]\n", 1);
    std::vector<std::string> lines = history_lines();
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(count_files(keep), 1u);
    const std::filesystem::path copy = std::filesystem::directory_iterator(keep)->path();
    char tail[64];
    snprintf(tail, sizeof tail, "_0001_%016llX.json", (unsigned long long)sig);
    EXPECT_EQ(copy.filename().string().rfind("UNKNOWN_", 0), 0u);
    EXPECT_EQ(copy.filename().string().substr(copy.filename().string().size() - strlen(tail)), tail);
    EXPECT_EQ(lines[0].rfind("{\"schema\":\"quelvaron overlay capture addendum v2\",\"game\":\"UNKNOWN\"", 0),
              0u);
    EXPECT_NE(lines[0].find("\"snapshot\":" + capture_json_string(copy.string()) + "}"), std::string::npos);
    EXPECT_NE(lines[0].find("keep \\\"q\\\""), std::string::npos);

    // With the folder gone no copy can be made. Both commits below carry the same text, yet each
    // adds a line, unlike a repeat that was already recorded.
    std::filesystem::remove_all(keep);
    commit_text("[\n]\n", 2);
    commit_text("[\n]\n", 3);
    lines = history_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("addendum v1\""), std::string::npos);
    EXPECT_NE(lines[1].find("\"captures\":[]}"), std::string::npos);
    EXPECT_NE(lines[2].find("\"sequence\":3,"), std::string::npos);
}

TEST_F(CaptureStoreTest, TextRulesOfTheHistory) {
    EXPECT_EQ(capture_history_game_name(nullptr), "UNKNOWN");
    EXPECT_EQ(capture_history_game_name(""), "UNKNOWN");
    // Replacement works per byte, so the two UTF-8 bytes of the last character become two
    // underscores.
    EXPECT_EQ(capture_history_game_name("a/b\\c d\xC3\xA9"), "a_b_c_d__");
    // Names are cut at 63 characters.
    EXPECT_EQ(capture_history_game_name(std::string(80, 'x').c_str()), std::string(63, 'x'));
    EXPECT_EQ(capture_json_string("a\"b\\c\n"), "\"a\\\"b\\\\c\\u000A\"");
    // Whitespace goes only outside strings, and an escaped quote must not end the string, or the
    // space before c would be lost.
    EXPECT_EQ(capture_compact_json("[ {\"k\": \"a b\\\" c\"},\n 1 ]"), "[{\"k\":\"a b\\\" c\"},1]");
    const uint8_t bytes[] = {'f', 'o', 'o', 'b'};
    // Four bytes leave one byte over after a full group, hence two padding characters; three bytes
    // need none.
    EXPECT_EQ(capture_base64(bytes, 4), "Zm9vYg==");
    EXPECT_EQ(capture_base64(bytes, 3), "Zm9v");
}

TEST_F(CaptureStoreTest, OverlongPathIsRefusedAndPreviousKept) {
    // 767 characters is the longest path accepted. One more returns 0 and leaves the earlier path
    // in force, and null goes back to the default name.
    const std::string longest(767, 'p');
    EXPECT_EQ(overlay_capture_set_path(std::string(768, 'p').c_str()), 0);
    EXPECT_EQ(capture_store_path(), latest.string());
    EXPECT_EQ(overlay_capture_set_path(longest.c_str()), 1);
    EXPECT_EQ(capture_store_path(), longest);
    EXPECT_EQ(overlay_capture_set_path(nullptr), 1);
    EXPECT_EQ(capture_store_path(), "overlay_captures.json");
}

}  // namespace
