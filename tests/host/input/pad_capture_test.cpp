// The pad-extension pipeline on a recording callback table, and the host's
// local capture on SDL virtual gamepads, the keyboard state and the real
// serial port.
#include <SDL3/SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/config_layer/config_neighbours.h"
#include "host/ingame/host_hooks.h"
#include "host/config_layer/host_config_state.h"
#include "host/input/device_assignment.h"
#include "host/input/input_config.h"
#include "host/input/keybinds.h"
#include "host/input/pad_ext/pad_capture.h"
#include "host/input/pad_ext/pad_ext.h"
#include "host/input/pad_mapping.h"
#include "input_switches.h"
#include "platform/temp_dir.h"
#include "runtime/devices/sio/sio_pad.h"
#include "virtual_pad.h"

namespace {

// ---- pad_ext_resolve over a recording table ----

struct Recorder {
    int guard = 0;
    int local = 1;  // capture_local finds a device
    // Button words are active low, so 0xBFFF is a pad with only Cross (0x4000) held. The sticks
    // rest at 0x80.
    PsxNetPad local_pad{0xBFFF, {0x80, 0x80, 0x80, 0x80}, 1, 1};
    int source = 0, release = 0;
    PSXModControllerState state{28, 0xFFFE, 0x80, 0x80, 0x80, 0x80, 1};
    int transform = 0;  // answer of the pad transform
    PSXModPadOutput transform_out{};
    PSXModPadFrame frame_seen{};
    // Holds the names of the callbacks that log themselves, in call order. guard_active,
    // source_sample, pad_transform and host_pad add no entry, so an expected list leaves them out.
    std::vector<std::string> calls;
    // Starts at -1, which neither guard value uses, so a capture that never ran can be told from
    // one that ran with guard 0.
    int guard_seen = -1;
    uint16_t resolve_buttons = 0;
};

Recorder* rec(void* c) {
    return static_cast<Recorder*>(c);
}

// The table keeps a bare pointer to the Recorder, which must therefore outlive it. The lambdas
// capture nothing and reach the test's data through the context argument alone.
PadExtHost table(Recorder& r) {
    PadExtHost h{};
    h.context = &r;
    h.guard_active = [](void* c) { return rec(c)->guard; };
    // Fills the pad even when the answer is 0, so a caller has to go by the return value and not
    // by the pad's contents.
    h.capture_local = [](void* c, int32_t, PsxNetPad* pad, int guard) {
        rec(c)->calls.push_back("capture");
        rec(c)->guard_seen = guard;
        *pad = rec(c)->local_pad;
        return rec(c)->local;
    };
    h.source_sample = [](void* c, int32_t, PSXModControllerState* s, int* release) {
        *s = rec(c)->state;
        *release = rec(c)->release;
        return rec(c)->source;
    };
    h.source_release = [](void* c, int32_t, PsxNetPad* pad) {
        rec(c)->calls.push_back("source_release");
        *pad = PsxNetPad{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 1, 1};
        return int32_t{1};
    };
    // Notes the buttons as they stand on entry, which shows whether the local pad and the source
    // were already merged before this step.
    h.source_resolve = [](void* c, int32_t, const PSXModControllerState*, int, PsxNetPad* pad) {
        rec(c)->calls.push_back("source_resolve");
        rec(c)->resolve_buttons = pad->buttons;
    };
    h.mouse_reset = [](void* c) { rec(c)->calls.push_back("mouse_reset"); };
    h.mouse_fold = [](void* c, int, int, uint16_t, uint8_t*, uint8_t*) { rec(c)->calls.push_back("mouse_fold"); };
    // Copies the frame by value, since the pointer need not stay good after the call. The output
    // is written even when the transform answers 0.
    h.pad_transform = [](void* c, int32_t, const PSXModPadFrame* f, const PSXModPadOutput*, PSXModPadOutput* out) {
        rec(c)->frame_seen = *f;
        *out = rec(c)->transform_out;
        return rec(c)->transform;
    };
    // Holds Square (0x7FFF) where the local pad holds Cross (0xBFFF), so a test can tell from the
    // buttons which of the two fed the frame.
    h.host_pad = [](void*, int32_t, uint16_t* b, uint8_t s[4]) {
        *b = 0x7FFF;
        s[0] = 1;
        s[1] = 2;
        s[2] = 3;
        s[3] = 4;
        return 1;
    };
    return h;
}

// The transform's answer of 0x0000 would press all the buttons and the local pad holds Cross, so a
// final 0xFFFF shows that neither gets past the guard. frame_seen starts zeroed, so its flags also
// read 0 if the transform is not called.
TEST(PadExtResolve, GuardGivesANeutralPadAndReleasesTheMouse) {
    Recorder r;
    r.guard = 1;
    r.transform = 1;
    r.transform_out = PSXModPadOutput{40, 0x0000, 1, 0, 0, 0, 0, 0, 0, 0};
    const PadExtHost h = table(r);
    PsxNetPad pad{};
    EXPECT_EQ(pad_ext_resolve(&h, 0, &pad), 1);
    EXPECT_EQ(r.guard_seen, 1);
    EXPECT_EQ(pad.buttons, 0xFFFF);
    EXPECT_EQ(pad.sticks[0], 0x80);
    EXPECT_EQ(r.frame_seen.flags, 0u);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"capture", "mouse_reset"}));
}

