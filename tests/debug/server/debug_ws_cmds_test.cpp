/*
 * Drives the widescreen commands and checks both the JSON reply and the value that reached the
 * fake engine. Settings live in the engine between requests, so the order inside a test matters: a
 * command without arguments often reports what the previous one left. Tests that change settings
 * mostly put them back at their end. The census test also writes a real file and reads it back
 * from a temporary output folder.
 */
#include "debug/server/debug_ws_cmds.h"
#include "runtime/gpu/gpu_ws_backdrop.h"
#include "tests/debug/server/debug_test_fixture.h"
#include "tests/debug/server/debug_test_png.h"
#include "tests/fakes/debug/fake_debug_ws.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class WsDiag : public DebugCommandTest {};

TEST_F(WsDiag, ProjectionSettings) {
    int num = 0, den = 0, on = 0;
    EXPECT_EQ(ask("\"cmd\":\"ws_aspect\",\"num\":4,\"den\":3"), ok("\"num\":4,\"den\":3"));
    fake_ws_aspect(&num, &den);
    // Packs both numbers into one comparison: 4 and 3 give 43.
    EXPECT_EQ(num * 10 + den, 43);
    // A missing, zero or negative part is refused, and the check after the loop shows that the
    // aspect stays at 4:3.
    for (const char* args : {"", ",\"num\":16", ",\"num\":0,\"den\":9", ",\"num\":16,\"den\":-9"})
        EXPECT_EQ(ask(std::string("\"cmd\":\"ws_aspect\"") + args), error("need num>0 den>0 (4 3 = squash off)"))
            << args;
    fake_ws_aspect(&num, &den);
    EXPECT_EQ(num * 10 + den, 43);

    EXPECT_EQ(ask("\"cmd\":\"ws_dome\""), ok("\"on\":1,\"num\":16,\"den\":9"));
    fake_ws_dome(&on, &num, &den);
    // The same packing with three values: 1, 16 and 9 give 10000 + 1600 + 9 = 11609.
    EXPECT_EQ(on * 10000 + num * 100 + den, 11609);
    // Any nonzero switch value such as 5 is reported as 1.
    EXPECT_EQ(ask("\"cmd\":\"ws_dome\",\"on\":5,\"num\":21,\"den\":9"), ok("\"on\":1,\"num\":21,\"den\":9"));

    // Without t only a report; the statistics restart after each read.
    debug_test_on_emu([] {
        fake_ws_note_depth(100);
        fake_ws_note_depth(5000);
    });
    // Of the two depths, 5000 lies beyond the threshold of 4000 and 100 does not, so sz_far is 1.
    EXPECT_EQ(ask("\"cmd\":\"ws_far_threshold\""),
              ok("\"threshold\":4000,\"sz_min\":100,\"sz_max\":5000,\"sz_n\":2,\"sz_far\":1"));
    EXPECT_EQ(ask("\"cmd\":\"ws_far_threshold\""), ok("\"threshold\":4000,\"sz_min\":0,\"sz_max\":0,\"sz_n\":0,\"sz_far\":0"));
    // A negative threshold is stored as given, so the next request has to put 4000 back.
    EXPECT_EQ(ask("\"cmd\":\"ws_far_threshold\",\"t\":-5"), ok("\"threshold\":-5,\"sz_min\":0,\"sz_max\":0,\"sz_n\":0,\"sz_far\":0"));
    ask("\"cmd\":\"ws_far_threshold\",\"t\":4000");

    // The vertex count is above 32 bits, which shows that it is printed at full width.
    EXPECT_EQ(ask("\"cmd\":\"ws_nw\",\"on\":1,\"projection_correction\":1"),
              ok("\"native_wide\":1,\"mode\":0,\"nw_extra\":0,\"projection_correction\":1,"
                 "\"projection_vertices\":7000000000,\"nclip_rescues\":3,\"oversize_triangles\":4"));
    // The switch takes a JSON true as well as 1.
    EXPECT_NE(ask("\"cmd\":\"ws_nw\",\"on\":true").find("\"native_wide\":1,"), std::string::npos);
    ask("\"cmd\":\"ws_nw\",\"on\":0,\"projection_correction\":0");
}

TEST_F(WsDiag, DomeProbeListsTheBusiestSitesFirst) {
    const uint32_t sites[] = {0x80010000, 0x80020000, 0x80030000, 0x80040000};
    const uint32_t counts[] = {5, 9, 5, 1};
    const int32_t sizes[] = {100, 200, 300, 400};
    // The counts 5, 9, 5, 1 must come out as 9, 5, 5, 1. The two sites with 5 keep their slot
    // order, so 0x80010000 stays ahead of 0x80030000.
    debug_test_on_emu([&] { fake_ws_set_dome_slots(sites, counts, sizes, 4); });
    EXPECT_EQ(ask("\"cmd\":\"ws_dome_probe\""),
              ok("\"n\":4,\"funcs\":[{\"ra\":\"0x80020000\",\"n\":9,\"max_sz\":200},{\"ra\":\"0x80010000\",\"n\":5,"
                 "\"max_sz\":100},{\"ra\":\"0x80030000\",\"n\":5,\"max_sz\":300},{\"ra\":\"0x80040000\",\"n\":1,"
                 "\"max_sz\":400}]"));
    // Switching the probe on empties its slots.
    EXPECT_EQ(ask("\"cmd\":\"ws_dome_probe\",\"on\":1"), ok("\"n\":0,\"funcs\":[]"));
}

