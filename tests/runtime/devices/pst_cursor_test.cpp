// Little-endian snapshot cursors: counting, bounds and failure without movement.
#include <gtest/gtest.h>

#include "runtime/devices/pst_cursor.h"

namespace {

// Writes three tagged bytes, a 32-bit and a 64-bit value, 3 + 4 + 8 = 15 bytes, through whichever
// writer it is given. Running it on a counting writer and then on a real buffer shows that both
// agree. The other tests check that a failed write or read leaves position and data as they were.
bool write_fields(PstWriter* w) {
    const uint8_t tag[3] = {'S', 'P', 'U'};
    return pst_w_bytes(w, tag, 3) && pst_w_u32(w, 0x11223344) && pst_w_u64(w, 0x0102030405060708ull);
}

TEST(PstCursor, CountingWriterSizesWhatTheWriterWrites) {
    PstWriter counter = pst_counter();
    ASSERT_TRUE(write_fields(&counter));
    EXPECT_EQ(counter.count, 15u);

    uint8_t buffer[15] = {};
    PstWriter w = pst_writer(buffer, sizeof(buffer));
    ASSERT_TRUE(write_fields(&w));
    EXPECT_EQ(w.count, 15u);
    const uint8_t expected[15] = {'S', 'P', 'U', 0x44, 0x33, 0x22, 0x11, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(buffer, expected, 15), 0);
}

TEST(PstCursor, ValuesThatDoNotFitAreNotWritten) {
    uint8_t buffer[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    PstWriter w = pst_writer(buffer, sizeof(buffer));
    EXPECT_TRUE(pst_w_u32(&w, 0xAABBCCDD));
    // Four of six bytes are used, so the value is refused whole instead of filling the last two.
    EXPECT_FALSE(pst_w_u32(&w, 0x12345678));
    EXPECT_EQ(w.count, 4u);
    EXPECT_EQ(buffer[4], 0xEE);
    EXPECT_EQ(buffer[5], 0xEE);
}

TEST(PstCursor, ReadersFailWithoutMoving) {
    const uint8_t data[7] = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF};
    PstReader r = pst_reader(data, sizeof(data));
    uint16_t h = 0;
    uint32_t word = 0;
    uint64_t wide = 0;
    ASSERT_TRUE(pst_r_u16(&r, &h));
    EXPECT_EQ(h, 0x1234);
    // Five bytes remain and eight are needed.
    EXPECT_FALSE(pst_r_u64(&r, &wide));
    ASSERT_TRUE(pst_r_u32(&r, &word));  // the failed read left the position alone
    EXPECT_EQ(word, 0x12345678u);
    EXPECT_FALSE(pst_r_u32(&r, &word));
    // A failed read leaves the caller's variable untouched too.
    EXPECT_EQ(word, 0x12345678u);
    uint8_t last = 0;
    EXPECT_TRUE(pst_r_bytes(&r, &last, 1));
    EXPECT_EQ(last, 0xFF);

    // With null data the claimed size of 8 counts for nothing: even a zero-byte read fails.
    PstReader none = pst_reader(nullptr, 8);
    EXPECT_FALSE(pst_r_u16(&none, &h));
    EXPECT_FALSE(pst_r_bytes(&none, &last, 0));
}

}  // namespace
