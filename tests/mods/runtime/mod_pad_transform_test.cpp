// Mod pad transforms: registration checks, checked results with the
// neutral pad in their place, and the neutral pad after a removal.
#include "mods/runtime/mod_pad_transform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Plays the part of a mod's pad callback and checks what the host hands over in each case: the
// mod's output, the host's own proposal, a neutral pad, or nothing. The tests steer the fake
// callback through the reply and result globals and read back the proposal it was given.
// Transforms are held per player in global state, and removing one leaves a neutral pad waiting,
// so the fixture has to clear both.
PSXModPadOutput g_xf_reply{};
// 1 hands over the callback's output, 0 declines and leaves the host's proposal in force.
int g_xf_result = 1;
PSXModPadOutput g_xf_seen{};

int fake_transform(const PSXModPadFrame*, PSXModPadOutput* out) {
    // The output arrives already filled with the host's proposal, so it is saved before the reply
    // overwrites it.
    g_xf_seen = *out;
    *out = g_xf_reply;
    return g_xf_result;
}

PSXModPadTransform xf_record(uint32_t allowed, uint32_t initial) {
    return PSXModPadTransform{24, allowed, initial, 0, fake_transform};
}

// Buttons 0xFF00, sticks 1 to 4 and current pad type 2; the neutral pad and the proposal take
// their type from here.
const PSXModPadFrame kXfFrame{44, 0, 0xFF00u, 1, 2, 3, 4, 2, 0, 0, 0};

class ModPadTransform : public testing::Test {
  protected:
    void SetUp() override {
        g_xf_reply = PSXModPadOutput{40, 0x1234u, 2, 5, 6, 7, 8, 9, 10, 11};
        g_xf_result = 1;
        mod_pad_transform_reset();
        PSXModPadOutput out{};
        // The reset may leave one neutral pad waiting for a player whose transform it removed. One
        // run for each player uses it up, so that no test receives a pad from the one before.
        for (int32_t p = 0; p < 2; ++p) mod_pad_transform_run(p, &kXfFrame, nullptr, &out);
    }
    // The same steps again, so neither a transform nor a waiting pad outlives the test.
    void TearDown() override { SetUp(); }
    static std::string rejected(PSXModPadTransform t) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_mod_set_pad_transform(0, &t), 0);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(ModPadTransform, RegistrationChecksTheRecord) {
    // allowed_types has one bit per type: 0x5 allows 0 and 2, so an initial type of 1 is refused
    // and 2 is accepted below.
    EXPECT_EQ(rejected(xf_record(0x5, 1)),
              "quelvaron: mod pad transform (player 0) rejected: struct_size 24 (expected 24), callback set, "
              "allowed_types 0x5, initial_type 1\n");
    PSXModPadTransform t = xf_record(0x5, 2);
    ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
    EXPECT_EQ(mod_pad_transform_initial_type(0), 2);
    t.callback = nullptr;
    EXPECT_EQ(rejected(t),
              "quelvaron: mod pad transform (player 0) rejected: struct_size 24 (expected 24), callback NULL, "
              "allowed_types 0x5, initial_type 2\n");
    // No type allowed, a bit beyond type 3, an initial type 4 outside mask 0xF, and a struct size
    // of 20.
    for (PSXModPadTransform bad : {xf_record(0, 0), xf_record(16, 0), xf_record(0xF, 4), PSXModPadTransform{20, 1, 0, 0,
                                                                                                   fake_transform}}) {
        rejected(bad);
    }
    EXPECT_EQ(mod_pad_transform_initial_type(0), 2);  // the accepted one stays
    EXPECT_EQ(psx_mod_set_pad_transform(2, &t), 0);
    // -1 stands for a player without a transform.
    EXPECT_EQ(mod_pad_transform_initial_type(1), -1);
}

