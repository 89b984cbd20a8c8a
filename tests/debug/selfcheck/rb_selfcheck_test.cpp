/*
 * Tests the parts of the rollback self-check that need no running machine: settings read from the
 * environment, the comparison of two frame records, the register difference text and the generator
 * of random pad input. The settings tests change process-wide variables and therefore clear them
 * before and after. The generator is stepped frame by frame and checked against its own state
 * before each step.
 */
#include "debug/selfcheck/rb_selfcheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kVars[] = {"PSX_RB_SELFCHECK",           "PSX_RB_SELFCHECK_INTERVAL", "PSX_RB_SELFCHECK_SPAN",
                             "PSX_RB_SELFCHECK_FAULT",     "PSX_RB_SELFCHECK_PRIME",    "PSX_RB_SELFCHECK_MASH",
                             "PSX_RB_SELFCHECK_MASH_RATE", "PSX_RB_SELFCHECK_MASH_SEED"};

class SelfcheckSettings : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : kVars) unsetenv(v);
    }
    void TearDown() override { SetUp(); }
    // Starts from a zeroed struct, so the non-zero defaults must come from the call.
    static PsxSelfcheckSettings read() {
        PsxSelfcheckSettings s{};
        psx_selfcheck_read_settings(&s);
        return s;
    }
};

TEST_F(SelfcheckSettings, DefaultsWhenUnsetOrEmpty) {
    PsxSelfcheckSettings s = read();
    EXPECT_EQ(s.enabled, 0);
    EXPECT_EQ(s.interval, 600u);
    EXPECT_EQ(s.span, 32u);
    EXPECT_EQ(s.fault, 0);
    EXPECT_EQ(s.prime, 1u);
    EXPECT_EQ(s.mash, 0);
    EXPECT_EQ(s.mash_rate, 75u);
    EXPECT_EQ(s.mash_seed, 0xC0FFEEu);
    // A variable set to an empty text must count as unset, not as the number 0.
    for (const char* v : kVars) setenv(v, "", 1);
    s = read();
    EXPECT_EQ(s.enabled, 0);
    EXPECT_EQ(s.interval, 600u);
    EXPECT_EQ(s.mash_seed, 0xC0FFEEu);
}

TEST_F(SelfcheckSettings, SwitchAndClampTable) {
    struct Case {
        const char* var;
        const char* text;
        // Each row sets exactly one of the two member pointers, depending on the field's type; the
        // expected value is 64 bits wide to hold either.
        uint32_t PsxSelfcheckSettings::* u;
        int32_t PsxSelfcheckSettings::* i;
        int64_t want;
    };
    using S = PsxSelfcheckSettings;
    // The switch is not read as a plain number: "05" leaves it off and "yes" turns it on. Numbers
    // outside a range move to its nearest end, so a span of 2 becomes 4 and 500 becomes 120.
    const Case cases[] = {
        {"PSX_RB_SELFCHECK", "0", nullptr, &S::enabled, 0},
        {"PSX_RB_SELFCHECK", "05", nullptr, &S::enabled, 0},
        {"PSX_RB_SELFCHECK", "1", nullptr, &S::enabled, 1},
        {"PSX_RB_SELFCHECK", "yes", nullptr, &S::enabled, 1},
        {"PSX_RB_SELFCHECK_SPAN", "2", &S::span, nullptr, 4},
        {"PSX_RB_SELFCHECK_SPAN", "500", &S::span, nullptr, 120},
        {"PSX_RB_SELFCHECK_INTERVAL", "0", &S::interval, nullptr, 120},
        {"PSX_RB_SELFCHECK_INTERVAL", "2000000", &S::interval, nullptr, 1000000},
        {"PSX_RB_SELFCHECK_PRIME", "9", &S::prime, nullptr, 4},
        {"PSX_RB_SELFCHECK_PRIME", "0", &S::prime, nullptr, 0},
        {"PSX_RB_SELFCHECK_FAULT", "7", nullptr, &S::fault, 1},
        {"PSX_RB_SELFCHECK_MASH", "3", nullptr, &S::mash, 1},
        {"PSX_RB_SELFCHECK_MASH_RATE", "0", &S::mash_rate, nullptr, 1},
        {"PSX_RB_SELFCHECK_MASH_RATE", "150", &S::mash_rate, nullptr, 100},
        {"PSX_RB_SELFCHECK_MASH_SEED", "0", &S::mash_seed, nullptr, 1},
    };
    for (const Case& c : cases) {
        // Clears the previous row's variable, so each row tests one setting against defaults.
        SetUp();
        setenv(c.var, c.text, 1);
        const S s = read();
        const int64_t got = c.u ? static_cast<int64_t>(s.*c.u) : static_cast<int64_t>(s.*c.i);
        EXPECT_EQ(got, c.want) << c.var << "=" << c.text;
    }
}

