#include "host/handoff/launcher_handoff.h"

#include "handoff_fixture.h"
#include "host/handoff/launcher_records.h"
#include "host/handoff/setup_checks.h"
#include "host/session/mod_presentation.h"
#include "host/startup_worker.h"
#include "host/video/host_look.h"
#include "host/start_refusal.h"
#include "launcher_fakes.h"
#include "netplay/frontend/np_caps.h"

namespace {

struct Output {
    int rc;
    std::string out;
    std::string err;
};

class LauncherHandoff : public ProgramFolder {
  protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        scripted_launcher_reset();
        o_.config.display_name = "Fixture Game";
        o_.sdl_started = true;
        host_launcher_prepare(&o_);
    }
    Output handoff() {
        std::fflush(stdout);
        std::fflush(stderr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Output r;
        r.rc = host_launcher_handoff(&o_);
        std::fflush(stdout);
        std::fflush(stderr);
        r.err = testing::internal::GetCapturedStderr();
        r.out = testing::internal::GetCapturedStdout();
        return r;
    }
    bool settings_saved() const { return std::filesystem::exists(dir_ / "settings.toml"); }
};

TEST_F(LauncherHandoff, ReturnCodes) {
    struct Case {
        int code;
        int rc;  // -1: the session follows
        bool saved;
        const char* line;
    };
    const Case cases[] = {
        {0, -1, true, ""},
        {1, 0, true, "quelvaron: launcher closed; exiting.\n"},
        {2, -1, false, ""},
        {9, -1, false, ""},
        {3, 1, false, "quelvaron: relaunch after generate/rebuild\n"},
        {4, 1, false, ""},  // the regional hand-off's own result
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        TearDown();
        SetUp();
        scripted_launcher().code = c.code;
        const Output r = handoff();
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(settings_saved(), c.saved);
        EXPECT_EQ(r.out.find(c.line) != std::string::npos, true) << r.out;
        EXPECT_EQ(scripted_launcher().title, "Fixture Game - Launcher");
    }
}

// A relaunch without a path from the launcher and without a disc passes
// empty text; with one, that path.
TEST_F(LauncherHandoff, RelaunchPath) {
    scripted_launcher().code = 3;
    handoff();
    EXPECT_EQ(scripted_launcher().relaunched, "");
    TearDown();
    SetUp();
    scripted_launcher().code = 3;
    scripted_launcher().path_out = "/games/rebuilt.cue";
    handoff();
    EXPECT_EQ(scripted_launcher().relaunched, "/games/rebuilt.cue");
}

TEST_F(LauncherHandoff, NetplayQueryIsAnsweredInsteadOfTheWindow) {
    o_.netplay_query_path = "query.json";
    scripted_launcher().query_result = 7;
    EXPECT_EQ(handoff().rc, 7);
    EXPECT_EQ(scripted_launcher().runs, 0);
}

// Without a window to show it in, the launcher is left out unless a match
// hands over through it.
TEST_F(LauncherHandoff, HeadlessAndHiddenRunsShowNoWindow) {
    for (int32_t* flag : {&g_headless, &g_hidden_window}) {
        *flag = 1;
        scripted_launcher_reset();
        EXPECT_EQ(handoff().rc, -1);
        EXPECT_EQ(scripted_launcher().runs, 0);
        setenv("DORVIK_NETPLAY_LAUNCH", "match.json", 1);
        handoff();
        unsetenv("DORVIK_NETPLAY_LAUNCH");
        EXPECT_EQ(scripted_launcher().runs, 1) << "the match hand-off still runs";
        *flag = 0;
    }
}

TEST_F(LauncherHandoff, ReadBackRules) {
    QuelvaronV4::UserSettings s;
    g_video_vsync = 1;
    EXPECT_TRUE(launcher_readback_vsync(3, &s));
    EXPECT_EQ(s.vsync, -1);
    EXPECT_EQ(g_video_vsync, -1);
    QuelvaronV4::UserSettings untouched;
    EXPECT_FALSE(launcher_readback_vsync(7, &untouched));
    EXPECT_FALSE(untouched.has_vsync);
    EXPECT_EQ(g_video_vsync, -1);

    g_title_select_shortcuts = 1;
    g_title_direct_shortcut = -1;
    EXPECT_EQ(launcher_readback_pad(50, 0), 1272u);
    EXPECT_EQ(launcher_readback_pad(1001, 0), 1001u);
    EXPECT_EQ(launcher_readback_pad(1000, 1), 2040u);
    EXPECT_EQ(launcher_readback_toggle_pad(50), 0u);
    EXPECT_EQ(launcher_readback_toggle_pad(12), 12u);
    EXPECT_EQ(launcher_readback_deadzone(25), 8191);
}

// Play: the launcher's choices reach settings.toml and the session's values.
TEST_F(LauncherHandoff, PlayReadsBackAndSaves) {
    write_file(dir_ / "game.toml", "[game]\nid = \"SLUS-00001\"\n\n[controller]\nmultitap_analog = false\n");
    o_.config.game_config = dir_ / "game.toml";
    scripted_launcher().edit = [](DorvikLauncherCSettings* r) {
        r->VSync = 3;
        r->Deadzone[0] = 25;
        r->AssistPads[kAssistRewind] = 50;
        r->MultitapAnalog = 1;
        r->DisplayAspect = 2;
        r->SourceP[0] = 1;
        r->MemcardEnabled[1] = -1;
    };
    scripted_launcher().path_out = (dir_ / "chosen.cue").string();
    const Output r = handoff();
    ASSERT_EQ(r.rc, -1) << r.err;
    const std::string saved = read_file(dir_ / "settings.toml");
    EXPECT_NE(saved.find("\nvsync             = \"adaptive\"\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\np1_deadzone = 8191\n"), std::string::npos) << saved;
    EXPECT_EQ(g_video_vsync, -1);
    EXPECT_EQ(o_.config.pads[0].deadzone, 8191);
    EXPECT_EQ(o_.config.pads[0].device, "keyboard");
    EXPECT_EQ(g_hotkey_pad_rewind, 1272u);
    EXPECT_EQ(g_video_aspect_num, 21);
    EXPECT_FALSE(o_.config.card2_enabled);
    EXPECT_EQ(o_.session_disc, (dir_ / "chosen.cue").string());
    EXPECT_NE(read_file(dir_ / "game.toml").find("multitap_analog = true"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "bios.cfg"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "disc.cfg"));
    // The language and the memory-card folder the launcher was shown, with
    // no answer of its own for them, stay in the file.
    EXPECT_NE(saved.find("\n[localization]\nlanguage = \"en\"\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\ndir     = \"memcards\"\n"), std::string::npos) << saved;
}

// Play with a match: every field the room agreed reaches the session's
// configuration, not only the endpoints and the slot.
TEST_F(LauncherHandoff, PlayHandsTheWholeLaunchRecordToTheSession) {
    o_.config.players = 2;
    scripted_launcher().edit = [](DorvikLauncherCSettings* r) {
        DorvikLauncherCNetplayLaunch& n = r->NetplayLaunch;
        n.valid = 1;
        n.local_slot = 1;
        n.input_player = -1;
        std::snprintf(n.bind, sizeof n.bind, "0.0.0.0:7801");
        std::snprintf(n.peer, sizeof n.peer, "10.0.0.2:7800");
        n.session_id = 77;
        n.input_delay = 6;
        n.input_prediction = 10;
        n.session_seats = 2;
        n.players = 2;
        n.slot_mask = 3;
        n.force_input_relay = 1;
        n.force_turn = 1;
        n.rollback = 1;
        n.spectator = 0;
        n.spectator_wire_slot = 5;
        n.guest_memcard = 1;
        n.plan_present = 1;
        n.host_seat = 1;
        for (int32_t& s : n.slot_seats) s = -1;
        n.slot_seats[0] = 0;
        n.host_relay = 1;
    };
    const Output r = handoff();
    ASSERT_EQ(r.rc, -1) << r.err;
    const PsxNetplayConfig& c = o_.netplay;
    EXPECT_EQ(c.enabled, 1);
    EXPECT_EQ(c.local_slot, 1);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_STREQ(c.bind, "0.0.0.0:7801");
    EXPECT_STREQ(c.peer, "10.0.0.2:7800");
    EXPECT_EQ(c.session_id, 77u);
    EXPECT_EQ(c.input_delay, 6);
    EXPECT_EQ(c.prediction, 10);
    EXPECT_EQ(c.rollback, 1);
    EXPECT_EQ(c.player_count, 2);
    EXPECT_EQ(c.occupied_mask, 3u);
    EXPECT_EQ(c.force_input_relay, 1);
    EXPECT_EQ(c.force_turn, 1);
    EXPECT_EQ(c.relay_slot, 5);
    EXPECT_EQ(c.guest_memcard, 1);
    EXPECT_EQ(c.host_relay_lan, 1);
    EXPECT_EQ(c.ice_host_relay, 0) << "no room relays over ICE here";
    // Seat 1 hosts, seat 0 is the guest: the plan crosses the ports.
    EXPECT_EQ(c.port_map_valid, 1);
    EXPECT_EQ(c.port_of_slot[0], 1);
    EXPECT_EQ(c.port_of_slot[1], 0);
    EXPECT_EQ(c.port_of_slot[2], -1);
    EXPECT_EQ(c.seats, 2);
    EXPECT_NE(r.out.find("quelvaron: launcher netplay slot=1 slots=2 mask=0x3 bind=0.0.0.0:7801 "), std::string::npos)
        << r.out;
}

// The launcher offers the adaptive view where the title allows it, and its
// answer reaches settings.toml and the session's start; a title without it
// offers none and keeps the file's line out.
TEST_F(LauncherHandoff, TheAdaptiveViewIsOfferedWhereTheTitleAllowsIt) {
    host_launcher_prepare(&o_);
    EXPECT_EQ(host_launcher_records().info.offers_adaptive_view, 0);
    g_ws_adaptive_offered = 1;
    host_launcher_prepare(&o_);
    EXPECT_EQ(host_launcher_records().info.offers_adaptive_view, 1);
    scripted_launcher().edit = [](DorvikLauncherCSettings* r) { r->AdaptiveView = 1; };
    const Output r = handoff();
    ASSERT_EQ(r.rc, -1) << r.err;
    EXPECT_EQ(scripted_launcher().seen.AdaptiveView, 0) << "not chosen before";
    EXPECT_NE(read_file(dir_ / "settings.toml").find("\nadaptive_view     = true\n"), std::string::npos);
    EXPECT_EQ(g_ws_adaptive_chosen, 1);
    host_look_session_adaptive_view(true);
    EXPECT_EQ(g_ws_adaptive_view, 0) << "netplay peers keep one aspect";
    host_look_session_adaptive_view(false);
    EXPECT_EQ(g_ws_adaptive_view, 1);
    EXPECT_EQ(g_ws_adaptive_max_num * 9, g_ws_adaptive_max_den * 16);
    g_ws_adaptive_view = 0;
}

// The record's renderer index is taken only inside the host's list
// (Vulkan only when offered); any other index keeps the previous choice.
TEST_F(LauncherHandoff, RendererIndexOutsideTheListKeepsTheChoice) {
    struct Case {
        int32_t index;
        bool offer_vulkan;
        int32_t want;
    } cases[] = {{0, false, 0}, {1, false, 1}, {2, false, 1}, {2, true, 2}, {5, true, 1}, {-1, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        TearDown();
        SetUp();
        o_.config.offer_vulkan = c.offer_vulkan;
        o_.config.settings.renderer = 1;
        const int32_t index = c.index;
        scripted_launcher().edit = [index](DorvikLauncherCSettings* r) { r->RendererIndex = index; };
        ASSERT_EQ(handoff().rc, -1);
        EXPECT_EQ(o_.config.settings.renderer, c.want);
        EXPECT_EQ(g_video_renderer, c.want);
    }
}

// A match names the BIOS every player boots: OpenBIOS needs no file, the
// retail image is used for the match only when found with the match's CRC,
// and without one the launch is refused and the session BIOS forgotten.
TEST_F(LauncherHandoff, MatchSessionBios) {
    struct Case {
        int32_t choice;
        bool image_here;
        int rc;
        const char* line;
    } cases[] = {
        {DORVIK_SESSION_BIOS_OPENBIOS, true, -1,
         "quelvaron: netplay session BIOS = OpenBIOS (match only; preference unchanged)\n"},
        {DORVIK_SESSION_BIOS_RETAIL, true, -1, " (SCPH-1001; match only; preference unchanged)\n"},
        {DORVIK_SESSION_BIOS_RETAIL, false, 1,
         "quelvaron: session BIOS scph1001 (crc 37157331) required but no validated dump found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice * 10 + c.image_here);
        TearDown();
        SetUp();
        register_fake_backends();
        const std::filesystem::path image = dir_ / "bios" / "SCPH1001.BIN";
        if (c.image_here) forge("bios/SCPH1001.BIN", handoff_bios::kRetailCrc);
        const int32_t choice = c.choice;
        scripted_launcher().edit = [choice](DorvikLauncherCSettings* r) {
            r->NetplayLaunch.valid = 1;
            r->NetplayLaunch.session_bios = choice;
            r->NetplayLaunch.session_bios_crc = handoff_bios::kRetailCrc;
        };
        const Output r = handoff();
        psx_bios_registry_reset();
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_NE((r.out + r.err).find(c.line), std::string::npos) << r.out << r.err;
        if (c.rc == 1) {
            ASSERT_NE(psx_start_refusal_kind(), nullptr);
            EXPECT_STREQ(psx_start_refusal_kind(), "netplay_session_bios");
            EXPECT_STREQ(g_lnch_session_bios, "");
            continue;
        }
        const bool retail = c.choice == DORVIK_SESSION_BIOS_RETAIL;
        EXPECT_STREQ(g_lnch_session_bios, retail ? "scph1001" : "openbios");
        EXPECT_STREQ(o_.bios_path, retail ? image.c_str() : "bios/openbios.bin");
        // The player's own choice stays as it was.
        EXPECT_FALSE(o_.config.settings.has_bios_path);
    }
}

}  // namespace

namespace {

// A worker that failed does not keep the launcher from opening, and leaving
// it (quit, relaunch, regional hand-off) says nothing about the worker; every
// way out joins it.
TEST_F(LauncherHandoff, FailedWorkerIsQuietOutsideTheSession) {
    for (int code : {1, 3, 4}) {
        SCOPED_TRACE(code);
        TearDown();
        SetUp();
        make_failing_overlay_toolchain();
        host_startup_worker_start(&o_);
        scripted_launcher().code = code;
        const Output r = handoff();
        EXPECT_EQ(scripted_launcher().runs, 1);
        EXPECT_EQ(r.rc, code == 1 ? 0 : 1);
        EXPECT_EQ(r.err.find("overlay cache"), std::string::npos) << r.err;
        EXPECT_FALSE(host_startup_worker_joinable());
    }
}

TEST_F(LauncherHandoff, NoWorkerWithoutTheOverlayCache) {
    o_.overlay_cache = false;
    host_startup_worker_start(&o_);
    EXPECT_FALSE(host_startup_worker_joinable());
    std::string error;
    EXPECT_FALSE(host_startup_worker_join(&error));
}

}  // namespace
