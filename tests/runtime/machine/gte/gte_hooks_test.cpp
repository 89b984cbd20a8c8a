/*
 * Checks the hooks that alter or observe GTE projection: aspect ratio, field of view, widescreen
 * exceptions, a shifted camera, and the records kept for later effects. Most cases set a hook,
 * project one vertex with RTPS and compare its screen X. At depth 256, equal to H, the native
 * answer is exactly 100, so a changed X shows the applied ratio directly. The settings live behind
 * free functions and outlast a CPU state, so SetUp resets the fakes and clears the CPU each time.
 */
#include "runtime/machine/gte/gte_hooks.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "fakes/machine/gte_fakes.h"
#include "runtime/machine/gte/gte.h"
#include "runtime/machine/gte/gte_neighbours.h"
#include "runtime/machine/gte/pgxp.h"
#include "support/test_paths.h"

namespace {

using namespace Quelvaron::GTE;

class GteHooks : public ::testing::Test {
  protected:
    void SetUp() override {
        gte_fakes::reset();
        memset(&cpu, 0, sizeof(cpu));
        // Identity rotation, H 256, V0 = (100, 0, z).
        cpu.gte_ctrl[0] = 0x1000;
        cpu.gte_ctrl[2] = 0x1000;
        cpu.gte_ctrl[4] = 0x1000;
        cpu.gte_ctrl[26] = 256;
    }
    // SX of V0 = (100, 0, z) projected by RTPS.
    int project_sx(uint16_t z) {
        cpu.gte_data[0] = 100;
        cpu.gte_data[1] = z;
        // The screen offsets stay zero, so the result is X * H / z alone.
        psx_hle_gte_execute(&cpu, kOpRtps | (1u << 19));
        return static_cast<int16_t>(cpu.gte_data[14]);
    }
    std::string write_config(const char* text) {
        const std::string path = std::string(test_paths::binary_dir) + "/gte_hooks_fov.toml";
        // The stream is a temporary: it closes at the end of the statement, so the text is on disk
        // before the path is returned. Each call overwrites the same file.
        std::ofstream(path) << text;
        return path;
    }
    CPUState cpu;
};

TEST_F(GteHooks, DisplayAspectRatio) {
    // 16:9 scales X by (4/3) / (16/9) = 3/4, hence 75. A zero on either side falls back to 4:3 and
    // leaves 100.
    const struct { int num, den, sx; } cases[] = {{16, 9, 75}, {4, 3, 100}, {0, 9, 100}, {16, 0, 100}};
    for (const auto& c : cases) {
        gte_set_display_aspect(c.num, c.den);
        EXPECT_EQ(project_sx(256), c.sx) << c.num << ":" << c.den;
    }
}

TEST_F(GteHooks, FovScaleFromConfiguration) {
    const struct {
        const char* text;
        double scale;
        const char* message;
    } cases[] = {
        {"[video]\nfov_scale = 0\n", 1.0, "must be > 0 and <= 8"},
        {"[video]\nfov_scale = 9.0\n", 1.0, "must be > 0 and <= 8"},
        {"[video]\nfov_scale = \"wide\"\n", 1.0, "must be a number"},
        {"[video]\nfov_scale = 2\n", 2.0, nullptr},
        {"[video]\nfov_scale = 1.5\n", 1.5, nullptr},
        {"[video]\nother = 1\n", 1.0, nullptr},
        {"[audio]\n", 1.0, nullptr},
    };
    for (const auto& c : cases) {
        const std::string path = write_config(c.text);
        // Captured anew for each case and compared whole, so an extra message fails as surely as a
        // missing one.
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_projection_scale_load_config(path.c_str()), c.scale) << c.text;
        const std::string err = testing::internal::GetCapturedStderr();
        // A null message means silence: valid values, whole numbers included, and a missing key or
        // section print nothing.
        if (c.message) {
            EXPECT_EQ(err, std::string("quelvaron: [video] fov_scale ignored (") + c.message +
                               "); using 1.0 (faithful)\n");
        } else {
            EXPECT_EQ(err, "") << c.text;
        }
    }
}

