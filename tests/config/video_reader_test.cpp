/*
 * Tests how the [video] table, and one [launcher] key, become fields of RuntimeConfig. Two helpers
 * put a few lines of TOML under the table header and either load them or return the error text, so
 * a test row needs just the body. Words are mapped to small integers, numbers are checked against
 * a range, and a relative path is resolved. Bad input mostly ends the load with a message, though
 * some numbers are clamped or cut to fit.
 */
#include "config/video_reader.h"

#include <gtest/gtest.h>

#include "config_test_support.h"

using namespace QuelvaronV4;
using config_test::runtime_error_of;
using config_test::runtime_of;

namespace {

RuntimeConfig video(const std::string& body) {
    return runtime_of("[video]\n" + body + "\n");
}
std::string video_error(const std::string& body) {
    return runtime_error_of("[video]\n" + body + "\n");
}

}  // namespace

// One integer field holds both line counts and special choices. Native is 1, auto is -2, and a
// multiple such as 8x is -(100 + 8) = -108, so none of these meets an accepted line count.
TEST(VideoTable, ResolutionWords) {
    EXPECT_EQ(video("internal_resolution = \"4K\"").internal_resolution, 2160);
    EXPECT_EQ(video("internal_resolution = 480").internal_resolution, 480);
    EXPECT_EQ(video("internal_resolution = \"480\"").internal_resolution, 480);
    EXPECT_EQ(video("internal_resolution = \"auto\"").internal_resolution, -2);
    EXPECT_EQ(video("internal_resolution = \"8x\"").internal_resolution, -108);
    EXPECT_EQ(video("dynamic_resolution_min = \"native\"").dynamic_resolution_min, 1);

    const std::string ir_message =
        "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, auto, "
        "or a number "
        "of lines";
    // The integer 1 is refused although native is stored as 1: that choice has to be asked for by
    // its word. A float is refused even when it is whole, as 2.0 shows.
    for (const char* body :
         {"internal_resolution = 1", "internal_resolution = 8641", "internal_resolution = \"1\"",
          "internal_resolution = 2.0", "internal_resolution = \"huge\""}) {
        EXPECT_EQ(video_error(body), ir_message) << body;
    }
    // The minimum does not take auto, and its message leaves that word out of the list.
    EXPECT_EQ(video_error("dynamic_resolution_min = \"auto\""),
              "[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, "
              "display, or a "
              "number of lines");
}

TEST(VideoTable, NumbersAndRanges) {
    // Stored in thousandths and rounded: 1.2345 * 1000 = 1234.5 becomes 1235.
    EXPECT_EQ(video("supersample = 1.2345").supersample_milli, 1235);
    EXPECT_EQ(video("supersample = 4").supersample_milli, 4000);
    EXPECT_FLOAT_EQ(video("bloom = 2").bloom, 2.0f);
    // A strength outside 0..1 is clamped and still loads, unlike the values refused below.
    EXPECT_DOUBLE_EQ(video("scanline_strength = -3").scanline_strength, 0.0);
    EXPECT_DOUBLE_EQ(video("scanline_strength = 7").scanline_strength, 1.0);
    EXPECT_EQ(video("fmv_skip_no_xa_hold = 3600").fmv_skip_no_xa_hold, 3600);
    EXPECT_EQ(video("match_display_max_lines = 0").match_display_max_lines, 0);
    EXPECT_EQ(video("match_display_max_lines = 240").match_display_max_lines, 240);
    EXPECT_EQ(video("fmv_skip_total_table = 0x1800A0000").fmv_skip_total_table, 0x800A0000u);  // low 32 bits
    // The has_ flags must be set even for 0, -1 and false, or such settings would look like absent
    // keys.
    const RuntimeConfig margin =
        video("depth24_trailing_margin = 0\npgxp_tolerance = -1\npgxp_position_fallback = false");
    EXPECT_TRUE(margin.has_depth24_trailing_margin);
    EXPECT_EQ(margin.depth24_trailing_margin, 0);
    EXPECT_TRUE(margin.has_pgxp_tolerance);
    EXPECT_DOUBLE_EQ(margin.pgxp_tolerance, -1.0);
    EXPECT_TRUE(margin.has_pgxp_position_fallback);
    EXPECT_FALSE(margin.pgxp_position_fallback);

    // The integer rows sit one step outside their limit: 239 fails where 240 passes above, and 3
    // fails where the least is 4. Zero stands apart from the line ranges, so 1 to 239 is a gap.
    // nan is neither below nor above a bound and needs a check that catches it.
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {"supersample = 4.01", "[video] supersample out of range (1.0..4.0): 4.01"},
        {"supersample = 0.5", "[video] supersample out of range (1.0..4.0): 0.5"},
        {"bloom = nan", "[video] bloom out of range (0.0..2.0): nan"},
        {"bloom = -0.5", "[video] bloom out of range (0.0..2.0): -0.5"},
        {"supersampling = 33", "[video] supersampling out of range (1..32): 33"},
        {"depth24_trailing_margin = -1", "[video] depth24_trailing_margin out of range (0..64): -1"},
        {"resolution_reference_lines = 119",
         "[video] resolution_reference_lines out of range (120..1024): 119"},
        {"match_display_max_lines = 239",
         "[video] match_display_max_lines must be 0 (no cap) or 240..8640: 239"},
        {"supersample_disable_at_lines = 8641",
         "[video] supersample_disable_at_lines must be 0 or 240..8640: 8641"},
        {"window_width = 639", "[video] window_width out of range (640..7680): 639"},
        {"anisotropic_filtering = 17", "[video] anisotropic_filtering must be 1..16: 17"},
        {"fmv_skip_no_xa_hold = 3", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"frame_interpolation_fps = 89", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
    };
    for (const auto& c : cases) EXPECT_EQ(video_error(c.body), c.error) << c.body;
    EXPECT_NE(video_error("bloom = \"1\"").find("toml::value::as_floating(): "), std::string::npos);
}

