// game.toml into host state: which file is chosen, the unreadable file's
// refusal, and how the title's values reach the host and its neighbours.
#include <gtest/gtest.h>

#include "config_layer_support.h"
#include "host/config_layer/config_neighbours.h"
#include "host/config_layer/game_config_apply.h"
#include "host/config_layer/host_config_state.h"
#include "host/input/device_assignment.h"
#include "host/input/pad_sampling.h"
#include "host/start_refusal.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/execution/precise/load_accel.h"
#include "runtime/execution/precise/precise_slice.h"
#include "runtime/execution/scheduler.h"
#include "runtime/include/psx_memory.h"

namespace {

using namespace config_layer_test;

// Drives the start-up step that reads game.toml and checks what it leaves behind. A test typically
// writes a TOML text, runs the step through run() or run_game(), then looks at the return code,
// the captured output, the process-wide g_ variables, options_ and the calls recorded by the fake
// neighbours. A return code of -1 means that start-up goes on, while 1 and 2 are the codes of a
// refused start. The variables and records outlive a run, so reset_state() has to come before a
// further run that expects fresh defaults. The last test needs no fixture and reads guest RAM
// directly.
class GameConfigStep : public ConfigStep {};

// A missing game.toml is not a failure: the step still returns -1 and records its done mark, and
// the values checked here are the ones that stand when no title overrides them.
TEST_F(GameConfigStep, NoGameTomlKeepsBuiltInDefaults) {
    const StepResult r = run();
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(g_active_config_path, nullptr);
    EXPECT_FALSE(contains(r.out, "loaded game config"));
    EXPECT_EQ(fake_host_neighbours().marks, (std::vector<std::string>{"host:game_config_done"}));
    EXPECT_EQ(g_hotkey_pad_rewind, 1272u);
    EXPECT_EQ(g_title_direct_shortcut, -1);
    EXPECT_EQ(options_.config.audio_buffer_ms, 180);
    EXPECT_EQ(options_.config.language, "en");
    EXPECT_FALSE(options_.overlay_cache);
    EXPECT_TRUE(fake_config_neighbours().game_options.empty());
    EXPECT_EQ(fake_config_neighbours().mods_game_id, "");  // the mod store still opens
    EXPECT_EQ(fake_config_neighbours().mods_dir, (exe_dir_ / "mods").string());
}

// The runs share one TOML text, so g_active_config_path is what tells which file was chosen; the
// loaded line and the picker name show that its contents were used.
TEST_F(GameConfigStep, ChoosesTheFileBesideTheExecutable) {
    const fs::path beside = exe_dir_ / "mine.toml";
    write_file(beside, game_toml());
    set_game("mine.toml");  // relative: never looked for in the working folder
    StepResult r = run();
    ASSERT_EQ(r.rc, -1) << r.err;
    // A path must not be built from a null pointer, so a missing one has to end the test here.
    ASSERT_NE(g_active_config_path, nullptr);
    EXPECT_EQ(fs::path(g_active_config_path), beside);
    // The comparison runs from the match to the end of the output, so text after this line fails
    // it too. If the line is absent, find() returns npos and substr() throws out_of_range, which
    // gtest also reports as a failure.
    EXPECT_EQ(r.out.substr(r.out.find("quelvaron: loaded")),
              "quelvaron: loaded game config " + beside.string() + " (Test Game, SLUS-00001)\n");
    EXPECT_EQ(s_picker_game_name, "Test Game");

    // Without --game: the executable's own "<name>.game.toml" first, then
    // "game.toml" found upward from its folder.
    reset_state();
    write_file(fs::path(dir_.path()) / "game.toml", game_toml());
    run();
    EXPECT_EQ(fs::path(g_active_config_path), fs::path(dir_.path()) / "game.toml");
    reset_state();
    write_file(exe_dir_ / "quelvaron.game.toml", game_toml());
    run();
    EXPECT_EQ(fs::path(g_active_config_path), exe_dir_ / "quelvaron.game.toml");
}

// With a regional profile registered, the step looks for game.toml in the folder of the self path
// and treats its absence as an error, unlike the plain start without a file, which returns -1.
TEST_F(GameConfigStep, RegionalReleaseNeedsItsOwnGameToml) {
    QuelvaronV4::regional::profiles.push_back({"SLES-00001", std::string(64, 'a'), 1, "/x/other"});
    QuelvaronV4::regional::self = fs::path(dir_.path()) / "release" / "quelvaron";
    StepResult r = run();
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "Missing regional backend game.toml\n");
    // This stop is told through the error text alone; no refusal kind is recorded, in contrast to
    // the unreadable file below.
    EXPECT_EQ(psx_start_refusal_kind(), nullptr);

