// The builtins' option parsers, the request block's appliers and the
// internal resolution a title plug-in asks for.
#include "mods/runtime/mod_host_enh.h"

#include <gtest/gtest.h>

namespace {

using Parser = int32_t (*)(const char*);

// Most rows probe a boundary or a fallback: strength accepts 1 to 100, so "0", "101" and "40%" all
// come back as 50, while "1" and "100" come back as themselves.
TEST(ModHostEnh, ParsersAcceptExactTextsAndFallBack) {
    struct Case {
        Parser parse;
        const char* text;
        int32_t value;
    };
    // The fallback belongs to the parser: -1 for screen kind, tristate and FMV filter, 50 for
    // strength, 15 for the rewind interval. Internal resolution packs three forms into one
    // int32_t: positive line counts ("4k" is 2160), small codes for the named modes, and -(100 +
    // N) for a multiple, so "32x" is -132. "33x" is past the largest multiple and gives -104.
    const Case cases[] = {
        {psx_host_enh_parse_screen_kind, "composite", 2},
        {psx_host_enh_parse_screen_kind, "CRT", -1},
        {psx_host_enh_parse_screen_kind, nullptr, -1},
        {psx_host_enh_parse_tristate, "off", 0},
        {psx_host_enh_parse_tristate, "", -1},
        {psx_host_enh_parse_strength, "0", 50},
        {psx_host_enh_parse_strength, "1", 1},
        {psx_host_enh_parse_strength, "100", 100},
        {psx_host_enh_parse_strength, "101", 50},
        {psx_host_enh_parse_strength, "40%", 50},
        {psx_host_enh_parse_strength, "", 50},
        {psx_host_enh_parse_smoothing, "sharp", 0},
        {psx_host_enh_parse_texture_filter, "xbr", 3},
        {psx_host_enh_parse_texture_filter, "nearest", 0},
        {psx_host_enh_parse_fmv_filter, "sharp", 2},
        {psx_host_enh_parse_fmv_filter, "xbr", -1},
        {psx_host_enh_parse_rewind_depth, "200", 200},
        {psx_host_enh_parse_rewind_depth, "75", 50},
        {psx_host_enh_parse_rewind_interval, "12", 12},
        {psx_host_enh_parse_rewind_interval, "15", 15},
        {psx_host_enh_parse_rewind_interval, "-1", 15},
        {psx_host_enh_parse_rewind_interval, nullptr, 15},
        {psx_host_enh_parse_internal_resolution, "display", -1},
        {psx_host_enh_parse_internal_resolution, "auto", -2},
        {psx_host_enh_parse_internal_resolution, "default", 0},
        {psx_host_enh_parse_internal_resolution, "1x", -101},
        {psx_host_enh_parse_internal_resolution, "32x", -132},
        {psx_host_enh_parse_internal_resolution, "4k", 2160},
        {psx_host_enh_parse_internal_resolution, "4X", -104},
        {psx_host_enh_parse_internal_resolution, "33x", -104},
        {psx_host_enh_parse_internal_resolution, "", -104},
    };
    // c is a reference into the array, so subtracting the array's start from its address gives the
    // row index for the failure message.
    for (const Case& c : cases)
        EXPECT_EQ(c.parse(c.text), c.value) << "case " << (&c - cases) << " \"" << (c.text ? c.text : "(null)") << "\"";
}

TEST(ModHostEnh, InternalResolutionRequestAcceptsNoneOr120To8192Lines) {
    // The request is process-wide state, so it is cleared before the first row and again after the
    // last.
    psx_mod_internal_resolution_reset();
    const struct {
        uint32_t lines;
        int ok;
        int32_t kept;
    } cases[] = {{720, 1, 720}, {119, 0, 720}, {1, 0, 720}, {8193, 0, 720}, {0, 1, 0}, {120, 1, 120}, {8192, 1, 8192}};
    // Row order matters: a refused row must leave the 720 that the first row stored. Zero is below
    // 120 but accepted, because it withdraws the request.
    for (const auto& c : cases) {
        EXPECT_EQ(psx_mod_set_internal_resolution(c.lines), c.ok) << c.lines;
        EXPECT_EQ(psx_mod_internal_resolution_request(), c.kept) << c.lines;
    }
    psx_mod_internal_resolution_reset();
    EXPECT_EQ(psx_mod_internal_resolution_request(), 0);
}

TEST(ModHostEnh, AppliersAnswerZeroUntilInstalledAndResetClearsTheBlock) {
    psx_host_enh_set_live_applier(nullptr);
    psx_host_enh_set_resolution_applier(nullptr);
    EXPECT_EQ(psx_host_enh_apply_live(), 0);
    EXPECT_EQ(psx_host_enh_apply_resolution_live(720), 0);
    // Both appliers return 0 so that the results tell the two calls apart: the live call reports
    // that an applier ran, the resolution call passes on its answer.
    psx_host_enh_set_live_applier([] { return 0; });
    psx_host_enh_set_resolution_applier([] { return 0; });
    EXPECT_EQ(psx_host_enh_apply_live(), 1);  // ran; the look applier's answer is not the result
    EXPECT_EQ(psx_host_enh_apply_resolution_live(720), 0);
    // The appliers are global, so they are removed before the test ends.
    psx_host_enh_set_live_applier(nullptr);
    psx_host_enh_set_resolution_applier(nullptr);

    psx_host_enh_request_audio();
    psx_host_enh_request_rewind(100, 4);
    PsxHostEnhRequests r{};
    psx_host_enh_requests(&r);
    EXPECT_EQ(r.audio.requested, 1);
    EXPECT_EQ(r.rewind.depth, 100);
    // A null destination must simply be ignored.
    psx_host_enh_requests(nullptr);
    psx_host_enh_reset();
    // r still holds 1 and 100 from the earlier read, so the zeros below can only come from the
    // cleared block.
    psx_host_enh_requests(&r);
    EXPECT_EQ(r.audio.requested, 0);
    EXPECT_EQ(r.rewind.requested, 0);
    EXPECT_EQ(r.rewind.depth, 0);
}

}  // namespace