TEST(SelfcheckCompare, NamesTheComparedPartsInOrderAndIgnoresTheRest) {
    PsxSelfcheckRecord a{};
    PsxSelfcheckRecord b{};
    char parts[128];
    EXPECT_EQ(psx_selfcheck_compare(&a, &b, parts, sizeof parts), 0);
    EXPECT_STREQ(parts, "");
    // Neither the pads, the title digest, the combination nor the fifth serial-port section count.
    b.pads[0].buttons = 0x1234;
    b.mod = 1;
    b.core = 2;
    b.sio[4] = 3;
    EXPECT_EQ(psx_selfcheck_compare(&a, &b, parts, sizeof parts), 0);
    b.sio[3] = 1;
    b.ram = 1;
    b.cpu = 1;
    b.dma = 1;
    b.sio[0] = 1;
    // The names come in a fixed order, whatever order the fields were changed in: sio[0] is sioR
    // and sio[3] is sioT.
    EXPECT_EQ(psx_selfcheck_compare(&a, &b, parts, sizeof parts), 5);
    EXPECT_STREQ(parts, "cpu,ram,dma,sioR,sioT");
    // Every compared part at once, cut to a small text without overrunning it.
    std::memset(&b, 0xFF, sizeof b);
    EXPECT_EQ(psx_selfcheck_compare(&a, &b, parts, sizeof parts), 14);
    EXPECT_STREQ(parts, "cpu,clk,tim,ram,dirty,av,aux,cd,spad,dma,sioR,sioP,sioM,sioT");
    char small[8];
    // The return value still counts all 14 parts when the text is cut to seven characters and a
    // terminator.
    EXPECT_EQ(psx_selfcheck_compare(&a, &b, small, sizeof small), 14);
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
}

TEST(SelfcheckGprDiff, ListsAtMostTwelveRegisters) {
    uint32_t ref[32] = {};
    uint32_t now[32] = {};
    char text[512];
    const char* tail = nullptr;
    EXPECT_EQ(psx_selfcheck_gpr_diff(ref, now, text, sizeof text, &tail), 0);
    EXPECT_STREQ(text, "(none)");
    EXPECT_STREQ(tail, "");
    now[2] = 0x80001234u;
    now[31] = 1;
    EXPECT_EQ(psx_selfcheck_gpr_diff(ref, now, text, sizeof text, &tail), 2);
    EXPECT_STREQ(text, "r2=00000000/80001234 r31=00000000/00000001");
    EXPECT_STREQ(tail, "");
    // Twelve differences already give the " ..." tail, the same as twenty, so the tail means that
    // the list is full and not that registers were left out.
    for (int differing : {12, 20}) {
        for (int r = 0; r < 32; ++r) now[r] = r < differing ? 0xABu : 0;
        EXPECT_EQ(psx_selfcheck_gpr_diff(ref, now, text, sizeof text, &tail), 12) << differing;
        EXPECT_STREQ(tail, " ...");
        // The entry for r11 has 4 + 8 + 1 + 8 = 21 characters; finding it 21 from the end proves
        // that it is the last one listed.
        EXPECT_EQ(std::string(text).rfind("r11=00000000/000000ab"), std::strlen(text) - 21) << text;
    }
}

TEST(SelfcheckMasher, XorshiftAndTheZeroState) {
    uint32_t s = 0xC0FFEEu;
    // 0x00C0FFEE ^ (x << 13) = 0x1F3D3FEE; ^ (x >> 17) = 0x1F3D3070; ^ (x << 5) = 0xF89B3E70.
    EXPECT_EQ(psx_selfcheck_draw(&s), 0xF89B3E70u);
    EXPECT_EQ(psx_selfcheck_draw(&s), 0x75FB4A9Au);
    // Shifts and exclusive-ors keep a zero state at zero for ever, so a fixed value replaces it
    // both as the result and as the new state.
    s = 0;
    EXPECT_EQ(psx_selfcheck_draw(&s), 0xA5A5A5A5u);
    EXPECT_EQ(s, 0xA5A5A5A5u);
}

TEST(SelfcheckMasher, OneDrawPerFrameWithPressAndReleaseHolds) {
    PsxSelfcheckMasher m{};
    psx_selfcheck_masher_reset(&m, 0xC0FFEEu);
    // All bits set means that no button is pressed.
    EXPECT_EQ(m.word, 0xFFFF);
    uint32_t changes = 0;
    uint32_t presses = 0;
    uint16_t last = 0xFFFF;
    for (int64_t b = 0; b < 5000; ++b) {
        // Taken before the step, since the checks below depend on whether a hold was still running
        // at that point.
        const uint32_t hold_before = m.hold_left;
        const uint32_t rng_before = m.rng;
        const uint16_t w = psx_selfcheck_masher_step(&m, b, 75);
        // Asked again in the same frame: the same word, nothing drawn.
        const uint32_t rng_after = m.rng;
        EXPECT_EQ(psx_selfcheck_masher_step(&m, b, 75), w);
        EXPECT_EQ(m.rng, rng_after);
        // While a hold runs, the word stays, the generator is not advanced and only the counter
        // falls by one.
        if (hold_before > 0) {
            EXPECT_EQ(w, last);
            EXPECT_EQ(m.rng, rng_before);
            EXPECT_EQ(m.hold_left, hold_before - 1);
        } else if (w == 0xFFFF) {
            // The current frame is not part of the count, so a release lasts one to three frames.
            EXPECT_LE(m.hold_left, 2u);
        } else {
            ++presses;
            // A press has one to three frames left after this one, so it lasts two to four.
            EXPECT_GE(m.hold_left, 1u);
            EXPECT_LE(m.hold_left, 3u);
            // Never Select, L3 or R3 (active low: those bits stay set).
            EXPECT_EQ(w & 0x0007, 0x0007);
        }
        if (w != last) ++changes;
        last = w;
    }
    // Holds can follow each other with the same word; only real changes count as edges.
    EXPECT_EQ(m.edges, changes);
    // Without a press the checks in the last branch would never have run.
    EXPECT_GT(presses, 0u);
}

}  // namespace
