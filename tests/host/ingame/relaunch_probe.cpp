// A program that relaunches itself once: the first run appends the extras it
// is told to (and clears the two save variables for a cold restart); the
// second run prints its arguments, image and environment to the file named
// by RELAUNCH_PROBE_OUT. "fail" as the mode makes the relaunch fail.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/ingame/relaunch.h"

int main(int argc, char** argv) {
    const char* out = std::getenv("RELAUNCH_PROBE_OUT");
    if (!out) return 2;
    bool second = false;
    for (int i = 0; i < argc; ++i) second = second || std::strcmp(argv[i], "--no-launcher") == 0;
    if (!second) {
        const char* mode = argc > 1 ? argv[1] : "quick";
        const char* disc = argc > 2 ? argv[2] : "";
        const char* extra[3] = {"--no-launcher", "--disc", disc};
        static const char* const kCleared[] = {"PSX_LOAD_SLOT", "PSX_REPLAY_FILE", nullptr};
        const bool cold = std::strcmp(mode, "cold") == 0;
        const int n = *disc ? 3 : 1;
        if (std::strcmp(mode, "fail") == 0) {
            psx_relaunch_self_env(0, const_cast<const char* const*>(argv), extra, n, nullptr);
        } else {
            psx_relaunch_self_env(argc, const_cast<const char* const*>(argv), extra, n, cold ? kCleared : nullptr);
        }
        std::fprintf(stderr, "quelvaron: relaunch failed (%s)\n", std::strerror(errno));
        return 1;
    }
    FILE* f = std::fopen(out, "w");
    if (!f) return 3;
    std::fprintf(f, "pid=%d\n", static_cast<int>(getpid()));
    for (int i = 0; i < argc; ++i) std::fprintf(f, "arg=%s\n", argv[i]);
    char image[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", image, sizeof image - 1);
    std::fprintf(f, "image=%s\n", n > 0 ? image : "");
    const char* slot = std::getenv("PSX_LOAD_SLOT");
    const char* replay = std::getenv("PSX_REPLAY_FILE");
    std::fprintf(f, "slot=%s\nreplay=%s\n", slot ? slot : "(unset)", replay ? replay : "(unset)");
    std::fclose(f);
    return 0;
}
