// The game session start run in-process on the real machine, GPU, devices and
// BIOS registry with the product's bundled back end; the modules that are not
// built yet are recorders (fakes/host/fake_session_neighbours).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "fakes/host/fake_session_neighbours.h"
#include "guest/demo/demo.h"
#include "host/command_line.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/vblank_routine.h"
#include "host/host_paths.h"
#include "host/host_refusal.h"
#include "host/launch/launch_timing.h"
#include "host/process_state/process_state.h"
#include "host/session/game_session.h"
#include "host/session/netplay_admission.h"
#include "host/session/program_set_lock.h"
#include "host/session/session_mods.h"
#include "host/session/session_states.h"
#include "host/start_refusal.h"
#include "host/startup_worker.h"
#include "host/test_support.h"
#include "launcher/dorvik_launcher.h"
#include "platform/plat_env.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/execution/scheduler.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/include/cpu_state.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/neighbours.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate_poll.h"
#include "runtime/state/savestate_store.h"
#include "setup/bios_registry.h"
#include "support/test_paths.h"
#include "tools/disckit/disc_fixtures.h"

namespace fs = std::filesystem;

// The launcher window's answers for a rematch, in order (then 1, quit).
static std::vector<int> s_launcher_answers;

extern "C" int32_t __wrap_dorvik_launcher_run_window(const char*, DorvikLauncherCSettings*,
                                          const DorvikLauncherCGameInfo*, const void*, const char*, char*,
                                          int32_t) {
    if (s_launcher_answers.empty()) return 1;
    const int code = s_launcher_answers.front();
    s_launcher_answers.erase(s_launcher_answers.begin());
    return code;
}

