// The extra player settings table and the rule a stored text must pass.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/player_settings.h"

namespace {

using QuelvaronV4::kExtraPlayerSettings;
using QuelvaronV4::PlayerSettingSpec;

// Returns a reference into the table itself. ADD_FAILURE marks the test as failed but doesn't stop
// it, so the first row is returned to keep the reference valid after a misspelt key.
const PlayerSettingSpec& row(const char* key) {
    for (const PlayerSettingSpec& spec : kExtraPlayerSettings) {
        if (std::strcmp(spec.key, key) == 0) return spec;
    }
    ADD_FAILURE() << "no row " << key;
    return kExtraPlayerSettings[0];
}

TEST(PlayerSettings, IdsAreSectionDotKey) {
    // These indexes pin rows by position, so a row inserted before one of them has to be matched
    // here.
    EXPECT_EQ(QuelvaronV4::player_setting_id(kExtraPlayerSettings[25]), "audio.buffer_ms");
    EXPECT_EQ(QuelvaronV4::player_setting_id(kExtraPlayerSettings[0]), "video.antialiasing_mode");
    EXPECT_EQ(QuelvaronV4::player_setting_id(kExtraPlayerSettings[29]), "runtime.gpu_draw_timing");
}

TEST(PlayerSettings, ValidityByKind) {
    struct Case {
        const char* key;
        // A std::string rather than a C string, because one case holds a NUL character in the
        // middle.
        std::string text;
        bool valid;
    };
    // Whole-number settings accept "2.0" but not "2.5", and the whole text must be used, so "2x"
    // fails. Zero passes for match_display_max_lines although 120 is refused, so it stands apart
    // from the range. "1e999" overflows a double and is refused, as is "nan". "on,off" guards
    // against matching a joined list of choices. The explicit length 4 in the last case keeps the
    // NUL and the "x"; read as a C string it would look like a valid "30".
    const Case cases[] = {
        {"bloom", "2", true},
        {"bloom", "2.0", true},
        {"bloom", "0", true},
        {"bloom", " 2", true},  // the number conversion skips leading blanks
        {"bloom", "2.5", false},
        {"bloom", "2x", false},
        {"bloom", "", false},
        {"anisotropic_filtering", "16", true},
        {"anisotropic_filtering", "4.0", true},
        {"anisotropic_filtering", "4.5", false},
        {"anisotropic_filtering", "17", false},
        {"match_display_max_lines", "0", true},
        {"match_display_max_lines", "240", true},
        {"match_display_max_lines", "120", false},
        {"match_display_max_lines", "8641", false},
        {"supersample_disable_at_lines", "239", false},
        {"dithering", "on", true},
        {"dithering", "On", false},
        {"dithering", "scaled", false},
        {"dithering", "", false},
        {"dithering", "on,off", false},
        {"dynamic_resolution_min", "4K", true},
        {"dynamic_resolution_min", "720", true},
        {"dynamic_resolution_min", "auto", false},
        {"dynamic_resolution_min", "1", false},
        {"dynamic_resolution_min", "", false},
        {"pgxp_tolerance", "-1", true},
        {"pgxp_tolerance", "1e13", false},
        {"pgxp_tolerance", "nan", false},
        {"pgxp_tolerance", "1e999", false},
        {"pgxp_position_fallback", "true", true},
        {"pgxp_position_fallback", "True", false},
        {"pgxp_position_fallback", "1", false},
        {"post_shader", "", true},
        {"post_shader", std::string(300, 'a'), false},
        {"post_shader", std::string(255, 'a'), true},
        {"post_shader", "a\nb.pfx", false},
        {"post_shader", "a\rb.pfx", false},
        {"buffer_ms", "20", false},
        {"buffer_ms", "30", true},
        {"buffer_ms", std::string("30\0x", 4), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QuelvaronV4::player_setting_valid(row(c.key), c.text), c.valid)
            << c.key << " '" << c.text << "'";
    }
}

}  // namespace
