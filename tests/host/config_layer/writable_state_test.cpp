// The writable-state folder, the game options armed in it, and the mod store.
#include <gtest/gtest.h>

#include <climits>

#include "config_layer_support.h"
#include "host/config_layer/user_settings_apply.h"

namespace {

using namespace config_layer_test;

class WritableStateStep : public ConfigStep {
  protected:
    // The options file is the title's and goes into project/, while the file armed from it is
    // expected in exe_dir_.
    void write_options(const std::string& text) {
        write_file(fs::path(dir_.path()) / "project" / "game_options.toml", text);
    }
};

TEST_F(WritableStateStep, GameOptionsArmedInTheCardFolder) {
    // The first option leaves out what the second gives, so the defaults are seen too: without min
    // and max the limits are INT32_MIN and INT32_MAX, and without init_store_pc it adds nothing to
    // store_sites, which is why that list is shorter than the names. Addresses are read as
    // hexadecimal though written without 0x.
    write_options(
        "[[option]]\nname = \"difficulty\"\naddr = \"800A0000\"\nsize = 1\n"
        "[[option]]\nname = \"speed\"\naddr = \"800A0002\"\nsize = 2\nmin = -3\nmax = 3\n"
        "init_store_pc = \"80012344\"\n");
    const StepResult r = run_game(game_toml());
    ASSERT_EQ(r.rc, -1) << r.err;
    const fs::path file = exe_dir_ / "SLUS-00001.options";
    EXPECT_TRUE(
        contains(r.out, "quelvaron: game options persistence armed (2 field(s)) -> " + file.string() + "\n"));
    ASSERT_EQ(fake_config_neighbours().game_options.size(), 1u);
    const FakeGameOptionsCall& call = fake_config_neighbours().game_options[0];
    EXPECT_EQ(call.path, file.string());
    EXPECT_EQ(call.names, (std::vector<std::string>{"difficulty", "speed"}));
    EXPECT_EQ(call.addresses, (std::vector<uint32_t>{0x800A0000, 0x800A0002}));
    EXPECT_EQ(call.sizes, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(call.minimums, (std::vector<int32_t>{INT32_MIN, -3}));
    EXPECT_EQ(call.maximums, (std::vector<int32_t>{INT32_MAX, 3}));
    EXPECT_EQ(call.store_sites, (std::vector<uint32_t>{0x80012344}));  // the one given
}

TEST_F(WritableStateStep, OptionsFileNameComesFromAPlainId) {
    EXPECT_EQ(host_game_options_file_name("SLUS-00001"), "SLUS-00001.options");
    EXPECT_EQ(host_game_options_file_name(""), "game.options");
    // An id that names another place is not used as a file name.
    for (const char* id : {"../../x", "a/b", "..", ".", "a b", "x\\y"}) {
        EXPECT_EQ(host_game_options_file_name(id), "game.options") << id;
    }
    write_options("[[option]]\nname = \"x\"\naddr = \"800A0000\"\nsize = 1\n");
    // The game.toml is written out in full because the one from game_toml() carries the id
    // SLUS-00001. "../up" would lead out of the folder, so the fixed name game.options is used,
    // inside exe_dir_.
    const StepResult r = run_game(
        "[game]\nname = \"T\"\nid = \"../up\"\nexe = \"GAME.EXE\"\nload_address = \"80010000\"\n"
        "entry_pc = \"80010000\"\ntext_size = \"1000\"\nstack_base = \"801FFFF0\"\n[recompiler]\nseeds = "
        "\"s\"\n");
    EXPECT_TRUE(contains(r.out, "-> " + (exe_dir_ / "game.options").string() + "\n")) << r.out;
}

TEST_F(WritableStateStep, GameOptionsProblemsAreReportedAndSkipped) {
    StepResult r = run_game(game_toml());  // no game_options.toml: nothing said
    EXPECT_FALSE(contains(r.out + r.err, "game options"));
    EXPECT_FALSE(contains(r.err, "game_options"));

    reset_state();
    // A size other than 1 or 2 makes the host ignore the file and arm nothing, but the start still
    // goes on with -1.
    write_options("[[option]]\nname = \"x\"\naddr = \"800A0000\"\nsize = 4\n");
    r = run_game(game_toml());
    EXPECT_EQ(r.rc, -1);
    EXPECT_TRUE(contains(r.err,
                         "quelvaron: game_options.toml ignored: game_options [[option]] 'x' size must be 1 "
                         "or 2: 4\n"));
    reset_state();
    write_options("[[option]]\nname = \"x\"\naddr = \"800A0000\"\nsize = 1\nmax = 2\nmin = 3\n");
    r = run_game(game_toml());
    EXPECT_TRUE(
        contains(r.err, "quelvaron: game_options.toml ignored: game_options 'x' max (2) < min (3)\n"));
    EXPECT_TRUE(fake_config_neighbours().game_options.empty());
}

TEST_F(WritableStateStep, CommandLineFolderIsCreatedFromTheCurrentFolder) {
    // This card path has to lose: a folder named on the command line clears it, as the check of
    // card1 shows.
    write_settings("[memcard]\ncard1 = \"/elsewhere/c1.mcd\"\n");
    // A relative folder typed on the command line is the shell's current
    // folder's, never the program's.
    const fs::path work = fs::path(dir_.path()) / "work";
    fs::create_directories(work);
    const fs::path before = fs::current_path();
    fs::current_path(work);
    // The ".." must be gone from the printed and the stored path: saves/../saves/run1 becomes
    // saves/run1 under the work folder.
    options_.memcard_dir = keep("saves/../saves/run1");
    const StepResult r = run();
    // Put back before the ASSERT, which leaves the test when it fails. The current folder belongs
    // to the whole process and would otherwise stay changed for the tests that follow.
    fs::current_path(before);
    ASSERT_EQ(r.rc, -1) << r.err;
    const fs::path folder = work / "saves/run1";
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(exe_dir_ / "saves"));
    EXPECT_TRUE(contains(r.out, "quelvaron: CLI writable-state directory = " + folder.string() + "\n"))
        << r.out;
    EXPECT_EQ(options_.config.memcard_dir, folder);
    EXPECT_TRUE(options_.config.card1.empty());  // the cards live in that folder

    // Nothing named: the player's data folder, here the portable program
    // folder.
    reset_state();
    run();
    EXPECT_EQ(options_.config.memcard_dir, exe_dir_);
}

TEST_F(WritableStateStep, AnInstalledProgramKeepsThePlayersFilesInTheirOwnFolders) {
    // Two players of one installed (not portable) program folder: each gets
    // folders of their own, and what an older version left beside the
    // executable moves into the first one's.
    fs::remove(exe_dir_ / kHostPortableMarker);
    write_file(exe_dir_ / "settings.toml", "[video]\nvsync = 0\n");
    write_file(exe_dir_ / "card1.mcd", "old card");
    const fs::path home = fs::path(dir_.path()) / "home";
    for (const char* player : {"one", "two"}) {
        // XDG_CONFIG_HOME and XDG_DATA_HOME are unset so that their defaults under HOME apply,
        // .config and .local/share. XDG_CACHE_HOME is set, so the cache folder must follow it and
        // not the default .cache.
        ScopedEnv env{{"HOME", (home / player).string()},
                      {"XDG_CONFIG_HOME", std::nullopt},
                      {"XDG_DATA_HOME", std::nullopt},
                      {"XDG_CACHE_HOME", (home / player / "cache-here").string()}};
        reset_state();
        const StepResult r = run_game(game_toml());
        ASSERT_EQ(r.rc, -1) << r.err;
        const fs::path config = home / player / ".config/quelvaron/SLUS-00001";
        const fs::path data = home / player / ".local/share/quelvaron/SLUS-00001";
        EXPECT_EQ(options_.config.settings_path, config / "settings.toml");
        EXPECT_EQ(options_.config.memcard_dir, data);
        EXPECT_TRUE(fs::is_directory(home / player / "cache-here/quelvaron/SLUS-00001"));
        EXPECT_TRUE(contains(r.out, "quelvaron: player files in " + config.string() + " (settings), " +
                                        data.string() + " (cards and saves)"))
            << r.out;
    }
    // The order of the loop decides who inherits: player one starts first and takes the old files,
    // after which nothing is left beside the program for player two.
    EXPECT_EQ(read_file(home / "one/.config/quelvaron/SLUS-00001/settings.toml"), "[video]\nvsync = 0\n");
    EXPECT_EQ(read_file(home / "one/.local/share/quelvaron/SLUS-00001/card1.mcd"), "old card");
    EXPECT_FALSE(fs::exists(exe_dir_ / "card1.mcd"));
    EXPECT_FALSE(fs::exists(home / "two/.local/share/quelvaron/SLUS-00001/card1.mcd"));
    EXPECT_FALSE(fs::exists(home / "two/.config/quelvaron/SLUS-00001/settings.toml"));
}

TEST_F(WritableStateStep, UncreatableFolderRefusesTheStart) {
    // A plain file as the parent makes creating the folder fail for any user, where a folder
    // without write permission would not stop root.
    write_file(fs::path(dir_.path()) / "afile", "x");
    const fs::path folder = fs::path(dir_.path()) / "afile" / "cards";
    options_.memcard_dir = keep(folder.string());
    host_set_start_interactive(true);
    const StepResult r = run();
    // 1 ends the start, unlike the -1 of the runs that go on.
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(contains(r.err, "quelvaron: cannot create --memcard-dir " + folder.string() + ": ")) << r.err;
    EXPECT_TRUE(contains(r.err, "quelvaron: start refused (memcard_dir)\n"));
    ASSERT_EQ(fake_message_boxes().size(), 1u);
    EXPECT_EQ(fake_message_boxes()[0].title, "Save folder could not be created");
    EXPECT_TRUE(contains(fake_message_boxes()[0].text,
                         "The folder for memory cards could not be created, so the game cannot start.\n\n" +
                             folder.string() + "\n\n"));
}

TEST_F(WritableStateStep, ModStoreFailureIsReportedAndTheStartGoesOn) {
    // A store that does not open costs the player the mods and not the game: the run still returns
    // -1. The recorded id shows that opening it was tried.
    fake_config_neighbours().mods_ok = false;
    fake_config_neighbours().mods_error = "state.toml unreadable";
    const StepResult r = run_game(game_toml());
    EXPECT_EQ(r.rc, -1);
    EXPECT_TRUE(contains(r.err, "quelvaron: mods unavailable: state.toml unreadable\n"));
    EXPECT_EQ(fake_config_neighbours().mods_game_id, "SLUS-00001");
}

// Saved choices that cannot be read: kept as state.toml.bad (an older one
// numbered), the player told once, and the store opened without them.
TEST_F(WritableStateStep, BrokenModChoicesAreSetAsideAndTheStoreOpensWithoutThem) {
    const fs::path mods = exe_dir_ / "mods";
    write_file(mods / "state.toml", "[[feature]]\n");
    write_file(mods / "state.toml.bad", "older");
    fake_config_neighbours().mods_state_broken = true;
    fake_config_neighbours().mods_error = "key \"enabled\" not found";
    host_set_start_interactive(true);
    const StepResult r = run_game(game_toml());
    EXPECT_EQ(r.rc, -1);
    // The first opening fails on the broken choices, which are then moved away; the second goes
    // ahead without them, so "mods unavailable" must not appear.
    EXPECT_EQ(fake_config_neighbours().mods_initialisations, 2);
    EXPECT_FALSE(fs::exists(mods / "state.toml"));
    EXPECT_EQ(read_file(mods / "state.toml.bad"), "[[feature]]\n");
    // The earlier .bad has to be renamed to .bad.1 before the new broken file takes its name, or
    // its content would be lost.
    EXPECT_EQ(read_file(mods / "state.toml.bad.1"), "older");
    EXPECT_FALSE(contains(r.err, "mods unavailable")) << r.err;
    ASSERT_EQ(fake_message_boxes().size(), 1u);
    EXPECT_EQ(fake_message_boxes()[0].title, "Mod choices ignored");
    const std::string& text = fake_message_boxes()[0].text;
    EXPECT_TRUE(contains(text, (mods / "state.toml").string() + ": key \"enabled\" not found")) << text;
    EXPECT_TRUE(contains(text, "The broken file was preserved as:\n" + (mods / "state.toml.bad").string()));
    EXPECT_TRUE(contains(r.err, "Mod choices ignored: The saved mod choices could not be read")) << r.err;
}

TEST_F(WritableStateStep, DumpHookSeesTheFinishedConfiguration) {
    // Static, because the hook's lambda captures nothing and so could not use an ordinary local.
    // It also outlives the test, which does not take the hook out again. It is cleared by hand
    // since it keeps its text when the test is repeated in one process.
    static std::string dumped;
    dumped.clear();
    host_config_set_dump_hook([](const HostStartupOptions& o) {
        // The card folder is already settled when the hook runs, which the last check relies on.
        dumped = host_config_state_dump() + "memcard_dir=" + o.config.memcard_dir.string() + "\n";
    });
    write_settings("[video]\nwindow_width = 1920\n");
    ASSERT_EQ(run_game(game_toml()).rc, -1);
    // The newline in front ties the name to the start of a line, so a longer name with the same
    // ending cannot match.
    EXPECT_TRUE(contains(dumped, "\ng_video_win_w=1920\n")) << dumped;
    EXPECT_TRUE(contains(dumped, "\ng_hotkey_pad_rewind=1272\n"));
    EXPECT_TRUE(contains(dumped, "memcard_dir=" + exe_dir_.string() + "\n"));
}

}  // namespace
