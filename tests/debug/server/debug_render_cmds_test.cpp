/*
 * Exercises the render commands against a fake renderer that keeps settings between requests. A
 * test sends a request with ask and compares the reply with the text built by ok or error. Since
 * settings persist within a test, many checks send a bad value after a good one and expect the
 * good one back. Where the reply alone would not prove what was applied, the test reads the fake
 * directly.
 */
#include "debug/server/debug_render_cmds.h"
#include "tests/debug/server/debug_test_fixture.h"
#include "tests/fakes/debug/fake_debug_render.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class RenderControls : public DebugCommandTest {
protected:
    // The override replaces the base class's SetUp, so that one has to be called by hand. The
    // reset then gives each test the same starting settings.
    void SetUp() override {
        DebugCommandTest::SetUp();
        debug_test_on_emu([] { fake_render_reset(); });
    }
    // Resets once more so that settings left by a test do not reach later tests in the same
    // process.
    void TearDown() override {
        debug_test_on_emu([] { fake_render_reset(); });
    }
};

TEST_F(RenderControls, SettersEchoTheValueInForce) {
    struct Case {
        const char* request;
        const char* reply;
    };
    // The rows run in order on shared state, so moving one can change the replies after it. For
    // dithering, 7 falls back to 0, 1 is stored, and then both -4 and a missing mode leave the 1
    // standing. The texture_lod row with aniso 32 is cut to 16 and still shows mode 1 from the row
    // before it.
    const Case cases[] = {
        {"\"cmd\":\"dithering\",\"mode\":2", "\"mode\":2"},
        {"\"cmd\":\"dithering\",\"mode\":7", "\"mode\":0"},
        {"\"cmd\":\"dithering\",\"mode\":1", "\"mode\":1"},
        {"\"cmd\":\"dithering\",\"mode\":-4", "\"mode\":1"},
        {"\"cmd\":\"dithering\"", "\"mode\":1"},
        {"\"cmd\":\"accurate_blending\",\"on\":1", "\"on\":1"},
        {"\"cmd\":\"accurate_blending\",\"on\":true", "\"on\":1"},  // a word is no number: nothing changes
        {"\"cmd\":\"texture_filter\",\"mode\":3", "\"mode\":3"},
        {"\"cmd\":\"texture_lod\",\"mode\":1", "\"mode\":1,\"aniso\":1"},
        {"\"cmd\":\"texture_lod\",\"aniso\":32", "\"mode\":1,\"aniso\":16"},
        {"\"cmd\":\"fmv_chroma\",\"on\":1", "\"on\":1,\"frames\":9"},
        {"\"cmd\":\"post_aa\",\"mode\":2", "\"mode\":2,\"passes\":3,\"gpu_us\":0.0"},
        {"\"cmd\":\"gl_texwin_batch\",\"on\":5", "\"on\":1"},
        {"\"cmd\":\"gl_wide_fast\",\"on\":1", "\"on\":1"},
        {"\"cmd\":\"gl_ws_ablate\",\"mode\":4", "\"mode\":0"},
        {"\"cmd\":\"gl_ws_ablate\",\"mode\":3", "\"mode\":3"},
    };
    for (const Case& c : cases) EXPECT_EQ(ask(c.request), ok(c.reply)) << c.request;
}

TEST_F(RenderControls, BloomAndScanlinesKeepOutOfRangeValues) {
    EXPECT_EQ(ask("\"cmd\":\"bloom\",\"strength\":1.25,\"threshold\":0.7"),
              ok("\"strength\":1.250,\"threshold\":0.700,\"passes\":2,\"timed\":0,\"us_mean\":0.0,\"gen_timed\":0,"
                 "\"gen_us_mean\":0.0,\"reused\":0"));
    // Strength 3 and threshold 0 are both out of range. They are ignored, not clamped, so the
    // reply repeats 1.250 and 0.700 from the request before.
    EXPECT_EQ(ask("\"cmd\":\"bloom\",\"strength\":3,\"threshold\":0"),
              ok("\"strength\":1.250,\"threshold\":0.700,\"passes\":2,\"timed\":0,\"us_mean\":0.0,\"gen_timed\":0,"
                 "\"gen_us_mean\":0.0,\"reused\":0"));
    EXPECT_EQ(ask("\"cmd\":\"scanline\",\"on\":1,\"pct\":55"), ok("\"scanlines\":1,\"strength_pct\":55"));
    // A percentage of 150 is dropped in the same way, and the omitted on keeps its value.
    EXPECT_EQ(ask("\"cmd\":\"scanline\",\"pct\":150"), ok("\"scanlines\":1,\"strength_pct\":55"));
    // Switching scanlines off keeps the strength of 55 for the next time they are switched on.
    EXPECT_EQ(ask("\"cmd\":\"scanline\",\"on\":0"), ok("\"scanlines\":0,\"strength_pct\":55"));
}

