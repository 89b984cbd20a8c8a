/*
 * Sends the OpenXR, render pass and stereo commands and compares their replies with what the fakes
 * hold. Long replies are checked by their opening, their ending or a distinctive stretch, short
 * ones in full. The fakes keep their state between calls, so a test that sets a failure or
 * captures clears them at its end. Settings for the fakes go through debug_test_on_emu, while what
 * reached them is read back directly.
 */
#include "debug/server/debug_vr_cmds.h"
#include "tests/debug/server/debug_test_fixture.h"
#include "tests/fakes/debug/fake_debug_vr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class VrDiag : public DebugCommandTest {};

TEST_F(VrDiag, TheBridgeWithoutARuntimeRefusesToEnable) {
    const std::string off = ask("\"cmd\":\"openxr_stats\"");
    // rfind with position 0 can match just at the start, so comparing with 0 tests for a prefix.
    // The same form is used in the other tests here.
    EXPECT_EQ(off.rfind("{\"id\":1,\"ok\":true,\"compiled\":0,\"enabled\":0,\"initialized\":0,\"running\":0,\"state\":0,"
                        "\"tracking\":0,\"frame_open\":0,\"result\":0,\"stage\":\"not_compiled\",\"runtime\":\"\",\"last_failure\":\"\",",
                        0),
              0u)
        << "reply: " << off;
    EXPECT_NE(off.find(",\"surface_failures\":0}\n"), std::string::npos);
    EXPECT_EQ(ask("\"cmd\":\"openxr_control\",\"enable\":1"), error("OpenXR enable refused (not compiled or rendering)"));
    // Disabling is not refused: the reply carries the stage, which is unchanged.
    EXPECT_NE(ask("\"cmd\":\"openxr_control\",\"enable\":0").find("\"stage\":\"not_compiled\""), std::string::npos);

    // At rest: every pose inactive; a recentre advances the sequence.
    const std::string rest = ask("\"cmd\":\"openxr_hands\"");
    EXPECT_EQ(debug_test_count(rest, "{\"active\":0,\"flags\":0,"), 4) << rest;
    // The 11 added characters are the key with its quotes and colon, so the parse begins at the
    // digits. The number is read rather than assumed, because an earlier recentre would have moved
    // it.
    const unsigned long long sequence = std::strtoull(rest.c_str() + rest.find("\"sequence\":") + 11, nullptr, 10);
    ask("\"cmd\":\"openxr_control\",\"recenter\":1");
    EXPECT_EQ(ask("\"cmd\":\"openxr_hands\"").rfind("{\"id\":1,\"ok\":true,\"sequence\":" + std::to_string(sequence + 1) + ",", 0),
              0u);

    const std::string views = ask("\"cmd\":\"openxr_views\"");
    // This reply spans several lines, so the newlines are counted: three inside it and one at its
    // end. The second eye's object starts a line with its comma.
    EXPECT_EQ(debug_test_count(views, "\n"), 4);
    EXPECT_NE(views.find("\n,{\"eye\":1,\"position_m\":[0.000000,0.000000,0.000000],"), std::string::npos) << views;
    EXPECT_EQ(views.substr(views.size() - 3), "]}\n");
    EXPECT_EQ(ask("\"cmd\":\"openxr_input\"").rfind("{\"id\":1,\"ok\":true,\"sequence\":0,\"synthetic\":0,", 0), 0u);
}

TEST_F(VrDiag, RenderPassStatsEmbedTheLastRefusal) {
    const std::string none = ask("\"cmd\":\"render_pass_stats\"");
    EXPECT_NE(none.find("\"promotions\":0,\"pass_presents\":1,\"blended_presents\":2,\"expired\":3,\"late_presents\":8,"
                        "\"unmatched_flips\":4,\"early_presents\":5,\"cost_us\":6,\"cost_rewarms\":9,\"frame_images\":7,"
                        "\"journaled\":11,\"image_textures\":2,\"image_bytes\":4096,\"status\":0,\"backups_reused\":12,"),
              std::string::npos)
        << none;
    EXPECT_NE(none.find("\"budget_ms\":4.500,\"wanted\":0,\"planned\":0},\"last_failure\":null,\"last_abort_detail\":\"\","),
              std::string::npos);
    // A failure turns last_failure from null into an object that embeds the details, with the
    // reason given here.
    debug_test_on_emu([] { fake_vr_set_failure("status"); });
    const std::string refused = ask("\"cmd\":\"render_pass_stats\"");
    EXPECT_NE(refused.find("\"refused\":3,"), std::string::npos);
    EXPECT_NE(refused.find("\"last_failure\":{\"reason\":\"status\",\"attempt\":3,\"plan\":0,\"guest_cycle\":0,\"status\":0,"
                           "\"alpha_q16\":0,\"struct_size\":0,\"rect\":{\"x\":0,\"y\":0,\"w\":320,\"h\":0},\"gl\":{\"reason\":"
                           "\"\",\"resource\":\"fbo\","),
              std::string::npos)
        << refused;
    // An empty reason clears the failure for later tests.
    debug_test_on_emu([] { fake_vr_set_failure(""); });
}

