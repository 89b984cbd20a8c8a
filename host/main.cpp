#include <cstdio>
#include <cstring>

#include "host/self_check.h"

#ifdef QUELVARON_SETUP_HOST
static const char* const kRole = "setup";
#else
static const char* const kRole = "product";
#endif

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setvbuf(stderr, nullptr, _IOLBF, 0);
    std::fprintf(stderr, "quelvaron: main() entered\n");
    std::fprintf(stderr, "quelvaron: role=%s build=%s %s\n", kRole, __DATE__, __TIME__);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--self-check") == 0) return host_self_check_run() ? 0 : 1;
    }
    std::fprintf(stderr, "quelvaron: nothing to run yet; try --self-check\n");
    return 0;
}
