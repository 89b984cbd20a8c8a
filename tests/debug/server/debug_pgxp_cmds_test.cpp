/*
 * Drives the PGXP diagnostic commands of the debug server against a fake engine and compares their
 * JSON replies, often as whole strings, so field order and number formats are part of the check. A
 * test first fills the fake through debug_test_on_emu and then asks, since the replies list what
 * the fake holds at that moment. The fake is reset before and after a test, because the entries
 * one test adds would otherwise show up in the next.
 */
#include "debug/server/debug_pgxp_cmds.h"
#include "tests/debug/server/debug_test_fixture.h"
#include "tests/fakes/debug/fake_debug_pgxp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class PgxpDiag : public DebugCommandTest {
protected:
    void SetUp() override {
        DebugCommandTest::SetUp();
        debug_test_on_emu([] { fake_pgxp_reset(); });
    }
    void TearDown() override {
        debug_test_on_emu([] { fake_pgxp_reset(); });
    }
};

TEST_F(PgxpDiag, SwitchesAndTolerance) {
    const std::string tail =
        ",\"suppress\":0,\"active\":1,\"depth_buffer\":0,\"depth_tris\":6,\"depth_clears\":1,\"seam_tris\":0,"
        "\"depth_clear_reasons\":{\"config\":0,\"area\":1,\"fill\":2,\"threshold\":3,\"present\":4}";
    // cpu_mode 5 is reported as 1, and the quoted tolerance is parsed as a number and printed with
    // three decimals.
    EXPECT_EQ(ask("\"cmd\":\"pgxp\",\"cpu_mode\":5,\"position_fallback\":0,\"tolerance\":\"0.75\""),
              ok("\"enabled\":1,\"cpu_mode\":1,\"tolerance\":0.750,\"position_fallback\":0,\"preserve_projection\":0,"
                 "\"culling\":0" + tail));
    // A value that cannot be read as a number leaves its setting as it was: tolerance stays at
    // 0.750 and culling at 0.
    for (const char* kept : {"\"tolerance\":\"abc\"", "\"tolerance\": :x", "\"culling\":true"})
        EXPECT_EQ(ask(std::string("\"cmd\":\"pgxp\",") + kept),
                  ok("\"enabled\":1,\"cpu_mode\":1,\"tolerance\":0.750,\"position_fallback\":0,\"preserve_projection\":0,"
                     "\"culling\":0" + tail))
            << kept;
    EXPECT_NE(ask("\"cmd\":\"pgxp\",\"tolerance\": -1.5").find("\"tolerance\":-1.500,"), std::string::npos);
    // Geometry correction re-applies texture correction so the GPU re-derives
    // whether PGXP stays on.
    ask("\"cmd\":\"pgxp\",\"geometry\":1");
    const std::string report = ask("\"cmd\":\"geom_correction\"");
    // rfind with start 0 can match at the front alone, so this is a starts-with test. The counts
    // add up: 8 vertex hits, 1 unrecorded and 1 ambiguous miss make 10 lookups, and 4 attempts are
    // 3 armed plus 1 without depth.
    EXPECT_EQ(report.rfind("{\"id\":1,\"ok\":true,\"geometry_correction\":1,\"texture_correction\":0,"
                           "\"geometry_vertex_hits\":8,\"perspective_triangles\":1,\"texcorr\":{\"attempts\":4,\"armed\":3,"
                           "\"no_correction\":0,\"no_source\":0,\"no_depth\":1},\"lookups\":10,\"miss_unrecorded\":1,"
                           "\"miss_ambiguous\":1,\"pgxp\":{\"enabled\":1,\"cpu_mode\":1,\"tolerance\":-1.500,",
                           0),
              0u)
        << report;
    EXPECT_NE(report.find(",\"lookups\":100,\"dataflow_hit\":0,"), std::string::npos);
    EXPECT_NE(report.find("\"word\":{\"lookups\":10,\"hit\":7,\"untracked\":2,\"mismatch\":1,\"partial\":0,\"no_z\":0}}}"),
              std::string::npos);
}

