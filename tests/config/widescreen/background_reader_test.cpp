/*
 * Checks how the tables for 2D backgrounds, backdrops and domes turn into GameConfig fields. A
 * test wraps a TOML fragment with minimal_with and hands it to a GameDir, which either loads it
 * into a GameConfig or returns the text of the refusal. The tests go from defaults, through
 * written values, to input that must be refused with an exact message. Each test makes its own
 * GameDir and stops at once if that directory is not ok, so nothing carries over from one test to
 * the next.
 */
#include "config/widescreen/background_reader.h"

#include <gtest/gtest.h>

#include "config/config_test_support.h"

using namespace QuelvaronV4;
using config_test::GameDir;

namespace {}  // namespace

TEST(WidescreenBackgrounds, DefaultsHoldWithoutTheTables) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    // A missing table and a table with a single key must give the same defaults, so a partly
    // filled table does not clear the fields it leaves out.
    for (const char* tables : {"", "[widescreen.bg2d]\nring_cols = 32\n"}) {
        SCOPED_TRACE(tables);
        const GameConfig cfg = dir.load(config_test::minimal_with(tables));
        EXPECT_EQ(cfg.bg2d_layer_base, 0x800971F8u);
        EXPECT_EQ(cfg.bg2d_ring_base, 0x800A21B8u);
        EXPECT_EQ(cfg.bg2d_map_size_addr, 0x800CD338u);
        EXPECT_EQ(cfg.bg2d_layer_stride_addr, 0x8008EC10u);
        EXPECT_EQ(cfg.bg2d_layer_count, 3u);
        EXPECT_EQ(cfg.bg2d_layer_struct_stride, 84u);
        EXPECT_EQ(cfg.bg2d_packet_cap, 1000u);
        // A site or function address that is not given reads as 0, unlike the data addresses
        // above, which have nonzero defaults.
        EXPECT_EQ(cfg.bg2d_count_site, 0u);
        EXPECT_EQ(cfg.bg2d_init_func, 0u);
        EXPECT_TRUE(cfg.backdrop_x_sites.empty());
        EXPECT_TRUE(cfg.dome_call_sites.empty());
    }
    // ring_cols is checked outside the loop because it is the one key on which the two inputs
    // differ.
    EXPECT_EQ(dir.load(config_test::minimal_with("")).bg2d_ring_cols, 64u);
    EXPECT_EQ(dir.load(config_test::minimal_with("[widescreen.bg2d]\nring_cols = 32\n")).bg2d_ring_cols, 32u);
}

TEST(WidescreenBackgrounds, KeysLandInTheirFields) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    // The single addresses all differ, so a key stored in a neighbour's field would show.
    // ring_cols = 1 is the smallest power of two and packet_cap = 4294967295 the largest 32-bit
    // value, so both also prove that the limits themselves are accepted.
    const GameConfig cfg = dir.load(config_test::minimal_with(
        "[widescreen.bg2d]\ncount_site = \"80011000\"\nstartcol_site = \"80011004\"\nstartx_site = "
        "\"80011008\"\n"
        "stream_left_site = \"8001100C\"\nstream_right_site = \"80011010\"\nbufbase_site = \"80011014\"\n"
        "cap_site = \"80011018\"\nlayer_base = \"80090000\"\nring_base = \"800A0000\"\n"
        "map_size_addr = \"800C0000\"\nlayer_stride_addr = \"80080000\"\nring_cols = 1\nlayer_count = 2\n"
        "layer_struct_stride = 96\npacket_cap = 4294967295\ninit_func = \"80012000\"\n"
        "[widescreen.backdrop]\nx_sites = [\"80013000\", \"80013000\"]\nunsquash_funcs = [\"80014000\"]\n"
        "[widescreen.dome]\ncall_sites = [\"80015000\"]\n"));
    EXPECT_EQ((std::vector<uint32_t>{cfg.bg2d_count_site, cfg.bg2d_startcol_site, cfg.bg2d_startx_site,
                                     cfg.bg2d_stream_left_site, cfg.bg2d_stream_right_site,
                                     cfg.bg2d_bufbase_site, cfg.bg2d_cap_site}),
              (std::vector<uint32_t>{0x80011000, 0x80011004, 0x80011008, 0x8001100C, 0x80011010, 0x80011014,
                                     0x80011018}));
    EXPECT_EQ((std::vector<uint32_t>{cfg.bg2d_layer_base, cfg.bg2d_ring_base, cfg.bg2d_map_size_addr,
                                     cfg.bg2d_layer_stride_addr}),
              (std::vector<uint32_t>{0x80090000, 0x800A0000, 0x800C0000, 0x80080000}));
    EXPECT_EQ((std::vector<uint32_t>{cfg.bg2d_ring_cols, cfg.bg2d_layer_count, cfg.bg2d_layer_struct_stride,
                                     cfg.bg2d_packet_cap}),
              (std::vector<uint32_t>{1, 2, 96, 0xFFFFFFFF}));
    EXPECT_EQ(cfg.bg2d_init_func, 0x80012000u);
    // The same address is written twice and must come back twice: the reader neither merges nor
    // refuses repeats in this list.
    EXPECT_EQ(cfg.backdrop_x_sites, (std::vector<uint32_t>{0x80013000, 0x80013000}));
    EXPECT_EQ(cfg.backdrop_unsquash_funcs, (std::vector<uint32_t>{0x80014000}));
    EXPECT_EQ(cfg.dome_call_sites, (std::vector<uint32_t>{0x80015000}));
    // An empty array is valid input and gives an empty list, not an error.
    EXPECT_TRUE(dir.load(config_test::minimal_with("[widescreen.backdrop]\nx_sites = []\n"))
                    .backdrop_x_sites.empty());
}

TEST(WidescreenBackgrounds, Refusals) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    // The numbers sit just past a rule: 48 lies between the powers 32 and 64, 4294967296 is one
    // more than the largest accepted packet_cap, and -3 must be refused, not wrapped into a large
    // unsigned count.
    const struct {
        const char* tables;
        const char* error;
    } cases[] = {
        {"[widescreen.bg2d]\nring_cols = 48\n", "widescreen.bg2d.ring_cols must be a power of two"},
        // The count check comes first: 0 is no power of two either.
        {"[widescreen.bg2d]\nring_cols = 0\n", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {"[widescreen.bg2d]\npacket_cap = 4294967296\n",
         "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},
        {"[widescreen.bg2d]\nlayer_count = -3\n",
         "widescreen.bg2d.layer_count must be a positive 32-bit integer"},
        {"[widescreen.bg2d]\ninit_func = \"x\"\n",
         "config field 'widescreen.bg2d.init_func': expected hex string, got 'x' (stoul)"},
        {"[widescreen.backdrop]\nunsquash_funcs = [\"x\"]\n",
         "config field 'widescreen.backdrop.unsquash_funcs': expected hex string, got 'x' (stoul)"},
        {"[widescreen.dome]\ncall_sites = [\"x\"]\n",
         "config field 'widescreen.dome.call_sites': expected hex string, got 'x' (stoul)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tables);
        // The whole message is compared, so a change of wording in the reader needs the same
        // change here.
        EXPECT_EQ(dir.error(config_test::minimal_with(c.tables)), c.error);
    }
}