// With source and release both set, the port is filled by source_release alone: neither the local
// capture nor source_resolve may appear in the list. Port 1 still has its mouse reset.
TEST(PadExtResolve, SourceReleaseHandsThePortBackAtOnce) {
    Recorder r;
    r.source = r.release = 1;
    const PadExtHost h = table(r);
    PsxNetPad pad{};
    EXPECT_EQ(pad_ext_resolve(&h, 0, &pad), 1);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"source_release", "mouse_reset"}));
    EXPECT_EQ(pad.valid, 1);
}

TEST(PadExtResolve, SourceButtonsMergeWithTheLocalPad) {
    Recorder r;
    r.source = 1;
    r.transform = 1;
    r.transform_out = PSXModPadOutput{40, 0xFFFF, 1, 10, 20, 30, 40, 0, 0, 0};
    const PadExtHost h = table(r);
    PsxNetPad pad{};
    EXPECT_EQ(pad_ext_resolve(&h, 1, &pad), 1);
    // Merging active-low words is a bitwise AND: 0xBFFF & 0xFFFE = 0xBFFE. An OR would give 0xFFFF
    // and lose both presses.
    EXPECT_EQ(r.resolve_buttons, 0xBFFE);  // Select from the source, Cross from the local pad
    // Flag 8 is expected while a mod source drives the port. The mask leaves the other flags open.
    EXPECT_EQ(r.frame_seen.flags & 8u, 8u);
    // Port 2: no mouse fold or reset.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"capture", "source_resolve"}));
    EXPECT_EQ(pad.sticks[3], 40);
}

// The result is 0 with no device, but the mouse is still reset as the last step, so an early
// return must not skip it.
TEST(PadExtResolve, NoLocalDeviceYieldsNothing) {
    Recorder r;
    r.local = 0;
    const PadExtHost h = table(r);
    PsxNetPad pad{};
    EXPECT_EQ(pad_ext_resolve(&h, 0, &pad), 0);
    EXPECT_EQ(r.calls.back(), "mouse_reset");
}

