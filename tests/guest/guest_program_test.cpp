#include <gtest/gtest.h>

#include "guest_programs.h"

// The store-and-spin program is written in assembly with a fixed layout, so
// every word is known: this pins the cross tool chain's flags (little endian,
// R3000, no PIC, no delay-slot reordering, load address 0x80010000).
TEST(GuestToolchain, StoreLoopProgramHasExpectedWords) {
    const std::vector<uint8_t> bin = testing_guest::load_program("store_loop");
    ASSERT_GE(bin.size(), 6u * 4u);  // the assembler pads sections to 16 bytes
    const uint32_t expected[] = {
        0x3C088000,  // lui  t0, 0x8000
        0x3C09C0FF,  // lui  t1, 0xC0FF
        0x3529EE42,  // ori  t1, t1, 0xEE42
        0xAD090100,  // sw   t1, 0x100(t0)
        0x08004004,  // j    0x80010010 (itself)
        0x00000000,  // nop in the delay slot
    };
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(testing_guest::word_at(bin, i), expected[i]) << "word " << i;
}
