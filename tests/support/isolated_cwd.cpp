// Linked into test suites whose code writes files into the working folder
// (psx_crash.txt, run reports): each test process gets a folder of its own,
// because ctest runs the cases of one suite in parallel from the same folder.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct IsolatedCwd {
    std::filesystem::path dir;
    pid_t owner = 0;

    IsolatedCwd() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quelvaron-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) && chdir(pattern.c_str()) == 0) {
            dir = pattern;
            owner = getpid();
        }
    }
    ~IsolatedCwd() {
        // Death-test children exit through here too; only the process that
        // made the folder removes it.
        if (owner != getpid() || dir.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

IsolatedCwd s_isolated_cwd;

}  // namespace