// The type in the transform's output, not the type captured, decides how the four stick bytes are
// filled and whether the mouse is folded in. The captured type decides which pad feeds the frame.
TEST(PadExtResolve, TransformOutputsByPadType) {
    struct Case {
        uint8_t in_type;
        PSXModPadOutput out;
        uint8_t sticks[4];
        // Buttons the transform should be shown: 0x7FFF comes from host_pad, 0xBFFF from
        // capture_local.
        uint16_t frame_buttons;
    } const cases[] = {
        // A digital pad: the raw host pad feeds the frame; a digital result centres the sticks.
        {0, {40, 0xFFEF, 0, 9, 9, 9, 9, 0, 0, 0}, {0x80, 0x80, 0x80, 0x80}, 0x7FFF},
        {1, {40, 0xFFEF, 1, 9, 8, 7, 6, 0, 0, 0}, {9, 8, 7, 6}, 0xBFFF},
        // A NeGcon result: twist, L, I, II.
        {1, {40, 0xFFEF, 3, 100, 0, 0, 0, 11, 22, 33}, {100, 33, 11, 22}, 0xBFFF},
    };
    for (const Case& c : cases) {
        Recorder r;
        r.local_pad.pad_type = c.in_type;
        r.transform = 1;
        r.transform_out = c.out;
        const PadExtHost h = table(r);
        PsxNetPad pad{};
        ASSERT_EQ(pad_ext_resolve(&h, 0, &pad), 1);
        EXPECT_EQ(r.frame_seen.buttons, c.frame_buttons) << int(c.out.pad_type);
        EXPECT_EQ(pad.buttons, 0xFFEF);
        EXPECT_EQ(pad.pad_type, c.out.pad_type);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(pad.sticks[i], c.sticks[i]) << int(c.out.pad_type) << " " << i;
        // A NeGcon is never folded with the mouse.
        EXPECT_EQ(r.calls.back(), c.out.pad_type == 3 ? "mouse_reset" : "mouse_fold");
    }
}

// A null state counts as not live, and an all-zero state as live. Any single non-zero word is
// enough to block.
TEST(PadExtLive, LiveOnlyWithEveryBlockerClear) {
    EXPECT_EQ(pad_ext_live(nullptr), 0);
    PadExtLiveState s{};
    EXPECT_EQ(pad_ext_live(&s), 1);
    // Walks the struct as an array of 32-bit words, so a new uint32_t blocker is covered without
    // touching the test. A field of another size would break this walk.
    for (size_t i = 0; i < sizeof s / sizeof(uint32_t); ++i) {
        PadExtLiveState one{};
        reinterpret_cast<uint32_t*>(&one)[i] = 1;
        EXPECT_EQ(pad_ext_live(&one), 0) << i;
    }
}

// ---- the host's capture ----

int slot_named(const char* name) {
    // Looks the slot up by its exact name, so the tests don't depend on the order of the keybind
    // table. An unknown name gives -1.
    for (int i = 0; i < psx_keybinds_button_count(); ++i) {
        if (std::string(psx_keybinds_button_name(i)) == name) return i;
    }
    return -1;
}

// Runs the host's capture against real SDL and the real serial port. The players, switches and key
// states are globals that outlive a test, so SetUp and TearDown both put them back to a known
// state.
class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        // The hint has to come before SDL_Init, which picks the video driver. The offscreen driver
        // lets the tests run without a display.
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_VIDEO)) << SDL_GetError();
        // Swallows what the loader prints. The capture must be ended by GetCapturedStdout before
        // another one can start.
        testing::internal::CaptureStdout();
        load_input_config_file(dir_.file("input.ini"));
        testing::internal::GetCapturedStdout();
        for (PlayerInput& p : g_players) p = PlayerInput{};
        g_p1_claimed_buttons = 0;
        input_switches_reset();
        g_controller_mode_locked = 1;  // the presented mode is the player's own
        sio_connect_pad(0);
        sio_connect_pad(1);
        psx_keybinds_set_button(1, slot_named("cross"), SDL_SCANCODE_X);
    }
    void TearDown() override {
        // The key was written straight into SDL's array, so no key-up event will release it.
        key(SDL_SCANCODE_X, false);
        // A test's VirtualPad is already destroyed here, so the gamepad pointers left in g_players
        // must be dropped before anything reads them.
        for (PlayerInput& p : g_players) p = PlayerInput{};
        input_switches_reset();
        g_controller_mode_locked = 0;
        SDL_Quit();
    }
    // SDL's keyboard state as the host reads it.
    static void key(SDL_Scancode sc, bool down) { const_cast<bool*>(SDL_GetKeyboardState(nullptr))[sc] = down; }
    // Stores the gamepad pointer without taking ownership: the VirtualPad must live as long as the
    // player is sampled. In these tests mode 1 reports an analog pad and mode 2 a digital one.
    static void give_pad(int player, VirtualPad& pad, int32_t mode) {
        g_players[player].kind = 2;
        g_players[player].gamepad = pad.gamepad();
        g_players[player].pad_mode = mode;
    }
    TempDir dir_;
};

