/*
 * Runs short config texts with a [widescreen] table through GameDir and checks either the ws_
 * fields of the GameConfig that load returns or the exact message that error returns. The texts go
 * through minimal_with, which supplies whatever else a config needs, since an empty string already
 * loads. Tests share no state: each makes its own GameDir and stops if that is not ok.
 */
#include "config/widescreen/widescreen_reader.h"

#include <gtest/gtest.h>

#include "config/config_test_support.h"

using namespace QuelvaronV4;
using config_test::GameDir;

namespace {}  // namespace

TEST(WidescreenTable, NoTableAndAnEmptyTableGiveTheDefaults) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    for (const char* tables : {"", "[widescreen]\n"}) {
        SCOPED_TRACE(tables);
        const GameConfig cfg = dir.load(config_test::minimal_with(tables));
        EXPECT_TRUE(cfg.ws_native_wide);
        EXPECT_TRUE(cfg.ws_offer);
        EXPECT_TRUE(cfg.ws_sprite_tag_funcs.empty());
        EXPECT_EQ(cfg.ws_sprite_anchor_addr, 0u);
        // Joined with ||, so a single flag that defaults to true fails the check.
        EXPECT_FALSE(cfg.ws_auto_ui_in_place || cfg.ws_auto_ui_proportional || cfg.ws_full_2d ||
                     cfg.ws_nw_hud_corners || cfg.ws_nw_full_mirror || cfg.ws_offer_ultrawide ||
                     cfg.ws_adaptive_view);
        EXPECT_EQ(cfg.ws_gameplay_state_addr, 0u);
        EXPECT_TRUE(cfg.ws_gameplay_state_values.empty());
        EXPECT_EQ(cfg.ws_nw_left_hud_packet_hi, 0u);
        EXPECT_EQ(cfg.ws_nw_textured_edge_scale, 0);
        EXPECT_TRUE(cfg.ws_signed_x_bound_sites.empty());
    }
}

TEST(WidescreenTable, KeysLandInTheirFields) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    const GameConfig cfg = dir.load(config_test::minimal_with(
        "[widescreen]\nsprite_tag_funcs = [\"80020000\", \"80010000\"]\nsprite_anchor_addr = \"800F0000\"\n"
        "hud_sprt_squash = true\nauto_ui_squash = true\nauto_ui_anchor = \"in_place\"\n"
        "auto_ui_size = \"proportional\"\nfull_2d = true\ngte_game_mode = true\nprecise_nclip = true\n"
        "gameplay_state_addr = \"800E0000\"\ngameplay_state_values = [\"3\", \"5\"]\n"
        "native_wide = true\nnw_hud_corners = true\n"
        "nw_left_hud_packet_lo = \"80100000\"\nnw_left_hud_packet_hi = \"80200000\"\n"
        "nw_backdrop = true\nclear_reveal = true\nnw_flat_backdrop = true\nnw_phase_backdrop = true\n"
        "nw_textured_edges = true\nnw_textured_edge_scale = 150\nnw_full_mirror = true\n"
        "offer = false\noffer_ultrawide = true\nadaptive_view = true\n"));
    // The larger address comes first in the input and must stay first: the list keeps the order of
    // the file and is not sorted.
    EXPECT_EQ(cfg.ws_sprite_tag_funcs, (std::vector<uint32_t>{0x80020000, 0x80010000}));
    EXPECT_EQ(cfg.ws_sprite_anchor_addr, 0x800F0000u);
    EXPECT_TRUE(cfg.ws_hud_sprt_squash && cfg.ws_auto_ui_squash && cfg.ws_auto_ui_in_place &&
                cfg.ws_auto_ui_proportional && cfg.ws_full_2d && cfg.ws_gte_game_mode &&
                cfg.ws_precise_nclip);
    EXPECT_EQ(cfg.ws_gameplay_state_addr, 0x800E0000u);
    // List elements are strings read as hexadecimal, like the addresses, while
    // nw_textured_edge_scale is a plain integer.
    EXPECT_EQ(cfg.ws_gameplay_state_values, (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(cfg.ws_nw_left_hud_packet_lo, 0x80100000u);
    EXPECT_EQ(cfg.ws_nw_left_hud_packet_hi, 0x80200000u);
    EXPECT_TRUE(cfg.ws_nw_hud_corners && cfg.ws_nw_backdrop && cfg.ws_clear_reveal &&
                cfg.ws_nw_flat_backdrop && cfg.ws_nw_phase_backdrop && cfg.ws_nw_textured_edges &&
                cfg.ws_nw_full_mirror);
    EXPECT_EQ(cfg.ws_nw_textured_edge_scale, 150);
    // Not offering widescreen wins over a native-wide title.
    EXPECT_TRUE(cfg.ws_native_wide);
    EXPECT_FALSE(cfg.ws_offer);
    EXPECT_TRUE(cfg.ws_offer_ultrawide && cfg.ws_adaptive_view);
}

// Values that sit just inside the rules tested in Refusals. An empty sprite_tag_funcs needs no
// sprite_anchor_addr, 0 is accepted although it lies outside [100, 400], and both ends of that
// range are included.
TEST(WidescreenTable, AcceptedEdges) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    for (const char* keys : {"sprite_tag_funcs = []\n", "nw_textured_edge_scale = 0\n",
                             "nw_textured_edge_scale = 100\n", "nw_textured_edge_scale = 400\n"}) {
        SCOPED_TRACE(keys);
        EXPECT_NO_THROW(dir.load(config_test::minimal_with(std::string("[widescreen]\n") + keys)));
    }
}