TEST_F(RenderControls, PostShaderReadsOnlyConfinedNames) {
    EXPECT_EQ(ask("\"cmd\":\"post_shader\",\"path\":\"crt\""), ok("\"loaded\":1,\"path\":\"crt\",\"uniforms\":{}"));
    // Covers an absolute path, a leading parent step and a parent step in the middle of a relative
    // path. Each is refused with the same error.
    for (const char* bad : {"/etc/passwd", "../x.glsl", "a/../../b"})
        EXPECT_EQ(ask(std::string("\"cmd\":\"post_shader\",\"path\":\"") + bad + "\""), error("path not allowed")) << bad;
    // A refused name must not unload or replace the shader already in use; a request without a
    // path then reports that same one.
    EXPECT_STREQ(fake_render_post_shader(), "crt");
    EXPECT_EQ(ask("\"cmd\":\"post_shader\""), ok("\"loaded\":1,\"path\":\"crt\",\"uniforms\":{}"));
}

TEST_F(RenderControls, VideoSetValidatesBeforeApplying) {
    struct Case {
        const char* args;
        const char* error;
    };
    // Resolution is checked before supersample: the row with 8641 and 999 has two bad values and
    // gets the resolution error. In the last row 720 is valid but 4001 is not, and the whole
    // request is refused.
    const Case refusals[] = {
        {"", "video_set needs internal_resolution and/or supersample"},
        {",\"internal_resolution\":0", "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"},
        {",\"internal_resolution\":-3", "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"},
        {",\"internal_resolution\":8641,\"supersample\":999",
         "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"},
        {",\"supersample\":999", "invalid supersample (1000..4000 thousandths)"},
        {",\"internal_resolution\":720,\"supersample\":4001", "invalid supersample (1000..4000 thousandths)"},
    };
    for (const Case& c : refusals)
        EXPECT_EQ(ask(std::string("\"cmd\":\"video_set\"") + c.args), error(c.error)) << c.args;
    int32_t ir = 0, ss = 0;
    // The applied values are still 1 and 1000, so the valid 720 from the refused pair was not
    // applied on its own.
    fake_render_applied(&ir, &ss);
    EXPECT_EQ(ir, 1);
    EXPECT_EQ(ss, 1000);
    // This resolution change takes effect at once: requested and applied both read -2 and restart
    // is 0. The reply ends in one more newline than ok builds, hence the added one.
    EXPECT_EQ(ask("\"cmd\":\"video_set\",\"internal_resolution\":-2"),
              ok("\"restart\":0,\"internal_resolution\":-2,\"supersample\":1000,\"applied_internal_resolution\":-2,"
                 "\"applied_supersample\":1000,\"live_capable\":1,\"restart_pending\":0") + "\n");
    // Supersample behaves differently: 2000 is stored as requested while 1000 stays applied, and
    // restart is nonzero. The resolution, not named in this request, keeps its -2.
    EXPECT_EQ(ask("\"cmd\":\"video_set\",\"supersample\":2000"),
              ok("\"restart\":4,\"internal_resolution\":-2,\"supersample\":2000,\"applied_internal_resolution\":-2,"
                 "\"applied_supersample\":1000,\"live_capable\":1,\"restart_pending\":0") + "\n");
}