TEST_F(ModPadTransform, AcceptedOutputIsDelivered) {
    const PSXModPadTransform t = xf_record(0x4, 2);
    ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
    PSXModPadOutput out{};
    ASSERT_EQ(mod_pad_transform_run(0, &kXfFrame, nullptr, &out), 1);
    EXPECT_EQ(out.buttons, 0x1234u);
    EXPECT_EQ(out.negcon_l, 11u);
    // The proposal built from the frame.
    EXPECT_EQ(g_xf_seen.buttons, 0xFF00u);
    EXPECT_EQ(g_xf_seen.pad_type, 2u);
    EXPECT_EQ(g_xf_seen.ry, 4u);
    // The frame has no such values to offer, so a proposal built from it holds 0 here.
    EXPECT_EQ(g_xf_seen.negcon_i, 0u);
    // A callback that declines delivers the host's own proposal.
    g_xf_result = 0;
    // Its type 1 is outside the allowed mask 0x4 and is delivered all the same: the mask limits
    // what the callback returns, not the host's proposal.
    const PSXModPadOutput base{40, 0xAAAAu, 1, 9, 9, 9, 9, 1, 2, 3};
    ASSERT_EQ(mod_pad_transform_run(0, &kXfFrame, &base, &out), 1);
    EXPECT_EQ(out.buttons, 0xAAAAu);
    EXPECT_EQ(out.negcon_ii, 2u);
    // No transform for player 1, then no frame: both return 0, which tells the caller that there
    // is nothing to use.
    EXPECT_EQ(mod_pad_transform_run(1, &kXfFrame, nullptr, &out), 0);
    EXPECT_EQ(mod_pad_transform_run(0, nullptr, nullptr, &out), 0);
}

// A type the transform does not allow (or any out-of-range value) gives
// the neutral output with the frame's current type.
TEST_F(ModPadTransform, InvalidOutputIsNeutral) {
    const PSXModPadTransform t = xf_record(0x5, 0);
    ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
    // One fault per row: a type outside mask 0x5, buttons over 16 bits, type 4, a value of 256
    // where 255 is the most a byte holds, and a struct size of 36.
    const PSXModPadOutput bad[] = {{40, 0, 1, 1, 1, 1, 1, 0, 0, 0},
                                   {40, 0x10000u, 0, 1, 1, 1, 1, 0, 0, 0},
                                   {40, 0, 4, 1, 1, 1, 1, 0, 0, 0},
                                   {40, 0, 2, 1, 1, 1, 1, 0, 0, 256},
                                   {36, 0, 2, 1, 1, 1, 1, 0, 0, 0}};
    testing::internal::CaptureStderr();
    for (const PSXModPadOutput& b : bad) {
        g_xf_reply = b;
        PSXModPadOutput out{};
        // Still 1, because the neutral pad is a result the caller has to use.
        ASSERT_EQ(mod_pad_transform_run(0, &kXfFrame, nullptr, &out), 1);
        EXPECT_EQ(out.struct_size, 40u);
        EXPECT_EQ(out.buttons, 0xFFFFu);
        EXPECT_EQ(out.pad_type, 2u);
        EXPECT_EQ(out.lx, 128u);
        EXPECT_EQ(out.negcon_l, 0u);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // Five bad frames but a single line, for the first of them: a callback that fails on every
    // frame must not flood the log.
    EXPECT_EQ(err,
              "quelvaron: mod pad transform (player 0) returned an invalid frame (struct_size 40, type 1, buttons "
              "0x0); delivering neutral (1 so far)\n");
}

TEST_F(ModPadTransform, RemovalDeliversOneNeutralPad) {
    const PSXModPadTransform t = xf_record(0x1, 0);
    ASSERT_EQ(psx_mod_set_pad_transform(1, &t), 1);
    mod_pad_transform_reset();
    EXPECT_EQ(mod_pad_transform_initial_type(1), -1);
    PSXModPadOutput out{};
    // The transform is already gone, yet one more run returns 1 with a neutral pad, so buttons the
    // mod was holding are let go. The next run returns 0.
    ASSERT_EQ(mod_pad_transform_run(1, &kXfFrame, nullptr, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFFFu);
    // The type is the frame's, even though the removed transform allowed only type 0.
    EXPECT_EQ(out.pad_type, 2u);
    EXPECT_EQ(mod_pad_transform_run(1, &kXfFrame, nullptr, &out), 0);
    // Removing with null does the same; removing nothing hands over nothing.
    ASSERT_EQ(psx_mod_set_pad_transform(1, &t), 1);
    ASSERT_EQ(psx_mod_set_pad_transform(1, nullptr), 1);
    EXPECT_EQ(mod_pad_transform_run(1, &kXfFrame, nullptr, &out), 1);
    // Succeeds with nothing to remove, but leaves no neutral pad waiting.
    ASSERT_EQ(psx_mod_set_pad_transform(1, nullptr), 1);
    EXPECT_EQ(mod_pad_transform_run(1, &kXfFrame, nullptr, &out), 0);
}

}  // namespace