TEST_F(VrDiag, RefusalSwitchAndConfinedDumpFolders) {
    // With no "on" argument the switch defaults to 1.
    EXPECT_EQ(ask("\"cmd\":\"render_pass_refuse\""), ok("\"on\":1,\"status\":3"));
    EXPECT_EQ(fake_vr_refusing(), 1);
    EXPECT_EQ(ask("\"cmd\":\"render_pass_refuse\",\"on\":0"), ok("\"on\":0,\"status\":0"));

    struct Case {
        const char* args;
        const char* error;
    };
    // The missing path is reported ahead of a bad count: stereo_dump with count 0 says "missing
    // path" alone, but "count must be 1..100" once a path is given. Absolute paths and those
    // climbing with ".." are refused.
    const Case refusals[] = {
        {"\"cmd\":\"render_pass_dump\",\"count\":3", "missing path"},
        {"\"cmd\":\"render_pass_dump\",\"path\":\"/tmp/x\"", "path not allowed"},
        {"\"cmd\":\"stereo_dump\",\"count\":0", "missing path"},
        {"\"cmd\":\"stereo_dump\",\"count\":101", "missing path"},
        {"\"cmd\":\"stereo_dump\",\"path\":\"../up\"", "path not allowed"},
        {"\"cmd\":\"stereo_dump\",\"count\":0,\"path\":\"pairs\"", "count must be 1..100"},
        {"\"cmd\":\"stereo_dump\",\"count\":101,\"path\":\"pairs\"", "count must be 1..100"},
    };
    for (const Case& c : refusals) EXPECT_EQ(ask(c.args), error(c.error)) << c.args;
    int32_t count = -1;
    // Still empty, so none of the refused requests reached the stereo dump.
    EXPECT_STREQ(fake_vr_stereo_dump(&count), "");

    // With the variable set, the relative path is joined to that folder. The count of 100 is the
    // highest stereo_dump takes.
    setenv("PSX_DEBUG_OUT_DIR", "/tmp/qv_out", 1);
    EXPECT_EQ(ask("\"cmd\":\"stereo_dump\",\"count\":100,\"path\":\"pairs\""), ok("\"count\":100"));
    EXPECT_STREQ(fake_vr_stereo_dump(&count), "/tmp/qv_out/pairs");
    EXPECT_EQ(count, 100);
    unsetenv("PSX_DEBUG_OUT_DIR");
    // Without the variable the relative path is passed on as given. Here a count of 0 is accepted,
    // unlike in stereo_dump.
    EXPECT_EQ(ask("\"cmd\":\"render_pass_dump\",\"count\":0,\"path\":\"frames\""), ok("\"count\":0"));
    EXPECT_STREQ(fake_vr_pass_dump(&count), "frames");
    EXPECT_EQ(count, 0);
}

TEST_F(VrDiag, StereoStatsListTheCaptures) {
    const std::string empty = ask("\"cmd\":\"stereo_stats\"");
    // Hashes are padded with zeros to 16 digits.
    EXPECT_NE(empty.find("\"eye_hashes\":[\"0000000000000000\",\"0000000000abcdef\"],"), std::string::npos) << empty;
    EXPECT_NE(empty.find(",\"captures\":[]}\n"), std::string::npos);
    debug_test_on_emu([] { fake_vr_set_captures(100); });
    const std::string full = ask("\"cmd\":\"stereo_stats\"");
    EXPECT_EQ(debug_test_count(full, "{\"pair_id\":"), 100);
    // The expected text runs to the end of the reply, so the list of 100 captures must arrive
    // complete and properly closed.
    EXPECT_NE(full.find("{\"pair_id\":199,\"guest_cycle\":0,\"width\":320,\"height\":240,\"left_eye\":0,\"right_eye\":1,"
                        "\"view_offset\":[[0,0,0],[-64,0,0]]}]}\n"),
              std::string::npos);
    debug_test_on_emu([] { fake_vr_set_captures(0); });
}

}  // namespace
