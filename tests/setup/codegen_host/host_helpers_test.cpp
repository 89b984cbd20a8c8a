/*
 * Runs the path, folder, one-line-file and child-process helpers against the real file system and
 * real programs. Scratch files live under root_, which the fixture provides. The helpers mostly
 * answer 1 or 0 and fill a buffer the caller owns, so a test checks the answer before it reads the
 * text. The last test also changes a process-wide kernel setting, which it puts back at its end.
 */
#include "setup/codegen_host/host_helpers.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "setup/setup_host_fixture.h"

using setup_host_test::read_text;
using setup_host_test::SetupHostTest;
using setup_host_test::write_text;
namespace fs = std::filesystem;

using HostHelpers = SetupHostTest;

namespace {

// Gone, or an exited process nobody has reaped yet.
bool process_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    // The state letter follows the command name, which stands in parentheses and may itself hold
    // spaces or a ')'. Searching from the right finds the real end: in "42 (sh) Z 1" close is 6
    // and text[8] is 'Z'.
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

}  // namespace

TEST_F(HostHelpers, SplitsAndJoinsPaths) {
    struct Case {
        const char* path;
        const char* parent;
    };
    // A trailing separator does not count as a level, a run of separators is dropped whole, and a
    // path with nothing before its last part, such as "/a" or "a", gives ".".
    for (const Case& c : {Case{"a/b/c", "a/b"}, Case{"a/b/", "a"}, Case{"a", "."}, Case{"/a", "."},
                          Case{"C:\\x", "C:"}, Case{"a\\\\b", "a"}, Case{"", "."}}) {
        char out[64];
        ASSERT_EQ(dirname_copy(out, sizeof out, c.path), 1) << c.path;
        EXPECT_STREQ(out, c.parent) << c.path;
    }
    char small[4];
    EXPECT_EQ(dirname_copy(small, sizeof small, "abcd/e"), 0);  // a parent of 4 needs 5 bytes

    struct Join {
        const char* left;
        const char* right;
        const char* joined;
    };
    for (const Join& j : {Join{"", "x", "x"}, Join{"dir", "x", "dir/x"}, Join{"C:\\dir\\", "x", "C:\\dir\\x"},
                          Join{"dir/", "x", "dir/x"}}) {
        char out[64];
        ASSERT_EQ(join_path(out, sizeof out, j.left, j.right), 1);
        EXPECT_STREQ(out, j.joined);
    }
    // A join that does not fit fails whole instead of being cut.
    char out[8] = "junk";
    // "abc/defg" needs 9 bytes with its terminator and out has 8, while "abc/def" needs exactly 8.
    // The old text "junk" shows that a failure empties the buffer.
    EXPECT_EQ(join_path(out, sizeof out, "abc", "defg"), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(join_path(out, sizeof out, "abc", "def"), 1);
    EXPECT_STREQ(out, "abc/def");
}

TEST_F(HostHelpers, ComparesPathsAndSearchPathEntries) {
    const std::string g = (root_ / "Game").string();
    EXPECT_EQ(path_is_under_dir((g + "/_scratch").c_str(), g.c_str()), 1);
    EXPECT_EQ(path_is_under_dir(g.c_str(), (g + "/").c_str()), 1);
    // Sharing leading characters is not enough: "Gamex" is a sibling of "Game". The next line
    // reaches that sibling through "..", so dots must be resolved before the comparison.
    EXPECT_EQ(path_is_under_dir((g + "x").c_str(), g.c_str()), 0);
    EXPECT_EQ(path_is_under_dir((g + "/../Gamex").c_str(), g.c_str()), 0);
    EXPECT_EQ(path_is_under_dir("/", "/"), 1);
    // This file system tells "Game" from "game"; the guard does too.
    EXPECT_EQ(path_is_under_dir((g + "/x").c_str(), (root_ / "game").c_str()), 0);

    EXPECT_EQ(host_paths_same_file((g + "/a/../b").c_str(), (g + "/b").c_str()), 1);
    EXPECT_EQ(host_paths_same_file((g + "/b").c_str(), (g + "/c").c_str()), 0);

    const std::string entry = "/opt/pack/bin//";
    EXPECT_EQ(path_entry_is(entry.c_str(), entry.size(), "/opt/pack/bin"), 1);
    // The length counts characters without a terminator: 4 + 5 + 4 = 13 here. Both kinds of
    // separator count as equal, and trailing ones are ignored on either side.
    EXPECT_EQ(path_entry_is("\\opt\\pack\\bin", 13, "/opt/pack/bin/"), 1);
    EXPECT_EQ(path_entry_is("/opt/pack", 9, "/opt/pack/bin"), 0);
    EXPECT_EQ(path_entry_is("/", 1, "/"), 1);
}

TEST_F(HostHelpers, CreatesFoldersOnlyWhereAFolderCanBe) {
    const fs::path deep = root_ / "a" / "b" / "c";
    EXPECT_EQ(mkdir_p(deep.c_str()), 1);
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(mkdir_p(deep.c_str()), 1);
    write_text(root_ / "file", "x");
    EXPECT_EQ(mkdir_p((root_ / "file").c_str()), 0);
    EXPECT_EQ(mkdir_p((root_ / "file" / "sub").c_str()), 0);
    EXPECT_EQ(mkdir_p((root_.string() + "/" + std::string(1400, 'x')).c_str()), 0);
}

TEST_F(HostHelpers, OneLineFiles) {
    const fs::path f = root_ / "one.cfg";
    char buf[32];
    // A blank first line counts as no value, and the second line is not taken in its place.
    write_text(f, "   \r\nsecond\n");
    EXPECT_EQ(read_line_file(f.c_str(), buf, sizeof buf), 0);
    write_text(f, "value \t\r\nsecond\n");
    ASSERT_EQ(read_line_file(f.c_str(), buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "value");
    write_text(f, std::string(40, 'v') + "\n");
    EXPECT_EQ(read_line_file(f.c_str(), buf, sizeof buf), 0);  // longer than the buffer: absent, not cut
    EXPECT_EQ(read_line_file((root_ / "missing").c_str(), buf, sizeof buf), 0);

    write_line_file(f.c_str(), "text");
    EXPECT_EQ(read_text(f), "text\n");
    write_line_file(f.c_str(), "");
    EXPECT_FALSE(fs::exists(f));

    // A folder that refuses the write: the reason is said.
    testing::internal::CaptureStderr();
    write_line_file((root_ / "no-such-folder" / "bios.cfg").c_str(), "/bios/a.bin");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        said.find("quelvaron-codegen: cannot write " + (root_ / "no-such-folder" / "bios.cfg").string()),
        std::string::npos)
        << said;
    EXPECT_NE(said.find("No such file or directory"), std::string::npos) << said;
}

TEST_F(HostHelpers, FindsAnExistingFileFromTheProjectOrTheProduct) {
    write_text(root_ / "proj" / "bios" / "a.bin", "x");
    write_text(root_ / "build" / "b.bin", "x");
    use_project(root_ / "proj");
    // Only the folder of this path matters; the executable is not created here. One file lies
    // under the project and the other beside the product, so each success proves one search place.
    std::snprintf(g_exe_path, sizeof g_exe_path, "%s", (root_ / "build" / "quelvaron").c_str());
    char out[1100];
    ASSERT_EQ(absolutize_existing_file(out, "bios/a.bin"), 1);
    EXPECT_EQ(fs::path(out), root_ / "proj" / "bios" / "a.bin");
    ASSERT_EQ(absolutize_existing_file(out, "b.bin"), 1);
    EXPECT_EQ(fs::path(out), root_ / "build" / "b.bin");
    EXPECT_EQ(absolutize_existing_file(out, "c.bin"), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(absolutize_existing_file(out, (root_ / "proj").c_str()), 0);  // a folder is no file
}

TEST_F(HostHelpers, DropsOnlyACharacterTheCutLeftIncomplete) {
    char cut[] = "ab\xE2\x82";  // two bytes of a three-byte character
    psx_text_drop_cut_character(cut);
    EXPECT_STREQ(cut, "ab");
    char whole[] = "ab\xC3\xA9";
    psx_text_drop_cut_character(whole);
    EXPECT_STREQ(whole, "ab\xC3\xA9");
}

TEST_F(HostHelpers, RunsACommandAndWaitsForIt) {
    int32_t code = -1;
    EXPECT_EQ(run_cmdline_wait({"sh", "-c", "exit 3"}, &code), 1);
    EXPECT_EQ(code, 3);
    // A program that cannot start answers 0 and leaves code alone; the preset 42 would show an
    // overwrite.
    code = 42;
    EXPECT_EQ(run_cmdline_wait({(root_ / "no-such-program").string()}, &code), 0);
    EXPECT_EQ(code, 42);
}

TEST_F(HostHelpers, TakesTheFirstLineOfACommand) {
    char out[1100];
    ASSERT_EQ(capture_cmd_first_line({"printf", "first\r\nsecond\n"}, out), 1);
    EXPECT_STREQ(out, "first");
    EXPECT_EQ(capture_cmd_first_line({"printf", "\nsecond\n"}, out), 0);
    EXPECT_EQ(capture_cmd_first_line({"printf", "%01100d\n", "1"}, out), 0);  // 1,100 characters do not fit
    EXPECT_EQ(capture_cmd_first_line({(root_ / "no-such-program").string()}, out), 0);
}

TEST_F(HostHelpers, AChildThatKeepsRunningIsKilledWithItsGroupAtTheLimit) {
    // Orphans come back to us, so the ended grandchild can be told apart
    // from a live one.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const fs::path pids = root_ / "pids";
    // The shell waits for a background sleep that shares its output, so neither closes the pipe
    // early. The call still succeeds, because the first line came before the kill.
    const std::string script =
        "echo $$ > '" + pids.string() + "'; echo first; sleep 30 & echo $! >> '" + pids.string() + "'; wait";
    char out[1100];
    ASSERT_EQ(capture_cmd_first_line({"sh", "-c", script}, out), 1);
    EXPECT_STREQ(out, "first");
    std::ifstream in(pids);
    pid_t child = 0, grandchild = 0;
    in >> child >> grandchild;
    ASSERT_GT(child, 0);
    // A zero would make waitpid below wait for any child in this process group, so a failed read
    // has to stop here.
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(process_ended(child));
    int status = 0;
    // This process inherits the sleep once the shell dies, which is why it can wait for it. If the
    // group kill missed the sleep, it would end normally after 30 seconds and the signal check
    // would fail.
    while (waitpid(grandchild, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}
