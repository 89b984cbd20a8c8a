// The real owner of the fixture's answer.
#include <cstdint>

extern "C" int32_t weak_fixture_answer(int32_t question) {
    return question + 42;
}
