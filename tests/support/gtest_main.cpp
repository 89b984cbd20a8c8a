// The main() of every suite made by quelvaron_add_test_suite: GoogleTest's
// own, plus two guards for tests that run several cases in one process.
// - With --skipped_exit_code=N a run whose cases were all skipped (none
//   passed, none failed) exits N, which the test's SKIP_RETURN_CODE reports
//   as skipped. A failure always exits 1, so a test that runs several cases
//   fails when any of them fails, and one skipped case among passing ones
//   leaves the test passed. (A pattern on the output that marks the test
//   skipped would win over its exit code in ctest and hide a failure next to
//   a skip.)
// - A case that ends the process (code under test calling exit()) would end
//   it with the cases after it unrun and the exit code it chose: such an
//   exit fails the run instead.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

pid_t s_runner = 0;  // the process running the cases; 0 outside RUN_ALL_TESTS

void exit_while_running() {
    // Death tests' children end through exit() by design; they run in
    // another process (or, re-run, with the guard off).
    if (s_runner == 0 || s_runner != getpid()) return;
    std::fflush(stdout);
    std::fprintf(stderr, "\nThe process was ended (exit()) while a case ran: that case and the ones after it "
                         "did not finish.\n");
    std::fflush(stderr);
    _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    static constexpr char kFlag[] = "--skipped_exit_code=";
    int skipped_exit_code = 0;
    bool death_test_child = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0) {
            skipped_exit_code = std::atoi(argv[i] + sizeof kFlag - 1);
            continue;
        }
        if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) death_test_child = true;
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    testing::InitGoogleTest(&argc, argv);
    if (!death_test_child) {
        s_runner = getpid();
        std::atexit(exit_while_running);
    }
    const int result = RUN_ALL_TESTS();
    s_runner = 0;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    if (result == 0 && skipped_exit_code != 0 && unit.skipped_test_count() > 0 && unit.successful_test_count() == 0 &&
        unit.failed_test_count() == 0) {
        return skipped_exit_code;
    }
    return result;
}
