/*
 * Checks how the interpreter recognises backdrop and screen-cull sites from the guest code around
 * them, and how long it keeps the answer. The stubs below replace the engine's side: one follows
 * the automatic switch, one returns a value no plain ADDIU here would give, and one keeps the
 * words it was handed. Tests write a code sequence to guest RAM, run a single instruction of it
 * and look at the result register. Answers are cached, so the later tests change either the word
 * at the site or the code generation and expect a fresh scan.
 */
#include "execution_test_support.h"

#include <vector>

namespace {

using namespace exec_test;

// Stub engine whose backdrop preload follows its automatic switch (the
// variable the interpreter tests first): records what the detectors ask.
std::vector<uint32_t> s_cull_words;

}  // namespace

extern "C" {
uint32_t g_psx_ws_auto_backdrop = 0;
int psx_ws_backdrop_preload(void) {
    return (int)g_psx_ws_auto_backdrop;
}
// The 0x4000 offset tells a replaced result from an executed ADDIU. With immediates 10 and 30 the
// site value is their difference, 20, so the register reads 0x4014 instead of 110.
int32_t psx_ws_backdrop_value(int32_t, int, int32_t site_value) {
    return 0x4000 + site_value;
}
int psx_ws_func_has_screen_cull(const uint32_t* words, uint32_t count) {
    // Copies the window so that a test can inspect it later. An empty vector after a query means
    // that the engine was not asked and the answer came from the cache.
    s_cull_words.assign(words, words + count);
    return 1;
}
}

namespace {

class WsDetectorsTest : public ExecTest {
  protected:
    static constexpr uint32_t kAt = 0x80050000u;
    // Camera halfword at 0x1F800176 through $t0, multiply by the constant,
    // MFHI/SRA 5, then two ADDIU sites with immediates q and r.
    void put_backdrop(bool constant_from_memory, int16_t q, int16_t r) {
        // Both forms take two words, with a NOP filling the second when the constant is loaded
        // from memory. The first ADDIU therefore stays at kAt + 28 in either case.
        uint32_t mult_const = constant_from_memory ? lw(9, 0x10, 0) : lui(9, 0x6666);
        uint32_t mult_low = constant_from_memory ? kNop : ori(9, 9, 0x6667);
        put(kAt, {lui(8, 0x1F80), i_type(33, 8, 10, 0x176), mult_const, mult_low, r_type(10, 9, 0, 0, 0x18),
                  r_type(0, 0, 11, 0, 16), r_type(0, 11, 12, 5, 3), addiu(13, 12, q), addiu(14, 12, r), jr(0),
                  kNop});
    }
};

TEST_F(WsDetectorsTest, BackdropSitesNeedALiteralConstantAndDifferentImmediates) {
    struct Case {
        bool from_memory;
        int16_t q, r;
        int kind;
    };
    const Case cases[] = {{false, 10, 30, 1}, {true, 10, 30, 0}, {false, 16, 16, 0}, {false, 30, 10, 2}};
    for (const Case& c : cases) {
        ws_detectors_reset();
        put_backdrop(c.from_memory, c.q, c.r);
        g_psx_ws_auto_backdrop = 1;
        // Register 12 is the source of the ADDIU, so an instruction that is not a site gives 100
        // plus its immediate, for example 110 for q = 10.
        cpu.gpr[12] = 100;
        uint32_t next = 0;
        exec_one_fetched_context(&cpu, kAt + 28, word(kAt + 28), &next, 0, 0, 0);
        g_psx_ws_auto_backdrop = 0;
        if (c.kind) {
            EXPECT_EQ(cpu.gpr[13], 0x4000u + 20) << c.q << "," << c.r;
            EXPECT_EQ(g_ws_bd_from_interp, 1);
        } else {
            EXPECT_EQ(cpu.gpr[13], (uint32_t)(100 + c.q)) << "not a site: the ADDIU runs";
        }
    }
}

TEST_F(WsDetectorsTest, RewrittenWordIsScannedAgain) {
    put_backdrop(true, 10, 30);
    g_psx_ws_auto_backdrop = 1;
    cpu.gpr[12] = 100;
    uint32_t next = 0;
    exec_one_fetched_context(&cpu, kAt + 28, word(kAt + 28), &next, 0, 0, 0);
    EXPECT_EQ(cpu.gpr[13], 110u);
    // Now the constant is a literal, so the sequence qualifies. The generation is not raised here:
    // the changed word at the site, 11 instead of 10, is what causes the new scan, and 30 - 11
    // gives 19.
    put(kAt + 8, {lui(9, 0x6666), ori(9, 9, 0x6667)});
    put(kAt + 28, {addiu(13, 12, 11)});
    exec_one_fetched_context(&cpu, kAt + 28, word(kAt + 28), &next, 0, 0, 0);
    g_psx_ws_auto_backdrop = 0;
    EXPECT_EQ(cpu.gpr[13], 0x4000u + 19);
}

// The word at the site is unchanged but the code around it is new: only a
// new code generation (a recompile of the page) makes the detectors look again.
TEST_F(WsDetectorsTest, NewCodeGenerationIsScannedAgain) {
    put_backdrop(true, 10, 30);
    g_psx_ws_auto_backdrop = 1;
    cpu.gpr[12] = 100;
    uint32_t next = 0;
    exec_one_fetched_context(&cpu, kAt + 28, word(kAt + 28), &next, 0, 0, 0);
    put(kAt + 8, {lui(9, 0x6666), ori(9, 9, 0x6667)});
    exec_one_fetched_context(&cpu, kAt + 28, word(kAt + 28), &next, 0, 0, 0);
    EXPECT_EQ(cpu.gpr[13], 110u) << "same generation and word: the cached answer holds";
    // Raising the generation makes the cached answer stale although the site's word is the same.
    // The literal constant written earlier is only noticed now.
    g_dirty_ram_code_gen++;
    exec_one_fetched_context(&cpu, kAt + 28, word(kAt + 28), &next, 0, 0, 0);
    g_psx_ws_auto_backdrop = 0;
    EXPECT_EQ(cpu.gpr[13], 0x4000u + 20);

    s_cull_words.clear();
    ws_cull_site(kAt);
    ws_cull_site(kAt);
    EXPECT_FALSE(s_cull_words.empty());
    s_cull_words.clear();
    ws_cull_site(kAt);
    EXPECT_TRUE(s_cull_words.empty()) << "cached";
    g_dirty_ram_code_gen++;
    ws_cull_site(kAt);
    EXPECT_FALSE(s_cull_words.empty()) << "asked again after the new generation";
}

TEST_F(WsDetectorsTest, CullWindowNearRamStartBeginsAtZero) {
    // A marker in the first word of RAM shows where the scanned window starts.
    put(0x80000000u, {0xCAFE0001u});
    EXPECT_EQ(ws_cull_site(0x80000100u), 1);
    ASSERT_FALSE(s_cull_words.empty());
    EXPECT_EQ(s_cull_words[0], 0xCAFE0001u);
    // The site is 0x100 bytes into RAM, so the window is cut off at the start and runs to 512
    // bytes past the site: 768 bytes, or 192 words.
    EXPECT_EQ(s_cull_words.size(), (0x100u + 512) / 4);
    EXPECT_EQ(sxy_fold_word(0x800000u), 0xFFFFFFFFu);
}

}  // namespace