// Both kinds make the capture return 0 and leave valid at 0, so their port is not filled with a
// released pad by mistake.
TEST_F(Capture, MouseAndGunconPlayersHaveNoPadSample) {
    for (int32_t kind : {3, 4}) {
        g_players[0].kind = kind;
        PsxNetPad pad{};
        EXPECT_EQ(capture_pad_slot_view(0, &pad, 0, 0), 0);
        EXPECT_EQ(pad.valid, 0);
        EXPECT_EQ(capture_pad_slot_exclusive(0, &pad, 0), 0);
    }
}

TEST_F(Capture, KeyboardMergesIntoTheViewOnly) {
    VirtualPad pad("Pad");
    give_pad(0, pad, 2);
    pad.button(SDL_GAMEPAD_BUTTON_EAST, true);  // Circle
    key(SDL_SCANCODE_X, true);                  // player 1's keyboard Cross
    PsxNetPad view{}, exclusive{};
    ASSERT_EQ(capture_pad_slot_view(0, &view, 0, 0), 1);
    ASSERT_EQ(capture_pad_slot_exclusive(0, &exclusive, 0), 1);
    // The view clears Circle (0x2000) and Cross (0x4000): 0xFFFF - 0x6000 = 0x9FFF. The exclusive
    // capture has the gamepad's Circle alone, 0xDFFF.
    EXPECT_EQ(view.buttons, 0x9FFF);
    EXPECT_EQ(exclusive.buttons, 0xDFFF);
    EXPECT_EQ(view.pad_type, kSioPadDigital);
    EXPECT_EQ(view.valid, 1);
}

TEST_F(Capture, DigitalPadReportsSticksOnlyToTheHostView) {
    VirtualPad pad("Pad");
    give_pad(0, pad, 2);
    pad.axis(SDL_GAMEPAD_AXIS_RIGHTX, 32767);
    PsxNetPad game{}, host{};
    capture_pad_slot_view(0, &game, 0, 0);
    // The last argument asks for the host's view. It keeps the real stick position although the
    // reported type stays digital, while the game's view is centred.
    capture_pad_slot_view(0, &host, 0, 1);
    EXPECT_EQ(game.sticks[2], 0x80);
    EXPECT_EQ(host.sticks[2], 255);
    EXPECT_EQ(host.pad_type, kSioPadDigital);
}

TEST_F(Capture, HostUiOrGuardGiveAValidReleasedPad) {
    VirtualPad pad("Pad");
    give_pad(0, pad, 1);
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
    PsxNetPad p{};
    // Cross and the stick are held, yet the guard yields a valid pad at rest. The type stays
    // analog, so the game sees buttons let go and not a pad that changed or was unplugged.
    ASSERT_EQ(pad_ext_capture_local(nullptr, 0, &p, 1), 1);
    EXPECT_EQ(p.buttons, 0xFFFF);
    EXPECT_EQ(p.sticks[0], 0x80);
    EXPECT_EQ(p.pad_type, kSioPadAnalog);
    EXPECT_EQ(p.valid, 1);
    psx_host_set_ui_capture(1);
    // The guard argument is 0 this time, so the released pad comes from the UI capture alone.
    ASSERT_EQ(capture_pad_slot_view(0, &p, 0, 0), 1);
    EXPECT_EQ(p.buttons, 0xFFFF);
    EXPECT_EQ(p.sticks[0], 0x80);
    EXPECT_EQ(p.valid, 1);
}