TEST(VideoTable, Words) {
    // A pointer to member lets a row name the field it sets, so one loop covers different int32_t
    // fields.
    const struct {
        const char* body;
        int32_t RuntimeConfig::*field;
        int32_t value;
    } accepted[] = {
        {"dithering = \"scaled\"", &RuntimeConfig::dithering, 1},
        {"dithering = \"fine\"", &RuntimeConfig::dithering, 2},
        {"vsync = \"vsync\"", &RuntimeConfig::vsync, 1},
        {"vsync = \"immediate\"", &RuntimeConfig::vsync, 0},
        {"vsync = \"adaptive\"", &RuntimeConfig::vsync, -1},
        {"vsync = \"vrr\"", &RuntimeConfig::vsync, 2},
        {"texture_filtering = \"xbr\"", &RuntimeConfig::texture_filtering, 3},
        {"renderer = \"vulkan\"", &RuntimeConfig::renderer, 2},
        {"antialiasing_mode = \"fxaa_hq\"", &RuntimeConfig::antialiasing_mode, 2},
        {"fmv_filter = \"bicubic\"", &RuntimeConfig::fmv_filter, 3},
        {"crt_filter = \"trinitron\"", &RuntimeConfig::crt_filter, 3},
        {"pgxp_seam = \"wide\"", &RuntimeConfig::pgxp_seam, 2},
    };
    for (const auto& c : accepted) EXPECT_EQ(video(c.body).*c.field, c.value) << c.body;
    EXPECT_TRUE(video("texture_lod = \"mipmap\"").texture_lod);
    EXPECT_TRUE(video("frame_generation_method = \"reprojection\"").frame_generation_method);

    // Case matters: Fine, ON and Redraw are refused although their lower-case forms are words. The
    // row with braces makes sure that a value that looks like a format placeholder comes back
    // unchanged in the message.
    const struct {
        const char* body;
        const char* error;
    } refused[] = {
        {"dithering = \"Fine\"", "[video] dithering must be \"on\", \"fine\" or \"off\": Fine"},
        {"pgxp_seam = \"narrow\"", "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\""},
        {"crt_filter = \"pvm\"",
         "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": pvm"},
        {"frame_generation_method = \"Redraw\"",
         "[video] frame_generation_method must be \"redraw\"|\"reprojection\": Redraw"},
        {"vsync = \"ON\"", "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": ON"},
        {"renderer = \"d3d\"", "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": d3d"},
        {"texture_lod = \"on\"", "[video] texture_lod must be \"off\" or \"mipmap\": on"},
        {"antialiasing_mode = \"smaa\"",
         "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": smaa"},
        {"texture_filtering = \"{}\"",
         "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": {}"},
        {"fmv_filter = \"sharp2\"",
         "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": sharp2"},
    };
    for (const auto& c : refused) EXPECT_EQ(video_error(c.body), c.error) << c.body;
}

TEST(VideoTable, AspectRatioAndPaths) {
    const RuntimeConfig wide = video("aspect_ratio = \"32:9\"");
    EXPECT_EQ(wide.aspect_w, 32);
    EXPECT_EQ(wide.aspect_h, 9);
    // 5:4 is 1.25, below 4:3, and 33:9 is about 3.67, above 32:9. 100:75 equals 4:3 and is still
    // refused, so the ratio is not the sole test. The other four are malformed: an extra part, an
    // empty side or no colon.
    for (const char* ratio : {"5:4", "33:9", "100:75", "16:9:1", ":9", "16:", "16"}) {
        EXPECT_EQ(
            video_error(std::string("aspect_ratio = \"") + ratio + "\""),
            std::string(
                "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. "
                "\"4:3\", \"16:9\"): ") +
                ratio);
    }
    // A relative path is joined to the project folder, /project in this test. An empty one stays
    // empty; joining it too would yield the folder itself, as if a shader had been chosen.
    EXPECT_EQ(video("post_shader = \"fx/crt.pfx\"").post_shader,
              std::filesystem::path("/project/fx/crt.pfx"));
    EXPECT_TRUE(video("post_shader = \"\"").post_shader.empty());
    EXPECT_TRUE(runtime_of("[launcher]\nquick_controls = true\n").quick_controls);
    EXPECT_TRUE(video("offer_vulkan = true").offer_vulkan);
}