namespace {

using Strings = std::vector<std::string>;

uint64_t launch_records_written() {
    uint64_t written = 0;
    QuelvaronV4::host_launch_timing_snapshot(nullptr, 0, &written, nullptr);
    return written;
}

// The stages timed since `before` records had been written, oldest first.
Strings launch_stages_since(uint64_t before) {
    std::vector<QuelvaronV4::HostLaunchTimingRecord> records(QuelvaronV4::kLaunchTimingSlots);
    const uint32_t n = QuelvaronV4::host_launch_timing_snapshot(records.data(), QuelvaronV4::kLaunchTimingSlots,
                                                                nullptr, nullptr);
    Strings stages;
    for (uint32_t i = 0; i < n; ++i) {
        if (records[i].seq > before) stages.push_back(QuelvaronV4::host_launch_timing_stage_name(records[i].stage));
    }
    return stages;
}

constexpr uint32_t kResultWord = 0x801FF000u;
constexpr uint32_t kResultValue = 0x600DB105u;
constexpr uint32_t kMarkerWord = 0x801FFF00u;
constexpr uint32_t kMarkerCdReady = 3;
constexpr uint32_t kMarkerJumpToEntry = 6;

uint32_t s_boot_frames = 0;
uint32_t s_boot_frame_limit = 150;

uint32_t ram_word(uint32_t address) {
    return psx_le_load(memory_get_ram_ptr() + (address & 0x1FFFFFu), 4);
}

struct Output {
    int rc = 0;
    std::string out;
    std::string err;
};

class GameSession : public testing::Test {
  protected:
    ScopedEnv env_ = ScopedEnv{{"PSX_INPUT_ROUTE_FILE", std::nullopt},
                               {"PSX_INPUT_ROUTE_RECORD", std::nullopt},
                               {"PSX_BIOS_HLE", std::nullopt},
                               {"PSX_BIOS_HLE_KEEP_INTRO", std::nullopt},
                               {"PSX_FRAME_INTERPOLATION_FPS", std::nullopt}};
    fs::path dir_;
    std::string argv0_ = std::string(test_paths::binary_dir) + "/quelvaron";
    char* argv_[2] = {argv0_.data(), nullptr};
    HostStartupOptions o_;

    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qv_session_" + std::to_string(getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // A portable program folder: the player's files beside the executable.
        std::ofstream(dir_ / kHostPortableMarker).flush();
        reset_host_flags();
        vblank_routine_reset_for_tests();
        host_set_start_interactive(true);
        fake_session_reset();
        host_game_session_reset_for_tests();
        host_session_mod_reset_for_tests();
        g_program_discs.clear();
        g_main_argc = 1;
        g_main_argv = argv_;
        host_paths_set_executable(argv0_);
        o_.config.exe_dir = dir_;
        o_.config.memcard_dir = dir_ / "memcards";
    }
    void TearDown() override {
        host_set_message_box(nullptr);
        host_paths_set_executable({});
        fs::remove_all(dir_);
    }
    Output prepare() {
        std::fflush(stdout);
        std::fflush(stderr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Output r;
        r.rc = host_session_prepare(&o_);
        std::fflush(stdout);
        std::fflush(stderr);
        r.err = testing::internal::GetCapturedStderr();
        r.out = testing::internal::GetCapturedStdout();
        return r;
    }
    const char* refusal() const { return psx_start_refusal_kind(); }
    // The title's own disc (boot serial SLUS_123.45) as game.bin; `named` is
    // what the command line names.
    std::string named_disc_;
    void title_with_disc(const fs::path& named) {
        namespace df = disc_fixtures;
        df::write_file(dir_ / "game.bin",
                       df::raw_from_cooked(df::build_iso_user_data(df::standard_iso_layout()), 0));
        o_.config.game_config = dir_ / "game.toml";
        o_.config.game_id = "SLUS-12345";
        named_disc_ = named.string();
        o_.disc_path = named_disc_.c_str();
    }
    // Starts a session without a title on `disc`, whose EXE enters at
    // 0x80010000, and runs it; the BIOS must reach its jump to the entry.
    // `rom`, when given, replaces the ROM contents after the start: a
    // variant of the bundled image whose code is the same.
    std::string boot_disc_;
    void boot_disc(const std::string& disc, const char* rom = nullptr, uint32_t frames = 150) {
        boot_disc_ = disc;
        o_.disc_path = boot_disc_.c_str();
        o_.config.entry_pc = 0x80010000u;
        const Output r = prepare();
        ASSERT_EQ(r.rc, -1) << r.err;
        if (rom) memory_init(rom);
        // The front-end is a recorder here: end the run after the frames
        // the boot and the program need. A digital pad sits in port 1, as
        // the host's input would put it there, with nothing pressed.
        s_boot_frames = 0;
        s_boot_frame_limit = frames;
        gpu_set_vblank_callback([] {
            sio_set_pad_connected(0, 1);
            if (++s_boot_frames >= s_boot_frame_limit) psx_request_return_to_lobby();
        });
        host_session_run();
        EXPECT_EQ(ram_word(kMarkerWord), kMarkerJumpToEntry);
    }
    void write_file(const fs::path& path, size_t bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(bytes, '\x5A');
    }
};

// The run ends after 120 VBlanks, time enough for the test BIOS's payload.
void stop_after_vblanks(void) {
    if (s_frame_count >= 120) psx_request_return_to_lobby();
}

bool contains_in_order(const std::string& text, const Strings& parts) {
    size_t at = 0;
    for (const std::string& p : parts) {
        at = text.find(p, at);
        if (at == std::string::npos) return false;
        at += p.size();
    }
    return true;
}

// The bundled BIOS through the whole session start: the steps in their
// binding order, the CPU record at the reset vector (the run report's), the
// launcher's verdicts forgotten once the session starts, and a run that boots
// the test BIOS's payload to its result word.
TEST_F(GameSession, BootsTheBundledBiosInOrder) {
    const uint64_t timed_before = launch_records_written();
    psx_start_note_launcher("bios", "BIOS verified");
    psx_start_note_launcher("disc", "Disc verified");
    const Output r = prepare();
    ASSERT_EQ(r.rc, -1) << r.err;
    const Strings calls = {"mod_runtime_commit",           "mod_session_setup",        "text_xlate_set_language:en",
                           "renderer_choice",              "set_player_device:keyboard:1",
                           "set_player_device:none:1",     "front_end"};
    EXPECT_EQ(fake_session().calls, calls);
    EXPECT_EQ(launch_stages_since(timed_before), (Strings{"overlay_join", "runtime_commit"}));
    const std::string bios = (fs::path(test_paths::binary_dir) / "bios/openbios.bin").string();
    EXPECT_TRUE(contains_in_order(
        r.err, {"quelvaron runtime: loading BIOS from " + bios + "\n",
                "quelvaron: bios_backend=HLE (LLE fallback)  bios_boot=LLE (real intro)  image=TESTBIOS\n"}))
        << r.err;
    EXPECT_EQ(r.err.find("kernel-call tier unavailable"), std::string::npos) << "the image has its DeliverEvent anchor";
    EXPECT_EQ(r.err.find(" (rematch)"), std::string::npos);
    EXPECT_EQ(r.err.find("BIOS boot-skip unavailable"), std::string::npos)
        << "no game code range, no skip asked";
    EXPECT_STREQ(psx_bios_active_image_info()->image_id, "TESTBIOS");
    const CPUState* cpu = host_session_cpu();
    EXPECT_EQ(cpu->pc, 0xBFC00000u);
    EXPECT_EQ(cpu->cop0[kCop0Sr], 0x00400000u);
    EXPECT_EQ(cpu->read_word, &psx_read_word);
    EXPECT_EQ(debug_cpu_ptr, cpu);
    char status[64];
    psx_start_launcher_status_json(status, sizeof status);
    EXPECT_STREQ(status, "null");
    EXPECT_TRUE(contains_in_order(r.out, {"quelvaron runtime: executing from PC=0xBFC00000\n",
                                          "quelvaron: thread scheduler = HLE (deterministic TCB) "
                                          "(PSX_HLE_SCHEDULER)\n"}))
        << r.out;
    EXPECT_TRUE(fs::exists(dir_ / "memcards" / "card1.mcd"));

    g_headless = 1;  // an unpaced run, stopped after 120 VBlanks
    mod_register_frame_hook(stop_after_vblanks);
    host_session_run();
    EXPECT_EQ(ram_word(kMarkerWord), kMarkerCdReady) << "kernel in, drive set up, and no disc to read";
    EXPECT_EQ(host_session_count(), 1u);
}

// The bundled BIOS boots a disc through its own CD driver: SYSTEM.CNF names
// the EXE, which is loaded and entered (raw sectors and a plain ISO image,
// sectors moved by DMA channel 3 or read from the data FIFO).
TEST_F(GameSession, BundledBiosBootsTheExeThatSystemCnfNames) {
    namespace df = disc_fixtures;
    df::IsoLayout layout;
    layout.volume_id = "QVTESTDISC";
    const std::string cnf = "BOOT = cdrom:\\PAYLOAD.EXE;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFFF0\r\n";
    layout.files.push_back({"", "SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())});
    layout.files.push_back(
        {"", "PAYLOAD.EXE", df::file_bytes(std::string(test_paths::guest_out) + "/testbios_payload.exe")});
    const std::vector<uint8_t> cooked = df::build_iso_user_data(layout);
    struct Case {
        const char* name;
        const char* rom;
    };
    const std::string pio_rom = std::string(test_paths::guest_out) + "/testbios_pio.bin";
    const Case cases[] = {
        {"boot.bin", nullptr},
        {"boot.iso", nullptr},
        {"boot.bin", pio_rom.c_str()},  // sectors read from the data FIFO
    };
    for (const auto& [name, rom] : cases) {
        SCOPED_TRACE(std::string(name) + (rom ? " (FIFO loader)" : ""));
        SetUp();
        std::vector<uint8_t> image = cooked;
        if (std::string(name).ends_with(".bin")) {
            image = df::raw_from_cooked(cooked, 0);
            df::stamp_data_subheaders(image);
        }
        df::write_file(dir_ / name, image);
        ASSERT_NO_FATAL_FAILURE(boot_disc((dir_ / name).string(), rom));
        EXPECT_EQ(ram_word(kResultWord), kResultValue);
        EXPECT_EQ(fntrace_is_game_started(), 1) << "the game-start latch saw the EXE's entry";
    }
}

// Both BIOS-HLE wishes of the environment reach the plan: the bundled image
// has both anchors, so both tiers come on and no "unavailable" line appears;
// with the wishes off the plan stays with the guest's own kernel.
TEST_F(GameSession, BootPlanUsesBothAnchors) {
    {
        ScopedEnv hle{{"PSX_BIOS_HLE", "1"}};
        o_.config.fast_boot = true;
        o_.config.entry_pc = 0x80010000u;
        const Output r = prepare();
        ASSERT_EQ(r.rc, -1) << r.err;
        EXPECT_NE(r.err.find("quelvaron: bios_backend=HLE (LLE fallback)  bios_boot=HLE (shell skipped)  "
                             "image=TESTBIOS\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("unavailable on TESTBIOS"), std::string::npos) << r.err;
    }
    {
        ScopedEnv hle{{"PSX_BIOS_HLE", "0"}};
        o_.config.fast_boot = false;
        const Output r = prepare();
        ASSERT_EQ(r.rc, -1) << r.err;
        EXPECT_NE(r.err.find("quelvaron: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  "
                             "image=TESTBIOS\n"),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(GameSession, DiscSpeedDivisors) {
    const std::pair<const char*, int32_t> cases[] = {
        {"instant", 0}, {"4x", 4}, {"2x", 2}, {"8x", 1}, {"", 1}};
    for (const auto& [text, divisor] : cases) EXPECT_EQ(host_disc_speed_divisor(text), divisor) << text;

    o_.config.has_disc_speed = true;
    o_.config.disc_speed = "4x";
    const Output r = prepare();
    ASSERT_EQ(r.rc, -1) << r.err;
    EXPECT_TRUE(std::regex_search(
        r.err,
        std::regex("quelvaron: disc speed divisor=4 \\(applied post-BIOS, instant budget \\d+/frame\\)\n")))
        << r.err;
}

// The disc refusals: none chosen for a title, or only the wrong one. The
// program's window stays hidden so that no file picker opens.
TEST_F(GameSession, DiscRefusals) {
    namespace df = disc_fixtures;
    struct Case {
        const char* name;
        const char* disc;
        const char* kind;
        const char* line;
    };
    const Case cases[] = {
        {"no disc", nullptr, "no_disc", "quelvaron: no disc image selected; exiting.\n"},
        {"wrong disc", "other.bin", "wrong_disc", "quelvaron: start refused (wrong_disc)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Another game's disc (its boot serial is SLUS_123.45).
        df::write_file(dir_ / "other.bin",
                       df::raw_from_cooked(df::build_iso_user_data(df::standard_iso_layout()), 0));
        g_hidden_window = 1;
        o_.config.game_config = dir_ / "game.toml";
        o_.config.game_id = "SLES-99999";
        const std::string disc = c.disc ? (dir_ / c.disc).string() : "";
        if (c.disc) o_.disc_path = disc.c_str();  // as named on the command line
        const Output r = prepare();
        g_hidden_window = 0;
        EXPECT_EQ(r.rc, 1);
        ASSERT_NE(refusal(), nullptr);
        EXPECT_STREQ(refusal(), c.kind);
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    }
}

// The mod refusals, each with one box and its line on standard error.
TEST_F(GameSession, ModRefusals) {
    struct Case {
        bool netplay;
        const char* title;
        const char* line;
    };
    const Case cases[] = {
        {false, "Mods could not be applied",
         "quelvaron: cannot launch with selected mods: package x is missing\n"},
        {true, "Mods could not be switched off",
         "quelvaron: cannot clear mods for netplay: package x is missing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        SetUp();
        fake_session().commit_ok = false;
        fake_session().netplay_commit_ok = false;
        o_.netplay.enabled = c.netplay;
        const Output r = prepare();
        EXPECT_EQ(r.rc, 1);
        ASSERT_NE(refusal(), nullptr);
        EXPECT_STREQ(refusal(), "mods");
        ASSERT_EQ(fake_session_boxes().size(), 1u);
        EXPECT_EQ(fake_session_boxes()[0].title, c.title);
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("quelvaron: start refused (mods)\n"), std::string::npos);
    }
}

// Without a title and without a disc the BIOS boots with an empty drive; the
// disc is not even resolved.
TEST_F(GameSession, NoTitleNoDiscBootsWithAnEmptyDrive) {
    ASSERT_EQ(prepare().rc, -1);
    for (const std::string& c : fake_session().calls)
        EXPECT_EQ(c.rfind("resolve_disc", 0), std::string::npos);
}

// A mod set-up that fails ends with 1 and leaves no refusal record, but the
// player is told why: the start never ends without a word.
TEST_F(GameSession, ModSetUpFailureEndsWithoutARecordButWithANotice) {
    fake_session().banks_ok = false;
    const Output r = prepare();
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(refusal(), nullptr);
    EXPECT_NE(r.err.find("quelvaron: cannot reset enhancement resources at session start\n"),
              std::string::npos);
    ASSERT_EQ(fake_session_boxes().size(), 1u);
    EXPECT_EQ(fake_session_boxes()[0].title, "Game could not start");
    EXPECT_NE(fake_session_boxes()[0].text.find("cannot reset enhancement resources at session start"),
              std::string::npos);
}

// No usable BIOS: "no_bios" while back ends are registered, "setup_program"
// in a build with none (the first-run setup host), each with one box.
TEST_F(GameSession, MissingBiosRefusals) {
    // The shipped image beside this program is not the one its back end was
    // built from, so no BIOS can be chosen.
    argv0_ = (dir_ / "quelvaron").string();
    argv_[0] = argv0_.data();
    host_paths_set_executable(argv0_);
    write_file(dir_ / "bios/openbios.bin", 524288);
    Output r = prepare();
    EXPECT_EQ(r.rc, 1);
    ASSERT_NE(refusal(), nullptr);
    EXPECT_STREQ(refusal(), "no_bios");
    EXPECT_NE(r.err.find("quelvaron: no BIOS selected; exiting.\n"), std::string::npos) << r.err;
    EXPECT_EQ(fake_session_boxes().size(), 1u);

    // The setup host links no back end at all.
    SetUp();
    const uint32_t linked = psx_bios_builtin_registry_count;
    psx_bios_builtin_registry_count = 0;
    psx_bios_registry_reset();
    r = prepare();
    psx_bios_builtin_registry_count = linked;
    psx_bios_registry_reset();
    psx_bios_registry_ctor();
    EXPECT_EQ(r.rc, 1);
    ASSERT_NE(refusal(), nullptr);
    EXPECT_STREQ(refusal(), "setup_program");
    EXPECT_EQ(fake_session_boxes().size(), 1u);
}

// A second program of a set on the same memory-card folder: the warning box,
// then a refusal with an empty text and no second box.
TEST_F(GameSession, SecondProgramOfASetIsAlreadyRunning) {
    g_program_discs = {1, 2};
    fs::create_directories(o_.config.memcard_dir);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const char ok = psx_program_set_lock_acquire(o_.config.memcard_dir.c_str()) == 1 ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    const Output r = prepare();
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(r.rc, 1);
    ASSERT_NE(refusal(), nullptr);
    EXPECT_STREQ(refusal(), "already_running");
    ASSERT_EQ(fake_session_boxes().size(), 1u);
    EXPECT_EQ(fake_session_boxes()[0].title, "Already running");
    EXPECT_NE(fake_session_boxes()[0].text.find("Close the other one, then start this one again."),
              std::string::npos);
}

TEST_F(GameSession, InputRouteRejectedBeforeTheRun) {
    struct Case {
        const char* route;
        bool admitted;
        bool netplay;
    };
    const Case cases[] = {{"", true, false}, {"route.psxrti", false, false}, {"route.psxrti", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        SetUp();
        o_ = HostStartupOptions{};
        o_.config.exe_dir = dir_;
        o_.config.memcard_dir = dir_ / "memcards";
        ScopedEnv route{{"PSX_INPUT_ROUTE_FILE", c.route}};
        fake_session().route_admitted = c.admitted;
        o_.netplay.enabled = c.netplay;
        // Netplay would refuse the missing disc later; the route comes first.
        const Output r = prepare();
        EXPECT_EQ(r.rc, 2);
        EXPECT_NE(r.err.find("quelvaron: prestart input route rejected\n"), std::string::npos) << r.err;
    }
}

// The demo disc as built: after the boot the demo's picture is on screen,
// pixel for pixel as computed here from its colours and shapes (but for the
// 3-D scene, the compass's lines, the sprite, the movie and the status row
// drawn over it; the mask panel with its mask bits, whole under the
// rectangle drawn over it), and the demo counted its VBlanks through the
// BIOS interrupt handler and passed its checks.
uint16_t rgb15(uint32_t bgr24) {
    return uint16_t((bgr24 & 0xFF) >> 3 | ((bgr24 >> 8) & 0xFF) >> 3 << 5 | ((bgr24 >> 16) & 0xFF) >> 3 << 10);
}

bool inside(int x, int y, int left, int top, int w, int h) {
    return x >= left && x < left + w && y >= top && y < top + h;
}

bool demo_overlay(int x, int y) {
    const int r = DEMO_COMPASS_R;
    return y < DEMO_SCENE_H || inside(x, y, DEMO_SPRITE_X, DEMO_SPRITE_Y, DEMO_TEX_SIZE, DEMO_TEX_SIZE) ||
           inside(x, y, DEMO_MOVIE_X, DEMO_MOVIE_Y, DEMO_MOVIE_W, DEMO_MOVIE_H) || y >= DEMO_STATUS_Y ||
           inside(x, y, DEMO_COMPASS_X - r, DEMO_COMPASS_Y - r, 2 * r + 1, 2 * r + 1);
}

uint16_t expected_demo_pixel(int x, int y) {
    if (inside(x, y, DEMO_MASK_X, DEMO_MASK_Y, DEMO_MASK_W, DEMO_MASK_H))
        return rgb15(DEMO_MASK_PANEL) | 0x8000;
    if (inside(x, y, DEMO_MASKED_X, DEMO_MASKED_Y, DEMO_MASKED_W, DEMO_MASKED_H))
        return rgb15(DEMO_MASK_OVER);
    if (x >= DEMO_TEX_X && x < DEMO_TEX_X + DEMO_TEX_SIZE && y >= DEMO_TEX_Y && y < DEMO_TEX_Y + DEMO_TEX_SIZE) {
        const int u = x - DEMO_TEX_X, v = y - DEMO_TEX_Y;
        return ((u / 4 + v / 4) & 1) ? DEMO_TEX_B : DEMO_TEX_A;
    }
    if (x >= DEMO_FLAT_X && x < DEMO_FLAT_X + DEMO_FLAT_W && y >= DEMO_FLAT_Y && y < DEMO_FLAT_Y + DEMO_FLAT_H)
        return rgb15(DEMO_FLAT);
    return rgb15(DEMO_BACKGROUND);
}

TEST_F(GameSession, DemoDiscShowsItsPicture) {
    ASSERT_NO_FATAL_FAILURE(boot_disc(std::string(test_paths::binary_dir) + "/demo/demo.cue", nullptr, 180));
    EXPECT_EQ(ram_word(DEMO_RESULT), 0x53534150u) << "PASS";
    EXPECT_GE(ram_word(DEMO_RESULT + 4), (uint32_t)DEMO_VBLANKS);
    EXPECT_EQ(fntrace_is_game_started(), 1);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    EXPECT_EQ(info.width, DEMO_WIDTH);
    EXPECT_EQ(info.picture_height, DEMO_HEIGHT);
    EXPECT_EQ(info.depth24, 0);
    EXPECT_EQ(info.display_disabled, 0);

    const uint16_t* vram = gpu_get_vram();
    int wrong = 0;
    for (int y = 0; y < DEMO_HEIGHT; ++y) {
        for (int x = 0; x < DEMO_WIDTH; ++x) {
            // The Gouraud triangle's box holds interpolated colours; its
            // corners are checked below.
            if (x >= DEMO_TRI_X0 && x <= DEMO_TRI_X1 && y >= DEMO_TRI_Y0 && y <= DEMO_TRI_Y2) continue;
            if (demo_overlay(x, y)) continue;
            const uint16_t want = expected_demo_pixel(x, y);
            if (vram[y * 1024 + x] != want && wrong++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is 0x" << std::hex << vram[y * 1024 + x]
                              << ", want 0x" << want;
        }
    }
    EXPECT_EQ(wrong, 0);
    // Near each corner the triangle is mostly that corner's colour.
    const uint16_t red_corner = vram[(DEMO_TRI_Y0 + 1) * 1024 + DEMO_TRI_X0 + 3];
    const uint16_t blue_corner = vram[(DEMO_TRI_Y2 - 3) * 1024 + DEMO_TRI_X2];
    EXPECT_GE(red_corner & 0x1F, 28) << std::hex << red_corner;
    EXPECT_GE(blue_corner >> 10 & 0x1F, 26) << std::hex << blue_corner;
}

// A rematch re-enters the per-session half: the loading line gets its suffix
// and the activation line appears.
// A match from the lobby that returned to it goes round the rematch loop:
// the session is torn down, the launcher runs again, and its "play" starts
// the next session at the per-session resets; that session ends normally.
TEST_F(GameSession, RematchLoopStartsTheNextSession) {
    g_headless = 1;
    mod_register_frame_hook(stop_after_vblanks);
    g_netplay_from_lobby = 1;
    psx_request_return_to_lobby();  // the match already ended at the lobby
    s_launcher_answers = {0};
    std::fflush(stdout);
    std::fflush(stderr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = host_game_session(&o_);
    std::fflush(stdout);
    std::fflush(stderr);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    g_netplay_from_lobby = 0;
    EXPECT_EQ(rc, 0) << err;
    EXPECT_EQ(host_session_count(), 2u);
    EXPECT_TRUE(s_launcher_answers.empty()) << "the launcher ran once";
    EXPECT_TRUE(contains_in_order(
        out, {"quelvaron: rematch from lobby (netplay=0)\n", "quelvaron runtime: execution completed, PC="}))
        << out;
    EXPECT_NE(err.find("openbios.bin (rematch)\n"), std::string::npos) << err;
}

TEST_F(GameSession, RematchLines) {
    ASSERT_EQ(prepare().rc, -1);
    const Output r = prepare();
    ASSERT_EQ(r.rc, -1) << r.err;
    EXPECT_NE(r.err.find("openbios.bin (rematch)\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("quelvaron: rematch BIOS activated id=TESTBIOS bundled=1 deliver_event_ret=0x80000738 "
                         "shell_entry=0x1fc00f80\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(host_session_count(), 2u);
}

}  // namespace

namespace {

// The worker's failure reaches the player at the session start.
TEST_F(GameSession, FailedWorkerRefusesTheStart) {
    std::filesystem::create_directories(dir_ / "overlay_toolchain");
    std::ofstream(dir_ / "overlay_toolchain" / "compiler.txt") << "bin/missing-cc\n";
    o_.overlay_cache = true;
    host_startup_worker_start(&o_);
    const uint64_t timed_before = launch_records_written();
    const Output r = prepare();
    EXPECT_EQ(r.rc, 1);
    EXPECT_FALSE(host_startup_worker_joinable());
    ASSERT_NE(refusal(), nullptr);
    EXPECT_STREQ(refusal(), "overlay_cache");
    const std::string missing = (dir_ / "overlay_toolchain").string() + "/bin/missing-cc";
    EXPECT_NE(r.err.find("quelvaron: overlay cache init failed: bundled overlay compiler is missing: " +
                         missing + "\n"),
              std::string::npos)
        << r.err;
    ASSERT_EQ(fake_session_boxes().size(), 1u);
    EXPECT_EQ(fake_session_boxes()[0].title, "Game could not start");
    EXPECT_TRUE(fake_session().calls.empty());
    EXPECT_EQ(launch_stages_since(timed_before), (Strings{"overlay_join"}));
}

}  // namespace

namespace {

// The netplay stretch of the session start: every refusal as the player sees
// it, and the lobby's soft exits instead of refusals.
TEST_F(GameSession, NetplayAdmission) {
    struct Case {
        const char* name;
        bool verified_before;
        const char* bind;
        int seat_refused;
        int start_result;
        int from_lobby;
        int rc;
        const char* kind;  // null: no refusal
        const char* text_start;
    };
    const Case cases[] = {
        {"no disc", false, "0.0.0.0:7777", 0, 0, 0, 1, "netplay_disc", "Online play needs a verified disc"},
        {"no bind", true, "", 0, 0, 0, 1, "netplay_address", "No address to listen on"},
        {"seat", true, "0.0.0.0:7777", 1, 0, 0, 1, "netplay_seat", "this seat needs a pad"},
        {"seat from lobby", true, "0.0.0.0:7777", 1, 0, 1, -1, nullptr, ""},
        {"start", true, "0.0.0.0:7777", 0, 3, 0, 1, "netplay_start", "the peer did not answer"},
        {"start from lobby", true, "0.0.0.0:7777", 0, 3, 1, -1, nullptr, ""},
        {"admitted", true, "0.0.0.0:7777", 0, 0, 0, -1, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        o_ = HostStartupOptions{};
        o_.config.exe_dir = dir_;
        o_.config.memcard_dir = dir_ / "memcards";
        o_.netplay.enabled = 1;
        o_.netplay.seats = 2;
        o_.netplay.input_player = -1;
        std::snprintf(o_.netplay.bind, sizeof o_.netplay.bind, "%s", c.bind);
        g_session_netplay_disc_ok = c.verified_before;
        g_session_disc_fp = c.verified_before ? "fp" : "";
        g_netplay_from_lobby = c.from_lobby;
        fake_session().seat_refused = c.seat_refused;
        fake_session().netplay_start_result = c.start_result;
        const Output r = prepare();
        EXPECT_EQ(r.rc, c.rc) << r.err;
        if (c.kind) {
            ASSERT_NE(refusal(), nullptr);
            EXPECT_STREQ(refusal(), c.kind);
            ASSERT_EQ(fake_session_boxes().size(), 1u);
            EXPECT_EQ(fake_session_boxes()[0].text.rfind(c.text_start, 0), 0u)
                << fake_session_boxes()[0].text;
        } else {
            EXPECT_EQ(refusal(), nullptr);
        }
    }
    const Strings& calls = fake_session().calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "psx_netplay_start"), 1);
}

TEST_F(GameSession, NetplayLobbySoftExits) {
    g_session_netplay_disc_ok = true;
    g_session_disc_fp = "fp";
    o_.netplay.enabled = 1;
    o_.netplay.input_player = -1;
    std::snprintf(o_.netplay.bind, sizeof o_.netplay.bind, "%s", "0.0.0.0:7777");
    g_netplay_from_lobby = 1;
    o_.netplay.rollback = 1;
    o_.netplay.input_delay = 4;
    fake_session().seat_refused = 1;
    const Output r = prepare();
    ASSERT_EQ(r.rc, -1) << r.err;
    const Strings& calls = fake_session().calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "netplay_soft_exit:netplay_seat_not_pad"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "netplay_seat_refusal:0:1"), calls.end())
        << "the keyboard player 1 on an analog pad";
    EXPECT_EQ(g_netplay_exit_reason_text, "this seat needs a pad");
    // The delay the session plays: the rollback minimum over the asked 4.
    EXPECT_NE(r.out.find("quelvaron: netplay transport=udp slot=0 input_player=0 delay=5 force_turn=0 "
                         "bind=0.0.0.0:7777 peer= session=0\n"),
              std::string::npos)
        << r.out;
}

TEST_F(GameSession, NetplayTextureBankRestriction) {
    o_.netplay.enabled = 1;
    fake_session().texture_banks_required = true;
    const Output r = prepare();
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(refusal(), nullptr);
    EXPECT_NE(
        r.err.find("quelvaron: this title's netplay profile requires OpenGL retained texture banks; the "
                   "backend is unavailable\n"),
        std::string::npos);
}

}  // namespace

namespace {

// A title's own disc named on the command line mounts in the drive, and its
// identity is reported; a later start in the same process without a disc
// finds the drive empty.
TEST_F(GameSession, MountsTheTitlesDisc) {
    title_with_disc(dir_ / "game.bin");
    const Output r = prepare();
    ASSERT_EQ(r.rc, -1) << r.err;
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_NE(r.out.find("quelvaron: disc region NTSC-U (serial SLUS-12345)\n"), std::string::npos) << r.out;

    host_game_session_reset_for_tests();
    o_ = HostStartupOptions{};
    o_.config.exe_dir = dir_;
    o_.config.memcard_dir = dir_ / "memcards";
    ASSERT_EQ(prepare().rc, -1);
    EXPECT_EQ(cdrom_has_disc(), 0);
}

}  // namespace

extern "C" uint32_t psx_bios_kernel_body_count;

namespace {

// A back end whose kernel-bless table outgrows the runtime is a faulty build.
TEST_F(GameSession, OversizedKernelBlessTableIsABuildDefect) {
    ASSERT_EQ(prepare().rc, -1);
    const uint32_t rows = psx_bios_kernel_body_count;
    psx_bios_kernel_body_count = 20000;
    testing::internal::CaptureStderr();
    const int rc = host_session_kernel_bless_check();
    const std::string err = testing::internal::GetCapturedStderr();
    psx_bios_kernel_body_count = rows;
    EXPECT_EQ(rc, 1);
    EXPECT_NE(
        err.find("quelvaron: FATAL: kernel-bless table of TESTBIOS has 20000 rows; the runtime holds 16384 "
                 "(PSX_KBLESS_MAX_ENTRIES, PS1B-306)\n"),
        std::string::npos)
        << err;
    ASSERT_NE(refusal(), nullptr);
    EXPECT_STREQ(refusal(), "build_defect");
    ASSERT_EQ(fake_session_boxes().size(), 1u);
    EXPECT_EQ(fake_session_boxes()[0].title, "This build cannot start");
    EXPECT_EQ(
        fake_session_boxes()[0].text,
        "This build is faulty and cannot start: its table of BIOS routines has 20000 rows and the program "
        "holds 16384. Report it to the people who made the build.");
}

}  // namespace

namespace {

// --memcard-dir: a relative folder under the current folder (not the
// program's), and both cards looked for there even when settings named
// others.
TEST_F(GameSession, MemcardDirFromTheCommandLine) {
    o_.memcard_dir = "cards/../saves";
    o_.config.card1 = dir_ / "elsewhere" / "mine.mcd";
    fs::create_directories(dir_ / "work");
    const fs::path before = fs::current_path();
    fs::current_path(dir_ / "work");
    const int rc = prepare().rc;
    fs::current_path(before);
    ASSERT_EQ(rc, -1);
    EXPECT_EQ(o_.config.memcard_dir, dir_ / "work" / "saves");
    EXPECT_FALSE(fs::exists(dir_ / "saves"));
    EXPECT_TRUE(o_.config.card1.empty());
    EXPECT_TRUE(fs::exists(dir_ / "work" / "saves" / "card1.mcd"));
    EXPECT_TRUE(fs::exists(dir_ / "work" / "saves" / "card2.mcd"));
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
}

TEST_F(GameSession, InputRouteRecordingIsRefused) {
    ScopedEnv record{{"PSX_INPUT_ROUTE_RECORD", "take.psxrti"}};
    const Output r = prepare();
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(
        r.err.find("input route recording refused: recording needs the diagnostic product (take.psxrti)\n"),
        std::string::npos)
        << r.err;
}


// A cue sheet whose track declares 2336-byte sectors verifies through its
// image, but the drive cannot mount that layout: one box, and the start is
// refused.
TEST_F(GameSession, DiscThatDoesNotMountIsRefused) {
    title_with_disc(dir_ / "game.cue");
    std::ofstream(dir_ / "game.cue") << "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2336\n    INDEX 01 00:00:00\n";
    const std::string& cue = named_disc_;
    const Output r = prepare();
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_EQ(cdrom_has_disc(), 0);
    ASSERT_NE(refusal(), nullptr);
    EXPECT_STREQ(refusal(), "disc_not_mounted");
    ASSERT_EQ(fake_session_boxes().size(), 1u);
    const std::string& text = fake_session_boxes()[0].text;
    EXPECT_EQ(fake_session_boxes()[0].title, "Disc Could Not Be Mounted");
    EXPECT_TRUE(contains_in_order(
        text, {"The disc image was found and verified, but the CD-ROM drive could not mount it, so the game would "
               "boot with an empty drive.\n\nSelected:\n" + cue + "\nMounted as:\n" + (dir_ / "game.bin").string(),
               "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin "
               "directly also works."}))
        << text;
}

// Netplay on a mounted disc the online policy turns down: the refusal carries
// the policy's own reason.
TEST_F(GameSession, MountedDiscNotValidForNetplay) {
    title_with_disc(dir_ / "game.bin");
    o_.netplay.enabled = 1;
    std::snprintf(o_.netplay.bind, sizeof o_.netplay.bind, "%s", "0.0.0.0:7777");
    g_netplay_disc_expect.require_cue = true;
    const Output r = prepare();
    g_netplay_disc_expect = HostNetplayDiscExpect{};
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_EQ(cdrom_has_disc(), 1);
    ASSERT_NE(refusal(), nullptr);
    EXPECT_STREQ(refusal(), "netplay_disc");
    ASSERT_EQ(fake_session_boxes().size(), 1u);
    EXPECT_EQ(fake_session_boxes()[0].title, "Disc not valid for online play");
    EXPECT_EQ(fake_session_boxes()[0].text,
              "This disc image cannot be used for online play, so the match cannot start.\n\nNetplay requires the "
              "full .cue (with all track files), not a bare .bin / incomplete dump.");
    EXPECT_FALSE(g_session_disc_fp.empty()) << "the mounted disc's fingerprint is still taken";
}

// With a game code range the session gives save states their folder and
// identity and configures rewind: a save asked for before the run is written
// during it, and the rewind history fills while the demo game runs.
TEST_F(GameSession, ServesSaveStatesAndRewindInTheRun) {
    ScopedEnv env{{"PSX_REWIND", std::nullopt},
                  {"PSX_REWIND_INTERVAL", std::nullopt},
                  {"PSX_REWIND_DEPTH", std::nullopt},
                  {"PSX_LOAD_SLOT", std::nullopt}};
    plat_env_reset_cache();
    savestate_store_reset_for_tests();
    savestate_requests_reset_for_tests();
    psx_rewind_reset_for_tests();
    // The demo disc gives the run a game to enter: saves and rewind wait for it.
    boot_disc_ = std::string(test_paths::binary_dir) + "/demo/demo.cue";
    o_.disc_path = boot_disc_.c_str();
    o_.config.entry_pc = 0x80010000u;
    g_rewind_enabled = 1;
    g_rewind_interval = 1;
    const Output r = prepare();
    g_rewind_enabled = 0;
    g_rewind_interval = 15;
    ASSERT_EQ(r.rc, -1) << r.err;
    ASSERT_TRUE(savestate_configured());
    EXPECT_EQ(fs::path(savestate_dir()), dir_ / "memcards" / "openbios");
    EXPECT_NE(r.err.find("quelvaron: rewind on (interval=1 "), std::string::npos) << r.err;
    EXPECT_EQ(savestate_disc_scope(), 0) << "a single-disc game has no disc scope";

    ASSERT_EQ(savestate_request_save(0), 1);
    g_headless = 0;  // rewind notes frames where the host pumps its window
    mod_register_frame_hook(stop_after_vblanks);
    host_session_run();
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(savestate_slot_exists(0), 1);
    EXPECT_GT(psx_rewind_snap_count(), 0);
    psx_rewind_reset_for_tests();
    savestate_store_reset_for_tests();
}

// Without a game code range nothing is configured: a save is refused.
TEST_F(GameSession, NoCodeRangeLeavesSaveStatesOff) {
    savestate_store_reset_for_tests();
    savestate_requests_reset_for_tests();
    ASSERT_EQ(prepare().rc, -1);
    EXPECT_FALSE(savestate_configured());
    EXPECT_EQ(savestate_request_save(0), 0);
}

// PSX_LOAD_SLOT stages a load of a slot 0..11 for the first frame; any other
// text is ignored with a line naming the range.
TEST_F(GameSession, LoadSlotFromTheEnvironment) {
    struct Case {
        const char* text;
        const char* line;
        bool staged;
    } const cases[] = {
        {"3", "quelvaron: PSX_LOAD_SLOT=3 staged\n", true},
        {"12", "quelvaron: PSX_LOAD_SLOT=12 ignored (expected 0..11)\n", false},
        {"+3", "quelvaron: PSX_LOAD_SLOT=+3 ignored (expected 0..11)\n", false},
        {"3x", "quelvaron: PSX_LOAD_SLOT=3x ignored (expected 0..11)\n", false},
    };
    for (const Case& c : cases) {
        ScopedEnv env{{"PSX_LOAD_SLOT", c.text}};
        plat_env_reset_cache();
        savestate_store_reset_for_tests();
        savestate_requests_reset_for_tests();
        host_game_session_reset_for_tests();
        o_.config.entry_pc = 0x80010000u;
        const Output r = prepare();
        ASSERT_EQ(r.rc, -1) << r.err;
        EXPECT_NE((r.out + r.err).find(c.line), std::string::npos) << c.text << "\n" << r.out << r.err;
        EXPECT_EQ(savestate_pending(), c.staged ? 1 : 0) << c.text;
    }
    savestate_requests_reset_for_tests();
    savestate_store_reset_for_tests();
    plat_env_reset_cache();
}

// The variable is read at every session start: a rematch after the launcher
// cleared it stages nothing, one after it chose a slot stages that slot.
TEST_F(GameSession, LoadSlotIsReadAtEverySessionStart) {
    savestate_store_reset_for_tests();
    savestate_requests_reset_for_tests();
    o_.config.entry_pc = 0x80010000u;
    {
        ScopedEnv env{{"PSX_LOAD_SLOT", "3"}};
        const Output r = prepare();
        ASSERT_EQ(r.rc, -1) << r.err;
        EXPECT_EQ(savestate_pending(), 1);
    }
    savestate_requests_reset_for_tests();
    {
        ScopedEnv env{{"PSX_LOAD_SLOT", std::nullopt}};
        const Output r = prepare();
        ASSERT_EQ(r.rc, -1) << r.err;
        EXPECT_EQ(r.out.find("PSX_LOAD_SLOT"), std::string::npos) << r.out;
        EXPECT_EQ(savestate_pending(), 0);
    }
    {
        ScopedEnv env{{"PSX_LOAD_SLOT", "5"}};
        const Output r = prepare();
        ASSERT_EQ(r.rc, -1) << r.err;
        EXPECT_NE(r.out.find("quelvaron: PSX_LOAD_SLOT=5 staged\n"), std::string::npos) << r.out;
    }
    EXPECT_EQ(host_session_count(), 3u);
    savestate_requests_reset_for_tests();
    savestate_store_reset_for_tests();
}

}  // namespace