TEST_F(Capture, DevelopmentInputDrivesAPlayerWithoutDevice) {
    VirtualPad pad("Pad");
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    PsxNetPad p{};
    setenv("PSX_DEV_INPUT", "0", 1);
    // Follows each change of the variable so that the next capture takes the new value. " Yes "
    // must switch the input on despite its blanks and capital letter.
    dev_any_input_reset_for_test();
    EXPECT_EQ(capture_pad_slot_view(0, &p, 0, 0), 0);
    setenv("PSX_DEV_INPUT", " Yes ", 1);
    dev_any_input_reset_for_test();
    ASSERT_EQ(capture_pad_slot_view(0, &p, 0, 0), 1);
    EXPECT_EQ(p.buttons, 0xBFFF);
    EXPECT_EQ(capture_pad_slot_view(1, &p, 0, 0), 0);  // port 2 never
    unsetenv("PSX_DEV_INPUT");
    dev_any_input_reset_for_test();
    dev_any_controllers_close();
}

TEST_F(Capture, HostExtrasReportTheTriggers) {
    // Seeded with 9 so that an output left untouched can't pass for a written one.
    uint32_t flags = 9, l2 = 9, r2 = 9;
    g_players[0].kind = 1;
    pad_ext_host_extras(nullptr, 0, &flags, &l2, &r2);
    EXPECT_EQ(flags, 0u);
    VirtualPad pad("Pad");
    give_pad(0, pad, 1);
    pad.axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
    pad_ext_host_extras(nullptr, 0, &flags, &l2, &r2);
    EXPECT_EQ(flags, 7u);
    EXPECT_EQ(l2, 0u);
    EXPECT_EQ(r2, 255u);
}

// The mod runtime's own transform on the host's pipeline: it rewrites the
// pad, and its removal hands the game one released pad.
TEST_F(Capture, AModTransformRewritesThePadUntilItIsRemoved) {
    static const PSXModPadTransform swap{24, 0xF, 0, 0, [](const PSXModPadFrame* f, PSXModPadOutput* out) {
                                             // Active low: a set Cross bit means released, and
                                             // returning 0 leaves the pad as it is. With Cross
                                             // held, 0xBFFF | 0x4000 = 0xFFFF, and clearing 0x2000
                                             // gives 0xDFFF.
                                             if (f->buttons & 0x4000u) return 0;
                                             out->buttons = (f->buttons | 0x4000u) & ~0x2000u;  // Cross -> Circle
                                             return 1;
                                         }};
    VirtualPad pad("Pad");
    give_pad(0, pad, 2);
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    ASSERT_EQ(psx_mod_set_pad_transform(0, &swap), 1);
    const PadExtHost h = pad_ext_host_table();
    PsxNetPad p{};
    ASSERT_EQ(pad_ext_resolve(&h, 0, &p), 1);
    EXPECT_EQ(p.buttons, 0xDFFF);
    // Cross is held throughout, yet the game reads 0xDFFF, then 0xFFFF, then 0xBFFF. The released
    // pad in between keeps Circle from turning straight into Cross.
    mod_pad_transform_reset();
    ASSERT_EQ(pad_ext_resolve(&h, 0, &p), 1);
    EXPECT_EQ(p.buttons, 0xFFFF);
    ASSERT_EQ(pad_ext_resolve(&h, 0, &p), 1);
    EXPECT_EQ(p.buttons, 0xBFFF);
}

TEST_F(Capture, DisconnectedModSourceDisconnectsThePort) {
    g_players[0].kind = 1;
    // SetUp connected the port, so the final 0 shows that source_resolve itself unplugged it. The
    // buttons are still copied, but valid stays 0.
    g_input_switches.source_connected[0] = 0;
    const PSXModControllerState s{28, 0xFFF7, 1, 2, 3, 4, 1};
    PsxNetPad p{};
    pad_ext_source_resolve(nullptr, 0, &s, 0, &p);
    EXPECT_EQ(p.valid, 0);
    EXPECT_EQ(p.buttons, 0xFFF7);
    EXPECT_EQ(sio_get_pad_connected(0), 0);
}

}  // namespace