TEST_F(PgxpDiag, ShadowListsStopAtTheFirstKeyWithoutAShadow) {
    // Five keys are requested from 32 on, but the list ends after 33. x16 is 16.16 fixed point: 32
    // * 65536 = 2097152.
    EXPECT_EQ(ask("\"cmd\":\"pgxp_shadow\",\"space\":\"gpr\",\"index\":32,\"count\":5"),
              ok("\"slots\":[{\"key\":\"0x00000020\",\"live\":1,\"value\":\"0x00000020\",\"flags\":15,\"x16\":2097152,"
                 "\"y16\":-1,\"z\":7},{\"key\":\"0x00000021\",\"live\":1,\"value\":\"0x00000021\",\"flags\":15,"
                 "\"x16\":2162688,\"y16\":-1,\"z\":7}]"));
    EXPECT_EQ(debug_test_count(ask("\"cmd\":\"pgxp_shadow\",\"space\":\"gte\",\"count\":900"), "\"key\""), 32);
    // RAM keys advance by 4 bytes. 0x1FFFF8 and 0x1FFFFC are the last words of the 2 MB RAM, so
    // the list ends there and does not wrap to 0.
    const std::string memory = ask("\"cmd\":\"pgxp_shadow\",\"space\":\"ram\",\"addr\":\"0x1FFFF8\",\"count\":4");
    EXPECT_EQ(debug_test_count(memory, "\"key\""), 2);
    EXPECT_NE(memory.find("{\"key\":\"0x001FFFFC\","), std::string::npos);
    EXPECT_EQ(ask("\"cmd\":\"pgxp_shadow\",\"space\":\"gpr\",\"index\":40"), ok("\"slots\":[]"));
}

TEST_F(PgxpDiag, StoreRingSelectsNewestAndPrintsOldestFirst) {
    // The ring does not exist until the engine is armed, so this request has to come before
    // fake_pgxp_arm_store_ring.
    EXPECT_EQ(ask("\"cmd\":\"pgxp_store_ring\""),
              "{\"id\":1,\"ok\":false,\"error\":\"pgxp store ring not allocated (engine never armed)\"}\n");
    debug_test_on_emu([] {
        fake_pgxp_arm_store_ring();
        fake_pgxp_add_stores(40);
    });
    // addr_hi is exclusive, so equal bounds select nothing. In the last request, 0x1000 up to
    // 0x1010 covers the four words at 0x1000, 0x1004, 0x1008 and 0x100C.
    EXPECT_EQ(ask("\"cmd\":\"pgxp_store_ring\",\"addr_lo\":\"0x1010\",\"addr_hi\":\"0x1010\""),
              ok("\"total\":40,\"count\":0,\"stores\":[]"));
    // The filters apply before the count: of the stores with this pc and frame the newest three
    // are kept, then listed as 26, 28 and 30. Seq 26 wrote 0x19 to 0x1064, 25 words above 0x1000.
    const std::string picked = ask("\"cmd\":\"pgxp_store_ring\",\"pc\":\"0x80010004\",\"frame\":2,\"count\":3");
    EXPECT_EQ(picked.rfind("{\"id\":1,\"ok\":true,\"total\":40,\"count\":3,\"stores\":[{\"seq\":26,\"f\":2,\"pc\":\"0x80010004\","
                           "\"a\":\"0x00001064\",\"v\":\"0x00000019\",\"op\":\"0x2B\",\"reg\":0,\"src_live\":0,\"src_flags\":0,"
                           "\"dst_flags\":0,\"x16\":-65536,\"y16\":0},{\"seq\":28,",
                           0),
              0u)
        << picked;
    EXPECT_NE(picked.find("{\"seq\":30,"), std::string::npos);
    EXPECT_EQ(debug_test_count(ask("\"cmd\":\"pgxp_store_ring\",\"addr_lo\":\"1000\",\"addr_hi\":\"0x1010\""), "\"seq\""),
              4);
}

