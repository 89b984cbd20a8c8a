/*
 * Feeds short [audio] and [controller] tables to the runtime block parser and checks the resulting
 * fields, or the exact error text when a value is refused. The local helpers put the [controller]
 * header in front of a body and pass it to the shared helpers. Each call parses its own text, so
 * no setting carries over from one expectation to the next.
 */
#include "config/controller_reader.h"

#include <gtest/gtest.h>

#include "config_test_support.h"

using namespace QuelvaronV4;
using config_test::runtime_error_of;
using config_test::runtime_of;

namespace {

// The added line feed ends the last line, so bodies can leave it out.
RuntimeConfig controller(const std::string& body) {
    return runtime_of("[controller]\n" + body + "\n");
}
std::string controller_error(const std::string& body) {
    return runtime_error_of("[controller]\n" + body + "\n");
}

}  // namespace

// Both limits are inclusive: 30 and 500 are accepted, while 29 and 501 are the nearest values
// refused.
TEST(AudioTable, BufferRange) {
    EXPECT_EQ(runtime_of("[audio]\nbuffer_ms = 30\n").buffer_ms, 30);
    EXPECT_EQ(runtime_of("[audio]\nbuffer_ms = 500\nspu_hq = true\n").buffer_ms, 500);
    EXPECT_EQ(runtime_error_of("[audio]\nbuffer_ms = 29\n"), "[audio] buffer_ms out of range (30..500): 29");
    EXPECT_EQ(runtime_error_of("[audio]\nbuffer_ms = 501\n"),
              "[audio] buffer_ms out of range (30..500): 501");
}

TEST(ControllerTable, LaterKeysWinForPadModes) {
    // Mode 1 is analog and 2 is digital. Here the word in default_mode overrides the player's own
    // boolean.
    const RuntimeConfig word_after_bool = controller("p1_analog = false\ndefault_mode = \"analog\"");
    EXPECT_EQ(word_after_bool.p1_mode, 1);
    EXPECT_TRUE(word_after_bool.has_pad_modes);
    // One default key sets both players.
    const RuntimeConfig digital = controller("default_analog = false");
    EXPECT_EQ(digital.p1_mode, 2);
    EXPECT_EQ(digital.p2_mode, 2);
    // A player's own word overrides the default for that player only: p1 keeps digital (2) and p2
    // becomes analog (1). The capital in "Analog" does not matter.
    const RuntimeConfig per_player = controller("default_mode = \"digital\"\np2_mode = \"Analog\"");
    EXPECT_EQ(per_player.p1_mode, 2);
    EXPECT_EQ(per_player.p2_mode, 1);
    EXPECT_EQ(controller("p1_mode = \"Digital\"").p1_mode, 2);
    // "negcon" is accepted and gives the same mode number as "analog".
    EXPECT_EQ(controller("p1_mode = \"negcon\"").p1_mode, 1);
    // The message quotes the word in lower case, although the file says HYBRID.
    EXPECT_EQ(controller_error("p1_mode = \"HYBRID\""),
              "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a "
              "game.toml "
              "value. Use \"analog\" or \"digital\" here.");
    // Being in the same table is not enough: lock_mode does not count as choosing a pad mode.
    EXPECT_FALSE(controller("lock_mode = true").has_pad_modes);
}

TEST(ControllerTable, DevicesAndRanges) {
    // An empty device string leaves the has_ flag down, as if no device had been chosen.
    const RuntimeConfig empty_device = controller("p1_device = \"\"\np2_device = \"dualshock\"");
    EXPECT_FALSE(empty_device.has_p1_device);
    EXPECT_TRUE(empty_device.has_p2_device);
    EXPECT_EQ(empty_device.p2_device, "dualshock");

    // Zero and false are real settings here. The has_ flags must still go up for them, or an
    // explicit 0 would look like a missing key. The 32767 is the top of the permitted range.
    const RuntimeConfig flagged = controller(
        "deadzone = 0\nmultitap_port = 2\nmultitap = false\nmultitap_analog = false\nanti_deadzone = 32767");
    EXPECT_TRUE(flagged.has_deadzone);
    EXPECT_EQ(flagged.multitap_port, 2);
    EXPECT_TRUE(flagged.has_multitap_port);
    EXPECT_TRUE(flagged.has_multitap);
    EXPECT_FALSE(flagged.multitap);
    EXPECT_TRUE(flagged.has_multitap_analog);
    EXPECT_EQ(flagged.anti_deadzone, 32767);

    // Shortcut names, unlike pad modes, must match in case: "Rewind" is refused as typed. The last
    // row spells it correctly and so gets as far as the missing button.
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {"multitap_port = 3", "[controller] multitap_port must be 1 or 2, got 3"},
        {"deadzone = -1", "[controller] deadzone out of range (0..32767): -1"},
        {"anti_deadzone = 32768", "[controller] anti_deadzone out of range (0..32767): 32768"},
        {"direct_shortcut = \"Rewind\"\ndirect_shortcut_button = \"L3\"",
         "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, "
         "got 'Rewind'"},
        {"direct_shortcut = \"rewind\"", "[controller] direct_shortcut needs direct_shortcut_button"},
    };
    // The body is streamed into the failure message, since the rows share one source line.
    for (const auto& c : cases) EXPECT_EQ(controller_error(c.body), c.error) << c.body;
}

TEST(ControllerTable, DirectShortcutPair) {
    const RuntimeConfig rc =
        controller("direct_shortcut = \"fast_forward_toggle\"\ndirect_shortcut_button = \"R3\"");
    EXPECT_EQ(rc.direct_shortcut, "fast_forward_toggle");
    EXPECT_EQ(rc.direct_shortcut_button, "R3");
    // A button without a shortcut is not read.
    EXPECT_TRUE(controller("direct_shortcut_button = \"R3\"").direct_shortcut_button.empty());
}
