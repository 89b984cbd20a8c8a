/*
 * Checks when the widescreen engine presents a picture native 4:3 or wide, and what its overhang
 * counters and primitive census record. Tests supply evidence through GP0 and GP1 writes,
 * projection notes and sprite tags, move time by assigning s_frame_count, and then read
 * gpu_ws_present_native_43 (1 native, 0 wide), the debug record or the dumped CSV. The last test
 * lowers the process's memory limit, so that part runs in a death-test child.
 */
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "runtime/gpu/widescreen/ws_test_support.h"
#include "support/test_paths.h"

namespace {

// Lives outside the fixture: reset_engine drops the predicate but leaves this value, so a test
// sets it before registering retained() and puts it back to 0 before ending.
int g_retained = 0;
int retained() {
    return g_retained;
}

class WsSceneTest : public WsTest {
  protected:
    // Polygons reaching far past the left edge, as a 3D world draws them.
    static void overhang(int count) {
        // Each triangle spans x -100 to 10, so it crosses the left edge and still has a part
        // inside the picture.
        for (int i = 0; i < count; ++i) gp0({0x20FFFFFFu, vertex(-100, 0), vertex(10, 0), vertex(0, 10)});
    }
    // The low mode bit keeps the display 320 wide either way, so bit 4, the colour depth, is the
    // one thing that changes.
    static void show_24bit(bool on) { gpu_write_gp1(0x08000000u | 1u | (on ? 0x10u : 0u)); }
};

TEST_F(WsSceneTest, MovieDisplayIsShownNativeAndHeld) {
    EXPECT_EQ(gpu_ws_present_native_43(), 0);  // engine off
    show_24bit(true);
    // widen() makes every scene count as gameplay, so a native answer here can come only from the
    // 24-bit display.
    for (int mode : {1, 2}) {
        widen(16, 9, mode);
        EXPECT_EQ(gpu_ws_present_native_43(), 1) << mode;
    }
    g_retained = 1;
    psx_mod_set_retained_scene_predicate(retained);
    // Asked while the movie is still shown, so there is a native answer for the hold to carry
    // over.
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    show_24bit(false);
    s_frame_count += 1;  // movie test runs again next frame
    // The hold keeps the native answer while the retained predicate holds.
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    g_retained = 0;
    // The frame number has not moved: releasing the hold changes the answer at once.
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

TEST_F(WsSceneTest, HeldWideSceneStaysWideWhileTheHoldLasts) {
    // Configured directly rather than through widen(), whose full-2D setting would make the menu
    // below count as gameplay too.
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_gte_game_mode(1);
    s_frame_count = 50;
    psx_ws_note_gte_project(600);
    g_retained = 1;
    psx_mod_set_retained_scene_predicate(retained);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    gpu_ws_set_gte_game_mode(0);  // a menu: no gameplay evidence at all
    // Asks at frames 51, 88, 125, 162 and 199, so the hold has to outlast the projection noted at
    // frame 50 by far.
    for (uint64_t f = 51; f < 200; f += 37) {
        s_frame_count = f;
        EXPECT_EQ(gpu_ws_present_native_43(), 0) << f;
    }
    g_retained = 0;
    // Still frame 199: without the hold nothing speaks for a wide scene, which shows that the hold
    // alone kept it.
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

TEST_F(WsSceneTest, OlderStateClearsTheWorldLatch) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    psx_mod_set_world_scene_predicate(nullptr);
    gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
    // Gameplay through a live sprite tag; world evidence through overhangs.
    gpu_ws_configure(16, 9, 0x80002000u, 0, 2);
    open_draw_area();
    // Register 4 carries the node header's address, and every guest read made by the tagging
    // returns 0.
    auto tag = [] {
        CPUState cpu{};
        cpu.gpr[4] = 0x80000100u;
        cpu.read_word = [](uint32_t) -> uint32_t { return 0; };
        psx_ws_sprite_tag(&cpu);
    };
    // World evidence needs four overhanging polygons in each of two consecutive frames, here 99
    // and 100.
    s_frame_count = 99;
    overhang(4);
    s_frame_count = 100;
    overhang(4);
    tag();
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    // The frame counter steps back from 100 to 90, as when an older state is loaded. The tag is
    // renewed at 90, so gameplay evidence exists there and the native answer must come from the
    // lost world latch.
    s_frame_count = 90;
    tag();
    psx_ws_note_gte_project(48);  // recent world-scale projection, latch needed
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

TEST_F(WsSceneTest, OverhangSustainsOnlyFromFourPolygonsInTwoFrames) {
    open_draw_area();
    for (int per_frame : {3, 4}) {
        // Drops the counts of the previous round. The record is read after this, so the
        // three-polygon round compares with the reset value instead of assuming one.
        gpu_ws_reset_bookkeeping();
        WsDebugRecord before{};
        gpu_ws_get_debug(&before);
        for (uint64_t f : {300, 301}) {
            // Three polygons are drawn in frames 330 and 331, four in frames 340 and 341, so the
            // two rounds share no frame number.
            s_frame_count = f + static_cast<uint64_t>(per_frame) * 10;
            overhang(per_frame);
        }
        WsDebugRecord d{};
        gpu_ws_get_debug(&d);
        if (per_frame == 3)
            EXPECT_EQ(d.last_ovh_frame, before.last_ovh_frame);
        else
            EXPECT_EQ(d.last_ovh_frame, 341u);
        // Counts one frame's polygons: 3 after two frames of three, not 6.
        EXPECT_EQ(d.ovh_prims, per_frame);
    }
}

TEST_F(WsSceneTest, CensusDumpWritesTheSelectedFrames) {
    const std::string path = std::string(test_paths::binary_dir) + "/ws_census_dump.csv";
    open_draw_area();
    s_frame_count = 7001;
    gp0({0x60FFFFFFu, vertex(3, 4), 0x00020002u});
    s_frame_count = 7002;
    gp0({0x60FFFFFFu, vertex(5, 6), 0x00020002u});
    // Reads the file anew on each call, because every successful dump replaces its contents.
    auto lines = [&] {
        std::ifstream in(path);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    };
    // A range whose first frame lies after its last selects nothing and returns 0, yet the file is
    // still written with its header line.
    EXPECT_EQ(gpu_ws_census_dump(7002, 7001, path.c_str()), 0);
    auto text = lines();
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0], "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged");
    // Both ends of the range are included, and the result is the number of rows: one for frame
    // 7002, with the rectangle of 7001 left out.
    EXPECT_EQ(gpu_ws_census_dump(7002, 7002, path.c_str()), 1);
    text = lines();
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[1].substr(0, 5), "7002,");
    // In column order: x 5, y 6, xmin 5, xmax 5, base_x 0, opcode 0x60, tagged 0. xmax is 5
    // although the rectangle is 2 wide.
    EXPECT_NE(text[1].find(",5,6,5,5,0,0x60,0"), std::string::npos) << text[1];
    EXPECT_EQ(gpu_ws_census_dump(0, 1, "/nonexistent-dir/census.csv"), -1);
    std::remove(path.c_str());
}

// Address space just above what the process uses, so that the census
// ring's 48 MiB cannot be had.
void starve_address_space() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) != 0) continue;
        // The text after the seven characters of "VmSize:" is a number in kB; stoull skips the
        // leading blanks and stops at the unit.
        const rlim_t used = std::stoull(line.substr(7)) * 1024;
        // Leaves 16 MiB of headroom, less than the ring needs. The hard limit drops too, and an
        // unprivileged process cannot raise it again, so this belongs in a child process.
        const rlimit lim{used + (16u << 20), used + (16u << 20)};
        setrlimit(RLIMIT_AS, &lim);
    }
}

TEST_F(WsSceneTest, FailedCensusAllocationSwitchesTheCensusOff) {
    // This style runs the child as a fresh start of the test binary, so it does not inherit a ring
    // that earlier tests allocated.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            open_draw_area();
            if (gpu_ws_census_records() == nullptr) {
                // The limit has to be in place before the draw, which is what asks for the ring.
                // Had the ring existed already, the child would exit with 1 and fail the test.
                starve_address_space();
                gp0({0x60FFFFFFu, vertex(3, 4), 0x00020002u});
            }
            std::exit(ws_census_on == 0 && gpu_ws_census_records() == nullptr ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