TEST_F(PgxpDiag, TriangleRingFiltersByFramePassAndPosition) {
    debug_test_on_emu([] { fake_pgxp_add_triangles(20); });
    EXPECT_EQ(ask("\"cmd\":\"pgxp_tri_ring\",\"frame\":3"),
              ok("\"total\":20,\"count\":1,\"tris\":[{\"seq\":4,\"f\":3,\"a\":\"0x00012003\",\"op\":\"0x24\",\"pass\":1,"
                 "\"v\":[[0,\"0x80100000\",30,30,1966080,1966080,0,100],[1,\"0x80100004\",31,30,2031616,1966080,0,100],"
                 "[2,\"0x80100008\",32,30,2097152,1966080,0,100]]}]"));
    // Without x0 the box is ignored; with it a vertex must lie inside.
    EXPECT_EQ(debug_test_count(ask("\"cmd\":\"pgxp_tri_ring\",\"x1\":5,\"y1\":5"), "{\"seq\""), 20);
    EXPECT_EQ(debug_test_count(ask("\"cmd\":\"pgxp_tri_ring\",\"x0\":40,\"x1\":61,\"y0\":0,\"y1\":60"), "{\"seq\""), 3);
    EXPECT_EQ(debug_test_count(ask("\"cmd\":\"pgxp_tri_ring\",\"pass\":0,\"count\":4"), "\"pass\":0"), 4);
}

TEST_F(PgxpDiag, MissRingAndNclipTables) {
    debug_test_on_emu([] { fake_pgxp_add_misses(10); });
    EXPECT_EQ(ask("\"cmd\":\"pgxp_miss_ring\",\"count\":-1"), ok("\"total\":10,\"entries\":[]"));
    // The last three of ten, oldest first. A reason without a name is printed as a question mark.
    // The negative count above gives an empty list, while total still reports 10.
    EXPECT_EQ(ask("\"cmd\":\"pgxp_miss_ring\",\"count\":3"),
              ok("\"total\":10,\"entries\":[{\"seq\":8,\"addr\":\"0x00002007\",\"packet\":\"0x00000001\",\"shadow\":"
                 "\"0x00000002\",\"flags\":3,\"live\":0,\"reason\":\"?\"},{\"seq\":9,\"addr\":\"0x00002008\",\"packet\":"
                 "\"0x00000001\",\"shadow\":\"0x00000002\",\"flags\":3,\"live\":0,\"reason\":\"untracked\"},{\"seq\":10,"
                 "\"addr\":\"0x00002009\",\"packet\":\"0x00000001\",\"shadow\":\"0x00000002\",\"flags\":3,\"live\":0,"
                 "\"reason\":\"untracked\"}]"));

    debug_test_on_emu([] { fake_pgxp_add_nclip(2, 1); });
    // The reply is built from the state before the request changes it: exact still reads 0 and the
    // counters are filled. The second request shows the effect, with exact at 1 and the tables
    // emptied.
    EXPECT_EQ(ask("\"cmd\":\"nclip_stats\",\"reset\":1,\"exact\":1"),
              ok("\"enabled\":1,\"exact\":0,\"hits\":10,\"fallbacks\":0,\"disagreements\":2,\"funcs\":[[\"0x80020000\",5,1,"
                 "2,9],[\"0x80020001\",5,1,2,9]],\"sites\":[[\"0x80030000\",7,0,3,9]]"));
    EXPECT_EQ(ask("\"cmd\":\"nclip_stats\""),
              ok("\"enabled\":1,\"exact\":1,\"hits\":0,\"fallbacks\":0,\"disagreements\":0,\"funcs\":[],\"sites\":[]"));
}

}  // namespace