TEST_F(GteHooks, EffectiveH) {
    EXPECT_EQ(effective_h(0x100), 0x100u);
    // A ratio of 1/2. Zero stays zero, while 1 would round away to nothing and is held at 1.
    gte_set_fov_scale(1000, 2000);
    EXPECT_EQ(effective_h(0), 0u);
    EXPECT_EQ(effective_h(1), 1u) << "below 1 becomes 1";
    EXPECT_EQ(effective_h(0x100), 0x80u);
    gte_set_fov_scale(3, 1);
    // 3 * 0x8000 is 0x18000, which does not fit in 16 bits and is held at 0xFFFF.
    EXPECT_EQ(effective_h(0x8000), 0xFFFFu);
    // A zero numerator is not used as a scale: H comes back unchanged.
    gte_set_fov_scale(0, 5);
    EXPECT_EQ(effective_h(0x100), 0x100u);
}

TEST_F(GteHooks, NetplayIgnoresFovScaleWithOneMessage) {
    gte_set_fov_scale(1000, 2000);
    gte_fakes::state().netplay = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(effective_h(0x100), 0x100u);
    // The second call must stay silent, since the captured text holds the message once.
    EXPECT_EQ(effective_h(0x100), 0x100u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quelvaron: fov_scale ignored while netplay is active\n");
}

TEST_F(GteHooks, SuppressKeepsFarVerticesNative) {
    // Works out the expected X with the GTE's own divider and the same final shift, so that
    // rounding agrees with the projection at depths where the quotient is not exact.
    auto sx_with_ratio = [](uint16_t z, int64_t num, int64_t den) {
        uint32_t flag = 0;
        return static_cast<int>((100LL * gte_divide(256, z, &flag) * num / den) >> 16);
    };
    gte_set_display_aspect(16, 9);
    gte_ws_set_suppress(1);
    // 899 and 900 sit on the two sides of the default far threshold; a vertex exactly on it
    // already counts as far.
    EXPECT_EQ(project_sx(899), sx_with_ratio(899, 3, 4));
    EXPECT_EQ(project_sx(900), sx_with_ratio(900, 1, 1)) << "far vertex keeps native X";
    int mn, mx, n, fr;
    gte_ws_get_sz_stats(&mn, &mx, &n, &fr);
    EXPECT_EQ(mn, 899);
    EXPECT_EQ(mx, 900);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(fr, 1);
    // Reading the statistics also clears them, so a second read finds no vertices and a minimum of
    // 0.
    gte_ws_get_sz_stats(&mn, nullptr, &n, nullptr);
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(n, 0);
}

TEST_F(GteHooks, DomeExpansionRatio) {
    // The result is the divisor of the expansion, 4 * 9 = 36. The numerator is 16 * 3 = 48, so X
    // grows to 133 instead of shrinking.
    EXPECT_EQ(gte_ws_set_dome_expand(1, 16, 9), 36);
    // Lowered so that the test vertex at depth 256 counts as far.
    gte_ws_set_far_threshold(100);
    EXPECT_EQ(project_sx(256), 100 * 48 / 36);
    EXPECT_EQ(gte_ws_set_dome_expand(1, 4, 3), 12);
    EXPECT_EQ(project_sx(256), 100) << "4:3 is 1:1";
    gte_ws_set_dome_expand(1, 16, 9);
    gte_fakes::state().native_43 = 1;
    EXPECT_EQ(project_sx(256), 100) << "native 4:3 frames never expand";
}

TEST_F(GteHooks, DomeSitesKeepAtMost32) {
    uint32_t sites[33];
    for (uint32_t i = 0; i < 33; ++i) sites[i] = 0x80010000u + 8 * i;
    sites[32] = 0xFFFFFFF8u;  // the site of a caller address of 0
    gte_set_display_aspect(16, 9);
    // A 4:3 expansion is 1:1, so a vertex at a dome site gives 100 and any other gives the
    // widescreen 75.
    gte_ws_set_dome_expand(1, 4, 3);
    gte_ws_configure_dome_sites(sites, 33);
    EXPECT_EQ(project_sx(256), 75) << "33rd site dropped: vertex still widened";
    // The same site without its top three address bits still matches, so segments do not matter in
    // the comparison.
    sites[0] = 0x1FFFFFF8u;
    gte_ws_configure_dome_sites(sites, 1);
    EXPECT_EQ(project_sx(256), 100) << "at a dome site the widescreen ratio does not apply";
    // A negative count leaves the list empty, and the vertex is widened again.
    gte_ws_configure_dome_sites(sites, -4);
    EXPECT_EQ(project_sx(256), 75);
}

TEST_F(GteHooks, DomeProbeCountsFarVertices) {
    // With a threshold of 500 the vertex at 400 is left out; the other two share one site and so
    // one record.
    gte_dome_probe(1, 500);
    project_sx(400);
    project_sx(600);
    project_sx(700);
    uint32_t site[2], count[2];
    int32_t sz[2];
    ASSERT_EQ(gte_dome_probe_dump(site, count, sz, 2), 1);
    EXPECT_EQ(site[0], 0u);
    EXPECT_EQ(count[0], 2u);
    EXPECT_EQ(sz[0], 700);
    // A threshold of 0 leaves nothing to dump.
    gte_dome_probe(1, 0);
    EXPECT_EQ(gte_dome_probe_dump(site, count, sz, 2), 0);
}

TEST_F(GteHooks, RenderViewShiftsTheCamera) {
    const int32_t view[3] = {50, 0, 0};
    gte_render_view_set(view);
    // The view offset is added in camera space before the division: 100 + 50 at depth 256 gives
    // 150.
    EXPECT_EQ(project_sx(256), 150);
    int32_t back[3];
    gte_render_view_get(back);
    EXPECT_EQ(back[0], 50);
    GteRenderPose pose{};
    gte_render_pose_get(&pose);
    EXPECT_EQ(pose.view[0], 50);
}

TEST_F(GteHooks, PostfxReaderNeverSeesATornRecord) {
    // The writer publishes offsets that are always 2 and 3 times H, so a reader that mixes two
    // records sees the ratio broken.
    ASSERT_EQ(gte_postfx_projection_enable(1) & 1u, 1u);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        GtePostfxProjection p;
        while (!stop) {
            // A read may find no complete record; that is allowed and is not counted as torn.
            if (!gte_postfx_projection_read(&p)) continue;
            reads++;
            if (p.ofx != static_cast<int32_t>(p.h) * 2 || p.ofy != static_cast<int32_t>(p.h) * 3) torn++;
        }
    });
    for (uint32_t i = 1; i < 200000; ++i)
        postfx_publish(i & 0xFFFF, static_cast<int32_t>(i & 0xFFFF) * 2,
                       static_cast<int32_t>(i & 0xFFFF) * 3);
    stop = true;
    // The reader must have ended before the counts are checked and the projection is switched off.
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    GtePostfxProjection p;
    EXPECT_TRUE(gte_postfx_projection_read(&p));
    EXPECT_FALSE(gte_postfx_projection_read(nullptr));
    gte_postfx_projection_enable(0);
    EXPECT_FALSE(gte_postfx_projection_read(&p));
}