TEST_F(RenderControls, DynamicResolutionForceAndCheck) {
    // A missing scale gets its own error, even while dynamic resolution is off, because 0 is a
    // meaningful value here and cannot double as "not given".
    EXPECT_EQ(ask("\"cmd\":\"dynres_force\""), error("need scale (0 releases)"));
    EXPECT_EQ(ask("\"cmd\":\"dynres_force\",\"scale\":2"), error("dynamic resolution is not on"));
    EXPECT_EQ(ask("\"cmd\":\"dynres_check\",\"seq\":\"2,3\""), error("runtime scale steps are not available"));
    debug_test_on_emu([] { fake_render_set_dynres(1, 4); });
    EXPECT_EQ(ask("\"cmd\":\"dynres_force\",\"scale\":3"), ok("\"level\":3,\"forced\":1"));
    // Scale 0 lifts the force but does not move the level, which stays at 3 in the reply.
    EXPECT_EQ(ask("\"cmd\":\"dynres_force\",\"scale\":0"), ok("\"level\":3,\"forced\":0"));
    EXPECT_EQ(fake_render_forced_level(), 0);
    EXPECT_EQ(ask("\"cmd\":\"dynres_check\""), error("need seq"));
    // The check starts at level 3. Step 2 succeeds; step 9 fails and leaves the level at 2, which
    // is not counted as a mismatch. At the end the starting level is put back, shown as restored
    // 3.
    const std::string reply = ask("\"cmd\":\"dynres_check\",\"seq\":\"2,9\"");
    EXPECT_NE(reply.find("\"mismatches\":0,\"restored\":3,\"steps\":[{\"to\":2,\"ok\":1,\"level\":2,\"same\":1,"
                         "\"ms\":0.000,\"rects\":0},{\"to\":9,\"ok\":0,\"level\":2,\"same\":1,\"ms\":0.000,\"rects\":0}]}"),
              std::string::npos)
        << reply;
    EXPECT_NE(ask("\"cmd\":\"dynres_check\",\"seq\":\"\"").find("\"steps\":[]}"), std::string::npos);
    EXPECT_EQ(ask("\"cmd\":\"dynres\""), ok("\"enabled\":1"));
}

TEST_F(RenderControls, TextureSessionControl) {
    // The range check comes before the check for a configured pack, so a 2 gets this error even
    // with no pack.
    EXPECT_EQ(ask("\"cmd\":\"hd_textures\",\"dump\":2"), error("replacements and dump must be 0 or 1"));
    EXPECT_EQ(ask("\"cmd\":\"hd_textures\",\"dump\":1"),
              error("no texture pack is configured; enable the mod and click Play"));
    // Without arguments the command only reports, and that works with no pack configured.
    const std::string report = ask("\"cmd\":\"hd_textures\"");
    EXPECT_EQ(report.rfind("{\"id\":1,\"ok\":true,\"root\":\"\",\"active\":false,\"replacements\":false,\"dump\":false,"
                           "\"format\":0,\"backend\":\"software\",\"replacement_backend_supported\":false,",
                           0),
              0u)
        << report;
    // 5000000000 is above the 32-bit limit of 4294967295, so the count has to be carried and
    // printed as 64 bits. The quotes in the diagnostic must come out escaped, or the reply would
    // not be valid JSON.
    EXPECT_NE(report.find("\"decoded_bytes\":5000000000,\"diagnostic\":\"say \\\"hi\\\"\"}"), std::string::npos);
    // The quote in the root checks the same escaping for the path.
    debug_test_on_emu([] { fake_render_set_pack_root("packs/a\"b"); });
    // Only dump is named, so replacements keeps its false.
    EXPECT_NE(ask("\"cmd\":\"hd_textures\",\"dump\":1").find("\"root\":\"packs/a\\\"b\",\"active\":true,"
                                                             "\"replacements\":false,\"dump\":true,"),
              std::string::npos);
    // With just dump on, a reload alone is refused. The next request turns replacements on along
    // with the reload and is accepted, with dump still true from before.
    EXPECT_EQ(ask("\"cmd\":\"hd_textures\",\"reload\":1"), error("No texture-pack session is active."));
    EXPECT_NE(ask("\"cmd\":\"hd_textures\",\"replacements\":1,\"reload\":1").find("\"replacements\":true,\"dump\":true,"),
              std::string::npos);
    // Counts over the whole test: the refused requests and the plain reports added nothing.
    EXPECT_EQ(fake_render_configure_calls(), 1);
    // With a position given, the reply lists the uploads found; without one, as in the next
    // request, it is an empty list and not an error.
    EXPECT_EQ(ask("\"cmd\":\"hd_uploads\",\"x\":5,\"y\":6"), ok("\"count\":2,\"uploads\":[{\"x\":5},{\"x\":4}]"));
    EXPECT_EQ(ask("\"cmd\":\"hd_uploads\""), ok("\"count\":0,\"uploads\":[]"));
}

