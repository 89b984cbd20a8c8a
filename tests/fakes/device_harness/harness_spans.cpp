// Host span ring no-ops, in their own object so a suite that links another span stand-in
// (the disc reader's recording fake) takes whichever the linker meets first.
#include <cstdint>

extern "C" uint64_t host_span_begin(void) {
    return 0;
}

extern "C" int host_span_end(int32_t kind, uint64_t start, int32_t argument) {
    (void)kind;
    (void)start;
    (void)argument;
    return 0;
}
