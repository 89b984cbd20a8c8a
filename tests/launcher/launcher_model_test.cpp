// The launcher model built from the host's records: profile choice and the
// normalisation of game-info and settings values.
#include "launcher/model/launcher_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// The two callbacks stand in for the host's netplay table; their context argument is unused, so
// the table can leave it null.
const char* s_player_name = "Ada";
const char* player_name(void*) {
    return s_player_name;
}
const char* default_url(void*) {
    return "wss://lobby.example";
}

// Owns the model on the heap, so returning a Built from build() moves only the pointer and the
// model keeps its address. The parentheses after new zero the members that have no initialiser.
struct Built {
    std::unique_ptr<LauncherModel> m{new LauncherModel()};
};

// Runs the real initialisation with no media path, so no file or disc check affects these tests.
// Leaving out the second argument stands for a host without settings.
Built build(const DorvikLauncherCGameInfo* g, const DorvikLauncherCSettings* s = nullptr) {
    Built b;
    launcher_model_init(b.m.get(), s, g, nullptr);
    return b;
}

// A valid starting record: with a fast-forward range of 10 to 50, the base speed of 20 needs no
// correction, and each row changes only what it is about.
DorvikLauncherCGameInfo psx_info() {
    DorvikLauncherCGameInfo g{};
    g.system_name = "PLAYSTATION";
    g.player_count = 2;
    g.launcher_binds = 1;
    g.fast_forward_min = 10;
    g.fast_forward_max = 50;
    return g;
}

// Both records may be null. The model then has to stand on its own defaults, and these checks fix
// them, down to the first and last key row.
TEST(LauncherModelInit, WithoutGameInfoOrSettings) {
    Built b = build(nullptr);
    const LauncherModel& m = *b.m;
    EXPECT_STREQ(m.title, "Unknown Game");
    EXPECT_EQ(m.profile, &kSystemProfileSnes);
    EXPECT_EQ(m.profile_id, nullptr);
    EXPECT_EQ(m.player_count, 2);
    EXPECT_STREQ(m.media_noun, "ROM");
    // -1 means that nothing is chosen; 0 would already be the first disc, shortcut or start entry.
    EXPECT_EQ(m.disc_selected, -1);
    EXPECT_EQ(m.direct_shortcut, -1);
    EXPECT_EQ(m.start_selected, -1);
    EXPECT_EQ(m.settings.RewindDepth, 50);
    EXPECT_EQ(m.settings.RewindInterval, 15);
    EXPECT_STREQ(m.player[0].key_row[0], "Up");
    EXPECT_STREQ(m.player[0].key_row[11], "RShift");
    EXPECT_STREQ(m.player[0].alt_key_row[0], "(unbound)");
}

// Names are compared whole and without regard to case, so "genesis" matches but "SEGA GENESIS 32X"
// does not. A name that matches nothing, an empty one or null falls back to SNES, or to PSX when
// the host offers pad modes.
TEST(LauncherModelInit, ProfileByConsoleName) {
    struct Case {
        const char* name;
        int32_t offers_pad_modes;
        const LauncherSystemProfile* want;
    } cases[] = {
        {"PlayStation", 0, &kSystemProfilePsx},         {"playstation", 0, &kSystemProfilePsx},
        {"sega genesis", 0, &kSystemProfileGenesis},    {"genesis", 0, &kSystemProfileGenesis},
        {"SEGA GENESIS 32X", 0, &kSystemProfileSnes},   {"SEGA GENESIS 32X", 1, &kSystemProfilePsx},
        {"famicom", 0, &kSystemProfileNes},             {"GAME BOY", 0, &kSystemProfileGb},
        {"Game Boy Color", 0, &kSystemProfileGbc},      {"", 0, &kSystemProfileSnes},
        {nullptr, 1, &kSystemProfilePsx},
    };
    // A null name must not reach the failure message, as streaming a null character pointer is
    // undefined; hence the test before each output.
    for (const Case& c : cases) {
        DorvikLauncherCGameInfo g{};
        g.system_name = c.name;
        g.offers_pad_modes = c.offers_pad_modes;
        Built b = build(&g);
        EXPECT_EQ(b.m->profile, c.want) << (c.name ? c.name : "null");
        EXPECT_EQ(b.m->is_disc_profile, c.want == &kSystemProfilePsx) << (c.name ? c.name : "null");
    }
    // The profile's constants are pinned here because other code relies on their order and count:
    // button 23 is the last of 24.
    const LauncherSystemProfile& p = kSystemProfilePsx;
    EXPECT_EQ(p.pad_button_count, 24);
    // This compares addresses: the profile must point at the shared table, not at an equal copy.
    EXPECT_EQ(p.pad_buttons, kPsxPadButtons);
    EXPECT_STREQ(kPsxPadButtons[23].label, "R-Stick Right");
    EXPECT_EQ(p.hotkey_mask, 0x07FFC391u);
    // ASSERT stops the test here if the count is wrong, so that pattern 3 is not read past the end
    // of a shorter list.
    ASSERT_EQ(p.media_pattern_count, 4);
    EXPECT_STREQ(p.media_patterns[0], "*.cue");
    EXPECT_STREQ(p.media_patterns[3], "*.chd");
}