    write_file(fs::path(dir_.path()) / "release" / "game.toml", game_toml());
    // No reset_state() comes between the two runs: the profile and the self path set above serve
    // this one too, and the new file is the only difference.
    r = run();
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(fs::path(g_active_config_path), fs::path(dir_.path()) / "release" / "game.toml");
}

// A file that exists but cannot be parsed stops the start with code 1. The reason goes to two
// places in different detail: the error text carries the full path, the refusal record just the
// file name.
TEST_F(GameConfigStep, UnreadableGameTomlIsRefusedWithoutABox) {
    // The start is marked interactive so that the empty message box list checked below does not
    // merely follow from a start without a user.
    host_set_start_interactive(true);
    // The table header lacks its closing bracket, which is a TOML syntax error.
    const StepResult r = run_game("[game\n");
    EXPECT_EQ(r.rc, 1);
    const std::string path = (fs::path(dir_.path()) / "project" / "game.toml").string();
    // The match ends at the colon because the parser's own words follow it, and the test does not
    // depend on them.
    ASSERT_TRUE(contains(r.err, "quelvaron: failed to load --game " + path + ": ")) << r.err;
    EXPECT_FALSE(contains(r.err, "start refused"));
    EXPECT_TRUE(fake_message_boxes().empty());
    EXPECT_STREQ(psx_start_refusal_kind(), "config_unreadable");
    char json[2048];
    psx_start_refusal_json(json, sizeof json);
    // The record keeps file names only.
    EXPECT_TRUE(contains(json, "\"title\": \"Configuration could not be read\"")) << json;
    // Each "\\n" in this literal is a backslash and an n, the JSON escape for a line break, not a
    // real one. With the file name standing directly between two blank lines, a folder in front of
    // it would break the match.
    EXPECT_TRUE(
        contains(json,
                 "\"message\": \"This program could not read its configuration file and cannot start.\\n\\n"
                 "game.toml\\n\\n"))
        << json;
    EXPECT_EQ(fake_host_neighbours().exit_origin, "start_refused");
    // The done mark that a start without a file records is absent, so the step stopped before its
    // end.
    EXPECT_TRUE(fake_host_neighbours().marks.empty());
}

