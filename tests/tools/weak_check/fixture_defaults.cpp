// Stand-ins that are wrong on purpose; tools/weak_check.py must reject them.
// Without the owner's header nothing tells the compiler that the owner takes
// one argument, and C linkage hides the difference from the linker.
#include <cstdint>

extern "C" __attribute__((weak)) int32_t weak_fixture_answer(int32_t question, int32_t extra) {
    return question + extra;
}

// fixture_more_defaults.cpp answers 0.5 for the same name.
extern "C" __attribute__((weak)) double weak_fixture_slide(void) {
    return 1.0;
}

extern "C" {
__attribute__((weak)) int32_t weak_fixture_agreed = 7;
}
