/*
 * Uses each of the three weak_fixture symbols once, so linking this program must resolve them all.
 */
#include <cstdint>

extern "C" int32_t weak_fixture_answer(int32_t question, int32_t extra);
extern "C" double weak_fixture_slide(void);
extern "C" int32_t weak_fixture_agreed;

int main() {
    return weak_fixture_answer(1, 2) + static_cast<int>(weak_fixture_slide()) + weak_fixture_agreed == 0;
}