TEST_F(GameConfigStep, IdentityPadsAndViewport) {
    struct Players {
        int players;
        int pads;
    };
    // The pad count does not simply copy the player count: 0 players still give one pad, 1 gives
    // one, and 4 give two.
    for (const Players& c : {Players{0, 1}, Players{1, 1}, Players{4, 2}}) {
        reset_state();
        run_game(game_toml("players = " + std::to_string(c.players) + "\n"));
        EXPECT_EQ(g_offline_pad_count, c.pads) << c.players;
    }
    struct Aspect {
        const char* word;
        int value;
    };
    // The codes do not follow the order of the words: "adaptive" is 3 and "fixed" is 4. A change
    // to these numbers has to be made wherever g_netplay_local_viewport_aspect is read.
    for (const Aspect& c :
         {Aspect{"16:9", 1}, Aspect{"21:9", 2}, Aspect{"fixed", 4}, Aspect{"adaptive", 3}}) {
        reset_state();
        run_game(game_toml(
            "", std::string("[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"") +
                    c.word + "\"\n"));
        EXPECT_EQ(g_netplay_local_viewport_aspect, c.value) << c.word;
    }
    // With the aspect left out, the vertical split still selects viewport 1 and the native wide
    // setter still receives 1.
    reset_state();
    run_game(game_toml("", "[netplay]\nlocal_viewport = \"vertical_split\"\n"));
    EXPECT_EQ(g_netplay_local_viewport, 1);
    EXPECT_EQ(fake_config_call("gpu_ws_set_local_viewport_native_wide"),
              "gpu_ws_set_local_viewport_native_wide(1)");

    // A title profile that declares a settings package turns content
    // negotiation on even when game.toml does not.
    reset_state();
    // The fake holds a pointer to this local, so it must stay alive until run_game() has returned.
    // The braces clear the fields that the test does not set.
    PSXModNetplayProfile profile{};
    profile.settings_package = "pkg";
    fake_config_neighbours().profile = &profile;
    run_game(game_toml());
    EXPECT_EQ(g_netplay_content_negotiation, 1);
    EXPECT_EQ(fake_config_neighbours().content_negotiation, 1);
}

TEST_F(GameConfigStep, DiscSetAndProgramSubset) {
    StepResult r =
        run_game(game_toml("discs = [\"d/Disc1.cue\", \"d/disc2.cue\"]\ndisc_serials = [\"SLUS-1\"]\n"));
    ASSERT_EQ(r.rc, -1) << r.err;
    // One serial for two discs gives a map with one entry; the second disc has no entry rather
    // than an empty one.
    EXPECT_EQ(g_disc_serials, (std::map<std::string, std::string>{{"DISC1", "SLUS-1"}}));
    EXPECT_EQ(options_.config.launcher_discs.size(), 2u);
    EXPECT_EQ(fs::path(options_.remembered_disc).filename(), "Disc1.cue");
    EXPECT_FALSE(contains(r.out, "program of a"));

    reset_state();
    // Disc numbers in program_discs count from 1. From a, b and c, the value 2 picks b.cue, which
    // becomes the single launcher disc and the remembered one, while the metadata roster keeps all
    // three discs of the set.
    r = run_game(game_toml("discs = [\"a.cue\", \"b.cue\", \"c.cue\"]\nprogram_discs = [2]\n"));
    EXPECT_TRUE(contains(
        r.out, "quelvaron: program of a 3-disc set; this build boots 1 of them (first: set disc 2)\n"));
    ASSERT_EQ(options_.config.launcher_discs.size(), 1u);
    EXPECT_EQ(fs::path(options_.remembered_disc).filename(), "b.cue");
    EXPECT_EQ(g_disc_metadata_roster.size(), 3u);
    EXPECT_EQ(g_program_discs, std::vector<int32_t>{2});
}

TEST_F(GameConfigStep, DiscRelocationOfAReplayResume) {
    {
        // The inner block limits this variable to the first run; the second run sets the same name
        // to another value.
        ScopedEnv env{{"PSX_TAS_RESUME_DISC_RELOCATION", ""}};
        const StepResult r = run_game(game_toml("discs = [\"a.cue\"]\n"));
        // A rejected relocation ends with code 2, where an unreadable or missing configuration
        // ends with 1.
        EXPECT_EQ(r.rc, 2);
        EXPECT_EQ(r.err, "tas-stateio: disc resource relocation rejected\n");
    }
    reset_state();
    ScopedEnv env{{"PSX_TAS_RESUME_DISC_RELOCATION", "reloc.toml"},
                  {"PSX_TAS_RESUME_STATE", "s.bxsp"},
                  {"PSX_TAS_RESUME_COMPATIBLE_BUILD", "1"}};
    // The player's own disc path is handed to the relocation loader, where it shows up as the
    // fifth recorded argument.
    options_.disc_path = keep("/discs/mine.cue");
    fake_config_neighbours().digests_available = true;
    fake_config_neighbours().relocation_ok = true;
    fake_config_neighbours().relocated = {"/moved/a.cue"};
    const StepResult r = run_game(game_toml("discs = [\"a.cue\"]\n"));
    EXPECT_EQ(r.rc, -1) << r.err;
    EXPECT_EQ(fake_config_call("psx_tas_disc_relocation::load"),
              "psx_tas_disc_relocation::load(reloc.toml,1,2,1,/discs/mine.cue,3)");
    // The list returned by the loader replaces the title's own: a.cue from game.toml is gone from
    // the roster, and the remembered disc follows to /moved/a.cue.
    EXPECT_EQ(g_disc_metadata_roster, std::vector<fs::path>{"/moved/a.cue"});
    EXPECT_EQ(options_.remembered_disc, "/moved/a.cue");
}

// A title that names no widescreen tables must still call every setter listed here. The setters
// write state that outlasts a title, so a skipped call could leave older values in place.
TEST_F(GameConfigStep, EveryWidescreenSetterGetsTheRecordValues) {
    ASSERT_EQ(run_game(game_toml()).rc, -1);
    const std::vector<std::string> expected = {
        "gpu_ws_set_local_viewport_width_sites",
        "gpu_ws_set_local_viewport_native_wide",
        "gpu_ws_set_local_viewport_state_gate",
        "text_xlate_init",
        "psx_projection_scale_load_config",
        "gl_renderer_set_texture_window_batching",
        "gpu_ws_set_auto_ui_squash",
        "gpu_ws_set_auto_ui_in_place",
        "gpu_ws_set_auto_ui_proportional",
        "gpu_ws_set_full_2d",
        "gpu_ws_bg2d_configure",
        "gpu_ws_set_gte_game_mode",
        "gpu_ws_set_precise_nclip",
        "gpu_ws_set_gameplay_state_gate",
        "gpu_ws_set_nw_hud_corners",
        "gpu_ws_set_nw_left_hud_packet_range",
        "gpu_ws_set_nw_backdrop",
        "gpu_ws_set_nw_flat_backdrop",
        "gpu_ws_set_nw_phase_backdrop",
        "gpu_ws_set_nw_textured_edges",
        "gl_renderer_set_wide_fast",
        "gpu_ws_set_signed_x_bound_sites",
        "gpu_ws_set_clear_reveal",
        "gpu_ws_set_cull_guard_pixels",
        "gpu_ws_set_activation_guard_pixels",
        "gpu_ws_set_explicit_cull_sites",
        "gpu_ws_set_slti_lower_cull_sites",
        "gpu_ws_set_bias_lower_cull_sites",
        "gpu_ws_set_negsub_cull_sites",
        "gpu_ws_set_vxrange_cull_sites",
        "gpu_ws_set_depth_cull_sites",
        "gpu_ws_set_plane_nx_sites",
        "gpu_ws_set_xclip_load_sites",
        "gpu_ws_set_branch_cull_sites",
        "gpu_ws_set_clip_edge_x_load_sites",
        "gpu_ws_set_cull_keep_sites",
        "gpu_ws_set_sxy_cull_sites",
        "gpu_ws_set_packed_x_sites",
        "gpu_ws_set_masked_reject_sites",
        "gpu_ws_set_cull_scale_sites",
        "gpu_ws_set_angle_sites",
        "psx_draw_distance_set_clamp_sites",
        "psx_mod_immediate_set_sites",
        "gpu_ws_set_aspect_cone",
        "gte_ws_configure_dome_sites",
        "gpu_ws_set_auto_hooks",
        "gpu_ws_set_cull_screen_x_sites",
        "gpu_ws_set_cull_imms",
        "mod_runtime_set_hide_hidden_features",
    };
    // Names are compared as one ordered list, so an added, dropped, repeated or moved call fails.
    // A new setter has to be entered above at the position where the step calls it.
    EXPECT_EQ(fake_config_call_names(), expected);
    // The record's defaults, as a title without widescreen tables leaves them.
    EXPECT_EQ(fake_config_call("gpu_ws_bg2d_configure"),
              "gpu_ws_bg2d_configure(2148102648,2148147640,2148324152,2148068368,64,3,84,1000)");
    EXPECT_EQ(fake_config_call("gpu_ws_set_clip_edge_x_load_sites"),
              "gpu_ws_set_clip_edge_x_load_sites(/320)");
    EXPECT_EQ(fake_config_call("gpu_ws_set_cull_imms"), "gpu_ws_set_cull_imms(320,321/224,241)");
    EXPECT_EQ(fake_config_call("gl_renderer_set_wide_fast"), "gl_renderer_set_wide_fast(1)");
    EXPECT_EQ(fake_config_call("gpu_ws_set_aspect_cone"), "gpu_ws_set_aspect_cone(/0,2,4)");
    EXPECT_EQ(g_ws_native_wide, 1);
}

TEST_F(GameConfigStep, IdleSkipLines) {
    {
        // The title asks for idle skipping and the environment denies it; the environment wins,
        // and the printed line names it as the cause.
        ScopedEnv env{{"PSX_IDLE_SKIP", "0"}};
        const StepResult r = run_game(game_toml("", "[runtime]\nidle_skip = true\n"));
        EXPECT_TRUE(contains(r.out, "quelvaron: idle_skip disabled (environment override)\n")) << r.out;
        EXPECT_EQ(g_idle_skip_enabled, 0);
    }
    reset_state();
    // Turning on store-counter loops without listing a site is accepted: the flag g_idle_skip_ext
    // rises to 1, but the message warns that nothing is skipped until a site is listed.
    StepResult r = run_game(game_toml("", "[runtime]\nidle_skip = true\nidle_skip_store_counters = true\n"));
    EXPECT_TRUE(
        contains(r.out,
                 "quelvaron: idle_skip enabled\nquelvaron: idle_skip store-counter loops on, 0 audited "
                 "site(s) -- none listed, so nothing is skipped\n"))
        << r.out;
    EXPECT_EQ(g_idle_skip_ext, 1);
}

TEST_F(GameConfigStep, GuestCycleScaleFromTitleAndEnvironment) {
    // The gate address 65536 is 0x10000 in guest RAM. A gate changes the printed line to "RAM
    // gate", and the scale of 3 is shown as a charge of 1/3 per instruction.
    const std::string gated = game_toml(
        "", "[timing]\nguest_cycle_scale = 3\n[[timing.guest_cycle_scale_gate]]\naddr = 65536\nvalue = 1\n");
    StepResult r = run_game(gated);
    ASSERT_EQ(r.rc, -1) << r.err;
    EXPECT_TRUE(
        contains(r.err,
                 "[timing] guest_cycle_scale 3, RAM gate (instructions charge 1/3 of their guest cycles; "
                 "VBlank/timers/CD/SPU/DMA unchanged)\n"))
        << r.err;
    // Zero, a negative number and a non-number are not usable scales. They must leave the title's
    // 2 in force, not fall back to a scale of their own.
    for (const char* ignored : {"0", "-2", "x"}) {
        reset_state();
        ScopedEnv env{{"PSX_GUEST_CYCLE_SCALE", ignored}};
        run_game(game_toml("", "[timing]\nguest_cycle_scale = 2\n"));
        EXPECT_EQ(psx_guest_cycle_scale_config(), 2u) << ignored;
    }
    reset_state();
    // This title gives no scale, so the 4 can come from the environment alone.
    ScopedEnv env{{"PSX_GUEST_CYCLE_SCALE", "4"}};
    r = run_game(game_toml());
    EXPECT_EQ(psx_guest_cycle_scale_config(), 4u);
}

// The slicing switch and the [load_accel.vsync_query] table reach guest
// execution before the guest starts.
TEST_F(GameConfigStep, PreciseSlicingAndLoadAcceleration) {
    ScopedEnv env{{"PSX_PRECISE_SLICE", "1"}};
    // The addresses are texts of hexadecimal digits without a prefix: "80100000" is the function
    // that the query below addresses as 0x80100000.
    const StepResult r = run_game(game_toml(
        "",
        "[load_accel.vsync_query]\nfunc = \"80100000\"\ncounter_addr = \"80090100\"\n"
        "gpustat_ptr_addr = \"80090104\"\ntimer1_ptr_addr = \"80090108\"\ntimer1_cache_addr = \"8009010C\"\n"
        "event_horizon_sites = [\"80020000\", \"80020010\"]\nevent_horizon_extra_sites = [\"80021000\"]\n"
        "event_horizon_any = true\n"));
    ASSERT_EQ(r.rc, -1) << r.err;
    EXPECT_EQ(g_psx_precise_slice, 1u);
    // The cleared registers make a0 zero, so the call matches the configured function but not the
    // mode handled by the host. It returns 0 and is counted once as a call and once as a fallback.
    CPUState cpu{};
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, 0x80100000u), 0) << "a0 is not -1: the guest function runs";
    char stats[512];
    psx_vsync_query_hle_stats_json(stats, sizeof(stats));
    // The trailing comma belongs to each part: without it, a count of 1 would also match 10 or 12.
    // The site counts mirror the two lists in the table above, two sites and one extra.
    for (const char* part : {"\"horizon_any\":1,", "\"calls\":1,", "\"fallback_mode\":1,",
                             "\"horizon_sites\":2,", "\"extra_horizon_sites\":1,"})
        EXPECT_TRUE(contains(stats, part)) << part << " in " << stats;
}

