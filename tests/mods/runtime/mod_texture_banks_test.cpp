#include "mods/runtime/mod_texture_banks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fakes/mods/fake_guest_memory.h"
#include "mods/runtime/mod_runtime_neighbours.h"

// The render-pass flag is the suite's own (the machine is not linked).
uint32_t g_psx_render_pass_active = 0;

// The renderer's forget, recorded with whether a probed bank (the first it
// forgets, unless a test names another) still had its pixels then.
namespace {
// One entry per call, such as "3+1 held": first bank, count, and whether the probed bank still had
// pixels.
std::vector<std::string> s_forgets;
// 0 can mean "no override" because bank 0 cannot be defined.
int s_probe = 0;
}
// The linker's wrap option sends calls of the renderer's function to this name, which needs C
// linkage to match.
extern "C" void __wrap_gl_renderer_forget_texture_bank_range(uint32_t first, uint32_t count) {
    int w = 0, h = 0;
    const bool held = mod_texture_bank_pixels(s_probe ? s_probe : int(first), &w, &h) != nullptr;
    s_forgets.push_back(std::to_string(first) + "+" + std::to_string(count) + (held ? " held" : " gone"));
}

namespace {

class TextureBanks : public testing::Test {
  protected:
    void SetUp() override {
        fake_guest_memory::reset();
        // Must come before the reset, which is refused while a render pass is active.
        g_psx_render_pass_active = 0;
        ASSERT_EQ(mod_texture_banks_reset_session(), 1);
        // Cleared last, so forgets caused by the reset itself do not show up in the test's list.
        s_forgets.clear();
    }
    void TearDown() override { mod_texture_banks_reset_session(); }
    // A shaded textured triangle packet with `bank` in its colour words.
    static std::vector<uint32_t> packet(uint32_t bank) {
        std::vector<uint32_t> w(9, 0);
        w[0] = 0x34808080;
        // The bank travels in the unused top bytes of the second and third vertex colours, low
        // byte first: 0x1234 gives 0x34404040 here and 0x12202020 in word 6.
        w[3] = (bank & 0xFF) << 24 | 0x404040;
        w[6] = (bank >> 8) << 24 | 0x202020;
        return w;
    }
    static void put_float(uint32_t address, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        fake_guest_memory::put_word(address, bits);
    }
    std::vector<uint16_t> pixels_ = std::vector<uint16_t>(16 * 8, 0x7FFF);
};

TEST_F(TextureBanks, DefinitionsAreCheckedAndKeptOnce) {
    EXPECT_EQ(psx_mod_define_texture_bank(65536, 16, 8, pixels_.data()), 0);  // wraps to bank 0
    // pixels_ holds 16 x 8 = 128 values, so an oversized request has to be refused before any
    // pixel is read.
    EXPECT_EQ(psx_mod_define_texture_bank(1, 1025, 1, pixels_.data()), 0);
    EXPECT_EQ(psx_mod_define_texture_bank(1, 1, 513, pixels_.data()), 0);
    EXPECT_EQ(psx_mod_define_texture_bank(1, 0, 1, pixels_.data()), 0);
    EXPECT_EQ(psx_mod_define_texture_bank(1, 16, 8, nullptr), 0);

    ASSERT_EQ(psx_mod_define_texture_bank(7, 16, 8, pixels_.data()), 1);
    int w = 0, h = 0;
    const uint16_t* first = mod_texture_bank_pixels(7, &w, &h);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    // Bank numbers wrap at 65536, so 65543 is bank 7 again. Repeating an identical definition
    // succeeds and keeps the first pointer valid.
    EXPECT_EQ(psx_mod_define_texture_bank(7 + 65536, 16, 8, pixels_.data()), 1);  // the same bank, same pixels
    EXPECT_EQ(mod_texture_bank_pixels(7, &w, &h), first) << "no second copy";
    pixels_[5] = 0x001F;
    EXPECT_EQ(psx_mod_define_texture_bank(7, 16, 8, pixels_.data()), 0);
    // The caller's array has changed by now, so finding 0x7FFF shows that the table keeps a copy
    // of its own.
    EXPECT_EQ(mod_texture_bank_pixels(7, &w, &h)[5], 0x7FFF) << "the old pixels stay";
    EXPECT_EQ(psx_mod_define_texture_bank(7, 8, 16, pixels_.data()), 0);
}

TEST_F(TextureBanks, TheRendererForgetsBeforeThePixelsAreFreed) {
    ASSERT_EQ(psx_mod_define_texture_bank(3, 16, 8, pixels_.data()), 1);
    EXPECT_EQ(psx_mod_forget_texture_bank_range(0, 1), 0);
    // 65535 is the last bank, and a count of 2 would reach past it.
    EXPECT_EQ(psx_mod_forget_texture_bank_range(65535, 2), 0);
    EXPECT_EQ(psx_mod_forget_texture_bank_range(3, 0), 0);
    EXPECT_TRUE(s_forgets.empty());
    EXPECT_EQ(psx_mod_forget_texture_bank_range(3, 1), 1);
    EXPECT_EQ(s_forgets, std::vector<std::string>{"3+1 held"});
    int w = 1, h = 1;
    EXPECT_EQ(mod_texture_bank_pixels(3, &w, &h), nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(psx_mod_define_texture_bank(3, 16, 8, pixels_.data()), 1) << "a forgotten bank can be defined again";
}

// The resolver defines banks on demand; while it runs, nothing may be
// forgotten or reset. A reset is refused during a render pass too.
TEST_F(TextureBanks, TheResolverAndRenderPassesHoldTheBanks) {
    // Static, because the resolver is a plain function pointer and its lambda cannot capture
    // locals.
    static int forget_result, reset_result, calls;
    calls = 0;
    psx_mod_set_texture_bank_resolver([](uint32_t first, uint32_t last, int32_t* height, int32_t* width) {
        ++calls;
        *height = *width = 99;  // overwritten from the table
        // Kept for checking after the lookup; both calls have to be refused while the resolver is
        // running.
        forget_result = psx_mod_forget_texture_bank_range(first, last - first + 1);
        reset_result = mod_texture_banks_reset_session();
        std::vector<uint16_t> px(4, 1);
        psx_mod_define_texture_bank(first, 2, 2, px.data());
    });
    int w = 0, h = 0;
    ASSERT_NE(mod_texture_bank_pixels(9, &w, &h), nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(forget_result, 0);
    EXPECT_EQ(reset_result, 0);
    EXPECT_EQ(mod_texture_bank_pixels(10, &w, &h) != nullptr, true);
    // The resolver defined just the first bank of its range, so bank 10 needed a call of its own.
    EXPECT_EQ(calls, 2);

    g_psx_render_pass_active = 1;
    EXPECT_EQ(mod_texture_banks_reset_session(), 0);
    EXPECT_EQ(mod_texture_banks_begin_session(0), 1);
    g_psx_render_pass_active = 0;
    s_forgets.clear();
    // The range forgotten below starts at bank 1, which has no pixels here, so the probe is
    // pointed at bank 9.
    s_probe = 9;
    EXPECT_EQ(mod_texture_banks_begin_session(1), 1);
    s_probe = 0;
    EXPECT_EQ(s_forgets, std::vector<std::string>{"1+65535 held"});
    EXPECT_EQ(mod_texture_bank_pixels(9, &w, &h), nullptr) << "banks and resolver are gone";
}

TEST_F(TextureBanks, PacketsCountOnlyInsideArenas) {
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(39, 4), 0u);
    const uint32_t arena = psx_mod_alloc_texture_packet_memory(128, 4);
    ASSERT_NE(arena, 0u);
    const std::vector<uint32_t> p = packet(0x1234);
    EXPECT_EQ(mod_texture_packet_bank(arena, p.data(), 9), 0x1234);
    EXPECT_EQ(mod_texture_packet_bank(arena | 0xA0000000u, p.data(), 9), 0x1234);
    // Nine words take 36 bytes, so a packet at offset 92 ends exactly at 128 and still counts. At
    // offset 124 just its first word would fit.
    EXPECT_EQ(mod_texture_packet_bank(arena + 128 - 36, p.data(), 9), 0x1234);
    EXPECT_EQ(mod_texture_packet_bank(arena + 128 - 4, p.data(), 9), 0);
    EXPECT_EQ(mod_texture_packet_bank(arena - 4, p.data(), 9), 0);
    EXPECT_EQ(mod_texture_packet_bank(arena, p.data(), 8), 0);
    std::vector<uint32_t> flat = p;
    flat[0] = 0x24808080;  // textured but not shaded
    EXPECT_EQ(mod_texture_packet_bank(arena, flat.data(), 9), 0);

    // With the arena above this makes 16, the limit. The refused 39-byte request took no place.
    for (int i = 1; i < 16; ++i) EXPECT_NE(psx_mod_alloc_texture_packet_memory(40, 4), 0u) << i;
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(40, 4), 0u) << "a seventeenth arena";
}

TEST_F(TextureBanks, ThePrecisionBlockIsTakenOnlyWhenEveryValueFits) {
    const uint32_t arena = psx_mod_alloc_texture_packet_memory(80, 4);
    ASSERT_NE(arena, 0u);
    const float good[9] = {1.0f, 0.5f, 0.25f, -2048.0f, 0.0f, 10.5f, 20.0f, 2048.0f, -1.0f};
    auto write_block = [&](const float* v) {
        // The block follows the nine packet words: a tag at byte 36, then nine floats from byte
        // 40, three for w and six for xy.
        fake_guest_memory::put_word(arena + 36, 0x48545031);
        for (int i = 0; i < 9; ++i) put_float(arena + 40 + uint32_t(i) * 4, v[i]);
    };
    write_block(good);
    float w[3], xy[6];
    ASSERT_EQ(mod_texture_packet_precision(arena, w, xy), 1);
    EXPECT_EQ(w[1], 0.5f);
    EXPECT_EQ(xy[0], -2048.0f);
    EXPECT_EQ(xy[4], 2048.0f);

    struct Case {
        int index;
        float value;
    };
    // The w values must lie above 0 and up to 1, the coordinates within -2048 to 2048 with both
    // ends allowed. NaN compares false with everything, so a check that merely looks for values
    // outside the range would let it pass.
    const Case bad[] = {{0, 0.0f}, {2, 1.5f}, {3, 2048.5f}, {8, -2048.5f}, {5, NAN}, {6, INFINITY}};
    for (const Case& c : bad) {
        SCOPED_TRACE(c.index);
        float v[9];
        // Starting from the good values leaves one wrong value per case.
        std::memcpy(v, good, sizeof v);
        v[c.index] = c.value;
        write_block(v);
        EXPECT_EQ(mod_texture_packet_precision(arena, w, xy), 0);
    }
    write_block(good);
    fake_guest_memory::put_word(arena + 36, 0x48545030);
    EXPECT_EQ(mod_texture_packet_precision(arena, w, xy), 0) << "no tag";
    const uint32_t small = psx_mod_alloc_texture_packet_memory(76, 4);
    EXPECT_EQ(mod_texture_packet_precision(small, w, xy), 0) << "an arena below 80 bytes";
}

TEST_F(TextureBanks, BatchingNeedsTheSwitchABankDrawNoMaskAndAPlainMode) {
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0);
    psx_mod_set_texture_bank_batching(5);
    // Columns are bank draw, mask, mode and expected answer. Modes 0, 1 and 3 can be batched; 2
    // and -1 cannot.
    const int cases[][4] = {{1, 0, 0, 1}, {1, 0, 1, 1}, {1, 0, 2, 0}, {1, 0, 3, 1},
                            {1, 0, -1, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(mod_texture_bank_batchable(c[0], c[1], c[2]), c[3]) << c[2];
}

}  // namespace
