/*
 * Compares a predicted stick sample with the corrected one and pins down how the contract judges
 * the pair: whether the correction is significant, whether the prediction may stand, and which
 * class the change falls into. The cases sit mostly in tables of samples with the expected result,
 * many of them right at a threshold and one step past it. Every test starts from the default
 * parameters that the fixture loads. The decision is tested first without hooks and then with
 * hooks that give prepared answers, which shows where each hook comes in the order of the checks.
 */
#include "net/rollback/dnet_stick_contract.h"

#include <gtest/gtest.h>

namespace {

// The first field is 10 in every sample, so two samples differ only in what a case spells out. The
// coordinates must fit -128 to 127.
DNetStickSample Stick(int x, int y, uint16_t buttons = 0xFFFF, uint8_t invented = 0) {
    return DNetStickSample{10, buttons, static_cast<int8_t>(x), static_cast<int8_t>(y), invented};
}

struct Contract : testing::Test {
    DNetContractParams p;
    // Runs before each test, so a test may change a parameter without affecting the next one.
    void SetUp() override { dnet_input_contract_params_init_defaults(&p); }
};

// The tables below are built on these numbers, so a changed default also shifts their edge cases.
TEST_F(Contract, DefaultsAreTheDocumentedThresholds) {
    EXPECT_EQ(p.release_zone, 12);
    EXPECT_EQ(p.rest_zone, 14);
    EXPECT_EQ(p.jitter_max, 3);
    EXPECT_EQ(p.drift_max, 12);
    EXPECT_EQ(p.analog_deadzone, 12);
    EXPECT_EQ(p.sign_min, 8);
    EXPECT_EQ(p.spare_zone, 14);
    EXPECT_EQ(p.flip_min, 4);
    EXPECT_EQ(p.jump_max, 40);
    EXPECT_EQ(p.dash_gate, 56);
    EXPECT_EQ(p.digital_value, 85);
}

TEST_F(Contract, Significance) {
    // The relaxed flag matters for the row that goes from Y 85 to 20. The step of 65 is above
    // jump_max = 40 and counts in strict mode, but relaxed mode lets a digital Y go. The last row
    // needs arithmetic wider than int8_t, since 127 - (-128) = 255.
    struct Case {
        DNetStickSample P, C;
        int relaxed, want;
        const char* why;
    } cases[] = {
        {Stick(0, 0), Stick(12, 0), 0, 0, "difference 12 is not above the release zone"},
        {Stick(0, 0), Stick(13, 0), 0, 1, "leaves the zone"},
        {Stick(30, 0), Stick(-30, 0), 0, 1, "X sign flip"},
        {Stick(0, 30), Stick(0, -30), 0, 1, "Y has no flip test: only the jump of 60"},
        {Stick(40, 0), Stick(52, 0), 0, 0, "drift of 12"},
        {Stick(40, 0), Stick(53, 0), 0, 1, "drift of 13"},
        {Stick(40, 0), Stick(40, 0, 0xFFFE), 0, 1, "buttons"},
        {Stick(0, 85), Stick(0, 20), 1, 0, "relaxed: digital Y let go"},
        {Stick(0, 85), Stick(0, 20), 0, 1, "strict: the same is significant"},
        {Stick(-128, 0), Stick(127, 0), 0, 1, "extremes: full-width difference"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dnet_input_contract_correction_is_significant(&c.P, &c.C, c.relaxed, &p), c.want) << c.why;
    // Without a prediction there is nothing to compare, so the correction counts as significant.
    EXPECT_EQ(dnet_input_contract_correction_is_significant(nullptr, &cases[0].C, 0, &p), 1);
}

TEST_F(Contract, ReplaceDecisionWithoutHooks) {
    // A result of 0 refuses to let the prediction stand, and the other numbers tell which rule
    // accepted it. In analog mode a step of 2 passes as jitter (limit 3) and a step of 10 as drift
    // (limit 12). The step from 50 to 60 is also 10, but it crosses the dash gate at 56 and is
    // refused.
    struct Case {
        DNetStickSample P, C;
        int analog, want;
    } cases[] = {
        {Stick(40, 0), Stick(0, 0), 0, 0},          // release
        {Stick(40, 0), Stick(35, 0), 0, 9},         // not significant
        {Stick(40, 0), Stick(40, 0, 0xFFFE), 0, 0}, // buttons
        {Stick(40, 0), Stick(40, 0), 0, 2},         // identical
        {Stick(40, 0), Stick(42, 1), 1, 5},         // jitter
        {Stick(40, 0), Stick(50, 0), 1, 6},         // drift
        {Stick(40, 0), Stick(85, 0), 1, 0},         // digital
        {Stick(50, 0), Stick(60, 0), 1, 0},         // dash gate 56 between them
        {Stick(40, 0, 0xFFFF, 1), Stick(42, 0), 1, 0},  // invented prediction, no hooks
        {Stick(40, 0), Stick(40, 0, 0xFFFE), 1, 0},
    };
    // The coordinates are cast to int for the message because an int8_t would be printed as a
    // character.
    for (const Case& c : cases)
        EXPECT_EQ(dnet_input_contract_stick_replace_decide(&c.P, &c.C, c.analog, &p, nullptr), c.want)
            << "P(" << int(c.P.stick_x) << "," << int(c.P.stick_y) << ") C(" << int(c.C.stick_x) << ","
            << int(c.C.stick_y) << ") analog " << c.analog;
}

// Prepared answers for the hooks. All start at 0, so a test names only the hook that is to say
// yes.
struct Answers {
    int identical = 0, same_buttons = 0, analog = 0, veto = 0, drift = 0, digital = 0;
    int calls = 0;
};
Answers* A(void* u) { return static_cast<Answers*>(u); }

// The hooks keep the pointer, so the answers must live as long as the returned struct is in use.
DNetStickHooks hooks_for(Answers* a) {
    DNetStickHooks h{};
    h.user = a;
    h.on_identical = [](void* u, const DNetStickSample*, int, const DNetContractParams*) { return ++A(u)->calls, A(u)->identical; };
    h.on_same_buttons = [](void* u, const DNetStickSample*, int) { return ++A(u)->calls, A(u)->same_buttons; };
    h.on_analog = [](void* u, int, int, int, int) { return ++A(u)->calls, A(u)->analog; };
    h.veto = [](void* u) { return ++A(u)->calls, A(u)->veto; };
    h.on_invented_drift = [](void* u) { return ++A(u)->calls, A(u)->drift; };
    h.on_digital = [](void* u, const DNetStickSample*) { return ++A(u)->calls, A(u)->digital; };
    return h;
}

TEST_F(Contract, ReplaceDecisionHooks) {
    const DNetStickSample P = Stick(40, 0), Pinv = Stick(40, 0, 0xFFFF, 1);
    // The answers are taken by value, so every call gets a fresh copy, which lives until the
    // decision is made.
    auto decide = [&](Answers a, const DNetStickSample& pp, const DNetStickSample& c, int analog) {
        DNetStickHooks h = hooks_for(&a);
        return dnet_input_contract_stick_replace_decide(&pp, &c, analog, &p, &h);
    };
    EXPECT_EQ(decide({.identical = 1}, Pinv, Pinv, 1), 1);
    EXPECT_EQ(decide({.identical = 0}, Pinv, Pinv, 1), 2);
    EXPECT_EQ(decide({.identical = 1}, P, P, 1), 2) << "only an invented prediction asks";
    // This hook is asked before the stick is compared, so its yes lets even a jump from 40 to -90
    // pass.
    EXPECT_EQ(decide({.same_buttons = 1}, P, Stick(-90, 0), 0), 3);
    EXPECT_EQ(decide({.digital = 1}, P, Stick(40, 0, 0xFFFE), 0), 8);
    EXPECT_EQ(decide({.digital = 1}, P, Stick(0, 0), 0), 0) << "a release is refused before the hook";
    // Without the hook this step of 10 would pass as drift with result 6, so 4 shows that the hook
    // is asked first.
    EXPECT_EQ(decide({.analog = 1}, P, Stick(50, 0), 1), 4);
    // The step of 2 would otherwise pass as jitter; the veto comes before the thresholds.
    EXPECT_EQ(decide({.veto = 1}, P, Stick(42, 0), 1), 0);
    EXPECT_EQ(decide({}, P, Stick(42, 0), 1), 5) << "a real prediction falls through to the thresholds";
    // For an invented prediction the hook alone is not enough: the step must also stay within
    // drift_max, so 12 passes and 13 does not.
    EXPECT_EQ(decide({.drift = 1}, Pinv, Stick(52, 0), 1), 7);
    EXPECT_EQ(decide({.drift = 1}, Pinv, Stick(53, 0), 1), 0) << "beyond drift_max";
    // The step is within the jitter limit, yet an invented prediction is refused when its hook
    // says no.
    EXPECT_EQ(decide({.drift = 0}, Pinv, Stick(42, 0), 1), 0);
}

TEST_F(Contract, PredicatesAndClassification) {
    // The deadzone of 12 includes its edge, so 12 on both axes is not analog while 13 on one axis
    // is.
    EXPECT_EQ(dnet_input_contract_stick_looks_analog(12, 12, &p), 0);
    EXPECT_EQ(dnet_input_contract_stick_looks_analog(13, 0, &p), 1);
    // X is at the digital value of 85, here negative, so the sample is not taken as analog
    // although Y is 40.
    EXPECT_EQ(dnet_input_contract_stick_looks_analog(-85, 40, &p), 0);
    EXPECT_EQ(dnet_input_contract_stick_same_analog_intent(30, 0, -30, 0, &p), 0);
    // The Y values have opposite signs but stay below sign_min = 8, so the flip is ignored.
    EXPECT_EQ(dnet_input_contract_stick_same_analog_intent(30, 7, 30, -7, &p), 1);
    // Both values are beyond the gate in size, but on opposite sides, and that counts as a
    // disagreement.
    EXPECT_EQ(dnet_input_contract_stick_dash_gate_disagree_x(60, -60, &p), 1);
    EXPECT_EQ(dnet_input_contract_stick_dash_gate_disagree_x(60, 70, &p), 0);
    // A gate of 0 turns the test off; with 56, the values 10 and 70 would lie on either side of
    // it.
    p.dash_gate = 0;
    EXPECT_EQ(dnet_input_contract_stick_dash_gate_disagree_x(10, 70, &p), 0);
    // Puts the gate back, because the classification below uses the same parameters.
    dnet_input_contract_params_init_defaults(&p);

    const int32_t zone = 12;
    const DNetStickSample P40 = Stick(40, 0), C0 = Stick(0, 0), C20 = Stick(20, 0);
    EXPECT_EQ(dnet_input_contract_stick_replace_is_release(&P40, &C0, &zone), 1);
    EXPECT_EQ(dnet_input_contract_stick_replace_is_release(&P40, &C20, &zone), 1);  // 20 + 12 < 40
    EXPECT_EQ(dnet_input_contract_stick_replace_is_release(nullptr, &C0, &zone), 0);

    // The classes are 0 for changed buttons, 1 for a release, 2 for leaving rest, 3 for jitter, 4
    // for drift and 5 for a larger step. From 40, a move to 42 is thus 3, to 50 is 4 and to 70 is
    // 5.
    struct Case {
        DNetStickSample P, C;
        int want;
    } cases[] = {
        {Stick(0, 0), Stick(0, 0, 0xFFFE), 0}, {Stick(40, 0), Stick(0, 0), 1}, {Stick(0, 0), Stick(20, 0), 2},
        {Stick(40, 0), Stick(42, 0), 3},       {Stick(40, 0), Stick(50, 0), 4}, {Stick(40, 0), Stick(70, 0), 5},
        {Stick(40, 0), Stick(85, 0), 5},
    };
    for (const Case& c : cases) EXPECT_EQ(dnet_input_contract_classify_correction(&c.P, &c.C, &p), c.want);
}

}  // namespace