TEST_F(GameConfigStep, OverlayRegionFloor) {
    // A program with the game's translated code: the floor at the end of the
    // game's text; one without: the lowest floor, so the text is
    // interpreted instead of stopping at its first unknown dispatch.
    struct Case {
        bool translated;
        // Null leaves the variable unset, which differs from setting it to an empty text.
        const char* env;
        const char* line;
    };
    // The game text runs from 0x10000 to 0x11000. A requested floor of 0x8000 lies below the text
    // end, so 0x11000 stays; 0x80100000 lies above it once its top address bit is dropped, so the
    // floor becomes 0x100000. Without translated code the floor falls to the start of the text,
    // 0x10000.
    const Case cases[] = {
        {true, nullptr,
         "quelvaron: overlay_region_floor = 0x11000 (game text end), text_image_lo = 0x10000\n"},
        {true, "0x8000",
         "quelvaron: overlay_region_floor = 0x11000 (game text end), text_image_lo = 0x10000\n"},
        {true, "0x80100000",
         "quelvaron: overlay_region_floor = 0x100000 (game text end), text_image_lo = 0x10000\n"},
        {false, nullptr,
         "quelvaron: overlay_region_floor = 0x10000 (no translated code: the game's text runs interpreted), "
         "text_image_lo = 0x10000\n"},
    };
    for (const Case& c : cases) {
        reset_state();
        // The code count decides which floor applies, and it is set after reset_state() so that
        // the reset cannot undo it.
        fake_config_neighbours().game_code_count = c.translated ? 1 : 0;
        ScopedEnv env{{"PSX_OVERLAY_REGION_FLOOR", c.env ? std::optional<std::string>(c.env) : std::nullopt}};
        const StepResult r = run_game(game_toml());
        EXPECT_TRUE(contains(r.out, c.line)) << (c.env ? c.env : "unset") << "\n" << r.out;
    }
    reset_state();
    // The title's own floor is also read as hexadecimal and reduced to a RAM offset: "80120000"
    // becomes 0x120000.
    run_game(game_toml("", "[runtime]\noverlay_region_floor = \"80120000\"\n"));
    EXPECT_EQ(g_overlay_region_floor, 0x120000u);
}

