/*
 * Prepares and starts the second run of the test program inside a private network namespace. The
 * outer run first checks for its tools and probes whether a namespace can be made, then writes a
 * key and certificate into the site folder and hands the fixture script this program's own path
 * and the test filter. The fixture's exit code becomes the result, and an environment variable
 * tells the inner run which side it is on.
 */
#include "cover_https_site.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/plat_process.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Output is read to its end before the wait, even when the caller wants none of it, because a
// child facing a full pipe would block and never exit. The result is -1 when the program cannot be
// started.
int32_t run_program(const std::vector<std::string>& argv, std::string* output = nullptr) {
    plat_process proc;
    std::string err, line;
    plat_spawn_options opt;
    opt.merge_stderr = true;
    opt.stdin_null = true;
    if (!plat_spawn(argv, nullptr, "", opt, &proc, &err)) return -1;
    while (plat_process_read_line(&proc, &line, -1) == PLAT_READ_LINE)
        if (output) *output += line + "\n";
    int32_t code = -1;
    plat_process_wait(&proc, &code, &err);
    plat_process_close(&proc);
    return code;
}

}  // namespace

bool cover_https_site_inner(void) {
    return std::getenv("QUELVARON_COVER_HTTPS_INNER") != nullptr;
}

CoverSiteRun cover_https_site_run(const fs::path& site, const char* gtest_filter, std::string* output) {
    if (!fs::exists("/usr/bin/curl") || plat_find_in_path("openssl").empty() || plat_find_in_path("unshare").empty()) {
        *output = "needs curl, openssl and unshare";
        return CoverSiteRun::Unavailable;
    }
    if (run_program({"unshare", "-rn", "true"}) != 0) {
        *output = "network namespaces are not available here";
        return CoverSiteRun::Unavailable;
    }
    if (run_program({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                     "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", (site / "key.pem").string(),
                     "-out", (site / "cert.pem").string()},
                    output) != 0)
        return CoverSiteRun::Failed;
    char self[4096];
    // readlink adds no terminator, so one byte of the buffer is kept back for it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        *output = "cannot name this test program";
        return CoverSiteRun::Failed;
    }
    self[n] = '\0';
    const std::string fixture = std::string(test_paths::source_dir) + "/tests/launcher/cover_https_fixture.py";
    // Drops what openssl printed, so the caller sees only the inner run's output.
    output->clear();
    const int32_t code = run_program({"unshare", "-rn", "python3", fixture, site.string(), self, gtest_filter}, output);
    return code == 0 ? CoverSiteRun::Passed : CoverSiteRun::Failed;
}