TEST_F(WsDiag, BackdropSettings) {
    struct Case {
        int m;
        const char* mode;
    };
    // The mode name follows from the margin: -1 and -2 are special values, 0 is off, and a
    // positive number widens by columns.
    for (const Case& c : {Case{-1, "whole-row"}, Case{-2, "adaptive"}, Case{0, "off"}, Case{8, "widen-cols"}})
        EXPECT_EQ(ask("\"cmd\":\"ws_backdrop_margin\",\"m\":" + std::to_string(c.m)),
                  ok("\"margin\":" + std::to_string(c.m) + ",\"mode\":\"" + c.mode + "\""));
    // Without m nothing changes; the 8 is from the loop's last case.
    EXPECT_EQ(ask("\"cmd\":\"ws_backdrop_margin\""), ok("\"margin\":8,\"mode\":\"widen-cols\""));

    EXPECT_EQ(ask("\"cmd\":\"ws_backdrop_stretch\",\"pct\":120,\"mode\":2"),
              ok("\"on\":1,\"pct\":120,\"thresh\":0,\"mode\":2,\"dbg\":{\"applied\":3,\"prims\":40,\"wide_cur\":1,"
                 "\"base\":320,\"wide_w\":448,\"off\":64,\"bd_lo\":\"00000010\",\"bd_hi\":\"00000200\","
                 "\"src_lo\":\"00012340\",\"src_hi\":\"00056780\"}"));
    // Addresses are masked to 29 bits; bare digits are read as decimal.
    EXPECT_EQ(ask("\"cmd\":\"ws_dbg_stretch\",\"mode\":1,\"lo\":\"0x80010000\",\"hi\":\"0XA01FFFFF\",\"clut\":12345"),
              ok("\"mode\":1,\"on\":1,\"pct\":120,\"lo\":\"00010000\",\"hi\":\"001fffff\",\"clut\":\"3039\","
                 "\"matched\":5,\"matched_tagged\":2,\"applied\":3"));
    EXPECT_EQ(ask("\"cmd\":\"ws_backdrop_stretch\",\"on\":0,\"pct\":0,\"mode\":0")
                  .rfind("{\"id\":1,\"ok\":true,\"on\":0,\"pct\":0,\"thresh\":0,\"mode\":0,\"dbg\":{", 0),
              0u);
    // The mode, bounds and clut go back to zero, then the stretch is switched on again in mode 0.
    ask("\"cmd\":\"ws_dbg_stretch\",\"mode\":0,\"lo\":\"0\",\"hi\":\"0\",\"clut\":\"0\"");
    ask("\"cmd\":\"ws_backdrop_stretch\",\"on\":1,\"mode\":0");
}

TEST_F(WsDiag, OverridesAndTheirRefusals) {
    EXPECT_EQ(ask("\"cmd\":\"ws_margin\""), error("missing value (>=0 to force, -1 to clear)"));
    // -1 is the one negative value allowed, since it clears the override. After this refusal the
    // engine still holds -1.
    EXPECT_EQ(ask("\"cmd\":\"ws_margin\",\"value\":-2"), error("missing value (>=0 to force, -1 to clear)"));
    EXPECT_EQ(fake_ws_margin_override(), -1);
    EXPECT_EQ(ask("\"cmd\":\"ws_margin\",\"value\":24"),
              ok("\"override\":24,\"x_margin\":0,\"activation_margin\":0,\"active\":0"));
    EXPECT_EQ(fake_ws_margin_override(), 24);
    EXPECT_EQ(ask("\"cmd\":\"ws_margin\",\"value\":-1").rfind("{\"id\":1,\"ok\":true,\"override\":-1,", 0), 0u);
    EXPECT_EQ(fake_ws_margin_override(), -1);

    EXPECT_EQ(ask("\"cmd\":\"ws_hud_mode\""), error("missing tag_rects (0|1)"));
    // The reply reduces the value to 0 or 1, but the engine receives the 3 unchanged.
    EXPECT_EQ(ask("\"cmd\":\"ws_hud_mode\",\"tag_rects\":3"), ok("\"tag_rects\":1"));
    EXPECT_EQ(fake_ws_hud_tag_rects(), 3);
    ask("\"cmd\":\"ws_hud_mode\",\"tag_rects\":0");

    EXPECT_EQ(ask("\"cmd\":\"ws_aspect_cone_site\""), error("missing address"));
    EXPECT_EQ(ask("\"cmd\":\"ws_aspect_cone_site\",\"address\":\"0x80012344\""),
              error("aspect-cone site not configured"));
    // A quoted address needs no 0x prefix and is read as hex. The last counter, 4294967304, is
    // 2^32 + 8, so a 32-bit field would show just 8.
    EXPECT_EQ(ask("\"cmd\":\"ws_aspect_cone_site\",\"address\":\"80012340\""),
              ok("\"address\":\"0x80012340\",\"calls\":1,\"identity_43\":2,\"vanilla_keep\":3,\"visible_keep\":4,"
                 "\"guard_keep\":5,\"hysteresis_keep\":6,\"outside_reject\":7,\"queue_reject\":4294967304"));

    // With no arguments this is a report. Before a validation the total is 0 and the bad count is
    // -1; asking for one below fills in both.
    EXPECT_EQ(ask("\"cmd\":\"qurn_freshfix\""),
              ok("\"freshfix\":0,\"last_refill_cols\":12,\"validate_total\":0,\"validate_bad\":-1"));
    EXPECT_EQ(ask("\"cmd\":\"qurn_freshfix\",\"on\":1,\"validate\":1"),
              ok("\"freshfix\":1,\"last_refill_cols\":12,\"validate_total\":10,\"validate_bad\":2"));
    ask("\"cmd\":\"qurn_freshfix\",\"on\":0");
}