// One row per rule: the settings and game info it starts from, and what the
// model must hold afterwards.
TEST(LauncherModelInit, NormalisesSettingsAndGameInfo) {
    // `given` changes valid base records just before the model is built, and `check` looks only at
    // the finished model. A row therefore shows what one rule does to otherwise ordinary input.
    struct Case {
        const char* what;
        std::function<void(DorvikLauncherCGameInfo&, DorvikLauncherCSettings&)> given;
        std::function<void(const LauncherModel&)> check;
    };
    // Static, so that lambdas without captures can name them and the pointers stay valid for every
    // row.
    static const DorvikLauncherCDisc kDiscs[3] = {{1, "One", "a.cue"}, {2, "Two", ""}, {3, "Three", "c.cue"}};
    static const char* const kNames[20] = {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9",
                                           "n10", "n11", "n12", "n13", "n14", "n15", "n16", "n17", "n18", "n19"};
    static DorvikLauncherCNetplayCallbacks np{};
    np.player_name = player_name;
    np.default_url = default_url;
    const Case cases[] = {
        {"rewind cycles", [](auto&, auto& s) { s.RewindInterval = 7, s.RewindDepth = 0; },
         [](const LauncherModel& m) {
             // Neither value is moved to its nearest neighbour: 7 becomes 15 and 0 becomes 50, the
             // same pair a model without settings gets.
             EXPECT_EQ(m.settings.RewindInterval, 15);
             EXPECT_EQ(m.settings.RewindDepth, 50);
         }},
        {"the host's settings notice on the game page",
         [](auto& g, auto&) {
             g.settings_notice = "settings.toml: [video] vsync = 3 is not a value its key takes";
         },
         [](const LauncherModel& m) {
             EXPECT_STREQ(m.status_line, "settings.toml: [video] vsync = 3 is not a value its key takes");
         }},
        {"the host's manual delay and prediction", [](auto&, auto& s) { s.NetplayInputDelay = 7, s.NetplayInputPrediction = 30; },
         [](const LauncherModel& m) {
             // A non-zero value from the host switches on manual mode and is used if it fits: the
             // delay stays 7, while a prediction of 30 is cut to 16.
             EXPECT_EQ(m.np_manual_delay, 1);
             EXPECT_EQ(m.np_input_delay, 7);
             EXPECT_EQ(m.np_manual_prediction, 1);
             EXPECT_EQ(m.np_frames, 16);
         }},
        {"automatic delay and prediction", [](auto&, auto& s) { s.NetplayInputDelay = 0, s.NetplayInputPrediction = 0; },
         [](const LauncherModel& m) {
             // Zero asks for automatic, and the fields still get usable numbers, 6 and 10, instead
             // of 0.
             EXPECT_EQ(m.np_manual_delay, 0);
             EXPECT_EQ(m.np_input_delay, 6);
             EXPECT_EQ(m.np_manual_prediction, 0);
             EXPECT_EQ(m.np_frames, 10);
         }},
        {"rewind values kept", [](auto&, auto& s) { s.RewindInterval = 30, s.RewindDepth = 200; },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.RewindInterval, 30);
             EXPECT_EQ(m.settings.RewindDepth, 200);
         }},
        {"pad modes with the analog offer",
         [](auto& g, auto& s) {
             // The four players cover the stored modes: 0 and 2 both become 1, and 3 stays. Player
             // 4 has the keyboard as its source, which does not alter the mode.
             g.offers_pad_modes = g.offers_analog = 1;
             s.PadModeP[0] = 0, s.PadModeP[1] = 2, s.PadModeP[2] = 3, s.PadModeP[3] = 3;
             s.SourceP[3] = LAUNCHER_SOURCE_KEYBOARD;
         },
         [](const LauncherModel& m) {
             // These results depend on the analog offer. In the next row it is missing, the
             // default mode is the unusable 9, and a stored 3 comes out as 2.
             EXPECT_EQ(m.settings.PadModeP[0], 1);
             EXPECT_EQ(m.settings.PadModeP[1], 1);
             EXPECT_EQ(m.settings.PadModeP[2], 3);
             EXPECT_EQ(m.settings.PadModeP[3], 3);
         }},
        {"pad modes without the analog offer",
         [](auto& g, auto& s) { g.offers_pad_modes = 1, g.default_pad_mode = 9, s.PadModeP[0] = 3; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.PadModeP[0], 2); }},
        {"fast forward below the range", [](auto&, auto& s) { s.FastForwardSpeed = 0; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.FastForwardSpeed, 10); }},
        {"fast forward above the range", [](auto&, auto& s) { s.FastForwardSpeed = 70; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.FastForwardSpeed, 50); }},
        {"mouse group reset",
         [](auto& g, auto& s) {
             g.offers_mouse = 1;
             // A sensitivity of 0 marks the whole mouse group as unset. All its values return to
             // their defaults together, even those like MouseInvertX = 1 that could have been
             // kept, and player 1 moves from gamepad to keyboard.
             s.MouseSensitivity = 0, s.SourceP[0] = LAUNCHER_SOURCE_GAMEPAD, s.MouseInvertX = 1;
             s.MouseBind[0] = s.MouseBind[1] = s.MouseBind[2] = 5;
         },
         [](const LauncherModel& m) {
             const DorvikLauncherCSettings& s = m.settings;
             EXPECT_EQ(s.SourceP[0], LAUNCHER_SOURCE_KEYBOARD);
             EXPECT_EQ(s.MousePaired, 1);
             EXPECT_FLOAT_EQ(s.MouseSensitivity, 0.06f);
             EXPECT_EQ(s.MouseInvertX, 0);
             EXPECT_EQ(s.MouseInvertY, 1);
             EXPECT_EQ(s.MouseBind[0], 0);
             EXPECT_EQ(s.MouseBind[1], 2);
             EXPECT_EQ(s.MouseBind[2], -1);
         }},
        {"disc list ends at an empty path",
         [](auto& g, auto& s) { g.discs = kDiscs, g.disc_count = 3, s.DiscNumber = 3; },
         [](const LauncherModel& m) {
             // The second record's empty path ends the list, so the valid third record is lost as
             // well. Disc 3 then no longer exists, and the selection falls back to slot 0.
             EXPECT_EQ(m.disc_slot_count, 1);
             EXPECT_EQ(m.disc_selected, 0);
         }},
        {"netplay flagged without a table",
         [](auto& g, auto&) { g.netplay_available = 1, g.netplay = nullptr; },
         [](const LauncherModel& m) { EXPECT_EQ(m.netplay_available, 0); }},
        {"texture filters with a missing list",
         [](auto& g, auto& s) {
             // A count of 3 with no list behind it has to be treated as no filters; trusting the
             // count would mean reading through a null pointer.
             g.offers_texture_filter = 1, g.texture_filter_count = 3, s.TextureFilter = 7;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.texture_filter_count, 0);
             EXPECT_EQ(m.settings.TextureFilter, 1) << "the default on/off choice";
         }},
        {"netplay names and name index",
         [](auto& g, auto& s) {
             // Twenty names are cut to 16, so index 16 is the first one past the end and becomes
             // 0. It would have been valid in the host's longer list, so the index must be checked
             // after the cut.
             g.netplay_available = 1, g.netplay = &np, g.netplay_names = kNames, g.netplay_name_count = 20;
             s.NetplayNameIndex = 16;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.netplay_name_count, 16);
             EXPECT_EQ(m.settings.NetplayNameIndex, 0);
             // The stored player name is empty, so the callback provides it, and the room name is
             // built from the result.
             EXPECT_STREQ(m.settings.PlayerName, "Ada");
             EXPECT_STREQ(m.np_room_name, "Ada's Lobby");
             EXPECT_STREQ(m.np_server, "wss://lobby.example");
         }},
        {"a stored match is never carried in",
         [](auto&, auto& s) {
             // The match record must be cleared without touching what lies around it, so a value
             // outside it is set as well and has to survive.
             s.NetplayLaunch.valid = 1, s.NetplayLaunch.session_id = 9, s.GuidP[0][0] = 'g';
         },
         [](const LauncherModel& m) {
             const DorvikLauncherCNetplayLaunch zero{};
             EXPECT_EQ(std::memcmp(&m.settings.NetplayLaunch, &zero, sizeof zero), 0);
             EXPECT_EQ(m.settings.GuidP[0][0], 'g') << "neighbours kept";
         }},
        {"players, offers and shortcuts",
         [](auto& g, auto& s) {
             // Both numbers are out of range: 12 players are cut to 8, and shortcut 5 has no entry
             // among the four labels, so it becomes -1, none.
             g.player_count = 12, g.direct_shortcut = 5;
             static const char* const kLabels[4] = {"a", "b", "c", "d"};
             g.assist_shortcut_labels = kLabels, g.assist_shortcut_count = 4;
             g.fast_forward_scale = 2000;
             // Zero cannot mean "off" here, as it is also what a record that was never filled in
             // holds. The model turns 0 into 1, and -1 is the way to say off.
             s.MemcardEnabled[0] = -1, s.MemcardEnabled[1] = 0;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.player_count, 8);
             EXPECT_EQ(m.direct_shortcut, -1);
             EXPECT_EQ(m.fast_forward_scale, 1);
             EXPECT_EQ(m.settings.MemcardEnabled[0], 0);
             EXPECT_EQ(m.settings.MemcardEnabled[1], 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both records are built afresh for each row, so no change carries over to the next.
        DorvikLauncherCGameInfo g = psx_info();
        DorvikLauncherCSettings s{};
        s.RewindDepth = 100;
        s.RewindInterval = 4;
        s.FastForwardSpeed = 20;
        c.given(g, s);
        // Copied after `given` has run, so the comparison at the end shows changes made by the
        // initialisation and not those of the row itself.
        const DorvikLauncherCSettings before = s;
        Built b = build(&g, &s);
        c.check(*b.m);
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << "the host's record is read only";
    }
}

// The latch that keeps the warning to one would already be set if an earlier test had caused it;
// the "threadsafe" style runs the statement in a newly started process instead of a plain fork of
// this one.
TEST(LauncherModelInit, WarnsOnceWhenTheCodeSetIsNotUtf8) {
    // A fresh process: the warning is once per process. The C locale's code
    // set is not UTF-8, and the warning names it, but only once a text
    // outside ASCII is there to be mangled: plain ASCII opens under any
    // locale.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first build has only ASCII text and must stay silent; the title of the next two holds
    // the UTF-8 bytes C3 A4. The pattern is anchored at both ends, so a second warning, or any
    // other output on stderr, fails the test.
    EXPECT_EXIT(
        {
            build(nullptr);
            DorvikLauncherCGameInfo g = psx_info();
            g.title = "Sp\xC3\xA4t";
            build(&g);
            build(&g);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^\\[launcher\\] process code set is ANSI_X3\\.4-1968, not UTF-8; paths with non-ASCII characters "
        "may not open\n$");
}

}  // namespace