TEST(WidescreenTable, Refusals) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    // Rules of this table report the config path and the table name first. The hex parse failure
    // among the cases does not: it names the field as widescreen.gameplay_state_addr and carries
    // no path.
    const std::string p = dir.path() + ": [widescreen] ";
    const std::string anchor = p + "sprite_tag_funcs requires sprite_anchor_addr";
    const std::string gameplay = p + "gameplay_state_addr and gameplay_state_values must be set together";
    const std::string scale = p + "nw_textured_edge_scale must be 0 or in [100, 400]";
    // Some cases differ by one detail. An anchor of "0" counts as not set. An address with no
    // values key breaks the pairing rule, but an address with an empty list gets the message about
    // emptiness. A packet range with lo equal to hi is refused as empty. In the last case the
    // scale comes first in the text, yet the size is reported, so the order that counts is the
    // reader's and not the file's.
    const struct {
        const char* keys;
        std::string error;
    } cases[] = {
        {"sprite_tag_funcs = [\"80010000\"]\n", anchor},
        {"sprite_tag_funcs = [\"80010000\"]\nsprite_anchor_addr = \"0\"\n", anchor},
        {"auto_ui_anchor = \"In_Place\"\n",
         p + "auto_ui_anchor must be \"edges\" or \"in_place\", got \"In_Place\""},
        {"auto_ui_size = \"big\"\n",
         p + "auto_ui_size must be \"original\" or \"proportional\", got \"big\""},
        {"gameplay_state_values = [\"1\"]\n", gameplay},
        {"gameplay_state_addr = \"800E0000\"\n", gameplay},
        {"gameplay_state_addr = \"800E0000\"\ngameplay_state_values = []\n",
         p + "gameplay_state_values must not be empty"},
        {"nw_left_hud_packet_hi = \"80200000\"\n",
         p + "nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
        {"nw_left_hud_packet_lo = \"80200000\"\nnw_left_hud_packet_hi = \"80200000\"\n",
         p + "nw_left_hud_packet range is empty or reversed"},
        {"nw_textured_edge_scale = 1\n", scale},
        {"nw_textured_edge_scale = 99\n", scale},
        {"nw_textured_edge_scale = 401\n", scale},
        {"gameplay_state_addr = \"zz\"\ngameplay_state_values = [\"1\"]\n",
         "config field 'widescreen.gameplay_state_addr': expected hex string, got 'zz' (stoul)"},
        // The first failing key in reading order is the one reported.
        {"nw_textured_edge_scale = 1\nauto_ui_size = \"big\"\n",
         p + "auto_ui_size must be \"original\" or \"proportional\", got \"big\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // Compares the whole message, so any change of wording in the reader has to be made here
        // too.
        EXPECT_EQ(dir.error(config_test::minimal_with(std::string("[widescreen]\n") + c.keys)), c.error);
    }
}