TEST_F(WsDiag, ReportsOfTheEngine) {
    // The four groups share one layout. The 5000000000 calls of the background group need more
    // than 32 bits.
    EXPECT_EQ(ask("\"cmd\":\"ws_tag_stats\""),
              ok("\"frame\":0,\"hud\":{\"tag_calls\":10,\"tag_rejected\":1,\"hit\":8,\"stale\":2,\"guard_mismatch\":0,"
                 "\"last_tag_frame\":70,\"last_hit_frame\":71},\"background\":{\"tag_calls\":5000000000,"
                 "\"tag_rejected\":0,\"hit\":0,\"stale\":0,\"guard_mismatch\":1,\"last_tag_frame\":0,\"last_hit_frame\":0},"
                 "\"hud_roles\":{\"tag_calls\":0,\"tag_rejected\":0,\"hit\":0,\"stale\":0,\"guard_mismatch\":0,"
                 "\"last_tag_frame\":0,\"last_hit_frame\":0},\"world_roles\":{\"tag_calls\":0,\"tag_rejected\":0,"
                 "\"hit\":0,\"stale\":0,\"guard_mismatch\":0,\"last_tag_frame\":0,\"last_hit_frame\":0}"));
    EXPECT_EQ(ask("\"cmd\":\"ws_ui_groups\""), ok("\"groups\":[]"));
    EXPECT_EQ(ask("\"cmd\":\"ws_backdrop_ring\""), ok("\"ring\":[1,2]"));
}

TEST_F(WsDiag, CensusSwitchesAndWritesOnlyConfinedFiles) {
    // Lives to the end of the test, so the folder and the variable go away even when an
    // expectation fails.
    const DebugTestOutDir dir;
    EXPECT_EQ(ask("\"cmd\":\"ws_census\",\"action\":\"on\""), ok("\"on\":1,\"seq\":1"));
    // The action is matched by case, so "ON" is not a switch and the request is judged by its
    // absent start and end.
    EXPECT_EQ(ask("\"cmd\":\"ws_census\",\"action\":\"ON\""), error("missing start/end (or action on|off)"));
    EXPECT_EQ(ask("\"cmd\":\"ws_census\",\"start\":3"), error("missing start/end (or action on|off)"));
    debug_test_on_emu([] { fake_ws_set_census_rows(2); });
    // With no "out" a default name is used. The reply gives that name alone, while the file is
    // written inside the output folder.
    EXPECT_EQ(ask("\"cmd\":\"ws_census\",\"start\":3,\"end\":9"), ok("\"rows\":2,\"path\":\"psx_census.csv\",\"seq\":1"));
    const std::vector<uint8_t> csv = read_file(dir.path() + "/psx_census.csv");
    EXPECT_EQ(std::string(csv.begin(), csv.begin() + 12), "frame,src_ad");
    // Three line ends: the header and the two rows.
    EXPECT_EQ(debug_test_count(std::string(csv.begin(), csv.end()), "\n"), 3);
    EXPECT_EQ(ask("\"cmd\":\"ws_census\",\"start\":3,\"end\":9,\"out\":\"../c.csv\""), error("path not allowed"));
    // This path stays inside the folder and is allowed, but its subfolder does not exist, so
    // opening the file fails.
    EXPECT_EQ(ask("\"cmd\":\"ws_census\",\"start\":3,\"end\":9,\"out\":\"no/c.csv\""),
              error("census dump: cannot open file"));
    EXPECT_EQ(ask("\"cmd\":\"ws_census\",\"action\":\"off\""), ok("\"on\":0,\"seq\":1"));
}

}  // namespace