TEST_F(RenderControls, WindowAndAspect) {
    // 63 and 16385 each lie one step outside the limits, with the other side valid, so one bad
    // side is enough to refuse the size.
    for (const char* args : {"", ",\"w\":63,\"h\":100", ",\"w\":640,\"h\":16385"})
        EXPECT_EQ(ask(std::string("\"cmd\":\"window_size\"") + args), error("need a window and 64<=w,h<=16384")) << args;
    // Both limits are inclusive: exactly 64 and exactly 16384 are accepted together.
    EXPECT_EQ(ask("\"cmd\":\"window_size\",\"w\":64,\"h\":16384"), ok("\"w\":64,\"h\":16384"));
    // 3:4 has terms within 1..99 but is narrower than 4:3, so the ratio is what fails. 16:9 below
    // passes, as 16*3 = 48 is at least 9*4 = 36. An adaptive of 7 is reported as 1.
    EXPECT_EQ(ask("\"cmd\":\"display_aspect\",\"num\":3,\"den\":4"),
              error("invalid display aspect (4:3 or wider, terms 1..99)"));
    EXPECT_EQ(ask("\"cmd\":\"display_aspect\""), error("invalid display aspect (4:3 or wider, terms 1..99)"));
    EXPECT_EQ(ask("\"cmd\":\"display_aspect\",\"num\":16,\"den\":9,\"adaptive\":7"),
              ok("\"num\":16,\"den\":9,\"adaptive\":1"));
}

TEST_F(RenderControls, ReadOnlyReports) {
    // Both rates are printed with three decimals, so 144 must appear as 144.000.
    EXPECT_EQ(ask("\"cmd\":\"gl_interp\""),
              ok("\"enabled\":1,\"suspended\":0,\"history\":3,\"host_hz\":144.000,\"target_hz\":59.940,\"swaps\":10,"
                 "\"source\":\"flip\",\"flip_period\":2,\"captures\":5,\"duplicates\":1"));
    EXPECT_EQ(ask("\"cmd\":\"batch_sites\""), ok("\"tex\":[],\"flat\":[[101,10],[102,20],[103,30]]"));
    EXPECT_EQ(ask("\"cmd\":\"fmv_hd\""), ok("\"movies\":0"));
    EXPECT_EQ(ask("\"cmd\":\"display_timing\""), ok("\"hz\":59.94"));
    // Compares the complete reply, so adding, renaming or reordering a field means changing this
    // text too. It shows the software backend: a scale of 2 is requested but 1 is in effect, so
    // internal_lines equals the 240 reference lines. Most of the gl fields read 0, but
    // gl_swap_interval is -2.
    EXPECT_EQ(ask("\"cmd\":\"video_info\""),
              ok("\"dynamic\":0,\"level\":1,\"floor\":0,\"alloc_scale\":0,\"backend\":\"software\",\"preset\":1,"
                 "\"reference_lines\":240,\"requested_scale\":2,\"effective_scale\":1,\"texture_filter\":0,"
                 "\"internal_lines\":240,\"gl\":0,\"gl_max_dim\":0,\"gl_max_scale\":0,\"gl_swap_interval\":-2,"
                 "\"gl_clamp_reason\":0,\"gl_alloc_retries\":0,\"gl_budget_mib\":0,\"fbo_w\":0,\"fbo_h\":0,"
                 "\"hidpi_window\":0,\"window_w\":1280,\"window_h\":960,\"drawable_w\":1280,\"drawable_h\":960,"
                 "\"display_x\":16,\"display_y\":8,\"display_w\":320,\"display_h\":240,\"hr_scale\":0,\"windowed\":0,"
                 "\"hires_window_x\":0,\"hires_window_w\":0,\"hires_fbo_w\":0,\"hires_fbo_h\":0,"
                 "\"hires_window_grows\":0,\"hires_window_tiles\":0,\"hires_window_mib\":0"));
}

}  // namespace
