/*
 * Exercises the small text parsers behind the runtime settings: internal resolution words, aspect
 * ratios and controller pad modes. The tables pair each input with its result and also check that
 * a refused input leaves the caller's output variables alone. Pad modes have two readers, one that
 * throws on a word it will not accept and one that falls back to a usable mode.
 */
#include "config/runtime_config.h"

#include <gtest/gtest.h>

#include "config_test_support.h"

using namespace QuelvaronV4;
using config_test::error_of;

TEST(InternalResolutionWords, PresetsAndLineCounts) {
    // One integer carries several kinds of value. Positive numbers are line counts, multiples are
    // stored as -(100 + n), so "32X" gives -132, and -1 and -2 stand for display and auto. A typed
    // "1" is refused although "Native" yields 1; typed counts run from 2 to 8640.
    const struct {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"4K", true, 2160},
        {"4k", true, 2160},
        {"Native", true, 1},
        {"1x", true, -101},
        {"32X", true, -132},
        {"auto", true, -2},
        {"DISPLAY", true, -1},
        {"720p", true, 720},
        {"480", true, 480},
        {"2", true, 2},
        {"8640", true, 8640},
        {"8641", false, 0},
        {"1", false, 0},
        {"0", false, 0},
        {"", false, 0},
        {"33x", false, 0},
        {" 480", false, 0},
        {"480p", false, 0},
        {"99999999999", false, 0},
    };
    for (const auto& c : cases) {
        // The odd starting value shows whether a failed parse wrote to the output.
        int32_t value = 12345;
        EXPECT_EQ(psx_ir_parse(c.text, &value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 12345) << c.text;
    }
    EXPECT_FALSE(psx_ir_parse(nullptr, nullptr));
}

TEST(InternalResolutionWords, PresetTableShape) {
    EXPECT_STREQ(k_psx_ir_presets[0].label, "1x (Native)");
    // The 32 multiples fill indices 0 to 31 in order, so inserting a preset ahead of them shifts
    // this mapping and the fixed indices below.
    for (int n = 1; n <= 32; ++n) EXPECT_EQ(k_psx_ir_presets[n - 1].value, -(100 + n));
    EXPECT_STREQ(k_psx_ir_presets[36].label, "4K");
    EXPECT_STREQ(k_psx_ir_presets[39].label, "Match display");
    EXPECT_STREQ(k_psx_ir_presets[kPsxIrPresetCount - 1].key, "auto");
}

TEST(AspectRatio, BoundsAndForms) {
    // The accepted range runs from 4:3 to 32:9, so 5:4 is too narrow and 33:9 too wide. 100:75
    // equals 4:3 yet is refused, so the ratio alone does not decide. A leading space passes, a
    // trailing one does not.
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"4:3", true},     {"16:9", true}, {"21:9", true},   {"32:9", true},
        {" 16:9", true},   {"5:4", false}, {"33:9", false},  {"100:75", false},
        {"16:9:1", false}, {":9", false},  {"16:", false},   {"16", false},
        {"16:9 ", false},  {"0:0", false}, {"-16:9", false}, {"16:x", false},
    };
    for (const auto& c : cases) {
        int32_t w = -7, h = -7;
        EXPECT_EQ(parse_aspect_ratio(c.text, &w, &h), c.ok) << c.text;
        if (!c.ok) {
            // Both outputs start at -7, so an untouched pair sums to -14.
            EXPECT_EQ(w + h, -14) << c.text;
        }
    }
    int32_t w = 0, h = 0;
    ASSERT_TRUE(parse_aspect_ratio("21:9", &w, &h));
    EXPECT_EQ(w, 21);
    EXPECT_EQ(h, 9);
}

TEST(PadModeWords, GameTomlAndSettingsReadDifferently) {
    EXPECT_EQ(pad_mode_from_string("analog", 1), 1);
    EXPECT_EQ(pad_mode_from_string("Digital", 1), 2);
    EXPECT_EQ(pad_mode_from_string("negcon", 1), 1);  // game.toml cannot choose NeGcon
    // The word is lower-cased before it is quoted in the message.
    EXPECT_EQ(error_of([] { pad_mode_from_string("HYBRID", 1); }),
              "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a "
              "game.toml "
              "value. Use \"analog\" or \"digital\" here.");

    const struct {
        const char* word;
        int32_t mode;
    } settings[] = {{"analog", 1}, {"Hybrid", 1}, {"NEGCON", 3}, {"digital", 2}, {"jogcon", 1}, {"", 1}};
    // Here "Hybrid", an unknown word and an empty one all give mode 1 and raise no error, unlike
    // the game.toml reader.
    for (const auto& s : settings) EXPECT_EQ(pad_mode_from_settings_string(s.word, 1), s.mode) << s.word;

    EXPECT_STREQ(pad_mode_to_string(0), "analog");
    EXPECT_STREQ(pad_mode_to_string(1), "analog");
    EXPECT_STREQ(pad_mode_to_string(2), "digital");
    EXPECT_STREQ(pad_mode_to_string(3), "negcon");
}
