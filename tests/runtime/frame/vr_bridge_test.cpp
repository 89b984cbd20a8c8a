/*
 * Checks the OpenXR bridge in a build where the backend reports itself as not compiled. Session
 * and frame calls must then return 0, while argument checks, record resets and sequence numbers
 * still work. Callers pass records whose size field must match before the bridge writes to them.
 * Hands, recenter, input and shutdown are tied together by one sequence, so the order of calls in
 * the last test matters.
 */
#include "runtime/frame/vr_bridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

TEST(VrBridgeTest, EnableReportsNotCompiledAndNothingRuns) {
    EXPECT_EQ(psx_openxr_enable(1), 0);
    PsxOpenxrStats s;
    // The junk fill proves that the zeros checked below were written by the call and were not
    // there already.
    std::memset(&s, 0xAB, sizeof(s));
    psx_openxr_stats(&s);
    EXPECT_STREQ(s.stage, "not_compiled");
    EXPECT_EQ(s.compiled, 0u);
    EXPECT_EQ(s.enabled, 0u);
    EXPECT_EQ(s.surface_uploads, 0u);
    // Turning the bridge off succeeds even though turning it on cannot.
    EXPECT_EQ(psx_openxr_enable(0), 1);
    EXPECT_EQ(psx_openxr_session_active(), 0);
    EXPECT_EQ(psx_openxr_view(0), 0);
    EXPECT_EQ(psx_openxr_begin(640, 480, 0.0), 0);
    EXPECT_EQ(psx_openxr_quad(1.0, 1.0, 0.75), 0);
    EXPECT_EQ(psx_openxr_end(1, nullptr), 0);
    psx_openxr_stats(nullptr);
    EXPECT_EQ(psx_openxr_interp_gate(1, 1, 1, 1), 1);
    // Clearing just the third argument closes the gate that was open one line earlier.
    EXPECT_EQ(psx_openxr_interp_gate(1, 1, 0, 1), 0);
}

TEST(VrBridgeTest, SurfaceValidation) {
    std::vector<uint8_t> pixels(1024 * 1024 * 4, 0x7F);
    PsxOpenxrSurface ok{};
    ok.size = sizeof(PsxOpenxrSurface);
    ok.width = ok.height = 1024;
    ok.position[2] = -1.5f;
    ok.orientation[3] = 1.0f;
    ok.scale_x = ok.scale_y = 0.5f;
    ok.pixels = pixels.data();
    EXPECT_EQ(psx_openxr_surface_valid(&ok), 1);
    const float norm102 = std::sqrt(1.02f);
    const struct {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers and fit in this
        // table.
        void (*spoil)(PsxOpenxrSurface*);
    } bad[] = {
        {"size", [](PsxOpenxrSurface* d) { d->size = 63; }},
        {"index", [](PsxOpenxrSurface* d) { d->index = 2; }},
        {"width 1025", [](PsxOpenxrSurface* d) { d->width = 1025; }},
        {"height 0", [](PsxOpenxrSurface* d) { d->height = 0; }},
        {"flag", [](PsxOpenxrSurface* d) { d->flag = 2; }},
        {"position", [](PsxOpenxrSurface* d) { d->position[0] = 100.5f; }},
        {"nan", [](PsxOpenxrSurface* d) { d->position[1] = NAN; }},
        {"scale", [](PsxOpenxrSurface* d) { d->scale_y = 2.5f; }},
        {"pixels", [](PsxOpenxrSurface* d) { d->pixels = nullptr; }},
    };
    for (const auto& b : bad) {
        // Each case starts from a fresh valid copy, so a refusal can come only from the one
        // spoiled field.
        PsxOpenxrSurface d = ok;
        b.spoil(&d);
        EXPECT_EQ(psx_openxr_surface_valid(&d), 0) << b.what;
    }
    PsxOpenxrSurface q = ok;
    // The other orientation parts are 0, so this value squared is the whole squared norm. 1.02 is
    // refused and 1.009 accepted, so the tolerance lies between them.
    q.orientation[3] = norm102;  // squared norm 1.02
    EXPECT_EQ(psx_openxr_surface_valid(&q), 0);
    q.orientation[3] = std::sqrt(1.009f);
    EXPECT_EQ(psx_openxr_surface_valid(&q), 1);
    // No session tracks or opens a frame: nothing is stored.
    EXPECT_EQ(psx_openxr_surface(&ok), 0);
    PsxOpenxrSurface got{};
    EXPECT_EQ(psx_openxr_surface_get(0, &got), 0);
}

TEST(VrBridgeTest, RecordsWithAWrongSizeAreRefusedUntouched) {
    PsxOpenxrHands hands;
    std::memset(&hands, 0x5A, sizeof(hands));
    hands.size = 239;
    PsxOpenxrHands before = hands;
    EXPECT_EQ(psx_openxr_hands(&hands), 0);
    EXPECT_EQ(std::memcmp(&hands, &before, sizeof(hands)), 0);

    // Earlier calls in the process may have moved the counter, so later checks are relative to
    // this value.
    const uint64_t seq = psx_openxr_recenter();
    EXPECT_EQ(psx_openxr_recenter(), seq + 1);
    hands.size = sizeof(PsxOpenxrHands);
    ASSERT_EQ(psx_openxr_hands(&hands), 1);
    EXPECT_EQ(hands.sequence, seq + 1);
    // The all-ones age accompanies a record with no focus, in place of a real age in milliseconds.
    EXPECT_EQ(hands.age_ms, 0xFFFFFFFFu);
    EXPECT_EQ(hands.focused, 0u);

    PsxOpenxrInput input;
    std::memset(&input, 0x33, sizeof(input));
    input.size = 95;
    EXPECT_EQ(psx_openxr_input(&input), 0);
    // The fill pattern survives, so the refused call did not clear the record before checking its
    // size.
    EXPECT_EQ(input.focused, 0x33333333u);
    input.size = sizeof(PsxOpenxrInput);
    PsxOpenxrInput snap{};
    psx_openxr_input_snapshot(&snap);
    ASSERT_EQ(psx_openxr_input(&input), 1);
    // The snapshot gives the base number, and the read that follows must be exactly one higher.
    EXPECT_EQ(input.sequence, snap.sequence + 1);
    EXPECT_EQ(input.focused, 0u);
    EXPECT_EQ(input.size, 96u);
    // Reading input resets the hand record with a new sequence.
    ASSERT_EQ(psx_openxr_hands(&hands), 1);
    EXPECT_EQ(hands.sequence, seq + 2);
    // Shutdown takes the next number too. The refused input call and the hand reads took none, or
    // this would be higher than seq + 3.
    EXPECT_EQ(psx_openxr_shutdown(), seq + 3);
}

}  // namespace