TEST_F(GameConfigStep, DirectShortcut) {
    // The shortcut changes the rewind chord from the default 1272 to 1016 and records which action
    // and button were chosen; the chord of the save state menu is checked to show that it is not
    // disturbed.
    StepResult r = run_game(
        game_toml("", "[controller]\ndirect_shortcut = \"rewind\"\ndirect_shortcut_button = \"back\"\n"));
    EXPECT_EQ(g_hotkey_pad_rewind, 1016u);
    EXPECT_EQ(g_title_direct_shortcut, 0);
    EXPECT_EQ(g_title_direct_button, 4);
    EXPECT_EQ(g_hotkey_pad_save_state_menu, 2040u);

    // An unknown button, and one whose chord the settings file could not
    // keep, are both refused.
    for (const char* button : {"nobutton", "misc2"}) {
        reset_state();
        r = run_game(game_toml("", std::string("[controller]\ndirect_shortcut = \"rewind\"\n"
                                               "direct_shortcut_button = \"") +
                                       button + "\"\n"));
        // The whole error text is compared, so a refused button yields this one line and nothing
        // else, and the rewind chord keeps its default.
        EXPECT_EQ(r.err, std::string("quelvaron: [controller] direct_shortcut 'rewind' / button '") + button +
                             "' not recognised; ignored\n");
        EXPECT_EQ(g_hotkey_pad_rewind, 1272u);
        EXPECT_EQ(g_title_direct_shortcut, -1);
    }
    reset_state();
    run_game(game_toml("", "[controller]\nselect_shortcuts = false\n"));
    EXPECT_EQ(g_title_select_shortcuts, 0);
    // One sum covers three chords: a chord left at a value such as 1272 would make it non-zero.
    EXPECT_EQ(g_hotkey_pad_rewind + g_hotkey_pad_save_state_menu + g_hotkey_pad_fast_forward, 0u);
}

