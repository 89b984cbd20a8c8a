// A launcher window for end-to-end runs of the setup executable: instead of
// a window it reads the steps named by QUELVARON_TEST_LAUNCHER_SCRIPT, one
// per line with tab-separated fields, and calls the game information's
// callbacks as the setup wizard would:
//   persist <disc> <bios>    the wizard's staging
//   toolchain <mode>         the toolchain job
//   generate <disc>          the Generate job
//   rebuild <disc>           the Rebuild job (its output is the relaunch path)
//   result <code>            the window's result
// Each step's outcome goes to standard error as "scripted-launcher: ...".
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/dorvik_launcher.h"

namespace {

std::string s_relaunch;

void progress(void*, float fraction, const char* text) {
    std::fprintf(stderr, "scripted-launcher: progress %.2f %s\n", fraction, text ? text : "");
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string f;
    while (std::getline(in, f, '\t')) out.push_back(f);
    return out;
}

int job(DorvikLauncherJobFn fn, const std::string& name, const std::string& disc, std::string* out_text) {
    if (!fn) {
        std::fprintf(stderr, "scripted-launcher: %s unavailable\n", name.c_str());
        return 0;
    }
    char out[1100] = "", err[1024] = "";
    const int rc = fn(disc.c_str(), out, sizeof out, err, sizeof err, progress, nullptr);
    std::fprintf(stderr, "scripted-launcher: %s -> %d %s\n", name.c_str(), rc, err);
    if (out_text) *out_text = out;
    return rc;
}

}  // namespace

extern "C" {

int32_t __wrap_dorvik_launcher_run_window(const char*, DorvikLauncherCSettings*, const DorvikLauncherCGameInfo* info, const void*,
                               const char*, char* path_out, int32_t path_out_size) {
    const char* script = std::getenv("QUELVARON_TEST_LAUNCHER_SCRIPT");
    if (!script || !info) return 2;
    std::ifstream in(script);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = fields(line);
        if (f.empty()) continue;
        const std::string arg = f.size() > 1 ? f[1] : "";
        if (f[0] == "persist" && info->persist_setup) {
            info->persist_setup(info->persist_setup_user, arg.c_str(), f.size() > 2 ? f[2].c_str() : "");
        } else if (f[0] == "toolchain" && info->ensure_toolchain) {
            char err[256] = "";
            const int rc = info->ensure_toolchain(std::atoi(arg.c_str()), nullptr, err, sizeof err, progress, nullptr);
            std::fprintf(stderr, "scripted-launcher: toolchain -> %d %s\n", rc, err);
        } else if (f[0] == "generate") {
            if (!job(info->prepare_generate, "generate", arg, nullptr)) return 1;
        } else if (f[0] == "rebuild") {
            std::string out;
            if (!job(info->rebuild_game, "rebuild", arg, &out)) return 1;
            s_relaunch = out;
        } else if (f[0] == "result") {
            if (path_out && path_out_size > 0) path_out[0] = '\0';
            return std::atoi(arg.c_str());
        }
    }
    return 1;
}

int32_t __wrap_dorvik_launcher_relaunch_exe(char* buffer, size_t size) {
    if (!buffer || size == 0 || s_relaunch.empty()) return 0;
    std::snprintf(buffer, size < 512 ? size : 512, "%s", s_relaunch.c_str());
    return 1;
}

}  // extern "C"
