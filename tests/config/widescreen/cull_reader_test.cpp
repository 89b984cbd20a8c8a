/*
 * Checks the reader of the [widescreen.cull] table: its lists of site addresses, its scalars with
 * their limits, and the screen size immediates that have defaults. with_cull puts the keys under
 * test below the table header, and a GameDir turns the resulting document into a GameConfig or an
 * error text. The list test is driven by one array of key and field pairs, which serves both to
 * write the document and to read the result back.
 */
#include "config/widescreen/cull_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/config_test_support.h"

using namespace QuelvaronV4;
using config_test::GameDir;

namespace {

// An empty string gives a table without keys, which the tests below use to see the defaults.
std::string with_cull(const std::string& keys) {
    return config_test::minimal_with("[widescreen.cull]\n" + keys);
}

}  // namespace

TEST(WidescreenCull, EveryListLandsInItsFieldAsWritten) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    using Field = std::vector<uint32_t> GameConfig::*;
    // Pointers to members let one loop reach every field by its key. A list key is only covered
    // once it has a row here.
    const std::pair<const char*, Field> lists[] = {
        {"bias_sites", &GameConfig::cull_bias_sites},
        {"bias_lower_sites", &GameConfig::cull_bias_lower_sites},
        {"range_sites", &GameConfig::cull_range_sites},
        {"a1_sites", &GameConfig::cull_a1_sites},
        {"screen_x_sites", &GameConfig::cull_screen_x_sites},
        {"slti_sites", &GameConfig::cull_slti_sites},
        {"slti_lower_sites", &GameConfig::cull_slti_lower_sites},
        {"bltz_sites", &GameConfig::cull_bltz_sites},
        {"negsub_sites", &GameConfig::cull_negsub_sites},
        {"vxrange_sites", &GameConfig::cull_vxrange_sites},
        {"depth_sites", &GameConfig::cull_depth_sites},
        {"plane_nx_sites", &GameConfig::cull_plane_nx_sites},
        {"xclip_load_sites", &GameConfig::cull_xclip_load_sites},
        {"nclip_keep_sites", &GameConfig::cull_nclip_keep_sites},
        {"nclip_exact_sites", &GameConfig::cull_nclip_exact_sites},
        {"branch_keep_sites", &GameConfig::cull_branch_keep_sites},
        {"bgez_sites", &GameConfig::cull_bgez_sites},
        {"clip_edge_x_load_sites", &GameConfig::cull_clip_edge_x_load_sites},
    };
    std::string keys;
    uint32_t n = 0;
    // Each key gets an address of its own, so swapped fields cannot pass unseen. The first key has
    // n = 1 and is written as "80000004", the eighteenth has n = 72 / 4 = 18 and is written as
    // "80000048".
    for (const auto& [key, field] : lists) keys += fmt::format("{} = [\"800{:05X}\"]\n", key, ++n * 4);
    const GameConfig cfg = dir.load(with_cull(keys));
    // The count restarts so that the second loop, which walks the rows in the same order, arrives
    // at the same address for each key.
    n = 0;
    for (const auto& [key, field] : lists) {
        SCOPED_TRACE(key);
        EXPECT_EQ(cfg.*field, (std::vector<uint32_t>{0x80000000u + ++n * 4}));
    }
    // Repeats and segment aliases stay: sorting them out is the engine's business.
    const GameConfig repeats =
        dir.load(with_cull("bias_sites = [\"80010000\", \"80010000\", \"A0010000\"]\n"));
    // A0010000 names the same physical memory as 80010000 through another MIPS segment, yet it is
    // kept as a separate, unchanged value.
    EXPECT_EQ(repeats.cull_bias_sites, (std::vector<uint32_t>{0x80010000, 0x80010000, 0xA0010000}));
    EXPECT_EQ(dir.error(with_cull("depth_sites = [\"q\"]\n")),
              "config field 'widescreen.cull.depth_sites': expected hex string, got 'q' (stoul)");
}

TEST(WidescreenCull, ScalarsAndTheirLimits) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string p = dir.path() + ": [widescreen.cull] ";
    // Each limit is tried from both sides where it matters: 1024 passes and 1025 fails for the
    // clip edge, 256 passes and 257 fails for the guard.
    const struct {
        const char* keys;
        std::string error;  // empty: accepted
    } cases[] = {
        {"clip_edge_width = 0\n", p + "clip_edge_width must be 1..1024"},
        {"clip_edge_width = 1025\n", p + "clip_edge_width must be 1..1024"},
        {"clip_edge_width = 1\n", ""},
        {"clip_edge_width = 1024\n", ""},
        {"guard_pixels = -1\n", p + "guard_pixels must be in [0, 256]"},
        {"guard_pixels = 257\n", p + "guard_pixels must be in [0, 256]"},
        {"guard_pixels = 256\n", ""},
        {"activation_guard_pixels = -1\n", p + "activation_guard_pixels must be in [0, 256]"},
        {"activation_guard_pixels = 0\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // dir.error returns "<no error>" for a document that loads, so accepted and refused rows
        // share one comparison.
        EXPECT_EQ(dir.error(with_cull(c.keys)), c.error.empty() ? "<no error>" : c.error);
    }
    const GameConfig cfg = dir.load(with_cull(
        "clip_edge_width = 300\nguard_pixels = 8\nactivation_guard_pixels = 16\nauto_screen_x = true\n"
        "auto_backdrop = true\n"));
    EXPECT_EQ(cfg.cull_clip_edge_width, 300u);
    EXPECT_EQ(cfg.cull_guard_pixels, 8);
    EXPECT_EQ(cfg.cull_activation_guard_pixels, 16);
    EXPECT_TRUE(cfg.cull_auto_screen_x && cfg.cull_auto_backdrop);
    // Without the key the width is 0, a value that the key itself cannot set because its range
    // starts at 1.
    EXPECT_EQ(dir.load(with_cull("")).cull_clip_edge_width, 0u);
}

TEST(WidescreenCull, ScreenImmediatesReplaceTheDefaults) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    // The immediates are hex strings without a prefix, so "100" means 256.
    const GameConfig given =
        dir.load(with_cull("screen_w_imms = [\"100\"]\nscreen_h_imms = [\"F0\", \"E0\"]\n"));
    EXPECT_EQ(given.cull_screen_w_imms, (std::vector<uint32_t>{256}));
    EXPECT_EQ(given.cull_screen_h_imms, (std::vector<uint32_t>{0xF0, 0xE0}));
    const GameConfig absent = dir.load(with_cull(""));
    EXPECT_EQ(absent.cull_screen_w_imms, (std::vector<uint32_t>{320, 321}));
    EXPECT_EQ(absent.cull_screen_h_imms, (std::vector<uint32_t>{224, 241}));
    // A written empty list replaces the default with nothing, unlike a missing key. The height
    // list is not written here and keeps its own default.
    const GameConfig empty = dir.load(with_cull("screen_w_imms = []\n"));
    EXPECT_TRUE(empty.cull_screen_w_imms.empty());
    EXPECT_EQ(empty.cull_screen_h_imms, (std::vector<uint32_t>{224, 241}));
}