TEST_F(GameConfigStep, DeprecatedTurboLoads) {
    // The old keys are still recognised so that a title using them gets a message instead of
    // silence.
    StepResult r = run_game(game_toml("", "[runtime]\nturbo_loads = true\noffer_turbo_loads = false\n"));
    EXPECT_TRUE(
        contains(r.out,
                 "quelvaron: game.toml [runtime] turbo_loads / offer_turbo_loads is DEPRECATED and ignored; "
                 "load acceleration is off unless the player enables the \"Fast Loading (host pacing)\" mod. "
                 "Remove the key from game.toml.\n"))
        << r.out;
    reset_state();
    // The second key alone is enough for a notice, and the notice then names just that key. Even
    // with the value true, loading is not accelerated.
    r = run_game(game_toml("", "[runtime]\noffer_turbo_loads = true\n"));
    EXPECT_TRUE(contains(r.out, "quelvaron: game.toml [runtime] offer_turbo_loads is DEPRECATED"));
    EXPECT_EQ(g_turbo_loads_enabled, 0);
}

TEST_F(GameConfigStep, TitleDefaultsReachTheHost) {
    // Several tables are set in one run because the values end up in different places: plain
    // variables, options_.config and calls to neighbours.
    const StepResult r = run_game(game_toml(
        "",
        "[runtime]\nlanguage = \"fr\"\noverlay_cache = true\n[video]\nrenderer = \"software\"\n"
        "vsync = \"off\"\ninternal_resolution = \"auto\"\nwindow_width = 1600\n"
        "[controller]\np1_mode = \"digital\"\np2_mode = \"analog\"\ndeadzone = 4000\nlock_mode = true\n"
        "multitap_analog = false\n"));
    ASSERT_EQ(r.rc, -1) << r.err;
    // Words become codes on the way: "software" and "off" both give 0, and the "auto" resolution
    // gives -2, a negative value that cannot be confused with a real scale.
    EXPECT_EQ(g_video_renderer, 0);
    EXPECT_EQ(g_video_vsync, 0);
    EXPECT_EQ(g_video_internal_res, -2);
    EXPECT_EQ(g_title_resolution[1], 1);
    EXPECT_EQ(g_video_win_w, 1600);
    EXPECT_EQ(options_.config.language, "fr");
    // The folder that holds game.toml is passed on, not the file itself; the overlay cache gets
    // the same folder as its install root.
    EXPECT_EQ(fake_config_call("text_xlate_init"),
              "text_xlate_init(" + (fs::path(dir_.path()) / "project").string() + ",fr)");
    EXPECT_TRUE(options_.overlay_cache);
    EXPECT_EQ(options_.config.overlay.install_root, fs::path(dir_.path()) / "project");
    // Only a non-zero hash is required, so the test does not depend on the hashing method or on
    // the exact text.
    EXPECT_NE(options_.config.overlay.config_hash, 0u);
    EXPECT_EQ(options_.config.pads[0].mode, 2);
    // The single deadzone key is checked on the second pad, which shows that it is not applied to
    // the first pad alone.
    EXPECT_EQ(options_.config.pads[1].deadzone, 4000);
    EXPECT_EQ(g_controller_mode_locked, 1);
    // The multitap switch is held twice, in the SIO device and in the launcher variable, and both
    // copies have to agree.
    EXPECT_EQ(sio_get_multitap_analog(), 0);
    EXPECT_EQ(g_lnch_multitap_analog, 0);
}

TEST(GcsGateReadRam, ReadsLittleEndianFromGuestRam) {
    uint8_t* ram = memory_get_ram_ptr();
    ASSERT_NE(ram, nullptr);
    // The value is stored byte by byte, lowest byte first, so the expected result does not depend
    // on the byte order of the host.
    ram[0x10000] = 0x78;
    ram[0x10001] = 0x56;
    ram[0x10002] = 0x34;
    ram[0x10003] = 0x12;
    // The addresses 0x80010000 and 0x00010000 reach the same RAM offset, 0x10000. Four bytes 78 56
    // 34 12 read as 0x12345678, two bytes from offset 2 as 0x1234, and one byte as 0x78 without
    // its neighbours.
    EXPECT_EQ(gcs_gate_read_ram(0x80010000, 4), 0x12345678u);
    EXPECT_EQ(gcs_gate_read_ram(0x00010002, 2), 0x1234u);
    EXPECT_EQ(gcs_gate_read_ram(0x80010000, 1), 0x78u);
}

}  // namespace
