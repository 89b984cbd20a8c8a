// A second stand-in of fixture_defaults.cpp's slide with another value, and
// one of its variable with the same value (which the check accepts).
#include <cstdint>

extern "C" __attribute__((weak)) double weak_fixture_slide(void) {
    return 0.5;
}

extern "C" {
__attribute__((weak)) int32_t weak_fixture_agreed = 7;
}