TEST_F(GteHooks, FrameGenerationSourcesByScreenPosition) {
    gte_fg_source_set(1);
    ASSERT_TRUE(gte_fg_source_enabled());
    // The source address comes from the return address register, so it is set before the
    // projection; the lookup gives it back without its segment bits.
    cpu.gpr[31] = 0x80012345;
    project_sx(256);
    const uint32_t sxy = cpu.gte_data[14];
    GteFgSource out[2];
    ASSERT_EQ(gte_fg_source_lookup(sxy, out), 1);
    EXPECT_EQ(out[0].address, 0x00012345u);
    EXPECT_EQ(out[0].camera[0], 100);
    EXPECT_EQ(out[0].camera[2], 256);
    // Entries are found by position only while recent: five frames on, the same SXY word has no
    // source.
    s_frame_count += 5;
    EXPECT_EQ(gte_fg_source_lookup(sxy, out), 0) << "older than 4 frames";
    gte_fg_source_set(0);
    EXPECT_FALSE(gte_fg_source_enabled());
}

TEST_F(GteHooks, FrameGenerationTableAllocationFailureLeavesItOff) {
    precision_test_fail_allocations(true);
    gte_fg_source_set(1);
    precision_test_fail_allocations(false);
    EXPECT_FALSE(gte_fg_source_enabled());
}

TEST_F(GteHooks, EmptyDiagnostics) {
    // Starts non-empty, so the empty string shows that the dump wrote a terminator even with no
    // records.
    char buf[8] = "x";
    EXPECT_EQ(gte_rtp_ring_dump_json(buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(gte_get_exec_count(), 0u);
}

}  // namespace
