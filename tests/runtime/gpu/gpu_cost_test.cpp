/*
 * Checks the cost, in GPU units, that gpu_command_cost gives a GP0 packet, using a table of worked
 * sums. A row holds the packet words and a context built by area() and adjusted by interlaced(),
 * masked() or offset(), which work on a copy. The expected costs stay written out as sums, such as
 * 48 + 32 * 17 for a 64 x 32 fill, so a fixed part and a part per row can be told apart when a
 * case fails.
 */
#include "runtime/gpu/gpu_cost.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Packs a vertex as two 11-bit two's complement fields, so -4 becomes 0x7FC and the range is -1024
// to 1023.
uint32_t xy(int x, int y) {
    return (static_cast<uint32_t>(x) & 0x7FF) | ((static_cast<uint32_t>(y) & 0x7FF) << 16);
}

// The edges are inclusive: a right edge of 7 leaves eight columns. The zeros switch off the
// offset, mask check and row skipping until a helper sets them.
GpuCostContext area(int left, int top, int right, int bottom) {
    return GpuCostContext{left, top, right, bottom, 0, 0, 0, 0, 0};
}

// quad_second is the share of cost that belongs to a quad's second triangle and is 0 for other
// commands. The flat quad costs 139 + 45 + 46 = 230, of which 45 + 46 = 91 is the second half.
struct CostCase {
    const char* what;
    std::vector<uint32_t> words;
    GpuCostContext ctx;
    int32_t cost;
    int32_t quad_second;
};

// Must stay above kCases, whose rows copy it while the table is being initialised.
const GpuCostContext kWide = area(0, 0, 1023, 511);
// Parity 0 skips the even rows: the 10-pixel triangle is charged for rows 1, 3, 5, 7 and 9, which
// hold 9 + 7 + 5 + 3 + 1 pixels.
GpuCostContext interlaced(GpuCostContext c, int parity) {
    c.skip_on = 1;
    c.skip_parity = parity;
    return c;
}
GpuCostContext masked(GpuCostContext c) {
    c.check_mask = 1;
    return c;
}
GpuCostContext offset(GpuCostContext c, int x, int y) {
    c.offset_x = x;
    c.offset_y = y;
    return c;
}

// Spans of the triangle (0,0),(10,0),(0,10) are 10, 9, ..., 1 pixels on rows
// 0 to 9 (55 pixels); its quad partner (10,0),(0,10),(10,10) has 9 .. 0 on
// rows 9 to 0 (45 pixels).
const CostCase kCases[] = {
    {"fill 64 x 32", {0x02000000u, 0, 0x00200040u}, kWide, 48 + 32 * 17, 0},
    {"fill 64 x 32 interlaced", {0x02000000u, 0, 0x00200040u}, interlaced(kWide, 0), 48 + 16 * 17, 0},
    {"fill of no rows", {0x02000000u, 0, 0x00000040u}, kWide, 48, 0},
    {"copy of word 3 = 0", {0x80000000u, 0, 0, 0}, kWide, 2 * 1024 * 512 + 2, 0},
    {"copy 3 x 2", {0x80000000u, 0, 0, 0x00020003u}, kWide, 14, 0},
    {"opaque rect 16 x 16", {0x60000000u, xy(0, 0), 0x00100010u}, kWide, 18 + 16 * 16, 0},
    {"semi-transparent rect", {0x62000000u, xy(0, 0), 0x00100010u}, kWide, 18 + 16 * (15 + 7 + 2), 0},
    {"rect over masked pixels", {0x60000000u, xy(0, 0), 0x00100010u}, masked(kWide), 18 + 16 * 24, 0},
    {"16 x 16 tile", {0x78000000u, xy(0, 0)}, kWide, 274, 0},
    {"textured rect size in word 3", {0x64000000u, xy(0, 0), 0, 0x00100010u}, kWide, 274, 0},
    {"rect clipped to the area", {0x60000000u, xy(-4, -4), 0x00100010u}, area(0, 0, 7, 1023), 18 + 12 * 8, 0},
    {"rect moved off the area by the offset", {0x60000000u, xy(0, 0), 0x00100010u}, offset(area(0, 0, 7, 7), 8, 0),
     18, 0},
    {"line (0,0)-(10,3)", {0x40000000u, xy(0, 0), xy(10, 3)}, kWide, 38, 0},
    {"shaded line takes vertex 2 from word 3", {0x50000000u, xy(0, 0), 0x00FFFFFFu, xy(3, 10)}, kWide, 38, 0},
    {"line 1024 wide", {0x40000000u, xy(-512, 0), xy(512, 0)}, kWide, 18, 0},
    {"flat triangle", {0x20000000u, xy(0, 0), xy(10, 0), xy(0, 10)}, kWide, 55 + 84, 0},
    {"semi-transparent flat triangle", {0x22000000u, xy(0, 0), xy(10, 0), xy(0, 10)}, kWide, 85 + 84, 0},
    {"gouraud triangle", {0x30000000u, xy(0, 0), 0, xy(10, 0), 0, xy(0, 10)}, kWide, 2 * 55 + 84 + 288, 0},
    {"textured gouraud triangle",
     {0x34000000u, xy(0, 0), 0, 0, xy(10, 0), 0, 0, xy(0, 10), 0},
     kWide,
     2 * 55 + 534,
     0},
    {"triangle rows cut by the area", {0x20000000u, xy(0, 0), xy(10, 0), xy(0, 10)}, area(0, 0, 1023, 4),
     40 + 2 + 84, 0},
    {"triangle columns cut by the area", {0x20000000u, xy(0, 0), xy(10, 0), xy(0, 10)}, area(0, 0, 4, 511),
     6 * 5 + 4 + 3 + 2 + 1 + 84, 0},
    {"triangle on interlaced rows", {0x20000000u, xy(0, 0), xy(10, 0), xy(0, 10)}, interlaced(kWide, 0),
     9 + 7 + 5 + 3 + 1 + 84, 0},
    {"triangle of zero area", {0x20000000u, xy(0, 0), xy(5, 5), xy(10, 10)}, kWide, 84, 0},
    {"triangle 1024 wide", {0x20000000u, xy(-512, 0), xy(512, 0), xy(0, 10)}, kWide, 84, 0},
    {"flat quad", {0x28000000u, xy(0, 0), xy(10, 0), xy(0, 10), xy(10, 10)}, kWide, 139 + 45 + 46, 91},
    {"draw area command", {0xE3000000u}, kWide, 0, 0},
    {"draw offset command", {0xE5000000u}, kWide, 0, 0},
    {"nop", {0x00000000u}, kWide, 0, 0},
    {"draw mode command", {0xE1000000u}, kWide, 2, 0},
    {"cache flush", {0x01000000u}, kWide, 2, 0},
};

TEST(GpuCost, CommandCostsInGpuUnits) {
    for (const CostCase& c : kCases) {
        // Starts at -1 so that the 0 expected for commands other than quads has to be written by
        // the call.
        int32_t second = -1;
        EXPECT_EQ(gpu_command_cost(c.words.data(), c.ctx, &second), c.cost) << c.what;
        EXPECT_EQ(second, c.quad_second) << c.what;
    }
}

}  // namespace
